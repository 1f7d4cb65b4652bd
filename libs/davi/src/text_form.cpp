/*
 * Turns floats and strings into display and debug text, and builds the opening and separators of a
 * struct's debug form. Floats go through one shared conversion, after NaN and infinities have been
 * given fixed names.
 */
#include "davi/text_form.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace davi {

namespace {

std::string to_chars_string(float value, std::chars_format format) {
  // No precision is passed, so the shortest digits that read back as the same float are written;
  // even in fixed form these fit in 64 characters.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string display_f32(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return to_chars_string(value, std::chars_format::fixed);
}

std::string debug_f32(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  const float magnitude = std::fabs(value);
  // Zero is excluded so that it prints as "0.0" and not with an exponent.
  if (magnitude != 0 && (magnitude < 1e-4f || magnitude >= 1e16f)) {
    // "1.5e+16" -> "1.5e16", "1e-05" -> "1e-5".
    std::string text = to_chars_string(value, std::chars_format::scientific);
    const std::size_t e = text.find('e');
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent[0] == '-';
    std::size_t digits = 1;
    while (digits + 1 < exponent.size() && exponent[digits] == '0') ++digits;
    // For "1e-05" the exponent is "-05"; `digits` stops at 2, giving "1e" + "-" + "5".
    return text.substr(0, e + 1) + (negative ? "-" : "") + exponent.substr(digits);
  }
  std::string text = to_chars_string(value, std::chars_format::fixed);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

void debug_fmt(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
}

DebugStruct& DebugStruct::field_text(std::string_view name, std::string_view text) {
  // The first field opens the brace, so a struct without fields never gets one here.
  out_ += first_ ? " { " : ", ";
  first_ = false;
  out_ += name;
  out_ += ": ";
  out_ += text;
  return *this;
}

}  // namespace davi

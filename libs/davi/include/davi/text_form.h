#pragma once
// Text forms for diagnostics, written the way the rest of the system prints values:
//
//   display_f32(x)   shortest digits that read back as x, never an exponent: 1, 0.5, 1.618034
//   debug_f32(x)     the same with ".0" on integral values (1.0), and an exponent for very
//                    small or large magnitudes (1e-5, 1e16); NaN, inf, -inf
//   debug_fmt(out, v) appends the debug form of v; records use DebugStruct:
//                    "Name { a: 1.0, b: Some(2) }", "Name { a: 1.0, .. }" when not exhaustive.
//
// Types of the framework add `debug_fmt` overloads next to their definitions (found by ADL).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "xstd/shared_string.h"

namespace davi {

std::string display_f32(float value);
std::string debug_f32(float value);

inline void debug_fmt(std::string& out, float value) {
  out += debug_f32(value);
}
inline void debug_fmt(std::string& out, bool value) {
  out += value ? "true" : "false";
}
inline void debug_fmt(std::string& out, std::uint8_t value) {
  fmt::format_to(std::back_inserter(out), "{}", value);
}
inline void debug_fmt(std::string& out, std::uint16_t value) {
  fmt::format_to(std::back_inserter(out), "{}", value);
}
inline void debug_fmt(std::string& out, std::int16_t value) {
  fmt::format_to(std::back_inserter(out), "{}", value);
}
inline void debug_fmt(std::string& out, std::uint32_t value) {
  fmt::format_to(std::back_inserter(out), "{}", value);
}
inline void debug_fmt(std::string& out, std::int32_t value) {
  fmt::format_to(std::back_inserter(out), "{}", value);
}
inline void debug_fmt(std::string& out, std::uint64_t value) {
  fmt::format_to(std::back_inserter(out), "{}", value);
}
// Quoted, as a string's debug form.
void debug_fmt(std::string& out, std::string_view text);
inline void debug_fmt(std::string& out, const xstd::SharedString& text) {
  debug_fmt(out, text.view());
}

template <typename T>
void debug_fmt(std::string& out, const std::vector<T>& values);

template <typename T>
void debug_fmt(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  debug_fmt(out, *value);
  out += ')';
}

template <typename T>
void debug_fmt(std::string& out, const std::vector<T>& values) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ", ";
    debug_fmt(out, values[i]);
  }
  out += ']';
}

template <typename T>
std::string debug_string(const T& value) {
  std::string out;
  debug_fmt(out, value);
  return out;
}

// Builder of the record form "Name { field: value, ... }".
class DebugStruct {
 public:
  DebugStruct(std::string& out, std::string_view name) : out_(out) { out_ += name; }

  template <typename T>
  DebugStruct& field(std::string_view name, const T& value) {
    out_ += first_ ? " { " : ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    debug_fmt(out_, value);
    return *this;
  }
  // Appends an already formatted value.
  DebugStruct& field_text(std::string_view name, std::string_view text);

  void finish() {
    if (!first_) out_ += " }";
  }
  // Marks that some fields were left out: "Name { a: 1, .. }", or "Name { .. }".
  void finish_non_exhaustive() { out_ += first_ ? " { .. }" : ", .. }"; }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace davi

/*
 * Produces JSON tokens: quoted strings, integers and shortest-digit floats. The Writer methods
 * here call separate() and then append their token to out_, so that call has to come before any
 * output. Float formatting goes through one template for both widths, which is also used for plain
 * float text outside a Writer.
 */
#include "xjson/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace xjson {
namespace {

// Bytes a string can copy unchanged.
constexpr auto kPlain = [] {
  std::array<bool, 256> table{};
  // Bytes from 0x7F up count as plain, so UTF-8 sequences pass through unescaped.
  for (int c = 0x20; c < 256; ++c) table[c] = true;
  table['"'] = false;
  table['\\'] = false;
  return table;
}();

// Lays out shortest digits the way the reader's messages and the writer show numbers: plain
// decimal while the exponent is moderate, else d.ddde±x. `max_plain` is 16 for doubles and 13
// for floats, `min_plain` the smallest decimal exponent written without one (-5 / -6).
template <typename F>
std::size_t layout(F value, char* out, int max_plain, int min_plain) {
  // The result has no terminating zero; callers use the returned length. A double needs at most 24
  // bytes.
  if (std::isnan(value)) {
    std::memcpy(out, "NaN", 3);
    return 3;
  }
  char* p = out;
  // The sign bit is tested rather than value < 0, so that negative zero comes out as "-0.0".
  if (std::signbit(value)) *p++ = '-';
  if (std::isinf(value)) {
    std::memcpy(p, "inf", 3);
    return static_cast<std::size_t>(p - out) + 3;
  }
  if (value == 0) {
    std::memcpy(p, "0.0", 3);
    return static_cast<std::size_t>(p - out) + 3;
  }
  // Shortest digits in scientific form: "d.ddde±xx".
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
  char digits[24];
  int length = 0;
  const char* s = sci;
  for (; s < r.ptr && *s != 'e'; ++s) {
    if (*s != '.') digits[length++] = *s;
  }
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
  std::from_chars(s + 1 + (s[1] == '+' ? 1 : 0), r.ptr, exponent);
  // value = digits × 10^k, and 10^(kk-1) <= value < 10^kk.
  const int k = exponent - (length - 1);
  // kk is the number of digits before the decimal point. For 12.5 the digits are 125, k is -1 and
  // kk is 2.
  const int kk = length + k;
  // Whole numbers keep a ".0" to stay recognizable as floats. For doubles, 1e15 has kk 16 and is
  // written out; 1e16 has kk 17 and becomes "1e16".
  if (0 <= k && kk <= max_plain) {
    std::memcpy(p, digits, static_cast<std::size_t>(length));
    p += length;
    for (int i = length; i < kk; ++i) *p++ = '0';
    *p++ = '.';
    *p++ = '0';
  } else if (0 < kk && kk <= max_plain) {
    std::memcpy(p, digits, static_cast<std::size_t>(kk));
    p += kk;
    *p++ = '.';
    std::memcpy(p, digits + kk, static_cast<std::size_t>(length - kk));
    p += length - kk;
  } else if (min_plain < kk && kk <= 0) {
    *p++ = '0';
    *p++ = '.';
    // 0.00012 has digits 12 and kk -3, so three zeros follow the point.
    for (int i = kk; i < 0; ++i) *p++ = '0';
    std::memcpy(p, digits, static_cast<std::size_t>(length));
    p += length;
  } else {
    *p++ = digits[0];
    if (length > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, static_cast<std::size_t>(length - 1));
      p += length - 1;
    }
    *p++ = 'e';
    // The exponent has neither a plus sign nor padding: 2^64 has kk 20 and ends in "e19".
    p = std::to_chars(p, p + 8, kk - 1).ptr;
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t format_float(double value, char* out) { return layout(value, out, 16, -5); }
// Digits are the shortest for a float, so 0.3f gives "0.3"; widened to double first it would show
// the extra digits of its binary value.
std::size_t format_float(float value, char* out) { return layout(value, out, 13, -6); }

std::string float_text(double value) {
  char buf[40];
  return std::string(buf, format_float(value, buf));
}

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && kPlain[static_cast<unsigned char>(text[j])]) ++j;
    // The run is empty when two escaped bytes are adjacent.
    out.append(text.data() + i, j - i);
    if (j == text.size()) break;
    const auto c = static_cast<unsigned char>(text[j]);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
    i = j + 1;
  }
  out.push_back('"');
}

void Writer::integer(std::int64_t value) {
  separate();
  char buf[24];
  // The longest integers, INT64_MIN and UINT64_MAX, both take 20 characters.
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void Writer::integer(std::uint64_t value) {
  separate();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void Writer::number(double value) {
  separate();
  // JSON has no spelling for NaN or infinity, and format_float would give "NaN" or "inf".
  if (!std::isfinite(value)) {
    out_.append("null");
    return;
  }
  char buf[40];
  out_.append(buf, format_float(value, buf));
}

void Writer::number(float value) {
  separate();
  if (!std::isfinite(value)) {
    out_.append("null");
    return;
  }
  char buf[40];
  out_.append(buf, format_float(value, buf));
}

void Writer::string(std::string_view text) {
  separate();
  write_string(out_, text);
}

void Writer::key(std::string_view name) {
  separate();
  write_string(out_, name);
  out_.push_back(':');
  // The member's value comes right after the colon, so no comma may be due before it.
  comma_ = false;
}

}  // namespace xjson

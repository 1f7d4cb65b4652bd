/*
 * Renders values as readable text for log lines, appending to a string the caller owns. Text goes
 * through one path that adds quotes, optionally shortens, decodes UTF-8 and escapes what would be
 * invisible or ambiguous. Floating-point numbers are rebuilt from their shortest scientific
 * digits, and JSON trees are walked recursively. The second half uses these helpers for message
 * parts and stream deltas, where long content is cut and raw bytes are left out.
 */
#include "ai/provider/debug_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "ai/language_stream.h"
#include "xstd/string_utf.h"

namespace ai::provider::debug {

namespace {

// Characters that only extend the one before them, and format controls: shown as escapes so a
// log line shows what is there. Letters and symbols of every script pass unchanged.
bool is_escaped(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return true;
  struct Range {
    char32_t first, last;
  };
  // Both ends of a range are included, so a single character is written with the same value twice.
  static constexpr Range kRanges[] = {
      {0x00ad, 0x00ad},   {0x0300, 0x036f},   {0x0483, 0x0489},   {0x0591, 0x05bd},
      {0x0610, 0x061a},   {0x064b, 0x065f},   {0x0670, 0x0670},   {0x06d6, 0x06dc},
      {0x0900, 0x0903},   {0x093a, 0x094f},   {0x0e31, 0x0e31},   {0x0e34, 0x0e3a},
      {0x0e47, 0x0e4e},   {0x1ab0, 0x1aff},   {0x1dc0, 0x1dff},   {0x200b, 0x200f},
      {0x2028, 0x202e},   {0x2060, 0x2064},   {0x20d0, 0x20ff},   {0x302a, 0x302f},
      {0x3099, 0x309a},   {0xfe00, 0xfe0f},   {0xfe20, 0xfe2f},   {0xfeff, 0xfeff},
      {0x1f3fb, 0x1f3ff}, {0xe0000, 0xe007f}, {0xe0100, 0xe01ef},
  };
  for (const Range& r : kRanges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// The scalar value starting at `text[i]`, advancing `i`; a byte that starts no valid sequence
// reads as U+FFFD.
char32_t next_char(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  // The lead byte alone fixes the length; a continuation byte or a byte from 0xf8 up gives 0 and
  // is treated as invalid.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xe ? 3 : (b0 >> 3) == 0x1e ? 4 : 0;
  if (len == 0 || i + len > text.size()) {
    ++i;
    return 0xfffd;
  }
  // The mask strips the length marker from the lead byte. For the bytes c3 a9, len is 2 and the
  // mask 0x1f, leaving 3; the loop then adds six bits to give 0xe9.
  char32_t c = len == 1 ? b0 : b0 & (0x7f >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xc0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is examined again as a
      // possible start of its own.
      ++i;
      return 0xfffd;
    }
    c = (c << 6) | (b & 0x3f);
  }
  i += len;
  return c;
}

void write_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // next_char has already moved `i` on, so the `continue` in each case below goes straight to
    // the next character.
    const char32_t c = next_char(text, i);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (is_escaped(c)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else if (c == 0xfffd && i - start == 1 && static_cast<unsigned char>(text[start]) >= 0x80) {
      // An advance of one byte tells a broken byte from a real U+FFFD, which takes three. The
      // broken byte is replaced by the encoded U+FFFD instead of being copied raw into the log; a
      // real one is copied below.
      out += "\xef\xbf\xbd";
    } else {
      out.append(text.substr(start, i - start));
    }
  }
}

// Shortest round-trip digits, plain between 1e-4 and 1e16 (with at least one decimal), else
// scientific without a "+" or leading zeros in the exponent.
template <typename F>
void write_floating(std::string& out, F value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss, so it
  // prints as -0.0.
  if (std::signbit(value)) out += '-';
  value = std::fabs(value);
  if (value == 0) {
    out += "0.0";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = sci.find('e');
  // Digits without the point, with the exponent kept apart: 12.5 arrives as 1.25e+01 and leaves
  // digits "125" and exponent 1. The branches below only decide where the point goes.
  std::string digits;
  for (char ch : sci.substr(0, e)) {
    if (ch != '.') digits += ch;
  }
  int exponent = 0;
  // from_chars does not accept a leading "+", so it is stepped over; parsing to an int also drops
  // the zero padding, turning e-07 into -7.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  if (value >= F(1e-4) && value < F(1e16)) {
    const int point = exponent + 1;  // digits before the decimal point
    // For 0.05 the digits are "5" and the exponent -2, so point is -1 and one zero is put between
    // "0." and the digit.
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
      // A whole number may have fewer digits than places: 1500 has digits "15" and point 4, so two
      // zeros are added before ".0".
      out += digits;
      out.append(static_cast<std::size_t>(point) - digits.size(), '0');
      out += ".0";
    } else {
      // With digits "125" and point 2 this writes 12, the point, then 5.
      out += std::string_view(digits).substr(0, static_cast<std::size_t>(point));
      out += '.';
      out += std::string_view(digits).substr(static_cast<std::size_t>(point));
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += std::string_view(digits).substr(1);
  }
  out += 'e';
  out += std::to_string(exponent);
}

}  // namespace

// A max_chars of 0 means no limit. Shortening comes before escaping, so an escape is never cut in
// half, but the written text can be longer than max_chars.
void write_text(std::string& out, std::string_view text, std::size_t max_chars) {
  out += '"';
  if (max_chars == 0) {
    write_escaped(out, text);
  } else {
    write_escaped(out, xstd::truncate_chars_with_ellipsis(text, max_chars));
  }
  out += '"';
}

void write_float(std::string& out, double value) { write_floating(out, value); }
// Kept apart from the double overload because shortest digits depend on the type: 0.1f prints as
// 0.1, but widened to double it would print as 0.10000000149011612.
void write_float(std::string& out, float value) { write_floating(out, value); }

void write_json(std::string& out, const xjson::Value& value) {
  switch (value.kind()) {
    case xjson::Kind::Null: out += "Null"; return;
    case xjson::Kind::Bool: out += *value.as_bool() ? "Bool(true)" : "Bool(false)"; return;
    case xjson::Kind::String:
      out += "String(";
      write_text(out, value.as_string()->view());
      out += ')';
      return;
    case xjson::Kind::Array: {
      out += "Array [";
      bool first = true;
      for (const xjson::Value& item : *value.as_array()) {
        if (!first) out += ", ";
        first = false;
        write_json(out, item);
      }
      out += ']';
      return;
    }
    case xjson::Kind::Object: {
      out += "Object {";
      bool first = true;
      for (const xjson::Value::Member& member : *value.as_object()) {
        if (!first) out += ", ";
        first = false;
        write_text(out, member.key.view());
        out += ": ";
        write_json(out, member.value);
      }
      out += '}';
      return;
    }
    // Numbers of each kind end up here, and the writer appends the JSON spelling directly to
    // `out`.
    default: {
      out += "Number(";
      xjson::Writer w(out);
      value.write(w);
      out += ')';
      return;
    }
  }
}

// Turns a wire tag into a CamelCase name by dropping separators and raising the letter after each.
// "3d-model" becomes "_3dModel": the underscore keeps the name from starting with a digit, and the
// 3 uses up the initial capital, so the d stays small.
std::string name_from_tag(std::string_view tag) {
  std::string name;
  if (!tag.empty() && tag[0] >= '0' && tag[0] <= '9') name += '_';
  bool upper = true;
  for (char ch : tag) {
    if (ch == '_' || ch == '.' || ch == '-') {
      upper = true;
      continue;
    }
    name += upper && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    upper = false;
  }
  return name;
}

}  // namespace ai::provider::debug

namespace ai {

namespace {

// Applied to message text, link content and base64 data; paths and URLs are written without this
// limit.
constexpr std::size_t kContentMaxChars = 96;

// Indexed by the numeric value of file_type, so the order must follow that enum and a new
// enumerator needs an entry here.
constexpr std::string_view kFileTypes[] = {"Pdf", "Jpg", "Wav", "Mp4", "Png", "Txt", "Webp", "Unknown"};

void render_part(std::string& out, const ContentPart& part) {
  using provider::debug::write_text;
  switch (part.kind()) {
    case ContentPart::Kind::Text:
      out += "Text { text: ";
      write_text(out, part.text()->view(), kContentMaxChars);
      out += " }";
      return;
    case ContentPart::Kind::File: {
      const auto& file = std::get<LocalFile>(part);
      out += "File { file: File { path: ";
      write_text(out, file.path.view());
      out += ", name: ";
      provider::debug::debug_text(out, file.name);
      out += ", file_type: ";
      out += kFileTypes[static_cast<std::size_t>(file.file_type)];
      out += " } }";
      return;
    }
    case ContentPart::Kind::Link: {
      const auto& link = std::get<Link>(part);
      out += "Link { link: Link { url: ";
      write_text(out, link.url.view());
      out += ", content: ";
      write_text(out, link.content.view(), kContentMaxChars);
      out += " } }";
      return;
    }
    case ContentPart::Kind::RemoteFile:
      out += "RemoteFile { remote_file: File { url: ";
      write_text(out, std::get<RemoteFile>(part).url.view());
      out += " } }";
      return;
    case ContentPart::Kind::Base64File:
      out += "Base64File { base64_file: Base64File { base64: ";
      write_text(out, std::get<Base64File>(part).base64.view(), kContentMaxChars);
      out += " } }";
      return;
    case ContentPart::Kind::BytesFile:
      // Never the bytes: an attachment can be megabytes of binary.
      out += "BytesFile { bytes_file: BytesFile { bytes: \"...\" } }";
      return;
  }
}

}  // namespace

void debug_render(xjson::Tag<ContentPart>, std::string& out, const ContentPart& part) {
  render_part(out, part);
}

void debug_render(xjson::Tag<DeltaContent>, std::string& out, const DeltaContent& content) {
  if (const xstd::SharedString* text = content.text()) {
    out += "Text(";
    provider::debug::write_text(out, text->view(), kContentMaxChars);
    out += ')';
    return;
  }
  // Content that is not a text is taken to hold a list, so parts() is dereferenced without a test.
  out += "Parts(";
  provider::debug::debug_text(out, *content.parts());
  out += ')';
}

}  // namespace ai

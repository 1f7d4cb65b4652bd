// The decoding failure texts. Their wording is fixed by the decoding rules and read by people
// and tests alike, so each is built in exactly one place.

#include <fmt/format.h>

#include "xjson/codec.h"

namespace xjson {
namespace {

// A string as messages quote it: in double quotes, with \", \\, \t, \r, \n, \0 and other
// control characters as \u{hex}.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and a byte from 0x80 up would then be negative and pass the c <
    // 0x20 test, so non-ASCII text would be escaped as controls.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) < 0xA0) {
          // C1 controls (U+0080..U+009F), encoded C2 80..C2 9F.
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[++i]));
        } else {
          // Bytes of other multi-byte characters pass through one at a time, which leaves their
          // UTF-8 sequence intact.
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

namespace detail {
// Must keep the wording unexpected() uses for Unsigned and Signed nodes; these take the number
// itself, with no node.
std::string integer_text(std::uint64_t value) { return fmt::format("integer `{}`", value); }
std::string integer_text(std::int64_t value) { return fmt::format("integer `{}`", value); }
}  // namespace detail

// Reads only the union member that the kind selects. Arrays and objects are named without their
// contents, so the text does not grow with them.
std::string unexpected(NodeRef node) {
  const Node& n = node.node();
  switch (n.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return n.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return fmt::format("integer `{}`", n.u);
    case Kind::Signed: return fmt::format("integer `{}`", n.i);
    // float_text keeps the ".0" of an integral value, so 2.0 reads as floating point `2.0`.
    case Kind::Float: return fmt::format("floating point `{}`", float_text(n.f));
    case Kind::String: return "string " + quoted(node.string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  // Reached only if kind holds no listed enumerator. With no default case above, compilers can
  // warn when a new Kind is left out.
  return "value";
}

std::string invalid_type(NodeRef node, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(node), expected);
}

// The first argument is finished text, inserted as given; here the parameter hides the function
// unexpected().
std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}

std::string duplicate_field(std::string_view name) {
  return fmt::format("duplicate field `{}`", name);
}

std::string unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  // Has to return before the list is built: an empty span would reach the last branch and leave
  // "one of " with nothing after it.
  if (expected.empty()) return fmt::format("unknown variant `{}`, there are no variants", variant);
  std::string list;
  if (expected.size() == 1) {
    list = fmt::format("`{}`", expected[0]);
  } else if (expected.size() == 2) {
    list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
  } else {
    // Names keep the order of the span: a, b and c give "one of `a`, `b`, `c`".
    list = "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i > 0) list += ", ";
      list += fmt::format("`{}`", expected[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", variant, list);
}

std::string no_untagged_variant(std::string_view union_name) {
  return fmt::format("data did not match any variant of untagged enum {}", union_name);
}

std::string struct_with_elements(std::string_view kind, std::string_view name, std::size_t n) {
  // Only 1 is singular, so zero gives "struct Usage with 0 elements".
  return fmt::format("{} {} with {} element{}", kind, name, n, n == 1 ? "" : "s");
}

std::string elements_in_sequence(std::size_t n) {
  return fmt::format("{} element{} in sequence", n, n == 1 ? "" : "s");
}

}  // namespace xjson

// The pack reader. The strict JSON reader (xjson) checks the syntax and builds the tree; the
// typed walk below then reads the records. The tree keeps no text positions, so positions come
// from a second, trivial scan of the (already valid) text that records where each tree node
// starts and ends (node k of the tape is the k-th value or key of the text), made only when a
// read fails.

#include "theme/polychromy_pack.h"

#include <array>
#include <cstdint>
#include <unordered_map>

#include <fmt/format.h>

#include "xjson/codec.h"
#include "xjson/tree.h"

namespace theme {
namespace {

using xjson::Kind;
using xjson::NodeRef;

struct Span {
  std::uint32_t begin = 0;  // first byte
  std::uint32_t end = 0;    // one past the last byte
};

// Spans of every node, in tape order. `text` must be valid JSON (xjson::parse accepted it).
std::vector<Span> scan_spans(std::string_view text, std::size_t node_count) {
  // Indexing by tape position works because the scan meets values and keys in the same order as
  // the tape. For {"a":[1]} the object is node 0 with span 0 to 9, the key "a" node 1 with 1 to 4,
  // the array node 2 with 5 to 8, and the number node 3 with 6 to 7.
  std::vector<Span> spans(node_count);
  // Stack of the containers still open. A closing byte belongs to the innermost one, so the end
  // goes to the index on top.
  std::vector<std::uint32_t> open;
  std::uint32_t next = 0;
  std::uint32_t i = 0;
  const auto n = static_cast<std::uint32_t>(text.size());
  // The bound is <= because closing bytes still follow once the last node has started; with < the
  // loop would stop there and leave the enclosing containers without an end.
  while (i < n && next <= node_count) {
    const char c = text[i];
    switch (c) {
      case ' ': case '\t': case '\r': case '\n': case ',': case ':':
        ++i;
        break;
      case '{': case '[':
        spans[next].begin = i;
        open.push_back(next++);
        ++i;
        break;
      case '}': case ']':
        spans[open.back()].end = ++i;
        open.pop_back();
        break;
      case '"': {
        const std::uint32_t begin = i++;
        while (text[i] != '"') i += text[i] == '\\' ? 2 : 1;
        spans[next++] = {begin, ++i};
        break;
      }
      default: {
        // A number, true, false or null runs up to the next delimiter, which is not consumed: a
        // closing bracket must reach its own case to pop the stack.
        const std::uint32_t begin = i;
        while (i < n && std::string_view(" \t\r\n,:]}").find(text[i]) == std::string_view::npos) ++i;
        spans[next++] = {begin, i};
      }
    }
  }
  return spans;
}

// Walks the parsed tree and fills a pack. Every read method returns true, or sets error_ and
// returns false; callers pass the false straight up, so the first failure met is the one reported,
// and the target may then be partly filled.
class PackReader {
 public:
  // Both arguments are borrowed and must outlive the reader. The tree must come from this same
  // text, or node indices would pick the wrong spans.
  PackReader(std::string_view text, const xjson::Tree& tree) : text_(text), tree_(tree) {}

  bool read_pack(NodeRef node, ShadcnUIPolychromyPack& pack);
  const std::string& error() const { return error_; }

 private:
  // The order is shared with the keys in pack_key_index and is also the element order of a pack
  // written as an array, so the three change together.
  enum : int { kPackName, kAuthor, kUrl, kPolychromies, kPackKeyCount };
  static constexpr std::size_t kPolychromyKeyCount = 2 + kPolychromyTokenCount;

  bool pack_member(int key, NodeRef value, ShadcnUIPolychromyPack& pack);
  bool read_polychromy(NodeRef node, ShadcnUIPolychromyBase& out);
  bool polychromy_member(std::size_t key, NodeRef value, ShadcnUIPolychromyBase& out);
  bool read_string(NodeRef value, std::string& out);
  bool read_optional_string(NodeRef value, std::optional<std::string>& out);
  bool read_theme_mode(NodeRef value, ThemeMode& out);
  bool read_color(NodeRef value, Hsla& out);

  // An error where reading of `node` stopped: just after a scalar, before the opening byte of a
  // container (a mismatched container is recognised by its first byte without consuming it, so
  // a container that opens a line reports column 0).
  bool fail_at(NodeRef node, const std::string& message) {
    const Kind kind = node.kind();
    const Span& s = span(node);
    return fail_at_offset(kind == Kind::Array || kind == Kind::Object ? s.begin : s.end, message);
  }
  // At the closing byte of a container.
  bool fail_at_end(NodeRef node, const std::string& message) {
    return fail_at_offset(span(node).end, message);
  }
  // Positions are only needed for the one error a read can end with: scanned then.
  const Span& span(NodeRef node) {
    // A valid document has at least one node, so the list is no longer empty after the first scan
    // and a second lookup reuses it.
    if (spans_.empty()) spans_ = scan_spans(text_, tree_.node_count());
    return spans_[node.index()];
  }
  bool fail_at_offset(std::uint32_t offset, const std::string& message) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < offset && k < text_.size(); ++k) {
      if (text_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    error_ = fmt::format("{} at line {} column {}", message, line, offset - line_start);
    return false;
  }

  std::string_view text_;
  const xjson::Tree& tree_;
  std::vector<Span> spans_;  // empty until an error needs a position
  std::string error_;
};

int pack_key_index(std::string_view key) {
  static constexpr std::array<std::string_view, 4> keys = {"name", "author", "url", "polychromies"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// 0 "name", 1 "theme_mode", then the colour keys in document order.
int polychromy_key_index(std::string_view key) {
  // Built once, on the first call. The map holds views, not copies, so the key texts of the token
  // table must live as long as it does.
  static const std::unordered_map<std::string_view, int> index = [] {
    std::unordered_map<std::string_view, int> map;
    map.emplace("name", 0);
    map.emplace("theme_mode", 1);
    for (std::size_t i = 0; i < kPolychromyTokenCount; ++i) {
      map.emplace(kPolychromyTokenKeys[i].key, static_cast<int>(i) + 2);
    }
    return map;
  }();
  const auto it = index.find(key);
  return it == index.end() ? -1 : it->second;
}

// The inverse of polychromy_key_index, used to name a missing field; both must keep the same shift
// of two.
std::string_view polychromy_key_name(std::size_t index) {
  if (index == 0) return "name";
  if (index == 1) return "theme_mode";
  return kPolychromyTokenKeys[index - 2].key;
}

constexpr std::string_view kPackStruct = "struct ShadcnUIPolychromyPack";
constexpr std::string_view kPolychromyStruct = "struct ShadcnUIPolychromyBase";
constexpr std::string_view kColorExpected = "a string in the format #rrggbb or #rrggbbaa";

// Accepts an object with named members or an array with the fields in enum order. In an object
// author and url may be left out; an array needs all four elements, though null will do for those
// two.
bool PackReader::read_pack(NodeRef node, ShadcnUIPolychromyPack& pack) {
  if (node.kind() == Kind::Object) {
    std::array<bool, kPackKeyCount> seen{};
    NodeRef key = node.first_child();
    for (std::uint32_t m = 0; m < node.size(); ++m) {
      const NodeRef value = key.next();
      const int k = pack_key_index(key.string());
      if (k >= 0) {
        // A repeated key fails at the key itself, before its second value is read. Unknown keys
        // never get here, so they may repeat and their values are ignored.
        if (seen[static_cast<std::size_t>(k)]) return fail_at(key, xjson::duplicate_field(key.string()));
        seen[static_cast<std::size_t>(k)] = true;
        if (!pack_member(k, value, pack)) return false;
      }
      // Steps from the value to the following key, past everything nested inside the value.
      key = value.next();
    }
    if (!seen[kPackName]) return fail_at_end(node, xjson::missing_field("name"));
    if (!seen[kPolychromies]) return fail_at_end(node, xjson::missing_field("polychromies"));
    return true;
  }
  if (node.kind() == Kind::Array) {
    NodeRef element = node.first_child();
    for (std::uint32_t i = 0; i < node.size(); ++i) {
      if (i == kPackKeyCount) return fail_at_offset(span(element).begin + 1, "trailing characters");
      if (!pack_member(static_cast<int>(i), element, pack)) return false;
      element = element.next();
    }
    if (node.size() < kPackKeyCount) {
      // The 4 in the message is written out by hand and has to follow any change to the key list.
      return fail_at_end(node, xjson::invalid_length(
                                   node.size(), xjson::struct_with_elements("struct", "ShadcnUIPolychromyPack", 4)));
    }
    return true;
  }
  return fail_at(node, xjson::invalid_type(node, kPackStruct));
}

bool PackReader::pack_member(int key, NodeRef value, ShadcnUIPolychromyPack& pack) {
  switch (key) {
    case kPackName: return read_string(value, pack.name);
    case kAuthor: return read_optional_string(value, pack.author);
    case kUrl: return read_optional_string(value, pack.url);
    default: break;
  }
  if (value.kind() != Kind::Array) return fail_at(value, xjson::invalid_type(value, "a sequence"));
  // Past the switch only the polychromies key is left. Clearing first makes the result depend on
  // this value alone, whatever the vector held before.
  pack.polychromies.clear();
  pack.polychromies.reserve(value.size());
  NodeRef element = value.first_child();
  for (std::uint32_t i = 0; i < value.size(); ++i) {
    if (!read_polychromy(element, pack.polychromies.emplace_back())) return false;
    element = element.next();
  }
  return true;
}

// Takes the same two forms as read_pack, but here each field is required in both of them.
bool PackReader::read_polychromy(NodeRef node, ShadcnUIPolychromyBase& out) {
  if (node.kind() == Kind::Object) {
    std::array<bool, kPolychromyKeyCount> seen{};
    NodeRef key = node.first_child();
    for (std::uint32_t m = 0; m < node.size(); ++m) {
      const NodeRef value = key.next();
      const int k = polychromy_key_index(key.string());
      if (k >= 0) {
        const auto index = static_cast<std::size_t>(k);
        if (seen[index]) return fail_at(key, xjson::duplicate_field(key.string()));
        seen[index] = true;
        if (!polychromy_member(index, value, out)) return false;
      }
      key = value.next();
    }
    // Checked in index order, so an empty object reports "name", and a colour is reported missing
    // only when name and theme_mode are present.
    for (std::size_t k = 0; k < kPolychromyKeyCount; ++k) {
      if (!seen[k]) return fail_at_end(node, xjson::missing_field(polychromy_key_name(k)));
    }
    return true;
  }
  if (node.kind() == Kind::Array) {
    NodeRef element = node.first_child();
    for (std::uint32_t i = 0; i < node.size(); ++i) {
      if (i == kPolychromyKeyCount) {
        return fail_at_offset(span(element).begin + 1, "trailing characters");
      }
      if (!polychromy_member(i, element, out)) return false;
      element = element.next();
    }
    if (node.size() < kPolychromyKeyCount) {
      // The 106 is a literal, while the test above uses kPolychromyKeyCount; a change to the token
      // table has to be carried over to it.
      return fail_at_end(node, xjson::invalid_length(node.size(), xjson::struct_with_elements(
                                                                      "struct", "ShadcnUIPolychromyBase", 106)));
    }
    return true;
  }
  return fail_at(node, xjson::invalid_type(node, kPolychromyStruct));
}

bool PackReader::polychromy_member(std::size_t key, NodeRef value, ShadcnUIPolychromyBase& out) {
  if (key == 0) {
    if (value.kind() != Kind::String) return fail_at(value, xjson::invalid_type(value, "a string"));
    out.name = xstd::SharedString::copy_of(value.string());
    return true;
  }
  if (key == 1) return read_theme_mode(value, out.theme_mode);
  // Keys from 2 up are colours: the table entry at key - 2 holds a pointer to the member to write,
  // so key 2 fills the first token.
  return read_color(value, out.*kPolychromyTokenKeys[key - 2].member);
}

bool PackReader::read_string(NodeRef value, std::string& out) {
  if (value.kind() != Kind::String) return fail_at(value, xjson::invalid_type(value, "a string"));
  out.assign(value.string());
  return true;
}

// An explicit null gives the same empty optional as a key left out.
bool PackReader::read_optional_string(NodeRef value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  return read_string(value, out.emplace());
}

// The mode is either a plain string such as "DARK" or an object with that one key and a null
// value, {"DARK": null}. Names match byte for byte, so "dark" is refused.
bool PackReader::read_theme_mode(NodeRef value, ThemeMode& out) {
  static constexpr std::array<std::string_view, 2> kVariants = {"LIGHT", "DARK"};
  NodeRef variant = value;
  if (value.kind() == Kind::Object) {
    if (value.size() != 1) return fail_at(value, xjson::invalid_type(value, "enum ThemeMode"));
    variant = value.first_child();
    const NodeRef unit = variant.next();
    // The value is checked before the name, so {"BLUE": 1} complains about the 1 and not about the
    // unknown variant.
    if (!unit.is_null()) return fail_at(unit, xjson::invalid_type(unit, "unit variant"));
  } else if (value.kind() != Kind::String) {
    return fail_at(value, xjson::invalid_type(value, "enum ThemeMode"));
  }
  if (variant.string() == "LIGHT") {
    out = ThemeMode::Light;
  } else if (variant.string() == "DARK") {
    out = ThemeMode::Dark;
  } else {
    return fail_at(variant, xjson::unknown_variant(variant.string(), kVariants));
  }
  return true;
}

bool PackReader::read_color(NodeRef value, Hsla& out) {
  if (value.kind() != Kind::String) return fail_at(value, xjson::invalid_type(value, kColorExpected));
  auto rgba = color::parse_hex_color(value.string());
  // A string that does not parse keeps the colour parser's own message, placed just after the
  // closing quote; kColorExpected serves only values that are not strings.
  if (!rgba.is_ok()) return fail_at(value, rgba.error().message());
  out = color::rgba_to_hsla(rgba.value());
  return true;
}

}  // namespace

// Syntax errors come back as the JSON reader made them; errors of the typed walk get their line
// and column from PackReader. On either the caller receives no pack, so a half-filled one never
// leaves this function.
xstd::Result<ShadcnUIPolychromyPack> parse_polychromy_pack(std::string_view text) {
  auto tree = xjson::parse(text);
  if (!tree.is_ok()) return std::move(tree).error();
  PackReader reader(text, tree.value());
  ShadcnUIPolychromyPack pack;
  if (!reader.read_pack(tree.value().root(), pack)) return xstd::make_error(reader.error());
  return pack;
}

}  // namespace theme

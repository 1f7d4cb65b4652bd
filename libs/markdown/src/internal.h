#pragma once
// Shared state of the parser's two passes: the block pass (blocks.cpp) builds a tree of blocks
// over source lines; the inline pass (inlines.cpp) turns one leaf block's text into events.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown/event.h"
#include "markdown/parser.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define VANTRY_MARKDOWN_SSE2 1
#else
#define VANTRY_MARKDOWN_SSE2 0
#endif

namespace markdown::detail {

inline constexpr std::uint32_t no_block = 0xffffffffu;
// CommonMark: a link label holds at most 999 characters.
inline constexpr std::size_t max_label_length = 999;

enum class BlockType : std::uint8_t {
  document,
  block_quote,
  list,
  item,
  paragraph,
  heading,
  thematic_break,
  code_block,
  html_block,
  table,
  footnote_definition,
  definition_list,
  definition_list_title,
  definition_list_definition,
  metadata_block,
  removed,  // a paragraph that held only link reference definitions
};

// One source line's share of a block: content bytes [start, end), line ending up to `eol()`,
// and `spaces` columns of a tab that the container prefix only partly consumed.
struct Line {
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint8_t ending = 0;  // bytes of the line ending: 0 (end of text), 1 or 2
  std::uint8_t spaces = 0;

  std::size_t eol() const { return end + ending; }
};

struct Block {
  BlockType type = BlockType::document;
  bool open = true;
  bool last_line_blank = false;
  bool tight = true;         // list, definition_list
  bool fenced = false;       // code_block
  bool ordered = false;      // list
  bool setext = false;       // heading
  char marker = 0;           // list/item: '-', '+', '*', '.', ')'
  char fence_char = 0;
  std::uint8_t level = 0;    // heading
  std::uint8_t html_kind = 0;
  std::uint8_t task = 0;     // item with a task marker of its own: 1 open, 2 checked
  BlockQuoteKind alert = BlockQuoteKind::none;
  MetadataBlockKind metadata = MetadataBlockKind::yaml_style;
  std::uint32_t parent = no_block;
  std::uint32_t first_child = no_block;
  std::uint32_t last_child = no_block;
  std::uint32_t next = no_block;
  std::uint32_t prev = no_block;
  std::uint32_t depth = 0;  // containers above, for the nesting limit
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint32_t start_line_number = 0;
  std::uint32_t first_line = 0;
  std::uint32_t line_count = 0;
  std::uint64_t number = 0;  // list start
  int marker_offset = 0;     // item
  int padding = 0;           // item
  int fence_length = 0;
  int fence_offset = 0;
  std::string_view info;     // fenced code block info (decoded), footnote label
  std::uint32_t align_first = 0;  // table: alignments[align_first .. +align_count]
  std::uint32_t align_count = 0;
  std::size_t task_at = 0;        // item: where its task marker starts
  const TagDetails* details = nullptr;  // made with the start event, shared by the end
};

// A heading's `{#id .class key=value}` block, kept aside: few headings have one.
struct HeadingAttributes {
  std::optional<std::string_view> id;
  std::vector<std::string_view> classes;
  std::vector<HeadingAttribute> attributes;
};

struct LinkDefinition {
  std::string_view dest;
  std::string_view title;
};

// Strings the parser makes (decoded escapes and entities); addresses stay put.
class Arena {
 public:
  std::string_view keep(std::string s) {
    strings_.push_back(std::move(s));
    return strings_.back();
  }

 private:
  std::deque<std::string> strings_;
};

// Lets the label maps be searched with a string_view, without making a key string.
struct LabelHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <typename T>
using LabelMap = std::unordered_map<std::string, T, LabelHash, std::equal_to<>>;

struct Document {
  std::string_view src;
  Options options = Options::none;
  std::vector<Block> blocks;
  std::vector<Line> lines;
  std::vector<Alignment> alignments;
  // Made while events are pulled; the map's nodes stay in place.
  std::unordered_map<std::uint32_t, HeadingAttributes> heading_attributes;
  LabelMap<LinkDefinition> links;
  LabelMap<std::uint32_t> footnotes;  // normalized label -> definition
  std::string label_key;  // normalize_label's output, reused
  Arena arena;
  std::deque<TagDetails> details;  // addresses stay put

  const TagDetails* keep(const TagDetails& d) { return &details.emplace_back(d); }

  bool on(Options o) const { return has(options, o); }
};

// Builds the block tree of `doc.src` into `doc` (blocks[0] is the document).
void parse_blocks(Document& doc);

// ---- scanning helpers (scan.cpp) ----

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }
inline bool is_ascii_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}
inline bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_digit(c); }

// Named reference `name` (without '&' and ';') → its text, or empty when unknown.
std::string_view lookup_entity(std::string_view name);
// An entity or numeric reference at s[i] == '&': its length and decoded text appended to `out`;
// 0 when there is none.
std::size_t scan_entity(std::string_view s, std::size_t i, std::string& out);
// Appends `s` with backslash escapes and references decoded.
void unescape_into(std::string_view s, std::string& out);
// Keeps `s` as is when it holds nothing to decode, else a decoded copy in the arena.
std::string_view unescape(Arena& arena, std::string_view s);
// Always a decoded copy in the arena (for text from a temporary buffer).
std::string_view unescape_copy(Arena& arena, std::string_view s);
// Case-folded, whitespace-collapsed form of a link label, written to `out`.
std::string_view normalize_label(std::string_view label, std::string& out);
// Whether `s` holds a backslash or an '&' (escapes or references to decode).
inline bool has_escapes(std::string_view s) {
  for (char c : s)
    if (c == '\\' || c == '&') return true;
  return false;
}

// Where the closers of comments, instructions, CDATA and declarations were last looked for in
// one text, so that many unclosed openers do not each search to its end.
class HtmlCloserMemo {
 public:
  enum class Closer : std::uint8_t { comment, instruction, cdata, declaration };
  // The first `kind` closer at or after `from` in `s` (npos when none); `s` is the same text
  // on every call.
  std::size_t find(std::string_view s, Closer kind, std::size_t from);

 private:
  struct Search {
    bool valid = false;
    std::size_t from = 0;
    std::size_t at = 0;  // the first closer at or after `from`, or npos
  };
  Search searches_[4];
};

// Raw HTML at s[i] == '<' (tag, comment, instruction, declaration, CDATA): its length or 0.
std::size_t scan_inline_html(std::string_view s, std::size_t i, HtmlCloserMemo& memo);
// Autolink `<scheme:…>` or `<mail@host>` at s[i] == '<': length or 0; `email` says which.
std::size_t scan_autolink(std::string_view s, std::size_t i, bool& email);
// HTML block start condition (1..7) of the line s[i..] (after indentation), or 0.
int html_block_start(std::string_view s, std::size_t i, bool can_be_kind7);
// Whether the line s[i..] closes an HTML block of `kind` (1..5).
bool html_block_ends(std::string_view s, std::size_t i, int kind);

// Link pieces. Each returns the position after the piece, or npos when it does not parse.
// Label: s[i] == '['; `inner` receives the text between the brackets.
std::size_t scan_link_label(std::string_view s, std::size_t i, std::string_view& inner);
std::size_t scan_link_destination(std::string_view s, std::size_t i, std::string_view& dest);
std::size_t scan_link_title(std::string_view s, std::size_t i, std::string_view& title);
// Skips spaces, tabs and at most one line ending.
std::size_t skip_spaces_one_newline(std::string_view s, std::size_t i);

// Parses link reference definitions at the start of `text` into `doc.links`; returns how many
// bytes they take (always whole lines).
std::size_t parse_link_definitions(Document& doc, std::string_view text);

}  // namespace markdown::detail

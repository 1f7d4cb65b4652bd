#pragma once
// Markdown events: what the pull parser (parser.h) yields, one event at a time, each with the
// byte range of the source text it came from.
//
// [Shape]      Every `start` is matched by an `end` of the same tag kind, properly nested.
//              Block tags enclose block tags or inline events; inline tags enclose inline events.
// [Ranges]     `range` is a half-open byte range of the source. A start and its end carry the same
//              range (the whole construct, block ranges including the last line's line ending).
//              A leaf event's range is the source text that produced it: `text` of a text event
//              is that slice, except where escapes, entity references, tabs or smart punctuation
//              make the shown text differ from the written one.
// [Strings]    Every string_view, span and `TagDetails` pointer in an event points into the source
//              or into storage owned by the parser; both stay valid until the parser is destroyed.
// [Options]    Each extension is off unless its option is set; `Options::all` is what the rich
//              text conversion uses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace markdown {

struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

enum class Options : std::uint32_t {
  none = 0,
  tables = 1u << 0,                            // GFM pipe tables
  footnotes = 1u << 1,                         // `[^label]` references and `[^label]: …` definitions
  strikethrough = 1u << 2,                     // `~text~` and `~~text~~`
  tasklists = 1u << 3,                         // `- [ ]` / `- [x]` list items
  smart_punctuation = 1u << 4,                 // curly quotes, en/em dashes, ellipsis
  heading_attributes = 1u << 5,                // `# Title {#id .class key=value}`
  yaml_style_metadata_blocks = 1u << 6,        // front matter between `---` lines
  pluses_delimited_metadata_blocks = 1u << 7,  // front matter between `+++` lines
  old_footnotes = 1u << 8,                     // the older, looser footnote definition rules
  math = 1u << 9,                              // `$inline$` and `$$display$$`
  gfm = 1u << 10,                              // GitHub alerts: `> [!NOTE]` and its kin
  definition_list = 1u << 11,                  // `term` then `: definition`
  all = (1u << 12) - 1,
};

constexpr Options operator|(Options a, Options b) {
  return static_cast<Options>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr Options operator&(Options a, Options b) {
  return static_cast<Options>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr bool has(Options set, Options flag) { return (set & flag) != Options::none; }

enum class TagKind : std::uint8_t {
  paragraph,
  heading,
  block_quote,
  code_block,
  html_block,
  list,
  item,
  footnote_definition,
  definition_list,
  definition_list_title,
  definition_list_definition,
  table,
  table_head,
  table_row,
  table_cell,
  emphasis,
  strong,
  strikethrough,
  link,
  image,
  metadata_block,
};

enum class EventKind : std::uint8_t {
  start,               // `tag` opens
  end,                 // `tag` closes
  text,                // `text`: shown text (decoded escapes and entities)
  code,                // `text`: an inline code span's content
  inline_math,         // `text`: TeX source between `$`
  display_math,        // `text`: TeX source between `$$`
  html,                // `text`: one line of an HTML block, line ending included
  inline_html,         // `text`: a raw inline HTML tag, comment, declaration or instruction
  footnote_reference,  // `text`: the label
  soft_break,
  hard_break,
  rule,                // a thematic break
  task_list_marker,    // `checked`
};

enum class Alignment : std::uint8_t { none, left, center, right };
enum class BlockQuoteKind : std::uint8_t { none, note, tip, important, warning, caution };
enum class CodeBlockKind : std::uint8_t { indented, fenced };
enum class MetadataBlockKind : std::uint8_t { yaml_style, pluses_style };

enum class LinkType : std::uint8_t {
  inline_link,  // [text](dest "title")
  reference,    // [text][label]
  collapsed,    // [label][]
  shortcut,     // [label]
  autolink,     // <https://example.com>
  email,        // <user@example.com>
};

struct HeadingAttribute {
  std::string_view key;
  std::optional<std::string_view> value;  // absent for a bare `key`
};

// A tag's rarer payload, kept by the parser so that events stay small.
struct TagDetails {
  std::string_view info;                         // code_block (fenced): the info string
  std::string_view label;                        // footnote_definition
  std::string_view dest_url;                     // link, image
  std::string_view title;                        // link, image (empty when none)
  std::string_view id;                           // link, image: the reference label, or empty
  std::optional<std::string_view> heading_id;    // heading: `{#id}`
  std::span<const std::string_view> classes;     // heading: `{.class}`
  std::span<const HeadingAttribute> attributes;  // heading: `{key=value}`
  std::span<const Alignment> alignments;         // table: one per column
};

// The payload of a start or end event. Only the fields of `kind` are meaningful; a start and its
// end carry the same tag.
struct Tag {
  TagKind kind = TagKind::paragraph;
  std::uint8_t heading_level = 0;                           // heading: 1..6
  BlockQuoteKind block_quote_kind = BlockQuoteKind::none;   // block_quote
  CodeBlockKind code_block_kind = CodeBlockKind::indented;  // code_block
  LinkType link_type = LinkType::inline_link;               // link, image
  MetadataBlockKind metadata_kind = MetadataBlockKind::yaml_style;  // metadata_block
  bool ordered = false;                 // list
  std::uint32_t number = 0;             // list: the first number when ordered (at most 9 digits)
  const TagDetails* details = nullptr;  // owned by the parser; null when every field is empty

  // list: the first number of an ordered list
  std::optional<std::uint64_t> start_number() const {
    return ordered ? std::optional<std::uint64_t>(number) : std::nullopt;
  }
  std::string_view info() const { return details ? details->info : std::string_view(); }
  std::string_view label() const { return details ? details->label : std::string_view(); }
  std::string_view dest_url() const { return details ? details->dest_url : std::string_view(); }
  std::string_view title() const { return details ? details->title : std::string_view(); }
  std::string_view id() const { return details ? details->id : std::string_view(); }
  std::optional<std::string_view> heading_id() const {
    return details ? details->heading_id : std::nullopt;
  }
  std::span<const std::string_view> classes() const {
    return details ? details->classes : std::span<const std::string_view>();
  }
  std::span<const HeadingAttribute> attributes() const {
    return details ? details->attributes : std::span<const HeadingAttribute>();
  }
  std::span<const Alignment> alignments() const {
    return details ? details->alignments : std::span<const Alignment>();
  }
};

struct Event {
  EventKind kind = EventKind::text;
  bool checked = false;   // task_list_marker
  Tag tag;                // start, end
  std::string_view text;  // text, code, inline_math, display_math, html, inline_html,
                          // footnote_reference
  Range range;
};

}  // namespace markdown

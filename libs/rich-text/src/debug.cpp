// Debug forms of the markup model, in the record style of the rest of the system.

#include <fmt/format.h>

#include "davi/text_form.h"
#include "rich-text/markup.h"

namespace rich_text {
namespace {

using davi::DebugStruct;

// The switch has no default, so compilers can warn when an enumerator is added without a name. The
// return after it covers values outside the enumerators.
std::string_view name_of(ObjectFit fit) {
  switch (fit) {
    case ObjectFit::Fill: return "Fill";
    case ObjectFit::Contain: return "Contain";
    case ObjectFit::Cover: return "Cover";
    case ObjectFit::ScaleDown: return "ScaleDown";
    case ObjectFit::None: return "None";
  }
  return "None";
}

// "Name(record)" for a variant alternative whose record prints itself.
template <typename F>
void wrapped(std::string& out, std::string_view name, F&& inner) {
  // Callers that have already written the name pass an empty one and get just the parentheses
  // around whatever `inner` appends.
  out += name;
  out += '(';
  inner();
  out += ')';
}

// The fmt_record overloads are picked by the record's static type inside std::visit, so a new tag
// with fields needs an overload here or the visitor does not compile.
void fmt_record(std::string& out, const HeadingTag& t) {
  DebugStruct(out, "HeadingTag")
      .field("heading_level", t.heading_level)
      .field("rich_text_range", t.rich_text_range)
      .finish();
}
void fmt_record(std::string& out, const ParagraphTag& t) {
  DebugStruct(out, "ParagraphTag").field("rich_text_range", t.rich_text_range).finish();
}
void fmt_record(std::string& out, const BlockquoteTag& t) {
  DebugStruct(out, "BlockquoteTag").field("rich_text_range", t.rich_text_range).finish();
}
// The layout is shown as a fixed word, so blocks that differ only in their layout state print the
// same and the output does not depend on whether layout has run.
void fmt_record(std::string& out, const CodeBlockTag& t) {
  DebugStruct(out, "CodeBlockTag")
      .field("syntax_name", t.syntax_name)
      .field("rich_text_ix", t.rich_text_ix)
      .field("text_rich_text_range", t.text_rich_text_range)
      .field_text("span_layout", "SpanLayout")
      .finish();
}
// The level is passed as a 64-bit integer, the type start_ix holds; the braces would reject a
// narrowing conversion at compile time.
void fmt_record(std::string& out, const ListTag& t) {
  DebugStruct(out, "ListTag")
      .field("list_level", std::uint64_t{t.list_level})
      .field("start_ix", t.start_ix)
      .field("rich_text_range", t.rich_text_range)
      .finish();
}
void fmt_record(std::string& out, const ListItemTag& t) {
  DebugStruct(out, "ListItemTag").field("rich_text_ix", t.rich_text_ix).finish();
}
// Prints the label alone, without a record name around it. The qualified call is needed because
// the debug_fmt overloads of this namespace hide those of davi.
void fmt_record(std::string& out, const FootnoteDefinitionTag& t) { davi::debug_fmt(out, t.label); }
void fmt_record(std::string& out, const TableTag& t) {
  DebugStruct(out, "TableTag")
      .field("column_alignments", t.column_alignments)
      .field("row_count", std::uint64_t{t.row_count})
      .field("rich_text_ix", t.rich_text_ix)
      .finish();
}
void fmt_record(std::string& out, const TableHeadTag& t) {
  DebugStruct(out, "TableHeadTag")
      .field("rich_text_range", t.rich_text_range)
      .field("head_ix", std::uint64_t{t.head_ix})
      .finish();
}
void fmt_record(std::string& out, const TableRowTag& t) {
  DebugStruct(out, "TableRowTag")
      .field("rich_text_range", t.rich_text_range)
      .field("row_ix", std::uint64_t{t.row_ix})
      .finish();
}
void fmt_record(std::string& out, const TableCellTag& t) {
  DebugStruct(out, "TableCellTag")
      .field("rich_text_range", t.rich_text_range)
      .field("row_ix", std::uint64_t{t.row_ix})
      .field("column_ix", std::uint64_t{t.column_ix})
      .finish();
}
// The style is dereferenced so that the refinement itself is printed, not the box holding it; the
// tag must therefore not be moved from.
void fmt_record(std::string& out, const DivTag& t) {
  DebugStruct(out, "DivTag")
      .field("rich_text_ix", t.rich_text_ix)
      .field("style", *t.style)
      .field("class", t.class_)
      .finish();
}
void fmt_record(std::string& out, const ImageTag& t) {
  DebugStruct(out, "ImageTag")
      .field("url", t.url)
      .field("title", t.title)
      .field("alt_text", t.alt_text)
      .field("rich_text_ix", t.rich_text_ix)
      .field("style", *t.style)
      .field_text("object_fit", name_of(t.object_fit))
      .field("class", t.class_)
      .finish();
}
void fmt_record(std::string& out, const VideoTag& t) {
  DebugStruct(out, "VideoTag")
      .field("url", t.url)
      .field("title", t.title)
      .field("rich_text_ix", t.rich_text_ix)
      .field("style", *t.style)
      .field("class", t.class_)
      .finish();
}
void fmt_record(std::string& out, const AudioTag& t) {
  DebugStruct(out, "AudioTag")
      .field("tracks", t.tracks)
      .field("rich_text_ix", t.rich_text_ix)
      .finish();
}
void fmt_record(std::string& out, const EmbedTag& t) {
  DebugStruct(out, "EmbedTag")
      .field("rich_text_ix", t.rich_text_ix)
      .field("url", t.url)
      .field("name", t.name)
      .field("mine_type", t.mine_type)
      .field("style", *t.style)
      .finish();
}
// Only the kind is printed, so a start and an end both have the inner form
// "MetadataBlock(YamlStyle)".
void fmt_record(std::string& out, const MetadataBlockTag& t) { debug_fmt(out, t.kind); }
void fmt_record(std::string& out, const MetadataBlockTagEnd& t) { debug_fmt(out, t.kind); }

// Serves end records with and without a position. The check is made at compile time because the
// visitors instantiate this for empty records too, where reading rich_text_ix would not compile.
template <typename T>
void fmt_end_record(std::string& out, std::string_view name, const T& t) {
  if constexpr (requires { t.rich_text_ix; }) {
    DebugStruct(out, name).field("rich_text_ix", t.rich_text_ix).finish();
  } else {
    out += name;
  }
}

// Covers the spans whose only field is their range; a link has more fields and is written out by
// its caller.
template <typename T>
void fmt_range_record(std::string& out, std::string_view name, const T& t) {
  DebugStruct(out, name).field("rich_text_range", t.rich_text_range).finish();
}

// Indexed by the active alternative of RichTextTag, so the entries must keep the order of that
// variant. A mismatch still compiles and prints wrong names.
constexpr std::string_view kTagNames[] = {
    "Heading", "Paragraph", "Blockquote", "CodeBlock", "List", "ListItem", "FootnoteDefinition",
    "Table", "TableHead", "TableRow", "TableCell", "Div", "Image", "Video", "Audio", "Embed",
    "MetadataBlock", "DefinitionList", "DefinitionListTitle", "DefinitionListDefinition"};
// Follows RichTextTagEnd, whose order differs from that of the start tags: index 7 is
// DefinitionList here but Table above, and Embed comes before Audio. The two tables cannot be
// merged.
constexpr std::string_view kTagEndNames[] = {
    "Heading", "Paragraph", "Blockquote", "CodeBlock", "List", "ListItem", "FootnoteDefinition",
    "DefinitionList", "DefinitionListTitle", "DefinitionListDefinition", "Table", "TableHead",
    "TableRow", "TableCell", "Div", "Image", "Video", "Embed", "Audio", "MetadataBlock"};
// Parallel to kTagEndNames. An empty entry means no record is printed through this table: footnote
// and definition list ends show their bare name, and the metadata end is handled by its own
// branch.
constexpr std::string_view kTagEndRecordNames[] = {
    "HeadingTagEnd", "ParagraphTagEnd", "BlockquoteTagEnd", "CodeBlockTagEnd", "ListTagEnd",
    "ListItemTagEnd", "", "", "", "", "TableTagEnd", "TableHeadTagEnd", "TableRowTagEnd",
    "TableCellTagEnd", "DivTagEnd", "ImageTagEnd", "VideoTagEnd", "EmbedTagEnd", "AudioTagEnd",
    ""};
constexpr std::string_view kSpanNames[] = {"Code", "Emphasis", "Strong", "Strikethrough", "Link"};
// One entry fewer than kSpanNames, because the link at index 4 has its own branch and must not
// look up a name here.
constexpr std::string_view kSpanRecordNames[] = {"CodeSpan", "EmphasisSpan", "StrongSpan",
                                                 "StrikethroughSpan"};
// Code comes fourth here but first among the span starts, as in the two variants.
constexpr std::string_view kSpanEndNames[] = {"Emphasis", "Strong", "Strikethrough", "Code",
                                              "Link"};
constexpr std::string_view kSpanEndRecordNames[] = {"EmphasisSpanEnd", "StrongSpanEnd",
                                                    "StrikethroughSpanEnd", "CodeSpanEnd",
                                                    "LinkSpanEnd"};

}  // namespace

void debug_fmt(std::string& out, const RichTextIx& ix) {
  fmt::format_to(std::back_inserter(out), "({}, {})", ix.utf8_ix, ix.rich_text_utf8_ix);
}

// Both ends print as pairs, so source bytes 3 to 7 shown at 1 to 5 read "(3, 1)..(7, 5)".
void debug_fmt(std::string& out, const RichTextRange& range) {
  debug_fmt(out, range.start);
  out += "..";
  debug_fmt(out, range.end);
}

// Source offsets only, hence no parentheses: "3..7".
void debug_fmt(std::string& out, const Utf8Range& range) {
  fmt::format_to(std::back_inserter(out), "{}..{}", range.start, range.end);
}

void debug_fmt(std::string& out, Alignment alignment) {
  // Must list the names in the order of the enumerators, since the value is used as the index.
  constexpr std::string_view names[] = {"None", "Left", "Center", "Right"};
  out += names[static_cast<std::size_t>(alignment)];
}

void debug_fmt(std::string& out, MetadataBlockKind kind) {
  out += kind == MetadataBlockKind::YamlStyle ? "YamlStyle" : "PlusesStyle";
}

void debug_fmt(std::string& out, const RichTextTag& tag) {
  // The name goes out before the visit because it depends only on the index. A valueless variant
  // has no valid index and must not be passed.
  out += kTagNames[tag.index()];
  std::visit(
      [&](const auto& record) {
        // A tag without a record prints its bare name.
        if constexpr (!std::is_empty_v<std::decay_t<decltype(record)>>) {
          // Instantiated only for records with fields; the three definition list tags are empty
          // and have no fmt_record overload.
          wrapped(out, "", [&] { fmt_record(out, record); });
        }
      },
      tag);
}

void debug_fmt(std::string& out, const RichTextTagEnd& tag_end) {
  const std::size_t index = tag_end.index();
  out += kTagEndNames[index];
  std::visit(
      [&](const auto& record) {
        using T = std::decay_t<decltype(record)>;
        // Has to come before the table test: its record name is empty, so the next branch would
        // drop the kind.
        if constexpr (std::is_same_v<T, MetadataBlockTagEnd>) {
          wrapped(out, "", [&] { fmt_record(out, record); });
        } else if (!kTagEndRecordNames[index].empty()) {
          // The test runs at run time, since the index is not a constant, so this call is compiled
          // for the other end types as well. A blockquote end gives
          // "Blockquote(BlockquoteTagEnd)", a footnote end just "FootnoteDefinition".
          wrapped(out, "", [&] { fmt_end_record(out, kTagEndRecordNames[index], record); });
        }
      },
      tag_end);
}

void debug_fmt(std::string& out, const RichTextSpan& span) {
  const std::size_t index = span.index();
  wrapped(out, kSpanNames[index], [&] {
    std::visit(
        [&](const auto& record) {
          using T = std::decay_t<decltype(record)>;
          // Decided at compile time, since fmt_range_record would leave out the link's address,
          // title, element id and source range.
          if constexpr (std::is_same_v<T, LinkSpan>) {
            DebugStruct(out, "LinkSpan")
                .field("url", record.url)
                .field("title", record.title)
                .field_text("element_id", to_string(record.element_id))
                .field("rich_text_range", record.rich_text_range)
                .field("utf8_range", record.utf8_range)
                .finish();
          } else {
            fmt_range_record(out, kSpanRecordNames[index], record);
          }
        },
        span);
  });
}

void debug_fmt(std::string& out, const RichTextSpanEnd& span_end) {
  const std::size_t index = span_end.index();
  wrapped(out, kSpanEndNames[index], [&] {
    // Every span end holds a position, so a strong end at source byte 9 and rich text byte 5
    // prints "Strong(StrongSpanEnd { rich_text_ix: (9, 5) })".
    std::visit([&](const auto& record) { fmt_end_record(out, kSpanEndRecordNames[index], record); },
               span_end);
  });
}

// Adds the outermost layer of the nested form; tags, spans and their ends go on to the overload
// for their own variant, which adds the kind and the record. These overloads must exist, as each
// of those variants also converts to an item and would otherwise come back here without end.
void debug_fmt(std::string& out, const RichTextMarkupItem& item) {
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, FootnoteReference>) {
          out += "FootnoteReference";
        } else if constexpr (std::is_same_v<T, HardBreak>) {
          wrapped(out, "HardBreak", [&] { debug_fmt(out, value.ix); });
        } else if constexpr (std::is_same_v<T, Html>) {
          out += "Html";
        } else if constexpr (std::is_same_v<T, InlineHtml>) {
          out += "InlineHtml";
        } else if constexpr (std::is_same_v<T, Rule>) {
          wrapped(out, "Rule", [&] { debug_fmt(out, value.range); });
        } else if constexpr (std::is_same_v<T, SoftBreak>) {
          wrapped(out, "SoftBreak", [&] { debug_fmt(out, value.ix); });
        } else if constexpr (std::is_same_v<T, RichTextTag>) {
          wrapped(out, "Tag", [&] { debug_fmt(out, value); });
        } else if constexpr (std::is_same_v<T, RichTextTagEnd>) {
          wrapped(out, "TagEnd", [&] { debug_fmt(out, value); });
        } else if constexpr (std::is_same_v<T, RichTextSpan>) {
          wrapped(out, "Span", [&] { debug_fmt(out, value); });
        } else if constexpr (std::is_same_v<T, RichTextSpanEnd>) {
          wrapped(out, "SpanEnd", [&] { debug_fmt(out, value); });
        } else if constexpr (std::is_same_v<T, TaskListMarker>) {
          out += value.checked ? "TaskListMarker(true)" : "TaskListMarker(false)";
        } else if constexpr (std::is_same_v<T, Text>) {
          wrapped(out, "Text", [&] {
            DebugStruct(out, "Text").field("rich_text_range", value.rich_text_range).finish();
          });
        } else if constexpr (std::is_same_v<T, InlineMath>) {
          wrapped(out, "InlineMath", [&] { davi::debug_fmt(out, std::string_view(value.tex)); });
        } else {
          // The last branch takes whatever is left, today only DisplayMath. A new item type with a
          // `tex` member would be printed under this name unless it gets a branch above.
          wrapped(out, "DisplayMath", [&] { davi::debug_fmt(out, std::string_view(value.tex)); });
        }
      },
      item);
}

void debug_fmt(std::string& out, const RichTextMarkup& markup) {
  // The record is opened through DebugStruct but closed by hand, because the item list is streamed
  // straight into `out`. The text field must be written first, as the literal after it starts with
  // a comma.
  DebugStruct record(out, "RichTextMarkup");
  record.field("text", markup.text);
  out += ", rich_text_markups: [";
  for (std::size_t i = 0; i < markup.rich_text_markups.size(); ++i) {
    if (i != 0) out += ", ";
    debug_fmt(out, markup.rich_text_markups[i]);
  }
  // Closes the list and the record together, which is why finish() is not called. An empty list
  // prints as "[]".
  out += "] }";
}

}  // namespace rich_text

#pragma once
// The rich text markup model: a Markdown source text, kept as received, plus one flat list of
// items that describe its structure by positions in that text.
//
// [Positions]  A `RichTextIx` pairs a byte offset in the source (`utf8_ix`) with one in the shown
//              rich text (`rich_text_utf8_ix`). The rich text is, in item order, the source slice
//              of every `Text`, the code of every code block, and one byte per soft break, hard
//              break, rule and end of paragraph, heading and list item. Math, media, task markers
//              and footnote references take no rich text bytes.
// [Shape]      Items are in document order; every `Tag` is closed by a later `TagEnd` of the same
//              kind and every `Span` by a `SpanEnd`, properly nested -- except a list whose end
//              does not directly follow one of its items' ends, which gets no `TagEnd`.
//              Code block text lives only in its tag's `text_rich_text_range`; the text right
//              after an image tag only in its `alt_text`.
// [Ends]       A start's `rich_text_range.end` starts equal to its start and is filled through one
//              remembered index per kind, so of nested constructs of one kind only the innermost
//              gets it. The end items always carry the right end position.
// [Sharing]    Items are plain values; copying shares strings and a code block's span layout.
//
// Debug forms (`debug_fmt`): a position "(12, 7)", a range "(0, 0)..(5, 5)", items as
// "Tag(Paragraph(ParagraphTag { rich_text_range: (0, 0)..(4, 5) }))".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "davi/components/img.h"
#include "davi/components/span/span.h"
#include "davi/style/refinement.h"
#include "davi/window/element_id.h"
#include "xstd/shared_string.h"

namespace rich_text {

using davi::components::img::ObjectFit;
using davi::components::span::SharedSpanLayout;
using davi::style::StyleRefinement;
using davi::window::ElementId;
using xstd::SharedString;

// A value kept on the heap so that the rare large records (styles) do not size every item; copies
// are deep, as for a plain member.
template <typename T>
class Boxed {
 public:
  Boxed() : value_(std::make_unique<T>()) {}
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit, as T
  Boxed(const Boxed& other) : value_(std::make_unique<T>(*other)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_ = std::make_unique<T>(*other);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  // A moved-from box must not be read.
  T& operator*() const { return *value_; }
  T* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

struct RichTextIx {
  std::size_t utf8_ix = 0;
  std::size_t rich_text_utf8_ix = 0;
};

struct RichTextRange {
  RichTextIx start;
  RichTextIx end;
};

// A half-open byte range of the source.
struct Utf8Range {
  std::size_t start = 0;
  std::size_t end = 0;
};

// [Tags]

enum class MetadataBlockKind : std::uint8_t { YamlStyle, PlusesStyle };
enum class Alignment : std::uint8_t { None, Left, Center, Right };

struct HeadingTag {
  std::uint8_t heading_level = 1;  // 1..6
  RichTextRange rich_text_range;
};
struct ParagraphTag {
  RichTextRange rich_text_range;
};
struct BlockquoteTag {
  RichTextRange rich_text_range;
};
struct CodeBlockTag {
  std::optional<SharedString> syntax_name;  // the fence's info text; none for an indented block
  RichTextIx rich_text_ix;
  RichTextRange text_rich_text_range;  // (0, 0)..(0, 0) until the first text arrives
  SharedSpanLayout span_layout;        // where the code block lays out its text
};
struct ListTag {
  std::size_t list_level = 0;                // 0 for an outermost list
  std::optional<std::uint64_t> start_ix;     // present for an ordered list
  RichTextRange rich_text_range;
};
struct ListItemTag {
  RichTextIx rich_text_ix;
};
struct FootnoteDefinitionTag {
  SharedString label;
};
struct TableTag {
  std::vector<Alignment> column_alignments;
  std::size_t row_count = 0;
  RichTextIx rich_text_ix;
};
struct TableHeadTag {
  RichTextRange rich_text_range;
  std::size_t head_ix = 0;
};
struct TableRowTag {
  RichTextRange rich_text_range;
  std::size_t row_ix = 0;
};
struct TableCellTag {
  RichTextRange rich_text_range;
  std::size_t row_ix = 0;
  std::size_t column_ix = 0;
};
struct DivTag {
  RichTextIx rich_text_ix;
  Boxed<StyleRefinement> style;
  std::optional<SharedString> class_;  // "class"
};
struct ImageTag {
  SharedString url;
  std::optional<SharedString> title;
  std::optional<SharedString> alt_text;
  RichTextIx rich_text_ix;
  Boxed<StyleRefinement> style;
  ObjectFit object_fit = ObjectFit::None;
  std::optional<SharedString> class_;  // verbatim, for the kits' own class names
};
struct VideoTag {
  SharedString url;
  std::optional<SharedString> title;
  RichTextIx rich_text_ix;
  Boxed<StyleRefinement> style;
  std::optional<SharedString> class_;
};
struct AudioTag {
  std::vector<SharedString> tracks;
  RichTextIx rich_text_ix;
};
struct EmbedTag {
  RichTextIx rich_text_ix;
  SharedString url;
  std::optional<SharedString> name;
  std::optional<SharedString> mine_type;  // the MIME type
  Boxed<StyleRefinement> style;
};
struct MetadataBlockTag {
  MetadataBlockKind kind = MetadataBlockKind::YamlStyle;
};
struct DefinitionListTag {};
struct DefinitionListTitleTag {};
struct DefinitionListDefinitionTag {};

using RichTextTag =
    std::variant<HeadingTag, ParagraphTag, BlockquoteTag, CodeBlockTag, ListTag, ListItemTag,
                 FootnoteDefinitionTag, TableTag, TableHeadTag, TableRowTag, TableCellTag, DivTag,
                 ImageTag, VideoTag, AudioTag, EmbedTag, MetadataBlockTag, DefinitionListTag,
                 DefinitionListTitleTag, DefinitionListDefinitionTag>;

// End records: `rich_text_ix` is where the construct ends.
struct HeadingTagEnd { RichTextIx rich_text_ix; };
struct ParagraphTagEnd { RichTextIx rich_text_ix; };
struct BlockquoteTagEnd {};
struct CodeBlockTagEnd {};
struct ListTagEnd { RichTextIx rich_text_ix; };
struct ListItemTagEnd { RichTextIx rich_text_ix; };
struct FootnoteDefinitionTagEnd {};
struct DefinitionListTagEnd {};
struct DefinitionListTitleTagEnd {};
struct DefinitionListDefinitionTagEnd {};
struct TableTagEnd { RichTextIx rich_text_ix; };
struct TableHeadTagEnd { RichTextIx rich_text_ix; };
struct TableRowTagEnd { RichTextIx rich_text_ix; };
struct TableCellTagEnd { RichTextIx rich_text_ix; };
struct DivTagEnd { RichTextIx rich_text_ix; };
struct ImageTagEnd { RichTextIx rich_text_ix; };
struct VideoTagEnd { RichTextIx rich_text_ix; };
struct EmbedTagEnd { RichTextIx rich_text_ix; };
struct AudioTagEnd { RichTextIx rich_text_ix; };
struct MetadataBlockTagEnd { MetadataBlockKind kind = MetadataBlockKind::YamlStyle; };

using RichTextTagEnd =
    std::variant<HeadingTagEnd, ParagraphTagEnd, BlockquoteTagEnd, CodeBlockTagEnd, ListTagEnd,
                 ListItemTagEnd, FootnoteDefinitionTagEnd, DefinitionListTagEnd,
                 DefinitionListTitleTagEnd, DefinitionListDefinitionTagEnd, TableTagEnd,
                 TableHeadTagEnd, TableRowTagEnd, TableCellTagEnd, DivTagEnd, ImageTagEnd,
                 VideoTagEnd, EmbedTagEnd, AudioTagEnd, MetadataBlockTagEnd>;

// [Spans]

struct CodeSpan { RichTextRange rich_text_range; };
struct EmphasisSpan { RichTextRange rich_text_range; };
struct StrongSpan { RichTextRange rich_text_range; };
struct StrikethroughSpan { RichTextRange rich_text_range; };
struct LinkSpan {
  SharedString url;
  std::optional<SharedString> title;
  ElementId element_id;  // Integer: the link's source byte offset
  RichTextRange rich_text_range;
  Utf8Range utf8_range;  // source bytes of the link's text; 0..0 until text is seen
};

using RichTextSpan = std::variant<CodeSpan, EmphasisSpan, StrongSpan, StrikethroughSpan, LinkSpan>;

struct EmphasisSpanEnd { RichTextIx rich_text_ix; };
struct StrongSpanEnd { RichTextIx rich_text_ix; };
struct StrikethroughSpanEnd { RichTextIx rich_text_ix; };
struct CodeSpanEnd { RichTextIx rich_text_ix; };
struct LinkSpanEnd { RichTextIx rich_text_ix; };

using RichTextSpanEnd =
    std::variant<EmphasisSpanEnd, StrongSpanEnd, StrikethroughSpanEnd, CodeSpanEnd, LinkSpanEnd>;

// [Items]

struct FootnoteReference {};                 // the label is not kept
struct HardBreak { RichTextIx ix; };         // one rich text byte
struct Html {};                              // never emitted by the converters
struct InlineHtml {};                        // never emitted by the converters
struct Rule { RichTextRange range; };        // one rich text byte
struct SoftBreak { RichTextIx ix; };         // one rich text byte
struct TaskListMarker { bool checked = false; };
struct Text { RichTextRange rich_text_range; };  // source and rich slices of equal length
struct InlineMath { std::string tex; };
struct DisplayMath { std::string tex; };

using RichTextMarkupItem =
    std::variant<FootnoteReference, HardBreak, Html, InlineHtml, Rule, SoftBreak, RichTextTag,
                 RichTextTagEnd, RichTextSpan, RichTextSpanEnd, TaskListMarker, Text, InlineMath,
                 DisplayMath>;

struct RichTextMarkup {
  SharedString text;  // the Markdown source, never rewritten
  std::vector<RichTextMarkupItem> rich_text_markups;
};

void debug_fmt(std::string& out, const RichTextIx& ix);
void debug_fmt(std::string& out, const RichTextRange& range);
void debug_fmt(std::string& out, const Utf8Range& range);
void debug_fmt(std::string& out, Alignment alignment);
void debug_fmt(std::string& out, MetadataBlockKind kind);
void debug_fmt(std::string& out, const RichTextTag& tag);
void debug_fmt(std::string& out, const RichTextTagEnd& tag_end);
void debug_fmt(std::string& out, const RichTextSpan& span);
void debug_fmt(std::string& out, const RichTextSpanEnd& span_end);
void debug_fmt(std::string& out, const RichTextMarkupItem& item);
void debug_fmt(std::string& out, const RichTextMarkup& markup);

}  // namespace rich_text

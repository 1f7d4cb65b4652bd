// Markdown → rich text markup: one pass over the parser's events.
//
// Start items whose end position is filled later are found again through one remembered index
// per kind (a slot, not a stack): nested constructs of one kind leave the outer start's end as it
// was, while the end items carry every end position.

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "link_finder.h"
#include "markdown/parser.h"
#include "rich-text/convert.h"
#include "xlog/log.h"

namespace rich_text {
namespace {

constexpr xlog::Target kMarkdownLog{"headless::components::rich_text::rich_text::xmarkdown::markdown"};
constexpr xlog::Target kTagEndLog{
    "headless::components::rich_text::rich_text::xmarkdown::xmarkdown_tag_end"};

// Kinds of start item that are looked up again after being added. The values index `slots_`, and
// `count` gives its size, so it must stay last.
enum class Slot : std::uint8_t {
  paragraph,
  heading,
  blockquote,
  list,
  table,
  table_head,
  table_row,
  table_cell,
  emphasis,
  strong,
  strikethrough,
  link,
  count,
};

Alignment alignment_of(markdown::Alignment a) {
  switch (a) {
    case markdown::Alignment::none: return Alignment::None;
    case markdown::Alignment::left: return Alignment::Left;
    case markdown::Alignment::center: return Alignment::Center;
    case markdown::Alignment::right: return Alignment::Right;
  }
  // Reached only by a value outside the enum, since the switch covers the named ones without a
  // default.
  return Alignment::None;
}

MetadataBlockKind metadata_kind_of(markdown::MetadataBlockKind kind) {
  return kind == markdown::MetadataBlockKind::pluses_style ? MetadataBlockKind::PlusesStyle
                                                           : MetadataBlockKind::YamlStyle;
}

SharedString shared(std::string_view text) { return SharedString::copy_of(text); }

// Turns parser events into a flat list of items for one source text. Two positions run side by
// side: byte offsets into the source, taken from each event's range, and `r_`, the offset in the
// rich text, advanced here as shown text and breaks are added. `start` adds an item with an empty
// range and remembers its index; `end` fills in the end of that range and adds the matching end
// item. Items are only appended, so a remembered index stays valid for the whole run.
class Converter {
 public:
  explicit Converter(std::string_view source) : source_(source) {}

  std::vector<RichTextMarkupItem> run() {
    markdown::Parser parser(source_, markdown::Options::all);
    while (const markdown::Event* event = parser.next()) handle(*event);
    // Checked here so that the dump of the whole list is not built when nobody logs it.
    if (xlog::level_enabled(xlog::Level::debug)) {
      kMarkdownLog.debug("rich_text_markups={}", debug_items());
    }
    // Moves the list out, so a converter serves a single run.
    return std::move(items_);
  }

 private:
  // Pairs a source offset with the current `r_`, so whether it is called before or after `r_`
  // advances matters.
  RichTextIx at(std::size_t utf8_ix) const { return {utf8_ix, r_}; }
  static RichTextRange empty_range(RichTextIx ix) { return {ix, ix}; }

  // The single way into `items_`. Tags, spans and their ends are logged one by one; text, breaks,
  // math and other leaf items are not.
  void add(RichTextMarkupItem item) {
    if (xlog::level_enabled(xlog::Level::debug) &&
        (std::holds_alternative<RichTextTag>(item) || std::holds_alternative<RichTextSpan>(item) ||
         std::holds_alternative<RichTextTagEnd>(item) ||
         std::holds_alternative<RichTextSpanEnd>(item))) {
      std::string text;
      debug_fmt(text, item);
      kMarkdownLog.debug("rich_text_markup={}", text);
    }
    items_.push_back(std::move(item));
  }
  // Stores the index the next added item will get, so it must be called before that item's `add`
  // with no other `add` between them.
  void remember(Slot slot) { slots_[static_cast<std::size_t>(slot)] = items_.size(); }
  // Reads and empties the slot, so a second end of the same kind finds nothing to patch. With
  // quotes starting at items 0 and 1, the inner end takes 1 and the outer end gets an empty slot.
  std::optional<std::size_t> take(Slot slot) {
    return std::exchange(slots_[static_cast<std::size_t>(slot)], std::nullopt);
  }
  // The remembered start of kind T, when the slot still names one.
  template <typename Outer, typename T>
  T* remembered(std::optional<std::size_t> index) {
    // Gives null for an empty slot, an index past the end or an item of another kind. The pointer
    // goes into `items_` and may dangle after the next `add`, because the vector can reallocate.
    if (!index || *index >= items_.size()) return nullptr;
    auto* outer = std::get_if<Outer>(&items_[*index]);
    return outer ? std::get_if<T>(outer) : nullptr;
  }
  template <typename Outer, typename T>
  void close_range(Slot slot, RichTextIx end) {
    // Only the end changes; the start was set when the item was added. An empty slot makes this a
    // no-op.
    if (T* start = remembered<Outer, T>(take(slot))) start->rich_text_range.end = end;
  }
  // The newest item when it is a tag end of kind T, otherwise null. List and list item ends use it
  // to see what closed just before them.
  template <typename T>
  const T* last_tag_end() const {
    if (items_.empty()) return nullptr;
    const auto* end = std::get_if<RichTextTagEnd>(&items_.back());
    return end ? std::get_if<T>(end) : nullptr;
  }

  void handle(const markdown::Event& event) {
    const std::size_t s = event.range.start;
    const std::size_t e = event.range.end;
    if (xlog::level_enabled(xlog::Level::debug)) {
      kMarkdownLog.debug("event={} {}", static_cast<int>(event.kind), event.text);
      kMarkdownLog.debug("rich_text_utf8_ix={}", r_);
      kMarkdownLog.debug("utf8_range={}..{}", s, e);
    }
    switch (event.kind) {
      case markdown::EventKind::start: return start(event.tag, s);
      case markdown::EventKind::end: return end(event.tag, e);
      case markdown::EventKind::text: return text(event.text, s, e);
      // Inline code is taken from the source range, so the parser's decoded text is not passed on.
      case markdown::EventKind::code: return inline_code(s, e);
      case markdown::EventKind::inline_math:
        // Math carries its text in the item and leaves `r_` where it was.
        return add(InlineMath{std::string(event.text)});
      case markdown::EventKind::display_math:
        return add(DisplayMath{std::string(event.text)});
      case markdown::EventKind::html:
      case markdown::EventKind::inline_html:
        // `r_` goes in by reference: a lone newline in the HTML advances it without producing an
        // item.
        for (auto& item : compute_html(event.text, s, e, r_)) add(std::move(item));
        return;
      case markdown::EventKind::footnote_reference: return add(FootnoteReference{});
      case markdown::EventKind::soft_break:
        // The break is placed at the old `r_` and then takes up one position, so what follows
        // starts one further on.
        add(SoftBreak{at(s)});
        ++r_;
        return;
      case markdown::EventKind::hard_break:
        add(HardBreak{at(s)});
        ++r_;
        return;
      case markdown::EventKind::rule:
        // The end is the last byte of the rule: 10..14 gives 10 and 13. The inner check stops an
        // unsigned 0 from wrapping, and max keeps the end from falling before the start.
        add(Rule{{at(s), at(std::max(s, e == 0 ? 0 : e - 1))}});
        ++r_;
        return;
      case markdown::EventKind::task_list_marker: return add(TaskListMarker{event.checked});
    }
  }

  void start(const markdown::Tag& tag, std::size_t s) {
    // Start and end are equal at first; `end` later moves the end through `close_range`.
    const RichTextRange range = empty_range(at(s));
    switch (tag.kind) {
      case markdown::TagKind::paragraph:
        remember(Slot::paragraph);
        return add(RichTextTag{ParagraphTag{range}});
      case markdown::TagKind::heading:
        remember(Slot::heading);
        return add(RichTextTag{HeadingTag{tag.heading_level, range}});
      case markdown::TagKind::block_quote:
        remember(Slot::blockquote);
        return add(RichTextTag{BlockquoteTag{range}});
      case markdown::TagKind::code_block: {
        CodeBlockTag code;
        // Only a fenced block has an info string to take the syntax name from; an indented one
        // leaves it unset.
        if (tag.code_block_kind == markdown::CodeBlockKind::fenced) code.syntax_name = shared(tag.info());
        code.rich_text_ix = at(s);
        // Each code block gets its own layout cell; being a shared pointer, it stays common to
        // copies of the tag.
        code.span_layout = std::make_shared<xstd::RefCell<davi::components::span::SpanLayout>>();
        return add(RichTextTag{std::move(code)});
      }
      // The block itself adds nothing at either end; its content arrives as html events.
      case markdown::TagKind::html_block: return;
      case markdown::TagKind::list:
        remember(Slot::list);
        // The depth is stored before it is raised, so an outermost list has 0 and a list inside it
        // 1.
        add(RichTextTag{ListTag{list_depth_, tag.start_number(), range}});
        ++list_depth_;
        return;
      case markdown::TagKind::item: return add(RichTextTag{ListItemTag{at(s)}});
      case markdown::TagKind::footnote_definition:
        return add(RichTextTag{FootnoteDefinitionTag{shared(tag.label())}});
      case markdown::TagKind::definition_list: return add(RichTextTag{DefinitionListTag{}});
      case markdown::TagKind::definition_list_title:
        return add(RichTextTag{DefinitionListTitleTag{}});
      case markdown::TagKind::definition_list_definition:
        return add(RichTextTag{DefinitionListDefinitionTag{}});
      case markdown::TagKind::table: {
        TableTag table;
        for (auto a : tag.alignments()) table.column_alignments.push_back(alignment_of(a));
        table.rich_text_ix = at(s);
        remember(Slot::table);
        // Counters and inner slots start afresh, so numbering begins at 0 and an end in this table
        // cannot patch a row or cell of an earlier one.
        head_counter_ = row_counter_ = column_counter_ = std::nullopt;
        take(Slot::table_head);
        take(Slot::table_row);
        take(Slot::table_cell);
        return add(RichTextTag{std::move(table)});
      }
      case markdown::TagKind::table_head:
        head_counter_ = head_counter_ ? *head_counter_ + 1 : 0;
        // Columns are numbered within one head or row; the empty counter makes the next cell
        // column 0.
        column_counter_ = std::nullopt;
        remember(Slot::table_head);
        return add(RichTextTag{TableHeadTag{range, *head_counter_}});
      case markdown::TagKind::table_row:
        row_counter_ = row_counter_ ? *row_counter_ + 1 : 0;
        column_counter_ = std::nullopt;
        remember(Slot::table_row);
        return add(RichTextTag{TableRowTag{range, *row_counter_}});
      case markdown::TagKind::table_cell:
        column_counter_ = column_counter_ ? *column_counter_ + 1 : 0;
        remember(Slot::table_cell);
        // Head cells come before any row has set `row_counter_`, so they get row 0, as do the
        // cells of the first row.
        return add(RichTextTag{TableCellTag{range, row_counter_.value_or(0), *column_counter_}});
      case markdown::TagKind::emphasis:
        remember(Slot::emphasis);
        return add(RichTextSpan{EmphasisSpan{range}});
      case markdown::TagKind::strong:
        remember(Slot::strong);
        return add(RichTextSpan{StrongSpan{range}});
      case markdown::TagKind::strikethrough:
        remember(Slot::strikethrough);
        return add(RichTextSpan{StrikethroughSpan{range}});
      case markdown::TagKind::link:
        remember(Slot::link);
        // The id is the link's source offset. The last field, the source range of the link's text,
        // starts empty and is filled by `extend_open_link` as content arrives.
        return add(RichTextSpan{LinkSpan{shared(tag.dest_url()), std::nullopt,
                                         ElementId::integer(s), range, {}}});
      case markdown::TagKind::image: {
        ImageTag image;
        image.url = shared(tag.dest_url());
        if (!tag.title().empty()) image.title = shared(tag.title());
        image.rich_text_ix = at(s);
        // The image stays the newest item, which is how `text` recognises the text that follows as
        // its alt text.
        return add(RichTextTag{std::move(image)});
      }
      case markdown::TagKind::metadata_block:
        return add(RichTextTag{MetadataBlockTag{metadata_kind_of(tag.metadata_kind)}});
    }
  }

  // Source bytes s..e are shown as they are written; `shown` is the parser's decoded text, kept
  // only as an image's alt text.
  void text(std::string_view shown, std::size_t s, std::size_t e) {
    if (xlog::level_enabled(xlog::Level::debug)) {
      kMarkdownLog.debug("event_text={}", shown);
      kMarkdownLog.debug("event_text.len={}", shown.size());
    }
    // Text directly after an image or code block start goes into that tag, and no item is added.
    // The tag therefore remains the newest item, and further text events reach it too.
    if (!items_.empty()) {
      if (auto* tag = std::get_if<RichTextTag>(&items_.back())) {
        if (auto* image = std::get_if<ImageTag>(tag)) {
          image->alt_text = shared(shown);
          return;
        }
        if (auto* code = std::get_if<CodeBlockTag>(tag)) {
          // A start of 0 counts as not set yet. The first chunk sets it and later chunks only move
          // the end, so the range spans them all.
          if (code->text_rich_text_range.start.utf8_ix == 0) code->text_rich_text_range.start = at(s);
          code->text_rich_text_range.end = {e, r_ + (e - s)};
          r_ += e - s;
          return;
        }
      }
    }
    // Must run while the slot still names the open link, so its source range covers this text.
    extend_open_link(s, e);
    // `r_` stays fixed until the end, and offsets are counted from it. With s = 10, e = 30, `r_` =
    // 4 and a match at 5..15, plain text gets source 10..15 and rich 4..9, the link 15..25 and
    // 9..19, the rest 25..30 and 19..24; `r_` then becomes 24.
    std::size_t cursor = s;
    for (const auto& match : detail::find_links(source_.substr(s, e - s))) {
      const std::size_t a = s + match.start;
      const std::size_t b = s + match.end;
      kMarkdownLog.debug("link_utf8_range={}..{}", a, b);
      if (a > cursor) add(Text{{{cursor, r_ + (cursor - s)}, {a, r_ + match.start}}});
      const RichTextRange range{{a, r_ + match.start}, {b, r_ + match.end}};
      // A found link is complete at once, with its own text as the target, so it is not remembered
      // and the slot keeps naming an enclosing Markdown link.
      add(RichTextSpan{LinkSpan{shared(source_.substr(a, b - a)), std::nullopt,
                                ElementId::integer(a), range, {a, b}}});
      add(Text{range});
      add(RichTextSpanEnd{LinkSpanEnd{range.end}});
      cursor = b;
    }
    if (cursor < e) add(Text{{{cursor, r_ + (cursor - s)}, {e, r_ + (e - s)}}});
    r_ += e - s;
  }

  void inline_code(std::size_t s, std::size_t e) {
    // One delimiter byte off each end, whatever the delimiter's length.
    if (e < s + 2) return;
    // For a two-letter span in single backticks at 10..14, the shown bytes are 11..13 and n is 2.
    // Anything shorter than two bytes has already returned, so the subtraction cannot wrap.
    const std::size_t n = (e - 1) - (s + 1);
    const RichTextRange range{{s + 1, r_}, {e - 1, r_ + n}};
    add(RichTextSpan{CodeSpan{range}});
    add(Text{range});
    add(RichTextSpanEnd{CodeSpanEnd{range.end}});
    r_ += n;
    extend_open_link(s + 1, e - 1);
  }

  void extend_open_link(std::size_t s, std::size_t e) {
    // Looks at the slot without emptying it, because more content may follow before the link ends.
    // Outside a link the slot is empty and nothing happens.
    const auto index = slots_[static_cast<std::size_t>(Slot::link)];
    LinkSpan* link = remembered<RichTextSpan, LinkSpan>(index);
    if (link == nullptr) return;
    kMarkdownLog.debug("link link_markup_ix={}", *index);
    // Both ends at 0 mean no content yet. In "[a *b*](u)" at offset 0 the first text sets 1..3 and
    // the second, at 4..5, moves the end to give 1..5, taking in the marker between them.
    if (link->utf8_range.start == 0 && link->utf8_range.end == 0) {
      link->utf8_range = {s, e};
    } else {
      link->utf8_range.end = e;
    }
  }

  void end(const markdown::Tag& tag, std::size_t e) {
    kTagEndLog.debug("value={}", static_cast<int>(tag.kind));
    kTagEndLog.debug("utf8_ix={}", e);
    kTagEndLog.debug("rich_text_utf8_ix={}", r_);
    // One byte before the end, used by paragraphs, headings and list items; the check keeps an
    // unsigned 0 from wrapping.
    const std::size_t p = e == 0 ? 0 : e - 1;
    const RichTextIx here = at(e);
    switch (tag.kind) {
      case markdown::TagKind::paragraph:
        close_range<RichTextTag, ParagraphTag>(Slot::paragraph, at(p));
        add(RichTextTagEnd{ParagraphTagEnd{at(p)}});
        // Raised after the end item is placed: the end keeps the old offset, and the gap to the
        // next block takes one position. Headings do the same.
        ++r_;
        return;
      case markdown::TagKind::heading:
        close_range<RichTextTag, HeadingTag>(Slot::heading, at(p));
        add(RichTextTagEnd{HeadingTagEnd{at(p)}});
        ++r_;
        return;
      case markdown::TagKind::block_quote:
        // `r_` is left alone, since the blocks inside the quote have already counted their own
        // breaks.
        close_range<RichTextTag, BlockquoteTag>(Slot::blockquote, here);
        return add(RichTextTagEnd{BlockquoteTagEnd{}});
      case markdown::TagKind::code_block: return add(RichTextTagEnd{CodeBlockTagEnd{}});
      case markdown::TagKind::html_block: return;
      case markdown::TagKind::list: {
        if (list_depth_ > 0) --list_depth_;
        close_range<RichTextTag, ListTag>(Slot::list, here);
        // A list ends where its last item ended, so the position is copied from that item's end.
        // If something else came last, the error is logged and no list end is added.
        if (const auto* item_end = last_tag_end<ListItemTagEnd>()) {
          return add(RichTextTagEnd{ListTagEnd{item_end->rich_text_ix}});
        }
        kTagEndLog.error("list end tag should follow list item end tag");
        std::string last = "None";
        if (!items_.empty()) {
          last.clear();
          debug_fmt(last, items_.back());
        }
        kTagEndLog.error("rich_text_markups.last={}", last);
        return;
      }
      case markdown::TagKind::item:
        // An item closing right after a nested list shares that list's end and does not raise
        // `r_`, because the nested list's last item has already counted the break.
        if (const auto* list_end = last_tag_end<ListTagEnd>()) {
          return add(RichTextTagEnd{ListItemTagEnd{list_end->rich_text_ix}});
        }
        add(RichTextTagEnd{ListItemTagEnd{at(p)}});
        ++r_;
        return;
      case markdown::TagKind::footnote_definition:
        return add(RichTextTagEnd{FootnoteDefinitionTagEnd{}});
      case markdown::TagKind::definition_list: return add(RichTextTagEnd{DefinitionListTagEnd{}});
      case markdown::TagKind::definition_list_title:
        return add(RichTextTagEnd{DefinitionListTitleTagEnd{}});
      case markdown::TagKind::definition_list_definition:
        return add(RichTextTagEnd{DefinitionListDefinitionTagEnd{}});
      case markdown::TagKind::table:
        // The slot is read but not emptied; the next table start overwrites it.
        if (auto* table = remembered<RichTextTag, TableTag>(
                slots_[static_cast<std::size_t>(Slot::table)])) {
          // The counter is zero-based: three rows leave it at 2 and give 3. A table without any
          // row after its head gets 1.
          table->row_count = row_counter_ ? *row_counter_ + 1 : 1;
        }
        return add(RichTextTagEnd{TableTagEnd{here}});
      case markdown::TagKind::table_head:
        close_range<RichTextTag, TableHeadTag>(Slot::table_head, here);
        return add(RichTextTagEnd{TableHeadTagEnd{here}});
      case markdown::TagKind::table_row:
        close_range<RichTextTag, TableRowTag>(Slot::table_row, here);
        return add(RichTextTagEnd{TableRowTagEnd{here}});
      case markdown::TagKind::table_cell:
        close_range<RichTextTag, TableCellTag>(Slot::table_cell, here);
        return add(RichTextTagEnd{TableCellTagEnd{here}});
      case markdown::TagKind::emphasis:
        close_range<RichTextSpan, EmphasisSpan>(Slot::emphasis, here);
        return add(RichTextSpanEnd{EmphasisSpanEnd{here}});
      case markdown::TagKind::strong:
        close_range<RichTextSpan, StrongSpan>(Slot::strong, here);
        return add(RichTextSpanEnd{StrongSpanEnd{here}});
      case markdown::TagKind::strikethrough:
        close_range<RichTextSpan, StrikethroughSpan>(Slot::strikethrough, here);
        return add(RichTextSpanEnd{StrikethroughSpanEnd{here}});
      case markdown::TagKind::link:
        // This also empties the slot, which stops later text from extending the link's source
        // range.
        close_range<RichTextSpan, LinkSpan>(Slot::link, here);
        return add(RichTextSpanEnd{LinkSpanEnd{here}});
      case markdown::TagKind::image: return add(RichTextTagEnd{ImageTagEnd{here}});
      case markdown::TagKind::metadata_block:
        return add(RichTextTagEnd{MetadataBlockTagEnd{metadata_kind_of(tag.metadata_kind)}});
    }
  }

  std::string debug_items() const {
    std::string out = "[";
    for (const auto& item : items_) {
      // A length above 1 means an item already follows the opening bracket.
      if (out.size() > 1) out += ", ";
      debug_fmt(out, item);
    }
    return out + "]";
  }

  // A view, not a copy: the caller's text must outlive the converter. Event ranges are offsets
  // into it.
  std::string_view source_;
  std::vector<RichTextMarkupItem> items_;
  std::size_t r_ = 0;  // rich text length so far
  // Indexes rather than pointers, because `items_` may move its storage as it grows.
  std::array<std::optional<std::size_t>, static_cast<std::size_t>(Slot::count)> slots_;
  std::size_t list_depth_ = 0;
  // Empty means none seen yet, which keeps that state apart from index 0.
  std::optional<std::size_t> head_counter_, row_counter_, column_counter_;
};

}  // namespace

// The converter is a temporary that lives until the call returns, so `text` need only stay valid
// that long for it.
std::vector<RichTextMarkupItem> markdown(std::string_view text) { return Converter(text).run(); }

}  // namespace rich_text

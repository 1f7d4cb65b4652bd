// RichText: the renderer of each frame, the pending span of the walk, the table containers and
// the span styles kits use.
#include "headless/components/rich_text/rich_text.h"

#include <algorithm>

#include "davi/components/div.h"

namespace headless::components::rich_text {

using davi::geometry::Bounds;
using davi::geometry::Pixels;

namespace {
// Moves a byte index back to the start of the UTF-8 character it falls in. In "aé" (3 bytes) index
// 2 is a continuation byte, of the form 10xxxxxx, and becomes 1. An index past the end is clamped
// to the size.
std::size_t char_floor(std::string_view text, std::size_t ix) {
  ix = std::min(ix, text.size());
  while (ix > 0 && ix < text.size() && (static_cast<unsigned char>(text[ix]) & 0xC0) == 0x80) --ix;
  return ix;
}
}  // namespace

// Both ends are floored, so a character cut by start is kept whole and one cut by end is dropped:
// in "aéb" (4 bytes), 2 to 4 gives "éb" and 0 to 2 gives "a".
xstd::SharedString source_slice(const xstd::SharedString& text, std::size_t start, std::size_t end) {
  const std::string_view view = text.view();
  start = char_floor(view, start);
  end = char_floor(view, end);
  // Must precede substr, as end - start is unsigned and would wrap for a reversed range.
  if (end <= start) return xstd::SharedString();
  return xstd::SharedString::copy_of(view.substr(start, end - start));
}

// This style and the two below set one different field each, so folding them loses none: strong
// text within emphasis comes out bold and italic.
TextStyleRefinement emphasis_style() {
  TextStyleRefinement r;
  r.font_style = davi::style::FontStyle::Italic;
  return r;
}
TextStyleRefinement strong_style() {
  TextStyleRefinement r;
  r.font_weight = davi::style::FontWeight{700};
  return r;
}
TextStyleRefinement strikethrough_style() {
  TextStyleRefinement r;
  r.strikethrough = davi::style::StrikethroughStyle{Pixels(1), std::nullopt};
  return r;
}

// [Table containers] The container's own settings first, then the kit's style over them.

AnyElement TableContainer::into_any_element() && {
  davi::components::Div inner = davi::components::div();
  inner.style().display = davi::style::Display::Flex;
  inner.style().flex_direction = davi::style::FlexDirection::Column;
  inner.style().flex_grow = 1.0f;
  for (AnyElement& child : children) inner.push_child(std::move(child));
  davi::components::Div outer = davi::components::div();
  outer.style().display = davi::style::Display::Flex;
  outer.style().refine(style);
  outer.push_child(AnyElement::make(std::move(inner)));
  return AnyElement::make(std::move(outer));
}

namespace {
// Moves the children out through the reference, which fits its rvalue-qualified callers: a
// container is converted once.
AnyElement row_of(StyleRefinement& style, std::vector<AnyElement>& children) {
  davi::components::Div row = davi::components::div();
  row.style().display = davi::style::Display::Flex;
  row.style().flex_direction = davi::style::FlexDirection::Row;
  row.style().refine(style);
  for (AnyElement& child : children) row.push_child(std::move(child));
  return AnyElement::make(std::move(row));
}
}  // namespace

AnyElement TableHeadContainer::into_any_element() && { return row_of(style, children); }
AnyElement TableRowContainer::into_any_element() && { return row_of(style, children); }

AnyElement TableCellContainer::into_any_element() && {
  davi::components::Div cell = davi::components::div();
  if (alignment) {
    cell.style().text.text_align = *alignment == ::rich_text::Alignment::Center ? davi::style::TextAlign::Center
                                   : *alignment == ::rich_text::Alignment::Right ? davi::style::TextAlign::Right
                                                                                 : davi::style::TextAlign::Left;
  }
  // Long words may break, so that they don't push a cell past its share of the row, which is a
  // quarter for 4 columns.
  cell.style().text.overflow_wrap = davi::style::OverflowWrap::WrapBreakWord;
  // A cell of a table without columns (count 0) would be infinitely wide: its width is left to
  // the row instead.
  if (column_count > 0)
    cell.style().size.width = davi::geometry::Length(
        davi::geometry::DefiniteLength::from_fraction(1.0f / static_cast<float>(column_count)));
  // Applied last, so the kit may override the alignment, wrapping and width set above.
  cell.style().refine(style);
  for (AnyElement& child : children) cell.push_child(std::move(child));
  return AnyElement::make(std::move(cell));
}

// [Plain code text]

namespace {
// A span whose finished layout is copied into a code block tag's own layout after prepaint.
class SharedLayoutSpan {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  SharedLayoutSpan(xstd::SharedString text, davi::components::span::SharedSpanLayout target)
      : span_(std::move(text)), target_(std::move(target)) {}

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, std::monostate> request_layout(const std::optional<davi::window::UniqueElementId>&,
                                                                    Window& window, App& app) {
    return {span_.request_layout(window, app), {}};
  }
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds, std::monostate&,
                          Window& window, App& app) {
    span_.prepaint(bounds, window, app);
    // The span's own prepaint has to come first, since it finishes the layout. The layout itself
    // is copied, not the handle, so whoever already holds the tag's handle sees the result. A tag
    // without one is skipped.
    if (target_) *target_->borrow_mut() = *span_.layout()->borrow();
    return {};
  }
  void paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>, std::monostate&, std::monostate&,
             Window& window, App& app) {
    span_.paint(window, app);
  }

 private:
  davi::components::span::Span span_;
  davi::components::span::SharedSpanLayout target_;
};
}  // namespace

AnyElement plain_code_text(const xstd::SharedString& code, const ::rich_text::CodeBlockTag& tag,
                           xstd::SharedString family) {
  davi::components::Div box = davi::components::div();
  // The span is built from bare text, so font and wrapping are set on the box around it. Nowrap
  // keeps long code lines from being folded.
  box.style().text.font_family = std::move(family);
  box.style().text.white_space = davi::style::WhiteSpace::Nowrap;
  box.push_child(AnyElement::make(SharedLayoutSpan(code, tag.span_layout)));
  return AnyElement::make(std::move(box));
}

namespace detail {

namespace {
// Stands in for a block during layout and painting and notes its size on the way. The measure is
// shared, so the numbers can remain after this frame's element is gone.
class MeasuredBlock {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  MeasuredBlock(AnyElement block, std::shared_ptr<BlockMeasure> measure, std::shared_ptr<const float> width,
                davi::window::ElementId id)
      : block_(std::move(block)), measure_(std::move(measure)), width_(std::move(width)), id_(std::move(id)) {}

  std::optional<davi::window::ElementId> id() const { return id_; }
  std::pair<davi::xlayout::LayoutId, std::monostate> request_layout(const std::optional<davi::window::UniqueElementId>&,
                                                                    Window& window, App& app) {
    // Returning the block's own layout id, with no extra node around it, makes the bounds passed
    // to prepaint those of the block itself.
    return {block_.request_layout(window, app), {}};
  }
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds, std::monostate&,
                          Window& window, App& app) {
    (void)block_.prepaint(window, app);
    measure_->height = bounds.size.height.value;
    measure_->block_width = bounds.size.width.value;
    // Read through the pointer at prepaint, so a width written after the block was built still
    // counts. It is stored along with the height so that the two can be matched later.
    measure_->width = *width_;
    return {};
  }
  void paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>, std::monostate&, std::monostate&,
             Window& window, App& app) {
    block_.paint(window, app);
  }

 private:
  AnyElement block_;
  std::shared_ptr<BlockMeasure> measure_;
  std::shared_ptr<const float> width_;
  davi::window::ElementId id_;
};
}  // namespace

// Both pointers must be set, as prepaint dereferences them.
AnyElement measured_block(AnyElement block, std::shared_ptr<BlockMeasure> measure, std::shared_ptr<const float> width,
                          davi::window::ElementId id) {
  return AnyElement::make(MeasuredBlock(std::move(block), std::move(measure), std::move(width), std::move(id)));
}

davi::app::Entity<RichTextRenderer> prepare_renderer(
    const davi::window::ElementId& id, std::optional<davi::app::Entity<RichTextRenderer>> given, bool selectable,
    std::optional<davi::color::Hsla> selection_color, std::function<::rich_text::RichTextMarkup()>& markup,
    LinkClickHandler on_link_click, Window& window, App& app) {
  // A renderer passed in wins; otherwise one is kept as element state under the child "renderer"
  // of id, and is found again while the id path stays the same.
  if (!given) {
    window.push_element_id(davi::window::ElementId::named_child(id, xstd::SharedString::from_static("renderer")));
    const davi::window::UniqueElementId uid = window.unique_element_id();
    window.pop_element_id();
    given = davi::window::element_state_entity<RichTextRenderer>(
        window, uid, app, [](davi::app::Context<RichTextRenderer>&) { return RichTextRenderer{}; });
  }
  given->update(app, [&](RichTextRenderer& r, davi::app::Context<RichTextRenderer>&) {
    // The focus handle and the selection state are created once; making them anew on each call
    // would drop the focus and the user's selection.
    if (!r.focus_handle.is_set()) r.focus_handle.set(app.focus_handle());
    if (!r.text_selection.is_set())
      r.text_selection.set(text::text_selection::new_text_selection_state());
    r.text_selection.get()->borrow_mut()->color =
        selection_color.value_or(text::text_selection::default_selection_color());
    if (!r.selectable) r.selectable = selectable;
    // The markup function runs just while the renderer has no text, which spares building the
    // markup on each frame; once text is there, a function passed later is not consulted.
    if (!r.text && markup) r.set_markup(markup());
    r.on_link_click = std::move(on_link_click);
  });
  return std::move(*given);
}

// The range grows from the first start to the latest end, so pieces have to arrive in source
// order: 3 to 7, then 9 to 12, gives 3 to 12.
void PendingSpan::push_text(std::string_view text, const RichTextRange& range) {
  if (!range_) range_ = RichTextRange{range.start, range.end};
  range_->end = range.end;
  TextStyleRefinement folded;
  // Later levels win where two set the same field; different fields add up.
  for (const TextStyleRefinement& level : styles_) folded.refine(level);
  std::optional<davi::text_system::SpanStyle> style;
  if (folded.is_some()) style = davi::text_system::SpanStyle::from_text_style_refinement(folded);
  builder_.push(davi::components::span::SpanItem(std::pair{xstd::SharedString::copy_of(text), std::move(style)}));
  has_content_ = true;
}

// An element brings no source range, so has_content_ is what tells flush that there is something
// to emit.
void PendingSpan::push_inline(AnyElement element) {
  builder_.push(davi::components::span::SpanItem(std::move(element)));
  has_content_ = true;
}

std::optional<AnyElement> PendingSpan::flush(const RichTextIx& at, std::vector<RichTextSpanLayout>& layouts,
                                             std::vector<SpanLink>& links) {
  // The builder, flag, range and links are taken out before the early return, so the next span
  // starts empty in either case. styles_ is left alone: levels still open apply to the text that
  // follows.
  davi::components::span::SpanBuilder builder = std::exchange(builder_, {});
  const bool had_content = std::exchange(has_content_, false);
  const std::optional<RichTextRange> range = std::exchange(range_, std::nullopt);
  std::vector<SpanLink> found = std::exchange(links_, {});
  if (!had_content) return std::nullopt;
  davi::components::span::Span span = std::move(builder).build();
  // A span of inline elements only (a formula on its own) is kept with an empty range.
  layouts.push_back({span.layout(), range.value_or(RichTextRange{at, at})});
  for (SpanLink& link : found) links.push_back(std::move(link));
  return AnyElement::make(std::move(span));
}

// Text yields its end and an opening tag its start where it has a range. Items that carry no
// position return previous: after text ending at 5, such an item yields 5 if the caller passes
// that on.
RichTextIx item_position(const RichTextMarkupItem& item, const RichTextIx& previous) {
  using namespace ::rich_text;
  if (const auto* t = std::get_if<Text>(&item)) return t->rich_text_range.end;
  if (const auto* tag = std::get_if<RichTextTag>(&item)) {
    return std::visit(
        [&](const auto& t) -> RichTextIx {
          // The test is made at compile time for each tag type; a range takes precedence over a
          // single position, and a type with neither falls back to previous.
          if constexpr (requires { t.rich_text_range; }) return t.rich_text_range.start;
          else if constexpr (requires { t.rich_text_ix; }) return t.rich_text_ix;
          else return previous;
        },
        *tag);
  }
  if (const auto* end = std::get_if<RichTextTagEnd>(&item)) {
    return std::visit(
        [&](const auto& e) -> RichTextIx {
          if constexpr (requires { e.rich_text_ix; }) return e.rich_text_ix;
          else return previous;
        },
        *end);
  }
  if (const auto* soft = std::get_if<SoftBreak>(&item)) return soft->ix;
  if (const auto* hard = std::get_if<HardBreak>(&item)) return hard->ix;
  return previous;
}

}  // namespace detail
}  // namespace headless::components::rich_text

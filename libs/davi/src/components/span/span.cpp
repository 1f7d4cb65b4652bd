// The span element: measure (shaping and wrapping), prepaint, paint, the point-to-offset query,
// the text element and the span builder.

#include "davi/components/span/span.h"

#include <cmath>

#include "davi/text_system/text_shaper.h"
#include "xlog/log.h"
#include "xstd/fatal.h"
#include "xstd/float.h"

namespace davi::components::span {

namespace {

constexpr xlog::Target kSpanLog{"davi::components::span::span"};
constexpr xlog::Target kLayoutLog{"davi::components::span::span_layout"};
constexpr xlog::Target kBuilderLog{"davi::components::span::span_builder"};

// Asked before each debug call, so the debug strings are not built when the level is off.
bool debug_on() { return xlog::level_enabled(xlog::Level::debug); }

using xlayout::AvailableSpace;

}  // namespace

// What the measure callback keeps of the request.
struct MeasureInputs {
  // Filled once in request_layout and shared by the measure callback and prepaint, so both shape
  // the same text with the same runs.
  std::optional<std::size_t> line_clamp;
  xstd::SharedString text;
  std::optional<style::TextOverflow> text_overflow;
  std::vector<text_system::LineRun> runs;
  std::optional<std::vector<SpanElementLayout>> element_layouts;
  // The result slot, shared with the span: measure writes its lines and size here for prepaint,
  // paint and index_for_position.
  SharedSpanLayout layout;
  float base_line_height = 0;
  style::WhiteSpace white_space = style::WhiteSpace::Normal;
  style::TextAlign text_align = style::TextAlign::Left;
  std::optional<style::OverflowWrap> overflow_wrap;
  // The span's node, to which prepaint gives the first row's baseline.
  std::optional<xlayout::LayoutId> layout_id;
};

namespace {

// Part of the cache test in measure. Without an overflow setting, a stored layout matches only if
// it was made without one too.
bool same_overflow(const SpanLayout& layout, const std::optional<style::TextOverflow>& overflow) {
  if (!overflow) return !layout.truncation && !layout.overflow_kind;
  return layout.truncation == overflow->text && layout.overflow_kind == overflow->kind;
}

Size<Pixels> measure(const MeasureInputs& in, Size<std::optional<Pixels>> known, Size<AvailableSpace> available,
                     window::Window& window) {
  // No value means the text is not wrapped. A line clamp needs a width even when white space
  // forbids wrapping. A known width wins over a definite available one, min-content counts as 0,
  // and otherwise the value stays empty.
  std::optional<float> wrap_width;
  if (in.line_clamp || in.white_space == style::WhiteSpace::Normal) {
    if (known.width) {
      wrap_width = known.width->value;
    } else if (available.width.kind == AvailableSpace::Kind::Definite) {
      wrap_width = available.width.value.value;
    } else if (available.width.kind == AvailableSpace::Kind::MinContent) {
      wrap_width = 0.0f;
    }
  }
  auto layout = in.layout->borrow_mut();
  if (available.width.kind == AvailableSpace::Kind::MinContent && (wrap_width || in.text_overflow)) {
    *layout = SpanLayout{};
    // The min-content answer is given without shaping: zero width and one base line of height. It
    // also clears the line boxes of an earlier measure, which is the case prepaint checks for.
    layout->wrap_width = wrap_width;
    layout->size = Size<Pixels>{Pixels(0), Pixels(in.base_line_height)};
    return *layout->size;
  }
  // The layout engine may measure the same node repeatedly. The text and runs are fixed within one
  // request, so width and overflow decide whether the shaped lines can be reused.
  if (layout->size && layout->wrap_width == wrap_width && same_overflow(*layout, in.text_overflow))
    return *layout->size;

  text_system::ShapeInput shape;
  shape.runs = in.runs;
  if (in.element_layouts) shape.span_element_layouts = *in.element_layouts;
  shape.base_line_height = in.base_line_height;
  shape.wrap_width = wrap_width;
  shape.line_clamp = in.line_clamp;
  shape.overflow_wrap = in.overflow_wrap;
  std::vector<line::LineBox> boxes = text_system::shape_text(window.text_system(), in.text.view(), shape);

  float width = 0, height = 0;
  std::optional<std::vector<SpanElementLayout>> elements;
  for (const line::LineBox& box : boxes) {
    // The span is as wide as its widest box and as tall as all of them stacked.
    width = xstd::total_max(width, box.state->size.width);
    if (box.state->span_element_layouts) {
      if (!elements) elements.emplace();
      // Measured from the span's top, so later hard lines place their elements under earlier ones.
      for (SpanElementLayout e : *box.state->span_element_layouts) {
        // If the first box is 40 high, an element at y 4 in the second one is stored at 44.
        e.bounds.origin.y += height;
        elements->push_back(e);
      }
    }
    height += box.state->size.height;
  }
  layout->span_element_layouts = std::move(elements);
  layout->truncation = in.text_overflow ? std::optional(in.text_overflow->text) : std::nullopt;
  layout->overflow_kind = in.text_overflow ? std::optional(in.text_overflow->kind) : std::nullopt;
  layout->wrap_width = wrap_width;
  layout->line_boxes = std::move(boxes);
  // The width is rounded up, so 120.3 is reported as 121 and the widest line still fits in the
  // width the span asks for.
  layout->size = Size<Pixels>{Pixels(std::ceil(width)), Pixels(height)};
  // New lines have no position yet, and paint insists on bounds, so prepaint must run again after
  // shaping.
  layout->bounds.reset();
  layout->line_height = in.base_line_height;
  layout->text_align = in.text_align;
  return *layout->size;
}

}  // namespace

// Maps a window position to an offset in the whole text. A point above the span has none, and one
// below the last line gets the end of the text. It needs the bounds that prepaint records.
std::optional<std::uint64_t> index_for_position(const SharedSpanLayout& shared, Point<Pixels> p) {
  const auto layout = shared->borrow();
  const Bounds<Pixels> b = layout->recorded_bounds();
  if (xstd::total_order_compare(p.y.value, b.origin.y.value) < 0) {
    if (debug_on()) kLayoutLog.debug("position.y < bounds.top, returning None");
    return std::nullopt;
  }
  float top = b.origin.y.value;
  std::uint64_t start = 0;
  for (std::size_t i = 0; i < layout->line_boxes.size(); ++i) {
    const line::LineBox& box = layout->line_boxes[i];
    const float bottom = top + box.height();
    if (debug_on()) kLayoutLog.debug("ix={}, line_box_bottom={}, line_box_start_utf8_ix={}", i, bottom, start);
    // Boxes are walked from the top, so the first whose bottom is not above the point is the one
    // hit. A point exactly on a shared edge belongs to the upper box.
    if (xstd::total_order_compare(p.y.value, bottom) <= 0) {
      // The box works in its own coordinates, so the span's left edge and the box's top are
      // subtracted first. The alignment is passed along because it shifts the line within the
      // span's width.
      const auto k = box.state->index_for_position(p.x.value - b.origin.x.value, p.y.value - top,
                                                   b.size.width.value, layout->text_align);
      if (!k) return std::nullopt;
      if (debug_on()) kLayoutLog.debug("utf8_ix_in_line_box={}, result={}", *k, start + *k);
      return start + *k;
    }
    // The 1 stands for the line break between two boxes, which neither of them contains. For boxes
    // of 5 and 2 the second starts at 6.
    start += box.len() + 1;
    top = bottom;
  }
  // The loop added a break after the last box as well, and it is taken off here: boxes of 5 and 2
  // leave start at 9, so the end is 8. Without boxes the result is 0.
  const std::uint64_t end = start == 0 ? 0 : start - 1;
  if (debug_on()) kLayoutLog.debug("position beyond all line boxes, returning end of last line, result={}", end);
  return end;
}

void debug_fmt(std::string& out, const SpanLayout& layout) {
  DebugStruct(out, "SpanLayout")
      .field("bounds", layout.recorded_bounds())
      .field("line_box_count", std::uint64_t{layout.line_boxes.size()})
      .finish();
}

Span::Span(xstd::SharedString text)
    : text_(std::move(text)), layout_(std::make_shared<xstd::RefCell<SpanLayout>>()) {
  if (debug_on()) kSpanLog.debug("text={}", text_.view());
}

// Writes its result into a layout the caller also holds, so the caller can ask index_for_position
// about this span after it is laid out.
Span::Span(xstd::SharedString text, SharedSpanLayout layout) : text_(std::move(text)), layout_(std::move(layout)) {
  if (debug_on()) kSpanLog.debug("text={}", text_.view());
}

Span span(xstd::SharedString text) { return Span(std::move(text)); }

xlayout::LayoutId Span::request_layout(window::Window& window, app::App& app) {
  std::optional<std::vector<SpanElementLayout>> element_layouts;
  if (children_) {
    element_layouts.emplace();
    for (auto& [child, ix] : *children_) {
      // Inline elements are measured before the text, since the shaper needs their sizes to leave
      // room for them. Their origins stay zero here and are set by shaping.
      const Size<Pixels> size =
          child.measure({AvailableSpace::min_content(), AvailableSpace::min_content()}, window, app);
      const std::optional<Pixels> baseline = child.baseline(window);
      // ix is the offset in the text where the element sits, as recorded by the builder.
      element_layouts->push_back({{{0, 0}, {size.width.value, size.height.value}},
                                  ix,
                                  baseline ? std::optional<float>(baseline->value) : std::nullopt});
    }
  }
  const style::TextStyle text_style = window.text_style();
  const Pixels rem = window.rem_size();
  const float base_line_height = text_style.line_height_in_pixels(rem).value;
  // The runs are moved out, not copied, so they serve one layout request. Without any, an empty
  // list goes to line_runs and the text style applies by itself.
  const std::vector<SpanStyleRun> runs = style_runs_ ? std::move(*style_runs_) : std::vector<SpanStyleRun>{};
  style_runs_.reset();
  std::vector<text_system::LineRun> line_runs =
      window.text_system().text_system->line_runs(runs, text_style, text_.size(), rem);
  if (debug_on())
    kSpanLog.debug("text_style={}, span_style_runs={}, line_runs={}", debug_string(text_style), debug_string(runs),
                   debug_string(line_runs));
  // Shared ownership lets the callback outlive this call and lets prepaint shape again from the
  // same inputs. The callback captures a pointer to the inputs and not to the span, which may be
  // moved after this, as TextElement does.
  auto inputs = std::make_shared<MeasureInputs>(
      MeasureInputs{text_style.line_clamp, text_, text_style.text_overflow, std::move(line_runs),
                    std::move(element_layouts), layout_, base_line_height, text_style.white_space,
                    text_style.text_align, text_style.overflow_wrap, std::nullopt});
  measure_inputs_ = inputs;
  // The node id exists only once the request is made, so it is filled in afterwards.
  inputs->layout_id = window.request_measured_layout(
      style::Style{},
      [inputs](Size<std::optional<Pixels>> known, Size<AvailableSpace> available, window::Window& w,
               app::App&) { return measure(*inputs, known, available, w); });
  return *inputs->layout_id;
}

void Span::prepaint(Bounds<Pixels> bounds, window::Window& window, app::App& app) {
  // The layout engine may ask for min-content last (a flex item's automatic minimum size), which
  // keeps no line boxes: shape again at the width the span was given.
  if (measure_inputs_ && layout_->borrow()->line_boxes.empty()) {
    (void)measure(*measure_inputs_, {bounds.size.width, bounds.size.height},
                  {AvailableSpace::definite(bounds.size.width), AvailableSpace::definite(bounds.size.height)}, window);
  }
  // Copied out so that the borrow can end before the children are prepainted.
  std::optional<std::vector<SpanElementLayout>> elements;
  {
    auto layout = layout_->borrow_mut();
    // Recorded after the possible reshaping above, because measure clears the bounds.
    layout->bounds = bounds;
    elements = layout->span_element_layouts;
    // What lays out beside the text and is prepainted after it (a list's marker) finds the
    // text's baseline through the layout (Window::layout_baseline).
    if (measure_inputs_ && measure_inputs_->layout_id)
      if (const std::optional<float> baseline =
              layout->line_boxes.empty() ? std::nullopt
                                         : layout->line_boxes.front().state->first_row_baseline())
        window.set_layout_baseline(*measure_inputs_->layout_id, Pixels(*baseline));
  }
  // There is nothing to place for a span without children or when shaping kept no element.
  if (!children_ || !elements) return;
  // Children and placed elements are paired by position. Stopping at the shorter list means a
  // child without a place is not prepainted, and paint uses the same limit.
  for (std::size_t i = 0; i < children_->size() && i < elements->size(); ++i) {
    const auto& origin = (*elements)[i].bounds.origin;
    (void)(*children_)[i].first.prepaint_at(
        {bounds.origin.x + Pixels(origin.x), bounds.origin.y + Pixels(origin.y)}, window, app);
  }
}

void Span::paint(window::Window& window, app::App& app) {
  const auto layout = layout_->borrow();
  // Without bounds there is no position to draw at, so painting before prepaint, or after a new
  // measure without one, is treated as a programming error.
  if (!layout->bounds) xstd::fatal("prepaint should be completed for span layout");
  if (children_) {
    const std::size_t placed = layout->span_element_layouts ? layout->span_element_layouts->size() : 0;
    // Inline elements are painted before the text lines.
    for (std::size_t i = 0; i < children_->size() && i < placed; ++i) (*children_)[i].first.paint(window, app);
  }
  const Bounds<Pixels> bounds = *layout->bounds;
  float y = bounds.origin.y.value;
  for (const line::LineBox& box : layout->line_boxes) {
    if (debug_on()) kSpanLog.debug("line_box={}", debug_string(box));
    // The truncation text is handed on so that the box paints with the overflow setting it was
    // shaped with.
    auto painted = box.paint({bounds.origin.x, Pixels(y)}, bounds.size.width, layout->text_align, layout->truncation,
                             std::nullopt, window);
    // A line that fails to paint is logged and the others go on. The y below advances either way,
    // so they keep their places.
    if (!painted) kSpanLog.error("{}", painted.error().message());
    y += box.height();
  }
}

std::pair<xlayout::LayoutId, std::monostate> Span::request_layout(const std::optional<window::UniqueElementId>&,
                                                                  window::Window& window, app::App& app) {
  return {request_layout(window, app), {}};
}

std::monostate Span::prepaint(const std::optional<window::UniqueElementId>&, Bounds<Pixels> bounds, std::monostate&,
                              window::Window& window, app::App& app) {
  prepaint(bounds, window, app);
  return {};
}

void Span::paint(const std::optional<window::UniqueElementId>&, Bounds<Pixels>, std::monostate&, std::monostate&,
                 window::Window& window, app::App& app) {
  paint(window, app);
}

// [Text element]

std::pair<xlayout::LayoutId, Span> TextElement::request_layout(const std::optional<window::UniqueElementId>&,
                                                               window::Window& window, app::App& app) {
  // The span is created anew for each layout request and returned as the request's state. It is
  // handed back to prepaint and paint, so all three phases work on one layout.
  Span s(text);
  const xlayout::LayoutId id = s.request_layout(window, app);
  return {id, std::move(s)};
}

std::monostate TextElement::prepaint(const std::optional<window::UniqueElementId>&, Bounds<Pixels> bounds, Span& s,
                                     window::Window& window, app::App& app) {
  s.prepaint(bounds, window, app);
  return {};
}

void TextElement::paint(const std::optional<window::UniqueElementId>&, Bounds<Pixels> bounds, Span& s,
                        std::monostate&, window::Window& window, app::App& app) {
  // Records where each text was painted, under the text itself. The same text can occur several
  // times in a frame, so each key holds a list of bounds.
  window.next_frame().rendered_texts[std::string(text.view())].push_back(bounds);
  s.paint(window, app);
}

}  // namespace davi::components::span

namespace davi::element {

AnyElement text_element(xstd::SharedString text) {
  return AnyElement::make(components::span::TextElement{std::move(text)});
}

}  // namespace davi::element

namespace davi::components::span {

// [Builder]

SpanBuilder& SpanBuilder::push_text(std::string_view text) {
  // Text and runs grow together: each push appends one run for exactly the bytes it adds, so the
  // run lengths sum to the text's size. Shaping relies on that to match styles to text.
  text_ += text;
  SpanStyleRun run;
  // The top of the stack already includes the levels below it, so it alone gives the style. With
  // an empty stack the run keeps its default style.
  if (!text_style_stack_.empty()) run.span_style = SpanStyle::from_text_style_refinement(text_style_stack_.back());
  run.len = text.size();
  if (debug_on()) kBuilderLog.debug("text={}, span_style_run={}", text, debug_string(run));
  style_runs_.push_back(std::move(run));
  return *this;
}

SpanBuilder& SpanBuilder::push_text_style(style::TextStyleRefinement refinement) {
  if (debug_on()) kBuilderLog.debug("text_style={}", debug_string(refinement));
  if (!text_style_stack_.empty()) {
    style::TextStyleRefinement level = text_style_stack_.back();
    // Each level is stored fully merged: pushing a colour on a level that sets a weight yields a
    // level with both. A pop then restores the former style without recomputing anything.
    level.refine(refinement);
    text_style_stack_.push_back(std::move(level));
  } else {
    text_style_stack_.push_back(std::move(refinement));
  }
  return *this;
}

SpanBuilder& SpanBuilder::pop_text_style() {
  // A pop without a matching push is ignored.
  if (!text_style_stack_.empty()) text_style_stack_.pop_back();
  return *this;
}

SpanBuilder& SpanBuilder::push(SpanItem item) {
  // A text item brings its own style and bypasses the style stack. Only the style is moved out of
  // the pair, so the size can still be read from the text.
  if (auto* styled = std::get_if<0>(&item)) {
    text_ += styled->first.view();
    style_runs_.push_back({std::move(styled->second), styled->first.size()});
  } else {
    if (!children_) children_.emplace();
    // An element adds no text and no run. It is tied to the end of the text so far: pushed after
    // "abc", it sits at offset 3, before whatever text follows.
    children_->emplace_back(std::move(std::get<1>(item)), text_.size());
  }
  return *this;
}

SpanBuilder& SpanBuilder::push_link(SpanLink link) {
  // Links do not enter the span. build_with_links hands them out, and build leaves them behind.
  links_.push_back(std::move(link));
  return *this;
}

Span SpanBuilder::make_span() {
  Span s(xstd::SharedString::copy_of(text_));
  // Runs and children are moved into the span, which leaves the builder spent. That is why both
  // public build methods can be called only on an rvalue.
  s.set_style_runs(std::move(style_runs_));
  s.set_children(std::move(children_));
  return s;
}

Span SpanBuilder::build() && {
  if (debug_on()) kBuilderLog.debug("text={}", text_);
  return make_span();
}

std::optional<std::pair<Span, std::vector<SpanLink>>> SpanBuilder::build_with_links() && {
  if (debug_on()) kBuilderLog.debug("text={}", text_);
  // With neither text nor elements there is nothing to show, so no span is made, even if links
  // were pushed.
  if (text_.empty() && (!children_ || children_->empty())) return std::nullopt;
  std::vector<SpanLink> links = std::move(links_);
  return std::pair{make_span(), std::move(links)};
}

}  // namespace davi::components::span

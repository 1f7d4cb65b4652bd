// RichTextLayout: index mapping over the text runs and the span geometry queries.
#include "headless/components/rich_text/rich_text_layout.h"

#include <algorithm>
#include <compare>

#include "davi/text_form.h"
#include "xlog/log.h"
#include "xstd/float.h"

namespace headless::components::rich_text {
namespace {

// Converts between byte indices in the source text and in the rendered rich text, and answers
// geometry questions about the laid out spans. The constructor pulls the text runs out of the
// markup items, and both index directions search those runs with one shared binary search. A point
// goes through a span to a rich text index and from there to a source index, which is how links
// are found. The reverse path turns an index into a caret or a selection into rows. The vectors
// sit behind shared pointers to const, so copies of a layout share the same data.
inline constexpr xlog::Target kLog{"headless::components::rich_text::xlayout"};

// A total order gives NaN a place too, where the built-in comparisons would answer false on both
// sides.
bool le(float a, float b) { return xstd::total_order_compare(a, b) <= 0; }
bool lt(float a, float b) { return xstd::total_order_compare(a, b) < 0; }

// The indices are unsigned, so a plain subtraction would wrap to a huge value when b is larger;
// here 3 minus 5 gives 0.
std::size_t minus_or_zero(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// The run of `value` by the runs' start member: an exact hit, else the run before the insertion
// point, else the first run. Runs must not be empty.
template <typename Key>
std::size_t find_run(const std::vector<RichTextRange>& runs, std::size_t value, Key key) {
  // The binary search needs the runs sorted by the member that key picks. Of several runs with the
  // same start, the last one is found.
  const auto it = std::upper_bound(runs.begin(), runs.end(), value,
                                   [&](std::size_t v, const RichTextRange& run) { return v < key(run.start); });
  // With starts 0, 5 and 9, value 5 stops at the third run and steps back to index 1, and value 7
  // gives index 1 as well. A value before the first start has no run to step back to and gives 0.
  return it == runs.begin() ? 0 : static_cast<std::size_t>(it - runs.begin()) - 1;
}

struct Corner {
  float x, y;
};
Corner bottom_right(const davi::geometry::Bounds<Pixels>& b) {
  return {b.origin.x.value + b.size.width.value, b.origin.y.value + b.size.height.value};
}

// This and text_of choose which half of the index pair find_run compares, so one search serves
// both directions.
std::size_t rich_of(const RichTextIx& ix) { return ix.rich_text_utf8_ix; }
std::size_t text_of(const RichTextIx& ix) { return ix.utf8_ix; }

struct SpanGeometry {
  davi::geometry::Bounds<Pixels> bounds;
  float width = 0;  // for alignment
  davi::style::TextAlign align = davi::style::TextAlign::Left;
};

// Lines are aligned within the wrap width; without one, the recorded width of the span takes its
// place.
SpanGeometry geometry_of(const davi::components::span::SpanLayout& layout) {
  SpanGeometry g;
  g.bounds = layout.recorded_bounds();
  g.width = layout.wrap_width.value_or(g.bounds.size.width.value);
  g.align = layout.text_align;
  return g;
}

}  // namespace

// Empty vectors rather than null pointers, because the queries dereference these members without a
// check.
RichTextLayout::RichTextLayout()
    : markups_(std::make_shared<const std::vector<RichTextMarkupItem>>()),
      runs_(std::make_shared<const std::vector<RichTextRange>>()),
      spans_(std::make_shared<const std::vector<RichTextSpanLayout>>()),
      links_(std::make_shared<const std::vector<SpanLink>>()) {}

// The body reads markups_, not the parameter, which has been moved from by then. The pointer must
// not be null.
RichTextLayout::RichTextLayout(std::shared_ptr<const std::vector<RichTextMarkupItem>> markups,
                               std::vector<RichTextSpanLayout> span_layouts, std::vector<SpanLink> span_links)
    : markups_(std::move(markups)),
      spans_(std::make_shared<const std::vector<RichTextSpanLayout>>(std::move(span_layouts))),
      links_(std::make_shared<const std::vector<SpanLink>>(std::move(span_links))) {
  std::vector<RichTextRange> runs;
  // Runs keep the order of the items. The searches therefore rely on text items that ascend in
  // both source and rich text index.
  for (const RichTextMarkupItem& item : *markups_)
    if (const auto* text = std::get_if<::rich_text::Text>(&item)) runs.push_back(text->rich_text_range);
  runs_ = std::make_shared<const std::vector<RichTextRange>>(std::move(runs));
}

// Takes runs with source 2..5 and 9..12 at rich text 0..3 and 5..8. Index 1 maps to 3. Index 4
// lies between the runs and computes to 6, past the first run's end, so end_bias picks 5 and
// otherwise the next start, 9, is returned.
std::size_t RichTextLayout::text_utf8_ix(std::size_t r, bool end_bias) const {
  const auto& runs = *runs_;
  if (runs.empty()) return 0;
  const std::size_t i = find_run(runs, r, rich_of);
  const RichTextRange& run = runs[i];
  const std::size_t t = run.start.utf8_ix + minus_or_zero(r, run.start.rich_text_utf8_ix);
  if (t <= run.end.utf8_ix) return t;
  if (end_bias || i + 1 == runs.size()) return run.end.utf8_ix;
  return runs[i + 1].start.utf8_ix;
}

// Keeps counting past the end of the run instead of snapping to an edge, so the result can lie in
// the markup between two runs or beyond the text. Callers have to clamp it before slicing.
std::size_t RichTextLayout::text_utf8_ix_unclamped(std::size_t r) const {
  const auto& runs = *runs_;
  if (runs.empty()) return 0;
  const RichTextRange& run = runs[find_run(runs, r, rich_of)];
  return run.start.utf8_ix + minus_or_zero(r, run.start.rich_text_utf8_ix);
}

// Mirror of text_utf8_ix. With source runs 2..5 and 9..12 at rich text 0..3 and 5..8, source index
// 7 computes to 5, past the first run's end of 3; end_bias gives 3, otherwise the next run's
// start, 5.
std::size_t RichTextLayout::rich_text_utf8_ix(std::size_t t, bool end_bias) const {
  const auto& runs = *runs_;
  if (runs.empty()) return 0;
  const std::size_t i = find_run(runs, t, text_of);
  const RichTextRange& run = runs[i];
  const std::size_t r = run.start.rich_text_utf8_ix + minus_or_zero(t, run.start.utf8_ix);
  if (end_bias || r <= run.end.rich_text_utf8_ix) return std::min(r, run.end.rich_text_utf8_ix);
  if (i + 1 == runs.size()) return run.end.rich_text_utf8_ix;
  return runs[i + 1].start.rich_text_utf8_ix;
}

std::size_t RichTextLayout::rich_text_utf8_ix_for_position(Point<Pixels> p) const {
  const auto& spans = *spans_;
  if (spans.empty()) return 0;
  // A point beyond every span resolves to the last one, so a drag below the text still gets an
  // index.
  const RichTextSpanLayout* found = &spans.back();
  for (const RichTextSpanLayout& span : spans) {
    const auto b = span.span_layout->borrow()->recorded_bounds();
    // Tests the bottom and right edges but not the origin, so a point above or left of a span
    // still lands in it. The first match wins, which makes the order of the spans matter.
    if (le(p.y.value, bottom_right(b).y) && le(p.x.value, bottom_right(b).x)) {
      found = &span;
      break;
    }
  }
  const std::size_t in_span = davi::components::span::index_for_position(found->span_layout, p).value_or(0);
  const std::size_t r = found->rich_text_range.start.rich_text_utf8_ix + in_span;
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("position={} rich_text_utf8_ix={}", davi::debug_string(p), r);
  return r;
}

std::optional<SpanLink> RichTextLayout::span_link_for_position(Point<Pixels> p) const {
  // The index lookup falls back to some span for any point, so without this test a press in blank
  // space could hit a link. The edges count as inside.
  const bool inside = std::any_of(spans_->begin(), spans_->end(), [&](const RichTextSpanLayout& span) {
    const auto b = span.span_layout->borrow()->recorded_bounds();
    return le(b.origin.x.value, p.x.value) && le(p.x.value, bottom_right(b).x) && le(b.origin.y.value, p.y.value) &&
           le(p.y.value, bottom_right(b).y);
  });
  if (!inside) return std::nullopt;
  const std::size_t t = text_utf8_ix(rich_text_utf8_ix_for_position(p), true);
  // Link ranges are in source indices and half-open: a link at 4..9 covers 4 to 8.
  for (const SpanLink& link : *links_)
    if (link.utf8_range.start <= t && t < link.utf8_range.end) return link;
  return std::nullopt;
}

std::optional<CaretPosition> RichTextLayout::position_for_rich_text_utf8_ix(std::size_t r) const {
  const auto& spans = *spans_;
  if (spans.empty()) return std::nullopt;
  const RichTextSpanLayout* found = &spans.back();
  for (const RichTextSpanLayout& span : spans) {
    // Both ends are inclusive, so an index shared by two neighbouring spans gives the caret at the
    // end of the earlier one.
    if (span.rich_text_range.start.rich_text_utf8_ix <= r && r <= span.rich_text_range.end.rich_text_utf8_ix) {
      found = &span;
      break;
    }
  }
  const auto layout = found->span_layout->borrow();
  const SpanGeometry g = geometry_of(*layout);
  const std::size_t offset = minus_or_zero(r, found->rich_text_range.start.rich_text_utf8_ix);
  float top = 0;
  for (const davi::line::LineBox& box : layout->line_boxes) {
    // An offset equal to the end of a box stays in that box. With a box at 0 of length 5 and the
    // next at 6, offset 5 is the end of the first line and 6 the start of the second.
    if (box.utf8_ix + box.len() < offset) {
      top += box.height();
      continue;
    }
    // The caret is relative to its box, so the span's origin and the height of the boxes above are
    // added.
    const auto caret = box.state->caret_for_utf8_ix(minus_or_zero(offset, box.utf8_ix), g.width, g.align, false);
    return CaretPosition{{Pixels(g.bounds.origin.x.value + caret.x), Pixels(g.bounds.origin.y.value + top + caret.y)},
                         caret.height};
  }
  // Reached when the offset lies past the last box or the span has no boxes.
  return CaretPosition{g.bounds.bottom_right(), layout->line_height};
}

std::vector<PositionedSegment> RichTextLayout::positioned_segments(std::size_t s, std::size_t e,
                                                                   Point<Pixels> start_position,
                                                                   Point<Pixels> end_position, float h) const {
  const float sx = start_position.x.value, sy = start_position.y.value;
  const float ex = end_position.x.value, ey = end_position.y.value;
  // The vertical band runs from the upper end of the selection to the lower end plus one line
  // height, whichever end comes first.
  const float top = xstd::total_min(sy, ey), bottom = xstd::total_max(sy, ey) + h;
  std::vector<PositionedSegment> out;
  for (const RichTextSpanLayout& span : *spans_) {
    // A span that merely touches the selection at an index edge is skipped.
    if (!(span.rich_text_range.start.rich_text_utf8_ix < e && s < span.rich_text_range.end.rich_text_utf8_ix))
      continue;
    const auto layout = span.span_layout->borrow();
    const SpanGeometry g = geometry_of(*layout);
    float y = g.bounds.origin.y.value;
    for (const davi::line::LineBox& box : layout->line_boxes) {
      for (const davi::line::Segment& segment : box.state->segments) {
        PositionedSegment p{g.bounds.origin.x.value + davi::line::alignment_offset(g.align, g.width, segment.width),
                            y, segment.width, segment.height};
        // Must advance before the filters below, or a rejected row would shift the rows after it
        // upwards.
        y += segment.height;
        if (!(lt(top, p.y + p.height) && lt(p.y, bottom))) continue;
        // With sy 0, ey 40 and h 20, a row at 0 is on the start line, one at 20 is between and
        // kept whole, and one at 40 is on the end line. The x positions decide whether a row is
        // kept; they do not trim it.
        const bool on_start = le(sy, p.y) && lt(p.y, sy + h);
        const bool on_end = le(ey, p.y) && lt(p.y, ey + h);
        const bool keep = on_start && on_end ? lt(sx, p.x + p.width) && lt(p.x, ex)
                          : on_start          ? lt(sx, p.x + p.width)
                          : on_end            ? lt(p.x, ex)
                                              : true;
        if (keep) out.push_back(p);
      }
    }
  }
  if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("positioned_segments={}", out.size());
  return out;
}

}  // namespace headless::components::rich_text

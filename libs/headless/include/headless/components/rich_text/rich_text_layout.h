#pragma once
// RichTextLayout: the index a rich text frame keeps between source positions (text indices, byte
// offsets in the Markdown source) and shown positions (rich text indices, byte offsets in the
// laid-out text counted on across every span of the document), and the window geometry of the
// spans that show them. Built at the end of each request_layout; four shared immutable slices, so
// handing clones to the frame's listeners copies nothing.
//
// [Runs]     `text_rich_text_ranges` holds the range of every `Text` item in item order; index
//            mapping is a binary search over it. Rich text indices are not contiguous across
//            runs: breaks, rules and block ends own bytes no run shows.
// [Spans]    `rich_text_span_layouts` are the laid-out spans in document order with the range of
//            pairs each covers; their bounds and line boxes are known from prepaint on.
// [Defaults] Without runs every index query gives 0; without spans `rich_text_utf8_ix_for_position`
//            gives 0 and `position_for_rich_text_utf8_ix` gives nothing.
// Float comparisons use the IEEE total order. Main thread only (span layouts are shared cells).

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "davi/components/span/span.h"
#include "davi/geometry.h"
#include "rich-text/markup.h"
#include "xstd/shared_string.h"

namespace headless::components::rich_text {

using davi::geometry::Pixels;
using davi::geometry::Point;
using ::rich_text::RichTextIx;
using ::rich_text::RichTextMarkupItem;
using ::rich_text::RichTextRange;
using ::rich_text::Utf8Range;

// A link of the shown text: the source bytes of its text and where it points.
struct SpanLink {
  Utf8Range utf8_range;
  xstd::SharedString url;
};

struct RichTextSpanLayout {
  davi::components::span::SharedSpanLayout span_layout;
  RichTextRange rich_text_range;
};

// One visual row of a span in window coordinates.
struct PositionedSegment {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PositionedSegment&, const PositionedSegment&) = default;
};

struct CaretPosition {
  Point<Pixels> position;
  float line_height = 0;
};

class RichTextLayout {
 public:
  RichTextLayout();
  RichTextLayout(std::shared_ptr<const std::vector<RichTextMarkupItem>> markups,
                 std::vector<RichTextSpanLayout> span_layouts, std::vector<SpanLink> span_links);

  const std::vector<RichTextMarkupItem>& rich_text_markups() const { return *markups_; }
  const std::vector<RichTextRange>& text_rich_text_ranges() const { return *runs_; }
  const std::vector<RichTextSpanLayout>& rich_text_span_layouts() const { return *spans_; }
  const std::vector<SpanLink>& span_links() const { return *links_; }

  // A rich text index between two runs maps, with end bias, to the end of the earlier run and,
  // without, to the start of the later one; past the last run, to its end either way.
  std::size_t text_utf8_ix(std::size_t rich_text_utf8_ix, bool end_bias) const;
  std::size_t text_utf8_ix_unclamped(std::size_t rich_text_utf8_ix) const;
  std::size_t rich_text_utf8_ix(std::size_t text_utf8_ix, bool end_bias) const;

  // The first span whose bottom is at or below the point and whose right edge is at or right of
  // it (else the last span), and the index under the point inside it.
  std::size_t rich_text_utf8_ix_for_position(Point<Pixels> point) const;
  // The link under the point, when a span holds the point (edges included).
  std::optional<SpanLink> span_link_for_position(Point<Pixels> point) const;
  // The caret's top-left point and line height at the index; past every line of its span, the
  // span's bottom-right corner and line height.
  std::optional<CaretPosition> position_for_rich_text_utf8_ix(std::size_t rich_text_utf8_ix) const;
  // The rows the selection [start, end) touches: rows between the start and end lines whole; on
  // the start (end) line only the rows right (left) of its caret.
  std::vector<PositionedSegment> positioned_segments(std::size_t start, std::size_t end,
                                                     Point<Pixels> start_position, Point<Pixels> end_position,
                                                     float end_line_height) const;

 private:
  std::shared_ptr<const std::vector<RichTextMarkupItem>> markups_;
  std::shared_ptr<const std::vector<RichTextRange>> runs_;
  std::shared_ptr<const std::vector<RichTextSpanLayout>> spans_;
  std::shared_ptr<const std::vector<SpanLink>> links_;
};

}  // namespace headless::components::rich_text

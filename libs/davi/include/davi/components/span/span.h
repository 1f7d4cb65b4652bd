#pragma once
// Span: the framework's text element — text with optional per-range style runs and inline child
// elements sitting at byte positions. It requests one measured leaf; the measure callback shapes
// and wraps the text into line boxes kept in the shared SpanLayout, prepaint places the children,
// paint draws the line boxes. SpanBuilder assembles a span piece by piece; TextElement lets a
// SharedString (or a string literal) stand wherever an element is expected.
//
// [Measure] Wrapping applies under a line clamp or white space Normal; the wrap width is the
//   known width, else the definite available width, else 0 (min-content), and absent at
//   max-content. At min-content with a wrap width or an overflow marker the span reports (0, one
//   line height) without shaping. A repeated measurement with the same wrap width and overflow
//   returns the stored size.
// [Queries] index_for_position maps a window point to a byte offset once prepaint recorded the
//   bounds; before that the span stands at the window origin.
//
// Main thread only: the layout handle is a single-threaded shared cell.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "davi/element/element.h"
#include "davi/line/line_box.h"
#include "davi/text_system/text_system.h"
#include "xstd/cell.h"
#include "xstd/shared_string.h"

namespace davi::components::span {

using element::AnyElement;
using geometry::Bounds;
using geometry::Pixels;
using geometry::Point;
using geometry::Size;
using text_system::SpanElementLayout;
using text_system::SpanStyle;
using text_system::SpanStyleRun;

struct SpanLayout {
  // One per inline child, relative to the span's origin.
  std::optional<std::vector<SpanElementLayout>> span_element_layouts;
  std::optional<xstd::SharedString> truncation;
  std::optional<float> wrap_width;
  std::vector<line::LineBox> line_boxes;
  std::optional<Size<Pixels>> size;
  std::optional<Bounds<Pixels>> bounds;
  float line_height = 0;
  style::TextAlign text_align = style::TextAlign::Left;
  std::optional<style::TextOverflow::Kind> overflow_kind;

  // The bounds prepaint recorded, else zero bounds.
  Bounds<Pixels> recorded_bounds() const { return bounds.value_or(Bounds<Pixels>{}); }
};

using SharedSpanLayout = std::shared_ptr<xstd::RefCell<SpanLayout>>;
struct MeasureInputs;

// The byte offset under a window point: nothing above the span, the end of the text below it.
std::optional<std::uint64_t> index_for_position(const SharedSpanLayout& layout, Point<Pixels> position);
void debug_fmt(std::string& out, const SpanLayout& layout);  // SpanLayout { bounds, line_box_count }

class Span {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  explicit Span(xstd::SharedString text);
  // Lays out into `layout`, a layout its owner keeps to hit-test the text (a code block's).
  Span(xstd::SharedString text, SharedSpanLayout layout);

  const xstd::SharedString& text() const { return text_; }
  const SharedSpanLayout& layout() const { return layout_; }
  const std::optional<std::vector<SpanStyleRun>>& style_runs() const { return style_runs_; }
  void set_style_runs(std::optional<std::vector<SpanStyleRun>> runs) { style_runs_ = std::move(runs); }
  std::size_t child_count() const { return children_ ? children_->size() : 0; }
  void set_children(std::optional<std::vector<std::pair<AnyElement, std::uint64_t>>> children) {
    children_ = std::move(children);
  }

  // [Element]
  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<xlayout::LayoutId, std::monostate> request_layout(const std::optional<davi::window::UniqueElementId>&,
                                                              davi::window::Window& window, app::App& app);
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds, std::monostate&,
                          davi::window::Window& window, app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds, std::monostate&,
             std::monostate&, davi::window::Window& window, app::App& app);

  // The same operations without the element machinery (the text element and interactive text).
  xlayout::LayoutId request_layout(davi::window::Window& window, app::App& app);
  void prepaint(Bounds<Pixels> bounds, davi::window::Window& window, app::App& app);
  void paint(davi::window::Window& window, app::App& app);

 private:
  xstd::SharedString text_;
  std::optional<std::vector<SpanStyleRun>> style_runs_;
  std::optional<std::vector<std::pair<AnyElement, std::uint64_t>>> children_;
  SharedSpanLayout layout_;
  std::shared_ptr<const MeasureInputs> measure_inputs_;  // set by request_layout
};

// A span over `text`: no runs, no children, a fresh layout.
Span span(xstd::SharedString text);

// A SharedString used as an element: laid out and painted as a span; paint records its bounds
// in the frame's rendered-text map.
struct TextElement {
  using RequestLayoutState = Span;
  using PrepaintState = std::monostate;

  xstd::SharedString text;

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<xlayout::LayoutId, Span> request_layout(const std::optional<davi::window::UniqueElementId>&,
                                                    davi::window::Window& window, app::App& app);
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds, Span& span,
                          davi::window::Window& window, app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds, Span& span, std::monostate&,
             davi::window::Window& window, app::App& app);
};

// [Builder]

struct SpanLink {
  xstd::SharedString url;
  std::uint64_t start = 0, end = 0;  // byte range, half open
  friend bool operator==(const SpanLink&, const SpanLink&) = default;
};

// Styled text with its own optional style (open text-style levels do not apply), or an inline
// element at the current end of the text.
using SpanItem = std::variant<std::pair<xstd::SharedString, std::optional<SpanStyle>>, AnyElement>;

class SpanBuilder {
 public:
  // Appends text styled by the open level (no style when none is open); one run per call.
  SpanBuilder& push_text(std::string_view text);
  // Opens a level: the top refined by `refinement` (or it alone on an empty stack).
  SpanBuilder& push_text_style(style::TextStyleRefinement refinement);
  // Closes the top level; nothing on an empty stack.
  SpanBuilder& pop_text_style();
  SpanBuilder& push(SpanItem item);
  SpanBuilder& push_link(SpanLink link);

  Span build() &&;
  // Nothing when no text and no child was pushed.
  std::optional<std::pair<Span, std::vector<SpanLink>>> build_with_links() &&;

  const std::string& text() const { return text_; }
  const std::vector<SpanStyleRun>& style_runs() const { return style_runs_; }

 private:
  Span make_span();

  std::string text_;
  std::vector<SpanStyleRun> style_runs_;
  std::vector<style::TextStyleRefinement> text_style_stack_;
  std::optional<std::vector<std::pair<AnyElement, std::uint64_t>>> children_;
  std::vector<SpanLink> links_;
};

}  // namespace davi::components::span

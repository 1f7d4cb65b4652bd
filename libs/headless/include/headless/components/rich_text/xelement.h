#pragma once
// RichTextElement: the element a RichText renders to. Request layout builds the kit's component
// tree (through the walk its RichText hands in) and the frame's RichTextLayout; the element lays
// out the root component with the selection highlight below it. Prepaint registers the hitbox and
// focus, refreshes the selection geometry and runs the autoscroll; paint registers, for the next
// frame, the "RichText" key context, the two copy actions and the pointer listeners that select
// text, follow links and ask for autoscroll.
//
// Pointer table (left button; hovered = the element's hitbox is hovered):
//   press, hovered, on a link          pending link = that link; focus; handled for focus
//   press, hovered, selectable         selection by click count: 1 caret, 2 word, 3 table cell or
//                                      source line; mouse selecting; focus; handled for focus
//   press, hovered, not selectable     nothing
//   press elsewhere (capture)          selection and pending link cleared
//   move while mouse selecting         head follows the pointer; autoscroll to the head
//   move otherwise                     redraw when the link under the pointer appears or goes
//   release anywhere (capture)         mouse selecting ends
//   release over the pending link      the link opens (through the open policy) or goes to
//                                      on_link_click; any release clears the pending link

#include <optional>
#include <utility>
#include <vector>

#include "davi/element/element.h"
#include "headless/components/rich_text/rich_text_layout.h"
#include "headless/components/rich_text/xrenderer.h"
#include "xstd/unique_function.h"

namespace headless::components::rich_text {

// What the kit's walk over the markup produced: the root component as an element and the spans
// in document order with the links found in them.
struct BuiltRichText {
  davi::element::AnyElement root;
  std::vector<RichTextSpanLayout> span_layouts;
  std::vector<SpanLink> span_links;
  // Where prepaint records the element's width, which decides whether measured blocks still fit.
  std::shared_ptr<float> element_width;
};

using BuildRichText = xstd::UniqueFunction<BuiltRichText(
    const xstd::SharedString& text, const std::shared_ptr<const std::vector<RichTextMarkupItem>>& items,
    davi::window::Window& window, davi::app::App& app)>;

class RichTextElement {
 public:
  struct RequestLayoutState {
    davi::element::AnyElement root;
    davi::element::AnyElement highlight;
    RichTextLayout layout;
    std::shared_ptr<float> element_width;
  };
  using PrepaintState = davi::window::Hitbox;

  RichTextElement(davi::app::Entity<RichTextRenderer> renderer, BuildRichText build)
      : renderer_(std::move(renderer)), build_(std::move(build)) {}

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, RequestLayoutState> request_layout(
      const std::optional<davi::window::UniqueElementId>& id, davi::window::Window& window, davi::app::App& app);
  PrepaintState prepaint(const std::optional<davi::window::UniqueElementId>& id,
                         davi::geometry::Bounds<Pixels> bounds, RequestLayoutState& state,
                         davi::window::Window& window, davi::app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>& id, davi::geometry::Bounds<Pixels> bounds,
             RequestLayoutState& state, PrepaintState& hitbox, davi::window::Window& window, davi::app::App& app);

 private:
  davi::app::Entity<RichTextRenderer> renderer_;
  BuildRichText build_;
};

// The two copy commands over a layout and its source text; `start` and `end` are the
// selection's rich text indices.
// The source text of the selected text runs, one run a line.
std::string copy_rich_text(const RichTextLayout& layout, std::string_view text, std::size_t start, std::size_t end);
// The Markdown source of the selection, widened to the markup that covers its edges.
std::string copy_markup_source(const RichTextLayout& layout, std::string_view text, std::size_t start,
                               std::size_t end);

}  // namespace headless::components::rich_text

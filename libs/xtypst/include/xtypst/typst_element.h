#pragma once
// TypstElement: one LaTeX formula, typeset in the surrounding text's size and colour and drawn
// as vector outlines.
//
// request_layout: the text style's size (rems times the rem size) and colour, logged under
//   "xtypst::typst_element" ("font_size=", "color="); the TypstManager global (its absence stops
//   the program); the formula converted, its source built and typeset; the element's size is the
//   tight box of the page, its offset that box's top-left corner. A formula that does not
//   convert or typeset logs "typst error=" with the message at error level, takes no space and
//   draws nothing.
// paint: the page drawn with its tight box's top-left corner on the element's top-left corner.

#include <memory>
#include <optional>
#include <utility>

#include "davi/element/element.h"
#include "xstd/shared_string.h"
#include "xtypst/frame.h"

namespace xtypst::typst_element {

struct MathLayout {
  std::shared_ptr<const PagedDocument> document;  // null after a failure
  double offset_x = 0, offset_y = 0;              // pixels
};

class TypstElement {
 public:
  using RequestLayoutState = MathLayout;
  using PrepaintState = std::monostate;

  explicit TypstElement(xstd::SharedString latex) : latex_(std::move(latex)) {}

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, MathLayout> request_layout(const std::optional<davi::window::UniqueElementId>&,
                                                                davi::window::Window& window, davi::app::App& app);
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&,
                          davi::geometry::Bounds<davi::geometry::Pixels>, MathLayout&, davi::window::Window&,
                          davi::app::App&) {
    return {};
  }
  void paint(const std::optional<davi::window::UniqueElementId>&, davi::geometry::Bounds<davi::geometry::Pixels> bounds,
             MathLayout& layout, std::monostate&, davi::window::Window& window, davi::app::App& app);

 private:
  xstd::SharedString latex_;
};

}  // namespace xtypst::typst_element

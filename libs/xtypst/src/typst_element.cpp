/*
 * Lays out and paints one LaTeX formula as a leaf of the window's layout. request_layout has it
 * typeset at the current text size and colour, measures the tight box around the result and asks
 * for a leaf of that size; paint later draws the document into the bounds it is given. The
 * MathLayout carries the document and the box's offset from the first step to the second. A
 * formula that fails to compile is logged, takes no room and paints nothing.
 */
#include "xtypst/typst_element.h"

#include "color/color.h"
#include "davi/color.h"
#include "xlog/log.h"
#include "xtypst/typst_manager.h"
#include "xtypst/xtypst.h"
#include "xtypst/xwindow.h"

namespace xtypst::typst_element {
namespace {
inline constexpr xlog::Target kLog{"xtypst::typst_element"};
}  // namespace

std::pair<davi::xlayout::LayoutId, MathLayout> TypstElement::request_layout(
    const std::optional<davi::window::UniqueElementId>&, davi::window::Window& window, davi::app::App& app) {
  const davi::style::TextStyle style = window.text_style();
  const float font_size = style.font_size.to_pixels(window.rem_size()).value;
  const davi::color::Hsla hsla = style.color;
  kLog.debug("font_size={}", font_size);
  // The level is tested first so that display_string doesn't build its text when debug logging is
  // off.
  if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("color={}", davi::color::display_string(hsla));
  const auto& manager = app.global<typst_manager::TypstManager>();

  MathLayout layout;
  double width = 0, height = 0;
  std::optional<double> baseline;  // from the element's top
  auto document = xtypst::compute_paged_document(manager, latex_.view(), font_size, color::hsla_to_rgba(hsla));
  if (!document) {
    kLog.error("typst error={}", document.error().to_string());
  } else {
    const xtypst::TightBox box = xtypst::measure(**document);
    const auto& pages = (*document)->pages;
    // The division turns the page's raw units into points, and box.y moves the origin to the tight
    // box: a baseline at 12 points with box.y of 3 gives 9.
    if (!pages.empty() && pages.front().baseline)
      baseline = *pages.front().baseline / kRawPerPoint - box.y;
    layout.document = std::move(document.value());
    layout.offset_x = box.x;
    layout.offset_y = box.y;
    width = box.width;
    height = box.height;
  }
  davi::style::Style leaf;
  leaf.size.width = davi::geometry::Length(davi::geometry::DefiniteLength(davi::geometry::px(static_cast<float>(width))));
  leaf.size.height = davi::geometry::Length(davi::geometry::DefiniteLength(davi::geometry::px(static_cast<float>(height))));
  const davi::xlayout::LayoutId id = window.request_layout(std::move(leaf), {}, app);
  // The text around an inline formula sets it on its own baseline.
  if (baseline) window.set_layout_baseline(id, davi::geometry::px(static_cast<float>(*baseline)));
  return {id, std::move(layout)};
}

void TypstElement::paint(const std::optional<davi::window::UniqueElementId>&,
                         davi::geometry::Bounds<davi::geometry::Pixels> bounds, MathLayout& layout, std::monostate&,
                         davi::window::Window& window, davi::app::App&) {
  if (!layout.document) return;
  // Subtracting the offset puts the tight box's corner, not the page's, on the bounds' origin.
  xwindow::paint_document(window, *layout.document, bounds.origin.x.value - layout.offset_x,
                          bounds.origin.y.value - layout.offset_y);
}

}  // namespace xtypst::typst_element

#pragma once
// ScrollbarElement: the strip a scrollbar occupies (the window's scrollbar thickness across
// its axis, full length along it). It paints the thumb and, for the next frame, registers the
// pointer listeners that drag it, jump on track clicks and scroll by wheel.

#include <optional>
#include <utility>
#include <variant>

#include "davi/color.h"
#include "davi/element/element.h"
#include "headless/components/scrollbar/xrenderer.h"

namespace headless::components::scrollbar::xelement {

using davi::geometry::Bounds;
using davi::geometry::Pixels;

// The scrollbar look every window starts with.
struct ScrollbarStyle {
  Pixels thickness{12};
  Pixels end_inset{5};
  davi::color::Hsla ready = davi::color::hsla(0, 0, 0.64f, 0.5f);
  davi::color::Hsla hover = davi::color::hsla(0, 0, 0.64f, 0.2f);
  davi::color::Hsla dragging = davi::color::hsla(0, 0, 0.64f, 0.5f);
};
inline constexpr ScrollbarStyle kScrollbarStyle{};

class ScrollbarElement {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::optional<davi::window::Hitbox>;

  explicit ScrollbarElement(davi::app::Entity<ScrollbarRenderer> renderer) : renderer_(std::move(renderer)) {}

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<davi::window::UniqueElementId>& id, davi::window::Window& window,
      davi::app::App& app);
  PrepaintState prepaint(const std::optional<davi::window::UniqueElementId>& id, Bounds<Pixels> bounds,
                         std::monostate&, davi::window::Window& window, davi::app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>& id, Bounds<Pixels> bounds,
             std::monostate&, PrepaintState& hitbox, davi::window::Window& window, davi::app::App& app);

 private:
  davi::app::Entity<ScrollbarRenderer> renderer_;
};

}  // namespace headless::components::scrollbar::xelement

namespace headless::components::scrollbar {
using xelement::ScrollbarElement;
}  // namespace headless::components::scrollbar

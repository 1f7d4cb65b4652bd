#pragma once
// TitleBar: the client-drawn top strip of a window opened without the system's title bar. The
// caller's children sit in a row that is the window's caption (Drag area); the caption buttons
// (window_controls.h) follow at the right end. It sets no colours: the caller styles it through
// its interactive part, and any property the caller sets wins over the defaults (height 34 px,
// flex row, items centred, space between, no shrink, no wrap) except the left padding, which is
// always 0.5 rem.
//
//   TitleBar().style([](auto s) { return std::move(s).bg(panel); }).child("Vantry HN")
//
// Its one piece of state, TitleBarRenderer, is element state under the named child
// "renderer_entity" of its id: whether a left press inside it may move the window.
//
// Main thread only.

#include <source_location>
#include <utility>
#include <vector>

#include "davi/components/div.h"
#include "davi/element/element.h"

namespace title_bar::title_bar::xrenderer {

struct TitleBarRenderer {
  bool pressed_for_move = false;
};

}  // namespace title_bar::title_bar::xrenderer

namespace title_bar::title_bar::title_bar {

using xrenderer::TitleBarRenderer;

class TitleBar : public davi::components::Styled<TitleBar>,
                 public davi::components::InteractiveBuilders<TitleBar>,
                 public davi::components::ParentBuilders<TitleBar> {
 public:
  // Without an id the title bar is keyed by the place that builds it.
  explicit TitleBar(std::source_location where = std::source_location::current());
  explicit TitleBar(davi::window::ElementId id);

  // Builder access.
  davi::style::StyleRefinement& style() { return *interactivity_.base_style; }
  davi::components::Interactivity& interactivity_mut() { return interactivity_; }
  void push_child(davi::element::AnyElement child) { children_.push_back(std::move(child)); }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  davi::components::Interactivity interactivity_;
  std::vector<davi::element::AnyElement> children_;
  bool taken_ = false;
};

// The entity of the title bar's state under `id` in the current element-id path; created when
// absent.
davi::app::Entity<TitleBarRenderer> title_bar_renderer(const davi::window::ElementId& id,
                                                       davi::window::Window& window, davi::app::App& app);

}  // namespace title_bar::title_bar::title_bar

namespace title_bar::title_bar {
using title_bar::TitleBar;
using xrenderer::TitleBarRenderer;
}  // namespace title_bar::title_bar

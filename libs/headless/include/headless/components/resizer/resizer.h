#pragma once
// Resizer: a row (Horizontal) or column (Vertical) of Resizable panels whose sizes the user
// changes by dragging the handle at the end of each panel. The caller rebuilds it every frame;
// its ResizerRenderer (kept under the child "renderer" of its element id unless handed one) keeps
// the panels' renderers by element id for its whole life, even after a panel leaves the list.
//
//   Resizer().id("sidebar").axis(Axis::Horizontal)
//       .child(Resizable().id(ElementId::name("list"_ss)).default_size(300).child(...))
//       .child(Resizable().id(ElementId::name("content"_ss)).child(...))
//
// [Fit] every prepaint, with w the group's extent along its axis (nothing when 0):
//   1. unsized panels share what the sized ones leave of w, rounded (0 each when nothing is left);
//   2. the slack (w minus all sizes) is shared equally, rounded, among the flexible panels (all
//      panels when none is): when growing, those below their maximum; when shrinking, those
//      above their minimum. These shares are not clamped. Without any flexible panel the last
//      one is made flexible.
// [Drag] see resizable_handle.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "davi/components/div.h"
#include "headless/axis.h"
#include "headless/components/resizer/resizable.h"

namespace headless::components::resizer::resizer {

namespace xrenderer {
struct ResizerRenderer;
}

using ResizeCallback = std::shared_ptr<const std::function<void(const davi::app::Entity<xrenderer::ResizerRenderer>&,
                                                                 davi::app::App&)>>;

struct ResizerSettings {
  std::optional<davi::components::Interactivity> interactivity = davi::components::init_interactivity();
  std::optional<std::vector<davi::style::StyleRefiner>> style_refinements;
  std::optional<std::vector<ResizeCallback>> on_resize;      // every pointer move while resizing
  std::optional<std::vector<ResizeCallback>> on_resize_end;  // the release that ends a resize
  std::optional<std::vector<Resizable>> resizables = std::vector<Resizable>{};
  Axis axis = Axis::Vertical;
};

namespace xrenderer {

struct ResizerRenderer {
  std::optional<ResizerSettings> settings;
  std::optional<davi::window::ElementId> resizing_element_id;
  davi::geometry::Bounds<davi::geometry::Pixels> bounds;
  // Panel renderers in the order their ids were first seen; entries are never removed.
  std::vector<std::pair<davi::window::ElementId, davi::app::Entity<ResizableRenderer>>> resizable_renderers;

  // The size of the panel registered under `id`: none without such a panel or size.
  static std::optional<float> size_of(
      const std::vector<std::pair<davi::window::ElementId, davi::app::Entity<ResizableRenderer>>>& renderers,
      const davi::window::ElementId& id, const davi::app::App& app);
  // The renderer of the panel registered under `id`, if any.
  std::optional<davi::app::Entity<ResizableRenderer>> panel(const davi::window::ElementId& id) const;

  davi::element::AnyElement render(davi::window::Window& window, davi::app::Context<ResizerRenderer>& cx);
};

// The group's extent along `axis` shared among its panels ([Fit]).
void fit_to_bounds(const davi::app::Entity<ResizerRenderer>& renderer, Axis axis,
                   davi::geometry::Bounds<davi::geometry::Pixels> bounds, davi::app::App& app);

}  // namespace xrenderer

using xrenderer::ResizerRenderer;

namespace resizer {

class Resizer {
 public:
  Resizer() = default;

  Resizer&& id(davi::window::ElementId id) && {
    settings_.interactivity->element_id = std::move(id);
    return std::move(*this);
  }
  Resizer&& id(const char* static_name) && {
    return std::move(*this).id(davi::window::ElementId::name(xstd::SharedString::from_static(static_name)));
  }
  Resizer&& axis(Axis axis) && {
    settings_.axis = axis;
    return std::move(*this);
  }
  Resizer&& on_resize(ResizeCallback f) && {
    if (!settings_.on_resize) settings_.on_resize.emplace();
    settings_.on_resize->push_back(std::move(f));
    return std::move(*this);
  }
  Resizer&& on_resize_end(ResizeCallback f) && {
    if (!settings_.on_resize_end) settings_.on_resize_end.emplace();
    settings_.on_resize_end->push_back(std::move(f));
    return std::move(*this);
  }
  Resizer&& style_refinement(davi::style::StyleRefiner f) && {
    if (!settings_.style_refinements) settings_.style_refinements.emplace();
    settings_.style_refinements->push_back(std::move(f));
    return std::move(*this);
  }
  // Stops the program with "default option value must be present" once the list was taken.
  Resizer&& child(Resizable panel) &&;
  Resizer&& renderer(davi::app::Entity<ResizerRenderer> renderer) && {
    renderer_ = std::move(renderer);
    return std::move(*this);
  }
  ResizerSettings& settings() { return settings_; }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  ResizerSettings settings_;
  std::optional<davi::app::Entity<ResizerRenderer>> renderer_;
};

}  // namespace resizer

// ResizerComponents (global): builds the line of every handle whose panel has no builder of its
// own. The library's initialisation installs the default (an opaque black line); a styled kit
// may replace it. A handle drawn without it stops the program ("no global of type ... exists").
struct ResizerComponents {
  HandleBuilder handle_builder;
  static ResizerComponents defaults();
};

}  // namespace headless::components::resizer::resizer

namespace headless::components::resizer {
using resizer::ResizeCallback;
using resizer::ResizerComponents;
using resizer::ResizerRenderer;
using resizer::ResizerSettings;
using resizer::resizer::Resizer;
}  // namespace headless::components::resizer

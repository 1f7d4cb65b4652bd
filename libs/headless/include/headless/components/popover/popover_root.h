#pragma once
// PopoverRoot<R>: the trigger side of a popover whose content is an entity of type R. R is a view
// (it renders the open content) that hands out its PopoverContentState:
//   PopoverContentStateCell popover_content_state() const;
//
// Each frame the root renders its trigger and records the trigger's bounds in its anchor cell.
// The trigger carries popover_open_handler as a mouse-down listener; a press over it
//   1. (Position anchors) opens only on the right button, which also records the pointer;
//   2. gives the content the root's anchor cell, appends the content to the window root's
//      overlays, and focuses the content's focus handle once the update ends;
//   3. subscribes to the content's renderer until it reports DismissCompleted: then the overlay
//      entries of that content go, and focus returns to what had it before (or the window is
//      blurred when nothing had).

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "davi/components/div.h"
#include "davi/window/element_state_entity.h"
#include "headless/components/popover/popover_content.h"

namespace headless::components::popover::popover_root {

namespace xrenderer {

struct PopoverRootRenderer {
  std::optional<davi::window::UniqueElementId> root_id;
  std::optional<PopoverAnchorCell> anchor_cell_;
  std::optional<PopoverAnchor> anchor;  // the root's own option, copied in every render

  // Made on first use from `anchor` (the default one when unset); the same cell ever after.
  PopoverAnchorCell anchor_cell() {
    if (!anchor_cell_) anchor_cell_ = davi::components::new_cell(anchor.value_or(PopoverAnchor{}));
    return *anchor_cell_;
  }
};

}  // namespace xrenderer

using xrenderer::PopoverRootRenderer;

namespace popover_root_like {

// The type-erased part of opening: `content` is the content entity, `view` its overlay view.
void open_popover(const davi::app::Entity<PopoverRootRenderer>& renderer, const davi::app::AnyEntity& content,
                  davi::element::AnyView view, const PopoverContentStateCell& state, bool is_button_right,
                  davi::geometry::Point<davi::geometry::Pixels> position, davi::window::Window& window,
                  davi::app::App& app);
// Whether a press of this button may open a popover anchored as the root's cell says.
bool may_open(const davi::app::Entity<PopoverRootRenderer>& renderer, bool is_button_right, davi::app::App& app);

template <typename R>
using ContentFn = std::shared_ptr<std::function<std::optional<davi::app::Entity<R>>(davi::window::Window&,
                                                                                     davi::app::App&)>>;

// The trigger's mouse-down listener: acts in the bubble phase while the trigger is hovered.
template <typename R>
davi::components::MouseEventListener<davi::platform::MouseDownEvent> popover_open_handler(
    davi::app::Entity<PopoverRootRenderer> renderer, ContentFn<R> content) {
  return [renderer = std::move(renderer), content = std::move(content)](
             const davi::platform::MouseDownEvent& event, davi::window::DispatchPhase phase,
             const davi::window::Hitbox& hitbox, davi::window::Window& window, davi::app::App& app) {
    if (phase != davi::window::DispatchPhase::Bubble || !window.is_hitbox_hovered(hitbox.id)) return;
    const bool right = event.button == davi::platform::MouseButton::right();
    if (!may_open(renderer, right, app)) return;
    std::optional<davi::app::Entity<R>> entity = (*content)(window, app);
    if (!entity) return;
    PopoverContentStateCell state = entity->read(app).popover_content_state();
    open_popover(renderer, entity->any(), davi::element::view_of(*entity), state, right, event.position, window,
                 app);
  };
}

}  // namespace popover_root_like

using popover_root_like::popover_open_handler;

namespace xelement {

// The root's element: the trigger, whose bounds it records and covers with a hitbox.
class PopoverRootElement {
 public:
  using RequestLayoutState = std::optional<davi::xlayout::LayoutId>;  // the trigger's
  using PrepaintState = std::monostate;
  using TriggerBuild = xstd::UniqueFunction<std::optional<davi::element::AnyElement>()>;

  PopoverRootElement(std::optional<davi::window::ElementId> id, davi::app::Entity<PopoverRootRenderer> renderer,
                     TriggerBuild build)
      : id_(std::move(id)), renderer_(std::move(renderer)), build_(std::move(build)) {}

  std::optional<davi::window::ElementId> id() const { return id_; }
  std::pair<davi::xlayout::LayoutId, RequestLayoutState> request_layout(
      const std::optional<davi::window::UniqueElementId>& id, davi::window::Window& window, davi::app::App& app);
  PrepaintState prepaint(const std::optional<davi::window::UniqueElementId>& id,
                         davi::geometry::Bounds<davi::geometry::Pixels> bounds, RequestLayoutState& trigger_layout,
                         davi::window::Window& window, davi::app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>& id,
             davi::geometry::Bounds<davi::geometry::Pixels> bounds, RequestLayoutState& trigger_layout,
             PrepaintState&, davi::window::Window& window, davi::app::App& app);

 private:
  std::optional<davi::window::ElementId> id_;
  davi::app::Entity<PopoverRootRenderer> renderer_;
  TriggerBuild build_;
  std::optional<davi::element::AnyElement> trigger_;
};

// The renderer kept under the child "renderer" of `id` (which must be set).
davi::app::Entity<PopoverRootRenderer> root_renderer(const davi::window::ElementId& id, davi::window::Window& window,
                                                     davi::app::App& app);

}  // namespace xelement

namespace popover_root {

template <typename R>
class PopoverRoot {
 public:
  using Trigger = xstd::UniqueFunction<std::optional<davi::element::AnyElement>(
      davi::app::Entity<PopoverRootRenderer>, popover_root_like::ContentFn<R>)>;

  PopoverRoot(davi::window::ElementId id, Trigger trigger, popover_root_like::ContentFn<R> content)
      : id_(std::move(id)), trigger_(std::move(trigger)), content_(std::move(content)) {}

  PopoverRoot&& anchor(PopoverAnchor anchor) && {
    anchor_ = anchor;
    return std::move(*this);
  }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) && {
    davi::app::Entity<PopoverRootRenderer> renderer = xelement::root_renderer(id_, window, app);
    renderer.update(app, [&](PopoverRootRenderer& r, davi::app::Context<PopoverRootRenderer>&) { r.anchor = anchor_; });
    auto build = [renderer, trigger = std::move(trigger_), content = std::move(content_)]() mutable {
      return trigger(renderer, content);
    };
    return davi::element::AnyElement::make(xelement::PopoverRootElement(id_, renderer, std::move(build)));
  }

 private:
  davi::window::ElementId id_;
  Trigger trigger_;
  popover_root_like::ContentFn<R> content_;
  std::optional<PopoverAnchor> anchor_;
};

}  // namespace popover_root

}  // namespace headless::components::popover::popover_root

namespace headless::components::popover {
using popover_root::popover_open_handler;
using popover_root::PopoverRootRenderer;
using popover_root::popover_root::PopoverRoot;
}  // namespace headless::components::popover

// PopoverRoot: recording the trigger, opening the content as an overlay and closing it again.
#include "headless/components/popover/popover_root.h"

#include "davi/components/window_root.h"
#include "davi/text_form.h"
#include <fmt/format.h>

#include "xlog/log.h"

namespace headless::components::popover::popover_root {

using davi::app::App;
using davi::app::Context;
using davi::app::Entity;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::window::Window;
using davi::components::window::window_root::window_root::WindowRoot;
using davi::components::window::window_root::window_root::window_root_from_window;

namespace popover_root_like {

namespace {
inline constexpr xlog::Target kLog{"headless::components::popover::popover_root::popover_root_like"};

// The cell is shared, not copied: PopoverRootElement::prepaint writes the trigger's bounds into
// it, open_popover writes the pointer position, and the content's state receives the same cell for
// placement.
PopoverAnchorCell anchor_cell_of(const Entity<PopoverRootRenderer>& renderer, App& app) {
  return renderer.update(app, [](PopoverRootRenderer& r, Context<PopoverRootRenderer>&) { return r.anchor_cell(); });
}

// Matches views by entity id, so each overlay showing this content goes, even if it was pushed
// more than once.
void remove_overlays_of(const davi::app::AnyEntity& content, Window& window, App& app) {
  window_root_from_window(window).update(
      app, [&](WindowRoot& root, Context<WindowRoot>& cx) {
        std::erase_if(root.overlays(), [&](const davi::element::AnyView& v) { return v.entity_id() == content.id(); });
        cx.notify();
      });
}
}  // namespace

// A popover anchored at a position opens with the right button only; the other anchor types open
// with either button.
bool may_open(const Entity<PopoverRootRenderer>& renderer, bool is_button_right, App& app) {
  if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("is_button_right={}", is_button_right);
  const PopoverAnchorCell cell = anchor_cell_of(renderer, app);
  return !(cell->borrow()->popover_anchor_type == PopoverAnchorType::Position && !is_button_right);
}

void open_popover(const Entity<PopoverRootRenderer>& renderer, const davi::app::AnyEntity& content,
                  davi::element::AnyView view, const PopoverContentStateCell& state, bool is_button_right,
                  davi::geometry::Point<Pixels> position, Window& window, App& app) {
  const PopoverAnchorCell cell = anchor_cell_of(renderer, app);
  // Only a right click moves the stored point; other openings leave the earlier one in place.
  if (is_button_right) cell->borrow_mut()->position_point = position;
  state->borrow_mut()->anchor = cell;
  // Has to be read before the deferred callback below moves the focus into the content; the
  // handler restores it on closing.
  const std::optional<davi::window::FocusId> previous_focus = window.focused();
  std::optional<Entity<PopoverContentRenderer>> content_renderer = state->borrow()->renderer().upgrade();
  // With the renderer gone no event could ever close the overlay, so none is pushed.
  if (!content_renderer) return;

  // The handler holds its own subscription: it drops it once the content has closed or the
  // window is gone; releasing the renderer drops the handler and so the slot with it.
  auto slot = std::make_shared<std::optional<davi::app::Subscription>>();
  *slot = app.subscribe<PopoverContentEvent>(
      *content_renderer, [slot, handle = window.handle(), previous_focus, content](
                             Entity<PopoverContentRenderer>, const PopoverContentEvent& event, App& app) {
        // Moves the subscription into a local and empties the slot first, so the slot is already
        // clear when the subscription is destroyed at the end of the lambda.
        auto drop_self = [&] {
          std::optional<davi::app::Subscription> dropped = std::move(*slot);
          slot->reset();
        };
        auto closed = app.update_window(handle, [&](Window& w, App& app) {
          // Other events, such as a dismissal that was only requested, leave the overlay and the
          // subscription in place, which gives the content time to finish closing.
          if (!event.is_dismiss_completed()) return;
          if (xlog::level_enabled(xlog::Level::debug))
            kLog.debug("on completed dismiss unique_element_id={}", davi::app::to_string(content.id()));
          // Focus returns to what held it at opening; if nothing did, it is cleared so that it
          // does not stay with the removed content.
          if (previous_focus) {
            kLog.debug("focus on previous element");
            w.focus(*previous_focus, app);
          } else {
            w.blur();
          }
          remove_overlays_of(content, w, app);
          drop_self();
        });
        // The window no longer exists, so there is no overlay to remove and only the subscription
        // is released.
        if (!closed) drop_self();
      });

  window_root_from_window(window).update(
      app, [&](WindowRoot& root, Context<WindowRoot>& cx) {
        root.overlays().push_back(std::move(view));
        cx.notify();
      });
  const davi::window::FocusHandle focus = state->borrow()->focus_handle;
  // The focus moves in a deferred callback, once the overlay has been pushed. The callback takes
  // the window's handle and not the reference, since the window may be closed by then; in that
  // case it only logs.
  app.defer([handle = window.handle(), focus, previous_focus](App& app) {
    if (xlog::level_enabled(xlog::Level::debug))
      kLog.debug("focus_handle={} new_focus_handle=FocusId({}v{})",
                 previous_focus ? fmt::format("FocusId({}v{})", previous_focus->index, previous_focus->generation)
                                : std::string("None"),
                 focus.id().index, focus.id().generation);
    auto focused = app.update_window(handle, [&](Window& w, App& app) { w.focus(focus, app); });
    if (!focused) kLog.error("window is released");
  });
  window.refresh();
}

}  // namespace popover_root_like

namespace xelement {

namespace {
inline constexpr xlog::Target kLog{"headless::components::popover::popover_root::xelement"};
}  // namespace

// The child id "renderer" is pushed just long enough to form the unique id, and the pop has to
// follow so that later elements do not end up beneath it. The lambda supplies the initial
// renderer, with an empty anchor cell and content.
Entity<PopoverRootRenderer> root_renderer(const davi::window::ElementId& id, Window& window, App& app) {
  window.push_element_id(davi::window::ElementId::named_child(id, xstd::SharedString::from_static("renderer")));
  const davi::window::UniqueElementId uid = window.unique_element_id();
  window.pop_element_id();
  return davi::window::element_state_entity<PopoverRootRenderer>(
      window, uid, app, [&](Context<PopoverRootRenderer>&) { return PopoverRootRenderer{uid, {}, {}}; });
}

// The trigger is built anew at each layout and may be absent; the element then has no children.
// The returned child id is set exactly when trigger_ is.
std::pair<davi::xlayout::LayoutId, PopoverRootElement::RequestLayoutState> PopoverRootElement::request_layout(
    const std::optional<davi::window::UniqueElementId>&, Window& window, App& app) {
  trigger_ = build_();
  std::optional<davi::xlayout::LayoutId> child;
  if (trigger_) child = trigger_->request_layout(window, app);
  std::vector<davi::xlayout::LayoutId> children;
  if (child) children.push_back(*child);
  return {window.request_layout(davi::style::Style{}, children, app), child};
}

PopoverRootElement::PrepaintState PopoverRootElement::prepaint(const std::optional<davi::window::UniqueElementId>&,
                                                               Bounds<Pixels>, RequestLayoutState& trigger_layout,
                                                               Window& window, App& app) {
  if (!trigger_) return {};
  (void)trigger_->prepaint(window, app);
  // Reading the id without a test relies on the check of trigger_ above, as request_layout sets
  // both or neither.
  const Bounds<Pixels> bounds = window.layout_bounds(*trigger_layout);
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("prepaint, popover_trigger_bounds={}", davi::debug_string(bounds));
  const PopoverAnchorCell cell =
      renderer_.update(app, [](PopoverRootRenderer& r, Context<PopoverRootRenderer>&) { return r.anchor_cell(); });
  // Written at each prepaint, so a popover anchored to the component uses the trigger's latest
  // position after scrolling or resizing.
  cell->borrow_mut()->component_bounds = bounds;
  (void)window.insert_hitbox(bounds, davi::window::HitboxBehavior::Normal);
  return {};
}

void PopoverRootElement::paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>,
                               RequestLayoutState&, PrepaintState&, Window& window, App& app) {
  if (trigger_) trigger_->paint(window, app);
}

}  // namespace xelement

}  // namespace headless::components::popover::popover_root

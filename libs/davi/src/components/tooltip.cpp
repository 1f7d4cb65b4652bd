// Tooltips: the listeners that start, cancel and hide an element's tooltip, the delayed show and
// hide tasks, the check a draw runs before it places a tooltip, and the frame's request.
//
//   from            event                                      to
//   empty           bubble-phase move, hovered                 WaitingToShow (show task)
//   WaitingToShow   move, not hovered                          empty (task cancelled)
//   WaitingToShow   500 ms elapsed                             Visible, or empty (no view)
//   Visible         draw: hovered (or on a hoverable tooltip)  Visible
//   Visible         draw: not hovered, hoverable               WaitingToHide (hide task)
//   Visible         draw: not hovered                          empty
//   Visible         press or scroll off the tooltip            empty (non-hoverable only)
//   WaitingToHide   draw: hovered                              Visible (task cancelled)
//   WaitingToHide   500 ms elapsed                             empty
#include <chrono>

#include "davi/components/interactive.h"
#include "scheduler/async.h"

namespace davi::components {

namespace {
using Cell = xstd::RefCell<std::optional<ActiveTooltip>>;
using namespace std::chrono_literals;

// How long the pointer rests before a tooltip shows, and how long a hoverable tooltip stays
// after the pointer left both it and its element.
constexpr scheduler::Duration kShowDelay = 500ms;
constexpr scheduler::Duration kHideDelay = 500ms;

// Left and top edges inside, right and bottom outside.
bool contains(Bounds<Pixels> b, Point<Pixels> p) {
  return b.origin.x.value <= p.x.value && p.x.value < b.origin.x.value + b.size.width.value &&
         b.origin.y.value <= p.y.value && p.y.value < b.origin.y.value + b.size.height.value;
}

scheduler::Async<void> show_after_delay(app::AsyncWindowContext cx, std::weak_ptr<Cell> cell,
                                        TooltipSource source,
                                        std::shared_ptr<window::AnyTooltip::CheckVisible> check) {
  co_await cx.background_executor().timer(kShowDelay);
  if (cell.expired()) co_return;
  // "app was released" / "window is released": the element is gone with them; nothing to show.
  (void)cx.update([&](Window& window, App& app) {
    std::optional<AnyView> view = (*source.build)(window, app);
    std::shared_ptr<Cell> strong = cell.lock();
    if (!strong) return;
    // Replacing the state drops this task's own handle; the task ends after this step.
    if (view) {
      *strong->borrow_mut() = ActiveTooltip{
          ActiveTooltip::Visible{window::AnyTooltip{*view, window.mouse_position(), check},
                                 source.hoverable}};
    } else {
      *strong->borrow_mut() = std::nullopt;
    }
    window.refresh();
  });
}

scheduler::Async<void> hide_after_delay(app::AsyncWindowContext cx, std::weak_ptr<Cell> cell) {
  co_await cx.background_executor().timer(kHideDelay);
  std::shared_ptr<Cell> strong = cell.lock();
  if (!strong) co_return;
  const bool had_state = std::exchange(*strong->borrow_mut(), std::nullopt).has_value();
  if (had_state) (void)cx.update([](Window& window, App&) { window.refresh(); });
}
}  // namespace

std::optional<window::TooltipId> set_tooltip_on_window(
    const SharedCell<std::optional<ActiveTooltip>>& active_tooltip, Window& window) {
  std::optional<window::AnyTooltip> tooltip;
  {
    auto state = active_tooltip->borrow();
    if (!state->has_value()) return std::nullopt;
    if (const auto* visible = std::get_if<ActiveTooltip::Visible>(&(*state)->state)) {
      tooltip = visible->tooltip;
    } else if (const auto* hiding = std::get_if<ActiveTooltip::WaitingToHide>(&(*state)->state)) {
      tooltip = hiding->tooltip;
    } else {
      return std::nullopt;
    }
  }
  const window::TooltipId id = window.next_tooltip_id();
  window.next_frame().tooltip_requests.push_back(window::TooltipRequest{id, std::move(*tooltip)});
  return id;
}

void Interactivity::paint_tooltip_listeners(const Hitbox& hitbox, InteractiveElementState& state,
                                            Window& window) {
  if (!state.pending_press) state.pending_press = new_cell<std::optional<MouseDownEvent>>();
  if (!state.active_tooltip) state.active_tooltip = new_cell<std::optional<ActiveTooltip>>();
  TooltipSource source = std::move(*tooltip_source);
  tooltip_source.reset();

  // A pending press hides the element from the tooltip: the user is clicking, not reading.
  auto hover_check = [pending = state.pending_press, id = hitbox.id](Window& w) {
    return !pending->borrow()->has_value() && w.is_hitbox_hovered(id);
  };
  auto prepaint_hover_check = [pending = state.pending_press, bounds = hitbox.bounds](Window& w) {
    return !pending->borrow()->has_value() && contains(bounds, w.mouse_position());
  };
  register_tooltip_mouse_handlers(state.active_tooltip, tooltip_id, std::move(source),
                                  std::move(hover_check), std::move(prepaint_hover_check), window);
}

void register_tooltip_mouse_handlers(const SharedCell<std::optional<ActiveTooltip>>& cell,
                                     std::optional<window::TooltipId> tooltip_id,
                                     TooltipSource source, TooltipHoverCheck hover_check,
                                     TooltipHoverCheck prepaint_hover_check, Window& window) {
  const bool hoverable = source.hoverable;
  auto check = std::make_shared<window::AnyTooltip::CheckVisible>(
      [weak = std::weak_ptr<Cell>(cell), prepaint_hover_check, hoverable](
          Bounds<Pixels> tooltip_bounds, Window& w, App& app) {
        std::shared_ptr<Cell> strong = weak.lock();
        if (!strong) return false;
        bool hovered = prepaint_hover_check(w);
        if (!hovered && hoverable) hovered = contains(tooltip_bounds, w.mouse_position());
        auto state = strong->borrow_mut();
        if (!state->has_value()) return false;
        if (auto* visible = std::get_if<ActiveTooltip::Visible>(&(*state)->state)) {
          if (hovered) return true;
          if (visible->hoverable) {
            window::AnyTooltip tooltip = visible->tooltip;
            scheduler::Task<void> task = w.spawn(app, [weak](app::AsyncWindowContext cx) {
              return hide_after_delay(std::move(cx), weak);
            });
            (*state)->state = ActiveTooltip::WaitingToHide{std::move(tooltip), std::move(task)};
          } else {
            *state = std::nullopt;
            w.refresh();
          }
        } else if (auto* hiding = std::get_if<ActiveTooltip::WaitingToHide>(&(*state)->state)) {
          if (hovered) {
            window::AnyTooltip tooltip = hiding->tooltip;
            (*state)->state = ActiveTooltip::Visible{std::move(tooltip), true};
          }
        }
        return state->has_value();
      });

  auto on_tooltip = [tooltip_id](Window& w) {
    const auto& shown = w.shown_tooltip();
    return tooltip_id && shown && shown->id == *tooltip_id && contains(shown->bounds, w.mouse_position());
  };

  window.on_mouse_event([cell, source, check, hover_check, on_tooltip](
                            const window::AnyInputEvent& e, DispatchPhase phase, Window& w,
                            App& app) {
    if (e.get<MouseMoveEvent>() == nullptr) return;
    auto state = cell->borrow_mut();
    if (!state->has_value()) {
      if (phase != DispatchPhase::Bubble || !hover_check(w)) return;
      scheduler::Task<void> task =
          w.spawn(app, [weak = std::weak_ptr<Cell>(cell), source, check](app::AsyncWindowContext cx) {
            return show_after_delay(std::move(cx), weak, source, check);
          });
      *state = ActiveTooltip{ActiveTooltip::WaitingToShow{std::move(task)}};
    } else if (std::holds_alternative<ActiveTooltip::WaitingToShow>((*state)->state)) {
      if (!hover_check(w)) *state = std::nullopt;
    } else {
      // A shown tooltip changes state only when a draw checks it: ask for one when the pointer
      // crossed the line that check draws (left the element and tooltip, or came back).
      const auto* visible = std::get_if<ActiveTooltip::Visible>(&(*state)->state);
      const bool hoverable = visible == nullptr || visible->hoverable;
      const bool hovered = hover_check(w) || (hoverable && on_tooltip(w));
      if (hovered == (visible == nullptr)) w.refresh();
    }
  });

  auto hide = [cell, on_tooltip](Window& w) {
    if (on_tooltip(w)) return;  // the press or scroll is on the tooltip itself
    auto state = cell->borrow_mut();
    if (!state->has_value()) return;
    const auto* visible = std::get_if<ActiveTooltip::Visible>(&(*state)->state);
    if (visible == nullptr || visible->hoverable) return;
    *state = std::nullopt;
    w.refresh();
  };
  window.on_mouse_event([hide](const window::AnyInputEvent& e, DispatchPhase, Window& w, App&) {
    if (e.get<MouseDownEvent>() != nullptr) hide(w);
  });
  window.on_mouse_event([hide](const window::AnyInputEvent& e, DispatchPhase, Window& w, App&) {
    if (e.get<ScrollWheelEvent>() != nullptr) hide(w);
  });
}

}  // namespace davi::components

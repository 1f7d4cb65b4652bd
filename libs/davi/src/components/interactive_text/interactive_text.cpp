/*
 * Makes a laid-out text answer to clicks, hovering and tooltips by turning mouse positions into
 * byte offsets. Prepaint places the hitbox and prepares the tooltip; paint then registers the
 * mouse listeners and draws the text. A click spans two paints: the press is stored in a shared
 * cell and asks for a redraw, and the next paint registers the listener for the release. That cell
 * and the hover and tooltip cells live in element state under the element's id, which both passes
 * need.
 */
#include "davi/components/interactive_text/interactive_text.h"

#include <algorithm>

#include "davi/text_form.h"
#include "xlog/log.h"

namespace davi::components::interactive_text {

namespace {

constexpr xlog::Target kLog{"davi::components::interactive_text::interactive_text"};

using OffsetCell = SharedCell<std::optional<std::uint64_t>>;

// Every listener hears only its own event kind, in the bubble phase.
template <typename E>
const E* bubbling(const window::AnyInputEvent& event, DispatchPhase phase) {
  return phase == DispatchPhase::Bubble ? event.get<E>() : nullptr;
}

// The right and bottom edges lie outside, so two boxes that touch never both contain a point.
bool contains(Bounds<Pixels> b, Point<Pixels> p) {
  return b.origin.x.value <= p.x.value && p.x.value < b.origin.x.value + b.size.width.value &&
         b.origin.y.value <= p.y.value && p.y.value < b.origin.y.value + b.size.height.value;
}

}  // namespace

InteractiveText::InteractiveText(ElementId id, span::Span span)
    : element_id_(std::move(id)), span_(std::move(span)) {}

// Ranges and callback are set together, so a second call replaces both.
InteractiveText&& InteractiveText::on_click(std::vector<ByteRange> ranges, ClickCallback callback) && {
  clickable_ranges_ = std::move(ranges);
  click_listener_ = std::move(callback);
  return std::move(*this);
}

InteractiveText&& InteractiveText::on_hover(HoverCallback callback) && {
  hover_listener_ = std::move(callback);
  return std::move(*this);
}

InteractiveText&& InteractiveText::tooltip(TooltipBuilder builder) && {
  tooltip_builder_ = std::move(builder);
  return std::move(*this);
}

std::pair<xlayout::LayoutId, std::monostate> InteractiveText::request_layout(
    const std::optional<UniqueElementId>&, Window& window, App& app) {
  return {span_.request_layout(window, app), {}};
}

Hitbox InteractiveText::prepaint(const std::optional<UniqueElementId>& global_id,
                                 Bounds<Pixels> bounds, std::monostate&, Window& window, App& app) {
  // Dereferenced without a check: the element must have an id, which the constructor demands.
  return window.with_element_state<ElementState>(
      *global_id, [&](std::optional<ElementState> stored, Window& w) {
        ElementState state = stored ? std::move(*stored) : ElementState{};
        if (tooltip_builder_) {
          // The id is kept in the element because paint passes it on when it registers the tooltip
          // handlers.
          tooltip_id_ = set_tooltip_on_window(state.active_tooltip, w);
        } else {
          // A tooltip left from a frame that had a builder goes now; dropped after the borrow.
          std::optional<ActiveTooltip> dropped =
              std::exchange(*state.active_tooltip->borrow_mut(), std::nullopt);
        }
        span_.prepaint(bounds, w, app);
        Hitbox hitbox = w.insert_hitbox(bounds, window::HitboxBehavior::Normal);
        return std::pair{std::move(hitbox), std::move(state)};
      });
}

void InteractiveText::paint(const std::optional<UniqueElementId>& global_id, Bounds<Pixels>,
                            std::monostate&, Hitbox& hitbox, Window& window, App& app) {
  // Read now because the release listener runs later and needs to know which view to notify.
  const app::EntityId current_view = window.current_view();
  window.with_element_state<ElementState>(*global_id, [&](std::optional<ElementState> stored,
                                                          Window& w) {
    ElementState state = stored ? std::move(*stored) : ElementState{};
    const span::SharedSpanLayout& layout = span_.layout();
    // Moves the callback out of the element, since the listener that will call it outlives this
    // paint.
    std::optional<ClickCallback> on_click = std::exchange(click_listener_, std::nullopt);

    if (on_click) {
      const Point<Pixels> mouse = w.mouse_position();
      if (const std::optional<std::uint64_t> ix = span::index_for_position(layout, mouse)) {
        // The level is tested first so that the position is not formatted for nothing on each
        // paint.
        if (xlog::level_enabled(xlog::Level::debug))
          kLog.debug("mouse_position={}, ix={}", debug_string(mouse), *ix);
        const bool on_range = std::ranges::any_of(
            clickable_ranges_, [&](const ByteRange& r) { return r.contains(*ix); });
        // Applied only while the hitbox is hovered.
        if (on_range) w.set_cursor_style(style::CursorStyle::PointingHand, hitbox.id);
      }

      // This copies the handle and not the value: listeners and element state share one cell,
      // which is how a press reaches the next paint.
      const OffsetCell down_cell = state.mouse_down_index;
      // Only one of the two listeners is registered per paint: release if a press is pending,
      // press otherwise.
      if (const std::optional<std::uint64_t> down = *down_cell->borrow()) {
        // The ranges are moved into the listener here, so the cursor test above has to come first.
        w.on_mouse_event([ranges = std::move(clickable_ranges_), hitbox, layout, click = std::move(*on_click),
                          down_cell, current_view, d = *down](const window::AnyInputEvent& e,
                                                              DispatchPhase phase, Window& w,
                                                              App& app) mutable {
          const auto* up = bubbling<MouseUpEvent>(e, phase);
          if (up == nullptr || !w.is_hitbox_hovered(hitbox.id)) return;
          // The callback receives the ranges with the press and release offsets, in that order; no
          // range test is made here. A release off the text skips the callback, but the press is
          // still cleared below.
          if (const std::optional<std::uint64_t> u = span::index_for_position(layout, up->position))
            click(ranges, d, *u, w, app);
          *down_cell->borrow_mut() = std::nullopt;
          app.notify(current_view);
        });
      } else {
        w.on_mouse_event([layout, down_cell, hitbox](const window::AnyInputEvent& e,
                                                     DispatchPhase phase, Window& w, App&) {
          const auto* press = bubbling<MouseDownEvent>(e, phase);
          if (press == nullptr || !w.is_hitbox_hovered(hitbox.id)) return;
          if (const std::optional<std::uint64_t> ix = span::index_for_position(layout, press->position)) {
            *down_cell->borrow_mut() = ix;
            // Without this redraw the release listener would not be registered and the click would
            // go unheard.
            w.refresh();
          }
        });
      }
    }

    // Registered even without a hover callback: the redraw on a changed offset also lets paint
    // choose the cursor again.
    w.on_mouse_event([hover = std::exchange(hover_listener_, std::nullopt), hovered_cell = state.hovered_index,
                      layout, hitbox](const window::AnyInputEvent& e, DispatchPhase phase, Window& w,
                                      App& app) mutable {
      const auto* move = bubbling<MouseMoveEvent>(e, phase);
      if (move == nullptr || !w.is_hitbox_hovered(hitbox.id)) return;
      const std::optional<std::uint64_t> now = span::index_for_position(layout, move->position);
      // Moves within the same offset end here, so the callback and the redraw happen only on a
      // change.
      if (*hovered_cell->borrow() == now) return;
      *hovered_cell->borrow_mut() = now;
      if (hover) (*hover)(now, *move, w, app);
      w.refresh();
    });

    if (tooltip_builder_) {
      const OffsetCell down_cell = state.mouse_down_index;
      TooltipSource source;
      source.build = std::make_shared<std::function<std::optional<AnyView>(Window&, App&)>>(
          [layout, builder = tooltip_builder_](Window& w, App& app) -> std::optional<AnyView> {
            // Uses the mouse position at the time of building, which may differ from the one at
            // paint. Off the text there is no tooltip.
            const std::optional<std::uint64_t> ix = span::index_for_position(layout, w.mouse_position());
            if (!ix) return std::nullopt;
            return (*builder)(*ix, w, app);
          });
      source.hoverable = false;
      // Needs the mouse on the text, the hitbox hovered and no press pending, so a click in
      // progress holds the tooltip back.
      auto hover_check = [layout, down_cell, id = hitbox.id](Window& w) {
        return span::index_for_position(layout, w.mouse_position()).has_value() &&
               w.is_hitbox_hovered(id) && !down_cell->borrow()->has_value();
      };
      // The same test made from the hitbox's bounds alone, without asking the window which hitbox
      // is hovered.
      auto prepaint_hover_check = [layout, down_cell, bounds = hitbox.bounds](Window& w) {
        return span::index_for_position(layout, w.mouse_position()).has_value() &&
               contains(bounds, w.mouse_position()) && !down_cell->borrow()->has_value();
      };
      register_tooltip_mouse_handlers(state.active_tooltip, tooltip_id_, std::move(source),
                                      std::move(hover_check), std::move(prepaint_hover_check), w);
    }

    span_.paint(w, app);
    return std::pair{std::monostate{}, std::move(state)};
  });
}

}  // namespace davi::components::interactive_text

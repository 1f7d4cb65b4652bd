// Interactivity: style cascade, request layout, prepaint (hitbox, scroll clamp) and paint
// (style, listeners). Section index: groups / scroll handle / cascade / request layout /
// prepaint / paint / mouse listeners / click, drag and drop.
#include "davi/components/interactive.h"

#include <cmath>

#include "davi/style/paint.h"
#include "davi/text_form.h"
#include "xlog/log.h"
#include "xstd/float.h"

namespace davi::components {

namespace {
inline constexpr xlog::Target kLog{"davi::components::interactive::interactivity"};
inline constexpr xlog::Target kScrollLog{"davi::components::scroll::scroll_handle"};
// How far the pointer must move from a press before a drag starts, without a threshold of its own.
constexpr double kDefaultDragThreshold = 2.0;

bool nonzero(float v) { return !(v == 0.0f); }  // NaN counts as non-zero

// Draws the view being painted again: notifies it, or refreshes the window when the element is
// painted outside any view.
struct Redraw {
  std::optional<app::EntityId> view;
  void operator()(Window& window, App& app) const {
    if (view) {
      app.notify(*view);
    } else {
      window.refresh();
    }
  }
};
// Call this while painting and let the listener capture the result by value. The listener runs
// later, during event dispatch, when the window's entity stack no longer tells which view this
// element belongs to.
Redraw redraw_of(Window& window) {
  if (window.rendered_entity_stack().empty()) return Redraw{};
  return Redraw{window.current_view()};
}
}  // namespace

// A mouse click reports where the button was released, not where it was pressed: a press at (10,
// 10) released at (12, 11) gives (12, 11). A keyboard click has no pointer, so the centre of the
// element's bounds stands in.
Point<Pixels> ClickEvent::position() const {
  if (const auto* mouse = std::get_if<Mouse>(&kind)) return mouse->up.position;
  return std::get<Keyboard>(kind).bounds.center();
}

Interactivity init_interactivity() { return Interactivity{}; }

// [Groups]

namespace {
GroupHitboxes& group_hitboxes(App& app) {
  // Not default_global: that would count as a change for global observers on every paint.
  if (GroupHitboxes* found = app.try_global<GroupHitboxes>()) return *found;
  app.set_global(GroupHitboxes{});
  return *app.try_global<GroupHitboxes>();
}
}  // namespace

// Each group name has its own stack, so elements nested under the same name can coexist and the
// innermost is at the back. paint() pairs each push with a pop once the content is painted.
void GroupHitboxes::push(const xstd::SharedString& group, HitboxId id, App& app) {
  group_hitboxes(app).stacks_[group].push_back(id);
}

// Finds the innermost element of the group whose content is being painted. Outside that stretch of
// painting the result is empty, which is why listeners resolve the id when they are registered and
// capture it.
std::optional<HitboxId> GroupHitboxes::get(const xstd::SharedString& group, App& app) {
  GroupHitboxes* groups = app.try_global<GroupHitboxes>();
  if (groups == nullptr) return std::nullopt;
  auto it = groups->stacks_.find(group);
  if (it == groups->stacks_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

// Popping a name that was never pushed is fatal, while popping an already empty stack does
// nothing. The emptied vector stays in the map, so get() has to test for emptiness as well as for
// a missing entry.
void GroupHitboxes::pop(const xstd::SharedString& group, App& app) {
  GroupHitboxes& groups = group_hitboxes(app);
  auto it = groups.stacks_.find(group);
  if (it == groups.stacks_.end()) xstd::fatal("called `Option::unwrap()` on a `None` value");
  if (!it->second.empty()) it->second.pop_back();
}

// [Scroll handle]

namespace scroll {
// The offset sits in a cell of its own inside the handle's state. Interactivity::scroll_offset
// points to that same cell, so wheel scrolling and the handle see one value.
Point<Pixels> ScrollHandle::offset() const {
  auto state = state_->borrow();
  return *state->offset->borrow();
}

// Stores the position unclamped and asks for no redraw. The next prepaint brings it into range
// through clamp_scroll_offset, so a caller may pass a value past the end.
void ScrollHandle::set_offset(Pixels x, Pixels y) const {
  if (xlog::level_enabled(xlog::Level::debug))
    kScrollLog.debug("set_offset, position={}", davi::debug_string(Point<Pixels>{x, y}));
  auto state = state_->borrow();
  *state->offset->borrow_mut() = Point<Pixels>{x, y};
}
}  // namespace scroll

// How far the content can scroll along one axis. Padding 8 and 8, content 300 and bounds 200 leave
// 116. Rounding to hundredths turns a leftover such as 0.004 into 0, so float noise does not make
// an element scrollable. Content that fits gives 0, and so does NaN, since it fails the
// comparison.
float scroll_room(float padding_start, float padding_end, float content, float bounds) {
  const float room = padding_start + padding_end + content - bounds;
  const float rounded = xstd::round_half_away(room * 100.0f) / 100.0f;
  return rounded > 0.0f ? rounded : 0.0f;
}

// [Cascade]

Style Interactivity::compute_style(const std::optional<Hitbox>& hitbox,
                                   InteractiveElementState* state, Window& window, App& app) {
  // Each refine() overrides what earlier ones set, so the order of the steps is the priority:
  // base, focus, hover or drag, then pressed. Moving a step changes which style wins.
  Style style;
  style.refine(*base_style);

  if (focus_handle) {
    // Applies when the focus is on this element or inside it. It comes before the element's own
    // focus styles so that those win when the element itself is focused.
    if (in_focus_style && focus_handle->within_focused(window)) style.refine(*in_focus_style);
    if (focus_handle->is_focused(window)) {
      if (focus_style) style.refine(*focus_style);
      if (keyboard_focus_style && window.keyboard_focus_visible()) style.refine(*keyboard_focus_style);
    }
  }

  // Hover styles are left out while something is dragged; the drag-hover styles in the other
  // branch take their place.
  if (!app.has_active_drag()) {
    if (group_hover_style) {
      // During paint the group's hitbox can be tested directly. In layout and prepaint no group
      // has been pushed, so the flag remembered from earlier mouse moves decides instead.
      if (auto group = GroupHitboxes::get(group_hover_style->group, app)) {
        if (window.is_hitbox_hovered(*group)) style.refine(*group_hover_style->style);
      } else if (state && state->hovered_flags && state->hovered_flags->borrow()->group) {
        style.refine(*group_hover_style->style);
      }
    }
    if (hover_style) {
      // Layout and prepaint pass no hitbox and rely on the flag kept in the element state; paint
      // passes one and tests the pointer directly. Without a hitbox and without state the element
      // counts as not hovered.
      const bool hovered = hitbox ? window.is_hitbox_hovered(hitbox->id)
                                  : state && state->hovered_flags &&
                                        state->hovered_flags->borrow()->element;
      if (hovered) style.refine(*hover_style);
    }
  } else if (hitbox) {
    // The drag is taken out of the app so that the filter and the refiners can receive its value
    // together with a mutable app. It must be put back below: an early return in between would end
    // the drag.
    std::optional<window::ActiveDrag> drag = app.take_active_drag();
    // Without a filter every dragged value qualifies. A refused value skips both kinds of
    // drag-hover style but still sets the cursor below.
    if (!drop_filter || drop_filter(drag->value, window, app)) {
      for (const GroupDragHoverStyle& entry : group_drag_hover_styles) {
        auto group = GroupHitboxes::get(entry.style.group, app);
        if (group && entry.type == drag->value.type() && window.is_hitbox_hovered(*group))
          style.refine(*entry.style.style);
      }
      for (const auto& [type, refiner] : drag_hover_styles)
        if (type == drag->value.type() && window.is_hitbox_hovered(hitbox->id))
          style.refine((*refiner)(drag->value, window, app));
    }
    // Assigned even when the drag has no cursor of its own, in which case the cursor from the
    // styles above is cleared.
    style.mouse_cursor = drag->cursor_style;
    app.set_active_drag(std::move(drag));
  }

  // Pressed styles come last and so override hover and focus. Without element state there is
  // nowhere to remember a press, so they never apply.
  if (state) {
    if (!state->pressed_flags) state->pressed_flags = new_cell(PressedFlags{});
    // Copied out, so the cell is no longer borrowed while the styles are refined.
    const PressedFlags pressed = *state->pressed_flags->borrow();
    if (pressed.group && group_active_style) style.refine(*group_active_style->style);
    if (pressed.element && active_style) style.refine(*active_style);
  }
  return style;
}

Style Interactivity::compute_style_with_state(const std::optional<UniqueElementId>& id,
                                              const std::optional<Hitbox>& hitbox, Window& window,
                                              App& app) {
  // The outer optional of the slot tells whether the element has an id, the inner one whether a
  // state was stored before. An element with an id but no stored state starts from a default one;
  // without an id, compute_style gets a null state and nothing is kept.
  return window.with_optional_element_state<InteractiveElementState>(
      id, [&](std::optional<std::optional<InteractiveElementState>> slot, Window& window) {
        std::optional<InteractiveElementState> state;
        if (slot) state.emplace(slot->value_or(InteractiveElementState{}));
        Style style = compute_style(hitbox, state ? &*state : nullptr, window, app);
        return std::pair{std::move(style), std::move(state)};
      });
}

// prepaint() asks this to decide whether to insert a hitbox. paint() registers mouse and scroll
// listeners, sets the element's cursor and pushes its group only when there is one, so a new
// feature that depends on the pointer has to be added to this list.
bool Interactivity::needs_hitbox(const Style& style) const {
  // Auxiliary clicks, drag-hover styles and drop filters need the pointer too: without a
  // hitbox they could never take effect.
  return hit_behavior != window::HitboxBehavior::Normal || window_control.has_value() ||
         focus_handle.has_value() ||
         style.mouse_cursor.has_value() || group.has_value() || scroll_offset != nullptr ||
         hover_style != nullptr || group_hover_style.has_value() ||
         static_cast<bool>(hover_listener) || !mouse_down_listeners.empty() ||
         !mouse_up_listeners.empty() || !mouse_move_listeners.empty() ||
         !scroll_wheel_listeners.empty() || !pinch_listeners.empty() ||
         !click_listeners.empty() || !aux_click_listeners.empty() || !drop_listeners.empty() ||
         drag_listener.has_value() || tooltip_source.has_value() || !drag_hover_styles.empty() ||
         !group_drag_hover_styles.empty() || static_cast<bool>(drop_filter);
}

// [Request layout]

namespace {
// Runs body(state*) with the element's state taken from the store (none without an id) and
// stores it back.
template <typename Body>
auto with_interactive_state(const std::optional<UniqueElementId>& id, Window& window, Body&& body) {
  // The pointer given to body refers to a local that is moved back to the store afterwards, so it
  // must not outlive the call. Listeners that run later capture the shared cells inside the state
  // instead.
  return window.with_optional_element_state<InteractiveElementState>(
      id, [&](std::optional<std::optional<InteractiveElementState>> slot, Window&) {
        std::optional<InteractiveElementState> state;
        if (slot) state.emplace(slot->value_or(InteractiveElementState{}));
        auto result = body(state ? &*state : nullptr);
        return std::pair{std::move(result), std::move(state)};
      });
}

std::string id_text(const std::optional<UniqueElementId>& id) {
  return id ? window::to_string(*id) : std::string("None");
}
}  // namespace

xlayout::LayoutId Interactivity::request_layout(
    const std::optional<UniqueElementId>& id, Window& window, App& app,
    FunctionRef<xlayout::LayoutId(const Style&, Window&, App&)> inner) {
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("unique_element_id: {}", id_text(id));
  return with_interactive_state(id, window, [&](InteractiveElementState* state) {
    // Once a drag is under way the press that led to it no longer counts: dropping it keeps the
    // release from becoming a click, and clearing the flags removes the pressed look.
    if (state && app.has_active_drag()) {
      if (state->pending_press) *state->pending_press->borrow_mut() = std::nullopt;
      if (state->pressed_flags) *state->pressed_flags->borrow_mut() = PressedFlags{};
    }
    // The handle is made once and kept in the element state, so the element keeps its focus from
    // frame to frame. A focusable element without an id gets none. This must precede
    // compute_style, which reads focus_handle for the focus styles.
    if (focusable && !focus_handle && state) {
      if (!state->focus_handle) state->focus_handle = app.focus_handle();
      window::FocusHandle handle = *state->focus_handle;
      // Applied on each layout, so a changed tab setting takes effect on a handle kept from an
      // earlier frame.
      handle.set_tab_stop(tab_stop);
      if (tab_index) handle.set_tab_index(*tab_index);
      focus_handle = std::move(handle);
    }
    // A handle supplied from outside wins over the element's own offset, and sharing its cell is
    // what lets its owner read and move the scroll position. Otherwise an element with a scrolling
    // axis keeps a private offset in its state, which needs an id.
    if (scroll_handle) {
      scroll_offset = scroll_handle->state()->borrow()->offset;
    } else if ((base_style->overflow.x == style::Overflow::Scroll ||
                base_style->overflow.y == style::Overflow::Scroll) &&
               state) {
      if (!state->scroll_offset) state->scroll_offset = scroll::new_scroll_offset();
      scroll_offset = state->scroll_offset;
    }
    // No hitbox exists yet at this point, so hover is judged from the remembered flags.
    const Style style = compute_style(std::nullopt, state, window, app);
    if (xlog::level_enabled(xlog::Level::debug))
      kLog.debug("style.text={}", debug_string(style.text));
    return inner(style, window, app);
  });
}

// [Prepaint]

std::optional<Hitbox> Interactivity::prepaint(
    const std::optional<UniqueElementId>& id, Bounds<Pixels> bounds, Size<Pixels> content,
    Window& window, App& app,
    FunctionRef<void(const Style&, Point<Pixels>, const std::optional<Hitbox>&, Window&, App&)> inner) {
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("prepaint, unique_element_id={}", id_text(id));
  // Kept for clamp_scroll_offset, which runs further down and needs the content size to work out
  // the scroll range.
  content_size = content;
  if (focus_handle) window.set_focus_handle(*focus_handle);
  return with_interactive_state(id, window, [&](InteractiveElementState* state) {
    const Style style = compute_style(std::nullopt, state, window, app);
    if (state) {
      // Tells the rest of the element whether it was being pressed when this frame was prepared.
      if (state->pressed_flags) clicked = state->pressed_flags->borrow()->element;
      // The cell has to exist before paint, since the hover listeners registered there capture it.
      // Without a hover style none is made, and those listeners compare with the state at paint
      // instead.
      if ((hover_style || group_hover_style) && !state->hovered_flags)
        state->hovered_flags = new_cell(HoveredFlags{});
      // A tooltip left from an earlier frame is shown again as long as the element still has a
      // source for it; otherwise it is dropped from the state.
      if (state->active_tooltip) {
        if (tooltip_source) {
          tooltip_id = set_tooltip_on_window(state->active_tooltip, window);
        } else {
          state->active_tooltip.reset();
        }
      }
    }

    window::PaintContext& cx = window.paint_context();
    // Text style, mask and transformation are pushed only when there is something to push. Each
    // condition is kept in a variable because the pops below must match the pushes exactly and run
    // in reverse order.
    const bool pushed_text = style.text.is_some();
    if (pushed_text) cx.push_text_style(style.text);
    const auto mask = style.overflow_mask(bounds, window.rem_size());
    // Intersected with the current mask, so a nested element cannot show content outside the area
    // its ancestors allow.
    if (mask) cx.push_content_mask(mask->intersect(cx.content_mask()));
    const scene::TransformationMatrix m = style::element_transform(style, bounds, cx.scale_factor());
    const bool transformed = !(m == scene::TransformationMatrix::unit());
    if (transformed) cx.push_transformation(cx.transformation().compose(m));

    std::optional<Hitbox> hitbox;
    // Inserted after the mask and the transformation are in force and before inner() runs, so the
    // element's hitbox precedes those its children insert.
    if (needs_hitbox(style)) hitbox = window.insert_hitbox(bounds, hit_behavior);
    // Clamped before inner() so that children are placed with an offset that is already in range,
    // even if the content shrank since the last frame.
    const Point<Pixels> offset = clamp_scroll_offset(bounds, style, window);
    inner(style, offset, hitbox, window, app);

    if (transformed) cx.pop_transformation();
    if (mask) cx.pop_content_mask();
    if (pushed_text) cx.pop_text_style();
    return hitbox;
  });
}

Point<Pixels> Interactivity::clamp_scroll_offset(Bounds<Pixels> bounds, const Style& style,
                                                 Window& window) {
  // An element that does not scroll reports a zero offset.
  if (!scroll_offset) return {};
  // The handle's state stays borrowed until the end of the function. The offset can still be
  // borrowed below because it is a separate cell.
  std::optional<xstd::RefMut<scroll::ScrollHandle::State>> handle;
  if (scroll_handle) handle.emplace(scroll_handle->state()->borrow_mut());
  const Pixels rem = window.rem_size();
  const Pixels width = bounds.size.width, height = bounds.size.height;
  const float room_x = scroll_room(style.padding.left.to_pixels(width, rem).value,
                                   style.padding.right.to_pixels(width, rem).value,
                                   content_size.width.value, width.value);
  const float room_y = scroll_room(style.padding.top.to_pixels(height, rem).value,
                                   style.padding.bottom.to_pixels(height, rem).value,
                                   content_size.height.value, height.value);
  Point<Pixels> clamped;
  {
    auto offset = scroll_offset->borrow_mut();
    // Offsets run from -room to 0, with 0 at the start of the content. With a room of 116, -150
    // becomes -116 and 12 becomes 0. The result is written back to the shared cell, so overshoot
    // from the wheel or from set_offset does not build up.
    offset->x = Pixels(xstd::total_clamp(offset->x.value, -room_x, 0.0f));
    offset->y = Pixels(xstd::total_clamp(offset->y.value, -room_y, 0.0f));
    clamped = *offset;
  }
  // Publishes the range and the bounds to the holder of the handle. max_offset holds positive
  // distances, whereas the offset itself is zero or negative.
  if (handle) {
    (*handle)->max_offset = {Pixels(room_x), Pixels(room_y)};
    (*handle)->bounds = bounds;
  }
  return clamped;
}

// [Paint]

void Interactivity::paint(const std::optional<UniqueElementId>& id, Bounds<Pixels> bounds,
                          const std::optional<Hitbox>& hitbox, Window& window, App& app,
                          FunctionRef<void(const Style&, Window&, App&)> content) {
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("paint, unique_element_id={}", id_text(id));
  // Empty means the element has no hitbox and hover is unknown, which differs from false.
  hovered = hitbox ? std::optional<bool>(window.is_hitbox_hovered(hitbox->id)) : std::nullopt;
  with_interactive_state(id, window, [&](InteractiveElementState* state) {
    const Style style = compute_style(hitbox, state, window, app);
    // Recorded before the visibility check, so hidden elements report their bounds too.
    if (bounds_key) window.next_frame().bounds_by_key.insert_or_assign(*bounds_key, bounds);
    if (bounds_list_key) window.next_frame().bounds_lists_by_key[*bounds_list_key].push_back(bounds);

    // Group hover refresh: registered even for hidden elements, so they show again.
    if (group_hover_style) {
      if (auto group = GroupHitboxes::get(group_hover_style->group, app)) {
        // The group's id and hover state are fixed at paint time. A move that changes the state
        // redraws the view, and that paint registers a fresh listener with the new value.
        // Listening in the capture phase gets the move before any bubble listener handles it.
        window.on_mouse_event([group = *group, was_hovered = window.is_hitbox_hovered(*group),
                               redraw = redraw_of(window)](const window::AnyInputEvent& e,
                                                           DispatchPhase phase, Window& w,
                                                           App& app) {
          if (e.get<MouseMoveEvent>() == nullptr || phase != DispatchPhase::Capture) return;
          if (w.is_hitbox_hovered(group) != was_hovered) redraw(w, app);
        });
      }
    }
    // Hidden elements paint nothing, content included, and register no further listeners. The
    // returned 0 is a dummy: with_interactive_state keeps the body's result in a variable, so the
    // body cannot return void.
    if (style.visibility == style::Visibility::Hidden) return 0;

    if (focus_handle) window.insert_tab_stop(*focus_handle);
    if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("text_style={}", debug_string(style.text));
    window::PaintContext& cx = window.paint_context();
    const float saved_opacity = cx.element_opacity();
    // Opacity multiplies down the tree: 0.5 inside 0.5 paints at 0.25. The saved value is restored
    // after the content so that siblings are not affected.
    if (style.opacity) cx.set_element_opacity(saved_opacity * *style.opacity);
    style.paint(bounds, cx, [&](window::PaintContext& cx) {
      style::paint_div_content(style, bounds, cx, [&](window::PaintContext&) {
        if (hitbox) {
          // During a drag the drag's cursor applies to the whole window. Otherwise the element's
          // cursor is tied to its hitbox.
          if (app.has_active_drag()) {
            if (app.active_drag()->cursor_style)
              window.set_window_cursor_style(*app.active_drag()->cursor_style);
          } else if (style.mouse_cursor) {
            window.set_cursor_style(*style.mouse_cursor, hitbox->id);
          }
          // Pushed before the content so that descendants naming this group find this hitbox, and
          // popped after it under the same condition. The two must stay paired, or later elements
          // would react to the wrong group.
          if (group) GroupHitboxes::push(*group, hitbox->id, app);
          if (window_control) window.push_tagged_hitbox(*window_control, *hitbox);
          paint_mouse_listeners(*hitbox, state, style, window, app);
          paint_scroll_listener(*hitbox, style, window);
        }
        paint_keyboard_listeners(window);
        // A tab group needs both the flag and an index; without an index the content joins the
        // surrounding tab order.
        const bool grouped = tab_group && tab_index;
        if (grouped) window.begin_tab_group(*tab_index);
        // With Display::None just the content is left out; the listeners above are registered all
        // the same.
        if (style.display != style::Display::None) content(style, window, app);
        if (grouped) window.end_tab_group();
        if (hitbox && group) GroupHitboxes::pop(*group, app);
      });
    });
    cx.set_element_opacity(saved_opacity);
    return 0;
  });
}

// [Mouse listeners]

namespace {
// Redraws when the hitbox's hovered state changes on a mouse move. With element state the flag
// remembers it across frames; without, the state at this paint does.
void register_hover_refresh(Window& window, HitboxId hitbox, SharedCell<HoveredFlags> flags,
                            bool HoveredFlags::*flag, Redraw redraw) {
  // `painted` is evaluated now, at registration, and serves elements without a flag cell. Where
  // there is a cell it is updated before the redraw, so further moves on the same side of the edge
  // cause no more redraws. Its borrow ends before redraw runs.
  window.on_mouse_event([flags, flag, hitbox, redraw, painted = window.is_hitbox_hovered(hitbox)](
                            const window::AnyInputEvent& e, DispatchPhase phase, Window& w, App& app) {
    if (e.get<MouseMoveEvent>() == nullptr || phase != DispatchPhase::Capture) return;
    const bool hovered = w.is_hitbox_hovered(hitbox);
    if (flags) {
      auto f = flags->borrow_mut();
      if (hovered == (*f).*flag) return;
      (*f).*flag = hovered;
    } else if (hovered == painted) {
      return;
    }
    redraw(w, app);
  });
}

template <typename E>
void register_element_listeners(std::vector<MouseEventListener<E>>& listeners,
                                const Hitbox& hitbox, Window& window) {
  // The listeners are moved into the window, so one built element can hand them over once; the
  // vector is cleared because just moved-from entries remain.
  for (MouseEventListener<E>& listener : listeners) {
    window.on_mouse_event([listener = std::move(listener), hitbox](const window::AnyInputEvent& e,
                                                                   DispatchPhase phase, Window& w,
                                                                   App& app) mutable {
      // The listener is called in both phases and even when the pointer is elsewhere. It gets the
      // phase and the hitbox so that it can decide for itself.
      if (const E* event = e.get<E>()) listener(*event, phase, hitbox, w, app);
    });
  }
  listeners.clear();
}
}  // namespace

void Interactivity::paint_mouse_listeners(const Hitbox& hitbox, InteractiveElementState* state,
                                          const Style& style, Window& window, App& app) {
  if (focus_handle) {
    window.on_mouse_event([hitbox, focus = focus_handle->id()](const window::AnyInputEvent& e,
                                                               DispatchPhase phase, Window& w,
                                                               App& app) {
      if (e.get<MouseDownEvent>() == nullptr || phase != DispatchPhase::Bubble) return;
      // A press whose default was already prevented leaves the focus alone. Preventing it after
      // taking the focus keeps another focusable element under the pointer, which sees the press
      // later, from taking the focus away again.
      if (!w.is_hitbox_hovered(hitbox.id) || w.default_prevented()) return;
      w.focus(focus, app);
      w.prevent_default();
    });
  }
  register_element_listeners(mouse_down_listeners, hitbox, window);
  register_element_listeners(mouse_up_listeners, hitbox, window);
  register_element_listeners(mouse_move_listeners, hitbox, window);
  register_element_listeners(scroll_wheel_listeners, hitbox, window);
  register_element_listeners(pinch_listeners, hitbox, window);

  const Redraw redraw = redraw_of(window);

  // Hover refresh: the view draws again only when the element's hovered state changes. With
  // element state the flag remembers it across frames; without, the state at this paint does.
  if (hover_style || base_style->mouse_cursor ||
      (app.has_active_drag() && !drag_hover_styles.empty())) {
    // The flag is passed just when there is a hover style, since prepaint makes the cell for that
    // case. A null cell makes the listener compare with the state at paint.
    register_hover_refresh(window, hitbox.id, hover_style && state ? state->hovered_flags : nullptr,
                           &HoveredFlags::element, redraw);
  }
  if (group_hover_style) {
    if (auto group = GroupHitboxes::get(group_hover_style->group, app))
      register_hover_refresh(window, *group, state ? state->hovered_flags : nullptr,
                             &HoveredFlags::group, redraw);
  }

  if (!drop_listeners.empty()) {
    // The drop filter is moved out here, so anything that reads it, such as compute_style, has to
    // run earlier in the paint.
    window.on_mouse_event([listeners = std::move(drop_listeners), filter = std::move(drop_filter),
                           hitbox](const window::AnyInputEvent& e, DispatchPhase phase, Window& w,
                                   App& app) mutable {
      if (e.get<MouseUpEvent>() == nullptr || phase != DispatchPhase::Bubble) return;
      if (!app.has_active_drag() || !w.is_hitbox_hovered(hitbox.id)) return;
      const TypeId type = app.active_drag()->value.type();
      // The first listener registered for the dragged type handles the drop and the rest are
      // passed over. The drag is taken from the app before the callback, so the callback already
      // sees it as finished.
      for (DropListener& listener : listeners) {
        if (listener.type != type) continue;
        std::optional<window::ActiveDrag> drag = app.take_active_drag();
        if (!drag) xstd::fatal("checked for type drag state type above");
        if (filter && !filter(drag->value, w, app)) return;
        listener.callback(drag->value, w, app);
        w.refresh();
        // Keeps the release from reaching other drop targets under the pointer once this one has
        // handled it.
        app.stop_propagation();
        return;
      }
    });
  }

  // What follows has to remember something between frames, such as a press or a hover state, and
  // so needs an element with an id.
  if (!state) return;
  if (!click_listeners.empty() || !aux_click_listeners.empty() || drag_listener)
    paint_click_listeners(hitbox, *state, window, app);

  if (hover_listener) {
    // The same cell that click handling uses, so a press recorded there is visible here. It is
    // created here too because an element may have a hover listener and no click listeners.
    if (!state->pending_press) state->pending_press = new_cell<std::optional<MouseDownEvent>>();
    if (!state->hover_listener_flag) state->hover_listener_flag = new_cell(false);
    window.on_mouse_event([listener = std::move(hover_listener), pending = state->pending_press,
                           flag = state->hover_listener_flag,
                           hitbox](const window::AnyInputEvent& e, DispatchPhase phase, Window& w,
                                   App& app) mutable {
      if (e.get<MouseMoveEvent>() == nullptr || phase != DispatchPhase::Bubble) return;
      // A pending press or a drag counts as not hovered. The listener hears true when the pointer
      // enters, false on the first move after a recorded press, and true again on the first move
      // over the element after the release.
      const bool value = !pending->borrow()->has_value() && !app.has_active_drag() &&
                         w.is_hitbox_hovered(hitbox.id);
      {
        // The block ends the borrow before the listener is called. The flag outlives the frame, so
        // a repaint under a resting pointer does not report the same value twice.
        auto f = flag->borrow_mut();
        if (*f == value) return;
        *f = value;
      }
      listener(value, w, app);
    });
  }

  if (tooltip_source) paint_tooltip_listeners(hitbox, *state, window);

  if (!state->pressed_flags) state->pressed_flags = new_cell(PressedFlags{});
  // Releasing the button ends the pressed look wherever the pointer is, so there is no hover test.
  // The capture phase lets this happen before bubble listeners react to the release, and nothing
  // is redrawn if nothing was pressed.
  window.on_mouse_event([pressed = state->pressed_flags](const window::AnyInputEvent& e,
                                                         DispatchPhase phase, Window& w, App&) {
    if (e.get<MouseUpEvent>() == nullptr || phase != DispatchPhase::Capture) return;
    auto p = pressed->borrow_mut();
    if (!p->group && !p->element) return;
    *p = PressedFlags{};
    w.refresh();
  });

  std::optional<HitboxId> group_active;
  // Looked up now because the group stack is valid just while painting; the listener keeps the id.
  if (group_active_style) group_active = GroupHitboxes::get(group_active_style->group, app);
  window.on_mouse_event([pressed = state->pressed_flags, group_active,
                         hitbox](const window::AnyInputEvent& e, DispatchPhase phase, Window& w,
                                 App&) {
    if (e.get<MouseDownEvent>() == nullptr || phase != DispatchPhase::Bubble) return;
    if (w.default_prevented()) return;
    // Group and element are tested separately: pressing elsewhere in the group sets just the group
    // flag, and compute_style then applies the group's active style without the element's own.
    const bool group = group_active && w.is_hitbox_hovered(*group_active);
    const bool element = w.is_hitbox_hovered(hitbox.id);
    if (!group && !element) return;
    *pressed->borrow_mut() = PressedFlags{group, element};
    w.refresh();
  });
  (void)style;
}

void Interactivity::paint_scroll_listener(const Hitbox& hitbox, const Style& style,
                                          Window& window) {
  if (!scroll_offset) return;
  // The settings are captured by value, but the offset is the shared cell, so events between two
  // paints add up in the same place.
  window.on_mouse_event([redraw = redraw_of(window), offset_cell = scroll_offset, hitbox,
                         line_height = window.line_height(), overflow = style.overflow,
                         restrict_axis = style.restrict_scroll_to_axis,
                         concurrent = style.allow_concurrent_scroll](
                            const window::AnyInputEvent& e, DispatchPhase phase, Window& w,
                            App& app) {
    const ScrollWheelEvent* event = e.get<ScrollWheelEvent>();
    if (event == nullptr || phase != DispatchPhase::Bubble) return;
    float delta_x = event->delta.x, delta_y = event->delta.y;
    // Wheels that report lines are converted to pixels with the line height at paint: 3 lines at
    // 20 pixels give 60.
    if (event->delta.kind == platform::ScrollDelta::Kind::Lines) {
      delta_x *= line_height.value;
      delta_y *= line_height.value;
    }
    // The horizontal part decides first when there is one, then the vertical part. An event with
    // no movement has to be accepted on both axes.
    const bool takes = nonzero(delta_x)   ? w.accepts_scroll_x(hitbox.id)
                       : nonzero(delta_y) ? w.accepts_scroll_y(hitbox.id)
                                          : w.accepts_scroll_x(hitbox.id) && w.accepts_scroll_y(hitbox.id);
    if (!takes) return;
    const bool scroll_x = overflow.x == style::Overflow::Scroll;
    const bool scroll_y = overflow.y == style::Overflow::Scroll;
    float dx = 0, dy = 0;
    // If just one axis scrolls, movement along the other is redirected to it: with horizontal
    // scrolling alone, a vertical delta of -30 gives dx = -30. restrict_axis turns this off, and
    // with both axes scrolling each keeps its own delta.
    if (scroll_x) dx = nonzero(delta_x) ? delta_x : (!restrict_axis && !scroll_y ? delta_y : 0.0f);
    if (scroll_y) dy = nonzero(delta_y) ? delta_y : (!restrict_axis && !scroll_x ? delta_x : 0.0f);
    // Without concurrent scrolling the larger movement wins: dx = 4 and dy = -10 scroll vertically
    // only. On a tie the vertical one is kept.
    if (!concurrent && nonzero(dx) && nonzero(dy)) {
      if (std::fabs(dx) > std::fabs(dy)) {
        dy = 0;
      } else {
        dx = 0;
      }
    }
    bool changed = false;
    {
      // Added without clamping, as the scroll range is worked out in prepaint; the redraw
      // requested below leads there. The block releases the cell before redraw runs.
      auto offset = offset_cell->borrow_mut();
      const Point<Pixels> old = *offset;
      offset->x = offset->x + Pixels(dx);
      offset->y = offset->y + Pixels(dy);
      changed = !(old.x.value == offset->x.value) || !(old.y.value == offset->y.value);
    }
    if (changed) redraw(w, app);
  });
}

// [Keyboard listeners]

void Interactivity::paint_keyboard_listeners(Window& window) {
  using Signature = void(const window::KeyEvent&, DispatchPhase, Window&, App&);
  if (key_context) window.set_key_context(*key_context);
  for (auto& listener : key_down_listeners) {
    window.on_key_event(window::make_listener<Signature>(
        [listener = std::move(listener)](const window::KeyEvent& e, DispatchPhase phase, Window& w,
                                         App& app) mutable {
          // Both kinds of key event arrive through the same hook, so each listener picks out its
          // own. The phase is passed on for the listener to judge.
          if (const auto* down = std::get_if<platform::KeyDownEvent>(&e)) listener(*down, phase, w, app);
        }));
  }
  for (auto& listener : key_up_listeners) {
    window.on_key_event(window::make_listener<Signature>(
        [listener = std::move(listener)](const window::KeyEvent& e, DispatchPhase phase, Window& w,
                                         App& app) mutable {
          if (const auto* up = std::get_if<platform::KeyUpEvent>(&e)) listener(*up, phase, w, app);
        }));
  }
  for (auto& listener : modifiers_changed_listeners)
    window.on_modifiers_changed(window::make_listener<void(const platform::ModifiersChangedEvent&, Window&, App&)>(
        std::move(listener)));
  for (ActionListenerEntry& entry : action_listeners)
    window.on_action(entry.type,
                     window::make_listener<void(const action::Action&, DispatchPhase, Window&, App&)>(
                         std::move(entry.callback)));
  // The entries were moved into the window, so the lists are emptied just as for the mouse
  // listeners.
  key_down_listeners.clear();
  key_up_listeners.clear();
  modifiers_changed_listeners.clear();
  action_listeners.clear();
}

// [Click, drag and drop]

void Interactivity::paint_click_listeners(const Hitbox& hitbox, InteractiveElementState& state,
                                          Window& window, App&) {
  // Press and release usually fall in different frames, and listeners are registered anew in each.
  // The cells live in the element state so that the new listeners still know about the press.
  if (!state.pending_press) state.pending_press = new_cell<std::optional<MouseDownEvent>>();
  if (!state.pressed_flags) state.pressed_flags = new_cell(PressedFlags{});
  const SharedCell<std::optional<MouseDownEvent>> pending = state.pending_press;

  // Press: every element under the pointer that takes clicks records it.
  window.on_mouse_event([pending, hitbox, has_aux = !aux_click_listeners.empty()](
                            const window::AnyInputEvent& e, DispatchPhase phase, Window& w, App&) {
    const MouseDownEvent* down = e.get<MouseDownEvent>();
    if (down == nullptr || phase != DispatchPhase::Bubble) return;
    // Other buttons are recorded just when some listener wants them.
    if (!(down->button == platform::MouseButton::left()) && !has_aux) return;
    if (!w.is_hitbox_hovered(hitbox.id)) return;
    *pending->borrow_mut() = *down;
    w.refresh();
  });

  // Drag start.
  double threshold = drag_threshold ? static_cast<double>(*drag_threshold) : kDefaultDragThreshold;
  // A negative, NaN or infinite threshold becomes 0, so the smallest measurable movement starts a
  // drag. The negated comparison is what catches NaN.
  if (!(threshold >= 0) || std::isinf(threshold)) threshold = 0;
  window.on_mouse_event([drag = std::move(drag_listener), threshold, pending,
                         pressed = state.pressed_flags, hitbox,
                         cursor = base_style->mouse_cursor](const window::AnyInputEvent& e,
                                                            DispatchPhase phase, Window& w,
                                                            App& app) mutable {
    const MouseMoveEvent* move = e.get<MouseMoveEvent>();
    if (move == nullptr || phase != DispatchPhase::Bubble) return;
    // Copied out so that the cell is not borrowed while the listener's code runs below.
    std::optional<MouseDownEvent> press = *pending->borrow();
    if (!press || app.has_active_drag()) return;
    const float dx = move->position.x.value - press->position.x.value;
    const float dy = move->position.y.value - press->position.y.value;
    const double distance = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    // The distance must exceed the threshold. With the default of 2, a press at (10, 10) moved to
    // (12, 10) is exactly 2 away and starts nothing, while (12, 12) is about 2.83 away and does.
    if (!(distance > threshold)) return;
    if (!drag) return;  // none, or one started earlier in this frame
    DragListener listener = std::move(*drag);
    drag.reset();
    if (!(press->button == platform::MouseButton::left())) return;
    *pressed->borrow_mut() = PressedFlags{};
    // The pointer's position within the element: the pointer at (50, 40) over an element at (30,
    // 30) gives (20, 10).
    const Point<Pixels> cursor_offset = move->position - hitbox.bounds.origin;
    // The view is built first because it reads the value, which the next statement moves into the
    // drag.
    AnyView view = (*listener.view)(listener.value, cursor_offset, w, app);
    app.set_active_drag(window::ActiveDrag{std::move(view), std::move(listener.value),
                                           cursor_offset, cursor});
    *pending->borrow_mut() = std::nullopt;
    // The pending press has just been cleared, so releasing the button ends the drag without also
    // producing a click.
    w.refresh();
    app.stop_propagation();
  });

  // Keyboard click: Enter or Space released on the focused element, without modifiers.
  if (focus_handle && focus_handle->is_focused(window)) {
    window.on_key_event(window::make_listener<void(const window::KeyEvent&, DispatchPhase, Window&, App&)>(
        [clicks = click_listeners, bounds = hitbox.bounds](const window::KeyEvent& e,
                                                           DispatchPhase phase, Window& w, App& app) {
          const auto* up = std::get_if<platform::KeyUpEvent>(&e);
          // Code that has already handled the key can prevent the default and thereby suppress the
          // click.
          if (up == nullptr || phase != DispatchPhase::Bubble || w.default_prevented()) return;
          const std::string_view key = up->keystroke.key;
          if (key != "enter" && key != "space") return;
          const platform::Modifiers& m = up->keystroke.modifiers;
          if (m.control || m.alt || m.shift || m.platform || m.function) return;
          const ClickEvent click{ClickEvent::Keyboard{
              bounds, key == "enter" ? KeyboardButton::Enter : KeyboardButton::Space}};
          for (const ClickListener& listener : clicks) (*listener)(click, w, app);
        }));
  }

  // Click: the capture phase keeps a press made over the element that is still under the
  // pointer; the bubble phase delivers it, innermost element first.
  window.on_mouse_event([clicks = std::move(click_listeners), aux = std::move(aux_click_listeners),
                         slot = std::optional<MouseDownEvent>(), hitbox,
                         pending](const window::AnyInputEvent& e, DispatchPhase phase, Window& w,
                                  App& app) mutable {
    const MouseUpEvent* up = e.get<MouseUpEvent>();
    if (up == nullptr) return;
    if (phase == DispatchPhase::Capture) {
      // The press is cleared on release wherever the pointer is, so pressing here and releasing
      // elsewhere cancels the click and leaves nothing for a later release.
      std::optional<MouseDownEvent> press = std::exchange(*pending->borrow_mut(), std::nullopt);
      if (!press) return;
      // The slot belongs to this listener and carries the press from the capture phase to the
      // bubble phase of the same release.
      if (w.is_hitbox_hovered(hitbox.id)) slot = press;
      w.refresh();
      return;
    }
    // Emptied as it is read, so one press yields at most one click.
    std::optional<MouseDownEvent> press = std::exchange(slot, std::nullopt);
    if (!press) return;
    const ClickEvent click{ClickEvent::Mouse{*press, *up}};
    // The button that was pressed selects the list: left goes to the click listeners, others to
    // the auxiliary ones. The event carries both the press and the release.
    const auto& listeners = press->button == platform::MouseButton::left() ? clicks : aux;
    for (const ClickListener& listener : listeners) (*listener)(click, w, app);
  });
}

}  // namespace davi::components

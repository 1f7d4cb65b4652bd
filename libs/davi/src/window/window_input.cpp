// Pointer input of a window: event dispatch, the mouse path over the rendered frame's listeners,
// file drops as drags of ExternalPaths, cursor requests, hover queries, focus moves and the
// overlay (drag preview or tooltip) drawn above a frame.
#include <cmath>
#include <type_traits>
#include <variant>

#include "davi/app/app.h"
#include "davi/element/element.h"
#include "davi/platform/native_window.h"
#include "davi/platform/platform.h"
#include "davi/window/window.h"
#include "xlog/log.h"

namespace davi::window {

namespace {
inline constexpr xlog::Target kTooltipLog{"davi::window::window::tooltip"};

// Merges several lambdas into one callable for std::visit. When a plain lambda and the generic
// auto& one both match, overload resolution prefers the plain one, so in dispatch_event the
// generic branch takes only the event kinds not named there.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// The dragged view of an external file drag draws nothing.
element::AnyElement render_nothing(const element::AnyView&, Window&, App&) {
  return element::AnyElement::make(element::Empty{});
}

// Looks for id in the leading part of the hit list. The scan is bounded by the list size as well
// as count, so a count larger than the list is harmless and a count of zero finds nothing.
bool among_first(const MouseHitTest& test, HitboxId id, std::size_t count) {
  for (std::size_t i = 0; i < count && i < test.ids.size(); ++i)
    if (test.ids[i] == id) return true;
  return false;
}

// Placement of a tooltip along one axis: after the pointer when it fits, else before it when
// that stays on screen (a negative zero does not), else at the start.
float tooltip_axis(float mouse, float extent, float viewport) {
  // With a viewport of 800 and an extent of 50, a pointer at 100 gives 101, since 151 fits. A
  // pointer at 780 would end at 831, so the tooltip goes before it, at 729. With a viewport of 60
  // and a pointer at 30 neither side fits (81 and -21), and the result is 0.
  const float after = mouse + 1.0f;
  if (!(after + extent > viewport)) return after;
  const float before = mouse - extent - 1.0f;
  return std::signbit(before) ? 0.0f : before;
}
}  // namespace

// [Dispatch]

platform::InputDispatchResult Window::dispatch_event(platform::InputEvent event, App& app) {
  using namespace platform;
  // Tracks whether the last relevant input came from the keyboard. Key presses and modifier
  // changes set the flag and a left press clears it; other buttons, moves and key releases leave
  // it as it was.
  if (std::holds_alternative<KeyDownEvent>(event) ||
      std::holds_alternative<ModifiersChangedEvent>(event)) {
    keyboard_focus_visible_ = true;
  } else if (const auto* down = std::get_if<MouseDownEvent>(&event);
             down != nullptr && down->button == MouseButton::left()) {
    keyboard_focus_visible_ = false;
  }
  // Both flags are per event: they are reset before any listener runs, and what the listeners
  // leave in them becomes the return value.
  propagate_event_ = true;
  default_prevented_ = false;

  std::visit(Overloaded{
                 [&](KeyDownEvent& e) { dispatch_keyboard_event(KeyEvent(e), app); },
                 [&](KeyUpEvent& e) { dispatch_keyboard_event(KeyEvent(e), app); },
                 [&](ModifiersChangedEvent& e) {
                   modifiers_ = e.modifiers;
                   capslock_ = e.capslock;
                   dispatch_keyboard_event(KeyEvent(e), app);
                 },
                 [&](MouseExitEvent& e) {
                   // An exit event updates only the modifiers, so the hit test that follows still
                   // uses the last stored pointer position.
                   modifiers_ = e.modifiers;
                   dispatch_mouse_event(AnyInputEvent(e), app);
                 },
                 [&](FileDropEvent& e) { dispatch_file_drop(std::move(e), app); },
                 [&](auto& e) {
                   // The position must be stored before dispatching, because dispatch_mouse_event
                   // hit tests at mouse_position_ and not at the event's own position.
                   mouse_position_ = e.position;
                   modifiers_ = e.modifiers;
                   dispatch_mouse_event(AnyInputEvent(e), app);
                 },
             },
             event);
  // Input is counted towards the input rate only if handling it left the window needing a redraw.
  if (invalidator_.is_dirty()) input_rate_->record_input(app.now());
  return {propagate_event_, default_prevented_};
}

void Window::dispatch_mouse_event(const AnyInputEvent& event, App& app) {
  // The hit test is refreshed before any listener runs, so hover queries made by listeners answer
  // for the current pointer position. The cursor is recomputed only when the result differs, and
  // after it is stored, since reset_cursor_style reads the stored one.
  MouseHitTest test = hit_test(rendered_frame_.hitboxes, mouse_position_);
  if (test != mouse_hit_test_) {
    mouse_hit_test_ = std::move(test);
    reset_cursor_style(app);
  }

  // Listeners registered while these run belong to no frame and are dropped.
  std::vector<MouseListener> listeners = std::exchange(rendered_frame_.mouse_listeners, {});
  // Capture runs in registration order and bubble in reverse, so the listener registered last
  // hears the bubble phase first. A stop during capture also skips the whole bubble phase.
  for (MouseListener& listener : listeners) {
    if (!listener) xstd::fatal("called `Option::unwrap()` on a `None` value");
    listener(event, DispatchPhase::Capture, *this, app);
    if (!propagate_event_) break;
  }
  if (propagate_event_) {
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
      if (!*it) xstd::fatal("called `Option::unwrap()` on a `None` value");
      (*it)(event, DispatchPhase::Bubble, *this, app);
      if (!propagate_event_) break;
    }
  }
  rendered_frame_.mouse_listeners = std::move(listeners);

  const bool mouse_up = event.get<platform::MouseUpEvent>() != nullptr;
  // This runs even when a listener stopped propagation, so a release ends the drag in any case.
  if (app.has_active_drag()) {
    if (event.get<platform::MouseMoveEvent>() != nullptr) {
      refresh();  // the preview follows the pointer
    } else if (mouse_up) {
      // Drop targets heard the release while the drag still existed.
      (void)app.take_active_drag();
      refresh();
    }
  }
  // Capture is released only after the listeners ran, so the captured hitbox still counts as
  // hovered while they handle the release.
  if (mouse_up) captured_hitbox_.reset();
}

void Window::dispatch_file_drop(platform::FileDropEvent event, App& app) {
  using namespace platform;
  // Presents a file drag as a pointer move with the left button held and no modifiers, so ordinary
  // drag listeners handle it.
  auto move_to = [&](Point<Pixels> position) {
    mouse_position_ = position;
    MouseMoveEvent move{position, MouseButton::left(), Modifiers{}};
    dispatch_mouse_event(AnyInputEvent(move), app);
  };
  std::visit(Overloaded{
                 [&](FileDropEvent::Entered& e) {
                   mouse_position_ = e.position;
                   // A drag already in progress is kept. Otherwise the entity receives a copy of
                   // the paths first, because the drag's value then moves them out of the event.
                   if (!app.has_active_drag()) {
                     app::Entity<ExternalPaths> entity = app.new_entity_value(e.paths);
                     app.set_active_drag(ActiveDrag{element::AnyView(entity.any(), &render_nothing),
                                                    AnyValue::of(std::move(e.paths)), e.position,
                                                    std::nullopt});
                   }
                   move_to(e.position);
                 },
                 [&](FileDropEvent::Pending& e) { move_to(e.position); },
                 [&](FileDropEvent::Submit& e) {
                   if (app.platform()) app.platform()->activate_application(true);
                   mouse_position_ = e.position;
                   MouseUpEvent up{e.position, 1, MouseButton::left(), Modifiers{}};
                   dispatch_mouse_event(AnyInputEvent(up), app);
                 },
                 [&](FileDropEvent::Exited&) {
                   (void)app.take_active_drag();
                   dispatch_mouse_event(AnyInputEvent(event), app);
                 },
             },
             event.kind);
}

// [Hover and cursor]

bool Window::is_hitbox_hovered(HitboxId id) const {
  // A captured hitbox counts as hovered wherever the pointer is, until the next mouse release
  // clears the capture.
  if (captured_hitbox_ == id) return true;
  return among_first(mouse_hit_test_, id, mouse_hit_test_.hover_count);
}

bool Window::accepts_scroll_x(HitboxId id) const {
  return among_first(mouse_hit_test_, id, mouse_hit_test_.horizontal_scroll_count);
}

bool Window::accepts_scroll_y(HitboxId id) const {
  return among_first(mouse_hit_test_, id, mouse_hit_test_.vertical_scroll_count);
}

void Window::set_cursor_style(style::CursorStyle style, HitboxId hitbox) {
  // Requests go to the frame being built, while reset_cursor_style reads the rendered one, so a
  // request has no effect on the cursor until its frame is the rendered frame.
  next_frame_.cursor_styles.push_back(CursorStyleRequest{hitbox, style});
}

void Window::set_window_cursor_style(style::CursorStyle style) {
  next_frame_.cursor_styles.push_back(CursorStyleRequest{std::nullopt, style});
}

void Window::reset_cursor_style(App& app) {
  // Leaves the platform cursor alone while the pointer is not over the window.
  if (!*hovered_) return;
  std::optional<style::CursorStyle> chosen;
  const auto& requests = rendered_frame_.cursor_styles;
  for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
    if (!it->hitbox) {
      // A window-wide request wins over every hitbox request registered after it.
      chosen = it->style;
      break;
    }
    // Walking backwards, the first hovered hitbox found is the one registered last, and it is kept
    // unless a window-wide request turns up earlier in the list. For requests A, window-wide, B
    // with B hovered, B is chosen first and then replaced by the window-wide style.
    if (!chosen && is_hitbox_hovered(*it->hitbox)) chosen = it->style;
  }
  if (app.platform()) app.platform()->set_cursor_style(chosen.value_or(style::CursorStyle::Arrow));
}

void Window::push_tagged_hitbox(platform::WindowControlKind kind, const Hitbox& hitbox) {
  next_frame_.window_control_hitboxes.push_back(WindowControlHitbox{kind, hitbox});
}

std::optional<platform::WindowControlKind> Window::window_control_hit_test() const {
  // Searches the full hit list, not just the hover_count prefix, so an area counts even when it
  // lies beyond the hovered hitboxes. If several areas match, the one registered first decides.
  for (const WindowControlHitbox& area : rendered_frame_.window_control_hitboxes)
    if (among_first(mouse_hit_test_, area.hitbox.id, mouse_hit_test_.ids.size())) return area.kind;
  return std::nullopt;
}

geometry::Pixels Window::line_height() const { return text_style().line_height_in_pixels(rem_size()); }

// [Overlay]

std::optional<element::AnyElement> Window::prepaint_overlay(App& app) {
  // At most one overlay is produced: a prompt hides a drag preview, and a drag hides tooltips.
  // Clearing this first means that no tooltip is recorded as shown unless the loop below accepts
  // one.
  shown_tooltip_.reset();
  const geometry::Size<AvailableSpace> min_content{AvailableSpace::min_content(),
                                                   AvailableSpace::min_content()};
  if (prompt_) {
    // Out of the window while its element prepaints; a prompt set meanwhile is dropped.
    std::optional<element::AnyView> prompt = std::move(prompt_);
    // Moving from an optional leaves it engaged, so this reset is what really empties it.
    prompt_.reset();
    element::AnyElement element = element::AnyElement::make(*prompt);
    (void)element.prepaint_as_root({}, {AvailableSpace::definite(viewport_size_.width),
                                        AvailableSpace::definite(viewport_size_.height)},
                                   *this, app);
    prompt_ = std::move(prompt);
    return element;
  }
  if (app.has_active_drag()) {
    // Out of the App while its view prepaints, so the preview's code may look at the App.
    std::optional<ActiveDrag> drag = app.take_active_drag();
    // The preview keeps its grip under the pointer: with the pointer at (200, 120) and an offset
    // of (10, 5) it is placed at (190, 115).
    element::AnyElement preview = element::AnyElement::make(drag->view);
    (void)preview.prepaint_as_root(mouse_position_ - drag->cursor_offset, min_content, *this, app);
    app.set_active_drag(std::move(drag));
    return preview;
  }
  auto& requests = next_frame_.tooltip_requests;
  // The latest request is tried first, and the first one that passes its visibility check is used.
  for (std::size_t i = requests.size(); i-- > 0;) {
    if (!requests[i]) {
      kTooltipLog.error("Unexpectedly absent TooltipRequest");
      continue;
    }
    // A copy, so it stays valid if code run below adds requests and the vector reallocates.
    const TooltipRequest request = *requests[i];
    element::AnyElement tooltip = element::AnyElement::make(request.tooltip.view);
    const geometry::Size<Pixels> size = tooltip.measure(min_content, *this, app);
    const Bounds<Pixels> bounds{
        {Pixels(tooltip_axis(mouse_position_.x.value, size.width.value, viewport_size_.width.value)),
         Pixels(tooltip_axis(mouse_position_.y.value, size.height.value, viewport_size_.height.value))},
        size};
    // The check needs the final bounds, which is why the tooltip is measured and placed before it
    // is known whether it will be shown.
    if (!(*request.tooltip.check_visible)(bounds, *this, app)) continue;
    push_element_offset(bounds.origin);
    (void)tooltip.prepaint(*this, app);
    pop_element_offset();
    shown_tooltip_ = ShownTooltip{request.id, bounds};
    return tooltip;
  }
  return std::nullopt;
}

}  // namespace davi::window

#pragma once
// Interactivity: the interactive part of an element — its id, base and state styles, scroll
// offset, listener lists and tooltip — and the three frame phases every element that embeds
// one runs through it (Div, images, icons).
//
// [Style cascade] compute_style starts from the default Style and lays over, in order: the base
//   style; (with no drag active) the group-hover style, then the hover style; (with a drag
//   active and a hitbox) the group-drag-hover and drag-hover styles of the dragged type unless
//   the drop filter refuses the value, and the drag's cursor; (with element state) the
//   group-active, then the active style.
// [Hitbox rule] An element takes a hitbox when it has anything a pointer can reach: a non-normal
//   hit behaviour, a window control, a cursor, a group, a scroll offset, a hover or group-hover
//   style, a hover listener, any mouse/click/aux-click/drop listener, a drag listener, a drag-
//   hover style, a drop filter, or a tooltip.
// [State across frames] Only an element with an id keeps InteractiveElementState (pressed and
//   hovered flags, the pending press, its scroll offset, its tooltip) in the window's element-
//   state store; its cells are shared with the listeners of each frame.
// [Listeners] Paint registers, for one frame, the element's own mouse listeners and the
//   framework's listeners that keep hover, press, click, drag, drop, scroll and tooltip state,
//   in this order: element lists (down, up, move, wheel, pinch), hover refresh, group hover,
//   drop, press/drag start/click, hover listener, tooltip, release, press state.
//
//   pointer state table (element with id, left button)      pressed  pending_press  click
//   press over the element (bubble)                          set      set            -
//   move beyond the drag threshold with a drag listener      cleared  cleared        -
//   release anywhere (capture)                               cleared  cleared        -
//   release over the element after a recorded press         -        -              fired
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "davi/app/app.h"
#include "davi/components/scroll/scroll_handle.h"
#include "davi/element/element.h"
#include "davi/platform/input.h"
#include "davi/platform/window_options.h"
#include "davi/style/refinement.h"
#include "scheduler/task.h"
#include "xstd/cell.h"
#include "xstd/shared_string.h"
#include "xstd/unique_function.h"

namespace davi::components {

using app::App;
using app::TypeId;
using element::AnyView;
using geometry::Bounds;
using geometry::Pixels;
using geometry::Point;
using geometry::Size;
using platform::MouseDownEvent;
using platform::MouseMoveEvent;
using platform::MouseUpEvent;
using platform::PinchEvent;
using platform::ScrollWheelEvent;
using style::Style;
using style::StyleRefinement;
using window::AnyValue;
using window::DispatchPhase;
using window::ElementId;
using window::Hitbox;
using window::HitboxId;
using window::UniqueElementId;
using window::Window;

// A single-threaded counted cell with a borrow flag.
template <typename T>
using SharedCell = std::shared_ptr<xstd::RefCell<T>>;
template <typename T>
SharedCell<T> new_cell(T value = T{}) {
  return std::make_shared<xstd::RefCell<T>>(std::move(value));
}

// A non-owning reference to a callable, for inner steps called during one phase.
template <typename Signature>
class FunctionRef;
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit, as a callable parameter
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// [Events and listeners]

enum class KeyboardButton : std::uint8_t { Enter, Space };

// A click: a press and a release over one element, or Enter/Space on a focused one.
struct ClickEvent {
  struct Mouse {
    MouseDownEvent down;
    MouseUpEvent up;
  };
  struct Keyboard {
    Bounds<Pixels> bounds;
    KeyboardButton button = KeyboardButton::Enter;
  };
  std::variant<Mouse, Keyboard> kind;

  bool is_keyboard() const { return std::holds_alternative<Keyboard>(kind); }
  // The release's click count (2 for a double click); 0 for a keyboard click.
  std::size_t click_count() const {
    const auto* mouse = std::get_if<Mouse>(&kind);
    return mouse ? mouse->up.click_count : 0;
  }
  // Where the release happened; the element's centre for a keyboard click.
  Point<Pixels> position() const;
};

template <typename E>
using MouseEventListener =
    xstd::UniqueFunction<void(const E&, DispatchPhase, const Hitbox&, Window&, App&)>;
template <typename E>
using KeyEventListener = xstd::UniqueFunction<void(const E&, DispatchPhase, Window&, App&)>;
using ModifiersListener =
    xstd::UniqueFunction<void(const platform::ModifiersChangedEvent&, Window&, App&)>;
struct ActionListenerEntry {
  TypeId type;
  xstd::UniqueFunction<void(const action::Action&, DispatchPhase, Window&, App&)> callback;
};
using ClickListener = std::shared_ptr<std::function<void(const ClickEvent&, Window&, App&)>>;
using HoverListener = xstd::UniqueFunction<void(bool hovered, Window&, App&)>;
using DropCallback = xstd::UniqueFunction<void(const AnyValue&, Window&, App&)>;
using DropFilter = xstd::UniqueFunction<bool(const AnyValue&, Window&, App&)>;
using DragHoverStyle = std::shared_ptr<std::function<StyleRefinement(const AnyValue&, Window&, App&)>>;

struct DropListener {
  TypeId type;
  DropCallback callback;
};

// A value to drag and the constructor of the view drawn under the pointer meanwhile (given the
// value and where the pointer grabbed the element, relative to its origin).
struct DragListener {
  AnyValue value;
  std::shared_ptr<std::function<AnyView(const AnyValue&, Point<Pixels>, Window&, App&)>> view;
};

// Builds the tooltip view (none: no tooltip); `hoverable` tooltips stay while the pointer is on
// them.
struct TooltipSource {
  std::shared_ptr<std::function<std::optional<AnyView>(Window&, App&)>> build;
  bool hoverable = false;
};

// [Element state]

struct PressedFlags {
  bool group = false;
  bool element = false;
};
struct HoveredFlags {
  bool group = false;
  bool element = false;
};

// The tooltip of one element: waiting for the show delay, shown, or shown and waiting for the
// hide delay (hoverable tooltips only). Dropping a state cancels its task.
struct ActiveTooltip {
  struct WaitingToShow {
    scheduler::Task<void> task;
  };
  struct Visible {
    window::AnyTooltip tooltip;
    bool hoverable = false;
  };
  struct WaitingToHide {
    window::AnyTooltip tooltip;
    scheduler::Task<void> task;
  };
  std::variant<WaitingToShow, Visible, WaitingToHide> state;
};

}  // namespace davi::components

namespace davi::components::interactive::element_state {

// Every cell is absent until first needed; null stands for absent.
struct InteractiveElementState {
  std::optional<window::FocusHandle> focus_handle;
  SharedCell<PressedFlags> pressed_flags;
  SharedCell<HoveredFlags> hovered_flags;
  SharedCell<bool> hover_listener_flag;
  SharedCell<std::optional<MouseDownEvent>> pending_press;
  scroll::ScrollOffset scroll_offset;
  SharedCell<std::optional<ActiveTooltip>> active_tooltip;
};

}  // namespace davi::components::interactive::element_state

namespace davi::components {

using interactive::element_state::InteractiveElementState;

// [Groups] The hitbox of the innermost enclosing element of each group name, while elements
// paint. Application-wide; paint pushes and pops in balance, so outside paint every stack is
// empty.
class GroupHitboxes {
 public:
  static void push(const xstd::SharedString& group, HitboxId id, App& app);
  static std::optional<HitboxId> get(const xstd::SharedString& group, App& app);
  static void pop(const xstd::SharedString& group, App& app);

 private:
  std::unordered_map<xstd::SharedString, std::vector<HitboxId>> stacks_;
};

// [Interactivity]

struct GroupStyle {
  xstd::SharedString group;
  std::unique_ptr<StyleRefinement> style;
};

struct Interactivity {
  std::optional<ElementId> element_id;
  std::optional<keymap::KeyContext> key_context;
  std::optional<window::FocusHandle> focus_handle;
  std::optional<scroll::ScrollHandle> scroll_handle;
  std::optional<std::pair<scroll::ScrollHandle, SharedCell<Point<Pixels>>>> anchored_scroll_handle;
  scroll::ScrollOffset scroll_offset;  // null: none
  std::optional<xstd::SharedString> group;
  std::unique_ptr<StyleRefinement> base_style = std::make_unique<StyleRefinement>();
  std::unique_ptr<StyleRefinement> focus_style;
  std::unique_ptr<StyleRefinement> in_focus_style;
  std::unique_ptr<StyleRefinement> keyboard_focus_style;
  std::unique_ptr<StyleRefinement> hover_style;
  std::optional<GroupStyle> group_hover_style;
  std::unique_ptr<StyleRefinement> active_style;
  std::optional<GroupStyle> group_active_style;
  std::vector<std::pair<TypeId, DragHoverStyle>> drag_hover_styles;
  struct GroupDragHoverStyle {
    TypeId type;
    GroupStyle style;
  };
  std::vector<GroupDragHoverStyle> group_drag_hover_styles;
  std::vector<MouseEventListener<MouseDownEvent>> mouse_down_listeners;
  std::vector<MouseEventListener<MouseUpEvent>> mouse_up_listeners;
  std::vector<MouseEventListener<MouseMoveEvent>> mouse_move_listeners;
  std::vector<MouseEventListener<ScrollWheelEvent>> scroll_wheel_listeners;
  std::vector<MouseEventListener<PinchEvent>> pinch_listeners;
  std::vector<KeyEventListener<platform::KeyDownEvent>> key_down_listeners;
  std::vector<KeyEventListener<platform::KeyUpEvent>> key_up_listeners;
  std::vector<ModifiersListener> modifiers_changed_listeners;
  std::vector<ActionListenerEntry> action_listeners;
  std::vector<DropListener> drop_listeners;
  DropFilter drop_filter;
  std::vector<ClickListener> click_listeners;
  std::vector<ClickListener> aux_click_listeners;
  std::optional<DragListener> drag_listener;
  HoverListener hover_listener;
  std::optional<TooltipSource> tooltip_source;
  std::optional<std::string> bounds_key;
  std::optional<std::string> bounds_list_key;

  std::optional<std::int64_t> tab_index;
  bool focusable = false;  // takes its own focus handle from its element state
  bool tab_group = false;
  bool tab_stop = false;

  // Per frame.
  std::optional<window::TooltipId> tooltip_id;
  std::optional<float> drag_threshold;
  Size<Pixels> content_size;
  std::optional<bool> clicked;
  std::optional<bool> hovered;
  std::optional<platform::WindowControlKind> window_control;
  window::HitboxBehavior hit_behavior = window::HitboxBehavior::Normal;

  // The cascade of the header comment. Creates the pressed-flags cell of a state without one.
  Style compute_style(const std::optional<Hitbox>& hitbox, InteractiveElementState* state,
                      Window& window, App& app);
  // compute_style with the element's stored state (none without an id).
  Style compute_style_with_state(const std::optional<UniqueElementId>& id,
                                 const std::optional<Hitbox>& hitbox, Window& window, App& app);

  // inner(style, window, app) -> the element's layout id.
  xlayout::LayoutId request_layout(const std::optional<UniqueElementId>& id, Window& window,
                                   App& app, FunctionRef<xlayout::LayoutId(const Style&, Window&, App&)> inner);
  // Fixes the frame's style, inserts the hitbox when the element needs one, clamps the scroll
  // offset and runs inner(style, scroll offset, hitbox, window, app) inside the element's text
  // style, content mask and transform. Answers the hitbox.
  std::optional<Hitbox> prepaint(
      const std::optional<UniqueElementId>& id, Bounds<Pixels> bounds, Size<Pixels> content_size,
      Window& window, App& app,
      FunctionRef<void(const Style&, Point<Pixels>, const std::optional<Hitbox>&, Window&, App&)> inner);
  // Paints the style, registers this frame's listeners and runs content(style, window, app)
  // (the children) inside the element's text style and content mask.
  void paint(const std::optional<UniqueElementId>& id, Bounds<Pixels> bounds,
             const std::optional<Hitbox>& hitbox, Window& window, App& app,
             FunctionRef<void(const Style&, Window&, App&)> content);

  bool needs_hitbox(const Style& style) const;

 private:
  Point<Pixels> clamp_scroll_offset(Bounds<Pixels> bounds, const Style& style, Window& window);
  void paint_mouse_listeners(const Hitbox& hitbox, InteractiveElementState* state,
                             const Style& style, Window& window, App& app);
  void paint_scroll_listener(const Hitbox& hitbox, const Style& style, Window& window);
  void paint_click_listeners(const Hitbox& hitbox, InteractiveElementState& state,
                             Window& window, App& app);
  void paint_keyboard_listeners(Window& window);
  void paint_tooltip_listeners(const Hitbox& hitbox, InteractiveElementState& state,
                               Window& window);
};

Interactivity init_interactivity();

// Registers a shown tooltip as a request of the frame being built; answers its id, none while
// the tooltip waits to show or there is none.
std::optional<window::TooltipId> set_tooltip_on_window(
    const SharedCell<std::optional<ActiveTooltip>>& active_tooltip, Window& window);

// Whether the pointer is on the element, for its tooltip: during input dispatch, and during a
// draw (against the bounds, before this frame's hit test exists).
using TooltipHoverCheck = std::function<bool(Window&)>;
// The listeners that show, cancel and hide the tooltip in `active_tooltip` (shown as
// `tooltip_id` in this frame, if it is).
void register_tooltip_mouse_handlers(const SharedCell<std::optional<ActiveTooltip>>& active_tooltip,
                                     std::optional<window::TooltipId> tooltip_id,
                                     TooltipSource source, TooltipHoverCheck hover_check,
                                     TooltipHoverCheck prepaint_hover_check, Window& window);

// The room left for scrolling along one axis, rounded to two decimals so that layout noise
// below 0.005 px does not make a container scrollable; never negative.
float scroll_room(float padding_start, float padding_end, float content, float bounds);

}  // namespace davi::components

/*
 * Runs one top-level X11 window: it creates it with its window-manager properties, turns X events
 * into input events and callbacks, and puts CPU-drawn frames on the screen. State changes are
 * mostly requests to the server or window manager, and the fields for size, place, maximized and
 * focus follow later, when handle_event sees the answer. Frames go the other way: frame_tick runs
 * the frame callback, draw renders a scene into the canvas, and present copies the changed
 * rectangles through shared memory or PutImage. A callback may close the window or install a new
 * callback while it runs, so callbacks are moved out before several calls and destroyed_ is
 * checked afterwards. After destroy the object lives on without an X window, until its owner
 * deletes it.
 */
#include "x11/x11_window.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "x11/services.h"
#include "x11/x11_log.h"
#include "xlog/log.h"

namespace davi_linux::x11 {

namespace {

using detail::kLog;

// _NET_WM_MOVERESIZE directions.
constexpr std::uint32_t kMoveResizeTopLeft = 0;
// Directions 0 to 7 are the edges and corners, see handle_button; this one moves the window
// without resizing it.
constexpr std::uint32_t kMoveResizeMove = 8;
// How close to the edge, in logical pixels, a press starts resizing.
constexpr float kResizeBorder = 5.0f;
// One wheel notch scrolls this many lines, as the desktops' default.
constexpr float kWheelLines = 3.0f;
// The state value used both ways: minimize sends it to the manager, and handle_property compares
// the window's state property with it.
constexpr std::uint32_t kIconicState = 3;
// Announced in the property that marks the window as a drop target; handle_drag speaks this
// version's messages.
constexpr std::uint32_t kXdndVersion = 5;

// Logical to device pixels, rounded to the nearest with halves away from zero: 333 at scale 1.5 is
// 499.5 and becomes 500. The result is not limited, so callers clamp where a size must fit the
// protocol.
std::int32_t to_device(Pixels value, float scale) {
  return static_cast<std::int32_t>(std::lround(static_cast<double>(value.value) * scale));
}

// One button is reported even if several are held: left wins over right, and right over middle. X
// numbers the middle button 2 and the right one 3, hence the order of the masks.
std::optional<MouseButton> held_from_state(std::uint16_t state) {
  if ((state & XCB_BUTTON_MASK_1) != 0) return MouseButton::left();
  if ((state & XCB_BUTTON_MASK_3) != 0) return MouseButton::right();
  if ((state & XCB_BUTTON_MASK_2) != 0) return MouseButton::middle();
  return std::nullopt;
}

// Buttons 4 to 7 are wheel steps, which handle_button deals with before it asks here. Numbers
// without a mapping give nothing, and their presses and releases are dropped.
std::optional<MouseButton> button_of(xcb_button_t detail) {
  switch (detail) {
    case 1:
      return MouseButton::left();
    case 2:
      return MouseButton::middle();
    case 3:
      return MouseButton::right();
    case 8:
      return MouseButton::navigate(NavigationDirection::Back);
    case 9:
      return MouseButton::navigate(NavigationDirection::Forward);
    default:
      return std::nullopt;
  }
}

}  // namespace

// connection_ refers into connection_owner_, and the atlas is copied into atlas_ before canvas_
// takes the moved pointer. Members are initialized in the order of their declaration, so the
// header must keep both pairs in this order. The window and its canvas then share one atlas, which
// render_to_image uses too.
X11Window::X11Window(std::shared_ptr<Connection> connection,
                     std::shared_ptr<render::CpuAtlas> atlas)
    : connection_owner_(std::move(connection)),
      connection_(*connection_owner_),
      atlas_(atlas),
      canvas_(std::move(atlas)) {}

// Construction does nothing that can fail; the X work is in create. If that returns an error, the
// half-made window is destroyed here and the caller gets the error alone.
xstd::Result<std::unique_ptr<X11Window>> X11Window::open(std::shared_ptr<Connection> connection,
                                                         WindowParams params,
                                                         std::shared_ptr<PlatformDisplay> display,
                                                         WindowAppearance appearance) {
  std::unique_ptr<X11Window> window(
      new X11Window(std::move(connection), std::make_shared<render::CpuAtlas>()));
  window->display_ = std::move(display);
  TRY(window->create(std::move(params), appearance));
  return window;
}

// Builds the window in a fixed order: canvas, X window, graphics context, registration with the
// connection, properties, and mapping at the end, so that a window manager finds the properties
// complete when it first sees the window.
xstd::Result<void> X11Window::create(WindowParams params, WindowAppearance appearance) {
  xcb_connection_t* c = connection_.xcb();
  const xcb_screen_t* screen = connection_.screen();
  const Atoms& atoms = connection_.atoms();
  scale_ = connection_.scale_factor();
  appearance_ = appearance;
  is_minimizable_ = params.is_minimizable;
  is_resizable_ = params.is_resizable;
  clicks_.double_click_time = connection_.double_click_time();
  clicks_.max_distance = connection_.double_click_distance();

  // X refuses windows without width or height, so the minimum is 1; the upper limit also keeps the
  // values within the 16-bit protocol fields.
  const std::int32_t width = std::clamp(to_device(params.bounds.size.width, scale_), 1, 16384);
  const std::int32_t height = std::clamp(to_device(params.bounds.size.height, scale_), 1, 16384);
  geometry_ = {static_cast<std::int16_t>(to_device(params.bounds.origin.x, scale_)),
               static_cast<std::int16_t>(to_device(params.bounds.origin.y, scale_)),
               static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
  // The requested bounds serve as the ones to restore until a configure event brings real ones.
  restore_bounds_ = params.bounds;
  TRY(canvas_.resize(width, height));

  id_ = xcb_generate_id(c);
  constexpr std::uint32_t kEvents =
      XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE |
      XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
      XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
      XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
  // Translucency needs a 32-bit visual, and shows only under a compositor.
  xcb_visualid_t visual = screen->root_visual;
  // Without a visual of its own the window takes the colormap of its parent; a visual that differs
  // from the parent's needs a colormap made for it.
  xcb_colormap_t colormap = XCB_COPY_FROM_PARENT;
  if (connection_.argb_visual() != 0 && connection_.has_compositor()) {
    visual = connection_.argb_visual();
    depth_ = 32;
    colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
  } else {
    depth_ = screen->root_depth;
  }
  const std::uint32_t cursor = connection_.current_cursor();
  // The server reads the values in the order of their mask bits, so this order is fixed. The
  // cursor comes last: when it is 0 its bit is left out of the mask and the fifth value is not
  // read. The border pixel is given explicitly because inheriting the parent's border fails when
  // the depths differ.
  const std::array<std::uint32_t, 5> values = {screen->black_pixel, 0, kEvents, colormap, cursor};
  xcb_void_cookie_t created = xcb_create_window_checked(
      c, depth_, id_, screen->root, geometry_.x, geometry_.y, geometry_.width, geometry_.height, 0,
      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP |
          (cursor != 0 ? static_cast<std::uint32_t>(XCB_CW_CURSOR) : 0u),
      values.data());
  // This waits for the server's answer, so a refused window is reported here, before it is
  // registered or given any properties.
  if (xcb_generic_error_t* error = xcb_request_check(c, created)) {
    const int code = error->error_code;
    std::free(error);
    return xstd::make_error("cannot create an X window (error " + std::to_string(code) + ")");
  }
  if (colormap != XCB_COPY_FROM_PARENT) xcb_free_colormap(c, colormap);
  gc_ = xcb_generate_id(c);
  xcb_create_gc(c, gc_, id_, 0, nullptr);
  // From here on the connection knows this object by its window id; destroy must take the raw
  // pointer out again before the object goes.
  connection_.add_window(id_, this);

  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atoms.wm_protocols, XCB_ATOM_ATOM, 32, 1,
                      &atoms.wm_delete_window);
  // Files can be dropped on every window.
  const std::uint32_t xdnd_version = kXdndVersion;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atoms.xdnd_aware, XCB_ATOM_ATOM, 32, 1,
                      &xdnd_version);
  // No decorations: the application draws its own title bar.
  const std::array<std::uint32_t, 5> motif = {2, 0, 0, 0, 0};
  // The first word says that the third one, the decorations, is meaningful, and the zero there
  // asks for none.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atoms.motif_wm_hints, atoms.motif_wm_hints, 32,
                      motif.size(), motif.data());
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atoms.net_wm_pid, XCB_ATOM_CARDINAL, 32, 1,
                      &pid);
  const xcb_atom_t type = params.window_kind == WindowKind::Dialog ? atoms.net_wm_window_type_dialog
                          : params.window_kind == WindowKind::PopUp
                              ? atoms.net_wm_window_type_utility
                              : atoms.net_wm_window_type_normal;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, atoms.net_wm_window_type, XCB_ATOM_ATOM, 32, 1,
                      &type);
  if (!params.app_id.empty()) {
    // WM_CLASS: instance and class, each NUL-terminated.
    std::string wm_class = params.app_id + '\0' + params.app_id + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
  }
  // WM_NORMAL_HINTS: our position and size, the minimum size, and a fixed size when not resizable.
  std::array<std::uint32_t, 18> hints{};
  // The first word tells which of the later fields are filled in; the bits added below announce
  // the minimum and the maximum size.
  hints[0] = 1 | 2 | 4 | 8;
  hints[1] = static_cast<std::uint32_t>(geometry_.x);
  hints[2] = static_cast<std::uint32_t>(geometry_.y);
  hints[3] = geometry_.width;
  hints[4] = geometry_.height;
  // Words 5 and 6 hold the minimum size in device pixels, at least 1 each. Without the bit 16 a
  // manager ignores them.
  if (params.min_window_size) {
    hints[0] |= 16;
    hints[5] =
        static_cast<std::uint32_t>(std::max(1, to_device(params.min_window_size->width, scale_)));
    hints[6] =
        static_cast<std::uint32_t>(std::max(1, to_device(params.min_window_size->height, scale_)));
  }
  // Equal minimum and maximum sizes leave a manager no room to resize: a 400 by 300 window gets
  // 400 and 300 in both pairs. This runs after the minimum size above and overrides it.
  if (!params.is_resizable) {
    hints[0] |= 16 | 32;
    hints[5] = hints[7] = geometry_.width;
    hints[6] = hints[8] = geometry_.height;
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, hints.size(), hints.data());
  if (params.titlebar && params.titlebar->title) set_title(params.titlebar->title->view());

  // The map notification comes later, so mapped_ is still false when activate runs; without a
  // window manager, activate therefore leaves the focus to the map event.
  if (params.show) {
    xcb_map_window(c, id_);
    if (params.focus) activate();
  }
  xcb_flush(c);
  return {};
}

// Shared memory is released here and not in destroy, so a window that was closed keeps its segment
// until the object is deleted.
X11Window::~X11Window() {
  destroy();
  release_shm();
}

// Gives up the X side once; later calls return at once, as request_close and the destructor may
// both come here. An id of 0 means that create stopped before it had a window.
void X11Window::destroy() {
  if (destroyed_ || id_ == 0) return;
  destroyed_ = true;
  // An answer nobody will fetch would stay queued in xcb, so it is discarded.
  if (position_query_) xcb_discard_reply(connection_.xcb(), *std::exchange(position_query_, {}));
  connection_.remove_window(id_);
  // The focused window is shared through the connection, so it is cleared only when it still names
  // this window.
  if (connection_.focused_window == id_) connection_.focused_window.reset();
  xcb_free_gc(connection_.xcb(), gc_);
  xcb_destroy_window(connection_.xcb(), id_);
  xcb_flush(connection_.xcb());
}

// [Geometry and state]

Point<Pixels> X11Window::logical(std::int16_t x, std::int16_t y) const {
  return {Pixels(static_cast<float>(x) / scale_), Pixels(static_cast<float>(y) / scale_)};
}

// Device geometry divided by the scale: 1200 device pixels at scale 1.5 are 800 logical ones.
Bounds<Pixels> X11Window::bounds() const {
  return {logical(geometry_.x, geometry_.y),
          {Pixels(static_cast<float>(geometry_.width) / scale_),
           Pixels(static_cast<float>(geometry_.height) / scale_)}};
}

// Fullscreen wins when both states are set. In either state the bounds returned are the ones to go
// back to, not the present size.
WindowBounds X11Window::window_bounds() const {
  if (fullscreen_) return WindowBounds::fullscreen(restore_bounds_);
  if (maximized_) return WindowBounds::maximized(restore_bounds_);
  return WindowBounds::windowed(bounds());
}

Size<Pixels> X11Window::content_size() const {
  return bounds().size;
}

// This only asks for the size. geometry_ and the canvas stay as they are until handle_configure
// reports what the window really got, which may differ.
void X11Window::resize(Size<Pixels> size) {
  const std::array<std::uint32_t, 2> values = {
      static_cast<std::uint32_t>(std::clamp(to_device(size.width, scale_), 1, 16384)),
      static_cast<std::uint32_t>(std::clamp(to_device(size.height, scale_), 1, 16384))};
  xcb_configure_window(connection_.xcb(), id_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values.data());
  xcb_flush(connection_.xcb());
}

Modifiers X11Window::modifiers() const {
  return connection_.modifiers();
}
bool X11Window::caps_lock() const {
  return connection_.caps_lock();
}

scheduler::OneshotReceiver<std::size_t> X11Window::prompt(PromptSeverity, std::string_view message,
                                                          std::optional<std::string_view>,
                                                          std::span<const PromptAnswer>) {
  // X has no native message box: the receiver closes without an answer and the window core
  // shows its own prompt.
  kLog.warn("no native prompt on X11: {}", message);
  // The sender is destroyed when this function returns, and that closes the receiver.
  auto [sender, receiver] = scheduler::oneshot_channel<std::size_t>();
  return std::move(receiver);
}

void X11Window::activate() {
  xcb_connection_t* c = connection_.xcb();
  // With a manager this is a request it may decline; the focus state changes when a focus event
  // arrives, not here.
  if (connection_.has_window_manager()) {
    // 1: asked by an application.
    send_to_manager(connection_.atoms().net_active_window, {1, XCB_CURRENT_TIME, 0, 0, 0});
  } else {
    // No manager to ask: raise and focus ourselves. Focusing needs a viewable window, so wait
    // for the map to reach the server.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, id_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    if (mapped_) {
      xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, id_, XCB_CURRENT_TIME);
    } else {
      focus_on_map_ = true;
    }
  }
  xcb_flush(c);
}

// The title is written twice, for managers that read the newer property and for those that know
// only WM_NAME. The length is passed along, so the text need not end in a NUL.
void X11Window::set_title(std::string_view title) {
  xcb_connection_t* c = connection_.xcb();
  const auto length = static_cast<std::uint32_t>(title.size());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, connection_.atoms().net_wm_name,
                      connection_.atoms().utf8_string, 8, length, title.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME,
                      connection_.atoms().utf8_string, 8, length, title.data());
  xcb_flush(c);
}

// Transparency is decided in draw, so the new value shows only after another drawing. Both flags
// are set, since a forced draw is handed over by the next frame_tick.
void X11Window::set_background_appearance(WindowBackground background) {
  background_ = background;
  draw_forced_ = true;
  frame_requested_ = true;
}

void X11Window::minimize() {
  // ICCCM: ask the window manager for the iconic state.
  send_to_manager(connection_.atoms().wm_change_state, {kIconicState, 0, 0, 0, 0});
}

// Adds or removes one or two states in a single step, so both halves of maximized change together.
// A single state passes XCB_NONE as the second. The fields maximized_ and fullscreen_ are not
// touched here; handle_property sets them from the property.
void X11Window::send_wm_state(bool add, xcb_atom_t first, xcb_atom_t second) {
  xcb_connection_t* c = connection_.xcb();
  const Atoms& atoms = connection_.atoms();
  if (!mapped_) {
    // Before the first map the window states its wishes in its own property.
    const std::array<xcb_atom_t, 2> states = {first, second};
    // Maximizing lists two atoms and fullscreen one, so XCB_NONE is not written into the property
    // as if it were a state. Adding appends, which keeps states asked for earlier.
    xcb_change_property(c, add ? XCB_PROP_MODE_APPEND : XCB_PROP_MODE_REPLACE, id_,
                        atoms.net_wm_state, XCB_ATOM_ATOM, 32,
                        add ? (second != XCB_NONE ? 2 : 1) : 0, states.data());
  } else {
    // The last 1: asked by an application.
    send_to_manager(atoms.net_wm_state, {add ? 1u : 0u, first, second, 1, 0});
  }
  xcb_flush(c);
}

void X11Window::maximize() {
  send_wm_state(true, connection_.atoms().net_wm_state_maximized_vert,
                connection_.atoms().net_wm_state_maximized_horz);
}

void X11Window::toggle_fullscreen() {
  // The bounds are remembered while the window still has its ordinary size, for window_bounds to
  // return during fullscreen.
  if (!fullscreen_) restore_bounds_ = bounds();
  send_wm_state(!fullscreen_, connection_.atoms().net_wm_state_fullscreen, XCB_NONE);
}

// Hands an interactive move or resize to the window manager, which from then on follows the
// pointer itself. The position is logical and relative to the window: with the window at x 100 and
// scale 1.5, a press at 40 becomes 100 + 60 = 160 on the root.
void X11Window::start_move_resize(std::uint32_t direction, Point<Pixels> position) {
  xcb_connection_t* c = connection_.xcb();
  // The manager takes the pointer over; our implicit grab must go first.
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  // The pointer in root coordinates, the direction, the left button, asked by an application.
  send_to_manager(
      connection_.atoms().net_wm_moveresize,
      {static_cast<std::uint32_t>(geometry_.x + to_device(position.x, scale_)),
       static_cast<std::uint32_t>(geometry_.y + to_device(position.y, scale_)), direction, 1, 1});
}

void X11Window::title_bar_gesture(WindowControlKind kind, Point<Pixels> position) {
  switch (kind) {
    case WindowControlKind::Drag:
      start_move_resize(kMoveResizeMove, position);
      break;
    case WindowControlKind::Close:
      request_close();
      break;
    case WindowControlKind::Maximize:
      // Toggles by the last state read from the property, so a second click before the manager has
      // answered asks for the same change again.
      send_wm_state(!maximized_, connection_.atoms().net_wm_state_maximized_vert,
                    connection_.atoms().net_wm_state_maximized_horz);
      break;
    case WindowControlKind::Minimize:
      minimize();
      break;
  }
}

// The one path for closing, shared by the manager's delete message and the close button. The
// application may refuse through should_close_, and then the window stays as it was.
void X11Window::request_close() {
  if (destroyed_) return;
  if (should_close_) {
    auto callback = std::move(should_close_);
    should_close_ = nullptr;
    const bool close = callback();
    // The callback goes back unless it installed a successor while it ran.
    if (!should_close_) should_close_ = std::move(callback);
    if (!close) return;
  }
  // close_ is moved to a local variable and called last, after the X window is gone. Nothing
  // touches a member after the call, so the callback may delete this object.
  auto close = std::move(close_);
  close_ = nullptr;
  destroy();
  if (close) close();
}

// [Events]

InputDispatchResult X11Window::send(InputEvent event) {
  if (!input_) return {};
  // Taken out while it runs: a nested event finds no callback and is skipped.
  auto callback = std::move(input_);
  input_ = nullptr;
  const InputDispatchResult result = callback(std::move(event));
  // A callback installed during the call is kept; otherwise the old one returns to its place.
  if (!input_) input_ = std::move(callback);
  return result;
}

// Repeated reports of the same state stop here, so the callback hears only changes.
void X11Window::set_focused(bool focused) {
  if (active_ == focused) return;
  active_ = focused;
  if (active_status_) active_status_(focused);
}

void X11Window::modifiers_changed(Modifiers modifiers, bool caps_lock) {
  send(ModifiersChangedEvent{modifiers, caps_lock});
}

void X11Window::appearance_changed(WindowAppearance appearance) {
  if (appearance_ == appearance) return;
  appearance_ = appearance;
  if (appearance_changed_) appearance_changed_();
}

void X11Window::handle_event(const xcb_generic_event_t& event) {
  // The top bit marks events sent by another client and is masked off to get the type;
  // handle_configure still needs it and reads the unmasked value.
  switch (event.response_type & 0x7f) {
    case XCB_EXPOSE:
      // Exposures come in series, and count tells how many follow, so the window is repainted once
      // at the last. If no frame was drawn at the current size, the target has nothing to show,
      // and the next frame is asked to present instead.
      if (reinterpret_cast<const xcb_expose_event_t&>(event).count == 0) {
        if (frame_drawn_) {
          present();
        } else {
          present_pending_ = true;
          frame_requested_ = true;
        }
      }
      break;
    case XCB_CONFIGURE_NOTIFY:
      handle_configure(reinterpret_cast<const xcb_configure_notify_event_t&>(event));
      break;
    case XCB_UNMAP_NOTIFY:
      mapped_ = false;
      break;
    case XCB_MAP_NOTIFY:
      mapped_ = true;
      minimized_ = false;
      // The focus that activate had to put off: the server rejects focusing a window that is not
      // viewable. The flag is cleared so that a later map does not take the focus again.
      if (focus_on_map_) {
        focus_on_map_ = false;
        xcb_set_input_focus(connection_.xcb(), XCB_INPUT_FOCUS_PARENT, id_, XCB_CURRENT_TIME);
        xcb_flush(connection_.xcb());
      }
      break;
    case XCB_PROPERTY_NOTIFY:
      handle_property(reinterpret_cast<const xcb_property_notify_event_t&>(event));
      break;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      const auto& focus = reinterpret_cast<const xcb_focus_in_event_t&>(event);
      // Changes caused by a grab are temporary, for example while a manager handles a shortcut,
      // and the pointer detail tells where the pointer is rather than that this window was
      // focused. Counting them would make the window flicker between active and inactive.
      if (focus.detail == XCB_NOTIFY_DETAIL_POINTER || focus.mode == XCB_NOTIFY_MODE_GRAB ||
          focus.mode == XCB_NOTIFY_MODE_UNGRAB)
        break;
      const bool in = (event.response_type & 0x7f) == XCB_FOCUS_IN;
      // On focus out the shared value is cleared only if it is still ours, so a late event cannot
      // wipe out another window's focus.
      if (in)
        connection_.focused_window = id_;
      else if (connection_.focused_window == id_)
        connection_.focused_window.reset();
      set_focused(in);
      break;
    }
    case XCB_ENTER_NOTIFY: {
      const auto& enter = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
      mouse_position_ = logical(enter.event_x, enter.event_y);
      if (!hovered_) {
        hovered_ = true;
        if (hover_status_) hover_status_(true);
      }
      break;
    }
    case XCB_LEAVE_NOTIFY: {
      const auto& leave = reinterpret_cast<const xcb_leave_notify_event_t&>(event);
      // A grab also produces leave events, as does moving into a child window; in both cases the
      // pointer has not really left, so hover stays.
      if (leave.mode != XCB_NOTIFY_MODE_NORMAL || leave.detail == XCB_NOTIFY_DETAIL_INFERIOR) break;
      mouse_position_ = logical(leave.event_x, leave.event_y);
      if (hovered_) {
        hovered_ = false;
        if (hover_status_) hover_status_(false);
      }
      send(MouseExitEvent{mouse_position_, held_from_state(leave.state),
                          connection_.modifiers_of(leave.state)});
      break;
    }
    case XCB_MOTION_NOTIFY: {
      const auto& motion = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
      mouse_position_ = logical(motion.event_x, motion.event_y);
      send(MouseMoveEvent{mouse_position_, held_from_state(motion.state),
                          connection_.modifiers_of(motion.state)});
      break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
      handle_button(reinterpret_cast<const xcb_button_press_event_t&>(event),
                    (event.response_type & 0x7f) == XCB_BUTTON_PRESS);
      break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      handle_key(reinterpret_cast<const xcb_key_press_event_t&>(event),
                 (event.response_type & 0x7f) == XCB_KEY_PRESS);
      break;
    case XCB_CLIENT_MESSAGE:
      handle_client_message(reinterpret_cast<const xcb_client_message_event_t&>(event));
      break;
    default:
      break;
  }
}

// Takes the size and place the server reports and brings geometry_, the restore bounds and the
// canvas in line before the callbacks run, so these see the new values.
void X11Window::handle_configure(const xcb_configure_notify_event_t& event) {
  std::int16_t x = event.x;
  std::int16_t y = event.y;
  if ((event.response_type & 0x80) == 0 && connection_.has_window_manager()) {
    // A real notification under a reparenting manager is relative to its frame: the size holds
    // now, the place on the screen comes with the answer to a question (a newer one replaces it).
    xcb_connection_t* c = connection_.xcb();
    if (position_query_) xcb_discard_reply(c, *position_query_);
    position_query_ = xcb_translate_coordinates(c, id_, connection_.screen()->root, 0, 0).sequence;
    xcb_flush(c);
    // The old position stands in until the answer arrives, so moved is false here and moved_ is
    // left to move_to.
    x = geometry_.x;
    y = geometry_.y;
  }
  const bool moved = x != geometry_.x || y != geometry_.y;
  const bool resized = event.width != geometry_.width || event.height != geometry_.height;
  geometry_ = {x, y, event.width, event.height};
  // While maximized or fullscreen the restore bounds stay frozen, or they would take on the size
  // of the screen.
  if (!maximized_ && !fullscreen_) restore_bounds_ = bounds();
  if (resized) {
    if (auto resized_target = canvas_.resize(event.width, event.height);
        resized_target.is_err()) {
      xlog::log_if_error(std::move(resized_target));
    }
    // The resized canvas has no picture yet: an exposure must wait for a new frame, and the next
    // frame is drawn even if the scene did not change.
    frame_drawn_ = false;
    draw_forced_ = true;
    frame_requested_ = true;
    if (resized_) resized_(content_size(), scale_);
  }
  if (moved && moved_) moved_();
}

// Picks up the answer to the position question from handle_configure without blocking. A result of
// 0 means that it is still on its way, and the query is kept for the next call.
void X11Window::collect_replies() {
  if (!position_query_) return;
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (xcb_poll_for_reply(connection_.xcb(), *position_query_, &reply, &error) == 0) return;
  // The query is finished whether an answer or an error came. An error leaves no reply, and the
  // old position stays.
  position_query_.reset();
  std::free(error);
  if (reply == nullptr) return;
  const auto* root = static_cast<const xcb_translate_coordinates_reply_t*>(reply);
  // The coordinates are copied out before the reply is freed, and move_to gets the copies.
  const std::int16_t x = root->dst_x;
  const std::int16_t y = root->dst_y;
  std::free(reply);
  move_to(x, y);
}

// The second half of handle_configure for a window under a manager: the same rule for the restore
// bounds, and no callback when the place did not change.
void X11Window::move_to(std::int16_t x, std::int16_t y) {
  if (destroyed_ || (x == geometry_.x && y == geometry_.y)) return;
  geometry_.x = x;
  geometry_.y = y;
  if (!maximized_ && !fullscreen_) restore_bounds_ = bounds();
  if (moved_) moved_();
}

// The notification names the property but does not carry its value, so the value is read from the
// server. An empty or removed property clears the states it stands for.
void X11Window::handle_property(const xcb_property_notify_event_t& event) {
  const Atoms& atoms = connection_.atoms();
  if (event.atom == atoms.net_wm_state) {
    const std::string value = connection_.read_property(id_, atoms.net_wm_state, XCB_ATOM_ATOM);
    bool vert = false;
    bool horz = false;
    bool full = false;
    // The value is a row of 4-byte atoms in a byte string. They are copied out because the bytes
    // need not be aligned, and a trailing piece shorter than 4 bytes is ignored.
    for (std::size_t at = 0; at + 4 <= value.size(); at += 4) {
      xcb_atom_t atom = 0;
      std::memcpy(&atom, value.data() + at, 4);
      vert |= atom == atoms.net_wm_state_maximized_vert;
      horz |= atom == atoms.net_wm_state_maximized_horz;
      full |= atom == atoms.net_wm_state_fullscreen;
    }
    // A window stretched in one direction alone does not count as maximized.
    maximized_ = vert && horz;
    fullscreen_ = full;
  } else if (event.atom == atoms.wm_state) {
    const std::string value = connection_.read_property(id_, atoms.wm_state, atoms.wm_state);
    std::uint32_t state = 0;
    if (value.size() >= 4) std::memcpy(&state, value.data(), 4);
    minimized_ = state == kIconicState;
  }
}

// Wheel steps become scroll events, a release may trigger an armed caption button, and a press
// goes to the application first and to the window frame after that.
void X11Window::handle_button(const xcb_button_press_event_t& event, bool pressed) {
  const Point<Pixels> position = logical(event.event_x, event.event_y);
  mouse_position_ = position;
  Modifiers modifiers = connection_.modifiers_of(event.state);
  // X reports each wheel step as a press and a release of buttons 4 to 7, so the releases are
  // skipped or each notch would scroll twice.
  if (event.detail >= 4 && event.detail <= 7) {
    if (!pressed) return;
    // Positive y moves the content down: the wheel turned away from the user (button 4).
    ScrollDelta delta;
    switch (event.detail) {
      // Shift turns a vertical wheel into a horizontal one: button 4 scrolls (0, 3) lines without
      // it and (3, 0) with it.
      case 4:
        delta = modifiers.shift ? ScrollDelta::lines(kWheelLines, 0)
                                : ScrollDelta::lines(0, kWheelLines);
        break;
      case 5:
        delta = modifiers.shift ? ScrollDelta::lines(-kWheelLines, 0)
                                : ScrollDelta::lines(0, -kWheelLines);
        break;
      case 6:
        delta = ScrollDelta::lines(kWheelLines, 0);
        break;
      default:
        delta = ScrollDelta::lines(-kWheelLines, 0);
        break;
    }
    send(ScrollWheelEvent{position, delta, modifiers, TouchPhase::Moved});
    return;
  }
  const std::optional<MouseButton> button = button_of(event.detail);
  if (!button) return;
  if (!pressed) {
    held_button_.reset();
    send(MouseUpEvent{position, clicks_.count, *button, modifiers});
    // A caption button acts only if the pointer is still over the same one: pressing Close and
    // letting go over Maximize does nothing. The exchange disarms it in both cases.
    if (*button == MouseButton::left() && pressed_control_) {
      const auto armed = std::exchange(pressed_control_, std::nullopt);
      if (hit_test_ && hit_test_() == armed) title_bar_gesture(*armed, position);
    }
    return;
  }
  held_button_ = button;
  // The click position is in device pixels, like the distance limit taken from the connection. The
  // count stays in clicks_ for the matching release.
  const std::size_t count =
      clicks_.press(*button, event.event_x, event.event_y, std::chrono::steady_clock::now());
  const InputDispatchResult result =
      send(MouseDownEvent{position, count, *button, modifiers, false});
  // The frame gets the press only if the application let it pass, and destroyed_ is checked
  // because the callback may have closed the window.
  if (!result.propagate || *button != MouseButton::left() || destroyed_) return;
  // What the application's own frame is at this point: a border resizes, a title bar moves, a
  // caption button acts when released over it.
  if (is_resizable_ && !maximized_ && !fullscreen_) {
    // In a window 800 wide, x below 5 is the left border and x from 795 on the right one.
    // Maximized and fullscreen windows have no resize border, so their edges stay clickable.
    const Size<Pixels> size = content_size();
    const bool left = position.x.value < kResizeBorder;
    const bool right = position.x.value >= size.width.value - kResizeBorder;
    const bool top = position.y.value < kResizeBorder;
    const bool bottom = position.y.value >= size.height.value - kResizeBorder;
    // _NET_WM_MOVERESIZE numbers the edges clockwise from the top-left corner.
    std::optional<std::uint32_t> edge;
    // Corners are tested before edges, since a corner lies on two edges and would otherwise resize
    // in one direction only.
    if (top && left)
      edge = kMoveResizeTopLeft;
    else if (top && right)
      edge = 2;
    else if (bottom && right)
      edge = 4;
    else if (bottom && left)
      edge = 6;
    else if (top)
      edge = 1;
    else if (right)
      edge = 3;
    else if (bottom)
      edge = 5;
    else if (left)
      edge = 7;
    if (edge) {
      start_move_resize(*edge, position);
      return;
    }
  }
  if (!hit_test_) return;
  const std::optional<WindowControlKind> kind = hit_test_();
  // Dragging starts at the press, because the manager needs the button still held; other controls
  // are only armed and wait for the release above.
  if (kind == WindowControlKind::Drag) {
    start_move_resize(kMoveResizeMove, position);
  } else if (kind) {
    pressed_control_ = kind;
  }
}

// Sends the key event first, and types the key's text only if nothing consumed the event.
void X11Window::handle_key(const xcb_key_press_event_t& event, bool pressed) {
  KeyInput input = connection_.key_input(event.detail, event.state);
  // Modifier keys, and keys without a keystroke, send no key event from here. A release still
  // clears the key from the set, so it cannot be left there as held.
  if (input.is_modifier || !input.keystroke) {
    if (!pressed) keys_down_.erase(event.detail);
    return;
  }
  if (!pressed) {
    keys_down_.erase(event.detail);
    send(KeyUpEvent{std::move(*input.keystroke)});
    return;
  }
  // A key already in the set was pressed without a release in between, so this press is a repeat.
  const bool repeat = !keys_down_.insert(event.detail).second;
  const std::optional<std::string> composed = connection_.compose(input.sym);
  // The text is copied out now, because the keystroke is moved into the event before the text is
  // used.
  std::optional<std::string> text = input.keystroke->key_char;
  const Modifiers& mods = input.keystroke->modifiers;
  // A compose result replaces the key's own text, and an empty one means that nothing is typed
  // yet. Without a result, a dead key types nothing and other keys keep their text.
  if (composed)
    text = composed->empty() ? std::nullopt : composed;
  else if (input.dead)
    text.reset();
  const InputDispatchResult result =
      send(KeyDownEvent{std::move(*input.keystroke), repeat, input.prefers_text});
  if (!result.propagate || !text || destroyed_) return;
  // A key nothing consumed types its text, unless a command modifier chose no other text.
  if ((mods.control || mods.alt || mods.platform) && !input.prefers_text) return;
  // Lent out for the call, as the window core may install the next frame's handler meanwhile.
  if (std::unique_ptr<TextInputHandler> handler = std::move(input_handler_)) {
    handler->replace_text_in_range(std::nullopt, *text);
    if (!destroyed_ && !input_handler_) input_handler_ = std::move(handler);
  }
}

void X11Window::handle_client_message(const xcb_client_message_event_t& event) {
  const Atoms& atoms = connection_.atoms();
  if (event.format != 32) return;
  // The manager asks instead of destroying the window, since create announced support for the
  // delete message; the application can therefore still refuse.
  if (event.type == atoms.wm_protocols && event.data.data32[0] == atoms.wm_delete_window) {
    request_close();
  } else if (event.type == atoms.xdnd_enter || event.type == atoms.xdnd_position ||
             event.type == atoms.xdnd_leave || event.type == atoms.xdnd_drop) {
    handle_drag(event);
  }
}

// Our window id always goes first, so that the source knows which target answers; callers supply
// the other four words.
void X11Window::send_to_drag_source(xcb_window_t source, xcb_atom_t type,
                                    std::array<std::uint32_t, 4> data) {
  send_client_message(connection_.xcb(), source, source, XCB_EVENT_MASK_NO_EVENT, type,
                      {id_, data[0], data[1], data[2], data[3]});
}

// Goes to the root window with the two substructure masks, which is how a window manager receives
// requests about windows it manages. The message itself names this window.
void X11Window::send_to_manager(xcb_atom_t type, std::array<std::uint32_t, 5> data) {
  send_client_message(connection_.xcb(), connection_.screen()->root, id_,
                      XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                      type, data);
}

// Follows one drag from enter through positions to leave or drop, with its state in drag_. The
// application sees Entered or Pending, then Exited or Submit, and the source gets an answer to
// each position and to the drop.
void X11Window::handle_drag(const xcb_client_message_event_t& event) {
  const Atoms& atoms = connection_.atoms();
  const std::uint32_t* data = event.data.data32;
  if (event.type == atoms.xdnd_enter) {
    Drag drag;
    drag.source = data[0];
    // Up to three types in the message; more are listed on the source window.
    std::vector<xcb_atom_t> types(data + 2, data + 5);
    if ((data[1] & 1) != 0) {
      const std::string list =
          connection_.read_property(drag.source, atoms.xdnd_type_list, XCB_ATOM_ATOM);
      // The list from the source window replaces the types in the message. Its size is rounded
      // down to whole atoms, and a missing list leaves no types, so no files are offered.
      types.resize(list.size() / 4);
      std::memcpy(types.data(), list.data(), types.size() * 4);
    }
    drag.offers_files = std::find(types.begin(), types.end(), atoms.text_uri_list) != types.end();
    drag_ = drag;
    return;
  }
  // Messages without an enter before them, or from another source than the current one, are
  // ignored.
  if (!drag_ || data[0] != drag_->source) return;
  if (event.type == atoms.xdnd_position) {
    // Both root coordinates share one word, x in the upper half. For x 500 and y 100, with the
    // window at (300, 50) and scale 2, the position becomes (100, 25).
    const auto root_x = static_cast<std::int16_t>(data[2] >> 16);
    const auto root_y = static_cast<std::int16_t>(data[2] & 0xffff);
    drag_->position = logical(static_cast<std::int16_t>(root_x - geometry_.x),
                              static_cast<std::int16_t>(root_y - geometry_.y));
    if (!drag_->entered) {
      drag_->entered = true;
      ExternalPaths paths;
      if (drag_->offers_files) {
        // The data is read once, at the first position, with that message's time.
        if (auto list =
                connection_.convert_selection(atoms.xdnd_selection, atoms.text_uri_list, data[3])) {
          paths = parse_uri_list(*list);
        }
      }
      // Checked again before drag_ is used, because the drag or the window may have ended during
      // the conversion.
      if (!drag_ || destroyed_) return;
      // Acceptance is settled once, at the first position, and holds for the rest of the drag. A
      // source without files, or with an unreadable list, is refused but still reported as
      // Pending.
      drag_->accepted = !paths.empty();
      if (drag_->accepted) {
        send(FileDropEvent{FileDropEvent::Entered{drag_->position, std::move(paths)}});
      } else {
        send(FileDropEvent{FileDropEvent::Pending{drag_->position}});
      }
    } else {
      send(FileDropEvent{FileDropEvent::Pending{drag_->position}});
    }
    if (!drag_ || destroyed_) return;
    // Accepted drags ask for every position: no rectangle without further messages.
    send_to_drag_source(drag_->source, atoms.xdnd_status,
                        {drag_->accepted ? 3u : 2u, 0, 0,
                         drag_->accepted ? atoms.xdnd_action_copy : xcb_atom_t{XCB_NONE}});
  } else if (event.type == atoms.xdnd_leave) {
    drag_.reset();
    send(FileDropEvent{FileDropEvent::Exited{}});
  } else if (event.type == atoms.xdnd_drop) {
    // The state is copied and cleared before the application hears of the drop, so a nested call
    // finds no drag in progress. The place is that of the last position message.
    const Drag drag = *drag_;
    drag_.reset();
    send(FileDropEvent{FileDropEvent::Submit{drag.position}});
    if (!destroyed_) {
      // The source waits for this before it lets go of the data, so a refused drop is answered as
      // well, with 0 and no action.
      send_to_drag_source(drag.source, atoms.xdnd_finished,
                          {drag.accepted ? 1u : 0u,
                           drag.accepted ? atoms.xdnd_action_copy : xcb_atom_t{XCB_NONE}, 0, 0});
    }
  }
}

// [Drawing]

void X11Window::frame_tick() {
  // Whatever the callback still wants, it asks for again.
  frame_requested_ = false;
  // Returning here leaves present_pending_ and draw_forced_ set, so a frame that could not run
  // does not lose them.
  if (destroyed_ || !request_frame_) return;
  // Both wishes are taken and cleared before the callback runs; what it sets during the call
  // belongs to the next frame.
  const RequestFrameOptions options{std::exchange(present_pending_, false),
                                    std::exchange(draw_forced_, false)};
  auto callback = std::move(request_frame_);
  request_frame_ = nullptr;
  callback(options);
  // A callback that replaced itself keeps its successor.
  if (!request_frame_) request_frame_ = std::move(callback);
}

void X11Window::draw(const davi::scene::Scene& scene) {
  if (destroyed_) return;
  // A window without an alpha channel is drawn opaque, whatever background was asked for.
  const bool transparent = background_ != WindowBackground::Opaque && depth_ == 32;
  // Only what differs from the frame before is drawn again, and a scroll moves the pixels that
  // kept their content: a hover or a wheel step costs its changed rows, not a whole frame.
  if (!xlog::log_if_error(canvas_.draw(scene, transparent))) return;
  frame_drawn_ = true;
  present(canvas_.renderer().changed());
}

// Draws with a renderer of its own, so the canvas and its record of the previous frame stay
// untouched; only the atlas is shared. The image has the window's device size and is drawn opaque.
xstd::Result<RgbaImage> X11Window::render_to_image(const davi::scene::Scene& scene) {
  render::CpuRenderer renderer(atlas_);
  TRY(renderer.resize(geometry_.width, geometry_.height));
  TRY(renderer.draw(scene, false));
  RgbaImage image;
  image.size = {davi::geometry::DevicePixels(renderer.target().width()),
                davi::geometry::DevicePixels(renderer.target().height())};
  image.pixels = renderer.target().pixels();
  return image;
}

// Makes sure that a segment of at least this many bytes is attached on both sides. A larger one is
// kept, so shrinking the window costs nothing, while growth replaces it: 800 by 600 pixels need
// 1,920,000 bytes. On failure shm_ stays empty and present falls back to PutImage.
xstd::Result<void> X11Window::ensure_shm(std::size_t bytes) {
  if (shm_.bytes >= bytes) return {};
  release_shm();
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return xstd::make_error("shmget failed");
  void* data = shmat(id, nullptr, 0);
  // Marked for removal at once: the segment goes when both sides detach, even after a crash.
  shmctl(id, IPC_RMID, nullptr);
  // Checked after the removal mark, so a segment that could not be attached is not left behind in
  // the system.
  if (data == reinterpret_cast<void*>(-1)) return xstd::make_error("shmat failed");
  const xcb_shm_seg_t segment = xcb_generate_id(connection_.xcb());
  // Waits for the answer, because a server on another machine cannot reach our memory and would
  // refuse the later put requests.
  if (xcb_generic_error_t* error = xcb_request_check(
          connection_.xcb(),
          xcb_shm_attach_checked(connection_.xcb(), segment, static_cast<std::uint32_t>(id), 0))) {
    std::free(error);
    shmdt(data);
    return xstd::make_error("the X server cannot attach shared memory");
  }
  shm_ = {segment, id, static_cast<std::uint8_t*>(data), bytes};
  // The new segment holds none of the picture, so present must copy the whole target once.
  shm_filled_ = false;
  return {};
}

// Both sides let go, and as the segment is already marked for removal, its memory is then freed.
// Calling this without a segment does nothing.
void X11Window::release_shm() {
  if (shm_.data == nullptr) return;
  xcb_shm_detach(connection_.xcb(), shm_.segment);
  xcb_flush(connection_.xcb());
  shmdt(shm_.data);
  shm_ = {};
}

// Sends the whole target again, for when the window lost its content although the picture did not
// change.
void X11Window::present() {
  const render::RenderTarget& target = canvas_.target();
  const render::PixelRect whole{0, 0, target.width(), target.height()};
  present(std::span(&whole, 1));
}

namespace {

// RGBA to the server's little-endian BGRA (X ignores the alpha of 24-bit windows).
void to_bgra(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
  // Red and blue change places: the bytes 10, 20, 30, 255 become 30, 20, 10, 255. Alpha is kept
  // for the 32-bit windows that a compositor blends.
  for (std::size_t i = 0; i < pixels * 4; i += 4) {
    out[i] = in[i + 2];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i];
    out[i + 3] = in[i + 3];
  }
}

}  // namespace

// Copies the given rectangles of the canvas to the window. presented_ ends up holding the clipped
// rectangles that were sent, or none; it is cleared first, so changed must not point into it.
void X11Window::present(std::span<const render::PixelRect> changed) {
  presented_.clear();
  if (destroyed_) return;
  const render::RenderTarget& target = canvas_.target();
  const auto width = static_cast<std::uint16_t>(target.width());
  const auto height = static_cast<std::uint16_t>(target.height());
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  bool use_shm = connection_.has_shm() && !shm_failed_;
  // One failure switches this window to PutImage for good, so the attempt and its warning do not
  // come back with each frame.
  if (use_shm) {
    if (auto ready = ensure_shm(bytes); ready.is_err()) {
      kLog.warn("shared memory frames unavailable, using PutImage: {}", ready.error().message());
      shm_failed_ = true;
      use_shm = false;
    }
  }
  // The rest of the window already shows the target: a new picture or a hover sends its own
  // pixels, not the whole window. A new segment holds nothing yet, so it is filled whole.
  const render::PixelRect whole{0, 0, width, height};
  if (use_shm && !shm_filled_) changed = std::span(&whole, 1);
  for (const render::PixelRect& r : changed) {
    // Clipped to the target, since the loops below compute byte offsets straight from these
    // coordinates; what lies wholly outside is dropped.
    const render::PixelRect c{std::max(r.x0, 0), std::max(r.y0, 0),
                              std::min<std::int32_t>(r.x1, width),
                              std::min<std::int32_t>(r.y1, height)};
    if (!c.empty()) presented_.push_back(c);
  }
  if (presented_.empty()) return;
  const std::uint8_t* in = target.pixels().data();
  xcb_connection_t* c = connection_.xcb();
  // Requests are limited in size: PutImage sends bands of rows.
  const std::size_t max_bytes =
      static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
  for (const render::PixelRect& r : presented_) {
    const auto x = static_cast<std::size_t>(r.x0);
    const auto w = static_cast<std::size_t>(r.x1 - r.x0);
    if (use_shm) {
      // The segment mirrors the target, row for row.
      for (auto y = static_cast<std::size_t>(r.y0); y < static_cast<std::size_t>(r.y1); ++y) {
        const std::size_t at = (y * width + x) * 4;
        to_bgra(in + at, shm_.data + at, w);
      }
      // The server is told the full size of the picture in the segment and the part to take.
      // Source and destination offsets are equal, because segment and window share one coordinate
      // system.
      xcb_shm_put_image(c, id_, gc_, width, height, static_cast<std::uint16_t>(r.x0),
                        static_cast<std::uint16_t>(r.y0), static_cast<std::uint16_t>(w),
                        static_cast<std::uint16_t>(r.y1 - r.y0), static_cast<std::int16_t>(r.x0),
                        static_cast<std::int16_t>(r.y0), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                        shm_.segment, 0);
      continue;
    }
    const std::size_t row_bytes = w * 4;
    // The limit counts 4-byte units, less some room for the request header. With a limit of 65535
    // units there are 262076 bytes, so rows of 800 pixels go 81 at a time, and 200 rows take bands
    // of 81, 81 and 38. At least one row is sent, so the loop always advances.
    const std::size_t rows_per_request = std::max<std::size_t>(1, max_bytes / row_bytes);
    // Sized for the largest band of this rectangle and filled anew for each one; xcb has finished
    // with the data when the put call returns.
    staging_.resize(std::min<std::size_t>(rows_per_request, static_cast<std::size_t>(r.y1 - r.y0)) *
                    row_bytes);
    for (std::int32_t row = r.y0; row < r.y1; row += static_cast<std::int32_t>(rows_per_request)) {
      const auto rows = static_cast<std::uint16_t>(
          std::min<std::size_t>(rows_per_request, static_cast<std::size_t>(r.y1 - row)));
      for (std::size_t k = 0; k < rows; ++k) {
        // The rows are packed without gaps, as PutImage expects, although in the target they lie a
        // full window width apart.
        to_bgra(in + ((static_cast<std::size_t>(row) + k) * width + x) * 4,
                staging_.data() + k * row_bytes, w);
      }
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, id_, gc_, static_cast<std::uint16_t>(w), rows,
                    static_cast<std::int16_t>(r.x0), static_cast<std::int16_t>(row), 0, depth_,
                    static_cast<std::uint32_t>(rows * row_bytes), staging_.data());
    }
  }
  // From now on the segment matches the target, and changed rectangles alone are enough.
  if (use_shm) shm_filled_ = true;
  xcb_flush(c);
}

}  // namespace davi_linux::x11

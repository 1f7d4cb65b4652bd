#pragma once
// The X connection shared by the platform and its windows: atoms, extensions, the keyboard
// state and the window registry. Main thread only.

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "davi/platform/keyboard.h"
#include "davi/style/style.h"
#include "xstd/result.h"

struct xcb_cursor_context_t;

namespace davi_linux::x11 {

class X11Window;

struct EventDeleter {
  void operator()(xcb_generic_event_t* event) const noexcept { std::free(event); }
};
using EventPtr = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

struct Atoms {
  xcb_atom_t wm_protocols, wm_delete_window, wm_state, wm_change_state, net_wm_state,
      net_wm_state_maximized_vert, net_wm_state_maximized_horz, net_wm_state_fullscreen,
      net_wm_state_hidden, net_wm_moveresize, net_active_window, net_wm_name, net_wm_pid,
      net_supporting_wm_check, net_workarea, net_wm_window_type, net_wm_window_type_normal,
      net_wm_window_type_dialog, net_wm_window_type_utility, motif_wm_hints, utf8_string, clipboard,
      targets, text_plain_utf8, text_plain, text_uri_list, image_png, davi_selection,
      xkb_rules_names, resource_manager, incr, string, net_wm_cm_s0, xdnd_aware, xdnd_enter,
      xdnd_position, xdnd_status, xdnd_leave, xdnd_drop, xdnd_finished, xdnd_selection,
      xdnd_type_list, xdnd_action_copy;
};

// Selection contents larger than this are refused, read or served, with a WARN.
inline constexpr std::size_t kMaxSelectionBytes = std::size_t{64} << 20;

// A 32-bit client message about `about`, sent to `to` with the event mask `mask` (the root
// window and the substructure masks: to its window manager).
void send_client_message(xcb_connection_t* c, xcb_window_t to, xcb_window_t about,
                         std::uint32_t mask, xcb_atom_t type, std::array<std::uint32_t, 5> data);

// What the keyboard answers for one key press or release.
struct KeyInput {
  std::optional<davi::platform::Keystroke> keystroke;  // none: a key without a name
  bool prefers_text = false;
  bool is_modifier = false;
  bool dead = false;  // a dead key: it types nothing until the next key
  xkb_keysym_t sym = XKB_KEY_NoSymbol;
};

// Releases what the server gave us, in reverse order of creation.
class Connection {
 public:
  static xstd::Result<std::unique_ptr<Connection>> open(const char* display_name,
                                                        bool shared_memory);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* xcb() const noexcept { return xcb_; }
  xcb_screen_t* screen() const noexcept { return screen_; }
  const Atoms& atoms() const noexcept { return atoms_; }
  // A hidden window owning selections and receiving replies to our conversions.
  xcb_window_t utility_window() const noexcept { return utility_window_; }
  bool has_shm() const noexcept { return has_shm_; }
  std::uint8_t xkb_event_base() const noexcept { return xkb_event_base_; }
  float scale_factor() const noexcept { return scale_factor_; }
  // The desktop's double-click time and distance (device pixels), from its settings manager.
  std::chrono::milliseconds double_click_time() const noexcept { return double_click_time_; }
  std::int32_t double_click_distance() const noexcept { return double_click_distance_; }
  std::chrono::nanoseconds refresh_interval() const noexcept { return refresh_interval_; }
  // A window manager announces itself on the root window; without one we place and focus
  // windows ourselves. Read at start-up and again when the root's property changes, so that
  // asking costs no round-trip.
  bool has_window_manager() const noexcept { return has_window_manager_; }
  // A compositor owns the screen's _NET_WM_CM_S selection; only then is alpha shown.
  bool has_compositor();
  // 32-bit TrueColor visual for translucent windows; 0 when the screen has none.
  xcb_visualid_t argb_visual() const noexcept { return argb_visual_; }

  // [Keyboard]
  // Rebuilds the keymap after the server's keyboard changed.
  xstd::Result<void> reload_keymap();
  void update_key_state(std::uint8_t base_mods, std::uint8_t latched_mods, std::uint8_t locked_mods,
                        std::int16_t base_group, std::int16_t latched_group,
                        std::uint8_t locked_group);
  // A key of a core event, read with the modifiers and group of that event's `state`.
  KeyInput key_input(xcb_keycode_t keycode, std::uint16_t state) const;
  // Feeds a pressed key to the compose table: none when no sequence is involved, the empty text
  // while one is being typed or was cancelled, else the composed text.
  std::optional<std::string> compose(xkb_keysym_t sym);
  // What a key types alone or with shift in the active layout; empty when nothing printable.
  std::string key_text(xcb_keycode_t keycode, bool shift) const;
  davi::platform::Modifiers modifiers() const;
  davi::platform::Modifiers modifiers_of(std::uint16_t state) const;
  bool caps_lock() const;
  std::string layout_id() const;
  std::string layout_name() const;
  // A property of the root window changed: refreshes what is kept of it (the keyboard's rules
  // names, the window manager's check window).
  void root_property_changed(xcb_atom_t property);

  // [Windows]
  void add_window(xcb_window_t id, X11Window* window) { windows_[id] = window; }
  void remove_window(xcb_window_t id) { windows_.erase(id); }
  X11Window* window(xcb_window_t id) const;
  const std::unordered_map<xcb_window_t, X11Window*>& windows() const { return windows_; }
  std::optional<xcb_window_t> focused_window;

  // [Cursor] Applied to every window; 0 is the hidden cursor.
  void set_cursor(davi::style::CursorStyle style);
  xcb_cursor_t current_cursor() const noexcept { return current_cursor_; }

  // Events read while waiting for a reply, kept for the run loop in their order.
  std::deque<EventPtr> pending_events;
  // The owner of `selection` converts it to `target` for us; waits at most a second for its
  // answer. Contents sent in increments (INCR) are read part by part; none when they pass
  // kMaxSelectionBytes or a part is `transfer_stall` late (each with a WARN).
  std::optional<std::string> convert_selection(xcb_atom_t selection, xcb_atom_t target,
                                               xcb_timestamp_t time);
  // How long a transfer in increments, read or served, may wait for its next step.
  std::chrono::milliseconds transfer_stall{5000};
  // The largest part one ChangeProperty request may carry here (a quarter of the server's
  // maximum request, at most 1 MiB); larger contents are served in increments.
  std::size_t max_property_part() const;

  xcb_atom_t intern(const char* name) const;
  // The whole of a property (up to a few MiB); empty when absent.
  std::string read_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;

 private:
  Connection() = default;
  xstd::Result<void> init(const char* display_name, bool shared_memory);
  void read_settings();
  void read_window_manager();

  xcb_connection_t* xcb_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int screen_number_ = 0;
  Atoms atoms_{};
  xcb_window_t utility_window_ = 0;
  bool has_shm_ = false;
  std::uint8_t xkb_event_base_ = 0;
  xcb_visualid_t argb_visual_ = 0;
  float scale_factor_ = 1.0f;
  std::chrono::milliseconds double_click_time_{400};
  std::int32_t double_click_distance_ = 4;
  std::chrono::nanoseconds refresh_interval_{16'666'667};
  xkb_context* xkb_context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  xkb_compose_table* compose_table_ = nullptr;
  xkb_compose_state* compose_state_ = nullptr;
  std::int32_t keyboard_device_ = -1;
  // _XKB_RULES_NAMES of the root window: "rules\0model\0layouts\0variants\0options".
  std::string rules_names_;
  bool has_window_manager_ = false;
  std::unordered_map<xcb_window_t, X11Window*> windows_;
  xcb_cursor_context_t* cursor_context_ = nullptr;
  std::unordered_map<int, xcb_cursor_t> cursors_;
  xcb_cursor_t current_cursor_ = 0;
  std::optional<davi::style::CursorStyle> cursor_style_;
};

}  // namespace davi_linux::x11

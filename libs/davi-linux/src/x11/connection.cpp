/*
 * Sets up and holds the X display connection, together with the state derived from it: atoms,
 * keymap, compose table, settings and cursors. open runs init, which must find the screen and
 * intern the atoms before it reads properties, and load the keymap before it selects keyboard
 * events. Afterwards state_ follows the server through update_key_state, while key_input turns a
 * key code and event state into a named keystroke and its text. convert_selection fetches
 * selection contents synchronously and parks unrelated events in pending_events for the run loop.
 */
#include "x11/connection.h"

#include <poll.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb_cursor.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "x11/xkb_include.h"
#include "x11/xsettings.h"
#include "x11/x11_log.h"
#include "xlog/log.h"

namespace davi_linux::x11 {

namespace {

using detail::kLog;

// Properties we read are small (keymap names, settings); anything larger is refused.
constexpr std::uint32_t kMaxPropertyWords = 1u << 20;

// xcb allocates replies with malloc and leaves them to the caller, so they need free rather than
// delete.
template <typename Reply>
struct FreeReply {
  void operator()(Reply* reply) const noexcept { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

// Finds the Xft.dpi line in the resource database text and returns its value. "Xft.dpi:\t144"
// gives 144, since strtof skips the leading blanks.
std::optional<float> xft_dpi(std::string_view resources) {
  constexpr std::string_view kKey = "Xft.dpi:";
  for (std::size_t at = 0; at < resources.size();) {
    const std::size_t end = std::min(resources.find('\n', at), resources.size());
    const std::string_view line = resources.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    // The copy supplies the terminating NUL that strtof needs; a view into the middle of the text
    // has none.
    const std::string value(line.substr(kKey.size()));
    char* parsed_end = nullptr;
    const float dpi = std::strtof(value.c_str(), &parsed_end);
    // A value that does not parse, or lies outside 48 to 960, does not end the search: a later
    // matching line may still be used. NaN fails both comparisons.
    if (parsed_end != value.c_str() && dpi >= 48.0f && dpi <= 960.0f) return dpi;
  }
  return std::nullopt;
}

// The first range also holds Caps Lock, Control, Meta, Alt and Super, and the second holds the
// level and group shifts such as AltGr. Mode_switch and Num_Lock lie outside both and are tested
// separately.
bool is_modifier_sym(xkb_keysym_t sym) {
  return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) ||
         (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) ||
         sym == XKB_KEY_Mode_switch || sym == XKB_KEY_Num_Lock;
}

// Names of keys that type nothing printable, as key bindings spell them.
std::optional<std::string_view> named_key(xkb_keysym_t sym) {
  // Keypad navigation keys share the names of their main counterparts, so a binding for "home"
  // matches both. ISO_Left_Tab is what Shift+Tab commonly produces, and it must still be called
  // "tab".
  switch (sym) {
    case XKB_KEY_BackSpace:
      return "backspace";
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
      return "tab";
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
      return "enter";
    case XKB_KEY_Escape:
      return "escape";
    case XKB_KEY_space:
      return "space";
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior:
      return "pageup";
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next:
      return "pagedown";
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
      return "end";
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
      return "home";
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
      return "left";
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
      return "up";
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
      return "right";
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
      return "down";
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert:
      return "insert";
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
      return "delete";
    case XKB_KEY_Menu:
      return "menu";
    case XKB_KEY_XF86Back:
      return "back";
    case XKB_KEY_XF86Forward:
      return "forward";
    default:
      break;
  }
  static constexpr std::array<std::string_view, 24> kFunctionKeys = {
      "f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",  "f8",  "f9",  "f10", "f11", "f12",
      "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24"};
  // The function keysyms are consecutive, so the distance from F1 is the array index: F5 gives 4,
  // hence "f5".
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return kFunctionKeys[sym - XKB_KEY_F1];
  return std::nullopt;
}

// The spacing character a dead key stands for.
std::optional<std::string_view> dead_key_text(xkb_keysym_t sym) {
  // Callers also use the empty result as the test for "not a dead key".
  switch (sym) {
    case XKB_KEY_dead_grave:
      return "`";
    case XKB_KEY_dead_acute:
      return "\u00b4";
    case XKB_KEY_dead_circumflex:
      return "^";
    case XKB_KEY_dead_tilde:
      return "~";
    case XKB_KEY_dead_macron:
      return "\u00af";
    case XKB_KEY_dead_breve:
      return "\u02d8";
    case XKB_KEY_dead_abovedot:
      return "\u02d9";
    case XKB_KEY_dead_diaeresis:
      return "\u00a8";
    case XKB_KEY_dead_abovering:
      return "\u00b0";
    case XKB_KEY_dead_doubleacute:
      return "\u02dd";
    case XKB_KEY_dead_caron:
      return "\u02c7";
    case XKB_KEY_dead_cedilla:
      return "\u00b8";
    case XKB_KEY_dead_ogonek:
      return "\u02db";
    default:
      return std::nullopt;
  }
}

// Judges text by its first character. Ctrl+A yields byte 0x01 and is refused; a space passes, and
// so does U+00A0 (C2 A0), the first character after the C1 range. Empty text is not printable.
bool printable(std::string_view text) {
  if (text.empty()) return false;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x20 || c == 0x7f) return false;
  // C1 controls: U+0080..U+009F are 0xC2 0x80..0x9F in UTF-8.
  return !(c == 0xc2 && text.size() > 1 && static_cast<unsigned char>(text[1]) <= 0x9f);
}

// The length xkbcommon returns includes the terminating NUL, so 1 or less means the keysym has no
// text or did not fit.
std::string utf8_of(xkb_keysym_t sym) {
  std::array<char, 16> buffer{};
  const int n = xkb_keysym_to_utf8(sym, buffer.data(), buffer.size());
  return n > 1 ? std::string(buffer.data()) : std::string();
}

// Lets key_input return early without leaking its scratch states.
struct StateDeleter {
  void operator()(xkb_state* state) const noexcept { xkb_state_unref(state); }
};

// Core event state bits: the eight modifiers, then the group in bits 13-14.
constexpr std::uint16_t kModMask = 0xff;
constexpr std::uint16_t kShiftMask = XCB_MOD_MASK_SHIFT;
// Shift is left out because shifted text is ordinary typing. Text typed with one of these held
// must first be compared with the text typed without them.
constexpr std::uint16_t kTextChangingMods =
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

// A state of 0x2004, Control in the second group, gives (0x2004 >> 13) & 3 = 1.
std::uint32_t group_of(std::uint16_t state) {
  return (state >> 13) & 3u;
}

}  // namespace

// Sends a 32-bit client message to one window about another, which may differ: window manager
// requests, for example, go to the root window but name the window concerned. The flush makes it
// leave at once instead of waiting in the output buffer.
void send_client_message(xcb_connection_t* c, xcb_window_t to, xcb_window_t about,
                         std::uint32_t mask, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = about;
  message.type = type;
  for (std::size_t i = 0; i < data.size(); ++i) message.data.data32[i] = data[i];
  xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(&message));
  xcb_flush(c);
}

// If init fails, the half-built object is destroyed on return. The destructor therefore has to
// cope with handles that were not created yet.
xstd::Result<std::unique_ptr<Connection>> Connection::open(const char* display_name,
                                                           bool shared_memory) {
  std::unique_ptr<Connection> connection(new Connection());
  TRY(connection->init(display_name, shared_memory));
  return connection;
}

// The steps depend on each other: the screen gives the root window, the atoms name the properties
// read at the end, and reload_keymap supplies the device id used to select keyboard events. A
// missing compose table or cursor context is tolerated; failures of the connection, screen, atoms
// or keymap are returned as errors.
xstd::Result<void> Connection::init(const char* display_name, bool shared_memory) {
  xcb_ = xcb_connect(display_name, &screen_number_);
  // xcb_connect returns an object even when it fails, so the error has to be asked for. That
  // object still needs xcb_disconnect, which the destructor calls.
  if (xcb_connection_has_error(xcb_) != 0) {
    return xstd::make_error(
        std::string("cannot connect to the X display ") +
        (display_name != nullptr
             ? display_name
             : (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(DISPLAY unset)")));
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(xcb_));
  // The roots form a list without random access, so the default screen is reached by stepping to
  // its number.
  for (int i = 0; i < screen_number_ && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return xstd::make_error("the X display has no screen");
  screen_ = it.data;

  // Pairs each atom field with its name. The array size must match the entries: a surplus slot
  // would hold a null field pointer, which the reply loop writes through. The single null name
  // marks the compositor atom, whose name depends on the screen number.
  const std::array<std::pair<xcb_atom_t*, const char*>, 43> names = {{
      {&atoms_.wm_protocols, "WM_PROTOCOLS"},
      {&atoms_.wm_delete_window, "WM_DELETE_WINDOW"},
      {&atoms_.wm_state, "WM_STATE"},
      {&atoms_.wm_change_state, "WM_CHANGE_STATE"},
      {&atoms_.net_wm_state, "_NET_WM_STATE"},
      {&atoms_.net_wm_state_maximized_vert, "_NET_WM_STATE_MAXIMIZED_VERT"},
      {&atoms_.net_wm_state_maximized_horz, "_NET_WM_STATE_MAXIMIZED_HORZ"},
      {&atoms_.net_wm_state_fullscreen, "_NET_WM_STATE_FULLSCREEN"},
      {&atoms_.net_wm_state_hidden, "_NET_WM_STATE_HIDDEN"},
      {&atoms_.net_wm_moveresize, "_NET_WM_MOVERESIZE"},
      {&atoms_.net_active_window, "_NET_ACTIVE_WINDOW"},
      {&atoms_.net_wm_name, "_NET_WM_NAME"},
      {&atoms_.net_wm_pid, "_NET_WM_PID"},
      {&atoms_.net_supporting_wm_check, "_NET_SUPPORTING_WM_CHECK"},
      {&atoms_.net_workarea, "_NET_WORKAREA"},
      {&atoms_.net_wm_window_type, "_NET_WM_WINDOW_TYPE"},
      {&atoms_.net_wm_window_type_normal, "_NET_WM_WINDOW_TYPE_NORMAL"},
      {&atoms_.net_wm_window_type_dialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
      {&atoms_.net_wm_window_type_utility, "_NET_WM_WINDOW_TYPE_UTILITY"},
      {&atoms_.motif_wm_hints, "_MOTIF_WM_HINTS"},
      {&atoms_.utf8_string, "UTF8_STRING"},
      {&atoms_.clipboard, "CLIPBOARD"},
      {&atoms_.targets, "TARGETS"},
      {&atoms_.text_plain_utf8, "text/plain;charset=utf-8"},
      {&atoms_.text_plain, "text/plain"},
      {&atoms_.text_uri_list, "text/uri-list"},
      {&atoms_.image_png, "image/png"},
      {&atoms_.davi_selection, "DAVI_SELECTION"},
      {&atoms_.xkb_rules_names, "_XKB_RULES_NAMES"},
      {&atoms_.resource_manager, "RESOURCE_MANAGER"},
      {&atoms_.incr, "INCR"},
      {&atoms_.string, "STRING"},
      {&atoms_.net_wm_cm_s0, nullptr},
      {&atoms_.xdnd_aware, "XdndAware"},
      {&atoms_.xdnd_enter, "XdndEnter"},
      {&atoms_.xdnd_position, "XdndPosition"},
      {&atoms_.xdnd_status, "XdndStatus"},
      {&atoms_.xdnd_leave, "XdndLeave"},
      {&atoms_.xdnd_drop, "XdndDrop"},
      {&atoms_.xdnd_finished, "XdndFinished"},
      {&atoms_.xdnd_selection, "XdndSelection"},
      {&atoms_.xdnd_type_list, "XdndTypeList"},
      {&atoms_.xdnd_action_copy, "XdndActionCopy"},
  }};
  std::vector<xcb_intern_atom_cookie_t> cookies;
  const std::string cm_name = "_NET_WM_CM_S" + std::to_string(screen_number_);
  // The requests are all sent before the first reply is awaited, so interning costs about one
  // round trip instead of one per atom.
  for (const auto& [atom, name] : names) {
    const char* n = name != nullptr ? name : cm_name.c_str();
    cookies.push_back(xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(std::strlen(n)), n));
  }
  // cookies was filled in the order of names, so the same index belongs to the same atom.
  for (std::size_t i = 0; i < names.size(); ++i) {
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb_, cookies[i], nullptr));
    if (!reply) return xstd::make_error("cannot intern the X atoms");
    *names[i].first = reply->atom;
  }

  // Shared memory for frames, unless the server is remote.
  if (shared_memory) {
    ReplyPtr<xcb_shm_query_version_reply_t> shm(
        xcb_shm_query_version_reply(xcb_, xcb_shm_query_version(xcb_), nullptr));
    has_shm_ = shm != nullptr;
  }

  // This has to succeed before the other xkb_x11 calls are used. The event base is kept because
  // XKB events have no fixed number; the server assigns it.
  if (xkb_x11_setup_xkb_extension(
          xcb_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkb_event_base_, nullptr) == 0) {
    return xstd::make_error("the X server has no XKB extension");
  }
  xkb_context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (xkb_context_ == nullptr) return xstd::make_error("cannot create an xkbcommon context");
  TRY(reload_keymap());
  // Dead keys and compose sequences of the user's locale; typing works without them.
  const char* locale = std::getenv("LC_ALL");
  // Follows the usual precedence of LC_ALL, LC_CTYPE, then LANG, with an empty variable counted as
  // unset. The C and POSIX locales are replaced as well, so dead keys still compose for users
  // without a locale set.
  if (locale == nullptr || *locale == '\0') locale = std::getenv("LC_CTYPE");
  if (locale == nullptr || *locale == '\0') locale = std::getenv("LANG");
  if (locale == nullptr || *locale == '\0' || std::string_view(locale) == "C" ||
      std::string_view(locale) == "POSIX")
    locale = "en_US.UTF-8";
  compose_table_ =
      xkb_compose_table_new_from_locale(xkb_context_, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
  // With no table, compose_state_ is not created, and compose then reports that no key belongs to
  // a sequence.
  if (compose_table_ != nullptr)
    compose_state_ = xkb_compose_state_new(compose_table_, XKB_COMPOSE_STATE_NO_FLAGS);
  // Held keys repeat as presses only, without releases in between.
  xcb_discard_reply(
      xcb_, xcb_xkb_per_client_flags(xcb_, XCB_XKB_ID_USE_CORE_KBD,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0)
                .sequence);
  // A new keyboard or a changed map makes the loaded keymap stale, which is what reload_keymap is
  // for; state changes supply the values update_key_state takes.
  constexpr std::uint16_t kEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                    XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  constexpr std::uint16_t kMapParts =
      XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
      XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
      XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  // State changes of the modifiers and the group only: the state also holds the pointer buttons,
  // and a notification for every click is work for nothing.
  constexpr std::uint16_t kStateParts =
      XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
      XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
      XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
  xcb_xkb_select_events_details_t details{};
  constexpr std::uint16_t kNewKeyboardParts =
      XCB_XKB_NKN_DETAIL_KEYCODES | XCB_XKB_NKN_DETAIL_GEOMETRY | XCB_XKB_NKN_DETAIL_DEVICE_ID;
  // The "affect" field names the bits to change and the details field gives their new values. The
  // same mask in both turns exactly those bits on.
  details.affectNewKeyboard = kNewKeyboardParts;
  details.newKeyboardDetails = kNewKeyboardParts;
  details.affectState = kStateParts;
  details.stateDetails = kStateParts;
  xcb_xkb_select_events_aux(xcb_, static_cast<xcb_xkb_device_spec_t>(keyboard_device_), kEvents,
                            0, 0, kMapParts, kMapParts, &details);

  // The 32-bit visual for translucent windows.
  for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screen_); depths.rem > 0;
       xcb_depth_next(&depths)) {
    // A depth of 32 leaves 8 bits beside the usual 24 of colour, which compositors read as alpha.
    // TrueColor is required so that pixel values encode colours directly, without a colour map.
    if (depths.data->depth != 32) continue;
    for (xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data);
         visuals.rem > 0; xcb_visualtype_next(&visuals)) {
      if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
        argb_visual_ = visuals.data->visual_id;
        break;
      }
    }
  }

  // An input-only 1×1 window that is not mapped here. It owns our selections and receives
  // converted ones; property events are selected because incremental transfers signal each part
  // through them.
  utility_window_ = xcb_generate_id(xcb_);
  const std::uint32_t utility_events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, utility_window_, screen_->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                    &utility_events);
  // Resource changes (Xft.dpi) arrive as property changes of the root window.
  const std::uint32_t root_events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(xcb_, screen_->root, XCB_CW_EVENT_MASK, &root_events);

  // Without a cursor context, set_cursor cannot load themed cursors and windows fall back to the
  // inherited one.
  if (xcb_cursor_context_new(xcb_, screen_, &cursor_context_) < 0) cursor_context_ = nullptr;
  // The remaining reads need screen_ and the atoms, so they cannot move further up.
  read_settings();
  rules_names_ = read_property(screen_->root, atoms_.xkb_rules_names, atoms_.string);
  read_window_manager();
  xcb_flush(xcb_);
  return {};
}

// Resources that live on the server are released before xcb_disconnect, since their requests need
// the connection. The null checks matter because open also destroys connections whose init stopped
// partway.
Connection::~Connection() {
  for (const auto& [style, cursor] : cursors_) {
    if (cursor != XCB_NONE) xcb_free_cursor(xcb_, cursor);
  }
  if (cursor_context_ != nullptr) xcb_cursor_context_free(cursor_context_);
  if (compose_state_ != nullptr) xkb_compose_state_unref(compose_state_);
  if (compose_table_ != nullptr) xkb_compose_table_unref(compose_table_);
  if (state_ != nullptr) xkb_state_unref(state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (xkb_context_ != nullptr) xkb_context_unref(xkb_context_);
  if (xcb_ != nullptr) {
    if (utility_window_ != 0) xcb_destroy_window(xcb_, utility_window_);
    xcb_disconnect(xcb_);
  }
}

// Reads scale, double-click thresholds and refresh interval. Each source is optional, and a
// missing or implausible click or refresh value leaves the field as it was.
void Connection::read_settings() {
  const std::string resources =
      read_property(screen_->root, atoms_.resource_manager, XCB_ATOM_STRING);
  // 96 dpi counts as a scale of 1, so 144 dpi gives 1.5. Without a usable Xft.dpi the scale is
  // exactly 1.
  scale_factor_ = xft_dpi(resources).value_or(96.0f) / 96.0f;

  // A settings manager (GNOME, Xfce…) publishes the double-click thresholds.
  const std::string manager_name = "_XSETTINGS_S" + std::to_string(screen_number_);
  ReplyPtr<xcb_get_selection_owner_reply_t> manager(xcb_get_selection_owner_reply(
      xcb_, xcb_get_selection_owner(xcb_, intern(manager_name.c_str())), nullptr));
  // The settings are a property on the window that owns the manager selection, so without an owner
  // there is nothing to read.
  if (manager && manager->owner != XCB_NONE) {
    const xcb_atom_t settings_atom = intern("_XSETTINGS_SETTINGS");
    const auto settings =
        parse_xsettings_integers(read_property(manager->owner, settings_atom, settings_atom));
    if (const auto time = settings.find("Net/DoubleClickTime");
        time != settings.end() && time->second > 0) {
      double_click_time_ = std::chrono::milliseconds(time->second);
    }
    // Zero is accepted here, unlike for the time: a distance of 0 is usable, but a time of 0 would
    // make double clicks impossible.
    if (const auto distance = settings.find("Net/DoubleClickDistance");
        distance != settings.end() && distance->second >= 0) {
      double_click_distance_ = distance->second;
    }
  }

  // The refresh rate of the first active CRTC's mode; Xvfb and some drivers report none.
  ReplyPtr<xcb_randr_get_screen_resources_current_reply_t> resources_reply(
      xcb_randr_get_screen_resources_current_reply(
          xcb_, xcb_randr_get_screen_resources_current(xcb_, screen_->root), nullptr));
  if (!resources_reply) return;
  const xcb_randr_mode_info_t* modes =
      xcb_randr_get_screen_resources_current_modes(resources_reply.get());
  const int mode_count = xcb_randr_get_screen_resources_current_modes_length(resources_reply.get());
  const xcb_randr_crtc_t* crtcs =
      xcb_randr_get_screen_resources_current_crtcs(resources_reply.get());
  const int crtc_count = xcb_randr_get_screen_resources_current_crtcs_length(resources_reply.get());
  for (int c = 0; c < crtc_count; ++c) {
    ReplyPtr<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
        xcb_, xcb_randr_get_crtc_info(xcb_, crtcs[c], resources_reply->config_timestamp), nullptr));
    // A CRTC without a mode drives no output, so the search goes on to the next one.
    if (!crtc || crtc->mode == XCB_NONE) continue;
    for (int m = 0; m < mode_count; ++m) {
      if (modes[m].id != crtc->mode || modes[m].htotal == 0 || modes[m].vtotal == 0) continue;
      // The dot clock divided by the pixels of a full frame, blanking included: 148,500,000 /
      // (2200 × 1125) is 60 Hz, stored below as 16,666,666 ns. The zero checks above protect this
      // division.
      const double hz = static_cast<double>(modes[m].dot_clock) /
                        (static_cast<double>(modes[m].htotal) * modes[m].vtotal);
      // A rate outside 20 to 500 Hz is taken as unreliable and the search continues.
      if (hz >= 20.0 && hz <= 500.0) {
        refresh_interval_ = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / hz));
        return;
      }
    }
  }
}

// The property holds one window id, so 4 bytes or more mean that a window manager has announced
// itself. The id itself is not used.
void Connection::read_window_manager() {
  const std::string check =
      read_property(screen_->root, atoms_.net_supporting_wm_check, XCB_ATOM_WINDOW);
  has_window_manager_ = check.size() >= 4;
}

// Refreshes the cached value that belongs to the changed root property; other properties are
// ignored. layout_id reads rules_names_, so a missed update would leave it naming the old layouts.
void Connection::root_property_changed(xcb_atom_t property) {
  if (property == atoms_.xkb_rules_names) {
    rules_names_ = read_property(screen_->root, atoms_.xkb_rules_names, atoms_.string);
  } else if (property == atoms_.net_supporting_wm_check) {
    read_window_manager();
  }
}

// By convention a compositor owns the _NET_WM_CM_Sn selection of its screen. The server is asked
// on each call because compositors can start and stop at run time.
bool Connection::has_compositor() {
  ReplyPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      xcb_, xcb_get_selection_owner(xcb_, atoms_.net_wm_cm_s0), nullptr));
  return owner && owner->owner != XCB_NONE;
}

// Waits for a round trip, so it suits rare names; frequent ones belong in the table in init. The
// atom is created if it does not exist yet, and XCB_NONE means the request failed.
xcb_atom_t Connection::intern(const char* name) const {
  ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      xcb_, xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr));
  return reply ? reply->atom : XCB_NONE;
}

// Returns the raw bytes of a property, or an empty string when it is absent, has another type or
// cannot be read. Callers therefore cannot tell an empty property from a missing one.
std::string Connection::read_property(xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type) const {
  // The length is counted in 32-bit words, so the limit allows up to 4 MiB.
  ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      xcb_, xcb_get_property(xcb_, 0, window, property, type, 0, kMaxPropertyWords), nullptr));
  if (!reply || reply->type == XCB_NONE) return {};
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  // The explicit length matters: values such as the XKB rule names contain NULs, at which a plain
  // C string would stop.
  return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// The server states its limit in 4-byte words. Taking that number as bytes uses a quarter of it
// and leaves ample room for the request header: 65,535 words (262,140 bytes) give parts of 65,535
// bytes. The clamp keeps parts between 1 KiB and 1 MiB.
std::size_t Connection::max_property_part() const {
  const std::size_t words = xcb_get_maximum_request_length(xcb_);
  return std::clamp<std::size_t>(words, 1024, std::size_t{1} << 20);  // a quarter, in bytes
}

namespace {

// Waits for the first event that `wanted` accepts, keeping the others for the run loop; null
// when `deadline` passes or the connection fails.
template <typename Wanted>
EventPtr wait_for_event(Connection& connection, std::chrono::steady_clock::time_point deadline,
                        Wanted wanted) {
  xcb_connection_t* c = connection.xcb();
  while (true) {
    // xcb's own queue must be emptied before sleeping: events already read from the socket would
    // not wake poll.
    while (EventPtr event{xcb_poll_for_event(c)}) {
      if (wanted(*event)) return event;
      connection.pending_events.push_back(std::move(event));
    }
    if (xcb_connection_has_error(c) != 0) return nullptr;
    // Rounding up keeps a remainder such as 0.4 ms from becoming 0, which would end the wait
    // before the deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return nullptr;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    // The result is not needed. After data, a timeout or a signal, the loop checks events, errors
    // and the deadline again.
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

// The view points into the reply and is valid only as long as the reply lives.
std::string_view property_bytes(const xcb_get_property_reply_t& reply) {
  return {static_cast<const char*>(xcb_get_property_value(&reply)),
          static_cast<std::size_t>(xcb_get_property_value_length(&reply))};
}

void refuse_too_large() {
  kLog.warn("clipboard contents larger than {} MiB are refused", kMaxSelectionBytes >> 20);
}

}  // namespace

// Asks the owner of a selection to convert it to target and waits for the contents, which arrive
// through the davi_selection property of the utility window. Returns nothing on refusal, timeout,
// oversize or a lost connection. An empty string is a successful answer.
std::optional<std::string> Connection::convert_selection(xcb_atom_t selection, xcb_atom_t target,
                                                         xcb_timestamp_t time) {
  constexpr std::chrono::milliseconds kTimeout{1000};
  // Whole contents up to the limit, and a word more to see that they pass it.
  constexpr std::uint32_t kReadWords = kMaxSelectionBytes / 4 + 1;
  // Removes leftovers of an earlier conversion, so that old contents cannot be mistaken for the
  // new answer.
  xcb_delete_property(xcb_, utility_window_, atoms_.davi_selection);
  xcb_convert_selection(xcb_, utility_window_, selection, target, atoms_.davi_selection, time);
  xcb_flush(xcb_);
  const EventPtr answer = wait_for_event(
      *this, std::chrono::steady_clock::now() + kTimeout, [&](const xcb_generic_event_t& event) {
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        // The top bit marks events made with SendEvent, which is how owners deliver this answer;
        // without the mask the comparison would fail.
        return (event.response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
               notify.requestor == utility_window_ && notify.selection == selection;
      });
  if (!answer) {
    if (xcb_connection_has_error(xcb_) == 0) kLog.warn("the selection's owner did not answer");
    return std::nullopt;
  }
  // The owner answered but cannot supply this target. That is a normal outcome, so nothing is
  // logged.
  if (reinterpret_cast<const xcb_selection_notify_event_t&>(*answer).property == XCB_NONE)
    return std::nullopt;
  const auto take_property = [&] {
    // Deleting it (when read whole) tells an owner sending increments to send the next part.
    return ReplyPtr<xcb_get_property_reply_t>(xcb_get_property_reply(
        xcb_,
        xcb_get_property(xcb_, 1, utility_window_, atoms_.davi_selection, XCB_GET_PROPERTY_TYPE_ANY,
                         0, kReadWords),
        nullptr));
  };
  ReplyPtr<xcb_get_property_reply_t> reply = take_property();
  if (!reply) return std::nullopt;
  if (reply->type != atoms_.incr) {
    const std::string_view bytes = property_bytes(*reply);
    // bytes_after counts what did not fit in the read. The read ends one word past the limit, so
    // contents slightly too large can arrive whole and need the size check as well.
    if (reply->bytes_after > 0 || bytes.size() > kMaxSelectionBytes) {
      refuse_too_large();
      return std::nullopt;
    }
    return std::string(bytes);
  }

  // In increments: each new value of the property is the next part; an empty one ends them.
  std::string contents;
  // An INCR property carries a size estimate in place of contents. It allows an early refusal and
  // one allocation up front, but it is not relied on: the loop below checks the real total again.
  if (const std::string_view hint = property_bytes(*reply); hint.size() >= 4) {
    std::uint32_t size = 0;
    std::memcpy(&size, hint.data(), 4);
    if (size > kMaxSelectionBytes) {
      refuse_too_large();
      return std::nullopt;
    }
    contents.reserve(size);
  }
  xcb_flush(xcb_);
  while (true) {
    // The deadline is renewed for each part, so it limits the owner's silence and not the length
    // of the whole transfer.
    const EventPtr part = wait_for_event(
        *this, std::chrono::steady_clock::now() + transfer_stall,
        [&](const xcb_generic_event_t& event) {
          const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
          // Our own deletions also produce property events, with the state DELETE, and must not
          // count as parts. The notice for the INCR announcement itself precedes the selection
          // answer, so the first wait has already set it aside.
          return (event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                 notify.window == utility_window_ && notify.atom == atoms_.davi_selection &&
                 notify.state == XCB_PROPERTY_NEW_VALUE;
        });
    if (!part) {
      if (xcb_connection_has_error(xcb_) == 0)
        kLog.warn("the clipboard's owner stopped sending its contents ({} bytes read); dropped",
                  contents.size());
      return std::nullopt;
    }
    reply = take_property();
    if (!reply) return std::nullopt;
    const std::string_view bytes = property_bytes(*reply);
    // Only a truly empty value ends the transfer. With bytes_after set, the value was not read
    // whole and falls to the size check.
    if (bytes.empty() && reply->bytes_after == 0) return contents;
    if (reply->bytes_after > 0 || contents.size() + bytes.size() > kMaxSelectionBytes) {
      refuse_too_large();
      return std::nullopt;
    }
    contents.append(bytes);
  }
}

// Null means the id is not one of our registered windows. ClipboardServer::finish relies on this
// to leave our own windows' event masks alone.
X11Window* Connection::window(xcb_window_t id) const {
  const auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : found->second;
}

// [Keyboard]

xstd::Result<void> Connection::reload_keymap() {
  keyboard_device_ = xkb_x11_get_core_keyboard_device_id(xcb_);
  if (keyboard_device_ < 0) return xstd::make_error("the X server has no core keyboard");
  // The new keymap and state are both built before the old ones are released, so a failure here
  // leaves the previous pair usable.
  xkb_keymap* keymap = xkb_x11_keymap_new_from_device(xkb_context_, xcb_, keyboard_device_,
                                                      XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return xstd::make_error("cannot read the keyboard map");
  xkb_state* state = xkb_x11_state_new_from_device(keymap, xcb_, keyboard_device_);
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    return xstd::make_error("cannot read the keyboard state");
  }
  if (state_ != nullptr) xkb_state_unref(state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
  return {};
}

// Copies the modifiers and groups reported by the server into state_. Since the server has already
// worked out latches and locks, key presses must not also be fed into this state, or they would
// count twice.
void Connection::update_key_state(std::uint8_t base_mods, std::uint8_t latched_mods,
                                  std::uint8_t locked_mods, std::int16_t base_group,
                                  std::int16_t latched_group, std::uint8_t locked_group) {
  xkb_state_update_mask(state_, base_mods, latched_mods, locked_mods,
                        static_cast<xkb_layout_index_t>(base_group),
                        static_cast<xkb_layout_index_t>(latched_group), locked_group);
}

// Feeds one key to the compose sequence. No value means the key is not part of a sequence and
// should be handled normally; an empty string means it was consumed without text; otherwise the
// string is the composed text. Dead acute followed by "e" returns an empty string and then "é".
std::optional<std::string> Connection::compose(xkb_keysym_t sym) {
  // Modifier keysyms are ignored by xkbcommon, so pressing Shift in the middle of a sequence does
  // not break it.
  if (compose_state_ == nullptr ||
      xkb_compose_state_feed(compose_state_, sym) != XKB_COMPOSE_FEED_ACCEPTED)
    return std::nullopt;
  switch (xkb_compose_state_get_status(compose_state_)) {
    case XKB_COMPOSE_COMPOSING:
      return std::string();
    // The key that broke the sequence is consumed along with it. The reset lets the next key start
    // afresh.
    case XKB_COMPOSE_CANCELLED:
      xkb_compose_state_reset(compose_state_);
      return std::string();
    case XKB_COMPOSE_COMPOSED: {
      std::array<char, 64> text{};
      xkb_compose_state_get_utf8(compose_state_, text.data(), text.size());
      xkb_compose_state_reset(compose_state_);
      return std::string(text.data());
    }
    case XKB_COMPOSE_NOTHING:
      break;
  }
  return std::nullopt;
}

// The modifiers in force now, according to state_, whereas modifiers_of reads those recorded in an
// event. The lookup returns -1 for a modifier the keymap lacks, hence the comparison with 0.
davi::platform::Modifiers Connection::modifiers() const {
  const auto active = [&](const char* name) {
    return xkb_state_mod_name_is_active(state_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  davi::platform::Modifiers m;
  m.control = active(XKB_MOD_NAME_CTRL);
  m.alt = active(XKB_MOD_NAME_ALT);
  m.shift = active(XKB_MOD_NAME_SHIFT);
  m.platform = active(XKB_MOD_NAME_LOGO);
  return m;
}

// Works on the core event bits, where Mod1 and Mod4 are Alt and Super by convention. Using the
// event's own state keeps a keystroke right even when state_ has moved on since.
davi::platform::Modifiers Connection::modifiers_of(std::uint16_t state) const {
  davi::platform::Modifiers m;
  m.control = (state & XCB_MOD_MASK_CONTROL) != 0;
  m.alt = (state & XCB_MOD_MASK_1) != 0;
  m.shift = (state & XCB_MOD_MASK_SHIFT) != 0;
  m.platform = (state & XCB_MOD_MASK_4) != 0;
  return m;
}

// Tests the locked component, so merely holding the modifier does not count as Caps Lock being on.
bool Connection::caps_lock() const {
  return xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
}

// Works out what a key is called and what it types under the given event state. Two scratch states
// are used, so state_ is left untouched and hypothetical states can be asked about, as key_text
// does. A modifier or a key without a usable name returns without a keystroke; sym is still set
// then.
KeyInput Connection::key_input(xcb_keycode_t keycode, std::uint16_t state) const {
  KeyInput input;
  const std::unique_ptr<xkb_state, StateDeleter> with_mods(xkb_state_new(keymap_));
  const std::unique_ptr<xkb_state, StateDeleter> plain(xkb_state_new(keymap_));
  if (!with_mods || !plain) return input;
  const std::uint32_t group = group_of(state);
  // Event bits do not tell held modifiers from locked ones, so the locks come from state_ and are
  // removed from the held set. With state 0x11 and Num Lock (0x10) locked, Shift (0x01) is passed
  // as held and 0x10 as locked.
  const std::uint32_t locked = xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED);
  xkb_state_update_mask(with_mods.get(), state & kModMask & ~locked, 0, locked, 0, 0, group);
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(with_mods.get(), keycode);
  input.sym = sym;
  if (is_modifier_sym(sym)) {
    input.is_modifier = true;
    return input;
  }
  davi::platform::Keystroke keystroke;
  keystroke.modifiers = modifiers_of(state);

  // What the key types.
  if (const auto dead = dead_key_text(sym)) {
    // A dead key has no text of its own in the keymap, so its spacing form stands in, and the flag
    // tells the caller that a sequence may be starting.
    keystroke.key_char = std::string(*dead);
    input.prefers_text = true;
    input.dead = true;
  } else {
    std::array<char, 64> text{};
    xkb_state_key_get_utf8(with_mods.get(), keycode, text.data(), text.size());
    // Ctrl+A produces a control character here, so key_char stays unset and the keystroke carries
    // just its name.
    if (printable(text.data())) {
      keystroke.key_char = std::string(text.data());
      if ((state & kTextChangingMods) != 0) {
        // Control, Alt, Super or AltGr held: the text is a choice of theirs when it differs from
        // what the key types without them.
        xkb_state_update_mask(plain.get(), state & kModMask & ~kTextChangingMods & ~locked, 0,
                              locked, 0, 0, group);
        std::array<char, 64> without{};
        xkb_state_key_get_utf8(plain.get(), keycode, without.data(), without.size());
        // On a German layout AltGr+Q types "@" but Q alone types "q", so the text is preferred.
        // Alt+A types "a" both ways and remains a key combination.
        input.prefers_text = std::strcmp(text.data(), without.data()) != 0;
      }
    }
  }

  // The key's name.
  const xkb_layout_index_t layout = xkb_state_key_get_layout(with_mods.get(), keycode);
  const xkb_keysym_t* level0 = nullptr;
  // Level 0 is the symbol without Shift or AltGr, so a binding names the same key whichever
  // modifiers are held. The layout is asked per key, since a key may define fewer layouts than the
  // keymap has.
  const int level0_count = xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &level0);
  const xkb_keysym_t base = level0_count > 0 ? level0[0] : sym;
  // This looks at the symbol actually produced, so the keypad 7 key is "home" while Num Lock is
  // off, but is named by its digit below when it is on.
  if (const auto name = named_key(sym)) {
    keystroke.key = std::string(*name);
  } else {
    // True for symbols such as "1" and false for letters. Shift+1 is therefore renamed to "!",
    // while Shift+A stays "a" with shift set.
    const bool caseless = xkb_keysym_to_upper(base) == base && xkb_keysym_to_lower(base) == base;
    std::string shifted;
    if (keystroke.modifiers.shift && caseless) {
      // Shift chooses another symbol: bindings name that symbol without shift ("!", not shift-1).
      xkb_state_update_mask(plain.get(), kShiftMask, 0, 0, 0, 0, group);
      // The update just before replaced the whole mask with Shift alone, so neither the earlier
      // text comparison nor Caps Lock influences this symbol.
      const xkb_keysym_t shifted_sym = xkb_state_key_get_one_sym(plain.get(), keycode);
      if (const auto dead = dead_key_text(shifted_sym)) {
        shifted = std::string(*dead);
      } else {
        shifted = utf8_of(shifted_sym);
        if (!printable(shifted)) shifted.clear();
      }
    }
    if (!shifted.empty()) {
      keystroke.key = std::move(shifted);
      // Shift is already expressed by the symbol; leaving it set would describe "!" with Shift
      // pressed once more.
      keystroke.modifiers.shift = false;
    } else if (const auto dead = dead_key_text(base)) {
      keystroke.key = std::string(*dead);
    } else {
      keystroke.key = utf8_of(xkb_keysym_to_lower(base));
      // Keypad digits type their digit only with Num Lock: then the key is named by it.
      if (!printable(keystroke.key)) keystroke.key = utf8_of(xkb_keysym_to_lower(sym));
      // Neither symbol gives a printable name, so the caller gets sym but no keystroke.
      if (!printable(keystroke.key)) return input;
    }
  }
  input.keystroke = std::move(keystroke);
  return input;
}

// Gives the text a key would type in the current layout, with or without Shift, or an empty string
// if it types none. Dead keys give their spacing character.
std::string Connection::key_text(xcb_keycode_t keycode, bool shift) const {
  // Packs the group into bits 13-14, the reverse of group_of: group 1 with Shift becomes 0x2001.
  // Locked modifiers are not added here, since key_input takes them from state_.
  const auto group = static_cast<std::uint16_t>(
      xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE) << 13);
  const KeyInput input =
      key_input(keycode, static_cast<std::uint16_t>(group | (shift ? kShiftMask : 0)));
  if (!input.keystroke || !input.keystroke->key_char) return {};
  return *input.keystroke->key_char;
}

// With "evdev", "pc105" and "us,de" as the first three fields and group 1 active, the result is
// "de". Missing fields, or fewer layouts than the group number requires, give "unknown".
std::string Connection::layout_id() const {
  // "rules\0model\0layouts\0variants\0options": the active group's entry of the layout list.
  const std::string& names = rules_names_;
  std::vector<std::string_view> fields;
  // Empty fields are kept, because their position tells which field they are. Reading stops after
  // the third, the layout list.
  for (std::size_t at = 0; at < names.size() && fields.size() < 3;) {
    const std::size_t end = std::min(names.find('\0', at), names.size());
    fields.emplace_back(names.data() + at, end - at);
    at = end + 1;
  }
  if (fields.size() < 3) return "unknown";
  const xkb_layout_index_t group = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
  std::string_view layouts = fields[2];
  // Drops one list entry for each group before the active one, which leaves the wanted layout at
  // the front.
  for (xkb_layout_index_t i = 0; i < group; ++i) {
    const std::size_t comma = layouts.find(',');
    if (comma == std::string_view::npos) return "unknown";
    layouts.remove_prefix(comma + 1);
  }
  // For the last entry find returns npos and substr takes the rest.
  const std::string id(layouts.substr(0, layouts.find(',')));
  return id.empty() ? "unknown" : id;
}

// This is the keymap's descriptive name for the active layout, whereas layout_id returns the short
// code from the rules. Unnamed layouts give "unknown".
std::string Connection::layout_name() const {
  const xkb_layout_index_t group = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
  const char* name = xkb_keymap_layout_get_name(keymap_, group);
  return name != nullptr ? name : "unknown";
}

// [Cursor]

void Connection::set_cursor(davi::style::CursorStyle style) {
  using davi::style::CursorStyle;
  // Repeated calls with the same style cost nothing, which matters if this runs on pointer
  // movement.
  if (cursor_style_ == style) return;
  cursor_style_ = style;
  // The style's number is the cache key. Styles that share a cursor name, such as ResizeLeft and
  // ResizeRight, each get an entry of their own.
  const auto position = static_cast<int>(style);
  const char* name = "default";
  switch (style) {
    case CursorStyle::IBeam:
    case CursorStyle::IBeamCursorForVerticalLayout:
      name = "text";
      break;
    case CursorStyle::Crosshair:
      name = "crosshair";
      break;
    case CursorStyle::PointingHand:
    case CursorStyle::DragLink:
      name = "pointer";
      break;
    case CursorStyle::ResizeLeft:
    case CursorStyle::ResizeRight:
    case CursorStyle::ResizeLeftRight:
      name = "ew-resize";
      break;
    case CursorStyle::ResizeColumn:
      name = "col-resize";
      break;
    case CursorStyle::ResizeUp:
    case CursorStyle::ResizeDown:
    case CursorStyle::ResizeUpDown:
      name = "ns-resize";
      break;
    case CursorStyle::ResizeRow:
      name = "row-resize";
      break;
    case CursorStyle::ResizeUpLeftDownRight:
      name = "nwse-resize";
      break;
    case CursorStyle::ResizeUpRightDownLeft:
      name = "nesw-resize";
      break;
    case CursorStyle::OperationNotAllowed:
      name = "not-allowed";
      break;
    case CursorStyle::None:
      // A null name is the signal below to build an invisible cursor instead of loading one.
      name = nullptr;
      break;
    // Styles not listed keep the name "default".
    default:
      break;
  }
  auto found = cursors_.find(position);
  if (found == cursors_.end()) {
    xcb_cursor_t cursor = XCB_NONE;
    if (name == nullptr) {
      // An empty 1×1 pixmap cursor hides the pointer.
      const xcb_pixmap_t pixmap = xcb_generate_id(xcb_);
      xcb_create_pixmap(xcb_, 1, pixmap, screen_->root, 1, 1);
      cursor = xcb_generate_id(xcb_);
      xcb_create_cursor(xcb_, cursor, pixmap, pixmap, 0, 0, 0, 0, 0, 0, 0, 0);
      // The cursor remains valid without the pixmap, so the pixmap can be freed straight away.
      xcb_free_pixmap(xcb_, pixmap);
    } else if (cursor_context_ != nullptr) {
      cursor = xcb_cursor_load_cursor(cursor_context_, name);
    }
    // A failed load is stored too, as XCB_NONE, so a cursor missing from the theme is not looked
    // up again at each change. The destructor skips such entries.
    found = cursors_.emplace(position, cursor).first;
  }
  current_cursor_ = found->second;
  // The cursor is an attribute of each window, so every registered window is updated. XCB_NONE
  // makes a window use its parent's cursor.
  for (const auto& [id, window] : windows_) {
    xcb_change_window_attributes(xcb_, id, XCB_CW_CURSOR, &current_cursor_);
  }
  xcb_flush(xcb_);
}

}  // namespace davi_linux::x11

/*
 * Answers two questions about the desktop: which monitors there are, and whether it prefers dark.
 * Monitors come from RandR in device pixels, are divided by the connection's scale factor, cut to
 * the window manager's work area and returned as immutable snapshots, the primary one first. When
 * RandR gives none, the whole X screen stands in, so the list is not empty. The appearance is
 * asked of the settings portal over D-Bus first and of GNOME's settings only if the portal gives
 * no usable answer, with Light as the fallback.
 */
#include <gio/gio.h>
#include <xcb/randr.h>

#include <cstring>

#include "x11/services.h"
#include "x11/x11_log.h"
#include "xlog/log.h"

namespace davi_linux::x11 {

namespace {

using detail::kLog;

// An immutable snapshot taken by read_displays; a later change of monitors shows only in a new
// list.
class X11Display final : public davi::platform::PlatformDisplay {
 public:
  X11Display(davi::platform::DisplayId id, davi::platform::DisplayUuid uuid,
             davi::platform::Bounds<davi::platform::Pixels> bounds,
             davi::platform::Bounds<davi::platform::Pixels> visible)
      : id_(id), uuid_(uuid), bounds_(bounds), visible_(visible) {}
  davi::platform::DisplayId id() const override { return id_; }
  xstd::Result<davi::platform::DisplayUuid> uuid() const override { return uuid_; }
  davi::platform::Bounds<davi::platform::Pixels> bounds() const override { return bounds_; }
  davi::platform::Bounds<davi::platform::Pixels> visible_bounds() const override {
    return visible_;
  }

 private:
  davi::platform::DisplayId id_;
  davi::platform::DisplayUuid uuid_;
  davi::platform::Bounds<davi::platform::Pixels> bounds_;
  davi::platform::Bounds<davi::platform::Pixels> visible_;
};

// RFC 4122 version 5 (SHA-1, DNS namespace) of the output's name: stable while the connector is.
davi::platform::DisplayUuid name_uuid(std::string_view name) {
  static constexpr std::array<std::uint8_t, 16> kDnsNamespace = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad,
                                                                 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0,
                                                                 0x4f, 0xd4, 0x30, 0xc8};
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(checksum, kDnsNamespace.data(), kDnsNamespace.size());
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(name.data()),
                    static_cast<gssize>(name.size()));
  std::array<std::uint8_t, 20> digest{};
  // Goes in as the buffer's size and comes back as the number of bytes written, 20 for SHA-1. The
  // UUID keeps the first 16 of them.
  gsize length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  davi::platform::DisplayUuid uuid{};
  std::memcpy(uuid.data(), digest.data(), uuid.size());
  // The high half of byte 6 becomes the version, 5: 0xab turns into 0x5b.
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0f) | 0x50);
  // The top two bits of byte 8 become the variant, binary 10: 0xff turns into 0xbf and 0x12 into
  // 0x92.
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3f) | 0x80);
  return uuid;
}

}  // namespace

std::vector<std::shared_ptr<davi::platform::PlatformDisplay>> read_displays(
    const Connection& connection) {
  using davi::platform::Pixels;
  xcb_connection_t* c = connection.xcb();
  const float scale = connection.scale_factor();
  // Device pixels to logical ones: at scale 2, a 3840 by 2160 monitor at x 3840 becomes 1920 by
  // 1080 at x 1920.
  const auto logical = [&](double x, double y, double w, double h) {
    return davi::platform::Bounds<Pixels>{
        {Pixels(static_cast<float>(x / scale)), Pixels(static_cast<float>(y / scale))},
        {Pixels(static_cast<float>(w / scale)), Pixels(static_cast<float>(h / scale))}};
  };
  // The work area the window manager publishes, shared by all monitors it lies on.
  std::optional<std::array<std::uint32_t, 4>> workarea;
  const std::string area = connection.read_property(
      connection.screen()->root, connection.atoms().net_workarea, XCB_ATOM_CARDINAL);
  // The property holds 32-bit x, y, width and height, repeated per desktop; only the first four
  // values are used. A shorter or absent property leaves `workarea` empty, and monitors then count
  // as fully visible.
  if (area.size() >= 16) {
    workarea.emplace();
    std::memcpy(workarea->data(), area.data(), 16);
  }

  std::vector<std::shared_ptr<davi::platform::PlatformDisplay>> displays;
  // The last argument, 1, asks for active monitors only. A failed request gives a null reply and
  // leads to the whole-screen fallback below.
  xcb_randr_get_monitors_reply_t* reply = xcb_randr_get_monitors_reply(
      c, xcb_randr_get_monitors(c, connection.screen()->root, 1), nullptr);
  if (reply != nullptr) {
    // The primary monitor first, so that it is the primary display.
    std::vector<xcb_randr_monitor_info_t*> monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
      // Others keep their order behind the primary: A, B (primary), C becomes B, A, C. The
      // pointers lead into `reply`, so it must not be freed before the loop below has ended.
      monitors.insert(it.data->primary != 0 ? monitors.begin() : monitors.end(), it.data);
    }
    davi::platform::DisplayId id = 0;
    for (const xcb_randr_monitor_info_t* monitor : monitors) {
      // Used for the UUID only if the monitor's name atom cannot be read.
      std::string name = std::to_string(id);
      if (xcb_get_atom_name_reply_t* atom =
              xcb_get_atom_name_reply(c, xcb_get_atom_name(c, monitor->name), nullptr)) {
        // The name in the reply is not null-terminated, so its length has to be passed along.
        name.assign(xcb_get_atom_name_name(atom),
                    static_cast<std::size_t>(xcb_get_atom_name_name_length(atom)));
        std::free(atom);
      }
      const auto bounds = logical(monitor->x, monitor->y, monitor->width, monitor->height);
      auto visible = bounds;
      if (workarea) {
        // Intersects monitor and work area while both are in device pixels. For a 1920 by 1080
        // monitor at the origin and a work area of 0, 32, 1920, 1048, top is 32 and bottom
        // min(1080, 1080), which leaves 1920 by 1048 visible.
        const double left = std::max<double>(monitor->x, (*workarea)[0]);
        const double top = std::max<double>(monitor->y, (*workarea)[1]);
        const double right =
            std::min<double>(monitor->x + monitor->width, (*workarea)[0] + (*workarea)[2]);
        const double bottom =
            std::min<double>(monitor->y + monitor->height, (*workarea)[1] + (*workarea)[3]);
        // A monitor that the work area does not touch keeps its full bounds, so a visible area is
        // never empty or negative because of it.
        if (right > left && bottom > top) visible = logical(left, top, right - left, bottom - top);
      }
      // Ids are positions in this list, the first being 0, and can move when monitors change. The
      // UUID depends on the name alone.
      displays.push_back(std::make_shared<X11Display>(id++, name_uuid(name), bounds, visible));
    }
    std::free(reply);
  }
  if (displays.empty()) {
    // No RandR monitors: the whole screen is one display.
    const xcb_screen_t* screen = connection.screen();
    const auto bounds = logical(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    displays.push_back(std::make_shared<X11Display>(0, name_uuid("screen"), bounds, bounds));
  }
  return displays;
}

// Blocks the caller while the bus is reached and then for up to 250 ms on the portal.
davi::platform::WindowAppearance system_appearance() {
  using davi::platform::WindowAppearance;
  // Without a session bus, GIO would try to start one through X11 autolaunch.
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return WindowAppearance::Light;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return WindowAppearance::Light;
  }
  // The settings portal: color-scheme 1 prefers dark, 2 light, 0 has no preference.
  constexpr int kTimeoutMs = 250;
  // NO_AUTO_START makes the call fail when no portal is running, where it would otherwise have the
  // bus start one.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  std::optional<WindowAppearance> answer;
  if (reply != nullptr) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // Older portals wrap the value once more.
    while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
      // The inner value has its own reference, so the outer one can be released before the loop
      // goes on.
      GVariant* inner = g_variant_get_variant(value);
      g_variant_unref(value);
      value = inner;
    }
    if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
      // Only 1 means dark; 0 and 2 both give Light. A uint32 of any value counts as an answer, so
      // GNOME's settings are then not consulted.
      answer = g_variant_get_uint32(value) == 1 ? WindowAppearance::Dark : WindowAppearance::Light;
    }
    if (value != nullptr) g_variant_unref(value);
    g_variant_unref(reply);
  } else {
    g_clear_error(&error);
  }
  if (answer) return *answer;
  // GNOME's own setting, where its schema is installed.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // g_settings_new aborts the process when a schema is not installed, so its presence is checked
  // first.
  GSettingsSchema* schema = source != nullptr ? g_settings_schema_source_lookup(
                                                    source, "org.gnome.desktop.interface", TRUE)
                                              : nullptr;
  if (schema == nullptr) return WindowAppearance::Light;
  WindowAppearance appearance = WindowAppearance::Light;
  // Reading a key that the schema lacks would abort too, and older schemas may not have this one.
  if (g_settings_schema_has_key(schema, "color-scheme")) {
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    gchar* scheme = g_settings_get_string(settings, "color-scheme");
    if (scheme != nullptr && std::strcmp(scheme, "prefer-dark") == 0)
      appearance = WindowAppearance::Dark;
    g_free(scheme);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  kLog.debug("appearance from GNOME settings");
  return appearance;
}

}  // namespace davi_linux::x11

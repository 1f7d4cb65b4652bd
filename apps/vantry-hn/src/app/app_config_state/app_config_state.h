#pragma once
// The settings that outlive a run: "app_config.json" in the per-application folder.
//
// File form: one compact JSON object with all seven keys in declaration order, an absent value
// written as null, e.g.
//   {"hn_window_display_id":null,"hn_window_bounds":{"type":"windowed","origin":{"x":10.0,
//    "y":20.0},"size":{"width":850.0,"height":576.0}},"hn_sidebar_width":300.0,
//    "app_theme_mode":"DARK","theme_variant":"Shadow UI",
//    "shadow_ui_light_polychromy_name":null,"shadow_ui_dark_polychromy_name":null}
// Reading is strict: any fault anywhere (not JSON, text after the value, a key given twice, a
// value of the wrong kind, an unknown window state or enumeration text) discards the whole
// file. Keys may come in any order; unknown keys are skipped; the record may also be a
// seven-element array in key order.
//
// Saving never truncates the file in place: the text goes to a temporary file in the same
// folder, is flushed to disk, and then replaces the old file by a rename. A failed save leaves
// the previous file as it was.
//
// Without a per-application folder (it cannot be found or created: a file in its place, no
// permission) the program runs on: load() gives the all-absent record, save() keeps the
// settings in memory only and succeeds, and unsaved_reason() says why for the user.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "theme/theme.h"
#include "xjson/xjson.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"
#include "xstd/theme_mode.h"

namespace vantry_hn::app::app_config_state {

inline constexpr std::string_view kAppFolderName = "Vantry-hn";
inline constexpr std::string_view kConfigFileName = "app_config.json";
// The first line of unsaved_reason().
inline constexpr std::string_view kUnsavedSettings =
    "Settings cannot be saved: they last until Vantry HN closes.";
// A settings file is a few hundred bytes; anything beyond this is not ours and reads as none.
inline constexpr std::uintmax_t kMaxConfigFileBytes = 1 << 20;

// Window geometry in logical pixels, as the framework reports it for the main window.
struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
struct Bounds {
  Point origin;
  Size size;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// The window's state with the bounds it reports for it: Windowed, Maximized, Fullscreen.
struct WindowBounds : std::variant<Bounds, Bounds, Bounds> {
  using variant::variant;
  static WindowBounds windowed(Bounds b) { return WindowBounds(std::in_place_index<0>, b); }
  static WindowBounds maximized(Bounds b) { return WindowBounds(std::in_place_index<1>, b); }
  static WindowBounds fullscreen(Bounds b) { return WindowBounds(std::in_place_index<2>, b); }
};

struct AppConfigState {
  std::optional<std::uint32_t> hn_window_display_id;
  std::optional<WindowBounds> hn_window_bounds;
  std::optional<float> hn_sidebar_width;
  std::optional<xstd::AppThemeMode> app_theme_mode;
  std::optional<theme::ThemeVariant> theme_variant;
  std::optional<xstd::SharedString> shadow_ui_light_polychromy_name;
  std::optional<xstd::SharedString> shadow_ui_dark_polychromy_name;

  // Writes the whole file in the per-application folder. A failure is logged at ERROR and
  // returned; the previous file is then left as it was. Without the folder: nothing, success.
  xstd::Result<void> save() const;
  // The record in the per-application folder's file; every field absent when the file is
  // missing, unreadable, too large or malformed, or there is no folder (nothing is logged).
  static AppConfigState load();
  // Why the settings cannot be saved in this run (kUnsavedSettings, a line break and the
  // folder's error), or nullopt when the folder is there.
  static std::optional<std::string> unsaved_reason();

  // The same two, for a file named explicitly.
  xstd::Result<void> save_to(const std::filesystem::path& file) const;
  static AppConfigState load_from(const std::filesystem::path& file);

  // What the Theme is built from at start-up: the saved variant and polychromy names, no scale.
  theme::ThemeChoices theme_choices() const;

  // The file's text, and the record a text holds (the decoding error when it holds none).
  std::string to_json() const;
  static xstd::Result<AppConfigState> from_json(std::string_view text);

  friend bool operator==(const AppConfigState&, const AppConfigState&) = default;
};

// [JSON forms]

// The window's bounds are objects at every level, never positional arrays.
constexpr auto describe_json(xjson::Tag<Point>) {
  return xjson::record<Point>("Point", xjson::field("x", &Point::x), xjson::field("y", &Point::y))
      .objects_only();
}
constexpr auto describe_json(xjson::Tag<Size>) {
  return xjson::record<Size>("Size", xjson::field("width", &Size::width),
                             xjson::field("height", &Size::height))
      .objects_only();
}
constexpr auto describe_json(xjson::Tag<Bounds>) {
  return xjson::record<Bounds>("Bounds", xjson::field("origin", &Bounds::origin),
                               xjson::field("size", &Bounds::size))
      .objects_only();
}
// The file is read straight from text: a window state is named, never numbered.
constexpr auto describe_json(xjson::Tag<WindowBounds>) {
  return xjson::tagged_union<WindowBounds>("WindowBounds", "type",
                                           {"windowed", "maximized", "fullscreen"})
      .names_only()
      .objects_only();
}
constexpr auto describe_json(xjson::Tag<AppConfigState>) {
  using S = AppConfigState;
  return xjson::record<S>(
      "AppConfigState", xjson::field("hn_window_display_id", &S::hn_window_display_id),
      xjson::field("hn_window_bounds", &S::hn_window_bounds),
      xjson::field("hn_sidebar_width", &S::hn_sidebar_width),
      xjson::field("app_theme_mode", &S::app_theme_mode),
      xjson::field("theme_variant", &S::theme_variant),
      xjson::field("shadow_ui_light_polychromy_name", &S::shadow_ui_light_polychromy_name),
      xjson::field("shadow_ui_dark_polychromy_name", &S::shadow_ui_dark_polychromy_name));
}

}  // namespace vantry_hn::app::app_config_state

// The appearance mode's and the look's texts in the settings file. Declared beside the file's
// other forms because the enumerations live in libraries that know nothing of JSON.
namespace xjson {
constexpr auto describe_json(Tag<theme::ThemeVariant>) {
  return enumeration<theme::ThemeVariant>("ThemeVariant",
                                          {{theme::ThemeVariant::Ruravav, "Ruravav"},
                                           {theme::ThemeVariant::ShadowUI, "Shadow UI"}});
}
constexpr auto describe_json(Tag<xstd::AppThemeMode>) {
  return enumeration<xstd::AppThemeMode>("AppThemeMode",
                                         {{xstd::AppThemeMode::Light, "LIGHT"},
                                          {xstd::AppThemeMode::Dark, "DARK"},
                                          {xstd::AppThemeMode::System, "SYSTEM"}});
}
}  // namespace xjson

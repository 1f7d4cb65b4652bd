#pragma once
// Polychromy themes: a pack's polychromy plus sixteen derived scales, and the process-wide list
// of the built-in ones.
//
// [PolychromyTheme]   build_polychromy_theme, intent accessors, shadows, lightness shifts
// [Built-in list]     load_polychromy_themes, polychromy_themes, find_polychromy,
//                     default_light_polychromy, default_dark_polychromy, clone_polychromy_themes

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "davi/style/style.h"
#include "theme/polychromy_pack.h"

namespace theme {

using color::ColorScale;

// The semantic role of a colour.
enum class ColorIntent : std::uint8_t { Primary, Secondary, Muted, Link, Success, Warning, Danger };
// "Primary", "Secondary", ...
std::string_view debug_name(ColorIntent intent);

// Six shadow presets, levels 1 to 6 (index 0 is level 1); each painted in list order.
using ShadowPresets = std::array<std::vector<davi::style::BoxShadow>, 6>;

// [PolychromyTheme]

struct PolychromyTheme : PolychromyTokens {
  xstd::SharedString name;
  ThemeMode theme_mode = ThemeMode::Light;

  ColorScale primary_solid_scale, primary_alpha_scale;
  ColorScale secondary_solid_scale, secondary_alpha_scale;
  ColorScale danger_solid_scale, danger_alpha_scale;
  ColorScale warning_solid_scale, warning_alpha_scale;
  ColorScale success_solid_scale, success_alpha_scale;
  ColorScale muted_solid_scale, muted_alpha_scale;
  ColorScale link_solid_scale, link_alpha_scale;
  ColorScale gray_solid_scale, gray_alpha_scale;  // fixed Radix Gray texts of the mode

  const ColorScale& intent_scale(ColorIntent intent) const;
  Hsla intent_color(ColorIntent intent) const;
  Hsla intent_text_color(ColorIntent intent) const;
  Hsla intent_border_color(ColorIntent intent) const;
  Hsla intent_hover_color(ColorIntent intent) const;
  Hsla intent_active_color(ColorIntent intent) const;
  Hsla intent_faded_color(ColorIntent intent) const;
  Hsla intent_faded_active_color(ColorIntent intent) const;
  Hsla intent_faded_hover_color(ColorIntent intent) const;
  // From muted_alpha_scale and the Radix black alpha scale, by theme_mode.
  ShadowPresets shadows() const;
};

// Each of the first seven tokens keys a Leonardo solid and alpha scale with the base's mode.
PolychromyTheme build_polychromy_theme(ShadcnUIPolychromyBase base);

// Lightness shifts by mode (adjust_lightness factors): A +0.05 dark / -0.05 light,
// H -0.1 dark / +0.1 light, S +0.2 dark / -0.2 light.
Hsla shift_lightness_a(ThemeMode mode, const Hsla& color);
Hsla shift_lightness_h(ThemeMode mode, const Hsla& color);
Hsla shift_lightness_s(ThemeMode mode, const Hsla& color);

// The six presets for an appearance from a gray alpha scale G and the black alpha scale B.
ShadowPresets shadow_presets(bool dark, const ColorScale& gray_alpha, const ColorScale& black_alpha);

// [Built-in list]

// An entry of a pack directory: a file (name and bytes) or a sub-directory (skipped).
struct PolychromyPackEntry {
  std::string_view file_name;
  std::string_view contents;
  bool is_file = true;
};

// The 21 compiled-in packs, in byte order of their file names.
std::span<const PolychromyPackEntry> builtin_polychromy_packs();

// The pack names a loaded pack must carry (byte for byte) to contribute.
std::span<const std::string_view> allowed_polychromy_pack_names();

// Reads the packs of `entries` in order: a file that is not UTF-8 is skipped silently, one that
// fails to read is skipped with an ERROR record ("theme_polychromy_pack=..."), a pack whose name
// is not allowed is dropped silently; every polychromy of the rest becomes a PolychromyTheme, in
// order. Never fails; the list may be empty.
std::vector<PolychromyTheme> load_polychromy_themes_from(std::span<const PolychromyPackEntry> entries);
// load_polychromy_themes_from(builtin_polychromy_packs()).
std::vector<PolychromyTheme> load_polychromy_themes();

// The shared list, built by the first reader (concurrent first readers wait), then read-only.
const std::vector<PolychromyTheme>& polychromy_themes();
std::vector<PolychromyTheme> clone_polychromy_themes();

// The first theme named `name` (byte for byte; the mode plays no part).
const PolychromyTheme* find_polychromy(std::span<const PolychromyTheme> themes, std::string_view name);

// "macOS Classic Light" and "macOS Classic Dark" from the shared list; a missing one stops the
// program ("macOS Classic Light theme polychromy must be provided").
PolychromyTheme default_light_polychromy();
PolychromyTheme default_dark_polychromy();

}  // namespace theme

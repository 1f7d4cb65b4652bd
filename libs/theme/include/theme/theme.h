#pragma once
// The application-wide theme value read by every styled component, and the Radix palettes of
// the "Ruravav" look.
//
// [Identifiers]  ThemeVariant, RadixColor, RadixGray, RadiusSize (ColorIntent: polychromy_theme.h)
// [Radix]        RadixPalette, RadixTheme, radix_surface_color
// [Theme]        ThemeChoices, Theme (build, appearance, colour and size accessors), space_scale,
//                apply_theme_shadow
//
// Two looks: "Ruravav" takes its colours from `radix`, "Shadow UI" from the light or dark
// polychromy (picked by `dark`). Sizes are stored already multiplied by `scale`. The Theme is
// read and changed on the main thread only; the tables it is built from are once-initialised.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "davi/style/refinement.h"
#include "theme/polychromy_theme.h"

namespace davi::components {
class Div;
}
namespace davi::app {
class App;
}
namespace davi::window {
class Window;
}

namespace theme {

// The kits' tooltip look: styles the empty box a tooltip is drawn in.
using TooltipBuilder = std::shared_ptr<
    const std::function<davi::components::Div(davi::components::Div, davi::window::Window&, davi::app::App&)>>;

// The six icons start-up picks from the kit's icon set (sun, moon, info, and three status
// marks), as embedded asset paths: elements live one frame, paths for as long as the Theme.
using KitIcons = std::array<std::optional<xstd::SharedString>, 6>;

// [Identifiers]

enum class ThemeVariant : std::uint8_t { Ruravav = 0, ShadowUI = 1 };
// "Ruravav", "Shadow UI".
std::string_view display_text(ThemeVariant variant);
// Ruravav, then ShadowUI.
constexpr std::array<ThemeVariant, 2> all_theme_variants() noexcept {
  return {ThemeVariant::Ruravav, ThemeVariant::ShadowUI};
}

// A Radix accent by number; None (26) means "take the colour of a ColorIntent instead".
enum class RadixColor : std::uint8_t {
  Gray, Gold, Bronze, Brown, Yellow, Amber, Orange, Tomato, Red, Ruby, Crimson, Pink, Plum,
  Purple, Violet, Iris, Indigo, Blue, Cyan, Teal, Jade, Green, Grass, Lime, Mint, Sky,
  None = 26,
};

enum class RadixGray : std::uint8_t { Gray, Mauve, Slate, Sage, Olive, Sand };

enum class RadiusSize : std::uint8_t { None, Small, Medium, Large, Full, Custom, FromTheme };

// [Radix]

// One colour of a RadixTheme for its appearance.
struct RadixPalette {
  ColorScale solid;
  ColorScale alpha;
  Hsla step9_a;   // solid step 9
  Hsla contrast;  // white; near-black for Yellow, Amber, Lime, Mint and Sky
  Hsla surface;   // the colour's fixed translucent surface, the same in both appearances
  Hsla step9_b;   // solid step 9

  // RadixPalette::new.
  static RadixPalette create(const ColorScale& solid, const ColorScale& alpha, const color::Rgba& surface);
};

struct RadixTheme {
  // Storage order: Tomato, Red, Ruby, Crimson, Pink, Plum, Purple, Violet, Iris, Indigo, Blue,
  // Cyan, Teal, Jade, Green, Grass, Bronze, Gold, Brown, Orange, Amber, Yellow, Lime, Mint, Sky,
  // Gray, Mauve, Slate, Sage, Olive, Sand. Reached through the accessors only.
  std::array<RadixPalette, 31> palettes;
  ColorScale black_alpha;
  ColorScale white_alpha;
  RadixColor primary = RadixColor::Indigo;
  RadixColor secondary = RadixColor::Cyan;
  RadixGray gray = RadixGray::Slate;
  bool dark = false;

  // RadixTheme::new: every palette from the shared Radix table for the appearance.
  static RadixTheme create(bool dark, RadixColor primary, RadixColor secondary, RadixGray gray);

  // `color` must not be None (a caller bug); Gray gives the Gray palette whatever `gray` is.
  const RadixPalette& color_palette(RadixColor color) const;
  const RadixPalette& gray_palette() const;
  // color_palette(color) unless None; else by intent (Muted: the gray family; Link Blue,
  // Success Green, Warning Yellow, Danger Ruby).
  const RadixPalette& palette(RadixColor color, ColorIntent intent) const;
  const RadixPalette& primary_palette() const;
  // Dark: gray step 1 (app) or 2 (panel); light: white.
  Hsla app_background() const;
  Hsla panel_background() const;
  ShadowPresets shadows() const;
};

// Dark: #00000040; light: #ffffffd9.
Hsla radix_surface_color(bool dark);

// [Theme]

// What start-up builds the Theme from: the saved choices (each may be absent) and an optional
// UI scale factor (start-up gives none: 1.0).
struct ThemeChoices {
  std::optional<ThemeVariant> variant = std::nullopt;
  std::optional<std::string> light_polychromy_name = std::nullopt;
  std::optional<std::string> dark_polychromy_name = std::nullopt;
  std::optional<float> scale = std::nullopt;
  // What the application kit hands over; both are stored as given.
  KitIcons kit_icons{};
  TooltipBuilder tooltip_builder = nullptr;
};

// The nine values 4, 8, 12, 16, 24, 32, 40, 48, 64, each times f.
std::array<float, 9> space_scale(float f);

struct Theme {
  xstd::SharedString sans_font_family;
  xstd::SharedString serif_font_family;
  PolychromyTheme light_polychromy;
  PolychromyTheme dark_polychromy;
  KitIcons kit_icons{};                            // read by no theme operation
  std::vector<PolychromyTheme> polychromy_themes;  // what the polychromy pickers offer
  RadiusSize radius_size = RadiusSize::Medium;     // never FromTheme
  float custom_radius = 0;                         // read only when radius_size is Custom
  TooltipBuilder tooltip_builder;                  // set by start-up from the kit; none: the plain box
  std::array<float, 6> radii{};
  RadixTheme radix;
  float scale = 1;
  std::array<float, 9> line_heights{};
  std::array<float, 9> font_sizes{};
  std::array<float, 9> space{};
  std::array<float, 9> compact_space{};
  std::array<float, 5> font_weights{};
  ThemeVariant variant = ThemeVariant::Ruravav;
  bool dark = false;
  bool reduce_motion = false;

  // The start-up build: light appearance, Radix Indigo/Cyan/Slate, the shared polychromy list
  // copied, saved polychromy names looked up in it (a name that matches nothing, or no name,
  // gives the slot's default).
  static Theme build(const ThemeChoices& choices);

  // dark_polychromy when dark, else light_polychromy.
  const PolychromyTheme& active_polychromy() const;

  // Appearance change: sets `dark` and rebuilds `radix` for it with the same accents and gray.
  // The polychromies are kept; `dark` picks one.
  void set_appearance(bool dark_appearance);

  const ColorScale& intent_scale(ColorIntent intent) const;
  const ColorScale& muted_scale() const { return intent_scale(ColorIntent::Muted); }
  const ColorScale& success_scale() const { return intent_scale(ColorIntent::Success); }
  Hsla border_color() const;

  // Corner radii from radii step 2 (control) or step 3 (block): None 0, Small and Large a
  // factor of the base by look, Medium the base, Full the largest finite float, Custom the
  // value itself; FromTheme takes radius_size and custom_radius.
  float control_radius(RadiusSize size, float custom) const;
  float block_radius(RadiusSize size, float custom) const;

  // Sets the sidebar's background and border colour.
  void apply_sidebar_colors(davi::style::StyleRefinement& style) const;
  // Sets all four corner radii (and, in "Shadow UI", the superellipse).
  void apply_theme_radius(davi::style::StyleRefinement& style) const;
};

// Replaces the box shadows with the one light shadow every look uses.
void apply_theme_shadow(davi::style::StyleRefinement& style);

}  // namespace theme

// The Theme value and the Radix palettes of the "Ruravav" look.

#include "theme/theme.h"

#include <limits>
#include <optional>

#include "radix-colors/radix_colors.h"
#include "xstd/fatal.h"

namespace theme {
namespace {

using radix_colors::RadixColorIndex;

// Builds the Radix palettes and the Theme value, and picks colours, radii and spacing according to
// the active look. RadixTheme::create fills the palettes for a single appearance, so changing
// appearance goes through Theme::set_appearance, which rebuilds them. Theme::build sets up a light
// theme with scaled metrics and its chosen polychromies. Most of the later Theme methods branch on
// variant: ShadowUI reads the active polychromy, the other look reads the Radix palettes.
struct PaletteSlot {
  RadixColorIndex table;  // entry of the shared Radix table
  std::uint32_t surface;  // 0xRRGGBBAA
};

// Step 9 of these is too bright for white text: text on it is the near-black of their natural
// gray, in both appearances, as Radix gives them.
std::optional<std::uint32_t> dark_contrast(RadixColorIndex color) {
  // An empty result means that the white set by RadixPalette::create stays.
  switch (color) {
    case RadixColorIndex::Yellow:
    case RadixColorIndex::Amber: return 0x21201cffu;
    case RadixColorIndex::Lime: return 0x1d211cffu;
    case RadixColorIndex::Mint: return 0x1a211effu;
    case RadixColorIndex::Sky: return 0x1c2024ffu;
    default: return std::nullopt;
  }
}

// RadixTheme storage order.
constexpr PaletteSlot kPaletteSlots[31] = {
    {RadixColorIndex::Tomato, 0xfff6f5cc}, {RadixColorIndex::Red, 0xfff5f5cc},
    {RadixColorIndex::Ruby, 0xfff5f6cc},   {RadixColorIndex::Crimson, 0xfef5f8cc},
    {RadixColorIndex::Pink, 0xfef5facc},   {RadixColorIndex::Plum, 0xfdf5fdcc},
    {RadixColorIndex::Purple, 0xfaf5fecc}, {RadixColorIndex::Violet, 0xf9f6ffcc},
    {RadixColorIndex::Iris, 0xf6f6ffcc},   {RadixColorIndex::Indigo, 0xf5f8ffcc},
    {RadixColorIndex::Blue, 0xf1f9ffcc},   {RadixColorIndex::Cyan, 0xeff9facc},
    {RadixColorIndex::Teal, 0xf0faf8cc},   {RadixColorIndex::Jade, 0xf1faf5cc},
    {RadixColorIndex::Green, 0xf1faf4cc},  {RadixColorIndex::Grass, 0xf3faf3cc},
    {RadixColorIndex::Bronze, 0xfdf5f3cc}, {RadixColorIndex::Gold, 0xf9f8efcc},
    {RadixColorIndex::Brown, 0xfbf8f4cc},  {RadixColorIndex::Orange, 0xfff5e9cc},
    {RadixColorIndex::Amber, 0xfefae4cc},  {RadixColorIndex::Yellow, 0xfefbe4cc},
    {RadixColorIndex::Lime, 0xf6f9f0cc},   {RadixColorIndex::Mint, 0xeffaf8cc},
    {RadixColorIndex::Sky, 0xeef9fdcc},    {RadixColorIndex::Gray, 0xffffffcc},
    {RadixColorIndex::Mauve, 0xffffffcc},  {RadixColorIndex::Slate, 0xffffffcc},
    {RadixColorIndex::Sage, 0xffffffcc},   {RadixColorIndex::Olive, 0xffffffcc},
    {RadixColorIndex::Sand, 0xffffffcc},
};

// Storage slot of each Radix table entry (inverse of kPaletteSlots).
constexpr std::array<std::uint8_t, 31> kSlotOfTableEntry = [] {
  // Relies on kPaletteSlots naming every table entry exactly once. An entry left out would keep
  // the zero it starts with and silently resolve to slot 0, Tomato. For example, Gray is listed at
  // position 25, so its table entry maps to 25.
  std::array<std::uint8_t, 31> slots{};
  for (std::uint8_t slot = 0; slot < 31; ++slot) {
    slots[static_cast<std::size_t>(kPaletteSlots[slot].table)] = slot;
  }
  return slots;
}();

// RadixColor 0 is the Gray entry; accents 1..25 are table entries 6..30.
std::size_t table_entry_of(RadixColor color) {
  const auto n = static_cast<std::size_t>(color);
  // Bounds the result to 30, the last index of kSlotOfTableEntry.
  XSTD_VERIFY(n <= 25, "RadixTheme::color_palette needs a colour, not None");
  // Entries 1 to 5 are the tinted grays, which gray_palette reaches, so accents jump over them: 1
  // gives 6 and 25 gives 30.
  return n == 0 ? 0 : n + 5;
}

constexpr Hsla kWhite{0, 0, 1, 1};

// Scales a base radius by size, with a wider spread between sizes for ShadowUI. With base 4, Small
// gives 2 and Large 8 there, against 3 and 6 in the other look; Medium is 4 in both.
float look_radius(ThemeVariant variant, RadiusSize size, float base, float custom) {
  switch (size) {
    case RadiusSize::None: return 0.0f;
    case RadiusSize::Small: return (variant == ThemeVariant::ShadowUI ? 0.5f : 0.75f) * base;
    case RadiusSize::Medium: return 1.0f * base;
    case RadiusSize::Large: return (variant == ThemeVariant::ShadowUI ? 2.0f : 1.5f) * base;
    case RadiusSize::Full: return std::numeric_limits<float>::max();
    // Returned as given: neither the base nor the theme scale is applied to it.
    case RadiusSize::Custom: return custom;
    case RadiusSize::FromTheme: break;
  }
  // Callers replace FromTheme with the theme's own size first, so arriving here means that the
  // theme itself holds FromTheme.
  xstd::fatal("the Theme's own radius size is never FromTheme");
}

}  // namespace

std::string_view display_text(ThemeVariant variant) {
  return variant == ThemeVariant::ShadowUI ? "Shadow UI" : "Ruravav";
}

// [Radix]

RadixPalette RadixPalette::create(const ColorScale& solid, const ColorScale& alpha,
                                  const color::Rgba& surface) {
  // Positional, so the values must follow the field order of RadixPalette. White is only the
  // starting contrast; RadixTheme::create replaces it for the bright colours.
  return {solid, alpha, solid.step(9), kWhite, color::rgba_to_hsla(surface), solid.step(9)};
}

RadixTheme RadixTheme::create(bool dark, RadixColor primary, RadixColor secondary, RadixGray gray) {
  const radix_colors::RadixColorTable& table = radix_colors::radix_color_table();
  RadixTheme theme;
  // Stores palettes in kPaletteSlots order, which is not the order of the Radix table. Reading
  // them by colour therefore has to go through kSlotOfTableEntry.
  for (std::size_t slot = 0; slot < std::size(kPaletteSlots); ++slot) {
    const radix_colors::RadixColorEntry& entry = table.entry(kPaletteSlots[slot].table);
    theme.palettes[slot] = RadixPalette::create(dark ? entry.dark : entry.light,
                                                dark ? entry.dark_alpha : entry.light_alpha,
                                                color::rgba_from_u32(kPaletteSlots[slot].surface));
    // Must follow the create call, which would otherwise overwrite this contrast with white.
    if (const auto contrast = dark_contrast(kPaletteSlots[slot].table))
      theme.palettes[slot].contrast = color::rgba_to_hsla(color::rgba_from_u32(*contrast));
  }
  theme.black_alpha = table.black_alpha;
  theme.white_alpha = table.white_alpha;
  theme.primary = primary;
  theme.secondary = secondary;
  theme.gray = gray;
  theme.dark = dark;
  return theme;
}

// Goes from colour to table entry to storage slot. Colour 0, for instance, is entry 0 and lands in
// slot 25. None is not accepted here; palette handles it.
const RadixPalette& RadixTheme::color_palette(RadixColor color) const {
  return palettes[kSlotOfTableEntry[table_entry_of(color)]];
}

const RadixPalette& RadixTheme::gray_palette() const {
  // The gray's value is already its table entry, 0 to 5, so no offset is added as it is for
  // accents.
  const auto entry = static_cast<std::size_t>(gray);
  XSTD_VERIFY(entry < 6, "RadixGray out of range");
  return palettes[kSlotOfTableEntry[entry]];
}

const RadixPalette& RadixTheme::palette(RadixColor color, ColorIntent intent) const {
  // An explicit colour wins; the intent matters only when the colour is None.
  if (color != RadixColor::None) return color_palette(color);
  switch (intent) {
    case ColorIntent::Primary: return color_palette(primary);
    case ColorIntent::Secondary: return color_palette(secondary);
    case ColorIntent::Muted: return gray_palette();
    // From here on the hues are fixed and do not follow the theme's primary, secondary or gray
    // choice.
    case ColorIntent::Link: return color_palette(RadixColor::Blue);
    case ColorIntent::Success: return color_palette(RadixColor::Green);
    case ColorIntent::Warning: return color_palette(RadixColor::Yellow);
    case ColorIntent::Danger: return color_palette(RadixColor::Ruby);
  }
  xstd::fatal("ColorIntent out of range");
}

const RadixPalette& RadixTheme::primary_palette() const { return color_palette(primary); }

// In light both this and the panel background are plain white; in dark they are gray steps 1 and
// 2, which sets panels apart from the app.
Hsla RadixTheme::app_background() const { return dark ? gray_palette().solid.step(1) : kWhite; }

Hsla RadixTheme::panel_background() const { return dark ? gray_palette().solid.step(2) : kWhite; }

ShadowPresets RadixTheme::shadows() const {
  return shadow_presets(dark, gray_palette().alpha, black_alpha);
}

Hsla radix_surface_color(bool dark) {
  // Black at alpha 0x40, about 0.25, in dark; white at alpha 0xd9, about 0.85, in light.
  return color::rgba_to_hsla(color::rgba_from_u32(dark ? 0x00000040u : 0xffffffd9u));
}

// [Theme]

std::array<float, 9> space_scale(float f) {
  constexpr std::array<float, 9> kSpace = {4, 8, 12, 16, 24, 32, 40, 48, 64};
  std::array<float, 9> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = kSpace[i] * f;
  return out;
}

Theme Theme::build(const ThemeChoices& choices) {
  Theme t;
  t.scale = choices.scale.value_or(1.0f);
  t.variant = choices.variant.value_or(ThemeVariant::Ruravav);
  // Starts light whatever the system uses; set_appearance switches it later. The flag has to agree
  // with the false passed to RadixTheme::create below.
  t.dark = false;
  t.reduce_motion = false;
  t.radix = RadixTheme::create(false, RadixColor::Indigo, RadixColor::Cyan, RadixGray::Slate);
  t.sans_font_family = xstd::SharedString::from_static("IBM Plex Sans");
  t.serif_font_family = xstd::SharedString::from_static("IBM Plex Serif");
  // Has to be filled before the saved names are looked up, since the lookup searches this copy.
  t.polychromy_themes = clone_polychromy_themes();
  t.kit_icons = choices.kit_icons;
  t.tooltip_builder = choices.tooltip_builder;

  constexpr std::array<float, 9> kLineHeights = {16, 20, 24, 26, 28, 30, 36, 40, 60};
  constexpr std::array<float, 9> kFontSizes = {12, 14, 16, 18, 20, 24, 28, 35, 60};
  constexpr std::array<float, 6> kRadii = {3, 4, 6, 8, 12, 16};
  for (std::size_t i = 0; i < 9; ++i) {
    t.line_heights[i] = kLineHeights[i] * t.scale;
    t.font_sizes[i] = kFontSizes[i] * t.scale;
  }
  for (std::size_t i = 0; i < 6; ++i) t.radii[i] = kRadii[i] * t.scale;
  t.font_weights = {300, 400, 500, 600, 700};
  t.space = space_scale(t.scale);
  // The compact factor is applied on top of the theme scale, so both spacings grow together.
  t.compact_space = space_scale(0.825f * t.scale);
  t.radius_size = RadiusSize::Medium;

  // Gives null both for a name that was not saved and for one that no longer matches a theme; the
  // two cases then fall back to the default.
  const auto saved = [&](const std::optional<std::string>& name) -> const PolychromyTheme* {
    return name ? find_polychromy(t.polychromy_themes, *name) : nullptr;
  };
  const PolychromyTheme* light = saved(choices.light_polychromy_name);
  const PolychromyTheme* dark = saved(choices.dark_polychromy_name);
  // Copies the theme out of the list, so the Theme keeps no pointer into its own vector.
  t.light_polychromy = light ? *light : default_light_polychromy();
  t.dark_polychromy = dark ? *dark : default_dark_polychromy();
  return t;
}

const PolychromyTheme& Theme::active_polychromy() const {
  // Follows the appearance flag alone, so flipping the flag is enough to switch polychromies.
  return dark ? dark_polychromy : light_polychromy;
}

void Theme::set_appearance(bool dark_appearance) {
  dark = dark_appearance;
  // The palettes hold the scales of one appearance, so the flag alone would leave old colours in
  // place. The user's three colour choices are carried over. Palette references taken earlier
  // should not be kept across this call.
  radix = RadixTheme::create(dark_appearance, radix.primary, radix.secondary, radix.gray);
}

const ColorScale& Theme::intent_scale(ColorIntent intent) const {
  if (variant == ThemeVariant::ShadowUI) return active_polychromy().intent_scale(intent);
  // Passing None lets the intent choose the palette.
  return radix.palette(RadixColor::None, intent).solid;
}

Hsla Theme::border_color() const {
  if (variant == ThemeVariant::ShadowUI) return active_polychromy().border;
  return radix.gray_palette().solid.step(7);
}

// Controls are based on radii[1], which is 4 at scale 1. With FromTheme both the size and the
// custom value are taken from the theme, and the caller's custom argument is ignored.
float Theme::control_radius(RadiusSize size, float custom) const {
  if (size == RadiusSize::FromTheme) {
    size = radius_size;
    custom = custom_radius;
  }
  return look_radius(variant, size, radii[1], custom);
}

// Resolves like control_radius but from radii[2], 6 at scale 1, so a Large block gets 12 in
// ShadowUI and 9 in the other look.
float Theme::block_radius(RadiusSize size, float custom) const {
  if (size == RadiusSize::FromTheme) {
    size = radius_size;
    custom = custom_radius;
  }
  return look_radius(variant, size, radii[2], custom);
}

void Theme::apply_sidebar_colors(davi::style::StyleRefinement& style) const {
  if (variant == ThemeVariant::ShadowUI) {
    style.background = davi::style::Background(active_polychromy().sidebar);
    style.border_color = active_polychromy().sidebar_border;
  } else {
    style.background = davi::style::Background(radix.panel_background());
    // One step below the step 7 that border_color uses.
    style.border_color = radix.gray_palette().solid.step(6);
  }
}

void Theme::apply_theme_radius(davi::style::StyleRefinement& style) const {
  // Taken from the spacing scale, not from radii, so it ignores radius_size: 32 for ShadowUI and
  // 16 otherwise at scale 1.
  const float r = variant == ThemeVariant::ShadowUI ? space[5] : space[3];
  const davi::geometry::AbsoluteLength length(davi::geometry::px(r));
  style.corner_radii = {length, length, length, length};
  // Set only for ShadowUI; in the other look any value already in the style is left alone.
  if (variant == ThemeVariant::ShadowUI) style.corner_superellipse = 0.5f;
}

void apply_theme_shadow(davi::style::StyleRefinement& style) {
  davi::style::BoxShadow shadow;
  shadow.blur_radius = davi::geometry::px(3);
  shadow.color = Hsla{0, 0, 0, 0.05f};
  shadow.offset = {davi::geometry::px(0), davi::geometry::px(1)};
  shadow.spread_radius = davi::geometry::px(0);
  shadow.inset = false;
  // Assigns a new one-element list, so shadows already set on the style are replaced, not added
  // to.
  style.box_shadow = std::vector<davi::style::BoxShadow>{shadow};
}

}  // namespace theme

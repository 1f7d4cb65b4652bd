// Polychromy themes and the built-in list.

#include "theme/polychromy_theme.h"

#include <mutex>

#include "davi/text_form.h"
#include "radix-colors/radix_colors.h"
#include "leonardo_internal.h"
#include "theme/leonardo.h"
#include "xlog/log.h"
#include "xstd/fatal.h"
#include "xstd/string_utf.h"

namespace theme {
namespace {

// Turns the built-in theme packs into finished PolychromyTheme values and answers colour queries
// on them. load_polychromy_themes_from parses the packs, drops those whose name is not on the
// allow list and hands the remaining bases to build_polychromy_theme, which adds the derived
// scales. polychromy_themes does this once per process and keeps the result; the clones and the
// two defaults are copies taken from that shared list. On a finished theme, the intent methods map
// a ColorIntent to a token or scale, and shadow_presets combines fixed tables with alpha scales
// into box shadows.
constexpr xlog::Target kPackLog{"theme::shadcn_ui::shadcn_ui_polychromy"};

// The Radix Gray texts (light, light alpha, dark, dark alpha).
constexpr std::array<std::string_view, 12> kLightGray = {
    "#fcfcfcff", "#f9f9f9ff", "#f0f0f0ff", "#e8e8e8ff", "#e0e0e0ff", "#d9d9d9ff",
    "#cececeff", "#bbbbbbff", "#8d8d8dff", "#838383ff", "#646464ff", "#202020ff"};
constexpr std::array<std::string_view, 12> kLightGrayAlpha = {
    "#00000003", "#00000006", "#0000000f", "#00000017", "#0000001f", "#00000026",
    "#00000031", "#00000044", "#00000072", "#0000007c", "#0000009b", "#000000df"};
constexpr std::array<std::string_view, 12> kDarkGray = {
    "#111111ff", "#191919ff", "#222222ff", "#2a2a2aff", "#313131ff", "#3a3a3aff",
    "#484848ff", "#606060ff", "#6e6e6eff", "#7b7b7bff", "#b4b4b4ff", "#eeeeeeff"};
constexpr std::array<std::string_view, 12> kDarkGrayAlpha = {
    "#00000000", "#ffffff09", "#ffffff12", "#ffffff1b", "#ffffff22", "#ffffff2c",
    "#ffffff3b", "#ffffff55", "#ffffff64", "#ffffff72", "#ffffffaf", "#ffffffed"};

// Compared with the name inside the parsed pack, not with its file name. A pack that is not listed
// is still parsed, but yields no themes.
constexpr std::string_view kAllowedPackNames[] = {
    "Adventure", "Alduin",     "Asciinema", "Ayu Light",     "Catppuccin", "Everforest",
    "Fahrenheit", "Flexoki",   "Gruvbox",   "Harper",        "Hybrid",     "Jellybeans",
    "Kibble",    "macOS Classic", "Matrix", "Mellifluous",   "Molokai",    "Solarized",
    "Spaceduck", "Tokyo",      "Twilight"};

// The match is exact and case-sensitive: "Ayu Light" passes, "ayu light" does not.
bool is_allowed(std::string_view name) {
  for (std::string_view allowed : kAllowedPackNames) {
    if (allowed == name) return true;
  }
  return false;
}

// Searches the shared list, which is loaded on first use. The reference stays valid afterwards
// because that list is a const static. An absent name stops the program with the given message, so
// callers never handle a null.
const PolychromyTheme& default_named(std::string_view name, const char* missing) {
  const auto& themes = polychromy_themes();
  const PolychromyTheme* found = find_polychromy(themes, name);
  if (found == nullptr) xstd::fatal(missing);
  return *found;
}

// One shadow of a preset: blur, colour (step of G or B), offset y, spread, inset.
struct ShadowRow {
  float blur;
  bool from_gray;  // G (true) or B (false)
  // Handed unchanged to ColorScale::step of whichever scale from_gray picks.
  std::size_t step;
  float offset_y;
  // May be negative, which draws the shadow smaller than the box, so that a wide blur shows mainly
  // on the side it is offset to.
  float spread;
  bool inset;
};
using PresetRows = std::array<std::vector<ShadowRow>, 6>;

// One list per preset level, built on the first call and shared after that. Level 0 holds only
// inset shadows and the other levels only outer ones. Each outer level opens with an unblurred
// gray ring of spread 1, here from gray step 6.
const PresetRows& dark_rows() {
  static const PresetRows rows = {{
      {{0, true, 3, 0, 1, true}, {2, true, 3, 1.5f, 0, true}, {2, false, 5, 1.5f, 0, true},
       {0, true, 4, 0, 1, true}},
      {{0, true, 6, 0, 1, false}, {0, false, 3, 0, 0.5f, false}, {1, false, 6, 1, 0, false},
       {1, false, 6, 2, -1, false}, {3, false, 5, 1, 0, false}},
      {{0, true, 6, 0, 1, false}, {3, false, 3, 2, -2, false}, {12, false, 6, 3, -4, false},
       {16, false, 7, 4, -8, false}},
      {{0, true, 6, 0, 1, false}, {40, false, 3, 8, 0, false}, {32, false, 5, 12, -16, false}},
      {{0, true, 6, 0, 1, false}, {60, false, 5, 12, 0, false}, {32, false, 7, 12, -16, false}},
      {{0, true, 6, 0, 1, false}, {60, false, 4, 12, 0, false}, {64, false, 6, 16, 0, false},
       {36, false, 11, 16, -20, false}},
  }};
  return rows;
}

// Same layout as dark_rows, and it must keep the same six levels because shadow_presets walks
// either table with one loop. Only the rows differ: the outer ring uses gray step 3, and level 0
// has three shadows instead of four.
const PresetRows& light_rows() {
  static const PresetRows rows = {{
      {{0, true, 5, 0, 1, true}, {2, true, 2, 1.5f, 0, true}, {2, false, 2, 1.5f, 0, true}},
      {{0, true, 3, 0, 1, false}, {0, false, 1, 0, 0.5f, false}, {1, true, 2, 1, 0, false},
       {1, false, 1, 2, -1, false}, {3, false, 1, 1, 0, false}},
      {{0, true, 3, 0, 1, false}, {3, true, 3, 2, -2, false}, {12, false, 2, 3, -4, false},
       {16, false, 2, 4, -8, false}},
      {{0, true, 3, 0, 1, false}, {40, false, 1, 8, 0, false}, {32, true, 3, 12, -16, false}},
      {{0, true, 3, 0, 1, false}, {60, false, 3, 12, 0, false}, {32, true, 5, 12, -16, false}},
      {{0, true, 3, 0, 1, false}, {60, false, 3, 12, 0, false}, {64, true, 2, 16, 0, false},
       {36, true, 7, 16, -20, false}},
  }};
  return rows;
}

}  // namespace

// Gives a fallback text for an unknown value, where the intent methods stop the program instead.
std::string_view debug_name(ColorIntent intent) {
  switch (intent) {
    case ColorIntent::Primary: return "Primary";
    case ColorIntent::Secondary: return "Secondary";
    case ColorIntent::Muted: return "Muted";
    case ColorIntent::Link: return "Link";
    case ColorIntent::Success: return "Success";
    case ColorIntent::Warning: return "Warning";
    case ColorIntent::Danger: return "Danger";
  }
  return "Unknown";
}

// [PolychromyTheme]

PolychromyTheme build_polychromy_theme(ShadcnUIPolychromyBase base) {
  PolychromyTheme t;
  // Copies the whole token part in one assignment. It has to come before the loop below, which
  // reads its key colours from t and not from base.
  static_cast<PolychromyTokens&>(t) = static_cast<const PolychromyTokens&>(base);
  t.name = std::move(base.name);
  t.theme_mode = base.theme_mode;
  const ThemeMode mode = base.theme_mode;
  // Ties a key token to the two scales made from it through member pointers, so one loop can fill
  // them all. A new pair of scales needs a row in the table, or it keeps its default value.
  struct Derived {
    Hsla PolychromyTokens::*key;
    ColorScale PolychromyTheme::*solid;
    ColorScale PolychromyTheme::*alpha;
  };
  static constexpr Derived kDerived[] = {
      {&PolychromyTokens::primary, &PolychromyTheme::primary_solid_scale, &PolychromyTheme::primary_alpha_scale},
      {&PolychromyTokens::secondary, &PolychromyTheme::secondary_solid_scale, &PolychromyTheme::secondary_alpha_scale},
      {&PolychromyTokens::danger, &PolychromyTheme::danger_solid_scale, &PolychromyTheme::danger_alpha_scale},
      {&PolychromyTokens::warning, &PolychromyTheme::warning_solid_scale, &PolychromyTheme::warning_alpha_scale},
      {&PolychromyTokens::success, &PolychromyTheme::success_solid_scale, &PolychromyTheme::success_alpha_scale},
      {&PolychromyTokens::muted, &PolychromyTheme::muted_solid_scale, &PolychromyTheme::muted_alpha_scale},
      {&PolychromyTokens::link, &PolychromyTheme::link_solid_scale, &PolychromyTheme::link_alpha_scale},
  };
  for (const Derived& d : kDerived) {
    // The alpha twin is derived from the same solid scale compute_alpha_color_scale would
    // compute again (a pure function of the same arguments): once is enough.
    t.*d.solid = compute_color_scale_from_leonardo(t.*d.key, mode);
    // Reads the solid scale stored just above, so these two statements cannot be swapped.
    t.*d.alpha = leonardo::alpha_scale_of(t.*d.solid, t.*d.key, mode);
  }
  const bool dark = mode == ThemeMode::Dark;
  // The gray scales are fixed texts chosen by mode alone; unlike the scales above, they do not
  // follow any token of the pack.
  t.gray_solid_scale = color::color_scale(dark ? kDarkGray : kLightGray);
  t.gray_alpha_scale = color::color_scale(dark ? kDarkGrayAlpha : kLightGrayAlpha);
  return t;
}

// Returns a reference into this theme, so it lives only as long as the theme does. Each intent
// gets the scale of its own name, which differs from the token mapping in intent_color.
const ColorScale& PolychromyTheme::intent_scale(ColorIntent intent) const {
  switch (intent) {
    case ColorIntent::Primary: return primary_solid_scale;
    case ColorIntent::Secondary: return secondary_solid_scale;
    case ColorIntent::Muted: return muted_solid_scale;
    case ColorIntent::Link: return link_solid_scale;
    case ColorIntent::Success: return success_solid_scale;
    case ColorIntent::Warning: return warning_solid_scale;
    case ColorIntent::Danger: return danger_solid_scale;
  }
  xstd::fatal("ColorIntent out of range");
}

// Two intents are shifted against the token names: Secondary reads accent and Muted reads
// secondary. The text, hover and active methods follow the same shift, so a change here has to be
// carried over to them.
Hsla PolychromyTheme::intent_color(ColorIntent intent) const {
  switch (intent) {
    case ColorIntent::Primary: return primary;
    case ColorIntent::Secondary: return accent;
    case ColorIntent::Muted: return secondary;
    case ColorIntent::Link: return link;
    case ColorIntent::Success: return success;
    case ColorIntent::Warning: return warning;
    case ColorIntent::Danger: return danger;
  }
  xstd::fatal("ColorIntent out of range");
}

// Secondary and Muted have their own foreground tokens; the other intents use their main colour as
// the text colour.
Hsla PolychromyTheme::intent_text_color(ColorIntent intent) const {
  switch (intent) {
    case ColorIntent::Secondary: return accent_foreground;
    case ColorIntent::Muted: return secondary_foreground;
    default: return intent_color(intent);
  }
}

// Only Muted takes the general border token; the rest are outlined in their own colour.
Hsla PolychromyTheme::intent_border_color(ColorIntent intent) const {
  return intent == ColorIntent::Muted ? border : intent_color(intent);
}

Hsla PolychromyTheme::intent_hover_color(ColorIntent intent) const {
  switch (intent) {
    case ColorIntent::Primary: return primary_hover;
    // Accent has no stored variant used here, so the hover colour is computed from it; the other
    // intents read ready-made tokens.
    case ColorIntent::Secondary: return shift_lightness_h(theme_mode, accent);
    case ColorIntent::Muted: return secondary_hover;
    case ColorIntent::Link: return link_hover;
    case ColorIntent::Success: return success_hover;
    case ColorIntent::Warning: return warning_hover;
    case ColorIntent::Danger: return danger_hover;
  }
  xstd::fatal("ColorIntent out of range");
}

Hsla PolychromyTheme::intent_active_color(ColorIntent intent) const {
  switch (intent) {
    case ColorIntent::Primary: return primary_active;
    // Computed from accent, as for hover, but with the shift that goes the opposite way.
    case ColorIntent::Secondary: return shift_lightness_a(theme_mode, accent);
    case ColorIntent::Muted: return secondary_active;
    case ColorIntent::Link: return link_active;
    case ColorIntent::Success: return success_active;
    case ColorIntent::Warning: return warning_active;
    case ColorIntent::Danger: return danger_active;
  }
  xstd::fatal("ColorIntent out of range");
}

Hsla PolychromyTheme::intent_faded_color(ColorIntent intent) const {
  // alpha x 0.6 for the two neutral intents, alpha x 0.1 for the rest.
  const bool neutral = intent == ColorIntent::Secondary || intent == ColorIntent::Muted;
  // The amount is relative: an opaque colour ends at alpha 0.6 with -0.4 and at 0.1 with -0.9.
  return color::adjust_alpha(intent_color(intent), neutral ? -0.4f : -0.9f);
}

// Shifts lightness after fading, so it starts from the reduced alpha of intent_faded_color, not
// from the full colour.
Hsla PolychromyTheme::intent_faded_active_color(ColorIntent intent) const {
  return shift_lightness_a(theme_mode, intent_faded_color(intent));
}

Hsla PolychromyTheme::intent_faded_hover_color(ColorIntent intent) const {
  return shift_lightness_h(theme_mode, intent_faded_color(intent));
}

// Uses the muted alpha scale in the gray role, so the gray shadows of a theme follow its muted
// token, while the black ones come from the shared Radix table.
ShadowPresets PolychromyTheme::shadows() const {
  return shadow_presets(theme_mode == ThemeMode::Dark, muted_alpha_scale,
                        radix_colors::radix_color_table().black_alpha);
}

// The sign depends on the mode: +0.05 in dark, -0.05 in light.
Hsla shift_lightness_a(ThemeMode mode, const Hsla& c) {
  return color::adjust_lightness(c, mode == ThemeMode::Dark ? 0.05f : -0.05f);
}
// Runs against shift_lightness_a and is twice as large: -0.1 in dark, +0.1 in light.
Hsla shift_lightness_h(ThemeMode mode, const Hsla& c) {
  return color::adjust_lightness(c, mode == ThemeMode::Dark ? -0.1f : 0.1f);
}
// Has the same direction as shift_lightness_a with four times the amount.
Hsla shift_lightness_s(ThemeMode mode, const Hsla& c) {
  return color::adjust_lightness(c, mode == ThemeMode::Dark ? 0.2f : -0.2f);
}

// Takes plain scales instead of a theme, so that RadixTheme::shadows can share it. For example,
// the fourth row of dark level 1, {1, false, 6, 2, -1, false}, becomes an outer shadow with blur
// 1, black step 6, offset (0, 2) and spread -1.
ShadowPresets shadow_presets(bool dark, const ColorScale& gray_alpha, const ColorScale& black_alpha) {
  using davi::geometry::px;
  const PresetRows& rows = dark ? dark_rows() : light_rows();
  ShadowPresets presets;
  for (std::size_t level = 0; level < rows.size(); ++level) {
    for (const ShadowRow& s : rows[level]) {
      davi::style::BoxShadow shadow;
      shadow.blur_radius = px(s.blur);
      shadow.color = (s.from_gray ? gray_alpha : black_alpha).step(s.step);
      shadow.offset = {px(0), px(s.offset_y)};
      shadow.spread_radius = px(s.spread);
      shadow.inset = s.inset;
      // Appending keeps the table order of the shadows within a level.
      presets[level].push_back(shadow);
    }
  }
  return presets;
}

// [Built-in list]

std::span<const std::string_view> allowed_polychromy_pack_names() { return kAllowedPackNames; }

// A bad entry never fails the whole load: it is left out and the rest go on. Themes come out in
// entry order, then in the order inside each pack, which decides which one find_polychromy meets
// first when names repeat.
std::vector<PolychromyTheme> load_polychromy_themes_from(std::span<const PolychromyPackEntry> entries) {
  std::vector<ShadcnUIPolychromyPack> packs;
  for (const PolychromyPackEntry& entry : entries) {
    if (!entry.is_file) continue;
    kPackLog.debug("path={}", entry.file_name);
    // Checked before parsing; an entry that fails is skipped without an error message, unlike a
    // parse failure.
    if (!xstd::is_valid_utf8(entry.contents)) continue;
    auto pack = parse_polychromy_pack(entry.contents);
    if (!pack.is_ok()) {
      kPackLog.error("theme_polychromy_pack=Err({})", pack.error().message());
      continue;
    }
    packs.push_back(std::move(pack).value());
  }
  // Counts only the themes that will be kept, so the reserve below fits exactly and the vector
  // does not reallocate while it is filled.
  std::size_t count = 0;
  for (const ShadcnUIPolychromyPack& pack : packs) {
    if (is_allowed(pack.name)) count += pack.polychromies.size();
  }
  std::vector<PolychromyTheme> themes;
  themes.reserve(count);
  for (ShadcnUIPolychromyPack& pack : packs) {
    if (!is_allowed(pack.name)) continue;
    for (ShadcnUIPolychromyBase& base : pack.polychromies) {
      // Moves the base out of the local pack, which is not read again.
      themes.push_back(build_polychromy_theme(std::move(base)));
    }
  }
  return themes;
}

std::vector<PolychromyTheme> load_polychromy_themes() {
  return load_polychromy_themes_from(builtin_polychromy_packs());
}

const std::vector<PolychromyTheme>& polychromy_themes() {
  // Initialised on the first call, once even if several threads arrive together. Since the list is
  // const, pointers that find_polychromy returns into it stay valid.
  static const std::vector<PolychromyTheme> themes = load_polychromy_themes();
  return themes;
}

// Returning by value makes a full copy, so the caller can own and change its list without touching
// the shared one.
std::vector<PolychromyTheme> clone_polychromy_themes() { return polychromy_themes(); }

// Returns the first exact match, or null when there is none. The pointer refers to the caller's
// storage and is valid only while that is neither moved nor resized.
const PolychromyTheme* find_polychromy(std::span<const PolychromyTheme> themes, std::string_view name) {
  for (const PolychromyTheme& t : themes) {
    if (t.name.view() == name) return &t;
  }
  return nullptr;
}

PolychromyTheme default_light_polychromy() {
  // Keeps one copy after the first lookup, so later calls neither search again nor reach the fatal
  // path; each caller receives its own copy.
  static const PolychromyTheme theme =
      default_named("macOS Classic Light", "macOS Classic Light theme polychromy must be provided");
  return theme;
}

PolychromyTheme default_dark_polychromy() {
  static const PolychromyTheme theme =
      default_named("macOS Classic Dark", "macOS Classic Dark theme polychromy must be provided");
  return theme;
}

}  // namespace theme

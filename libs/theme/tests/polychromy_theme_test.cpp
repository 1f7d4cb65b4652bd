/*
 * Checks the theme list from end to end: the packs built into the program, the themes made from
 * them, the scales and accessors derived from the key colours, and the loader's handling of bad
 * input. The built-in list is made on first use and then shared, so tests compare its order,
 * address and values. Loader tests pass their own entries and get a separate list. Where errors
 * matter, a test empties the shared capture log, runs the code and then takes the records, since
 * the log lives as long as the process.
 */
#include "theme/polychromy_theme.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "default_polychromies.h"
#include "theme/leonardo.h"
#include "log_capture.h"

namespace theme {
namespace {

using color::hsla_eq;
using testing::take_errors;
// Log target whose ERROR records the tests look at; take_errors drops the records of other targets
// in the same call.
constexpr std::string_view kPackTarget = "theme::shadcn_ui::shadcn_ui_polychromy";

Hsla hex(std::string_view text) { return color::rgba_to_hsla(color::parse_hex_color(text).value()); }

// A one-line pack document; `skip` leaves a colour key out of every polychromy.
std::string pack_text(std::string_view pack_name, std::vector<std::string_view> names,
                      std::string_view skip = "") {
  // The colours are all the same and the mode is light, so only names and order tell the themes
  // apart. Names go in unescaped, which lets a test put a broken byte in the document.
  std::string out = fmt::format("{{\"name\": \"{}\", \"polychromies\": [", pack_name);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("{{\"name\": \"{}\", \"theme_mode\": \"LIGHT\"", names[i]);
    for (const PolychromyTokenKey& k : kPolychromyTokenKeys) {
      if (k.key != skip) out += fmt::format(", \"{}\": \"#0060de\"", k.key);
    }
    out += "}";
  }
  return out + "]}";
}

std::vector<std::string_view> names_of(const std::vector<PolychromyTheme>& themes) {
  std::vector<std::string_view> names;
  // The views point into the names held by the themes, so the list has to outlive the result.
  for (const PolychromyTheme& t : themes) names.push_back(t.name.view());
  return names;
}

TEST(BuiltinPolychromies, LoadInTableOrderWithTwentySixDarkAndTenLight) {
  // Drops older records, so the check after the list is read covers only what is logged from here
  // on.
  take_errors(kPackTarget);
  const std::vector<PolychromyTheme>& themes = polychromy_themes();
  const std::vector<std::string_view> expected = {
      "Adventure", "Adventure Time", "Alduin", "Asciinema", "Ayu Light", "Ayu Dark",
      "Catppuccin Latte", "Catppuccin Frappe", "Catppuccin Macchiato", "Catppuccin Mocha",
      "Everforest Light", "Everforest Dark", "Fahrenheit", "Flexoki Light", "Flexoki Dark",
      "Gruvbox Light", "Gruvbox Dark", "Harper", "Hybrid Light", "Hybrid Dark", "Jellybeans",
      "Kibble", "Matrix", "Mellifluous Light", "Mellifluous Dark", "Molokai Light",
      "Molokai Dark", "Solarized Light", "Solarized Dark", "Spaceduck", "Tokyo Night",
      "Tokyo Storm", "Tokyo Moon", "Twilight", "macOS Classic Light", "macOS Classic Dark"};
  EXPECT_EQ(names_of(themes), expected);
  std::size_t light = 0;
  for (const PolychromyTheme& t : themes) {
    // The light themes end in Light, except for Catppuccin Latte; a new light theme with another
    // ending needs a case here.
    const bool named_light = t.name.view().ends_with("Light") || t.name.view().ends_with("Latte");
    EXPECT_EQ(t.theme_mode == ThemeMode::Light, named_light) << t.name.view();
    light += t.theme_mode == ThemeMode::Light ? 1 : 0;
  }
  EXPECT_EQ(light, 10u);
  EXPECT_EQ(themes.size() - light, 26u);
  EXPECT_TRUE(take_errors(kPackTarget).empty());

  const auto packs = builtin_polychromy_packs();
  // 21 packs give 36 themes because a pack can hold several variants.
  ASSERT_EQ(packs.size(), 21u);
  EXPECT_EQ(packs.front().file_name, "Adventure.json");
  // Lower-case m comes after the capitals in byte order, which puts macOS last.
  EXPECT_EQ(packs.back().file_name, "macOS Classic.json");
}

TEST(BuiltinPolychromies, ConcurrentFirstUsersShareOneList) {
  // Each thread writes variables of its own, and the joins make those writes visible before they
  // are compared. Equal addresses, not just equal contents, prove that one list is shared.
  const std::vector<PolychromyTheme>* lists[2] = {nullptr, nullptr};
  std::string light_name;
  std::thread a([&] { lists[0] = &polychromy_themes(); });
  std::thread b([&] {
    light_name = std::string(default_light_polychromy().name.view());  // builds the list first
    lists[1] = &polychromy_themes();
  });
  a.join();
  b.join();
  EXPECT_EQ(lists[0], lists[1]);
  EXPECT_EQ(lists[0]->size(), 36u);
  EXPECT_EQ(light_name, "macOS Classic Light");
}

TEST(BuiltinPolychromies, CompiledInPacksAreTheFilesOfTheAssetFolder) {
  std::vector<std::string> on_disk;
  for (const auto& file : std::filesystem::directory_iterator(THEME_PACKS_DIR)) {
    on_disk.push_back(file.path().filename().string());
  }
  // Directory order is unspecified; sorting by bytes gives the order that the built-in table must
  // have.
  std::sort(on_disk.begin(), on_disk.end());
  const auto packs = builtin_polychromy_packs();
  // A size mismatch has to stop the test here, as the loop uses one index for both lists.
  ASSERT_EQ(packs.size(), on_disk.size());
  for (std::size_t i = 0; i < packs.size(); ++i) {
    EXPECT_EQ(packs[i].file_name, on_disk[i]);
    // Binary mode keeps CR LF as it is on Windows, where text mode would turn it into LF and break
    // the compare.
    std::ifstream in(std::filesystem::path(THEME_PACKS_DIR) / on_disk[i], std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(packs[i].contents, bytes) << on_disk[i];
    // The packs are stored with CR LF, so a checkout that converts line ends fails here.
    EXPECT_TRUE(bytes.ends_with("}\r\n")) << on_disk[i];
  }
}

TEST(BuiltinPolychromies, DefaultsKeepTheirTokenValuesBitForBit) {
  struct Case {
    PolychromyTheme theme;
    std::string_view name;
    ThemeMode mode;
    const std::array<std::string_view, 104>& values;
  };
  const Case cases[] = {
      {default_light_polychromy(), "macOS Classic Light", ThemeMode::Light, testing::kMacosClassicLight},
      {default_dark_polychromy(), "macOS Classic Dark", ThemeMode::Dark, testing::kMacosClassicDark},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.theme.name.view(), c.name);
    EXPECT_EQ(c.theme.theme_mode, c.mode);
    for (std::size_t i = 0; i < kPolychromyTokenCount; ++i) {
      // The key table holds a pointer to member for each key, so one index selects both the token
      // in the theme and its expected text.
      EXPECT_TRUE(hsla_eq(c.theme.*kPolychromyTokenKeys[i].member, hex(c.values[i])))
          << c.name << " " << kPolychromyTokenKeys[i].key;
    }
  }
}

// WCAG 2 contrast of two opaque colours.
float wcag_contrast(const Hsla& a, const Hsla& b) {
  // Adds the 0.05 of the WCAG formula to the luminance right away, so the ratio below is a plain
  // division: white 1.05 over black 0.05 is 21. Alpha is ignored.
  const auto lum = [](const Hsla& c) {
    const color::Rgba v = color::hsla_to_rgba(c);
    const auto lin = [](float x) {
      return x <= 0.03928f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * lin(v.r) + 0.7152f * lin(v.g) + 0.0722f * lin(v.b) + 0.05f;
  };
  const float la = lum(a);
  const float lb = lum(b);
  // The lighter colour goes on top, so the order of the arguments does not matter and the result
  // is at least 1.
  return la > lb ? la / lb : lb / la;
}

TEST(BuiltinPolychromies, EveryPaletteKeepsItsTextLegibleOnItsBackground) {
  for (const PolychromyTheme& t : polychromy_themes()) {
    for (const Hsla& foreground : {t.foreground, t.muted_foreground}) {
      // A foreground may be translucent, so contrast is measured on the colour that shows once it
      // is laid over the background.
      const Hsla text = color::blend_colors(t.background, foreground);
      // 4.5 is the WCAG AA minimum for text of normal size.
      EXPECT_GE(wcag_contrast(text, t.background), 4.5f) << t.name.view();
    }
    // A translucent background would let something else show through, and the ratio above would no
    // longer describe what is seen.
    EXPECT_EQ(t.background.a, 1.0f) << t.name.view();
  }
}

TEST(PolychromyThemes, DerivedScalesFollowTheKeyColoursAndTheMode) {
  const PolychromyTheme light = default_light_polychromy();
  const PolychromyTheme dark = default_dark_polychromy();
  // The expected scales start from literal colours, not from the theme's own tokens, so a wrong
  // token and a wrong derivation both fail.
  EXPECT_EQ(light.primary_solid_scale,
            compute_color_scale_from_leonardo(hex("#0060deff"), ThemeMode::Light));
  EXPECT_EQ(light.danger_alpha_scale, compute_alpha_color_scale(hex("#d21f07ff"), ThemeMode::Light));
  EXPECT_EQ(dark.link_solid_scale, compute_color_scale_from_leonardo(hex("#419cffff"), ThemeMode::Dark));
  EXPECT_TRUE(hsla_eq(light.gray_solid_scale.step(1), hex("#fcfcfcff")));
  EXPECT_TRUE(hsla_eq(light.gray_solid_scale.step(12), hex("#202020ff")));
  EXPECT_TRUE(hsla_eq(dark.gray_solid_scale.step(1), hex("#111111ff")));
  EXPECT_TRUE(hsla_eq(dark.gray_solid_scale.step(12), hex("#eeeeeeff")));
  // The solid step 1 is #111111, which is also the dark background of the scales, and its twin is
  // fully transparent.
  EXPECT_TRUE(hsla_eq(dark.gray_alpha_scale.step(1), (Hsla{0, 0, 0, 0})));

  // Same key colours and mode, different other tokens: identical derived scales.
  ShadcnUIPolychromyBase a;
  a.primary = hex("#0060de");
  a.theme_mode = ThemeMode::Dark;
  ShadcnUIPolychromyBase b = a;
  b.background = hex("#ffffff");
  b.foreground = hex("#123456");
  const PolychromyTheme ta = build_polychromy_theme(a);
  const PolychromyTheme tb = build_polychromy_theme(b);
  EXPECT_EQ(ta.primary_solid_scale, tb.primary_solid_scale);
  EXPECT_EQ(ta.primary_alpha_scale, tb.primary_alpha_scale);
  EXPECT_EQ(ta.gray_alpha_scale, tb.gray_alpha_scale);
}

TEST(PolychromyThemes, IntentAccessorsPickTheirTokens) {
  const PolychromyTheme p = default_light_polychromy();
  struct Case {
    ColorIntent intent;
    Hsla color, text, border, hover, active;
  };
  // Intent and token names do not line up: Secondary takes the accent tokens and Muted takes the
  // secondary ones. Secondary's hover and active colours are worked out from accent by lightness,
  // while the other intents read ready-made tokens.
  const Case cases[] = {
      {ColorIntent::Primary, p.primary, p.primary, p.primary, p.primary_hover, p.primary_active},
      {ColorIntent::Secondary, p.accent, p.accent_foreground, p.accent,
       color::adjust_lightness(p.accent, 0.1f), color::adjust_lightness(p.accent, -0.05f)},
      {ColorIntent::Muted, p.secondary, p.secondary_foreground, p.border, p.secondary_hover,
       p.secondary_active},
      {ColorIntent::Link, p.link, p.link, p.link, p.link_hover, p.link_active},
      {ColorIntent::Success, p.success, p.success, p.success, p.success_hover, p.success_active},
      {ColorIntent::Warning, p.warning, p.warning, p.warning, p.warning_hover, p.warning_active},
      {ColorIntent::Danger, p.danger, p.danger, p.danger, p.danger_hover, p.danger_active},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(hsla_eq(p.intent_color(c.intent), c.color)) << debug_name(c.intent);
    EXPECT_TRUE(hsla_eq(p.intent_text_color(c.intent), c.text)) << debug_name(c.intent);
    EXPECT_TRUE(hsla_eq(p.intent_border_color(c.intent), c.border)) << debug_name(c.intent);
    EXPECT_TRUE(hsla_eq(p.intent_hover_color(c.intent), c.hover)) << debug_name(c.intent);
    EXPECT_TRUE(hsla_eq(p.intent_active_color(c.intent), c.active)) << debug_name(c.intent);
  }
  EXPECT_EQ(p.intent_faded_color(ColorIntent::Secondary).a, 0.6f);
  // "alpha x 0.1" is adjust_alpha with -0.9: (-0.9 + 1) is 0.100000024 in 32-bit floats.
  EXPECT_EQ(p.intent_faded_color(ColorIntent::Danger).a, (-0.9f + 1.0f) * p.danger.a);
  // With an opaque danger colour the two values are 3 float steps apart, inside the 4 that
  // EXPECT_FLOAT_EQ allows.
  EXPECT_FLOAT_EQ(p.intent_faded_color(ColorIntent::Danger).a, 0.1f * p.danger.a);
  EXPECT_TRUE(hsla_eq(p.intent_faded_hover_color(ColorIntent::Primary),
                      shift_lightness_h(ThemeMode::Light, p.intent_faded_color(ColorIntent::Primary))));
  // The shift follows the mode: 0.5 goes up to 0.6 in dark mode and down to 0.4 in light mode.
  EXPECT_EQ(shift_lightness_s(ThemeMode::Dark, Hsla{0, 0, 0.5f, 1}).l, 0.6f);
  EXPECT_EQ(shift_lightness_s(ThemeMode::Light, Hsla{0, 0, 0.5f, 1}).l, 0.4f);

  const ShadowPresets dark = default_dark_polychromy().shadows();
  // Must stop on failure, because layer index 3 is read next.
  ASSERT_EQ(dark[5].size(), 4u);
  EXPECT_EQ(dark[5][3].blur_radius.value, 36.0f);
  EXPECT_EQ(dark[5][3].spread_radius.value, -20.0f);
  EXPECT_EQ(dark[5][3].offset.y.value, 16.0f);
  // step() counts from 1 while the preset and layer indexes count from 0, so this is the sixth of
  // twelve steps on the first layer.
  EXPECT_TRUE(hsla_eq(dark[5][0].color, default_dark_polychromy().muted_alpha_scale.step(6)));
  EXPECT_TRUE(dark[0][0].inset);
  EXPECT_EQ(default_light_polychromy().shadows()[0].size(), 3u);
}

TEST(PolychromyLoader, SkipsBadFilesAndDisallowedPacksAndKeepsProductionOrder) {
  take_errors(kPackTarget);
  const std::string a = pack_text("Gruvbox", {"One", "Shared"});
  const std::string wrong_case = pack_text("gruvbox", {"Lowercase"});
  const std::string missing = pack_text("Tokyo", {"Lost 1", "Lost 2"}, "cyan_light");
  const std::string empty = "{\"name\": \"Matrix\", \"polychromies\": []}";
  // The byte 0xff cannot occur in UTF-8. The blank after it ends the escape; a hex digit there
  // would be read as part of it.
  const std::string not_utf8 = pack_text("Kibble", {"Bad \xff bytes"});
  const std::string b = pack_text("Harper", {"Shared"});
  // Only the first and last entries add themes. The entry whose flag is false, the pack name in
  // the wrong case, the missing colour, the empty pack and the invalid UTF-8 each add nothing, and
  // none of them stops the entries after it.
  const PolychromyPackEntry entries[] = {
      {"a.json", a, true},          {"dir", "", false},          {"b.json", wrong_case, true},
      {"c.json", missing, true},    {"d.json", empty, true},     {"e.json", not_utf8, true},
      {"f.json", b, true},
  };
  const std::vector<PolychromyTheme> themes = load_polychromy_themes_from(entries);
  // Shared stays in twice: equal names are not merged across packs, and the order is that of the
  // entries.
  EXPECT_EQ(names_of(themes), (std::vector<std::string_view>{"One", "Shared", "Shared"}));
  const std::vector<std::string> errors = take_errors(kPackTarget);
  // The missing colour gives one record for the whole pack, not one for each of its two themes.
  // The other skipped entries leave no ERROR under this target.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("theme_polychromy_pack=")) << errors[0];
  EXPECT_NE(errors[0].find("missing field `cyan_light` at line 1 column"), std::string::npos)
      << errors[0];
}

TEST(PolychromyLoader, FindsTheFirstExactName) {
  const std::string text = pack_text("Gruvbox", {"Twin", "Other", "Twin"});
  const PolychromyPackEntry entries[] = {{"a.json", text, true}};
  const std::vector<PolychromyTheme> themes = load_polychromy_themes_from(entries);
  ASSERT_EQ(themes.size(), 3u);
  // With two themes called Twin the first one wins. Comparing pointers shows that the result
  // points into the list and is not a copy.
  EXPECT_EQ(find_polychromy(themes, "Twin"), &themes[0]);
  EXPECT_EQ(find_polychromy(themes, "Other"), &themes[1]);
  EXPECT_EQ(find_polychromy(themes, "twin"), nullptr);
  EXPECT_EQ(find_polychromy(themes, ""), nullptr);
  // Index 35 is the last of the 36 built-in themes.
  EXPECT_EQ(find_polychromy(polychromy_themes(), "macOS Classic Dark"), &polychromy_themes()[35]);
}

}  // namespace
}  // namespace theme

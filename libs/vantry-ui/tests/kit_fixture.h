#pragma once
// Test support for the application kit: the framework's test window, a Theme in a chosen look,
// and golden scene dumps (VANTRY_UPDATE_GOLDENS=1 rewrites them; read the diff before
// committing).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "color/color.h"
#include "davi/test/blocks.h"
#include "davi/testing/scene_golden.h"
#include "headless/components/code_block/syntax_colors.h"
#include "syntax/syntax_manager.h"
#include "theme/theme_global.h"

namespace vantry_ui::testing {

using davi::element::testing::ViewWindow;
using davi::geometry::px;

struct Look {
  theme::ThemeVariant variant;
  bool dark;
  const char* name;
};
inline const std::vector<Look>& all_looks() {
  static const std::vector<Look> looks = {{theme::ThemeVariant::Ruravav, false, "ruravav_light"},
                                          {theme::ThemeVariant::Ruravav, true, "ruravav_dark"},
                                          {theme::ThemeVariant::ShadowUI, false, "shadow_ui_light"},
                                          {theme::ThemeVariant::ShadowUI, true, "shadow_ui_dark"}};
  return looks;
}

// Installs a Theme in `look` (without queueing redraws: nothing is open yet or the caller
// redraws), and code colours of that look as the application does.
inline void install_look(davi::app::App& app, const Look& look) {
  if (!app.has_global<theme::Theme>()) theme::install_theme(app, {});
  theme::Theme& t = theme::global_theme_mut(app);
  t.variant = look.variant;
  t.set_appearance(look.dark);
  if (!app.has_global<syntax::SyntaxManager>()) app.set_global(syntax::SyntaxManager::bundled());
  headless::components::code_block::syntax_colors::apply_theme_colors(app.global_mut<syntax::SyntaxManager>(), t);
}

using davi::testing::lines_with;

// [WCAG 2] Contrast as a reader sees it: alpha colours are laid over what they sit on.
inline float wcag_channel(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
inline float wcag_luminance(const color::Rgba& c) {
  return 0.2126f * wcag_channel(c.r) + 0.7152f * wcag_channel(c.g) + 0.0722f * wcag_channel(c.b);
}
inline color::Rgba over(const color::Rgba& under, const color::Hsla& top) {
  const color::Rgba o = color::hsla_to_rgba(top);
  return {o.r * o.a + under.r * (1 - o.a), o.g * o.a + under.g * (1 - o.a), o.b * o.a + under.b * (1 - o.a), 1};
}
// `text` over `back` over the opaque `page`.
inline float contrast_ratio(const color::Hsla& text, const color::Hsla& back, const color::Hsla& page) {
  const color::Rgba b = over(over({0, 0, 0, 1}, page), back);
  const float x = wcag_luminance(over(b, text)) + 0.05f, y = wcag_luminance(b) + 0.05f;
  return x > y ? x / y : y / x;
}

// The golden lives at tests/golden/<name>.scene.
inline void expect_scene_golden(const std::string& dump, const std::string& name) {
  davi::testing::expect_scene_golden(dump, std::filesystem::path(VANTRY_UI_TESTS_DIR) / "golden" / (name + ".scene"),
                                     "the kit's tests");
}

}  // namespace vantry_ui::testing

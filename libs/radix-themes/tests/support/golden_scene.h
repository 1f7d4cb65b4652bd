#pragma once
// Golden scene dumps of the Ruravav look: a text file beside the test, compared whole. Run the
// tests with VANTRY_UPDATE_GOLDENS=1 to write the files instead, then read the diff.

#include <filesystem>
#include <string>

#include "davi/test/blocks.h"
#include "davi/testing/scene_golden.h"
#include "theme/theme_global.h"

namespace radix_themes::testing {

using davi::element::testing::ViewWindow;

// The golden lives at tests/<folder>/golden/<name>.scene.
inline void expect_scene_golden(const std::string& text, const std::string& folder, const std::string& name) {
  davi::testing::expect_scene_golden(
      text, std::filesystem::path(RADIX_THEMES_TESTS_DIR) / folder / "golden" / (name + ".scene"),
      "the test beside this folder");
}

// Installs the start-up Theme in the given appearance.
inline void install_theme(davi::app::App& app, bool dark) {
  theme::install_theme(app, {});
  theme::global_theme_mut(app).set_appearance(dark);
}

}  // namespace radix_themes::testing

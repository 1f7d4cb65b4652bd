#pragma once
// Test support for the Shadow UI look: a test-platform window of a chosen size whose root is
// rebuilt every frame, the Theme installed in the Shadow UI variant, and golden scene dumps.
// VANTRY_UPDATE_GOLDENS=1 rewrites the goldens instead of comparing; read the diff before
// committing it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "davi/app/app.h"
#include "davi/test/blocks.h"
#include "davi/testing/scene_golden.h"
#include "headless/xinit.h"
#include "theme/theme_global.h"

namespace shadcn_ui::testing {

using davi::app::App;
using davi::element::AnyElement;
using davi::element::testing::Scripted;
using davi::geometry::px;
using davi::window::Window;

// A Theme in the Shadow UI variant, light or dark, not installed anywhere.
inline theme::Theme shadow_theme(bool dark) {
  theme::ThemeChoices choices;
  choices.variant = theme::ThemeVariant::ShadowUI;
  theme::Theme t = theme::Theme::build(choices);
  t.set_appearance(dark);
  return t;
}

// The framework's test window in the Shadow UI look, light or dark.
struct KitWindow : davi::element::testing::ViewWindow {
  KitWindow(float width, float height, bool dark, std::function<AnyElement(Window&, App&)> build)
      : ViewWindow(
            std::move(build),
            [dark](App& app) {
              headless::xinit(app);
              theme::ThemeChoices choices;
              choices.variant = theme::ThemeVariant::ShadowUI;
              theme::install_theme(app, choices);
              theme::global_theme_mut(app).set_appearance(dark);
            },
            {px(width), px(height)}) {}
  void move_to(davi::geometry::Point<davi::geometry::Pixels> at) {
    native().simulate_mouse_move(at);
    redraw();
  }
  void press(davi::geometry::Point<davi::geometry::Pixels> at) {
    native().simulate_mouse_move(at);
    native().simulate_mouse_down(at);
    redraw();
  }
  void release(davi::geometry::Point<davi::geometry::Pixels> at) {
    native().simulate_mouse_up(at);
    redraw();
  }
};

// The golden lives at tests/<folder>/golden/<name>.scene.
inline void expect_scene_golden(const std::string& dump, const std::string& folder, const std::string& name) {
  davi::testing::expect_scene_golden(
      dump, std::filesystem::path(SHADCN_UI_TESTS_DIR) / folder / "golden" / (name + ".scene"),
      "the test beside this folder");
}

using davi::testing::lines_with;

}  // namespace shadcn_ui::testing

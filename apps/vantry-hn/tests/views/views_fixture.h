#pragma once
// The started application with its main window's state, and a test-platform window whose only
// content is the view under test. What a frame painted is read back by text
// (`texts`, `bounds_of`) and as the scene dump.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "davi/components/div.h"
#include "davi/test/blocks.h"
#include "davi/testing/scene_golden.h"
#include "tests/app/flows_fixture.h"
#include "theme/theme_global.h"
#include "vantry-ui/xinit.h"

namespace views_test {

using davi::element::AnyElement;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::window::Window;
using flows_test::App;
using flows_test::Entity;

using hn_test::read_file;
using davi::testing::lines_with;

inline std::string ai_fixture(std::string_view name) { return read_file(std::string(AI_FIXTURES_DIR) + "/" + std::string(name)); }

// The golden scene dump tests/views/conversation/golden/<name>.scene; VANTRY_UPDATE_GOLDENS=1
// rewrites it (read the diff before committing).
inline void expect_scene_golden(const std::string& dump, const std::string& name) {
  davi::testing::expect_scene_golden(dump, std::filesystem::path(VIEWS_GOLDEN_DIR) / (name + ".scene"),
                                     "the content and conversation tests");
}

class Views : public flows_test::Flows {
 protected:
  using Build = std::function<AnyElement(Window&, App&)>;

  // Starts the application and opens an 800 × 600 window drawing `build` inside the kit's window
  // root look.
  void open(Build build) {
    if (!started_) start();
    started_ = true;
    open_view(
        [build = std::move(build)](Window& w, App& app) {
          davi::components::Div page = davi::components::div().size_full().relative();
          page.style().refine(
              vantry_ui::components::window::window_root_style(theme::global_theme(app)));
          return davi::element::into_any_element(std::move(page).child(build(w, app)));
        },
        800, 600);
    draw();
  }

  // Lets pending work run, then draws the window if anything marked it.
  void draw() {
    platform_->run_until_parked();
    platform_->window(handle_)->simulate_request_frame();
  }
  // Every text painted in the last frame, with where.
  std::map<std::string, std::vector<Bounds<Pixels>>> texts() {
    return with_window([](Window& w, App&) {
      std::map<std::string, std::vector<Bounds<Pixels>>> out;
      for (const auto& [text, bounds] : w.rendered_frame().rendered_texts) out[text] = bounds;
      return out;
    });
  }
  bool shows(const std::string& text) { return texts().contains(text); }
  // The glyphs painted below `top`, counted per line (keyed by the glyphs' top edge): text drawn
  // by the rich text, which the frame does not record by text. The test text system draws one
  // glyph per character but none for spaces.
  std::map<float, int> glyph_lines(float top = 0) {
    std::map<float, int> lines;
    for (const std::string& line : lines_with(dump(), "monochrome_sprite")) {
      float x = 0, y = 0;
      if (std::sscanf(line.c_str() + line.find("bounds=(") + 8, "%f, %f", &x, &y) == 2 && y >= top) ++lines[y];
    }
    return lines;
  }
  int renders() {
    return app_->update([&](App& app) { return root_.read(app).renders; });
  }

  void start() {
    Flows::start();
    started_ = true;
  }

  bool started_ = false;
};

}  // namespace views_test

// A paragraph through the whole text stack: resolved runs, shaping and wrapping on FreeType and
// HarfBuzz, line painting into a window's scene, and the CPU rasteriser, compared with the
// committed PNG under tests/fixtures/text/ (tolerance 2 per channel). Regenerate with
// VANTRY_UPDATE_GOLDENS=1 and look at the image before committing it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_atlas.h"
#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/testing/png_golden.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/platform/native_window.h"
#include "davi/text_system/text_shaper.h"
#include "davi/text_system/text_system.h"
#include "davi/window/window.h"

namespace {

using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::Size;
using namespace davi::platform;
using davi::platform::offscreen_testing::OffscreenWindow;

constexpr float kWidth = 420, kHeight = 300;

TEST(ParagraphGolden, PlexLilexEmojiAndHebrewWrapAndPaint) {
  auto created = davi_linux::testing::text_system_with_fonts(
      {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf", "lilex/Lilex-Regular.ttf"});
  ASSERT_TRUE(created.is_ok());
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> platform = *created;

  auto native = std::make_unique<OffscreenWindow>(Size<Pixels>{Pixels(kWidth), Pixels(kHeight)});
  auto atlas = native->atlas;
  davi::window::Window window({}, std::move(native));
  auto text = std::make_shared<davi::text_system::TextSystem>(platform);
  window.paint_context().set_viewport_size({Pixels(kWidth), Pixels(kHeight)});  // as a draw would
  window.set_text_system(std::make_shared<davi::text_system::WindowTextSystem>(text));

  davi::style::TextStyle base;
  base.font_family = xstd::SharedString::from_static("IBM Plex Sans");
  base.font_size = Pixels(16);
  const std::string paragraph =
      "Framework text wraps at word boundaries, keeps emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89 in colour and "
      "reads Hebrew \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D right to left.\n"
      "auto x = std::move(y); // Lilex";
  davi::text_system::SpanStyle bold;
  bold.font_weight = davi::text_system::FontWeight{700};
  bold.underline = davi::style::UnderlineStyle{Pixels(1), std::nullopt, false};
  davi::text_system::SpanStyle code;
  code.font_family = xstd::SharedString::from_static("Lilex");
  code.color = davi::color::hsla(0.6f, 0.7f, 0.4f, 1);
  code.background_color = davi::color::hsla(0.15f, 0.9f, 0.85f, 1);
  const std::size_t code_start = paragraph.find("auto");
  const std::vector<davi::text_system::SpanStyleRun> runs = {
      {std::nullopt, 10}, {bold, 4}, {std::nullopt, code_start - 14}, {code, paragraph.size() - code_start}};
  const auto line_runs = text->line_runs(runs, base, paragraph.size(), Pixels(16));
  davi::text_system::ShapeInput input;
  input.runs = line_runs;
  input.base_line_height = 24;
  input.wrap_width = kWidth - 20;
  const auto boxes = davi::text_system::shape_text(window.text_system(), paragraph, input);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_GT(boxes[0].state->segments.size(), 1u);

  float y = 10;
  for (const auto& box : boxes) {
    ASSERT_TRUE(box.paint({Pixels(10), Pixels(y)}, Pixels(kWidth - 20), davi::style::TextAlign::Left, std::nullopt,
                          std::nullopt, window)
                    .is_ok());
    y += box.height();
  }
  davi::scene::Scene& scene = window.paint_context().scene();
  scene.finish();

  davi_linux::testing::expect_scene_png_golden(scene, atlas, static_cast<int>(kWidth), static_cast<int>(kHeight),
                                               std::string(TEXT_FIXTURES_DIR) + "/paragraph.png",
                                               "paragraph");
}

// An offscreen window over the embedded Plex and Lilex faces (colour emoji from the system),
// painting single lines of one run each.
struct LineWindow {
  float width, height;
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> platform;
  std::shared_ptr<davi_linux::render::CpuAtlas> atlas;
  std::unique_ptr<davi::window::Window> window;
  std::shared_ptr<davi::text_system::TextSystem> text;

  LineWindow(float w, float h) : width(w), height(h) {
    auto created = davi_linux::testing::text_system_with_fonts(
        {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "lilex/Lilex-Regular.ttf"});
    EXPECT_TRUE(created.is_ok());
    platform = *created;
    auto native = std::make_unique<OffscreenWindow>(Size<Pixels>{Pixels(w), Pixels(h)});
    atlas = native->atlas;
    window = std::make_unique<davi::window::Window>(davi::window::WindowHandle{}, std::move(native));
    text = std::make_shared<davi::text_system::TextSystem>(platform);
    window->paint_context().set_viewport_size({Pixels(w), Pixels(h)});
    window->set_text_system(std::make_shared<davi::text_system::WindowTextSystem>(text));
  }
  // Paints `line` in `family` at 16 px with its top-left at (x, y) in `available` px.
  void paint(const std::string& line, const char* family, float x, float y, float available,
             std::optional<xstd::SharedString> truncation = std::nullopt) {
    davi::style::TextStyle base;
    base.font_family = xstd::SharedString::from_static(family);
    base.font_size = Pixels(16);
    const std::vector<davi::text_system::SpanStyleRun> runs = {{std::nullopt, line.size()}};
    const auto line_runs = text->line_runs(runs, base, line.size(), Pixels(16));
    davi::text_system::ShapeInput input;
    input.runs = line_runs;
    input.base_line_height = 24;
    const auto boxes = davi::text_system::shape_text(window->text_system(), line, input);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(boxes[0].paint({Pixels(x), Pixels(y)}, Pixels(available), davi::style::TextAlign::Left, truncation,
                               std::nullopt, *window)
                    .is_ok());
  }
  davi::scene::Scene& finish() {
    davi::scene::Scene& scene = window->paint_context().scene();
    scene.finish();
    return scene;
  }
};

// A sidebar title with ZWJ sequences and flags, cut with "…" in a row that holds a part of it:
// the colour clusters that fit are drawn whole, then the marker in the title's font.
TEST(ParagraphGolden, ATitleWithEmojiIsCutAfterTheClustersThatFit) {
  LineWindow w(420, 100);
  const std::string title =
      "Emoji ZWJ: \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
      "\xE2\x80\x8D\xF0\x9F\x91\xA6 \xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88 "
      "\xE2\x80\xA6 and flags \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  const auto ellipsis = xstd::SharedString::from_static("\xE2\x80\xA6");
  w.paint(title, "IBM Plex Sans", 10, 10, 400);  // whole, for comparison
  w.paint(title, "IBM Plex Sans", 10, 40, 150, ellipsis);
  w.paint(title, "IBM Plex Sans", 10, 70, 128, ellipsis);
  davi::scene::Scene& scene = w.finish();
  // Two colour clusters in the 150 px row, one in the 128 px one, four in the whole line.
  std::vector<int> per_row(3, 0);
  for (const auto& sprite : scene.polychrome_sprites()) {
    const float y = static_cast<float>(sprite.bounds.origin.y.value);
    ++per_row[y < 35 ? 0 : y < 65 ? 1 : 2];
  }
  EXPECT_EQ(per_row, (std::vector<int>{4, 2, 1}));
  // Nothing is drawn past a row's width.
  for (const auto& sprite : scene.monochrome_sprites()) {
    const float y = static_cast<float>(sprite.bounds.origin.y.value);
    if (y < 35) continue;
    const float right = static_cast<float>(sprite.bounds.origin.x.value + sprite.bounds.size.width.value);
    EXPECT_LE(right, y < 65 ? 160 : 138);
  }
  davi_linux::testing::expect_scene_png_golden(scene, w.atlas, 420, 100,
                                               std::string(TEXT_FIXTURES_DIR) + "/emoji_title.png", "emoji_title");
}

// An ASCII table typed with tabs, in the code font: its columns line up at eight spaces.
TEST(ParagraphGolden, TabsInCodeLineUpAtEightColumns) {
  LineWindow w(420, 90);
  const std::vector<std::string> lines = {"name\tsize\tkind", "a.out\t16384\tELF", "notes-long.txt\t7\ttext",
                                          "x\t\tnone"};
  float y = 8;
  for (const std::string& line : lines) {
    w.paint(line, "Lilex", 10, y, 400);
    y += 20;
  }
  davi::scene::Scene& scene = w.finish();
  davi_linux::testing::expect_scene_png_golden(scene, w.atlas, 420, 90,
                                               std::string(TEXT_FIXTURES_DIR) + "/code_tabs.png", "code_tabs");
}

}  // namespace

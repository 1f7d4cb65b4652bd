// A paragraph through the whole text stack: resolved runs, shaping and wrapping on FreeType and
// HarfBuzz, line painting into a window's scene, and the CPU rasteriser, compared with the
// committed PNG under tests/fixtures/text/ (tolerance 2 per channel). Regenerate with
// VANTRY_UPDATE_GOLDENS=1 and look at the image before committing it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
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

}  // namespace

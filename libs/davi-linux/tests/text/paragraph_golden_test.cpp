// A paragraph through the whole text stack: resolved runs, shaping and wrapping on FreeType and
// HarfBuzz, line painting into a window's scene, and the CPU rasteriser, compared with the
// committed PNG under tests/fixtures/text/ (tolerance 2 per channel). Regenerate with
// VANTRY_UPDATE_TEXT_GOLDENS=1 and look at the image before committing it.

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_atlas.h"
#include "davi-linux/render/cpu_renderer.h"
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

constexpr int kTolerance = 2;
constexpr float kWidth = 420, kHeight = 300;

// A window with nothing but a size and a CPU atlas: enough to paint into.
class OffscreenWindow final : public NativeWindow {
 public:
  std::shared_ptr<davi_linux::render::CpuAtlas> atlas = std::make_shared<davi_linux::render::CpuAtlas>();

  Bounds<Pixels> bounds() const override { return {{}, content_size()}; }
  bool is_maximized() const override { return false; }
  WindowBounds window_bounds() const override { return WindowBounds::windowed(bounds()); }
  Size<Pixels> content_size() const override { return {Pixels(kWidth), Pixels(kHeight)}; }
  void resize(Size<Pixels>) override {}
  float scale_factor() const override { return 1.0f; }
  WindowAppearance appearance() const override { return WindowAppearance::Light; }
  std::shared_ptr<PlatformDisplay> display() const override { return nullptr; }
  Point<Pixels> mouse_position() const override { return {}; }
  Modifiers modifiers() const override { return {}; }
  bool caps_lock() const override { return false; }
  void set_input_handler(std::unique_ptr<TextInputHandler>) override {}
  std::unique_ptr<TextInputHandler> take_input_handler() override { return nullptr; }
  scheduler::OneshotReceiver<std::size_t> prompt(PromptSeverity, std::string_view, std::optional<std::string_view>,
                                                 std::span<const PromptAnswer>) override {
    return scheduler::oneshot_channel<std::size_t>().second;
  }
  void activate() override {}
  bool is_active() const override { return true; }
  bool is_hovered() const override { return false; }
  WindowBackground background_appearance() const override { return {}; }
  void set_title(std::string_view) override {}
  void set_background_appearance(WindowBackground) override {}
  void minimize() override {}
  void maximize() override {}
  void toggle_fullscreen() override {}
  bool is_fullscreen() const override { return false; }
  void set_request_frame_callback(RequestFrameCallback) override {}
  void set_input_callback(InputCallback) override {}
  void set_active_status_callback(StatusCallback) override {}
  void set_hover_status_callback(StatusCallback) override {}
  void set_resize_callback(ResizeCallback) override {}
  void set_moved_callback(PlainCallback) override {}
  void set_should_close_callback(ShouldCloseCallback) override {}
  void set_hit_test_callback(HitTestCallback) override {}
  void set_close_callback(PlainCallback) override {}
  void set_appearance_changed_callback(PlainCallback) override {}
  void draw(const davi::scene::Scene&) override {}
  std::shared_ptr<PlatformAtlas> sprite_atlas() override { return atlas; }
};

Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

TEST(ParagraphGolden, PlexLilexEmojiAndHebrewWrapAndPaint) {
  auto created = davi_linux::text::FreeTypeTextSystem::create();
  ASSERT_TRUE(created.is_ok());
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> platform = *created;
  std::vector<Bytes> fonts;
  fonts.push_back(file_bytes(std::string(VANTRY_FONTS_DIR) + "/ibm-plex-sans/IBMPlexSans-Regular.ttf"));
  fonts.push_back(file_bytes(std::string(VANTRY_FONTS_DIR) + "/ibm-plex-sans/IBMPlexSans-Bold.ttf"));
  fonts.push_back(file_bytes(std::string(VANTRY_FONTS_DIR) + "/lilex/Lilex-Regular.ttf"));
  ASSERT_TRUE(platform->add_fonts(std::move(fonts)).is_ok());

  auto native = std::make_unique<OffscreenWindow>();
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

  davi_linux::render::CpuRenderer renderer(atlas);
  ASSERT_TRUE(renderer.resize(static_cast<int>(kWidth), static_cast<int>(kHeight)).is_ok());
  ASSERT_TRUE(renderer.draw(scene, false).is_ok());

  const std::string path = std::string(TEXT_FIXTURES_DIR) + "/paragraph.png";
  if (std::getenv("VANTRY_UPDATE_TEXT_GOLDENS") != nullptr) {
    ASSERT_TRUE(renderer.target().write_png(path).is_ok());
    return;
  }
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> golden(stbi_load(path.c_str(), &width, &height, &channels, 4),
                                                  stbi_image_free);
  ASSERT_TRUE(golden) << "missing golden " << path;
  ASSERT_EQ(width, static_cast<int>(kWidth));
  ASSERT_EQ(height, static_cast<int>(kHeight));
  const auto& pixels = renderer.target().pixels();
  std::size_t differing = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i)
    if (std::abs(int(pixels[i]) - int(golden.get()[i])) > kTolerance) ++differing;
  if (differing > 0) {
    const std::string actual = std::string(::testing::TempDir()) + "paragraph.actual.png";
    (void)renderer.target().write_png(actual);
    ADD_FAILURE() << differing << " channels differ by more than " << kTolerance << "; actual image: " << actual;
  }
}

}  // namespace

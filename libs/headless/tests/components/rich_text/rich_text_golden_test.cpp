// The rich text drawn through the Linux platform's text system (FreeType, HarfBuzz) and its CPU
// rasteriser, compared with the committed PNG (tolerance 2 per channel, as the rasteriser's own
// goldens). VANTRY_UPDATE_RICH_TEXT_GOLDENS=1 writes the image instead; look at it before
// committing it.

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_atlas.h"
#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/platform/native_window.h"
#include "davi/platform/platform.h"
#include "tests/components/rich_text/kit.h"
#include "davi-linux/testing/offscreen_platform.h"

namespace headless::testing {
namespace {

using davi::platform::Bytes;
using davi::platform::WindowParams;
using davi::platform::offscreen_testing::OffscreenPlatform;

constexpr int kTolerance = 2;

Bytes font(const std::string& path) {
  const std::string bytes = read_file(std::string(VANTRY_FONTS_DIR) + "/" + path);
  return Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(RichTextGolden, EveryBlockKindRasterisedMatchesTheCommittedImage) {
  constexpr int kWidth = 480, kHeight = 760;
  auto created = davi_linux::text::FreeTypeTextSystem::create();
  ASSERT_TRUE(created.is_ok());
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> text = *created;
  std::vector<Bytes> fonts;
  for (const char* f : {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf",
                        "ibm-plex-sans/IBMPlexSans-Italic.ttf", "lilex/Lilex-Regular.ttf"})
    fonts.push_back(font(f));
  ASSERT_TRUE(text->add_fonts(std::move(fonts)).is_ok());
  auto platform = std::make_shared<OffscreenPlatform>(davi::test::TestPlatform::create(), text);
  davi::app::Application app = davi::app::Application::create(platform);

  const std::string markdown = read_file(std::string(HEADLESS_TESTS_DIR) + "/components/rich_text/fixtures/every_block.md");
  davi::app::Entity<Scripted> root;
  const davi::window::WindowHandle handle = app.update([&](davi::app::App& app) {
    root = app.new_entity_value(Scripted{[markdown](davi::window::Window&, davi::app::App&) {
      rt::RichTextProps<KitBox> props = kit_props(markdown);
      props.style = StyleRefinement{};
      props.style->text.font_family = xstd::SharedString::from_static("IBM Plex Sans");
      props.style->text.font_size = davi::geometry::AbsoluteLength(px(15));
      props.style->background = davi::style::Background(davi::color::hsla(0, 0, 1, 1));
      props.style->size.height = davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
      KitBox page = column();
      page.style().size.width = davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
      page.style().size.height = davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
      page.push_child(davi::element::into_any_element(rt::RichText<KitBox>(
          davi::window::ElementId::name(xstd::SharedString::from_static("doc")), std::move(props))));
      return std::move(page).into_any_element();
    }});
    WindowParams params;
    params.bounds = {{px(0), px(0)}, {px(kWidth), px(kHeight)}};
    return app
        .open_native_window(davi::app::type_id<Scripted>(), params,
                            [&](davi::window::Window& w, davi::app::App&) { w.set_root_view(davi::element::view_of(root)); })
        .value();
  });
  app.update([&](davi::app::App& app) { app.window(handle.id)->refresh(); });

  davi_linux::render::CpuRenderer renderer(platform->last_atlas);
  ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
  app.update([&](davi::app::App& app) {
    ASSERT_TRUE(renderer.draw(app.window(handle.id)->rendered_frame().scene, false).is_ok());
  });

  const std::string path = std::string(HEADLESS_TESTS_DIR) + "/components/rich_text/fixtures/every_block.png";
  if (std::getenv("VANTRY_UPDATE_RICH_TEXT_GOLDENS") != nullptr) {
    ASSERT_TRUE(renderer.target().write_png(path).is_ok());
    GTEST_SKIP() << "wrote " << path;
  }
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> golden(stbi_load(path.c_str(), &width, &height, &channels, 4),
                                                  stbi_image_free);
  ASSERT_TRUE(golden) << "missing golden " << path;
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  const auto& pixels = renderer.target().pixels();
  std::size_t differing = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i)
    if (std::abs(int(pixels[i]) - int(golden.get()[i])) > kTolerance) ++differing;
  if (differing > 0) {
    const std::string actual = std::string(::testing::TempDir()) + "every_block.actual.png";
    (void)renderer.target().write_png(actual);
    ADD_FAILURE() << differing << " channels differ by more than " << kTolerance << "; drawn image: " << actual;
  }
}

}  // namespace
}  // namespace headless::testing

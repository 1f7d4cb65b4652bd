// The rich text drawn through the Linux platform's text system (FreeType, HarfBuzz) and its CPU
// rasteriser, compared with the committed PNG (tolerance 2 per channel, as the rasteriser's own
// goldens). VANTRY_UPDATE_GOLDENS=1 writes the image instead; look at it before
// committing it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_atlas.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/platform/native_window.h"
#include "davi/platform/platform.h"
#include "tests/components/rich_text/kit.h"
#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/testing/png_golden.h"

namespace headless::testing {
namespace {

using davi::platform::Bytes;
using davi::platform::offscreen_testing::OffscreenPlatform;

TEST(RichTextGolden, EveryBlockKindRasterisedMatchesTheCommittedImage) {
  // Used for both the window and the raster image, so the layout fills the picture exactly.
  // Changing either number means writing the PNG again.
  constexpr int kWidth = 480, kHeight = 760;
  // The bold and italic faces serve headings, strong text and emphasis; Lilex is the kit's code
  // font. A failure to load them ends the test before anything is drawn.
  auto created = davi_linux::testing::text_system_with_fonts(
      {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf",
       "ibm-plex-sans/IBMPlexSans-Italic.ttf", "lilex/Lilex-Regular.ttf"});
  ASSERT_TRUE(created.is_ok());
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> text = *created;
  // Wraps the test platform but measures and rasterises glyphs with the FreeType system, so the
  // picture has real letter shapes.
  auto platform = std::make_shared<OffscreenPlatform>(davi::test::TestPlatform::create(), text);
  davi::app::Application app = davi::app::Application::create(platform);

  const std::string markdown = read_file(std::string(HEADLESS_TESTS_DIR) + "/components/rich_text/fixtures/every_block.md");
  davi::app::Entity<Scripted> root;
  const davi::window::WindowHandle handle = app.update([&](davi::app::App& app) {
    return davi::element::testing::open_scripted_window(
        app, root,
        [markdown](davi::window::Window&, davi::app::App&) {
          rt::RichTextProps<KitBox> props = kit_props(markdown);
          props.style = StyleRefinement{};
          // Must be the family name of the IBM Plex files loaded above.
          props.style->text.font_family = xstd::SharedString::from_static("IBM Plex Sans");
          props.style->text.font_size = davi::geometry::AbsoluteLength(px(15));
          // An opaque white ground. Together with the full height set below, it covers the image
          // down to the bottom edge, even where the text ends earlier.
          props.style->background = davi::style::Background(davi::color::hsla(0, 0, 1, 1));
          props.style->size.height =
              davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
          KitBox page = column();
          page.style().size.width =
              davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
          page.style().size.height =
              davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
          page.push_child(davi::element::into_any_element(rt::RichText<KitBox>(
              davi::window::ElementId::name(xstd::SharedString::from_static("doc")),
              std::move(props))));
          return std::move(page).into_any_element();
        },
        {px(kWidth), px(kHeight)});
  });
  // Draws the frame whose scene is compared below.
  app.update([&](davi::app::App& app) { app.window(handle.id)->refresh(); });

  app.update([&](davi::app::App& app) {
    // The scene only refers to glyph tiles; their pixels are in the atlas. Both have to come from
    // this platform and window, or the letters would be read from the wrong places.
    davi_linux::testing::expect_scene_png_golden(
        app.window(handle.id)->rendered_frame().scene, platform->last_atlas, kWidth, kHeight,
        std::string(HEADLESS_TESTS_DIR) + "/components/rich_text/fixtures/every_block.png",
        "every_block");
  });
}

}  // namespace
}  // namespace headless::testing

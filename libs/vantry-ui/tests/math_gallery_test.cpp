// An answer's lists whose items hold inline formulas, drawn by the kit's own rich text from
// Markdown, rasterised through the Linux text system and the CPU renderer: every formula sits on
// the baseline of the item's text beside it, and the number of an item whose first line a tall
// fraction makes taller stands on that line's baseline too. Compared with
// tests/golden/math_list_item.png (tolerance 2 per channel); VANTRY_UPDATE_GOLDENS=1 writes the
// image instead; look at it before committing it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/testing/png_golden.h"
#include "davi/components/div.h"
#include "davi/test/blocks.h"
#include "headless/xinit.h"
#include "tests/kit_fixture.h"
#include "vantry-ui/components/rich_text/rich_text.h"
#include "vantry-ui/xinit.h"
#include "xtypst/typst_manager.h"

namespace vantry_ui::math_gallery_test {
namespace {

using davi::app::App;
using davi::components::Div;
using davi::components::div;
using davi::geometry::px;
using davi::window::Window;

constexpr int kWidth = 340, kHeight = 230;

// Formulas that reach above the text (a fraction, a sum with limits), below it (subscripts) and
// level with it; then a numbered list whose first line holds a display fraction, which moves
// that line's text down.
constexpr const char* kAnswer =
    "- The mean $\\bar{x} = \\frac{1}{n}\\sum_{i=1}^{n} x_i$ of the samples $x_i$.\n"
    "- Energy $E = mc^2$, and the coefficients $b_1$, $b_2$ follow.\n"
    "\n"
    "1. Halfway is $\\dfrac{a + b}{2}$ between the two ends.\n"
    "2. Then $n = 2$.\n";

std::shared_ptr<const std::vector<std::uint8_t>> font_bytes(const std::string& relative) {
  std::ifstream in(std::string(VANTRY_ASSETS_DIR) + "/fonts/" + relative, std::ios::binary);
  return std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                     std::istreambuf_iterator<char>());
}

TEST(MathGallery, InlineFormulasInAListItemSitOnTheItemsBaseline) {
  auto created = davi_linux::testing::text_system_with_fonts(
      {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf"});
  ASSERT_TRUE(created.is_ok());
  auto inner = davi::test::TestPlatform::create();
  auto platform =
      std::make_shared<davi::platform::offscreen_testing::OffscreenPlatform>(inner, *created);
  davi::app::Application application = davi::app::Application::create(platform);
  davi::app::Entity<davi::element::testing::Scripted> root;
  const davi::window::WindowHandle handle = application.update([&](App& app) {
    testing::install_look(app, testing::all_looks().front());
    headless::xinit(app);
    std::vector<xtypst::typst_manager::FontSource> fonts;
    fonts.push_back({"Latin Modern Math", font_bytes("latin-modern-math/latinmodern-math.otf"), 0});
    fonts.push_back({"IBM Plex Sans", font_bytes("ibm-plex-sans/IBMPlexSans-Regular.ttf"), 0});
    app.set_global(xtypst::typst_manager::TypstManager(std::move(fonts), "IBM Plex Sans"));
    root = app.new_entity_value(davi::element::testing::Scripted{[](Window&, App& app) {
      Div page = div();
      page.style().refine(components::window::window_root_style(theme::global_theme(app)));
      return davi::element::into_any_element(std::move(page).size_full().p(px(12)).child(
          components::rich_text::RichText("RichText", xstd::SharedString::from_static(kAnswer))));
    }});
    davi::platform::WindowParams params;
    params.bounds = {{px(0), px(0)}, {px(kWidth), px(kHeight)}};
    return app
        .open_native_window(
            davi::app::type_id<davi::element::testing::Scripted>(), params,
            [&](Window& win, App&) { win.set_root_view(davi::element::view_of(root)); })
        .value();
  });
  for (int i = 0; i < 2; ++i) {
    application.update([&](App& app) { app.window(handle.id)->refresh(); });
    inner->run_until_parked();
  }
  davi_linux::render::CpuRenderer renderer(platform->last_atlas);
  ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
  application.update([&](App& app) {
    EXPECT_TRUE(renderer.draw(app.window(handle.id)->rendered_frame().scene, false).is_ok());
  });
  davi_linux::testing::expect_png_golden(
      renderer.target(), std::string(VANTRY_UI_TESTS_DIR) + "/golden/math_list_item.png",
      "math_list_item");
}

}  // namespace
}  // namespace vantry_ui::math_gallery_test

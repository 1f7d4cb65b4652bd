// An answer with a picture, a video (its first picture, before playing) and an embedded file, in
// each look and appearance, rasterised through the Linux text system and the CPU renderer.
// Compared with tests/golden/media_<look>.png (tolerance 2 per channel);
// VANTRY_UPDATE_GOLDENS=1 writes the images instead; look at them before committing them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/testing/png_golden.h"
#include "davi/components/div.h"
#include "davi/test/blocks.h"
#include "headless/xinit.h"
#include "tests/kit_fixture.h"
#include "tests/media_fixture.h"
#include "vantry-ui/components/rich_text/rich_text.h"
#include "vantry-ui/xinit.h"

namespace vantry_ui::media_gallery_test {
namespace {

using davi::app::App;
using davi::components::Div;
using davi::components::div;
using davi::geometry::px;
using davi::window::Window;

// Both the window and the renderer's target take this size, so changing it changes the size of
// every golden. With 16 px of padding on each side, 440 leaves 408 px, enough for the picture and
// video blocks to reach their 400 px maximum.
constexpr int kWidth = 440, kHeight = 812;

// Holds exactly one address ending in .png, which the wait below counts on. The video's address is
// never fetched: the installed opener ignores it and opens the committed clip.
constexpr const char* kAnswer =
    "Here is the sunset you asked for:\n\n"
    "<img src=\"https://i.test/sunset.png\">\n\n"
    "and the clip of it:\n\n"
    "<video src=\"https://v.test/sunset.mp4\"></video>\n\n"
    "The full report is attached.\n\n"
    "<embed src=\"https://e.test/sunset-report.pdf\" name=\"sunset-report.pdf\">\n";

TEST(MediaGallery, AnAnswerWithMediaMatchesItsCommittedImageInEachLook) {
  auto created = davi_linux::testing::text_system_with_fonts(
      {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf",
       "lilex/Lilex-Regular.ttf"});
  ASSERT_TRUE(created.is_ok());

  // Each look gets its own platform, application and window, so no global or loaded picture
  // carries over; just the text system is shared.
  for (const testing::Look& look : testing::all_looks()) {
    SCOPED_TRACE(look.name);
    auto inner = davi::test::TestPlatform::create();
    auto platform =
        std::make_shared<davi::platform::offscreen_testing::OffscreenPlatform>(inner, *created);
    davi::app::Application application = davi::app::Application::create(platform);
    // The globals go in before the window opens, since the root's render function reads the theme
    // and its blocks need the picture and video services.
    application.update([&](App& app) {
      testing::install_look(app, look);
      testing::install_media_services(app, /*decodes=*/true);
      headless::xinit(app);
    });
    std::vector<davi::app::Entity<davi::element::testing::Scripted>> roots;
    const davi::window::WindowHandle handle = application.update([&](App& app) {
      roots.push_back(app.new_entity_value(davi::element::testing::Scripted{[](Window&, App& app) {
        Div page = div();
        page.style().refine(components::window::window_root_style(theme::global_theme(app)));
        return davi::element::into_any_element(std::move(page).size_full().p(px(16)).child(
            components::rich_text::RichText("RichText", xstd::SharedString::from_static(kAnswer))));
      }}));
      const auto root = roots.back();
      davi::platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(kWidth), px(kHeight)}};
      return app
          .open_native_window(
              davi::app::type_id<davi::element::testing::Scripted>(), params,
              [root](Window& win, App&) { win.set_root_view(davi::element::view_of(root)); })
          .value();
    });
    const std::shared_ptr<davi_linux::render::CpuAtlas> atlas = platform->last_atlas;

    // Pictures and icons load on the executor; the clip's first picture comes from the decoder's
    // own thread.
    const auto settled = [&] {
      // A surface means the clip's picture has arrived, and the single polychrome sprite is the
      // sunset. A second picture in the answer would keep this false until the wait runs out.
      return application.update([&](App& app) {
        return !app.window(handle.id)->rendered_frame().scene.surfaces().empty() &&
               app.window(handle.id)->rendered_frame().scene.polychrome_sprites().size() == 1;
      });
    };
    // Each round redraws, runs the executor dry, then sleeps so the decoder's thread gets real
    // time. 2000 rounds of 5 ms give it at least 10 seconds; running out just ends the loop, and
    // the assertion below reports it.
    for (int i = 0; i < 2000 && !settled(); ++i) {
      application.update([&](App& app) { app.window(handle.id)->refresh(); });
      inner->run_until_parked();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The condition above says nothing about icons or layout, so two more frames let late icons
    // and the loaded picture's height reach the scene.
    for (int i = 0; i < 2; ++i) {
      application.update([&](App& app) { app.window(handle.id)->refresh(); });
      inner->run_until_parked();
    }
    ASSERT_TRUE(settled());

    davi_linux::render::CpuRenderer renderer(atlas);
    ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
    application.update([&](App& app) {
      EXPECT_TRUE(renderer.draw(app.window(handle.id)->rendered_frame().scene, false).is_ok());
    });
    // The look's name picks the golden, so renaming a look means renaming its image too.
    const std::string name = std::string("media_") + look.name;
    davi_linux::testing::expect_png_golden(
        renderer.target(), std::string(VANTRY_UI_TESTS_DIR) + "/golden/" + name + ".png", name);
  }
}

}  // namespace
}  // namespace vantry_ui::media_gallery_test

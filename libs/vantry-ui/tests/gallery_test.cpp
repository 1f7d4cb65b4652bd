// A small gallery of the kit's looks rasterised through the Linux text system and the CPU
// renderer: for each look a window root holding a link, a tooltip box and a toast with its close
// icon, compared with the committed PNG (tolerance 2 per channel, as the rasteriser's own
// goldens). VANTRY_UPDATE_GOLDENS=1 writes the images instead; look at them before
// committing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/asset/image_source.h"
#include "davi/components/div.h"
#include "davi/svg/svg_renderer.h"
#include "davi/test/blocks.h"
#include "http-client/http_client.h"
#include "tests/icon_files.h"
#include "tests/kit_fixture.h"
#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/testing/png_golden.h"
#include "vantry-ui/components/toaster/toast.h"
#include "vantry-ui/xinit.h"

namespace vantry_ui {
namespace {

using davi::app::App;
using davi::components::Div;
using davi::components::div;
using davi::geometry::px;
using davi::platform::Bytes;
using davi::platform::offscreen_testing::OffscreenPlatform;
using davi::window::Window;

constexpr int kWidth = 360, kHeight = 150;

davi::element::AnyElement gallery(Window& window, App& app, const davi::app::Entity<components::toaster::Toast>& toast) {
  Div root = div();
  root.style().refine(components::window::window_root_style(theme::global_theme(app)));
  Div link = typography::link(app);
  link.interactivity.element_id = davi::window::ElementId::name(xstd::SharedString::from_static("User"));
  Div tip = (*tooltip_builder())(div(), window, app);
  return davi::element::into_any_element(
      std::move(root)
          .size_full()
          .flex()
          .flex_col()
          .gap(px(8))
          .p(px(12))
          .child(div().flex().flex_row().gap(px(16)).items_center().child(std::move(link).child("whoishiring")).child(
              std::move(tip).child("Toggle sidebar")))
          .child(davi::element::view_of(toast.read(app).view)));
}

TEST(KitGallery, EachLookRasterisedMatchesItsCommittedImage) {
  auto created = davi_linux::testing::text_system_with_fonts(
      {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf"});
  ASSERT_TRUE(created.is_ok());
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> text = *created;

  for (const testing::Look& look : testing::all_looks()) {
    SCOPED_TRACE(look.name);
    auto platform = std::make_shared<OffscreenPlatform>(davi::test::TestPlatform::create(), text);
    davi::app::Application app = davi::app::Application::create(platform);
    davi::app::Entity<davi::element::testing::Scripted> root;
    const davi::window::WindowHandle handle = app.update([&](App& app) {
      testing::install_icon_files(app);
      testing::install_look(app, look);
      theme::global_theme_mut(app).reduce_motion = true;  // the toast is drawn in place at once
      const auto toast = components::toaster::Toast::create(app);
      components::toaster::toast::toast::set_text_content(
          toast.read(app).state, xstd::SharedString::from_static("Story is not loaded yet"));
      return davi::element::testing::open_scripted_window(
          app, root, [toast](Window& window, App& app) { return gallery(window, app, toast); },
          {px(kWidth), px(kHeight)});
    });
    for (int i = 0; i < 3; ++i) {  // the toast's presence and the icon's decoding settle
      app.update([&](App& app) { app.window(handle.id)->refresh(); });
    }

    app.update([&](App& app) {
      davi_linux::testing::expect_scene_png_golden(
          app.window(handle.id)->rendered_frame().scene, platform->last_atlas, kWidth, kHeight,
          std::string(VANTRY_UI_TESTS_DIR) + "/golden/gallery_" + look.name + ".png", std::string("gallery_") + look.name);
    });
  }
}

}  // namespace
}  // namespace vantry_ui

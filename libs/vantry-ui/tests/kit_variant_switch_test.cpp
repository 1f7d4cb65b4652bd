// Switching the theme variant while windows are open: each window draws exactly one new frame,
// and that frame is the other look's (its quads coloured as a window opened in that look); a
// playing video gets the other kit's player, with a new backend, and starts over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "davi/components/div.h"
#include "davi/scene/scene.h"
#include "davi/test/blocks.h"
#include "davi/test/test_platform.h"
#include "davi/test/test_window.h"
#include "tests/kit_fixture.h"
#include "tests/media_fixture.h"
#include "theme/theme_global.h"
#include "video/video_backend.h"
#include "vantry-ui/components/button/button.h"
#include "vantry-ui/components/rich_text/rich_text.h"
#include "vantry-ui/xinit.h"

namespace vantry_ui {
namespace {

using components::button::ButtonVariant;
using components::button::button::Button;
using davi::app::App;
using davi::components::Div;
using davi::components::div;
using davi::geometry::px;
using davi::window::ElementId;
using davi::window::Window;
using davi::window::WindowHandle;

// Checks what a change of theme variant does to windows that are already open. The first test
// records the quad colours of fresh windows in two looks, then switches two open windows and
// compares their colours and frame counts with those records. The second switches while a video
// plays and follows the video backends through weak pointers. Both install a look before the first
// frame and let the windows settle before reading anything, since the checks count frames or
// opened backends.
davi::element::AnyElement scene(App& app) {
  Div root = div();
  root.style().refine(components::window::window_root_style(theme::global_theme(app)));
  Div row = std::move(root).size_full().flex().flex_row().gap(px(8)).p(px(8));
  for (auto [variant, name] :
       {std::pair{ButtonVariant::Solid, "Solid"}, std::pair{ButtonVariant::Soft, "Soft"},
        std::pair{ButtonVariant::Outline, "Outline"}})
    row = div_child_button(
        std::move(row),
        button_label(Button::with_id(ElementId::name(xstd::SharedString::from_static(name)))
                         .variant(variant),
                     std::string_view(name)));
  return davi::element::into_any_element(std::move(row));
}

// Opens `count` windows on the same scene in one application and reads back what they drew. The
// platform is declared before the application because the application is built from it.
struct Windows {
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
  std::vector<WindowHandle> handles;

  Windows(theme::ThemeVariant variant, int count) {
    app.update([&](App& app) {
      testing::install_look(app, {variant, false, "light"});
      for (int i = 0; i < count; ++i) {
        // The scene is built from the global theme when the root is rendered, so a later switch
        // reaches the window with its next frame.
        auto root = app.new_entity_value(
            davi::element::testing::Scripted{[](Window&, App& app) { return scene(app); }});
        davi::platform::WindowParams params;
        params.bounds = {{px(0), px(0)}, {px(300), px(60)}};
        handles.push_back(
            app.open_native_window(
                   davi::app::type_id<davi::element::testing::Scripted>(), params,
                   [&](Window& w, App&) { w.set_root_view(davi::element::view_of(root)); })
                .value());
      }
    });
    // Draws the first frames, so that counts and colours read after construction belong to a
    // settled window.
    settle();
  }
  // Lets each native window ask for its frame, as the display would.
  void settle() {
    // Asking for a frame does not force one: the switch test expects three rounds to add a single
    // frame.
    for (int round = 0; round < 3; ++round)
      for (const WindowHandle& h : handles) platform->window(h)->simulate_request_frame();
  }
  std::size_t frames(const WindowHandle& h) {
    return app.update([&](App& app) { return app.window(h.id)->frames_drawn(); });
  }
  std::vector<std::string> quad_colors(const WindowHandle& h) {
    return app.update([&](App& app) {
      std::vector<std::string> colors;
      // Keeps the tail of each quad line from "color=" on, so what stands before it does not
      // count. The results compare equal only with the same number of quads in the same order. A
      // quad line without "color=" would make substr throw.
      for (const auto& line : testing::lines_with(
               davi::scene::scene_dump(app.window(h.id)->rendered_frame().scene), "quad "))
        colors.push_back(line.substr(line.find("color=")));
      return colors;
    });
  }
};

TEST(KitVariantSwitch, EveryOpenWindowRedrawsOnceInTheOtherLook) {
  // The reference window is gone once this returns; the colours are plain strings and outlive it.
  const auto opened_in = [](theme::ThemeVariant variant) {
    Windows w(variant, 1);
    return w.quad_colors(w.handles[0]);
  };
  const auto ruravav = opened_in(theme::ThemeVariant::Ruravav);
  const auto shadow = opened_in(theme::ThemeVariant::ShadowUI);
  // Without these two checks the comparisons below could pass on empty lists or on looks that draw
  // alike.
  ASSERT_FALSE(ruravav.empty());
  ASSERT_NE(ruravav, shadow) << "the scene must tell the looks apart";

  Windows open(theme::ThemeVariant::Ruravav, 2);
  std::vector<std::size_t> before;
  for (const WindowHandle& h : open.handles) {
    EXPECT_EQ(open.quad_colors(h), ruravav);
    before.push_back(open.frames(h));
  }

  // The test asks for no redraw itself, so a new frame has to come from the theme change.
  open.app.update([](App& app) { theme::set_theme_variant(app, theme::ThemeVariant::ShadowUI); });
  open.settle();
  for (std::size_t i = 0; i < open.handles.size(); ++i) {
    SCOPED_TRACE(i);
    // settle() offers three chances to draw, so this fails on a missing frame as well as on a
    // second one.
    EXPECT_EQ(open.frames(open.handles[i]), before[i] + 1);
    EXPECT_EQ(open.quad_colors(open.handles[i]), shadow);
  }

  // Nothing else changed: no further frames.
  open.settle();
  for (std::size_t i = 0; i < open.handles.size(); ++i)
    EXPECT_EQ(open.frames(open.handles[i]), before[i] + 1);
}

TEST(KitVariantSwitch, APlayingVideoStartsOverInTheOtherKitsPlayer) {
  using headless::components::video_player::VideoBackendOpener;
  // Weak pointers record the backends without keeping them alive; a shared one here would make the
  // expired() check below fail.
  auto opened = std::make_shared<std::vector<std::weak_ptr<video::VideoBackend>>>();
  davi::element::testing::ViewWindow w(
      [](Window&, App&) {
        return davi::element::into_any_element(div().size_full().child(components::rich_text::RichText(
            "RichText", xstd::SharedString::from_static("<video src=\"https://v.test/a.mp4\"></video>"))));
      },
      [opened](App& app) {
        // Entry 0 is the light Ruravav look, so the later switch to ShadowUI is a real change.
        testing::install_look(app, testing::all_looks()[0]);
        testing::install_media_services(app, /*decodes=*/true);
        // Must follow install_media_services, which provides the opener. The wrapper calls this
        // saved copy, records the backends that opened successfully and passes the result on
        // unchanged.
        auto open = app.global<VideoBackendOpener>().open;
        app.set_global(VideoBackendOpener{[open, opened](std::string_view source, auto device) {
          auto backend = open(source, std::move(device));
          if (backend.is_ok()) opened->push_back(backend.value());
          return backend;
        }});
      },
      {px(600), px(800)});
  const auto frames = [&](int n) {
    // Each redraw is followed by the work it queued, so the next one can show the outcome.
    for (int i = 0; i < n; ++i) {
      w.redraw();
      w.platform->run_until_parked();
    }
  };
  frames(3);
  // The player on screen holds the one backend its first showing opened, although its block
  // went from built to replayed meanwhile.
  const std::size_t before = opened->size();
  // An ASSERT, because back() on an empty vector is undefined.
  ASSERT_EQ(before, 1u);
  const std::weak_ptr<video::VideoBackend> first = opened->back();
  // The play control sits in the middle of the 400 by 300 block.
  w.native().simulate_click({px(200), px(150)});
  frames(2);
  // Checked first because the next line dereferences lock(). That temporary shared pointer ends
  // with its statement, so the test does not stay an owner.
  ASSERT_FALSE(first.expired());
  EXPECT_EQ(first.lock()->playback_state(), video::PlaybackState::Playing);

  w.app.update([](App& app) { theme::set_theme_variant(app, theme::ThemeVariant::ShadowUI); });
  frames(3);
  ASSERT_EQ(opened->size(), before + 1) << "a new backend for the new player";
  EXPECT_TRUE(first.expired()) << "the playing one is released with its player";
  // Held as a shared pointer so that the new backend stays alive through the checks below. Stopped
  // at 0.0 shows that neither the playing state nor the position was carried over.
  const std::shared_ptr<video::VideoBackend> now = opened->back().lock();
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->playback_state(), video::PlaybackState::Stopped);
  EXPECT_EQ(now->current_time(), 0.0);
}

}  // namespace
}  // namespace vantry_ui

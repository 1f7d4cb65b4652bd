// The story sidebar drawn by the Linux text system and the CPU rasteriser, as the program draws
// it: the started application on an offscreen window, its list answered by the loopback Hacker
// News, the frame compared with a committed PNG (davi-linux/testing/png_golden.h).
// VANTRY_UPDATE_GOLDENS=1 writes the image instead; look at it before committing it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/testing/png_golden.h"
#include "davi/components/div.h"
#include "tests/app/flows_fixture.h"
#include "theme/theme_global.h"
#include "vantry-ui/xinit.h"
#include "views/sidebar/hn_sidebar.h"

namespace screenshot_test {
namespace {

using davi::app::App;
using davi::platform::offscreen_testing::OffscreenPlatform;
using davi::window::Window;

constexpr int kWidth = 320, kHeight = 288;  // three 96 px rows

class SidebarScreenshot : public flows_test::Flows {
 protected:
  std::shared_ptr<davi::platform::Platform> app_platform() override {
    auto text = davi_linux::testing::text_system_with_fonts({});
    EXPECT_TRUE(text.is_ok());
    offscreen_ = std::make_shared<OffscreenPlatform>(platform_, *text);
    return offscreen_;
  }

  // Opens the sidebar as the main window holds it, once the list has arrived.
  void open_sidebar() {
    start();
    with_app([&](App& app) { vantry_ui::xinit(app); });
    ASSERT_TRUE(settle([&](App& app) {
      return window(app).list_status.read(app) == davi::app::AsyncStatus::succeeded();
    }));
    open_view(
        [this](Window&, App& app) {
          davi::components::Div root = davi::components::div().size_full().font_family(
              xstd::SharedString::from_static("IBM Plex Sans"));
          root.style().refine(
              vantry_ui::components::window::window_root_style(theme::global_theme(app)));
          return davi::element::into_any_element(std::move(root).child(
              davi::components::div()
                  .id("HNSidebar")
                  .size_full()
                  .child(vantry_hn::views::sidebar::hn_sidebar::HNSidebar{window_})));
        },
        kWidth, kHeight);
    for (int i = 0; i < 2; ++i) {
      platform_->run_until_parked();
      with_window([](Window& w, App&) { w.refresh(); });
    }
  }

  void expect_golden(const std::string& name) {
    with_window([&](Window& w, App&) {
      davi_linux::testing::expect_scene_png_golden(
          w.rendered_frame().scene, offscreen_->last_atlas, kWidth, kHeight,
          std::string(SCREENSHOT_GOLDEN_DIR) + "/" + name + ".png", name);
    });
  }

  std::shared_ptr<OffscreenPlatform> offscreen_;
};

// One story of the front page; its age reads "3 hours ago" for the next half hour.
std::string story(std::int64_t id, const std::string& title, int points) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return fmt::format(R"({{"id": {}, "title": "{}", "points": {}, "user": "pg", "time": {}, )"
                     R"("comments_count": 7, "type": "link", "url": "https://example.com/{}"}})",
                     id, title, points, now - 3 * 3600 - 1800, id);
}

// Titles with ZWJ sequences and flags, cut to the row with "…": each row draws the colour glyphs
// of the clusters that fit, as the same cluster draws in a title that fits whole.
TEST_F(SidebarScreenshot, TruncatedTitlesDrawTheirEmojiInColour) {
  const std::string body =
      "[" +
      story(1, "Fits \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
            12) +
      "," +
      story(2,
            "Show HN: \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB pairs "
            "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 "
            "with a long title that is cut",
            345) +
      "," +
      story(3,
            "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 flags lead a title "
            "cut at the end",
            6) +
      "]";
  route("/news", flows_test::answer(flows_test::dt::response(200, body)));
  open_sidebar();
  // Two colour clusters drawn in each row, fitting or cut.
  std::vector<int> per_row(3, 0);
  with_window([&](Window& w, App&) {
    for (const auto& sprite : w.rendered_frame().scene.polychrome_sprites())
      ++per_row[std::min(2, static_cast<int>(sprite.bounds.origin.y.value) / 96)];
  });
  EXPECT_EQ(per_row, (std::vector<int>{2, 2, 2}));
  expect_golden("sidebar_emoji_titles");
}

}  // namespace
}  // namespace screenshot_test

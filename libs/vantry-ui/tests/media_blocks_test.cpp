// The media blocks of the application's rich text: which clicks open a block's URL, the chips'
// fixed sizes and the document's style over them, labels cut on one line, a user video that
// draws nothing, and the assistant video block sizing its player.
#include <gtest/gtest.h>

#include <string>

#include "davi/components/div.h"
#include "headless/components/video_player/video_player.h"
#include "tests/kit_fixture.h"
#include "vantry-ui/components/rich_text/rich_text.h"
#include "vantry-ui/components/rich_text/xcomponents.h"

namespace vantry_ui::components::rich_text {
namespace {

using davi::app::App;
using davi::components::div;
using davi::geometry::px;
using davi::window::Window;
using testing::ViewWindow;

// A 600 px wide window showing `markdown`; players get no backend (their opener refuses).
struct MediaWindow {
  ViewWindow w;
  explicit MediaWindow(const char* markdown, const testing::Look& look = testing::all_looks()[0])
      : w([markdown](Window&, App&) {
            return davi::element::into_any_element(
                div().size_full().child(RichText("RichText", xstd::SharedString::from_static(markdown))));
          },
          [look](App& app) {
            testing::install_look(app, look);
            app.set_global(headless::components::video_player::VideoBackendOpener{
                [](std::string_view, headless::components::video_player::GpuDevice) -> xstd::Result<headless::components::video_player::VideoBackendHandle> {
                  return xstd::make_error("no decoder in this test");
                }});
          }) {
    w.native().simulate_resize({px(600), px(800)});
    w.with_window([](Window& window, App& app) { window.bounds_changed(app); });
    w.redraw();
  }
  std::size_t opened() const { return w.platform->opened_urls().size(); }
  // The bounds of the first quad whose line holds `needle`.
  std::array<float, 4> bounds_of(const std::string& needle) {
    const std::string dump = w.dump();
    const auto lines = testing::lines_with(dump, needle);
    std::array<float, 4> b{-1, -1, -1, -1};
    if (lines.empty()) return b;
    std::sscanf(lines.front().c_str() + lines.front().find("bounds=(") + 8, "%f, %f, %f, %f", &b[0], &b[1], &b[2], &b[3]);
    return b;
  }
};

TEST(MediaBlocks, ImagesAndVideosOpenOnADoubleClickAndEmbedsOnAClick) {
  struct Case {
    const char* what;
    const char* markdown;
    std::size_t single, twice;  // opened URLs after one click, then after a double click more
  };
  const Case cases[] = {
      {"assistant video", "<video src=\"https://v.test/a.mp4\"></video>", 0, 1},
      {"assistant image", "<img src=\"https://i.test/a.png\" width=\"300\" height=\"200\">", 0, 1},
      {"user image", "<img src=\"https://i.test/b.png\" class=\"user-content\" title=\"b\">", 0, 1},
      {"embed", "<embed src=\"https://e.test/doc.pdf\" name=\"doc.pdf\">", 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaWindow f(c.markdown);
    const davi::geometry::Point<davi::geometry::Pixels> at{px(40), px(20)};
    f.w.native().simulate_click(at);
    f.w.redraw();
    EXPECT_EQ(f.opened(), c.single);
    f.w.native().simulate_click(at, davi::platform::MouseButton::left(), 1);
    f.w.native().simulate_click(at, davi::platform::MouseButton::left(), 2);
    f.w.redraw();
    EXPECT_EQ(f.opened(), c.twice) << f.w.dump();
  }
}

TEST(MediaBlocks, KeyboardClicksNeverOpenAndLinksOutsideTheAllowListNeverOpen) {
  MediaWindow f("");
  f.w.with_window([&](Window& window, App& app) {
    ::rich_text::ImageTag image;
    image.url = xstd::SharedString::from_static("https://i.test/k.png");
    ::rich_text::ImageTag local = image;
    local.url = xstd::SharedString::from_static("C:\\Windows\\calc.exe");
    for (const ::rich_text::ImageTag* tag : {&image, &local}) {
      davi::element::AnyElement e = rich_text::xcomponents::assistant_image_div(
          div(), *tag, davi::asset::placeholder_png_image(), theme::global_theme(app));
      auto* block = e.downcast<davi::components::StatefulElement<davi::components::Div>>();
      ASSERT_NE(block, nullptr);
      const auto& listeners = block->interactivity_mut().click_listeners;
      ASSERT_EQ(listeners.size(), 1u);
      davi::components::ClickEvent keyboard{davi::components::ClickEvent::Keyboard{{}, davi::components::KeyboardButton::Enter}};
      davi::components::ClickEvent space{davi::components::ClickEvent::Keyboard{{}, davi::components::KeyboardButton::Space}};
      davi::components::ClickEvent mouse_double;
      davi::components::ClickEvent::Mouse m;
      m.up.click_count = 2;
      mouse_double.kind = m;
      (*listeners.front())(keyboard, window, app);
      (*listeners.front())(space, window, app);
      EXPECT_EQ(f.opened(), 0u);
      (*listeners.front())(mouse_double, window, app);
    }
  });
  ASSERT_EQ(f.opened(), 1u) << "the local path is refused by the opener's allow-list";
  EXPECT_EQ(f.w.platform->opened_urls().front(), "https://i.test/k.png");
}

TEST(MediaBlocks, ChipsAre150By50UnlessTheDocumentSaysOtherwise) {
  const theme::Theme t = theme::Theme::build({});
  const std::string border = "border=" + color::format_hsla(t.muted_scale().step(5));
  struct Case {
    const char* what;
    const char* markdown;
    float width, height;
  };
  const Case cases[] = {
      {"embed", "<embed src=\"https://e.test/a.pdf\" name=\"a.pdf\">", 150, 50},
      {"user image", "<img src=\"https://i.test/a.png\" class=\"user-content\">", 150, 50},
      {"user image, document width", "<img src=\"https://i.test/a.png\" class=\"user-content\" width=\"260\">", 260, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaWindow f(c.markdown);
    const auto b = f.bounds_of(border);
    EXPECT_FLOAT_EQ(b[2], c.width) << f.w.dump();
    EXPECT_FLOAT_EQ(b[3], c.height);
  }
}

TEST(MediaBlocks, LongNamesAreCutOnOneLineWithAnEllipsis) {
  MediaWindow f(
      "<embed src=\"https://e.test/a.pdf\" name=\"a very long document name that does not fit the chip.pdf\">");
  const auto chip = f.bounds_of("border=");
  const std::string dump = f.w.dump();
  float max_right = 0, min_y = 1e9f, max_y = 0;
  for (const std::string& line : testing::lines_with(dump, "sprite")) {
    std::array<float, 4> b{};
    std::sscanf(line.c_str() + line.find("bounds=(") + 8, "%f, %f, %f, %f", &b[0], &b[1], &b[2], &b[3]);
    max_right = std::max(max_right, b[0] + b[2]);
    min_y = std::min(min_y, b[1]), max_y = std::max(max_y, b[1] + b[3]);
  }
  EXPECT_LE(max_right, chip[0] + chip[2]) << dump;
  EXPECT_LE(max_y - min_y, 24.0f) << "one line";
  const auto texts = f.w.with_window([](Window& window, App&) { return window.rendered_frame().rendered_texts; });
  bool cut = false;
  for (const auto& [text, where] : texts) cut = cut || text.ends_with("…");
  EXPECT_TRUE(cut);
}

TEST(MediaBlocks, AUserVideoDrawsNothingAndAnAssistantVideoShowsItsPlayer) {
  MediaWindow user("<video src=\"https://v.test/a.mp4\" class=\"user-content\"></video>");
  EXPECT_TRUE(testing::lines_with(user.w.dump(), "quad").empty()) << user.w.dump();
  user.w.native().simulate_click({px(10), px(10)}, davi::platform::MouseButton::left(), 2);
  EXPECT_EQ(user.opened(), 0u);

  MediaWindow assistant("<video src=\"https://v.test/a.mp4\"></video>");
  // The black block (400 wide at most, 300 high at least) with the player's placeholder filling it.
  const auto block = assistant.bounds_of("color=hsla(0, 0%, 0%, 1)");
  EXPECT_FLOAT_EQ(block[2], 400);
  EXPECT_FLOAT_EQ(block[3], 300);
}

}  // namespace
}  // namespace vantry_ui::components::rich_text

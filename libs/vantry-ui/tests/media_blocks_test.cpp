// The media blocks of the application's rich text: which clicks open a block's URL, the image
// block's width range and corners, the chips' fixed sizes and the document's style over them,
// labels cut on one line, the embed chip's icon, a user video that draws nothing, and the
// assistant video block sizing its player.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "davi/components/div.h"
#include "tests/kit_fixture.h"
#include "tests/media_fixture.h"
#include "vantry-ui/components/rich_text/rich_text.h"
#include "vantry-ui/components/rich_text/xcomponents.h"

namespace vantry_ui::components::rich_text {
namespace {

using davi::app::App;
using davi::components::div;
using davi::geometry::px;
using davi::window::Window;
using testing::ViewWindow;

using Box = std::array<float, 4>;  // x, y, width, height

Box bounds_in(const std::string& line) {
  Box b{-1, -1, -1, -1};
  const auto at = line.find("bounds=(");
  if (at != std::string::npos) std::sscanf(line.c_str() + at + 8, "%f, %f, %f, %f", &b[0], &b[1], &b[2], &b[3]);
  return b;
}

// A 600 px wide window showing `markdown` once its pictures have loaded; pictures are the sunset
// fixture, players get no backend.
struct MediaWindow {
  ViewWindow w;
  explicit MediaWindow(const char* markdown, const testing::Look& look = testing::all_looks()[0])
      : w([markdown](Window&, App&) {
            return davi::element::into_any_element(
                div().size_full().child(RichText("RichText", xstd::SharedString::from_static(markdown))));
          },
          [look](App& app) {
            testing::install_look(app, look);
            testing::install_media_services(app, /*decodes=*/false);
          }) {
    w.native().simulate_resize({px(600), px(800)});
    w.with_window([](Window& window, App& app) { window.bounds_changed(app); });
    for (int i = 0; i < 3; ++i) {
      w.redraw();
      w.platform->run_until_parked();
    }
    w.redraw();
  }
  std::size_t opened() const { return w.platform->opened_urls().size(); }
  // The bounds of the first primitive whose dump line holds `needle`.
  Box bounds_of(const std::string& needle) {
    const auto lines = testing::lines_with(w.dump(), needle);
    return lines.empty() ? Box{-1, -1, -1, -1} : bounds_in(lines.front());
  }
  davi::scene::Scene scene() {
    return w.with_window([](Window& window, App&) { return window.rendered_frame().scene; });
  }
  std::string theme_colour(davi::color::Hsla (*pick)(const theme::Theme&)) {
    return w.with_window([&](Window&, App& app) { return davi::color::display_string(pick(theme::global_theme(app))); });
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
  using Build = davi::element::AnyElement (*)(const xstd::SharedString&, const theme::Theme&);
  const std::pair<const char*, Build> blocks[] = {
      {"assistant image",
       +[](const xstd::SharedString& url, const theme::Theme& t) {
         ::rich_text::ImageTag tag;
         tag.url = url;
         return rich_text::xcomponents::assistant_image_div(div(), tag, davi::asset::placeholder_png_image(), t);
       }},
      {"user image",
       +[](const xstd::SharedString& url, const theme::Theme& t) {
         ::rich_text::ImageTag tag;
         tag.url = url;
         return rich_text::xcomponents::user_image_div(div(), tag, davi::asset::placeholder_png_image(), t);
       }},
      {"assistant video",
       +[](const xstd::SharedString& url, const theme::Theme& t) {
         ::rich_text::VideoTag tag;
         tag.url = url;
         return rich_text::xcomponents::assistant_video_div(div(), tag, t);
       }},
  };
  davi::components::ClickEvent enter{davi::components::ClickEvent::Keyboard{{}, davi::components::KeyboardButton::Enter}};
  davi::components::ClickEvent space{davi::components::ClickEvent::Keyboard{{}, davi::components::KeyboardButton::Space}};
  davi::components::ClickEvent::Mouse twice;
  twice.up.click_count = 2;
  const davi::components::ClickEvent mouse_double{twice};
  for (const auto& [what, build] : blocks) {
    SCOPED_TRACE(what);
    const std::size_t before = f.opened();
    f.w.with_window([&](Window& window, App& app) {
      for (const char* url : {"https://i.test/k.png", "C:\\Windows\\calc.exe"}) {
        davi::element::AnyElement e = build(xstd::SharedString::from_static(url), theme::global_theme(app));
        // A block hands over its inner div.
        auto* block = e.downcast<davi::components::Div>();
        ASSERT_NE(block, nullptr);
        const auto& listeners = block->interactivity.click_listeners;
        ASSERT_EQ(listeners.size(), 1u);
        const std::size_t opened = f.opened();
        (*listeners.front())(enter, window, app);
        (*listeners.front())(space, window, app);
        EXPECT_EQ(f.opened(), opened);
        (*listeners.front())(mouse_double, window, app);
      }
    });
    ASSERT_EQ(f.opened(), before + 1) << "the local path is refused by the opener's allow-list";
    EXPECT_EQ(f.w.platform->opened_urls().back(), "https://i.test/k.png");
  }
}

TEST(MediaBlocks, ChipsAre150By50UnlessTheDocumentSaysOtherwise) {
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
    const std::string border = "border=" + f.theme_colour([](const theme::Theme& t) { return t.muted_scale().step(5); });
    const Box b = f.bounds_of(border);
    EXPECT_FLOAT_EQ(b[2], c.width) << f.w.dump();
    EXPECT_FLOAT_EQ(b[3], c.height);
  }
}

// The label's glyphs, left to right (the embed's white icon is not one).
std::vector<Box> glyphs(MediaWindow& f) {
  std::vector<Box> out;
  for (const std::string& line : testing::lines_with(f.w.dump(), "monochrome_sprite"))
    if (line.find("color=hsla(0, 0%, 100%, 1)") == std::string::npos) out.push_back(bounds_in(line));
  return out;
}

TEST(MediaBlocks, LongNamesAreCutOnOneLineWithAnEllipsis) {
  struct Case {
    const char* what;
    std::string long_name, just_ellipsis;
  };
  const auto embed = [](const char* name) {
    return std::string("<embed src=\"https://e.test/a.pdf\" name=\"") + name + "\">";
  };
  const auto user_image = [](const char* title) {
    return std::string("<img src=\"https://i.test/a.png\" class=\"user-content\" title=\"") + title + "\">";
  };
  const char* const kLong = "a very long document name that does not fit the chip.pdf";
  const Case cases[] = {{"embed", embed(kLong), embed("\u2026")}, {"user image", user_image(kLong), user_image("\u2026")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaWindow f(c.long_name.c_str());
    const Box chip = f.bounds_of("border=");
    const std::vector<Box> cut = glyphs(f);
    ASSERT_GT(cut.size(), 2u) << f.w.dump();
    ASSERT_LT(cut.size(), std::string_view(kLong).size() / 2) << "only the start is shown";
    for (const Box& g : cut) {
      EXPECT_LE(g[0] + g[2], chip[0] + chip[2] - 9) << "inside the padding";
      EXPECT_NEAR(g[1] + g[3], cut.front()[1] + cut.front()[3], 8.0f) << "one line";
    }
    // The last glyph is the ellipsis: the one a chip named just that draws.
    MediaWindow ellipsis(c.just_ellipsis.c_str());
    const std::vector<Box> alone = glyphs(ellipsis);
    ASSERT_EQ(alone.size(), 1u) << ellipsis.w.dump();
    EXPECT_FLOAT_EQ(cut.back()[2], alone[0][2]);
    EXPECT_FLOAT_EQ(cut.back()[3], alone[0][3]);
    EXPECT_FLOAT_EQ(cut.back()[1], alone[0][1]);
  }
}

TEST(MediaBlocks, AnAssistantImageIs200To400WideWithTheThemeRadius) {
  // The theme's 16 px space step in Ruravav, its 32 px one in Shadow UI (at UI scale 1).
  for (const auto& [look, radius] : {std::pair{testing::all_looks()[0], 16.0f}, std::pair{testing::all_looks()[2], 32.0f}}) {
    SCOPED_TRACE(look.name);
    // A narrow column holds the block at its 200 px minimum; a wide one stops it at 400.
    for (const auto& [column, width] : {std::pair{120, 200}, std::pair{600, 400}}) {
      const std::string markdown = "<img src=\"https://i.test/sunset.png\">";
      ViewWindow w(
          [column, markdown](Window&, App&) {
            return davi::element::into_any_element(div().w(davi::geometry::Length(px(static_cast<float>(column)))).child(
                RichText("RichText", xstd::SharedString::copy_of(markdown))));
          },
          [look](App& app) {
            testing::install_look(app, look);
            testing::install_media_services(app, false);
          },
          {px(800), px(600)});
      for (int i = 0; i < 3; ++i) {
        w.redraw();
        w.platform->run_until_parked();
      }
      w.redraw();
      const auto sprites =
          w.with_window([](Window& window, App&) { return window.rendered_frame().scene.polychrome_sprites(); });
      ASSERT_EQ(sprites.size(), 1u) << w.dump();
      // The 96 x 64 sunset contained: the block's width, two thirds of it high.
      EXPECT_FLOAT_EQ(sprites[0].bounds.size.width.value, static_cast<float>(width));
      EXPECT_NEAR(sprites[0].bounds.size.height.value, width * 64.0f / 96.0f, 1.0f);
      EXPECT_FLOAT_EQ(sprites[0].content_mask.corner_radii.top_left.value, radius);
    }
  }
}

TEST(MediaBlocks, AUserImageChipShowsItsThumbnailBesideItsTitle) {
  for (const char* title : {"Sunset", ""}) {
    SCOPED_TRACE(title);
    const std::string markdown = std::string("<img src=\"https://i.test/sunset.png\" class=\"user-content\"") +
                                 (*title ? std::string(" title=\"") + title + "\"" : "") + ">";
    MediaWindow f(markdown.c_str());
    const auto sprites = f.scene().polychrome_sprites();
    ASSERT_EQ(sprites.size(), 1u) << f.w.dump();
    // Covered into 2 rem and cut there with 0.125 rem corners.
    const auto& mask = sprites[0].content_mask;
    EXPECT_FLOAT_EQ(mask.bounds.size.width.value, 32);
    EXPECT_FLOAT_EQ(mask.bounds.size.height.value, 32);
    EXPECT_FLOAT_EQ(mask.corner_radii.top_left.value, 2);
    EXPECT_FLOAT_EQ(sprites[0].bounds.size.height.value, 32);
    EXPECT_GT(sprites[0].bounds.size.width.value, 32);
    const auto texts = f.w.with_window([](Window& window, App&) { return window.rendered_frame().rendered_texts; });
    EXPECT_EQ(texts.contains("Sunset"), *title != '\0');
  }
}

TEST(MediaBlocks, AnEmbedChipShowsTheWhitePdfIconInARedSquare) {
  MediaWindow f("<embed src=\"https://e.test/a.pdf\" name=\"a.pdf\">");
  const Box square = f.bounds_of("color=hsla(0, 100%, 50%, 1)");
  EXPECT_FLOAT_EQ(square[2], 32) << f.w.dump();
  EXPECT_FLOAT_EQ(square[3], 32);
  // The icon is the one white sprite (the name's glyphs are in the text colour).
  std::vector<std::string> icons;
  for (const std::string& line : testing::lines_with(f.w.dump(), "monochrome_sprite"))
    if (line.find("color=hsla(0, 0%, 100%, 1)") != std::string::npos) icons.push_back(line);
  ASSERT_EQ(icons.size(), 1u) << f.w.dump();
  const Box icon = bounds_in(icons[0]);
  EXPECT_EQ(icon, (Box{square[0] + 6, square[1] + 6, 20, 20})) << "1.25 rem, centred";
}

TEST(MediaBlocks, AUserVideoDrawsNothingAndAnAssistantVideoFillsItsBlockWithThePlayer) {
  MediaWindow user("<video src=\"https://v.test/a.mp4\" class=\"user-content\"></video>");
  EXPECT_TRUE(testing::lines_with(user.w.dump(), "quad").empty()) << user.w.dump();
  user.w.native().simulate_click({px(10), px(10)}, davi::platform::MouseButton::left(), 2);
  EXPECT_EQ(user.opened(), 0u);

  MediaWindow assistant("<video src=\"https://v.test/a.mp4\"></video>");
  // The black block, 400 wide at most and 300 high at least, and the player's placeholder over
  // all of it.
  const Box block = assistant.bounds_of("color=hsla(0, 0%, 0%, 1)");
  EXPECT_FLOAT_EQ(block[2], 400) << assistant.w.dump();
  EXPECT_FLOAT_EQ(block[3], 300);
  const std::string placeholder =
      "color=" + assistant.theme_colour([](const theme::Theme& t) { return t.muted_scale().step(5); });
  EXPECT_EQ(assistant.bounds_of(placeholder), block);
}

TEST(MediaBlocks, APictureTakesItsHeightInTheDocumentOnceLoaded) {
  // The picture loads after the first frame measured its paragraph; the text below still moves
  // under it.
  MediaWindow f("Before\n\n<img src=\"https://i.test/sunset.png\">\n\nAfter the picture");
  const auto sprites = f.scene().polychrome_sprites();
  ASSERT_EQ(sprites.size(), 1u);
  const float picture_bottom = sprites[0].bounds.origin.y.value + sprites[0].bounds.size.height.value;
  const std::vector<Box> text = glyphs(f);
  float lowest = 0;
  for (const Box& g : text) lowest = std::max(lowest, g[1]);
  EXPECT_GE(lowest, picture_bottom) << f.w.dump();
}

TEST(MediaBlocks, AVideoBlockShowsThePlayIconOfEachLookInItsCentre) {
  // Radix icons on their 15 px grid, lucide ones at 16 px.
  for (const auto& [look, side] : {std::pair{testing::all_looks()[3], 16.0f}, std::pair{testing::all_looks()[0], 15.0f}}) {
    SCOPED_TRACE(look.name);
    MediaWindow f("<video src=\"https://v.test/a.mp4\"></video>", look);
    // The one sprite centred in the block; the clip cannot load here, so the player's reason is
    // drawn along its bottom as well.
    std::vector<Box> centred;
    for (const std::string& line : testing::lines_with(f.w.dump(), "monochrome_sprite")) {
      const Box b = bounds_in(line);
      const bool in_centre = std::abs(b[0] + b[2] / 2 - 200) <= 1.0f && std::abs(b[1] + b[3] / 2 - 150) <= 1.0f;
      if (in_centre) centred.push_back(b);
    }
    ASSERT_EQ(centred.size(), 1u) << f.w.dump();
    const Box icon = centred[0];
    EXPECT_FLOAT_EQ(icon[2], side);
    EXPECT_FLOAT_EQ(icon[3], side);
    EXPECT_NEAR(icon[0] + icon[2] / 2, 200, 1.0f);
    EXPECT_NEAR(icon[1] + icon[3] / 2, 150, 1.0f);
    // Shadow UI's control is liquid glass over the picture, its 40 px square round the icon;
    // Ruravav's has none.
    const std::vector<davi::scene::Glass> glasses = f.scene().glasses();
    if (look.variant == theme::ThemeVariant::ShadowUI) {
      ASSERT_EQ(glasses.size(), 1u) << f.w.dump();
      EXPECT_EQ(glasses[0].glass_type, 0u);
      const auto& g = glasses[0].bounds;
      EXPECT_EQ((Box{g.origin.x.value, g.origin.y.value, g.size.width.value, g.size.height.value}),
                (Box{180, 130, 40, 40}));
    } else {
      EXPECT_TRUE(glasses.empty()) << f.w.dump();
    }
  }
}

}  // namespace
}  // namespace vantry_ui::components::rich_text

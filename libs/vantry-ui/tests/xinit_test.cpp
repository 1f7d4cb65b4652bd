// Kit set-up: the window root's look, the tooltip look, links and the kit's icons, in every look.
#include "vantry-ui/xinit.h"

#include <gtest/gtest.h>

#include <string>

#include "color/color.h"
#include "davi/components/div.h"
#include "davi/components/stateful_element.h"
#include "davi/components/svg.h"
#include "davi/test/test_platform.h"
#include "headless/components/resizer/resizer.h"
#include "headless/components/select/select_content.h"
#include "headless/components/tooltip/tooltip.h"
#include "tests/kit_fixture.h"

namespace vantry_ui {
namespace {

using davi::app::App;
using davi::components::Div;
using davi::components::div;
using davi::style::Background;
using davi::style::StyleRefinement;
using davi::window::Window;
using testing::all_looks;
using testing::install_look;
using testing::Look;
using testing::ViewWindow;
using theme::ColorIntent;
using theme::Theme;
using theme::ThemeVariant;

// The colour of the frame's full-window quad: the window's background.
color::Hsla window_background(const davi::scene::Scene& scene) {
  // The first quad that starts at (0, 0) and is at least 200 wide wins, so a full-width quad
  // painted later over the background does not change the answer.
  for (const davi::scene::Quad& q : scene.quads())
    if (q.bounds.origin.x.value == 0 && q.bounds.origin.y.value == 0 && q.bounds.size.width.value >= 200)
      return q.fill.color;
  // The failure is recorded without stopping the test: the caller goes on with a default colour,
  // so checks that follow this message may fail as a consequence of it.
  ADD_FAILURE() << "no window background";
  return {};
}

// The glyphs drawn at or above `order`, in draw order.
std::vector<davi::scene::MonochromeSprite> glyphs_from(const davi::scene::Scene& scene, davi::scene::DrawOrder order) {
  // The cut-off is inclusive. Passing 0 takes the text of the whole scene, and passing a quad's
  // own order leaves out what was drawn before that quad.
  std::vector<davi::scene::MonochromeSprite> out;
  for (const auto& g : scene.monochrome_sprites())
    if (g.order >= order) out.push_back(g);
  return out;
}

// A window whose root is the kit's window root around a "user" link with a tooltip.
struct RootWindow {
  ViewWindow w;
  // The view callback can run for each draw, so the root view is made on the first run and kept in
  // a shared optional. Making it anew each time would replace the content entity between redraws.
  // The second callback installs the look and then runs the kit's set-up.
  explicit RootWindow(const Look& look)
      : w([root = std::make_shared<std::optional<davi::element::AnyView>>()](Window&, App& app) {
            if (!*root) {
              auto content = app.new_entity_value(davi::element::testing::Scripted{[](Window&, App& a) {
                Div d = typography::link(a);
                // Replaces the id "link" that the link element comes with.
                d.interactivity.element_id = davi::window::ElementId::name(xstd::SharedString::from_static("User"));
                return davi::element::into_any_element(
                    div().size_full().child(std::move(d).child("user").tooltip([](Window&, App& a2) {
                      return headless::components::tooltip::tooltip_view("Open the user's page", a2);
                    })));
              }});
              *root = components::window::window_root(davi::element::view_of(content), app);
            }
            return davi::element::AnyElement::make(**root);
          },
          [look](App& app) {
            install_look(app, look);
            xinit(app);
          }) {
    // Draws once here, so a test can read the rendered frame as soon as the fixture exists.
    w.redraw();
  }
};

// Installs the look but does not call xinit, so the window root has to get its background, text
// colour and font from the theme alone.
TEST(WindowRoot, EveryLookDrawsReadableTextOnABackgroundOfItsAppearance) {
  for (const Look& look : all_looks()) {
    SCOPED_TRACE(look.name);
    ViewWindow w(
        [root = std::make_shared<std::optional<davi::element::AnyView>>()](Window&, App& app) {
          if (!*root) {
            auto content = app.new_entity_value(davi::element::testing::Scripted{
                [](Window&, App&) { return davi::element::into_any_element(div().size_full().child("Plain text")); }});
            *root = components::window::window_root(davi::element::view_of(content), app);
          }
          return davi::element::AnyElement::make(**root);
        },
        [&](App& app) { install_look(app, look); });
    w.redraw();
    w.with_window([&](Window& window, App& app) {
      const davi::scene::Scene& scene = window.rendered_frame().scene;
      const color::Hsla page = window_background(scene);
      const float page_luminance = testing::wcag_luminance(color::hsla_to_rgba(page));
      // WCAG luminance runs from 0 (black) to 1 (white), and contrast is (lighter + 0.05) /
      // (darker + 0.05). A page below 0.1 leaves white text at least 1.05 / 0.15 = 7:1, and one
      // above 0.6 leaves black text at least 0.65 / 0.05 = 13:1.
      if (look.dark) {
        EXPECT_LT(page_luminance, 0.1f);
      } else {
        EXPECT_GT(page_luminance, 0.6f);
      }
      const auto text = glyphs_from(scene, 0);
      // 5 + 4 glyphs. The exact count keeps the loop below from passing on an empty scene. A
      // failed ASSERT leaves only this lambda, so the remaining looks are still tried.
      ASSERT_EQ(text.size(), 9u);  // "Plain text" without its space
      // 4.5:1 is the WCAG AA minimum for text of normal size.
      for (const auto& g : text) EXPECT_GE(testing::contrast_ratio(g.color, page, page), 4.5f);
      EXPECT_EQ(components::window::window_root_style(theme::global_theme(app)).text.font_family->view(),
                "IBM Plex Sans");
    });
  }
}

TEST(WindowRoot, FollowsAnAppearanceChangeWithoutReopening) {
  RootWindow f({ThemeVariant::Ruravav, true, "ruravav_dark"});
  const std::string dark = f.w.dump();
  // Changes the theme of the window that is already open; the same root view then has to pick up
  // the new colours at the next redraw.
  f.w.with_window([](Window&, App& app) { theme::set_theme_appearance(app, false); });
  f.w.redraw();
  const std::string light = f.w.dump();
  EXPECT_NE(dark, light);
  // A difference between the dumps could come from any change, so this also asks for opaque white
  // somewhere in the light frame.
  EXPECT_FALSE(testing::lines_with(light, "hsla(0, 0%, 100%, 1)").empty()) << light;
}

TEST(WindowRoot, DrawsTheRootAndALinkInEachLook) {
  for (const Look& look : all_looks()) {
    SCOPED_TRACE(look.name);
    RootWindow f(look);
    // The golden's name ends in the look's name, so renaming a look means renaming its golden:
    // "ruravav_dark" is compared with "window_root_ruravav_dark".
    testing::expect_scene_golden(f.w.dump(), std::string("window_root_") + look.name);
  }
}

// Hovers the link until its tooltip shows.
void show_tooltip(RootWindow& f) {
  // The point has to lie on the link, which sits in the top left corner of the content.
  f.w.native().simulate_mouse_move({davi::geometry::px(5), davi::geometry::px(5)});
  // Lets the hover be handled before the clock moves, so that a delay it starts is already pending
  // when the 500 ms pass. The second run below carries out the work that the clock has made due.
  f.w.platform->run_until_parked();
  f.w.platform->advance_clock(std::chrono::milliseconds(500));
  f.w.platform->run_until_parked();
  // The tooltip is only in the rendered frame after another draw.
  f.w.redraw();
}

TEST(TooltipLook, InEveryLookABoxThatStandsOutWithReadableText) {
  for (const Look& look : all_looks()) {
    SCOPED_TRACE(look.name);
    RootWindow f(look);
    show_tooltip(f);
    f.w.with_window([&](Window& window, App&) {
      const davi::scene::Scene& scene = window.rendered_frame().scene;
      const color::Hsla page = window_background(scene);
      const davi::scene::Quad* box = nullptr;
      // The background starts at x = 0 and is passed over. There is no break, so the last quad
      // drawn away from the left edge is taken as the tooltip's box.
      for (const davi::scene::Quad& q : scene.quads())
        if (q.bounds.origin.x.value > 0) box = &q;
      ASSERT_NE(box, nullptr) << testing::lines_with(davi::scene::scene_dump(scene), "quad").size();
      // 3:1 is the WCAG minimum for the parts of a user interface that are not text.
      EXPECT_GE(testing::contrast_ratio(box->fill.color, page, page), 3.0f);
      EXPECT_GT(box->corner_radii.top_left.value, 0);
      EXPECT_EQ(box->corner_radii.bottom_right, box->corner_radii.top_left);
      EXPECT_EQ(scene.shadows().size(), 2u);  // the unstyled box's shadows stay underneath
      // Starting at the box's draw order leaves out the link's own text, which lies under the
      // tooltip and is coloured for the page.
      const auto text = glyphs_from(scene, box->order);
      ASSERT_FALSE(text.empty());
      for (const auto& g : text) EXPECT_GE(testing::contrast_ratio(g.color, box->fill.color, page), 4.5f);
    });
  }
}

// Goes through the plain headless tooltip, so the golden shows the look that the kit's set-up
// supplied and not one chosen by the caller.
TEST(TooltipLook, IsWhatATooltipDrawsOnceXinitRan) {
  RootWindow f({ThemeVariant::Ruravav, false, "ruravav_light"});
  show_tooltip(f);
  testing::expect_scene_golden(f.w.dump(), "tooltip_ruravav_light");
}

TEST(Link, InEveryLookReadableUnderlinedAndSetApartFromPlainText) {
  for (const Look& look : all_looks()) {
    SCOPED_TRACE(look.name);
    RootWindow f(look);
    f.w.with_window([&](Window& window, App& app) {
      const davi::scene::Scene& scene = window.rendered_frame().scene;
      const color::Hsla page = window_background(scene);
      const auto text = glyphs_from(scene, 0);
      // The pointer has not moved here, so no tooltip text is counted. The count also makes the
      // front() and back() calls below valid.
      ASSERT_EQ(text.size(), 4u);  // "user"
      const color::Hsla plain = *components::window::window_root_style(theme::global_theme(app)).text.color;
      for (const auto& g : text) {
        EXPECT_GE(testing::contrast_ratio(g.color, page, page), 4.5f);
        EXPECT_FALSE(color::hsla_eq(g.color, plain));
      }
      // One straight 1 px line under the whole word, fainter than the word.
      ASSERT_EQ(scene.underlines().size(), 1u);
      const davi::scene::Underline& u = scene.underlines().front();
      EXPECT_EQ(u.thickness, 1.0f);
      EXPECT_EQ(u.wavy, 0u);
      EXPECT_EQ(u.bounds.origin.x.value, text.front().bounds.origin.x.value);
      // The line must end exactly at the right edge of the last glyph: with a first glyph at x =
      // 10 and a last one ending at 38, it starts at 10 and is 28 wide.
      EXPECT_EQ(u.bounds.origin.x.value + u.bounds.size.width.value,
                text.back().bounds.origin.x.value + text.back().bounds.size.width.value);
      EXPECT_GT(u.bounds.origin.y.value, text.front().bounds.origin.y.value);
      // Fainter is measured as less contrast with the page, which works for light and dark looks
      // alike.
      EXPECT_LT(testing::contrast_ratio(u.color, page, page), testing::contrast_ratio(text.front().color, page, page));

      // A comment's link text (intent Primary) looks like the link element; the link shows the
      // pointing hand.
      const davi::style::TextStyleRefinement style = typography::link_text_style(std::nullopt, app);
      EXPECT_EQ(typography::link_text_style(ColorIntent::Primary, app), style);
      Div link = typography::link(app);
      EXPECT_EQ(link.style().text.color, style.color);
      EXPECT_EQ(*link.interactivity.element_id, davi::window::ElementId::name(xstd::SharedString::from_static("link")));
      // Has to stop the lambda on null, because the next line reads through the pointer.
      ASSERT_NE(link.interactivity.hover_style, nullptr);
      EXPECT_EQ(link.interactivity.hover_style->mouse_cursor, davi::style::CursorStyle::PointingHand);
      if (look.variant == ThemeVariant::Ruravav) {
        // Intent Link is blue, whatever the accent.
        const float hue = typography::link_text_style(ColorIntent::Link, app).color->h * 360;
        // The colour's hue is a fraction of a turn, multiplied by 360 to get degrees: 0.6 gives
        // 216, inside the accepted range of 190 to 240.
        EXPECT_GT(hue, 190.0f);
        EXPECT_LT(hue, 240.0f);
      }
    });
  }
}

TEST(Link, OnlyWebAndMailLinksReachTheSystemOpener) {
  // `opens` is used twice: as the result expected from open_link, and to decide whether the URL
  // must turn up in the platform's record.
  struct Case {
    const char* url;
    bool opens;
  };
  // The refused cases cover other schemes, a bare path with no scheme, and an accepted scheme with
  // nothing after it, so matching the prefix alone is not enough.
  const Case cases[] = {{"https://news.ycombinator.com/user?id=pg", true},
                        {"http://example.com/a", true},
                        {"mailto:someone@example.com", true},
                        {"javascript:alert(1)", false},
                        {"file:///etc/passwd", false},
                        {"/usr/bin/xterm", false},
                        {"https://", false}};
  auto platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(app.update([&](App& app) { return typography::open_link(c.url, app); }), c.opens);
    if (c.opens) expected.emplace_back(c.url);
  }
  // Finishes queued work before the record is read. The comparison then covers order as well as
  // content: the three accepted URLs, once each, and none of the refused ones.
  platform->run_until_parked();
  EXPECT_EQ(platform->opened_urls(), expected);
}

TEST(KitSetUp, ResizerHandlesKeepTheUnstyledLookAndTheStateIsMadeWhenMissing) {
  using headless::components::resizer::ResizerComponents;
  // No set-up callback is passed, so the resizer global does not exist yet; the check below
  // confirms that before xinit has to create it.
  ViewWindow w([](Window&, App&) { return davi::element::into_any_element(div()); });
  w.with_window([](Window& window, App& app) {
    EXPECT_FALSE(app.has_global<ResizerComponents>());
    components::resizer::xinit(app);
    ASSERT_TRUE(app.has_global<ResizerComponents>());
    Div d = div();
    // A value that differs from the default, so a builder that reset the style would be noticed.
    // The copy is taken before the Div is moved into the builder.
    d.style().opacity = 0.5f;
    const StyleRefinement before = d.style();
    Div out = (*app.global<ResizerComponents>().handle_builder)(std::move(d), window, app);
    EXPECT_EQ(out.style(), before);
  });
}

TEST(KitSetUp, IconsFollowTheSavedVariant) {
  const theme::KitIcons lucide = kit_icons(ThemeVariant::ShadowUI);
  const theme::KitIcons radix = kit_icons(ThemeVariant::Ruravav);
  // The icons are compared by position, so this order must match that of KitIcons. A position need
  // not hold the same drawing in both kits: index 4 is a triangle in one and a question mark in
  // the other.
  const char* lucide_paths[] = {"lucide-icons/sun.svg",          "lucide-icons/moon.svg",
                                "lucide-icons/info.svg",         "lucide-icons/circle-alert.svg",
                                "lucide-icons/triangle-alert.svg", "lucide-icons/circle-check.svg"};
  const char* radix_paths[] = {"radix-icons/sun.svg",           "radix-icons/moon.svg",
                               "radix-icons/info-circled.svg",  "radix-icons/exclamation-triangle.svg",
                               "radix-icons/question-mark-circled.svg", "radix-icons/check-circled.svg"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(lucide[i]->view(), lucide_paths[i]);
    EXPECT_EQ(radix[i]->view(), radix_paths[i]);
  }
  // Start-up hands them, with the tooltip look, to the Theme.
  auto platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
  app.update([&](App& app) {
    theme::install_theme(app, {.kit_icons = radix, .tooltip_builder = tooltip_builder()});
    EXPECT_EQ(theme::global_theme(app).kit_icons, radix);
    EXPECT_NE(theme::global_theme(app).tooltip_builder, nullptr);
  });
}

// The asset path of the icon a select element template draws ("" when it draws no icon).
std::string icon_path(davi::element::AnyElement element) {
  // The icon may be a bare Svg or one wrapped in a StatefulElement, depending on how the template
  // built it. Both are tried, and a failed downcast gives null.
  const davi::components::svg::Svg* icon = element.downcast<davi::components::svg::Svg>();
  if (auto* wrapped = element.downcast<davi::components::StatefulElement<davi::components::svg::Svg>>())
    icon = &wrapped->expect_element();
  return icon != nullptr && icon->path ? std::string(icon->path->view()) : "";
}

TEST(KitSetUp, ARunTimeKitSwitchSwapsTheIconsAndTheSelectElements) {
  ViewWindow w([](Window&, App&) { return davi::element::into_any_element(div()); },
               [](App& app) {
                 install_look(app, all_looks()[0]);
                 // Sets the icons and the select elements to Ruravav explicitly, so the starting
                 // point does not depend on which look comes first in the list.
                 theme::global_theme_mut(app).kit_icons = kit_icons(ThemeVariant::Ruravav);
                 app.set_global(select_elements(ThemeVariant::Ruravav));
               });
  // Looks the global up again on each call, so the same lambda shows the old templates before the
  // switch and the new ones after it.
  const auto drawn = [&] {
    return w.with_window([](Window& window, App& app) {
      const auto& elements = app.global<headless::components::select::SelectElements>();
      return std::pair{icon_path((*elements.trigger_element)(window, app)),
                       icon_path((*elements.selected_indicator)(window, app))};
    });
  };
  EXPECT_EQ(drawn(), std::pair(std::string("radix-icons/chevron-down.svg"), std::string("radix-icons/check.svg")));
  // One call has to change the select elements, the theme's variant and its icons together, in a
  // window that stays open.
  w.app.update([](App& app) { set_kit_variant(app, ThemeVariant::ShadowUI); });
  EXPECT_EQ(drawn(), std::pair(std::string("lucide-icons/chevron-down.svg"), std::string("lucide-icons/check.svg")));
  w.app.update([](App& app) {
    EXPECT_EQ(theme::global_theme(app).variant, ThemeVariant::ShadowUI);
    EXPECT_EQ(theme::global_theme(app).kit_icons, kit_icons(ThemeVariant::ShadowUI));
  });
}

}  // namespace
}  // namespace vantry_ui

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

// What each look must give, read from the Theme's own tables.
struct Expected {
  color::Hsla text, background, tooltip_background, tooltip_text;
};
Expected expected_for(const Theme& t) {
  if (t.variant == ThemeVariant::ShadowUI) {
    const theme::PolychromyTheme& p = t.dark ? t.dark_polychromy : t.light_polychromy;
    return {p.foreground, p.background, p.muted_solid_scale.step(12), p.muted_solid_scale.step(1)};
  }
  const color::ColorScale& g = t.radix.gray_palette().solid;
  return {g.step(12), t.dark ? g.step(1) : color::Hsla{0, 0, 1, 1}, g.step(12), g.step(1)};
}

// A window whose root is the kit's window root around a "user" link with a tooltip.
struct RootWindow {
  ViewWindow w;
  explicit RootWindow(const Look& look)
      : w([root = std::make_shared<std::optional<davi::element::AnyView>>()](Window&, App& app) {
            if (!*root) {
              auto content = app.new_entity_value(davi::element::testing::Scripted{[](Window&, App& a) {
                Div d = typography::link(a);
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
    w.redraw();
  }
};

TEST(WindowRoot, TakesFontTextAndBackgroundFromEveryLook) {
  for (const Look& look : all_looks()) {
    SCOPED_TRACE(look.name);
    auto platform = davi::test::TestPlatform::create();
    davi::app::Application app = davi::app::Application::create(platform);
    app.update([&](App& app) {
      install_look(app, look);
      const Theme& t = theme::global_theme(app);
      const StyleRefinement s = components::window::window_root_style(t);
      const Expected e = expected_for(t);
      EXPECT_EQ(s.text.font_family->view(), "IBM Plex Sans");
      EXPECT_TRUE(color::hsla_eq(*s.text.color, e.text));
      EXPECT_EQ(s.background, Background(e.background));
    });
  }
}

TEST(WindowRoot, FollowsAnAppearanceChangeWithoutReopening) {
  RootWindow f({ThemeVariant::Ruravav, true, "ruravav_dark"});
  const std::string dark = f.w.dump();
  f.w.with_window([](Window&, App& app) { theme::set_theme_appearance(app, false); });
  f.w.redraw();
  const std::string light = f.w.dump();
  EXPECT_NE(dark, light);
  EXPECT_FALSE(testing::lines_with(light, "hsla(0, 0%, 100%, 1)").empty()) << light;
}

TEST(WindowRoot, DrawsTheRootAndALinkInEachLook) {
  for (const Look& look : all_looks()) {
    SCOPED_TRACE(look.name);
    RootWindow f(look);
    testing::expect_scene_golden(f.w.dump(), std::string("window_root_") + look.name);
  }
}

TEST(TooltipLook, ColoursAndCornersComeFromTheKitOfTheVariant) {
  for (const Look& look : all_looks()) {
    SCOPED_TRACE(look.name);
    ViewWindow w([](Window&, App&) { return davi::element::into_any_element(div()); },
                 [&](App& app) { install_look(app, look); });
    w.with_window([&](Window& window, App& app) {
      const Theme& t = theme::global_theme(app);
      Div d = (*tooltip_builder())(div(), window, app);
      const StyleRefinement& s = d.style();
      const Expected e = expected_for(t);
      EXPECT_EQ(s.background, Background(e.tooltip_background));
      EXPECT_TRUE(color::hsla_eq(*s.text.color, e.tooltip_text));
      // The unstyled box stays underneath: margin and shadows are its own.
      EXPECT_TRUE(s.margin.top.has_value());
      EXPECT_EQ(s.box_shadow->size(), 2u);
      const davi::geometry::AbsoluteLength radius =
          look.variant == ThemeVariant::ShadowUI ? davi::geometry::AbsoluteLength(davi::geometry::rems(0.25f))
                                                 : davi::geometry::AbsoluteLength(davi::geometry::px(4));
      EXPECT_EQ(s.corner_radii.top_left, radius);
      EXPECT_EQ(s.corner_radii.bottom_right, radius);
    });
  }
}

TEST(TooltipLook, IsWhatATooltipDrawsOnceXinitRan) {
  RootWindow f({ThemeVariant::Ruravav, false, "ruravav_light"});
  f.w.native().simulate_mouse_move({davi::geometry::px(5), davi::geometry::px(5)});
  f.w.platform->run_until_parked();
  f.w.platform->advance_clock(std::chrono::milliseconds(500));
  f.w.platform->run_until_parked();
  f.w.redraw();
  testing::expect_scene_golden(f.w.dump(), "tooltip_ruravav_light");
}

TEST(Link, TextStyleIsTheIntentsAlphaStep11WithAOnePixelUnderline) {
  for (const Look& look : all_looks()) {
    SCOPED_TRACE(look.name);
    ViewWindow w([](Window&, App&) { return davi::element::into_any_element(div()); },
                 [&](App& app) { install_look(app, look); });
    w.with_window([&](Window&, App& app) {
      const Theme& t = theme::global_theme(app);
      const color::ColorScale& primary = look.variant == ThemeVariant::ShadowUI
                                             ? t.active_polychromy().primary_alpha_scale
                                             : t.radix.primary_palette().alpha;
      const color::ColorScale& gray = look.variant == ThemeVariant::ShadowUI ? t.active_polychromy().muted_alpha_scale
                                                                              : t.radix.gray_palette().alpha;
      const davi::style::TextStyleRefinement text = typography::link_text_style(std::nullopt, app);
      EXPECT_TRUE(color::hsla_eq(*text.color, primary.step(11)));
      ASSERT_TRUE(text.underline.has_value());
      EXPECT_EQ(text.underline->thickness, davi::geometry::px(1));
      EXPECT_FALSE(text.underline->wavy);
      EXPECT_TRUE(color::hsla_eq(*text.underline->color, color::blend_colors(primary.step(5), gray.step(6))));
      // A comment's link text (intent Primary) and the link element agree.
      EXPECT_EQ(typography::link_text_style(ColorIntent::Primary, app), text);
      Div link = typography::link(app);
      EXPECT_EQ(link.style().text.color, text.color);
      EXPECT_EQ(*link.interactivity.element_id, davi::window::ElementId::name(xstd::SharedString::from_static("link")));
      ASSERT_NE(link.interactivity.hover_style, nullptr);
      EXPECT_EQ(link.interactivity.hover_style->mouse_cursor, davi::style::CursorStyle::PointingHand);
      if (look.variant == ThemeVariant::Ruravav) {
        // Intent Link is blue, not the primary accent.
        EXPECT_TRUE(color::hsla_eq(*typography::link_text_style(ColorIntent::Link, app).color,
                                   t.radix.color_palette(theme::RadixColor::Blue).alpha.step(11)));
      }
    });
  }
}

TEST(Link, OnlyWebAndMailLinksReachTheSystemOpener) {
  struct Case {
    const char* url;
    bool opens;
  };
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
  platform->run_until_parked();
  EXPECT_EQ(platform->opened_urls(), expected);
}

TEST(KitSetUp, ResizerHandlesKeepTheUnstyledLookAndTheStateIsMadeWhenMissing) {
  using headless::components::resizer::ResizerComponents;
  ViewWindow w([](Window&, App&) { return davi::element::into_any_element(div()); });
  w.with_window([](Window& window, App& app) {
    EXPECT_FALSE(app.has_global<ResizerComponents>());
    components::resizer::xinit(app);
    ASSERT_TRUE(app.has_global<ResizerComponents>());
    Div d = div();
    d.style().opacity = 0.5f;
    const StyleRefinement before = d.style();
    Div out = (*app.global<ResizerComponents>().handle_builder)(std::move(d), window, app);
    EXPECT_EQ(out.style(), before);
  });
}

TEST(KitSetUp, IconsFollowTheSavedVariant) {
  const theme::KitIcons lucide = kit_icons(ThemeVariant::ShadowUI);
  const theme::KitIcons radix = kit_icons(ThemeVariant::Ruravav);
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
  const davi::components::svg::Svg* icon = element.downcast<davi::components::svg::Svg>();
  if (auto* wrapped = element.downcast<davi::components::StatefulElement<davi::components::svg::Svg>>())
    icon = &wrapped->expect_element();
  return icon != nullptr && icon->path ? std::string(icon->path->view()) : "";
}

TEST(KitSetUp, ARunTimeKitSwitchSwapsTheIconsAndTheSelectElements) {
  ViewWindow w([](Window&, App&) { return davi::element::into_any_element(div()); },
               [](App& app) {
                 install_look(app, all_looks()[0]);
                 theme::global_theme_mut(app).kit_icons = kit_icons(ThemeVariant::Ruravav);
                 app.set_global(select_elements(ThemeVariant::Ruravav));
               });
  const auto drawn = [&] {
    return w.with_window([](Window& window, App& app) {
      const auto& elements = app.global<headless::components::select::SelectElements>();
      return std::pair{icon_path((*elements.trigger_element)(window, app)),
                       icon_path((*elements.selected_indicator)(window, app))};
    });
  };
  EXPECT_EQ(drawn(), std::pair(std::string("radix-icons/chevron-down.svg"), std::string("radix-icons/check.svg")));
  w.app.update([](App& app) { set_kit_variant(app, ThemeVariant::ShadowUI); });
  EXPECT_EQ(drawn(), std::pair(std::string("lucide-icons/chevron-down.svg"), std::string("lucide-icons/check.svg")));
  w.app.update([](App& app) {
    EXPECT_EQ(theme::global_theme(app).variant, ThemeVariant::ShadowUI);
    EXPECT_EQ(theme::global_theme(app).kit_icons, kit_icons(ThemeVariant::ShadowUI));
  });
}

}  // namespace
}  // namespace vantry_ui

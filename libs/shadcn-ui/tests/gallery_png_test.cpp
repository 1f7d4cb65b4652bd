// A small gallery of the Shadow UI look rasterised through the Linux platform's text system and
// CPU rasteriser: every button variant at rest, disabled, selected and in Muted, a select
// trigger and a link, light and dark side by side, compared with the committed PNG (tolerance 2
// per channel). VANTRY_UPDATE_GOLDENS=1 writes the image instead; look at it before
// committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "davi/components/div.h"
#include "davi/test/blocks.h"
#include "headless/xinit.h"
#include "shadcn-ui/components/button/button.h"
#include "shadcn-ui/components/select/select.h"
#include "shadcn-ui/typography/link.h"
#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/testing/png_golden.h"
#include "davi-linux/text/freetype_text_system.h"
#include "theme/theme_global.h"

namespace shadcn_ui {
namespace {

using davi::components::div;
using davi::components::Div;
using davi::element::AnyElement;
using davi::geometry::px;
using davi::platform::Bytes;
using davi::platform::offscreen_testing::OffscreenPlatform;
using theme::ColorIntent;
namespace bt = shadcn_ui::components::button;
namespace props = radix_themes::components::button::props;

// These two numbers size both the test window and the image handed to the PNG comparison, so a
// change here alters the picture and needs the committed golden rewritten.
constexpr int kWidth = 760, kHeight = 300;

// Styled at once (not when laid out) so that each half takes the appearance it is built under.
AnyElement button(std::string id, bt::ButtonVariant v, ColorIntent intent, bool disabled, bool selected,
                  const theme::Theme& theme) {
  bt::Button b = bt::Button::with_id(davi::window::ElementId::name(xstd::SharedString::copy_of(id)))
                     .child(xstd::SharedString::from_static("Button"));
  // Variant, intent, size and the two state flags must all be set before the styling call below:
  // it takes the button by move and resolves the look there, so a later change would have no
  // button left to act on.
  props::set_variant(b, v);
  props::set_intent(b, intent);
  props::set_size(b, bt::ButtonSize::Size2);
  b.disabled = disabled;
  b.selected = selected;
  return davi::element::into_any_element(bt::shadcn_button_style(std::move(b), theme));
}

Div flex(bool column, float gap) {
  Div d = div();
  d.style().display = davi::style::Display::Flex;
  // The direction is written only for a column; a row relies on the style's default direction.
  if (column) d.style().flex_direction = davi::style::FlexDirection::Column;
  d.style().gap = {px(gap), px(gap)};
  return d;
}

// One appearance: the page background of its polychromy, rows of buttons, a trigger, a link.
AnyElement panel(const theme::PolychromyTheme& p, const std::string& key, davi::window::Window& window,
                 davi::app::App& app) {
  Div page = flex(true, 6);
  page.style().padding = {px(12), px(12), px(12), px(12)};
  page.style().background = davi::style::Background(p.background);
  page.style().text.color = p.foreground;
  // Both halves are children of one row, so equal grow factors share out the width left over
  // between them.
  page.style().flex_grow = 1;
  // The number beside each variant only feeds the element ids; the order on the page is the order
  // of this array.
  const std::pair<bt::ButtonVariant, int> rows[] = {
      {bt::ButtonVariant::Classic, 0}, {bt::ButtonVariant::Solid, 1},   {bt::ButtonVariant::Soft, 2},
      {bt::ButtonVariant::Surface, 3}, {bt::ButtonVariant::Outline, 4}, {bt::ButtonVariant::Ghost, 5},
      {props::link_variant(bt::LinkUnderline::Always), 6}};
  for (const auto& [v, n] : rows) {
    Div row = flex(false, 8);
    // Ids join the half, the row and a column letter, which keeps them distinct across the window:
    // "l3b" is the disabled Surface button of the light half, "d3b" its dark counterpart.
    const std::string k = key + std::to_string(n);
    const theme::Theme& t = theme::global_theme(app);
    // Columns a to c hold Primary at rest, disabled and selected; d and e hold Muted and Danger at
    // rest. Seven rows of five give 35 buttons in each half.
    row.push_child(button(k + "a", v, ColorIntent::Primary, false, false, t));
    row.push_child(button(k + "b", v, ColorIntent::Primary, true, false, t));
    row.push_child(button(k + "c", v, ColorIntent::Primary, false, true, t));
    row.push_child(button(k + "d", v, ColorIntent::Muted, false, false, t));
    row.push_child(button(k + "e", v, ColorIntent::Danger, false, false, t));
    page.push_child(davi::element::into_any_element(std::move(row)));
  }
  Div last = flex(false, 12);
  // The trigger's id is the half's key plus "t" ("lt" or "dt"), which cannot meet a row id because
  // those have a digit in that place.
  headless::components::button::Button trigger =
      headless::components::button::Button::with_id(davi::window::ElementId::name(xstd::SharedString::copy_of(key + "t")))
          .child(xstd::SharedString::from_static("A long chosen value"));
  props::set_variant(trigger, bt::ButtonVariant::Soft);
  props::set_intent(trigger, ColorIntent::Primary);
  props::set_size(trigger, bt::ButtonSize::Size2);
  Div slot = div();
  // The fixed 130 px width gives the long label a bounded box, so the image covers a trigger whose
  // width is not chosen by its text.
  slot.style().size.width = davi::geometry::Length(px(130));
  slot.push_child(davi::element::into_any_element(components::select::select_trigger::select_trigger(std::move(trigger), window, app)));
  last.push_child(davi::element::into_any_element(std::move(slot)));
  Div link = div();
  // The link style is read through the app, so it too depends on the appearance the caller
  // switched on before building this panel.
  link.style().text = typography::link::link({}, app);
  link.push_child(davi::element::into_any_element(xstd::SharedString::from_static("A link in the text")));
  last.push_child(davi::element::into_any_element(std::move(link)));
  page.push_child(davi::element::into_any_element(std::move(last)));
  return davi::element::into_any_element(std::move(page));
}

TEST(ShadcnGalleryPng, RasterisedGalleryMatchesTheCommittedImage) {
  auto created = davi_linux::testing::text_system_with_fonts(
      {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf"});
  // The assertion ends the test when the fonts fail to load, before the result is dereferenced.
  ASSERT_TRUE(created.is_ok());
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> text = *created;
  // The platform stays in a shared pointer here because the final step reads its last atlas after
  // the window has been drawn.
  auto platform = std::make_shared<OffscreenPlatform>(davi::test::TestPlatform::create(), text);
  davi::app::Application app = davi::app::Application::create(platform);
  // The theme has to be installed before the window opens, since the root builder below reads and
  // switches the global theme.
  app.update([](davi::app::App& app) {
    headless::xinit(app);
    theme::ThemeChoices choices;
    choices.variant = theme::ThemeVariant::ShadowUI;
    theme::install_theme(app, choices);
  });

  davi::app::Entity<davi::element::testing::Scripted> root;
  const davi::window::WindowHandle handle = app.update([&](davi::app::App& app) {
    return davi::element::testing::open_scripted_window(
        app, root,
        [](davi::window::Window& window, davi::app::App& app) {
          // Each half is drawn with its own appearance: the Theme is switched around it.
          Div both = flex(false, 0);
          both.style().size = {
              davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1)),
              davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1))};
          both.style().text.font_family = xstd::SharedString::from_static("IBM Plex Sans");
          // Light comes first and so lands on the left. The switch must precede the panel call,
          // which reads the active polychromy and resolves its styles while building. Each build
          // leaves the theme dark, and the next one starts by setting it back to light.
          for (bool dark : {false, true}) {
            theme::global_theme_mut(app).set_appearance(dark);
            both.push_child(
                panel(theme::global_theme(app).active_polychromy(), dark ? "d" : "l", window, app));
          }
          return davi::element::into_any_element(std::move(both));
        },
        {px(kWidth), px(kHeight)});
  });
  // The refresh runs in an update of its own, finished before the next update reads the rendered
  // frame.
  app.update([&](davi::app::App& app) { app.window(handle.id)->refresh(); });

  app.update([&](davi::app::App& app) {
    // The scene is passed together with the platform's last atlas, so both must come from the same
    // drawing; nothing may redraw between them.
    davi_linux::testing::expect_scene_png_golden(app.window(handle.id)->rendered_frame().scene, platform->last_atlas,
                                                 kWidth, kHeight, std::string(SHADCN_UI_TESTS_DIR) + "/golden/gallery.png",
                                                 "shadcn_gallery");
  });
}

}  // namespace
}  // namespace shadcn_ui

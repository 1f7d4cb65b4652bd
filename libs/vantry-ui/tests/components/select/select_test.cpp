// The kit select's looks: the Ruravav row and list tables, the hand-over to the Shadow UI look
// by variant, and a restyled list that does not pile looks up.
#include <gtest/gtest.h>

#include <limits>

#include "davi/test/blocks.h"
#include "headless/xinit.h"
#include "davi/test/test_platform.h"
#include "shadcn-ui/components/menu/menu_item.h"
#include "shadcn-ui/components/select/select.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/select/select.h"

namespace vantry_ui::components::select {
namespace {

using davi::app::App;
using davi::style::StyleRefinement;
using theme::ColorIntent;
using theme::RadiusSize;
using theme::RadixColor;
using theme::ThemeVariant;

// Builds a theme by value without an application, enough for the refinement functions, which take
// the theme as an argument.
theme::Theme ruravav(bool dark = false) {
  theme::Theme t = theme::Theme::build(theme::ThemeChoices{ThemeVariant::Ruravav});
  if (dark) t.set_appearance(true);
  return t;
}

TEST(RuravavSelectRow, SizesAndCorners) {
  // `size` to `custom` are the input, the rest the expected pixels. `custom` counts for the row
  // with RadiusSize::Custom and is 0 elsewhere.
  struct Case {
    std::uint8_t size;
    RadiusSize radius;
    float custom, height, right, font, line, indicator, corner;
  };
  // A full radius is expected as the largest float and not as half the height.
  const float kFull = std::numeric_limits<float>::max();
  // The first three cases run through the sizes, where heights go 24, 32, 40. The others stay at
  // size 1 and change the radius, so that only the corner may move: None gives 0, Custom gives its
  // own 7, and FromTheme gives 4 with the default theme.
  const Case cases[] = {
      {0, RadiusSize::Medium, 0, 24, 16, 12, 16, 16, 4},  {1, RadiusSize::Small, 0, 32, 24, 14, 20, 24, 3},
      {2, RadiusSize::Large, 0, 40, 32, 16, 24, 24, 6},   {1, RadiusSize::None, 0, 32, 24, 14, 20, 24, 0},
      {1, RadiusSize::Custom, 7, 32, 24, 14, 20, 24, 7},  {1, RadiusSize::Full, 0, 32, 24, 14, 20, 24, kFull},
      {1, RadiusSize::FromTheme, 0, 32, 24, 14, 20, 24, 4},
  };
  const theme::Theme t = ruravav();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << int(c.size) << " radius " << int(c.radius));
    SelectRowProps p;
    p.size = c.size;
    p.radius = c.radius;
    p.custom_radius = c.custom;
    // The second argument says whether the row is disabled; the result has separate refinements
    // for the row, its highlight and its indicator.
    const auto r = select_item::ruravav_row_refinements(p, false, t);
    EXPECT_EQ(r.row.size.height->definite.absolute.value, c.height);
    EXPECT_EQ(r.row.padding.right->absolute.value, c.right);
    // The row has no padding on the left although it has some on the right.
    EXPECT_EQ(r.row.padding.left->absolute.value, 0.0f);
    EXPECT_EQ(r.row.text.font_size->value, c.font);
    EXPECT_EQ(r.row.text.line_height->absolute.value, c.line);
    EXPECT_EQ(r.indicator.size.width->definite.absolute.value, c.indicator);
    EXPECT_EQ(r.row.corner_radii.bottom_right->value, c.corner);
    // Ruravav rows leave the superellipse unset; the Shadow UI look sets it to 0.5, which a later
    // test uses to tell the two apart.
    EXPECT_FALSE(r.row.corner_superellipse.has_value());
  }
}

// The properties in `p` build up from step to step and are not reset, so each expectation depends
// on those set before it. Moving a step changes what it tests.
TEST(RuravavSelectRow, TextAndHighlightColours) {
  for (bool dark : {false, true}) {
    const theme::Theme t = ruravav(dark);
    const auto& gray = t.radix.gray_palette();
    // With RadixColor::None the intent decides the palette, as it does for a row without a colour
    // of its own.
    const auto& primary = t.radix.palette(RadixColor::None, ColorIntent::Primary);
    const auto& crimson = t.radix.color_palette(RadixColor::Crimson);
    SelectRowProps p;
    p.intent = ColorIntent::Primary;
    // Plain row: inherited text; Solid highlight: step 9 with white text.
    auto r = select_item::ruravav_row_refinements(p, false, t);
    EXPECT_FALSE(r.row.text.color.has_value());
    EXPECT_EQ(r.highlighted.background, davi::style::Background(primary.solid.step(9)));
    EXPECT_EQ(r.highlighted.text.color, primary.contrast);
    // Disabled: gray a8 text.
    r = select_item::ruravav_row_refinements(p, true, t);
    // Only the text colour is checked here; the highlight of a disabled row is left open.
    EXPECT_EQ(r.row.text.color, gray.alpha.step(8));
    // High contrast without a colour: step 12 under step 1 text.
    p.high_contrast = true;
    r = select_item::ruravav_row_refinements(p, false, t);
    EXPECT_EQ(r.highlighted.background, davi::style::Background(primary.solid.step(12)));
    EXPECT_EQ(r.highlighted.text.color, primary.solid.step(1));
    // A colour wins over the intent and over high contrast; its text is a11.
    p.color = RadixColor::Crimson;
    r = select_item::ruravav_row_refinements(p, false, t);
    EXPECT_EQ(r.row.text.color, crimson.alpha.step(11));
    // High contrast is still on from the step above, yet the background is step 9 and not step 12:
    // once a colour is set, high contrast no longer counts.
    EXPECT_EQ(r.highlighted.background, davi::style::Background(crimson.solid.step(9)));
    // Soft and the third kind: alpha 4, text unchanged.
    for (SelectVariant v : {SelectVariant::Soft, SelectVariant::Ghost}) {
      p.variant = v;
      r = select_item::ruravav_row_refinements(p, false, t);
      EXPECT_EQ(r.highlighted.background, davi::style::Background(crimson.alpha.step(4)));
      // Unlike Solid, these kinds put no text colour on the highlight, so the row's own colour
      // shows through.
      EXPECT_FALSE(r.highlighted.text.color.has_value());
    }
  }
}

TEST(RuravavSelectList, PanelViewportSeparatorBySize) {
  const theme::Theme t = ruravav();
  struct Case {
    std::uint8_t size;
    float corner, padding, right, left;
  };
  // Sizes 1 and 2 are expected to look the same; only size 0 has the smaller corner, padding and
  // margins.
  for (const Case& c : {Case{0, 6, 4, 8, 16}, Case{1, 8, 8, 12, 24}, Case{2, 8, 8, 12, 24}}) {
    SelectListProps list;
    list.size = c.size;
    const auto r = select_content::ruravav_list_refinements(list, t);
    EXPECT_EQ(r.panel.corner_radii.top_left->value, c.corner);
    EXPECT_EQ(r.panel.box_shadow, t.radix.shadows()[4]);
    EXPECT_EQ(r.panel.background, davi::style::Background(t.radix.panel_background()));
    EXPECT_EQ(r.viewport.padding.top->absolute.value, c.padding);
    // The background sits on the panel, so the viewport inside must not bring one of its own.
    EXPECT_FALSE(r.viewport.background.has_value());
    EXPECT_EQ(r.separator.size.height->definite.absolute.value, 1.0f);
    EXPECT_EQ(r.separator.background, davi::style::Background(t.radix.gray_palette().alpha.step(6)));
    EXPECT_EQ(r.separator.margin.top->definite.absolute.value, 8.0f);
    EXPECT_EQ(r.separator.margin.right->definite.absolute.value, c.right);
    EXPECT_EQ(r.separator.margin.left->definite.absolute.value, c.left);
  }
}

// Merges a stack of refiners into one refinement that can be compared. A stack that folds to
// nothing becomes an empty refinement, so the tests need not handle a missing value.
StyleRefinement folded(const headless::components::select::select_item::Refiners& r) {
  return davi::style::fold_style_refinements(r).value_or(StyleRefinement{});
}

TEST(KitSelect, RowsTakeTheLookOfTheVariant) {
  auto platform = davi::test::TestPlatform::create();
  davi::app::Application application = davi::app::Application::create(platform);
  application.update([](App& app) {
    theme::install_theme(app, theme::ThemeChoices{ThemeVariant::ShadowUI});
    // Makes a fresh row for each use, since styling takes the row over. The id is the same each
    // time, so the compared rows differ in style alone.
    const auto row = [] {
      return headless::components::select::SelectItem::new_item(davi::window::ElementId::integer(1));
    };
    // Shadow UI: the kit's menu row look, as is.
    SelectItem shadow = select_item::select_item(row(), app);
    SelectItem direct = shadcn_ui::components::menu::menu_item::menu_item_style(row(), app);
    // Compares the merged styles, because what counts is the outcome and not how many refiners
    // lead to it.
    EXPECT_EQ(folded(shadow.row()->style), folded(direct.row()->style));
    EXPECT_EQ(folded(shadow.row()->focused_style), folded(direct.row()->focused_style));
    // Ruravav: the table above.
    theme::set_theme_variant(app, ThemeVariant::Ruravav);
    SelectItem radix = select_item::select_item(row(), app);
    // A row without properties has to look like one with the default SelectRowProps that is not
    // disabled.
    const auto expected = select_item::ruravav_row_refinements(SelectRowProps{}, false, theme::global_theme(app));
    EXPECT_EQ(folded(radix.row()->style), expected.row);
    EXPECT_EQ(folded(radix.row()->focused_style), expected.highlighted);
    EXPECT_EQ(folded(radix.row()->indicator_style), expected.indicator);
    // A separator row is left alone.
    SelectItem separator = select_item::select_item(headless::components::select::SelectItem::separator(), app);
    // row() gives null for a separator, so code that goes through the items has to check it before
    // reading a style.
    EXPECT_EQ(separator.row(), nullptr);
  });
}

// The look is applied anew on each frame. If it were appended instead, the stacks would grow by
// one refiner per frame and old looks would stay underneath the new one.
TEST(KitSelect, ListLookIsRebuiltNotPiledUp) {
  auto platform = davi::test::TestPlatform::create();
  davi::app::Application application = davi::app::Application::create(platform);
  application.update([](App& app) {
    theme::install_theme(app, theme::ThemeChoices{ThemeVariant::Ruravav});
    headless::components::select::SelectContentState state;
    SelectListProps list;
    // Size 0 and Jade both differ from the defaults a row would have, so finding them on the first
    // row proves that they came from the list.
    list.size = 0;
    list.color = RadixColor::Jade;
    shadcn_ui::components::select::props::set_list_props(state, list);
    state.items.push_back(headless::components::select::SelectItem::new_item(davi::window::ElementId::integer(1)));
    SelectItem own = headless::components::select::SelectItem::new_item(davi::window::ElementId::integer(2));
    SelectRowProps p;
    p.color = RadixColor::Tomato;
    // Gives the second row a colour of its own, to see whether the list's colour overrides it.
    shadcn_ui::components::select::props::set_row_props(*own.row(), p);
    state.items.push_back(std::move(own));
    // Three passes stand for three frames; appending would leave three refiners where one is
    // expected.
    for (int frame = 0; frame < 3; ++frame) select_content::apply_ruravav_list_look(state, app);
    EXPECT_EQ(state.content_style->size(), 1u);
    EXPECT_EQ(state.items[0].row()->style->size(), 1u);
    // The list's size and colour reached the rows; a row's own colour stays.
    const SelectRowProps first = shadcn_ui::components::select::props::row_props(*state.items[0].row());
    EXPECT_EQ(first.size, 0);
    EXPECT_EQ(first.color, RadixColor::Jade);
    EXPECT_EQ(shadcn_ui::components::select::props::row_props(*state.items[1].row()).color, RadixColor::Tomato);
  });
}

}  // namespace
}  // namespace vantry_ui::components::select

namespace vantry_ui::components::select {
namespace {

using select_content::select_content::SelectContent;

// The kit list drawn on its own: each frame it wears the look of the Theme's variant.
TEST(KitSelect, ListFollowsTheVariantAtItsNextFrame) {
  // Holds an optional because the list can be made only once an App exists, in the set-up
  // callback, while the view closure is written before that. The view reads it without a check, so
  // set-up has to fill it before the first frame.
  auto list = std::make_shared<std::optional<davi::app::Entity<SelectContent>>>();
  auto chosen = std::make_shared<std::vector<std::size_t>>();
  davi::element::testing::ViewWindow w(
      [list](davi::window::Window&, App&) { return davi::element::into_any_element(davi::element::view_of(**list)); },
      [list, chosen](App& app) {
        theme::install_theme(app, theme::ThemeChoices{ThemeVariant::Ruravav});
        headless::xinit(app);
        *list = SelectContent::create(app);
        // Set through the entity before the first frame; the panel expected below has to show this
        // intent.
        SelectContent::set_intent(**list, ColorIntent::Primary, app);
        SelectContent::set_selected(**list, 1, app);
        SelectContent::on_choice(**list, [chosen](std::size_t i, davi::window::Window&, App&) { chosen->push_back(i); },
                                 app);
        for (std::uint64_t i = 0; i < 3; ++i)
          SelectContent::append_row(
              **list,
              select_item::select_item(
                  headless::components::select::SelectItem::new_item(davi::window::ElementId::integer(i)), app),
              app);
      });
  // Reads the panel's style from the list's state as the last frame left it, which is why a redraw
  // must come before it after a change of variant.
  const auto panel = [&] {
    return w.app.update([&](App& app) { return folded((*list)->read(app).state()->borrow()->content_style); });
  };
  const auto row_style = [&] {
    return w.app.update([&](App& app) { return folded((*list)->read(app).state()->borrow()->items[0].row()->style); });
  };
  const theme::Theme radix = w.app.update([](App& app) { return theme::global_theme(app); });
  // The list was given only an intent; the remaining values spell out the properties it is
  // expected to have by itself.
  EXPECT_EQ(panel(), select_content::ruravav_list_refinements(SelectListProps{1, 1, SelectVariant::Solid,
                                                                              ColorIntent::Primary, RadixColor::None},
                                                              radix)
                         .panel);
  EXPECT_FALSE(row_style().corner_superellipse.has_value());
  const std::string ruravav_frame = w.dump();

  w.app.update([](App& app) { theme::set_theme_variant(app, ThemeVariant::ShadowUI); });
  w.redraw();
  // The list was not rebuilt or told of the change, so a different frame means that it read the
  // variant again while drawing.
  EXPECT_NE(w.dump(), ruravav_frame);
  EXPECT_EQ(panel().border_color, w.app.update([](App& app) {
    return theme::global_theme(app).active_polychromy().intent_color(ColorIntent::Primary);
  }));
  // The rows were styled under Ruravav when they were appended. The superellipse now shows that
  // the list has replaced their look too.
  EXPECT_EQ(row_style().corner_superellipse, 0.5f);

  // Choosing a row reports its position.
  w.app.update([&](App& app) {
    // Calls the row's handler directly, without pointer input, so this covers how a row is linked
    // to its position and not where it is on screen.
    auto st = (*list)->read(app).state()->borrow();
    davi::components::ClickEvent click{};
    (*st->items[2].row()->on_click)(click, *app.window(w.handle.id), app);
  });
  // The handler reports the position in the list, counted from 0: the third row gives 2.
  EXPECT_EQ(*chosen, std::vector<std::size_t>{2});
  // The window's closures still share `list`, so the optional is emptied in place to release the
  // entity. The window must not draw after this, as its view reads the entity without a check.
  w.app.update([&](App&) { list->reset(); });
}

}  // namespace
}  // namespace vantry_ui::components::select

namespace vantry_ui::components::select {
namespace {

// A current value too long for its trigger stays on one line and is cut with "…", in both looks.
TEST(KitSelect, LongValueInTheTriggerIsTruncated) {
  for (ThemeVariant variant : {ThemeVariant::Ruravav, ThemeVariant::ShadowUI}) {
    SCOPED_TRACE(int(variant));
    // Declared before the window, whose view closure refers to it by reference on every draw.
    const std::string value = "A very long palette name that cannot fit";
    davi::element::testing::ViewWindow w(
        [&value](davi::window::Window& window, App& app) {
          headless::components::button::Button b =
              headless::components::button::Button::with_id(davi::window::ElementId::integer(7));
          // Fixes the trigger at 120 px, too narrow for the text at the size of either look.
          b.style().size.width = davi::geometry::Length(davi::geometry::px(120));
          std::move(b).child(xstd::SharedString::copy_of(value));
          return std::move(select_trigger::select_trigger(std::move(b), window, app)).into_any_element();
        },
        [variant](App& app) {
          theme::install_theme(app, theme::ThemeChoices{variant});
          headless::xinit(app);
        });
    const auto sprites = w.with_window([](davi::window::Window& win, App&) {
      return win.rendered_frame().scene.monochrome_sprites();
    });
    // The loop below reads the first sprite, and an empty frame would also pass the check for
    // fewer sprites than letters.
    ASSERT_FALSE(sprites.empty());
    std::size_t letters = 0;
    // Spaces leave no sprite, so they are not counted. This text has 33 other characters; even
    // with the mark for the cut, fewer than 33 sprites have to be drawn.
    for (char c : value) letters += c != ' ';
    EXPECT_LT(sprites.size(), letters);
    for (const auto& s : sprites) {
      EXPECT_EQ(s.bounds.origin.y, sprites[0].bounds.origin.y);  // one line
      // The trigger starts at x = 0, so its right edge is at 120 and no glyph may reach past it.
      // Together with the shared y this rules out both wrapping and overflow.
      EXPECT_LE(s.bounds.origin.x.value + s.bounds.size.width.value, 120.0f);
    }
  }
}

}  // namespace
}  // namespace vantry_ui::components::select

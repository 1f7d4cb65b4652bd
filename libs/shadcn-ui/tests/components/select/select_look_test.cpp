// The Shadow UI select: the row look by size, variant and state, its DEBUG records, the list's
// panel, viewport and separator by size, and the trigger drawn.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "davi/components/div.h"
#include "shadcn-ui/components/button/button.h"
#include "shadcn-ui/components/menu/menu_item.h"
#include "shadcn-ui/components/select/select.h"
#include "shadcn-ui/tokens.h"
#include "tests/kit_window.h"
#include "xlog/capture_logger.h"

namespace shadcn_ui::components::select {
namespace {

using davi::geometry::px;
using davi::style::Background;
using headless::components::select::SelectItemRow;
using menu::menu_item::menu_item_refinements;
using theme::ColorIntent;
using theme::Hsla;
using theme::RadiusSize;
namespace tk = shadcn_ui::tokens;

using shadcn_ui::testing::shadow_theme;

std::string text(const Hsla& c) { return davi::color::display_string(c); }
// Turns a missing background into "unset", so that a style without one fails the comparison with a
// readable message instead of reading an empty optional. A background that isn't a plain colour
// makes std::get throw.
std::string text(const std::optional<Background>& bg) { return bg ? text(std::get<Hsla>(bg->value)) : "unset"; }

// Stores the props in a row the way a caller would, so each look test also covers writing them to
// the row and reading them back.
SelectItemRow row(props::SelectRowProps p, bool disabled = false) {
  SelectItemRow r;
  props::set_row_props(r, p);
  r.disabled = disabled;
  return r;
}

TEST(ShadcnMenuItem, RowSizesFollowTheTable) {
  const theme::Theme t = shadow_theme(false);
  // The expected values for one size. The rows below are filled by position, so the order of these
  // fields must match them.
  struct Row {
    std::uint8_t size;
    float height, right, radius, font, line, indicator;
  };
  // Size 0 reads as 24 px high, 16 right padding, radius 6, 12 px text on a 16 px line and a 16 px
  // indicator. Size 2 keeps the 24 px indicator of size 1 while its other values grow.
  for (const Row& r : {Row{0, 24, 16, 6, 12, 16, 16}, Row{1, 32, 24, 8, 14, 20, 24}, Row{2, 40, 32, 12, 16, 24, 24}}) {
    SCOPED_TRACE(r.size);
    // Only the size is varied, so the radii in the table belong to the default radius setting.
    props::SelectRowProps p;
    p.size = r.size;
    const auto m = menu_item_refinements(row(p), t);
    EXPECT_EQ(m.row.size.height->definite.absolute.value, r.height);
    EXPECT_EQ(m.row.padding.right->absolute.value, r.right);
    // The left padding must be set to zero and not left out: reading through an unset one would be
    // invalid. The indicator has a width of its own.
    EXPECT_EQ(m.row.padding.left->absolute.value, 0);
    EXPECT_EQ(m.row.corner_radii.top_left->value, r.radius);
    EXPECT_EQ(m.row.corner_superellipse, 0.5f);
    EXPECT_EQ(m.row.text.font_size->value, r.font);
    EXPECT_EQ(m.row.text.line_height->absolute.value, r.line);
    EXPECT_EQ(m.row.justify_content, davi::style::AlignContent::Start);
    EXPECT_EQ(m.indicator.size.width->definite.absolute.value, r.indicator);
    EXPECT_EQ(m.indicator.justify_content, davi::style::AlignContent::Center);
  }
  props::SelectRowProps full;
  full.radius = RadiusSize::Full;
  // Full gives the largest float instead of a radius from the size table, so it doesn't depend on
  // the row's height.
  EXPECT_EQ(menu_item_refinements(row(full), t).row.corner_radii.top_left->value, std::numeric_limits<float>::max());
}

TEST(ShadcnMenuItem, ColoursByVariantIntentAndState) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const theme::Theme t = shadow_theme(dark);
    const theme::PolychromyTheme& p = t.active_polychromy();
    // Solid is the default variant and is left unset here. At rest its text uses the alpha scale,
    // while the highlight turns to the solid scale: step 9 behind, step 2 for the text.
    props::SelectRowProps solid;
    solid.intent = ColorIntent::Primary;
    const auto s = menu_item_refinements(row(solid), t);
    EXPECT_EQ(text(*s.row.text.color), text(p.primary_alpha_scale.step(12)));
    EXPECT_EQ(text(s.highlighted.background), text(p.primary_solid_scale.step(9)));
    EXPECT_EQ(text(*s.highlighted.text.color), text(p.primary_solid_scale.step(2)));

    // Copying keeps the Primary intent, so only the variant differs. Ghost is copied from this one
    // in turn and must share its highlight background.
    props::SelectRowProps soft = solid;
    soft.variant = props::SelectVariant::Soft;
    const auto f = menu_item_refinements(row(soft), t);
    EXPECT_EQ(text(f.highlighted.background), text(p.primary_alpha_scale.step(4)));
    EXPECT_EQ(text(*f.highlighted.text.color), text(p.primary_alpha_scale.step(11)));
    props::SelectRowProps ghost = soft;
    ghost.variant = props::SelectVariant::Ghost;
    EXPECT_EQ(text(menu_item_refinements(row(ghost), t).highlighted.background), text(p.primary_alpha_scale.step(4)));

    // Being disabled wins over the intent: the row is still Primary, yet its text comes from the
    // gray scale.
    EXPECT_EQ(text(*menu_item_refinements(row(soft, true), t).row.text.color), text(p.gray_alpha_scale.step(8)));
  }
}

// The order matters: the level is raised first, older records are drained, the disabled row is
// checked to add nothing, and only then is the enabled row built. Each take empties the log, so
// every check sees just the records since the last one.
TEST(ShadcnMenuItem, OnlyEnabledRowsLogTheirColours) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  // Stops the test here when no capture logger is installed, as the calls below go through the
  // pointer.
  ASSERT_NE(log, nullptr);
  const theme::Theme t = shadow_theme(false);
  xlog::set_max_level(xlog::LevelFilter::debug);
  (void)log->take();
  props::SelectRowProps p;
  p.intent = ColorIntent::Danger;
  (void)menu_item_refinements(row(p, true), t);
  EXPECT_TRUE(log->take().empty());
  (void)menu_item_refinements(row(p), t);
  const auto records = log->take();
  // A fatal check, because the lines below index the records up to 2.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].target, "shadcn_ui::components::menu::menu_item::xrefine::menu_item_style");
  EXPECT_EQ(records[0].message, "color_name=None");
  EXPECT_EQ(records[1].message, "color_variant=Danger");
  // The colour is read from the light set because the theme above was made with dark off.
  EXPECT_EQ(records[2].message, "color=" + text(t.light_polychromy.danger_alpha_scale.step(3)));
  // The level is shared by the whole process, so it is turned off for the tests that follow.
  xlog::set_max_level(xlog::LevelFilter::off);
}

TEST(ShadcnSelectList, PanelViewportAndSeparatorBySize) {
  const theme::Theme t = shadow_theme(true);
  const theme::PolychromyTheme& p = t.active_polychromy();
  struct Row {
    std::uint8_t size;
    float corner, padding, right, left;
  };
  // Sizes 1 and 2 differ only in the panel's corner, 12 against 16. Padding and separator margins
  // stop growing at size 1.
  for (const Row& r : {Row{0, 8, 4, 8, 24}, Row{1, 12, 8, 12, 36}, Row{2, 16, 8, 12, 36}}) {
    SCOPED_TRACE(r.size);
    props::SelectListProps list;
    list.size = r.size;
    list.intent = ColorIntent::Primary;
    const auto l = select_content::select_content::select_list_refinements(list, t);
    EXPECT_EQ(l.panel.corner_radii.bottom_left->value, r.corner);
    EXPECT_EQ(l.panel.corner_superellipse, 0.5f);
    EXPECT_EQ(l.panel.border_widths.top->value, 1);
    EXPECT_EQ(text(*l.panel.border_color), text(p.primary));
    EXPECT_EQ(text(l.panel.background), text(p.muted_solid_scale.step(2)));
    // Compares the complete shadow value with the fifth entry of the theme's list, as indices
    // start at 0.
    EXPECT_EQ(*l.panel.box_shadow, p.shadows()[4]);
    EXPECT_EQ(l.viewport.padding.top->absolute.value, r.padding);
    EXPECT_EQ(l.viewport.padding.left->absolute.value, r.padding);
    EXPECT_EQ(l.separator.size.height->definite.absolute.value, 1);
    EXPECT_EQ(text(l.separator.background), text(p.muted_alpha_scale.step(6)));
    EXPECT_EQ(l.separator.margin.top->definite.absolute.value, 8);
    EXPECT_EQ(l.separator.margin.right->definite.absolute.value, r.right);
    // In each case the left margin equals the right one plus the width of the row indicator at
    // that size: 8 + 16 = 24 for size 0 and 12 + 24 = 36 for sizes 1 and 2. A change to the
    // indicator's width should be weighed against these values.
    EXPECT_EQ(l.separator.margin.left->definite.absolute.value, r.left);
  }
}

// An unset size reads as 1, while size 0 is a real size with rows 24 px high. The stored bytes
// must therefore keep "unset" apart from a stored 0.
TEST(ShadcnSelectProps, UnsetBytesReadAsTheDefaults) {
  SelectItemRow r;
  const props::SelectRowProps p = props::row_props(r);
  EXPECT_EQ(p.size, 1);
  EXPECT_EQ(p.intent, ColorIntent::Muted);
  EXPECT_EQ(p.variant, props::SelectVariant::Solid);
  EXPECT_EQ(p.radius, RadiusSize::Medium);
  EXPECT_EQ(p.color, theme::RadixColor::None);
  // A default content state holds no list props, so this checks the same fallback for the list.
  const props::SelectListProps l = props::list_props(headless::components::select::SelectContentState{});
  EXPECT_EQ(l.variant, props::SelectVariant::Solid);
  EXPECT_EQ(l.intent, ColorIntent::Muted);
  // A stored value outside the known range must not be passed on: the size still reads as 1, not
  // 9.
  r.looks[1] = 9;
  EXPECT_EQ(props::row_props(r).size, 1);
}

// A 120 px wide Soft Primary trigger showing a value far longer than it.
davi::element::AnyElement trigger(davi::window::Window& window, davi::app::App& app) {
  headless::components::button::Button b =
      headless::components::button::Button::with_id(davi::window::ElementId::name(xstd::SharedString::from_static("t")))
          .child("A very long current value");
  radix_themes::components::button::props::set_variant(b, button::ButtonVariant::Soft);
  radix_themes::components::button::props::set_intent(b, ColorIntent::Primary);
  davi::components::Div box = davi::components::div();
  // The width is set on the surrounding box, so the trigger has to shrink its value to fit. The
  // padding keeps the trigger away from the origin, where the test pointer rests.
  box.style().size.width = davi::geometry::Length(px(120));
  box.style().padding = {px(8), px(8), px(8), px(8)};
  box.push_child(davi::element::into_any_element(select_trigger::select_trigger(std::move(b), window, app)));
  return davi::element::into_any_element(std::move(box));
}

TEST(ShadcnSelectTrigger, LongValueStaysOnOneLineAndHoverChangesNothing) {
  shadcn_ui::testing::KitWindow w(200, 100, false, trigger);
  // Moves the pointer to the far corner first, so that the reference dump is taken without hover.
  w.move_to({px(190), px(90)});
  const std::string rest = w.dump();
  shadcn_ui::testing::expect_scene_golden(rest, "components/select", "trigger_truncated");
  // Every glyph on one baseline, and fewer glyphs than the value has letters.
  const auto glyphs = shadcn_ui::testing::lines_with(rest, "monochrome_sprite");
  ASSERT_FALSE(glyphs.empty());
  EXPECT_LT(glyphs.size(), std::string("AverylongcurrentvalueA").size());
  // Takes four characters after the first comma of the dump line, where y starts. They are
  // compared as text, which is enough to show that all glyphs share one y.
  const std::string y = glyphs.front().substr(glyphs.front().find(", ") + 2, 4);
  for (const std::string& g : glyphs) EXPECT_EQ(g.substr(g.find(", ") + 2, 4), y) << g;
  w.move_to({px(20), px(20)});
  // Comparing whole dumps catches a change in any fill, border, shadow or text, not just in one
  // chosen colour. The press below is held to the same dump.
  EXPECT_EQ(w.dump(), rest);
  w.press({px(20), px(20)});
  EXPECT_EQ(w.dump(), rest);
}

}  // namespace
}  // namespace shadcn_ui::components::select

namespace shadcn_ui::components::select {
namespace {

TEST(ShadcnSelectContent, RowsTakeTheListsVariantOnceAndReportTheChosenRow) {
  // Filled on the first draw, because creating the entity needs the app. It then lives across
  // frames, so the rows are appended once and the later redraws work on the same rows.
  std::optional<davi::app::Entity<SelectContent>> content;
  // Shared with the callback, which is stored in the content and keeps its own reference to the
  // list.
  auto chosen = std::make_shared<std::vector<std::size_t>>();
  shadcn_ui::testing::KitWindow w(300, 200, false, [&](davi::window::Window&, davi::app::App& app) {
    if (!content) {
      content = SelectContent::create(app);
      SelectContent::set_intent(*content, ColorIntent::Primary, app);
      SelectContent::set_variant(*content, props::SelectVariant::Soft, app);
      SelectContent::on_choice(*content, [chosen](std::size_t i, davi::window::Window&, davi::app::App&) {
        chosen->push_back(i);
      }, app);
      SelectContent::append_row(*content, select_item::select_item(xstd::SharedString::from_static("One")), app);
      SelectContent::append_row(*content, select_item::select_item(xstd::SharedString::from_static("Two")), app);
    }
    return davi::element::into_any_element(davi::element::view_of(*content));
  });
  w.redraw();
  // Fetches the handle to the content's state, through which the test looks at the rows that were
  // actually drawn.
  const auto state = w.app.update([&](davi::app::App& app) { return content->read(app).state(); });
  {
    // The borrow is confined to this block, so none is held while the redraw below works on the
    // same state.
    auto s = state->borrow();
    ASSERT_EQ(s->items.size(), 2u);
    for (const SelectItem& item : s->items) {
      const SelectItemRow* r = item.row();
      // Fatal, since the checks below read through the pointer. An item that isn't a row would
      // give null.
      ASSERT_NE(r, nullptr);
      // The list's variant reached the row, and its look was laid once, not once per frame.
      EXPECT_EQ(props::row_props(*r).variant, props::SelectVariant::Soft);
      ASSERT_TRUE(r->style.has_value());
      EXPECT_EQ(r->style->size(), 1u);
      EXPECT_EQ(r->focused_style->size(), 1u);
    }
    EXPECT_TRUE(s->content_style.has_value());
    EXPECT_EQ(s->content_style->size(), 1u);
  }
  w.redraw();
  // Another frame must leave one entry. Laying the look again at each draw would make this list
  // grow.
  EXPECT_EQ(state->borrow()->items.front().row()->style->size(), 1u);
  // Choosing the second row reports its position.
  w.with_window([&](davi::window::Window& window, davi::app::App& app) {
    // The row's click handler is called directly, without moving the pointer, so the test doesn't
    // depend on where the row is drawn.
    auto s = state->borrow();
    (*s->items[1].row()->on_click)(davi::components::ClickEvent{}, window, app);
  });
  // The braces make a list with the single element 1. Positions start at 0, so the second row
  // reports 1, and a handler that fired twice would give a longer list.
  EXPECT_EQ(*chosen, std::vector<std::size_t>{1});
  // Releases the entity while its app is still alive. The optional is declared before the window
  // and would otherwise outlive the app inside it.
  w.app.update([&](davi::app::App&) { content.reset(); });
}

}  // namespace
}  // namespace shadcn_ui::components::select

// The kit text field: each look's sizes, corners and variant colours, and on the test platform
// typing, a disabled field, a variant switch that keeps the text, and the drawn looks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "davi/test/blocks.h"
#include "davi/testing/scene_golden.h"
#include "text/text_selection/xstate.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/text_field/text_field.h"

namespace vantry_ui::components::text_field {
namespace {

using davi::app::App;
using davi::element::testing::ViewWindow;
using davi::window::Window;
using theme::ColorIntent;
using theme::RadiusSize;
using theme::RadixColor;
using theme::ThemeVariant;
using text_field::text_field_look;
using text_field::TextFieldLook;
using text_field::TextInputRenderer;

// Each name is one golden file: "ruravav_dark" is read from
// components/text_field/golden/ruravav_dark.scene under VANTRY_UI_TESTS_DIR, a macro the build
// must define. Renaming a case in LooksDrawn therefore means renaming its file too.
void expect_scene_golden(const std::string& dump, const std::string& name) {
  davi::testing::expect_scene_golden(dump,
                                     std::filesystem::path(VANTRY_UI_TESTS_DIR) / "components" / "text_field" /
                                         "golden" / (name + ".scene"),
                                     "text_field_test.cpp");
}

// Builds a theme outside any App, so expected colours can be looked up without a window. The
// appearance is set only for dark; light cases rely on the one Theme::build starts with.
theme::Theme make_theme(ThemeVariant variant, bool dark = false) {
  theme::Theme t = theme::Theme::build(theme::ThemeChoices{variant});
  if (dark) t.set_appearance(true);
  return t;
}

// The look must have set this length, as the optional is read without a check.
float px_of(const std::optional<davi::geometry::Length>& l) {
  return l->definite.absolute.value;
}

// One corner stands for all four, so a look that rounded only some of them would need more than
// this. The radius must be set.
float corner(const TextFieldLook& look) { return look.base.corner_radii.top_left->value; }

// Most rows come in pairs with the same size and radius for both looks, so the table shows where
// they part: Large at Size3 gives 16 against 6, and a custom radius of 5 gives 12 in Shadow UI but
// exactly 5 in Ruravav.
TEST(TextFieldLook, SizesAndCornersPerLook) {
  struct Case {
    ThemeVariant variant;
    ButtonSize size;
    ButtonRadius radius;
    float height, padding, font, line, radius_px;
  };
  // Full is expected as the largest float, not as half the height, which would be 16 for the 32 px
  // field.
  const float kFull = std::numeric_limits<float>::max();
  const Case cases[] = {
      {ThemeVariant::ShadowUI, ButtonSize::Size1, {RadiusSize::Medium, 0}, 20, 8, 12, 20, 6},
      {ThemeVariant::Ruravav, ButtonSize::Size1, {RadiusSize::Medium, 0}, 16, 8, 12, 20, 4},
      {ThemeVariant::ShadowUI, ButtonSize::Size2, {RadiusSize::Small, 0}, 24, 8, 14, 24, 3},
      {ThemeVariant::Ruravav, ButtonSize::Size2, {RadiusSize::Small, 0}, 24, 8, 14, 24, 3},
      {ThemeVariant::ShadowUI, ButtonSize::Size3, {RadiusSize::Large, 0}, 32, 12, 16, 26, 16},
      {ThemeVariant::Ruravav, ButtonSize::Size3, {RadiusSize::Large, 0}, 32, 12, 16, 26, 6},
      {ThemeVariant::ShadowUI, ButtonSize::Size4, ButtonRadius::custom(5), 40, 12, 18, 28, 12},
      {ThemeVariant::Ruravav, ButtonSize::Size4, ButtonRadius::custom(5), 40, 12, 18, 28, 5},
      {ThemeVariant::Ruravav, ButtonSize::Size3, {RadiusSize::Full, 0}, 32, 12, 16, 26, kFull},
      {ThemeVariant::ShadowUI, ButtonSize::Size3, {RadiusSize::None, 0}, 32, 12, 16, 26, 0},
      // Theme: the theme's own kind (Medium at start).
      {ThemeVariant::ShadowUI, ButtonSize::Size3, {RadiusSize::FromTheme, 0}, 32, 12, 16, 26, 8},
  };
  for (const Case& c : cases) {
    // EXPECT failures do not stop the loop, so the trace is what tells which row failed. Both
    // enums print as their numbers.
    SCOPED_TRACE(testing::Message() << "variant " << int(c.variant) << " size " << int(c.size));
    // Variant, intent and accent stay fixed here; only the look, size and radius vary between
    // rows.
    const TextFieldLook look = text_field_look(make_theme(c.variant), c.radius, c.size, TextFieldVariant::Surface,
                                               ColorIntent::Muted, RadixColor::None, false);
    // Minimum and maximum must agree, which pins the height: a Ruravav Size1 field has 16 for
    // both.
    EXPECT_EQ(px_of(look.base.min_size.height), c.height);
    EXPECT_EQ(px_of(look.base.max_size.height), c.height);
    EXPECT_EQ(look.base.padding.left->absolute.value, c.padding);
    EXPECT_EQ(look.base.text.font_size->value, c.font);
    EXPECT_EQ(corner(look), c.radius_px);
    EXPECT_EQ(look.base.corner_superellipse.has_value(), c.variant == ThemeVariant::ShadowUI);
  }
}

// Expected colours are looked up in the same theme the look was built from, so a change to a
// palette's values passes while a change of scale or step fails.
TEST(TextFieldLook, VariantColours) {
  for (ThemeVariant v : {ThemeVariant::Ruravav, ThemeVariant::ShadowUI}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(v) << " dark " << dark);
      const theme::Theme t = make_theme(v, dark);
      const bool shadow = v == ThemeVariant::ShadowUI;
      // With no accent (RadixColor::None) the intent picks the palette. Every call below leaves it
      // at Primary, which is why the soft checks read the primary scales.
      const auto look = [&](TextFieldVariant variant, bool disabled, ColorIntent intent = ColorIntent::Primary) {
        return text_field_look(t, {}, ButtonSize::Size3, variant, intent, RadixColor::None, disabled);
      };
      const davi::color::Hsla surface = theme::radix_surface_color(dark);
      // Ghost: no fill, no border, only the ring when focused.
      const TextFieldLook ghost = look(TextFieldVariant::Ghost, false);
      // An enabled ghost leaves fill and shadow unset, which differs from the disabled look below,
      // whose shadow list is set but empty.
      EXPECT_FALSE(ghost.base.background.has_value());
      EXPECT_FALSE(ghost.base.box_shadow.has_value());
      EXPECT_EQ(ghost.focus.outline_width->value, 2.0f);
      // Surface: the surface colour inside a one-pixel inset ring.
      const TextFieldLook surf = look(TextFieldVariant::Surface, false);
      EXPECT_EQ(surf.base.background, davi::style::Background(surface));
      // ASSERT, because the next lines index the first shadow. A failure leaves the whole test, so
      // the remaining looks and appearances do not run.
      ASSERT_EQ(surf.base.box_shadow->size(), 1u);
      EXPECT_TRUE((*surf.base.box_shadow)[0].inset);
      // The ring stays muted or gray although the intent is Primary: the intent does not colour a
      // Surface border.
      EXPECT_EQ((*surf.base.box_shadow)[0].color,
                shadow ? t.active_polychromy().muted_alpha_scale.step(5) : t.radix.gray_palette().alpha.step(7));
      // Classic: the theme's first shadow preset.
      EXPECT_EQ(*look(TextFieldVariant::Classic, false).base.box_shadow,
                (shadow ? t.active_polychromy().shadows() : t.radix.shadows())[0]);
      // Soft: the intent's alpha 3 fill and step 12 text.
      const TextFieldLook soft = look(TextFieldVariant::Soft, false);
      const theme::ColorScale& solid =
          shadow ? t.active_polychromy().primary_solid_scale : t.radix.primary_palette().solid;
      const theme::ColorScale& alpha =
          shadow ? t.active_polychromy().primary_alpha_scale : t.radix.primary_palette().alpha;
      EXPECT_EQ(soft.base.background, davi::style::Background(alpha.step(3)));
      EXPECT_EQ(soft.base.text.color, solid.step(12));
      EXPECT_EQ(soft.focus.outline_color, alpha.step(8));
      // Placeholder: the variant's text colour at alpha 0.6.
      EXPECT_EQ(soft.placeholder.text.color->a, 0.6f);
      // The same hue as the step 12 text shows that the placeholder is that colour faded, not a
      // separate one.
      EXPECT_EQ(soft.placeholder.text.color->h, solid.step(12).h);
      // Disabled, whatever the variant: gray 3 fill, no shadow, gray alpha 6 text, gray ring.
      const theme::ColorScale& gray_alpha =
          shadow ? t.active_polychromy().gray_alpha_scale : t.radix.gray_palette().alpha;
      // These variants differ most when enabled (a shadow, an intent fill, nothing at all), so
      // equal results show that disabled overrides the variant.
      for (TextFieldVariant variant : {TextFieldVariant::Classic, TextFieldVariant::Soft, TextFieldVariant::Ghost}) {
        const TextFieldLook off = look(variant, true);
        // Shadow UI takes step 3 from the solid gray scale, Ruravav from the alpha one.
        EXPECT_EQ(off.base.background, davi::style::Background(shadow ? t.active_polychromy().gray_solid_scale.step(3)
                                                                       : t.radix.gray_palette().alpha.step(3)));
        EXPECT_TRUE(off.base.box_shadow.has_value() && off.base.box_shadow->empty());
        EXPECT_EQ(off.base.text.color, gray_alpha.step(6));
        EXPECT_EQ(off.focus.outline_color, gray_alpha.step(8));
      }
      // The selection colour is the Ruravav look's alone.
      EXPECT_EQ(soft.selection_color.has_value(), !shadow);
    }
  }
}

// A window with one field under a shared focus handle; its text is copied out by the field's
// change callback.
struct FieldWindow {
  // The state is held by shared pointers because the build callback keeps its own copies of them:
  // the test and each later build then see the same values, with no reference back to this struct.
  std::shared_ptr<std::string> text = std::make_shared<std::string>();
  // The unstyled field's selection highlight, as of the last change callback.
  std::shared_ptr<davi::color::Hsla> selection = std::make_shared<davi::color::Hsla>();
  // Empty until the first build, since making a handle needs the App. type() dereferences it, so a
  // build must have run first.
  std::shared_ptr<std::optional<davi::window::FocusHandle>> focus =
      std::make_shared<std::optional<davi::window::FocusHandle>>();
  // Read anew on each build, as is muted: write the value, then redraw to see it. The disabled
  // flag is captured by value and stays fixed for the window's life.
  std::shared_ptr<TextFieldVariant> variant = std::make_shared<TextFieldVariant>(TextFieldVariant::Surface);
  std::shared_ptr<bool> muted = std::make_shared<bool>(false);
  // Must stay declared after the pointers above: members are initialised in declaration order, and
  // the initialiser of w copies them.
  ViewWindow w;

  FieldWindow(ThemeVariant look, bool dark, bool disabled)
      : w(
            [text = text, selection = selection, focus = focus, variant = variant, muted = muted,
             disabled](Window&, App& app) {
              // Made once and reused, so a redraw does not hand the field a new handle and lose
              // the focus.
              if (!*focus) *focus = app.focus_handle();
              TextField field = TextField(davi::window::ElementId::name(xstd::SharedString::from_static("field")))
                                    .variant(*variant)
                                    .disabled(disabled)
                                    .muted(*muted)
                                    .on_change([text, selection](TextInputRenderer& r, Window&) {
                                      *text = r.text().view();
                                      *selection = r.text_selection->borrow()->color;
                                    });
              field.input().focus_handle = **focus;
              // Passed on every build but only a starting value: typed text such as "cab" is not
              // reset by later redraws.
              field.input().default_value = xstd::SharedString::from_static("ab");
              return davi::element::into_any_element(
                  div_child_text_field(davi::components::Div{}.p(davi::geometry::px(8)).w(davi::geometry::px(160)),
                                       std::move(field)));
            },
            [look, dark](App& app) {
              // The theme goes in first, as the appearance is set on the installed one.
              theme::install_theme(app, theme::ThemeChoices{look});
              if (dark) theme::set_theme_appearance(app, true);
            }) {
    w.redraw();
  }
  // Focuses the field and redraws before sending the text, so the input meets a frame drawn with
  // the focus in place; the last redraw draws the result. Text goes in at the caret, so repeated
  // calls continue from there: "c" turns "ab" into "cab", then "d" gives "cdab".
  void type(std::string_view s) {
    w.with_window([&](Window& win, App& app) { win.focus(**focus, app); });
    w.redraw();
    w.native().simulate_text_input(s);
    w.redraw();
  }
};

TEST(TextField, TypingReachesTheChangeCallbackAndSurvivesAVariantSwitch) {
  FieldWindow f(ThemeVariant::Ruravav, false, false);
  EXPECT_EQ(*f.text, "ab");  // the first paint reports the starting text
  f.type("c");  // the caret starts before the first text
  EXPECT_EQ(*f.text, "cab");
  const std::string ruravav = f.w.dump();
  // The theme and the variant both change before one redraw, so the field meets a new look in a
  // single step.
  f.w.app.update([](App& app) { theme::set_theme_variant(app, ThemeVariant::ShadowUI); });
  *f.variant = TextFieldVariant::Soft;
  f.w.redraw();
  // Guards the check below: without a visible change, surviving text would prove nothing about the
  // switch.
  EXPECT_NE(f.w.dump(), ruravav);
  f.type("d");
  EXPECT_EQ(*f.text, "cdab");  // text and caret lived on through the new look
}

TEST(TextField, TheLooksSelectionColourReachesTheUnstyledField) {
  FieldWindow f(ThemeVariant::Ruravav, false, false);
  const theme::Theme ruravav = make_theme(ThemeVariant::Ruravav);
  // The field's scale: the Muted intent's palette by default.
  EXPECT_EQ(*f.selection, ruravav.radix.palette(RadixColor::None, ColorIntent::Muted).alpha.step(5));
  f.w.app.update([](App& app) { theme::set_theme_variant(app, ThemeVariant::ShadowUI); });
  f.w.redraw();
  // The redraw alone does not refresh the copied selection colour, which is written only in the
  // change callback; typing makes that callback run.
  f.type("c");
  // The Shadow UI look sets no selection colour, so the unstyled field's own default is expected.
  EXPECT_EQ(*f.selection, text::text_selection::default_selection_color());
}

TEST(TextField, AMutedFieldTakesTheMutedLookAndStillTakesTyping) {
  for (ThemeVariant look : {ThemeVariant::Ruravav, ThemeVariant::ShadowUI}) {
    SCOPED_TRACE(int(look));
    const theme::Theme t = make_theme(look);
    const bool shadow = look == ThemeVariant::ShadowUI;
    // Scene lines are matched as text, so the colour is formatted with the prefix the dump uses.
    // The fill is the disabled look's step 3, while the ink below is step 9 where disabled text
    // takes step 6.
    const std::string fill = "color=" + davi::color::display_string(shadow ? t.active_polychromy().gray_solid_scale.step(3)
                                                                           : t.radix.gray_palette().alpha.step(3));
    const std::string ink = "color=" + davi::color::display_string(shadow ? t.active_polychromy().gray_alpha_scale.step(9)
                                                                          : t.radix.gray_palette().alpha.step(9));
    FieldWindow f(look, false, false);
    // No line may have the fill before muting, so the single match afterwards can only come from
    // the muted look.
    EXPECT_TRUE(davi::testing::lines_with(f.w.dump(), fill).empty()) << f.w.dump();
    *f.muted = true;
    f.w.redraw();
    // Counted before type() gives the field focus: the fill is then the only quad, with no ring or
    // border beside it.
    EXPECT_EQ(davi::testing::lines_with(f.w.dump(), "quad").size(), 1u) << f.w.dump();
    EXPECT_EQ(davi::testing::lines_with(f.w.dump(), fill).size(), 1u) << f.w.dump();
    // The starting text "ab" draws two glyphs, each on its own line with its own colour.
    EXPECT_EQ(davi::testing::lines_with(f.w.dump(), ink).size(), 2u) << "both glyphs\n" << f.w.dump();
    f.type("c");
    EXPECT_EQ(*f.text, "cab");
  }
}

// The starting "ab" still arrives through the change callback, so the check tells refused typing
// from a callback that never ran.
TEST(TextField, DisabledFieldTakesNoTyping) {
  FieldWindow f(ThemeVariant::ShadowUI, false, true);
  f.type("zz");
  EXPECT_EQ(*f.text, "ab");
}

// Nothing is typed or focused here, so each golden holds the resting Surface field with "ab" in
// it.
TEST(TextField, LooksDrawn) {
  struct Case {
    std::string name;
    ThemeVariant look;
    bool dark;
    bool disabled;
  };
  const Case cases[] = {{"ruravav_light", ThemeVariant::Ruravav, false, false},
                        {"ruravav_dark", ThemeVariant::Ruravav, true, false},
                        {"shadow_ui_light", ThemeVariant::ShadowUI, false, false},
                        {"shadow_ui_dark", ThemeVariant::ShadowUI, true, false},
                        {"ruravav_disabled", ThemeVariant::Ruravav, false, true},
                        {"shadow_ui_disabled", ThemeVariant::ShadowUI, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window per case, so no theme, text or focus carries over from the one before.
    FieldWindow f(c.look, c.dark, c.disabled);
    expect_scene_golden(f.w.dump(), c.name);
  }
}

}  // namespace
}  // namespace vantry_ui::components::text_field

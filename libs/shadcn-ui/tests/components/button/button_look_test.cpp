// The Shadow UI button look as refinements: the size table, the colour rules per variant and
// state in both appearances, the focus ring and the radius kinds.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "color/color.h"
#include "davi/components/svg.h"
#include "shadcn-ui/components/button/button.h"
#include "shadcn-ui/tokens.h"
#include "davi/components/div.h"
#include "tests/kit_window.h"

namespace shadcn_ui::components::button {
namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::style::Background;
using theme::Hsla;
using theme::RadiusSize;
namespace props = radix_themes::components::button::props;
namespace tk = shadcn_ui::tokens;

using shadcn_ui::testing::shadow_theme;

// The text child matters: a button with a lone icon child would be sized as a square. The
// defaults, Muted and Size3, are what tests rely on when they name the variant alone, so their
// expected numbers are those of Size3.
Button make(ButtonVariant variant, ColorIntent intent = ColorIntent::Muted, ButtonSize size = ButtonSize::Size3) {
  Button b = Button::create().child("Label");
  props::set_variant(b, variant);
  props::set_intent(b, intent);
  props::set_size(b, size);
  return b;
}

// Colours are compared as formatted text, so a failed check prints readable values instead of raw
// bytes.
std::string text(const Hsla& c) { return color::format_hsla(c); }
std::string text(const std::optional<Background>& bg) {
  // Keeps a missing background apart from a transparent one: the first means the refinement leaves
  // the fill alone, the second that it sets it.
  if (!bg) return "unset";
  std::string out;
  davi::style::debug_fmt(out, *bg);
  return out;
}
// Goes through the same formatting as an actual background, so expected and actual strings can be
// compared directly.
std::string solid(const Hsla& c) { return text(std::optional<Background>(Background(c))); }

// A missing length gives -1, which matches no expected size, so the check fails with a clear value
// instead of reading an empty optional. The number is read without looking at the unit, so use
// this for pixel lengths.
float px_of(const std::optional<Length>& l) { return l ? l->definite.absolute.value : -1; }
float px_of(const std::optional<DefiniteLength>& l) { return l ? l->absolute.value : -1; }

// Runs each size through two shapes, a text button and an icon button. Equal minimum and maximum
// heights pin the height, while the text button's width stays unset so that it can follow the
// label.
TEST(ShadcnButtonSize, FollowsTheSizeTableAndSquaresIconButtons) {
  const theme::Theme t = shadow_theme(false);
  struct Row {
    ButtonSize size;
    float height, padding, gap, font, radius;
  };
  const Row rows[] = {{ButtonSize::Size1, 20, 4, 4, 12, 6},
                      {ButtonSize::Size2, 24, 12, 4, 14, 6},
                      {ButtonSize::Size3, 32, 16, 8, 16, 8},
                      {ButtonSize::Size4, 40, 16, 8, 20, 12}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.size));
    const davi::style::StyleRefinement s = shadcn_button_base_style({}, make(ButtonVariant::Solid, ColorIntent::Muted, r.size), t);
    EXPECT_EQ(px_of(s.min_size.height), r.height);
    EXPECT_EQ(px_of(s.max_size.height), r.height);
    EXPECT_FALSE(s.min_size.width.has_value());
    EXPECT_EQ(px_of(s.padding.left), r.padding);
    EXPECT_EQ(px_of(s.padding.right), r.padding);
    EXPECT_FALSE(s.padding.top.has_value());
    EXPECT_EQ(px_of(s.gap.width), r.gap);
    EXPECT_EQ(s.text.font_size->value, r.font);
    EXPECT_EQ(s.corner_radii.top_left->value, r.radius);
    EXPECT_EQ(s.corner_superellipse, 0.5f);
    EXPECT_EQ(s.text.white_space, davi::style::WhiteSpace::Nowrap);

    // The same size with a lone icon child is a fixed square without padding or gap.
    Button icon = shadcn_button_icon(Button::create(), "lucide-icons/x.svg");
    props::set_size(icon, r.size);
    // Calls the size step alone, not the full base style, so the unset padding and gap are checked
    // on what sizing itself produces.
    const davi::style::StyleRefinement q = shadcn_button_size_style({}, icon, t);
    EXPECT_EQ(px_of(q.min_size.width), r.height);
    EXPECT_EQ(px_of(q.max_size.width), r.height);
    EXPECT_EQ(px_of(q.max_size.height), r.height);
    EXPECT_FALSE(q.padding.left.has_value());
    EXPECT_FALSE(q.gap.width.has_value());
  }
}

// The expected values are the Size3 row times 1.5: height 32 gives 48, padding 16 gives 24, font
// 16 gives 24 and radius 8 gives 12.
TEST(ShadcnButtonSize, ScalesWithTheUiScale) {
  theme::ThemeChoices choices;
  choices.variant = theme::ThemeVariant::ShadowUI;
  choices.scale = 1.5f;
  const theme::Theme t = theme::Theme::build(choices);
  const davi::style::StyleRefinement s = shadcn_button_base_style({}, make(ButtonVariant::Solid), t);
  EXPECT_EQ(px_of(s.min_size.height), 48);
  EXPECT_EQ(px_of(s.padding.left), 24);
  EXPECT_EQ(s.text.font_size->value, 24);
  EXPECT_EQ(s.corner_radii.top_left->value, 12);
}

// The base is the Size3 radius of 8: None gives 0, Small half of it, Medium the same and Large
// double. Full expects the largest finite float, not infinity, which would spoil later arithmetic.
// The custom row expects the plain size radius of 8, not its own value 3.
TEST(ShadcnButtonRadius, KindsScaleTheSizeRadiusAndFullStaysFinite) {
  theme::Theme t = shadow_theme(false);
  struct Row {
    ButtonRadius radius;
    float expected;
  };
  const float kMax = std::numeric_limits<float>::max();
  const Row rows[] = {{{RadiusSize::None, 0}, 0},        {{RadiusSize::Small, 0}, 4},
                      {{RadiusSize::Medium, 0}, 8},      {{RadiusSize::Large, 0}, 16},
                      {{RadiusSize::Full, 0}, kMax},     {ButtonRadius::custom(3), 8},
                      {{RadiusSize::FromTheme, 0}, 8}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.radius.kind));
    Button b = make(ButtonVariant::Solid);
    props::set_radius(b, r.radius);
    const auto s = shadcn_button_size_style({}, b, t);
    EXPECT_EQ(s.corner_radii.top_left->value, r.expected);
    EXPECT_EQ(s.corner_radii.bottom_right->value, r.expected);
  }
  // FromTheme follows the Theme's own kind.
  t.radius_size = RadiusSize::Large;
  Button b = make(ButtonVariant::Solid);
  props::set_radius(b, {RadiusSize::FromTheme, 0});
  // The button's kind is unchanged here; the 16 comes from the theme's Large doubling the base of
  // 8.
  EXPECT_EQ(shadcn_button_size_style({}, b, t).corner_radii.top_left->value, 16);
}

// Checks fill and text together in both appearances, because the text colour depends on the fill:
// a palette's own text colour gives way when it is not legible there.
TEST(ShadcnButtonColors, FilledButtonsUseTheIntentTokenAndItsForeground) {
  for (bool dark : {false, true}) {
    const theme::Theme t = shadow_theme(dark);
    const theme::PolychromyTheme& p = t.active_polychromy();
    SCOPED_TRACE(dark);
    // Muted: secondary on secondary; Secondary: accent; Link: the primary foreground.
    const auto muted = shadcn_button_base_style({}, make(ButtonVariant::Solid), t);
    EXPECT_EQ(text(muted.background), solid(p.secondary));
    EXPECT_EQ(text(*muted.text.color), text(p.secondary_foreground));
    const auto secondary = shadcn_button_base_style({}, make(ButtonVariant::Solid, ColorIntent::Secondary), t);
    EXPECT_EQ(text(secondary.background), solid(p.accent));
    EXPECT_EQ(text(*secondary.text.color), text(p.accent_foreground));
    // The Classic variant is used for this intent so that the same style also covers the coloured
    // drop shadow checked below.
    const auto link = shadcn_button_base_style({}, make(ButtonVariant::Classic, ColorIntent::Link), t);
    EXPECT_EQ(text(link.background), solid(p.link));
    // The default dark pack's light primary foreground is below 3:1 on its light link blue: the
    // pack's background takes its place there.
    EXPECT_EQ(text(*link.text.color), text(dark ? p.background : p.primary_foreground));
    // Stops the test on a wrong count, since the checks after it read the first shadow.
    ASSERT_EQ(link.box_shadow->size(), 1u);
    EXPECT_EQ(text(link.box_shadow->front().color), text(color::adjust_alpha(p.link, -0.7f)));
    EXPECT_EQ(link.box_shadow->front().offset.y, px(2));
    EXPECT_FALSE(link.box_shadow->front().inset);
  }
}

// Checks the direction of the shading, not exact colours. Hover moves the lightness one way from
// rest, press moves it the other way, and selected goes further in the direction of press; the
// dark appearance mirrors all of this.
TEST(ShadcnButtonColors, SoftPrimaryShadesByTheAppearance) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const theme::Theme t = shadow_theme(dark);
    const Button b = make(ButtonVariant::Soft, ColorIntent::Primary);
    // std::get throws if the background is not a plain colour, so a gradient would fail the test
    // here.
    const Hsla rest = std::get<Hsla>(shadcn_button_base_style({}, b, t).background->value);
    const Hsla hover = std::get<Hsla>(shadcn_button_hover_style({}, b, t).background->value);
    const Hsla press = std::get<Hsla>(shadcn_button_active_style({}, b, t).background->value);
    const Hsla selected = std::get<Hsla>(shadcn_button_selected_style({}, b, t).background->value);
    // The soft fill is the intent colour at a tenth of its alpha, so the page shows through.
    EXPECT_FLOAT_EQ(rest.a, t.active_polychromy().primary.a * 0.1f);
    if (dark) {
      EXPECT_LT(hover.l, rest.l);  // shade_10 lowers in the dark
      EXPECT_GT(press.l, rest.l);  // shade_5 raises
      EXPECT_GT(selected.l, press.l);
    } else {
      EXPECT_GT(hover.l, rest.l);
      EXPECT_LT(press.l, rest.l);
      EXPECT_LT(selected.l, press.l);
    }
  }
}

// Lists the fill of each variant at rest, on hover, when pressed and when selected, with Danger in
// the dark appearance. Classic and Solid share their fills. Soft, Surface, Outline and Ghost share
// the pressed and selected fills and differ at rest or on hover.
TEST(ShadcnButtonColors, EveryVariantAtRestAndInEachState) {
  const theme::Theme t = shadow_theme(true);
  const theme::PolychromyTheme& p = t.active_polychromy();
  const theme::ThemeMode m = p.theme_mode;
  const ColorIntent i = ColorIntent::Danger;
  // The translucent tone from which the four unfilled variants derive their states.
  const Hsla s = tk::intent_soft(p, i);
  struct Row {
    ButtonVariant v;
    std::string rest, hover, active, selected;
  };
  const std::string unset = "unset";
  // In the rows with state fills, selected is the pressed fill put through shade_20, so a change
  // to the pressed colour moves both columns. The link row expects no fill at all from its states,
  // which leaves the transparent one from rest in place.
  const Row rows[] = {
      {ButtonVariant::Classic, solid(p.danger), solid(p.danger_hover), solid(p.danger_active),
       solid(tk::shade_20(m, p.danger_active))},
      {ButtonVariant::Solid, solid(p.danger), solid(p.danger_hover), solid(p.danger_active),
       solid(tk::shade_20(m, p.danger_active))},
      {ButtonVariant::Soft, solid(s), solid(tk::shade_10(m, s)), solid(tk::shade_5(m, s)),
       solid(tk::shade_20(m, tk::shade_5(m, s)))},
      {ButtonVariant::Surface, solid(tk::raised(s, 0.1f)), solid(tk::raised(tk::shade_10(m, s), 0.1f)),
       solid(tk::shade_5(m, s)), solid(tk::shade_20(m, tk::shade_5(m, s)))},
      {ButtonVariant::Outline, solid(tk::kTransparent), solid(tk::raised(tk::shade_10(m, s), 0.1f)),
       solid(tk::shade_5(m, s)), solid(tk::shade_20(m, tk::shade_5(m, s)))},
      {ButtonVariant::Ghost, solid(tk::kTransparent), solid(tk::raised(tk::shade_10(m, s), 0.1f)),
       solid(tk::shade_5(m, s)), solid(tk::shade_20(m, tk::shade_5(m, s)))},
      {props::link_variant(LinkUnderline::Hover), solid(tk::kTransparent), unset, unset, unset},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.v));
    const Button b = make(r.v, i);
    EXPECT_EQ(text(shadcn_button_base_style({}, b, t).background), r.rest);
    const auto hover = shadcn_button_hover_style({}, b, t);
    EXPECT_EQ(text(hover.background), r.hover);
    // State refinements never touch the shadows: a Classic drop shadow stays on hover and press.
    EXPECT_FALSE(hover.box_shadow.has_value());
    const auto active = shadcn_button_active_style({}, b, t);
    EXPECT_EQ(text(active.background), r.active);
    EXPECT_FALSE(active.box_shadow.has_value());
    EXPECT_EQ(text(shadcn_button_selected_style({}, b, t).background), r.selected);
  }
}

// The rule decides which refinement carries the underline: Always puts it in the base style and
// leaves the hover style without one, Hover does the opposite, and Never sets it in neither.
TEST(ShadcnButtonColors, LinkUnderlinesByItsRule) {
  const theme::Theme t = shadow_theme(false);
  const theme::PolychromyTheme& p = t.active_polychromy();
  struct Row {
    LinkUnderline rule;
    bool at_rest, on_hover;
  };
  for (const Row& r : {Row{LinkUnderline::Always, true, false}, Row{LinkUnderline::Hover, false, true},
                       Row{LinkUnderline::Never, false, false}}) {
    SCOPED_TRACE(static_cast<int>(r.rule));
    const Button b = make(props::link_variant(r.rule), ColorIntent::Primary);
    const auto rest = shadcn_button_base_style({}, b, t);
    EXPECT_EQ(rest.text.underline.has_value(), r.at_rest);
    if (r.at_rest) {
      EXPECT_EQ(*rest.text.underline, (davi::style::UnderlineStyle{px(1), std::nullopt, false}));
    }
    // A link has no fill, so its intent colour goes to the text, and hovering shades that text
    // instead of a background.
    EXPECT_EQ(text(*rest.text.color), text(p.primary));
    const auto hover = shadcn_button_hover_style({}, b, t);
    EXPECT_EQ(hover.text.underline.has_value(), r.on_hover);
    EXPECT_EQ(text(*hover.text.color), text(tk::shade_10(p.theme_mode, p.primary)));
  }
  // An underline the caller set keeps its colour and becomes 1 px thick.
  davi::style::StyleRefinement start;
  start.text.underline = davi::style::UnderlineStyle{px(3), Hsla{0, 1, 0.5f, 1}, true};
  // The start value differs from the default in all three fields, so the check shows which are
  // kept: the thickness goes from 3 to 1, while the red colour and the true flag survive.
  const auto s = shadcn_button_base_style(start, make(props::link_variant(LinkUnderline::Always)), t);
  EXPECT_EQ(*s.text.underline, (davi::style::UnderlineStyle{px(1), Hsla{0, 1, 0.5f, 1}, true}));
}

// Disabling replaces the fill, border and ring colours with gray ones, while the text keeps half
// of its intent through even_mix, so a disabled Primary still differs from a disabled Danger.
TEST(ShadcnButtonColors, DisabledButtonsAreGrayWithTheMixedTextAndTheForbiddenCursor) {
  const theme::Theme t = shadow_theme(false);
  const theme::PolychromyTheme& p = t.active_polychromy();
  Button outline = make(ButtonVariant::Outline, ColorIntent::Primary);
  outline.disabled = true;
  const auto s = shadcn_button_base_style({}, outline, t);
  EXPECT_EQ(text(s.background), solid(tk::kTransparent));
  // The outline is drawn as an inset shadow with a 1 px spread instead of a border, so it is
  // looked for among the shadows.
  ASSERT_EQ(s.box_shadow->size(), 1u);
  EXPECT_TRUE(s.box_shadow->front().inset);
  EXPECT_EQ(s.box_shadow->front().spread_radius, px(1));
  EXPECT_EQ(text(s.box_shadow->front().color), text(p.gray_alpha_scale.step(7)));
  EXPECT_EQ(s.mouse_cursor, davi::style::CursorStyle::OperationNotAllowed);
  EXPECT_EQ(text(*s.text.color), text(tk::even_mix(p.primary, p.gray_alpha_scale.step(8))));

  // A filled variant needs its own check, since an outline stays transparent when disabled while a
  // solid button gets a gray fill. The focus ring turns gray as well.
  Button solid_b = make(ButtonVariant::Solid);
  solid_b.disabled = true;
  EXPECT_EQ(text(shadcn_button_base_style({}, solid_b, t).background), solid(p.gray_alpha_scale.step(3)));
  EXPECT_EQ(text(*shadcn_button_focus_style({}, solid_b, t).outline_color), text(p.gray_alpha_scale.step(8)));
}

// The offset separates two groups: the opaque variants Classic and Solid get a ring 2 px outside
// the edge, the others one that overlaps the edge by 1 px.
TEST(ShadcnButtonFocus, RingReplacesShadowsWithTheOffsetByVariant) {
  const theme::Theme t = shadow_theme(true);
  const theme::PolychromyTheme& p = t.active_polychromy();
  struct Row {
    ButtonVariant v;
    float offset;
  };
  for (const Row& r : {Row{ButtonVariant::Classic, 2}, Row{ButtonVariant::Solid, 2}, Row{ButtonVariant::Soft, -1},
                       Row{ButtonVariant::Surface, -1}, Row{ButtonVariant::Outline, -1},
                       Row{ButtonVariant::Ghost, -1}, Row{props::link_variant(LinkUnderline::Never), -1}}) {
    SCOPED_TRACE(static_cast<int>(r.v));
    const auto f = shadcn_button_focus_style({}, make(r.v, ColorIntent::Success), t);
    EXPECT_EQ(f.outline_width, AbsoluteLength(px(2)));
    EXPECT_EQ(f.outline_offset, AbsoluteLength(px(r.offset)));
    EXPECT_EQ(text(*f.outline_color), text(p.success_alpha_scale.step(8)));
    EXPECT_EQ(f.border_widths.left, AbsoluteLength(px(0)));
    // Present but empty is the point here: an empty list replaces the shadows of the base style,
    // while an unset one would leave them showing beside the ring.
    ASSERT_TRUE(f.box_shadow.has_value());
    EXPECT_TRUE(f.box_shadow->empty());
  }
}

// Checks that styling a button fills all five lists with a single refiner each; a second entry
// would mean that a look was applied twice.
TEST(ShadcnButtonStyle, FillsTheFiveListsOnceEach) {
  const Button b = shadcn_button_style(make(ButtonVariant::Surface), shadow_theme(false));
  for (const auto* list : {&b.base_style, &b.hover_style, &b.active_style, &b.focus_style, &b.selected_style}) {
    // Must hold before the size is read, as the lists are optional.
    ASSERT_TRUE(list->has_value());
    EXPECT_EQ((*list)->size(), 1u);
  }
}

// The first pair lies on both sides of the point where the hue wraps, so a plain average would
// give 0.5, the opposite hue. The other channels are plain means: (0.2 + 0.6) / 2 = 0.4 for
// lightness and (1 + 0.5) / 2 = 0.75 for alpha.
TEST(ShadcnTokens, EvenMixTakesTheShorterHueArc) {
  const Hsla m = tk::even_mix({0.9f, 1, 0.2f, 1}, {0.1f, 0, 0.6f, 0.5f});
  EXPECT_NEAR(m.h, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(m.s, 0.5f);
  EXPECT_FLOAT_EQ(m.l, 0.4f);
  EXPECT_FLOAT_EQ(m.a, 0.75f);
  // A pair that needs no wrapping, to show that the ordinary case is still the plain midpoint.
  EXPECT_NEAR(tk::even_mix({0.2f, 0, 0, 1}, {0.4f, 0, 0, 1}).h, 0.3f, 1e-6f);
}

// The same intent is passed both times, so the difference comes from the selector alone: 2 follows
// the intent, while 1 stays on the muted scale.
TEST(ShadcnForegroundColor, SelectorTwoTakesTheIntentScale) {
  const theme::Theme t = shadow_theme(false);
  const theme::PolychromyTheme& p = t.active_polychromy();
  EXPECT_EQ(text(shadcn_foreground_color(2, ColorIntent::Danger, t)), text(p.danger_solid_scale.step(12)));
  EXPECT_EQ(text(shadcn_foreground_color(1, ColorIntent::Danger, t)), text(p.muted_solid_scale.step(12)));
}

}  // namespace
}  // namespace shadcn_ui::components::button

namespace shadcn_ui::components::button {
namespace {

TEST(ShadcnToastCloseButton, IsAGhostSize2IconSquareWithTheFiveLists) {
  // The close button takes its theme from the app, so the test needs a running one; the window's
  // empty content plays no part in the checks.
  shadcn_ui::testing::KitWindow w(100, 60, false, [](davi::window::Window&, davi::app::App&) {
    return davi::element::into_any_element(davi::components::div());
  });
  w.app.update([](davi::app::App& app) {
    const Button b = shadcn_toast_close_button(app);
    EXPECT_EQ(props::variant(b), ButtonVariant::Ghost);
    EXPECT_EQ(props::size(b), ButtonSize::Size2);
    // Has to stop the test on failure, because the next line takes the first child.
    ASSERT_EQ(b.children_ref().size(), 1u);
    // The downcast gives null when the child is another kind of element, so it is checked before
    // the path is read.
    const auto* icon = b.children_ref().front().downcast<davi::components::svg::Svg>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->path->view(), "lucide-icons/x.svg");
    ASSERT_TRUE(b.base_style.has_value());
    // Folds the list of refiners into one refinement, so the check sees the combined result. The
    // 24 px square matches the Size2 height in the size table above.
    const davi::style::StyleRefinement base = *davi::style::fold_style_refinements(b.base_style);
    EXPECT_EQ(base.min_size.width->definite.absolute.value, 24);
    EXPECT_EQ(base.max_size.height->definite.absolute.value, 24);
    EXPECT_EQ(b.selected_style->size(), 1u);
  });
}

TEST(ShadcnButtonIconDeathTest, AButtonWithoutChildrenStopsTheProgram) {
  Button b = Button::create();
  // Resetting the optional is different from leaving an empty list: with no list at all there is
  // nowhere to put the icon, and the program is expected to stop with this message.
  b.children.reset();
  // The statement runs in a separate process, so stopping there does not end the test run.
  EXPECT_DEATH((void)shadcn_button_icon(std::move(b), "lucide-icons/x.svg"), "default option value must be present");
}

}  // namespace
}  // namespace shadcn_ui::components::button

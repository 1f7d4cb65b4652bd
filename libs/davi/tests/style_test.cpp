/*
 * Checks how style values merge, resolve and print. A Style or TextStyle holds a value for its
 * plain fields, while the matching refinement leaves unset whatever it does not want to change.
 * Merging with refine copies the set fields over the receiver, so later refinements win, and
 * rebase_onto works the other way round. The text tests apply a stack of refinements from the
 * outermost to the innermost over the default style. The remaining tests fix the printed forms and
 * the arithmetic for alpha and line height, down to the rounding of halves.
 */
#include <gtest/gtest.h>

#include "davi/style/refinement.h"
#include "davi/style/style.h"
#include "davi/style/text_style.h"

namespace davi::style {
namespace {

using geometry::px;
using geometry::rems;

// The blur number serves as the shadow's identity in the list comparisons below; the other members
// keep their defaults.
BoxShadow shadow(float blur) {
  BoxShadow s;
  s.blur_radius = px(blur);
  return s;
}

TEST(Style, DefaultsAreTheTableValues) {
  const Style s;
  EXPECT_EQ(s.flex_grow, 0.0f);
  EXPECT_EQ(s.flex_shrink, 1.0f);
  // Margins start at zero but insets start at auto, so an edge that a merge left alone looks
  // different in the two groups.
  EXPECT_EQ(s.margin.left, Length(px(0)));
  EXPECT_TRUE(s.inset.top.is_auto());
  EXPECT_FALSE(s.mouse_cursor.has_value());
  EXPECT_FALSE(s.opacity.has_value());
  EXPECT_FALSE(s.aspect_ratio.has_value());
  EXPECT_FALSE(s.align_items.has_value());
  EXPECT_EQ(s.display, Display::Block);
  EXPECT_EQ(s.overflow.x, Overflow::Visible);
  EXPECT_TRUE(s.size.width.is_auto());
  EXPECT_FALSE(s.text.is_some());
}

TEST(StyleRefinement, DefaultRefinementChangesNothing) {
  Style s;
  s.display = Display::Flex;
  // The style is moved off its defaults first, so a refinement that wrote default values instead
  // of skipping unset fields would change something visible.
  s.box_shadow = {shadow(1)};
  s.opacity = 0.5f;
  const Style before = s;
  s.refine(StyleRefinement{});
  EXPECT_EQ(s, before);
}

TEST(StyleRefinement, BoxShadowsAreReplacedNeverAppended) {
  struct Case {
    // An empty list is a set value and clears the shadows, whereas nullopt means unset and leaves
    // the two existing ones in place.
    std::optional<std::vector<BoxShadow>> source;
    std::vector<BoxShadow> expected;
  };
  const Case cases[] = {
      {std::vector<BoxShadow>{shadow(3)}, {shadow(3)}},
      {std::vector<BoxShadow>{}, {}},
      {std::nullopt, {shadow(1), shadow(2)}},
  };
  for (const Case& c : cases) {
    Style s;
    s.box_shadow = {shadow(1), shadow(2)};
    StyleRefinement r;
    r.box_shadow = c.source;
    s.refine(r);
    EXPECT_EQ(s.box_shadow, c.expected);
  }
}

TEST(StyleRefinement, StyleOwnsItsShadowsAfterTheRefinementIsGone) {
  Style s;
  {
    // The refinement is destroyed at the end of this inner block, so the checks after it hold only
    // if the style has its own shadow list and does not refer to the refinement's.
    auto r = std::make_unique<StyleRefinement>();
    r->box_shadow = std::vector<BoxShadow>{shadow(1), shadow(2), shadow(3)};
    s.refine(*r);
  }
  ASSERT_EQ(s.box_shadow.size(), 3u);
  EXPECT_EQ(s.box_shadow[2], shadow(3));
}

TEST(StyleRefinement, EdgesMergeComponentByComponent) {
  Style s;
  StyleRefinement r;
  // Zero is a set value here, so it replaces the default auto on the top inset while the three
  // unset edges stay auto.
  r.inset.top = Length(px(0));
  r.margin.left = Length(px(4));
  s.refine(r);
  EXPECT_EQ(s.inset.top, Length(px(0)));
  EXPECT_TRUE(s.inset.right.is_auto());
  EXPECT_TRUE(s.inset.bottom.is_auto());
  EXPECT_TRUE(s.inset.left.is_auto());
  EXPECT_EQ(s.margin.left, Length(px(4)));
  EXPECT_EQ(s.margin.top, Length(px(0)));
}

TEST(StyleRefinement, TransformOriginIsReplacedWhole) {
  StyleRefinement target;
  target.transform_origin = Point<DefiniteLength>{px(1), px(2)};
  StyleRefinement source;
  // The point is optional as one unit, so both coordinates change together, and a pixel x can give
  // way to a relative one. The receiver is itself a refinement here, not a full style.
  source.transform_origin = Point<DefiniteLength>{geometry::relative(0.5f), px(7)};
  target.refine(source);
  EXPECT_EQ(target.transform_origin, source.transform_origin);
}

TEST(StyleRefinement, ABackgroundIsReplacedWholeLeavingNoTraceOfAGradient) {
  RadialGradient gradient;
  // The stop count and the red stop give the old background data of its own, which must not show
  // through in the comparison with a freshly built solid one.
  gradient.stop_count = 2;
  gradient.color_stops[0] = {0, color::red()};
  Style s;
  s.background = Background(gradient);
  StyleRefinement r;
  r.background = Background(color::black());
  s.refine(r);
  EXPECT_EQ(s.background, Background(color::black()));
  EXPECT_EQ(s.background->kind(), Background::Kind::Solid);
}

TEST(StyleRefinement, RebaseKeepsTheReceiversFieldsOverTheBase) {
  StyleRefinement receiver;
  receiver.opacity = 0.5f;
  StyleRefinement base;
  base.opacity = 1.0f;
  base.display = Display::Flex;
  // Unlike refine, the argument only fills gaps: opacity stays 0.5 although the base says 1.0, and
  // the unset display takes Flex from the base.
  receiver.rebase_onto(base);
  EXPECT_EQ(receiver.opacity, 0.5f);
  EXPECT_EQ(receiver.display, Display::Flex);
}

TEST(StyleRefinement, NothingClearsAnOptionalFieldOnceSet) {
  Style s;
  s.opacity = 0.3f;
  s.mouse_cursor = CursorStyle::IBeam;
  // An unset field means "leave alone", so a refinement has no way to say "clear this". Setting
  // only display therefore keeps both opacity and cursor.
  StyleRefinement r;
  r.display = Display::Grid;
  s.refine(r);
  EXPECT_EQ(s.opacity, 0.3f);
  EXPECT_EQ(s.mouse_cursor, CursorStyle::IBeam);
}

// The refiner takes the refinement by value and overwrites display whatever it held before, so the
// surviving value shows which list entry had the last word.
StyleRefiner set_display(Display d) {
  return std::make_shared<const std::function<StyleRefinement(StyleRefinement)>>(
      [d](StyleRefinement r) {
        r.display = d;
        return r;
      });
}

TEST(FoldStyleRefinements, TheFirstEntryWinsAndPresenceFollowsTheList) {
  const auto folded =
      fold_style_refinements(std::vector<StyleRefiner>{set_display(Display::Flex),
                                                       set_display(Display::Grid)});
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ(folded->display, Display::Flex);

  // An empty list still yields a refinement, with nothing set in it, while a missing list yields
  // none. Callers can tell the two apart.
  const auto empty = fold_style_refinements(std::vector<StyleRefiner>{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, StyleRefinement{});

  EXPECT_FALSE(fold_style_refinements(std::nullopt).has_value());
}

TEST(StyleRefinement, TextFormListsOnlySetFields) {
  StyleRefinement r;
  r.display = Display::Flex;
  r.margin.left = Length(px(4));
  r.text.font_size = AbsoluteLength(px(12));
  // Unset fields collapse into the closing "..", and the nested refinements follow the same rule:
  // the margin prints only its left edge.
  EXPECT_EQ(debug_string(r),
            "StyleRefinement { display: Some(Flex), margin: EdgesRefinement { left: Some(4px), "
            ".. }, text: TextStyleRefinement { font_size: Some(12px), .. }, .. }");
  EXPECT_EQ(debug_string(StyleRefinement{}), "StyleRefinement { .. }");
}

TEST(Background, TextFormShowsOnlyTheStopsInUse) {
  LinearGradient g;
  g.angle = 90;
  g.color_space = ColorSpace::Oklab;
  g.stop_count = 2;
  // The whole stop array is filled although only two stops are in use, so printing past stop_count
  // would add entries at 0.2 and beyond.
  for (std::size_t i = 0; i < kMaxColorStops; ++i)
    g.color_stops[i] = {float(i) * 0.1f, color::hsla(0, 1, 0.5f, 1)};
  EXPECT_EQ(debug_string(Background(g)),
            "LinearGradient(90.0, Oklab, [ColorStop { position: 0.0, color: hsla(0, 100%, 50%, "
            "1) }, ColorStop { position: 0.1, color: hsla(0, 100%, 50%, 1) }])");
  // Hue is stored as a fraction of a turn and printed in degrees, so 0.5 becomes 180; saturation
  // and lightness print as percentages.
  EXPECT_EQ(debug_string(Background(SlashPattern{color::hsla(0.5f, 0, 1, 1), 4})),
            "SlashPattern(4.0, hsla(180, 0%, 100%, 1))");
}

TEST(Hsla, ShiftAlphaRaisesTowardOneOrScalesDown) {
  const color::Hsla c{0.1f, 0.2f, 0.3f, 0.5f};
  // A positive amount closes that share of the gap to 1: 0.5 + (1 - 0.5) * 0.5 = 0.75. A negative
  // one scales down: 0.5 * (1 - 0.5) = 0.25. Amounts beyond 1 or -1 give the same results as 1 and
  // -1.
  EXPECT_EQ(c.shift_alpha(0.5f), (color::Hsla{0.1f, 0.2f, 0.3f, 0.75f}));
  EXPECT_EQ(c.shift_alpha(5.0f).a, 1.0f);
  EXPECT_EQ(c.shift_alpha(-0.5f).a, 0.25f);
  EXPECT_EQ(c.shift_alpha(-3.0f).a, 0.0f);
  EXPECT_EQ(c.shift_alpha(0.0f), c);
}

// [Text style]

TEST(TextStyle, EmptyStackResolvesToTheDefault) {
  const TextStyle style = resolve_text_style({});
  EXPECT_EQ(style, TextStyle{});
  EXPECT_EQ(style.font_family.view(), ".SystemUIFont");
  EXPECT_TRUE(style.font_family.is_static());
  EXPECT_EQ(style.font_size, AbsoluteLength(rems(1)));
  EXPECT_EQ(style.font_weight.value, 400.0f);
  EXPECT_EQ(style.line_height, geometry::relative(1.618034f));
  // Default styles share one feature list, so making a style does not build a new one.
  EXPECT_TRUE(style.font_features.shares_list_with(TextStyle{}.font_features));
}

TEST(TextStyle, LineHeightRoundsHalvesAwayFromZero) {
  struct Case {
    DefiniteLength line_height;
    AbsoluteLength font_size;
    float rem_size;
    float expected;
  };
  // Relative heights multiply the resolved font size, rem heights use the rem size, and pixel
  // heights ignore both, hence the odd 99. The 22.5 rows must give 23, because rounding halves to
  // even would give 22.
  const Case cases[] = {
      {geometry::relative(1.618034f), rems(1), 16, 26},  // 25.888544
      {geometry::relative(1.618034f), rems(1), 14, 23},  // 22.652476
      {rems(1.5f), rems(1), 15, 23},                     // 22.5
      {px(17.5f), px(10), 99, 18},
      {geometry::relative(2.0f), px(11.25f), 16, 23},  // 22.5
  };
  for (const Case& c : cases) {
    TextStyle style;
    style.line_height = c.line_height;
    style.font_size = c.font_size;
    EXPECT_EQ(style.line_height_in_pixels(px(c.rem_size)).value, c.expected);
  }
}

TEST(TextStyle, InnermostStackEntryWins) {
  TextStyleRefinement big, small, red;
  big.font_size = AbsoluteLength(px(20));
  small.font_size = AbsoluteLength(px(12));
  red.color = color::red();
  const TextStyleRefinement sizes[] = {big, small};
  EXPECT_EQ(resolve_text_style(sizes).font_size, AbsoluteLength(px(12)));
  // The outer entry sets only the colour and the inner one only the size, so both survive: entries
  // merge field by field.
  const TextStyleRefinement mixed[] = {red, small};
  const TextStyle style = resolve_text_style(mixed);
  EXPECT_EQ(style.color, color::red());
  EXPECT_EQ(style.font_size, AbsoluteLength(px(12)));
}

TEST(TextStyle, AnUnderlineCanBeSetButNeverRemoved) {
  TextStyleRefinement underline;
  underline.underline = UnderlineStyle{px(1), std::nullopt, true};
  TextStyle style;
  style.refine(underline);
  TextStyle expected;
  expected.underline = underline.underline;
  EXPECT_EQ(style, expected);
  TextStyleRefinement other;
  other.font_size = AbsoluteLength(px(9));
  style.refine(other);
  EXPECT_TRUE(style.underline.has_value());
}

TEST(TextStyle, RefiningWithOnlyAFontSizeChangesOnlyTheFontSize) {
  TextStyleRefinement size;
  size.font_size = AbsoluteLength(px(13));
  TextStyle style;
  style.refine(size);
  TextStyle expected;
  expected.font_size = AbsoluteLength(px(13));
  EXPECT_EQ(style, expected);
}

TEST(TextStyle, RefiningSharesCountedValuesInsteadOfCopying) {
  TextStyleRefinement source;
  source.font_features = text_system::FontFeatures({{"calt", 0}});
  source.font_family = xstd::SharedString::copy_of("Inter");
  TextStyle style;
  style.refine(source);
  EXPECT_TRUE(style.font_features.shares_list_with(*source.font_features));
  EXPECT_TRUE(style.font_family.block().shares_block_with(source.font_family->block()));
  // Two holders are expected, the source and the refined style; a deep copy would leave the count
  // at one.
  EXPECT_EQ(source.font_features->use_count(), 2);
}

TEST(TextStyleRefinement, TextFormMarksMissingFields) {
  TextStyleRefinement r;
  r.font_weight = text_system::FontWeight{700};
  r.font_features = text_system::FontFeatures({{"calt", 1}});
  r.text_overflow = TextOverflow{TextOverflow::Kind::Truncate, xstd::SharedString::from_static("…")};
  // Fields print in a fixed order, not in the order they were assigned: font_features comes first
  // although font_weight was set before it.
  EXPECT_EQ(debug_string(r),
            "TextStyleRefinement { font_features: Some(FontFeatures { calt: 1 }), font_weight: "
            "Some(FontWeight(700.0)), text_overflow: Some(Truncate(\"…\")), .. }");
  EXPECT_FALSE(TextStyleRefinement{}.is_some());
  EXPECT_TRUE(r.is_some());
}

}  // namespace
}  // namespace davi::style

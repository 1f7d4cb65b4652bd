// The Shadow UI rich-text defaults and link text: headings, quotes, tables, code blocks, images
// and the link's quieter underline, in both appearances.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "color/color.h"
#include "shadcn-ui/components/rich_text/rich_text_components.h"
#include "shadcn-ui/typography/link.h"
#include "tests/kit_window.h"

namespace shadcn_ui::components::rich_text::defaults {
namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::px;
using davi::geometry::rems;
using theme::Hsla;

using shadcn_ui::testing::shadow_theme;

// Comparing formatted colours lets a failed check print both values in readable form.
std::string text(const Hsla& c) { return davi::color::display_string(c); }

TEST(ShadcnRichText, HeadingsAreBoldFromTwoRemDown) {
  const theme::Theme t = shadow_theme(false);
  // Indexed by level - 1: level 1 expects 2 rem, level 4 expects 1.25 rem and level 6 expects
  // 0.875 rem.
  const float sizes[] = {2, 1.75f, 1.5f, 1.25f, 1, 0.875f};
  for (std::uint8_t level = 1; level <= 6; ++level) {
    // The cast makes the trace print a number, since a std::uint8_t would be streamed as a
    // character.
    SCOPED_TRACE(int(level));
    Div h = heading(level, t);
    EXPECT_EQ(h.style().text.font_size, AbsoluteLength(rems(sizes[level - 1])));
    EXPECT_EQ(h.style().text.font_weight->value, 700);
    EXPECT_EQ(h.style().margin.bottom, davi::geometry::Length(rems(0.5f)));
  }
}

TEST(ShadcnRichText, QuoteHasATwoPixelMutedRuleAndOneRemIndent) {
  for (bool dark : {false, true}) {
    const theme::Theme t = shadow_theme(dark);
    Div q = quote(t);
    EXPECT_EQ(q.style().border_widths.left, AbsoluteLength(px(2)));
    // The top width has to be unset, not zero, so the quote refines nothing but the sides it
    // draws.
    EXPECT_FALSE(q.style().border_widths.top.has_value());
    EXPECT_EQ(text(*q.style().border_color), text(t.active_polychromy().muted_solid_scale.step(6)));
    EXPECT_EQ(q.style().padding.left, davi::geometry::DefiniteLength(rems(1)));
  }
}

// The first two arguments of table_row are the row's index and the row count. Row 0 of 1 is the
// last and has no bottom border, row 0 of 2 has one of 1 px, and row 1 of 2 is again the last.
TEST(ShadcnRichText, TableBordersSkipTheLastRowAndColumn) {
  const theme::Theme t = shadow_theme(true);
  const std::string ms6 = text(t.active_polychromy().muted_solid_scale.step(6));
  EXPECT_FALSE(table_row(0, 1, t).border_widths.bottom.has_value());
  EXPECT_EQ(table_row(0, 2, t).border_widths.bottom, AbsoluteLength(px(1)));
  EXPECT_EQ(text(*table_row(0, 2, t).border_color), ms6);
  EXPECT_FALSE(table_row(1, 2, t).border_widths.bottom.has_value());

  // table_cell takes the column count from the length of the alignment list. With one entry,
  // column 0 is also the last and gets no right border, and None leaves the text alignment unset
  // instead of forcing left.
  const std::vector<::rich_text::Alignment> one = {::rich_text::Alignment::None};
  EXPECT_FALSE(table_cell(0, one, t).border_widths.right.has_value());
  EXPECT_FALSE(table_cell(0, one, t).text.text_align.has_value());
  // With two entries column 0 gets the right border and column 1, now the last, does not. Each
  // cell reads the alignment at its own index.
  const std::vector<::rich_text::Alignment> two = {::rich_text::Alignment::Right, ::rich_text::Alignment::Center};
  const auto first = table_cell(0, two, t);
  EXPECT_EQ(first.border_widths.right, AbsoluteLength(px(1)));
  EXPECT_EQ(first.text.text_align, davi::style::TextAlign::Right);
  EXPECT_EQ(first.padding.top, davi::geometry::DefiniteLength(px(8)));
  EXPECT_EQ(table_cell(1, two, t).text.text_align, davi::style::TextAlign::Center);
  EXPECT_FALSE(table_cell(1, two, t).border_widths.right.has_value());

  const auto head = table_head(t);
  // std::get throws if the background holds anything but a plain colour, so this also checks that
  // it is no other kind of fill.
  EXPECT_EQ(text(std::get<Hsla>(head.background->value)), text(t.active_polychromy().muted_solid_scale.step(3)));
  EXPECT_EQ(head.text.font_weight->value, 600);
  const auto whole = table(t);
  EXPECT_EQ(whole.text.font_size, AbsoluteLength(rems(0.875f)));
  EXPECT_EQ(whole.corner_radii.top_left, AbsoluteLength(rems(0.25f)));
  EXPECT_EQ(whole.border_widths.left, AbsoluteLength(px(1)));
}

TEST(ShadcnRichText, CodeBlocksClipUnwrappedLinesAndFollowTheThemeRadius) {
  // Not const, because the radius setting is changed halfway through the test.
  theme::Theme t = shadow_theme(false);
  auto s = code_block_style(t);
  EXPECT_EQ(s.text.white_space, davi::style::WhiteSpace::Nowrap);
  EXPECT_EQ(s.overflow.x, davi::style::Overflow::Hidden);
  EXPECT_EQ(s.overflow.y, davi::style::Overflow::Hidden);
  EXPECT_EQ(s.corner_radii.top_left, AbsoluteLength(px(6)));
  EXPECT_EQ(text(std::get<Hsla>(s.background->value)), text(t.light_polychromy.muted_solid_scale.step(3)));
  // The style is worked out from the theme at each call, so the same theme object gives 6 px
  // before this change and 12 px after it.
  t.radius_size = theme::RadiusSize::Large;
  EXPECT_EQ(code_block_style(t).corner_radii.bottom_right, AbsoluteLength(px(12)));
  // Inline code keeps the look of the text around it.
  EXPECT_FALSE(inline_code().is_some());
}

TEST(ShadcnRichText, ImagesSitInABoxTwoToFourHundredPixelsWide) {
  Div d = image(davi::asset::placeholder_png_image(), shadow_theme(false));
  EXPECT_EQ(d.style().min_size.width, davi::geometry::Length(px(200)));
  EXPECT_EQ(d.style().max_size.width, davi::geometry::Length(px(400)));
  // Only the limits are set. A fixed width would override the image's own size between 200 and 400
  // px.
  EXPECT_FALSE(d.style().size.width.has_value());
}

TEST(ShadcnLink, UnderlineIsTheRingStepUnderTheMutedStep) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    const theme::Theme t = shadow_theme(dark);
    const theme::PolychromyTheme& p = t.active_polychromy();
    // Empty arguments select the default link look, which takes its text colour from the primary
    // scale.
    const auto s = typography::link::link_style({}, t);
    EXPECT_EQ(text(*s.color), text(p.primary_alpha_scale.step(11)));
    ASSERT_TRUE(s.underline.has_value());
    EXPECT_EQ(s.underline->thickness, px(1));
    EXPECT_FALSE(s.underline->wavy);
    // r5 x (1 - a6) + r6 x a6 per channel, r5's alpha kept.
    const color::Rgba lower = color::hsla_to_rgba(p.primary_alpha_scale.step(5));
    const color::Rgba upper = color::hsla_to_rgba(p.muted_alpha_scale.step(6));
    const color::Rgba got = color::hsla_to_rgba(*s.underline->color);
    // The muted colour's alpha serves as the mixing weight. With a = 0.2, a lower channel of 0.5
    // and an upper one of 0.1 give 0.5 x 0.8 + 0.1 x 0.2 = 0.42.
    const float a = upper.a;
    // The channels pass through HSL and back, so they are compared with a small tolerance. Alpha
    // is carried over unmixed and gets a tighter one.
    EXPECT_NEAR(got.r, lower.r * (1 - a) + upper.r * a, 1e-4f);
    EXPECT_NEAR(got.g, lower.g * (1 - a) + upper.g * a, 1e-4f);
    EXPECT_NEAR(got.b, lower.b * (1 - a) + upper.b * a, 1e-4f);
    EXPECT_NEAR(got.a, lower.a, 1e-6f);
    // Guards against an underline that simply falls back to the text colour.
    EXPECT_NE(text(*s.underline->color), text(*s.color));
  }
  // An explicit intent replaces primary with its own scale, still at step 11.
  const auto danger = typography::link::link_style({theme::ColorIntent::Danger}, shadow_theme(false));
  EXPECT_EQ(text(*danger.color), text(shadow_theme(false).light_polychromy.danger_alpha_scale.step(11)));
}

}  // namespace
}  // namespace shadcn_ui::components::rich_text::defaults

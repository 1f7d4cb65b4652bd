// The look-selector encoding of the Button properties: what an untouched Button reads as, a
// full round trip, and bytes no writer produces.
#include <gtest/gtest.h>

#include "headless/components/button/xstate.h"
#include "radix-themes/components/button/button_props.h"

namespace radix_themes::components::button::props {
namespace {

// Checks that Button properties survive being stored in the look selectors of a headless button
// and read back. Tests write with set_props, or put raw bytes in place, then compare the whole
// struct that props returns. Unusable bytes must read as defaults, never as an error.
Button fresh() { return Button::with_id(davi::window::ElementId::integer(1)); }

TEST(ButtonProps, UntouchedButtonReadsTheDefaults) {
  EXPECT_EQ(props(fresh()), ButtonProps{});
  // Spelled out one by one, because the comparison above would still pass if a default changed on
  // both sides.
  const ButtonProps d;
  EXPECT_EQ(d.variant, ButtonVariant::Solid);
  EXPECT_EQ(d.size, ButtonSize::Size3);
  EXPECT_EQ(d.radius, (ButtonRadius{RadiusSize::Medium, 0}));
  EXPECT_EQ(d.intent, ColorIntent::Muted);
  EXPECT_EQ(d.color, RadixColor::None);
}

TEST(ButtonProps, EveryPropertySurvivesTheLook) {
  const ButtonProps cases[] = {
      {ButtonVariant::Classic, ButtonSize::Size1, {RadiusSize::None, 0}, ColorIntent::Primary,
       RadixColor::Gray, true, false},
      {link_variant(LinkUnderline::Never), ButtonSize::Size4, ButtonRadius::custom(7.5f),
       ColorIntent::Danger, RadixColor::Sky, false, true},
      {ButtonVariant::Ghost, ButtonSize::Size2, {RadiusSize::FromTheme, 0}, ColorIntent::Link,
       RadixColor::None, true, true},
  };
  for (const auto& p : cases) {
    Button b = fresh();
    set_props(b, p);
    EXPECT_EQ(props(b), p);
  }
}

TEST(ButtonProps, LinkVariantsCarryTheirRule) {
  for (auto rule : {LinkUnderline::Always, LinkUnderline::Hover, LinkUnderline::Never}) {
    EXPECT_TRUE(is_link(link_variant(rule)));
    EXPECT_EQ(link_underline(link_variant(rule)), rule);
  }
  EXPECT_FALSE(is_link(ButtonVariant::Ghost));
}

TEST(ButtonProps, BytesOutOfRangeReadAsDefaults) {
  Button b = fresh();
  // All five selectors are replaced at once, and the result must equal the defaults in full.
  b.look.selectors = {200, 9, 7, 7, 27};
  EXPECT_EQ(props(b), ButtonProps{});
}

TEST(ButtonProps, IconOnlyFlagIsTheOneTheButtonReads) {
  Button b = fresh();
  set_icon_only(b, true);
  // The child is a text label, so a true answer can only come from the flag and not from a lone
  // icon.
  EXPECT_TRUE(headless::components::button::xstate::is_icon_button(std::move(b).child("Label")));
}

}  // namespace
}  // namespace radix_themes::components::button::props

// The contrast of the Shadow UI look's text over its backgrounds for every built-in polychromy:
// buttons of every enabled variant and intent at rest, menu rows and links. WCAG AA asks 4.5:1
// of body text; every pair below it is listed in a committed report (golden/contrast.txt), so a
// palette or rule change that moves a pair across the line shows in review.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "color/color.h"
#include "headless/components/select/select_item.h"
#include "shadcn-ui/components/button/button.h"
#include "shadcn-ui/components/menu/menu_item.h"
#include "shadcn-ui/components/select/select_props.h"
#include "shadcn-ui/typography/link.h"
#include "tests/kit_window.h"

namespace shadcn_ui {
namespace {

using theme::ColorIntent;
using theme::Hsla;
namespace bt = shadcn_ui::components::button;
namespace props = radix_themes::components::button::props;

float channel(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float luminance(const color::Rgba& c) {
  return 0.2126f * channel(c.r) + 0.7152f * channel(c.g) + 0.0722f * channel(c.b);
}
// `over` composited onto an opaque `under`.
color::Rgba onto(const color::Rgba& under, const Hsla& over) {
  const color::Rgba o = color::hsla_to_rgba(over);
  return {o.r * o.a + under.r * (1 - o.a), o.g * o.a + under.g * (1 - o.a), o.b * o.a + under.b * (1 - o.a), 1};
}
float contrast(const color::Rgba& a, const color::Rgba& b) {
  const float x = luminance(a) + 0.05f, y = luminance(b) + 0.05f;
  return x > y ? x / y : y / x;
}

const ColorIntent kIntents[] = {ColorIntent::Primary, ColorIntent::Secondary, ColorIntent::Muted, ColorIntent::Link,
                                ColorIntent::Success, ColorIntent::Warning,   ColorIntent::Danger};
const std::pair<bt::ButtonVariant, const char*> kVariants[] = {
    {bt::ButtonVariant::Classic, "Classic"}, {bt::ButtonVariant::Solid, "Solid"},
    {bt::ButtonVariant::Soft, "Soft"},       {bt::ButtonVariant::Surface, "Surface"},
    {bt::ButtonVariant::Outline, "Outline"}, {bt::ButtonVariant::Ghost, "Ghost"},
    {props::link_variant(bt::LinkUnderline::Never), "Link"}};

TEST(ShadcnContrast, TextPairsBelowAaAreTheListedOnes) {
  theme::ThemeChoices choices;
  choices.variant = theme::ThemeVariant::ShadowUI;
  theme::Theme t = theme::Theme::build(choices);
  std::string report;
  std::size_t pairs = 0, below = 0;
  auto check = [&](const theme::PolychromyTheme& p, const std::string& what, const Hsla& fg, const Hsla& bg) {
    const color::Rgba page = color::hsla_to_rgba(p.background);
    const color::Rgba back = onto(page, bg);
    const float ratio = contrast(onto(back, fg), back);
    ++pairs;
    if (ratio >= 4.5f) return;
    ++below;
    char ratio_text[16];
    std::snprintf(ratio_text, sizeof ratio_text, "%.2f", ratio);
    report += std::string(p.name.view()) + " | " + what + " | " + ratio_text + "\n";
  };
  for (const theme::PolychromyTheme& p : t.polychromy_themes) {
    // Read through the Theme as the look does: the polychromy in the slot of its own mode.
    const bool dark = p.theme_mode == theme::ThemeMode::Dark;
    (dark ? t.dark_polychromy : t.light_polychromy) = p;
    t.set_appearance(dark);
    for (ColorIntent intent : kIntents) {
      const std::string in(theme::debug_name(intent));
      for (const auto& [variant, name] : kVariants) {
        bt::Button b = bt::Button::create().child("x");
        props::set_variant(b, variant);
        props::set_intent(b, intent);
        const davi::style::StyleRefinement s = bt::shadcn_button_base_style({}, b, t);
        check(p, std::string("button ") + name + " " + in, *s.text.color, std::get<Hsla>(s.background->value));
      }
      headless::components::select::SelectItemRow row;
      components::select::props::SelectRowProps rp;
      rp.intent = intent;
      components::select::props::set_row_props(row, rp);
      const auto m = components::menu::menu_item::menu_item_refinements(row, t);
      check(p, "menu row " + in, *m.row.text.color, p.muted_solid_scale.step(2));
      check(p, "menu row highlighted " + in, *m.highlighted.text.color,
            std::get<Hsla>(m.highlighted.background->value));
      check(p, "link " + in, *typography::link::link_style({intent}, t).color, Hsla{0, 0, 0, 0});
    }
  }
  report = "# " + std::to_string(below) + " of " + std::to_string(pairs) + " pairs below 4.5:1\n" + report;
  shadcn_ui::testing::expect_scene_golden(report, "contrast", "contrast");
  EXPECT_GT(pairs, 0u);
}

}  // namespace
}  // namespace shadcn_ui

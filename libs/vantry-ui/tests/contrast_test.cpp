// Text contrast of both kits, WCAG 2: every text colour the looks put on a background, in both
// looks and appearances, for every Radix accent and intent (Ruravav) and every built-in
// polychromy (Shadow UI). Alpha colours are laid over what they sit on, down to the window's
// opaque background. A pair below 4.5:1 passes only when an accepted rule (below, with its
// reason; the same list is in DESIGN.md) covers it; the pairs each rule lets through are the
// committed report tests/golden/contrast.scene, so a change that moves a pair shows in review.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "color/color.h"
#include "headless/components/code_block/syntax_colors.h"
#include "headless/components/select/select_item.h"
#include "radix-themes/components/button/button_style.h"
#include "radix-themes/rich_text/rich_text_components.h"
#include "radix-themes/typography/typography.h"
#include "shadcn-ui/components/button/button.h"
#include "shadcn-ui/components/menu/menu_item.h"
#include "shadcn-ui/components/rich_text/rich_text_components.h"
#include "shadcn-ui/components/select/select.h"
#include "shadcn-ui/components/select/select_props.h"
#include "shadcn-ui/typography/link.h"
#include "tests/kit_fixture.h"
#include "vantry-ui/components/select/select.h"
#include "vantry-ui/components/text_field/text_field.h"
#include "vantry-ui/components/toaster/toast.h"
#include "vantry-ui/xinit.h"

namespace vantry_ui {
namespace {

using davi::style::StyleRefinement;
using theme::ColorIntent;
using theme::Hsla;
using theme::RadixColor;
using theme::Theme;

// [WCAG 2]

// kit_fixture.h's contrast_ratio, as the pairs below call it.
using testing::over;
float ratio(const Hsla& text, const Hsla& back, const Hsla& page) { return testing::contrast_ratio(text, back, page); }

TEST(Wcag, RatiosOfKnownPairs) {
  struct Case {
    Hsla text, back;
    float expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, {0, 0, 1, 1}, 21.0f},         // black on white
      {{0, 0, 1, 1}, {0, 0, 1, 1}, 1.0f},          // white on white
      {{0, 0, 0.4667f, 1}, {0, 0, 1, 1}, 4.48f},   // #777 on white
      {{0, 0, 0, 0.5f}, {0, 0, 1, 1}, 3.98f},      // black at half alpha over white: grey 0.5
      {{0, 0, 0, 1}, {0, 0, 0, 0}, 21.0f},         // a clear background shows the page (white)
  };
  for (const Case& c : cases) EXPECT_NEAR(ratio(c.text, c.back, {0, 0, 1, 1}), c.expected, 0.02f);
}

// [Pairs]

struct Pair {
  std::string look;     // "Ruravav light", or the polychromy's name
  std::string palette;  // the accent or intent
  std::string what;
  float ratio = 0;
};

Hsla background_of(const StyleRefinement& s) {
  if (s.background)
    if (const Hsla* c = std::get_if<Hsla>(&s.background->value)) return *c;
  return {0, 0, 0, 0};
}

class Collector {
 public:
  void begin(std::string look, Hsla page) {
    look_ = std::move(look);
    page_ = page;
  }
  void add(const std::string& palette, const std::string& what, const std::optional<Hsla>& text, Hsla back) {
    if (!text) return;  // inherits a colour checked elsewhere
    pairs.push_back({look_, palette, what, ratio(*text, back, page_)});
  }
  std::vector<Pair> pairs;

 private:
  std::string look_;
  Hsla page_;
};

const ColorIntent kIntents[] = {ColorIntent::Primary, ColorIntent::Secondary, ColorIntent::Muted, ColorIntent::Link,
                                ColorIntent::Success, ColorIntent::Warning,   ColorIntent::Danger};
using radix_themes::ButtonVariant;
const std::pair<ButtonVariant, const char*> kVariants[] = {
    {ButtonVariant::Classic, "Classic"}, {ButtonVariant::Solid, "Solid"},     {ButtonVariant::Soft, "Soft"},
    {ButtonVariant::Surface, "Surface"}, {ButtonVariant::Outline, "Outline"}, {ButtonVariant::Ghost, "Ghost"},
    {ButtonVariant::LinkNever, "Link"}};

const char* kColorNames[] = {"Gray",  "Gold",    "Bronze", "Brown",  "Yellow", "Amber",  "Orange",
                             "Tomato", "Red",    "Ruby",   "Crimson", "Pink",  "Plum",   "Purple",
                             "Violet", "Iris",   "Indigo", "Blue",   "Cyan",   "Teal",   "Jade",
                             "Green",  "Grass",  "Lime",   "Mint",   "Sky"};

// The window's own text and what sits on the window whatever the palette: rich text, code,
// text fields and toasts.
void window_pairs(Collector& c, const Theme& t) {
  const StyleRefinement root = components::window::window_root_style(t);
  const Hsla page = background_of(root);
  const std::optional<Hsla> text = root.text.color;
  c.add("-", "window text", text, page);
  // Code: the SyntaxManager's colours over its body background.
  syntax::SyntaxManager manager;
  headless::components::code_block::syntax_colors::apply_theme_colors(manager, t);
  const Hsla body = manager.background.value_or(Hsla{0, 0, 0, 0});
  c.add("-", "code text", manager.color, body);
  for (std::size_t i = 0; i < syntax::syntax_theme::kCaptureNames.size(); ++i)
    if (const auto& style = manager.syntax_theme.styles[i]; style && style->color)
      c.add("-", "code " + std::string(syntax::syntax_theme::kCaptureNames[i]), style->color, body);
  // Text fields of each variant and the toast.
  using components::text_field::TextFieldVariant;
  for (auto [variant, name] : {std::pair{TextFieldVariant::Classic, "Classic"}, std::pair{TextFieldVariant::Surface, "Surface"},
                               std::pair{TextFieldVariant::Soft, "Soft"}}) {
    const auto look = components::text_field::text_field::text_field_look(
        t, {theme::RadiusSize::FromTheme, 0}, radix_themes::ButtonSize::Size2, variant, ColorIntent::Muted,
        RadixColor::None, false);
    const Hsla field = background_of(look.base);
    c.add("-", std::string("text field ") + name, look.base.text.color ? look.base.text.color : text, field);
    c.add("-", std::string("text field placeholder ") + name, look.placeholder.text.color, field);
  }
  const StyleRefinement toast = components::toaster::toast::toast::toast_look(t);
  c.add("-", "toast", toast.text.color ? toast.text.color : text, background_of(toast));
}

std::vector<Pair> ruravav_pairs() {
  Collector c;
  for (bool dark : {false, true}) {
    Theme t = Theme::build({theme::ThemeVariant::Ruravav});
    t.set_appearance(dark);
    const Hsla page = background_of(components::window::window_root_style(t));
    const Hsla text = *components::window::window_root_style(t).text.color;
    c.begin(dark ? "Ruravav dark" : "Ruravav light", page);
    window_pairs(c, t);
    // Rich text on the window: inline code, table head, code block header.
    namespace rx = radix_themes::rich_text;
    const auto code = rx::inline_code_style(t);
    c.add("-", "inline code", code.color, *code.background_color);
    c.add("-", "table head", text, background_of(rx::table_head_style(t)));
    c.add("-", "code block header", t.radix.primary_palette().alpha.step(11), {0, 0, 0, 0});
    c.add("-", "heading and quote", radix_themes::typography::radix_text_color({}, RadixColor::None, t).color, {0, 0, 0, 0});
    // Every accent by name and every intent with no accent.
    struct Source {
      std::string name;
      RadixColor color;
      ColorIntent intent;
    };
    std::vector<Source> sources;
    for (std::size_t i = 0; i < std::size(kColorNames); ++i)
      sources.push_back({kColorNames[i], static_cast<RadixColor>(i), ColorIntent::Muted});
    for (ColorIntent intent : kIntents) sources.push_back({"intent " + std::string(theme::debug_name(intent)), RadixColor::None, intent});
    namespace ty = radix_themes::typography;
    for (const Source& s : sources) {
      for (const auto& [variant, name] : kVariants) {
        radix_themes::ButtonProps props;
        props.variant = variant;
        props.color = s.color;
        props.intent = s.intent;
        const StyleRefinement b = radix_themes::components::button::button_style::radix_button_base_style({}, props, false, t);
        c.add(s.name, std::string("button ") + name, b.text.color, background_of(b));
      }
      for (auto [variant, name] : {std::pair{ty::CodeVariant::Solid, "Solid"}, std::pair{ty::CodeVariant::Soft, "Soft"},
                                   std::pair{ty::CodeVariant::Outline, "Outline"}}) {
        const auto span = ty::radix_code_style({variant, s.intent, s.color}, t);
        c.add(s.name, std::string("code span ") + name, span.color, span.background_color.value_or(Hsla{0, 0, 0, 0}));
      }
      c.add(s.name, "link", ty::link::link({s.color, s.intent}, t).color, {0, 0, 0, 0});
      if (s.color != RadixColor::None)
        c.add(s.name, "text", ty::radix_text_color({}, s.color, t).color, {0, 0, 0, 0});
      // Select rows on the list panel, at rest and highlighted, in both row variants.
      const auto list = components::select::select_content::ruravav_list_refinements({}, t);
      for (auto [variant, name] : {std::pair{shadcn_ui::components::select::props::SelectVariant::Solid, "Solid"},
                                   std::pair{shadcn_ui::components::select::props::SelectVariant::Soft, "Soft"}}) {
        components::select::SelectRowProps row;
        row.variant = variant;
        row.intent = s.intent;
        row.color = s.color;
        const auto r = components::select::select_item::ruravav_row_refinements(row, false, t);
        const Hsla panel = background_of(list.panel);
        c.add(s.name, std::string("select row ") + name, r.row.text.color ? r.row.text.color : text, panel);
        c.add(s.name, std::string("select row highlighted ") + name, r.highlighted.text.color,
              Hsla(color::rgba_to_hsla(over(over({0, 0, 0, 1}, panel), background_of(r.highlighted)))));
      }
    }
  }
  return c.pairs;
}

std::vector<Pair> shadow_ui_pairs() {
  Collector c;
  Theme t = Theme::build({theme::ThemeVariant::ShadowUI});
  namespace bt = shadcn_ui::components::button;
  namespace sp = shadcn_ui::components::select::props;
  namespace sx = shadcn_ui::components::rich_text::defaults;
  for (const theme::PolychromyTheme& p : std::vector<theme::PolychromyTheme>(t.polychromy_themes)) {
    const bool dark = p.theme_mode == theme::ThemeMode::Dark;
    (dark ? t.dark_polychromy : t.light_polychromy) = p;
    t.set_appearance(dark);
    const StyleRefinement root = components::window::window_root_style(t);
    const Hsla page = background_of(root);
    const Hsla text = *root.text.color;
    c.begin(std::string(p.name.view()), page);
    window_pairs(c, t);
    c.add("-", "table head", text, background_of(sx::table_head(t)));
    c.add("-", "code block", text, background_of(sx::code_block_style(t)));
    const Hsla panel = background_of(shadcn_ui::components::select::select_content::select_content::select_list_refinements({}, t).panel);
    for (ColorIntent intent : kIntents) {
      const std::string in(theme::debug_name(intent));
      for (const auto& [variant, name] : kVariants) {
        bt::Button b = bt::Button::create().child("x");
        radix_themes::components::button::props::set_variant(b, variant);
        radix_themes::components::button::props::set_intent(b, intent);
        const StyleRefinement s = bt::shadcn_button_base_style({}, b, t);
        c.add(in, std::string("button ") + name, s.text.color, background_of(s));
      }
      for (auto [variant, name] : {std::pair{sp::SelectVariant::Solid, "Solid"}, std::pair{sp::SelectVariant::Soft, "Soft"}}) {
        headless::components::select::SelectItemRow row;
        sp::SelectRowProps rp;
        rp.intent = intent;
        rp.variant = variant;
        sp::set_row_props(row, rp);
        const auto m = shadcn_ui::components::menu::menu_item::menu_item_refinements(row, t);
        c.add(in, std::string("select row ") + name, m.row.text.color, panel);
        c.add(in, std::string("select row highlighted ") + name, m.highlighted.text.color,
              Hsla(color::rgba_to_hsla(over(over({0, 0, 0, 1}, panel), background_of(m.highlighted)))));
      }
      c.add(in, "link", shadcn_ui::typography::link::link_style({intent}, t).color, {0, 0, 0, 0});
    }
  }
  return c.pairs;
}

// [Verdict]

// A rule that lets pairs below 4.5:1 through, and why.
struct Accepted {
  const char* name;
  std::function<bool(const Pair&)> covers;
};

std::vector<Accepted> accepted_rules() {
  const auto starts = [](const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; };
  const auto ruravav = [=](const Pair& p) { return starts(p.look, "Ruravav"); };
  return {
      // Hint text that the typed text replaces.
      {"placeholder", [=](const Pair& p) { return starts(p.what, "text field placeholder"); }},
      // Radix's own pairs as Radix ships them (white on step 9, step 11 on the alpha 3 tint):
      // all at 2.9:1 or more.
      {"Radix accent fills and tints",
       [=](const Pair& p) {
         return ruravav(p) && p.ratio >= 2.9f &&
                (starts(p.what, "button Solid") || starts(p.what, "button Classic") || starts(p.what, "button Soft") ||
                 starts(p.what, "button Surface") || starts(p.what, "code span") ||
                 starts(p.what, "select row highlighted Solid"));
       }},
      // The polychromy's own intent colours as text (its terminal-scheme accents).
      {"pack accent text", [=](const Pair& p) { return !ruravav(p) && starts(p.what, "button "); }},
      // The polychromy's own syntax colours on its muted code background, in both looks.
      {"pack code colours", [=](const Pair& p) { return starts(p.what, "code ") && !starts(p.what, "code span"); }},
  };
}

std::string format_ratio(float r) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", r);
  return text;
}

TEST(KitContrast, EveryTextPairReadsOrIsAccepted) {
  std::vector<Pair> pairs = ruravav_pairs();
  for (Pair& p : shadow_ui_pairs()) pairs.push_back(std::move(p));
  const std::vector<Accepted> rules = accepted_rules();
  std::map<std::string, std::string> by_rule;
  std::map<std::string, std::size_t> counts;
  std::size_t below = 0;
  for (const Pair& p : pairs) {
    if (p.ratio >= 4.5f) continue;
    ++below;
    const std::string line = p.look + " | " + p.palette + " | " + p.what + " | " + format_ratio(p.ratio) + "\n";
    const auto rule = std::find_if(rules.begin(), rules.end(), [&](const Accepted& r) { return r.covers(p); });
    if (rule == rules.end()) {
      ADD_FAILURE() << "below 4.5:1 and not accepted: " << line;
      continue;
    }
    by_rule[rule->name] += line;
    ++counts[rule->name];
  }
  std::string report = "# " + std::to_string(below) + " of " + std::to_string(pairs.size()) + " pairs below 4.5:1\n";
  for (const auto& [name, lines] : by_rule) report += "## " + name + " (" + std::to_string(counts[name]) + ")\n" + lines;
  testing::expect_scene_golden(report, "contrast");
}

}  // namespace
}  // namespace vantry_ui

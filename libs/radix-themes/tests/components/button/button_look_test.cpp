// The Ruravav Button look: every variant in every state and both appearances as golden scenes,
// the sizes as laid out, and the rules a glance at a scene would miss.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "davi/components/svg.h"
#include "radix-themes/components/button/button.h"
#include "tests/support/golden_scene.h"

namespace radix_themes::components::button {
namespace {

using davi::app::App;
using davi::geometry::AbsoluteLength;
using davi::geometry::Pixels;
using davi::geometry::px;
using davi::style::Background;
using davi::style::CursorStyle;
using davi::style::StyleRefinement;
using davi::window::Window;
using props::ButtonVariant;
using props::LinkUnderline;
using radix_themes::testing::ViewWindow;
using theme::ColorIntent;
using theme::RadixColor;
using theme::Theme;

using Unstyled = headless::components::button::Button;

// Pins the Button look in two ways. Scene tests wrap an unstyled headless button in the kit
// Button, draw it in a test window, drive it with simulated mouse events and compare the dumped
// text with golden files. Rule tests skip the window: they call the style functions with
// properties, a disabled flag and a Theme, then inspect the refinement that comes back. Properties
// travel inside the headless button itself, so both routes start from the same ButtonProps. In the
// rule tests an unset field matters as much as a set one, since it means the look leaves that
// value to something else.
Unstyled unstyled(ButtonProps p, bool disabled = false, bool selected = false) {
  Unstyled b = Unstyled::with_id(davi::window::ElementId::name(xstd::SharedString::from_static("b")));
  props::set_props(b, p);
  b.disabled = disabled;
  b.selected = selected;
  return b;
}

// The appearance is applied after the build, so palettes must be read from the returned Theme.
// Expected colours below are taken from the same Theme object that is handed to the style
// functions.
Theme theme_of(bool dark) {
  Theme t = Theme::build({});
  t.set_appearance(dark);
  return t;
}

// Indexed by the enum's numeric value with no range check. The order of the names has to follow
// the order of ButtonVariant, and a new variant needs its name here before a loop reaches it.
const char* variant_name(ButtonVariant v) {
  static const char* names[] = {"Classic", "Solid", "Soft", "Surface", "Outline", "Ghost",
                                "Link(Always)", "Link(Hover)", "Link(Never)"};
  return names[static_cast<int>(v)];
}

// One Button drawn at the origin through the kit component, pointer and focus driven.
std::string scenes_of(bool dark, ButtonProps p) {
  // Hover and press say which mouse events are sent, while disabled and selected are set on the
  // button before it is drawn. The last two rows also hover and press, so their scenes show which
  // look wins when the pointer is on a selected or disabled button.
  struct State {
    const char* name;
    bool disabled, selected, hover, press;
  };
  const State states[] = {{"rest", false, false, false, false},   {"hover", false, false, true, false},
                          {"pressed", false, false, true, true},  {"selected", false, true, true, true},
                          {"disabled", true, false, true, true}};
  std::string out;
  for (const State& s : states) {
    // Each state gets a window of its own, so hover, press or focus left by one state can't leak
    // into the next. The builder captures the properties and state by value and makes a new button
    // whenever it is called.
    ViewWindow w(
        [p, s](Window&, App&) {
          Unstyled b = unstyled(p, s.disabled, s.selected).child("Go");
          // The focused scene further down depends on this: the press has to be able to give the
          // button focus.
          b.interactivity_mut().focusable = true;
          return button::Button(std::move(b)).into_any_element();
        },
        [dark](App& app) { radix_themes::testing::install_theme(app, dark); });
    const davi::geometry::Point<Pixels> at{px(10), px(10)};
    // The pointer is first parked far from the button, at (190, 90), and a frame is drawn. The
    // rest scene is therefore free of hover, and the later move to (10, 10) is a real entry onto
    // the button.
    w.native().simulate_mouse_move({px(190), px(90)});
    w.redraw();
    if (s.hover) {
      w.native().simulate_mouse_move(at);
      w.redraw();
    }
    if (s.press) {
      w.native().simulate_mouse_down(at);
      w.redraw();
    }
    out += std::string("## ") + s.name + "\n" + w.dump();
    // Taken in the plain pressed state only, so a variant yields six scenes: rest, hover, pressed,
    // focused, selected and disabled. The pointer leaves before the dump, which keeps the hover
    // look out of the focused scene.
    if (s.press && !s.disabled && !s.selected) {
      // Released and left: the press focused it.
      w.native().simulate_mouse_up(at);
      w.native().simulate_mouse_move({px(190), px(90)});
      w.redraw();
      out += "## focused\n" + w.dump();
    }
  }
  return out;
}

TEST(RadixButtonLook, EveryVariantAndStateInBothAppearances) {
  for (bool dark : {false, true}) {
    std::string all;
    // Runs by number from the first variant to LinkNever, so LinkNever has to stay the last
    // enumerator for the loop to cover them all. With nine variants and three high contrast
    // extras, at six scenes each, one appearance's golden holds 72 scenes.
    for (int v = 0; v <= static_cast<int>(ButtonVariant::LinkNever); ++v) {
      ButtonProps p;
      p.variant = static_cast<ButtonVariant>(v);
      p.size = props::ButtonSize::Size2;
      p.intent = ColorIntent::Primary;
      all += std::string("# ") + variant_name(p.variant) + "\n" + scenes_of(dark, p);
    }
    for (ButtonVariant v : {ButtonVariant::Classic, ButtonVariant::Solid, ButtonVariant::Soft}) {
      ButtonProps p;
      p.variant = v;
      p.size = props::ButtonSize::Size2;
      // An explicit colour together with high contrast takes a different path through the palette
      // from the intent used above, so the three filled variants are drawn again with it.
      p.color = RadixColor::Crimson;
      p.high_contrast = true;
      all += std::string("# ") + variant_name(v) + " crimson high contrast\n" + scenes_of(dark, p);
    }
    radix_themes::testing::expect_scene_golden(all, "components/button", dark ? "variants_dark" : "variants_light");
  }
}

// The laid-out box of a Button of the given size, with a label or an icon as only child.
std::string laid_out(props::ButtonSize size, bool icon) {
  // No pointer events are sent, so the dump shows the layout at rest. The icon goes in through
  // radix_button_icon and the label as a plain child, which lets the golden show the square and
  // the padded box of one size side by side.
  ViewWindow w(
      [size, icon](Window&, App&) {
        ButtonProps p;
        p.size = size;
        Unstyled b = icon ? button_style::radix_button_icon(unstyled(p), radix_colors::RadixIcon::Check)
                          : Unstyled(unstyled(p).child("Go"));
        return button::Button(std::move(b)).into_any_element();
      },
      [](App& app) { radix_themes::testing::install_theme(app, false); });
  return w.dump();
}

TEST(RadixButtonLook, SizesAsLaidOut) {
  std::string all;
  for (auto size : {props::ButtonSize::Size1, props::ButtonSize::Size2, props::ButtonSize::Size3,
                    props::ButtonSize::Size4}) {
    all += "# size " + std::to_string(props::size_index(size) + 1) + " text\n" + laid_out(size, false);
    all += "# size " + std::to_string(props::size_index(size) + 1) + " icon\n" + laid_out(size, true);
  }
  radix_themes::testing::expect_scene_golden(all, "components/button", "sizes");
}

AbsoluteLength px_len(float v) { return AbsoluteLength(px(v)); }

// Minimum and maximum height are both checked because together they pin the height: a Size2 text
// button is 24 high whatever its content. Its width stays free, with 8 of padding and a gap of 8
// around the content.
TEST(RadixButtonLook, SizeTable) {
  const Theme t = theme_of(false);
  struct Case {
    props::ButtonSize size;
    float height, padding, gap, font;
  };
  const Case cases[] = {{props::ButtonSize::Size1, 16, 4, 4, 12},
                        {props::ButtonSize::Size2, 24, 8, 8, 14},
                        {props::ButtonSize::Size3, 32, 12, 8, 16},
                        {props::ButtonSize::Size4, 40, 16, 12, 20}};
  for (const Case& c : cases) {
    ButtonProps p;
    p.size = c.size;
    const StyleRefinement s = button_style::radix_button_base_style({}, p, false, t);
    EXPECT_EQ(s.min_size.height, davi::geometry::Length(px_len(c.height)));
    EXPECT_EQ(s.max_size.height, davi::geometry::Length(px_len(c.height)));
    EXPECT_FALSE(s.min_size.width);
    EXPECT_EQ(s.padding.left, davi::geometry::DefiniteLength(px_len(c.padding)));
    EXPECT_EQ(s.gap.width, davi::geometry::DefiniteLength(px_len(c.gap)));
    EXPECT_EQ(s.text.font_size, px_len(c.font));
    // Weight and line height must stay unset, so that the look doesn't override what the button
    // takes from its surroundings.
    EXPECT_FALSE(s.text.font_weight);
    EXPECT_FALSE(s.text.line_height);
    // The same properties with only this flag changed. The minimum width now equals the height,
    // for example 24 by 24 for Size2, and padding and gap are left unset because a fixed square
    // has no room to give them.
    p.icon_only = true;
    const StyleRefinement sq = button_style::radix_button_base_style({}, p, false, t);
    EXPECT_EQ(sq.min_size.width, davi::geometry::Length(px_len(c.height)));
    EXPECT_EQ(sq.max_size.height, davi::geometry::Length(px_len(c.height)));
    EXPECT_FALSE(sq.padding.left);
    EXPECT_FALSE(sq.gap.width);
  }
}

TEST(RadixButtonLook, LoneIconChildMakesItSquareButIconAndLabelDoNot) {
  const Theme t = theme_of(false);
  // Uses the overload that takes the button instead of ButtonProps, since only the button knows
  // its children. No icon-only flag is set here, so the answer has to come from the child list.
  auto base = [&](Unstyled b) { return button_style::radix_button_base_style({}, b, t); };
  // A function and not a shared value, so that each button gets an svg element of its own.
  const auto icon = [] { return davi::components::svg::svg().with_path("radix-icons/check.svg"); };
  EXPECT_TRUE(base(unstyled({}).child(icon())).max_size.width);
  EXPECT_FALSE(base(unstyled({}).child(icon()).child("Copy")).max_size.width);
}

TEST(RadixButtonLook, SolidMutedTakesTheGrayPalette) {
  const Theme t = theme_of(false);
  // Default properties mean Solid and Muted, so this is also what a button with nothing set looks
  // like.
  const StyleRefinement s = button_style::radix_button_base_style({}, ButtonProps{}, false, t);
  EXPECT_EQ(s.background, Background(t.radix.gray_palette().solid.step(9)));
  EXPECT_EQ(s.text.color, t.radix.gray_palette().contrast);
  // The contrast colour is spelled out as well: lightness 1 and alpha 1 is opaque white. Comparing
  // with the palette alone would still pass if the palette itself changed.
  EXPECT_EQ(s.text.color, (davi::color::Hsla{0, 0, 1, 1}));
}

TEST(RadixButtonLook, DisabledShowsGrayAndNoStateLooks) {
  for (bool dark : {false, true}) {
    const Theme t = theme_of(dark);
    for (int v = 0; v <= static_cast<int>(ButtonVariant::LinkNever); ++v) {
      ButtonProps p;
      p.variant = static_cast<ButtonVariant>(v);
      // Danger has a palette of its own, so gray text here proves that disabled overrides the
      // intent and isn't merely the Muted default showing through.
      p.intent = ColorIntent::Danger;
      SCOPED_TRACE(variant_name(p.variant));
      const StyleRefinement s = button_style::radix_button_base_style({}, p, true, t);
      EXPECT_EQ(s.mouse_cursor, CursorStyle::OperationNotAllowed);
      EXPECT_EQ(s.text.color, t.radix.gray_palette().alpha.step(8));
      // Holds for the link variants too: even LinkAlways loses its underline while disabled.
      EXPECT_FALSE(s.text.underline);
      // The state functions must hand back the empty refinement they were given. If one added
      // anything, a disabled button under the pointer would change its look, as hover and press
      // still reach it.
      EXPECT_EQ(button_style::radix_button_hover_style({}, p, true, t), StyleRefinement{});
      EXPECT_EQ(button_style::radix_button_active_style({}, p, true, t), StyleRefinement{});
      EXPECT_EQ(button_style::radix_button_selected_style({}, p, true, t), StyleRefinement{});
      EXPECT_EQ(button_style::radix_button_focus_style({}, p, true, t), StyleRefinement{});
    }
  }
}

TEST(RadixButtonLook, FocusRingReplacesShadowsWithOffsetByVariant) {
  const Theme t = theme_of(false);
  struct Case {
    ButtonVariant variant;
    // An empty optional means that the look must leave the outline offset unset, which is
    // different from setting it to 0. Links are the one case of this in the table.
    std::optional<float> offset;
  };
  const Case cases[] = {{ButtonVariant::Classic, 2.0f}, {ButtonVariant::Solid, 2.0f},
                        {ButtonVariant::Soft, -1.0f},   {ButtonVariant::Surface, -1.0f},
                        {ButtonVariant::Outline, -1.0f}, {ButtonVariant::Ghost, -1.0f},
                        {link_variant(LinkUnderline::Always), std::nullopt}};
  for (const Case& c : cases) {
    ButtonProps p;
    p.variant = c.variant;
    p.color = RadixColor::Grass;
    SCOPED_TRACE(variant_name(c.variant));
    const StyleRefinement f = button_style::radix_button_focus_style({}, p, false, t);
    EXPECT_EQ(f.outline_width, px_len(2));
    EXPECT_EQ(f.outline_color, t.radix.color_palette(RadixColor::Grass).alpha.step(8));
    EXPECT_EQ(f.border_widths.top, px_len(0));
    EXPECT_EQ(f.border_widths.left, px_len(0));
    // The list has to be present and empty. A present empty list replaces the shadows of the base
    // look, such as the five of Classic, whereas an unset one would let them show beside the ring.
    ASSERT_TRUE(f.box_shadow);
    EXPECT_TRUE(f.box_shadow->empty());
    EXPECT_EQ(f.outline_offset, c.offset ? std::optional(px_len(*c.offset)) : std::nullopt);
  }
}

TEST(RadixButtonLook, ClassicKeepsFiveInsetShadowsAndSwapsSevenWhenPressed) {
  const Theme t = theme_of(true);
  ButtonProps p;
  p.variant = ButtonVariant::Classic;
  p.intent = ColorIntent::Primary;
  // Entries are checked by position below, so the order of the shadow list is part of the
  // contract: index 2 carries the accent colour, and index 3 the vertical offset of 4 with a
  // spread of -2.
  const auto base = button_style::radix_button_base_style({}, p, false, t).box_shadow;
  const auto pressed = button_style::radix_button_active_style({}, p, false, t);
  ASSERT_TRUE(base);
  EXPECT_EQ(base->size(), 5u);
  for (const auto& s : *base) EXPECT_TRUE(s.inset);
  EXPECT_EQ((*base)[2].color, t.radix.primary_palette().alpha.step(9));
  EXPECT_EQ((*base)[3].offset.y, px(4));
  EXPECT_EQ((*base)[3].spread_radius, px(-2));
  ASSERT_TRUE(pressed.box_shadow);
  EXPECT_EQ(pressed.box_shadow->size(), 7u);
  // The gradient starts at step 9 with its alpha raised by 0.3 of the way to opaque.
  const auto& g = std::get<davi::style::LinearGradient>(pressed.background->value);
  EXPECT_EQ(g.stop_count, 2u);
  const davi::color::Hsla s9 = t.radix.primary_palette().solid.step(9);
  // With a step 9 alpha of 0.5 the first stop would have 0.5 + 0.3 * 0.5 = 0.65; a fully opaque
  // step 9 stays at 1.
  EXPECT_FLOAT_EQ(g.color_stops[0].color.a, s9.a + 0.3f * (1 - s9.a));
  EXPECT_EQ(g.color_stops[1].color, s9);
  // Hover leaves the shadows unset, so the five of the base look stay in place while the pointer
  // is over the button.
  EXPECT_FALSE(button_style::radix_button_hover_style({}, p, false, t).box_shadow);
}

TEST(RadixButtonLook, SolidStateFiltersAreClamped) {
  const Theme t = theme_of(false);
  ButtonProps p;
  p.intent = ColorIntent::Warning;  // yellow: a light, saturated step 10
  const auto s10 = t.radix.palette(RadixColor::None, ColorIntent::Warning).solid.step(10);
  // Works for flat colours only: std::get throws if a state look returns a gradient instead.
  auto bg = [](const StyleRefinement& s) { return std::get<davi::color::Hsla>(s.background->value); };
  const auto active = bg(button_style::radix_button_active_style({}, p, false, t));
  // Saturation is multiplied and then capped at 1: 0.95 * 1.1 is 1.045 and becomes 1. Lightness is
  // only scaled down, so 0.5 * 0.92 gives 0.46, and the hue must not move.
  EXPECT_FLOAT_EQ(active.s, std::min(1.0f, s10.s * 1.1f));
  EXPECT_FLOAT_EQ(active.l, s10.l * 0.92f);
  EXPECT_EQ(active.h, s10.h);
  const auto selected = bg(button_style::radix_button_selected_style({}, p, false, t));
  EXPECT_FLOAT_EQ(selected.s, std::min(1.0f, s10.s * 1.15f));
  EXPECT_FLOAT_EQ(selected.l, s10.l * 0.88f);

  // From here the states start from step 12 instead of step 10 and use a different filter.
  p.high_contrast = true;
  const auto s12 = t.radix.palette(RadixColor::None, ColorIntent::Warning).solid.step(12);
  // First pulls the lightness towards 0.5, then multiplies it, clamping after each step. A
  // lightness of 0.2 with 0.88 and 1.1 becomes 0.5 - 0.3 * 0.88 = 0.236 and then 0.2596; a
  // lightness of 1 becomes 0.94, then 1.034, and is cut to 1.
  auto filtered = [](float l, float pull, float mul) {
    return std::clamp(std::clamp((l - 0.5f) * pull + 0.5f, 0.0f, 1.0f) * mul, 0.0f, 1.0f);
  };
  EXPECT_FLOAT_EQ(bg(button_style::radix_button_hover_style({}, p, false, t)).l, filtered(s12.l, 0.88f, 1.1f));
  EXPECT_FLOAT_EQ(bg(button_style::radix_button_active_style({}, p, false, t)).l, filtered(s12.l, 0.82f, 1.16f));
  EXPECT_FLOAT_EQ(bg(button_style::radix_button_selected_style({}, p, false, t)).s, std::min(1.0f, s12.s * 1.25f));
  // High contrast text takes step 1 of the same palette, not the palette's contrast colour that
  // the plain Solid look uses.
  EXPECT_EQ(button_style::radix_button_base_style({}, p, false, t).text.color,
            t.radix.palette(RadixColor::None, ColorIntent::Warning).solid.step(1));
}

TEST(RadixButtonLook, LinkUnderlineRules) {
  const Theme t = theme_of(false);
  struct Case {
    LinkUnderline rule;
    bool at_rest, hovered;
    std::optional<CursorStyle> hover_cursor;
  };
  // Only the Hover rule differs between rest and hover, and only it sets a cursor in the hover
  // look. The other two leave the cursor unset there.
  const Case cases[] = {{LinkUnderline::Always, true, true, std::nullopt},
                        {LinkUnderline::Hover, false, true, CursorStyle::PointingHand},
                        {LinkUnderline::Never, false, false, std::nullopt}};
  for (const Case& c : cases) {
    ButtonProps p;
    p.variant = link_variant(c.rule);
    const StyleRefinement base = button_style::radix_button_base_style({}, p, false, t);
    const StyleRefinement hover = button_style::radix_button_hover_style({}, p, false, t);
    EXPECT_FALSE(base.background);
    EXPECT_FALSE(hover.background);
    EXPECT_EQ(base.text.underline.has_value(), c.at_rest);
    EXPECT_EQ(hover.text.underline.has_value(), c.hovered);
    if (c.hovered) {
      // One pixel thick, not wavy and without a colour of its own. The optional is read only when
      // an underline is expected, since there is none for Never.
      EXPECT_EQ(*hover.text.underline, (davi::style::UnderlineStyle{px(1), std::nullopt, false}));
    }
    EXPECT_EQ(hover.mouse_cursor, c.hover_cursor);
    EXPECT_EQ(hover.text.color, t.radix.gray_palette().alpha.step(12));
    // Pressing a link adds nothing to the look, unlike the filled variants above.
    EXPECT_EQ(button_style::radix_button_active_style({}, p, false, t), StyleRefinement{});
  }
}

TEST(RadixButtonLook, RadiusKinds) {
  Theme t = theme_of(false);
  // Set to Large, which gives 6, so that the FromTheme row can't pass by accident through the
  // button's own default of Medium, which gives 4.
  t.radius_size = theme::RadiusSize::Large;
  auto radius = [&](props::ButtonRadius r) {
    ButtonProps p;
    p.radius = r;
    return button_style::radix_button_base_style({}, p, false, t).corner_radii;
  };
  const float max = std::numeric_limits<float>::max();
  struct Case {
    props::ButtonRadius r;
    float px;
  };
  // A radius is a kind plus a number, and the number counts only for a custom radius. The last row
  // shows it: FromTheme with 9 yields the theme's 6, not 9. Full is the largest float, leaving the
  // real limit to whoever draws the corner.
  const Case cases[] = {{{theme::RadiusSize::None, 0}, 0},      {{theme::RadiusSize::Small, 0}, 3},
                        {{theme::RadiusSize::Medium, 0}, 4},    {{theme::RadiusSize::Large, 0}, 6},
                        {{theme::RadiusSize::Full, 0}, max},    {props::ButtonRadius::custom(5), 5},
                        {{theme::RadiusSize::FromTheme, 9}, 6}};
  for (const Case& c : cases) {
    const auto corners = radius(c.r);
    EXPECT_EQ(corners.top_left, px_len(c.px));
    EXPECT_EQ(corners.bottom_right, px_len(c.px));
  }
}

TEST(RadixButtonLook, AppendsOneRefinementPerListAndKeepsTheCallersFirst) {
  const Theme t = theme_of(false);
  // The caller's background is a colour that the default Solid look would not produce, so the
  // folded result shows whose value won.
  Unstyled b = unstyled({}).with_base_style(headless::components::button::refiner([](StyleRefinement s) {
    s.background = Background(davi::color::Hsla{0.5f, 1, 0.5f, 1});
    return s;
  }));
  b = button_style::radix_button_style(std::move(b), t);
  EXPECT_EQ(b.base_style->size(), 2u);
  // The caller gave no state styles, so each of these lists must exist afterwards with exactly the
  // one entry added by the look.
  for (const auto* list : {&b.hover_style, &b.active_style, &b.selected_style, &b.focus_style}) {
    ASSERT_TRUE(*list);
    EXPECT_EQ((*list)->size(), 1u);
  }
  const auto folded = davi::style::fold_style_refinements(b.base_style);
  // Solid sets a background as well, yet the caller's survives the fold. The minimum height, which
  // the caller never set, still comes from the look, so both entries took part.
  EXPECT_EQ(folded->background, Background(davi::color::Hsla{0.5f, 1, 0.5f, 1}));
  EXPECT_TRUE(folded->min_size.height);
}

}  // namespace
}  // namespace radix_themes::components::button

/*
 * Turns a Button's properties and a Theme into five style refinements and appends each to the
 * matching state list as a refiner. The path for one button is properties and disabled flag, then
 * colours from the token tables, then one refinement per state built from an empty start, so each
 * holds only the fields its state changes. Everything is computed when the style is applied, not
 * when a state is entered: variant, size, intent and the disabled flag must be set on the Button
 * beforehand. The kit's own Button defers that step to its render.
 */
#include "shadcn-ui/components/button/button.h"

#include <limits>

#include "davi/app/app.h"
#include "davi/components/svg.h"
#include "headless/components/button/xstate.h"
#include "shadcn-ui/tokens.h"
#include "theme/theme_global.h"

namespace shadcn_ui::components::button {
namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::style::Background;
using davi::style::BoxShadow;
using theme::Hsla;
using theme::RadiusSize;
namespace props = radix_themes::components::button::props;
namespace tk = shadcn_ui::tokens;

// Serves both as the factor of Full and as the cap in look_radius, so a fully round corner ends up
// at this value.
constexpr float kLargestRadius = std::numeric_limits<float>::max();

// The variants painted with C itself. They take On as text, H and A for hover and active, and an
// outline set off from the box; the others work from S or from the text colour.
bool is_filled(ButtonVariant v) { return v == ButtonVariant::Classic || v == ButtonVariant::Solid; }

// The radius step of a size: Size1 and Size2 the 6 px step, Size3 8 px, Size4 12 px.
float size_radius(ButtonSize size, const Theme& theme) {
  switch (size) {
    case ButtonSize::Size1:
    case ButtonSize::Size2: return theme.radii[2];
    case ButtonSize::Size3: return theme.radii[3];
    case ButtonSize::Size4: return theme.radii[4];
  }
  // Reached only by a value outside the four sizes, which then gets Size3's step.
  return theme.radii[3];
}

void set_corners(StyleRefinement& s, float radius) {
  const AbsoluteLength r(px(radius));
  s.corner_radii = {r, r, r, r};
}

// With no blur and no offset, a 1 px spread is a crisp one-pixel line around the box. Being a
// shadow, it takes no layout space, so variants with and without it measure the same.
BoxShadow ring_shadow(Hsla color, bool inset) {
  BoxShadow shadow;
  shadow.blur_radius = px(0);
  shadow.color = color;
  shadow.inset = inset;
  shadow.offset = {px(0), px(0)};
  shadow.spread_radius = px(1);
  return shadow;
}

// Borrows the polychromy by reference, so a Look must not outlive the Theme it was made from; here
// it stays local to one refinement function.
struct Look {
  const theme::PolychromyTheme& p;
  ButtonProps props;
  bool disabled;
};

Look look_of(const Button& button, const Theme& theme) {
  return {tk::active(theme), props::props(button), button.disabled};
}

// An underline already present in the refinement keeps its other fields and only has its thickness
// replaced.
void underline_1px(StyleRefinement& s) {
  if (s.text.underline) {
    s.text.underline->thickness = px(1);
  } else {
    s.text.underline = davi::style::UnderlineStyle{px(1), std::nullopt, false};
  }
}

}  // namespace

float radius_factor(RadiusSize kind, const Theme& theme) {
  switch (kind) {
    case RadiusSize::None: return 0.0f;
    case RadiusSize::Small: return 0.5f;
    case RadiusSize::Medium: return 1.0f;
    case RadiusSize::Large: return 2.0f;
    case RadiusSize::Full: return kLargestRadius;
    case RadiusSize::Custom: return 1.0f;
    // A Theme whose own kind is FromTheme would make this call itself forever, so that case is
    // replaced by Medium and the recursion goes at most one level deep.
    case RadiusSize::FromTheme: return radius_factor(theme.radius_size == RadiusSize::FromTheme ? RadiusSize::Medium
                                                                                                 : theme.radius_size,
                                                     theme);
  }
  return 1.0f;
}

float look_radius(RadiusSize kind, float base, const Theme& theme) {
  // Large at Size4 gives 2 x 12 = 24, Small at Size1 gives 0.5 x 6 = 3.
  const float product = radius_factor(kind, theme) * base;
  // Full times any step overflows to infinity; the largest finite value is as round and keeps
  // the corner maths finite.
  return product > kLargestRadius ? kLargestRadius : product;
}

StyleRefinement shadcn_button_size_style(StyleRefinement s, const Button& button, const Theme& theme) {
  const ButtonProps p = props::props(button);
  // Only the kind of the radius is read, so Custom, with factor 1, gets the same corners as
  // Medium.
  set_corners(s, look_radius(p.radius.kind, size_radius(p.size, theme), theme));
  s.corner_superellipse = 0.5f;

  s.display = davi::style::Display::Flex;
  s.flex_direction = davi::style::FlexDirection::Row;
  s.align_items = davi::style::AlignItems::Center;
  s.justify_content = davi::style::AlignContent::Center;

  // Indexes the three tables below, which have one entry per size in the same order; a new size
  // needs an entry in each of them.
  const std::size_t i = props::size_index(p.size);
  // Heights 20 (space 16 x 1.25), 24, 32, 40; padding 4, 12, 16, 16; gaps 4, 4, 8, 8.
  const float heights[] = {theme.space[3] * 1.25f, theme.space[4], theme.space[5], theme.space[6]};
  const float paddings[] = {theme.space[0], theme.space[2], theme.space[3], theme.space[3]};
  const float gaps[] = {theme.space[0], theme.space[0], theme.space[1], theme.space[1]};
  const Length h(px(heights[i]));
  // Equal minimum and maximum pin a length. An icon button is pinned on both axes and needs no
  // padding or gap; otherwise only the height is pinned and the width follows the content.
  if (headless::components::button::xstate::is_icon_button(button)) {
    s.min_size = {h, h};
    s.max_size = {h, h};
  } else {
    s.min_size.height = h;
    s.max_size.height = h;
    s.padding.left = DefiniteLength(px(paddings[i]));
    s.padding.right = DefiniteLength(px(paddings[i]));
    s.gap = {DefiniteLength(px(gaps[i])), DefiniteLength(px(gaps[i]))};
  }
  return s;
}

StyleRefinement shadcn_button_base_style(StyleRefinement s, const Button& button, const Theme& theme) {
  s = shadcn_button_size_style(std::move(s), button, theme);
  const Look l = look_of(button, theme);
  const ColorIntent intent = l.props.intent;

  // Type sizes 1, 2, 3 and 5: Size4 skips 18 px.
  const float fonts[] = {theme.font_sizes[0], theme.font_sizes[1], theme.font_sizes[2], theme.font_sizes[4]};
  s.text.font_size = AbsoluteLength(px(fonts[props::size_index(l.props.size)]));
  s.text.white_space = davi::style::WhiteSpace::Nowrap;

  const Hsla c = tk::intent_color(l.p, intent);
  const auto& ga = l.p.gray_alpha_scale;
  const ButtonVariant v = l.props.variant;
  // Size and font are already set, so disabling a button does not change its dimensions. This
  // branch returns early, which also means a disabled Link gets no underline.
  if (l.disabled) {
    switch (v) {
      case ButtonVariant::Classic:
      case ButtonVariant::Solid:
      case ButtonVariant::Soft: s.background = Background(ga.step(3)); break;
      case ButtonVariant::Surface:
        s.background = Background(ga.step(2));
        s.box_shadow = std::vector<BoxShadow>{ring_shadow(ga.step(6), true)};
        break;
      case ButtonVariant::Outline:
        s.background = Background(tk::kTransparent);
        s.box_shadow = std::vector<BoxShadow>{ring_shadow(ga.step(7), true)};
        break;
      default: s.background = Background(tk::kTransparent); break;
    }
    // Averaging with the gray step keeps a trace of the intent's hue while its alpha moves halfway
    // towards that of the gray.
    s.text.color = tk::even_mix(c, ga.step(8));
    s.mouse_cursor = davi::style::CursorStyle::OperationNotAllowed;
    return s;
  }

  switch (v) {
    case ButtonVariant::Classic: {
      s.background = Background(c);
      BoxShadow drop;
      drop.blur_radius = px(0);
      // The change is relative: taking away 0.7 leaves 0.3 of the alpha, so an opaque C casts a
      // shadow of alpha 0.3.
      drop.color = color::adjust_alpha(c, -0.7f);
      drop.offset = {px(0), px(2)};
      drop.spread_radius = px(0);
      s.box_shadow = std::vector<BoxShadow>{drop};
      break;
    }
    case ButtonVariant::Solid: s.background = Background(c); break;
    case ButtonVariant::Soft: s.background = Background(tk::intent_soft(l.p, intent)); break;
    case ButtonVariant::Surface:
      s.background = Background(tk::raised(tk::intent_soft(l.p, intent), 0.1f));
      s.box_shadow = std::vector<BoxShadow>{ring_shadow(tk::raised(tk::intent_border(l.p, intent), 0.1f), true)};
      break;
    case ButtonVariant::Outline:
      s.background = Background(tk::kTransparent);
      s.box_shadow = std::vector<BoxShadow>{ring_shadow(tk::intent_border(l.p, intent), true)};
      break;
    default: s.background = Background(tk::kTransparent); break;
  }
  s.text.color = is_filled(v) ? tk::intent_on_color(l.p, intent) : tk::intent_foreground(l.p, intent);
  // The Hover kind of underline is left to the hover refinement.
  if (props::is_link(v) && props::link_underline(v) == LinkUnderline::Always) underline_1px(s);
  return s;
}

StyleRefinement shadcn_button_hover_style(StyleRefinement s, const Button& button, const Theme& theme) {
  const Look l = look_of(button, theme);
  const ColorIntent intent = l.props.intent;
  const theme::ThemeMode mode = l.p.theme_mode;
  const ButtonVariant v = l.props.variant;
  if (is_filled(v)) {
    s.background = Background(tk::intent_hover(l.p, intent));
  } else if (v == ButtonVariant::Soft) {
    s.background = Background(tk::shade_10(mode, tk::intent_soft(l.p, intent)));
  } else if (props::is_link(v)) {
    s.text.color = tk::shade_10(mode, tk::intent_foreground(l.p, intent));
    if (props::link_underline(v) == LinkUnderline::Hover) underline_1px(s);
  } else {
    // Outline and Ghost, transparent at rest, gain a fill here. For a soft lightness of 0.5, Light
    // gives 0.55 and then 0.595; Dark gives 0.45 and then 0.505.
    s.background = Background(tk::raised(tk::shade_10(mode, tk::intent_soft(l.p, intent)), 0.1f));
  }
  return s;
}

StyleRefinement shadcn_button_active_style(StyleRefinement s, const Button& button, const Theme& theme) {
  const Look l = look_of(button, theme);
  const ColorIntent intent = l.props.intent;
  const theme::ThemeMode mode = l.p.theme_mode;
  const ButtonVariant v = l.props.variant;
  if (is_filled(v)) {
    s.background = Background(tk::intent_active(l.p, intent));
  } else if (props::is_link(v)) {
    s.text.color = tk::shade_5(mode, tk::intent_foreground(l.p, intent));
  } else {
    s.background = Background(tk::shade_5(mode, tk::intent_soft(l.p, intent)));
  }
  return s;
}

StyleRefinement shadcn_button_selected_style(StyleRefinement s, const Button& button, const Theme& theme) {
  const Look l = look_of(button, theme);
  const ColorIntent intent = l.props.intent;
  const theme::ThemeMode mode = l.p.theme_mode;
  const ButtonVariant v = l.props.variant;
  if (is_filled(v)) {
    s.background = Background(tk::shade_20(mode, tk::intent_active(l.p, intent)));
  } else if (props::is_link(v)) {
    s.text.color = tk::shade_20(mode, tk::intent_foreground(l.p, intent));
  } else {
    // Builds on the active fill. From a lightness of 0.5, Light goes to 0.475 and then 0.38, Dark
    // to 0.525 and then 0.62.
    s.background = Background(tk::shade_20(mode, tk::shade_5(mode, tk::intent_soft(l.p, intent))));
  }
  return s;
}

// Leaves the outline offset to the caller, since it depends on the variant.
StyleRefinement shadcn_focus_ring(StyleRefinement s, ColorIntent intent, bool disabled, const Theme& theme) {
  const theme::PolychromyTheme& p = tk::active(theme);
  s.outline_width = AbsoluteLength(px(2));
  s.outline_color = disabled ? p.gray_alpha_scale.step(8) : tk::intent_alpha_scale(p, intent).step(8);
  const AbsoluteLength zero(px(0));
  s.border_widths = {zero, zero, zero, zero};
  // Set to an empty list rather than left unset, so that laying this over the base look removes
  // the Classic drop shadow and the Surface and Outline rings.
  s.box_shadow = std::vector<BoxShadow>{};
  return s;
}

StyleRefinement shadcn_button_focus_style(StyleRefinement s, const Button& button, const Theme& theme) {
  const ButtonProps p = props::props(button);
  s = shadcn_focus_ring(std::move(s), p.intent, button.disabled, theme);
  // A positive offset leaves a gap between the fill and the outline; -1 pulls the outline over the
  // box's own edge.
  s.outline_offset = AbsoluteLength(px(is_filled(p.variant) ? 2.0f : -1.0f));
  return s;
}

// The refiner owns its refinement and only reads it, so it can run repeatedly. Fields the
// refinement leaves unset pass through from the incoming style.
StyleRefiner refining(StyleRefinement refinement) {
  return headless::components::button::refiner([r = std::move(refinement)](StyleRefinement s) {
    s.refine(r);
    return s;
  });
}

StyleRefiner pointing_hand_refiner() {
  return headless::components::button::refiner([](StyleRefinement s) {
    s.mouse_cursor = davi::style::CursorStyle::PointingHand;
    return s;
  });
}

Button shadcn_button_style(Button button, const Theme& theme) {
  // All five are computed before the button is moved from below. Properties changed after this
  // call do not reach the refinements already captured.
  StyleRefinement base = shadcn_button_base_style({}, button, theme);
  StyleRefinement hover = shadcn_button_hover_style({}, button, theme);
  StyleRefinement active = shadcn_button_active_style({}, button, theme);
  StyleRefinement focus = shadcn_button_focus_style({}, button, theme);
  StyleRefinement selected = shadcn_button_selected_style({}, button, theme);
  return std::move(button)
      .with_base_style(refining(std::move(base)))
      .with_hover_style(refining(std::move(hover)))
      .with_active_style(refining(std::move(active)))
      .with_focus_style(refining(std::move(focus)))
      .with_selected_style(refining(std::move(selected)));
}

Button shadcn_button_with_theme(Button button, const davi::app::App& app) {
  return shadcn_button_style(std::move(button), theme::global_theme(app));
}

Button shadcn_button_icon(Button button, std::string_view icon_path) {
  davi::components::svg::Svg icon = davi::components::svg::Svg{}.with_path(icon_path);
  // Lucide icons are drawn at 16 px in this look.
  icon.style().size = {Length(px(16)), Length(px(16))};
  // Keeps the icon at its full 16 px when the row is too narrow for its content.
  icon.style().flex_shrink = 0;
  return std::move(button).child(std::move(icon));
}

// Sets a single field that the base refinement does not write, so it can be applied before or
// after shadcn_button_style.
Button shadcn_button_glass(Button button) {
  StyleRefinement glass;
  glass.glass_type = davi::style::GlassType::Liquid;
  return std::move(button).with_base_style(refining(std::move(glass)));
}

Hsla shadcn_foreground_color(int selector, ColorIntent intent, const Theme& theme) {
  const theme::PolychromyTheme& p = tk::active(theme);
  // The intent matters only for selector 2.
  return (selector == 2 ? tk::intent_solid_scale(p, intent) : p.muted_solid_scale).step(12);
}

Button shadcn_toast_close_button(const davi::app::App& app, std::source_location where) {
  Button b = shadcn_button_icon(Button::create(where), "lucide-icons/x.svg");
  // Variant and size have to be in place before the styling call, which reads them at once.
  props::set_variant(b, ButtonVariant::Ghost);
  props::set_size(b, ButtonSize::Size2);
  return shadcn_button_with_theme(std::move(b), app);
}

namespace button {

// Consumes the inner Button, so an object renders once. Styling this late picks up properties set
// through inner() until now and the Theme installed at this moment.
davi::element::AnyElement Button::render(davi::window::Window& window, davi::app::App& app) && {
  return std::move(shadcn_button_with_theme(std::move(inner_), app)).render(window, app);
}

}  // namespace button

}  // namespace shadcn_ui::components::button

/*
 * Works out how a themed button looks at rest and under hover, press, selection and focus, as one
 * style refinement per state. Each state function takes a refinement, writes the fields that its
 * variant changes and hands it back, choosing colours by step from the accent and gray palettes.
 * Disabled buttons get their whole look from the base style, and the other state functions return
 * their input untouched for them. The last step computes all five refinements from one snapshot of
 * the button's props and attaches them as callbacks, so props and the disabled flag must be final
 * before it runs.
 */
#include "radix-themes/components/button/button_style.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "color/color.h"
#include "davi/components/svg.h"
#include "headless/components/button/xstate.h"
#include "radix-colors/radix_icon_svg.h"

namespace radix_themes::components::button::button_style {
namespace {

using davi::color::Hsla;
using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::Pixels;
using davi::style::Background;
using davi::style::BoxShadow;
using davi::style::CursorStyle;
using props::ButtonVariant;
using props::LinkUnderline;
using theme::RadixPalette;

Pixels px(float v) { return Pixels(v); }

BoxShadow inset(float blur, Hsla color, float dx, float dy, float spread) {
  BoxShadow s;
  s.blur_radius = px(blur);
  s.color = color;
  s.inset = true;
  s.offset = {px(dx), px(dy)};
  s.spread_radius = px(spread);
  return s;
}
// No blur, no offset and a spread of 1 give a crisp one-pixel line just inside the edge. It serves
// as the button's border without taking layout space.
BoxShadow ring(Hsla color) { return inset(0, color, 0, 0, 1); }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Hue and alpha stay as they are; the factors multiply, and the results are held to 0..1.
// Lightness 0.5 with factor 0.92 becomes 0.46.
Hsla scaled(Hsla c, float saturation, float lightness) {
  c.s = clamp01(c.s * saturation);
  c.l = clamp01(c.l * lightness);
  return c;
}
// Step 12 of a high-contrast button: contrast pulled toward the middle, then brightened.
Hsla contrast_filter(Hsla c, float saturation, float pull, float lightness) {
  c.s = clamp01(c.s * saturation);
  // The pull works around 0.5 and is clamped before brightening. With lightness 0.2, pull 0.88 and
  // factor 1.1: -0.3 * 0.88 + 0.5 = 0.236, then 0.236 * 1.1 = about 0.26.
  c.l = clamp01(clamp01((c.l - 0.5f) * pull + 0.5f) * lightness);
  return c;
}

const RadixPalette& accent(const ButtonProps& p, const Theme& t) { return t.radix.palette(p.color, p.intent); }
const RadixPalette& gray(const Theme& t) { return t.radix.gray_palette(); }

void set_background(StyleRefinement& s, Hsla c) { s.background = Background(c); }

// A palette's surface tint is a pale wash made for light backgrounds; on a dark one it would put
// light text on a near-white box, so the dark appearance washes with the dark scale instead.
Hsla surface_fill(const RadixPalette& P, const Theme& t) {
  if (!t.radix.dark) return P.surface;
  Hsla c = P.solid.step(3);
  // Half transparent, so the wash still mixes with whatever lies behind the button.
  c.a = 0.5f;
  return c;
}
void one_px_underline(StyleRefinement& s) {
  // Starts from an underline already in the refinement, so its other fields, such as a colour,
  // survive; only thickness and waviness are forced.
  davi::style::UnderlineStyle u = s.text.underline.value_or(davi::style::UnderlineStyle{});
  u.thickness = px(1);
  u.wavy = false;
  s.text.underline = u;
}
void corners(StyleRefinement& s, float r) {
  const AbsoluteLength l(px(r));
  s.corner_radii = {l, l, l, l};
}

bool solid_fill(ButtonVariant v) { return v == ButtonVariant::Classic || v == ButtonVariant::Solid; }

}  // namespace

StyleRefinement radix_button_base_style(StyleRefinement s, const ButtonProps& p, bool disabled, const Theme& t) {
  const RadixPalette& P = accent(p, t);
  const RadixPalette& G = gray(t);
  const auto& W = t.radix.white_alpha;
  // One index drives every size-dependent lookup below. It must stay within 0..3, because the gap
  // and font tables have four entries each.
  const std::size_t i = props::size_index(p.size);

  corners(s, t.control_radius(p.radius.kind, p.radius.custom_px));

  s.display = davi::style::Display::Flex;
  s.flex_direction = davi::style::FlexDirection::Row;
  s.align_items = davi::style::AlignItems::Center;
  s.justify_content = davi::style::AlignContent::Center;

  // For index 3 this reads space[6] for the side, while padding reads space[3], the gap space[2]
  // and the font font_sizes[4].
  const Length side(AbsoluteLength(px(t.space[3 + i])));
  // Equal minimum and maximum pin a dimension. An icon-only button is pinned on both axes and
  // becomes a square; otherwise only the height is fixed and the width follows the label and its
  // padding.
  if (p.icon_only) {
    s.min_size = {side, side};
    s.max_size = {side, side};
  } else {
    s.min_size.height = side;
    s.max_size.height = side;
    const DefiniteLength pad(px(t.space[i]));
    s.padding.left = pad;
    s.padding.right = pad;
    static constexpr std::size_t kGap[] = {0, 1, 1, 2};
    const DefiniteLength gap(px(t.space[kGap[i]]));
    s.gap = {gap, gap};
  }

  static constexpr std::size_t kFont[] = {0, 1, 2, 4};
  s.text.font_size = AbsoluteLength(px(t.font_sizes[kFont[i]]));
  // The height is fixed above, so a label that wrapped to a second line would not fit.
  s.text.white_space = davi::style::WhiteSpace::Nowrap;

  // Used only by enabled Classic and Solid buttons; the other variants use alpha steps, the
  // surface wash or no fill.
  const Hsla fill = p.high_contrast ? P.solid.step(12) : P.solid.step(9);
  switch (p.variant) {
    case ButtonVariant::Classic:
      // The disabled form keeps the gray ring and the bevel shadows but leaves out the accent
      // ring, so no accent colour remains.
      if (disabled) {
        set_background(s, G.solid.step(2));
        s.box_shadow = std::vector<BoxShadow>{ring(G.alpha.step(4)), inset(1, G.alpha.step(3), 0, -2, 0),
                                              inset(2, W.step(9), 0, 4, -2), inset(1, W.step(9), 0, 2, -1)};
      } else {
        set_background(s, fill);
        s.box_shadow = std::vector<BoxShadow>{ring(G.alpha.step(4)), inset(1, G.alpha.step(3), 0, -2, 0),
                                              ring(P.alpha.step(9)), inset(2, W.step(9), 0, 4, -2),
                                              inset(1, W.step(9), 0, 2, -1)};
      }
      break;
    case ButtonVariant::Solid: set_background(s, disabled ? G.alpha.step(3) : fill); break;
    case ButtonVariant::Soft: set_background(s, disabled ? G.alpha.step(3) : P.alpha.step(3)); break;
    case ButtonVariant::Surface:
      set_background(s, disabled ? G.alpha.step(2) : surface_fill(P, t));
      s.box_shadow = std::vector<BoxShadow>{ring(disabled ? G.alpha.step(6) : P.alpha.step(7))};
      break;
    case ButtonVariant::Outline:
      // A disabled button gets an explicit transparent fill, whereas an enabled one leaves the
      // background unset so that this refinement has no say in it. Ghost does the same.
      if (disabled) set_background(s, Hsla{0, 0, 0, 0});
      s.box_shadow = std::vector<BoxShadow>{ring(disabled ? G.alpha.step(7) : P.alpha.step(8))};
      break;
    case ButtonVariant::Ghost:
      if (disabled) set_background(s, Hsla{0, 0, 0, 0});
      break;
    default: break;  // Link: no fill
  }

  // Tested before the variant, so a disabled button has the same gray text whatever its variant,
  // and a disabled link gets no underline here.
  if (disabled) {
    s.text.color = G.alpha.step(8);
    s.mouse_cursor = CursorStyle::OperationNotAllowed;
  } else if (solid_fill(p.variant)) {
    // The text must contrast with the fill chosen above: step 1 goes with the step 12 fill, and
    // the palette's contrast colour with step 9.
    s.text.color = p.high_contrast ? P.solid.step(1) : P.contrast;
  } else {
    s.text.color = p.high_contrast ? P.solid.step(12) : P.alpha.step(11);
    // Links that are underlined only on hover get nothing here; the hover style adds their line.
    if (props::link_underline(p.variant) == LinkUnderline::Always) one_px_underline(s);
  }
  return s;
}

StyleRefinement radix_button_hover_style(StyleRefinement s, const ButtonProps& p, bool disabled, const Theme& t) {
  if (disabled) return s;
  const RadixPalette& P = accent(p, t);
  switch (p.variant) {
    case ButtonVariant::Classic:
    case ButtonVariant::Solid:
      // Normal contrast moves from step 9 to step 10. High contrast already rests on step 12, so
      // its hover colour is computed from that step instead.
      set_background(s, p.high_contrast ? contrast_filter(P.solid.step(12), 1.1f, 0.88f, 1.1f) : P.solid.step(10));
      break;
    case ButtonVariant::Soft: set_background(s, P.alpha.step(4)); break;
    // Only the ring gets stronger, from step 7 to 8; the fill from the base style is not touched.
    case ButtonVariant::Surface: s.box_shadow = std::vector<BoxShadow>{ring(P.alpha.step(8))}; break;
    case ButtonVariant::Outline: set_background(s, P.alpha.step(2)); break;
    case ButtonVariant::Ghost: set_background(s, P.alpha.step(3)); break;
    // Link variants land here. They have no fill to change, so hover shows in the text colour, the
    // underline and, for links underlined only on hover, the pointer.
    default: {
      s.text.color = P.alpha.step(12);
      const LinkUnderline rule = props::link_underline(p.variant);
      if (rule != LinkUnderline::Never) one_px_underline(s);
      if (rule == LinkUnderline::Hover) s.mouse_cursor = CursorStyle::PointingHand;
    }
  }
  return s;
}

StyleRefinement radix_button_active_style(StyleRefinement s, const ButtonProps& p, bool disabled, const Theme& t) {
  if (disabled) return s;
  const RadixPalette& P = accent(p, t);
  const RadixPalette& G = gray(t);
  const auto& W = t.radix.white_alpha;
  switch (p.variant) {
    case ButtonVariant::Classic: {
      davi::style::LinearGradient g;
      g.angle = 0;
      g.stop_count = 2;
      g.color_stops[0] = {0.0f, P.solid.step(9).shift_alpha(0.3f)};
      g.color_stops[1] = {1.0f, P.solid.step(9)};
      // Assigned directly because set_background takes only a flat colour.
      s.background = Background(g);
      // This assignment replaces the whole shadow list, so the gray and accent rings have to be
      // listed again along with the pressed-in shadows.
      s.box_shadow = std::vector<BoxShadow>{inset(2, G.alpha.step(4), 0, 4, -2), inset(1, G.alpha.step(7), 0, 1, 0),
                                            ring(G.alpha.step(5)),          ring(P.alpha.step(9)),
                                            inset(2, G.alpha.step(3), 0, 3, 0), ring(W.step(7)),
                                            inset(1, W.step(5), 0, -2, 0)};
      break;
    }
    case ButtonVariant::Solid:
      // Stronger than the hover filter: a step 12 lightness of 0.2 gives about 0.26 on hover, 0.29
      // here and 0.32 when selected. Without high contrast, step 10 is darkened instead, for
      // example from 0.5 to 0.46.
      set_background(s, p.high_contrast ? contrast_filter(P.solid.step(12), 1.2f, 0.82f, 1.16f)
                                        : scaled(P.solid.step(10), 1.1f, 0.92f));
      break;
    case ButtonVariant::Soft: set_background(s, P.alpha.step(5)); break;
    case ButtonVariant::Surface:
      set_background(s, P.alpha.step(3));
      s.box_shadow = std::vector<BoxShadow>{ring(P.alpha.step(8))};
      break;
    case ButtonVariant::Outline: set_background(s, P.alpha.step(3)); break;
    case ButtonVariant::Ghost: set_background(s, P.alpha.step(4)); break;
    default: break;
  }
  return s;
}

// Goes one notch beyond the pressed style. Soft, for instance, climbs through alpha steps 3, 4, 5
// and 6 for rest, hover, press and selection. Keep that order when changing a step, or two states
// become hard to tell apart.
StyleRefinement radix_button_selected_style(StyleRefinement s, const ButtonProps& p, bool disabled, const Theme& t) {
  if (disabled) return s;
  const RadixPalette& P = accent(p, t);
  switch (p.variant) {
    case ButtonVariant::Classic:
    case ButtonVariant::Solid:
      set_background(s, p.high_contrast ? contrast_filter(P.solid.step(12), 1.25f, 0.78f, 1.2f)
                                        : scaled(P.solid.step(10), 1.15f, 0.88f));
      break;
    case ButtonVariant::Soft: set_background(s, P.alpha.step(6)); break;
    case ButtonVariant::Surface:
      set_background(s, P.alpha.step(4));
      s.box_shadow = std::vector<BoxShadow>{ring(P.alpha.step(8))};
      break;
    case ButtonVariant::Outline: set_background(s, P.alpha.step(4)); break;
    case ButtonVariant::Ghost: set_background(s, P.alpha.step(5)); break;
    default: break;
  }
  return s;
}

StyleRefinement radix_focus_ring(StyleRefinement s, RadixColor color, ColorIntent intent, bool use_gray,
                                 const Theme& t) {
  // With use_gray set, color and intent are ignored.
  const RadixPalette& P = use_gray ? gray(t) : t.radix.palette(color, intent);
  s.outline_width = AbsoluteLength(px(2));
  s.outline_color = P.alpha.step(8);
  const AbsoluteLength zero(px(0));
  s.border_widths = {zero, zero, zero, zero};
  // Drops any shadows already in the refinement, so ring lines do not show next to the outline.
  s.box_shadow = std::vector<BoxShadow>{};
  return s;
}

StyleRefinement radix_button_focus_style(StyleRefinement s, const ButtonProps& p, bool disabled, const Theme& t) {
  if (disabled) return s;
  s = radix_focus_ring(std::move(s), p.color, p.intent, false, t);
  // The ring helper leaves the offset open, so it is chosen here. Filled buttons get a 2 px gap
  // between edge and outline; the other boxed variants pull it 1 px inwards, over their edge;
  // links keep the offset they came with.
  if (solid_fill(p.variant)) {
    s.outline_offset = AbsoluteLength(px(2));
  } else if (!props::is_link(p.variant)) {
    s.outline_offset = AbsoluteLength(px(-1));
  }
  return s;
}

namespace {
ButtonProps look_of(const Button& b) {
  ButtonProps p = props::props(b);
  // Whether the button is icon-only is asked of the button itself, and the answer overwrites the
  // flag stored in its props.
  p.icon_only = headless::components::button::xstate::is_icon_button(b);
  return p;
}
}  // namespace

StyleRefinement radix_button_base_style(StyleRefinement s, const Button& b, const Theme& t) {
  return radix_button_base_style(std::move(s), look_of(b), b.disabled, t);
}
StyleRefinement radix_button_focus_style(StyleRefinement s, const Button& b, const Theme& t) {
  return radix_button_focus_style(std::move(s), look_of(b), b.disabled, t);
}

Button radix_button_style(Button b, const Theme& t) {
  using headless::components::button::refiner;
  // Props and the disabled flag must be read before the button is moved from below.
  const ButtonProps p = look_of(b);
  const bool off = b.disabled;
  // Each list gets one refinement, computed now: the Theme is not read again at fold time.
  auto lay = [](StyleRefinement r) {
    // The callback owns its copy of the refinement and only reads it, so it can run repeatedly and
    // may outlive both the Theme and this call.
    return refiner([r = std::move(r)](StyleRefinement in) {
      in.refine(r);
      return in;
    });
  };
  return std::move(b)
      .with_base_style(lay(radix_button_base_style({}, p, off, t)))
      .with_hover_style(lay(radix_button_hover_style({}, p, off, t)))
      .with_active_style(lay(radix_button_active_style({}, p, off, t)))
      .with_selected_style(lay(radix_button_selected_style({}, p, off, t)))
      .with_focus_style(lay(radix_button_focus_style({}, p, off, t)));
}

Button radix_button_icon(Button b, radix_colors::RadixIcon icon) {
  return std::move(b).child(radix_colors::radix_icon_svg(icon));
}

}  // namespace radix_themes::components::button::button_style

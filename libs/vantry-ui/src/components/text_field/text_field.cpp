// TextField: the two looks (sizes, radius, variant colours, focus ring) and the hand-over to
// the unstyled field.
#include "vantry-ui/components/text_field/text_field.h"

#include <limits>

#include "headless/components/text_field/text_field.h"
#include "theme/theme_global.h"
#include "xstd/fatal.h"

namespace vantry_ui::components::text_field::text_field {

namespace {

using davi::color::Hsla;
using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::style::StyleRefinement;
using theme::ColorIntent;
using theme::ColorScale;
using theme::RadiusSize;
using theme::Theme;
using theme::ThemeVariant;

// The enumerator's value serves as an array position, so the sizes must stay numbered 0 to 3 in
// the order of the four-entry tables below.
std::size_t index(ButtonSize s) { return static_cast<std::size_t>(s); }

// Space steps by their unscaled value: 4, 8, 12, 16, 24, 32, 40, 48, 64.
float space(const Theme& t, int unscaled) {
  // A position in this table is also the position in t.space, so the two must keep the same order.
  // Asking for 24 matches position 4 and returns t.space[4], the theme's own value for that step.
  static constexpr int kSteps[] = {4, 8, 12, 16, 24, 32, 40, 48, 64};
  for (std::size_t i = 0; i < 9; ++i)
    if (kSteps[i] == unscaled) return t.space[i];
  // There is no rounding to the nearest step: a number that is not in the table stops the program
  // here.
  xstd::fatal("no such space step");
}

// Resolves the theme default first, then the two kinds that need no factor (Full, and Custom
// outside Shadow UI), and last multiplies a base radius by a factor. That order matters, because
// the switch would count Full as factor 1.
float corner_radius(const Theme& t, ButtonRadius r, ButtonSize size) {
  RadiusSize kind = r.kind;
  float custom = r.custom_px;
  // Kind and custom value are replaced together, so a custom_px that came in with FromTheme is
  // ignored.
  if (kind == RadiusSize::FromTheme) {
    kind = t.radius_size;
    custom = t.custom_radius;
  }
  const bool shadow = t.variant == ThemeVariant::ShadowUI;
  // The largest float stands for fully round and does not depend on the size or the base radii.
  if (kind == RadiusSize::Full) return std::numeric_limits<float>::max();
  // A custom radius is used as given, with no factor. Under Shadow UI the number is dropped and
  // the base radius for the size is used instead.
  if (kind == RadiusSize::Custom && !shadow) return custom;
  float factor = 1.0f;
  switch (kind) {
    case RadiusSize::None: factor = 0; break;
    case RadiusSize::Small: factor = shadow ? 0.5f : 0.75f; break;
    case RadiusSize::Large: factor = shadow ? 2.0f : 1.5f; break;
    default: break;  // Medium, and Custom under Shadow UI, count as 1
  }
  // Outside Shadow UI the size plays no part: with the 4 px base, Large gives 1.5 * 4 = 6 px for
  // all four sizes.
  if (!shadow) return factor * t.radii[1];  // the 4 px base
  // 6 px for the two small sizes, 8 px for Size3, 12 px for Size4.
  static constexpr std::size_t kStep[] = {2, 2, 3, 4};
  // Size3 reads kStep[2] = 3, the 8 px radius, so Large gives 2 * 8 = 16 px and Small gives 0.5 *
  // 8 = 4 px.
  return factor * t.radii[kStep[index(size)]];
}

void all_corners(StyleRefinement& s, float r) {
  const AbsoluteLength l(px(r));
  s.corner_radii = {l, l, l, l};
}

}  // namespace

// Works out the whole look from its arguments alone and changes no field, so render can call it
// with the theme of the moment. The scales are picked per kit first, then the box, then the
// variant colours, and last the focus, muted, placeholder and selection parts.
TextFieldLook text_field_look(const Theme& t, ButtonRadius radius, ButtonSize size, TextFieldVariant variant,
                              ColorIntent intent, theme::RadixColor color, bool disabled) {
  const bool shadow = t.variant == ThemeVariant::ShadowUI;
  const theme::PolychromyTheme& poly = t.active_polychromy();
  const theme::RadixPalette& gray = t.radix.gray_palette();
  // The field scale: a Radix palette by colour or intent, or the polychromy's intent scales.
  const theme::RadixPalette& field = t.radix.palette(color, intent);
  // Under Shadow UI only the intent picks the field colours; the color argument matters for the
  // Radix palette alone.
  const ColorScale& field_solid = shadow ? poly.intent_scale(intent) : field.solid;
  // The explicit return type makes the lambda hand back a reference to the theme's scale; a
  // deduced one would copy the scale. Muted leaves the switch and shares the final return, so an
  // intent without a case also gets the muted scale.
  const ColorScale& field_alpha = [&]() -> const ColorScale& {
    if (!shadow) return field.alpha;
    switch (intent) {
      case ColorIntent::Primary: return poly.primary_alpha_scale;
      case ColorIntent::Secondary: return poly.secondary_alpha_scale;
      case ColorIntent::Link: return poly.link_alpha_scale;
      case ColorIntent::Success: return poly.success_alpha_scale;
      case ColorIntent::Warning: return poly.warning_alpha_scale;
      case ColorIntent::Danger: return poly.danger_alpha_scale;
      case ColorIntent::Muted: break;
    }
    return poly.muted_alpha_scale;
  }();
  const ColorScale& gray_alpha = shadow ? poly.gray_alpha_scale : gray.alpha;
  const Hsla gray_step3 = shadow ? poly.gray_solid_scale.step(3) : gray.alpha.step(3);
  const Hsla plain_text = shadow ? poly.muted_solid_scale.step(12) : gray.solid.step(12);

  TextFieldLook look;
  StyleRefinement& s = look.base;
  const std::size_t i = index(size);
  static constexpr int kHeights[] = {16, 24, 32, 40};
  static constexpr int kPadding[] = {8, 8, 12, 12};
  // Shadow UI's smallest field is a quarter taller than the 16 step: 16 * 1.25 = 20 px where the
  // theme does not scale the step. The other sizes take the table height in both kits.
  const float height = (shadow && size == ButtonSize::Size1) ? space(t, 16) * 1.25f : space(t, kHeights[i]);
  s.display = davi::style::Display::Flex;
  s.align_items = davi::style::AlignItems::Center;
  s.size.width = Length(davi::geometry::relative(1.0f));
  s.size.height = Length(davi::geometry::relative(1.0f));
  // Equal minimum and maximum pin the height, so the full relative height set above cannot stretch
  // the field past it.
  s.min_size.height = Length(DefiniteLength(px(height)));
  s.max_size.height = Length(DefiniteLength(px(height)));
  s.padding.left = DefiniteLength(px(space(t, kPadding[i])));
  s.padding.right = DefiniteLength(px(space(t, kPadding[i])));
  all_corners(s, corner_radius(t, radius, size));
  if (shadow) s.corner_superellipse = 0.5f;
  s.text.font_size = AbsoluteLength(px(t.font_sizes[i]));
  // Line heights are read one position further on than font sizes: Size1 takes font_sizes[0] with
  // line_heights[1], and Size4 needs line_heights[4] to exist.
  s.text.line_height = DefiniteLength(px(t.line_heights[i + 1]));

  Hsla text = plain_text;
  // Disabled is tested before the variant, so all four variants share one gray look when disabled.
  // The empty list states that there is no shadow, where leaving it unset would state nothing.
  if (disabled) {
    s.background = davi::style::Background(gray_step3);
    s.box_shadow = std::vector<davi::style::BoxShadow>{};
    text = gray_alpha.step(6);
  } else {
    const Hsla surface = theme::radix_surface_color(t.dark);
    switch (variant) {
      case TextFieldVariant::Classic:
        s.background = davi::style::Background(surface);
        s.box_shadow = (shadow ? poly.shadows() : t.radix.shadows())[0];
        break;
      case TextFieldVariant::Surface: {
        // The Surface border is a 1 px inset shadow and not a real border, so it takes no room
        // from the content.
        davi::style::BoxShadow ring;
        ring.color = shadow ? poly.muted_alpha_scale.step(5) : gray.alpha.step(7);
        ring.spread_radius = px(1);
        ring.inset = true;
        s.box_shadow = std::vector<davi::style::BoxShadow>{ring};
        s.background = davi::style::Background(surface);
        break;
      }
      case TextFieldVariant::Soft:
        s.background = davi::style::Background(field_alpha.step(3));
        text = field_solid.step(12);
        break;
      // Ghost sets neither background nor shadow and keeps the plain text colour.
      case TextFieldVariant::Ghost: break;
    }
  }
  s.text.color = text;

  // While focused the ring replaces the variant's border and shadows.
  look.focus.outline_width = AbsoluteLength(px(2));
  // A disabled field gets a gray outline in place of the one in its field colour.
  look.focus.outline_color = disabled ? gray_alpha.step(8) : field_alpha.step(8);
  look.focus.border_widths = {AbsoluteLength(px(0)), AbsoluteLength(px(0)), AbsoluteLength(px(0)), AbsoluteLength(px(0))};
  look.focus.box_shadow = std::vector<davi::style::BoxShadow>{};

  look.muted.text.color = gray_alpha.step(9);
  look.muted.background = davi::style::Background(gray_step3);

  // The placeholder starts from the variant's normal text colour, not from the text variable, so
  // disabling the field does not change it. Assigning the alpha replaces the one the scale had.
  Hsla faded = variant == TextFieldVariant::Soft ? field_solid.step(12) : plain_text;
  faded.a = 0.6f;
  look.placeholder.text.color = faded;

  // Under Shadow UI the selection colour is left as TextFieldLook initialises it.
  if (!shadow) look.selection_color = field_alpha.step(5);
  return look;
}

// The id comes from the source position, so fields made by one line, as in a loop, get equal ids.
// The constructor below takes an explicit id for such cases.
TextField::TextField(std::source_location where) {
  base_.interactivity.element_id =
      davi::window::ElementId::code_location(where);
}

TextField::TextField(davi::window::ElementId id) { base_.interactivity.element_id = std::move(id); }

// Consumes the field: its props, interactivity and renderer are moved into the unstyled field,
// with the look attached as lists of refiners. The theme is read here, so the look follows the
// theme in force at render time and not at construction.
davi::element::AnyElement TextField::render(davi::window::Window& window, davi::app::App& app) && {
  // A second call would work on members that were already moved from, so it stops the program.
  if (taken_) xstd::fatal("must call request_layout only once");
  taken_ = true;
  const Theme& t = theme::global_theme(app);
  TextFieldLook look = text_field_look(t, radius_, size_, variant_, intent_, color_, disabled_);

  // Wraps a refinement in a shared function that lays it over the style it receives; fields set in
  // it win. It is captured by value because look ends with this call while the functions live on
  // in the props.
  const auto refiner = [](StyleRefinement over) {
    return std::make_shared<const std::function<StyleRefinement(StyleRefinement)>>(
        [over = std::move(over)](StyleRefinement s) {
          s.refine(over);
          return s;
        });
  };
  TextInputProps props = std::move(input_);
  // Comes after the move of input_, so the interactivity built up on base_ replaces the one input_
  // carried.
  props.interactivity = std::move(base_.interactivity);
  // emplace starts a new list, so refinements already in input_ under these four names are dropped
  // and the look is the sole entry.
  props.style_refinements.emplace().push_back(refiner(std::move(look.base)));
  props.focus_style_refinements.emplace().push_back(refiner(std::move(look.focus)));
  props.placeholder_style_refinements.emplace().push_back(refiner(std::move(look.placeholder)));
  props.muted_style_refinements.emplace().push_back(refiner(std::move(look.muted)));
  props.selection_color = look.selection_color;
  // The disabled look is already in the base style; an empty disabled list keeps the unstyled
  // field from fading it further. A disabled field takes no key context and no editing actions.
  props.disabled = disabled_;
  // The OR keeps a read-only setting of the caller when the field is enabled.
  props.read_only = props.read_only || disabled_;
  if (disabled_) props.disabled_style_refinements.emplace();
  (void)window;
  return davi::element::into_any_element(
      headless::components::text_field::TextField(std::move(props), std::move(renderer_)));
}

// Sets only an upper limit: 32 rems, which is 512 px at a 16 px rem. The field is taken and
// returned by value, so the caller must use the result.
TextField text_field_max_width(TextField field) {
  field.base().style().max_size.width = Length(DefiniteLength(davi::geometry::rems(32)));
  return field;
}

davi::components::Div& text_field_base_element(TextField& field) { return field.base(); }

davi::components::Div div_child_text_field(davi::components::Div div, TextField field) {
  return std::move(div).child(std::move(field));
}

}  // namespace vantry_ui::components::text_field::text_field

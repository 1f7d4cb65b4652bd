#pragma once
// The Button properties both looks read: variant, size, radius, colour role and the two look
// flags. The unstyled Button stores them as its look selectors; these functions are the one
// encoding of that storage, so every kit reads and writes them the same way.
//
//   slot           holds                             unset reads as
//   selectors[0]   ButtonVariant                     Solid
//   selectors[1]   ButtonSize                        Size3
//   selectors[2]   ButtonRadius kind                 Medium
//   selectors[3]   ColorIntent                       Muted
//   selectors[4]   RadixColor                        None
//   length         ButtonRadius custom pixels        0
//   flags[0]       high contrast
//   flags[1]       icon only (see xstate::is_icon_button)

#include <cstdint>

#include "headless/components/button/button.h"
#include "theme/theme.h"

namespace radix_themes::components::button::props {

using theme::ColorIntent;
using theme::RadixColor;
using theme::RadiusSize;

// Where a Link button draws its underline.
enum class LinkUnderline : std::uint8_t { Always, Hover, Never };

// Link carries its underline rule: LinkAlways, LinkHover and LinkNever are the three Links.
enum class ButtonVariant : std::uint8_t {
  Classic, Solid, Soft, Surface, Outline, Ghost, LinkAlways, LinkHover, LinkNever,
};
constexpr ButtonVariant link_variant(LinkUnderline rule) noexcept {
  return static_cast<ButtonVariant>(static_cast<std::uint8_t>(ButtonVariant::LinkAlways) +
                                    static_cast<std::uint8_t>(rule));
}
constexpr bool is_link(ButtonVariant v) noexcept { return v >= ButtonVariant::LinkAlways; }
// The rule of a Link variant; Never for the others.
constexpr LinkUnderline link_underline(ButtonVariant v) noexcept {
  return is_link(v) ? static_cast<LinkUnderline>(static_cast<std::uint8_t>(v) -
                                                 static_cast<std::uint8_t>(ButtonVariant::LinkAlways))
                    : LinkUnderline::Never;
}

enum class ButtonSize : std::uint8_t { Size1, Size2, Size3, Size4 };
// 0 for Size1 up to 3 for Size4.
constexpr std::uint8_t size_index(ButtonSize s) noexcept { return static_cast<std::uint8_t>(s); }

// None, Small, Medium, Large, Full, Custom (with `custom_px`) or FromTheme (the Theme's own).
struct ButtonRadius {
  RadiusSize kind = RadiusSize::Medium;
  float custom_px = 0;

  static constexpr ButtonRadius custom(float px) noexcept { return {RadiusSize::Custom, px}; }
  friend constexpr bool operator==(const ButtonRadius&, const ButtonRadius&) = default;
};

struct ButtonProps {
  ButtonVariant variant = ButtonVariant::Solid;
  ButtonSize size = ButtonSize::Size3;
  ButtonRadius radius;
  ColorIntent intent = ColorIntent::Muted;
  RadixColor color = RadixColor::None;
  bool high_contrast = false;
  bool icon_only = false;  // the flag only; xstate::is_icon_button also counts a lone icon child

  friend bool operator==(const ButtonProps&, const ButtonProps&) = default;
};

using headless::components::button::Button;

// The properties stored in the Button's look, unset slots at their defaults; out-of-range
// bytes (never written by set_props) read as the defaults too.
ButtonProps props(const Button& button);
// Writes every property into the Button's look.
void set_props(Button& button, const ButtonProps& props);

ButtonVariant variant(const Button& button);
ButtonSize size(const Button& button);
ButtonRadius radius(const Button& button);
ColorIntent intent(const Button& button);
RadixColor color(const Button& button);
bool high_contrast(const Button& button);

void set_variant(Button& button, ButtonVariant value);
void set_size(Button& button, ButtonSize value);
void set_radius(Button& button, ButtonRadius value);
void set_intent(Button& button, ColorIntent value);
void set_color(Button& button, RadixColor value);
void set_high_contrast(Button& button, bool value);
void set_icon_only(Button& button, bool value);

}  // namespace radix_themes::components::button::props

namespace radix_themes {
using components::button::props::ButtonProps;
using components::button::props::ButtonRadius;
using components::button::props::ButtonSize;
using components::button::props::ButtonVariant;
using components::button::props::LinkUnderline;
}  // namespace radix_themes

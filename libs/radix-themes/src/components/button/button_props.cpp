/*
 * Packs the Button properties into the unstyled record's look slots as bytes and decodes them
 * again. The getters and setters go through one pair of helpers, and the whole-struct functions
 * are built on the same storage, so single and bulk access agree.
 */
#include "radix-themes/components/button/button_props.h"

namespace radix_themes::components::button::props {
namespace {

// The enumerator order is the storage layout: these values index the look's arrays directly, so
// reordering them changes what a stored slot means.
enum Slot : std::size_t { kVariant, kSize, kRadius, kIntent, kColor };
enum Flag : std::size_t { kHighContrast, kIconOnly };

// `last` is the highest byte accepted, so it must follow the enum when values are added. For the
// size slot, 1 reads as Size2, while 7 or an unset slot gives Size3.
template <typename E>
E read(const Button& b, Slot slot, E fallback, std::uint8_t last) {
  const auto& v = b.look.selectors[slot];
  return v && *v <= last ? static_cast<E>(*v) : fallback;
}

template <typename E>
void write(Button& b, Slot slot, E value) {
  b.look.selectors[slot] = static_cast<std::uint8_t>(value);
}

}  // namespace

ButtonVariant variant(const Button& b) {
  return read(b, kVariant, ButtonVariant::Solid, static_cast<std::uint8_t>(ButtonVariant::LinkNever));
}
ButtonSize size(const Button& b) { return read(b, kSize, ButtonSize::Size3, 3); }
ButtonRadius radius(const Button& b) {
  ButtonRadius r;
  r.kind = read(b, kRadius, RadiusSize::Medium, static_cast<std::uint8_t>(RadiusSize::FromTheme));
  // The pixels are read whatever the kind is; an unset length leaves them at 0.
  if (b.look.length) r.custom_px = b.look.length->value;
  return r;
}
ColorIntent intent(const Button& b) {
  return read(b, kIntent, ColorIntent::Muted, static_cast<std::uint8_t>(ColorIntent::Danger));
}
RadixColor color(const Button& b) {
  return read(b, kColor, RadixColor::None, static_cast<std::uint8_t>(RadixColor::None));
}
bool high_contrast(const Button& b) { return b.look.flags[kHighContrast]; }

ButtonProps props(const Button& b) {
  ButtonProps p;
  p.variant = variant(b);
  p.size = size(b);
  p.radius = radius(b);
  p.intent = intent(b);
  p.color = color(b);
  p.high_contrast = b.look.flags[kHighContrast];
  p.icon_only = b.look.flags[kIconOnly];
  return p;
}

void set_variant(Button& b, ButtonVariant v) { write(b, kVariant, v); }
void set_size(Button& b, ButtonSize v) { write(b, kSize, v); }
// The length is written for every kind, so going from custom(6) to a default radius also resets
// the stored pixels to 0.
void set_radius(Button& b, ButtonRadius v) {
  write(b, kRadius, v.kind);
  b.look.length = davi::geometry::AbsoluteLength(davi::geometry::Pixels(v.custom_px));
}
void set_intent(Button& b, ColorIntent v) { write(b, kIntent, v); }
void set_color(Button& b, RadixColor v) { write(b, kColor, v); }
void set_high_contrast(Button& b, bool v) { b.look.flags[kHighContrast] = v; }
void set_icon_only(Button& b, bool v) { b.look.flags[kIconOnly] = v; }

// Overwrites all slots, defaults included, so nothing set earlier on the Button shows through.
void set_props(Button& b, const ButtonProps& p) {
  set_variant(b, p.variant);
  set_size(b, p.size);
  set_radius(b, p.radius);
  set_intent(b, p.intent);
  set_color(b, p.color);
  set_high_contrast(b, p.high_contrast);
  set_icon_only(b, p.icon_only);
}

}  // namespace radix_themes::components::button::props

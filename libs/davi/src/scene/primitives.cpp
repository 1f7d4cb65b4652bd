/*
 * Builds the tagged fill records that shapes carry and gives uniform access to whichever record a
 * Primitive holds. The fill factories start from a default Fill, store the numeric Kind in
 * fill_type and write the members that go with it, so fill_type tells a reader which members
 * count. Converting a style::Background picks the factory from the alternative it holds, and the
 * Primitive accessors visit their record in the same way.
 */
#include "davi/scene/primitives.h"

namespace davi::scene {

Fill Fill::solid(Hsla color) {
  Fill fill;
  fill.fill_type = static_cast<std::uint32_t>(style::Background::Kind::Solid);
  fill.color = color;
  return fill;
}

Fill Fill::linear(const style::LinearGradient& gradient) {
  Fill fill;
  fill.fill_type = static_cast<std::uint32_t>(style::Background::Kind::LinearGradient);
  fill.linear_gradient = gradient;
  return fill;
}

Fill Fill::radial(const style::RadialGradient& gradient) {
  Fill fill;
  fill.fill_type = static_cast<std::uint32_t>(style::Background::Kind::RadialGradient);
  fill.radial_gradient = gradient;
  return fill;
}

Fill Fill::slash(Hsla color, float height) {
  Fill fill;
  fill.fill_type = static_cast<std::uint32_t>(style::Background::Kind::SlashPattern);
  fill.color = color;
  // The colour is kept twice, so code that reads just fill.color, such as the scene dump, finds it
  // without knowing the pattern.
  fill.slash_pattern = {color, height};
  return fill;
}

Fill Fill::checkerboard(Hsla color, float size) {
  Fill fill;
  fill.fill_type = static_cast<std::uint32_t>(style::Background::Kind::CheckerboardPattern);
  fill.color = color;
  fill.checkerboard_pattern = {color, size};
  return fill;
}

Fill Fill::from_background(const style::Background& background) {
  struct Visitor {
    Fill operator()(const Hsla& c) const { return solid(c); }
    Fill operator()(const style::LinearGradient& g) const { return linear(g); }
    Fill operator()(const style::RadialGradient& g) const { return radial(g); }
    Fill operator()(const style::SlashPattern& p) const { return slash(p.color, p.height); }
    Fill operator()(const style::CheckerboardPattern& p) const {
      return checkerboard(p.color, p.size);
    }
  };
  return std::visit(Visitor{}, background.value);
}

// Works on a copy and changes the solid, gradient and pattern colours alike without looking at
// fill_type. Both copies of a pattern's colour therefore stay equal.
Fill Fill::with_opacity(float factor) const {
  Fill out = *this;
  out.color = color.shift_alpha(factor);
  for (auto& stop : out.linear_gradient.color_stops) stop.color = stop.color.shift_alpha(factor);
  for (auto& stop : out.radial_gradient.color_stops) stop.color = stop.color.shift_alpha(factor);
  out.slash_pattern.color = slash_pattern.color.shift_alpha(factor);
  out.checkerboard_pattern.color = checkerboard_pattern.color.shift_alpha(factor);
  return out;
}

Path Path::starting_at(Point<ScaledPixels> start) {
  Path path;
  path.bounds = {start, {}};
  path.builder_start = start;
  path.builder_current = start;
  return path;
}

Bounds<ScaledPixels> Primitive::bounds() const noexcept {
  return std::visit(
      [](const auto& record) -> Bounds<ScaledPixels> {
        // A shadow answers with its element's box; Scene::insert_primitive culls and orders by
        // this result.
        if constexpr (std::is_same_v<std::decay_t<decltype(record)>, Shadow>) {
          return record.element_bounds;
        } else {
          return record.bounds;
        }
      },
      value_);
}

const ContentMask<ScaledPixels>& Primitive::content_mask() const noexcept {
  return std::visit([](const auto& record) -> const ContentMask<ScaledPixels>& {
    return record.content_mask;
  }, value_);
}

DrawOrder Primitive::order() const noexcept {
  return std::visit([](const auto& record) { return record.order; }, value_);
}

void Primitive::set_order(DrawOrder order) noexcept {
  std::visit([order](auto& record) { record.order = order; }, value_);
}

}  // namespace davi::scene

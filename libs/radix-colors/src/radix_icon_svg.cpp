/*
 * Builds icon elements by putting an icon's static path on a fresh Svg; the stateful form wraps
 * that same element.
 */
#include "radix-colors/radix_icon_svg.h"

#include <utility>

namespace radix_colors {

davi::components::svg::Svg radix_icon_svg(RadixIcon icon, std::source_location location) {
  davi::components::svg::Svg element = davi::components::svg::svg(location);
  element.path = xstd::SharedString::from_static(radix_icon_path(icon));
  return element;
}

davi::components::StatefulElement<davi::components::svg::Svg> set_radix_icon(RadixIcon icon,
                                                                              std::source_location location) {
  // The location is passed on explicitly; left to its default, it would name this line instead of
  // the caller's.
  return davi::components::StatefulElement<davi::components::svg::Svg>::from_element_with_id(
      radix_icon_svg(icon, location));
}

}  // namespace radix_colors

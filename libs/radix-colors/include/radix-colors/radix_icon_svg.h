#pragma once
// The icon element of the radix icon set: an Svg showing "radix-icons/<file>.svg" from the
// application's asset source. Nothing else of the element is set; size, colour and the rest are
// the caller's. Every call makes a new element.

#include <source_location>

#include "davi/components/svg.h"
#include "davi/components/stateful_element.h"
#include "radix-colors/radix_icon.h"

namespace radix_colors {

// An Svg whose asset path is the icon's static path; its errors name the caller's location.
davi::components::svg::Svg radix_icon_svg(RadixIcon icon,
                                          std::source_location location = std::source_location::current());
// The same element as a stateful element under the id its interactivity carries (none for a
// fresh one), ready to be given to a parent as a child.
davi::components::StatefulElement<davi::components::svg::Svg> set_radix_icon(
    RadixIcon icon, std::source_location location = std::source_location::current());

}  // namespace radix_colors

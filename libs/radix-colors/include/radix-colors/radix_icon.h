#pragma once
// The radix icon set: one value per SVG file under "radix-icons/", ordered by the icon's
// CamelCase name in byte order (so Check is 61 and Sun 303). The list is generated from the
// asset folder by scripts/gen/radix_colors.py.
//
// The paths are static texts chosen by index; nothing is built at run time. The icon element
// itself (an Svg with this asset path) belongs to the framework's element code.

#include <cstdint>
#include <string_view>

#include "radix-colors/radix_icons.inc"

namespace radix_colors {

#define RADIX_ICON_ENUMERATOR(name, path) name,
enum class RadixIcon : std::uint16_t { RADIX_ICONS(RADIX_ICON_ENUMERATOR) };
#undef RADIX_ICON_ENUMERATOR

#define RADIX_ICON_COUNT(name, path) +1
inline constexpr std::size_t kRadixIconCount = 0 RADIX_ICONS(RADIX_ICON_COUNT);
#undef RADIX_ICON_COUNT

// "radix-icons/" followed by the icon's file name, e.g. "radix-icons/chevron-down.svg".
std::string_view radix_icon_path(RadixIcon icon);

}  // namespace radix_colors

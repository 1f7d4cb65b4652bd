#pragma once
// The built-in Radix Colors palettes (version 3, sRGB): 31 named colours with a light, dark,
// light-alpha and dark-alpha scale each, plus the black and white alpha scales.
//
// The shared table is built from its hex texts by the first reader (any thread; concurrent
// first readers wait for the one build) and is never changed afterwards, so later reads take
// no lock. Readers address entries by position; names are for identification only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "color/color.h"

namespace radix_colors {

using color::ColorScale;

struct RadixColorEntry {
  std::string_view name;  // "Gray", "Mauve", ...
  ColorScale light;
  ColorScale dark;
  ColorScale light_alpha;
  ColorScale dark_alpha;
};

inline constexpr std::size_t kRadixColorCount = 31;

// Positions 0..5 are the grays, 6..30 the accents.
enum class RadixColorIndex : std::uint8_t {
  Gray, Mauve, Slate, Sage, Olive, Sand, Gold, Bronze, Brown, Yellow, Amber, Orange, Tomato, Red,
  Ruby, Crimson, Pink, Plum, Purple, Violet, Iris, Indigo, Blue, Cyan, Teal, Jade, Green, Grass,
  Lime, Mint, Sky,
};

struct RadixColorTable {
  std::array<RadixColorEntry, kRadixColorCount> entries;
  ColorScale black_alpha;
  ColorScale white_alpha;

  const RadixColorEntry& entry(RadixColorIndex index) const {
    return entries[static_cast<std::size_t>(index)];
  }
};

// Builds a complete table from the hex texts (1,512 parses). The shared table's initialiser.
RadixColorTable radix_color_palettes();

// The shared table, built on first use.
const RadixColorTable& radix_color_table();

}  // namespace radix_colors

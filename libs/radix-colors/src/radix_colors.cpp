/*
 * Turns static hex texts into the colour table and maps icons to their asset paths. The colour
 * table is parsed in one pass and then shared by reference, while icon paths are picked from a
 * constant array with no set-up step.
 */
#include "radix-colors/radix_colors.h"

#include "radix-colors/radix_icon.h"
#include "xstd/fatal.h"

namespace radix_colors {
namespace {

using ScaleTexts = std::array<std::string_view, 12>;

struct RadixColorTexts {
  std::string_view name;
  ScaleTexts light;
  ScaleTexts dark;
  ScaleTexts light_alpha;
  ScaleTexts dark_alpha;
};

#include "radix_color_table.inc"

// The build loop uses one index for both arrays, so a missing or extra row has to stop
// compilation.
static_assert(std::size(kRadixColorTexts) == kRadixColorCount);

// Expands the same list as the RadixIcon enum, which keeps each path at its enumerator's value.
#define RADIX_ICON_PATH(name, path) std::string_view(path),
constexpr std::string_view kRadixIconPaths[] = {RADIX_ICONS(RADIX_ICON_PATH)};
#undef RADIX_ICON_PATH

}  // namespace

RadixColorTable radix_color_palettes() {
  RadixColorTable table;
  for (std::size_t i = 0; i < kRadixColorCount; ++i) {
    const RadixColorTexts& texts = kRadixColorTexts[i];
    table.entries[i] = {texts.name, color::color_scale(texts.light),
                        color::color_scale(texts.dark), color::color_scale(texts.light_alpha),
                        color::color_scale(texts.dark_alpha)};
  }
  table.black_alpha = color::color_scale(kBlackAlphaTexts);
  table.white_alpha = color::color_scale(kWhiteAlphaTexts);
  return table;
}

const RadixColorTable& radix_color_table() {
  // A function-local static: its initialisation runs once, concurrent first callers wait.
  static const RadixColorTable table = radix_color_palettes();
  return table;
}

std::string_view radix_icon_path(RadixIcon icon) {
  const auto index = static_cast<std::size_t>(icon);
  // Checked before the array read, because a cast can give a RadixIcon any 16-bit value.
  XSTD_VERIFY(index < kRadixIconCount, "RadixIcon out of range");
  return kRadixIconPaths[index];
}

}  // namespace radix_colors

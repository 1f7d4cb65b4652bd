// FriBidi resolves the levels and reorders the line; mirroring and shaping stay with HarfBuzz.

#include "text/bidi.h"

#include <fribidi.h>

#include <numeric>

namespace davi_linux::text {

BidiLine resolve_bidi(std::span<const char32_t> text, BidiBase base) {
  const auto n = static_cast<FriBidiStrIndex>(text.size());
  const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  fribidi_get_bidi_types(chars, n, types.data());
  fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
  FriBidiParType direction = base == BidiBase::Ltr   ? FRIBIDI_PAR_LTR
                             : base == BidiBase::Rtl ? FRIBIDI_PAR_RTL
                                                     : FRIBIDI_PAR_ON;
  BidiLine line;
  line.visual.resize(text.size());
  std::iota(line.visual.begin(), line.visual.end(), std::size_t{0});
  line.levels.assign(text.size(), base == BidiBase::Rtl ? 1 : 0);
  line.removed.assign(text.size(), false);
  if (text.empty()) return line;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) == 0)
    return line;  // out of memory: the line stays in logical order
  line.paragraph_level = FRIBIDI_DIR_TO_LEVEL(direction);
  std::vector<FriBidiStrIndex> map(text.size());
  std::iota(map.begin(), map.end(), FriBidiStrIndex{0});
  // No flags: non-spacing marks stay where the algorithm puts them (rule L3 is not applied).
  if (fribidi_reorder_line(0, types.data(), n, 0, direction, levels.data(), nullptr, map.data()) == 0)
    return line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    line.levels[i] = static_cast<std::uint8_t>(levels[i]);
    line.visual[i] = static_cast<std::size_t>(map[i]);
    line.removed[i] = FRIBIDI_IS_EXPLICIT_OR_BN(types[i]);
  }
  return line;
}

}  // namespace davi_linux::text

#pragma once
// The embedded math font and body font, loaded once for the whole test program.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "xtypst/math_font.h"
#include "xtypst/typst_manager.h"

namespace xtypst::testing {

inline std::shared_ptr<const std::vector<std::uint8_t>> font_bytes(const std::string& relative) {
  std::ifstream in(std::string(VANTRY_FONTS_DIR) + "/" + relative, std::ios::binary);
  return std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                     std::istreambuf_iterator<char>());
}

inline const std::shared_ptr<const std::vector<std::uint8_t>>& math_font_bytes() {
  static const auto bytes = font_bytes("latin-modern-math/latinmodern-math.otf");
  return bytes;
}

inline std::shared_ptr<const MathFont> math_font() {
  static const auto font = MathFont::load(math_font_bytes()).value();
  return font;
}

// The body font, in which \text is set.
inline std::shared_ptr<const MathFont> text_font() {
  static const auto font =
      MathFont::load(font_bytes("ibm-plex-sans/IBMPlexSans-Regular.ttf")).value();
  return font;
}

// A manager of the math font alone (\text in the math font, as the oracle sets it).
inline typst_manager::TypstManager math_only_manager() {
  std::vector<typst_manager::FontSource> fonts;
  fonts.push_back({"Latin Modern Math", math_font_bytes(), 0});
  return typst_manager::TypstManager(std::move(fonts), "Latin Modern Math");
}

}  // namespace xtypst::testing

#pragma once
// The Unicode bidirectional algorithm (GNU FriBidi) over one line: embedding levels after the
// line rules (trailing white space back to the paragraph level) and the visual order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace davi_linux::text {

enum class BidiBase : std::uint8_t { Ltr, Rtl, Auto };

struct BidiLine {
  std::vector<std::uint8_t> levels;  // per character; odd reads right to left
  std::vector<std::size_t> visual;   // character indices, left to right on screen
  std::uint8_t paragraph_level = 0;
  // Characters the algorithm removes (explicit embeddings and boundary neutrals): they keep a
  // level but have no place of their own in reading.
  std::vector<bool> removed;
};

BidiLine resolve_bidi(std::span<const char32_t> text, BidiBase base);

}  // namespace davi_linux::text

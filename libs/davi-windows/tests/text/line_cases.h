#pragma once
// Lines and glyphs both platform text systems are held to: the FreeType system on Linux and the
// DirectWrite system under wine read this one table, so what one answers is what the other must.
//
// Each line is laid out in IBM Plex Sans (added from bytes) at 16 px. Characters Plex lacks come
// from the font's own fallback families (the system's own fallback differs between systems and,
// under wine, finds nothing).

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "davi/text_system/line_layout.h"

namespace text_cases {

inline constexpr std::string_view kFamily = "IBM Plex Sans";
inline const std::vector<std::string> kFallbacks = {"WenQuanYi Micro Hei", "Noto Color Emoji", "DejaVu Sans"};
inline constexpr float kSize = 16;

struct Run {
  std::uint64_t start = 0;  // bytes
  std::uint64_t len = 0;
  std::string family;
  int glyphs = -1;  // -1: the systems' shapers may differ here
  friend bool operator==(const Run&, const Run&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Run& run) {
    return out << "[" << run.start << "+" << run.len << " " << run.family << " " << run.glyphs << " glyphs]";
  }
};

struct LineCase {
  std::string name;
  std::string text;
  std::vector<Run> runs;        // in visual order
  std::string linux_only = {};  // why DirectWrite splits the line otherwise, when it does
};

inline const std::vector<LineCase>& line_cases() {
  static const std::vector<LineCase> cases = {
      {"latin", "Hello, world", {{0, 12, "IBM Plex Sans", 12}}},
      {"cjk", "Hello 世界", {{0, 6, "IBM Plex Sans", 6}, {6, 6, "WenQuanYi Micro Hei", 2}}},
      {"emoji", "a 😀 b", {{0, 2, "IBM Plex Sans", 2}, {2, 4, "Noto Color Emoji", 1}, {6, 2, "IBM Plex Sans", 2}}},
      {"hebrew", "שלום", {{0, 8, "DejaVu Sans", 4}}},
      {"hebrew words",
       "שלום עולם",
       {{0, 17, "DejaVu Sans", 9}},
       "DirectWrite's fallback leaves a space between fallback words in the base font"},
      {"mixed",
       "Hi 世界 😀 שלום",
       {{0, 3, "IBM Plex Sans", 3},
        {3, 6, "WenQuanYi Micro Hei", 2},
        {9, 1, "IBM Plex Sans", 1},
        {10, 4, "Noto Color Emoji", 1},
        {14, 1, "IBM Plex Sans", 1},
        {15, 8, "DejaVu Sans", 4}},
       "DirectWrite's fallback gives a space after fallback words to their face"},
      {"mixed, unspaced",
       "Hi世界😀שלום",
       {{0, 2, "IBM Plex Sans", 2},
        {2, 6, "WenQuanYi Micro Hei", 2},
        {8, 4, "Noto Color Emoji", 1},
        {12, 8, "DejaVu Sans", 4}}},
  };
  return cases;
}

// The runs of a laid-out line as the table writes them; `family_of` names a FontId's family.
template <typename FamilyOf>
std::vector<Run> runs_of(const davi::text_system::Line& line, FamilyOf&& family_of) {
  std::vector<Run> runs;
  for (const auto& item : line.items) {
    const auto& run = std::get<davi::text_system::GlyphRun>(item);
    runs.push_back({run.utf8_start, run.utf8_len, family_of(run.font_id), static_cast<int>(run.glyphs.size())});
  }
  return runs;
}

// Glyph ink: the box of pixels with any coverage, relative to the pen on the baseline (y down).
struct Ink {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Ink&, const Ink&) = default;
};

struct GlyphCase {
  std::string family;
  char32_t character;
  float size;
  Ink ink;  // as FreeType draws it
};

inline const std::vector<GlyphCase>& glyph_cases() {
  static const std::vector<GlyphCase> cases = {
      {"IBM Plex Sans", U'A', 16, {0, -12, 10, 0}},
      {"IBM Plex Sans", U'g', 24, {1, -15, 13, 6}},
      {"Lilex", U'@', 20, {1, -15, 11, 3}},
  };
  return cases;
}

// The ink of a one-byte-per-pixel coverage bitmap placed at `origin_x`, `origin_y`.
inline Ink ink_of(const std::vector<std::uint8_t>& coverage, int origin_x, int origin_y, int width, int height) {
  Ink ink{width, height, -1, -1};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] > 0) {
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x + 1);
        ink.bottom = std::max(ink.bottom, y + 1);
      }
  return {ink.left + origin_x, ink.top + origin_y, ink.right + origin_x, ink.bottom + origin_y};
}

}  // namespace text_cases

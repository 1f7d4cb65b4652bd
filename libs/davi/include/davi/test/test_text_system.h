#pragma once
// A text system with fixed metrics, so layout results are known numbers:
//
//   every font resolves (a new FontId per distinct Font, from 0), unless its family was marked
//   missing; units per em 1000, ascent 750, descent -250 (font units);
//   every character is one glyph whose id is its code point, advance half an em;
//   a line is measured with its first run: every glyph run carries that run's font size, line
//   height, and ascent and descent of 0.75 and 0.25 of its font size, in pixels, while each run
//   advances by its own size; no runs give an empty line;
//   glyph raster bounds: half an em wide and an em high at font size × scale factor, whole
//   pixels rounded up, top at minus the ascent; the space glyph is empty;
//   rasterised glyphs are filled with 0xFF, one byte per texel.
// Callable from any thread.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "davi/platform/text_system.h"

namespace davi::test {

class TestTextSystem final : public platform::PlatformTextSystem {
 public:
  static constexpr std::uint32_t kUnitsPerEm = 1000;
  static constexpr float kAdvanceEm = 0.5f;
  static constexpr float kAscentEm = 0.75f;
  static constexpr float kDescentEm = 0.25f;
  // Glyph bitmaps beyond this many texels per side are refused.
  static constexpr std::int32_t kMaxGlyphTexels = 4096;

  xstd::Result<void> add_fonts(std::vector<platform::Bytes> fonts) override;
  std::vector<std::string> font_family_names() override;
  xstd::Result<platform::FontId> font_id(const platform::Font& font) override;
  platform::FontMetrics font_metrics(platform::FontId font) override;
  xstd::Result<geometry::Bounds<float>> glyph_typographic_bounds(platform::FontId font,
                                                                 platform::GlyphId glyph) override;
  xstd::Result<geometry::Size<float>> glyph_advance(platform::FontId font, platform::GlyphId glyph) override;
  std::optional<platform::GlyphId> glyph_for_char(platform::FontId font, char32_t character) override;
  xstd::Result<geometry::Bounds<geometry::DevicePixels>> glyph_raster_bounds(
      const platform::RenderGlyphParams& params) override;
  xstd::Result<platform::RasterizedGlyph> rasterize_glyph(
      const platform::RenderGlyphParams& params, geometry::Bounds<geometry::DevicePixels> bounds) override;
  platform::TextRenderingMode recommended_rendering_mode() override;
  platform::Line layout_line(std::string_view text, std::span<const platform::LineLayoutRun> runs) override;

  // [Test controls]
  // Fonts of this family fail to resolve ("Failed to select font: " and the font's family).
  void mark_family_missing(std::string family);
  std::size_t fonts_added() const;
  // The font an id was given for.
  std::optional<platform::Font> font_of(platform::FontId id) const;
  std::size_t rasterize_calls() const;
  // How many lines were shaped: calls of layout_line.
  std::size_t layout_line_calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::Font> fonts_;  // index = FontId
  std::vector<std::string> missing_families_;
  std::size_t fonts_added_ = 0;
  std::size_t rasterize_calls_ = 0;
  std::size_t layout_line_calls_ = 0;
};

}  // namespace davi::test

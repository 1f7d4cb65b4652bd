#pragma once
// FreeTypeTextSystem: the Linux PlatformTextSystem. Fonts come from bytes the application adds
// (searched first) and from fontconfig's system fonts; shaping is HarfBuzz's, glyph bitmaps are
// FreeType's.
//
// Observable behaviour shared with the Windows layer:
//   - family aliases: ".SystemUIFont" → the system UI family (fontconfig's "sans-serif" choice),
//     ".VantrySans" / "Vantry Plex Sans" → "IBM Plex Sans", ".VantryMono" / "Vantry Plex Mono"
//     → "Lilex"; exact, case-sensitive;
//   - a non-empty feature list gets "liga", "clig" and "calt" appended, each on unless listed with
//     value 0; feature names shorter than four bytes are padded with spaces, empty ones dropped;
//   - a NaN weight reads as 400 (so it cannot defeat the resolution cache);
//   - characters the run's face lacks are drawn with a fallback face (the Font's own fallback
//     families, then fontconfig's choice), which gets a FontId of its own;
//   - every glyph run of a line carries the first run's size, line height, ascent and descent;
//   - glyph positions use unhinted advances; bitmaps: 1 byte of coverage (monochrome), R, G, B, 0
//     (subpixel) or B, G, R, A with straight alpha (colour emoji).
// Bidirectional text, simplified for a left-to-right line: right-to-left script, with the numbers
// and neutrals between its characters, is shaped right to left (numbers still read left to right),
// and consecutive right-to-left stretches are placed in reverse order, across faces and runs; no
// embedding levels or explicit direction marks.
// Callable from any thread. Lines are laid out in parallel; a line that needs a fallback face not
// yet known holds the other threads back briefly while it adds the face.

#include <memory>
#include <string>

#include "davi/platform/text_system.h"

namespace davi_linux::text {

class FreeTypeTextSystem final : public davi::platform::PlatformTextSystem {
 public:
  // Texts longer than this lay out as the empty line.
  static constexpr std::size_t kMaxLineBytes = 1u << 20;
  // Glyph bitmaps beyond this many texels per side are refused.
  static constexpr std::int32_t kMaxGlyphTexels = 4096;
  // Font buffers beyond this size are refused.
  static constexpr std::size_t kMaxFontBytes = std::size_t{256} << 20;
  // Faces read from one font collection at most.
  static constexpr long kMaxFacesPerFont = 256;

  static xstd::Result<std::shared_ptr<FreeTypeTextSystem>> create();
  ~FreeTypeTextSystem() override;

  xstd::Result<void> add_fonts(std::vector<davi::platform::Bytes> fonts) override;
  std::vector<std::string> font_family_names() override;
  xstd::Result<davi::platform::FontId> font_id(const davi::platform::Font& font) override;
  davi::platform::FontMetrics font_metrics(davi::platform::FontId font) override;
  xstd::Result<davi::geometry::Bounds<float>> glyph_typographic_bounds(
      davi::platform::FontId font, davi::platform::GlyphId glyph) override;
  xstd::Result<davi::geometry::Size<float>> glyph_advance(davi::platform::FontId font,
                                                          davi::platform::GlyphId glyph) override;
  std::optional<davi::platform::GlyphId> glyph_for_char(davi::platform::FontId font,
                                                        char32_t character) override;
  xstd::Result<davi::geometry::Bounds<davi::geometry::DevicePixels>> glyph_raster_bounds(
      const davi::platform::RenderGlyphParams& params) override;
  xstd::Result<davi::platform::RasterizedGlyph> rasterize_glyph(
      const davi::platform::RenderGlyphParams& params,
      davi::geometry::Bounds<davi::geometry::DevicePixels> raster_bounds) override;
  davi::platform::TextRenderingMode recommended_rendering_mode() override;
  davi::platform::Line layout_line(std::string_view text,
                                   std::span<const davi::platform::LineLayoutRun> runs) override;

  // The family a FontId resolved to (after alias mapping); empty for an unknown id.
  std::string family_name(davi::platform::FontId font);
  // The family ".SystemUIFont" stands for.
  const std::string& system_ui_font_name() const;

  struct State;

 private:
  explicit FreeTypeTextSystem(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace davi_linux::text

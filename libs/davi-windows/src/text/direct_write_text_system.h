#pragma once
// DirectWriteTextSystem: the Windows PlatformTextSystem. Fonts come from bytes the application
// adds (searched first) and from the system's collection; shaping, fallback and bidi are
// DirectWrite's; glyph bitmaps come from DirectWrite's glyph-run analysis, colour (COLR) glyphs
// are composited layer by layer on the GPU.
//
// Observable behaviour shared with the Linux text system:
//   - family aliases: ".SystemUIFont" → the system's icon-title font, ".VantrySans" / "Vantry Plex
//     Sans" → "IBM Plex Sans", ".VantryMono" / "Vantry Plex Mono" → "Lilex"; exact, case-sensitive;
//   - a non-empty feature list gets "liga", "clig" and "calt" appended, each on unless listed with
//     value 0; feature names shorter than four bytes are padded with spaces, empty ones dropped;
//   - a NaN weight reads as 400 (so it cannot defeat the resolution cache);
//   - characters the run's face lacks are drawn with a fallback face (the Font's own fallback
//     families, then the system's), which gets a FontId of its own;
//   - every glyph run of a line carries the first run's size, line height, ascent and descent;
//   - glyphs of a right-to-left run are listed in visual order, left to right;
//   - bitmaps: 1 byte of coverage (monochrome), R, G, B, 0 (subpixel) or B, G, R, A with straight
//     alpha (colour emoji).
//
// Callable from any thread. One reader-writer lock: metric queries, name listing and rasterising
// share it; add_fonts, layout_line (drawing a layout may add fallback faces) and the GPU-state
// rebuild hold it alone; font_id reads the cache shared and searches alone.

#include "win32.h"

#include <d3d11.h>

#include <memory>
#include <string>

#include "davi/platform/text_system.h"
#include "xstd/result.h"

namespace davi_windows::text {

class DirectWriteTextSystem final : public davi::platform::PlatformTextSystem {
 public:
  // Texts longer than this many UTF-16 units lay out as the empty line (DirectWrite's lengths are
  // 32-bit; a line of this size is no line of a reader anyway).
  static constexpr std::size_t kMaxLineUnits = std::size_t{1} << 20;
  // Glyph bitmaps beyond this many texels per side are refused.
  static constexpr std::int32_t kMaxGlyphTexels = 4096;

  // Over the platform's GPU device and immediate context (kept for colour glyphs).
  static xstd::Result<std::shared_ptr<DirectWriteTextSystem>> create(ID3D11Device* device,
                                                                     ID3D11DeviceContext* context);
  ~DirectWriteTextSystem() override;
  DirectWriteTextSystem(const DirectWriteTextSystem&) = delete;
  DirectWriteTextSystem& operator=(const DirectWriteTextSystem&) = delete;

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

  // After a GPU device loss (the vsync thread): rebuilds the colour-glyph GPU state over the new
  // device and context, under the write lock. On failure the old state stays.
  xstd::Result<void> handle_gpu_lost(ID3D11Device* device, ID3D11DeviceContext* context);

  // The family a FontId resolved to (after alias mapping); empty for an unknown id.
  std::string family_name(davi::platform::FontId font);
  // The family ".SystemUIFont" stands for.
  const std::string& system_ui_font_name() const;
  // The device the colour-glyph GPU state is built over.
  ID3D11Device* gpu_device();

  struct State;

 private:
  explicit DirectWriteTextSystem(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace davi_windows::text

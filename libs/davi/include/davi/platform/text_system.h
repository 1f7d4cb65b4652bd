#pragma once
// PlatformTextSystem: fonts, metrics, glyph rasterisation and line layout of the platform.
// A shared handle callable from any thread; every FontId passed in came from `font_id` of the
// same object.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "davi/geometry.h"
#include "davi/platform/bytes.h"
#include "davi/scene/atlas.h"
#include "davi/text_system/font.h"
#include "davi/text_system/line_layout.h"
#include "xstd/result.h"

namespace davi::platform {

using geometry::DevicePixels;
using scene::RenderGlyphParams;
using text_system::Font;
using text_system::FontId;
using text_system::FontMetrics;
using text_system::GlyphId;
using text_system::Line;
using text_system::LineLayoutRun;
using text_system::TextRenderingMode;

// A rasterised glyph: its pixel size and the pixels (one byte per texel, four for colour glyphs).
struct RasterizedGlyph {
  geometry::Size<DevicePixels> size;
  std::vector<std::uint8_t> bytes;
};

class PlatformTextSystem {
 public:
  virtual ~PlatformTextSystem() = default;

  // Fonts added before a failure stay added.
  virtual xstd::Result<void> add_fonts(std::vector<Bytes> fonts) = 0;
  virtual std::vector<std::string> font_family_names() = 0;
  virtual xstd::Result<FontId> font_id(const Font& font) = 0;
  virtual FontMetrics font_metrics(FontId font) = 0;
  virtual xstd::Result<geometry::Bounds<float>> glyph_typographic_bounds(FontId font, GlyphId glyph) = 0;
  virtual xstd::Result<geometry::Size<float>> glyph_advance(FontId font, GlyphId glyph) = 0;
  // Glyph 0 (the face's missing glyph) is an answer too; none only on failure.
  virtual std::optional<GlyphId> glyph_for_char(FontId font, char32_t character) = 0;
  virtual xstd::Result<geometry::Bounds<DevicePixels>> glyph_raster_bounds(const RenderGlyphParams& params) = 0;
  virtual xstd::Result<RasterizedGlyph> rasterize_glyph(const RenderGlyphParams& params,
                                                        geometry::Bounds<DevicePixels> raster_bounds) = 0;
  // Subpixel or grayscale; never PlatformDefault.
  virtual TextRenderingMode recommended_rendering_mode() = 0;
  // Never fails: a failure gives an empty line.
  virtual Line layout_line(std::string_view text, std::span<const LineLayoutRun> runs) = 0;
};

}  // namespace davi::platform

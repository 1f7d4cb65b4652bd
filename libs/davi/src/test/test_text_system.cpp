// Fixed metrics: every number a test reads follows from the constants in the header.

#include "davi/test/test_text_system.h"

#include <algorithm>
#include <cmath>

#include "xstd/fatal.h"
#include "xstd/float.h"
#include "xstd/string_utf.h"

namespace davi::test {

using geometry::Bounds;
using geometry::DevicePixels;
using geometry::Size;

namespace {

constexpr char32_t kSpace = U' ';

// Rounds up so that a partly covered texel is included: 9.2 becomes 10. Saturation keeps a huge
// size at the integer limit instead of overflowing, so the range check in glyph_raster_bounds can
// refuse it.
std::int32_t ceil_texels(float value) noexcept {
  return xstd::saturating_cast<std::int32_t>(std::ceil(value));
}

}  // namespace

// The font bytes are only counted. Families become known through font_id, not through this call.
xstd::Result<void> TestTextSystem::add_fonts(std::vector<platform::Bytes> fonts) {
  std::lock_guard lock(mutex_);
  fonts_added_ += fonts.size();
  return {};
}

std::vector<std::string> TestTextSystem::font_family_names() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& font : fonts_) {
    std::string family(font.family.view());
    // Several fonts may share a family, for example in two weights, so each name is listed once,
    // in the order of first use.
    if (std::find(names.begin(), names.end(), family) == names.end()) names.push_back(std::move(family));
  }
  return names;
}

xstd::Result<platform::FontId> TestTextSystem::font_id(const platform::Font& font) {
  std::lock_guard lock(mutex_);
  const std::string_view family = font.family.view();
  // Checked before the known fonts, so marking a family missing also fails later lookups of a font
  // that already has an id. The old id itself keeps working elsewhere.
  if (std::find(missing_families_.begin(), missing_families_.end(), family) != missing_families_.end()) {
    return xstd::make_error("Failed to select font: " + std::string(family));
  }
  const auto found = std::find(fonts_.begin(), fonts_.end(), font);
  // An id is the font's index in the list. Two different fonts get 0 and 1, and asking for the
  // first again gives 0. Fonts must only be appended, or ids already handed out would point to
  // other fonts.
  if (found != fonts_.end()) return platform::FontId{static_cast<std::uint64_t>(found - fonts_.begin())};
  fonts_.push_back(font);
  return platform::FontId{fonts_.size() - 1};
}

// The id is checked but does not affect the numbers: every font has the same metrics, in font
// units.
platform::FontMetrics TestTextSystem::font_metrics(platform::FontId font) {
  {
    std::lock_guard lock(mutex_);
    XSTD_VERIFY(font.value < fonts_.size(), "FontId not made by this text system");
  }
  constexpr float em = kUnitsPerEm;
  platform::FontMetrics metrics;
  metrics.bounding_box = {{0, -kDescentEm * em}, {kAdvanceEm * em, em}};
  metrics.units_per_em = kUnitsPerEm;
  metrics.ascent = kAscentEm * em;
  // Negative here, as a position below the baseline, while layout_line reports its descent as a
  // positive distance.
  metrics.descent = -kDescentEm * em;
  metrics.line_gap = 0;
  metrics.underline_position = -0.1f * em;
  metrics.underline_thickness = 0.05f * em;
  metrics.cap_height = 0.7f * em;
  metrics.x_height = 0.5f * em;
  return metrics;
}

// Every glyph shares the font's bounding box; going through font_metrics also checks the id.
xstd::Result<Bounds<float>> TestTextSystem::glyph_typographic_bounds(platform::FontId font, platform::GlyphId) {
  const auto metrics = font_metrics(font);
  return metrics.bounding_box;
}

// The font_metrics call is there only for its id check. The advance is in font units and equal for
// all glyphs, the space included.
xstd::Result<Size<float>> TestTextSystem::glyph_advance(platform::FontId font, platform::GlyphId) {
  (void)font_metrics(font);
  return Size<float>{kAdvanceEm * kUnitsPerEm, 0};
}

std::optional<platform::GlyphId> TestTextSystem::glyph_for_char(platform::FontId, char32_t character) {
  // The glyph id is the code point itself, so every character has a glyph: 'A' is 65. The space
  // test in glyph_raster_bounds and the glyphs made in layout_line depend on this mapping.
  return platform::GlyphId{static_cast<std::uint32_t>(character)};
}

xstd::Result<Bounds<DevicePixels>> TestTextSystem::glyph_raster_bounds(const platform::RenderGlyphParams& params) {
  // A space has nothing to draw, so it succeeds with empty bounds whatever the size, even one
  // refused below.
  if (params.glyph_id.value == kSpace) return Bounds<DevicePixels>{};
  const float size = params.font_size * params.scale_factor;
  const std::int32_t width = ceil_texels(kAdvanceEm * size);
  const std::int32_t height = ceil_texels(size);
  // Written as a negation so that a NaN size is refused too, since every comparison with NaN is
  // false.
  if (!(size >= 0) || width > kMaxGlyphTexels || height > kMaxGlyphTexels) {
    return xstd::make_error("test text system: glyph raster bounds out of range");
  }
  // The origin is on the baseline with y growing downwards, so the top edge is the rounded-up
  // ascent, negated.
  return Bounds<DevicePixels>{{DevicePixels{0}, DevicePixels{-ceil_texels(kAscentEm * size)}},
                              {DevicePixels{width}, DevicePixels{height}}};
}

xstd::Result<platform::RasterizedGlyph> TestTextSystem::rasterize_glyph(const platform::RenderGlyphParams& params,
                                                                        Bounds<DevicePixels> bounds) {
  const std::int32_t width = bounds.size.width.value;
  const std::int32_t height = bounds.size.height.value;
  // The bounds come from the caller and are checked again here: a negative side would turn into an
  // enormous allocation when cast to size_t.
  if (width < 0 || height < 0 || width > kMaxGlyphTexels || height > kMaxGlyphTexels) {
    return xstd::make_error("test text system: glyph bitmap out of range");
  }
  {
    std::lock_guard lock(mutex_);
    // Refused bitmaps have already returned, so only successful range checks are counted.
    ++rasterize_calls_;
  }
  // Emoji and subpixel glyphs take four bytes per texel, others one: a 10 by 16 glyph is 640 or
  // 160 bytes. All are 0xFF, so each glyph is a solid box.
  const std::size_t bytes_per_texel = params.is_emoji || params.subpixel ? 4 : 1;
  platform::RasterizedGlyph glyph;
  glyph.size = bounds.size;
  glyph.bytes.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytes_per_texel, 0xFF);
  return glyph;
}

platform::TextRenderingMode TestTextSystem::recommended_rendering_mode() {
  return platform::TextRenderingMode::Grayscale;
}

platform::Line TestTextSystem::layout_line(std::string_view text, std::span<const platform::LineLayoutRun> runs) {
  {
    std::lock_guard lock(mutex_);
    ++layout_line_calls_;
  }
  platform::Line line;
  if (runs.empty()) return line;  // no runs: an empty line, as the platform answers
  line.len = text.size();
  // The line is measured with the first run's font and size: every glyph run carries those
  // metrics, while each run advances by its own size.
  const platform::LineLayoutRun& first = runs.front();

  float pen = 0;
  std::size_t start = 0;
  std::uint64_t index = 0;
  auto lay_out = [&](const platform::LineLayoutRun& run, std::size_t end) {
    // Returning before the index is taken keeps the recorded runs numbered 0, 1, 2 without gaps.
    if (start >= end) return;  // a run without glyphs is not recorded
    text_system::GlyphRun glyph_run;
    glyph_run.index = index++;
    glyph_run.font_id = run.font_id;
    glyph_run.utf8_start = start;
    glyph_run.utf8_len = end - start;
    glyph_run.font_size = first.font_size;
    glyph_run.ascent = kAscentEm * first.font_size;
    glyph_run.descent = kDescentEm * first.font_size;
    glyph_run.line_height = first.line_height;
    glyph_run.x = pen;
    // With runs of sizes 10 and 20, a glyph in the second advances twice as far as one in the
    // first, though both runs report size 10.
    const float advance = kAdvanceEm * run.font_size;
    while (start < end) {
      const xstd::Utf8Char c = xstd::decode_utf8(text, start);
      glyph_run.glyphs.push_back({platform::GlyphId{static_cast<std::uint32_t>(c.code_point)},
                                  {pen, 0}, start, false});
      pen += advance;
      // Steps by whole characters, so start counts bytes while the pen moves once per character.
      start += c.length;
    }
    glyph_run.width = pen - glyph_run.x;
    // Set only when a run has glyphs, so empty text leaves the line's height at its default.
    line.line_height = first.line_height;
    line.size.height = first.line_height;
    line.items.emplace_back(std::move(glyph_run));
  };

  for (const auto& run : runs) {
    if (start >= text.size()) break;
    // Run lengths are in bytes and are cut at the end of the text: for 5 bytes and runs of 3 and
    // 4, the second covers bytes 3 to 5. With a single run of 3, the last 2 bytes become a second
    // glyph run below.
    const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(start + run.len, text.size()));
    lay_out(run, end);
  }
  // Text beyond the last run keeps the first run's font and size.
  if (start < text.size()) lay_out(runs.front(), text.size());
  line.size.width = pen;
  return line;
}

void TestTextSystem::mark_family_missing(std::string family) {
  std::lock_guard lock(mutex_);
  missing_families_.push_back(std::move(family));
}

std::size_t TestTextSystem::fonts_added() const {
  std::lock_guard lock(mutex_);
  return fonts_added_;
}

// An unknown id gives an empty answer here, whereas font_metrics treats it as a broken
// precondition.
std::optional<platform::Font> TestTextSystem::font_of(platform::FontId id) const {
  std::lock_guard lock(mutex_);
  if (id.value >= fonts_.size()) return std::nullopt;
  return fonts_[id.value];
}

std::size_t TestTextSystem::rasterize_calls() const {
  std::lock_guard lock(mutex_);
  return rasterize_calls_;
}

std::size_t TestTextSystem::layout_line_calls() const {
  std::lock_guard lock(mutex_);
  return layout_line_calls_;
}

}  // namespace davi::test

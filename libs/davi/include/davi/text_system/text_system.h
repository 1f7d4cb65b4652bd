#pragma once
// TextSystem: the application's one view of fonts, over the platform text system. It turns a
// Font into a FontId (falling back through a fixed stack of families), keeps font metrics and
// glyph raster bounds, and resolves a span's styled runs into LineRuns.
//
// [Caches] Font ids (failures too), metrics and raster bounds are asked of the platform once and
// kept for the life of the process; each cache has its own reader-writer lock, no operation
// holds two, and the platform is called with none held (two threads may ask for one font; the
// later answer is kept).
// [Window] WindowTextSystem pairs a window's line-box cache with the shared TextSystem.
//
// Callable from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "davi/color.h"
#include "davi/geometry.h"
#include "davi/line/line_box_state.h"
#include "davi/platform/text_system.h"
#include "davi/style/text_style.h"
#include "davi/text_system/font.h"
#include "xstd/result.h"

namespace davi::text_system {

using color::Hsla;
using style::StrikethroughStyle;
using style::UnderlineStyle;

// One styled run of a span's text after font resolution.
struct LineRun {
  std::uint64_t len = 0;
  FontId font_id;
  float font_size = 0;    // pixels
  float line_height = 0;  // pixels
  Hsla color;
  std::optional<Hsla> background_color;
  std::optional<UnderlineStyle> underline;
  std::optional<StrikethroughStyle> strikethrough;
  friend bool operator==(const LineRun&, const LineRun&) = default;
};

// The overrides a span run applies to the element's text style.
struct SpanStyle {
  std::optional<xstd::SharedString> font_family;
  std::optional<geometry::AbsoluteLength> font_size;
  std::optional<FontWeight> font_weight;
  std::optional<FontStyle> font_style;
  std::optional<geometry::DefiniteLength> line_height;
  std::optional<Hsla> color;
  std::optional<Hsla> background_color;
  std::optional<UnderlineStyle> underline;
  std::optional<StrikethroughStyle> strikethrough;
  std::optional<float> fade_out;

  // Copies the nine fields the refinement shares with a span style; fade_out stays absent.
  static SpanStyle from_text_style_refinement(const style::TextStyleRefinement& refinement);
  // Family, size, weight, style, line height and colour always; the three decorations as set.
  static SpanStyle from_text_style(const style::TextStyle& style);

  friend bool operator==(const SpanStyle&, const SpanStyle&) = default;
};

struct SpanStyleRun {
  std::optional<SpanStyle> span_style;
  std::uint64_t len = 0;
  friend bool operator==(const SpanStyleRun&, const SpanStyleRun&) = default;
};

void debug_fmt(std::string& out, const LineRun& run);
void debug_fmt(std::string& out, const SpanStyle& style);
void debug_fmt(std::string& out, const SpanStyleRun& run);
void debug_fmt(std::string& out, const Font& font);

struct FontHash {
  std::size_t operator()(const Font& font) const noexcept;
};
struct RenderGlyphParamsHash {
  std::size_t operator()(const scene::RenderGlyphParams& params) const noexcept;
};

class TextSystem {
 public:
  explicit TextSystem(std::shared_ptr<platform::PlatformTextSystem> platform);

  const std::shared_ptr<platform::PlatformTextSystem>& platform() const noexcept { return platform_; }

  // The cached platform lookup; a cached failure answers a new error with the same message.
  xstd::Result<FontId> font_id(const Font& font);
  // The font's id, else the first fallback-stack font that resolves; stops the program when none.
  FontId resolve_font(const Font& font);
  FontMetrics font_metrics(FontId font);
  // Cached on success only.
  xstd::Result<geometry::Bounds<geometry::DevicePixels>> raster_bounds(const scene::RenderGlyphParams& params);
  xstd::Result<platform::RasterizedGlyph> rasterize_glyph(const scene::RenderGlyphParams& params);

  // The resolved runs of one span text of `len` bytes: span runs cut at the text's end, then one
  // base-style run for bytes they leave uncovered.
  std::vector<LineRun> line_runs(std::span<const SpanStyleRun> runs, const style::TextStyle& base,
                                 std::size_t len, geometry::Pixels rem_size);
  LineRun base_line_run(const style::TextStyle& base, std::size_t len, geometry::Pixels rem_size);

  const std::vector<Font>& fallback_stack() const noexcept { return fallback_stack_; }

 private:
  LineRun run_for(const style::TextStyle& style, std::size_t len, geometry::Pixels rem_size);

  std::shared_ptr<platform::PlatformTextSystem> platform_;
  std::shared_mutex font_ids_lock_;
  std::unordered_map<Font, xstd::Result<FontId>, FontHash> font_ids_;
  std::shared_mutex metrics_lock_;
  std::unordered_map<std::uint64_t, FontMetrics> metrics_;
  std::shared_mutex raster_bounds_lock_;
  std::unordered_map<scene::RenderGlyphParams, geometry::Bounds<geometry::DevicePixels>, RenderGlyphParamsHash>
      raster_bounds_;
  std::vector<Font> fallback_stack_;
};

// A window's pair of its line-box cache and the shared text system.
struct WindowTextSystem {
  explicit WindowTextSystem(std::shared_ptr<TextSystem> shared)
      : line_layout_cache(shared->platform()), text_system(std::move(shared)) {}

  line::LineBoxStateCache line_layout_cache;
  std::shared_ptr<TextSystem> text_system;
};

}  // namespace davi::text_system

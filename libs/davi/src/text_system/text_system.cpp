// Font resolution, metrics and raster-bounds caches, and span runs resolved into line runs.

#include "davi/text_system/text_system.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "xlog/log.h"
#include "xstd/fatal.h"

namespace davi::text_system {

namespace {

constexpr xlog::Target kTextSystemLog{"davi::text_system::text_system"};

// FxHash's step: fast, non-cryptographic, never stored outside the process.
struct Hasher {
  std::uint64_t h = 0;
  void add(std::uint64_t v) noexcept { h = (std::rotl(h, 5) ^ v) * 0x517cc1b727220a95ull; }
  void add(std::string_view s) noexcept {
    // The length goes in first, so that "ab" then "c" feeds different values from "a" then "bc".
    add(s.size());
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      std::uint64_t word = 0;
      // The bytes are assembled by shifts, which gives the same word on any byte order and needs
      // no aligned read.
      for (std::size_t k = 0; k < 8; ++k) word |= std::uint64_t(static_cast<unsigned char>(s[i + k])) << (8 * k);
      add(word);
    }
    std::uint64_t tail = 0;
    for (std::size_t k = 0; i + k < s.size(); ++k)
      tail |= std::uint64_t(static_cast<unsigned char>(s[i + k])) << (8 * k);
    // Added even when no bytes are left over, so each string takes the same path.
    add(tail);
  }
  void add(float f) noexcept { add(std::uint64_t{std::bit_cast<std::uint32_t>(f)}); }
};

constexpr const char* kDefaultFallbacks[] = {
    "Zev Plex Mono", "Helvetica", "Segoe UI",    "Ubuntu", "Adwaita Sans",
    "Cantarell",     "Noto Sans", "DejaVu Sans", "Arial",
};

// The colour blend: `over` laid on `base` in RGB by over's alpha; base's alpha stays.
struct Rgb {
  float r, g, b;
};

// Hue runs from 0 to 1 and is scaled to six sectors. For h = 0.5, s = 1, l = 0.5 the scaled hue is
// 3, chroma and x are 1 and m is 0, which gives r = 0, g = 1, b = 1.
Rgb to_rgb(const Hsla& c) noexcept {
  const float h = c.h * 6.0f, s = c.s, l = c.l;
  const float chroma = (1.0f - std::fabs(2.0f * l - 1.0f)) * s;
  const float x = chroma * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
  const float m = l - chroma / 2.0f;
  float r = 0, g = 0, b = 0;
  if (h < 1) r = chroma, g = x;
  else if (h < 2) r = x, g = chroma;
  else if (h < 3) g = chroma, b = x;
  else if (h < 4) g = x, b = chroma;
  else if (h < 5) r = x, b = chroma;
  else r = chroma, b = x;
  return {r + m, g + m, b + m};
}

Hsla from_rgb(Rgb c, float alpha) noexcept {
  const float max = std::max({c.r, c.g, c.b}), min = std::min({c.r, c.g, c.b});
  const float l = (max + min) / 2.0f;
  // Greys have no hue, and returning here keeps `d` from being zero in the divisions below.
  if (max == min) return {0, 0, l, alpha};
  const float d = max - min;
  const float s = l > 0.5f ? d / (2.0f - max - min) : d / (max + min);
  float h = 0;
  // The added 6 keeps the hue from going negative: r = 1, g = 0, b = 0.5 gives -0.5 + 6 = 5.5, and
  // so a hue of about 0.917.
  if (max == c.r) h = (c.g - c.b) / d + (c.g < c.b ? 6.0f : 0.0f);
  else if (max == c.g) h = (c.b - c.r) / d + 2.0f;
  else h = (c.r - c.g) / d + 4.0f;
  return {h / 6.0f, s, l, alpha};
}

Hsla blend(const Hsla& base, const Hsla& over) noexcept {
  // An opaque colour replaces the base entirely, its alpha included.
  if (over.a >= 1.0f) return over;
  if (over.a <= 0.0f) return base;
  const Rgb b = to_rgb(base), o = to_rgb(over);
  const float keep = 1.0f - over.a;
  // With over.a = 0.25, a base channel of 1 and an over channel of 0 give 0.75.
  return from_rgb({b.r * keep + o.r * over.a, b.g * keep + o.g * over.a, b.b * keep + o.b * over.a}, base.a);
}

Font font_of(const style::TextStyle& style) {
  return Font{style.font_family, style.font_features, style.font_fallbacks, style.font_weight, style.font_style};
}

}  // namespace

std::size_t FontHash::operator()(const Font& font) const noexcept {
  Hasher h;
  h.add(font.family.view());
  // Counts go in before the lists, so entries of one list cannot pass for part of the next.
  h.add(font.features.entries().size());
  for (const auto& [tag, value] : font.features.entries()) {
    h.add(std::string_view(tag));
    h.add(std::uint64_t{value});
  }
  // Separates a font without fallbacks from one with an empty fallback list.
  h.add(std::uint64_t{font.fallbacks.has_value()});
  if (font.fallbacks) {
    h.add(font.fallbacks->families().size());
    for (const auto& family : font.fallbacks->families()) h.add(std::string_view(family));
  }
  h.add(font.weight.value);
  h.add(std::uint64_t{static_cast<std::uint8_t>(font.style)});
  return h.h;
}

std::size_t RenderGlyphParamsHash::operator()(const scene::RenderGlyphParams& p) const noexcept {
  Hasher h;
  h.add(p.font_id.value);
  h.add(std::uint64_t{p.glyph_id.value});
  h.add(p.font_size);
  h.add(p.scale_factor);
  // Packs four small values into one word, a byte each; a variant of 256 or more would spill into
  // its neighbour.
  h.add(std::uint64_t{p.subpixel_variant_x} | std::uint64_t{p.subpixel_variant_y} << 8 |
        std::uint64_t{p.is_emoji} << 16 | std::uint64_t{p.subpixel} << 24);
  return h.h;
}

void debug_fmt(std::string& out, const Font& font) {
  DebugStruct(out, "Font")
      .field("family", font.family)
      .field("features", font.features)
      .field("fallbacks", font.fallbacks)
      .field("weight", font.weight)
      .field("style", font.style)
      .finish();
}

void debug_fmt(std::string& out, const LineRun& run) {
  DebugStruct(out, "LineRun")
      .field("len", run.len)
      .field_text("font_id", fmt::format("FontId({})", run.font_id.value))
      .field("font_size", run.font_size)
      .field("line_height", run.line_height)
      .field("color", run.color)
      .field("background_color", run.background_color)
      .field("underline", run.underline)
      .field("strikethrough", run.strikethrough)
      .finish();
}

void debug_fmt(std::string& out, const SpanStyle& s) {
  DebugStruct(out, "SpanStyle")
      .field("font_family", s.font_family)
      .field("font_size", s.font_size)
      .field("font_weight", s.font_weight)
      .field("font_style", s.font_style)
      .field("line_height", s.line_height)
      .field("color", s.color)
      .field("background_color", s.background_color)
      .field("underline", s.underline)
      .field("strikethrough", s.strikethrough)
      .field("fade_out", s.fade_out)
      .finish();
}

void debug_fmt(std::string& out, const SpanStyleRun& run) {
  DebugStruct(out, "SpanStyleRun").field("span_style", run.span_style).field("len", run.len).finish();
}

// `fade_out` is not taken from the refinement and stays unset.
SpanStyle SpanStyle::from_text_style_refinement(const style::TextStyleRefinement& r) {
  SpanStyle s;
  s.font_family = r.font_family;
  s.font_size = r.font_size;
  s.font_weight = r.font_weight;
  s.font_style = r.font_style;
  s.line_height = r.line_height;
  s.color = r.color;
  s.background_color = r.background_color;
  s.underline = r.underline;
  s.strikethrough = r.strikethrough;
  return s;
}

// Fills every refinement field that the conversion reads, so the resulting span style overrides
// the base in all of them.
SpanStyle SpanStyle::from_text_style(const style::TextStyle& style) {
  style::TextStyleRefinement r;
  r.font_family = style.font_family;
  r.font_size = style.font_size;
  r.font_weight = style.font_weight;
  r.font_style = style.font_style;
  r.line_height = style.line_height;
  r.color = style.color;
  r.background_color = style.background_color;
  r.underline = style.underline;
  r.strikethrough = style.strikethrough;
  return from_text_style_refinement(r);
}

TextSystem::TextSystem(std::shared_ptr<platform::PlatformTextSystem> platform) : platform_(std::move(platform)) {
  for (const char* family : kDefaultFallbacks)
    fallback_stack_.push_back(Font::from_static_family(xstd::SharedString::from_static(family)));
}

// Caches failures as well as ids, so a missing font is not asked for again on each lookup. A
// cached error is rebuilt from its message.
xstd::Result<FontId> TextSystem::font_id(const Font& font) {
  {
    std::shared_lock lock(font_ids_lock_);
    if (auto it = font_ids_.find(font); it != font_ids_.end()) {
      if (it->second.is_ok()) return it->second.value();
      return xstd::make_error(it->second.error().message());
    }
  }
  // No lock is held during the platform call. Two threads may therefore ask for the same font at
  // once, and the later answer overwrites the earlier one.
  xstd::Result<FontId> answer = platform_->font_id(font);
  std::unique_lock lock(font_ids_lock_);
  font_ids_.insert_or_assign(font, answer.is_ok() ? xstd::Result<FontId>(answer.value())
                                                  : xstd::Result<FontId>(xstd::make_error(answer.error().message())));
  return answer;
}

// Tries the font, then the fallbacks in their listed order. It does not return without an id: if
// none resolves, the process ends with a message naming them.
FontId TextSystem::resolve_font(const Font& font) {
  if (auto id = font_id(font); id.is_ok()) return id.value();
  for (const Font& fallback : fallback_stack_) {
    if (auto id = font_id(fallback); id.is_ok()) return id.value();
  }
  std::string families;
  for (const Font& fallback : fallback_stack_) {
    if (!families.empty()) families += ", ";
    families += fallback.family.view();
  }
  xstd::fatal(fmt::format("failed to resolve font '{}' or any of the fallbacks: {}", font.family.view(), families));
}

FontMetrics TextSystem::font_metrics(FontId font) {
  {
    std::shared_lock lock(metrics_lock_);
    if (auto it = metrics_.find(font.value); it != metrics_.end()) return it->second;
  }
  std::unique_lock lock(metrics_lock_);
  // Looked up again because another thread may have filled the entry between the two locks. The
  // platform is then asked under the exclusive lock, so once per font.
  if (auto it = metrics_.find(font.value); it != metrics_.end()) return it->second;
  return metrics_.emplace(font.value, platform_->font_metrics(font)).first->second;
}

xstd::Result<geometry::Bounds<geometry::DevicePixels>> TextSystem::raster_bounds(const scene::RenderGlyphParams& params) {
  {
    std::shared_lock lock(raster_bounds_lock_);
    if (auto it = raster_bounds_.find(params); it != raster_bounds_.end()) return it->second;
  }
  // A failure returns here before anything is stored, so unlike in font_id the next call asks the
  // platform again.
  auto bounds = TRY(platform_->glyph_raster_bounds(params));
  std::unique_lock lock(raster_bounds_lock_);
  raster_bounds_.insert_or_assign(params, bounds);
  return bounds;
}

xstd::Result<platform::RasterizedGlyph> TextSystem::rasterize_glyph(const scene::RenderGlyphParams& params) {
  // Goes through the cache, so the bounds given to the platform match those that callers of
  // raster_bounds see.
  const auto bounds = TRY(raster_bounds(params));
  return platform_->rasterize_glyph(params, bounds);
}

LineRun TextSystem::run_for(const style::TextStyle& style, std::size_t len, geometry::Pixels rem_size) {
  const Font font = font_of(style);
  if (xlog::level_enabled(xlog::Level::debug)) kTextSystemLog.debug("font={}", debug_string(font));
  LineRun run;
  run.len = len;
  run.font_id = resolve_font(font);
  // Sizes are turned into pixels here, so a run no longer depends on the rem size.
  run.font_size = style.font_size.to_pixels(rem_size).value;
  run.line_height = style.line_height_in_pixels(rem_size).value;
  run.color = style.color;
  run.background_color = style.background_color;
  run.underline = style.underline;
  run.strikethrough = style.strikethrough;
  return run;
}

// Produces runs that cover exactly `len` bytes. With len 10, spans of 4 and 3 give 4, 3 and a base
// run of 3; spans of 8 and 5 give 8 and 2.
std::vector<LineRun> TextSystem::line_runs(std::span<const SpanStyleRun> runs, const style::TextStyle& base,
                                           std::size_t len, geometry::Pixels rem_size) {
  std::vector<LineRun> out;
  out.reserve(runs.size());
  std::size_t remaining = len;
  for (const SpanStyleRun& span_run : runs) {
    if (remaining == 0) break;
    // Each span starts again from the base, so nothing carries over from the span before.
    style::TextStyle style = base;
    if (span_run.span_style) {
      const SpanStyle& s = *span_run.span_style;
      if (s.font_weight) style.font_weight = *s.font_weight;
      if (s.font_style) style.font_style = *s.font_style;
      if (s.font_family) style.font_family = *s.font_family;
      if (s.font_size) style.font_size = *s.font_size;
      if (s.line_height) style.line_height = *s.line_height;
      // A translucent span colour is laid over the base colour, whereas the background below
      // simply replaces the base one.
      if (s.color) style.color = blend(style.color, *s.color);
      // Comes after the blend so that it fades the final colour: alpha 0.8 with a fade of 0.25
      // becomes 0.6.
      if (s.fade_out) style.color.a *= 1.0f - std::clamp(*s.fade_out, 0.0f, 1.0f);
      if (s.background_color) style.background_color = s.background_color;
      if (s.underline) style.underline = s.underline;
      if (s.strikethrough) style.strikethrough = s.strikethrough;
    }
    // The minimum is taken in 64 bits and never exceeds `remaining`, so the cast loses nothing. A
    // span of length 0 yields an empty run, which the shaper skips.
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(span_run.len, remaining));
    out.push_back(run_for(style, piece, rem_size));
    remaining -= piece;
  }
  // Text beyond the last span takes the plain base style; with no spans at all this is the only
  // run.
  if (remaining > 0) out.push_back(base_line_run(base, remaining, rem_size));
  return out;
}

LineRun TextSystem::base_line_run(const style::TextStyle& base, std::size_t len, geometry::Pixels rem_size) {
  return run_for(base, len, rem_size);
}

}  // namespace davi::text_system

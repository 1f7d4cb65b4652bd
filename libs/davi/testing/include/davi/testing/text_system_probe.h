#pragma once
// Queries of a platform text system for its tests. A failed query is a failed expectation and
// answers a neutral value, so a table test goes on to its next row.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "davi/platform/text_system.h"

namespace davi::testing {

inline platform::FontId font_id_or_none(platform::PlatformTextSystem& system,
                                        const platform::Font& font) {
  auto result = system.font_id(font);
  EXPECT_TRUE(result.is_ok()) << result.error().to_string();
  return result.is_ok() ? result.value() : platform::FontId{};
}

inline std::vector<text_system::GlyphRun> glyph_runs(const platform::Line& line) {
  std::vector<text_system::GlyphRun> runs;
  for (const auto& item : line.items) runs.push_back(std::get<text_system::GlyphRun>(item));
  return runs;
}

// The glyph of `c` at `size`, scale 1, with a horizontal subpixel variant.
inline platform::RenderGlyphParams glyph_params(platform::PlatformTextSystem& system,
                                                platform::FontId font, char32_t c, float size,
                                                std::uint8_t variant = 0) {
  platform::RenderGlyphParams params;
  params.font_id = font;
  params.glyph_id = *system.glyph_for_char(font, c);
  params.font_size = size;
  params.scale_factor = 1;
  params.subpixel_variant_x = variant;
  return params;
}

// The glyph's bitmap over its raster bounds; empty after a failure.
inline std::vector<std::uint8_t> rasterized_bytes(platform::PlatformTextSystem& system,
                                                  const platform::RenderGlyphParams& params) {
  auto bounds = system.glyph_raster_bounds(params);
  EXPECT_TRUE(bounds.is_ok()) << bounds.error().to_string();
  if (!bounds.is_ok()) return {};
  auto glyph = system.rasterize_glyph(params, bounds.value());
  EXPECT_TRUE(glyph.is_ok()) << glyph.error().to_string();
  return glyph.is_ok() ? glyph.value().bytes : std::vector<std::uint8_t>{};
}

// Four threads at once lay `text` out in `font`, rasterise its glyphs and resolve variants of
// `base` the caches have not seen (writes while the others read); answers how many calls failed.
inline int failures_from_many_threads(platform::PlatformTextSystem& system, platform::FontId font,
                                      const platform::Font& base, std::string_view text) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const float size = 12.0f + static_cast<float>(t);
        const platform::LineLayoutRun runs[] = {{text.size(), font, size, 16}};
        if (system.layout_line(text, runs).items.empty()) ++failures;
        const auto params = glyph_params(system, font, static_cast<char32_t>(U'a' + i), size);
        if (rasterized_bytes(system, params).empty()) ++failures;
        platform::Font fresh = base;
        fresh.features = text_system::FontFeatures(
            {{"ss0" + std::to_string(t), static_cast<std::uint32_t>(i)}});
        auto resolved = system.font_id(fresh);
        if (!resolved.is_ok() || system.font_metrics(resolved.value()).units_per_em == 0)
          ++failures;
      }
    });
  for (auto& thread : threads) thread.join();
  return failures.load();
}

}  // namespace davi::testing

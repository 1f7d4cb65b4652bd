#pragma once
// Golden images of the CPU rasteriser: a finished scene drawn on opaque white and compared with
// the committed PNG under tests/fixtures/render/.
//
// Tolerance: 2 per channel. The programs call sin, pow, exp and cbrt, whose last bit may differ
// between C libraries; a one-ulp change moves a channel by at most one step after rounding, and
// gradient dithering can double that.
//
// VANTRY_UPDATE_RENDER_GOLDENS=1 (scripts/update-render-goldens) writes the images instead;
// look at every one before committing it.

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "davi-linux/render/cpu_renderer.h"

namespace render_golden {

constexpr int kTolerance = 2;

inline void expect_matches_golden(const davi::scene::Scene& scene,
                                  std::shared_ptr<davi_linux::render::CpuAtlas> atlas,
                                  std::int32_t width, std::int32_t height, const std::string& name) {
  davi_linux::render::CpuRenderer renderer(std::move(atlas));
  ASSERT_TRUE(renderer.resize(width, height).is_ok());
  ASSERT_TRUE(renderer.draw(scene, false).is_ok());

  const std::string path = std::string(RENDER_FIXTURES_DIR) + "/" + name + ".png";
  const char* update = std::getenv("VANTRY_UPDATE_RENDER_GOLDENS");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(renderer.target().write_png(path).is_ok());
    GTEST_SKIP() << "wrote " << path;
  }
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> expected(stbi_load(path.c_str(), &w, &h, &channels, 4),
                                                     stbi_image_free);
  ASSERT_NE(expected, nullptr) << "missing golden " << path;
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  const auto& actual = renderer.target().pixels();
  int worst = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const int diff = std::abs(static_cast<int>(actual[i]) - static_cast<int>(expected.get()[i]));
    worst = std::max(worst, diff);
    if (diff > kTolerance) ++differing;
  }
  if (differing > 0) {
    const std::string actual_path = testing::TempDir() + "/" + name + ".actual.png";
    const auto written = renderer.target().write_png(actual_path);
    ADD_FAILURE() << differing << " channels differ by more than " << kTolerance << " (worst "
                  << worst << "); drawn image: "
                  << (written.is_ok() ? actual_path : "not written: " + written.error().message());
  }
}

}  // namespace render_golden

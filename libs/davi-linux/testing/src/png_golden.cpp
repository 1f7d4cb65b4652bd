/*
 * Draws scenes with the CPU renderer and compares the pixels with stored PNGs, or rewrites those
 * PNGs in update mode. A scene goes through a fresh renderer to its target, and that target
 * through the same comparison a caller can use directly on an image. The checks report through
 * GoogleTest, whose fatal assertions leave only the function they stand in, so a caller goes on
 * after a failed comparison.
 */
#include "davi-linux/testing/png_golden.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "davi/testing/goldens.h"

namespace davi_linux::testing {

void expect_png_golden(const render::RenderTarget& image, const std::string& path, const std::string& actual_name) {
  if (davi::testing::updating_goldens()) {
    ASSERT_TRUE(image.write_png(path).is_ok()) << "cannot write " << path;
    GTEST_SKIP() << "wrote " << path;
  }
  int width = 0, height = 0, channels = 0;
  // Four channels are asked for whatever the file holds, so the buffer lines up byte for byte with
  // the image; `channels` only receives the file's own count.
  std::unique_ptr<stbi_uc, void (*)(void*)> golden(stbi_load(path.c_str(), &width, &height, &channels, 4),
                                                  stbi_image_free);
  ASSERT_TRUE(golden) << "missing golden " << path;
  // Both sizes must match before the loop, which reads the golden as far as the image's own pixel
  // count.
  ASSERT_EQ(width, image.width()) << path;
  ASSERT_EQ(height, image.height()) << path;
  const auto& pixels = image.pixels();
  int worst = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const int diff = std::abs(static_cast<int>(pixels[i]) - static_cast<int>(golden.get()[i]));
    worst = std::max(worst, diff);
    // A channel of 200 against 198 passes; against 197 it counts as differing.
    if (diff > kGoldenTolerance) ++differing;
  }
  if (differing > 0) {
    const std::string actual = ::testing::TempDir() + actual_name + ".actual.png";
    const auto written = image.write_png(actual);
    ADD_FAILURE() << path << ": " << differing << " channels differ by more than " << kGoldenTolerance
                  << " (worst " << worst
                  << "); drawn image: " << (written.is_ok() ? actual : "not written: " + written.error().message());
  }
}

void expect_scene_png_golden(const davi::scene::Scene& scene, std::shared_ptr<render::CpuAtlas> atlas,
                             std::int32_t width, std::int32_t height, const std::string& path,
                             const std::string& actual_name) {
  render::CpuRenderer renderer(std::move(atlas));
  ASSERT_TRUE(renderer.resize(width, height).is_ok());
  ASSERT_TRUE(renderer.draw(scene, false).is_ok());
  expect_png_golden(renderer.target(), path, actual_name);
}

xstd::Result<std::shared_ptr<text::FreeTypeTextSystem>> text_system_with_fonts(
    std::initializer_list<std::string_view> files) {
  // TRY hands an error to the caller at once, here and when the fonts are added.
  std::shared_ptr<text::FreeTypeTextSystem> system = TRY(text::FreeTypeTextSystem::create());
  std::vector<davi::platform::Bytes> fonts;
  for (std::string_view file : files) {
    std::ifstream in(std::string(VANTRY_FONTS_DIR) + "/" + std::string(file), std::ios::binary);
    fonts.emplace_back(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }
  TRY(system->add_fonts(std::move(fonts)));
  return system;
}

}  // namespace davi_linux::testing

// The vector pixel code against the scalar conversions and blend it stands for, bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "davi-linux/render/shading.h"
#include "render/pixel_simd.h"

namespace {

namespace simd = davi_linux::render::simd;
using davi_linux::render::float_to_unorm;
using davi_linux::render::Pixel;
using davi_linux::render::unorm_to_float;

// The byte under test sits in lane 0 and its complement in lane 3, with 0 and 255 between them, so
// swapped lanes show up as well. EXPECT_EQ on floats asks for exact equality, not nearness.
TEST(PixelVectors, ConversionsMatchTheScalarOnesIncludingEdgeValues) {
  for (int k = 0; k < 256; ++k) {
    const std::uint8_t px[4] = {static_cast<std::uint8_t>(k), 0, 255, static_cast<std::uint8_t>(255 - k)};
    const simd::F4 v = simd::load1(px);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(v[c], unorm_to_float(px[c])) << k;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Values at and just beside the rounding ties, such as 0.5 / 255 and 0.49999 / 255, then those
  // outside the range. NaN shares a vector with both infinities, so one odd lane must not disturb
  // its neighbours.
  std::vector<float> values = {-1, -0.0f, 0, 1e-8f, 0.5f / 255, 0.49999f / 255, 1.5f / 255,
                               0.5f, 254.5f / 255, 0.99999f, 1, 1.5f, inf, -inf, nan};
  // Fixed seed, so a failure repeats. The range reaches past 0 and 1 to exercise the limits too.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
  for (int i = 0; i < 2000; ++i) values.push_back(unit(random));
  for (std::size_t i = 0; i + 4 <= values.size(); i += 4) {
    const simd::F4 v{values[i], values[i + 1], values[i + 2], values[i + 3]};
    std::uint8_t out[4];
    simd::store1(out, v);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[c], float_to_unorm(v[c])) << v[c];
  }
}

// blend1 and blend4 against load, blend_default, store, over destinations, colours and
// alphas; below the invisible alpha no byte changes.
TEST(PixelVectors, BlendsMatchTheScalarDefaultBlend) {
  const std::uint8_t levels[] = {0, 1, 77, 128, 200, 254, 255};
  // The first alpha lies just under the threshold whose effect is checked at the end of the loop.
  const float alphas[] = {simd::kInvisibleAlpha * 0.999f, 0.001f, 0.3f, 0.5f, 0.999f, 1.0f};
  const float colours[][3] = {{0, 0, 0}, {1, 1, 1}, {0.2f, 0.7f, 0.51f}};
  for (const auto& c : colours) {
    for (const float a : alphas) {
      for (const std::uint8_t d : levels) {
        // Each level is tried with an equal alpha and with an opaque one: 77 gives {77, 178, 77,
        // 77} and {77, 178, 77, 255}.
        for (const std::uint8_t da : {d, std::uint8_t{255}}) {
          const std::uint8_t dst[4] = {d, static_cast<std::uint8_t>(255 - d), d, da};
          Pixel p = davi_linux::render::Pixel{unorm_to_float(dst[0]), unorm_to_float(dst[1]),
                                              unorm_to_float(dst[2]), unorm_to_float(dst[3])};
          // The expected bytes take the scalar route: bytes to floats, blend, back to bytes.
          davi_linux::render::blend_default(p, {c[0], c[1], c[2], a});
          const std::uint8_t expected[4] = {float_to_unorm(p.r), float_to_unorm(p.g),
                                            float_to_unorm(p.b), float_to_unorm(p.a)};
          std::uint8_t one[4];
          std::memcpy(one, dst, 4);
          simd::blend1(one, simd::blend_of(c[0], c[1], c[2], a));
          std::uint8_t four[16];
          for (int i = 0; i < 4; ++i) std::memcpy(four + 4 * i, dst, 4);
          simd::blend4(four, c[0], c[1], c[2], simd::F4{a, a, a, a});
          for (int ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE(testing::Message() << "alpha " << a << " dst " << int{d} << " ch " << ch);
            EXPECT_EQ(one[ch], expected[ch]);
            // Offset 12 is the last of four equal pixels, the one that a loop ending early would
            // miss.
            EXPECT_EQ(four[12 + ch], expected[ch]);
            // The scalar blend itself must round back to the old byte here; only then is skipping
            // such a pixel exact.
            if (a < simd::kInvisibleAlpha) {
              EXPECT_EQ(expected[ch], dst[ch]);
            }
          }
        }
      }
    }
  }
}

}  // namespace

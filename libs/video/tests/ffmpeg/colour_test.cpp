// The one-pass colour conversion against the slow steps it replaced: the range stretched
// through rounded tables, then BT.2020 re-expressed in BT.709 in doubles per 2x2 block.
#include "ffmpeg/colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace video::ffmpeg {
namespace {

// 8-bit 4:2:0 planes, tightly packed.
struct Picture8 {
  int width = 0, height = 0;
  std::vector<std::uint8_t> y, u, v;
};

// The conversion as it was, on 8-bit samples (10-bit pictures reached it through swscale's
// drop to 8 bits).
void reference(const Picture8& in, bool limited, bool bt2020, SurfacePlane& luma,
               SurfacePlane& chroma) {
  std::array<std::uint8_t, 256> luma_table{}, chroma_table{};
  for (int i = 0; i < 256; ++i) {
    const double y = limited ? (i - 16) * 255.0 / 219.0 : i;
    const double c = limited ? (i - 128) * 255.0 / 224.0 + 128.0 : i;
    luma_table[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(std::clamp(y + 0.5, 0.0, 255.0));
    chroma_table[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(std::clamp(c + 0.5, 0.0, 255.0));
  }
  const int cw = (in.width + 1) / 2, ch = (in.height + 1) / 2;
  luma = {.width = in.width, .height = in.height, .channels = 1, .bytes = {}};
  chroma = {.width = cw, .height = ch, .channels = 2, .bytes = {}};
  for (const std::uint8_t s : in.y) luma.bytes.push_back(luma_table[s]);
  for (std::size_t i = 0; i < in.u.size(); ++i) {
    chroma.bytes.push_back(chroma_table[in.u[i]]);
    chroma.bytes.push_back(chroma_table[in.v[i]]);
  }
  if (!bt2020) return;
  // BT.2020 Y'CbCr to R'G'B' to BT.709 Y'CbCr, for a unit of Cb and of Cr.
  const auto convert = [](double pb, double pr, double out[3]) {
    constexpr double kr = 0.2627, kb = 0.0593, kr7 = 0.2126, kb7 = 0.0722;
    const double r = 2 * (1 - kr) * pr, b = 2 * (1 - kb) * pb,
                 g = (-kr * r - kb * b) / (1 - kr - kb);
    out[0] = kr7 * r + (1 - kr7 - kb7) * g + kb7 * b;
    out[1] = (b - out[0]) / (2 * (1 - kb7));
    out[2] = (r - out[0]) / (2 * (1 - kr7));
  };
  double mu[3], mv[3];
  convert(1, 0, mu);
  convert(0, 1, mv);
  const auto byte = [](double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      std::uint8_t* c = chroma.bytes.data() + static_cast<std::size_t>(cy * cw + cx) * 2;
      const double u = c[0] - 128.0, v = c[1] - 128.0;
      for (int y = 2 * cy; y < std::min(2 * cy + 2, in.height); ++y)
        for (int x = 2 * cx; x < std::min(2 * cx + 2, in.width); ++x) {
          std::uint8_t& s = luma.bytes[static_cast<std::size_t>(y * in.width + x)];
          s = byte(s + mu[0] * u + mv[0] * v);
        }
      c[0] = byte(128.0 + mu[1] * u + mv[1] * v);
      c[1] = byte(128.0 + mu[2] * u + mv[2] * v);
    }
  }
}

int max_difference(const SurfacePlane& a, const SurfacePlane& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.bytes.size(), b.bytes.size());
  int most = 0;
  for (std::size_t i = 0; i < std::min(a.bytes.size(), b.bytes.size()); ++i)
    most = std::max(most, std::abs(a.bytes[i] - b.bytes[i]));
  return most;
}

// Every limited and full-range colour the planes can carry: the 8-bit pictures pair every Cb
// with every Cr (256x256 chroma) over every luma code; the 10-bit ones are seeded noise. Odd
// sides and padded rows check the edges and strides. The tolerance per case is the rounding
// the reference does that the single pass does not.
TEST(Colour, OnePassMatchesTheSlowReference) {
  struct Case {
    int bits;
    bool limited, bt2020;
    int tolerance;
  };
  const Case cases[] = {
      // The same stretch in fixed point: every code lands where its table entry did.
      {8, true, false, 0},
      {8, false, false, 0},
      // The reference rounds the stretched samples before the mix: one step at most.
      {8, true, true, 1},
      {8, false, true, 1},
      // The reference first drops two bits (half an 8-bit code, up to 0.58 steps once
      // stretched), then rounds twice: two steps at most.
      {10, true, false, 2},
      {10, false, false, 2},
      {10, true, true, 2},
      {10, false, true, 2},
  };
  constexpr int kChromaSide = 256, kWidth = 2 * kChromaSide - 1, kHeight = 2 * kChromaSide - 1,
                kPad = 24;
  std::mt19937 random(2020);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + "-bit " + (c.limited ? "limited" : "full") +
                 (c.bt2020 ? " BT.2020" : " BT.709"));
    const int bytes = c.bits == 10 ? 2 : 1, max_code = (1 << c.bits) - 1;
    // Samples as coded, and their 8-bit codes as the reference reads them.
    std::vector<int> y(kWidth * kHeight), u(kChromaSide * kChromaSide), v(u.size());
    Picture8 eight{.width = kWidth, .height = kHeight, .y = {}, .u = {}, .v = {}};
    for (std::size_t i = 0; i < y.size(); ++i)
      y[i] = c.bits == 8 ? static_cast<int>((i * 7) % 256)
                         : static_cast<int>(random() % (max_code + 1));
    for (std::size_t i = 0; i < u.size(); ++i) {
      u[i] = c.bits == 8 ? static_cast<int>(i % kChromaSide)
                         : static_cast<int>(random() % (max_code + 1));
      v[i] = c.bits == 8 ? static_cast<int>(i / kChromaSide)
                         : static_cast<int>(random() % (max_code + 1));
    }
    const auto to8 = [&](int s) {
      return static_cast<std::uint8_t>(c.bits == 8 ? s : std::min((s + 2) >> 2, 255));
    };
    for (const int s : y) eight.y.push_back(to8(s));
    for (std::size_t i = 0; i < u.size(); ++i)
      eight.u.push_back(to8(u[i])), eight.v.push_back(to8(v[i]));
    // The coded planes, each row padded as a decoder's are.
    const auto plane = [&](const std::vector<int>& samples, int width, int height, int& stride) {
      stride = (width + kPad) * bytes;
      std::vector<std::uint8_t> out(static_cast<std::size_t>(stride * height), 0xAB);
      for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
          const auto s =
              static_cast<std::uint16_t>(samples[static_cast<std::size_t>(row * width + x)]);
          std::memcpy(out.data() + row * stride + x * bytes, &s, static_cast<std::size_t>(bytes));
        }
      return out;
    };
    Planes420 in{.width = kWidth, .height = kHeight, .bits = c.bits};
    const auto py = plane(y, kWidth, kHeight, in.y_stride);
    const auto pu = plane(u, kChromaSide, kChromaSide, in.u_stride);
    const auto pv = plane(v, kChromaSide, kChromaSide, in.v_stride);
    in.y = py.data(), in.u = pu.data(), in.v = pv.data();

    SurfacePlane luma, chroma, want_luma, want_chroma;
    to_full_range_nv12(in, {.limited_range = c.limited, .bt2020 = c.bt2020}, luma, chroma);
    reference(eight, c.limited, c.bt2020, want_luma, want_chroma);
    EXPECT_LE(max_difference(luma, want_luma), c.tolerance);
    EXPECT_LE(max_difference(chroma, want_chroma), c.tolerance);
  }
}

// The AVX2 copy of the pass against the portable one, byte for byte: sides of every remainder
// the vector loops leave (odd ones too), codes at and past the ends of their range (10-bit
// words up to 0xffff, as a damaged stream may carry) and noise between.
TEST(Colour, TheAvx2CopyEqualsThePortableCopy) {
  if (!colour_pass_uses_avx2()) GTEST_SKIP() << "the processor has no AVX2";
  std::mt19937 random(709);
  for (const int bits : {8, 10})
    for (const bool bt2020 : {false, true})
      for (const bool limited : {true, false})
        for (const auto& [width, height] : {std::pair{1, 1}, {3, 5}, {17, 9}, {31, 2}, {33, 33},
                                          {65, 7}, {127, 3}, {250, 11}}) {
          SCOPED_TRACE(std::to_string(bits) + "-bit " + (bt2020 ? "BT.2020 " : "BT.709 ") +
                       (limited ? "limited " : "full ") + std::to_string(width) + "x" +
                       std::to_string(height));
          const int max_code = (1 << bits) - 1;
          const std::vector<int> edges = {0, 1, 15, 16, 64, 128, 235, 240, 255, max_code - 1,
                                          max_code, max_code + 1, bits == 10 ? 0xffff : 255};
          const int bytes = bits == 10 ? 2 : 1;
          const auto plane = [&](int w, int h, int& stride) {
            stride = (w + 5) * bytes;  // padded rows, as a decoder's
            std::vector<std::uint8_t> out(static_cast<std::size_t>(stride * h), 0xCD);
            for (int row = 0; row < h; ++row)
              for (int x = 0; x < w; ++x) {
                int code = random() % 2 == 0 ? edges[random() % edges.size()]
                                             : static_cast<int>(random() % (max_code + 1));
                code = bits == 8 ? std::min(code, 255) : code;
                const auto word = static_cast<std::uint16_t>(code);
                std::memcpy(out.data() + row * stride + x * bytes, &word,
                            static_cast<std::size_t>(bytes));
              }
            return out;
          };
          Planes420 in{.width = width, .height = height, .bits = bits};
          const int cw = (width + 1) / 2, ch = (height + 1) / 2;
          const auto py = plane(width, height, in.y_stride);
          const auto pu = plane(cw, ch, in.u_stride);
          const auto pv = plane(cw, ch, in.v_stride);
          in.y = py.data(), in.u = pu.data(), in.v = pv.data();
          const ColourOf420 colour{.limited_range = limited, .bt2020 = bt2020};
          SurfacePlane luma, chroma, portable_luma, portable_chroma;
          to_full_range_nv12(in, colour, luma, chroma);
          to_full_range_nv12_portable(in, colour, portable_luma, portable_chroma);
          EXPECT_EQ(luma.bytes, portable_luma.bytes);
          EXPECT_EQ(chroma.bytes, portable_chroma.bytes);
        }
}

}  // namespace
}  // namespace video::ffmpeg

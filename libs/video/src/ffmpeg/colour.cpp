// Colour: one fixed-point pass from a decoded 4:2:0 picture to full-range NV12.
//
// Per 2x2 block, with u and v the chroma samples less their centre:
//   chroma' = 128 + M * (u, v)          (M: the range stretch, times the BT.2020 -> BT.709 mix)
//   luma'   = stretch(y) + d,  d = m * (u, v)  (m: zero unless BT.2020)
// BT.2020 and BT.709 are both linear in R'G'B', so one matrix carries one into the other; the
// renderer then needs only its two matrices. The rows are plain integer loops the compiler
// vectorises (no table look-ups, no per-sample branches).
#include "ffmpeg/colour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The release build's -O2 vectorises only loops of known length; these rows are the whole cost
// of a picture, so they get the full vectoriser (a unity unit's other sources keep their flags).
#pragma GCC push_options
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")

namespace video::ffmpeg {

namespace {

// Fraction bits of the coefficients: with samples of at most 10 bits every sum stays well
// inside 32 bits, and the stretch of 8-bit limited range rounds as exactly as in doubles (no
// code's stretched value comes closer to a half than 1/438, far above 255 * 2^-21).
constexpr int kShift = 20;
constexpr double kOne = 1 << kShift;
constexpr std::int32_t kHalf = 1 << (kShift - 1);

// BT.2020 Y'CbCr re-expressed in BT.709: what a unit of Cb and of Cr becomes in BT.709 luma,
// Cb and Cr (grey keeps its luma, so the luma row needs no own term).
struct Bt2020To709 {
  double y_from_u = 0, y_from_v = 0;
  double u_from_u = 0, u_from_v = 0, v_from_u = 0, v_from_v = 0;
  Bt2020To709() {
    const auto convert = [](double y, double pb, double pr, double out[3]) {
      constexpr double kr = 0.2627, kb = 0.0593;  // BT.2020
      const double r = y + 2 * (1 - kr) * pr, b = y + 2 * (1 - kb) * pb;
      const double g = (y - kr * r - kb * b) / (1 - kr - kb);
      constexpr double kr7 = 0.2126, kb7 = 0.0722;  // BT.709
      out[0] = kr7 * r + (1 - kr7 - kb7) * g + kb7 * b;
      out[1] = (b - out[0]) / (2 * (1 - kb7));
      out[2] = (r - out[0]) / (2 * (1 - kr7));
    };
    double u[3], v[3];
    convert(0, 1, 0, u);
    convert(0, 0, 1, v);
    y_from_u = u[0], u_from_u = u[1], v_from_u = u[2];
    y_from_v = v[0], u_from_v = v[1], v_from_v = v[2];
  }
};

// The map of one kind of picture, in kShift fraction bits of an output step per input step.
struct Coefficients {
  // Codes outside black..white and the chroma extremes are read as those: the stretched range
  // ends at 0..255 before the BT.2020 mix, as it did when both were steps of their own; this
  // also bounds every sum.
  std::int32_t luma_zero = 0;  // the code of black
  std::int32_t luma_white = 255;
  std::int32_t luma_scale = 0;  // output steps per luma code
  std::int32_t chroma_centre = 128;
  std::int32_t chroma_low = -128, chroma_high = 127;  // around the centre
  std::int32_t y_from_u = 0, y_from_v = 0;
  std::int32_t u_from_u = 0, u_from_v = 0, v_from_u = 0, v_from_v = 0;

  Coefficients(int bits, ColourOf420 colour) {
    const int step = 1 << (bits - 8);  // input codes per 8-bit code
    chroma_centre = 128 * step;
    luma_zero = colour.limited_range ? 16 * step : 0;
    luma_white = colour.limited_range ? 235 * step : (1 << bits) - 1;
    // Limited chroma 15 is the first code whose stretch passes 0, 240 the last below 255.5.
    chroma_low = colour.limited_range ? -113 * step : -128 * step;
    chroma_high = colour.limited_range ? 112 * step : 128 * step - 1;
    const double luma = colour.limited_range ? 255.0 / (219.0 * step) : 1.0 / step;
    const double chroma = colour.limited_range ? 255.0 / (224.0 * step) : 1.0 / step;
    luma_scale = fixed(luma);
    if (!colour.bt2020) {
      u_from_u = v_from_v = fixed(chroma);
      return;
    }
    static const Bt2020To709 m;
    y_from_u = fixed(m.y_from_u * chroma), y_from_v = fixed(m.y_from_v * chroma);
    u_from_u = fixed(m.u_from_u * chroma), u_from_v = fixed(m.u_from_v * chroma);
    v_from_u = fixed(m.v_from_u * chroma), v_from_v = fixed(m.v_from_v * chroma);
  }
  // Both inlined into each copy of the rows: a call would leave the AVX2 copy.
  [[gnu::always_inline]] std::int32_t chroma(std::int32_t code) const {
    return std::clamp(code - chroma_centre, chroma_low, chroma_high);
  }
  static std::int32_t fixed(double v) { return static_cast<std::int32_t>(std::lround(v * kOne)); }
};

[[gnu::always_inline]] inline std::uint8_t to_byte(std::int32_t v) {
  return static_cast<std::uint8_t>(std::clamp(v >> kShift, 0, 255));
}

template <typename Sample>
const Sample* row_of(const std::uint8_t* plane, int stride, int row) {
  return reinterpret_cast<const Sample*>(plane + static_cast<std::ptrdiff_t>(row) * stride);
}

// One chroma row: the interleaved NV12 row and, when the luma takes a share, each luma
// column's share (`d` of the contract, times 2^kShift, rounding included).
template <typename Sample, bool kMixesLuma>
[[gnu::always_inline]] inline void chroma_row(const Sample* in_u, const Sample* in_v, int cw,
                                              const Coefficients& k, std::uint8_t* out,
                                              std::int32_t* luma_share) {
  constexpr std::int32_t kCentre = (128 << kShift) + kHalf;
  for (int x = 0; x < cw; ++x) {
    const std::int32_t u = k.chroma(in_u[x]), v = k.chroma(in_v[x]);
    out[2 * x] = to_byte(kCentre + k.u_from_u * u + k.u_from_v * v);
    out[2 * x + 1] = to_byte(kCentre + k.v_from_u * u + k.v_from_v * v);
    if constexpr (kMixesLuma) {
      const std::int32_t share = kHalf + k.y_from_u * u + k.y_from_v * v;
      luma_share[2 * x] = luma_share[2 * x + 1] = share;  // the row holds 2 * cw
    }
  }
}

template <typename Sample, bool kMixesLuma>
[[gnu::always_inline]] inline void luma_row(const Sample* in, int width, const Coefficients& k,
                                            const std::int32_t* luma_share, std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const std::int32_t y =
        (std::clamp<std::int32_t>(in[x], k.luma_zero, k.luma_white) - k.luma_zero) * k.luma_scale;
    out[x] = to_byte(y + (kMixesLuma ? luma_share[x] : kHalf));
  }
}

template <typename Sample, bool kMixesLuma>
[[gnu::always_inline]] inline void convert(const Planes420& in, const Coefficients& k,
                                           SurfacePlane& luma, SurfacePlane& chroma) {
  const int width = in.width, height = in.height, cw = chroma.width;
  // Reused by the calling thread (the decoder's worker): one luma row of shares, rounded up to
  // whole chroma samples so that the row is written without a test per sample.
  thread_local std::vector<std::int32_t> share;
  if (kMixesLuma) share.resize(static_cast<std::size_t>(cw) * 2);
  for (int cy = 0; cy < chroma.height; ++cy) {
    std::uint8_t* c =
        chroma.bytes.data() + static_cast<std::size_t>(cy) * static_cast<std::size_t>(cw) * 2;
    chroma_row<Sample, kMixesLuma>(row_of<Sample>(in.u, in.u_stride, cy),
                                   row_of<Sample>(in.v, in.v_stride, cy), cw, k, c, share.data());
    for (int row = 2 * cy; row < std::min(2 * cy + 2, height); ++row) {
      std::uint8_t* out =
          luma.bytes.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
      luma_row<Sample, kMixesLuma>(row_of<Sample>(in.y, in.y_stride, row), width, k, share.data(),
                                   out);
    }
  }
}

[[gnu::always_inline]] inline void convert_picture(const Planes420& in, bool bt2020,
                                                   const Coefficients& k, SurfacePlane& luma,
                                                   SurfacePlane& chroma) {
  if (in.bits == 10) {
    if (bt2020)
      convert<std::uint16_t, true>(in, k, luma, chroma);
    else
      convert<std::uint16_t, false>(in, k, luma, chroma);
  } else {
    if (bt2020)
      convert<std::uint8_t, true>(in, k, luma, chroma);
    else
      convert<std::uint8_t, false>(in, k, luma, chroma);
  }
}

// The build targets plain x86-64, whose SSE2 has no 32-bit multiply: the rows get an AVX2 copy
// too, taken where the processor has it (several times as fast). Chosen at the first call, not
// by an ifunc: a resolver runs before the sanitizers' runtimes are up and crashes under them.
void convert_picture_plain(const Planes420& in, bool bt2020, const Coefficients& k,
                           SurfacePlane& luma, SurfacePlane& chroma) {
  convert_picture(in, bt2020, k, luma, chroma);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void convert_picture_avx2(const Planes420& in, bool bt2020,
                                                  const Coefficients& k, SurfacePlane& luma,
                                                  SurfacePlane& chroma) {
  convert_picture(in, bt2020, k, luma, chroma);
}
#endif

using ConvertPicture = void (*)(const Planes420&, bool, const Coefficients&, SurfacePlane&,
                                SurfacePlane&);

ConvertPicture best_convert_picture() {
#if defined(__x86_64__) || defined(__i386__)
  static const ConvertPicture best = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? convert_picture_avx2 : convert_picture_plain;
  }();
  return best;
#else
  return convert_picture_plain;
#endif
}

void convert_with(ConvertPicture convert_rows, const Planes420& in, ColourOf420 colour,
                  SurfacePlane& luma, SurfacePlane& chroma) {
  const int width = in.width, height = in.height;
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  luma.width = width, luma.height = height, luma.channels = 1;
  chroma.width = cw, chroma.height = ch, chroma.channels = 2;
  luma.bytes.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  chroma.bytes.resize(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch) * 2);
  const Coefficients k(in.bits == 10 ? 10 : 8, colour);
  convert_rows(in, colour.bt2020, k, luma, chroma);
}

}  // namespace

void to_full_range_nv12(const Planes420& in, ColourOf420 colour, SurfacePlane& luma,
                        SurfacePlane& chroma) {
  convert_with(best_convert_picture(), in, colour, luma, chroma);
}

void to_full_range_nv12_portable(const Planes420& in, ColourOf420 colour, SurfacePlane& luma,
                                 SurfacePlane& chroma) {
  convert_with(convert_picture_plain, in, colour, luma, chroma);
}

bool colour_pass_uses_avx2() {
  return best_convert_picture() != convert_picture_plain;
}

}  // namespace video::ffmpeg

#pragma GCC pop_options

#pragma once
// Four-lane float vectors (GCC vector extensions; SSE2, the x86-64 baseline, for loads, stores
// and square roots, lane by lane elsewhere) for the rasteriser's hot loops. Every helper performs
// the same IEEE operations in the same order as the scalar code it stands for (the library is
// built without contraction or fast-math), so a vectorised pixel is bit for bit the scalar one:
// min, max and clamp keep the standard library's NaN behaviour, division and square root are the
// correctly rounded instructions.

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace davi_linux::render::simd {

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

inline F4 splat(float v) noexcept { return F4{v, v, v, v}; }

// std::min / std::max / std::clamp per lane, NaN included.
inline F4 min(F4 a, F4 b) noexcept { return b < a ? b : a; }
inline F4 max(F4 a, F4 b) noexcept { return a < b ? b : a; }
inline F4 saturate(F4 v) noexcept {
  const F4 zero = splat(0.0f);
  const F4 one = splat(1.0f);
  return v < zero ? zero : (one < v ? one : v);
}
inline F4 abs(F4 v) noexcept {
  return std::bit_cast<F4>(std::bit_cast<I4>(v) & 0x7FFFFFFF);
}
// Four premultiplied pixels (RGBA8) as one vector each, in 0..1.
struct Quad4 {
  F4 p[4];
};

#if defined(__SSE2__)
inline F4 sqrt(F4 v) noexcept { return _mm_sqrt_ps(v); }

inline Quad4 load4(const std::uint8_t* px) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
  const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
  const F4 k = splat(255.0f);
  return {{F4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero))) / k,
           F4(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero))) / k,
           F4(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero))) / k,
           F4(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero))) / k}};
}
inline F4 load1(const std::uint8_t* px) noexcept {
  std::int32_t word;
  std::memcpy(&word, px, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i wide =
      _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  return F4(_mm_cvtepi32_ps(wide)) / splat(255.0f);
}

// float_to_unorm per lane: NaN and v <= 0 to 0, v >= 1 to 255, else v·255 + 0.5 truncated.
// (maxps gives its second operand for NaN, minps its first below 1.)
inline __m128i unorm_lanes(F4 v) noexcept {
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(v * splat(255.0f) + splat(0.5f));
}
inline void store4(std::uint8_t* px, const Quad4& q) noexcept {
  const __m128i lo = _mm_packs_epi32(unorm_lanes(q.p[0]), unorm_lanes(q.p[1]));
  const __m128i hi = _mm_packs_epi32(unorm_lanes(q.p[2]), unorm_lanes(q.p[3]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm_packus_epi16(lo, hi));
}
inline void store1(std::uint8_t* px, F4 v) noexcept {
  const __m128i words = _mm_packs_epi32(unorm_lanes(v), _mm_setzero_si128());
  const std::int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(px, &word, 4);
}
// Four pixels' vectors turned into four channels' vectors, or back.
inline void transpose(F4& a, F4& b, F4& c, F4& d) noexcept {
  __m128 p0 = a, p1 = b, p2 = c, p3 = d;
  _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
  a = p0, b = p1, c = p2, d = p3;
}
#else
inline F4 sqrt(F4 v) noexcept {
  return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
}
inline F4 load1(const std::uint8_t* px) noexcept {
  return F4{static_cast<float>(px[0]), static_cast<float>(px[1]), static_cast<float>(px[2]),
            static_cast<float>(px[3])} /
         splat(255.0f);
}
inline Quad4 load4(const std::uint8_t* px) noexcept {
  return {{load1(px), load1(px + 4), load1(px + 8), load1(px + 12)}};
}
inline void store1(std::uint8_t* px, F4 v) noexcept {
  for (int c = 0; c < 4; ++c) {
    px[c] = !(v[c] > 0.0f) ? 0
            : v[c] >= 1.0f ? 255
                           : static_cast<std::uint8_t>(v[c] * 255.0f + 0.5f);
  }
}
inline void store4(std::uint8_t* px, const Quad4& q) noexcept {
  for (int i = 0; i < 4; ++i) store1(px + 4 * i, q.p[i]);
}
inline void transpose(F4& a, F4& b, F4& c, F4& d) noexcept {
  const F4 in[4] = {a, b, c, d};
  F4* out[4] = {&a, &b, &c, &d};
  for (int i = 0; i < 4; ++i) *out[i] = F4{in[0][i], in[1][i], in[2][i], in[3][i]};
}
#endif

// A straight source alpha below this changes no byte of the pixel under it: the colour moves by
// at most alpha (a quarter of a step) and alpha adds at most that, both rounded back.
inline constexpr float kInvisibleAlpha = 1.0f / 1024.0f;

// The default blend of a straight source colour c with alpha a in (0, 1], as two vectors:
// dst' = mul + dst · keep, where mul = (c·a, a) and keep = (1 - a, 1 - a, 1 - a, 1). Colour
// channels compute c·a + d·(1 - a), alpha a + d, in the scalar blend's order.
struct Blend {
  F4 mul;
  F4 keep;
};
inline Blend blend_of(float r, float g, float b, float a) noexcept {
  const float inv = 1.0f - a;
  return {F4{r * a, g * a, b * a, a}, F4{inv, inv, inv, 1.0f}};
}
inline void blend1(std::uint8_t* px, const Blend& blend) noexcept {
  store1(px, blend.mul + load1(px) * blend.keep);
}
// Four pixels, pixel i blended with blend_of(r, g, b, a[i]), computed a channel per vector.
inline void blend4(std::uint8_t* px, float r, float g, float b, F4 a) noexcept {
  Quad4 q = load4(px);
  transpose(q.p[0], q.p[1], q.p[2], q.p[3]);  // now red, green, blue and alpha of the four
  const F4 keep = 1.0f - a;
  q.p[0] = r * a + q.p[0] * keep;
  q.p[1] = g * a + q.p[1] * keep;
  q.p[2] = b * a + q.p[2] * keep;
  q.p[3] = a + q.p[3];
  transpose(q.p[0], q.p[1], q.p[2], q.p[3]);
  store4(px, q);
}

// `count` pixels from `px`, all with the same blend.
inline void blend_span(std::uint8_t* px, std::int32_t count, const Blend& blend) noexcept {
  std::int32_t x = 0;
  for (; x + 4 <= count; x += 4, px += 16) {
    Quad4 q = load4(px);
    for (F4& p : q.p) p = blend.mul + p * blend.keep;
    store4(px, q);
  }
  for (; x < count; ++x, px += 4) blend1(px, blend);
}
inline void fill_span(std::uint8_t* px, std::int32_t count, const std::uint8_t rgba[4]) noexcept {
  std::uint32_t word;
  std::memcpy(&word, rgba, 4);
  std::int32_t x = 0;
#if defined(__SSE2__)
  const __m128i four = _mm_set1_epi32(static_cast<std::int32_t>(word));
  for (; x + 4 <= count; x += 4, px += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(px), four);
#endif
  for (; x < count; ++x, px += 4) std::memcpy(px, &word, 4);
}

}  // namespace davi_linux::render::simd

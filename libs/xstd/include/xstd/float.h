#pragma once
// Rust's float semantics, spelled out so every compiler gives the same answers (messages, sort
// orders and casts depend on them):
//
//   saturating_cast<I>(x)      `x as I`: truncates toward zero, saturates, NaN -> 0
//   total_order_compare(a, b)  IEEE-754 totalOrder (Rust's total_cmp):
//                              -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN
//   total_min/max/clamp        min, max and clamp under that order (Rust's Ord on total_cmp)
//   TotalLess                  the same order as a std::sort comparator
//   min/max_ignoring_nan       Rust's f32::min/max (C's fmin/fmax): a NaN loses to a number
//   round_half_away(x)         Rust's f32::round: halves round away from zero (2.5 -> 3)
//
// Only float and double: long double's layout varies by platform and nothing here uses it.

#include <bit>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "xstd/fatal.h"

namespace xstd {

template <typename F>
concept Float = std::is_same_v<F, float> || std::is_same_v<F, double>;

// `x as I`: x truncated toward zero when that fits in I; otherwise I's min or max on the side x
// lies on (infinities included); 0 for NaN. Never undefined, unlike static_cast.
template <std::integral I, Float F>
  requires(!std::is_same_v<I, bool>)
constexpr I saturating_cast(F x) noexcept {
  using Limits = std::numeric_limits<I>;
  // Both bounds are powers of two (or zero), so they are exact in F; Limits::max() itself
  // usually is not (2147483647.f rounds to 2^31).
  constexpr F kLow = static_cast<F>(Limits::min());
  constexpr F kHighExclusive = static_cast<F>(Limits::max() / 2 + 1) * F(2);
  if (x != x) return 0;
  // Anything below kLow truncates below it too, or (in (kLow - 1, kLow)) to kLow == min itself.
  if (x < kLow) return Limits::min();
  if (x >= kHighExclusive) return Limits::max();
  return static_cast<I>(x);
}

namespace detail {

// Maps the bits of x to a signed integer that orders as totalOrder does: for negative values
// (sign bit set) flipping every bit but the sign reverses their order.
template <Float F>
constexpr auto total_order_key(F x) noexcept {
  using Bits = std::conditional_t<sizeof(F) == 4, std::int32_t, std::int64_t>;
  using UBits = std::make_unsigned_t<Bits>;
  const Bits bits = std::bit_cast<Bits>(x);
  constexpr int kSignShift = sizeof(Bits) * 8 - 1;
  return static_cast<Bits>(bits ^ static_cast<Bits>(static_cast<UBits>(bits >> kSignShift) >> 1));
}

}  // namespace detail

// IEEE-754 totalOrder. Equal only for identical bits: -0 < +0, and NaNs order by sign and payload.
template <Float F>
constexpr std::strong_ordering total_order_compare(F a, F b) noexcept {
  return detail::total_order_key(a) <=> detail::total_order_key(b);
}

template <Float F>
constexpr F total_min(F a, F b) noexcept {
  return total_order_compare(b, a) < 0 ? b : a;
}

template <Float F>
constexpr F total_max(F a, F b) noexcept {
  return total_order_compare(b, a) > 0 ? b : a;
}

// x limited to [lo, hi] in total order, so a NaN comes out as lo (-NaN) or hi (+NaN).
// lo above hi is a bug in the caller and fatal.
template <Float F>
constexpr F total_clamp(F x, F lo, F hi) noexcept {
  XSTD_VERIFY(total_order_compare(lo, hi) <= 0, "total_clamp: lo is greater than hi");
  if (total_order_compare(x, lo) < 0) return lo;
  if (total_order_compare(x, hi) > 0) return hi;
  return x;
}

// Strict weak ordering for std::sort, std::map and friends; every value, NaNs included, has
// its place.
struct TotalLess {
  using is_transparent = void;
  template <Float F>
  constexpr bool operator()(F a, F b) const noexcept {
    return total_order_compare(a, b) < 0;
  }
};

// The smaller of a and b; if one is NaN, the other; NaN only if both are. Ties, including
// -0 against +0, return a.
template <Float F>
constexpr F min_ignoring_nan(F a, F b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}

// The larger of a and b; if one is NaN, the other; NaN only if both are. Ties, including
// -0 against +0, return a.
template <Float F>
constexpr F max_ignoring_nan(F a, F b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return b > a ? b : a;
}

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3), whatever the current rounding
// mode; keeps the sign of zero; NaN and infinities come back unchanged. Exact: 0.49999997f -> 0
// (the floor(x + 0.5) shortcut gets 1).
inline float round_half_away(float x) noexcept {
  return std::round(x);
}
inline double round_half_away(double x) noexcept {
  return std::round(x);
}

}  // namespace xstd

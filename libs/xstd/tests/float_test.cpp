/*
 * Checks the float helpers at the values where ordinary arithmetic and comparison mislead: range
 * limits, signed zeros, NaNs and exact halves. Most results are compared through
 * total_order_compare, because == treats -0 and +0 as equal and a NaN as unequal to itself. The
 * order tests build on a single sorted list per float type, used both for comparing pairs and for
 * sorting.
 */
#include "xstd/float.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "xstd/type_name.h"

namespace {

using xstd::saturating_cast;

template <typename F>
using Lim = std::numeric_limits<F>;

// Negating these constants flips the sign bit, which is how the tables below obtain a negative
// NaN.
constexpr float kNaN = Lim<float>::quiet_NaN();
constexpr float kInf = Lim<float>::infinity();
constexpr double kNaNd = Lim<double>::quiet_NaN();
constexpr double kInfd = Lim<double>::infinity();
// Equal in total order means the same bits, so -0 and NaN are told apart.
constexpr std::strong_ordering kSame = std::strong_ordering::equal;

// The literal rounds to 2^31, which does not fit in an i32. Being a static_assert, this also
// requires the cast to work in constant expressions.
static_assert(saturating_cast<std::int32_t>(2147483647.f) == Lim<std::int32_t>::max());
// The two zeros are equal under <, so this holds only with an order that looks at the sign.
static_assert(xstd::total_order_compare(-0.0, 0.0) < 0);

// One cast, printed as "i32(2.1474836e+09)" so a failing row names itself.
struct CastCase {
  std::string what, got, want;
};
template <typename I, typename F>
CastCase cast(F in, I want) {
  return {fmt::format("{}({})", xstd::type_name<I>(), in), fmt::to_string(saturating_cast<I>(in)),
          fmt::to_string(want)};
}

// The rows sit around each type's limits, where rounding matters. Floats just below 2^31 are 128
// apart, so 2147483520 is the last one that fits, while a double holds 2147483647 exactly.
TEST(SaturatingCast, TruncatesTowardZeroAndSaturatesLikeRustAs) {
  using i32 = std::int32_t;
  using u8 = std::uint8_t;
  using i64 = std::int64_t;
  using u64 = std::uint64_t;
  constexpr i32 kI32Max = Lim<i32>::max(), kI32Min = Lim<i32>::min();
  // A double cannot hold either 64-bit maximum. Just below 2^63 doubles are 1024 apart and just
  // below 2^64 they are 2048 apart, which gives the largest inputs that still convert exactly.
  constexpr i64 kI64Max = Lim<i64>::max(), kI64Min = Lim<i64>::min();
  const CastCase cases[] = {
      cast<i32>(kNaN, 0),
      cast<i32>(-kNaN, 0),
      cast<i32>(kInf, kI32Max),
      cast<i32>(-kInf, kI32Min),
      cast<i32>(-0.0f, 0),
      cast<i32>(1.9f, 1),
      cast<i32>(-1.9f, -1),
      cast<i32>(2147483647.f, kI32Max),     // the literal is 2^31, one past max
      cast<i32>(2147483520.f, 2147483520),  // largest float below 2^31
      cast<i32>(-2147483648.f, kI32Min),
      cast<i32>(-2147483904.f, kI32Min),  // next float below min
      cast<i32>(1e10f, kI32Max),
      cast<i32>(2147483647.0, kI32Max),  // exact in double
      cast<i32>(2147483647.9, kI32Max),
      cast<i32>(2147483648.0, kI32Max),
      cast<i32>(-2147483648.9, kI32Min),  // truncates to min itself
      cast<i32>(-2147483649.0, kI32Min),
      cast<i32>(kNaNd, 0),
      cast<u8>(255.9f, u8{255}),
      cast<u8>(256.f, u8{255}),
      cast<u8>(127.5f, u8{127}),
      cast<u8>(-0.9f, u8{0}),
      cast<u8>(-1.f, u8{0}),
      cast<u8>(-kInf, u8{0}),
      cast<u8>(kNaN, u8{0}),
      cast<i64>(9223372036854775807.0, kI64Max),                   // the literal is 2^63
      cast<i64>(9223372036854774784.0, i64{9223372036854774784}),  // largest double below 2^63
      cast<i64>(-9223372036854775808.0, kI64Min),
      cast<i64>(1e19f, kI64Max),
      cast<i64>(-1e19f, kI64Min),
      cast<i64>(-kInfd, kI64Min),
      cast<u64>(18446744073709551615.0, Lim<u64>::max()),  // the literal is 2^64
      cast<u64>(18446744073709549568.0, u64{18446744073709549568u}),
      cast<u64>(-1.0, u64{0}),
  };
  for (const CastCase& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Values listed in total order: every pair must compare as their positions do.
template <typename F>
std::vector<F> in_total_order() {
  // A NaN with its sign bit set sorts below -infinity and one without it sorts above +infinity, so
  // the same NaN appears at both ends of the list.
  const F nan = Lim<F>::quiet_NaN();
  return {-nan,   -Lim<F>::infinity(),   Lim<F>::lowest(),
          F(-1),  -Lim<F>::denorm_min(), F(-0.0),
          F(0.0), Lim<F>::denorm_min(),  Lim<F>::min(),
          F(1),   Lim<F>::max(),         Lim<F>::infinity(),
          nan};
}

// The fixture holds nothing; it only lets the typed tests run once for float and once for double.
template <typename F>
class TotalOrder : public ::testing::Test {};
using Floats = ::testing::Types<float, double>;
// gtest asks GetName for the suffix of each typed suite, so failures name the float type instead
// of an index.
struct FloatNames {
  template <typename F>
  static std::string GetName(int) {
    return std::string(xstd::type_name<F>());
  }
};
TYPED_TEST_SUITE(TotalOrder, Floats, FloatNames);

TYPED_TEST(TotalOrder, OrdersNaNsZerosAndInfinities) {
  const auto values = in_total_order<TypeParam>();
  // The table relies on negation setting the sign bit of a NaN. If that failed, the comparisons
  // below would be judged against a wrong list, so the test stops here.
  ASSERT_TRUE(std::signbit(values.front()) && std::isnan(values.front()));
  // Goes through all 13 by 13 pairs in both directions. The diagonal checks that each value equals
  // itself, NaN included.
  for (std::size_t i = 0; i < values.size(); ++i)
    for (std::size_t j = 0; j < values.size(); ++j)
      EXPECT_EQ(xstd::total_order_compare(values[i], values[j]), i <=> j) << i << " vs " << j;
}

TYPED_TEST(TotalOrder, SortsWithTotalLess) {
  const auto want = in_total_order<TypeParam>();
  auto got = want;
  // A fixed seed gives the same shuffles on each run with the same library, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(got.begin(), got.end(), rng);
    // std::sort needs a strict weak ordering, which plain < does not give once NaNs are in the
    // range.
    std::sort(got.begin(), got.end(), xstd::TotalLess{});
    // Compared element by element, since == on the vectors would fail at the NaNs even after a
    // correct sort.
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(xstd::total_order_compare(got[i], want[i]), kSame) << i;
  }
}

TEST(TotalOrder, MinMaxAndClampFollowTheOrder) {
  struct Case {
    const char* what;
    float got, want;
  };
  // A positive NaN lies above all numbers, so clamping it gives the high bound, and a negative one
  // gives the low bound. Clamping -0 to a range from +0 gives +0, because -0 lies below it.
  const Case cases[] = {
      {"min(+0, -0)", xstd::total_min(0.0f, -0.0f), -0.0f},
      {"max(-0, +0)", xstd::total_max(-0.0f, 0.0f), 0.0f},
      {"max(inf, nan)", xstd::total_max(kInf, kNaN), kNaN},
      {"min(1, nan)", xstd::total_min(1.0f, kNaN), 1.0f},
      {"min(1, -nan)", xstd::total_min(1.0f, -kNaN), -kNaN},
      {"clamp(nan, 0, 1)", xstd::total_clamp(kNaN, 0.0f, 1.0f), 1.0f},
      {"clamp(-nan, 0, 1)", xstd::total_clamp(-kNaN, 0.0f, 1.0f), 0.0f},
      {"clamp(-0, +0, 1)", xstd::total_clamp(-0.0f, 0.0f, 1.0f), 0.0f},
      {"clamp(0.5, 0, 1)", xstd::total_clamp(0.5f, 0.0f, 1.0f), 0.5f},
      {"clamp(-inf, -1, 1)", xstd::total_clamp(-kInf, -1.0f, 1.0f), -1.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(xstd::total_order_compare(c.got, c.want), kSame) << c.what;
}

TEST(TotalOrderDeathTest, ClampWithLowAboveHighIsFatal) {
  EXPECT_DEATH((void)xstd::total_clamp(0.5f, 1.0f, 0.0f), "total_clamp: lo is greater than hi");
  // Here lo and hi are equal under ==, but +0 is above -0 in the total order, so the bounds still
  // count as reversed.
  EXPECT_DEATH((void)xstd::total_clamp(0.5, 0.0, -0.0), "total_clamp: lo is greater than hi");
}

TEST(IgnoringNaN, ANumberBeatsNaN) {
  struct Case {
    const char* what;
    double got, want;
  };
  // Unlike total_min and total_max, these skip a NaN on either side, so even -infinity wins
  // against it.
  const Case cases[] = {
      {"min(nan, 1)", xstd::min_ignoring_nan(kNaNd, 1.0), 1.0},
      {"min(1, nan)", xstd::min_ignoring_nan(1.0, kNaNd), 1.0},
      {"max(nan, -inf)", xstd::max_ignoring_nan(kNaNd, -kInfd), -kInfd},
      {"max(2, nan)", xstd::max_ignoring_nan(2.0, kNaNd), 2.0},
      {"min(1, 2)", xstd::min_ignoring_nan(1.0, 2.0), 1.0},
      {"max(1, 2)", xstd::max_ignoring_nan(1.0, 2.0), 2.0},
      {"min(-inf, 3)", xstd::min_ignoring_nan(-kInfd, 3.0), -kInfd},
  };
  // Plain equality is enough here because no expected value is a NaN.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // With a NaN on both sides there is no number to prefer, so the result remains a NaN.
  EXPECT_TRUE(std::isnan(xstd::min_ignoring_nan(kNaN, kNaN)));
  EXPECT_TRUE(std::isnan(xstd::max_ignoring_nan(kNaNd, kNaNd)));
}

TEST(RoundHalfAway, RoundsHalvesAwayFromZero) {
  struct Case {
    double in, want;
  };
  // Inputs that round to zero keep their sign: -0.3 must give -0.0, not +0.0. Infinities and NaN
  // pass through unchanged.
  const Case cases[] = {
      {2.5, 3.0},   {-2.5, -3.0}, {0.5, 1.0},   {-0.5, -1.0},   {1.5, 2.0},       {2.4, 2.0},
      {-2.6, -3.0}, {-0.3, -0.0}, {-0.0, -0.0}, {kInfd, kInfd}, {-kInfd, -kInfd}, {kNaNd, kNaNd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xstd::total_order_compare(xstd::round_half_away(c.in), c.want), kSame) << c.in;
    // The rows serve for float as well: the halves are exact there, and 2.4, -2.6 and -0.3 stay on
    // the same side of their half after narrowing.
    const float f = static_cast<float>(c.in);
    EXPECT_EQ(xstd::total_order_compare(xstd::round_half_away(f), static_cast<float>(c.want)),
              kSame)
        << f;
  }
  // Just below one half: adding 0.5 and flooring would round these up.
  EXPECT_EQ(xstd::round_half_away(0.49999997f), 0.0f);
  // This is 0.5 - 2^-54. Adding 0.5 gives a tie between 1 - 2^-53 and 1, which rounds to 1.0, so a
  // floor after it would return 1.
  EXPECT_EQ(xstd::round_half_away(0.49999999999999994), 0.0);
  // Past 2^23 (2^52) every value is integral and must come back unchanged.
  EXPECT_EQ(xstd::round_half_away(8388609.0f), 8388609.0f);
  // The input is 2^52 + 1. Adding 0.5 would land on a tie and round to the even neighbour,
  // 4503599627370498.
  EXPECT_EQ(xstd::round_half_away(4503599627370497.0), 4503599627370497.0);
}

}  // namespace

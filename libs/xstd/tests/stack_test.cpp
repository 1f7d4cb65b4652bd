#include "xstd/stack.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <thread>

namespace {

// 1 KiB per level that the compiler cannot drop: 20,000 levels need about 20 MiB, more than any
// thread stack of the targets, so the recursion only survives by moving to new segments.
std::size_t descend(std::size_t depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return frame[0];
  return xstd::maybe_grow_stack([&] { return descend(depth - 1); }) + 1;
}

TEST(StackGrowth, RecursionFarDeeperThanTheThreadStackCompletes) {
  EXPECT_EQ(descend(20'000), 20'000u);
  // On another thread too, whose stack is read afresh.
  std::size_t on_thread = 0;
  std::thread([&] { on_thread = descend(20'000); }).join();
  EXPECT_EQ(on_thread, 20'000u);
}

TEST(StackGrowth, CallbackWithoutRoomRunsOnASegmentOfTheGivenSize) {
  const std::optional<std::size_t> here = xstd::remaining_stack();
  ASSERT_TRUE(here.has_value());
  EXPECT_GT(*here, xstd::kStackRedZone);
  // In place while there is room: the same stack.
  const std::size_t in_place = xstd::maybe_grow_stack([] { return *xstd::remaining_stack(); });
  EXPECT_LE(in_place, *here);
  EXPECT_GT(in_place + 4096, *here);
  // A red zone larger than what is left forces a segment, which starts nearly empty.
  const std::size_t on_segment = xstd::maybe_grow_stack(
      [] { return *xstd::remaining_stack(); }, *here + 4096, xstd::kStackSegmentSize);
  EXPECT_LE(on_segment, xstd::kStackSegmentSize);
  EXPECT_GT(on_segment, xstd::kStackSegmentSize - 256 * 1024);
  // Back on the thread's own stack afterwards.
  EXPECT_GT(*xstd::remaining_stack() + 4096, *here);
}

TEST(StackGrowth, ExceptionLeavingASegmentReachesTheCaller) {
  const auto throwing = [] {
    xstd::maybe_grow_stack([] { throw std::runtime_error("from the segment"); },
                           std::size_t{1} << 40);
  };
  EXPECT_THROW(
      {
        try {
          throwing();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "from the segment");
          throw;
        }
      },
      std::runtime_error);
}

}  // namespace

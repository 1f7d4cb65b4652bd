/*
 * Checks that UniqueFunction owns one callable, moves it without copying and destroys it exactly
 * once, whether it is stored inline or on the heap. A counting callable runs through the same
 * sequence of moves, swap, assignment and reset for each storage kind. The other tests cover
 * move-only captures, kept state, the accepted kinds of callable, emptiness and the fatal call of
 * an empty function.
 */
#include "xstd/unique_function.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "xstd/type_name.h"

namespace {

using xstd::UniqueFunction;

struct Counts {
  int constructed = 0, copied = 0, moved = 0, destroyed = 0;
  // Every constructor adds one object and every destructor removes one, so a leak leaves this
  // above the expected value and a double destruction below it.
  int live() const { return constructed + copied + moved - destroyed; }
};

// A callable that counts its lifetimes; Pad sets its size, NothrowMove its move guarantee.
template <std::size_t Pad, bool NothrowMove>
struct Counted {
  explicit Counted(Counts* c) : counts(c) { ++counts->constructed; }
  Counted(const Counted& o) : counts(o.counts) { ++counts->copied; }
  Counted(Counted&& o) noexcept(NothrowMove) : counts(o.counts) { ++counts->moved; }
  ~Counted() { ++counts->destroyed; }
  int operator()(int x) { return x + static_cast<int>(Pad); }

  // Not owned: the destructor still writes through it, so the Counts must outlive every callable.
  // The lifetime test declares counts outside the inner scope for that reason.
  Counts* counts;
  std::array<char, Pad> pad{};
};

// Small nothrow-movable callables live inline, so moving the function moves them; the others
// live on the heap, so moving the function moves only the pointer.
struct Inline {
  using Payload = Counted<8, true>;
  static constexpr int kMovesPerMove = 1;
};
// Has the same size as the inline payload; only the missing noexcept on the move sends it to the
// heap.
struct HeapBecauseMoveMayThrow {
  using Payload = Counted<8, false>;
  static constexpr int kMovesPerMove = 0;
};
struct HeapBecauseLarge {
  using Payload = Counted<64, true>;
  static constexpr int kMovesPerMove = 0;
};
using Kinds = ::testing::Types<Inline, HeapBecauseMoveMayThrow, HeapBecauseLarge>;

struct KindNames {
  template <typename K>
  static std::string GetName(int) {
    // Keeps what follows the last colon, since test names may not contain punctuation. Without a
    // colon, npos + 1 wraps to 0 and the whole name stays.
    return std::string(xstd::type_name<K>().substr(xstd::type_name<K>().rfind(':') + 1));
  }
};

template <typename K>
class UniqueFunctionLifetime : public ::testing::Test {};
TYPED_TEST_SUITE(UniqueFunctionLifetime, Kinds, KindNames);

TYPED_TEST(UniqueFunctionLifetime, CallableIsNeverCopiedAndDestroyedExactlyOnce) {
  using Payload = typename TypeParam::Payload;
  Counts counts;
  {
    UniqueFunction<int(int)> f = Payload(&counts);
    // Storing the temporary may already have moved it, so only the difference from here on is
    // compared.
    const int moves_before = counts.moved;
    UniqueFunction<int(int)> g(std::move(f));
    EXPECT_EQ(counts.moved - moves_before, TypeParam::kMovesPerMove);
    EXPECT_FALSE(f);
    EXPECT_EQ(counts.live(), 1);

    UniqueFunction<int(int)> h;
    h = std::move(g);
    // h took the callable from g and f is empty, so the swap leaves the callable in f and h empty.
    h.swap(f);
    EXPECT_FALSE(h);
    // The callable adds its pad size, so the result is 9 for the two small payloads and 65 for the
    // large one.
    EXPECT_EQ(f(1), 1 + static_cast<int>(sizeof(Payload::pad)));
    EXPECT_EQ(counts.live(), 1);

    f = Payload(&counts);  // the old callable goes now, not at scope end
    EXPECT_EQ(counts.live(), 1);
    f.reset();
    EXPECT_EQ(counts.live(), 0);
  }
  EXPECT_EQ(counts.copied, 0);
  EXPECT_EQ(counts.live(), 0);
}

TEST(UniqueFunction, OwnsMoveOnlyCapturesAndTakesMoveOnlyArguments) {
  UniqueFunction<int(std::unique_ptr<int>)> add =
      [base = std::make_unique<int>(40)](std::unique_ptr<int> p) { return *base + *p; };
  EXPECT_EQ(add(std::make_unique<int>(2)), 42);
}

TEST(UniqueFunction, KeepsCallableStateAcrossCallsAndMoves) {
  UniqueFunction<int()> next = [n = 0]() mutable { return ++n; };
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(next(), 2);
  UniqueFunction<int()> moved = std::move(next);
  EXPECT_EQ(moved(), 3);
  auto& alias = moved;
  moved = std::move(alias);  // self-move keeps the callable
  // n stood at 3 before the self-move, so 4 shows that the same state lived on.
  EXPECT_EQ(moved(), 4);
}

int twice(int x) {
  return 2 * x;
}
struct Point {
  int x;
  int get_x() const { return x; }
};

TEST(UniqueFunction, AcceptsFunctionsMemberPointersAndDiscardsResultsForVoid) {
  UniqueFunction<int(int)> by_reference = twice;
  UniqueFunction<int(int)> by_pointer = &twice;
  // The object a member pointer is called on comes first in the signature.
  UniqueFunction<int(const Point&)> member = &Point::get_x;
  EXPECT_EQ(by_reference(3), 6);
  EXPECT_EQ(by_pointer(4), 8);
  EXPECT_EQ(member(Point{5}), 5);

  int calls = 0;
  UniqueFunction<void()> discard = [&calls] { return ++calls; };
  discard();
  EXPECT_EQ(calls, 1);
}

TEST(UniqueFunction, IsEmptyWithoutACallable) {
  // Null pointers must be recognised on construction; wrapped like other callables, they would
  // make the function look non-empty.
  int (*null_function)(int) = nullptr;
  int (Point::*null_member)() const = nullptr;
  UniqueFunction<int(int)> empties[] = {UniqueFunction<int(int)>(), nullptr, null_function};
  for (const auto& f : empties) {
    EXPECT_FALSE(f);
    EXPECT_TRUE(f == nullptr);
  }
  EXPECT_FALSE(UniqueFunction<int(const Point&)>(null_member));
  UniqueFunction<int(int)> f = twice;
  f = nullptr;
  EXPECT_FALSE(f);
}

// Assigning from a function owned by our own callable must take it before dropping ours.
TEST(UniqueFunction, AssignmentFromAFunctionOwnedByTheOldCallableIsSafe) {
  auto inner = std::make_unique<UniqueFunction<int()>>([] { return 7; });
  // Moving the unique_ptr into the lambda leaves the function it points to in place, so inner_ptr
  // stays valid until the assignment below destroys the old callable.
  UniqueFunction<int()>* inner_ptr = inner.get();
  UniqueFunction<int()> outer = [owned = std::move(inner)] { return (*owned)(); };
  outer = std::move(*inner_ptr);
  EXPECT_EQ(outer(), 7);
}

// EXPECT_DEATH runs the call in a child process and matches its error output, so the test itself
// goes on. Both a default-constructed and a moved-from function count as empty.
TEST(UniqueFunctionDeathTest, CallingAnEmptyFunctionIsFatal) {
  UniqueFunction<void()> empty;
  EXPECT_DEATH(empty(), "called an empty UniqueFunction");
  UniqueFunction<int(int)> f = twice;
  UniqueFunction<int(int)> g = std::move(f);
  EXPECT_DEATH(f(1), "called an empty UniqueFunction");
}

}  // namespace

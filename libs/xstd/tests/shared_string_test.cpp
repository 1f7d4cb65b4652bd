/*
 * Checks the two forms of SharedString: borrowed static text, and a counted block that copies
 * share. Comparing data pointers and reading use_count shows which operations borrow, share, hand
 * over or copy the bytes. Further tests expect comparison, hashing and formatting to depend on the
 * text alone, whichever form holds it. The last one copies and drops a string on several threads
 * and expects the count to return to one.
 */
#include "xstd/shared_string.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace xstd {
namespace {

using namespace xstd::literals;

// Static text needs no allocation, so constants are initialised at compile time.
constexpr SharedString kConstant = "constant"_ss;
static_assert(kConstant.size() == 8);

TEST(SharedString, StaticTextIsBorrowedAndCountedTextSharesOneBlock) {
  constexpr std::string_view kLiteral = "static text";
  const SharedString borrowed = SharedString::from_static(kLiteral);
  EXPECT_TRUE(borrowed.is_static());
  EXPECT_EQ(borrowed.data(), kLiteral.data());
  EXPECT_EQ(SharedString().view(), "");

  std::string owned(40, 'x');
  SharedString counted = shared_string_from_string(std::move(owned));
  EXPECT_TRUE(owned.empty());
  EXPECT_FALSE(counted.is_static());
  EXPECT_EQ(counted, std::string(40, 'x'));
  EXPECT_EQ(counted.block().use_count(), 1u);
  {
    const SharedString copy = counted;
    EXPECT_TRUE(copy.block().shares_block_with(counted.block()));
    EXPECT_EQ(counted.block().use_count(), 2u);
  }
  EXPECT_EQ(counted.block().use_count(), 1u);

  const SharedString moved = std::move(counted);
  EXPECT_EQ(moved.block().use_count(), 1u);
  EXPECT_EQ(counted.view(), "");  // NOLINT: a moved-from string reads ""
}

TEST(SharedString, IntoArcStrHandsOverTheHeldBlockAndCopiesStaticText) {
  SharedString counted = SharedString::copy_of("counted");
  // held keeps a second reference to the block. After the handover the count must be 2, held plus
  // arc; a reference left behind in counted would make it 3.
  const ArcStr held = counted.block();
  const ArcStr arc = shared_string_into_arc_str(std::move(counted));
  EXPECT_TRUE(arc.shares_block_with(held));
  EXPECT_EQ(arc.use_count(), 2u);

  const SharedString borrowed = "borrowed"_ss;
  const ArcStr copied = shared_string_into_arc_str(borrowed);
  EXPECT_EQ(copied.view(), "borrowed");
  // Static text has no block to hand over, so the bytes go into a new one with a single owner.
  EXPECT_NE(copied.data(), borrowed.data());
  EXPECT_EQ(copied.use_count(), 1u);

  EXPECT_EQ(shared_string_into_string(SharedString(arc)), "counted");
  EXPECT_EQ(shared_string_into_string(borrowed), "borrowed");
}

TEST(SharedString, ComparesOrdersAndHashesByTextAlone) {
  const SharedString borrowed = "key"_ss;
  const SharedString counted = SharedString::copy_of("key");
  EXPECT_EQ(borrowed, counted);
  EXPECT_EQ(std::hash<SharedString>{}(borrowed), std::hash<SharedString>{}(counted));
  EXPECT_LT("abc"_ss, SharedString::copy_of("abd"));
  EXPECT_LT("ab"_ss, "abc"_ss);

  std::map<SharedString, int> ordered{{counted, 1}};
  std::unordered_map<SharedString, int> hashed{{counted, 2}};
  // The maps were filled with the counted key and are searched with the borrowed one. The
  // unordered lookup succeeds only if both the hash and equality agree across the two forms.
  EXPECT_EQ(ordered.at(borrowed), 1);
  EXPECT_EQ(hashed.at(borrowed), 2);

  using namespace std::string_view_literals;
  // The sv suffix keeps the embedded zero: "a\0b"sv has size 3, while a plain literal would stop
  // at "a" and turn the fourth row into an equal pair.
  const struct {
    std::string_view text, other;
    bool equal;
  } cases[] = {
      {"abc", "abc", true}, {"abc", "ab", false}, {"", "", true},
      {"a\0b"sv, "a"sv, false}, {"a\0b"sv, "a\0b"sv, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shared_string_eq_str(SharedString::from_static(c.text), c.other), c.equal);
    EXPECT_EQ(shared_string_eq_str(SharedString::copy_of(c.text), c.other), c.equal);
  }
}

TEST(SharedString, DisplaysItsTextUnchanged) {
  const SharedString text = SharedString::copy_of("h\u00E9llo {}");
  EXPECT_EQ(fmt::format("[{}]", text), "[h\u00E9llo {}]");
  EXPECT_EQ(fmt::format("{:>4}", "ab"_ss), "  ab");
  std::ostringstream out;
  out << text;
  EXPECT_EQ(out.str(), "h\u00E9llo {}");
}

TEST(SharedString, CopiesOnManyThreadsLeaveTheCountExact) {
  const SharedString shared = SharedString::copy_of("crosses threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The capture by value gives each thread its own reference on top of its 10,000 copies. All
    // are gone once join returns, so one lost increment or decrement shows in the final count.
    threads.emplace_back([shared] {
      std::vector<SharedString> copies;
      for (int i = 0; i < 10000; ++i) copies.push_back(shared);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.block().use_count(), 1u);
}

}  // namespace
}  // namespace xstd

#include "xstd/flat_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Three hashes, chosen against the set's own mixing (multiplying by the inverse of its
// constant): in an array of 16 slots they land keys in slot 15, slot 14 and slot 0, so runs
// meet and wrap around the end, where erasing must shift exactly the right keys back.
struct CrowdedHash {
  std::size_t operator()(std::uint32_t key) const noexcept {
    switch (key % 3) {
      case 0: return std::size_t{0x0e217c1e66c88cc3ull};
      case 1: return std::size_t{0x3e217c1e66c88cc3ull};
      default: return 0;
    }
  }
};

template <typename Hash>
void walk_random_operations(std::uint32_t key_range, std::uint64_t seed) {
  xstd::FlatSet<std::uint32_t, Hash> set;
  std::set<std::uint32_t> reference;
  std::mt19937_64 rng(seed);
  for (int step = 0; step < 4000; ++step) {
    const auto key = static_cast<std::uint32_t>(rng() % key_range);
    switch (rng() % 8) {
      case 0: case 1: case 2:
        ASSERT_EQ(set.insert(key), reference.insert(key).second) << "insert " << key;
        break;
      case 3: case 4:
        ASSERT_EQ(set.erase(key), reference.erase(key) == 1) << "erase " << key;
        break;
      case 5:
        if (step % 500 == 5) {
          set.clear();
          reference.clear();
        }
        break;
      default:
        ASSERT_EQ(set.contains(key), reference.contains(key)) << "contains " << key;
    }
    ASSERT_EQ(set.size(), reference.size());
  }
  // Every remaining key reachable, and iteration visits each exactly once.
  for (std::uint32_t key = 0; key < key_range; ++key)
    ASSERT_EQ(set.contains(key), reference.contains(key)) << key;
  std::multiset<std::uint32_t> seen(set.begin(), set.end());
  EXPECT_EQ(seen, std::multiset<std::uint32_t>(reference.begin(), reference.end()));
}

TEST(FlatSet, AgreesWithAnOrderedSetThroughRandomInsertsErasesAndClears) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    {
      SCOPED_TRACE("spread hash, keys 0..64");
      walk_random_operations<std::hash<std::uint32_t>>(64, seed);
    }
    {
      SCOPED_TRACE("spread hash, keys 0..5000");
      walk_random_operations<std::hash<std::uint32_t>>(5000, seed);
    }
    {
      SCOPED_TRACE("three hashes, keys 0..8 (16 slots)");
      walk_random_operations<CrowdedHash>(8, seed);
    }
    {
      SCOPED_TRACE("three hashes, keys 0..40");
      walk_random_operations<CrowdedHash>(40, seed);
    }
  }
}

}  // namespace

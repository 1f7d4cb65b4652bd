// The element arena: chunk growth and its log, rewinding, destruction order, stale handles.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/app/app_test_support.h"
#include "davi/element/arena.h"

namespace davi::element {
namespace {

// Checks how the element arena grows, rewinds and destroys what it holds, and which arena is
// current. The arena owns the values: dropping an ArenaBox leaves its value alone, while clear()
// runs the destructors, makes the outstanding handles stale and keeps the chunks for the next
// frame. Using a stale handle, asking for more than a chunk holds and allocating during a clear
// end the process.
struct Payload {
  std::array<std::byte, 1096> bytes{};
};

TEST(ElementArena, GrowsByOneChunkWhenFullAndLogsOnlyRealGrowth) {
  auto logs = app::testing::captured_logs();
  // Drops earlier records, so that the checks below see what this arena logs.
  logs.take();
  Arena arena;
  std::vector<ArenaBox<Payload>> boxes;
  // 956 payloads of 1096 bytes take 1,047,776 of the chunk's 1,048,576 bytes. The 800 left are too
  // few for another, so the 957th opens a second chunk.
  for (int i = 0; i < 956; ++i) boxes.push_back(arena.alloc(Payload{}));
  EXPECT_EQ(arena.chunk_count(), 1u);
  EXPECT_TRUE(logs.take().empty());
  boxes.push_back(arena.alloc(Payload{}));
  EXPECT_EQ(arena.chunk_count(), 2u);
  EXPECT_EQ(logs.take(),
            std::vector<std::string>{"davi::arena::arena|increased element arena capacity to 2048kb"});

  boxes.clear();
  arena.clear();
  EXPECT_EQ(arena.current_chunk(), 0u);
  // A frame of the same size reuses both chunks silently.
  for (int i = 0; i < 957; ++i) boxes.push_back(arena.alloc(Payload{}));
  EXPECT_EQ(arena.chunk_count(), 2u);
  EXPECT_TRUE(logs.take().empty());
}

TEST(ElementArena, DestroysValuesAtTheClearInAllocationOrder) {
  std::vector<int> destroyed;
  struct Tracked {
    std::vector<int>* log;
    int n;
    Tracked(std::vector<int>* l, int v) : log(l), n(v) {}
    // Nulls the source's log, so the moved-from temporary records nothing and each number appears
    // once, from the value in the arena.
    Tracked(Tracked&& o) noexcept : log(std::exchange(o.log, nullptr)), n(o.n) {}
    ~Tracked() {
      if (log != nullptr) log->push_back(n);
    }
  };
  Arena arena;
  {
    auto a = arena.alloc(Tracked(&destroyed, 1));
    auto b = arena.alloc(Tracked(&destroyed, 2));
    auto c = arena.alloc(Tracked(&destroyed, 3));
  }
  EXPECT_TRUE(destroyed.empty()) << "dropping handles destroys nothing";
  arena.clear();
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3}));
}

TEST(ElementArena, HandleDroppedAfterItsClearIsHarmless) {
  Arena arena;
  // This handle stays alive past the clear and the next allocation, and is dropped at the end of
  // the test while the arena still exists.
  auto stale = arena.alloc(7);
  arena.clear();
  EXPECT_FALSE(stale.is_valid());
  auto fresh = arena.alloc(8);
  EXPECT_EQ(fresh.get(), 8);
}

using ElementArenaDeathTest = ::testing::Test;

TEST_F(ElementArenaDeathTest, StopsOnMisuse) {
  EXPECT_DEATH(
      {
        Arena arena;
        auto stale = arena.alloc(7);
        arena.clear();
        (void)stale.get();
      },
      "attempted to dereference an ArenaRef after its Arena was cleared");
  // (1 << 20) + 8 is 1,048,584 bytes, 8 more than a chunk; a value has to fit in one chunk.
  EXPECT_DEATH(
      {
        Arena arena;
        (void)arena.alloc(std::array<std::byte, (1 << 20) + 8>{});
      },
      "Arena chunk_size of 1048576 is too small to allocate 1048584 bytes");
  EXPECT_DEATH(
      {
        struct Rebuilds {
          Arena* arena;
          Rebuilds(Arena* a) : arena(a) {}
          // Without the null here the temporary's destructor would allocate too, before clear() is
          // reached.
          Rebuilds(Rebuilds&& o) noexcept : arena(std::exchange(o.arena, nullptr)) {}
          ~Rebuilds() {
            if (arena != nullptr) (void)arena->alloc(1);
          }
        };
        Arena arena;
        (void)arena.alloc(Rebuilds(&arena));
        arena.clear();
      },
      "already borrowed: davi::element::Arena");
}

TEST(ElementArena, ScopesSelectTheArenaAndRestoreTheDefault) {
  Arena app_arena;
  Arena& fallback = current_arena();
  {
    ArenaScope scope(app_arena);
    EXPECT_EQ(&current_arena(), &app_arena);
    {
      // Declared before its scope, so the scope ends first and the arena is never current after
      // its destruction.
      Arena inner;
      ArenaScope nested(inner);
      EXPECT_EQ(&current_arena(), &inner);
    }
    EXPECT_EQ(&current_arena(), &app_arena);
  }
  EXPECT_EQ(&current_arena(), &fallback);
  EXPECT_EQ(default_arena_if_made(), &fallback);
}

}  // namespace
}  // namespace davi::element

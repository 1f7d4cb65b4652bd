#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "davi/app/app.h"
#include "test-support/env.h"

namespace davi::app::tests {
// Named (not anonymous) so that stop messages carry a stable type name.
struct LeasedNote {};
struct LeakedNote {};
}  // namespace davi::app::tests

namespace davi::app {
namespace {

using testing::Counted;
using testing::Headless;

struct Note {
  int value = 0;
};

TEST(EntityId, TextFormsNameIndexAndGeneration) {
  struct Case {
    EntityId id;
    const char* text;
  };
  const Case cases[] = {
      {{5, 1}, "EntityId(5v1)"},
      {{0, 3}, "EntityId(0v3)"},
      {{UINT32_MAX, 1}, "EntityId(null)"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_string(c.id), c.text);
  EXPECT_LT((EntityId{1, 9}), (EntityId{2, 1}));  // index first, then generation
  EXPECT_LT((EntityId{2, 1}), (EntityId{2, 3}));
}

TEST(EntityStore, ReleasedSlotIsReusedNewestFirstWithItsGenerationRaisedByTwo) {
  Headless h;
  h.app.update([](App& app) {
    std::vector<Entity<Note>> notes;
    for (int i = 0; i < 6; ++i) notes.push_back(app.new_entity_value(Note{i}));
    EXPECT_EQ(to_string(notes[5].id()), "EntityId(5v1)");
    EXPECT_EQ(to_string(notes[5].any()), "AnyEntity { entity_id: EntityId(5v1) }");
    notes[2] = Entity<Note>();
    notes[5] = Entity<Note>();
    app.flush_effects();
    // The most recently freed slot (5) first, then 2; each live generation is odd.
    EXPECT_EQ(to_string(app.new_entity_value(Note{}).id()), "EntityId(5v3)");
    EXPECT_EQ(to_string(app.new_entity_value(Note{}).id()), "EntityId(2v3)");
    EXPECT_EQ(to_string(app.new_entity_value(Note{}).id()), "EntityId(6v1)");
  });
}

TEST(AccessedEntities, DroppedIdsAreGoneFromEveryReadEvenWhileTheirSweepWaits) {
  AccessedEntities accessed;
  std::vector<EntityId> ids;
  for (std::uint32_t i = 0; i < 64; ++i) ids.push_back({i, 1});
  for (EntityId id : ids) accessed.insert(id);
  {
    const AccessedEntities::Mark mark(accessed);
    for (EntityId id : ids) accessed.insert(id);
    // One drop is far below the sweep's share of the list: it must still not be read back.
    const EntityId dropped[] = {{7, 1}};
    accessed.erase(dropped);
    const auto read = accessed.since(mark.position());
    EXPECT_EQ(read.size(), 63u);
    EXPECT_EQ(std::count(read.begin(), read.end(), EntityId{7, 1}), 0);
    EXPECT_EQ(std::count(read.begin(), read.end(), EntityId{8, 1}), 1);
  }
  const EntityId later[] = {{9, 1}, {63, 1}};
  accessed.erase(later);
  const auto distinct = accessed.distinct();
  // Ids read before the mark keep their entry for dropped 7 (the floor protected it); the
  // sweep after the mark ended takes 9 and 63 everywhere.
  std::vector<EntityId> expected;
  for (std::uint32_t i = 0; i < 63; ++i)
    if (i != 9) expected.push_back({i, 1});
  EXPECT_EQ(std::vector<EntityId>(distinct.begin(), distinct.end()), expected);
}

TEST(EntityStore, LastHandleDroppedInAnUpdateIsReleasedByTheFlushAfterItsReleaseListeners) {
  Headless h;
  Counted::alive = 0;
  std::vector<std::string> events;
  h.app.update([&](App& app) {
    auto entity = app.new_entity_value(Counted(7));
    app.observe_release(entity, [&](Counted& value, App&) {
      events.push_back("released " + std::to_string(value.value) + " alive " +
                       std::to_string(Counted::alive));
    }).detach();
    entity = Entity<Counted>();
    EXPECT_EQ(Counted::alive, 1);  // not at once: it waits for the flush
    app.flush_effects();
    EXPECT_EQ(Counted::alive, 0);
  });
  EXPECT_EQ(events, std::vector<std::string>{"released 7 alive 1"});
}

TEST(EntityStore, WeakHandleDoesNotUpgradeOnceTheCountReachedZeroBeforeRelease) {
  Headless h;
  h.app.update([](App& app) {
    auto entity = app.new_entity_value(Note{1});
    app.flush_effects();  // the queued EntityCreated holds a count of its own until applied
    WeakEntity<Note> weak = entity.downgrade();
    ASSERT_TRUE(weak.upgrade().has_value());
    entity = Entity<Note>();
    EXPECT_FALSE(weak.upgrade().has_value());  // dropped, not yet released
    app.flush_effects();
    EXPECT_FALSE(weak.upgrade().has_value());
  });
}

TEST(EntityStore, MovedFromAndStoreOutlivingHandlesDoNothingWhenDestroyed) {
  std::optional<Entity<Note>> survivor;
  {
    Headless h;
    h.app.update([&](App& app) {
      auto entity = app.new_entity_value(Note{3});
      Entity<Note> moved = std::move(entity);
      { Entity<Note> gone = std::move(entity); }  // moved-from twice: counts nothing
      EXPECT_EQ(moved.read(app).value, 3);
      survivor = moved;
    });
  }
  survivor.reset();  // the store is gone: nothing happens
  SUCCEED();
}

TEST(EntityStore, HandlesOutlivingTheStoreAreReportedWhenItGoes) {
  std::optional<Entity<tests::LeakedNote>> leaked;
  ::testing::internal::CaptureStderr();
  {
    Headless h;
    h.app.update([&](App& app) { leaked = app.new_entity_value(tests::LeakedNote{}); });
  }
  // What follows the colon depends on LEAK_BACKTRACE (checked in a clean child below).
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind(
                "Leaked handle for entity EntityId(0v1) (davi::app::tests::LeakedNote):", 0),
            0u);
}

// One paragraph per live handle, however it was made; dropped handles and released entities
// are not reported.
TEST(EntityStore, LeakReportHasOneParagraphPerHandleStillAlive) {
  std::vector<Entity<tests::LeakedNote>> leaked;
  ::testing::internal::CaptureStderr();
  {
    Headless h;
    h.app.update([&](App& app) {
      auto released = app.new_entity_value(Note{1});
      auto entity = app.new_entity_value(tests::LeakedNote{});
      Entity<tests::LeakedNote> dropped = entity;
      leaked.push_back(entity);
      leaked.push_back(*entity.downgrade().upgrade());
      leaked.push_back(std::move(entity));
    });
  }
  const std::string report = ::testing::internal::GetCapturedStderr();
  const std::string paragraph = "Leaked handle for entity EntityId(1v1) (davi::app::tests::LeakedNote):";
  std::size_t paragraphs = 0;
  for (auto at = report.find(paragraph); at != std::string::npos; at = report.find(paragraph, at + 1))
    ++paragraphs;
  EXPECT_EQ(paragraphs, 3u) << report;
  EXPECT_EQ(report.find("EntityId(0v1)"), std::string::npos) << report;
}

TEST(EntityStoreDeathTest, LeasingAnEntityInsideItsOwnUpdateStops) {
  EXPECT_DEATH(
      {
        Headless h;
        h.app.update([](App& app) {
          auto entity = app.new_entity_value(tests::LeasedNote{});
          app.update(entity, [&](tests::LeasedNote&, Context<tests::LeasedNote>&) {
            app.update(entity, [](tests::LeasedNote&, Context<tests::LeasedNote>&) {});
          });
        });
      },
      "cannot lease davi::app::tests::LeasedNote while it is already being updated");
}

// The variable is read once per process: each row runs in a freshly started child.
TEST(EntityStoreDeathTest, LeakReportCarriesAStackTraceOnlyWhenLeakBacktraceIsNotEmpty) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;
    const char* report;
  };
  const Case cases[] = {
      {"", "LeakedNote\\): \\(export LEAK_BACKTRACE to find allocation site\\)"},
      {"1", "LeakedNote\\):\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          test_support::set_env("LEAK_BACKTRACE", c.value);
          std::optional<Entity<tests::LeakedNote>> leaked;
          {
            Headless h;
            h.app.update([&](App& app) { leaked = app.new_entity_value(tests::LeakedNote{}); });
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), c.report)
        << "LEAK_BACKTRACE=\"" << c.value << "\"";
  }
}

TEST(EntityStore, LeakBacktracesAreCapturedOnlyForANonEmptyValue) {
  struct Case {
    const char* value;
    bool requested;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"1", true}, {"0", true}};
  for (const Case& c : cases)
    EXPECT_EQ(leak_backtrace_requested(c.value), c.requested) << (c.value ? c.value : "(unset)");
}

}  // namespace
}  // namespace davi::app

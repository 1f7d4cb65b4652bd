/*
 * Checks how a set of callbacks grouped by emitter behaves when it changes while it is being
 * walked. A callback is inserted, then activated, and stays until its subscription is dropped, it
 * answers false in a walk, or its emitter is removed. The fixture logs the name of each callback
 * that runs, and the tests compare that log after one or more walks. Many of the callbacks change
 * the set from inside the walk that is calling them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "davi/app/subscriber_set.h"

namespace davi::app {
namespace {

// Callbacks answer whether they stay; `calls` records who ran.
using Callback = xstd::UniqueFunction<bool()>;
using Set = SubscriberSet<int, Callback>;

struct Fixture {
  Set set;
  std::vector<std::string> calls;

  // The callback captures this, so the fixture must stay in place while the set holds it. The
  // subscriber is not active until activate() is called on the result.
  Set::Inserted add(int emitter, std::string name, std::function<bool()> body = [] { return true; }) {
    return set.insert(emitter, [this, name, body] {
      calls.push_back(name);
      return body();
    });
  }
  // The caller must keep or detach the returned Subscription, because destroying it removes the
  // subscriber.
  Subscription add_active(int emitter, std::string name, std::function<bool()> body = [] { return true; }) {
    auto inserted = add(emitter, std::move(name), std::move(body));
    inserted.activate();
    return std::move(inserted.subscription);
  }
  void walk(int emitter) {
    set.retain(emitter, [](Callback& f) { return f(); });
  }
  // Empties the log as it reads it, so the next check sees only later calls.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;

TEST(SubscriberSet, SubscriberAddedDuringAWalkIsNotCalledByItAndStaysAfterTheOldOnes) {
  Fixture fx;
  std::optional<Subscription> late;
  auto a = fx.add_active(1, "a", [&] {
    // The optional is filled on the first walk only; otherwise the second walk would add another
    // subscriber and replace this one.
    if (!late) late = fx.add_active(1, "late");  // activated at once, still not called now
    return true;
  });
  auto b = fx.add_active(1, "b");
  fx.walk(1);
  EXPECT_EQ(fx.take(), (Calls{"a", "b"}));
  fx.walk(1);
  EXPECT_EQ(fx.take(), (Calls{"a", "b", "late"}));
}

TEST(SubscriberSet, DroppingDuringAWalkRemovesTheSubscriberWhereverTheWalkIs) {
  // Each row: which subscription the first callback drops, and the calls of two walks.
  struct Case {
    const char* name;
    int dropped;  // 0: itself (returning true), 1: one not reached yet, -1: one already passed
    Calls first;
    Calls second;
  };
  const Case cases[] = {
      {"itself", 0, {"before", "dropper", "after"}, {"before", "after"}},
      {"not reached yet", 1, {"before", "dropper"}, {"before", "dropper"}},
      {"already passed", -1, {"before", "dropper", "after"}, {"dropper", "after"}},
  };
  for (const Case& c : cases) {
    Fixture fx;
    // Declared after fx, so these subscriptions are destroyed before the set they belong to.
    std::optional<Subscription> before, dropper, after;
    bool done = false;
    before = fx.add_active(1, "before");
    dropper = fx.add_active(1, "dropper", [&] {
      if (!done) {
        done = true;
        std::optional<Subscription>& victim = c.dropped == 0 ? dropper : c.dropped > 0 ? after : before;
        victim.reset();
      }
      // Answers true even after dropping itself, so its removal can come only from the dropped
      // subscription.
      return true;
    });
    after = fx.add_active(1, "after");
    fx.walk(1);
    EXPECT_EQ(fx.take(), c.first) << c.name;
    fx.walk(1);
    EXPECT_EQ(fx.take(), c.second) << c.name;
  }
}

TEST(SubscriberSet, NestedWalkOfTheSameEmitterCallsNothing) {
  Fixture fx;
  int nested = 0;
  auto a = fx.add_active(1, "a", [&] {
    // The outer walk holds the emitter's subscribers while it runs, so this inner one finds none
    // and the outer one carries on.
    fx.set.retain(1, [&](Callback&) {
      ++nested;
      return true;
    });
    return true;
  });
  fx.walk(1);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(fx.take(), Calls{"a"});
}

TEST(SubscriberSet, RemoveDuringAWalkPutsTheKeptSubscribersBackWhenItEnds) {
  Fixture fx;
  auto a = fx.add_active(1, "a", [&] {
    EXPECT_TRUE(fx.set.remove(1).empty());  // the walk holds the subscribers
    return true;
  });
  fx.walk(1);
  fx.walk(1);
  EXPECT_EQ(fx.take(), (Calls{"a", "a"}));
}

TEST(SubscriberSet, NeverActivatedSubscriberIsSkippedByWalksAndDroppedByRemove) {
  Fixture fx;
  // The result is held to the end of the test, so the subscriber is missing from the walks for
  // want of activation and not because its subscription was dropped.
  auto idle = fx.add(1, "idle");  // activation never runs
  auto active = fx.add_active(1, "active");
  fx.walk(1);
  fx.walk(1);
  EXPECT_EQ(fx.take(), (Calls{"active", "active"}));
  auto removed = fx.set.remove(1);
  EXPECT_EQ(removed.size(), 1u);
  // remove hands the active callbacks to the caller, who can still run them.
  removed[0]();
  EXPECT_EQ(fx.take(), Calls{"active"});
}

TEST(SubscriberSet, DroppingTheLastSubscriptionOfAnEmitterRemovesItsEntry) {
  Fixture fx;
  auto a = fx.add_active(1, "a");
  std::optional<Subscription> b = fx.add_active(2, "b");
  EXPECT_EQ(fx.set.emitter_count(), 2u);
  b.reset();
  EXPECT_EQ(fx.set.emitter_count(), 1u);
}

TEST(SubscriberSet, DetachedCallbackRunsUntilItAnswersFalseOrItsEmitterIsRemoved) {
  Fixture fx;
  int runs = 0;
  // The answers are 1 < 3 true, 2 < 3 true and 3 < 3 false, so the third walk removes the
  // subscriber and the last two walks find nothing. Its emitter's entry goes with it.
  fx.add_active(1, "counted", [&] { return ++runs < 3; }).detach();
  for (int i = 0; i < 5; ++i) fx.walk(1);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(fx.set.emitter_count(), 0u);

  fx.add_active(2, "kept").detach();
  fx.walk(2);
  (void)fx.set.remove(2);
  fx.walk(2);
  EXPECT_EQ(fx.take(), (Calls{"counted", "counted", "counted", "kept"}));
}

TEST(SubscriberSet, MovedFromSubscriptionDoesNothingWhenDestroyed) {
  Fixture fx;
  Subscription kept;
  {
    Subscription first = fx.add_active(1, "a");
    // first is destroyed at the end of this block, and the subscriber must survive that because
    // kept now owns it.
    kept = std::move(first);
  }
  fx.walk(1);
  EXPECT_EQ(fx.take(), Calls{"a"});
}

}  // namespace
}  // namespace davi::app

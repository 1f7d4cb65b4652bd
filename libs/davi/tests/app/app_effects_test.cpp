/*
 * Checks how the App queues effects during an update and applies them in the flush that ends it.
 * Most tests set up entities and subscriptions in one update, trigger them in another, and compare
 * a log or counter afterwards, when the flush is over. Subscriptions are usually held outside the
 * updates, because dropping one removes its callback. Further tests follow window opening, drawing
 * and closing through the same flush, and the event arena that is cleared at its end. The death
 * tests cover misuse that must stop the process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_test_support.h"
#include "davi/app/app.h"
#include "davi/app/async_status.h"
#include "davi/test/test_platform.h"

namespace davi::app::app_effects_test {
namespace {

using testing::Headless;
using Log = std::vector<std::string>;

// The value tells entities apart in the tests that log which one an observer was given.
struct Counter {
  int value = 0;
};
struct Ping {
  int n = 0;
};
struct Pong {};

// Four notifies give two observer calls: the two in the update merge into one effect, and the two
// sent by the first call merge into another. The second call sends none, which ends the loop.
TEST(AppEffects, NotificationsOfOneEntityAreMergedUntilTheirObserversRun) {
  Headless h;
  Log log;
  std::optional<Entity<Counter>> entity;
  Subscription subscription;
  int observed = 0;
  h.app.update([&](App& app) {
    entity = app.new_entity_value(Counter{});
    subscription = app.observe(*entity, [&](App& app) {
      log.push_back("observer");
      // One fresh notify from inside the pass queues exactly one more pass.
      if (++observed == 1) {
        app.notify(entity->id());
        app.notify(entity->id());
      }
      return true;
    });
  });
  h.app.update([&](App& app) {
    app.notify(entity->id());
    app.notify(entity->id());
    // Read inside the update, since the flush at its end empties the queue.
    EXPECT_EQ(app.pending_effect_count(), 1u);
  });
  EXPECT_EQ(log, (Log{"observer", "observer"}));
}

// Place in the queue decides who is called. The early observer is in place before the notify is
// queued; the late one comes after it, and the second notify adds no new effect that could reach
// it.
TEST(AppEffects, ObserverRegisteredBeforeTheFirstNotifyOfAnUpdateIsCalledButNotOneRegisteredAfter) {
  Headless h;
  Log log;
  std::optional<Entity<Counter>> entity;
  h.app.update([&](App& app) { entity = app.new_entity_value(Counter{}); });
  Subscription early, late;
  h.app.update([&](App& app) {
    // The comma expression logs first and then answers true, which keeps the observer subscribed.
    early = app.observe(*entity, [&](App&) { return log.push_back("early"), true; });
    app.notify(entity->id());
    late = app.observe(*entity, [&](App&) { return log.push_back("late"), true; });
    app.notify(entity->id());  // merged into the first
  });
  EXPECT_EQ(log, Log{"early"});
}

// Two separate updates notify the entity, so an observer that stayed would log twice. Each line
// appears once, which covers both ways of leaving.
TEST(AppEffects, ObserverAnsweringFalseOrDroppingItsOwnSubscriptionIsNotCalledAgain) {
  Headless h;
  Log log;
  std::optional<Entity<Counter>> entity;
  std::optional<Subscription> self_dropping;
  Subscription answering_false;
  h.app.update([&](App& app) {
    entity = app.new_entity_value(Counter{});
    answering_false = app.observe(*entity, [&](App&) { return log.push_back("false"), false; });
    self_dropping = app.observe(*entity, [&](App&) {
      log.push_back("dropper");
      // Drops the subscription while its own callback is running. The true answered afterwards
      // must not put the observer back.
      self_dropping.reset();
      return true;
    });
  });
  for (int i = 0; i < 2; ++i) h.app.update([&](App& app) { app.notify(entity->id()); });
  EXPECT_EQ(log, (Log{"false", "dropper"}));
}

TEST(AppEffects, EmittedEventsReachOnlyListenersOfTheirTypeInOrder) {
  Headless h;
  Log log;
  std::optional<Entity<Counter>> emitter;
  Subscription pings, pongs;
  h.app.update([&](App& app) {
    emitter = app.new_entity_value(Counter{});
    pings = app.subscribe<Ping>(*emitter, [&](Entity<Counter>, const Ping& ping, App&) {
      log.push_back("ping " + std::to_string(ping.n));
    });
    pongs = app.subscribe<Pong>(*emitter, [&](Entity<Counter>, const Pong&, App&) {
      log.push_back("pong");
    });
  });
  h.app.update([&](App& app) {
    // Events are emitted through the entity's context, which makes this entity their emitter.
    app.update(*emitter, [](Counter&, Context<Counter>& cx) {
      cx.emit(Ping{1});
      cx.emit(Ping{2});  // never merged
    });
  });
  h.app.update([&](App& app) {
    app.update(*emitter, [](Counter&, Context<Counter>& cx) {
      cx.emit(Pong{});
      cx.emit(Ping{3});  // the Ping listener skipped the Pong and is still there
    });
  });
  EXPECT_EQ(log, (Log{"ping 1", "ping 2", "pong", "ping 3"}));
}

TEST(AppEffects, ListenerWhoseSubscriptionIsDroppedBeforeTheFlushIsNeverCalled) {
  Headless h;
  int calls = 0;
  h.app.update([&](App& app) {
    auto emitter = app.new_entity_value(Counter{});
    {
      Subscription s = app.subscribe<Ping>(emitter, [&](Entity<Counter>, const Ping&, App&) { ++calls; });
    }  // its activating Defer still runs, on a removed subscriber
    // Queued behind the activation, so a subscriber that still existed would receive this Ping.
    app.update(emitter, [](Counter&, Context<Counter>& cx) { cx.emit(Ping{}); });
  });
  EXPECT_EQ(calls, 0);
}

// Dropping the last handle takes effect between two effects. The notification and the event
// already queued for the doomed entity then find it gone and are skipped without a call, while the
// later defer still runs.
TEST(AppEffects, EntityDroppedByAnObserverIsReleasedBeforeTheNextEffectWithoutCallingItsObservers) {
  Headless h;
  Log log;
  std::optional<Entity<Counter>> trigger, doomed;
  Subscription on_trigger, on_doomed, doomed_events;
  h.app.update([&](App& app) {
    trigger = app.new_entity_value(Counter{});
    doomed = app.new_entity_value(Counter{});
    on_trigger = app.observe(*trigger, [&](App&) {
      log.push_back("trigger observed");
      // This optional holds the only lasting strong handle; the observers registered on the entity
      // do not keep it alive.
      doomed.reset();
      return true;
    });
    on_doomed = app.observe(*doomed, [&](App&) { return log.push_back("doomed observed"), true; });
    doomed_events = app.subscribe<Ping>(*doomed, [&](Entity<Counter>, const Ping&, App&) {
      log.push_back("doomed event");
    });
    // Detached, so the release observer stays registered without a subscription variable to hold
    // it.
    app.observe_release(*doomed, [&](Counter&, App&) { log.push_back("doomed released"); }).detach();
  });
  h.app.update([&](App& app) {
    app.notify(trigger->id());
    app.notify(doomed->id());
    app.update(*doomed, [](Counter&, Context<Counter>& cx) { cx.emit(Ping{}); });
    app.defer([&](App&) { log.push_back("next effect"); });
  });
  EXPECT_EQ(log, (Log{"trigger observed", "doomed released", "next effect"}));
}

// The queue is first in, first out: when outer runs, second is already waiting, so inner lands
// behind it.
TEST(AppEffects, DeferQueuedInsideADeferRunsAfterEverythingQueuedBeforeIt) {
  Headless h;
  Log log;
  h.app.update([&](App& app) {
    app.defer([&](App& app) {
      log.push_back("outer");
      app.defer([&](App&) { log.push_back("inner"); });
    });
    app.defer([&](App&) { log.push_back("second"); });
  });
  EXPECT_EQ(log, (Log{"outer", "second", "inner"}));
}

TEST(AppEffects, NewEntityObserversSeeEveryEntityOfTheirTypeWithItsWindow) {
  Headless h;
  Log log;
  Subscription s;
  h.app.update([&](App& app) {
    // The window is null for an entity made directly on the app, and points to the window for one
    // made while that window is being built.
    s = app.observe_new<Counter>([&](Entity<Counter> e, Window* window, App& app) {
      log.push_back(std::to_string(e.read(app).value) + (window ? " in window" : " alone"));
    });
    (void)app.new_entity_value(Counter{1});
    app.attach_window(type_id<Counter>(), [&](Window&, App& app) {
      (void)app.new_entity_value(Counter{2});
    });
  });
  EXPECT_EQ(log, (Log{"1 alone", "2 in window"}));
}

// Every entity made for a window is reported, however many of a type one flush applies: those
// its build and first frame make, and those the observers make themselves.
TEST(AppEffects, NewEntityObserversSeeEveryEntityMadeForAWindowIncludingItsFirstFrame) {
  // Entity 20 is made by the observer while it handles 2. By then 3, from the first frame, is
  // already queued, so 20 is reported last, and still with the window.
  Headless h;
  Log log;
  Subscription s;
  WindowHandle opened;
  h.app.update([&](App& app) {
    s = app.observe_new<Counter>([&](Entity<Counter> e, Window* window, App& app) {
      const int value = e.read(app).value;
      // The handle is assigned when attach_window returns, and the observers run later in the
      // flush, so the comparison already sees the final value.
      log.push_back(std::to_string(value) + (window && window->handle() == opened ? " in window" : " elsewhere"));
      if (value == 2) (void)app.new_entity_value(Counter{20});
    });
    opened = app.attach_window(type_id<Counter>(), [&](Window& w, App& app) {
      (void)app.new_entity_value(Counter{1});
      (void)app.new_entity_value(Counter{2});
      // The flag lives in the mutable closure, so only the first draw makes an entity; later
      // frames add nothing to the log.
      w.set_root_draw([drawn = false](Window&, App& app) mutable {
        if (!std::exchange(drawn, true)) (void)app.new_entity_value(Counter{3});
      });
    });
  });
  EXPECT_EQ(log, (Log{"1 in window", "2 in window", "3 in window", "20 in window"}));
  log.clear();
  h.app.update([&](App& app) {
    (void)app.update_window(opened, [](Window&, App& app) {
      for (int i = 4; i <= 6; ++i) (void)app.new_entity_value(Counter{i});
    });
  });
  EXPECT_EQ(log, (Log{"4 in window", "5 in window", "6 in window"}));
}

TEST(AppEffects, EntityCreatedForAWindowClosedMeanwhileCallsNoObserverAndLogsWindowIsReleased) {
  Headless h;
  // Discards lines captured earlier, so that the count at the end covers this test alone.
  testing::captured_logs().take();
  Log log;
  Subscription a, b;
  h.app.update([&](App& app) {
    a = app.observe_new<Counter>([&](Entity<Counter>, Window*, App&) { log.push_back("a"); });
    b = app.observe_new<Counter>([&](Entity<Counter>, Window*, App&) { log.push_back("b"); });
  });
  h.app.update([&](App& app) {
    WindowHandle handle = app.attach_window(type_id<Counter>(), nullptr);
    (void)app.update_window(handle, [&](Window& window, App& app) {
      (void)app.new_entity_value(Counter{});
      // The entity's creation is still queued here, so its observers are due only after the window
      // has gone.
      window.remove_window();
    });
    app.apply_window_changes();  // gone before the flush reaches EntityCreated
    app.defer([&](App&) { log.push_back("after"); });
  });
  EXPECT_EQ(log, Log{"after"});
  int released = 0;
  // Each matching line adds one. Two are expected, one for each observer that could not be given
  // its window.
  for (const auto& line : testing::captured_logs().take())
    released += line.find("window is released") != std::string::npos;
  EXPECT_EQ(released, 2);
}

TEST(AppEffects, WindowsRequestedInOneUpdateOpenInReverseOrder) {
  Headless h;
  Log log;
  h.app.update([&](App& app) {
    for (const char* name : {"first", "second"}) {
      // The name is logged when the queued request runs, not when it is made, so the log shows the
      // order of opening: last requested, first opened.
      app.queue_window_open([&log, name](App& app) -> xstd::Result<WindowHandle> {
        log.push_back(name);
        return app.attach_window(type_id<Counter>(), nullptr);
      });
    }
  });
  EXPECT_EQ(log, (Log{"second", "first"}));
}

// Runs the same close under each quit mode with a new platform and app, so the request counts do
// not add up. Default must act like LastWindowClosed on the test platform.
TEST(AppEffects, ClosingTheLastWindowQuitsOnceAfterCloseObserversUnlessQuitModeIsExplicit) {
  struct Case {
    QuitMode mode;
    std::size_t quits;
  };
  for (const Case& c : {Case{QuitMode::LastWindowClosed, 1}, Case{QuitMode::Default, 1},
                        Case{QuitMode::Explicit, 0}}) {
    auto platform = test::TestPlatform::create();
    Application app = Application::create(platform);
    // A value the test cannot reach by counting: if the close observer did not run, the check for
    // zero fails.
    std::size_t quits_seen_by_observer = 99;
    Subscription closed;
    WindowHandle handle;
    app.update([&](App& app) {
      app.set_quit_mode(c.mode);
      // Samples the count during the close; zero here and one afterwards shows that the request
      // follows the observers.
      closed = app.on_window_closed([&](Window&, App&, WindowId) {
        quits_seen_by_observer = platform->quit_requests();
      });
      handle = app.open_native_window(type_id<Counter>(), platform::WindowParams{},
                                      [](Window& w, App&) { w.set_root_draw([](Window&, App&) {}); })
                   .value();
    });
    app.update([&](App& app) {
      (void)app.update_window(handle, [](Window& w, App&) { w.remove_window(); });
    });
    EXPECT_EQ(quits_seen_by_observer, 0u);
    EXPECT_EQ(platform->quit_requests(), c.quits);
    app.update([&](App& app) { EXPECT_TRUE(app.window_handles().empty()); });
    platform->run_until_parked();  // the platform's own quit work
  }
}

// Both windows are dirty in the second update. The first draws and queues a notify and a refresh;
// these are applied at once, so the observer runs and the first window draws again before the
// second has its turn.
TEST(AppEffects, EffectsQueuedWhileAWindowDrawsAreAppliedBeforeTheNextWindowDraws) {
  Headless h;
  Log log;
  std::optional<Entity<Counter>> entity;
  Subscription s;
  WindowHandle first, second;
  int first_draws = 0;
  h.app.update([&](App& app) {
    entity = app.new_entity_value(Counter{});
    s = app.observe(*entity, [&](App&) { return log.push_back("observer"), true; });
    first = app.attach_window(type_id<Counter>(), [&](Window& w, App&) {
      w.set_root_draw([&](Window& w, App& app) {
        log.push_back("draw first");
        // The first frame counted one, so this is the draw caused by the refresh below. The nested
        // draw counts three and queues nothing more, which ends the repetition.
        if (++first_draws == 2) {
          app.notify(entity->id());
          app.defer([&w](App&) { w.refresh(); });  // dirty again: drawn again by the nested flush
        }
      });
    });
    second = app.attach_window(type_id<Counter>(), [&](Window& w, App&) {
      w.set_root_draw([&](Window&, App&) { log.push_back("draw second"); });
    });
    log.clear();  // first frames
  });
  h.app.update([&](App& app) {
    app.window(first.id)->refresh();
    app.window(second.id)->refresh();
  });
  EXPECT_EQ(log, (Log{"draw first", "observer", "draw first", "draw second"}));
}

// The outer update holds the App borrowed, so code inside one must use the App it is handed and
// not call the application again.
TEST(AppDeathTest, ReenteringTheAppDuringAnUpdateStops) {
  EXPECT_DEATH(
      {
        Headless h;
        h.app.update([&](App&) { h.app.update([](App&) {}); });
      },
      "already borrowed: davi::app::App");
}

// The handle outlives the update, but the flush at the update's end clears the arena behind it.
// Reading it afterwards must print at least one stack frame and then the fatal message.
TEST(AppDeathTest, ReadingAnEventAfterItsFlushEndedStopsWithTheStack) {
  EXPECT_DEATH(
      {
        Headless h;
        std::optional<EventBox> kept;
        h.app.update([&](App& app) { kept = alloc_event(app.event_arena(), Ping{}); });
        ::dup2(2, 1);  // the stack message goes to standard output
        (void)kept->get();
      },
      // At least one frame, as glibc's backtrace_symbols_fd writes it with or without symbols
      // ("binary(symbol+0x1c)[0x55…]", "binary(+0x2f1e)[0x55…]"): a line ending in its address.
      "Invalid access detected\\. Stacktrace:\n"
      "([^\n]*\\[0x[0-9a-f]+\\]\n)+"
      "\nfatal: attempted to dereference an ArenaRef after its Arena was cleared");
}

// An event carrying a counted payload and 4 KiB, so that a few hundred outgrow one chunk.
struct Bulky {
  // Follows the event's lifetime through the count of live values, and its index shows that
  // delivery keeps the order.
  testing::Counted counted;
  std::array<std::byte, 4096> bytes{};
};

// Sends 300 events in each of two rounds. At the last delivery all 300 are still alive, and after
// the update none is.
TEST(AppEffects, EmittedEventsLiveInTheEventArenaUntilTheFlushThatDeliveredThemEnds) {
  Headless h;
  std::optional<Entity<Counter>> emitter;
  Subscription s;
  std::vector<int> received;
  std::vector<int> alive_at_delivery;
  h.app.update([&](App& app) {
    emitter = app.new_entity_value(Counter{});
    s = app.subscribe<Bulky>(*emitter, [&](Entity<Counter>, const Bulky& e, App&) {
      received.push_back(e.counted.value);
      // Sampled during delivery, because after the flush the count is back to zero and would show
      // nothing.
      alive_at_delivery.push_back(testing::Counted::alive);
    });
  });
  constexpr int kEvents = 300;  // 1.2 MiB: past one 1 MiB chunk
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    received.clear();
    alive_at_delivery.clear();
    h.app.update([&](App& app) {
      app.update(*emitter, [](Counter&, Context<Counter>& cx) {
        for (int i = 0; i < kEvents; ++i) cx.emit(Bulky{testing::Counted(i)});
      });
    });
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i) EXPECT_EQ(received[static_cast<std::size_t>(i)], i);
    // Delivered events stay until the flush ends, not until their effect is dropped.
    EXPECT_EQ(alive_at_delivery.back(), kEvents);
    EXPECT_EQ(testing::Counted::alive, 0);
    h.app.update([&](App& app) {
      // Clearing removes the values but keeps the chunks. At 4096 bytes each, 300 events need
      // 1,228,800 bytes, more than one chunk of 1,048,576, so two remain after either round.
      EXPECT_EQ(app.event_arena().value_count(), 0u);
      // Grown by one chunk in the first round, reused in the second.
      EXPECT_EQ(app.event_arena().chunk_count(), 2u);
    });
  }
}

// Destroyed by the arena's clear: notes whether a kept handle on its own event was valid then.
struct Witness {
  testing::Counted counted{1};
  const std::optional<EventBox>* kept = nullptr;
  std::optional<bool>* kept_valid_at_destruction = nullptr;
  Witness() = default;
  // Nulls the source's pointers, so that the destructor of a moved-from Witness reports nothing
  // and only the object in the arena does.
  Witness(Witness&& other) noexcept
      : counted(std::move(other.counted)),
        kept(std::exchange(other.kept, nullptr)),
        kept_valid_at_destruction(std::exchange(other.kept_valid_at_destruction, nullptr)) {}
  ~Witness() {
    // Reads the optional through a pointer, so the optional must outlive the clear, and both
    // pointers must be set together.
    if (kept != nullptr) *kept_valid_at_destruction = (*kept)->is_valid();
  }
};

TEST(AppEffects, TheFlushsClearInvalidatesEventHandlesBeforeItDestroysTheEvents) {
  Headless h;
  std::optional<EventBox> kept;
  std::optional<bool> valid_at_destruction;
  h.app.update([&](App& app) {
    // The local object outlives the move into the arena but is destroyed at the end of this
    // callback, before the flush, which is why it must not report.
    Witness witness;
    witness.kept = &kept;
    witness.kept_valid_at_destruction = &valid_at_destruction;
    kept = alloc_event(app.event_arena(), std::move(witness));
    EXPECT_TRUE(kept->is_valid());
    // The moved-from local is still in scope, yet only the arena's object counts as alive.
    EXPECT_EQ(testing::Counted::alive, 1);
  });
  EXPECT_EQ(testing::Counted::alive, 0);
  ASSERT_TRUE(valid_at_destruction.has_value());
  // False shows the order within the clear: the handle was already invalid when the event's
  // destructor asked.
  EXPECT_FALSE(*valid_at_destruction);
  EXPECT_FALSE(kept->is_valid());
}

// A default-constructed status must equal the initial one. The table then covers the other
// variants, of which only the errored one adds its message, in parentheses.
TEST(AsyncStatus, NewStatusEntityStartsInitialAndDisplaysItsVariant) {
  Headless h;
  h.app.update([](App& app) {
    auto status = app.new_entity_value(AsyncStatus());
    EXPECT_EQ(status.read(app), AsyncStatus::initial());
    EXPECT_EQ(to_string(status.read(app)), "Initial");
  });
  struct Case {
    AsyncStatus status;
    const char* text;
  };
  const Case cases[] = {{AsyncStatus::awaiting(), "Awaiting"},
                        {AsyncStatus::succeeded(), "Succeeded"},
                        {AsyncStatus::errored(xstd::SharedString::from_static("timed out")),
                         "Errored(timed out)"}};
  for (const Case& c : cases) EXPECT_EQ(to_string(c.status), c.text);
  EXPECT_EQ(xstd::type_name<AsyncStatus>(), "davi::xcrate::async_status::AsyncStatus");
}

// The weak handle leaves the inner block while the app is destroyed there. Upgrading it must stop
// the process with this message, not hand back an empty result for the caller to test.
TEST(WeakAppDeathTest, UpgradingAfterTheAppIsGoneStops) {
  EXPECT_DEATH(
      {
        WeakApp weak;
        {
          Headless h;
          weak = h.app.to_async().weak_app();
        }
        (void)weak.upgrade();
      },
      "app was released before async operation completed");
}

}  // namespace
}  // namespace davi::app::app_effects_test

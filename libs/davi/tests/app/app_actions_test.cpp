// The App's application-level input: global action listeners, menu commands reaching the active
// window, menu validation, the keystroke reset, menus handed to the platform and the quit
// sequence.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "davi/app/app.h"
#include "davi/platform/platform.h"
#include "davi/test/test_platform.h"
#include "scheduler/async.h"

namespace davi::app::app_actions_test {
namespace {

using namespace std::chrono_literals;
using window::DispatchPhase;
using Log = std::vector<std::string>;

// None of the fixture's nodes listens for Ping, so in the window tests only a global listener can
// handle it.
struct Ping final : action::ActionBase<Ping> {
  static constexpr std::string_view kName = "test::Ping";
};
struct Pong final : action::ActionBase<Pong> {
  static constexpr std::string_view kName = "test::Pong";
};

// An action counting its live copies.
struct Counted final : action::ActionBase<Counted> {
  static constexpr std::string_view kName = "test::Counted";
  explicit Counted(int* l) : live(l) { ++*live; }
  // The destructor always decrements, so each way of constructing must increment. Declaring this
  // copy constructor also suppresses the implicit move, so a moved Counted is counted as a copy
  // and the balance holds.
  Counted(const Counted& o) : action::ActionBase<Counted>(), live(o.live) { ++*live; }
  ~Counted() override { --*live; }
  int* live;
};

const char* phase_name(DispatchPhase p) { return p == DispatchPhase::Capture ? "capture" : "bubble"; }

// An App over the test platform with one native window whose root node listens for Pong and
// whose focused child node listens too.
struct PlatformFixture {
  // Members are destroyed in reverse order, so the fixture's app goes before its reference to the
  // platform it was created from.
  std::shared_ptr<test::TestPlatform> platform = test::TestPlatform::create();
  Application app = Application::create(platform);
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::optional<window::FocusHandle> child;
  WindowHandle handle{};

  // The focus handle must exist before the window opens, because the root draw dereferences it.
  // The draw callback keeps this, so a fixture has to stay at one address while its window lives.
  PlatformFixture() {
    app.update([&](App& app) {
      child = app.focus_handle();
      handle = app.open_native_window(type_id<Ping>(), platform::WindowParams{}, [this](Window& w, App&) {
                      w.set_root_draw([this](Window& w, App&) {
                        // The draw describes its own dispatch tree: a listener belongs to the node
                        // open when it is added, so the calls to listen must sit between the
                        // matching push and pop.
                        auto& tree = w.next_frame().dispatch_tree;
                        tree.push_node();
                        listen(w, "root");
                        tree.push_node();
                        // Ties the handle to the child node, which is what later lets focusing the
                        // handle route actions along root and child.
                        w.set_focus_handle(*child);
                        listen(w, "child");
                        tree.pop_node();
                        tree.pop_node();
                      });
                    }).value();
    });
  }
  // Gives up the focus handle inside an update, while the app is still whole; the members are
  // destroyed only after this body.
  ~PlatformFixture() {
    app.update([&](App&) { child.reset(); });
  }
  // The listener holds its own reference to the log and its own copy of the name, so it does not
  // depend on this call's arguments.
  void listen(Window& w, std::string name) {
    w.on_action<Pong>([log = log, name](const Pong&, DispatchPhase p, Window&, App&) {
      log->push_back(name + " " + phase_name(p));
    });
  }
  // Call only while the window is open, since the lookup's answer is dereferenced without a check.
  test::TestWindow& native() { return *platform->window(handle); }
};

// Listeners a, b and c capture in order of registration. The one c adds during its capture misses
// that phase but is last in the list, so it bubbles first; then c and b run, and b's stop keeps a
// from bubbling.
TEST(GlobalActions, RunCaptureInOrderThenBubbleFromTheLastUntilOneStops) {
  testing::Headless h;
  Log log;
  h.app.update([&](App& app) {
    for (const char* name : {"a", "b", "c"}) {
      app.on_action<Ping>([&log, name](const Ping&, DispatchPhase p, App& app) {
        log.push_back(std::string(name) + " " + phase_name(p));
        if (p == DispatchPhase::Bubble && std::string(name) == "b") app.stop_propagation();
        // The capture phase reaches c once per dispatch, so the single dispatch below adds exactly
        // one late listener.
        if (p == DispatchPhase::Capture && std::string(name) == "c")
          app.on_action<Ping>([&log](const Ping&, DispatchPhase p, App&) { log.push_back(std::string("late ") + phase_name(p)); });
      });
    }
    app.dispatch_action(Ping{});
  });
  EXPECT_EQ(log, (Log{"a capture", "b capture", "c capture", "late bubble", "c bubble", "b bubble"}));
}

// Sends the same command in three states: no active window, an active window without focus, and an
// active window with the child focused. The log is read straight after each command, so delivery
// has to be complete by then.
TEST(MenuCommands, ReachTheFocusedElementOfTheActiveWindowAfterTheUpdate) {
  PlatformFixture f;
  f.platform->simulate_menu_action(Pong{});  // no active window: nothing
  EXPECT_TRUE(f.log->empty());
  f.native().simulate_active_status(true);
  f.platform->simulate_menu_action(Pong{});
  // With nothing focused the path is the root node alone, so the child's listener stays silent.
  EXPECT_EQ(*f.log, (Log{"root capture", "root bubble"}));
  f.log->clear();
  f.app.update([&](App& app) { app.window(f.handle.id)->focus(*f.child, app); });
  f.platform->simulate_menu_action(Pong{});
  // There is no "root bubble": unlike the global listeners above, which go on until told to stop,
  // the child's bubble listener ends the dispatch by handling the action.
  EXPECT_EQ(*f.log, (Log{"root capture", "child capture", "child bubble"}));
}

TEST(MenuCommands, AreAvailableWhenTheFocusedPathOrAGlobalListenerHandlesThem) {
  PlatformFixture f;
  f.native().simulate_active_status(true);
  // Nothing is focused yet, so this answer comes from the root node's listener.
  EXPECT_EQ(f.platform->simulate_menu_validation(Pong{}), true);
  EXPECT_EQ(f.platform->simulate_menu_validation(Ping{}), false);
  // The window's tree is unchanged here; the global listener alone turns the answer for Ping from
  // false to true.
  f.app.update([&](App& app) { app.on_action<Ping>([](const Ping&, DispatchPhase, App&) {}); });
  EXPECT_EQ(f.platform->simulate_menu_validation(Ping{}), true);
}

TEST(KeystrokeReset, DropsEveryWindowsPendingSequence) {
  PlatformFixture f;
  int changes = 0;
  std::optional<Subscription> watching;
  f.app.update([&](App& app) {
    // The binding needs two keystrokes, so ctrl-k alone matches only its beginning and is held as
    // pending.
    app.bind_keys({keymap::KeyBinding::make("ctrl-k ctrl-c", std::make_unique<Pong>())});
    Window& w = *app.window(f.handle.id);
    // Counts changes in both directions: one when ctrl-k becomes pending, a second when the reset
    // drops it. The subscription is kept outside the update so that it is still there for the
    // reset.
    watching = w.observe_pending_input([&](Window&, App&) { ++changes; return true; });
  });
  f.app.update([&](App& app) {
    Window& w = *app.window(f.handle.id);
    w.reset_event_flags();
    w.dispatch_keyboard_event(platform::KeyDownEvent{*keymap::parse_keystroke("ctrl-k"), false, false}, app);
    EXPECT_TRUE(w.has_pending_keystrokes());
  });
  EXPECT_EQ(changes, 1);
  f.platform->simulate_keystroke_reset();
  f.app.update([&](App& app) { EXPECT_FALSE(app.window(f.handle.id)->has_pending_keystrokes()); });
  EXPECT_EQ(changes, 2);
}

// Checks the conversion directly first, then the same tree handed over through the app and
// replaced by a second one.
TEST(Menus, AreHandedToThePlatformAndConvertToTheOwnedFormKeepingOrderAndFlags) {
  int live = 0;
  // A counted title, unlike the static ones below, has a block whose sharing can be tested after
  // the conversion.
  auto counted_title = xstd::SharedString::copy_of("Edit");
  auto make = [&] {
    platform::Menu inner{xstd::SharedString::from_static("Deeper"), {}, false};
    inner.items.emplace_back(platform::MenuItem::ActionItem{xstd::SharedString::from_static("Deep"),
                                                            std::make_unique<Counted>(&live), std::nullopt,
                                                            true, false});
    platform::Menu edit{counted_title, {}, true};
    edit.items.emplace_back(platform::MenuItem::Separator{});
    // The braces copy inner, because it is an lvalue, and its action with it. The spare copies are
    // gone once make returns, leaving one Counted under Deeper and one directly in Edit.
    edit.items.emplace_back(platform::Menu{xstd::SharedString::from_static("Sub"), {inner}, false});
    edit.items.emplace_back(platform::MenuItem::SystemMenu{xstd::SharedString::from_static("Services")});
    edit.items.emplace_back(platform::MenuItem::ActionItem{counted_title, std::make_unique<Counted>(&live),
                                                           platform::OsAction::Undo, false, true});
    return edit;
  };
  {
    platform::OwnedMenu owned = platform::into_owned(make());
    EXPECT_TRUE(owned.name.shares_block_with(counted_title.block()));  // counted: shared, not copied
    EXPECT_TRUE(owned.disabled);
    ASSERT_EQ(owned.items.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<platform::OwnedMenuItem::Separator>(owned.items[0].value));
    const auto& sub = *std::get<std::unique_ptr<platform::OwnedMenu>>(owned.items[1].value);
    EXPECT_EQ(sub.name.view(), "Sub");
    // Follows Edit, Sub, Deeper and Deep, so the conversion must recurse through two nested levels
    // and still keep the checked flag.
    const auto& deeper = *std::get<std::unique_ptr<platform::OwnedMenu>>(sub.items[0].value);
    const auto& deep = std::get<platform::OwnedMenuItem::ActionItem>(deeper.items[0].value);
    EXPECT_EQ(deep.name, "Deep");
    EXPECT_TRUE(deep.checked);
    EXPECT_EQ(std::get<platform::OwnedMenuItem::SystemMenu>(owned.items[2].value).name.view(), "Services");
    const auto& undo = std::get<platform::OwnedMenuItem::ActionItem>(owned.items[3].value);
    EXPECT_EQ(undo.os_action, platform::OsAction::Undo);
    EXPECT_TRUE(undo.disabled);
    EXPECT_EQ(live, 2);  // actions moved, not copied
  }
  // Leaving the block destroys the owned tree, and both actions must go with it.
  EXPECT_EQ(live, 0);

  auto platform = test::TestPlatform::create();
  Application app = Application::create(platform);
  app.update([&](App& app) { app.set_menus({make()}); });
  app.update([&](App& app) { app.set_menus({platform::Menu{xstd::SharedString::from_static("Second"), {}, false}}); });
  auto kept = platform->get_menus();
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].name.view(), "Second");
  EXPECT_EQ(live, 0);  // the first tree was destroyed with its actions
}

// The coroutine's frame owns both parameters, so held lives as long as the suspended frame.
// Destroying the future before the timer fires is then visible as a drop in the count of live
// values.
scheduler::Async<void> hold_until(scheduler::Task<void> timer, testing::Counted held) {
  co_await std::move(timer);
  (void)held;
}

// Quits twice and expects one line from each callback. Both lines report one window, so the window
// outlives the second callback as well; the close observer's "closed" is missing although its
// subscription is still held.
TEST(Quit, RunsEachQuitCallbackOnceBeforeRemovingTheWindowsWithoutTheirCloseObservers) {
  auto logs = testing::captured_logs();
  PlatformFixture f;
  (void)logs.take();
  auto log = std::make_shared<Log>();
  std::vector<Subscription> subscriptions;
  f.app.update([&](App& app) {
    subscriptions.push_back(app.on_window_closed([log](Window&, App&, WindowId) { log->push_back("closed"); }));
    for (const char* name : {"first", "second"})
      subscriptions.push_back(app.on_app_quit([log, name](App& app) -> scheduler::BoxFuture<void> {
        log->push_back(std::string(name) + " with " + std::to_string(app.window_handles().size()) + " window");
        return scheduler::Ready<void>(scheduler::Unit{});
      }));
  });
  f.platform->quit();
  f.platform->dispatcher_impl().run_until_parked();
  f.platform->quit();
  f.platform->dispatcher_impl().run_until_parked();
  EXPECT_EQ(*log, (Log{"first with 1 window", "second with 1 window"}));
  f.app.update([&](App& app) { EXPECT_TRUE(app.window_handles().empty()); });
  // Both futures are ready at once, so a time-out line would mean that the quit sequence had
  // waited for nothing.
  for (const std::string& line : logs.take()) EXPECT_EQ(line.find("timed out"), std::string::npos) << line;
}

// The future waits on a one-hour timer, so the sequence can end only by giving up on it. The test
// then checks that the future was destroyed and the time-out logged.
TEST(Quit, AbandonsQuitFuturesThatOutlastTheTimeOut) {
  auto logs = testing::captured_logs();
  PlatformFixture f;
  (void)logs.take();
  std::optional<Subscription> subscription;
  f.app.update([&](App& app) {
    subscription = app.on_app_quit([](App& app) -> scheduler::BoxFuture<void> {
      // Virtual time stands still while the quit sequence blocks: this never finishes.
      return hold_until(app.background_executor().timer(1h), testing::Counted(1));
    });
  });
  f.platform->quit();
  f.platform->dispatcher_impl().run_until_parked();
  EXPECT_EQ(testing::Counted::alive, 0) << "the unfinished future is destroyed";
  Log lines = logs.take();
  // Compares whole lines, so the target before the bar and the message after it must both match
  // exactly.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "davi::app::app_manager::app_manager|timed out waiting on app_will_quit"),
            lines.end());
}

}  // namespace
}  // namespace davi::app::app_actions_test

// The window's keyboard path on a headless App: listeners in capture and bubble phases, key
// bindings firing actions along the focused path, pending sequences on virtual time, lone
// modifier keystrokes, interceptors and observers.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "davi/app/app.h"

namespace davi::app {
namespace {

using namespace std::chrono_literals;
using keymap::KeyBinding;
using keymap::KeyContext;
using platform::KeyDownEvent;
using platform::KeyUpEvent;
using platform::Modifiers;
using platform::ModifiersChangedEvent;
using window::DispatchPhase;
using window::FocusHandle;
using window::KeyEvent;
using Log = std::vector<std::string>;

// The label tells bindings apart in the log, while kName is the same for every instance and is
// what an observer gets from name().
struct Named final : action::ActionBase<Named> {
  static constexpr std::string_view kName = "test::Named";
  explicit Named(std::string n = {}) : label(std::move(n)) {}
  friend bool operator==(const Named& a, const Named& b) { return a.label == b.label; }
  std::string label;
};

const char* phase_name(DispatchPhase p) { return p == DispatchPhase::Capture ? "capture" : "bubble"; }

// Handles key downs and key ups by their keystroke, such as "down ctrl-k"; the remaining kind of
// event has no keystroke and is logged as "modifiers".
std::string key_text(const KeyEvent& e) {
  if (const auto* d = std::get_if<KeyDownEvent>(&e)) return "down " + keymap::keystroke_text(d->keystroke);
  if (const auto* u = std::get_if<KeyUpEvent>(&e)) return "up " + keymap::keystroke_text(u->keystroke);
  return "modifiers";
}

// A window drawing three nested nodes: root (context Workspace) > outer (focusable, context
// Editor) > inner (focusable, context TextInput). Each node logs key events and Named actions;
// `stop_at` names a "node phase" whose listener stops propagation.
struct KeyboardFixture {
  testing::Headless h;
  // The listeners copy these shared pointers when the window draws, so a test can set stop_at or
  // read the log later and still reach the same objects.
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<std::string> stop_at = std::make_shared<std::string>();
  std::shared_ptr<std::string> propagate_action_at = std::make_shared<std::string>();
  // Optional because a handle can only be made by the app inside an update. Both are declared
  // after h, so they are dropped before the app goes.
  std::optional<FocusHandle> outer, inner;
  WindowHandle handle{};

  KeyboardFixture() {
    h.app.update([&](App& app) {
      outer = app.focus_handle();
      inner = app.focus_handle();
      handle = app.attach_window(type_id<Named>(), [this](Window& w, App&) {
        w.set_root_draw([this](Window& w, App&) {
          // The nodes, contexts and listeners belong to the frame being drawn, so every draw adds
          // them again. Nesting comes from the pushes alone: inner is pushed while outer and root
          // are still open, and the three pops close them in reverse.
          auto& tree = w.next_frame().dispatch_tree;
          tree.push_node();
          add_node(w, "root", "Workspace", nullptr);
          tree.push_node();
          add_node(w, "outer", "Editor", &*outer);
          tree.push_node();
          add_node(w, "inner", "TextInput", &*inner);
          tree.pop_node();
          tree.pop_node();
          tree.pop_node();
        });
      });
    });
  }

  // Works on the node that is open at the moment, so it has to be called between that node's push
  // and pop. The name is taken by value because the listeners keep it after this call.
  void add_node(Window& w, std::string name, const char* context, const FocusHandle* focus) {
    w.set_key_context(KeyContext::parse(context));
    if (focus) w.set_focus_handle(*focus);
    w.on_key_event(window::make_listener<void(const KeyEvent&, DispatchPhase, Window&, App&)>(
        [log = log, stop = stop_at, name](const KeyEvent& e, DispatchPhase p, Window& w, App&) {
          log->push_back(name + " " + phase_name(p) + " " + key_text(e));
          // The check follows the logging, so the listener that stops an event is still the last
          // line in the log.
          if (*stop == name + " " + phase_name(p)) w.stop_propagation();
        }));
    w.on_action<Named>([log = log, keep = propagate_action_at, name](const Named& a, DispatchPhase p,
                                                                   Window&, App& app) {
      log->push_back(name + " " + phase_name(p) + " action " + a.label);
      // An action counts as handled once a bubble listener has run, so a listener that wants the
      // next one up to see it has to say so.
      if (p == DispatchPhase::Bubble && *keep == name) app.propagate();
    });
  }

  template <typename F>
  void with_window(F&& f) {
    // The window is changed inside an app update, so effects such as a redraw after a focus move
    // are flushed before the test goes on.
    h.app.update([&](App& app) {
      auto done = app.update_window(handle, [&](Window& w, App& app) { f(w, app); });
      ASSERT_TRUE(done.is_ok());
    });
  }
  void focus(const FocusHandle& target) {
    with_window([&](Window& w, App& app) { w.focus(target, app); });
  }
  void send(KeyEvent event) {
    with_window([&](Window& w, App& app) {
      // Clears what the previous event left behind, so that a stopped event does not affect the
      // next one.
      w.reset_event_flags();
      w.dispatch_keyboard_event(event, app);
    });
    h.dispatcher->run_until_parked();  // tasks the event spawned start, as they would at once
  }
  // The parse result is dereferenced unchecked, so the text must be a valid keystroke.
  void press(const char* keys) { send(KeyDownEvent{*keymap::parse_keystroke(keys), false, false}); }
  void bind(std::vector<KeyBinding> bindings) {
    h.app.update([&](App& app) { app.bind_keys(std::move(bindings)); });
  }
  // Empties the log as it reads it, so each check sees only what happened since the last one.
  Log take() { return std::exchange(*log, {}); }
};

// Without a context a binding is not tied to any node, so it also fires when nothing is focused.
KeyBinding binding(const char* keys, const char* label, const char* context = "") {
  return KeyBinding::make(keys, std::make_unique<Named>(label), context);
}

// Capture runs from root to inner and bubble runs back, six calls in all. Stopping at "outer
// capture" leaves two lines, since neither inner nor the whole bubble phase is reached.
TEST(KeyDispatch, RunsKeyListenersCaptureFromTheRootThenBubbleFromTheFocusedElement) {
  struct Case {
    const char* stop_at;
    Log expected;
  };
  const Case cases[] = {
      {"", {"root capture down x", "outer capture down x", "inner capture down x",
            "inner bubble down x", "outer bubble down x", "root bubble down x"}},
      {"outer capture", {"root capture down x", "outer capture down x"}},
      {"inner bubble", {"root capture down x", "outer capture down x", "inner capture down x",
                        "inner bubble down x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop_at);
    KeyboardFixture f;
    *f.stop_at = c.stop_at;
    f.focus(*f.inner);
    f.press("x");
    EXPECT_EQ(f.take(), c.expected);
  }
}

// With nothing focused the dispatch path is the root node alone, so one listener runs once in each
// phase.
TEST(KeyDispatch, WithoutFocusKeysReachOnlyTheRoot) {
  KeyboardFixture f;
  f.send(KeyUpEvent{*keymap::parse_keystroke("x")});
  EXPECT_EQ(f.take(), (Log{"root capture up x", "root bubble up x"}));
}

TEST(KeyDispatch, ABindingRunsItsActionAtTheInnermostListenerInsteadOfTheKeyListeners) {
  struct Case {
    const char* name;
    const char* propagate_at;
    Log expected;
  };
  const Case cases[] = {
      {"handled innermost", "",
       {"root capture action a", "outer capture action a", "inner capture action a",
        "inner bubble action a"}},
      {"inner lets it through", "inner",
       {"root capture action a", "outer capture action a", "inner capture action a",
        "inner bubble action a", "outer bubble action a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardFixture f;
    // The context belongs to outer while inner has focus: a binding matches on any context along
    // the focused path, and its action still travels down to inner.
    f.bind({binding("ctrl-a", "a", "Editor")});
    *f.propagate_action_at = c.propagate_at;
    f.focus(*f.inner);
    f.press("ctrl-a");
    // The log holds no "down" lines, which shows that the key listeners did not run for a key that
    // a binding took.
    EXPECT_EQ(f.take(), c.expected);
  }
}

TEST(KeyDispatch, AnActionPassedOnByTheInnermostHandlerReachesTheNextHandlerUp) {
  KeyboardFixture f;
  f.bind({binding("y", "first"), binding("y", "second")});
  *f.propagate_action_at = "inner";
  f.focus(*f.inner);
  f.press("y");
  Log log = f.take();
  // "second" ranks first (added later); inner propagates it, outer handles it.
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[3], "inner bubble action second");
  EXPECT_EQ(log[4], "outer bubble action second");
  // Three capture lines and two bubble lines: outer handled "second", so neither root's bubble
  // listener nor the binding "first" was reached.
  EXPECT_EQ(log.size(), 5u);
}

TEST(KeyDispatch, PendingSequenceResolvesOnTheNextKeyOrAfterOneSecond) {
  KeyboardFixture f;
  // ctrl-k is both a full binding and the start of a longer one, so pressing it cannot be decided
  // at once.
  f.bind({binding("ctrl-k", "k"), binding("ctrl-k ctrl-c", "kc")});
  f.focus(*f.inner);

  f.press("ctrl-k");
  EXPECT_TRUE(f.take().empty());  // held: a longer binding may still complete
  f.with_window([](Window& w, App&) { EXPECT_EQ(w.pending_keystrokes().size(), 1u); });
  f.press("ctrl-c");
  EXPECT_EQ(f.take(), (Log{"root capture action kc", "outer capture action kc", "inner capture action kc",
                           "inner bubble action kc"}));

  // Timed out: the held prefix's own binding runs, through a replay.
  f.press("ctrl-k");
  // The wait is checked at its edge: nothing runs at 999 ms, and one more millisecond completes
  // the second.
  f.h.dispatcher->advance_clock(999ms);
  EXPECT_TRUE(f.take().empty());
  f.h.dispatcher->advance_clock(1ms);
  Log flushed = f.take();
  ASSERT_FALSE(flushed.empty());
  // Only the last line is compared, because the capture listeners log the action before it reaches
  // inner's bubble phase.
  EXPECT_EQ(flushed.back(), "inner bubble action k");
  f.with_window([](Window& w, App&) { EXPECT_FALSE(w.has_pending_keystrokes()); });
}

TEST(KeyDispatch, AFailedSequenceReplaysItsFirstKeyAsAPlainPressThenDispatchesTheNext) {
  KeyboardFixture f;
  f.bind({binding("ctrl-k ctrl-c", "kc")});
  f.focus(*f.inner);
  f.press("ctrl-k");
  EXPECT_EQ(f.h.dispatcher->pending_timers(), 0u);  // nothing to flush: no binding, no text input
  f.press("x");
  Log log = f.take();
  ASSERT_EQ(log.size(), 12u);
  EXPECT_EQ(log[0], "root capture down ctrl-k");
  EXPECT_EQ(log[6], "root capture down x");
}

TEST(KeyDispatch, MovingFocusDiscardsAPendingSequence) {
  KeyboardFixture f;
  f.bind({binding("ctrl-k", "k"), binding("ctrl-k ctrl-c", "kc")});
  f.focus(*f.inner);
  f.press("ctrl-k");
  f.focus(*f.outer);
  // Twice the one-second wait, so a timer left over from the dropped sequence would have fired and
  // logged "k".
  f.h.dispatcher->advance_clock(2s);
  EXPECT_TRUE(f.take().empty());
  f.press("ctrl-c");  // a fresh keystroke, not the end of the sequence
  // A "down" line from a key listener means that no binding took ctrl-c; had the sequence
  // survived, the last line would be the action "kc".
  EXPECT_EQ(f.take().back(), "root bubble down ctrl-c");
}

TEST(KeyDispatch, ReleasingALoneModifierIsAKeystroke) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> events;
    bool fires;
  };
  // Each event carries the full set of modifiers held after the change, so mods(false, false) is
  // the release of the last one.
  auto mods = [](bool control, bool shift) { return ModifiersChangedEvent{Modifiers{control, false, shift, false, false}, false}; };
  const KeyEvent a = KeyDownEvent{*keymap::parse_keystroke("shift-a"), false, false};
  // A key pressed in between cancels the lone modifier, as in the second case. In the third,
  // letting go of ctrl leaves shift held alone, and its own release then fires the binding.
  const Case cases[] = {
      {"shift down, up", {mods(false, true), mods(false, false)}, true},
      {"shift, a, up", {mods(false, true), a, mods(false, false)}, false},
      {"ctrl, shift, ctrl up, shift up", {mods(true, false), mods(true, true), mods(false, true), mods(false, false)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardFixture f;
    f.bind({binding("shift", "lone shift")});
    for (const KeyEvent& e : c.events) f.send(e);
    Log log = f.take();
    // Nothing is focused, so the action runs on root only. Searching for its bubble line ignores
    // the "modifiers" lines that the same events may log.
    const bool fired = std::find(log.begin(), log.end(), "root bubble action lone shift") != log.end();
    EXPECT_EQ(fired, c.fires);
  }
}

TEST(KeyDispatch, InterceptorsSeeKeyDownsFirstAndObserversSeeTheActionTaken) {
  KeyboardFixture f;
  f.bind({binding("ctrl-a", "a")});
  Log seen;
  // Declared after `seen` and the fixture, so both subscriptions end before the things their
  // callbacks use.
  std::optional<Subscription> interceptor, observer;
  f.h.app.update([&](App& app) {
    interceptor = app.intercept_keystrokes([&](const window::KeystrokeEvent& e, Window&, App&) {
      seen.push_back("intercept " + keymap::keystroke_text(e.keystroke));
      return true;
    });
    observer = app.observe_keystrokes([&](const window::KeystrokeEvent& e, Window&, App&) {
      seen.push_back("observe " + keymap::keystroke_text(e.keystroke) + " " +
                     (e.action ? std::string(e.action->name()) : "none") + " " +
                     std::to_string(e.context_stack.size()));
      return true;
    });
  });
  f.press("ctrl-a");
  f.press("b");
  // Every interceptor line precedes the observer line of the same key. The observer gets the
  // action's type name and not its label, and "none" when no binding matched. The stack size is 1
  // because without focus only root's context counts.
  EXPECT_EQ(seen, (Log{"intercept ctrl-a", "observe ctrl-a test::Named 1", "intercept b", "observe b none 1"}));
}

}  // namespace
}  // namespace davi::app

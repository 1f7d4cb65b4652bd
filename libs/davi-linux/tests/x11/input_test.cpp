// Input injected with xdotool (through the XTEST extension, as real devices) reaching a window's
// input callback and text input handler.
#include <sys/wait.h>
#include <unistd.h>

#include "x11_fixture.h"

namespace x11_test {
namespace {

using davi::platform::InputEvent;
using davi::platform::Keystroke;
using davi::platform::Modifiers;
using davi::platform::Pixels;
using davi::platform::Point;

// Collects the text the platform commits. It keeps a reference to the caller's vector, so that
// vector must outlive the window that owns this handler.
class TypedText final : public davi::platform::TextInputHandler {
 public:
  explicit TypedText(std::vector<std::string>& typed) : typed_(typed) {}
  void replace_text_in_range(std::optional<davi::platform::Utf16Range>,
                             std::string_view text) override {
    typed_.emplace_back(text);
  }
  // Text still being composed is ignored, so the vector holds finished text alone.
  void replace_and_mark_text_in_range(std::optional<davi::platform::Utf16Range>, std::string_view,
                                      std::optional<davi::platform::Utf16Range>) override {}
  std::optional<davi::platform::SelectedTextRange> selected_text_range() override {
    return std::nullopt;
  }
  std::optional<davi::platform::Bounds<Pixels>> bounds_for_range(
      davi::platform::Utf16Range) override {
    return std::nullopt;
  }
  bool accepts_text_input() override { return true; }

 private:
  std::vector<std::string>& typed_;
};

// Copies the events of one type out of the mixed list, keeping their order. Because they are
// copies, callers may pass a temporary slice of the recording.
template <typename T>
std::vector<T> of_kind(const std::vector<InputEvent>& events) {
  std::vector<T> found;
  for (const auto& event : events) {
    if (const T* e = std::get_if<T>(&event)) found.push_back(*e);
  }
  return found;
}

class InputTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    // A failed ASSERT in the base SetUp leaves just that function, so without this check a window
    // would be opened on a fixture that is not ready.
    if (HasFatalFailure()) return;
    window_ = open(recorded_, 0, 0, 300, 200);
    ASSERT_TRUE(window_);
    window_->set_input_handler(std::make_unique<TypedText>(recorded_.typed));
  }

  // The layout belongs to the X server, and the platform learns of a change through events. Keys
  // sent before it has caught up would be read with the old layout, hence the wait for the new id.
  void use_layout(const std::string& layout) {
    ASSERT_EQ(run({"setxkbmap", "-layout", layout}), 0);
    ASSERT_TRUE(wait_for([&] { return platform_->keyboard_layout()->id() == layout; })) << layout;
  }

  // Presses and releases keys; answers the key-down events of the key that is not a modifier.
  std::vector<davi::platform::KeyDownEvent> press(const std::vector<std::string>& keys) {
    // An index and not an iterator: the vector grows while events arrive, which may move its
    // elements.
    const std::size_t before = recorded_.events.size();
    std::vector<std::string> argv = {"xdotool", "key", "--clearmodifiers"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    EXPECT_EQ(run(argv), 0);
    const auto ups = [&] {
      return static_cast<std::size_t>(
          std::count_if(recorded_.events.begin() + static_cast<std::ptrdiff_t>(before),
                        recorded_.events.end(), [](const InputEvent& e) {
                          return std::holds_alternative<davi::platform::KeyUpEvent>(e);
                        }));
    };
    // Waits for as many key releases as there are arguments, so that the presses before them have
    // been recorded too. A chord such as "shift+a" is one argument and needs one release;
    // {"dead_acute", "e"} needs two.
    EXPECT_TRUE(wait_for([&] { return ups() >= keys.size(); }));
    return of_kind<davi::platform::KeyDownEvent>(
        {recorded_.events.begin() + static_cast<std::ptrdiff_t>(before), recorded_.events.end()});
  }

  // Declared before the window so that it is destroyed after it: the window's input handler writes
  // into recorded_.typed.
  Recorded recorded_;
  std::unique_ptr<davi::platform::NativeWindow> window_;
};

TEST_F(InputTest, PointerButtonsAndWheelArriveAtTheirPosition) {
  ASSERT_EQ(run({"xdotool", "mousemove", "--window", window_id(*window_), "10", "20"}), 0);
  const Point<Pixels> at{Pixels(10), Pixels(20)};
  // Looks at the latest motion, since others may have been recorded on the way to the position.
  ASSERT_TRUE(wait_for([&] {
    const auto moves = of_kind<davi::platform::MouseMoveEvent>(recorded_.events);
    return !moves.empty() && moves.back().position == at;
  }));
  EXPECT_EQ(window_->mouse_position(), at);
  EXPECT_TRUE(window_->is_hovered());

  ASSERT_EQ(run({"xdotool", "click", "1", "click", "3"}), 0);
  // Two releases mean that both presses are in, so the list of presses can be checked without
  // another wait.
  ASSERT_TRUE(wait_for(
      [&] { return of_kind<davi::platform::MouseUpEvent>(recorded_.events).size() == 2; }));
  const auto downs = of_kind<davi::platform::MouseDownEvent>(recorded_.events);
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0], (davi::platform::MouseDownEvent{
                          at, 1, davi::platform::MouseButton::left(), {}, false}));
  EXPECT_EQ(downs[1].button, davi::platform::MouseButton::right());
  EXPECT_EQ(downs[1].click_count, 1u) << "another button starts a new series";

  // X reports the wheel as presses of buttons 4 to 7, up, down, left and right. One click is worth
  // three lines, and holding shift turns a vertical step into a horizontal one: button 4 gives (0,
  // 3) alone and (3, 0) with shift.
  struct Case {
    std::vector<std::string> xdotool;
    davi::platform::ScrollDelta delta;
    Modifiers modifiers;
  };
  const std::vector<Case> cases = {
      {{"click", "4"}, davi::platform::ScrollDelta::lines(0, 3), {}},
      {{"click", "5"}, davi::platform::ScrollDelta::lines(0, -3), {}},
      {{"click", "6"}, davi::platform::ScrollDelta::lines(3, 0), {}},
      {{"click", "7"}, davi::platform::ScrollDelta::lines(-3, 0), {}},
      {{"keydown", "shift", "click", "4", "keyup", "shift"},
       davi::platform::ScrollDelta::lines(3, 0),
       {.shift = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdotool[0] + " " + c.xdotool[1]);
    // The count before the click tells the new wheel event from those of earlier cases, which stay
    // in the recording.
    const std::size_t before = of_kind<davi::platform::ScrollWheelEvent>(recorded_.events).size();
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), c.xdotool.begin(), c.xdotool.end());
    ASSERT_EQ(run(argv), 0);
    ASSERT_TRUE(wait_for([&] {
      return of_kind<davi::platform::ScrollWheelEvent>(recorded_.events).size() > before;
    }));
    const auto wheel = of_kind<davi::platform::ScrollWheelEvent>(recorded_.events).back();
    EXPECT_EQ(wheel.delta, c.delta);
    // The pointer has not moved since the start of the test, so the wheel events carry the same
    // position.
    EXPECT_EQ(wheel.position, at);
    EXPECT_EQ(wheel.modifiers, c.modifiers);
  }
}

// Motions that reach the platform together are reported as the last of them, except the first
// after a press: a drag starts on that one and takes it. The platform reads nothing while xdotool
// runs, so its events arrive as one burst.
TEST_F(InputTest, TheFirstMotionAfterAPressIsReportedInABurst) {
  const std::string id = window_id(*window_);
  ASSERT_EQ(run({"xdotool", "mousemove", "--window", id, "10", "20"}), 0);
  // The starting position has to be reported before the index below is taken, or that motion would
  // be counted with the burst.
  ASSERT_TRUE(wait_for([&] { return window_->mouse_position() == Point<Pixels>{Pixels(10), Pixels(20)}; }));
  const std::size_t before = recorded_.events.size();
  Child burst = start({"xdotool", "mousedown", "1", "mousemove", "--window", id, "30", "20", "mousemove", "--window",
                       id, "40", "20", "mousemove", "--window", id, "50", "20", "mouseup", "1"});
  int status = -1;
  // A plain blocking wait keeps this thread from handling events until xdotool has sent them all.
  // The queue then holds a press, motions to 30, 40 and 50, and a release.
  ASSERT_EQ(waitpid(burst.pid, &status, 0), burst.pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(burst.out);
  ASSERT_TRUE(wait_for([&] { return !of_kind<davi::platform::MouseUpEvent>(recorded_.events).empty(); }));
  const auto moves = of_kind<davi::platform::MouseMoveEvent>(
      {recorded_.events.begin() + static_cast<std::ptrdiff_t>(before), recorded_.events.end()});
  std::vector<float> xs;
  for (const auto& m : moves) xs.push_back(m.position.x.value);
  // The motion to 40 is the one folded away, replaced by the later one to 50.
  EXPECT_EQ(xs, (std::vector<float>{30, 50})) << "the first after the press, then the last of the burst";
}

// What to press, in xdotool's key names, and the key-down event it should give. A keystroke lists
// its modifiers, its key and the text it types, where nullopt means no text.
struct KeyCase {
  std::vector<std::string> keys;
  Keystroke keystroke;
  bool prefers_text = false;
};

// Runs the cases through the callback, because press() is a protected member of the fixture and
// out of reach for a free function.
void expect_keys(
    InputTest& test, const std::vector<KeyCase>& cases,
    const std::function<std::vector<davi::platform::KeyDownEvent>(const std::vector<std::string>&)>&
        press) {
  (void)test;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.keys.front());
    const auto downs = press(c.keys);
    // Guards the calls to back() below. When it fails it ends this function, so the remaining
    // cases are not tried.
    ASSERT_FALSE(downs.empty());
    EXPECT_EQ(downs.back().keystroke, c.keystroke);
    EXPECT_EQ(downs.back().prefers_text, c.prefers_text);
    EXPECT_FALSE(downs.back().is_repeat);
  }
}

// Shift stays in the keystroke when it just changes the case of a letter: shift+a is key "a" with
// text "A". It is dropped when the symbol itself differs, as for "!". Chords with control, alt or
// the platform key carry no text, and neither do editing keys, while space has both a name and a
// text.
TEST_F(InputTest, KeysWithModifiersOnAUsLayout) {
  use_layout("us");
  const auto press_keys = [this](const std::vector<std::string>& keys) { return press(keys); };
  expect_keys(*this,
              {
                  {{"a"}, {{}, "a", "a"}},
                  {{"shift+a"}, {{.shift = true}, "a", "A"}},
                  // Shift picks another symbol: bindings name it without shift.
                  {{"shift+1"}, {{}, "!", "!"}},
                  {{"ctrl+a"}, {{.control = true}, "a", std::nullopt}},
                  {{"ctrl+shift+Left"}, {{.control = true, .shift = true}, "left", std::nullopt}},
                  {{"alt+F5"}, {{.alt = true}, "f5", std::nullopt}},
                  {{"super+Return"}, {{.platform = true}, "enter", std::nullopt}},
                  {{"BackSpace"}, {{}, "backspace", std::nullopt}},
                  {{"space"}, {{}, "space", " "}},
                  {{"KP_End"}, {{}, "end", std::nullopt}},
                  {{"ISO_Left_Tab"}, {{.shift = true}, "tab", std::nullopt}},
              },
              press_keys);
}

// AltGr is not reported as a modifier: with e it gives key "e" and the euro sign as text, marked
// as preferring text. Control and alt held together on q remain a chord without text, so the two
// must not be confused. A dead key reports its bare accent.
TEST_F(InputTest, KeysOnAGermanLayoutWithAltGrAndDeadKeys) {
  use_layout("de");
  const auto press_keys = [this](const std::vector<std::string>& keys) { return press(keys); };
  expect_keys(*this,
              {
                  {{"z"}, {{}, "z", "z"}},
                  {{"shift+7"}, {{}, "/", "/"}},
                  // AltGr chooses the character: the text is what matters.
                  {{"ISO_Level3_Shift+e"}, {{}, "e", "\u20ac"}, true},
                  {{"ISO_Level3_Shift+q"}, {{}, "q", "@"}, true},
                  {{"ctrl+alt+q"}, {{.control = true, .alt = true}, "q", std::nullopt}},
                  {{"dead_acute"}, {{}, "\u00b4", "\u00b4"}, true},
              },
              press_keys);
  use_layout("us");
}

TEST_F(InputTest, TypedTextReachesTheInputHandlerIncludingComposedCharacters) {
  use_layout("us");
  ASSERT_EQ(run({"xdotool", "type", "Hi!"}), 0);
  ASSERT_TRUE(wait_for([&] { return recorded_.typed.size() == 3; }));
  // One call to the handler per character, with shift already applied to the "H" and the "!".
  EXPECT_EQ(recorded_.typed, (std::vector<std::string>{"H", "i", "!"}));

  // Keys bound to commands type nothing.
  press({"ctrl+a"});
  // press() returns after the key's release has been recorded, so a wrongly typed character would
  // already be here.
  EXPECT_EQ(recorded_.typed.size(), 3u);

  use_layout("de");
  recorded_.typed.clear();
  press({"dead_acute", "e"});
  // Two key presses give one string, the composed character, even though the dead key has a
  // key-down event of its own.
  EXPECT_EQ(recorded_.typed, std::vector<std::string>{"\u00e9"})
      << "the dead key types nothing alone";
  use_layout("us");
}

TEST_F(InputTest, HoldingAndReleasingAModifierReportsTheModifiers) {
  use_layout("us");
  const auto changes = [&] {
    return of_kind<davi::platform::ModifiersChangedEvent>(recorded_.events);
  };
  ASSERT_EQ(run({"xdotool", "keydown", "shift"}), 0);
  // The check for emptiness protects back(). The later wait can do without it, because recorded
  // events are not removed in between.
  ASSERT_TRUE(wait_for([&] { return !changes().empty() && changes().back().modifiers.shift; }));
  EXPECT_TRUE(window_->modifiers().shift);
  ASSERT_EQ(run({"xdotool", "keyup", "shift"}), 0);
  ASSERT_TRUE(wait_for([&] { return !changes().back().modifiers.shift; }));
  EXPECT_EQ(changes().back(), (davi::platform::ModifiersChangedEvent{{}, false}));
  EXPECT_TRUE(of_kind<davi::platform::KeyDownEvent>(recorded_.events).empty())
      << "modifiers alone are not keys";
}

// A mapping has two results: the keystroke that will match what the keyboard sends, and the key
// with modifiers to show the user. On a US layout shift-1 and "!" both match as "!" and are both
// shown as shift-1.
TEST_F(InputTest, BindingsWrittenForAUsKeyboardMapToTheKeysOfTheLayout) {
  struct Case {
    Keystroke binding;
    bool key_equivalents;
    Keystroke expected;
    std::string display_key;
    Modifiers display_modifiers;
  };
  const auto check = [&](const std::vector<Case>& cases) {
    // Asked for inside the check, after use_layout(), so that it is the mapper of the layout now
    // in force.
    const auto mapper = platform_->keyboard_mapper();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.binding.key + (c.key_equivalents ? " (key equivalents)" : ""));
      const auto mapped = mapper->map_key_equivalent(c.binding, c.key_equivalents);
      EXPECT_EQ(mapped.keystroke, c.expected);
      EXPECT_EQ(mapped.display_key, c.display_key);
      EXPECT_EQ(mapped.display_modifiers, c.display_modifiers);
    }
  };
  use_layout("us");
  check({
      {{{.shift = true}, "1", {}}, false, {{}, "!", {}}, "1", {.shift = true}},
      {{{}, "!", {}}, false, {{}, "!", {}}, "1", {.shift = true}},
      {{{}, "1", {}}, false, {{}, "1", {}}, "1", {}},
      {{{.control = true}, "a", {}}, false, {{.control = true}, "a", {}}, "a", {.control = true}},
  });
  use_layout("de");
  // The flag decides between two readings of a binding. Without it the character counts: "/" stays
  // "/" and is shown as shift-7. With it the place of the key counts, so "[" becomes the character
  // found there.
  check({
      // "/" is shift-7 on a German keyboard.
      {{{.control = true}, "/", {}},
       false,
       {{.control = true}, "/", {}},
       "7",
       {.control = true, .shift = true}},
      // The key where a US keyboard has "[" types "ü" here.
      {{{.control = true}, "[", {}},
       true,
       {{.control = true}, "\u00fc", {}},
       "\u00fc",
       {.control = true}},
      {{{.control = true}, "z", {}}, false, {{.control = true}, "z", {}}, "z", {.control = true}},
  });
  use_layout("us");
}

}  // namespace
}  // namespace x11_test

// Mouse, wheel, keyboard and text input of a window: posted messages where the position is the
// point, SendInput where the keyboard state must be real.

#include "tests/window_fixture.h"

#include "keyboard.h"
#include "util.h"

namespace davi_windows {
namespace {

using namespace std::chrono_literals;
using davi::platform::KeyDownEvent;
using davi::platform::KeyUpEvent;
using davi::platform::ModifiersChangedEvent;
using davi::platform::MouseDownEvent;
using davi::platform::MouseMoveEvent;
using davi::platform::MouseUpEvent;
using davi::platform::ScrollDelta;
using davi::platform::ScrollWheelEvent;
using testing::WindowTest;

// Button and move messages carry client coordinates in physical pixels. The window reports them
// divided by its scale, so at a scale of 1.5 an x of 30 arrives as 20.
LPARAM client_lparam(int x, int y) { return MAKELPARAM(x, y); }

// Wheel and caption messages carry screen coordinates, so the client point is moved by the
// window's place on the screen first. A raw client point would come out shifted by that amount.
LPARAM screen_lparam(HWND hwnd, int x, int y) {
  POINT point{x, y};
  ClientToScreen(hwnd, &point);
  return MAKELPARAM(point.x, point.y);
}

// Adds real key presses to the window fixture. Mouse and character tests send messages straight to
// the window; tests that read modifiers call focus() and then press().
class InputTest : public WindowTest {
 protected:
  void SetUp() override { open_default(); }

  // Keyboard input reaches the focused window only.
  bool focus() {
    window_->activate();
    // A false answer means that the focus did not arrive within two seconds. The callers skip
    // then, because SendInput would type into whatever window has the focus.
    if (!pump_until([&] { return GetFocus() == hwnd(); }, 2s)) return false;
    // Activation taps Alt; its events come in after the focus.
    pump_for(100ms);
    return true;
  }

  // Presses the key while the held keys are down and answers the first key-down event, or nothing
  // if none came. The events are cleared at the start and not at the end, so the caller can still
  // read the others from this press, such as the modifier changes.
  std::optional<KeyDownEvent> press(std::initializer_list<WORD> held, WORD key) {
    events_.clear();
    std::vector<std::pair<WORD, bool>> sequence;
    for (WORD vk : held) sequence.emplace_back(vk, false);
    sequence.emplace_back(key, false);
    sequence.emplace_back(key, true);
    // Held keys come up in reverse order, after the key itself. For Ctrl and Alt with E the
    // sequence is Ctrl down, Alt down, E down, E up, Alt up, Ctrl up.
    for (auto it = std::rbegin(held); it != std::rend(held); ++it) sequence.emplace_back(*it, true);
    std::vector<INPUT> inputs;
    for (const auto& [vk, up] : sequence) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = vk;
      // Input given by virtual key has no scan code of its own, so the layout's one is filled in,
      // as a real key would bring it.
      input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
      input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      inputs.push_back(input);
    }
    // One call inserts the whole sequence, so no other input can come between the modifiers and
    // the key.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    pump_until([&] { return !events_of<KeyUpEvent>().empty(); }, 2s);
    // The key's release satisfies the wait above, but the held keys are released after it. Their
    // modifier events need this extra time.
    pump_for(20ms);
    const auto downs = events_of<KeyDownEvent>();
    if (downs.empty()) return std::nullopt;
    return downs.front();
  }
};

TEST_F(InputTest, ButtonsCountClicksAndReportLogicalPositions) {
  const float scale = window_->scale_factor();
  SendMessageW(hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, client_lparam(30, 40));
  SendMessageW(hwnd(), WM_LBUTTONUP, 0, client_lparam(30, 40));
  // One pixel away from the first press and right after it, so it still counts as the second click
  // of the same series.
  SendMessageW(hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, client_lparam(31, 40));
  SendMessageW(hwnd(), WM_LBUTTONUP, 0, client_lparam(31, 40));
  SendMessageW(hwnd(), WM_RBUTTONDOWN, MK_RBUTTON, client_lparam(31, 40));
  // The high word names the X button; the second one means forward.
  SendMessageW(hwnd(), WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), client_lparam(5, 5));
  // An X button Windows does not name sends nothing.
  EXPECT_EQ(SendMessageW(hwnd(), WM_XBUTTONDOWN, MAKEWPARAM(0, 3), client_lparam(5, 5)), 1);
  // The button held during a move is read from the message's flags, so no real button has to be
  // down.
  SendMessageW(hwnd(), WM_MOUSEMOVE, MK_LBUTTON, client_lparam(60, 80));

  const auto downs = events_of<MouseDownEvent>();
  ASSERT_EQ(downs.size(), 4u);
  EXPECT_EQ(downs[0].click_count, 1u);
  EXPECT_EQ(downs[1].click_count, 2u);
  EXPECT_EQ(downs[1].button, MouseButton::left());
  EXPECT_EQ(downs[2].click_count, 1u);  // another button starts a new series
  EXPECT_EQ(downs[2].button, MouseButton::right());
  EXPECT_EQ(downs[3].button, MouseButton::navigate(davi::platform::NavigationDirection::Forward));
  EXPECT_FLOAT_EQ(downs[0].position.x.value, 30 / scale);
  EXPECT_FLOAT_EQ(downs[0].position.y.value, 40 / scale);
  const auto ups = events_of<MouseUpEvent>();
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(ups[1].click_count, 2u);
  const auto moves = events_of<MouseMoveEvent>();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].held_button, MouseButton::left());
  EXPECT_TRUE(window_->is_hovered());
  SendMessageW(hwnd(), WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(window_->is_hovered());
}

TEST_F(InputTest, AHandledEventStopsTheDefaultProcessing) {
  // With propagation off the window's event counts as handled and the message answers 0. With it
  // on the answer is 1, which stands for not handled.
  propagate_ = false;
  EXPECT_EQ(SendMessageW(hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, client_lparam(1, 1)), 0);
  propagate_ = true;
  EXPECT_EQ(SendMessageW(hwnd(), WM_LBUTTONUP, 0, client_lparam(1, 1)), 1);
}

TEST_F(InputTest, TheWheelScrollsByTheConfiguredLinesOrByPages) {
  // Holds the usual three lines in case the query fails, so that there is a sensible value to put
  // back.
  UINT saved = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &saved, 0);
  // Changes the setting without a broadcast, then tells the window by hand. The answer is whether
  // the window's state took the new value over, so a system that refuses the change is noticed.
  const auto set_lines = [&](UINT lines) {
    SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, lines, nullptr, 0);
    SendMessageW(hwnd(), WM_SETTINGCHANGE, SPI_SETWHEELSCROLLLINES, 0);
    return state().wheel_scroll_lines == lines;
  };
  if (!set_lines(3)) GTEST_SKIP() << "the wheel setting cannot be changed here";
  SendMessageW(hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), screen_lparam(hwnd(), 10, 10));
  ASSERT_TRUE(set_lines(WHEEL_PAGESCROLL));
  // The notch is a signed number in an unsigned word: -120 travels as 65416 and has to be read
  // back as signed.
  SendMessageW(hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), screen_lparam(hwnd(), 10, 10));
  SendMessageW(hwnd(), WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA), screen_lparam(hwnd(), 10, 10));
  // The setting belongs to the user's session and not to this window, so it is put back before the
  // events are checked; a failed check below cannot leave it changed.
  set_lines(saved);

  const auto wheels = events_of<ScrollWheelEvent>();
  ASSERT_EQ(wheels.size(), 3u);
  // One notch of 120 at three lines per notch is three lines, positive away from the user.
  EXPECT_EQ(wheels[0].delta, ScrollDelta::lines(0, 3));
  EXPECT_FLOAT_EQ(wheels[0].position.x.value, 10 / window_->scale_factor());
  // A page per notch: the content's height, never 4294967295 lines.
  EXPECT_EQ(wheels[1].delta, ScrollDelta::pixels(0, -window_->content_size().height.value));
  EXPECT_EQ(wheels[2].delta.kind, ScrollDelta::Kind::Lines);
  // Turning the wheel to the right gives a negative x, the opposite of the message's sign. The
  // amount is left open and just the direction is checked.
  EXPECT_LT(wheels[2].delta.x, 0.0f);
  EXPECT_EQ(wheels[2].delta.y, 0.0f);
}

TEST_F(InputTest, CaptionButtonsActOnlyWhenPressedAndReleasedOnTheSameButton) {
  int asked = 0;
  // Counts the close requests and refuses each, so the window outlives the test's clicks.
  window_->set_should_close_callback([&] {
    ++asked;
    return false;
  });
  const LPARAM at = screen_lparam(hwnd(), 5, 5);
  SendMessageW(hwnd(), WM_NCLBUTTONDOWN, HTCLOSE, at);
  // Released on another button: nothing is asked, and the remembered press is forgotten, so that a
  // later release cannot complete it.
  SendMessageW(hwnd(), WM_NCLBUTTONUP, HTMAXBUTTON, at);
  EXPECT_FALSE(state().pressed_caption_button.has_value());
  SendMessageW(hwnd(), WM_NCRBUTTONDOWN, HTCLOSE, at);
  EXPECT_FALSE(state().pressed_caption_button.has_value());
  // A close request may come through the message loop, so the loop gets time to deliver one before
  // the count is taken as zero.
  pump_for(20ms);
  EXPECT_EQ(asked, 0);
  SendMessageW(hwnd(), WM_NCLBUTTONDOWN, HTCLOSE, at);
  SendMessageW(hwnd(), WM_NCLBUTTONUP, HTCLOSE, at);
  ASSERT_TRUE(pump_until([&] { return asked == 1; }));
}

TEST_F(InputTest, TypedCharactersReachTheInputHandler) {
  SendMessageW(hwnd(), WM_CHAR, L'x', 0);
  SendMessageW(hwnd(), WM_CHAR, 0x00E9, 0);  // é
  SendMessageW(hwnd(), WM_CHAR, 0x0D, 0);  // enter and tab are keys, not text
  SendMessageW(hwnd(), WM_CHAR, 0x09, 0);
  // The first unit is held back until the second arrives: 0x10000 + 0x3D * 0x400 + 0x200 is
  // U+1F600, handed on as one text of four UTF-8 bytes. By the third message no first unit is
  // waiting.
  SendMessageW(hwnd(), WM_CHAR, 0xD83D, 0);  // 😀 in two units
  SendMessageW(hwnd(), WM_CHAR, 0xDE00, 0);
  SendMessageW(hwnd(), WM_CHAR, 0xDE00, 0);  // a low unit alone is dropped
  EXPECT_EQ(inserted_, (std::vector<std::string>{"x", "\xC3\xA9", "\xF0\x9F\x98\x80"}));
}

TEST_F(InputTest, ACancelledCompositionClearsTheMarkedText) {
  HIMC context = ImmGetContext(hwnd());
  if (!context) GTEST_SKIP() << "wine gave the window no input context";
  // The context was fetched just to learn whether there is one; the message below is sent by hand.
  ImmReleaseContext(hwnd(), context);
  inserted_.clear();
  // No flag is set, so the message brings neither a composition nor a result. The handler then
  // gets an empty text, which replaces the marked one.
  EXPECT_EQ(SendMessageW(hwnd(), WM_IME_COMPOSITION, 0, 0), 0);
  EXPECT_EQ(inserted_, (std::vector<std::string>{""}));
  // The system's own composition window is never started.
  EXPECT_EQ(SendMessageW(hwnd(), WM_IME_STARTCOMPOSITION, 0, 0), 0);
}

TEST_F(InputTest, KeysWithModifiersOnAUsLayout) {
  // Asks what the key types and not what the layout is called, since the expectations below depend
  // on the characters.
  if (unshifted_text(VK_OEM_4) != "[") GTEST_SKIP() << "the keyboard here is not a US layout";
  if (!focus()) GTEST_SKIP() << "wine gave the window no keyboard focus";

  // Shift is used up in choosing the character: the key is named "!" and the keystroke no longer
  // has shift.
  const auto shift_one = press({VK_SHIFT}, '1');
  ASSERT_TRUE(shift_one.has_value());
  EXPECT_EQ(shift_one->keystroke.key, "!");
  EXPECT_EQ(shift_one->keystroke.key_char, "!");
  EXPECT_FALSE(shift_one->keystroke.modifiers.shift);
  const auto changes = events_of<ModifiersChangedEvent>();
  ASSERT_EQ(changes.size(), 2u);  // shift down, shift up
  EXPECT_TRUE(changes[0].modifiers.shift);
  EXPECT_FALSE(changes[1].modifiers.shift);

  // A letter keeps its lower-case name and the shift modifier; just the typed character is upper
  // case.
  const auto shift_a = press({VK_SHIFT}, 'A');
  ASSERT_TRUE(shift_a.has_value());
  EXPECT_EQ(shift_a->keystroke.key, "a");
  EXPECT_EQ(shift_a->keystroke.key_char, "A");
  EXPECT_TRUE(shift_a->keystroke.modifiers.shift);

  // With control held there is no printable character, so key_char is empty while the key keeps
  // its name.
  const auto control_a = press({VK_CONTROL}, 'A');
  ASSERT_TRUE(control_a.has_value());
  EXPECT_EQ(control_a->keystroke.key, "a");
  EXPECT_FALSE(control_a->keystroke.key_char.has_value());
  EXPECT_TRUE(control_a->keystroke.modifiers.control);

  const auto f13 = press({}, VK_F13);
  ASSERT_TRUE(f13.has_value());
  EXPECT_EQ(f13->keystroke.key, "f13");

  // A key a binding consumed is not turned into text.
  inserted_.clear();
  // The handler consumes the key event, so the press must end there. The same key with propagation
  // on then types its letter, which shows that the empty result came from the handling.
  propagate_ = false;
  press({}, 'Q');
  EXPECT_TRUE(inserted_.empty());
  propagate_ = true;
  press({}, 'Q');
  EXPECT_EQ(inserted_, (std::vector<std::string>{"q"}));
}

TEST_F(InputTest, AltGrTypesTheEuroSignOnAGermanLayout) {
  HKL german = LoadKeyboardLayoutW(L"00000407", KLF_ACTIVATE);
  // Loading can succeed without the layout becoming the active one, so it is checked by what a key
  // types.
  const bool active = german && unshifted_text(VK_OEM_4) == "\xC3\x9F";  // ß
  if (!active) GTEST_SKIP() << "wine keeps the X server's keyboard layout; the German one cannot be activated";
  if (!focus()) GTEST_SKIP() << "wine gave the window no keyboard focus";
  // Windows reports AltGr as Ctrl and Alt together, so holding both stands for it.
  const auto euro = press({VK_CONTROL, VK_MENU}, 'E');
  ASSERT_TRUE(euro.has_value());
  EXPECT_EQ(euro->keystroke.key_char, "\xE2\x82\xAC");
  EXPECT_TRUE(euro->prefers_text);

  const WindowsKeyboardMapper mapper;
  davi::platform::Keystroke bracket;
  bracket.modifiers.control = true;
  bracket.key = "[";
  // With equivalents asked for, a binding for the US "[" goes to the key in the same place, which
  // types the sharp s on this layout.
  const auto mapped = mapper.map_key_equivalent(bracket, true);
  EXPECT_EQ(mapped.keystroke.key, "\xC3\x9F");
  EXPECT_EQ(mapped.display_key, "\xC3\x9F");
}

TEST(WindowsKeyboardMapper, ShiftedBindingsMapToTheCharacterTheLayoutTypes) {
  if (unshifted_text(VK_OEM_4) != "[") GTEST_SKIP() << "the keyboard here is not a US layout";
  const WindowsKeyboardMapper mapper;
  struct Case {
    const char* key;
    bool shift;
    const char* mapped;
    const char* display;
    bool display_shift;
  };
  // The mapped key is the character typed, with shift absorbed into it; the display is the
  // unshifted key with shift shown apart. So "1" with shift and "!" without it end as the same
  // binding, "!", shown as shift and "1".
  const Case cases[] = {
      {"1", true, "!", "1", true},
      {"!", false, "!", "1", true},
      {"1", false, "1", "1", false},
      {"a", true, "a", "a", true},  // letters are not mapped
      {"[", false, "[", "[", false},
      {"{", true, "{", "[", true},  // shift held with a shifted key: warned, mapped as without
  };
  for (const auto& c : cases) {
    davi::platform::Keystroke keystroke;
    keystroke.key = c.key;
    keystroke.modifiers.shift = c.shift;
    const auto mapped = mapper.map_key_equivalent(keystroke, false);
    EXPECT_EQ(mapped.keystroke.key, c.mapped) << c.key;
    EXPECT_EQ(mapped.display_key, c.display) << c.key;
    EXPECT_EQ(mapped.display_modifiers.shift, c.display_shift) << c.key;
    // The letter is left out because it keeps its shift; in the other rows the character already
    // implies it.
    if (std::string_view(c.key) != "a") {
      EXPECT_FALSE(mapped.keystroke.modifiers.shift) << c.key;
    }
  }
}

}  // namespace
}  // namespace davi_windows

// Text composed through the input method: the composition reaches the focused element as marked
// text, and the finished result replaces it.

#include "window_fixture.h"

#include <imm.h>

#include <optional>
#include <vector>

#include "keyboard.h"

namespace davi_windows {
namespace {

using namespace std::chrono_literals;

// Opens the default window before each test, so hwnd() and the input context asked from it belong
// to a live window.
class ImeTest : public testing::WindowTest {
 protected:
  void SetUp() override { open_default(); }
};

TEST_F(ImeTest, ACompositionIsMarkedUntilItsResultReplacesIt) {
  HIMC context = ImmGetContext(hwnd());
  if (!context) GTEST_SKIP() << "wine gave the window no input context";
  // Dropped so that front() below is the first text of this composition and not something left
  // from opening the window.
  inserted_.clear();
  const std::wstring reading = L"\u306B\u307B";  // にほ
  // The length is counted in bytes, not characters: two UTF-16 units of two bytes each make 4.
  const bool set = ImmSetCompositionStringW(context, SCS_SETSTR, const_cast<wchar_t*>(reading.c_str()),
                                            static_cast<DWORD>(reading.size() * sizeof(wchar_t)), nullptr, 0);
  // Completing turns the composition into its result, which is what sends the second, unmarked
  // text. There is nothing to complete when setting it failed.
  if (set) ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
  // Released before the skip below, so that the context is given back on both paths.
  ImmReleaseContext(hwnd(), context);
  if (!set) GTEST_SKIP() << "wine's input method refused the composition";
  pump_for(50ms);
  ASSERT_FALSE(inserted_.empty());
  // The "marked:" prefix tells composed text from inserted text. Entries between the first and the
  // last are not checked, since the input method may report the composition more than once.
  EXPECT_EQ(inserted_.front(), "marked:\xE3\x81\xAB\xE3\x81\xBB");
  EXPECT_EQ(inserted_.back(), "\xE3\x81\xAB\xE3\x81\xBB");
}

// GCS_COMPATTR bytes; the composition is four units long in every case.
TEST(CompositionCaret, StaysAtTheCursorOnlyWhileTypingThereElseGoesToTheEnd) {
  constexpr BYTE kInput = ATTR_INPUT;
  constexpr BYTE kConverted = ATTR_CONVERTED;
  constexpr BYTE kTarget = ATTR_TARGET_CONVERTED;
  const std::vector<BYTE> typing = {kInput, kInput, kInput, kInput};
  const std::vector<BYTE> converted_then_typing = {kConverted, kConverted, kInput, kInput};
  const std::vector<BYTE> target_then_converted = {kTarget, kTarget, kConverted, kConverted};
  // The caret is the cursor when the unit at it or the one before it is still being typed,
  // otherwise the end, 4. In converted_then_typing, cursor 2 stands on a typed unit and stays 2,
  // while cursor 1 has converted units on both sides and goes to 4.
  const struct {
    const char* what;
    bool cursor_given;
    LONG cursor;
    std::vector<BYTE> attributes;
    std::optional<std::size_t> caret;
  } cases[] = {
      {"typing at the cursor", true, 1, typing, 1},
      {"typing just before the cursor", true, 4, typing, 4},
      {"converted at the cursor and before it", true, 1, converted_then_typing, 4},
      {"typing at the cursor after converted text", true, 2, converted_then_typing, 2},
      {"target converted at the cursor", true, 1, target_then_converted, 4},
      {"target converted just before converted text", true, 2, target_then_converted, 4},
      {"no attributes", true, 1, {}, 4},
      {"cursor outside the attributes", true, 9, typing, 4},
      {"no cursor position", true, -1, converted_then_typing, 4},
      {"cursor not given", false, 1, typing, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(composition_caret(4, c.cursor_given, c.cursor, c.attributes), c.caret);
  }
  // An empty composition has no caret, even when a cursor is given.
  EXPECT_EQ(composition_caret(0, true, 0, {}), std::nullopt);
}

}  // namespace
}  // namespace davi_windows

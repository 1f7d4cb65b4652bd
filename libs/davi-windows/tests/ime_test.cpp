// Text composed through the input method: the composition reaches the focused element as marked
// text, and the finished result replaces it.

#include "window_fixture.h"

#include <imm.h>

namespace davi_windows {
namespace {

using namespace std::chrono_literals;

class ImeTest : public testing::WindowTest {
 protected:
  void SetUp() override { open_default(); }
};

TEST_F(ImeTest, ACompositionIsMarkedUntilItsResultReplacesIt) {
  HIMC context = ImmGetContext(hwnd());
  if (!context) GTEST_SKIP() << "wine gave the window no input context";
  inserted_.clear();
  const std::wstring reading = L"\u306B\u307B";  // にほ
  const bool set = ImmSetCompositionStringW(context, SCS_SETSTR, const_cast<wchar_t*>(reading.c_str()),
                                            static_cast<DWORD>(reading.size() * sizeof(wchar_t)), nullptr, 0);
  if (set) ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
  ImmReleaseContext(hwnd(), context);
  if (!set) GTEST_SKIP() << "wine's input method refused the composition";
  pump_for(50ms);
  ASSERT_FALSE(inserted_.empty());
  EXPECT_EQ(inserted_.front(), "marked:\xE3\x81\xAB\xE3\x81\xBB");
  EXPECT_EQ(inserted_.back(), "\xE3\x81\xAB\xE3\x81\xBB");
}

}  // namespace
}  // namespace davi_windows

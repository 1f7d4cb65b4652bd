// The requests a window's background makes of the desktop window manager.

#include "background.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/window_fixture.h"

namespace davi_windows {
namespace {

using davi::platform::WindowBackground;
using Kind = BackgroundRequest::Kind;

// Checks what apply_background sends to the system by swapping its two entry points for recorders
// that append to the shared g_sent. fake_system empties that list and hands out the recorders, so
// it has to run before each call whose requests are counted. The table tests then compare the
// recorded attribute, size and payload, or just the number of requests. The last test opens a real
// window instead and checks the value it reports back.
struct Sent {
  enum class Via { Composition, Dwm } via;
  std::uint32_t attribute;
  std::uint64_t size;
  AccentPolicy policy;         // composition attribute only
  std::uint32_t backdrop = 0;  // DWM only
};
std::vector<Sent> g_sent;

// The policy is copied by value, so the record does not depend on the caller's buffer after the
// call. A payload of another size is still recorded, with an empty policy, and then fails the size
// check.
BOOL WINAPI record_composition(HWND, CompositionAttributeData* data) {
  Sent sent{Sent::Via::Composition, data->attribute, data->size, {}};
  if (data->size == sizeof(AccentPolicy))
    sent.policy = *static_cast<const AccentPolicy*>(data->data);
  g_sent.push_back(sent);
  return TRUE;
}

// Reads 32 bits from value whatever size says; the size is recorded separately and compared with 4
// by the test.
HRESULT WINAPI record_dwm(HWND, DWORD attribute, LPCVOID value, DWORD size) {
  g_sent.push_back(
      {Sent::Via::Dwm, attribute, size, {}, *static_cast<const std::uint32_t*>(value)});
  return S_OK;
}

BackgroundSystem fake_system(std::optional<DWORD> build) {
  g_sent.clear();
  return BackgroundSystem{build, record_composition, std::nullopt, record_dwm};
}

TEST(Background, EachValueAsksForItsOwnEffect) {
  struct Case {
    WindowBackground background;
    BackgroundRequest request;
    AccentPolicy policy;  // of the accent requests
  };
  // For accent rows the request value is also the first policy field: Blurred asks for 4 and sends
  // {4, 0, 16777216, 0}. Backdrop rows leave the policy empty because it is not compared for them.
  const Case cases[] = {
      {WindowBackground::Opaque, {Kind::Accent, 0}, {0, 2, 0, 0}},
      {WindowBackground::Transparent, {Kind::Accent, 2}, {2, 2, 0, 0}},
      {WindowBackground::Blurred, {Kind::Accent, 4}, {4, 0, 16777216, 0}},
      {WindowBackground::MicaBackdrop, {Kind::Backdrop, 2}, {}},
      {WindowBackground::MicaAltBackdrop, {Kind::Backdrop, 4}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.background));
    EXPECT_EQ(background_request(c.background), c.request);
    const auto system = fake_system(22621);
    apply_background(nullptr, c.background, system);
    // Must be fatal: g_sent[0] is read next, which is out of range when nothing was sent.
    ASSERT_EQ(g_sent.size(), 1u);
    const Sent& sent = g_sent[0];
    if (c.request.kind == Kind::Accent) {
      EXPECT_EQ(sent.via, Sent::Via::Composition);
      EXPECT_EQ(sent.attribute, 19u);
      EXPECT_EQ(sent.size, 16u);
      EXPECT_EQ(sent.policy, c.policy);
    } else {
      EXPECT_EQ(sent.via, Sent::Via::Dwm);
      EXPECT_EQ(sent.attribute, 38u);
      EXPECT_EQ(sent.size, 4u);
      EXPECT_EQ(sent.backdrop, c.request.value);
    }
  }
}

TEST(Background, OlderBuildsAndMissingEntryPointsAskForNothing) {
  struct Case {
    std::optional<DWORD> build;
    WindowBackground background;
    bool sent;
  };
  // 17762 and 17763 pin the exact limit for Blurred. Mica is refused at 22000 while Transparent
  // still goes out there, so the two kinds have separate limits. An unknown build sends nothing,
  // not even for Opaque.
  const Case cases[] = {
      {17762, WindowBackground::Blurred, false},
      {17763, WindowBackground::Blurred, true},
      {22000, WindowBackground::MicaBackdrop, false},
      {22000, WindowBackground::Transparent, true},
      {22621, WindowBackground::MicaAltBackdrop, true},
      {std::nullopt, WindowBackground::Opaque, false},
      {std::nullopt, WindowBackground::MicaBackdrop, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.build.value_or(0) << " " << static_cast<int>(c.background));
    apply_background(nullptr, c.background, fake_system(c.build));
    EXPECT_EQ(g_sent.size(), c.sent ? 1u : 0u);
  }
  // A user32 without the export, or no user32 at all: nothing is called, nothing breaks.
  auto system = fake_system(22621);
  system.set_composition_attribute = nullptr;
  // The list is not cleared between these two calls, so the one check at the end catches a request
  // from either.
  apply_background(nullptr, WindowBackground::Blurred, system);
  system.user32_error = ERROR_MOD_NOT_FOUND;
  apply_background(nullptr, WindowBackground::Transparent, system);
  EXPECT_TRUE(g_sent.empty());
}

using BackgroundWindowTest = testing::WindowTest;

// Whatever the system does with the request (wine ignores both), the window keeps the value.
TEST_F(BackgroundWindowTest, TheWindowAnswersTheLastValueSet) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  EXPECT_TRUE(os_build_number().has_value());
  for (auto value :
       {WindowBackground::Blurred, WindowBackground::MicaBackdrop, WindowBackground::Transparent,
        WindowBackground::MicaAltBackdrop, WindowBackground::Opaque}) {
    window_->set_background_appearance(value);
    EXPECT_EQ(window_->background_appearance(), value);
  }
  pump_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(IsWindow(hwnd()));
}

}  // namespace
}  // namespace davi_windows

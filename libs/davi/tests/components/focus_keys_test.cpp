// Div with focus and keys: focus on press, focus styles and the keyboard click.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "davi/test/blocks.h"
#include "davi/components/div.h"
#include "support.h"

namespace davi::components {
namespace {

using element::testing::ViewWindow;
using geometry::px;
using namespace testing;


TEST(DivFocus, APressFocusesTheInnermostFocusableElementAndPreventsTheDefault) {
  // The handles live in a shared vector because they can only be made once the app exists: the
  // setup callback fills it, and the render callback then indexes entries 0 and 1.
  auto handles = std::make_shared<std::vector<window::FocusHandle>>();
  ViewWindow w(
      [handles](Window&, App&) {
        return element::into_any_element(
            div().size_full().track_focus((*handles)[0]).child(
                div().w(px(40)).h(px(40)).track_focus((*handles)[1]).bg(kRed)
                    .focus([](StyleBuilder s) { return std::move(s).bg(kGreen); })));
      },
      [handles](App& app) {
        handles->push_back(app.focus_handle());
        handles->push_back(app.focus_handle());
      });
  // (10, 10) lies in both the full-size parent and its 40 x 40 child, so both could take the
  // focus; the child, handle 1, must win.
  auto result = w.native().simulate_mouse_down(at(10, 10));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->default_prevented);
  EXPECT_EQ(w.with_window([](Window& window, App&) { return window.focused(); }), (*handles)[1].id());
  // Hue 120 is the green of the focus style, which has replaced the red base background.
  EXPECT_NE(w.dump().find("bounds=(0, 0, 40, 40) color=hsla(120, 100%, 50%, 1)"), std::string::npos);
  // Beyond the child's 40 px but still inside the parent, so the focus moves to handle 0.
  w.native().simulate_mouse_down(at(100, 80));
  EXPECT_EQ(w.with_window([](Window& window, App&) { return window.focused(); }), (*handles)[0].id());
  // `handles` is declared before `w` and so would outlive it and its app; clearing it here drops
  // the handles while the app still exists.
  w.app.update([&](App&) { handles->clear(); });
}

TEST(DivFocus, KeyboardClickOnReleaseOfEnterOrSpaceWithoutModifiers) {
  auto clicks = std::make_shared<std::vector<std::string>>();
  auto handle = std::make_shared<std::optional<window::FocusHandle>>();
  ViewWindow w(
      [clicks, handle](Window&, App&) {
        return element::into_any_element(div().size_full().child(
            div().id("button").size(px(20)).track_focus(**handle).on_click(
                [clicks](const ClickEvent& e, Window&, App&) {
                  // std::get throws if the event holds another kind of click, so a click reported
                  // as a pointer click would fail the test.
                  const auto& k = std::get<ClickEvent::Keyboard>(e.kind);
                  clicks->push_back(k.button == KeyboardButton::Enter ? "enter" : "space");
                })));
      },
      [handle](App& app) { *handle = app.focus_handle(); });
  // Key input goes to the focused element, so the button takes the focus and is drawn with it
  // before a key is sent.
  w.with_window([&](Window& window, App& app) { window.focus(**handle, app); });
  w.redraw();
  struct Case {
    const char* name;
    platform::InputEvent event;
    std::vector<std::string> expected;
  };
  auto up = [](std::string key, platform::Modifiers m = {}) {
    return platform::KeyUpEvent{platform::Keystroke{m, std::move(key), std::nullopt}};
  };
  platform::Modifiers shift;
  shift.shift = true;
  // Only the release clicks, and only for the exact names "enter" and "space": a press, a held
  // shift, a capital "Enter" and "return" all leave the log empty.
  const std::vector<Case> cases = {
      {"enter released", up("enter"), {"enter"}},
      {"space released", up("space"), {"space"}},
      {"enter pressed", platform::KeyDownEvent{platform::Keystroke{{}, "enter", std::nullopt}}, {}},
      {"shift-enter", up("enter", shift), {}},
      {"other case", up("Enter"), {}},
      {"return", up("return"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clicks->clear();
    w.native().simulate_input(c.event);
    EXPECT_EQ(*clicks, c.expected);
  }
  // As with the vector above, the handle is released inside an app update because its holder
  // outlives the window.
  w.app.update([&](App&) { handle->reset(); });
}

}  // namespace
}  // namespace davi::components

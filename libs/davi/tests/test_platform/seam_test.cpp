// The seam's own behaviours and the base answers of operations a platform leaves alone.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "davi/platform/platform.h"
#include "davi/test/test_platform.h"
#include "support.h"

namespace davi::platform {
namespace {

using davi::test::testing::CountedAction;
using davi::test::testing::poll_once;
using geometry::px;
using namespace xstd::literals;

// Each axis of the size is the smaller of the display and the cap, and the result is then centred
// from the display's own origin. For the second monitor x is 1920 + (1920 - 1024) / 2 = 2368 and y
// is (1080 - 768) / 2 = 156. The portrait row starts at -100, so y is -100 + (2000 - 768) / 2 =
// 516.
TEST(PlatformDisplay, DefaultBoundsAreAtMost1024By768CentredOnTheDisplay) {
  struct Case {
    const char* name;
    Bounds<Pixels> display;
    Bounds<Pixels> expected;
  };
  const Case cases[] = {
      {"smaller display: itself", {{px(0), px(0)}, {px(800), px(600)}}, {{px(0), px(0)}, {px(800), px(600)}}},
      {"large display: centred", {{px(0), px(0)}, {px(2560), px(1440)}},
       {{px(768), px(336)}, {px(1024), px(768)}}},
      {"second monitor to the right", {{px(1920), px(0)}, {px(1920), px(1080)}},
       {{px(2368), px(156)}, {px(1024), px(768)}}},
      {"portrait: width kept, height capped", {{px(0), px(-100)}, {px(1000), px(2000)}},
       {{px(0), px(516)}, {px(1000), px(768)}}},
      {"exactly the cap", {{px(10), px(20)}, {px(1024), px(768)}}, {{px(10), px(20)}, {px(1024), px(768)}}},
  };
  for (const Case& c : cases) {
    const test::TestDisplay display(0, c.display);
    EXPECT_EQ(display.default_bounds(), c.expected) << c.name;
  }
}

TEST(PlatformDisplay, DefaultBoundsOfANanSizedDisplayStayWithinTheCap) {
  // A NaN size sorts above every number in the total order, so the cap wins.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Negation flips the sign bit of the NaN, which puts one NaN at each end of the order: the width
  // falls to the cap while the height stays NaN.
  const auto bounds = default_window_bounds({{px(0), px(0)}, {Pixels(nan), Pixels(-nan)}});
  EXPECT_EQ(bounds.size.width, px(1024));
  EXPECT_TRUE(std::isnan(bounds.size.height.value));  // -NaN sorts below every number
}

TEST(Menu, CopyingAMenuClonesEveryActionOnceAndSharesNone) {
  // The counter is declared outside the block because the actions keep a pointer to it and
  // decrement it on destruction, which is checked once both menus are gone.
  int live = 0;
  {
    Menu file{"File"_ss, {}};
    file.items.emplace_back(MenuItem::ActionItem{"Quit"_ss, std::make_unique<CountedAction>("app::Quit", &live),
                                                 std::nullopt, false});
    file.items.emplace_back(MenuItem::Separator{});
    Menu recent{"Open Recent"_ss, {}};
    recent.items.emplace_back(MenuItem::ActionItem{"Clear"_ss, std::make_unique<CountedAction>("app::Clear", &live),
                                                   OsAction::Undo, true});
    // Moving the submenu in clones nothing, so the count is still two afterwards.
    file.items.emplace_back(std::move(recent));
    ASSERT_EQ(live, 2);

    // The submenu is held by unique_ptr, so a copy has to recurse into it: two originals plus two
    // clones make four live actions.
    const Menu copy = file;
    EXPECT_EQ(live, 4);
    const auto& quit = std::get<MenuItem::ActionItem>(copy.items[0].value);
    const auto& original_quit = std::get<MenuItem::ActionItem>(file.items[0].value);
    EXPECT_NE(quit.action.get(), original_quit.action.get());
    EXPECT_EQ(quit.action->name(), "app::Quit");
    const auto& submenu = *std::get<std::unique_ptr<Menu>>(copy.items[2].value);
    EXPECT_EQ(submenu.name, "Open Recent");
    const auto& clear = std::get<MenuItem::ActionItem>(submenu.items[0].value);
    EXPECT_EQ(clear.action->name(), "app::Clear");
    EXPECT_EQ(clear.os_action, OsAction::Undo);
    EXPECT_TRUE(clear.checked);
  }
  EXPECT_EQ(live, 0);
}

TEST(Platform, OperationsWithoutMeaningAnswerTheirErrorsAtOnce) {
  auto platform = test::TestPlatform::create();

  auto scheme = platform->register_url_scheme("vantry");
  // A single poll with no executor turn in between must already find the answer.
  auto scheme_answer = poll_once(scheme);
  ASSERT_TRUE(scheme_answer.has_value());
  ASSERT_TRUE(scheme_answer->is_err());
  EXPECT_EQ(scheme_answer->error().message(), "register_url_scheme unimplemented");

  auto sources = platform->screen_capture_sources();
  auto sources_answer = poll_once(sources);
  // The outer optional says whether the future was ready, the next one whether an answer came at
  // all, and only the innermost result carries the error.
  ASSERT_TRUE(sources_answer.has_value() && sources_answer->has_value());
  ASSERT_TRUE((*sources_answer)->is_err());
  EXPECT_EQ((*sources_answer)->error().message(), "zare was compiled without the screen-capture feature");

  EXPECT_EQ(platform->unsupported_c().error().message(), "not yet implemented");
  auto window = platform->open_window({}, {}).value();
  EXPECT_EQ(window->render_to_image(scene::Scene{}).error().message(),
            "render_to_image not implemented for this platform");
}

TEST(Platform, HandlersOfEventsThePlatformNeverRaisesAreReleasedAtOnce) {
  auto platform = test::TestPlatform::create();
  auto window = platform->open_window({}, {}).value();
  using Setter = void (*)(Platform&, NativeWindow&, xstd::UniqueFunction<void()>);
  // Lambdas without captures convert to plain function pointers, so one table can drive setters of
  // both the platform and the window; each ignores the argument it does not need.
  const Setter setters[] = {
      [](Platform& p, NativeWindow&, xstd::UniqueFunction<void()> f) { p.set_app_event_handler(std::move(f)); },
      [](Platform&, NativeWindow& w, xstd::UniqueFunction<void()> f) { w.set_new_tab_group_callback(std::move(f)); },
      [](Platform&, NativeWindow& w, xstd::UniqueFunction<void()> f) { w.set_merge_tab_groups_callback(std::move(f)); },
      [](Platform&, NativeWindow& w, xstd::UniqueFunction<void()> f) { w.set_select_next_tab_callback(std::move(f)); },
      [](Platform&, NativeWindow& w, xstd::UniqueFunction<void()> f) {
        w.set_select_previous_tab_callback(std::move(f));
      },
      [](Platform&, NativeWindow& w, xstd::UniqueFunction<void()> f) { w.set_toggle_tab_bar_callback(std::move(f)); },
  };
  for (const Setter set : setters) {
    // The handler holds a second reference to this pointer. If a setter stored the handler the
    // count would stay at two, so one proves that it was destroyed during the call.
    auto capture = std::make_shared<int>(0);
    set(*platform, *window, [capture] {});
    EXPECT_EQ(capture.use_count(), 1);
  }
}

TEST(PlatformDeathTest, UnsupportedOperationsStopTheProgram) {
  auto platform = test::TestPlatform::create();
  // The statement runs in a child process, so the program stopping there does not end the test,
  // and the second operation can be checked as well. The text is matched against the child's error
  // output.
  EXPECT_DEATH(platform->unsupported_a(), "fatal: not implemented");
  EXPECT_DEATH(platform->unsupported_b(), "fatal: not implemented");
}

TEST(DebugForms, WindowValuesPrintAsTheRestOfTheSystemDoes) {
  struct Case {
    std::string actual;
    const char* expected;
  };
  // Each actual string is made while the table is built, which lets values of unrelated types
  // share one row type. Modifiers print all their flags, even those that are false, and a missing
  // key_char prints as None.
  const Case cases[] = {
      {debug_string(WindowBounds::maximized({{px(1), px(2)}, {px(3), px(4)}})),
       "Maximized(Bounds { origin: Point { x: 1 px, y: 2 px }, size: Size { 3 px × 4 px } })"},
      {debug_string(WindowKind::PopUp), "PopUp"},
      {debug_string(WindowBackground::MicaAltBackdrop), "MicaAltBackdrop"},
      {debug_string(WindowDecorations::Client), "Client"},
      {debug_string(ImageFormat::Tiff), "Tiff"},
      {debug_string(Keystroke{{.control = true}, "a", std::nullopt}),
       "Keystroke { modifiers: Modifiers { control: true, alt: false, shift: false, platform: false, "
       "function: false }, key: \"a\", key_char: None }"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

}  // namespace
}  // namespace davi::platform

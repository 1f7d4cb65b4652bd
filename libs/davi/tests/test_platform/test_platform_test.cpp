// The test platform: what its windows record, how their callbacks fire, and the in-memory
// services (credentials, clipboard, handlers) with the real platform's answers.

#include "davi/test/test_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "davi/app/type_id.h"
#include "support.h"

namespace davi::test {
namespace {

using geometry::px;
using namespace xstd::literals;
using platform::Bounds;
using platform::Pixels;
using testing::poll_once;

// Carries no data; it exists so that the handles have a root view type whose id they can store.
struct RootView {};

// The second part of the id is fixed, so the same index gives an equal handle each time. Tests
// rely on this to look a window up by building its handle again.
window::WindowHandle handle(std::uint32_t index) {
  return {window::WindowId{index, 1}, app::type_id<RootView>()};
}

// The origin and size are distinct non-zero numbers, so bounds that were lost or swapped on the
// way would show in a comparison.
platform::WindowParams titled(std::string_view title) {
  platform::WindowParams params;
  params.titlebar = platform::TitlebarOptions{xstd::SharedString::copy_of(title), false};
  params.bounds = {{px(10), px(20)}, {px(640), px(480)}};
  return params;
}

// The caller receives the owning pointer, and the platform's list and lookups give plain pointers
// to the same window. Destroying the returned pointer takes the window off that list, so
// references from last_window must not be used after it.
std::unique_ptr<platform::NativeWindow> open(TestPlatform& platform, std::uint32_t index,
                                             platform::WindowParams params = {}) {
  auto window = platform.open_window(handle(index), std::move(params));
  EXPECT_TRUE(window.is_ok());
  return std::move(window).value();
}

// [Credentials]

TEST(TestPlatformCredentials, FollowTheRealStoresAnswersStepByStep) {
  auto platform = TestPlatform::create();
  // The zero byte and 0xFF make sure that the password is kept as raw bytes with a length, not cut
  // at the zero or treated as text.
  const std::vector<std::uint8_t> secret{'s', '3', 0, 0xFF};
  enum class Op { Write, Read, Delete };
  struct Step {
    Op op;
    const char* url;
    const char* failure;  // injected before the step
    const char* expected_error;
    std::optional<std::string> expected_user;  // Read: none when absent
  };
  // The steps share one platform and run in order, so each relies on what the earlier ones left in
  // the store. Adding or moving a step can change the expected answers after it.
  const Step steps[] = {
      {Op::Read, "https://api.example", nullptr, nullptr, std::nullopt},  // never written: none
      {Op::Delete, "https://api.example", nullptr, "credential not found: https://api.example", {}},
      {Op::Write, "https://api.example", nullptr, nullptr, {}},
      {Op::Read, "https://api.example", nullptr, nullptr, "alice"},
      {Op::Read, "https://other.example", nullptr, nullptr, std::nullopt},
      {Op::Read, "https://api.example", "access denied", "access denied", {}},  // an error, not none
      {Op::Write, "https://api.example", "disk full", "disk full", {}},
      {Op::Read, "https://api.example", nullptr, nullptr, "alice"},  // the failed write left it
      {Op::Delete, "https://api.example", nullptr, nullptr, {}},
      {Op::Read, "https://api.example", nullptr, nullptr, std::nullopt},
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    // The injected failure is spent on one operation: the read after "disk full" succeeds without
    // any reset.
    if (step.failure != nullptr) platform->fail_next_credential_operation(step.failure);
    if (step.op == Op::Read) {
      // The same task is polled twice. The first poll must find it pending, which proves that the
      // answer comes through the main-thread queue and is not given inside the call.
      auto task = platform->read_credentials(step.url);
      ASSERT_FALSE(poll_once(task).has_value()) << "answered before its main-thread task ran";
      platform->run_until_parked();
      auto answer = poll_once(task);
      ASSERT_TRUE(answer.has_value());
      if (step.expected_error != nullptr) {
        ASSERT_TRUE(answer->is_err());
        EXPECT_EQ(answer->error().message(), step.expected_error);
        continue;
      }
      ASSERT_TRUE(answer->is_ok());
      const auto& credentials = answer->value();
      // Presence is compared before anything is dereferenced: a missing credential is a successful
      // answer holding none, not an error.
      ASSERT_EQ(credentials.has_value(), step.expected_user.has_value());
      if (credentials) {
        EXPECT_EQ(credentials->username, *step.expected_user);
        EXPECT_EQ(credentials->password, secret);
      }
      continue;
    }
    // Both operations answer with a bare success or an error, so they share one set of checks.
    auto task = step.op == Op::Write ? platform->write_credentials(step.url, "alice", secret)
                                     : platform->delete_credentials(step.url);
    platform->run_until_parked();
    auto answer = poll_once(task);
    ASSERT_TRUE(answer.has_value());
    if (step.expected_error != nullptr) {
      ASSERT_TRUE(answer->is_err());
      EXPECT_EQ(answer->error().message(), step.expected_error);
    } else {
      EXPECT_TRUE(answer->is_ok());
    }
  }
  EXPECT_EQ(platform->credential_count(), 0u);
}

// [Windows: what they record]

TEST(TestWindow, OpensOnTheAskedDisplayAndKeepsEachSceneAsDrawn) {
  auto platform = TestPlatform::create();
  auto side = std::make_shared<TestDisplay>(1, Bounds<Pixels>{{px(1920), px(0)}, {px(1280), px(1024)}});
  // The two displays differ in id and in bounds, so a window that ignored display_id and opened on
  // the primary one would be noticed.
  platform->set_displays({std::make_shared<TestDisplay>(0, Bounds<Pixels>{{}, {px(1920), px(1080)}}), side});

  auto params = titled("Vantry");
  params.display_id = 1;
  auto native = open(*platform, 3, params);
  TestWindow* window = platform->window(handle(3));
  // The lookup by handle must give the very object the caller owns, since the checks below read
  // recordings through one pointer and draw through the other.
  ASSERT_EQ(window, native.get());
  EXPECT_EQ(native->display(), side);

  // Each drawn scene is kept as it was when drawn.
  scene::Scene scene;
  // The same scene object is drawn empty, changed and drawn again. Had the window kept a reference
  // instead of a copy, the first recording would show the later layer too.
  native->draw(scene);
  scene.push_layer({{geometry::ScaledPixels(0), geometry::ScaledPixels(0)},
                    {geometry::ScaledPixels(5), geometry::ScaledPixels(5)}});
  native->draw(scene);
  native->complete_frame();
  ASSERT_EQ(window->scenes().size(), 2u);
  EXPECT_TRUE(window->scenes()[0].paint_operations().empty());
  EXPECT_EQ(window->scenes()[1].paint_operations().size(), 1u);
  // Drawing and completing are counted apart: two draws and one completed frame.
  EXPECT_EQ(window->completed_frames(), 1u);

  // An unknown display id falls back to the primary display.
  auto elsewhere = titled("Other");
  elsewhere.display_id = 7;
  auto other = open(*platform, 4, elsewhere);
  EXPECT_EQ(other->display(), platform->primary_display());
  EXPECT_EQ(platform->windows().size(), 2u);
  // Destroying the window removes it from the platform's list at once, with no executor turn
  // needed.
  other.reset();
  EXPECT_EQ(platform->windows(), (std::vector<TestWindow*>{window}));
}

TEST(TestWindow, FullscreenAnswersTheWindowedBoundsSavedOnEntry) {
  auto platform = TestPlatform::create();
  auto native = open(*platform, 1, titled("w"));
  const auto windowed = native->bounds();

  // Maximizing first gives the window a state that fullscreen has to remember as well as its
  // bounds.
  native->maximize();
  native->toggle_fullscreen();
  EXPECT_TRUE(native->is_fullscreen());
  // Fullscreen hides the maximized state while it lasts, and window_bounds reports the saved
  // windowed bounds although bounds gives the whole display.
  EXPECT_FALSE(native->is_maximized());
  EXPECT_EQ(native->window_bounds(), platform::WindowBounds::fullscreen(windowed));
  EXPECT_EQ(native->bounds(), platform->primary_display()->bounds());

  native->toggle_fullscreen();
  EXPECT_EQ(native->bounds(), windowed);
  // Leaving fullscreen brings the maximized state back. The bounds are still the windowed ones,
  // because maximizing did not change what bounds answers.
  EXPECT_EQ(native->window_bounds(), platform::WindowBounds::maximized(windowed));
}

TEST(TestPlatform, OpeningAWindowCanBeMadeToFailOnce) {
  auto platform = TestPlatform::create();
  platform->fail_next_open_window("no more windows");
  auto failed = platform->open_window(handle(1), {});
  ASSERT_TRUE(failed.is_err());
  EXPECT_EQ(failed.error().message(), "no more windows");
  // A failed open must not leave an entry in the window list, and the same handle can be used
  // again straight away.
  EXPECT_TRUE(platform->windows().empty());
  EXPECT_TRUE(platform->open_window(handle(1), {}).is_ok());
}

// [Windows: firing callbacks]

TEST(TestWindow, FiresEachStoredCallbackWithThePlatformsView) {
  auto platform = TestPlatform::create();
  auto native = open(*platform, 1, titled("w"));
  TestWindow& window = *platform->last_window();
  std::vector<std::string> log;

  // Without a callback the answer is none, which differs from a default dispatch result, so a test
  // can tell "nobody listened" from "not handled".
  EXPECT_EQ(window.simulate_input(platform::MouseMoveEvent{}), std::nullopt);  // no callback yet

  native->set_input_callback([&](platform::InputEvent event) {
    // The logged number is the position of the event type in the InputEvent variant, 3 for a mouse
    // press. Reordering the variant's alternatives changes the expected log.
    log.push_back("input " + std::to_string(event.index()));
    return platform::InputDispatchResult{false, true};
  });
  native->set_active_status_callback([&](bool active) { log.push_back(active ? "active" : "inactive"); });
  native->set_hover_status_callback([&](bool hovered) { log.push_back(hovered ? "hover" : "unhover"); });
  native->set_resize_callback([&](platform::Size<Pixels> size, float scale) {
    // std::to_string prints a float with six decimals, hence "2.000000" in the expected log.
    log.push_back("resize " + std::to_string(int(size.width.value)) + " " + std::to_string(scale));
  });
  native->set_request_frame_callback([&](platform::RequestFrameOptions options) {
    log.push_back(std::string("frame ") + (options.present_requested ? "p" : "-") + (options.draw_forced ? "f" : "-"));
  });
  native->set_appearance_changed_callback([&] { log.push_back("appearance"); });
  native->set_moved_callback([&] { log.push_back("moved"); });
  native->set_hit_test_callback([] { return std::optional(platform::WindowControlKind::Drag); });
  EXPECT_TRUE(window.has_callback(TestWindow::Callback::HitTest));
  EXPECT_FALSE(window.has_callback(TestWindow::Callback::ShouldClose));

  const platform::MouseDownEvent press{{px(5), px(6)}, 2, platform::MouseButton::right(), {.shift = true}, false};
  // Besides passing on the callback's result, simulating input updates the window's mouse position
  // and modifiers, as the next two checks show.
  EXPECT_EQ(window.simulate_input(press), (platform::InputDispatchResult{false, true}));
  EXPECT_EQ(native->mouse_position(), press.position);
  EXPECT_TRUE(native->modifiers().shift);

  // The simulated change updates both the window's own flag and the platform's active window,
  // which have to agree. The matching call with false clears the platform's entry.
  window.simulate_active_status(true);
  EXPECT_TRUE(native->is_active());
  EXPECT_EQ(platform->active_window(), handle(1));
  window.simulate_hover_status(true);
  EXPECT_TRUE(native->is_hovered());
  window.simulate_resize({px(300), px(200)}, 2.0f);
  EXPECT_EQ(native->content_size(), (platform::Size<Pixels>{px(300), px(200)}));
  EXPECT_EQ(native->scale_factor(), 2.0f);
  // The first option is present_requested and the second draw_forced, so this pair is logged as
  // "frame -f".
  window.simulate_request_frame({false, true});
  window.simulate_appearance_change(platform::WindowAppearance::Dark);
  EXPECT_EQ(native->appearance(), platform::WindowAppearance::Dark);
  window.simulate_move({px(50), px(60)});
  EXPECT_EQ(native->bounds().origin, (platform::Point<Pixels>{px(50), px(60)}));
  EXPECT_EQ(window.simulate_hit_test(), platform::WindowControlKind::Drag);
  window.simulate_active_status(false);
  EXPECT_EQ(platform->active_window(), std::nullopt);

  // Activating another window leaves this one inactive: one window is active at a time.
  native->activate();
  auto other = open(*platform, 2);
  other->activate();
  EXPECT_FALSE(native->is_active());
  EXPECT_TRUE(other->is_active());
  EXPECT_EQ(platform->active_window(), handle(2));

  // The log ends with the "inactive" from the simulated change. The later activate calls switch
  // the active window but add no entries, and the hit-test callback does not write to the log.
  EXPECT_EQ(log, (std::vector<std::string>{"input 3", "active", "hover", "resize 300 2.000000", "frame -f",
                                           "appearance", "moved", "inactive"}));
}

TEST(TestWindow, ACallbackMayReplaceItselfWhileItRuns) {
  auto platform = TestPlatform::create();
  auto native = open(*platform, 1);
  TestWindow& window = *platform->last_window();
  int first = 0, second = 0, kept = 0;
  // The running callback overwrites the slot it was called from. It has to stay alive until it
  // returns, and must not be put back over its replacement afterwards; if it were, the second
  // event would raise first to 2.
  native->set_active_status_callback([&](bool) {
    ++first;
    native->set_active_status_callback([&](bool) { ++second; });
  });
  native->set_hover_status_callback([&](bool) { ++kept; });

  window.simulate_active_status(true);
  window.simulate_active_status(false);
  window.simulate_hover_status(true);
  window.simulate_hover_status(false);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(kept, 2);  // a callback that did not replace itself stays
}

TEST(TestWindow, TheCloseCallbackRunsOnceAndOnlyWhenClosingIsAllowed) {
  auto platform = TestPlatform::create();
  auto native = open(*platform, 1);
  TestWindow& window = *platform->last_window();
  int closes = 0;
  bool may_close = false;
  // The callback captures the flag by reference, so changing may_close later changes its answer
  // without setting the callback again.
  native->set_should_close_callback([&] { return may_close; });
  native->set_close_callback([&] { ++closes; });

  // A refused close leaves both callbacks stored, which is why the next attempt can still succeed.
  EXPECT_FALSE(window.simulate_close());
  EXPECT_EQ(closes, 0);
  may_close = true;
  EXPECT_TRUE(window.simulate_close());
  // Closing is still allowed at this point, but the close callback has already been used up, so
  // there is nothing left to run and the answer is false.
  EXPECT_FALSE(window.simulate_close());
  native.reset();
  // The queue is run after the drop because a dropped window delivers its close callback through a
  // task. Without this turn a second call would go unnoticed.
  platform->run_until_parked();
  EXPECT_EQ(closes, 1);
}

TEST(TestWindow, DroppingAWindowCallsItsCloseCallbackInAMainThreadTask) {
  auto platform = TestPlatform::create();
  auto native = open(*platform, 1);
  native->activate();
  int closes = 0;
  native->set_close_callback([&] { ++closes; });

  // Destruction clears the active window immediately but only queues the close callback. The
  // callback outlives its window, so whatever it captures must live until the queue has run.
  native.reset();
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(platform->active_window(), std::nullopt);
  platform->run_until_parked();
  EXPECT_EQ(closes, 1);
}

// Hands typed text to a function; the window core's handler runs an update that may close the window.
class TextSink final : public platform::TextInputHandler {
 public:
  explicit TextSink(std::function<void(std::string_view)> on_text) : on_text_(std::move(on_text)) {}
  // The replacement range is ignored: the sink only reports which text arrived, and it has no
  // document to edit.
  void replace_text_in_range(std::optional<platform::Utf16Range>, std::string_view text) override { on_text_(text); }
  void replace_and_mark_text_in_range(std::optional<platform::Utf16Range>, std::string_view,
                                      std::optional<platform::Utf16Range>) override {}
  // With no document behind it, the sink has neither a selection nor bounds to report, and none
  // says so.
  std::optional<platform::SelectedTextRange> selected_text_range() override { return std::nullopt; }
  std::optional<Bounds<Pixels>> bounds_for_range(platform::Utf16Range) override { return std::nullopt; }
  bool accepts_text_input() override { return true; }

 private:
  std::function<void(std::string_view)> on_text_;
};

TEST(TestWindow, TypedTextReachesTheInputHandlerWhichIsGivenBack) {
  auto platform = TestPlatform::create();
  auto native = open(*platform, 1);
  TestWindow& window = *platform->last_window();
  // With no handler set, the text goes nowhere and the call says so by returning false.
  EXPECT_FALSE(window.simulate_text_input("x"));
  std::string typed;
  native->set_input_handler(std::make_unique<TextSink>([&](std::string_view text) {
    EXPECT_FALSE(window.has_input_handler());  // lent out for the call
    typed += text;
  }));
  EXPECT_TRUE(window.simulate_text_input("h"));
  // The two bytes are one character in UTF-8 and must reach the handler together and unchanged.
  EXPECT_TRUE(window.simulate_text_input("\xC3\xA9"));
  EXPECT_EQ(typed, "h\xC3\xA9");
  // After the call the handler is back in the window, which is what let the second text arrive
  // without setting it again.
  EXPECT_TRUE(window.has_input_handler());
}

TEST(TestWindow, ACallbackThatDropsItsWindowIsNotTouchedAfterwards) {
  // The window core drops the native window from inside a callback when the window closes.
  struct Case {
    const char* name;
    // Installs a callback that calls drop in the middle of its own run. The function is taken by
    // value so that the callback can keep its own copy.
    void (*arrange)(platform::NativeWindow& native, std::function<void()> drop);
    // Triggers the callback and checks that its result still comes back although the window was
    // destroyed before the callback returned.
    void (*fire)(TestWindow& window);
  };
  const Case cases[] = {
      {"input",
       [](platform::NativeWindow& native, std::function<void()> drop) {
         native.set_input_callback([drop](platform::InputEvent) {
           drop();
           return platform::InputDispatchResult{};
         });
       },
       [](TestWindow& window) { EXPECT_TRUE(window.simulate_input(platform::KeyUpEvent{}).has_value()); }},
      {"should close",
       [](platform::NativeWindow& native, std::function<void()> drop) {
         native.set_should_close_callback([drop] {
           drop();
           return true;
         });
       },
       [](TestWindow& window) { EXPECT_TRUE(window.simulate_close()); }},
      {"text input",
       [](platform::NativeWindow& native, std::function<void()> drop) {
         native.set_input_handler(std::make_unique<TextSink>([drop](std::string_view) { drop(); }));
       },
       [](TestWindow& window) { EXPECT_TRUE(window.simulate_text_input("a")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto platform = TestPlatform::create();
    auto native = open(*platform, 1);
    // This reference dangles as soon as fire returns, so the checks after it go through the
    // platform and the owning pointer only.
    TestWindow& window = *platform->last_window();
    int closes = 0;
    native->set_close_callback([&] { ++closes; });
    // The owning pointer is captured by reference, so resetting it inside the callback destroys
    // the window while one of its simulate methods is still on the stack.
    c.arrange(*native, [&] { native.reset(); });
    c.fire(window);
    EXPECT_EQ(native, nullptr);
    EXPECT_TRUE(platform->windows().empty());
    platform->run_until_parked();
    // The count must be exactly one in each case. In the "should close" case the window is dropped
    // and closing is allowed as well, and those two paths must not both run the callback.
    EXPECT_EQ(closes, 1);
  }
}

TEST(TestWindow, PromptsWaitForTheTestsAnswerOrClose) {
  auto platform = TestPlatform::create();
  auto native = open(*platform, 1);
  TestWindow& window = *platform->last_window();
  const platform::PromptAnswer answers[] = {platform::PromptAnswer::confirm("Delete"_ss),
                                            platform::PromptAnswer::cancel("Keep"_ss)};
  // Prompts queue in the order they are made, and each answer or dismissal below applies to the
  // oldest one still waiting.
  auto first = native->prompt(platform::PromptSeverity::Critical, "Delete the key?", "It cannot be undone.", answers);
  auto second = native->prompt(platform::PromptSeverity::Info, "Saved", std::nullopt, {});
  auto dropped = native->prompt(platform::PromptSeverity::Warning, "Nobody waits", std::nullopt, answers);
  { auto gone = std::move(dropped); }

  // The third prompt still counts although its future was destroyed above: abandoning the receiver
  // does not withdraw the prompt.
  ASSERT_EQ(window.pending_prompts().size(), 3u);
  // A copy is taken because answering removes the prompt from the list, which would leave a
  // reference into it invalid.
  const TestPrompt shown = window.pending_prompts()[0];
  EXPECT_EQ(shown.severity, platform::PromptSeverity::Critical);
  EXPECT_EQ(shown.message, "Delete the key?");
  EXPECT_EQ(shown.detail, "It cannot be undone.");
  EXPECT_EQ(shown.answers[1], platform::PromptAnswer::cancel("Keep"_ss));
  EXPECT_EQ(platform::prompt_title(shown.severity), std::string("Critical"));

  EXPECT_FALSE(poll_once(first).has_value());
  // The two answers have indexes 0 and 1, so 2 is refused and the queue is left as it was.
  EXPECT_FALSE(window.answer_prompt(2));  // not one of its answers: it keeps waiting
  EXPECT_EQ(window.pending_prompts().size(), 3u);
  EXPECT_TRUE(window.answer_prompt(1));
  // The outer optional says that the future is ready and the inner one holds the chosen index,
  // here 1 for "Keep".
  EXPECT_EQ(poll_once(first), std::optional<std::optional<std::size_t>>(1u));
  EXPECT_TRUE(window.dismiss_prompt());
  // A dismissed prompt is ready but holds no index. The in_place form builds exactly that; a plain
  // nullopt would mean still pending.
  EXPECT_EQ(poll_once(second), std::optional<std::optional<std::size_t>>(std::in_place, std::nullopt));
  EXPECT_TRUE(window.answer_prompt(0));  // the receiver is gone: the answer is dropped
  // All three prompts are settled by now, so even a valid index finds nothing to answer.
  EXPECT_FALSE(window.answer_prompt(0));
}

// [Platform services]

TEST(TestPlatform, QuitCallsTheStoredHandlerAfterTheCurrentTurn) {
  auto platform = TestPlatform::create();
  int quits = 0;
  platform->set_quit_handler([&] { ++quits; });
  platform->quit();
  EXPECT_EQ(quits, 0);
  // The request is counted as soon as quit is called, while the handler waits for the main-thread
  // queue to run.
  EXPECT_EQ(platform->quit_requests(), 1u);
  platform->run_until_parked();
  EXPECT_EQ(quits, 1);
  platform->quit();
  platform->run_until_parked();
  EXPECT_EQ(quits, 2);  // the handler stays stored
}

TEST(TestPlatform, ExecutorsRunOnVirtualTime) {
  auto platform = TestPlatform::create();
  // Time moves only through advance_clock, so the test does not wait three real seconds. At 2999
  // ms the timer must still be pending, and the last millisecond reaches exactly 3000.
  auto timer = platform->background_executor().timer(std::chrono::seconds(3));
  platform->advance_clock(std::chrono::milliseconds(2999));
  EXPECT_FALSE(poll_once(timer).has_value());
  platform->advance_clock(std::chrono::milliseconds(1));
  EXPECT_TRUE(poll_once(timer).has_value());
}

TEST(TestPlatform, KeepsClipboardAndHandlersInMemory) {
  auto platform = TestPlatform::create();
  EXPECT_EQ(platform->get_menus().value().size(), 0u);  // present and empty before any
  EXPECT_EQ(platform->read_from_clipboard(), std::nullopt);
  platform->write_to_clipboard(platform::ClipboardItem::text("hello", "{\"kind\":1}"));
  EXPECT_EQ(platform->read_from_clipboard()->first_text(), "hello");
  platform::ClipboardItem picture;
  picture.entries.emplace_back(std::make_shared<const platform::Image>(
      platform::Image{platform::ImageFormat::Png, {1, 2, 3}, 42}));
  // Writing replaces the whole clipboard, so the earlier "hello" is gone and first_text finds no
  // text entry in the picture.
  platform->write_to_clipboard(picture);
  auto copy = picture;
  // The copy gets a separately allocated image with the same contents, so comparing the shared
  // pointers themselves would report a difference.
  copy.entries[0] = std::make_shared<const platform::Image>(platform::Image{platform::ImageFormat::Png, {1, 2, 3}, 42});
  EXPECT_EQ(platform->read_from_clipboard(), copy);  // images compare by contents
  EXPECT_EQ(platform->read_from_clipboard()->first_text(), std::nullopt);

  int live = 0;
  std::vector<std::string> fired;
  // The handler receives the action by reference for the length of the call, so it stores the name
  // and not the action.
  platform->set_menu_action_handler([&](const action::Action& a) { fired.emplace_back(a.name()); });
  std::vector<platform::MenuItem> dock;
  dock.emplace_back(platform::MenuItem::ActionItem{"New Window"_ss,
                                                   std::make_unique<testing::CountedAction>("app::NewWindow", &live),
                                                   std::nullopt, false});
  platform->set_dock_menu(std::move(dock));
  platform->dock_menu_action(0);
  platform->dock_menu_action(5);  // out of range: nothing
  EXPECT_EQ(fired, std::vector<std::string>{"app::NewWindow"});
  EXPECT_EQ(live, 1);  // the handler's copy is gone again

  // With no handler stored there is nobody to tell, and the false answer reports that.
  EXPECT_FALSE(platform->simulate_keyboard_layout_change());
  int layout_changes = 0;
  platform->set_keyboard_layout_handler([&] { ++layout_changes; });
  // Setting the layout only changes what is stored; the handler runs on the simulated change, so
  // the count below is one and not two.
  platform->set_keyboard_layout("00000407", "German");
  EXPECT_TRUE(platform->simulate_keyboard_layout_change());
  EXPECT_EQ(layout_changes, 1);
}

}  // namespace
}  // namespace davi::test

// Prompts a window draws itself: the fallback prompt's look, its answer and the focus around
// it, the App's prompt builder and the platform's dialog.
#include "davi/components/prompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi/components/div.h"
#include "davi/test/test_platform.h"
#include "support.h"
#include "tests/test_platform/support.h"

namespace davi::components {
namespace {

using app::App;
using element::AnyElement;
using geometry::px;
using platform::PromptAnswer;
using platform::PromptSeverity;
using prompt::prompt_builder::FallbackPromptRenderer;
using test::testing::poll_once;
using window::Window;
using namespace testing;
using namespace xstd::literals;

// Drives prompts in a test-platform window and checks who shows them and what the receiver gets. A
// test builds a PromptWindow, calls ask(), which raises the prompt and simulates a frame, then
// reads the drawn quads or the platform's pending list and polls the receiver. A button is
// answered through click(), which goes through the native window's input and simulates a further
// frame. A polled receiver has three outcomes: an empty outer optional while nothing was sent, an
// inner nullopt once the sender is gone, and otherwise the position of the chosen answer.
const color::Hsla kBackdrop = color::hsla(0, 0, 0.5f, 0.6f);
// buttons() picks the buttons out of the scene by this border colour, so it has to equal the one
// the fallback prompt draws with.
const color::Hsla kButtonBorder = color::hsla(0, 0, 0.2f, 0.5f);

// Serves both as the window's root view and as the view the test builders return for a prompt. The
// handle must be set before the first render, because render() dereferences the optional without a
// check.
struct Content {
  std::optional<window::FocusHandle> focus;
  AnyElement render(Window&, app::Context<Content>&) {
    return element::into_any_element(div().size_full().child(div().size(px(20)).track_focus(*focus)));
  }
};

// A 600 x 400 window whose content holds one focusable element; `native` says whether the
// platform shows dialogs.
struct PromptWindow {
  // Declared before `app`, whose initializer reads it; members are initialized in declaration
  // order.
  std::shared_ptr<test::TestPlatform> platform = test::TestPlatform::create();
  app::Application app = app::Application::create(platform);
  app::Entity<Content> content;
  window::WindowHandle handle;

  // Opens the window and sets whether it has native dialogs before a test can raise a prompt.
  explicit PromptWindow(bool native) {
    handle = app.update([&](App& app) {
      // Created before the window opens, since the root view callback below reads `content` by
      // reference.
      content = app.new_entity_value(Content{app.focus_handle()});
      platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(600), px(400)}};
      return app
          .open_native_window(app::type_id<Content>(), params,
                              [&](Window& w, App&) { w.set_root_view(element::view_of(content)); })
          .value();
    });
    // Has to follow the update above: native_window() finds the window through `handle`, which
    // that update returns.
    native_window().set_native_prompts(native);
  }
  test::TestWindow& native_window() { return *platform->window(handle); }
  template <typename F>
  decltype(auto) with_window(F&& f) {
    // Both this lambda and the function return decltype(auto), so a callback that returns a
    // reference passes it on as a reference. A callback with a plain `auto` return hands back a
    // copy.
    return app.update([&](App& app) -> decltype(auto) { return f(*app.window(handle.id), app); });
  }
  // Severity and message are fixed; tests vary the detail and the answers. The receiver is
  // returned still pending unless a builder has already answered.
  scheduler::OneshotReceiver<std::size_t> ask(std::optional<std::string_view> detail,
                                              std::vector<PromptAnswer> answers) {
    auto receiver = with_window([&](Window& w, App& app) {
      return w.prompt(PromptSeverity::Warning, "Discard the draft?", detail, answers, app);
    });
    // Gives the window a frame with the prompt in it, so that quads() and buttons() can be read
    // right after ask().
    native_window().simulate_request_frame();
    return receiver;
  }
  std::optional<window::FocusId> focused() {
    return with_window([](Window& w, App&) { return w.focused(); });
  }
  window::FocusId content_focus() {
    return app.update([&](App& app) { return content.read(app).focus->id(); });
  }
  std::vector<scene::Quad> quads() {
    // The lambda's deduced return type copies the quads, so the result stays usable after the
    // update ends and later frames are drawn.
    return with_window([](Window& w, App&) { return w.rendered_frame().scene.quads(); });
  }
  // The buttons' quads, in paint order.
  std::vector<scene::Quad> buttons() {
    std::vector<scene::Quad> found;
    // Scene order is kept, so an index into the result is also the answer's position: clicking
    // buttons()[2] answers 2.
    for (const scene::Quad& q : quads())
      if (q.border_color == kButtonBorder) found.push_back(q);
    return found;
  }
  // Aims at the centre of the quad: a button 264 px wide is hit 132 px in from its left edge.
  void click(const scene::Quad& q) {
    const auto& b = q.bounds;
    native_window().simulate_click(at(b.origin.x.value + b.size.width.value / 2,
                                      b.origin.y.value + b.size.height.value / 2));
    // Draws after the click was handled, so a following buttons() call sees the window without the
    // answered prompt.
    native_window().simulate_request_frame();
  }
};

// The tests name answers by position: 0 confirms, 1 cancels and 2 is the custom one.
std::vector<PromptAnswer> three_answers() {
  return {PromptAnswer::confirm("Discard"_ss), PromptAnswer::cancel("Keep"_ss),
          PromptAnswer::custom("Save a copy"_ss)};
}

TEST(FallbackPrompt, DrawsABackdropAndOneButtonPerAnswerAndAClickAnswersItsPosition) {
  PromptWindow w(/*native=*/false);
  const window::FocusId before = w.content_focus();
  // The content is focused explicitly, so that there is a focus to hand back when the prompt
  // closes.
  w.with_window([&](Window& window, App& app) { window.focus(before, app); });
  auto answer = w.ask("The text you wrote is lost.", three_answers());
  EXPECT_TRUE(w.native_window().pending_prompts().empty());

  // Drawn above the content: a backdrop over the whole window, the white box, three buttons
  // stacked in the given order; the prompt holds the focus.
  const auto quads = w.quads();
  ASSERT_FALSE(quads.empty());
  // The backdrop is told apart by its fill colour; its size is then compared with the 600 x 400
  // window.
  const auto backdrop = std::find_if(quads.begin(), quads.end(),
                                     [](const scene::Quad& q) { return q.fill.color == kBackdrop; });
  ASSERT_NE(backdrop, quads.end());
  EXPECT_EQ(backdrop->bounds.size.width.value, 600);
  EXPECT_EQ(backdrop->bounds.size.height.value, 400);
  const auto buttons = w.buttons();
  ASSERT_EQ(buttons.size(), 3u);
  // Strictly growing tops mean the buttons are stacked downwards in the order of the answers.
  for (std::size_t i = 1; i < buttons.size(); ++i)
    EXPECT_GT(buttons[i].bounds.origin.y.value, buttons[i - 1].bounds.origin.y.value);
  // 18 rem at 16 px is 288 px; 12 px of padding on both sides leaves 264.
  EXPECT_EQ(buttons[0].bounds.size.width.value, 288 - 2 * 12);  // 18 rem less the padding
  EXPECT_NE(w.focused(), std::optional(w.content_focus()));
  // An empty outer optional: drawing the prompt has sent nothing yet.
  EXPECT_FALSE(poll_once(answer).has_value());

  w.click(buttons[2]);
  // The outer optional says the receiver is finished, the inner one carries the position.
  EXPECT_EQ(poll_once(answer), std::optional<std::optional<std::size_t>>(2u));
  EXPECT_FALSE(w.with_window([](Window& window, App&) { return window.has_prompt(); }));
  EXPECT_EQ(w.focused(), std::optional(w.content_focus()));  // back where it was
  EXPECT_TRUE(w.buttons().empty());
}

TEST(FallbackPrompt, WithoutADetailTheButtonsFollowTheMessageDirectly) {
  PromptWindow with(false), without(false);
  auto a = with.ask("Some detail.", {PromptAnswer::confirm("Ok"_ss)});
  // Both windows have the same size, message and answer, so the detail row is the one difference
  // between the two layouts.
  auto b = without.ask(std::nullopt, {PromptAnswer::confirm("Ok"_ss)});
  ASSERT_EQ(with.buttons().size(), 1u);
  ASSERT_EQ(without.buttons().size(), 1u);
  // The box is centred: a missing row moves the button up by half the row (line and margin)
  // and the box's top down by as much.
  EXPECT_LT(without.buttons()[0].bounds.origin.y.value, with.buttons()[0].bounds.origin.y.value);
}

TEST(FallbackPrompt, ANewPromptReplacesTheOneShownAndItsAnswerIsNeverSent) {
  PromptWindow w(false);
  auto first = w.ask(std::nullopt, three_answers());
  auto second = w.ask(std::nullopt, {PromptAnswer::confirm("Ok"_ss)});
  // One button, not four: the second prompt took the first one's place instead of being drawn with
  // it.
  ASSERT_EQ(w.buttons().size(), 1u);
  w.click(w.buttons()[0]);
  // The closed receiver below is compared with an outer optional built in place around nullopt. A
  // plain std::nullopt would make the outer one empty, which means still pending.
  EXPECT_EQ(poll_once(second), std::optional<std::optional<std::size_t>>(0u));
  // The first renderer was dropped with its sender: the receiver closes without an answer.
  EXPECT_EQ(poll_once(first), std::optional<std::optional<std::size_t>>(std::in_place, std::nullopt));
}

TEST(WindowPrompt, TheNativeDialogServesWhenThePlatformHasOne) {
  PromptWindow w(/*native=*/true);
  auto answer = w.ask("Detail.", three_answers());
  // The dialog is recorded by the test platform and stays pending until answer_prompt() is called.
  ASSERT_EQ(w.native_window().pending_prompts().size(), 1u);
  EXPECT_EQ(w.native_window().pending_prompts()[0].message, "Discard the draft?");
  EXPECT_TRUE(w.buttons().empty());
  // Position 1 is "Keep"; it reaches the same receiver that a click on a drawn button would.
  EXPECT_TRUE(w.native_window().answer_prompt(1));
  EXPECT_EQ(poll_once(answer), std::optional<std::optional<std::size_t>>(1u));
}

// The window has native prompts switched on, yet the builder set on the App goes first and the
// platform is not asked. The second prompt proves that the builder is back in place after the
// first call.
TEST(WindowPrompt, TheAppsBuilderIsBorrowedForEachPromptAndPutBack) {
  PromptWindow w(/*native=*/true);
  // Shared, because the App stores the builder beyond the update that sets it.
  auto calls = std::make_shared<std::vector<std::string>>();
  w.app.update([&](App& app) {
    app.set_prompt_builder([calls](PromptSeverity level, std::string_view message,
                                   std::optional<std::string_view> detail,
                                   std::span<const PromptAnswer> answers,
                                   scheduler::OneshotSender<std::size_t> sender, Window& window,
                                   App& app) {
      // A missing detail is recorded as "-", which keeps it distinct from a given text in the
      // expected strings.
      calls->push_back(std::string(platform::prompt_title(level)) + ": " + std::string(message) +
                       " / " + std::string(detail.value_or("-")) + " / " +
                       std::to_string(answers.size()));
      (void)window;
      // Answers at once with the last position, before the prompt's view exists: three answers
      // give 2, a single one gives 0.
      std::move(sender).send(answers.size() - 1);
      return element::view_of(app.new_entity_value(Content{app.focus_handle()}));
    });
  });
  auto first = w.ask(std::nullopt, three_answers());
  auto second = w.ask("Why.", {PromptAnswer::confirm("Ok"_ss)});
  EXPECT_EQ(*calls, (std::vector<std::string>{"Warning: Discard the draft? / - / 3",
                                              "Warning: Discard the draft? / Why. / 1"}));
  EXPECT_EQ(poll_once(first), std::optional<std::optional<std::size_t>>(2u));
  EXPECT_EQ(poll_once(second), std::optional<std::optional<std::size_t>>(0u));
  EXPECT_TRUE(w.native_window().pending_prompts().empty());
}

using WindowPromptDeathTest = ::testing::Test;

TEST_F(WindowPromptDeathTest, PromptingWhileAPromptIsBuiltStops) {
  // Everything is built inside the statement because it runs in a child process. The builder calls
  // prompt() on the window that is waiting for its view, and the expected message comes from that
  // inner call.
  EXPECT_DEATH(
      {
        PromptWindow w(false);
        w.app.update([&](App& app) {
          app.set_prompt_builder([](PromptSeverity level, std::string_view message,
                                    std::optional<std::string_view> detail,
                                    std::span<const PromptAnswer> answers,
                                    scheduler::OneshotSender<std::size_t>, Window& window,
                                    App& app) {
            (void)window.prompt(level, message, detail, answers, app);
            return element::view_of(app.new_entity_value(Content{app.focus_handle()}));
          });
        });
        (void)w.ask(std::nullopt, three_answers());
      },
      "internal error: entered unreachable code: Re-entrant window prompting is not supported by "
      "ZARE");
}

}  // namespace
}  // namespace davi::components

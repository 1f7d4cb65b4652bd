// A summary streaming from a loopback AI provider (recorded streams) into the conversation pane:
// the text visible mid-stream, the whole answer at the end, and what a failed stream leaves.

#include <chrono>
#include <memory>
#include <thread>

#include "app/app_state/xhelper/request_story.h"
#include "app/app_state/xhelper/summarize.h"
#include "scheduler/async.h"
#include "views/conversation/conversation_section.h"
#include "tests/views/views_fixture.h"

namespace views_test {
namespace {

using davi::app::AsyncStatus;
namespace dt = flows_test::dt;
namespace summarize = vantry_hn::app::app_state::xhelper;
namespace xhelper = vantry_hn::app::app_state::xhelper;
using vantry_hn::views::conversation::ConversationSection;

constexpr std::string_view kKey = "sk-test-0123456789";

class SummaryStreaming : public Views {
 protected:
  // The pane open on an empty conversation; the provider at the loopback server with a key;
  // story 8863 loaded.
  void SetUp() override {
    Views::SetUp();
    open([this](Window&, App& app) {
      return davi::element::into_any_element(ConversationSection(state_.read(app).conversation).w_full().h_full());
    });
    use_loopback_ai(kKey);
    ASSERT_TRUE(load_story(8863));
  }
  void summarize_comments() {
    with_app([&](App& app) { summarize::summarize_comments::summarize_comments(summary_context(app), app); });
  }
  std::optional<std::string> answer(App& app) {
    const auto messages = state_.read(app).conversation.read(app).messages.read(app);
    if (messages.size() < 2 || !messages[1].read(app).content) return std::nullopt;
    return std::string(messages[1].read(app).content->view());
  }
  std::size_t toast_count(App& app) { return window(app).toaster.read(app).toasts.size(); }
  // Glyphs per painted line: the request's label first, then the answer's.
  std::vector<int> painted_lines() {
    draw();
    std::vector<int> counts;
    for (const auto& [y, n] : glyph_lines()) counts.push_back(n);
    return counts;
  }
  // The request's line as painted before any answer text: it has a line of its own and the
  // empty answer none.
  int label_line() {
    const std::vector<int> lines = painted_lines();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? -1 : lines.front();
  }
};

TEST_F(SummaryStreaming, TheAnswerShowsWhileItStreamsAndWholeAtTheEnd) {
  // The recorded answer "Skipper or Sundance" arrives in four pieces; the server holds the
  // stream before the first and after the second ("Sk", "ipper") until the test has looked.
  const std::string whole = dt::response(200, ai_fixture("responses-api.test_prompt.2.response.sse"),
                                         "Content-Type: text/event-stream\r\n");
  const std::size_t cut = whole.find("\n\n", whole.find(R"("delta":"ipper")")) + 2;
  ASSERT_NE(cut, std::string::npos + 2);
  dt::Gate first;
  dt::Gate rest;
  route("/v1/responses", [&](dt::Connection& c, const dt::ReceivedRequest&) {
    first.wait();
    c.send(whole.substr(0, cut));
    rest.wait();
    c.send(whole.substr(cut));
  });
  summarize_comments();
  const int label = label_line();
  first.open();
  ASSERT_TRUE(settle([&](App& app) { return answer(app) == "Skipper"; }));
  EXPECT_EQ(painted_lines(), (std::vector<int>{label, 7}));

  rest.open();
  ASSERT_TRUE(settle([&](App& app) { return answer(app) == "Skipper or Sundance"; }));
  EXPECT_EQ(painted_lines(), (std::vector<int>{label, 17}));
  with_app([&](App& app) { EXPECT_EQ(toast_count(app), 0u); });
}

// Takes the run loop's place: between other main-thread tasks it notes each answer it sees.
scheduler::Async<void> note_answers(davi::app::AsyncApp cx, Entity<vantry_hn::app::app_state::app_state::AppState> state,
                                    std::shared_ptr<std::vector<std::string>> seen, std::string whole) {
  for (int turn = 0; turn < 1000; ++turn) {
    std::string now;
    (void)cx.update([&](App& app) {
      const auto messages = state.read(app).conversation.read(app).messages.read(app);
      if (messages.size() >= 2 && messages[1].read(app).content) now = std::string(messages[1].read(app).content->view());
    });
    if (!now.empty() && (seen->empty() || seen->back() != now)) seen->push_back(now);
    if (now == whole) co_return;
    co_await scheduler::yield_now();
  }
}

TEST_F(SummaryStreaming, PiecesThatArriveTogetherStillShowOneByOne) {
  // The whole answer in one write: the client holds all four pieces before the summary reads
  // the first. Reading them all in one go would keep the main thread, and the window's frames,
  // waiting until the last.
  dt::Gate reply;
  route("/v1/responses", [&](dt::Connection& c, const dt::ReceivedRequest&) {
    reply.wait();
    c.send(dt::response(200, ai_fixture("responses-api.test_prompt.2.response.sse"),
                        "Content-Type: text/event-stream\r\n"));
  });
  summarize_comments();
  draw();
  reply.open();
  // Only work off the main thread until the answer has come back to it.
  ASSERT_TRUE(dt::eventually([&] {
    platform_->dispatcher_impl().run_background_tasks();
    return platform_->dispatcher_impl().pending_main_thread_tasks() > 0;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the rest of the write, if it came apart

  auto seen = std::make_shared<std::vector<std::string>>();
  with_app([&](App& app) {
    app.foreground_executor().spawn(note_answers(app.to_async(), state_, seen, "Skipper or Sundance")).detach();
  });
  ASSERT_TRUE(settle([&](App& app) { return answer(app) == "Skipper or Sundance"; }));
  EXPECT_EQ(*seen, (std::vector<std::string>{"Sk", "Skipper", "Skipper or", "Skipper or Sundance"}));
}

TEST_F(SummaryStreaming, AFailedStreamKeepsWhatArrivedAndShowsNoErrorInThePane) {
  std::vector<std::string> error_events;
  {
    std::istringstream lines(ai_fixture("openai-error.1.chunks.txt"));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) error_events.push_back(line);
  }
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 100000\r\n\r\n";
  const struct {
    const char* name;
    flows_test::Route route;
    std::optional<std::string> answer;
    int answer_glyphs;  // 0: no answer line at all
  } rows[] = {
      {"recorded quota error before any text",
       flows_test::answer(dt::response(200, flows_test::sse(error_events), "Content-Type: text/event-stream\r\n")),
       std::nullopt, 0},
      {"connection lost after text",
       [&](dt::Connection& c, const dt::ReceivedRequest&) {
         c.send(head + flows_test::sse({flows_test::text_delta("Partial answer")}));
         c.reset();
       },
       "Partial answer", 13},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    with_app([&](App& app) {
      auto messages = state_.read(app).conversation.read(app).messages;
      messages.update(app, [](auto& list, auto& cx) {
        list.clear();
        cx.notify();
      });
      window(app).toaster.update(app, [](auto& t, auto&) { t.toasts.clear(); });
    });
    dt::Gate reply;
    route("/v1/responses", [&](dt::Connection& c, const dt::ReceivedRequest& r) {
      reply.wait();
      row.route(c, r);
    });
    summarize_comments();
    const int label = label_line();
    reply.open();
    ASSERT_TRUE(settle([&](App& app) { return toast_count(app) == 1; }));
    with_app([&](App& app) { EXPECT_EQ(answer(app), row.answer); });
    std::vector<int> expected{label};
    if (row.answer_glyphs > 0) expected.push_back(row.answer_glyphs);
    EXPECT_EQ(painted_lines(), expected);
  }
}

}  // namespace
}  // namespace views_test

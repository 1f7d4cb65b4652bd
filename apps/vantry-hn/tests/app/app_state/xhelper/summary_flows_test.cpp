// The story and comments summaries streaming from a loopback AI provider into the conversation.

#include "app/app_state/xhelper/request_story.h"
#include "app/app_state/xhelper/story_previews.h"
#include "tests/app/flows_fixture.h"
#include "models/hn/summary.h"
#include "app/app_state/xhelper/summarize.h"
#include "xjson/writer.h"

namespace flows_test {
namespace {

using davi::app::AsyncStatus;
using vantry_hn::models::ai::message::Message;
using vantry_hn::models::ai::message::MessageRole;
using vantry_hn::models::hn::story::Story;
namespace xhelper = vantry_hn::app::app_state::xhelper;
namespace summarize = vantry_hn::app::app_state::xhelper;
namespace summary = vantry_hn::models::hn::summary;
using namespace std::chrono_literals;

// Expected in the Authorization header and searched for in toasts and log records, where it must
// not appear.
constexpr std::string_view kKey = "sk-test-SECRET-0123456789";

// Gives the text as a JSON string with its quotes, so that tests can look for it in a request body
// exactly as it was sent.
std::string escaped(std::string_view text) {
  std::string out;
  xjson::write_string(out, text);
  return out;
}

// Sets up summaries on top of Flows and reads back their results. Each summary adds two messages,
// the user's label and then the assistant's answer, so with an empty conversation the answers
// stand at indexes 1, 3, 5 and so on. Tests that run several summaries step their index by 2.
class Summaries : public Flows {
 protected:
  // Started, the provider pointed at the loopback server with a key, story 8863 open.
  void ready(bool with_key = true) {
    start();
    // Without a key the selection of a model stays empty, which the test for missing input depends
    // on.
    use_loopback_ai(with_key ? std::optional<std::string_view>(kKey) : std::nullopt);
    ASSERT_TRUE(load_story(8863));
  }
  summarize::SummaryContext context(App& app) { return summary_context(app); }
  // Returns a copy of the handles, so a caller can keep the list while the conversation goes on
  // changing.
  std::vector<Entity<Message>> messages(App& app) {
    return state_.read(app).conversation.read(app).messages.read(app);
  }
  std::optional<std::string> content(App& app, std::size_t index) {
    const auto& m = messages(app).at(index).read(app);
    // No value means that no text has arrived yet, which differs from an empty text.
    if (!m.content) return std::nullopt;
    return std::string(m.content->view());
  }
  std::vector<std::string> toasts(App& app) {
    std::vector<std::string> out;
    for (const auto& t : window(app).toaster.read(app).toasts) out.emplace_back(t.text.view());
    return out;
  }
  std::vector<dt::ReceivedRequest> ai_requests() {
    std::vector<dt::ReceivedRequest> out;
    // Story and page requests go to the same server, so they are filtered out by target before the
    // summaries are counted.
    for (auto& r : server_.requests())
      if (r.target == "/v1/responses") out.push_back(r);
    return out;
  }
  void set_story_url(std::string url) {
    with_app([&](App& app) {
      window(app).story.update(app, [&](std::optional<Story>& s, auto& cx) {
        // Needs an open story, since the optional is dereferenced without a check. Call ready()
        // first.
        s->url = xstd::SharedString::copy_of(url);
        cx.notify();
      });
    });
  }
  // Serves all payloads in one complete response. The route stays in force for later summaries
  // until the path is routed again.
  void stream_answer(const std::vector<std::string>& payloads) {
    route("/v1/responses", answer(dt::response(200, sse(payloads), "Content-Type: text/event-stream\r\n")));
  }
};

TEST_F(Summaries, EachTextPieceIsAppendedInOrderWithANotificationAfterEach) {
  ready();
  stream_answer({text_delta("Hel"), text_delta("lo "), text_delta("world")});
  std::vector<std::string> seen;
  std::optional<davi::app::Subscription> watching;
  std::optional<davi::app::Subscription> watching_list;
  std::string expected_request;
  std::string label;
  bool empty_when_added = false;
  with_app([&](App& app) {
    EXPECT_EQ(state_.read(app).ai_selection->model.id().view(), "gpt-5.4");
    const Story& story = *window(app).story.read(app);
    // The expected texts come from the same functions and the same story as the program's own, so
    // the test checks that they are passed on unchanged, not how they are worded.
    expected_request = summary::comments_summary_texts(story).request;
    label = summary::comments_summary_texts(story).label;
    summarize::summarize_comments::summarize_comments(context(app), app);
    // The pane opens at once; the messages go in from a task once the click handler returns.
    EXPECT_TRUE(window(app).is_conversation_open);
    EXPECT_TRUE(messages(app).empty());
    // Registered in the same update as the click. The messages are added by a task that runs after
    // this update, so the observer is in place before the list changes.
    watching_list = app.observe(state_.read(app).conversation, [&](App& app) {
      const auto list = messages(app);
      // The answer can be observed only once it exists. The check on watching keeps a later change
      // of the list from registering a second observer, which would record each piece twice.
      if (list.size() == 2 && !watching) {
        empty_when_added = !list[1].read(app).content.has_value();
        watching = app.observe(list[1], [&, m = list[1]](App& app) {
          // Stores the whole text so far, not just the new piece, so the order and the joining of
          // the pieces are both recorded.
          seen.emplace_back(m.read(app).content->view());
          return true;
        });
      }
      return true;
    });
  });
  const bool done = settle([&](App& app) { return content(app, 1) == "Hello world"; });
  ASSERT_TRUE(done);
  EXPECT_TRUE(empty_when_added);
  // Three pieces give three entries. Had two pieces shared a notification, an entry would be
  // missing; a notification without new text would add a repeated one.
  EXPECT_EQ(seen, (std::vector<std::string>{"Hel", "Hello ", "Hello world"}));
  with_app([&](App& app) {
    // The label and the assistant message, ids equal to their indexes.
    const auto list = messages(app);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].read(app).id, 0u);
    EXPECT_EQ(list[0].read(app).role, MessageRole::User);
    EXPECT_EQ(list[0].read(app).content->view(), label);
    EXPECT_EQ(list[1].read(app).id, 1u);
    EXPECT_EQ(list[1].read(app).role, MessageRole::Assistant);
  });
  const auto sent = ai_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + std::string(kKey));
  EXPECT_NE(sent[0].body.find(R"("model":"gpt-5.4")"), std::string::npos);
  // The closing brace is part of the search, so the text must end where the expected request ends,
  // with nothing added after it.
  EXPECT_NE(sent[0].body.find(R"({"type":"input_text","text":)" + escaped(expected_request) + "}"),
            std::string::npos)
      << sent[0].body.substr(0, 400);

  // The story summary: the next two ids, the story prompt with the page appended.
  route("/page", answer(dt::response(200, "<p>Page body</p>", "Content-Type: text/html; charset=utf-8\r\n")));
  set_story_url(server_.url("/page"));
  with_app([&](App& app) {
    // Built from the story after its URL was changed, and with the page's raw HTML, tags included,
    // because that is what the request is expected to carry.
    expected_request = summary::append_page_content(
        summary::story_summary_texts(*window(app).story.read(app)).request, "<p>Page body</p>");
    summarize::summarize_story::summarize_story(context(app), app);
  });
  // The first summary took indexes 0 and 1, so the label of this one is at 2 and its answer at 3.
  ASSERT_TRUE(settle([&](App& app) { return content(app, 3) == "Hello world"; }));
  with_app([&](App& app) {
    EXPECT_EQ(messages(app).size(), 4u);
    EXPECT_EQ(messages(app)[3].read(app).id, 3u);
    EXPECT_EQ(content(app, 1), "Hello world");
    EXPECT_TRUE(toasts(app).empty());
  });
  ASSERT_EQ(ai_requests().size(), 2u);
  EXPECT_NE(ai_requests()[1].body.find("\"text\":" + escaped(expected_request) + "}"), std::string::npos);
  with_app([&](App&) {
    // The observers refer to locals of this test, so they are dropped here, inside an update,
    // while both the locals and the app still exist.
    watching.reset();
    watching_list.reset();
  });
}

TEST_F(Summaries, TheStoryPageIsReadWhenItIsSmallUtf8OverHttpAndLeftOutQuietlyOtherwise) {
  ASSERT_NE(logger_, nullptr);
  xlog::set_max_level(xlog::LevelFilter::trace);
  ready();
  // The model gives the same answer in each row, so a row differs only in what the request carried
  // and what was logged.
  stream_answer({text_delta("ok")});
  // The byte 0x89 cannot begin a character in UTF-8, so the body is refused for its content; the
  // JSON row shows that an unexpected type alone does not matter.
  route("/image", answer(dt::response(200, "\x89PNG....", "Content-Type: image/png\r\n")));
  route("/json", answer(dt::response(200, "{\"page\": \"JSON page\"}", "Content-Type: application/octet-stream\r\n")));
  route("/untyped", answer(dt::response(200, "Untyped page", "")));
  // Connections lost part-way: what came before is kept when it is valid UTF-8.
  const std::string cut = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n";
  const auto cut_short = [&](std::string body) {
    // The handler owns its copy of the response, because it is called long after this helper has
    // returned. The header promises 100000 bytes, so the reset comes in the middle of the body.
    return [whole = cut + body](dt::Connection& c, const dt::ReceivedRequest&) {
      c.send(whole);
      c.reset();
    };
  };
  // The text is 12 bytes long, the number that the warning for this row has to name.
  route("/cut", cut_short("Partial page"));
  // The bytes 0xff and 0xfe do not occur in UTF-8, so the part that did arrive cannot be kept.
  route("/cut-binary", cut_short("Partial \xff\xfe"));
  // One byte more than the limit: 5242881 bytes against the 5242880 that the warning names.
  route("/big", answer(dt::response(200, std::string(summarize::kMaxPageBytes + 1, 'a'),
                                    "Content-Type: text/plain\r\n")));
  route("/plain", answer(dt::response(200, "Plain page", "Content-Type: text/plain\r\n")));
  route("/gone", answer(dt::response(404, "Gone page", "Content-Type: text/html\r\n")));
  // The client's own cap: 100 redirects.
  for (int i = 0; i <= 101; ++i) {
    route("/r" + std::to_string(i),
          answer(i < 101 ? dt::response(302, "", "Location: /r" + std::to_string(i + 1) + "\r\n")
                         : dt::response(200, "Redirected page", "Content-Type: text/plain\r\n")));
  }
  const struct {
    std::string url;
    const char* page;    // what the request carries, or none
    const char* reason;  // part of the WARN record of a page left out, or none
  } rows[] = {
      {server_.url("/plain"), "Plain page", nullptr},
      {server_.url("/gone"), "Gone page", nullptr},      // an error page is still the page
      {server_.url("/r1"), "Redirected page", nullptr},  // 100 redirects
      {server_.url("/r0"), nullptr, "too many redirects"},  // 101 redirects
      {"ftp://127.0.0.1/file.txt", nullptr, "is not a web page"},
      {"file:///etc/passwd", nullptr, "is not a web page"},
      {server_.url("/json"), "JSON page", nullptr},  // whatever the Content-Type says
      {server_.url("/untyped"), "Untyped page", nullptr},
      {server_.url("/image"), nullptr, "not valid UTF-8"},
      {server_.url("/cut"), "Partial page", "page read in part (12 bytes)"},
      {server_.url("/cut-binary"), nullptr, ""},
      {server_.url("/big"), nullptr, "longer than 5242880 bytes"},
  };
  std::size_t index = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    set_story_url(row.url);
    // Drops the records of the setup and of earlier rows, so that the warnings counted below
    // belong to this row.
    logger_->take();
    with_app([&](App& app) { summarize::summarize_story::summarize_story(context(app), app); });
    // The answer must arrive in each row: a page that cannot be read leaves the summary without it
    // but does not stop the summary.
    ASSERT_TRUE(settle([&](App& app) { return content(app, index) == "ok"; }));
    const std::string body = ai_requests().back().body;
    // The heading appears only together with a page, so a page left out does not leave an empty
    // section in the prompt.
    EXPECT_EQ(body.find("URL content:") != std::string::npos, row.page != nullptr);
    if (row.page) {
      EXPECT_NE(body.find(row.page), std::string::npos);
    }
    std::vector<std::string> warnings;
    for (const xlog::CapturedRecord& r : logger_->take()) {
      // Compares for equality, so records of other severities are not counted, although trace
      // level lets them through.
      if (r.severity == xlog::severity_of(xlog::Level::warn)) warnings.push_back(r.message);
    }
    if (row.reason == nullptr) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find(row.reason), std::string::npos) << warnings[0];
    }
    with_app([&](App& app) { EXPECT_TRUE(toasts(app).empty()); });
    index += 2;
  }
}

TEST_F(Summaries, WithoutAStoryOrAModelOnlyAToastIsShown) {
  ready(/*with_key=*/false);
  with_app([&](App& app) {
    ASSERT_FALSE(state_.read(app).ai_selection.has_value());
    summarize::summarize_comments::summarize_comments(context(app), app);
    summarize::summarize_story::summarize_story(context(app), app);
    // The model is still missing here, yet the toasts that follow are about the story. The check
    // for a story therefore comes before the check for a model.
    window(app).story.update(app, [](std::optional<Story>& s, auto&) { s.reset(); });
    summarize::summarize_comments::summarize_comments(context(app), app);
    summarize::summarize_story::summarize_story(context(app), app);
    // Toasts are listed in call order, comments before story in each pair. The last two texts
    // differ, so they also show which of the two calls produced which toast.
    EXPECT_EQ(toasts(app), (std::vector<std::string>{
                               "Enter your OpenAI API key to use AI summary features",
                               "Enter your OpenAI API key to use AI summary features",
                               "Story is not loaded yet", "Story is not ready yet"}));
    EXPECT_TRUE(messages(app).empty());
    EXPECT_FALSE(window(app).is_conversation_open);
  });
  // A summary does its work in tasks after the call returns, so the absence of requests means
  // something only once those tasks have had their turn.
  platform_->run_until_parked();
  EXPECT_TRUE(ai_requests().empty());
}

TEST_F(Summaries, FailuresKeepTheTextShowTheErrorAndNeverTheKey) {
  ASSERT_NE(logger_, nullptr);
  xlog::set_max_level(xlog::LevelFilter::trace);
  ready();
  // Placed between two pieces of text in one of the rows, where the expected AB shows that text
  // arriving after an error is still added.
  const std::string error_item =
      R"({"type":"error","sequence_number":2,"error":{"type":"server_error","code":"x","message":"boom"}})";
  // The provider's own error message repeats the key, so the toast must show it with the key
  // replaced by [redacted].
  const std::string echoed = std::string(R"({"error":{"message":"Incorrect API key provided: )") +
                             std::string(kKey) + R"(.","type":"invalid_request_error","code":"invalid_api_key"}})";
  // Promises far more bytes than are sent, so that the reset counts as a lost connection and not
  // as the end of the answer.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 100000\r\n\r\n";
  const struct {
    const char* name;
    Route route;
    std::optional<std::string> text;  // the assistant message at the end
    std::vector<std::string> toasts;  // whole texts: a longer one must not pass as containing it
  } rows[] = {
      {"401 echoing the key", answer(dt::response(401, echoed, "Content-Type: application/json\r\n")),
       std::nullopt, {"API error: Incorrect API key provided: [redacted]."}},
      {"error item between two pieces",
       answer(dt::response(200, sse({text_delta("A"), error_item, text_delta("B")}),
                           "Content-Type: text/event-stream\r\n")),
       "AB", {"API error: boom"}},
      {"connection lost after text",
       [&](dt::Connection& c, const dt::ReceivedRequest&) {
         c.send(head + sse({text_delta("Partial")}));
         c.reset();
       },
       "Partial", {"Unexpected error: Recv failure: Connection reset by peer"}},
      // Junk lines, invalid JSON and bytes that are not UTF-8 between the pieces: the pieces all
      // arrive, and each kind of fault is shown once, however often it recurs.
      {"a hostile stream",
       answer(dt::response(200,
                           "data: " + text_delta("A") + "\n\ngarbage without a prefix\n\ndata: {not json\n\n" +
                               "data: \x01\x02\xff\xfe binary\n\ndata: " + text_delta("B") +
                               "\n\ndata: {not json either\n\ndata: \xff\xff\n\n\x7f\x80\n" +
                               "data: " + text_delta("C") + "\n\ndata: {\"type\":\n\n",
                           "Content-Type: text/event-stream\r\n")),
       "ABC", {"API error: Invalid response format", "Unexpected error"}},
      // Failures that each say something else (and one far too long to read): three toasts,
      // each short, however many arrive.
      {"a stream of ever different failures",
       answer(dt::response(200,
                           [] {
                             // The first message is cut to 500 characters plus three dots: "API
                             // error: boom 0" is 17 characters long, and 483 of the 5000 x's fill
                             // the rest. The other 39 messages are short and all different, but
                             // only the first two of them are shown. The final B must still
                             // arrive.
                             std::string body = "data: " + text_delta("A") + "\n\n";
                             for (int i = 0; i < 40; ++i)
                               body += "data: {\"error\":{\"message\":\"boom " + std::to_string(i) +
                                       (i == 0 ? std::string(5000, 'x') : std::string()) + "\"}}\n\n";
                             return body + "data: " + text_delta("B") + "\n\n";
                           }(),
                           "Content-Type: text/event-stream\r\n")),
       "AB", {"API error: boom 0" + std::string(483, 'x') + "...", "API error: boom 1", "API error: boom 2"}},
  };
  std::size_t index = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    route("/v1/responses", row.route);
    std::size_t before = 0;
    with_app([&](App& app) {
      // Toasts from earlier rows remain in the list, so each row remembers the count and compares
      // only what was added after it.
      before = toasts(app).size();
      summarize::summarize_comments::summarize_comments(context(app), app);
    });
    ASSERT_TRUE(settle([&](App& app) { return toasts(app).size() == before + row.toasts.size(); }));
    // Let the stream end: nothing more may arrive after the error.
    ASSERT_TRUE(settle([&](App& app) { return !row.text || content(app, index) == row.text; }));
    with_app([&](App& app) {
      // For the refused key this compares two missing values: the assistant message exists but has
      // received no text.
      EXPECT_EQ(content(app, index), row.text);
      const auto shown = toasts(app);
      ASSERT_EQ(shown.size(), before + row.toasts.size());
      EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<std::ptrdiff_t>(before), shown.end()), row.toasts);
      for (const auto& t : shown) {
        // Goes through the toasts of earlier rows as well as the new ones.
        EXPECT_EQ(t.find(kKey), std::string::npos) << t;
        EXPECT_LE(t.size(), 1000u);
      }
    });
    index += 2;
  }
  // Nothing has been taken from the logger since the test began, so this covers the setup and all
  // rows, at trace level.
  for (const xlog::CapturedRecord& r : logger_->take()) {
    EXPECT_EQ(r.message.find(kKey), std::string::npos) << r.target << ": " << r.message;
  }
}

// A summary answer whose second piece waits for `more`. With `finish` the stream then ends;
// without, `closed` tells whether the program dropped the connection.
struct HeldAnswer {
  dt::Gate more;
  // Atomic because the server's handler sets it while the test polls it.
  std::atomic<bool> closed{false};
  Route route(std::string second, bool finish) {
    // The handler refers to this object, so the object has to remain alive until the handler is
    // done with the gate and the flag.
    return [this, second, finish](dt::Connection& c, const dt::ReceivedRequest&) {
      // Chunked encoding states no total length, so the client cannot tell that the answer is
      // complete until the empty chunk arrives.
      c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
      auto chunk = [&](const std::string& data) {
        char size[16];
        // A chunk starts with its size in hexadecimal: 26 bytes of data are announced as 1a.
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        return c.send(std::string(size) + data + "\r\n");
      };
      chunk(sse({text_delta("First")}));
      // The first piece is already sent at this point, so a test can wait for First and then act
      // while the answer is known to be unfinished.
      more.wait();
      chunk(sse({text_delta(second)}));
      if (finish) {
        // The chunk of size zero ends the stream properly.
        c.send("0\r\n\r\n");
      } else {
        closed = c.wait_closed();
      }
    };
  }
};

// A failure is shown and logged by its display text, its outermost message; the causes are not
// joined into it.
TEST_F(Summaries, AFailureIsShownAndLoggedByItsDisplayText) {
  ASSERT_NE(logger_, nullptr);
  ready();
  logger_->take();
  with_app([&](App& app) {
    state_.update(app, [](auto& s, auto&) {
      // std::get throws if the selected model is of another kind, so this relies on the selection
      // that ready() made.
      auto& model = std::get<::ai::provider::LanguageModel>(s.ai_selection->model);
      // This id makes the request fail before anything is sent, which is why the test can also
      // expect that no request reached the provider.
      model.id = xstd::SharedString::from_static("gpt-0");
    });
    summarize::summarize_comments::summarize_comments(context(app), app);
  });
  ASSERT_TRUE(settle([&](App& app) { return !toasts(app).empty(); }));
  // Compares the whole text, so a cause joined to the message would make the test fail.
  with_app([&](App& app) { EXPECT_EQ(toasts(app), std::vector<std::string>{"api request should be valid"}); });
  std::vector<std::string> errors;
  for (const xlog::CapturedRecord& r : logger_->take()) {
    if (r.message.starts_with("response_stream, error=")) errors.push_back(r.message);
  }
  EXPECT_EQ(errors, std::vector<std::string>{"response_stream, error=api request should be valid"});
  EXPECT_TRUE(ai_requests().empty());
}

// The story flow logs each item of the answer in its debug form before it is used.
TEST_F(Summaries, TheStoryFlowLogsEachItemInItsDebugForm) {
  ASSERT_NE(logger_, nullptr);
  xlog::set_max_level(xlog::LevelFilter::trace);
  ready();
  // The quotes are escaped inside the JSON, so the decoded text is Hi "x"; the debug form then
  // escapes them once more. The second payload is broken JSON and has to be logged as an error
  // item.
  route("/v1/responses", answer(dt::response(200, sse({text_delta("Hi \\\"x\\\""), "{not json"}),
                                            "Content-Type: text/event-stream\r\n")));
  logger_->take();
  with_app([&](App& app) { summarize::summarize_story::summarize_story(context(app), app); });
  // The toast comes from the second item, so by the time it is shown both items have been logged.
  ASSERT_TRUE(settle([&](App& app) { return !toasts(app).empty(); }));
  std::vector<std::string> items;
  for (const xlog::CapturedRecord& r : logger_->take()) {
    // The provider library's own "response_text=" record of the undecodable payload is not one.
    if (r.message.starts_with("response_text=") && !r.target.starts_with("ai::")) items.push_back(r.message);
  }
  xlog::set_max_level(xlog::LevelFilter::error);
  EXPECT_EQ(items, (std::vector<std::string>{
                       R"(response_text=Delta { token_count: 0, id: None, content: Some(Text("Hi \"x\"")) })",
                       R"(response_text=Error("API error: Invalid response format"))"}));
}

TEST_F(Summaries, ASummaryStreamsToItsEndWhateverTheUserOpensMeanwhile) {
  ready();
  HeldAnswer held;
  route("/v1/responses", held.route(" second", true));
  with_app([&](App& app) { summarize::summarize_comments::summarize_comments(context(app), app); });
  ASSERT_TRUE(settle([&](App& app) { return content(app, 1) == "First"; }));
  // The same story's button again, then the story replaced by another: neither stops the first.
  stream_answer({text_delta("Again")});
  // The first request is still held by its own handler. The new route applies to requests made
  // from now on, so this one is answered at once.
  with_app([&](App& app) { summarize::summarize_comments::summarize_comments(context(app), app); });
  ASSERT_TRUE(settle([&](App& app) { return content(app, 3) == "Again"; }));
  // Loads the story again and then clears it, so both a replaced and a missing story occur while
  // the first summary is still waiting.
  ASSERT_TRUE(load_story(8863));
  with_app([&](App& app) {
    window(app).story.update(app, [](std::optional<Story>& s, auto& cx) {
      s.reset();
      cx.notify();
    });
  });
  held.more.open();
  // The second piece lands in message 1, although another answer has been added since and the
  // story it was asked for is gone.
  ASSERT_TRUE(settle([&](App& app) { return content(app, 1) == "First second"; }));
  with_app([&](App& app) {
    EXPECT_EQ(messages(app).size(), 4u);
    EXPECT_EQ(content(app, 3), "Again");
    EXPECT_TRUE(toasts(app).empty());
  });
}

TEST_F(Summaries, TheProgramsEndDropsASummaryStillStreaming) {
  ready();
  HeldAnswer held;
  route("/v1/responses", held.route(" never read", false));
  with_app([&](App& app) { summarize::summarize_comments::summarize_comments(context(app), app); });
  ASSERT_TRUE(settle([&](App& app) { return content(app, 1) == "First"; }));
  with_app([&](App&) {
    // The test's own handles are given up first, while the app can still process their release, so
    // that nothing here refers to it when it ends.
    root_ = {};
    window_ = {};
    state_ = {};
  });
  app_.reset();
  // Opened only after the app has ended. The handler has to get past the gate before it can wait
  // for the connection to close and set the flag.
  held.more.open();
  EXPECT_TRUE(dt::eventually([&] { return held.closed.load(); }));
}

}  // namespace
}  // namespace flows_test

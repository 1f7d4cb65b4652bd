// The event stage of the Responses reader: which payloads yield which events.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ai/provider/open_ai/language_model/responses_api/response/response_stream.h"
#include "default-http-client/testing/support.h"
#include "tests/support/log_capture.h"
#include "event_text.h"

namespace ai::provider::open_ai::language_model::responses_api::response {
namespace {

namespace dt = default_http_client::testing;

// Drives the stream to its end and turns each event into the text form that the expected lists
// use. The value from block_on is an optional around the stream's own optional item, hence two
// checks: an empty outer value means that waiting gave nothing, an empty inner one that the stream
// has ended. Both return what was collected so far, so a stream that stops early shows up as a
// shorter list in the comparison.
std::vector<std::string> read_all(std::string body) {
  LanguageStream stream = open_ai_responses_stream(http_client::AsyncBody(std::move(body)));
  std::vector<std::string> events;
  for (;;) {
    std::optional<LanguageStream::Item> item = dt::block_on(stream.next());
    if (!item || !*item) return events;
    events.push_back(testing_support::event_text(**item));
  }
}

// A response object with the given status and usage member (JSON text, or empty for none).
std::string response_json(std::string_view status, std::string_view usage) {
  std::string text = R"({"id":"resp_1","object":"response","created_at":1,"status":")";
  text += status;
  text += R"(","model":"m","output":[],"parallel_tool_calls":true,"tools":[])";
  if (!usage.empty()) {
    text += R"(,"usage":)";
    text += usage;
  }
  return text + "}";
}

// The total is passed as text because one case needs a number past the signed 64-bit range,
// 9223372036854775808. It need not match the fixed counts of 1 and 2: with "70" the expected event
// is finished 70 and not 3, so the reported number must come from total_tokens.
std::string usage_json(std::string_view total) {
  return std::string(R"({"input_tokens":1,"input_tokens_details":{"cached_tokens":0},)") +
         R"("output_tokens":2,"output_tokens_details":{"reasoning_tokens":0},"total_tokens":)" +
         std::string(total) + "}";
}

// The members go in as raw JSON after a comma, so at least one must be given: an empty string
// would leave a comma before the closing brace and the payload would not parse. The queued event
// in the log test carries a dummy member for this.
std::string event_json(std::string_view type, std::string_view members) {
  return std::string(R"({"type":")") + std::string(type) + R"(","sequence_number":1,)" +
         std::string(members) + "}";
}

// Expected for a payload that decodes neither as an event nor as an error body. An error body with
// a readable message gives that message after the "API error: " prefix instead.
const std::string kInvalid = R"(error "API error: Invalid response format")";

struct Case {
  const char* name;
  std::string body;
  std::vector<std::string> events;
};

TEST(ResponsesReader, YieldsOnlyTheEventsTheApplicationNeeds) {
  // Several cases put this valid line after odd input: if "Hi" still comes out, the reader went on
  // past what stood before it. It ends in exactly one LF, which the case of the unterminated last
  // line cuts off by dropping the last character.
  const std::string delta = "data: " +
                            event_json("response.output_text.delta",
                                       R"("item_id":"m","output_index":0,"content_index":0,"delta":"Hi")") +
                            "\n";
  const std::string image_done = R"("output_index":0,"item":{"type":"image_generation_call","id":"ig","status":"completed","result":"QUJD"})";
  // The totals pin the limit: 9223372036854775807 is 2^63 - 1 and is reported, while one more
  // yields neither an event nor an error. Among the line cases, "DATA: {}" in capitals is not a
  // data line and gives nothing, whereas "data: " with nothing after it is an empty payload and
  // gives an error. An index written as 1.0 is refused although its value is whole.
  const Case cases[] = {
      {"created gives the id", "data: " + event_json("response.created", R"("response":)" + response_json("in_progress", "")) + "\n",
       {R"(id "resp_1")"}},
      {"completed with usage", "data: " + event_json("response.completed", R"("response":)" + response_json("completed", usage_json("70"))) + "\n",
       {"finished 70"}},
      {"completed with the largest signed total", "data: " + event_json("response.completed", R"("response":)" + response_json("completed", usage_json("9223372036854775807"))) + "\n",
       {"finished 9223372036854775807"}},
      {"completed with a total beyond signed 64 bits", "data: " + event_json("response.completed", R"("response":)" + response_json("completed", usage_json("9223372036854775808"))) + "\n",
       {}},
      {"completed with null usage", "data: " + event_json("response.completed", R"("response":)" + response_json("completed", "null")) + "\n",
       {}},
      {"failed and incomplete responses", "data: " + event_json("response.failed", R"("response":)" + response_json("failed", "")) + "\ndata: " +
           event_json("response.incomplete", R"("response":)" + response_json("incomplete", "")) + "\n",
       {}},
      {"a text delta", delta, {R"(text "Hi")"}},
      {"an added output text part, even empty",
       "data: " + event_json("response.content_part.added", R"("item_id":"m","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]})") + "\n",
       {R"(text "")"}},
      {"an added refusal part",
       "data: " + event_json("response.content_part.added", R"("item_id":"m","output_index":0,"content_index":0,"part":{"type":"refusal","refusal":"no"})") + "\n",
       {}},
      {"a finished image with a result", "data: " + event_json("response.output_item.done", image_done) + "\n", {R"(image "QUJD")"}},
      {"the same image only added", "data: " + event_json("response.output_item.added", image_done) + "\n", {}},
      {"a finished image without a result",
       "data: " + event_json("response.output_item.done", R"("output_index":0,"item":{"type":"image_generation_call","id":"ig","status":"generating"})") + "\n",
       {}},
      {"a finished message",
       "data: " + event_json("response.output_item.done", R"("output_index":0,"item":{"type":"message","id":"m","role":"assistant","status":"completed","content":[]})") + "\n",
       {}},
      {"an error event gives its message as it is",
       R"(data: {"type":"error","code":"c","message":"Slow down","param":null})" "\n", {R"(error "Slow down")"}},
      {"an error event without code is no event and no error body",
       R"(data: {"type":"error","message":"Slow down"})" "\n", {kInvalid}},
      {"an error body", R"(data: {"error":{"message":"Bad key","code":1}})" "\n", {R"(error "API error: Bad key")"}},
      {"an empty payload", "data: \n", {kInvalid}},
      {"an unknown event kind does not end the stream",
       R"(data: {"type":"response.brand_new","sequence_number":1})" "\n" + delta, {kInvalid, R"(text "Hi")"}},
      {"a tag in other letter case", R"(data: {"type":"Response.Created","sequence_number":1})" "\n", {kInvalid}},
      {"trailing text after the event", "data: " + event_json("response.refusal.delta", R"("delta":"x")") + " x\n", {kInvalid}},
      {"[DONE] does not end the stream", "data: [DONE]\n" + delta, {R"(text "Hi")"}},
      {"lines that are not data lines", "data:[DONE]\nDATA: {}\nevent: x\n: comment\n\n" + delta, {R"(text "Hi")"}},
      {"CRLF line ends", "data: " + event_json("response.output_text.delta",
                                               R"("item_id":"m","output_index":0,"content_index":0,"delta":"Hi")") + "\r\n\r\n",
       {R"(text "Hi")"}},
      {"a last line without LF", delta.substr(0, delta.size() - 1), {R"(text "Hi")"}},
      {"an integer tag at the root", R"(data: {"type":9,"item_id":"m","output_index":0,"content_index":0,"delta":"Hi","sequence_number":1})" "\n",
       {kInvalid}},
      {"a fractional index", "data: " + event_json("response.output_text.delta", R"("item_id":"m","output_index":1.0,"content_index":0,"delta":"Hi")") + "\n",
       {kInvalid}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(c.body), c.events);
  }
}

TEST(ResponsesReaderLogs, EveryDecodedEventButTheErrorIsLoggedWithWhatItYields) {
  xlog::CaptureLogger* log = ai::testing::capture();
  if (log == nullptr) GTEST_SKIP() << "another logger is installed";
  const std::string target(kResponseStreamLog.name());
  const xlog::LevelFilter before = xlog::max_level();
  // Debug records must pass for the test to see them. Lines captured earlier for this target are
  // taken and dropped next, so that the count further down covers this body alone.
  xlog::set_max_level(xlog::LevelFilter::debug);
  (void)ai::testing::take_lines(*log, target);
  const std::string body =
      "data: " + event_json("response.created", R"("response":)" + response_json("in_progress", "")) +
      "\ndata: " + event_json("response.content_part.added", R"("item_id":"m","output_index":0,"content_index":0,"part":{"type":"output_text","text":"A","annotations":[]})") +
      "\ndata: " + event_json("response.output_text.delta", R"("item_id":"m","output_index":0,"content_index":0,"delta":"b")") +
      "\ndata: " + R"({"type":"error","code":"c","message":"Slow down"})" +
      "\ndata: " + event_json("response.queued", "\"x\":1") + "\n";
  const std::vector<std::string> events = read_all(body);
  // Put back before the first expectation, so that no failed check can leave the test with the
  // level still at debug.
  xlog::set_max_level(before);
  EXPECT_EQ(events, (std::vector<std::string>{R"(id "resp_1")", R"(text "A")", R"(text "b")",
                                              R"(error "Slow down")"}));
  const std::vector<std::string> records = ai::testing::take_lines(*log, target);
  // The created, part added and text delta events each log the decoded event and then what it
  // yields, 3 x 2 = 6. The queued event yields nothing and logs one record, and the error event
  // logs none. This has to be an ASSERT, as the lines below index up to records[6].
  ASSERT_EQ(records.size(), 7u);
  EXPECT_TRUE(records[0].starts_with(R"(DEBUG response_stream=ResponseCreated { sequence_number: 1, response: Response { created_at: 1, id: "resp_1")"))
      << records[0];
  EXPECT_EQ(records[1], "DEBUG response.id=resp_1");
  EXPECT_TRUE(records[2].starts_with("DEBUG response_stream=ResponseContentPartAdded { ")) << records[2];
  EXPECT_EQ(records[3], "DEBUG item_id=m, text=A");
  EXPECT_TRUE(records[4].starts_with("DEBUG response_stream=ResponseOutputTextDelta { ")) << records[4];
  EXPECT_EQ(records[5], "DEBUG item_id=m, delta=b");
  EXPECT_EQ(records[6], "DEBUG response_stream=ResponseQueued");
}

TEST(ResponsesReaderLogs, CredentialsTheResponseEchoesInItsToolsNeverReachTheLog) {
  std::string response = response_json("in_progress", "");
  // The 10 is the length of "tools":[] with its quotes, and the search must find it, since replace
  // throws on a position past the end. The new list plants three values that end in secret: an MCP
  // authorization, an MCP header and a domain secret of a shell environment.
  response.replace(response.find(R"("tools":[])"), 10,
                   R"("tools":[{"type":"mcp","server_label":"s","authorization":"sk-mcp-secret",)"
                   R"("headers":{"X-Api-Key":"sk-header-secret"}},)"
                   R"({"type":"shell","environment":{"type":"container_auto","network_policy":)"
                   R"({"type":"allowlist","allowed_domains":["a.example"],"domain_secrets":)"
                   R"([{"domain":"a.example","name":"TOKEN","value":"sk-domain-secret"}]}}}])");
  xstd::Result<ResponseStream> event =
      decode_response_stream(event_json("response.created", R"("response":)" + response));
  ASSERT_TRUE(event.is_ok()) << event.error().to_string();
  const std::string text = debug_text(*event);
  // The closing quote belongs to the search text: each planted value ends in secret and a quote,
  // while a field name such as domain_secrets goes on with an s and must not count as a leak.
  EXPECT_EQ(text.find("secret\""), std::string::npos) << text;
  // Without these three checks the test would also pass if the printed form dropped the fields
  // altogether. Names such as X-Api-Key and TOKEN stay readable, and their values are replaced.
  EXPECT_NE(text.find(R"(authorization: Some("[redacted]"))"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(headers: Some({"X-Api-Key": "[redacted]"}))"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(name: "TOKEN", value: "[redacted]")"), std::string::npos) << text;
  // The event itself keeps what the server sent.
  const auto& mcp = std::get<request::McpTool>(std::get<ResponseStream::kCreated>(*event).response.tools[0]);
  EXPECT_EQ(mcp.authorization->view(), "sk-mcp-secret");
}

// Hands the body out in reads of at most 61 bytes, pending before each, and counts the reads.
class CountingReader final : public http_client::AsyncReader {
 public:
  CountingReader(std::string body, std::size_t* reads) : body_(std::move(body)), reads_(reads) {}
  scheduler::Poll<xstd::Result<std::size_t>> poll_read(scheduler::Context& cx,
                                                       std::span<char> buffer) override {
    if (!paused_) {
      paused_ = true;
      // Whoever answers pending must see to it that the task is woken, or an executor could wait
      // for ever. The next call can already go on here, so the wake comes at once.
      cx.waker().wake_by_ref();
      return scheduler::pending;
    }
    paused_ = false;
    ++*reads_;
    // With a large enough buffer, a body of 100 bytes comes in reads of 61, 39 and 0. The read of
    // 0 bytes marks the end and is counted too. at_ never passes the size of the body, so the
    // subtraction cannot wrap.
    const std::size_t n = std::min({buffer.size(), body_.size() - at_, std::size_t{61}});
    std::memcpy(buffer.data(), body_.data() + at_, n);
    at_ += n;
    return xstd::Result<std::size_t>(n);
  }

 private:
  std::string body_;
  std::size_t at_ = 0;
  std::size_t* reads_;
  bool paused_ = false;
};

// A malformed stream (lines without the prefix, payloads that are not JSON, JSON of the wrong
// shape, bytes that are not UTF-8, error payloads that all say something else, a CR alone) with
// valid pieces between: every copy of it costs the same events, reads and polls, so the work
// grows with the bytes that arrive and never with what arrived before.
TEST(ResponsesReader, AMalformedStreamCostsWorkInProportionToItsLength) {
  const auto body = [](std::size_t copies) {
    std::string text;
    for (std::size_t i = 0; i < copies; ++i) {
      const std::string n = std::to_string(i);
      text += "data: " + event_json("response.output_text.delta",
                                    R"("item_id":"m","output_index":0,"content_index":0,"delta":"p)" + n +
                                        R"( ","logprobs":[])") + "\n\n";
      text += "garbage line without a prefix " + n + "\n";
      text += "data: {not json " + n + "\n\n";
      text += "data: \x01\x02\xff\xfe binary " + n + "\n\n";
      text += R"(data: {"type":"response.output_text.delta","delta":7})" "\n\n";
      text += R"(data: {"error":{"message":"boom )" + n + R"("}})" "\r\n\r\n";
      text += "data: " + std::string(40, '\0') + "\n";
      // A CR alone does not end a line, so this is one line that starts with "event:" and yields
      // nothing. If it were split there, "half a line" would be a payload of its own and a sixth
      // error.
      text += "event: message\rdata: half a line\n";
    }
    return text;
  };
  struct Cost {
    std::size_t texts = 0, errors = 0, reads = 0, polls = 0;
  };
  const auto cost = [&](std::size_t copies) {
    Cost c;
    LanguageStream stream = open_ai_responses_stream(
        http_client::AsyncBody(std::make_unique<CountingReader>(body(copies), &c.reads)));
    scheduler::Waker waker;
    scheduler::Context cx(waker);
    for (;;) {
      ++c.polls;
      scheduler::Poll<LanguageStream::Item> polled = stream.poll_next(cx);
      if (polled.is_pending()) continue;
      LanguageStream::Item item = polled.take();
      if (!item) return c;
      (item->error() != nullptr ? c.errors : c.texts) += 1;
    }
  };
  const Cost one = cost(1);
  EXPECT_EQ(one.texts, 1u);
  EXPECT_EQ(one.errors, 5u);  // one per malformed payload; lines without the prefix say nothing
  // Copy 0 has a number of one digit and copy 255 one of three. Five places in a copy hold the
  // number, which makes at most ten bytes more than in the single copy, well under one read of 61.
  // Counts that rose with the earlier input would pass the bounds sooner at 256 copies than at 16.
  for (const std::size_t copies : {16u, 256u}) {
    SCOPED_TRACE(copies);
    const Cost many = cost(copies);
    EXPECT_EQ(many.texts, copies * one.texts);
    EXPECT_EQ(many.errors, copies * one.errors);
    // Copies grow by a digit or two, hence the slack.
    EXPECT_LE(many.reads, copies * (one.reads + 1));
    EXPECT_LE(many.polls, copies * (one.polls + 3));
  }
}

// How many events come depends on bytes not yet read, so the hint can promise nothing. A body with
// [DONE] alone yields no event, which is why even the lower bound has to be 0.
TEST(ResponsesReader, ReportsNoUpperBoundOfItsLength) {
  LanguageStream stream = open_ai_responses_stream(http_client::AsyncBody("data: [DONE]\n"));
  EXPECT_EQ(stream.size_hint().lower, 0u);
  EXPECT_EQ(stream.size_hint().upper, std::nullopt);
}

}  // namespace
}  // namespace ai::provider::open_ai::language_model::responses_api::response

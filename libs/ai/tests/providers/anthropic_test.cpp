// The Anthropic Messages dialect: the request body and headers, the refusals, and the decoding
// of stream events.

#include <gtest/gtest.h>

#include "ai/provider/anthropic/language_model/response/response_stream.h"
#include "ai/provider/anthropic/language_model/xrequest.h"
#include "provider_support.h"
#include "xjson/codec.h"

namespace ai::provider::anthropic_test {
namespace {

using namespace testing;
namespace xrequest = anthropic::language_model::xrequest;

// These tests check the Anthropic dialect in both directions: a LanguageRequest going out as JSON,
// and stream lines coming back as events. Request bodies are compared as whole strings, so key
// order, number format and left-out fields are all part of what is checked. body_of stops at the
// encoded body, while sent_request and refusal go through the provider by its ProviderKind, which
// is where headers, keys and HTTP statuses come in. Decoding needs no request at all: decode_lines
// hands raw lines to the response stream and gives back each event as a short string.
std::string body_of(LanguageRequest request) {
  return xjson::encode(xrequest::request_from_language_request(std::move(request)));
}

TEST(Anthropic, PostsTheMessagesRequestWithItsHeaders) {
  // The error field holds the placeholder "<a stream>" when the call gives a stream, so the next
  // check must pass before the recorded request means anything.
  const Sent sent = sent_request(ProviderKind::Anthropic, full_request("claude-opus-4-1"));
  EXPECT_EQ(sent.error, "<a stream>");
  EXPECT_EQ(sent.request.method, "POST");
  EXPECT_EQ(sent.request.target, "/v1/messages");
  EXPECT_EQ(sent.request.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.request.header("anthropic-version"), "2023-06-01");
  // The key goes in x-api-key as it is, without a scheme word. The check after this one makes sure
  // that it is not also sent as an Authorization header.
  EXPECT_EQ(sent.request.header("x-api-key"), std::string(kKey));
  EXPECT_FALSE(sent.request.header("Authorization").has_value());
  // The fixture is compared as text, not as parsed JSON, so reordering fields in the request
  // record fails here even if the meaning is the same.
  EXPECT_EQ(sent.request.body, request_fixture("anthropic-summary.json"));
}

TEST(Anthropic, RequestBodies) {
  struct Row {
    const char* name;
    LanguageRequest request;
    const char* body;
  };
  // The request is taken by value, so each row changes its own copy and the shared base request
  // below stays as built for the rows that follow.
  auto with = [](LanguageRequest r, auto change) {
    change(r);
    return r;
  };
  const LanguageRequest hi = summary_request("claude-sonnet-4-5", "hi");
  // The array is not const because the loop moves each request out. The thinking rows show how
  // max_tokens and the budget interact: the limit must be greater than budget_tokens, so a medium
  // budget of 5000 on the unknown model gives 5001, while high effort on claude-opus-4-0 takes
  // 8000 and leaves its 32000 alone. The adaptive model gets no budget, so its 64000 has nothing
  // to make room for.
  Row rows[] = {
      {"no options: the model's cap", hi,
       R"({"model":"claude-sonnet-4-5","messages":[{"role":"user","content":"hi"}],"max_tokens":64000,"stream":true})"},
      {"unknown model, medium effort: cap raised to budget + 1",
       with(summary_request("claude-3-haiku-20240307", "hi"), [](LanguageRequest& r) { r.reasoning_effort = ReasoningEffort::Medium; }),
       R"({"model":"claude-3-haiku-20240307","messages":[{"role":"user","content":"hi"}],"max_tokens":5001,"stream":true,"thinking":{"type":"enabled","budget_tokens":5000}})"},
      {"adaptive family: no budget, cap kept",
       with(summary_request("claude-haiku-4-5-20251001", "hi"), [](LanguageRequest& r) { r.reasoning_effort = ReasoningEffort::High; }),
       R"({"model":"claude-haiku-4-5-20251001","messages":[{"role":"user","content":"hi"}],"max_tokens":64000,"stream":true,"thinking":{"type":"adaptive"}})"},
      {"high effort on opus 4.0, enough room", with(summary_request("claude-opus-4-0", "hi"), [](LanguageRequest& r) { r.reasoning_effort = ReasoningEffort::High; }),
       R"({"model":"claude-opus-4-0","messages":[{"role":"user","content":"hi"}],"max_tokens":32000,"stream":true,"thinking":{"type":"enabled","budget_tokens":8000}})"},
      {"limits, clamps", with(summary_request("claude-opus-4-1", "hi"), [](LanguageRequest& r) {
         // Each value here lies outside its range and is pulled to the nearest end instead of
         // being refused: 200000 becomes the model's 32000, 1.7 becomes 1.0, and both negative
         // values become 0. The zeros are still written out, not treated as absent.
         r.max_tokens = 200000;
         r.temperature = 1.7;
         r.top_p = -0.2;
         r.top_k = -5;
       }),
       R"({"model":"claude-opus-4-1","messages":[{"role":"user","content":"hi"}],"max_tokens":32000,"stream":true,"temperature":1.0,"top_p":0.0,"top_k":0})"},
      {"empty turns are left out; the response id is never sent", with(hi, [](LanguageRequest& r) {
         // A limit below the model's cap is passed on unchanged, here 100 against 64000.
         r.max_tokens = 100;
         // Empty text would make an empty turn, so this message disappears. The one two lines down
         // has text and stays, but its id does not reach the body.
         r.messages.emplace_back(AssistantMessage{RequestContent(SharedString()), SharedString::from_static("msg_1")});
         // A link gives no part on the wire. As it is the sole part, the list comes out empty and
         // the whole turn goes with it.
         r.messages.emplace_back(UserMessage{RequestContent(std::vector<ContentPart>{ContentPart(Link{})})});
         r.messages.emplace_back(AssistantMessage{RequestContent(SharedString::from_static("ok")), SharedString::from_static("msg_2")});
       }),
       R"({"model":"claude-sonnet-4-5","messages":[{"role":"user","content":"hi"},{"role":"assistant","content":"ok"}],"max_tokens":100,"stream":true})"},
      {"parts keep texts and images, each image with its own type", with(hi, [](LanguageRequest& r) {
         // The assignment replaces the "hi" message. Base64File is given data and no media type,
         // so the type in the body has to be worked out from the data itself, separately for each
         // image: the first comes out as image/jpeg and the second as image/png. The parts keep
         // their order around the text.
         r.messages = {UserMessage{RequestContent(std::vector<ContentPart>{
             ContentPart(Base64File{SharedString::from_static("/9j/4AAQSkZJRg==")}), ContentPart(SharedString::from_static("what is it?")),
             ContentPart(Base64File{SharedString::from_static("iVBORw0KGgoAAAANSUhEUg==")})})}};
       }),
       R"({"model":"claude-sonnet-4-5","messages":[{"role":"user","content":[{"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"/9j/4AAQSkZJRg=="}},{"type":"text","text":"what is it?"},{"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgoAAAANSUhEUg=="}}]}],"max_tokens":64000,"stream":true})"},
      {"no messages at all", with(hi, [](LanguageRequest& r) { r.messages.clear(); }),
       R"({"model":"claude-sonnet-4-5","messages":[],"max_tokens":64000,"stream":true})"},
  };
  // The trace puts the row's name in a failure message, since the rows share one assertion. Moving
  // from the row is fine because each is used once.
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(body_of(std::move(row.request)), row.body);
  }
}

// Builds the wire records by hand to pin down how they encode, apart from the conversion used by
// body_of.
TEST(Anthropic, WireFormsOfTheRecordsTheBuilderNeverFills) {
  xrequest::Request request;
  request.model = SharedString::from_static("m");
  request.max_tokens = 1;
  // Optional fields set to nullopt vanish from the JSON instead of becoming null. A CacheControl
  // built with no arguments still writes its type, ephemeral, but no ttl, while the text part
  // spells out one hour as "1h".
  request.messages.emplace_back(xrequest::UserMessage{xrequest::AnthropicMessageContent(std::vector<xrequest::Part>{
      xrequest::TextPart{SharedString::from_static("t"), xrequest::CacheControl{xrequest::CacheType::Ephemeral, xrequest::CacheTtl::OneHour}},
      xrequest::DocumentPart{xrequest::ContentSource(xrequest::UrlSource{SharedString::from_static("u")}), std::nullopt, std::nullopt,
                             xrequest::Citations{true}, xrequest::CacheControl{}},
      xrequest::ToolResultPartRecord{"id", std::nullopt, xrequest::ToolResultContent(std::string("done")), std::nullopt}})});
  // The alternative is picked by position: index 2 is the one written as {"type":"disabled"}.
  // Reordering the alternatives of Thinking would change what this line builds.
  request.thinking = xrequest::Thinking(std::in_place_index<2>);
  request.speed = xrequest::Speed::Fast;
  // An engaged but empty record is written as {}, which differs from an unset one, whose key is
  // left out.
  request.output_config = xrequest::OutputConfig{};
  // The body has "stream":true although nothing above sets it, so that is the default of the
  // record.
  EXPECT_EQ(xjson::encode(request),
            R"({"model":"m","messages":[{"role":"user","content":[{"type":"text","text":"t","cache_control":{"type":"ephemeral","ttl":"1h"}},)"
            R"({"type":"document","source":{"type":"url","url":"u"},"citations":{"enabled":true},"cache_control":{"type":"ephemeral"}},)"
            R"({"type":"tool_result","tool_use_id":"id","content":"done"}]}],"max_tokens":1,"stream":true,"thinking":{"type":"disabled"},"speed":"fast","output_config":{}})");
}

// A JSON error body supplies its own message after the "API Error: " prefix. A body that is not
// such a record, like the HTML page, falls back to the status code and its reason phrase.
TEST(Anthropic, RefusalsAndMissingKeys) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    const char* error;
  };
  const Row rows[] = {
      {"401", 401, ai::testing::error_body_fixture("anthropic-401-authentication-error.json"), "API Error: invalid x-api-key"},
      {"404", 404, ai::testing::error_body_fixture("anthropic-404-not-found.docs-example.json"),
       "API Error: The requested resource could not be found."},
      {"529", 529, ai::testing::error_body_fixture("anthropic-529-overloaded.json"), "API Error: Overloaded"},
      {"an HTML page", 502, "<html>bad gateway</html>", "API Error: 502 Bad Gateway"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(refusal(ProviderKind::Anthropic, "claude-opus-4-5", row.status, row.body), row.error);
  }
  // Passing nullopt stands for a missing key. The call must fail with the settings hint, and the
  // empty method shows that no request was recorded.
  const Sent no_key = sent_request(ProviderKind::Anthropic, summary_request("claude-opus-4-5", "hi"), std::nullopt);
  EXPECT_EQ(no_key.error, "provide your Anthropic API key in the settings to continue");
  EXPECT_TRUE(no_key.request.method.empty()) << "nothing may be sent without a key";
}

TEST(Anthropic, StreamEvents) {
  struct Row {
    const char* name;
    std::string payload;
    // An empty list means that the payload is accepted and produces no event, which is not the
    // same as an error event.
    std::vector<std::string> events;
  };
  // The finished count adds input and output tokens, so 25 and 1 give 26, and a sum of zero gives
  // no event. Tags inside a block may be names or indexes, but the event's own tag must be a name.
  // Errors reported in the stream are passed on bare when they carry a type, and otherwise get the
  // prefix "API error: ", with a small e unlike that of the refusals.
  const Row rows[] = {
      {"start: usage only", R"({"type":"message_start","message":{"type":"message","content":[],"usage":{"input_tokens":25,"output_tokens":1}}})",
       {"finished 26"}},
      {"start: texts joined, no usage", R"({"type":"message_start","message":{"type":"message","content":[{"type":"text","text":"A"},{"type":"thinking","thinking":"x","signature":""},{"type":"text","text":"B"}]}})",
       {"text \"AB\""}},
      {"start: zero tokens, no text", R"({"type":"message_start","message":{"type":"message","content":[],"usage":{"input_tokens":0}}})", {}},
      {"start: stop reason in another case", R"({"type":"message_start","message":{"type":"message","content":[],"stop_reason":"End_turn"}})",
       {"error \"API error: Invalid response format\""}},
      {"empty text block", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"","citations":[]}})", {"text \"\""}},
      {"type after the other keys", R"({"index":0,"delta":{"text":"hi","type":"text_delta"},"type":"content_block_delta"})", {"text \"hi\""}},
      {"block tag by index", R"({"type":"content_block_start","index":0,"content_block":{"type":0,"text":"z"}})", {"text \"z\""}},
      {"block tag out of range", R"({"type":"content_block_start","index":0,"content_block":{"type":7,"text":"z"}})",
       {"error \"API error: Invalid response format\""}},
      {"block as an array", R"({"type":"content_block_start","index":0,"content_block":["text","arr"]})", {"text \"arr\""}},
      {"a server tool's result block", R"({"type":"content_block_start","index":1,"content_block":{"type":"web_search_tool_result","tool_use_id":"x","content":[]}})",
       {"error \"API error: Invalid response format\""}},
      {"tool use", R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t","name":"n","input":null}})", {}},
      {"tool use without input", R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t","name":"n"}})",
       {"error \"API error: Invalid response format\""}},
      {"server tool use without input", R"({"type":"content_block_start","index":1,"content_block":{"type":"server_tool_use","id":"t","name":"text_editor_code_execution"}})", {}},
      {"thinking and json deltas", R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"hm"}})", {}},
      {"citation with a null title", R"({"type":"content_block_delta","index":0,"delta":{"type":"citations_delta","citation":{"type":"web_search_result_location","cited_text":"c","url":"u","title":null,"encrypted_index":"e"}}})",
       {"error \"API error: Invalid response format\""}},
      {"page citation at the u32 limit", R"({"type":"content_block_delta","index":0,"delta":{"type":"citations_delta","citation":{"type":"page_location","cited_text":"c","document_index":4294967295,"start_page_number":1,"end_page_number":2}}})", {}},
      {"delta without index", R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"x"}})",
       {"error \"API error: Invalid response format\""}},
      {"text twice", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a","text":"b"}})",
       {"error \"API error: Invalid response format\""}},
      {"message delta with output tokens", R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":15}})",
       {"finished 15"}},
      {"message delta with empty usage", R"({"type":"message_delta","delta":{},"usage":{}})", {}},
      {"container without id", R"({"type":"message_delta","delta":{"container":{"expires_at":"t"}},"usage":{}})",
       {"error \"API error: Invalid response format\""}},
      {"ping with extra keys", R"({"type":"ping","extra":[1,2]})", {}},
      {"stop", R"({"type":"message_stop"})", {}},
      {"error event", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", {"error \"Overloaded\""}},
      {"error event without message", R"({"type":"error","error":{"type":"overloaded_error"}})",
       {"error \"API error: Invalid response format\""}},
      {"error event without type: the error payload", R"({"type":"error","error":{"message":"Overloaded"}})", {"error \"API error: Overloaded\""}},
      {"event tag by index at the top", R"({"type":6})", {"error \"API error: Invalid response format\""}},
      {"two JSON values", R"({"type":"ping"}{"type":"ping"})", {"error \"API error: Invalid response format\""}},
      {"done", "[DONE]", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The three lines form one server-sent event, closed by the blank line. The event name x
    // matches no known kind, which shows that the type inside the payload decides how it is
    // decoded.
    EXPECT_EQ(decode_lines(anthropic::language_model::response::anthropic_response_stream, {"event: x", "data: " + row.payload, ""}),
              row.events);
  }
}

}  // namespace
}  // namespace ai::provider::anthropic_test

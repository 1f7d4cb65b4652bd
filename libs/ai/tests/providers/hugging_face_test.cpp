// The Hugging Face Responses dialect: the request (newest message only), its headers, refusals
// in the string form, and the decoding of events.

#include <gtest/gtest.h>

#include "ai/provider/hugging_face/language_model/responses_api/response/response_stream.h"
#include "ai/provider/hugging_face/language_model/responses_api/xrequest.h"
#include "provider_support.h"
#include "xjson/codec.h"

namespace ai::provider::hugging_face_test {
namespace {

using namespace testing;
namespace xrequest = hugging_face::language_model::responses_api::xrequest;

TEST(HuggingFace, PostsTheResponsesRequestWithItsHeaders) {
  const Sent sent = sent_request(ProviderKind::HuggingFace, full_request("meta-llama/Llama-3.1-8B-Instruct"));
  EXPECT_EQ(sent.error, "<a stream>");
  EXPECT_EQ(sent.request.target, "/v1/responses");
  EXPECT_EQ(sent.request.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.request.header("Authorization"), "Bearer " + std::string(kKey));
  EXPECT_EQ(sent.request.body, request_fixture("hugging-face-summary.json"));
}

TEST(HuggingFace, RequestBodies) {
  auto with = [](LanguageRequest r, auto change) {
    change(r);
    return r;
  };
  struct Row {
    const char* name;
    LanguageRequest request;
    const char* body;
  };
  Row rows[] = {
      {"summary; tools always written, as null", summary_request("M", "T"),
       R"({"model":"M","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"T"}],"status":null}],"stream":true,"tools":null})"},
      {"only the newest message; scaled temperature, floored limit", with(summary_request("M", "first"), [](LanguageRequest& r) {
         r.messages.emplace_back(UserMessage{RequestContent(SharedString::from_static("second"))});
         r.messages.emplace_back(AssistantMessage{RequestContent(SharedString::from_static("third")), SharedString::from_static("r1")});
         r.temperature = 1.4;
         r.max_tokens = -5;
         r.top_p = 1.5;
       }),
       R"({"model":"M","input":[{"type":"message","role":"assistant","content":[{"type":"input_text","text":"third"}],"status":null}],"stream":true,"temperature":2.0,"top_p":1.5,"max_output_tokens":0,"tools":null})"},
      {"no messages; a system prompt after stream", with(summary_request("M", "x"), [](LanguageRequest& r) {
         r.messages.clear();
         r.instructions = SharedString::from_static("S");
         r.temperature = -0.2;
       }),
       R"({"model":"M","input":[],"stream":true,"temperature":0.0,"instructions":"S","tools":null})"},
      {"an image with its own media type", with(summary_request("M", "x"), [](LanguageRequest& r) {
         r.messages = {UserMessage{RequestContent(std::vector<ContentPart>{ContentPart(Base64File{SharedString::from_static("UklGRiQAAABXRUJQVlA4")})})}};
       }),
       R"({"model":"M","input":[{"type":"message","role":"user","content":[{"type":"input_image","detail":"auto","image_url":"data:image/webp;base64,UklGRiQAAABXRUJQVlA4"}],"status":null}],"stream":true,"tools":null})"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(xjson::encode(xrequest::request_from_language_request(std::move(row.request))), row.body);
  }
}

TEST(HuggingFace, RefusalsAndMissingKeys) {
  EXPECT_EQ(refusal(ProviderKind::HuggingFace, "m", 401, R"({"error":"Invalid credentials in Authorization header"})"),
            "API error: Invalid credentials in Authorization header");
  EXPECT_EQ(refusal(ProviderKind::HuggingFace, "m", 401, R"({"error":{"message":"m"}})"), "API error: 401 Unauthorized");
  const Sent no_key = sent_request(ProviderKind::HuggingFace, summary_request("m", "hi"), std::nullopt);
  EXPECT_EQ(no_key.error, "Provide your Hugging Face API key in settings to continue");
  EXPECT_TRUE(no_key.request.method.empty());
}

TEST(HuggingFace, StreamEvents) {
  struct Row {
    const char* name;
    std::string payload;
    std::vector<std::string> events;
  };
  const std::string invalid = "error \"API error: Invalid response format\"";
  const std::string completed = R"({"type":"response.completed","response":{"id":"r","model":"m","created_at":1,"output":[])";
  const Row rows[] = {
      {"created", R"({"type":"response.created","response":{"id":"R","created_at":1,"model":"m"},"sequence_number":0})", {"id \"R\""}},
      {"created without created_at", R"({"type":"response.created","response":{"id":"R","model":"m"}})", {invalid}},
      {"text delta, type last", R"({"item_id":"i","output_index":0,"content_index":0,"delta":"T","type":"response.output_text.delta"})", {"text \"T\""}},
      {"output index as text", R"({"type":"response.output_text.delta","item_id":"i","output_index":"0","content_index":0,"delta":"T"})", {invalid}},
      {"negative output index", R"({"type":"response.output_text.delta","item_id":"i","output_index":-1,"content_index":0,"delta":"T"})", {"text \"T\""}},
      {"reasoning text", R"({"type":"response.reasoning_text.delta","item_id":"i","output_index":0,"content_index":0,"delta":"hm"})", {}},
      {"an unknown kind, whatever it holds", R"({"type":"response.output_text.done","text":5})", {}},
      {"the service's error kind", R"({"type":"error","message":"m"})", {}},
      {"a numeric type", R"({"type":3})", {invalid}},
      {"no type", "{}", {invalid}},
      {"type twice", R"({"type":"response.failed","type":"response.failed"})", {invalid}},
      {"failed, its response not read", R"({"type":"response.failed","response":{"bad":true}})",
       {"error \"HuggingFace Responses API stream failed\""}},
      {"in progress by position", R"(["response.in_progress",7])", {}},
      {"in progress, too short: then read as the error payload's array form", R"(["response.in_progress"])",
       {"error \"API error: response.in_progress\""}},
      {"item added by index", R"({"type":"response.output_item.added","output_index":0,"item":{"type":1,"id":"x","server_label":"s"}})", {}},
      {"item of an unknown kind", R"({"type":"response.output_item.done","output_index":0,"item":{"type":"web_search_call","id":"x"}})", {invalid}},
      {"completed with usage", completed + R"(,"error":null,"usage":{"input_tokens":3,"output_tokens":4,"total_tokens":7}}})", {"finished 7"}},
      {"completed with an error message", completed + R"(,"error":{"code":"x","message":"M"}}})", {"error \"M\""}},
      {"completed with an error string", completed + R"(,"error":"boom"}})", {"error \"unknown error from HuggingFace Responses API\""}},
      {"completed with neither", completed + "}}", {}},
      {"a total past the signed range", completed + R"(,"usage":{"input_tokens":0,"output_tokens":0,"total_tokens":9223372036854775808}}})", {}},
      {"an output entry of an unknown kind", R"({"type":"response.completed","response":{"id":"r","model":"m","created_at":1,"output":[{"type":"web_search_call","id":"w"}],"usage":{"input_tokens":1,"output_tokens":1,"total_tokens":2}}})",
       {invalid}},
      {"a string error payload", R"({"error":"overloaded"})", {"error \"API error: overloaded\""}},
      {"an object error payload", R"({"error":{"message":"m"}})", {invalid}},
      {"two values", R"({"type":"x"}{"type":"y"})", {invalid}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_lines(hugging_face::language_model::responses_api::response::hugging_face_response_stream,
                           {"event: x", "data: " + row.payload}),
              row.events);
  }
}

}  // namespace
}  // namespace ai::provider::hugging_face_test

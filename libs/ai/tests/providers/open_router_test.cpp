// The OpenRouter dialect: the chat-completions request, its headers, refusals, and the chunk
// decoding.

#include <gtest/gtest.h>

#include "ai/provider/open_router/language_model/response/response_stream.h"
#include "ai/provider/open_router/language_model/xrequest.h"
#include "provider_support.h"
#include "xjson/codec.h"

namespace ai::provider::open_router_test {
namespace {

using namespace testing;
namespace xrequest = open_router::language_model::xrequest;

TEST(OpenRouter, PostsTheChatRequestWithItsHeaders) {
  const Sent sent = sent_request(ProviderKind::OpenRouter, full_request("openai/gpt-4o"));
  EXPECT_EQ(sent.error, "<a stream>");
  EXPECT_EQ(sent.request.target, "/api/v1/chat/completions");
  EXPECT_EQ(sent.request.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.request.header("Authorization"), "Bearer " + std::string(kKey));
  EXPECT_EQ(sent.request.body, request_fixture("open-router-summary.json"));
}

TEST(OpenRouter, RequestBodies) {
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
      {"summary: a temperature of 0 all the same", summary_request("m", "hi"),
       R"({"model":"m","messages":[{"role":"user","content":"hi"}],"stream":true,"temperature":0.0,"usage":{"include":false}})"},
      {"assistant turns, empty turns, unused options", with(summary_request("m", "hi"), [](LanguageRequest& r) {
         r.messages.emplace_back(AssistantMessage{RequestContent(SharedString::from_static("ok")), SharedString::from_static("id")});
         r.messages.emplace_back(UserMessage{RequestContent(SharedString())});
         r.temperature = 1.5;
         r.max_tokens = -5;
         r.instructions = SharedString::from_static("S");
         r.top_p = 0.5;
       }),
       R"({"model":"m","messages":[{"role":"user","content":"hi"},{"role":"assistant","content":"ok"}],"stream":true,"max_tokens":0,"temperature":1.5,"usage":{"include":false}})"},
      {"an image with an empty text is sent whole", with(summary_request("m", "hi"), [](LanguageRequest& r) {
         r.messages = {UserMessage{RequestContent(std::vector<ContentPart>{ContentPart(Base64File{SharedString::from_static("AAAA")}),
                                                                          ContentPart(SharedString())})}};
       }),
       R"({"model":"m","messages":[{"role":"user","content":[{"type":"image_url","image_url":"AAAA"},{"type":"text","text":""}]}],"stream":true,"temperature":0.0,"usage":{"include":false}})"},
      {"every turn empty", with(summary_request("m", ""), [](LanguageRequest&) {}),
       R"({"model":"m","messages":[],"stream":true,"temperature":0.0,"usage":{"include":false}})"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(xjson::encode(xrequest::request_from_language_request(std::move(row.request))), row.body);
  }
}

TEST(OpenRouter, RefusalsAndMissingKeys) {
  EXPECT_EQ(refusal(ProviderKind::OpenRouter, "m", 402, R"({"error":{"message":"Insufficient credits","code":402}})"),
            "API error: Insufficient credits");
  EXPECT_EQ(refusal(ProviderKind::OpenRouter, "m", 401, R"({"error":"No auth"})"), "API error: 401 Unauthorized");
  const Sent no_key = sent_request(ProviderKind::OpenRouter, summary_request("m", "hi"), std::nullopt);
  EXPECT_EQ(no_key.error, "provide your Open Router API key in the settings to continue");
  EXPECT_TRUE(no_key.request.method.empty());
}

TEST(OpenRouter, ChunkEvents) {
  struct Row {
    const char* name;
    std::string payload;
    std::vector<std::string> events;
  };
  const std::string invalid = "error \"API error: Invalid response format\"";
  const Row rows[] = {
      {"text", R"({"created":1,"model":"m","choices":[{"index":0,"delta":{"role":"assistant","content":"Hi"}}]})", {"text \"Hi\""}},
      {"no choices", R"({"created":1,"model":"m","choices":[]})", {"empty"}},
      {"the last choice", R"({"created":1,"model":"m","choices":[{"index":0,"delta":{"content":"A"}},{"index":1,"delta":{"content":"B"}}]})",
       {"text \"B\""}},
      {"usage with text", R"({"created":1,"model":"m","choices":[{"index":0,"delta":{"content":"end"}}],"usage":{"prompt_tokens":3,"completion_tokens":9,"total_tokens":12}})",
       {"finished 12 text \"end\""}},
      {"null usage", R"({"created":1,"model":"m","choices":[{"index":0,"delta":{"content":"x"}}],"usage":null})", {"text \"x\""}},
      {"reasoning only", R"({"created":1,"model":"m","choices":[{"index":0,"delta":{"content":null,"reasoning":"hm"}}]})", {"empty"}},
      {"no created", R"({"model":"m","choices":[]})", {invalid}},
      {"created past 32 bits", R"({"created":4294967296,"model":"m","choices":[]})", {invalid}},
      {"a role outside the four", R"({"created":1,"model":"m","choices":[{"index":0,"delta":{"role":"developer"}}]})", {invalid}},
      {"an in-band error", R"({"error":{"message":"Rate limited","code":429}})", {"error \"API error: Rate limited\""}},
      {"done", "[DONE]", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_lines(open_router::language_model::response::open_router_response_stream, {": OPENROUTER PROCESSING", "data: " + row.payload}),
              row.events);
  }
}

TEST(OpenRouter, ALineThatIsNotUtf8IsReportedAndReadingGoesOn) {
  EXPECT_EQ(decode_lines(open_router::language_model::response::open_router_response_stream,
                         {"data: \xff\xfe", R"(data: {"created":1,"model":"m","choices":[{"index":0,"delta":{"content":"ok"}}]})"}),
            (std::vector<std::string>{"error \"Unexpected error\"", "text \"ok\""}));
}

}  // namespace
}  // namespace ai::provider::open_router_test

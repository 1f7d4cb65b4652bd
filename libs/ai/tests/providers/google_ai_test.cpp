// The Google AI dialect: the request body and headers, refusals with Google's error record, and
// the decoding of streamed replies.

#include <gtest/gtest.h>

#include "ai/provider/google_ai/language_model/response/response_stream.h"
#include "ai/provider/google_ai/language_model/xrequest.h"
#include "provider_support.h"
#include "xjson/codec.h"

namespace ai::provider::google_ai_test {
namespace {

using namespace testing;
namespace xrequest = google_ai::language_model::xrequest;

std::string body_of(LanguageRequest request) {
  xstd::Result<xrequest::Request> built = xrequest::request_from_language_request(std::move(request));
  return built ? xjson::encode(*built) : "error: " + built.error().message();
}

TEST(GoogleAi, PostsTheGenerateRequestWithItsHeaders) {
  const Sent sent = sent_request(ProviderKind::GoogleAi, full_request("gemini-2.5-flash"));
  EXPECT_EQ(sent.error, "<a stream>");
  EXPECT_EQ(sent.request.target, "/models/gemini-2.5-flash:streamGenerateContent?alt=sse");
  EXPECT_EQ(sent.request.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.request.header("x-goog-api-key"), std::string(kKey));
  EXPECT_FALSE(sent.request.header("Authorization").has_value());
  EXPECT_EQ(sent.request.body, request_fixture("google-ai-summary.json"));
}

TEST(GoogleAi, RequestBodies) {
  auto with = [](LanguageRequest r, auto change) {
    change(r);
    return r;
  };
  const LanguageRequest hi = summary_request("gemini-2.5-flash", "T");
  struct Row {
    const char* name;
    LanguageRequest request;
    const char* body;
  };
  Row rows[] = {
      {"summary: every option absent", hi,
       R"({"model":"gemini-2.5-flash","contents":[{"parts":[{"text":"T"}],"role":"user"}],"generationConfig":{"responseModalities":["TEXT"]},"tools":[]})"},
      {"effort and unscaled temperature", with(hi, [](LanguageRequest& r) {
         r.reasoning_effort = ReasoningEffort::Medium;
         r.temperature = 0.5;
         r.web_search = false;
       }),
       R"({"model":"gemini-2.5-flash","contents":[{"parts":[{"text":"T"}],"role":"user"}],"generationConfig":{"responseModalities":["TEXT"],"temperature":0.5,"thinkingConfig":{"thinkingBudget":10000}},"tools":[]})"},
      {"image model", summary_request("gemini-2.5-flash-image", "T"),
       R"({"model":"gemini-2.5-flash-image","contents":[{"parts":[{"text":"T"}],"role":"user"}],"generationConfig":{"responseModalities":["TEXT","IMAGE"]},"tools":[]})"},
      {"gemma: the prompt opens the first user turn", with(summary_request("gemma-3-27b-it", "Q"), [](LanguageRequest& r) {
         r.instructions = SharedString::from_static("S");
         r.messages.insert(r.messages.begin(), AssistantMessage{RequestContent(SharedString::from_static("A")), SharedString::from_static("id")});
       }),
       R"({"model":"gemma-3-27b-it","contents":[{"parts":[{"text":"A"}],"role":"model"},{"parts":[{"text":"S\n\n"},{"text":"Q"}],"role":"user"}],"generationConfig":{"responseModalities":["TEXT"]},"tools":[]})"},
      {"gemma without a user turn", with(summary_request("gemma-3-1b-it", "x"), [](LanguageRequest& r) {
         r.instructions = SharedString::from_static("S");
         r.messages = {AssistantMessage{RequestContent(SharedString::from_static("A")), std::nullopt}};
       }),
       R"({"model":"gemma-3-1b-it","contents":[{"parts":[{"text":"S\n\n"}],"role":"user"},{"parts":[{"text":"A"}],"role":"model"}],"generationConfig":{"responseModalities":["TEXT"]},"tools":[]})"},
      {"an image and a text, the image with its own type", with(hi, [](LanguageRequest& r) {
         r.messages = {UserMessage{RequestContent(std::vector<ContentPart>{ContentPart(Base64File{SharedString::from_static("R0lGODlhAQABAAAAACw=")}),
                                                                          ContentPart(SharedString::from_static("what?")), ContentPart(Link{})})}};
       }),
       R"({"model":"gemini-2.5-flash","contents":[{"parts":[{"inlineData":{"mimeType":"image/gif","data":"R0lGODlhAQABAAAAACw="},"thoughtSignature":"skip_thought_signature_validator"},{"text":"what?"}],"role":"user"}],"generationConfig":{"responseModalities":["TEXT"]},"tools":[]})"},
      {"a list with nothing to send is still sent", with(hi, [](LanguageRequest& r) {
         r.messages = {UserMessage{RequestContent(std::vector<ContentPart>{ContentPart(Link{})})}};
       }),
       R"({"model":"gemini-2.5-flash","contents":[{"parts":[],"role":"user"}],"generationConfig":{"responseModalities":["TEXT"]},"tools":[]})"},
      {"a model in another case", summary_request("Gemini-2.5-flash", "T"), "error: Matching variant not found"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(body_of(std::move(row.request)), row.body);
  }
}

TEST(GoogleAi, WireFormsOfTheRecordsTheBuilderNeverFills) {
  xrequest::Request request;
  request.model = "m";
  request.generation_config = xrequest::GenerationConfig{};
  request.generation_config->seed = -3;
  request.generation_config->thinking_config = xrequest::ThinkingConfig{std::nullopt, std::nullopt, xrequest::ThinkingLevel::Minimal};
  request.safety_settings = {{xrequest::HarmCategory::CivicIntegrity, xrequest::HarmBlockThreshold::Off}};
  xrequest::Tool code;
  code.kind = xrequest::Tool::Kind::CodeExecution;
  request.tools = {code};
  request.tool_config = xrequest::ToolConfig{{xrequest::FunctionCallingMode::Validated, std::nullopt}, xrequest::RetrievalConfig{}};
  EXPECT_EQ(xjson::encode(request),
            R"({"model":"m","contents":[],"generationConfig":{"seed":-3,"thinkingConfig":{"thinkingLevel":"minimal"}},)"
            R"("safetySettings":[{"category":"HARM_CATEGORY_CIVIC_INTEGRITY","threshold":"OFF"}],"tools":[{"codeExecution":{}}],)"
            R"("toolConfig":{"functionCallingConfig":{"mode":"VALIDATED"},"retrievalConfig":{}}})");
}

TEST(GoogleAi, RefusalsAndFailuresBeforeSending) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    const char* error;
  };
  const Row rows[] = {
      {"400, invalid key", 400, ai::testing::error_body_fixture("gemini-400-api-key-invalid.json"),
       "API key not valid. Please pass a valid API key."},
      {"404, unknown model", 404, ai::testing::error_body_fixture("gemini-404-unknown-model.json"), nullptr},
      {"429 with retry info", 429, ai::testing::error_body_fixture("gemini-429-retry-info.json"),
       "You exceeded your current quota, please check your plan."},
      {"503 with an HTML page", 503, "<html>busy</html>", "response error, status=503 Service Unavailable"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string error = refusal(ProviderKind::GoogleAi, "gemini-2.5-pro", row.status, row.body);
    if (row.error != nullptr) {
      EXPECT_EQ(error, row.error);
    } else {
      EXPECT_TRUE(error.starts_with("models/")) << error;  // Google's own message, whatever it says
    }
  }
  const Sent no_key = sent_request(ProviderKind::GoogleAi, summary_request("no-such-model", "hi"), std::nullopt);
  EXPECT_EQ(no_key.error, "Provide your Google AI API key in settings to continue");
  const Sent bad_model = sent_request(ProviderKind::GoogleAi, summary_request("GEMINI-2.5-PRO", "hi"));
  EXPECT_EQ(bad_model.error, "Matching variant not found");
  EXPECT_TRUE(no_key.request.method.empty() && bad_model.request.method.empty()) << "nothing may be sent";
}

TEST(GoogleAi, StreamEvents) {
  struct Row {
    const char* name;
    std::string line;
    std::vector<std::string> events;
  };
  const std::string invalid = "error \"Unexpected error: Invalid response format\"";
  const Row rows[] = {
      {"one text part", R"(data: {"candidates":[{"content":{"role":"model","parts":[{"text":"T"}]}}]})", {"text \"T\""}},
      {"two text parts: every part, in order", R"(data: {"candidates":[{"content":{"role":"model","parts":[{"text":"A"},{"text":"B"}]}}]})",
       {"text \"AB\""}},
      {"two candidates", R"(data: {"candidates":[{"content":{"role":"model","parts":[{"text":"A"}]}},{"content":{"role":"model","parts":[{"text":"B"}]}}]})",
       {"text \"AB\""}},
      {"text and usage", R"(data: {"candidates":[{"content":{"role":"model","parts":[{"text":"T"}]}}],"usageMetadata":{"totalTokenCount":42}})",
       {"finished 42 text \"T\""}},
      {"usage without a total", R"(data: {"candidates":[{"content":{"role":"model","parts":[{"text":"T"}]}}],"usageMetadata":{"promptTokenCount":4}})",
       {"text \"T\""}},
      {"a function call only", R"(data: {"candidates":[{"content":{"role":"model","parts":[{"functionCall":{"name":"f","args":{"b":1,"a":2}}}]}}]})",
       {"parts []"}},
      {"content without parts", R"(data: {"candidates":[{"content":{"role":"model"}}]})", {"parts []"}},
      {"no content", R"(data: {"candidates":[{"index":0,"finishReason":"SAFETY"}]})", {"empty"}},
      {"an image, its type dropped", R"(data: {"candidates":[{"content":{"role":"model","parts":[{"inlineData":{"mimeType":"image/jpeg","data":"D"}}]}}]})",
       {"image \"D\""}},
      {"text beside an image", R"(data: {"candidates":[{"content":{"role":"model","parts":[{"text":"see"},{"inlineData":{"mimeType":"image/png","data":"D"}}]}}]})",
       {"parts [text \"see\", image \"D\"]"}},
      {"thought text is text", R"(data: {"candidates":[{"content":{"role":"model","parts":[{"text":"hm","thought":true}]}}]})", {"text \"hm\""}},
      {"thought flag alone", R"(data: {"candidates":[{"content":{"role":"model","parts":[{"thought":true}]}}]})", {invalid}},
      {"a text that is a number", R"(data: {"candidates":[{"content":{"role":"model","parts":[{"text":5}]}}]})", {invalid}},
      {"inline data without data", R"(data: {"candidates":[{"content":{"role":"model","parts":[{"inlineData":{"mimeType":"x"}}]}}]})", {invalid}},
      {"role assistant", R"(data: {"candidates":[{"content":{"role":"assistant","parts":[]}}]})", {invalid}},
      {"parts without role", R"(data: {"candidates":[{"content":{"parts":[]}}]})", {invalid}},
      {"parts null", R"(data: {"candidates":[{"content":{"role":"model","parts":null}}]})", {invalid}},
      {"citation metadata without sources", R"(data: {"candidates":[{"citationMetadata":{}}]})", {invalid}},
      {"a web chunk without uri", R"(data: {"candidates":[{"groundingMetadata":{"groundingChunks":[{"web":{"title":"t"}}]}}]})", {invalid}},
      {"a single confidence score", R"(data: {"candidates":[{"groundingMetadata":{"groundingSupports":[{"confidenceScore":0.9}]}}]})", {invalid}},
      {"a list of confidence scores", R"(data: {"candidates":[{"groundingMetadata":{"groundingSupports":[{"confidenceScore":[0.9]}]}}]})", {"empty"}},
      {"a negative index", R"(data: {"candidates":[{"index":-1}]})", {invalid}},
      {"category twice", R"(data: {"promptFeedback":{"safetyRatings":[{"category":"a","category":"a"}]}})", {invalid}},
      {"the largest total", R"(data: {"usageMetadata":{"totalTokenCount":18446744073709551615}})", {"empty"}},
      {"a total past 64 bits", R"(data: {"usageMetadata":{"totalTokenCount":18446744073709551616}})", {invalid}},
      {"an empty object", "data: {}", {"empty"}},
      {"an error object decodes as an empty response", R"(data: {"error":{"code":500,"message":"m"}})", {"empty"}},
      {"[DONE] is no marker here", "data: [DONE]", {invalid}},
      {"no space after the colon", R"(data:{"candidates":[]})", {}},
      {"an event line", "event: message", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_lines(google_ai::language_model::response::google_ai_response_stream, {row.line, ""}), row.events);
  }
}

TEST(GoogleAi, AReadFailureIsReportedAndTheStreamEnds) {
  LanguageStream stream = google_ai::language_model::response::google_ai_response_stream(ai::testing::chunked_body(
      {"data: {\"candidates\":[]}\ndata: {\"candid"}, xstd::make_error("connection reset")));
  EXPECT_EQ(ai::testing::drain(stream), (std::vector<std::string>{"other", "error:Unexpected error from server"}));
}

}  // namespace
}  // namespace ai::provider::google_ai_test

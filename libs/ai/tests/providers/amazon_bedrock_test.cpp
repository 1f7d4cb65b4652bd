// The Amazon Bedrock dialect: the Converse request, its URL and headers, refusals, and the
// decoding of both reply framings ("data: " lines and the binary event stream with its CRCs).

#include <gtest/gtest.h>

#include "ai/provider/amazon_bedrock/language_model/response/response_stream.h"
#include "ai/provider/amazon_bedrock/language_model/xrequest.h"
#include "provider_support.h"
#include "xjson/codec.h"

namespace ai::provider::amazon_bedrock_test {
namespace {

using namespace testing;
namespace xrequest = amazon_bedrock::language_model::xrequest;
namespace response = amazon_bedrock::language_model::response;

// Checks both directions of the dialect by comparing exact text. Requests are either sent through
// the provider entry, which shows target, headers and body, or encoded directly by this helper
// when only the body matters. Replies are replayed as bytes through the line decoder or the binary
// frame decoder, and each event is compared as a short string such as text "Hi". Binary frames are
// built with the library's own encoder and then damaged on purpose, so a fixed checksum value at
// the end ties both sides to something outside the library.
std::string body_of(LanguageRequest request) {
  return xjson::encode(xrequest::request_from_language_request(std::move(request)));
}

TEST(AmazonBedrock, PostsTheConverseRequestWithItsHeaders) {
  const Sent sent = sent_request(ProviderKind::AmazonBedrock, full_request("us.amazon.nova-pro-v1:0"));
  // This marker in the error slot means that the request was accepted and gave a stream.
  EXPECT_EQ(sent.error, "<a stream>");
  // The model id becomes a path segment, so its colon is escaped as %3A while dots and hyphens
  // stay as they are.
  EXPECT_EQ(sent.request.target, "/model/us.amazon.nova-pro-v1%3A0/converse-stream");
  EXPECT_EQ(sent.request.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.request.header("Accept"), "application/json");
  EXPECT_EQ(sent.request.header("Authorization"), "Bearer " + std::string(kKey));
  // Compared as text, so the order of members and the number format count as well as the values.
  EXPECT_EQ(sent.request.body, request_fixture("amazon-bedrock-summary.json"));
}

TEST(AmazonBedrock, RequestBodies) {
  // Takes the request by value, changes it and hands it back, so a row can adjust a base request
  // inside the initializer.
  auto with = [](LanguageRequest r, auto change) {
    change(r);
    return r;
  };
  struct Row {
    const char* name;
    LanguageRequest request;
    const char* body;
  };
  // Not const, because the loop moves each request out of its row.
  Row rows[] = {
      {"the table's cap", summary_request("anthropic.claude-opus-4-6-v1", "hi"),
       R"({"modelId":"anthropic.claude-opus-4-6-v1","messages":[{"role":"user","content":[{"text":"hi"}]}],"inferenceConfig":{"maxTokens":128000}})"},
      {"an unlisted model, a larger request, clamps", with(summary_request("x.unknown", "hi"), [](LanguageRequest& r) {
         // Above the 4096 that an unlisted model is allowed, so 4096 is sent. The listed model in
         // the row before gets its own 128000.
         r.max_tokens = 500000;
         // Temperature and top_p are pulled to the nearest end of 0 to 1: 1.7 becomes 1.0 and -0.2
         // becomes 0.0.
         r.temperature = 1.7;
         r.top_p = -0.2;
         // Neither top_k nor the reasoning effort set next leaves a trace in the expected body.
         r.top_k = 3;
         r.reasoning_effort = ReasoningEffort::High;
       }),
       R"({"modelId":"x.unknown","messages":[{"role":"user","content":[{"text":"hi"}]}],"inferenceConfig":{"maxTokens":4096,"temperature":1.0,"topP":0.0}})"},
      {"a negative limit as given, an empty system prompt", with(summary_request("us.deepseek.r1-v1:0", "hi"), [](LanguageRequest& r) {
         // The cap only lowers a value, so -1, being below it, goes out unchanged.
         r.max_tokens = -1;
         // Instructions that are set but empty still produce a system entry with an empty text.
         // The rows that leave them unset have no system member at all.
         r.instructions = SharedString();
       }),
       R"({"modelId":"us.deepseek.r1-v1:0","messages":[{"role":"user","content":[{"text":"hi"}]}],"system":[{"text":""}],"inferenceConfig":{"maxTokens":-1}})"},
      {"texts only: an image-only turn is left out, an empty assistant text is kept",
       with(summary_request("m", "hi"), [](LanguageRequest& r) {
         // Three turns go in and two come out. The first user turn holds only an image, so nothing
         // of it is left and the turn is dropped. The assistant's text is empty but still text, so
         // it stays, though its id is not sent. The last turn loses the image between "a" and "b"
         // and keeps their order.
         r.messages = {UserMessage{RequestContent(std::vector<ContentPart>{ContentPart(Base64File{SharedString::from_static("AA==")})})},
                       AssistantMessage{RequestContent(SharedString()), SharedString::from_static("id")},
                       UserMessage{RequestContent(std::vector<ContentPart>{ContentPart(SharedString::from_static("a")),
                                                                           ContentPart(Base64File{}), ContentPart(SharedString::from_static("b"))})}};
       }),
       R"({"modelId":"m","messages":[{"role":"assistant","content":[{"text":""}]},{"role":"user","content":[{"text":"a"},{"text":"b"}]}],"inferenceConfig":{"maxTokens":4096}})"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(body_of(std::move(row.request)), row.body);
  }
}

TEST(AmazonBedrock, WireFormsOfTheBlocksTheBuilderNeverMakes) {
  // The blocks are filled in by hand. Each sets both kind and the member that belongs to it, and
  // the encoded form carries just that member's key.
  xrequest::ContentBlock image;
  image.kind = xrequest::ContentBlock::Kind::Image;
  image.image = xrequest::ImageBlock{xrequest::ImageFormat::Webp, {"QUJD"}};
  xrequest::ContentBlock document;
  document.kind = xrequest::ContentBlock::Kind::Document;
  // The absent last field must leave no member in the JSON, not a null.
  document.document = xrequest::DocumentBlock{xrequest::DocumentFormat::Md, "notes", {"eA=="}, std::nullopt};
  xrequest::ContentBlock cache;
  cache.kind = xrequest::ContentBlock::Kind::CachePoint;
  cache.cache_point = xrequest::CachePoint{};
  xrequest::ContentBlock inner;
  inner.kind = xrequest::ContentBlock::Kind::ToolResult;
  inner.tool_result = xrequest::ToolResultBlock{"t2", {xrequest::ContentBlock::of_text("deep")}};
  xrequest::ContentBlock outer;
  outer.kind = xrequest::ContentBlock::Kind::ToolResult;
  // A tool result's content is again a list of blocks, so one result can sit inside another. This
  // checks that the encoder goes down through both levels and keeps the inner result ahead of the
  // cache point.
  outer.tool_result = xrequest::ToolResultBlock{"t1", {inner, cache}};
  EXPECT_EQ(xjson::encode(std::vector<xrequest::ContentBlock>{image, document, outer}),
            R"([{"image":{"format":"webp","source":{"bytes":"QUJD"}}},{"document":{"format":"md","name":"notes","source":{"bytes":"eA=="}}},)"
            R"({"toolResult":{"toolUseId":"t1","content":[{"toolResult":{"toolUseId":"t2","content":[{"text":"deep"}]}},{"cachePoint":{"type":"default"}}]}}])");
}

TEST(AmazonBedrock, RefusalsAndMissingKeys) {
  EXPECT_EQ(refusal(ProviderKind::AmazonBedrock, "m", 429, R"({"error":{"message":"Too many tokens"}})"), "API Error: Too many tokens");
  // The message is at the top level here, not inside an error object, so it is not picked up and
  // the status text is used.
  EXPECT_EQ(refusal(ProviderKind::AmazonBedrock, "m", 500, R"({"message":"boom"})"), "API Error: 500 Internal Server Error");
  const Sent no_key = sent_request(ProviderKind::AmazonBedrock, summary_request("m", "hi"), std::nullopt);
  EXPECT_EQ(no_key.error, "provide your Amazon Bedrock API key in the settings to continue");
  // An empty method shows that no request was captured: the missing key is reported before
  // anything is sent.
  EXPECT_TRUE(no_key.request.method.empty());
}

TEST(AmazonBedrock, LineEvents) {
  struct Row {
    const char* name;
    std::string payload;
    std::vector<std::string> events;
  };
  // Shared by the rows whose payload is not JSON or breaks the expected shape, such as a missing
  // index, a tool start without a name, or a negative token count.
  const std::string invalid = "error \"API error: Invalid response format\"";
  // An empty list means the payload was accepted but has nothing to report, which differs from the
  // invalid error. A null member counts as absent. When several members are present, a fixed order
  // of rules decides and not their place in the JSON: internalServerException is written second
  // and still wins over validationException, and an exception hides text in the same payload. Each
  // exception also has its own fallback when it carries no message.
  const Row rows[] = {
      {"text", R"({"contentBlockDelta":{"contentBlockIndex":0,"delta":{"text":"Hi"}}})", {"text \"Hi\""}},
      {"empty text", R"({"contentBlockDelta":{"contentBlockIndex":0,"delta":{"text":""}}})", {"text \"\""}},
      {"tool input and reasoning", R"({"contentBlockDelta":{"contentBlockIndex":0,"delta":{"toolUse":{"input":"{"},"reasoningContent":{"text":"r"}}}})", {}},
      {"no index", R"({"contentBlockDelta":{"delta":{"text":"Hi"}}})", {invalid}},
      {"null delta", R"({"contentBlockDelta":{"contentBlockIndex":0,"delta":null}})", {}},
      {"throttled, no message", R"({"throttlingException":{}})", {"error \"Bedrock throttling: Request throttled\""}},
      {"throttled", R"({"throttlingException":{"message":"slow down"}})", {"error \"Bedrock throttling: slow down\""}},
      {"throttling null", R"({"throttlingException":null})", {}},
      {"the first rule wins", R"({"validationException":{"message":"v"},"internalServerException":{}})",
       {"error \"Bedrock internal server error: Unknown error\""}},
      {"an error beats text", R"({"contentBlockDelta":{"contentBlockIndex":0,"delta":{"text":"x"}},"modelStreamErrorException":{"message":"m"}})",
       {"error \"Bedrock model stream error: m\""}},
      {"validation, no message", R"({"validationException":{}})", {"error \"Bedrock validation error: Validation error\""}},
      {"stop", R"({"messageStop":{"stopReason":"end_turn"}})", {}},
      {"a stop reason of another model", R"({"messageStop":{"stopReason":"refusal"}})", {invalid}},
      {"usage gives nothing", R"({"metadata":{"usage":{"inputTokens":12,"outputTokens":34}}})", {}},
      {"negative tokens", R"({"metadata":{"usage":{"inputTokens":-1}}})", {invalid}},
      {"tool start", R"({"messageStart":{"role":"assistant"},"contentBlockStart":{"contentBlockIndex":1,"start":{"toolUse":{"toolUseId":"t","name":"n"}}}})", {}},
      {"tool start without name", R"({"contentBlockStart":{"contentBlockIndex":1,"start":{"toolUse":{"toolUseId":"t"}}}})", {invalid}},
      {"an error object decodes as nothing", R"({"error":{"message":"m"}})", {}},
      {"not JSON", "oops", {invalid}},
      {"done", "[DONE]", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_lines(response::bedrock_line_stream, {"data: " + row.payload}), row.events);
  }
}

// Builds an intact frame. The event's name travels in a header, so the payload is only the inner
// object, without the outer contentBlockDelta key that a line payload has.
std::string event(std::string_view type, std::string_view payload) {
  return response::encode_frame({{":event-type", std::string(type)}, {":content-type", "application/json"}, {":message-type", "event"}},
                                payload);
}

// The cuts can fall anywhere, even inside a length or a checksum, so the decoder has to collect
// bytes across chunks before it can read a frame.
std::vector<std::string> binary_events(const std::string& body, unsigned seed) {
  return replay_in_memory([](http_client::AsyncBody b) { return response::bedrock_response_stream(std::move(b), "application/vnd.amazon.eventstream"); },
                          ai::testing::cut_randomly(body, seed));
}

TEST(AmazonBedrock, BinaryEventStream) {
  const std::string hello = event("contentBlockDelta", R"({"contentBlockIndex":0,"delta":{"text":"Hello"},"p":"abcd"})");
  const std::string world = event("contentBlockDelta", R"({"contentBlockIndex":0,"delta":{"text":" world"}})");
  const std::string stop = event("messageStop", R"({"stopReason":"end_turn"})");
  std::string bad_crc = hello;
  // The last four bytes are the checksum, so this position is 26 bytes before the end of the
  // payload. It is the first letter of "text", which becomes "Text": the JSON still parses, and
  // only the checksum can reveal the change.
  bad_crc[bad_crc.size() - 30] ^= 0x20;  // a payload byte: the frame's CRC no longer matches
  // With a damaged length there is no telling where the next frame starts, so decoding has to end.
  // After a bad payload the length still holds, and the decoder can step over that frame and go
  // on.
  std::string bad_prelude = world;
  bad_prelude[3] ^= 1;  // the total length: the prelude's CRC no longer matches
  const std::string throttled = response::encode_frame(
      {{":exception-type", "throttlingException"}, {":message-type", "exception"}}, R"({"message":"Too many requests"})");
  // This type has no wording of its own, so its raw name appears in the message, whereas
  // throttling gets the same text as in the line framing.
  const std::string unavailable = response::encode_frame(
      {{":exception-type", "serviceUnavailableException"}, {":message-type", "exception"}}, R"({"message":"busy"})");
  // An error frame carries its code and text in headers, and its payload is empty.
  const std::string failed = response::encode_frame({{":message-type", "error"}, {":error-code", "InternalFailure"}, {":error-message", "boom"}}, "");
  struct Row {
    const char* name;
    std::string body;
    std::vector<std::string> events;
  };
  // Twenty bytes cover the 12-byte prelude and a part of the headers, so the truncated row passes
  // the prelude check and then runs out of data. The exceptions row expects both errors, so one
  // exception does not end the stream. The wrong-shape row has valid checksums and fails only when
  // its JSON is decoded.
  const Row rows[] = {
      {"text frames", hello + world + stop, {"text \"Hello\"", "text \" world\""}},
      {"a corrupted frame is skipped", hello + bad_crc + world,
       {"text \"Hello\"", "error \"Bedrock event stream: message checksum mismatch\"", "text \" world\""}},
      {"a corrupted prelude ends the stream", hello + bad_prelude + stop,
       {"text \"Hello\"", "error \"Bedrock event stream: prelude checksum mismatch\""}},
      {"a truncated frame", hello + world.substr(0, 20), {"text \"Hello\"", "error \"Bedrock event stream: the body ended inside a frame\""}},
      {"exceptions", throttled + unavailable, {"error \"Bedrock throttling: Too many requests\"", "error \"Bedrock serviceUnavailableException: busy\""}},
      {"an error frame", failed, {"error \"Bedrock error: InternalFailure: boom\""}},
      {"a payload of the wrong shape", event("contentBlockDelta", R"({"delta":{"text":"x"}})"), {"error \"API error: Invalid response format\""}},
      {"no frames", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Two seeds give two sets of cuts, and the events must be the same for both.
    for (unsigned seed : {1u, 9u}) EXPECT_EQ(binary_events(row.body, seed), row.events);
  }
}

TEST(AmazonBedrock, TheEntryReadsTheFramingItsContentTypeNames) {
  const std::string body = event("contentBlockDelta", R"({"contentBlockIndex":0,"delta":{"text":"Hi"}})");
  EXPECT_EQ(replay(ProviderKind::AmazonBedrock, "m", body, 3, "application/vnd.amazon.eventstream"), std::vector<std::string>{"text \"Hi\""});
  // No content type is passed here, and the same text event must come out of the line framing.
  EXPECT_EQ(replay(ProviderKind::AmazonBedrock, "m", "data: {\"contentBlockDelta\":{\"contentBlockIndex\":0,\"delta\":{\"text\":\"Hi\"}}}\n", 3),
            std::vector<std::string>{"text \"Hi\""});
}

TEST(AmazonBedrock, Crc32MatchesTheStandardCheckValue) {
  // CRC-32 is customarily checked on these nine digits. The frames above are both written and read
  // by the library, so a mistake shared by the two sides could go unnoticed there; this value
  // comes from outside. The view's size leaves out the terminating zero, which would change the
  // result.
  const std::string_view check = "123456789";
  EXPECT_EQ(response::crc32(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0xCBF43926u);
}

}  // namespace
}  // namespace ai::provider::amazon_bedrock_test

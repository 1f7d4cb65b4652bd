// The Google AI dialect: the request body and headers, refusals with Google's error record, and
// the decoding of streamed replies.

#include <gtest/gtest.h>

#include <type_traits>

#include "ai/provider/debug_text.h"
#include "ai/provider/google_ai/language_model/response/response.h"
#include "ai/provider/google_ai/language_model/response/response_stream.h"
#include "ai/provider/google_ai/language_model/xrequest.h"
#include "provider_support.h"
#include "xjson/codec.h"

namespace ai::provider::google_ai_test {
namespace {

using namespace testing;
namespace xrequest = google_ai::language_model::xrequest;

// These tests cover the Google AI dialect from the outgoing request to the decoded reply and its
// debug text. Requests are compared as exact JSON, replies as short event strings, and decoded
// records as their full debug rendering. Building a request can fail here, so body_of folds the
// failure into its string and one table can hold both outcomes. The provider tests go through
// sent_request and refusal, whereas the stream tests hand lines straight to
// google_ai_response_stream. The last test covers a body that breaks off while it is being read.
std::string body_of(LanguageRequest request) {
  xstd::Result<xrequest::Request> built = xrequest::request_from_language_request(std::move(request));
  // The "error: " prefix keeps a failure from being mistaken for a body. The row with the model
  // "Gemini-2.5-flash" relies on it, because the capital G matches no known model and no JSON is
  // built.
  return built ? xjson::encode(*built) : "error: " + built.error().message();
}

TEST(GoogleAi, PostsTheGenerateRequestWithItsHeaders) {
  const Sent sent = sent_request(ProviderKind::GoogleAi, full_request("gemini-2.5-flash"));
  // As this placeholder stands for a successful call, a failure to build or send shows up here
  // first, with its own message, before the checks on the request.
  EXPECT_EQ(sent.error, "<a stream>");
  // The model's name is part of the path, and alt=sse asks for the reply as server-sent events,
  // the line format that the response stream reads.
  EXPECT_EQ(sent.request.target, "/models/gemini-2.5-flash:streamGenerateContent?alt=sse");
  EXPECT_EQ(sent.request.header("Content-Type"), "application/json");
  // The key has a header of its own and is sent without a scheme word. It must appear neither as a
  // bearer token nor, as the target above shows, in the query string.
  EXPECT_EQ(sent.request.header("x-goog-api-key"), std::string(kKey));
  EXPECT_FALSE(sent.request.header("Authorization").has_value());
  // The comparison is by text, so the order of keys in the fixture has to follow the order in
  // which the request record writes them.
  EXPECT_EQ(sent.request.body, request_fixture("google-ai-summary.json"));
}

TEST(GoogleAi, RequestBodies) {
  // Takes and returns the request by value, so a row's changes never reach the shared base request
  // or another row.
  auto with = [](LanguageRequest r, auto change) {
    change(r);
    return r;
  };
  // The base for the rows that need a plain Gemini request with one user message. Rows for other
  // models start from a summary_request of their own, because the model decides how the body is
  // built.
  const LanguageRequest hi = summary_request("gemini-2.5-flash", "T");
  struct Row {
    const char* name;
    LanguageRequest request;
    const char* body;
  };
  // The first row gives the least that is sent: generationConfig with its response modalities and
  // an empty tools list are written even when no option is set, while unset options leave no key
  // behind. The image model differs from it just by the added IMAGE modality. The last row expects
  // no body but the error text that body_of makes. The array is not const because the loop moves
  // the requests out.
  Row rows[] = {
      {"summary: every option absent", hi,
       R"({"model":"gemini-2.5-flash","contents":[{"parts":[{"text":"T"}],"role":"user"}],"generationConfig":{"responseModalities":["TEXT"]},"tools":[]})"},
      {"effort and unscaled temperature", with(hi, [](LanguageRequest& r) {
         // Medium effort turns into a thinking budget of 10000 tokens for this model. There is no
         // output limit in the body that would have to make room for it.
         r.reasoning_effort = ReasoningEffort::Medium;
         // The temperature goes out as given: 0.5 stays 0.5, with no rescaling to a range of this
         // provider's own.
         r.temperature = 0.5;
         // An explicit false has the same result as leaving the option unset: the tools list is
         // written, but empty.
         r.web_search = false;
       }),
       R"({"model":"gemini-2.5-flash","contents":[{"parts":[{"text":"T"}],"role":"user"}],"generationConfig":{"responseModalities":["TEXT"],"temperature":0.5,"thinkingConfig":{"thinkingBudget":10000}},"tools":[]})"},
      {"image model", summary_request("gemini-2.5-flash-image", "T"),
       R"({"model":"gemini-2.5-flash-image","contents":[{"parts":[{"text":"T"}],"role":"user"}],"generationConfig":{"responseModalities":["TEXT","IMAGE"]},"tools":[]})"},
      {"gemma: the prompt opens the first user turn", with(summary_request("gemma-3-27b-it", "Q"), [](LanguageRequest& r) {
         // For a Gemma model the instructions do not get a field of their own. They become a
         // separate text part, "S" followed by a blank line, placed before the user's own part "Q"
         // rather than joined to it.
         r.instructions = SharedString::from_static("S");
         // Putting an assistant message in front makes the first user turn the second message. The
         // expected body shows that the prompt goes to the first turn with the user role, not
         // simply to the first turn, and that the assistant is called "model" on the wire.
         r.messages.insert(r.messages.begin(), AssistantMessage{RequestContent(SharedString::from_static("A")), SharedString::from_static("id")});
       }),
       R"({"model":"gemma-3-27b-it","contents":[{"parts":[{"text":"A"}],"role":"model"},{"parts":[{"text":"S\n\n"},{"text":"Q"}],"role":"user"}],"generationConfig":{"responseModalities":["TEXT"]},"tools":[]})"},
      {"gemma without a user turn", with(summary_request("gemma-3-1b-it", "x"), [](LanguageRequest& r) {
         // With no user turn to carry the instructions, they must not be lost, so a new user turn
         // holding just the prompt is put before everything else.
         r.instructions = SharedString::from_static("S");
         // Assigning the list removes the user message that summary_request made, leaving the
         // assistant's as the sole one. Its missing id makes no difference, as the id in the row
         // before did not reach the body either.
         r.messages = {AssistantMessage{RequestContent(SharedString::from_static("A")), std::nullopt}};
       }),
       R"({"model":"gemma-3-1b-it","contents":[{"parts":[{"text":"S\n\n"}],"role":"user"},{"parts":[{"text":"A"}],"role":"model"}],"generationConfig":{"responseModalities":["TEXT"]},"tools":[]})"},
      {"an image and a text, the image with its own type", with(hi, [](LanguageRequest& r) {
         // No type is given with the image, so image/gif has to come from the data. The inline
         // data part also gets a fixed thoughtSignature, which the text part does not. The link at
         // the end gives no part, so three parts go in and two come out.
         r.messages = {UserMessage{RequestContent(std::vector<ContentPart>{ContentPart(Base64File{SharedString::from_static("R0lGODlhAQABAAAAACw=")}),
                                                                          ContentPart(SharedString::from_static("what?")), ContentPart(Link{})})}};
       }),
       R"({"model":"gemini-2.5-flash","contents":[{"parts":[{"inlineData":{"mimeType":"image/gif","data":"R0lGODlhAQABAAAAACw="},"thoughtSignature":"skip_thought_signature_validator"},{"text":"what?"}],"role":"user"}],"generationConfig":{"responseModalities":["TEXT"]},"tools":[]})"},
      {"a list with nothing to send is still sent", with(hi, [](LanguageRequest& r) {
         // The link gives no part, yet the turn is kept with an empty parts list. The Anthropic
         // builder drops such a turn, so the two must not be made to share that step without care.
         r.messages = {UserMessage{RequestContent(std::vector<ContentPart>{ContentPart(Link{})})}};
       }),
       R"({"model":"gemini-2.5-flash","contents":[{"parts":[],"role":"user"}],"generationConfig":{"responseModalities":["TEXT"]},"tools":[]})"},
      {"a model in another case", summary_request("Gemini-2.5-flash", "T"), "error: Matching variant not found"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The move leaves the row's request unspecified, which is fine because each row is read once.
    // A mismatch prints under the row's name from the trace.
    EXPECT_EQ(body_of(std::move(row.request)), row.body);
  }
}

// Fills records directly, without the builder, so that the names and forms of rarely used fields
// are still held fixed.
TEST(GoogleAi, WireFormsOfTheRecordsTheBuilderNeverFills) {
  xrequest::Request request;
  // The encoder writes any name it is given. Matching a model against the known ones belongs to
  // building the request, so "m" works here and would fail through body_of.
  request.model = "m";
  // The record starts with nothing set, and the expected JSON has no responseModalities. The
  // builder, not the encoder, is what adds them to the bodies above. The record must be assigned
  // before the next lines reach into it through the optional.
  request.generation_config = xrequest::GenerationConfig{};
  // The seed is signed, so a negative number must come out as it went in.
  request.generation_config->seed = -3;
  // The fields are filled by position: the first two are unset and leave no trace, and the third
  // is the level. It is written in small letters as "minimal", unlike the other enumerations in
  // this test, which are written in capitals.
  request.generation_config->thinking_config = xrequest::ThinkingConfig{std::nullopt, std::nullopt, xrequest::ThinkingLevel::Minimal};
  request.safety_settings = {{xrequest::HarmCategory::CivicIntegrity, xrequest::HarmBlockThreshold::Off}};
  xrequest::Tool code;
  // The kind chooses the key under which the tool is written. Code execution has no settings, so
  // its value is an empty object.
  code.kind = xrequest::Tool::Kind::CodeExecution;
  request.tools = {code};
  // The unset second field of the calling config is left out, while the empty RetrievalConfig is
  // engaged and therefore written as {}. The two cases look alike in the code but not on the wire.
  request.tool_config = xrequest::ToolConfig{{xrequest::FunctionCallingMode::Validated, std::nullopt}, xrequest::RetrievalConfig{}};
  // The message list was never filled and still appears as "contents":[], so an empty list is
  // written where an empty optional is not.
  EXPECT_EQ(xjson::encode(request),
            R"({"model":"m","contents":[],"generationConfig":{"seed":-3,"thinkingConfig":{"thinkingLevel":"minimal"}},)"
            R"("safetySettings":[{"category":"HARM_CATEGORY_CIVIC_INTEGRITY","threshold":"OFF"}],"tools":[{"codeExecution":{}}],)"
            R"("toolConfig":{"functionCallingConfig":{"mode":"VALIDATED"},"retrievalConfig":{}}})");
}

// Google's message is shown as it stands, without a prefix, when the body holds an error record.
// If the body cannot be read as one, as with the HTML page, the text is made from the status and
// its reason phrase.
TEST(GoogleAi, RefusalsAndFailuresBeforeSending) {
  struct Row {
    const char* name;
    int status;
    std::string body;
    // A null pointer marks a row whose exact wording is not fixed here, so the loop must test for
    // it before comparing.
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
    // The null case has to be split off first, because comparing a string with a null character
    // pointer is undefined. The rows with a text are compared by content, as one side is a
    // std::string.
    if (row.error != nullptr) {
      EXPECT_EQ(error, row.error);
    } else {
      EXPECT_TRUE(error.starts_with("models/")) << error;  // Google's own message, whatever it says
    }
  }
  // Both things are wrong here, the key is missing and the model does not exist, and the error
  // must be the one about the key. That fixes the order: the key is checked before the model is
  // looked up.
  const Sent no_key = sent_request(ProviderKind::GoogleAi, summary_request("no-such-model", "hi"), std::nullopt);
  EXPECT_EQ(no_key.error, "Provide your Google AI API key in settings to continue");
  // With a key present the model lookup is reached. It is sensitive to case, so the capitals fail
  // although the same name in small letters is accepted in the refusals above.
  const Sent bad_model = sent_request(ProviderKind::GoogleAi, summary_request("GEMINI-2.5-PRO", "hi"));
  EXPECT_EQ(bad_model.error, "Matching variant not found");
  // An empty method means that no request was recorded, so both failures happen before anything
  // goes out.
  EXPECT_TRUE(no_key.request.method.empty() && bad_model.request.method.empty()) << "nothing may be sent";
}

TEST(GoogleAi, StreamEvents) {
  struct Row {
    const char* name;
    // Holds the complete line with its "data: " prefix, not just the payload, so that rows can
    // also vary the framing: a missing space after the colon, an event line, or a [DONE] marker.
    std::string line;
    // An empty list means that the line is passed over in silence. That differs from "empty",
    // which is an event in its own right for a reply that decodes but has no content.
    std::vector<std::string> events;
  };
  // Shared by the rows whose payload breaks the schema. One bad field spoils the whole reply: a
  // numeric text gives this error and no partial event.
  const std::string invalid = "error \"Unexpected error: Invalid response format\"";
  // Text from all parts and candidates is joined into one event, so "A" and "B" give "AB" either
  // way. An image alone gives an image event, but text beside an image keeps both in a parts list.
  // Content with nothing to show gives "parts []". A total token count adds a finished event ahead
  // of the text, and other counts alone do not. Counts must fit in 64 unsigned bits:
  // 18446744073709551615 decodes, and one more makes the reply invalid.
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
    // The blank line ends the event. Lines that do not start with "data: ", with its space, give
    // nothing, while anything after that prefix must be valid JSON, which is why [DONE] ends in an
    // error here and not in the Anthropic dialect.
    EXPECT_EQ(decode_lines(google_ai::language_model::response::google_ai_response_stream, {row.line, ""}), row.events);
  }
}

// The DEBUG rendering of decoded replies: record and field names of the records (not the wire's
// camel case), every absent field shown as None, and only inline data cut.
TEST(GoogleAi, DebugTextOfResponses) {
  namespace response = google_ai::language_model::response;
  // The payload of the `n`th "data: " line of a recording.
  auto payload = [](const char* name, std::size_t n) {
    std::vector<std::string> data;
    // Only data lines count towards n, which starts at zero, so other lines and blank ones in a
    // recording do not shift the number. The prefix is six characters long, space included, and is
    // cut off to leave bare JSON.
    for (const std::string& line : lines_of(ai::testing::fixture_text(name)))
      if (line.starts_with("data: ")) data.push_back(line.substr(6));
    // If the recording has too few data lines, the empty object decodes to a response with every
    // field None. The row then fails on its text instead of reading past the end.
    return n < data.size() ? data[n] : std::string("{}");
  };
  // The type_identity argument carries no data. It lets the lambda deduce T from a plain call,
  // which would otherwise need the template call operator to be named. With it, parts, contents
  // and usage records can be shown on their own as well as whole responses.
  auto shown = []<typename T>(std::type_identity<T>, const std::string& json) {
    xstd::Result<T> value = xjson::decode<T>(json);
    // A decoding failure becomes text too, so it appears as a readable mismatch in its row and the
    // remaining rows still run.
    return value ? debug::debug_text(*value) : "decode failed: " + value.error().message();
  };
  // Decodes a whole reply, the form in which the recorded payloads come.
  auto reply = [&](const std::string& json) {
    return shown(std::type_identity<response::Response>(), json);
  };
  // Decodes one candidate without the response around it, so hand-made rows need neither the
  // wrapper in their JSON nor its None fields in the expected text.
  auto candidate = [&](const std::string& json) {
    return shown(std::type_identity<response::Candidate>(), json);
  };
  // Takes the third data payload of the recording, the one with the function call. It is kept in a
  // variable because it is used twice: to find the signature below and as the input of its row.
  const std::string thinking = payload(
      "gemini/googleai-streaming-success-thinking-function-call-thought-summary-signature.txt", 2);
  // This must match the recording's text exactly, including the space after the colon, since the
  // search works on raw characters and not on parsed JSON.
  const std::string_view key = R"("thoughtSignature": ")";
  // Moves past the key and the opening quote, to the first character of the value. The sum is
  // meaningful only if the key was found.
  const std::size_t at = thinking.find(key) + key.size();
  // The value runs to the next quote, which holds as long as the signature has no escaped quote in
  // it. Taking it from the recording keeps the long string out of the expected text, and the row
  // can still show that it is printed in full.
  const std::string signature = thinking.substr(at, thinking.find('"', at) - at);
  // Exactly as long as the cut allows. The row adds one "b", making 97 characters, and expects the
  // 96 letters followed by three dots with the "b" gone.
  const std::string a96(96, 'a');
  // Used on both sides of the limit. Inside the inline data an added "t" makes 97 characters and
  // the signature is cut, while the one on the part itself has exactly 96 and stays whole. The
  // text and thought parts carry 97 characters and are still shown in full, so length alone does
  // not lead to a cut.
  const std::string s96(96, 's');
  // The three candidate fields between the finish reason and the grounding.
  const std::string no_notes =
      "finish_message: None, safety_ratings: None, citation_metadata: None, ";
  // The texts are rendered while the table is being built, before the first comparison. The
  // expected texts are built at run time because some of them join in the signature, the long
  // strings or the shared run of None fields.
  const struct {
    const char* name;
    std::string text;
    // Absent and empty are kept apart: a missing list prints None and an empty one Some([]),
    // though content without parts prints a plain empty list. Numbers follow the field's type, so
    // a confidence score sent as 1 prints 1.0 and 0.00001 prints 1e-5. Free-form JSON keeps its
    // integers and its key order instead, as in "b" before "a". Text is quoted with its newlines
    // and quotes escaped.
    std::string expected;
  } rows[] = {
      {"no candidates", reply("{}"),
       "Response { candidates: None, prompt_feedback: None, usage_metadata: None }"},
      {"an empty candidate list", reply(R"({"candidates":[]})"),
       "Response { candidates: Some([]), prompt_feedback: None, usage_metadata: None }"},
      {"executable code", reply(payload("gemini/googleai-streaming-success-code-execution.txt", 2)),
       "Response { candidates: Some([Candidate { index: Some(0), content: Some(Content { parts: "
       "[ExecutableCodePart(ExecutableCodePart { executable_code: ExecutableCode { language: "
       R"("PYTHON", code: "prime_numbers = [2, 3, 5, 7, 11]\nsum_of_primes = sum(prime_numbers))"
       R"(\nprint(f'The sum of the first 5 prime numbers is: {sum_of_primes}')\n" } })], )"
       "role: Model }), finish_reason: None, " + no_notes +
       "grounding_metadata: None, url_context_metadata: None }]), prompt_feedback: None, "
       "usage_metadata: Some(UsageMetadata { prompt_token_count: Some(21), "
       "cached_content_token_count: None, candidates_token_count: Some(112), "
       "tool_use_prompt_token_count: None, thoughts_token_count: Some(95), "
       "total_token_count: Some(228), traffic_type: None }) }"},
      {"code execution result",
       reply(payload("gemini/googleai-streaming-success-code-execution.txt", 3)),
       "Response { candidates: Some([Candidate { index: Some(0), content: Some(Content { parts: "
       "[CodeExecutionResultPart(CodeExecutionResultPart { code_execution_result: "
       R"(CodeExecutionResult { outcome: "OUTCOME_OK", output: Some("The sum of the first 5 )"
       R"(prime numbers is: 28\n") } })], role: Model }), finish_reason: None, )" + no_notes +
       "grounding_metadata: None, url_context_metadata: None }]), prompt_feedback: None, "
       "usage_metadata: Some(UsageMetadata { prompt_token_count: Some(21), "
       "cached_content_token_count: None, candidates_token_count: Some(112), "
       "tool_use_prompt_token_count: None, thoughts_token_count: Some(95), "
       "total_token_count: Some(228), traffic_type: None }) }"},
      {"empty grounding and URL context",
       reply(payload("gemini/googleai-streaming-success-url-context.txt", 0)),
       "Response { candidates: Some([Candidate { index: Some(0), content: Some(Content { parts: "
       R"([TextPart(TextPart { text: "\nThe", thought: None, thought_signature: None })], )"
       "role: Model }), finish_reason: None, " + no_notes +
       "grounding_metadata: Some(GroundingMetadata { web_search_queries: None, "
       "image_search_queries: None, retrieval_queries: None, search_entry_point: None, "
       "grounding_chunks: None, grounding_supports: None, retrieval_metadata: None }), "
       "url_context_metadata: Some(UrlContextMetadata { url_metadata: Some([UrlMetadata { "
       R"(retrieved_url: "https://google.com", url_retrieval_status: )"
       R"("URL_RETRIEVAL_STATUS_SUCCESS" }]) }) }]), prompt_feedback: None, )"
       "usage_metadata: Some(UsageMetadata { prompt_token_count: Some(438), "
       "cached_content_token_count: None, candidates_token_count: Some(13), "
       "tool_use_prompt_token_count: Some(619), thoughts_token_count: Some(39), "
       "total_token_count: Some(1109), traffic_type: None }) }"},
      {"grounding chunks and supports",
       reply(payload("gemini/googleai-streaming-success-url-context.txt", 3)),
       "Response { candidates: Some([Candidate { index: Some(0), content: Some(Content { parts: "
       R"([TextPart(TextPart { text: " \"About\" section.", thought: None, )"
       R"(thought_signature: None })], role: Model }), finish_reason: Some("STOP"), )" + no_notes +
       "grounding_metadata: Some(GroundingMetadata { web_search_queries: None, "
       "image_search_queries: None, retrieval_queries: None, search_entry_point: None, "
       "grounding_chunks: Some([GroundingChunk { web: Some(GroundingChunkWeb { uri: "
       R"("https://google.com", title: Some("Google") }), image: None, retrieved_context: None, )"
       "maps: None }]), grounding_supports: Some([GroundingSupport { segment: Some("
       "GroundingSupportSegment { start_index: Some(1), end_index: Some(120), text: Some("
       R"("The Google homepage primarily serves as a search engine interface, featuring a )"
       R"(prominent search bar and the Google logo") }), segment_text: None, )"
       "grounding_chunk_indices: Some([0]), support_chunk_indices: None, confidence_scores: "
       "None, confidence_score: None }, GroundingSupport { segment: Some(GroundingSupportSegment "
       R"({ start_index: Some(122), end_index: Some(259), text: Some("It also displays trending )"
       "searches, options to sign in, access Google apps, and adjust settings such as dark theme "
       R"(and search preferences") }), segment_text: None, grounding_chunk_indices: Some([0]), )"
       "support_chunk_indices: None, confidence_scores: None, confidence_score: None }, "
       "GroundingSupport { segment: Some(GroundingSupportSegment { start_index: Some(261), "
       R"(end_index: Some(360), text: Some("The page includes links for feedback, privacy, )"
       R"(terms, advertising, business, and an \"About\" section") }), segment_text: None, )"
       "grounding_chunk_indices: Some([0]), support_chunk_indices: None, confidence_scores: "
       "None, confidence_score: None }]), retrieval_metadata: None }), url_context_metadata: "
       "None }]), prompt_feedback: None, usage_metadata: Some(UsageMetadata { "
       "prompt_token_count: Some(438), cached_content_token_count: None, candidates_token_count: "
       "Some(81), tool_use_prompt_token_count: Some(619), thoughts_token_count: Some(39), "
       "total_token_count: Some(1177), traffic_type: None }) }"},
      {"a blocked prompt",
       reply(payload("gemini/googleai-streaming-failure-prompt-blocked-safety.txt", 0)),
       R"(Response { candidates: None, prompt_feedback: Some(PromptFeedback { block_reason: )"
       R"(Some("SAFETY"), safety_ratings: Some([SafetyRating { category: )"
       R"(Some("HARM_CATEGORY_SEXUALLY_EXPLICIT"), probability: Some("NEGLIGIBLE"), )"
       "probability_score: None, severity: None, severity_score: None, blocked: None }, "
       R"(SafetyRating { category: Some("HARM_CATEGORY_HATE_SPEECH"), probability: Some("HIGH"), )"
       "probability_score: None, severity: None, severity_score: None, blocked: None }, "
       R"(SafetyRating { category: Some("HARM_CATEGORY_HARASSMENT"), )"
       R"(probability: Some("NEGLIGIBLE"), probability_score: None, severity: None, )"
       "severity_score: None, blocked: None }, SafetyRating { category: "
       R"(Some("HARM_CATEGORY_DANGEROUS_CONTENT"), probability: Some("NEGLIGIBLE"), )"
       "probability_score: None, severity: None, severity_score: None, blocked: None }]), "
       "block_reason_message: None }), usage_metadata: None }"},
      {"content without parts",
       candidate(R"({"content": {"role": "model"}})"),
       "Candidate { index: None, content: Some(Content { parts: [], role: Model }), "
       "finish_reason: None, " + no_notes +
           "grounding_metadata: None, url_context_metadata: None }"},
      {"a small image is whole",
       reply(payload("gemini/googleai-streaming-success-empty-parts.txt", 6)),
       "Response { candidates: Some([Candidate { index: None, content: Some(Content { parts: "
       "[InlineDataPart(InlineDataPart { inline_data: InlineData { mime_type: \"image/png\", "
       R"(data: "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVQImWNwav0CAALIAbzDqqRy)"
       R"(AAAAAElFTkSuQmCC", thought_signature: None }, thought_signature: None })], )"
       R"(role: Model }), finish_reason: Some("STOP"), )" + no_notes +
       "grounding_metadata: None, url_context_metadata: None }]), prompt_feedback: None, "
       "usage_metadata: Some(UsageMetadata { prompt_token_count: Some(16), "
       "cached_content_token_count: None, candidates_token_count: Some(1307), "
       "tool_use_prompt_token_count: None, thoughts_token_count: None, "
       "total_token_count: Some(1323), traffic_type: None }) }"},
      {"a function call keeps its whole signature", reply(thinking),
       "Response { candidates: Some([Candidate { index: Some(0), content: Some(Content { parts: "
       "[FunctionCallPart(FunctionCallPart { function_call: FunctionCall { name: \"now\", "
       "args: Object {} }, thought_signature: Some(\"" + signature + "\") })], role: Model }), "
       "finish_reason: Some(\"STOP\"), " + no_notes + "grounding_metadata: None, "
       "url_context_metadata: None }]), prompt_feedback: None, usage_metadata: "
       "Some(UsageMetadata { prompt_token_count: Some(38), cached_content_token_count: None, "
       "candidates_token_count: Some(6), tool_use_prompt_token_count: None, "
       "thoughts_token_count: Some(168), total_token_count: Some(212), traffic_type: None }) }"},
      // Hand-made: the kinds no recording holds.
      {"large inline data and its signatures are cut to 96 characters",
       shown(std::type_identity<google_ai::Part>(),
             R"({"inlineData":{"mimeType":"image/webp","data":")" + a96 + R"(b",)"
             R"("thoughtSignature":")" + s96 + R"(t"},"thoughtSignature":")" + s96 + "\"}"),
       "InlineDataPart(InlineDataPart { inline_data: InlineData { mime_type: \"image/webp\", "
       "data: \"" + a96 + "...\", thought_signature: Some(\"" + s96 + "...\") }, "
       "thought_signature: Some(\"" + s96 + "\") })"},
      {"parts of every other kind",
       shown(std::type_identity<google_ai::Content>(),
             R"({"role":"user","parts":[{"text":"t","thought":false,"thoughtSignature":")" + s96 +
                 R"(s"},{"fileData":{"mimeType":"application/pdf","fileUri":"gs://b/f"}},)"
                 R"({"functionCall":{"name":"f","args":{"b":1,"a":{"c":[true,null,"x"]}}}},)"
                 R"({"functionResponse":{"name":"f","response":{"ok":1.5}}},)"
                 R"({"thought":true,"thoughtSignature":")" + s96 + R"(s"}]})"),
       "Content { parts: [TextPart(TextPart { text: \"t\", thought: Some(false), "
       "thought_signature: Some(\"" + s96 + "s\") }), FileDataPart(FileDataPart { file_data: "
       R"(FileData { mime_type: "application/pdf", file_uri: "gs://b/f" }, thought_signature: )"
       R"(None }), FunctionCallPart(FunctionCallPart { function_call: FunctionCall { name: "f", )"
       R"(args: Object {"b": Number(1), "a": Object {"c": Array [Bool(true), Null, )"
       R"(String("x")]}} }, thought_signature: None }), FunctionResponsePart()"
       R"(FunctionResponsePart { function_response: FunctionResponse { name: "f", response: )"
       R"(Object {"ok": Number(1.5)} }, thought_signature: None }), ThoughtPart(ThoughtPart { )"
       "thought: true, thought_signature: \"" + s96 + "s\" })], role: User }"},
      {"scores, citations and every grounding record",
       candidate(R"({"safetyRatings":[{"category":"C","probability":"LOW","probabilityScore":0.5,)"
                 R"("severity":"S","severityScore":0.00001,"blocked":false}],"finishMessage":"m",)"
                 R"("citationMetadata":{"citationSources":[{"startIndex":1,"uri":"u",)"
                 R"("license":""}]},"groundingMetadata":{"webSearchQueries":["q"],)"
                 R"("imageSearchQueries":[],"retrievalQueries":["r"],"searchEntryPoint":)"
                 R"({"renderedContent":"<p>"},"groundingChunks":[{"image":{"sourceUri":"s",)"
                 R"("imageUri":"i","domain":"d"},"retrievedContext":{"fileSearchStore":"f"},)"
                 R"("maps":{"placeId":"p","text":"x"}}],"groundingSupports":[{"segmentText":"st",)"
                 R"("supportChunkIndices":[2],"confidenceScores":[1],"confidenceScore":[0.25]}],)"
                 R"("retrievalMetadata":{"googleSearchDynamicRetrievalScore":0}}})"),
       "Candidate { index: None, content: None, finish_reason: None, finish_message: "
       R"(Some("m"), safety_ratings: Some([SafetyRating { category: Some("C"), probability: )"
       R"(Some("LOW"), probability_score: Some(0.5), severity: Some("S"), severity_score: )"
       "Some(1e-5), blocked: Some(false) }]), citation_metadata: Some(CitationMetadata { "
       "citation_sources: [CitationSource { start_index: Some(1), end_index: None, uri: "
       R"(Some("u"), license: Some("") }] }), grounding_metadata: Some(GroundingMetadata { )"
       R"(web_search_queries: Some(["q"]), image_search_queries: Some([]), retrieval_queries: )"
       R"(Some(["r"]), search_entry_point: Some(SearchEntryPoint { rendered_content: "<p>" }), )"
       "grounding_chunks: Some([GroundingChunk { web: None, image: Some(GroundingChunkImage { "
       R"(source_uri: "s", image_uri: "i", title: None, domain: Some("d") }), )"
       "retrieved_context: Some(GroundingChunkRetrievedContext { uri: None, title: None, "
       R"(text: None, file_search_store: Some("f") }), maps: Some(GroundingChunkMaps { uri: )"
       R"(None, title: None, text: Some("x"), place_id: Some("p") }) }]), grounding_supports: )"
       R"(Some([GroundingSupport { segment: None, segment_text: Some("st"), )"
       "grounding_chunk_indices: None, support_chunk_indices: Some([2]), confidence_scores: "
       "Some([1.0]), confidence_score: Some([0.25]) }]), retrieval_metadata: Some(Object "
       R"({"googleSearchDynamicRetrievalScore": Number(0)}) }), url_context_metadata: None })"},
      {"usage with every count",
       shown(std::type_identity<response::UsageMetadata>(),
             R"({"trafficType":"ON_DEMAND","cachedContentTokenCount":3,"promptTokenCount":1})"),
       "UsageMetadata { prompt_token_count: Some(1), cached_content_token_count: Some(3), "
       "candidates_token_count: None, tool_use_prompt_token_count: None, thoughts_token_count: "
       R"(None, total_token_count: None, traffic_type: Some("ON_DEMAND") })"},
  };
  // The row type has no name, so the loop variable has to be deduced. The rows stay const because
  // their texts are finished and merely compared.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, row.expected);
  }
}

TEST(GoogleAi, AReadFailureIsReportedAndTheStreamEnds) {
  // One chunk holds a complete line and the start of a second, and then the read fails. The first
  // line ends in a single newline with no blank line after it, and it still produces its event, so
  // decoding goes line by line.
  LanguageStream stream = google_ai::language_model::response::google_ai_response_stream(ai::testing::chunked_body(
      {"data: {\"candidates\":[]}\ndata: {\"candid"}, xstd::make_error("connection reset")));
  // The unfinished line is dropped rather than decoded, otherwise a format error would be listed
  // as well. The reader's "connection reset" is replaced by a fixed message. Exactly two entries
  // also show that nothing follows the error.
  EXPECT_EQ(ai::testing::drain(stream), (std::vector<std::string>{"other", "error:Unexpected error from server"}));
}

}  // namespace
}  // namespace ai::provider::google_ai_test

// Request bodies byte for byte: the summary requests against hand-written files, and the wire
// forms of the input items and chat messages, one table row per rule.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "ai/provider/open_ai/language_model/chat_completions_api/request.h"
#include "ai/provider/open_ai/language_model/responses_api/request/request.h"
#include "xjson/codec.h"

namespace ai::provider {
namespace {

namespace rq = open_ai::language_model::responses_api::request;
namespace chat = open_ai::language_model::chat_completions_api;
using xstd::SharedString;

// Compares encoded request bodies as exact strings, so member order, nulls and left-out members
// all count. Builders turn a LanguageRequest into a Responses, chat completions or Vercel request;
// other tests fill the wire structs by hand, and the encoder's output is then compared. The two
// summary tests read their expected text from files through expected_body, and the others keep it
// inline. expected_body reads in binary mode, so line endings stay as stored, and drops one final
// newline. A missing or empty file fails the check with its name, and an empty string is returned.
std::string expected_body(const std::string& name) {
  std::ifstream in(std::string(AI_FIXTURES_DIR) + "/../requests/" + name, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_FALSE(text.empty()) << name;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Holds a real newline and double quotes, so the encoder has to escape both; the story's JSON
// travels as plain text inside the message, not as nested JSON.
constexpr std::string_view kStoryPrompt =
    "Summarize this story.\n{\"id\":1,\"title\":\"Show HN: Pebbles\",\"by\":\"pg\",\"score\":42}";
constexpr std::string_view kInstructions = "You summarise Hacker News stories in three sentences.";

xjson::Value object_schema() { return xjson::decode<xjson::Value>(R"({"type":"object"})").value(); }

// Shared by the Responses, xAI and Vercel tests, so a change to these values alters all three
// expected bodies. Callers pass the model as a string literal.
LanguageRequest summary_request(std::string_view model) {
  LanguageRequest request;
  request.model = SharedString::from_static(model);
  request.instructions = SharedString::from_static(kInstructions);
  request.messages.emplace_back(UserMessage{RequestContent(SharedString::from_static(kStoryPrompt))});
  request.temperature = 0.3;
  request.top_p = 0.9;
  return request;
}

// Leaves the other settings at their defaults, so a case's body shows the effect of just the
// fields the case sets afterwards.
LanguageRequest one_message(std::string_view model, LanguageRequestMessage message) {
  LanguageRequest request;
  request.model = SharedString::from_static(model);
  request.messages.push_back(std::move(message));
  return request;
}

UserMessage user_text(std::string_view text) { return {RequestContent(SharedString::copy_of(text))}; }

TEST(ResponsesRequestBody, SummaryWithReasoningTextFormatToolsAndToolChoiceIsByteExact) {
  LanguageRequest language = summary_request("gpt-5.4");
  language.max_tokens = 2048;
  language.web_search = true;
  xstd::Result<rq::Request> built = rq::request_from_language_request(std::move(language));
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // good result. The assertion also has to come before built is dereferenced.
  ASSERT_TRUE(built.is_ok()) << built.error().to_string();
  // The application sets no reasoning, text format or tool choice; the record carries them all.
  built->reasoning = rq::Reasoning{rq::ReasoningEffort::Low, rq::ReasoningSummaryMode::Auto};
  rq::JsonSchema schema;
  schema.schema = object_schema();
  schema.description = SharedString::from_static("A summary");
  schema.name = SharedString::from_static("summary");
  schema.strict = true;
  // The format is picked by its position in the variant, so reordering the alternatives of
  // TextFormat would select another one or stop this line compiling. The schema is moved in and
  // must not be used afterwards.
  built->text = rq::TextConfig{rq::TextFormat(std::in_place_index<1>, std::move(schema)), rq::Verbosity::Low};
  built->tool_choice = rq::ToolChoice{};
  EXPECT_EQ(rq::encode_request(*built), expected_body("responses-summary.json"));
}

TEST(ChatCompletionsRequestBody, SummaryWithInstructionsToolsAndToolChoiceIsByteExact) {
  LanguageRequest language = summary_request("grok-4");
  language.reasoning_effort = ReasoningEffort::High;
  language.presence_penalty = 0.5;
  language.max_tokens = -5;
  // The provider kind is passed along with the request because the same builder serves several
  // providers; the rejected models further down run it with other kinds.
  xstd::Result<chat::GenericRequest> built = chat::generic_request(ProviderKind::XAi, std::move(language));
  ASSERT_TRUE(built.is_ok()) << built.error().to_string();
  chat::Tool tool;
  tool.type_ = "function";
  tool.function.name = "open_story";
  tool.function.parameters = object_schema();
  built->tools = std::vector<chat::Tool>{tool};
  // Names the same function as the tool above, so the forced choice refers to a tool that the
  // request offers.
  built->tool_choice = chat::ToolChoiceSpecific{"function", {"open_story"}};
  // Index 1 selects the alternative by position and default-constructs it; the order of the
  // ResponseFormat alternatives matters here.
  built->response_format = chat::ResponseFormat(std::in_place_index<1>);
  EXPECT_EQ(xjson::encode(*built), expected_body("chat-completions-summary.json"));
}

// The request is not const because the loop moves it into the builder, so a case can be run once
// only.
struct ResponsesCase {
  const char* name;
  LanguageRequest request;
  const char* body;
};

// Each request below isolates a rule of request_from_language_request, and the table pairs it with
// the whole expected body. Settings left unset do not appear in the body, while stream and tools
// do in every row, tools even when the list is empty.
TEST(ResponsesRequestBody, BuilderRules) {
  // Three messages go in, but just "second" is sent. The earlier turns are represented by
  // previous_response_id, taken from the assistant reply's id, resp_1.
  LanguageRequest conversation = one_message("o3", user_text("first"));
  conversation.messages.emplace_back(AssistantMessage{RequestContent(SharedString::from_static("reply")),
                                                      SharedString::from_static("resp_1")});
  conversation.messages.emplace_back(user_text("second"));
  // The ids from old to new are resp_0, an empty one and none. The missing id is passed over, the
  // empty one is taken as the newest, and the body then has no previous_response_id. Falling back
  // to resp_0 would continue from an outdated reply.
  LanguageRequest empty_id = one_message("o3", user_text("a"));
  empty_id.messages.emplace_back(AssistantMessage{RequestContent(SharedString()), SharedString::from_static("resp_0")});
  empty_id.messages.emplace_back(AssistantMessage{RequestContent(SharedString()), SharedString()});
  empty_id.messages.emplace_back(AssistantMessage{RequestContent(SharedString()), std::nullopt});
  empty_id.messages.emplace_back(user_text("b"));
  // Temperature is doubled and capped at 2.0: 1.5 would give 3.0, so 2.0 is written. A negative
  // token limit becomes 0 and is still sent as max_output_tokens.
  LanguageRequest clamps = one_message("o3", user_text("x"));
  clamps.temperature = 1.5;
  clamps.max_tokens = -5;
  clamps.reasoning_effort = ReasoningEffort::High;  // not used by this request
  // Below the cap the doubling shows directly, 0.7 becoming 1.4. The range limit does not extend
  // to top_p, which keeps its 1.5.
  LanguageRequest hot = one_message("o3", user_text("x"));
  hot.temperature = 0.7;
  hot.top_p = 1.5;  // unchanged
  // Together with the next request this shows that tools depend on the exact model id: gpt-4o gets
  // image_generation first and web_search_preview after it, while the dated id gets web search
  // alone.
  LanguageRequest web = one_message("gpt-4o", user_text("x"));
  web.web_search = true;
  LanguageRequest dated = one_message("gpt-4o-2024-11-20", user_text("x"));
  dated.web_search = true;
  // One part of each kind. The local file and the link are dropped, and the base64 data is sent as
  // an image URL, data:image/png;base64,iVBO, with detail "auto". The order of the kept parts
  // stays the same.
  std::vector<ContentPart> parts{ContentPart(SharedString::from_static("look")), ContentPart(LocalFile{}),
                                 ContentPart(Base64File{SharedString::from_static("iVBO")}),
                                 ContentPart(Link{SharedString::from_static("u"), SharedString::from_static("c")})};
  // The newest message is sent even when it is the assistant's, and here its own id also becomes
  // previous_response_id. Its text part is still written as input_text.
  LanguageRequest image = one_message("o3", AssistantMessage{RequestContent(parts), SharedString::from_static("r")});
  LanguageRequest no_messages;
  no_messages.model = SharedString::from_static("o3");
  // JSON has no NaN. The value passes through the scaling and limits unchanged and is encoded as
  // null, so the member is present rather than left out.
  LanguageRequest nan = one_message("o3", user_text("x"));
  nan.temperature = std::numeric_limits<double>::quiet_NaN();

  ResponsesCase cases[] = {
      {"one user message to a model with image generation", one_message("gpt-4o", user_text("hi")),
       R"({"model":"gpt-4o","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}],"status":null}],"stream":true,"tools":[{"type":"image_generation"}]})"},
      {"no tools for o3", one_message("o3", user_text("hi")),
       R"({"model":"o3","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}],"status":null}],"stream":true,"tools":[]})"},
      {"no messages", no_messages,
       R"({"model":"o3","input":[],"stream":true,"tools":[]})"},
      {"only the newest message, continuing the last reply", conversation,
       R"({"model":"o3","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"second"}],"status":null}],"previous_response_id":"resp_1","stream":true,"tools":[]})"},
      {"the newest id wins even when empty", empty_id,
       R"({"model":"o3","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"b"}],"status":null}],"stream":true,"tools":[]})"},
      {"clamped temperature and token limit", clamps,
       R"({"model":"o3","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"x"}],"status":null}],"max_output_tokens":0,"stream":true,"temperature":2.0,"tools":[]})"},
      {"scaled temperature, top_p unchanged", hot,
       R"({"model":"o3","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"x"}],"status":null}],"stream":true,"temperature":1.4,"tools":[],"top_p":1.5})"},
      {"image generation, then web search", web,
       R"({"model":"gpt-4o","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"x"}],"status":null}],"stream":true,"tools":[{"type":"image_generation"},{"type":"web_search_preview"}]})"},
      {"dated ids get no image generation", dated,
       R"({"model":"gpt-4o-2024-11-20","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"x"}],"status":null}],"stream":true,"tools":[{"type":"web_search_preview"}]})"},
      {"assistant parts: text and image kept, others dropped", image,
       R"({"model":"o3","input":[{"type":"message","role":"assistant","content":[{"type":"input_text","text":"look"},{"type":"input_image","detail":"auto","image_url":"data:image/png;base64,iVBO"}],"status":null}],"previous_response_id":"r","stream":true,"tools":[]})"},
      {"NaN temperature is written as null", nan,
       R"({"model":"o3","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"x"}],"status":null}],"stream":true,"temperature":null,"tools":[]})"},
  };
  for (ResponsesCase& c : cases) {
    SCOPED_TRACE(c.name);
    xstd::Result<rq::Request> built = rq::request_from_language_request(std::move(c.request));
    ASSERT_TRUE(built.is_ok()) << built.error().to_string();
    EXPECT_EQ(rq::encode_request(*built), c.body);
  }
}

// Ids have to match the catalog exactly: a different case, a trailing blank, an image model and an
// empty id are all refused. The caller gets a general message, with the failed lookup kept as its
// cause.
TEST(ResponsesRequestBody, ModelOutsideTheCatalogFails) {
  for (const char* model : {"GPT-4o", "gpt-4o ", "gpt-image-1", ""}) {
    SCOPED_TRACE(model);
    xstd::Result<rq::Request> built = rq::request_from_language_request(one_message(model, user_text("x")));
    ASSERT_TRUE(built.is_err());
    EXPECT_EQ(built.error().message(), "model id should be valid");
    // Fatal, because the next line dereferences the cause.
    ASSERT_NE(built.error().cause(), nullptr);
    EXPECT_EQ(built.error().cause()->message(), "Matching variant not found");
  }
}

// Fills the wire struct directly instead of going through the builder, so stream and tools, which
// the builder sets, are missing from this body. Input is a bare string here, where the builder
// writes a list.
TEST(ResponsesRequestBody, OptionalMembersAndIncludeOptions) {
  rq::Request request;
  request.model = model_catalog::OpenAiLanguageModel::O3;
  request.input = SharedString::from_static("plain");
  // Lists the options in the order the expected array has them; the encoder keeps that order and
  // maps each value to its dotted wire name.
  request.include = std::vector<rq::IncludeOption>{
      rq::IncludeOption::FileSearchCallResults, rq::IncludeOption::WebSearchCallResults,
      rq::IncludeOption::WebSearchCallActionSources, rq::IncludeOption::MessageInputImageURL,
      rq::IncludeOption::ComputerCallOutputOutputImageURL, rq::IncludeOption::CodeInterpreterCallOutputs,
      rq::IncludeOption::ReasoningEncryptedContent, rq::IncludeOption::MessageOutputTextLogprobs};
  // A present but empty Reasoning is written with both members null, whereas an unset one leaves
  // out the whole member, as in the builder cases.
  request.reasoning = rq::Reasoning{};
  request.top_logprobs = 3;
  // Adjacent raw literals join into one string, so the line breaks between them add nothing to the
  // expected body.
  EXPECT_EQ(rq::encode_request(request),
            R"({"model":"o3","input":"plain","include":["file_search_call.results","web_search_call.results",)"
            R"("web_search_call.action.sources","message.input_image.image_url","computer_call_output.output.image_url",)"
            R"("code_interpreter_call.outputs","reasoning.encrypted_content","message.output_text.logprobs"],)"
            R"("reasoning":{"effort":null,"summary":null},"top_logprobs":3})");
}

// Holds an InputListItem, the element type of the input list, so messages, item references and
// wrapped InputItem values fit in the same table.
struct ItemCase {
  const char* name;
  rq::InputListItem item;
  const char* json;
};

// Pins down how each item kind writes an unset optional, since the kinds differ: some write null
// and others leave the member out. Treating them alike would change the wire form.
TEST(ResponsesInputItems, WireForms) {
  namespace rs = open_ai::language_model::responses_api::response;
  rq::InputMessage final_answer{rq::MessageRole::User, {rq::InputText{SharedString::from_static("hi")}}, std::nullopt,
                                rq::MessagePhase::FinalAnswer};
  // Compare with the custom call below: with id and status unset, the function call writes both as
  // null, while the custom call has neither member in its JSON.
  rs::FunctionCall call;
  call.arguments = SharedString::from_static("{}");
  call.call_id = SharedString::from_static("c1");
  call.name = SharedString::from_static("f");
  rs::CustomToolCall custom;
  custom.call_id = SharedString::from_static("c2");
  custom.input = SharedString::from_static("in");
  custom.name = SharedString::from_static("g");
  rs::Reasoning reasoning;
  reasoning.id = SharedString::from_static("r1");
  rq::FunctionCallOutput text_output{std::nullopt, std::nullopt, SharedString::from_static("c1"),
                                     rq::CallOutputContent(SharedString::from_static("done"))};
  // The bare image here encodes as its type alone, while InputImage in a message also writes
  // detail "auto". The two image types are therefore not interchangeable.
  rq::FunctionCallOutput parts_output{
      std::nullopt, std::nullopt, SharedString::from_static("c1"),
      rq::CallOutputContent(std::vector<rq::FunctionCallOutputPart>{
          rq::InputText{SharedString::from_static("t")}, rq::OutputInputImage{}, rq::InputFile{}})};
  // Inside the screenshot an unset file_id is written as null beside the URL, and the unset safety
  // checks are null too.
  rq::ComputerCallOutput screenshot{std::nullopt, std::nullopt, SharedString::from_static("c3"),
                                    rq::ComputerScreenshot{std::nullopt, SharedString::from_static("u")},
                                    std::nullopt};

  rs::OutputMessage answer;
  answer.id = SharedString::from_static("m1");
  answer.status = open_ai::language_model::responses_api::ItemStatus::Completed;
  // The first part has no logprobs and leaves the member out; the second has an empty list and
  // writes []. Both write their empty annotations list.
  answer.content = {rs::OutputText{SharedString::from_static("a"), {}, std::nullopt},
                    rs::OutputText{SharedString::from_static("b"), {}, std::vector<rs::LogprobEntry>{}}};
  // Status is left unset and comes out as null, unlike the local shell output in the table, which
  // leaves out its unset id and status.
  rs::LocalShellCall shell;
  shell.id = SharedString::from_static("s1");
  shell.call_id = SharedString::from_static("c5");
  shell.action.command = {SharedString::from_static("ls")};
  shell.action.type = SharedString::from_static("exec");

  ItemCase cases[] = {
      {"an answer sent back: logprobs only where the part has a list",
       rq::InputItem(answer),
       R"({"type":"message","content":[{"type":"output_text","text":"a","annotations":[]},)"
       R"({"type":"output_text","text":"b","annotations":[],"logprobs":[]}],"id":"m1","role":"assistant","status":"completed"})"},
      {"local shell call without status: status null", rq::InputItem(shell),
       R"({"type":"local_shell_call","id":"s1","action":{"command":["ls"],"type":"exec"},"call_id":"c5","status":null})"},
      {"message without status or phase",
       rq::InputMessage{rq::MessageRole::User, {rq::InputText{SharedString::from_static("hi")}}, std::nullopt, std::nullopt},
       R"({"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}],"status":null})"},
      {"message with a phase", final_answer,
       R"({"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}],"status":null,"phase":"final_answer"})"},
      {"empty content and bare image and file parts",
       rq::InputMessage{rq::MessageRole::Assistant, {rq::InputImage{}, rq::InputFile{}}, open_ai::language_model::responses_api::ItemStatus::Completed, std::nullopt},
       R"({"type":"message","role":"assistant","content":[{"type":"input_image","detail":"auto"},{"type":"input_file"}],"status":"completed"})"},
      {"item reference", rq::ItemReference{SharedString::from_static("x")}, R"({"type":"item_reference","id":"x"})"},
      {"function call: id and status null", rq::InputItem(call),
       R"({"type":"function_call","arguments":"{}","call_id":"c1","id":null,"name":"f","status":null})"},
      {"function call output as text", rq::InputItem(text_output),
       R"({"type":"function_call_output","id":null,"status":null,"call_id":"c1","output":"done"})"},
      {"function call output as parts", rq::InputItem(parts_output),
       R"({"type":"function_call_output","id":null,"status":null,"call_id":"c1","output":[{"type":"input_text","text":"t"},{"type":"input_image"},{"type":"input_file"}]})"},
      {"custom tool call without id", rq::InputItem(custom),
       R"({"type":"custom_tool_call","call_id":"c2","input":"in","name":"g"})"},
      {"custom tool call output without id",
       rq::InputItem(rq::CustomToolCallOutput{std::nullopt, SharedString::from_static("c2"),
                                              rq::CallOutputContent(SharedString::from_static("o"))}),
       R"({"type":"custom_tool_call_output","call_id":"c2","output":"o"})"},
      {"reasoning without status or content", rq::InputItem(reasoning),
       R"({"type":"reasoning","id":"r1","summary":[],"status":null})"},
      {"local shell output without id or status",
       rq::InputItem(rq::LocalShellCallOutput{std::nullopt, SharedString::from_static("c4"), SharedString::from_static("ok"), std::nullopt}),
       R"({"type":"local_shell_call_output","call_id":"c4","output":"ok"})"},
      {"approval without id or reason",
       rq::InputItem(rq::McpApprovalResponse{SharedString::from_static("a1"), true, std::nullopt, std::nullopt}),
       R"({"type":"mcp_approval_response","approval_request_id":"a1","approve":true})"},
      {"computer screenshot by URL", rq::InputItem(screenshot),
       R"({"type":"computer_call_output","id":null,"status":null,"call_id":"c3","output":{"type":"computer_screenshot","file_id":null,"image_url":"u"},"acknowledged_safety_checks":null})"},
  };
  // Encoding takes the item by const access, so nothing is consumed and the cases can stay const.
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xjson::encode(c.item), c.json);
  }
}

// Holds a finished GenericRequest, so this table tests encoding alone, without the builder's model
// check or its changes to settings.
struct ChatCase {
  const char* name;
  chat::GenericRequest request;
  const char* json;
};

// Covers the chat encoder: unset optionals are left out, but a member that is set to an empty
// value is still written.
TEST(ChatCompletionsRequestBody, WireForms) {
  // Sets only the model and messages. The "stream":true in the expected bodies therefore comes
  // from the request's defaults, not from the cases.
  auto base = [](std::vector<chat::Message> messages) {
    chat::GenericRequest r;
    r.model = "m";
    r.messages = std::move(messages);
    return r;
  };
  // Empty stream options become {} and an empty tool list becomes [], so present but empty differs
  // from unset. The tool choice is a bare string here, where the summary test uses the object
  // form.
  chat::GenericRequest stream_options = base({});
  stream_options.stream_options = chat::StreamOptions{};
  stream_options.tool_choice = chat::ToolChoice(std::string("auto"));
  stream_options.tools = std::vector<chat::Tool>{};
  stream_options.stop = chat::Stop(std::vector<std::string>{"a", "b"});
  // A whole number keeps its decimal point, 1.0 rather than 1, and infinity is written as null
  // because JSON cannot express it.
  chat::GenericRequest floats = base({});
  floats.temperature = 1.0;
  floats.top_p = std::numeric_limits<double>::infinity();
  // Used in the third assistant message. The two before it have no list and an empty list, which
  // encode as no tool_calls member and as [].
  chat::ToolCallRequest call{"function", "id1", {"f", "{}"}};

  ChatCase cases[] = {
      {"model, messages and stream only", base({chat::UserMessage{chat::MessageContent(SharedString::from_static("hi"))}}),
       R"({"model":"m","messages":[{"role":"user","content":"hi"}],"stream":true})"},
      {"assistant without and with tool calls",
       base({chat::AssistantMessage{chat::MessageContent(SharedString::from_static("a")), std::nullopt},
             chat::AssistantMessage{chat::MessageContent(SharedString::from_static("b")), std::vector<chat::ToolCallRequest>{}},
             chat::AssistantMessage{chat::MessageContent(SharedString::from_static("c")), std::vector{call}}}),
       R"({"model":"m","messages":[{"role":"assistant","content":"a"},{"role":"assistant","content":"b","tool_calls":[]},)"
       R"({"role":"assistant","content":"c","tool_calls":[{"type":"function","id":"id1","function":{"name":"f","arguments":"{}"}}]}],"stream":true})"},
      {"tool message writes its call id after the content",
       base({chat::ToolMessage{chat::MessageContent(SharedString::from_static("r")), "id1"}}),
       R"({"model":"m","messages":[{"role":"tool","content":"r","tool_call_id":"id1"}],"stream":true})"},
      {"parts: text and an image URL without detail; an empty list",
       base({chat::UserMessage{chat::MessageContent(std::vector<chat::ChatContentPart>{
                 chat::TextPart{SharedString::from_static("t")},
                 chat::ImageUrlPart{chat::ImageUrl{SharedString::from_static("data:x"), std::nullopt}}})},
             chat::DeveloperMessage{chat::MessageContent(std::vector<chat::ChatContentPart>{})}}),
       R"({"model":"m","messages":[{"role":"user","content":[{"type":"text","text":"t"},{"type":"image_url","image_url":{"url":"data:x"}}]},{"role":"developer","content":[]}],"stream":true})"},
      {"empty stream options, bare tool choice, empty tools, several stops", stream_options,
       R"({"model":"m","messages":[],"stream":true,"tools":[],"tool_choice":"auto","stop":["a","b"],"stream_options":{}})"},
      {"floats: 1 as 1.0, infinity as null", floats,
       R"({"model":"m","messages":[],"stream":true,"temperature":1.0,"top_p":null})"},
  };
  // The trace names the failing row; the check is not fatal, so the remaining rows still run.
  for (const ChatCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xjson::encode(c.request), c.json);
  }
}

// Follows settings from LanguageRequest through the chat builders, one provider at a time, and
// then checks which model ids they refuse.
TEST(ChatCompletionsRequestBody, BuildersMapSettingsAndCheckModels) {
  LanguageRequest penalties = one_message("deepseek-reasoner", user_text("x"));
  // The penalty is limited at the low end, so -3 is sent as -2.0. The cleared frequency penalty
  // leaves no member behind.
  penalties.presence_penalty = -3;
  penalties.frequency_penalty = std::nullopt;
  penalties.top_k = 5;        // not used
  penalties.web_search = true;  // not used
  xstd::Result<chat::GenericRequest> deepseek = chat::generic_request(ProviderKind::DeepSeek, std::move(penalties));
  ASSERT_TRUE(deepseek.is_ok());
  EXPECT_EQ(xjson::encode(*deepseek),
            R"({"model":"deepseek-reasoner","messages":[{"role":"user","content":"x"}],"stream":true,"presence_penalty":-2.0})");

  // LM Studio takes an id that belongs to no fixed list and sends it as given, unlike the
  // providers in the rejected cases. Empty text stays "" and an empty part list stays [], so
  // neither message is dropped; the reply's id "r" does not appear.
  LanguageRequest lm = one_message("my-local/Model", user_text(""));
  lm.messages.emplace_back(AssistantMessage{RequestContent(std::vector<ContentPart>{}), SharedString::from_static("r")});
  xstd::Result<chat::GenericRequest> lm_studio = chat::generic_request(ProviderKind::LmStudio, std::move(lm));
  ASSERT_TRUE(lm_studio.is_ok());
  EXPECT_EQ(xjson::encode(*lm_studio),
            R"({"model":"my-local/Model","messages":[{"role":"user","content":""},{"role":"assistant","content":[]}],"stream":true})");

  // The id given is a catalog name, and the body carries its wire name, v0-1.5-lg. Temperature is
  // doubled from 0.3 to 0.6 and top_p stays 0.9. The body holds just the user message, without the
  // instructions set by summary_request.
  LanguageRequest vercel = summary_request("VZeroOnePointFiveLarge");
  vercel.reasoning_effort = ReasoningEffort::Low;  // not used
  xstd::Result<chat::VercelRequest> v = chat::vercel_request(std::move(vercel));
  ASSERT_TRUE(v.is_ok());
  // In these raw literals \n and \" are two characters each, the JSON escapes the encoder writes,
  // not a newline and a quote.
  EXPECT_EQ(xjson::encode(*v),
            std::string(R"({"model":"v0-1.5-lg","messages":[{"role":"user","content":")") +
                R"(Summarize this story.\n{\"id\":1,\"title\":\"Show HN: Pebbles\",\"by\":\"pg\",\"score\":42}"}],"stream":true,"temperature":0.6,"top_p":0.9})");

  struct Rejected {
    ProviderKind kind;
    const char* model;
  };
  // The three ids fail on letter case, on a name the provider does not have, and on a trailing
  // blank, so the match is exact for these kinds as well.
  for (const Rejected& r : {Rejected{ProviderKind::DeepSeek, "DeepSeek-chat"}, Rejected{ProviderKind::XAi, "grok-5"},
                            Rejected{ProviderKind::GithubCopilot, "gpt-4o-mini "}}) {
    SCOPED_TRACE(r.model);
    xstd::Result<chat::GenericRequest> built = chat::generic_request(r.kind, one_message(r.model, user_text("x")));
    ASSERT_TRUE(built.is_err());
    EXPECT_EQ(built.error().message(), "model id should be valid");
  }
  // The wire name is not accepted as input: v0-1.5-lg is what the builder writes for
  // VZeroOnePointFiveLarge, yet passing it in is an error.
  EXPECT_TRUE(chat::vercel_request(one_message("v0-1.5-lg", user_text("x"))).is_err());
}

}  // namespace
}  // namespace ai::provider

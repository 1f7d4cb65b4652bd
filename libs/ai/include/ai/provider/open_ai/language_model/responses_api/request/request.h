/*
 * Turns a LanguageRequest into the JSON body of a Responses API call.
 * request_from_language_request builds a Request around the newest message, in the InputMessage
 * form that to_responses_input_message produces, and encode_request writes the record as text. The
 * input nests as RequestInput, InputListItem, then a message, a reference or an InputItem, and the
 * description at each level decides whether a tag is written. The tool result and earlier output
 * records let code that fills a Request directly send more than one new message.
 */
#pragma once
// The Responses API request body, its input items, and its translation from a LanguageRequest.
//
// Written only, never read. Members are written in declaration order; every optional member of
// Request is left out when absent. The input item records follow each record's own rule: a
// member marked "null" below is written as null when absent, the others are left out.
//
// An InputItem sends back an earlier turn or a tool result. Most kinds are output items of an
// earlier response (the reply model's records); the results a client returns are declared here.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ai/language_request.h"
#include "ai/provider/debug_text.h"
#include "ai/provider/model_catalog.h"
#include "ai/provider/open_ai/language_model/responses_api/request/options.h"
#include "ai/provider/open_ai/language_model/responses_api/request/tool.h"
#include "ai/provider/open_ai/language_model/responses_api/request/tool_choice.h"
#include "ai/provider/open_ai/language_model/responses_api/response/output_item.h"
#include "ai/provider/open_ai/language_model/responses_api/shared.h"
#include "xjson/codec.h"
#include "xlog/log.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace ai::provider::model_catalog {
// The model is written as its id.
void encode_json(xjson::Tag<OpenAiLanguageModel>, xjson::Writer& w, OpenAiLanguageModel value);
// These functions are declared in the namespace of the model type because argument-dependent
// lookup searches there for a Tag of that type; codec templates would not find them in the request
// namespace by that route.
bool decode_json(xjson::Tag<OpenAiLanguageModel>, xjson::Decoder& d, xjson::NodeRef node,
                 OpenAiLanguageModel& out);
void debug_render(xjson::Tag<OpenAiLanguageModel>, std::string& out, OpenAiLanguageModel value);
}  // namespace ai::provider::model_catalog

namespace ai::provider::open_ai::language_model::responses_api::request {

using response::MessagePhase;
using MessageRole = response::Role;

// Being inline, this is one object shared by all translation units that include the header.
inline constexpr xlog::Target kRequestLog{
    "ai::provider::open_ai::language_model::responses_api::request::request"};

// [Message content]

enum class ImageDetail { Auto, Low, High, Medium };
constexpr auto describe_json(xjson::Tag<ImageDetail>) {
  using D = ImageDetail;
  // The pairs follow the enumerators, whose order is not a ranking: High comes before Medium, so
  // never compare two details with < or >.
  return xjson::enumeration<D>("ImageDetail",
                               {{D::Auto, "auto"}, {D::Low, "low"}, {D::High, "high"}, {D::Medium, "medium"}});
}

struct InputText {
  SharedString text;
};
constexpr auto describe_json(xjson::Tag<InputText>) {
  // The union supplies the tag, so the text "hi" becomes {"type":"input_text","text":"hi"}.
  return xjson::struct_variant<InputText>("InputContent::InputText", xjson::field("text", &InputText::text));
}

struct InputImage {
  // Not optional, so an image always states a detail, "auto" unless changed.
  ImageDetail detail = ImageDetail::Auto;
  std::optional<SharedString> file_id;
  // Holds the data URL when the image comes from to_responses_content; file_id is the other way to
  // name an image, by an uploaded file.
  std::optional<SharedString> image_url;
};
constexpr auto describe_json(xjson::Tag<InputImage>) {
  // An image with only a URL "u" becomes {"type":"input_image","detail":"auto","image_url":"u"}
  // inside InputContent; the unset file_id leaves no key.
  return xjson::record<InputImage>("InputImage", xjson::field("detail", &InputImage::detail),
                                   xjson::field("file_id", &InputImage::file_id).omit_if_absent(),
                                   xjson::field("image_url", &InputImage::image_url).omit_if_absent());
}

// Each member is optional and left out alone, so a record with nothing set is written as just its
// tag, {"type":"input_file"}. to_responses_content makes no such part, since it keeps only texts
// and images.
struct InputFile {
  std::optional<SharedString> file_data;
  std::optional<SharedString> file_id;
  std::optional<SharedString> file_url;
  std::optional<SharedString> filename;
};
constexpr auto describe_json(xjson::Tag<InputFile>) {
  return xjson::record<InputFile>("InputFile",
                                  xjson::field("file_data", &InputFile::file_data).omit_if_absent(),
                                  xjson::field("file_id", &InputFile::file_id).omit_if_absent(),
                                  xjson::field("file_url", &InputFile::file_url).omit_if_absent(),
                                  xjson::field("filename", &InputFile::filename).omit_if_absent());
}

struct InputContent : std::variant<InputText, InputImage, InputFile> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<InputContent>) {
  // Tags follow variant position: InputText 0, InputImage 1, InputFile 2. Change the variant and
  // this list together.
  return xjson::tagged_union<InputContent>("InputContent", "type", {"input_text", "input_image", "input_file"});
}

struct InputMessage {
  MessageRole role = MessageRole::User;
  std::vector<InputContent> content;
  std::optional<ItemStatus> status;   // null
  std::optional<MessagePhase> phase;  // left out
};
constexpr auto describe_json(xjson::Tag<InputMessage>) {
  // Status lacks omit_if_absent() and phase has it, so a message with neither carries
  // "status":null and no "phase" key. The record writes no "type" itself; InputItem or
  // InputListItem adds it.
  return xjson::record<InputMessage>("InputMessage", xjson::field("role", &InputMessage::role),
                                     xjson::field("content", &InputMessage::content),
                                     xjson::field("status", &InputMessage::status),
                                     xjson::field("phase", &InputMessage::phase).omit_if_absent());
}

// [Tool results]

struct OutputInputImage {
  std::optional<SharedString> detail;  // free text here, unlike a message image
  std::optional<SharedString> file_id;
  std::optional<SharedString> image_url;
};
constexpr auto describe_json(xjson::Tag<OutputInputImage>) {
  using I = OutputInputImage;
  // An unset detail leaves no key here, whereas InputImage falls back to writing "auto". Swapping
  // one image type for the other would change the body.
  return xjson::record<I>("FunctionCallOutputPart::InputImage",
                          xjson::field("detail", &I::detail).omit_if_absent(),
                          xjson::field("file_id", &I::file_id).omit_if_absent(),
                          xjson::field("image_url", &I::image_url).omit_if_absent());
}

struct FunctionCallOutputPart : std::variant<InputText, OutputInputImage, InputFile> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<FunctionCallOutputPart>) {
  // The tags equal those of InputContent, and the text and file records are shared with it; only
  // the image alternative is a type of its own.
  return xjson::tagged_union<FunctionCallOutputPart>("FunctionCallOutputPart", "type",
                                                     {"input_text", "input_image", "input_file"});
}

// Text (a JSON string) or parts (an array).
struct CallOutputContent : std::variant<SharedString, std::vector<FunctionCallOutputPart>> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<CallOutputContent>) {
  // The JSON shape alone tells the forms apart: the text "ok" gives "output":"ok", a part list
  // gives "output":[{"type":"input_text","text":"ok"}].
  return xjson::untagged<CallOutputContent>("CallOutputContent");
}

struct FunctionCallOutput {
  std::optional<SharedString> id;    // null
  std::optional<ItemStatus> status;  // null
  // Names the function call that this result answers, so it must repeat the call_id of that call.
  SharedString call_id;
  CallOutputContent output;
};
constexpr auto describe_json(xjson::Tag<FunctionCallOutput>) {
  using F = FunctionCallOutput;
  // With call_id "c1", the text "ok" and nothing else set, this writes
  // {"id":null,"status":null,"call_id":"c1","output":"ok"}, to which InputItem adds the tag.
  return xjson::record<F>("FunctionCallOutput", xjson::field("id", &F::id),
                          xjson::field("status", &F::status), xjson::field("call_id", &F::call_id),
                          xjson::field("output", &F::output));
}

struct CustomToolCallOutput {
  std::optional<SharedString> id;  // left out
  SharedString call_id;
  CallOutputContent output;
};
constexpr auto describe_json(xjson::Tag<CustomToolCallOutput>) {
  using C = CustomToolCallOutput;
  // Here an unset id vanishes, so the same values as a function result give only
  // {"call_id":"c1","output":"ok"}.
  return xjson::record<C>("CustomToolCallOutput", xjson::field("id", &C::id).omit_if_absent(),
                          xjson::field("call_id", &C::call_id), xjson::field("output", &C::output));
}

struct ComputerScreenshot {
  std::optional<SharedString> file_id;    // null
  std::optional<SharedString> image_url;  // null
};
constexpr auto describe_json(xjson::Tag<ComputerScreenshot>) {
  // Both members are plain fields, so a screenshot given by URL "u" still writes "file_id":null
  // beside "image_url":"u".
  return xjson::struct_variant<ComputerScreenshot>(
      "ComputerOutput::ComputerScreenshot", xjson::field("file_id", &ComputerScreenshot::file_id),
      xjson::field("image_url", &ComputerScreenshot::image_url));
}
struct ComputerOutput : std::variant<ComputerScreenshot> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ComputerOutput>) {
  // A union of one alternative, needed for its tag: without it the nested object would lack
  // "type":"computer_screenshot".
  return xjson::tagged_union<ComputerOutput>("ComputerOutput", "type", {"computer_screenshot"});
}

struct ComputerCallOutput {
  std::optional<SharedString> id;    // null
  std::optional<ItemStatus> status;  // null
  SharedString call_id;
  ComputerOutput output;
  // Absent and empty differ: no list is written as null, an empty list as [].
  std::optional<std::vector<response::SafetyCheck>> acknowledged_safety_checks;  // null
};
constexpr auto describe_json(xjson::Tag<ComputerCallOutput>) {
  using C = ComputerCallOutput;
  // The output is a tagged object of its own, so the finished item has two "type" keys at
  // different depths: "computer_call_output" outside and "computer_screenshot" within.
  return xjson::record<C>("ComputerCallOutput", xjson::field("id", &C::id),
                          xjson::field("status", &C::status), xjson::field("call_id", &C::call_id),
                          xjson::field("output", &C::output),
                          xjson::field("acknowledged_safety_checks", &C::acknowledged_safety_checks));
}

struct LocalShellCallOutput {
  std::optional<SharedString> id;  // left out
  SharedString call_id;
  // Plain text only: a shell result has no part list, unlike the outputs that use
  // CallOutputContent.
  SharedString output;
  std::optional<ItemStatus> status;  // left out
};
constexpr auto describe_json(xjson::Tag<LocalShellCallOutput>) {
  using L = LocalShellCallOutput;
  return xjson::record<L>("LocalShellCallOutput", xjson::field("id", &L::id).omit_if_absent(),
                          xjson::field("call_id", &L::call_id), xjson::field("output", &L::output),
                          xjson::field("status", &L::status).omit_if_absent());
}

struct McpApprovalResponse {
  SharedString approval_request_id;
  // Starts as false and is always written, so a response left at its defaults refuses the request.
  bool approve = false;
  std::optional<SharedString> id;      // left out
  std::optional<SharedString> reason;  // left out
};
constexpr auto describe_json(xjson::Tag<McpApprovalResponse>) {
  using M = McpApprovalResponse;
  // With approval_request_id "r1" and approve true this writes
  // {"approval_request_id":"r1","approve":true}; id and reason appear only when set.
  return xjson::record<M>("McpApprovalResponse",
                          xjson::field("approval_request_id", &M::approval_request_id),
                          xjson::field("approve", &M::approve),
                          xjson::field("id", &M::id).omit_if_absent(),
                          xjson::field("reason", &M::reason).omit_if_absent());
}

// [Items] Variant order fixes the tags.

struct InputItem
    : std::variant<InputMessage, response::OutputMessage, response::FileSearchCall,
                   response::ImageGenerationCall, response::ComputerCall, ComputerCallOutput,
                   response::WebSearchCall, response::FunctionCall, FunctionCallOutput,
                   response::Reasoning, response::CodeInterpreterCall, response::LocalShellCall,
                   LocalShellCallOutput, response::ShellCall, response::ShellCallOutput,
                   response::ApplyPatchCall, response::ApplyPatchCallOutput, response::McpCall,
                   McpApprovalResponse, response::CustomToolCall, CustomToolCallOutput> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<InputItem>) {
  // The 21 tags match the 21 alternatives one to one; FunctionCallOutput, for example, is index 8
  // and gets "function_call_output". An entry inserted in only one of the two lists shifts the
  // tags after it. Input and output messages share "message", so the tag alone could not tell them
  // apart on reading.
  return xjson::tagged_union<InputItem>(
      "InputItem", "type",
      {"message", "message", "file_search_call", "image_generation_call", "computer_call",
       "computer_call_output", "web_search_call", "function_call", "function_call_output",
       "reasoning", "code_interpreter_call", "local_shell_call", "local_shell_call_output",
       "shell_call", "shell_call_output", "apply_patch_call", "apply_patch_call_output", "mcp_call",
       "mcp_approval_response", "custom_tool_call", "custom_tool_call_output"});
}

struct ItemReference {
  SharedString id;
};
constexpr auto describe_json(xjson::Tag<ItemReference>) {
  // Refers to an item by id instead of repeating its content: id "m1" becomes
  // {"type":"item_reference","id":"m1"}.
  return xjson::struct_variant<ItemReference>("InputListItem::ItemRef", xjson::field("id", &ItemReference::id));
}

// Message, ItemRef, or an InputItem written bare (its own tag, no wrapper).
struct InputListItem : std::variant<InputMessage, ItemReference, InputItem> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<InputListItem>) {
  // The bare entry adds no tag because InputItem writes its own; a tag here would give the object
  // a second "type". An InputMessage held directly and one held inside an InputItem both come out
  // with "type":"message".
  return xjson::tagged_union<InputListItem>("InputListItem", "type",
                                            {"message", "item_reference", xjson::bare});
}

// A plain text (a JSON string) or a list.
struct RequestInput : std::variant<SharedString, std::vector<InputListItem>> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<RequestInput>) {
  // The string form is an untagged JSON string, the list form an array even for a single item. The
  // string comes first in the variant, so a default RequestInput is an empty text, not an empty
  // list.
  return xjson::untagged<RequestInput>("RequestInput");
}

// [Request]

enum class IncludeOption {
  FileSearchCallResults, WebSearchCallResults, WebSearchCallActionSources, MessageInputImageURL,
  ComputerCallOutputOutputImageURL, CodeInterpreterCallOutputs, ReasoningEncryptedContent,
  MessageOutputTextLogprobs
};
constexpr auto describe_json(xjson::Tag<IncludeOption>) {
  using I = IncludeOption;
  // The wire texts are dotted paths into the response that do not follow from the enumerator names
  // by a simple rule, so a new option needs its exact text here. Each one asks the service to add
  // data it otherwise leaves out.
  return xjson::enumeration<I>(
      "IncludeOption",
      {{I::FileSearchCallResults, "file_search_call.results"},
       {I::WebSearchCallResults, "web_search_call.results"},
       {I::WebSearchCallActionSources, "web_search_call.action.sources"},
       {I::MessageInputImageURL, "message.input_image.image_url"},
       {I::ComputerCallOutputOutputImageURL, "computer_call_output.output.image_url"},
       {I::CodeInterpreterCallOutputs, "code_interpreter_call.outputs"},
       {I::ReasoningEncryptedContent, "reasoning.encrypted_content"},
       {I::MessageOutputTextLogprobs, "message.output_text.logprobs"}});
}

struct Request {
  // The braces give a default Request a definite value here, but the member is always written, so
  // set it to the wanted model.
  model_catalog::OpenAiLanguageModel model{};
  RequestInput input;
  std::optional<std::vector<IncludeOption>> include;
  std::optional<SharedString> instructions;
  std::optional<std::int64_t> max_output_tokens;
  // The map is unordered, so nothing may rely on the order of its entries.
  std::optional<std::unordered_map<SharedString, SharedString>> metadata;
  std::optional<bool> parallel_tool_calls;
  // Stands in for the earlier turns, which request_from_language_request does not put in the
  // input.
  std::optional<SharedString> previous_response_id;
  // Leave this empty to send no reasoning key. A present but unset Reasoning is still written, as
  // {"effort":null,"summary":null}.
  std::optional<Reasoning> reasoning;
  std::optional<ServiceTier> service_tier;
  std::optional<bool> store;
  // Unlike the chat-completions records there is no default of true: unless this is set, the key
  // is missing and the service replies without streaming.
  std::optional<bool> stream;
  std::optional<double> temperature;
  std::optional<TextConfig> text;
  std::optional<ToolChoice> tool_choice;
  // An empty list counts as present and is written as [].
  std::optional<std::vector<Tool>> tools;
  std::optional<double> top_p;
  std::optional<Truncation> truncation;
  std::optional<SharedString> user;
  std::optional<bool> background;
  std::optional<std::uint64_t> max_tool_calls;
  // An 8-bit count, so a value above 255 would wrap when narrowed; check the range before
  // converting from a wider type.
  std::optional<std::uint8_t> top_logprobs;
};
constexpr auto describe_json(xjson::Tag<Request>) {
  using R = Request;
  // Only model and input are unconditional, so a Request with just a model and the text "hi" has
  // exactly those two keys. A new member must be listed here to be sent, and an optional one needs
  // omit_if_absent(), or its absence is written as null.
  return xjson::record<R>(
      "Request", xjson::field("model", &R::model), xjson::field("input", &R::input),
      xjson::field("include", &R::include).omit_if_absent(),
      xjson::field("instructions", &R::instructions).omit_if_absent(),
      xjson::field("max_output_tokens", &R::max_output_tokens).omit_if_absent(),
      xjson::field("metadata", &R::metadata).omit_if_absent(),
      xjson::field("parallel_tool_calls", &R::parallel_tool_calls).omit_if_absent(),
      xjson::field("previous_response_id", &R::previous_response_id).omit_if_absent(),
      xjson::field("reasoning", &R::reasoning).omit_if_absent(),
      xjson::field("service_tier", &R::service_tier).omit_if_absent(),
      xjson::field("store", &R::store).omit_if_absent(),
      xjson::field("stream", &R::stream).omit_if_absent(),
      xjson::field("temperature", &R::temperature).omit_if_absent(),
      xjson::field("text", &R::text).omit_if_absent(),
      xjson::field("tool_choice", &R::tool_choice).omit_if_absent(),
      xjson::field("tools", &R::tools).omit_if_absent(),
      xjson::field("top_p", &R::top_p).omit_if_absent(),
      xjson::field("truncation", &R::truncation).omit_if_absent(),
      xjson::field("user", &R::user).omit_if_absent(),
      xjson::field("background", &R::background).omit_if_absent(),
      xjson::field("max_tool_calls", &R::max_tool_calls).omit_if_absent(),
      xjson::field("top_logprobs", &R::top_logprobs).omit_if_absent());
}

// The compact JSON body (the writer cannot fail on these records).
std::string encode_request(const Request& request);

// [Translation]

// The content of a request message as Responses parts: a text becomes one input text; a part
// list keeps its texts and its Base64 images (as data URLs of their own media type, detail "auto")
// and drops every other kind.
std::vector<InputContent> to_responses_content(RequestContent content);
// The result is optional too, so a caller must check it before putting it in the input list.
std::optional<InputMessage> to_responses_input_message(std::optional<LanguageRequestMessage> message);

// The request of a streaming language request: only the newest message is sent (earlier turns
// ride on previous_response_id, the id of the newest assistant reply that carries a non-empty
// one). Fails with "model id should be valid" (cause "Matching variant not found") for a model
// outside the catalog.
xstd::Result<Request> request_from_language_request(LanguageRequest request);

}  // namespace ai::provider::open_ai::language_model::responses_api::request

// Compiled once, InputItem in input_item_codec.cpp, Request in request.cpp.
XJSON_EXTERN_ENCODE(ai::provider::open_ai::language_model::responses_api::request::InputItem);
// These macros stand outside the namespaces, so the types are spelled out in full.
AI_DEBUG_EXTERN(ai::provider::open_ai::language_model::responses_api::request::InputItem);
// The extern form only declares the encoder, so its definition must stay in the source file named
// above; without it, code that uses the encoder fails to link.
XJSON_EXTERN_ENCODE(ai::provider::open_ai::language_model::responses_api::request::Request);
AI_DEBUG_EXTERN(ai::provider::open_ai::language_model::responses_api::request::Request);

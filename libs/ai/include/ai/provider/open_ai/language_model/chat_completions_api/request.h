/*
 * Models the JSON body of a chat-completions call as plain structs, each paired with a
 * describe_json overload that ties its members to wire names. The conversion functions turn the
 * conversation into a list of Message values, and a builder returns such a list with the model id
 * inside a GenericRequest or VercelRequest. Choices between shapes are variants: a tagged union
 * takes its tag from the position of the alternative, while an untagged one is told apart by its
 * JSON shape alone. Structs and descriptions must change together, since a member missing from its
 * description is not written.
 */
#pragma once
// The OpenAI-compatible chat-completions request: GenericRequest (x-ai, GitHub Copilot,
// DeepSeek, LM Studio) and Vercel's smaller record, with the conversation conversion and the
// builders that fill them from a LanguageRequest.
//
// Every optional member is left out when absent (never null); floats that are not finite are
// written as null. The model is held as its id text: the builders check it against the
// provider's catalog first.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai/language_request.h"
#include "ai/provider/provider.h"
#include "xjson/codec.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace ai::provider::open_ai::language_model::chat_completions_api {

using xstd::SharedString;

// [Content]

struct ImageUrl {
  // For a Base64 image this holds the whole data URL, so the picture travels inside the request
  // body.
  SharedString url;
  std::optional<SharedString> detail;
};
constexpr auto describe_json(xjson::Tag<ImageUrl>) {
  // An optional member needs omit_if_absent() to vanish from the object. With url "u" and no
  // detail this writes {"url":"u"}; a plain field would add "detail":null.
  return xjson::record<ImageUrl>("ImageUrl", xjson::field("url", &ImageUrl::url),
                                 xjson::field("detail", &ImageUrl::detail).omit_if_absent());
}

struct TextPart {
  SharedString text;
};
constexpr auto describe_json(xjson::Tag<TextPart>) {
  // The tag is not a field here because the union around the part adds it: the text "hi" becomes
  // {"type":"text","text":"hi"}.
  return xjson::struct_variant<TextPart>("ContentPart::Text", xjson::field("text", &TextPart::text));
}
struct ImageUrlPart {
  ImageUrl image_url;
};
constexpr auto describe_json(xjson::Tag<ImageUrlPart>) {
  // The URL sits one level down, giving {"type":"image_url","image_url":{"url":"u"}}.
  return xjson::struct_variant<ImageUrlPart>("ContentPart::ImageUrl",
                                             xjson::field("image_url", &ImageUrlPart::image_url));
}
struct ChatContentPart : std::variant<TextPart, ImageUrlPart> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ChatContentPart>) {
  // Tags pair with the alternatives by position: TextPart is index 0 and gets "text", ImageUrlPart
  // is index 1 and gets "image_url". A new alternative needs its tag at the same place in this
  // list.
  return xjson::tagged_union<ChatContentPart>("ContentPart", "type", {"text", "image_url"});
}

// Plain text (a JSON string) or a part list (an array).
struct MessageContent : std::variant<SharedString, std::vector<ChatContentPart>> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<MessageContent>) {
  // No tag is written, so the two alternatives must stay different JSON types: "hi" for plain
  // text, [{"type":"text","text":"hi"}] for a list holding the same text.
  return xjson::untagged<MessageContent>("MessageContent");
}

// [Messages]

struct ToolCallFunction {
  std::string name;
  std::string arguments;  // a JSON text carried as a string
};
constexpr auto describe_json(xjson::Tag<ToolCallFunction>) {
  return xjson::record<ToolCallFunction>("ToolCallFunction",
                                         xjson::field("name", &ToolCallFunction::name),
                                         xjson::field("arguments", &ToolCallFunction::arguments));
}
struct ToolCallRequest {
  // Has no default and is not omitted, so code that fills the record must set it; left alone it is
  // written as an empty string.
  std::string type;
  std::string id;
  ToolCallFunction function;
};
constexpr auto describe_json(xjson::Tag<ToolCallRequest>) {
  return xjson::record<ToolCallRequest>("ToolCallRequest", xjson::field("type", &ToolCallRequest::type),
                                        xjson::field("id", &ToolCallRequest::id),
                                        xjson::field("function", &ToolCallRequest::function));
}

struct AssistantMessage {
  MessageContent content;
  std::optional<std::vector<ToolCallRequest>> tool_calls;  // written when present, even empty
};
constexpr auto describe_json(xjson::Tag<AssistantMessage>) {
  return xjson::struct_variant<AssistantMessage>(
      "Message::Assistant", xjson::field("content", &AssistantMessage::content),
      xjson::field("tool_calls", &AssistantMessage::tool_calls).omit_if_absent());
}
// User, system and developer messages hold the same member but stay separate types: the role
// follows from the alternative held, and one shared type would leave only the variant index to
// tell them apart.
struct UserMessage {
  MessageContent content;
};
struct SystemMessage {
  MessageContent content;
};
struct DeveloperMessage {
  MessageContent content;
};
constexpr auto describe_json(xjson::Tag<UserMessage>) {
  // The name given here is not the role; that comes from the tag list of Message.
  return xjson::struct_variant<UserMessage>("Message::User", xjson::field("content", &UserMessage::content));
}
constexpr auto describe_json(xjson::Tag<SystemMessage>) {
  return xjson::struct_variant<SystemMessage>("Message::System", xjson::field("content", &SystemMessage::content));
}
constexpr auto describe_json(xjson::Tag<DeveloperMessage>) {
  return xjson::struct_variant<DeveloperMessage>("Message::Developer",
                                                 xjson::field("content", &DeveloperMessage::content));
}
struct ToolMessage {
  MessageContent content;
  // Must equal the id of the ToolCallRequest being answered, as the service pairs the two by it.
  std::string tool_call_id;
};
constexpr auto describe_json(xjson::Tag<ToolMessage>) {
  return xjson::struct_variant<ToolMessage>("Message::Tool", xjson::field("content", &ToolMessage::content),
                                            xjson::field("tool_call_id", &ToolMessage::tool_call_id));
}

struct Message : std::variant<AssistantMessage, UserMessage, SystemMessage, DeveloperMessage, ToolMessage> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<Message>) {
  // The tag is written as "role" beside the message's own members: UserMessage is index 1, so the
  // text "hi" becomes {"role":"user","content":"hi"}. Reordering the variant without this list
  // would send messages under the wrong role.
  return xjson::tagged_union<Message>("Message", "role", {"assistant", "user", "system", "developer", "tool"});
}

// [Options]

enum class ReasoningEffort : std::uint8_t { Minimal, Low, Medium, High };
constexpr auto describe_json(xjson::Tag<ReasoningEffort>) {
  using E = ReasoningEffort;
  // Each enumerator is paired with its text, so reordering them does not change the wire, but a
  // new one needs its own pair here.
  return xjson::enumeration<E>("ReasoningEffort",
                               {{E::Minimal, "minimal"}, {E::Low, "low"}, {E::Medium, "medium"}, {E::High, "high"}});
}

struct FunctionDefinition {
  std::string name;
  std::optional<std::string> description;
  // Ready-made JSON that is written whatever it holds, unlike the optional members around it.
  xjson::Value parameters;
  // Has three states: absent leaves the key out, which is not the same as sending false.
  std::optional<bool> strict;
};
constexpr auto describe_json(xjson::Tag<FunctionDefinition>) {
  using F = FunctionDefinition;
  return xjson::record<F>("FunctionDefinition", xjson::field("name", &F::name),
                          xjson::field("description", &F::description).omit_if_absent(),
                          xjson::field("parameters", &F::parameters),
                          xjson::field("strict", &F::strict).omit_if_absent());
}
struct Tool {
  // The underscore exists only in C++; the description writes this member as "type".
  std::string type_;
  FunctionDefinition function;
};
constexpr auto describe_json(xjson::Tag<Tool>) {
  return xjson::record<Tool>("Tool", xjson::field("type", &Tool::type_), xjson::field("function", &Tool::function));
}

struct FunctionChoice {
  std::string name;
};
constexpr auto describe_json(xjson::Tag<FunctionChoice>) {
  return xjson::record<FunctionChoice>("FunctionChoice", xjson::field("name", &FunctionChoice::name));
}
struct ToolChoiceSpecific {
  std::string type_;
  FunctionChoice function;
};
constexpr auto describe_json(xjson::Tag<ToolChoiceSpecific>) {
  // With type_ "function" and name "f" this gives {"type":"function","function":{"name":"f"}}, the
  // name one level down as in Tool.
  return xjson::record<ToolChoiceSpecific>("ToolChoiceSpecific", xjson::field("type", &ToolChoiceSpecific::type_),
                                           xjson::field("function", &ToolChoiceSpecific::function));
}
// A mode ("auto") written as the bare string, or one specific function.
struct ToolChoice : std::variant<std::string, ToolChoiceSpecific> {
  using variant::variant;
};
// The mode is free text that the type does not check. "auto" gives "tool_choice":"auto", while the
// specific form gives an object, so the two cannot be confused without a tag.
constexpr auto describe_json(xjson::Tag<ToolChoice>) { return xjson::untagged<ToolChoice>("ToolChoice"); }

struct JsonSchemaDefinition {
  std::string name;
  xjson::Value schema;
  std::optional<std::string> description;
  std::optional<bool> strict;
};
constexpr auto describe_json(xjson::Tag<JsonSchemaDefinition>) {
  using J = JsonSchemaDefinition;
  return xjson::record<J>("JsonSchemaDefinition", xjson::field("name", &J::name),
                          xjson::field("schema", &J::schema),
                          xjson::field("description", &J::description).omit_if_absent(),
                          xjson::field("strict", &J::strict).omit_if_absent());
}
struct JsonSchemaFormat {
  JsonSchemaDefinition json_schema;
};
constexpr auto describe_json(xjson::Tag<JsonSchemaFormat>) {
  // The definition is nested under its own key beside the tag:
  // {"type":"json_schema","json_schema":{"name":"n","schema":{}}} for a schema that is an empty
  // object.
  return xjson::struct_variant<JsonSchemaFormat>("ResponseFormat::JsonSchema",
                                                 xjson::field("json_schema", &JsonSchemaFormat::json_schema));
}
// Text, JsonObject, JsonSchema.
struct ResponseFormat : std::variant<std::monostate, std::monostate, JsonSchemaFormat> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ResponseFormat>) {
  // The first two alternatives are the same type, so only the index separates them: 0, the
  // default, writes {"type":"text"} and 1 writes {"type":"json_object"}. Build the second with
  // std::in_place_index<1> and test with index(), because std::get<std::monostate> does not
  // compile when the type occurs twice.
  return xjson::tagged_union<ResponseFormat>("ResponseFormat", "type", {"text", "json_object", "json_schema"});
}

// Single (a string) or Multiple (an array).
struct Stop : std::variant<std::string, std::vector<std::string>> {
  using variant::variant;
};
// The alternative decides the shape, not the count: a list of one stays an array, ["END"], while
// the string form gives "END".
constexpr auto describe_json(xjson::Tag<Stop>) { return xjson::untagged<Stop>("Stop"); }

struct StreamOptions {
  // Asks the service to report token usage in the stream; map_chat_completions_chunk turns a chunk
  // that carries usage into the Finished event.
  std::optional<bool> include_usage;
};
constexpr auto describe_json(xjson::Tag<StreamOptions>) {
  // A present StreamOptions with nothing set still writes an object, {}. To drop stream_options
  // altogether, the optional in GenericRequest has to be empty.
  return xjson::record<StreamOptions>("StreamOptions",
                                      xjson::field("include_usage", &StreamOptions::include_usage).omit_if_absent());
}

// [Requests]

struct GenericRequest {
  std::string model;  // the id text
  std::vector<Message> messages;
  std::optional<ReasoningEffort> reasoning_effort;
  // Not optional, so it is written even when unchanged. chat_completions_stream expects "data: "
  // payloads, which the service sends only when this is true.
  bool stream = true;
  std::optional<std::int64_t> max_completion_tokens;
  std::optional<double> temperature;
  std::optional<double> presence_penalty;
  std::optional<double> frequency_penalty;
  std::optional<double> top_p;
  // Presence decides, not size: an empty list is written as "tools":[], so leave the optional
  // empty to send no key.
  std::optional<std::vector<Tool>> tools;
  std::optional<ToolChoice> tool_choice;
  std::optional<bool> parallel_tool_calls;
  std::optional<ResponseFormat> response_format;
  std::optional<Stop> stop;
  // Unsigned 32-bit, so a seed lies between 0 and 4294967295.
  std::optional<std::uint32_t> seed;
  std::optional<bool> logprobs;
  // The API takes this count only together with logprobs set to true.
  std::optional<std::uint32_t> top_logprobs;
  std::optional<StreamOptions> stream_options;
};
constexpr auto describe_json(xjson::Tag<GenericRequest>) {
  using G = GenericRequest;
  // Only model, messages and stream are unconditional: model "m" with nothing else set gives
  // {"model":"m","messages":[],"stream":true}. A new optional member needs both an entry here and
  // omit_if_absent(), or it is lost or sent as null.
  return xjson::record<G>(
      "GenericRequest", xjson::field("model", &G::model), xjson::field("messages", &G::messages),
      xjson::field("reasoning_effort", &G::reasoning_effort).omit_if_absent(),
      xjson::field("stream", &G::stream),
      xjson::field("max_completion_tokens", &G::max_completion_tokens).omit_if_absent(),
      xjson::field("temperature", &G::temperature).omit_if_absent(),
      xjson::field("presence_penalty", &G::presence_penalty).omit_if_absent(),
      xjson::field("frequency_penalty", &G::frequency_penalty).omit_if_absent(),
      xjson::field("top_p", &G::top_p).omit_if_absent(), xjson::field("tools", &G::tools).omit_if_absent(),
      xjson::field("tool_choice", &G::tool_choice).omit_if_absent(),
      xjson::field("parallel_tool_calls", &G::parallel_tool_calls).omit_if_absent(),
      xjson::field("response_format", &G::response_format).omit_if_absent(),
      xjson::field("stop", &G::stop).omit_if_absent(), xjson::field("seed", &G::seed).omit_if_absent(),
      xjson::field("logprobs", &G::logprobs).omit_if_absent(),
      xjson::field("top_logprobs", &G::top_logprobs).omit_if_absent(),
      xjson::field("stream_options", &G::stream_options).omit_if_absent());
}

// Vercel's record; `model` holds the id ("v0-1.5-lg", "v0-1.5-md").
struct VercelRequest {
  // This is the id sent on the wire, which differs from the names that vercel_request accepts.
  std::string model;
  std::vector<Message> messages;
  bool stream = true;
  std::optional<std::int64_t> max_completion_tokens;
  std::optional<double> temperature;
  std::optional<double> presence_penalty;
  std::optional<double> frequency_penalty;
  std::optional<double> top_p;
};
constexpr auto describe_json(xjson::Tag<VercelRequest>) {
  using V = VercelRequest;
  // The members shared with GenericRequest keep the same wire names and omission rule. There is no
  // place for tools, stop texts or a response format, so this body cannot carry them.
  return xjson::record<V>(
      "Request", xjson::field("model", &V::model), xjson::field("messages", &V::messages),
      xjson::field("stream", &V::stream),
      xjson::field("max_completion_tokens", &V::max_completion_tokens).omit_if_absent(),
      xjson::field("temperature", &V::temperature).omit_if_absent(),
      xjson::field("presence_penalty", &V::presence_penalty).omit_if_absent(),
      xjson::field("frequency_penalty", &V::frequency_penalty).omit_if_absent(),
      xjson::field("top_p", &V::top_p).omit_if_absent());
}

// [Conversion and building]

// Text stays plain; a part list keeps texts and Base64 images (as data URLs), drops the rest.
MessageContent to_chat_completions_content(RequestContent content);
// One chat message per request message, in order; assistants carry no tool calls.
std::vector<Message> to_chat_completions_messages(std::vector<LanguageRequestMessage> messages);

// x-ai, GitHub Copilot, DeepSeek (model checked against their catalog: "model id should be
// valid") and LM Studio (id unchanged). Instructions become a system message at the end.
xstd::Result<GenericRequest> generic_request(ProviderKind kind, LanguageRequest request);
// Vercel: the model must be named "VZeroOnePointFiveLarge" or "VZeroOnePointFiveMedium".
xstd::Result<VercelRequest> vercel_request(LanguageRequest request);

}  // namespace ai::provider::open_ai::language_model::chat_completions_api

/*
 * Describes the JSON body of a chat request as nested records and variants, with Request at the
 * top and request_from_language_request as the way to fill it. Tagged variants (Part, Message,
 * Tool) write a discriminating member, while untagged ones (Content, ToolChoice) write just the
 * value they hold. Optional members come in two kinds: those marked omit_if_absent leave their key
 * out, the others are written as null. Changing that mark changes the body sent.
 */
#pragma once
// The OpenRouter chat-completions request: the record written as the body of
// POST {base}/api/v1/chat/completions, and its derivation from a LanguageRequest. Written only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai/language_request.h"
#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::open_router::language_model::xrequest {

using xstd::SharedString;

struct TextPart {
  SharedString text;
};
// Describes only the part's own member; the "type" member is added by the tagged_union of Part.
constexpr auto describe_json(xjson::Tag<TextPart>) {
  return xjson::struct_variant<TextPart>("Part::Text", xjson::field("text", &TextPart::text));
}
struct ImagePart {
  SharedString image_url;  // the image reference as one string
};
constexpr auto describe_json(xjson::Tag<ImagePart>) {
  return xjson::struct_variant<ImagePart>("Part::Image", xjson::field("image_url", &ImagePart::image_url));
}
struct Part : std::variant<TextPart, ImagePart> {
  using variant::variant;
};
// Tags go by position: TextPart is "text" and ImagePart is "image_url", so the two lists must keep
// the same order. A text part with "hi" has type "text" and text "hi"; an image part has
// "image_url" both as its type and as the key of its reference.
constexpr auto describe_json(xjson::Tag<Part>) { return xjson::tagged_union<Part>("Part", "type", {"text", "image_url"}); }

// Plain (a JSON string) or Multipart (an array).
struct Content : std::variant<SharedString, std::vector<Part>> {
  using variant::variant;
};
// No tag is written, so the JSON kind alone, string or array, tells the two forms apart.
constexpr auto describe_json(xjson::Tag<Content>) { return xjson::untagged<Content>("Content"); }
// Names for the alternatives in variant order, for debug output only; they do not reach the JSON.
constexpr std::array<std::string_view, 2> debug_variants(xjson::Tag<Content>) { return {"Plain", "Multipart"}; }

struct FunctionContent {
  std::string name;
  // The arguments are a string member, so they go out as a JSON string and not as a nested object.
  std::string arguments;
};
constexpr auto describe_json(xjson::Tag<FunctionContent>) {
  return xjson::record<FunctionContent>("FunctionContent", xjson::field("name", &FunctionContent::name),
                                        xjson::field("arguments", &FunctionContent::arguments));
}
struct ToolCall {
  std::string id;
  // An ordinary member with a default, not a union tag as in Tool, so code that builds a ToolCall
  // can leave it alone.
  std::string type = "function";
  FunctionContent function;
};
constexpr auto describe_json(xjson::Tag<ToolCall>) {
  return xjson::record<ToolCall>("ToolCall", xjson::field("id", &ToolCall::id), xjson::field("type", &ToolCall::type),
                                 xjson::field("function", &ToolCall::function));
}

struct AssistantMessage {
  std::optional<Content> content;  // null when absent
  std::optional<std::vector<ToolCall>> tool_calls;
};
constexpr auto describe_json(xjson::Tag<AssistantMessage>) {
  // The two optionals differ on purpose of the wire form: a message with only tool calls still has
  // a content key holding null, while one without tool calls has no tool_calls key.
  return xjson::struct_variant<AssistantMessage>("Message::Assistant", xjson::field("content", &AssistantMessage::content),
                                                 xjson::field("tool_calls", &AssistantMessage::tool_calls).omit_if_absent());
}
struct UserMessage {
  Content content;
};
constexpr auto describe_json(xjson::Tag<UserMessage>) {
  return xjson::struct_variant<UserMessage>("Message::User", xjson::field("content", &UserMessage::content));
}
struct SystemMessage {
  Content content;
};
constexpr auto describe_json(xjson::Tag<SystemMessage>) {
  return xjson::struct_variant<SystemMessage>("Message::System", xjson::field("content", &SystemMessage::content));
}
struct ToolMessage {
  Content content;
  // Ties the result to the ToolCall with the same id in an assistant message.
  std::string tool_call_id;
};
constexpr auto describe_json(xjson::Tag<ToolMessage>) {
  return xjson::struct_variant<ToolMessage>("Message::Tool", xjson::field("content", &ToolMessage::content),
                                            xjson::field("tool_call_id", &ToolMessage::tool_call_id));
}
struct Message : std::variant<AssistantMessage, UserMessage, SystemMessage, ToolMessage> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<Message>) {
  // The tag is "role" here, again by position: AssistantMessage is "assistant" and ToolMessage is
  // "tool". Reordering the variant without this list would send messages under the wrong role.
  return xjson::tagged_union<Message>("Message", "role", {"assistant", "user", "system", "tool"});
}

struct Function {
  std::string name;
  std::optional<std::string> description;  // null when absent
  // An arbitrary JSON value, nested in the body as it is and not as a string.
  xjson::Value parameters;
};
constexpr auto describe_json(xjson::Tag<Function>) {
  return xjson::record<Function>("Function", xjson::field("name", &Function::name),
                                 xjson::field("description", &Function::description),
                                 xjson::field("parameters", &Function::parameters));
}
struct FunctionTool {
  Function function;
};
constexpr auto describe_json(xjson::Tag<FunctionTool>) {
  return xjson::struct_variant<FunctionTool>("Tool::Function", xjson::field("function", &FunctionTool::function));
}
// A variant with a single alternative, so that the union writes the "type" member: the result has
// type "function" and the Function record under "function".
struct Tool : std::variant<FunctionTool> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<Tool>) { return xjson::tagged_union<Tool>("Tool", "type", {"function"}); }

// "auto", "required", "none", or one tool.
struct ToolChoice : std::variant<std::string, Tool> {
  using variant::variant;
};
// Untagged: a string choice is written as a bare string, and a single tool as the same object as
// an entry of tools.
constexpr auto describe_json(xjson::Tag<ToolChoice>) { return xjson::untagged<ToolChoice>("ToolChoice"); }

struct Reasoning {
  std::optional<std::string> effort;
  std::optional<std::uint32_t> max_tokens;
  std::optional<bool> exclude;
  std::optional<bool> enabled;
};
constexpr auto describe_json(xjson::Tag<Reasoning>) {
  using R = Reasoning;
  // All four keys can drop out, so a Reasoning with nothing set is an empty object, whereas an
  // absent reasoning in Request leaves out the whole key.
  return xjson::record<R>("Reasoning", xjson::field("effort", &R::effort).omit_if_absent(),
                          xjson::field("max_tokens", &R::max_tokens).omit_if_absent(),
                          xjson::field("exclude", &R::exclude).omit_if_absent(),
                          xjson::field("enabled", &R::enabled).omit_if_absent());
}
// A request switch, unrelated to the token counts of the same name in the reply header.
struct Usage {
  bool include = false;
};
constexpr auto describe_json(xjson::Tag<Usage>) { return xjson::record<Usage>("Usage", xjson::field("include", &Usage::include)); }

struct Request {
  SharedString model;
  std::vector<Message> messages;
  // On by default, in line with a reply that is read as a stream of chunks.
  bool stream = true;
  std::optional<std::uint64_t> max_tokens;
  std::optional<std::vector<std::string>> stop;  // left out when empty
  float temperature = 0;
  std::optional<ToolChoice> tool_choice;
  std::optional<bool> parallel_tool_calls;
  std::optional<std::vector<Tool>> tools;  // left out when empty
  std::optional<Reasoning> reasoning;
  Usage usage;
};
constexpr auto describe_json(xjson::Tag<Request>) {
  using R = Request;
  // Model, messages, stream, temperature and usage are always written, so a temperature of 0 is
  // sent as such and a default usage goes out with include false. The other six keys vanish when
  // their optional is unset, which is also how an empty stop or tools list must be expressed.
  return xjson::record<R>("Request", xjson::field("model", &R::model), xjson::field("messages", &R::messages),
                          xjson::field("stream", &R::stream), xjson::field("max_tokens", &R::max_tokens).omit_if_absent(),
                          xjson::field("stop", &R::stop).omit_if_absent(), xjson::field("temperature", &R::temperature),
                          xjson::field("tool_choice", &R::tool_choice).omit_if_absent(),
                          xjson::field("parallel_tool_calls", &R::parallel_tool_calls).omit_if_absent(),
                          xjson::field("tools", &R::tools).omit_if_absent(),
                          xjson::field("reasoning", &R::reasoning).omit_if_absent(), xjson::field("usage", &R::usage));
}

// A negative max_tokens is sent as 0 (the wire's count is unsigned).
Request request_from_language_request(LanguageRequest request);

}  // namespace ai::provider::open_router::language_model::xrequest

/*
 * Describes the Messages body as nested structs and unions and declares the conversion that fills
 * them. request_from_language_request is the entry point and returns the finished Request. Next to
 * it, to_anthropic_content reduces request content to text or a part list, and two lookups by
 * model id give the output cap and tell whether adaptive thinking is supported. Unions with a tag
 * pair their strings with the alternatives by position, so the two lists must change together;
 * untagged ones are told apart by the JSON form of their value.
 */
#pragma once
// The Anthropic Messages request: the record written as the body of POST {base}/v1/messages,
// and its derivation from a LanguageRequest (output cap and thinking by model id, clamping).
//
// Written only; every optional member is left out when absent. Members are written in
// declaration order, a union's "type" first.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/language_request.h"
#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::anthropic::language_model::xrequest {

using xstd::SharedString;

// The cache time-to-live, shared with the Bedrock cache point.
enum class CacheTtl : std::uint8_t { FiveMinutes, OneHour };
// The Bedrock cache point writes its ttl through this same mapping, so a changed string here
// changes both request bodies.
constexpr auto describe_json(xjson::Tag<CacheTtl>) {
  return xjson::enumeration<CacheTtl>("CacheTtl", {{CacheTtl::FiveMinutes, "5m"}, {CacheTtl::OneHour, "1h"}});
}

enum class CacheType : std::uint8_t { Ephemeral };
constexpr auto describe_json(xjson::Tag<CacheType>) {
  return xjson::enumeration<CacheType>("CacheType", {{CacheType::Ephemeral, "ephemeral"}});
}

// Its presence is what marks a part, since ttl is optional: a default-constructed value is written
// as {"type":"ephemeral"}, while an absent CacheControl leaves no key at all.
struct CacheControl {
  CacheType cache_type = CacheType::Ephemeral;
  std::optional<CacheTtl> ttl;
};
constexpr auto describe_json(xjson::Tag<CacheControl>) {
  return xjson::record<CacheControl>("CacheControl", xjson::field("type", &CacheControl::cache_type),
                                     xjson::field("ttl", &CacheControl::ttl).omit_if_absent());
}
// Lists the C++ names because the first one, cache_type, differs from its JSON key "type". The
// order follows the fields above.
constexpr std::array<std::string_view, 2> debug_fields(xjson::Tag<CacheControl>) { return {"cache_type", "ttl"}; }

// [Sources]

struct Base64Source {
  SharedString media_type;
  SharedString data;
};
constexpr auto describe_json(xjson::Tag<Base64Source>) {
  return xjson::struct_variant<Base64Source>("ContentSource::Base64",
                                             xjson::field("media_type", &Base64Source::media_type),
                                             xjson::field("data", &Base64Source::data));
}
struct UrlSource {
  SharedString url;
};
constexpr auto describe_json(xjson::Tag<UrlSource>) {
  return xjson::struct_variant<UrlSource>("ContentSource::Url", xjson::field("url", &UrlSource::url));
}
// Has the same two members as Base64Source, so the tag alone says how data is to be read. Choosing
// the wrong alternative still compiles and writes a well-formed body with the wrong meaning.
struct TextSource {
  SharedString media_type;
  SharedString data;
};
constexpr auto describe_json(xjson::Tag<TextSource>) {
  return xjson::struct_variant<TextSource>("ContentSource::Text",
                                           xjson::field("media_type", &TextSource::media_type),
                                           xjson::field("data", &TextSource::data));
}
struct ContentSource : std::variant<Base64Source, UrlSource, TextSource> {
  using variant::variant;
};
// Position decides the tag: a UrlSource is alternative 1 and is written as
// {"type":"url","url":"..."}.
constexpr auto describe_json(xjson::Tag<ContentSource>) {
  return xjson::tagged_union<ContentSource>("ContentSource", "type", {"base64", "url", "text"});
}

struct Citations {
  bool enabled = false;
};
constexpr auto describe_json(xjson::Tag<Citations>) {
  return xjson::record<Citations>("Citations", xjson::field("enabled", &Citations::enabled));
}

// [Tool results]

struct ToolResultText {
  std::string text;
};
constexpr auto describe_json(xjson::Tag<ToolResultText>) {
  return xjson::struct_variant<ToolResultText>("ToolResultPart::Text", xjson::field("text", &ToolResultText::text));
}
struct ToolResultImage {
  ContentSource source;
};
constexpr auto describe_json(xjson::Tag<ToolResultImage>) {
  return xjson::struct_variant<ToolResultImage>("ToolResultPart::Image",
                                                xjson::field("source", &ToolResultImage::source));
}
struct ToolResultDocument {
  ContentSource source;
};
constexpr auto describe_json(xjson::Tag<ToolResultDocument>) {
  return xjson::struct_variant<ToolResultDocument>("ToolResultPart::Document",
                                                   xjson::field("source", &ToolResultDocument::source));
}
struct ToolReference {
  SharedString tool_name;
};
constexpr auto describe_json(xjson::Tag<ToolReference>) {
  return xjson::struct_variant<ToolReference>("ToolResultPart::ToolReference",
                                              xjson::field("tool_name", &ToolReference::tool_name));
}
// None of these four nested parts has a cache_control member; inside a tool result the marker
// belongs to the enclosing ToolResultPartRecord.
struct ToolResultPart : std::variant<ToolResultText, ToolResultImage, ToolResultDocument, ToolReference> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ToolResultPart>) {
  return xjson::tagged_union<ToolResultPart>("ToolResultPart", "type", {"text", "image", "document", "tool_reference"});
}

// Plain (a JSON string) or Multipart (an array).
struct ToolResultContent : std::variant<std::string, std::vector<ToolResultPart>> {
  using variant::variant;
};
// No tag is written, since a string and an array already differ in JSON. A plain "ok" is written
// as "ok", and the same text as a part list as [{"type":"text","text":"ok"}].
constexpr auto describe_json(xjson::Tag<ToolResultContent>) { return xjson::untagged<ToolResultContent>("ToolResultContent"); }

// [Parts]

struct TextPart {
  SharedString text;
  std::optional<CacheControl> cache_control;
};
constexpr auto describe_json(xjson::Tag<TextPart>) {
  return xjson::struct_variant<TextPart>("Part::Text", xjson::field("text", &TextPart::text),
                                         xjson::field("cache_control", &TextPart::cache_control).omit_if_absent());
}
// This part and RedactedThinkingPart have no cache_control, unlike the other five, so a cache
// marker has to go on a neighbouring part. Both strings here are written even when empty.
struct ThinkingPart {
  SharedString thinking;
  SharedString signature;
};
constexpr auto describe_json(xjson::Tag<ThinkingPart>) {
  return xjson::struct_variant<ThinkingPart>("Part::Thinking", xjson::field("thinking", &ThinkingPart::thinking),
                                             xjson::field("signature", &ThinkingPart::signature));
}
struct RedactedThinkingPart {
  SharedString data;
};
constexpr auto describe_json(xjson::Tag<RedactedThinkingPart>) {
  return xjson::struct_variant<RedactedThinkingPart>("Part::RedactedThinking",
                                                     xjson::field("data", &RedactedThinkingPart::data));
}
struct ImagePart {
  ContentSource source;
  std::optional<CacheControl> cache_control;
};
constexpr auto describe_json(xjson::Tag<ImagePart>) {
  return xjson::struct_variant<ImagePart>("Part::Image", xjson::field("source", &ImagePart::source),
                                          xjson::field("cache_control", &ImagePart::cache_control).omit_if_absent());
}
// Each optional member is dropped separately: with just the source set, the part is
// {"type":"document","source":{...}}.
struct DocumentPart {
  ContentSource source;
  std::optional<SharedString> title;
  std::optional<SharedString> context;
  std::optional<Citations> citations;
  std::optional<CacheControl> cache_control;
};
constexpr auto describe_json(xjson::Tag<DocumentPart>) {
  using D = DocumentPart;
  return xjson::struct_variant<D>("Part::Document", xjson::field("source", &D::source),
                                  xjson::field("title", &D::title).omit_if_absent(),
                                  xjson::field("context", &D::context).omit_if_absent(),
                                  xjson::field("citations", &D::citations).omit_if_absent(),
                                  xjson::field("cache_control", &D::cache_control).omit_if_absent());
}
struct ToolUsePart {
  std::string id;
  std::string name;
  // Holds a JSON value, so the arguments are nested in the body as JSON and not as an escaped
  // string.
  xjson::Value input;
  std::optional<CacheControl> cache_control;
};
constexpr auto describe_json(xjson::Tag<ToolUsePart>) {
  using T = ToolUsePart;
  return xjson::struct_variant<T>("Part::ToolUse", xjson::field("id", &T::id), xjson::field("name", &T::name),
                                  xjson::field("input", &T::input),
                                  xjson::field("cache_control", &T::cache_control).omit_if_absent());
}
// The message part tagged "tool_result", not to be confused with ToolResultPart, which is one
// element inside its content.
struct ToolResultPartRecord {
  std::string tool_use_id;
  // nullopt leaves the key out, while an engaged false is written as "is_error":false.
  std::optional<bool> is_error;
  ToolResultContent content;
  std::optional<CacheControl> cache_control;
};
constexpr auto describe_json(xjson::Tag<ToolResultPartRecord>) {
  using T = ToolResultPartRecord;
  return xjson::struct_variant<T>("Part::ToolResult", xjson::field("tool_use_id", &T::tool_use_id),
                                  xjson::field("is_error", &T::is_error).omit_if_absent(),
                                  xjson::field("content", &T::content),
                                  xjson::field("cache_control", &T::cache_control).omit_if_absent());
}

struct Part : std::variant<TextPart, ThinkingPart, RedactedThinkingPart, ImagePart, DocumentPart, ToolUsePart,
                           ToolResultPartRecord> {
  using variant::variant;
};
// Seven tags for seven alternatives in the same order; "tool_result" comes last because
// ToolResultPartRecord does.
constexpr auto describe_json(xjson::Tag<Part>) {
  return xjson::tagged_union<Part>("Part", "type",
                                   {"text", "thinking", "redacted_thinking", "image", "document", "tool_use", "tool_result"});
}

// Text (a JSON string) or Parts (an array).
struct AnthropicMessageContent : std::variant<SharedString, std::vector<Part>> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<AnthropicMessageContent>) {
  return xjson::untagged<AnthropicMessageContent>("AnthropicMessageContent");
}
// The alternatives are a string type and a vector, neither of which carries these names, so they
// are listed by hand in variant order.
constexpr std::array<std::string_view, 2> debug_variants(xjson::Tag<AnthropicMessageContent>) { return {"Text", "Parts"}; }

// [Messages]

struct AssistantMessage {
  AnthropicMessageContent content;
};
constexpr auto describe_json(xjson::Tag<AssistantMessage>) {
  return xjson::struct_variant<AssistantMessage>("Message::Assistant",
                                                 xjson::field("content", &AssistantMessage::content));
}
struct UserMessage {
  AnthropicMessageContent content;
};
constexpr auto describe_json(xjson::Tag<UserMessage>) {
  return xjson::struct_variant<UserMessage>("Message::User", xjson::field("content", &UserMessage::content));
}
struct Message : std::variant<AssistantMessage, UserMessage> {
  using variant::variant;
};
// The tag key is "role", not "type", so picking the alternative picks the role: a UserMessage with
// the text Hi is written as {"role":"user","content":"Hi"}. There is no system alternative; that
// text goes into Request::system.
constexpr auto describe_json(xjson::Tag<Message>) {
  return xjson::tagged_union<Message>("Message", "role", {"assistant", "user"});
}

// [Options]

struct ThinkingEnabled {
  std::optional<std::uint32_t> budget_tokens;
};
constexpr auto describe_json(xjson::Tag<ThinkingEnabled>) {
  return xjson::struct_variant<ThinkingEnabled>(
      "Thinking::Enabled", xjson::field("budget_tokens", &ThinkingEnabled::budget_tokens).omit_if_absent());
}
// Enabled, Adaptive, Disabled.
struct Thinking : std::variant<ThinkingEnabled, std::monostate, std::monostate> {
  using variant::variant;
};
// Adaptive and disabled are both std::monostate, so neither can be made by conversion from a
// value; they are built with std::in_place_index, 1 for adaptive and 2 for disabled. A
// default-constructed Thinking is alternative 0 and writes {"type":"enabled"} without a budget, so
// it does not mean off.
constexpr auto describe_json(xjson::Tag<Thinking>) {
  return xjson::tagged_union<Thinking>("Thinking", "type", {"enabled", "adaptive", "disabled"});
}

enum class Speed : std::uint8_t { Fast, Standard };
constexpr auto describe_json(xjson::Tag<Speed>) {
  return xjson::enumeration<Speed>("Speed", {{Speed::Fast, "fast"}, {Speed::Standard, "standard"}});
}

enum class Effort : std::uint8_t { Low, Medium, High, Max };
constexpr auto describe_json(xjson::Tag<Effort>) {
  using E = Effort;
  return xjson::enumeration<E>("Effort", {{E::Low, "low"}, {E::Medium, "medium"}, {E::High, "high"}, {E::Max, "max"}});
}

// With no effort set, an engaged OutputConfig is still written, as {}. Leave
// Request::output_config empty to drop the key.
struct OutputConfig {
  std::optional<Effort> effort;
};
constexpr auto describe_json(xjson::Tag<OutputConfig>) {
  return xjson::record<OutputConfig>("OutputConfig", xjson::field("effort", &OutputConfig::effort).omit_if_absent());
}

// [Request]

struct Request {
  SharedString model;
  std::vector<Message> messages;
  // Not optional, so it is written whatever it holds, including the initial 0 if nothing replaces
  // it.
  std::int64_t max_tokens = 0;
  // Part of the body, unlike the flag of the same name in the Bedrock request, which only picks
  // the URL.
  bool stream = true;
  std::optional<Thinking> thinking;
  // One string for the whole system prompt, where the Bedrock request has an array of text
  // objects.
  std::optional<SharedString> system;
  std::optional<double> temperature;
  std::optional<double> top_p;
  std::optional<std::int64_t> top_k;
  std::optional<std::vector<std::string>> stop_sequences;
  std::optional<Speed> speed;
  std::optional<OutputConfig> output_config;
};
// The first four keys are written in each request and the other eight only when engaged. A member
// added to the struct but not listed here would not be sent, and nothing would report it.
constexpr auto describe_json(xjson::Tag<Request>) {
  using R = Request;
  return xjson::record<R>("Request", xjson::field("model", &R::model), xjson::field("messages", &R::messages),
                          xjson::field("max_tokens", &R::max_tokens), xjson::field("stream", &R::stream),
                          xjson::field("thinking", &R::thinking).omit_if_absent(),
                          xjson::field("system", &R::system).omit_if_absent(),
                          xjson::field("temperature", &R::temperature).omit_if_absent(),
                          xjson::field("top_p", &R::top_p).omit_if_absent(),
                          xjson::field("top_k", &R::top_k).omit_if_absent(),
                          xjson::field("stop_sequences", &R::stop_sequences).omit_if_absent(),
                          xjson::field("speed", &R::speed).omit_if_absent(),
                          xjson::field("output_config", &R::output_config).omit_if_absent());
}

// The output cap of a model id (exact match), 4096 for ids outside the table.
std::int64_t model_max_output_tokens(std::string_view model_id);
// True when the id contains one of the newer Claude stems.
bool supports_adaptive_thinking(std::string_view model_id);

// Text stays text; a part list keeps its texts and its Base64 images (with the image's own
// media type) and drops the rest. nullopt: nothing left to send.
std::optional<AnthropicMessageContent> to_anthropic_content(RequestContent content);

// The two model lookups match differently, by exact id for the cap and by contained stem for
// adaptive thinking. An id with an extra suffix can therefore count as adaptive while its cap
// falls back to 4096, so a new model may need an entry in both places.
Request request_from_language_request(LanguageRequest request);

}  // namespace ai::provider::anthropic::language_model::xrequest

/*
 * Declares the shapes of a streamed reply and the steps that turn them into LanguageStreamEvents.
 * anthropic_response_stream starts from the HTTP body, and AnthropicDialect bundles the two steps
 * for one payload: decoding it into a ResponseStream and mapping that through language_event_from.
 * Events nest tagged unions, and each union pairs its tag strings with its alternatives by
 * position, so both lists must keep the same order. A plain member is required in the JSON, while
 * a std::optional member may be absent. The types keep no state between events; each event is
 * mapped by itself.
 */
#pragma once
// The Anthropic Messages stream: each "data: " payload is one event tagged by "type", and an
// event becomes at most one LanguageStreamEvent:
//
//   message_start         usage report of input + output tokens (or a content delta when the sum
//                         is 0) carrying the message's text elements joined, if any
//   content_block_start   a text block's text
//   content_block_delta   a text_delta's text
//   message_delta         a usage report when its token sum is not 0
//   error                 the error's message, as sent
//
// Everything else decodes in full and is dropped, so a malformed member still fails its event
// ("API error: Invalid response format" through the shared line reader).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/language_stream.h"
#include "http-client/async_body.h"
#include "xjson/codec.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace ai::provider::anthropic::language_model::response {

using xstd::SharedString;

// [Closed sets]

enum class AnthropicRole : std::uint8_t { Assistant, User };
// Each enumerator is paired with its string explicitly, so the order of entries carries no meaning
// here, unlike in the tag lists of the unions below.
constexpr auto describe_json(xjson::Tag<AnthropicRole>) {
  return xjson::enumeration<AnthropicRole>("AnthropicRole",
                                           {{AnthropicRole::Assistant, "assistant"}, {AnthropicRole::User, "user"}});
}
// With a single accepted value, the "type" member of a message works as a check: another string
// there makes the message malformed.
enum class AnthropicMessageType : std::uint8_t { Message };
constexpr auto describe_json(xjson::Tag<AnthropicMessageType>) {
  return xjson::enumeration<AnthropicMessageType>("AnthropicMessageType", {{AnthropicMessageType::Message, "message"}});
}
// The set is closed: a reason outside it does not decode, and that fails the whole message_start
// or message_delta carrying it, even though the reason itself is not passed on. A new reason needs
// both an enumerator here and a string below.
enum class AnthropicStopReason : std::uint8_t {
  EndTurn, StopSequence, ToolUse, MaxTokens, PauseTurn, Refusal, Compaction, ModelContextWindowExceeded
};
constexpr auto describe_json(xjson::Tag<AnthropicStopReason>) {
  using S = AnthropicStopReason;
  return xjson::enumeration<S>("AnthropicStopReason",
                               {{S::EndTurn, "end_turn"}, {S::StopSequence, "stop_sequence"}, {S::ToolUse, "tool_use"},
                                {S::MaxTokens, "max_tokens"}, {S::PauseTurn, "pause_turn"}, {S::Refusal, "refusal"},
                                {S::Compaction, "compaction"},
                                {S::ModelContextWindowExceeded, "model_context_window_exceeded"}});
}
// Strictness costs something here too: an unlisted tool name fails its content_block_start event,
// although a server tool block that does decode is dropped anyway.
enum class ServerToolName : std::uint8_t {
  WebFetch, WebSearch, CodeExecution, BashCodeExecution, TextEditorCodeExecution, ToolSearchToolRegex,
  ToolSearchToolBm25
};
constexpr auto describe_json(xjson::Tag<ServerToolName>) {
  using N = ServerToolName;
  return xjson::enumeration<N>("ServerToolName",
                               {{N::WebFetch, "web_fetch"}, {N::WebSearch, "web_search"},
                                {N::CodeExecution, "code_execution"}, {N::BashCodeExecution, "bash_code_execution"},
                                {N::TextEditorCodeExecution, "text_editor_code_execution"},
                                {N::ToolSearchToolRegex, "tool_search_tool_regex"},
                                {N::ToolSearchToolBm25, "tool_search_tool_bm25"}});
}
enum class UsageIterationType : std::uint8_t { Compaction, Message };
constexpr auto describe_json(xjson::Tag<UsageIterationType>) {
  return xjson::enumeration<UsageIterationType>(
      "UsageIterationType", {{UsageIterationType::Compaction, "compaction"}, {UsageIterationType::Message, "message"}});
}
enum class SkillType : std::uint8_t { Anthropic, Custom };
constexpr auto describe_json(xjson::Tag<SkillType>) {
  return xjson::enumeration<SkillType>("SkillType", {{SkillType::Anthropic, "anthropic"}, {SkillType::Custom, "custom"}});
}

// [Blocks] ContentBlock (of content_block_start) and Content (of a message) share their kinds;
// only Compaction differs: its content is optional in a block, required in a message.

struct TextBlock {
  // Held as a SharedString because this text can go on into a LanguageStreamEvent. The strings of
  // the thinking, compaction and tool blocks below end with their event and are plain std::string.
  SharedString text;
};
struct ThinkingBlock {
  std::string thinking;
  std::string signature;
};
struct RedactedThinkingBlock {
  std::string data;
};
struct CompactionBlock {
  std::optional<std::string> content;
};
// Kept apart from CompactionBlock because the C++ type of the member decides whether the key is
// required. Merging the two would either loosen the message form or tighten the block form.
struct CompactionContent {
  std::string content;
};
struct ToolUseBlock {
  std::string id;
  std::string name;
  // The value may be JSON of whatever shape, but the key has to be there.
  // ServerToolUseBlock::input, by contrast, may be missing.
  xjson::Value input;
};
struct ServerToolUseBlock {
  std::string id;
  // This initial value only fills the struct before decoding. The description names no fallback
  // for the field, so a missing name is malformed and does not turn into web_fetch.
  ServerToolName name = ServerToolName::WebFetch;
  std::optional<xjson::Value> input;
};
struct McpToolUseBlock {
  std::string id;
  std::string name;
  xjson::Value input;
  std::string server_name;
};


// struct_variant lists the members of one alternative without its tag; the "type" key is named
// once, by the union's tagged_union. The same description serves ContentBlock and Content, so a
// text element of a message also goes by the name ContentBlock::Text.
constexpr auto describe_json(xjson::Tag<TextBlock>) {
  return xjson::struct_variant<TextBlock>("ContentBlock::Text", xjson::field("text", &TextBlock::text));
}
constexpr auto describe_json(xjson::Tag<ThinkingBlock>) {
  return xjson::struct_variant<ThinkingBlock>("ContentBlock::Thinking",
                                              xjson::field("thinking", &ThinkingBlock::thinking),
                                              xjson::field("signature", &ThinkingBlock::signature));
}
constexpr auto describe_json(xjson::Tag<RedactedThinkingBlock>) {
  return xjson::struct_variant<RedactedThinkingBlock>("ContentBlock::RedactedThinking",
                                                      xjson::field("data", &RedactedThinkingBlock::data));
}
constexpr auto describe_json(xjson::Tag<CompactionBlock>) {
  return xjson::struct_variant<CompactionBlock>("ContentBlock::Compaction",
                                                xjson::field("content", &CompactionBlock::content));
}
constexpr auto describe_json(xjson::Tag<CompactionContent>) {
  return xjson::struct_variant<CompactionContent>("Content::Compaction",
                                                  xjson::field("content", &CompactionContent::content));
}
constexpr auto describe_json(xjson::Tag<ToolUseBlock>) {
  using B = ToolUseBlock;
  return xjson::struct_variant<B>("ContentBlock::ToolUse", xjson::field("id", &B::id), xjson::field("name", &B::name),
                                  xjson::field("input", &B::input));
}
constexpr auto describe_json(xjson::Tag<ServerToolUseBlock>) {
  using B = ServerToolUseBlock;
  return xjson::struct_variant<B>("ContentBlock::ServerToolUse", xjson::field("id", &B::id),
                                  xjson::field("name", &B::name), xjson::field("input", &B::input));
}
constexpr auto describe_json(xjson::Tag<McpToolUseBlock>) {
  using B = McpToolUseBlock;
  return xjson::struct_variant<B>("ContentBlock::McpToolUse", xjson::field("id", &B::id),
                                  xjson::field("name", &B::name), xjson::field("input", &B::input),
                                  xjson::field("server_name", &B::server_name));
}

// A struct derived from the variant, not an alias, so that it is a type of its own on which
// describe_json can be overloaded. The inherited constructors let a TextBlock convert to it
// directly, and default construction yields an empty TextBlock, the first alternative.
struct ContentBlock : std::variant<TextBlock, ThinkingBlock, RedactedThinkingBlock, CompactionBlock, ToolUseBlock,
                                   ServerToolUseBlock, McpToolUseBlock> {
  using variant::variant;
};
// Strings and alternatives meet by position: "thinking" is entry 1 and ThinkingBlock is
// alternative 1. Swapping two entries would still compile, but blocks would then be decoded as the
// wrong struct.
constexpr auto describe_json(xjson::Tag<ContentBlock>) {
  return xjson::tagged_union<ContentBlock>("ContentBlock", "type",
                                           {"text", "thinking", "redacted_thinking", "compaction", "tool_use",
                                            "server_tool_use", "mcp_tool_use"});
}

struct Content : std::variant<TextBlock, ThinkingBlock, RedactedThinkingBlock, CompactionContent, ToolUseBlock,
                              ServerToolUseBlock, McpToolUseBlock> {
  using variant::variant;
};
// Entry 3, "compaction", selects CompactionContent here and CompactionBlock in ContentBlock. The
// other six entries lead to the same structs in both unions.
constexpr auto describe_json(xjson::Tag<Content>) {
  return xjson::tagged_union<Content>("Content", "type",
                                      {"text", "thinking", "redacted_thinking", "compaction", "tool_use",
                                       "server_tool_use", "mcp_tool_use"});
}

// [Citations]

struct WebSearchResultLocation {
  std::string cited_text;
  std::string url;
  std::string title;
  std::string encrypted_index;
};
// All four strings are required, so a search citation without a title fails its event, although
// citations are not forwarded to the language stream.
constexpr auto describe_json(xjson::Tag<WebSearchResultLocation>) {
  using C = WebSearchResultLocation;
  return xjson::struct_variant<C>("Citation::WebSearchResultLocation", xjson::field("cited_text", &C::cited_text),
                                  xjson::field("url", &C::url), xjson::field("title", &C::title),
                                  xjson::field("encrypted_index", &C::encrypted_index));
}
// Differs from CharLocation only in its span, page numbers in place of character indexes.
// document_title is the one member that may be missing; the numbers have to be present even when
// they are 0.
struct PageLocation {
  std::string cited_text;
  std::uint32_t document_index = 0;
  std::optional<std::string> document_title;
  std::uint32_t start_page_number = 0;
  std::uint32_t end_page_number = 0;
};
constexpr auto describe_json(xjson::Tag<PageLocation>) {
  using C = PageLocation;
  return xjson::struct_variant<C>("Citation::PageLocation", xjson::field("cited_text", &C::cited_text),
                                  xjson::field("document_index", &C::document_index),
                                  xjson::field("document_title", &C::document_title),
                                  xjson::field("start_page_number", &C::start_page_number),
                                  xjson::field("end_page_number", &C::end_page_number));
}
struct CharLocation {
  std::string cited_text;
  std::uint32_t document_index = 0;
  std::optional<std::string> document_title;
  std::uint32_t start_char_index = 0;
  std::uint32_t end_char_index = 0;
};
constexpr auto describe_json(xjson::Tag<CharLocation>) {
  using C = CharLocation;
  return xjson::struct_variant<C>("Citation::CharLocation", xjson::field("cited_text", &C::cited_text),
                                  xjson::field("document_index", &C::document_index),
                                  xjson::field("document_title", &C::document_title),
                                  xjson::field("start_char_index", &C::start_char_index),
                                  xjson::field("end_char_index", &C::end_char_index));
}
struct Citation : std::variant<WebSearchResultLocation, PageLocation, CharLocation> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<Citation>) {
  return xjson::tagged_union<Citation>("Citation", "type",
                                       {"web_search_result_location", "page_location", "char_location"});
}

// [Deltas]

struct TextDelta {
  // The one delta whose content is forwarded. As alternative 0 of ContentDelta it is also what a
  // default-constructed delta holds, with empty text.
  SharedString text;
};
constexpr auto describe_json(xjson::Tag<TextDelta>) {
  return xjson::struct_variant<TextDelta>("ContentDelta::TextDelta", xjson::field("text", &TextDelta::text));
}
struct ThinkingDelta {
  std::string thinking;
};
constexpr auto describe_json(xjson::Tag<ThinkingDelta>) {
  return xjson::struct_variant<ThinkingDelta>("ContentDelta::ThinkingDelta",
                                              xjson::field("thinking", &ThinkingDelta::thinking));
}
struct SignatureDelta {
  std::string signature;
};
constexpr auto describe_json(xjson::Tag<SignatureDelta>) {
  return xjson::struct_variant<SignatureDelta>("ContentDelta::SignatureDelta",
                                               xjson::field("signature", &SignatureDelta::signature));
}
// Holds a fragment of JSON text and stays a string, because a piece such as {"ci cannot be parsed
// by itself. Nothing in these types joins the fragments.
struct InputJsonDelta {
  std::string partial_json;
};
constexpr auto describe_json(xjson::Tag<InputJsonDelta>) {
  return xjson::struct_variant<InputJsonDelta>("ContentDelta::InputJsonDelta",
                                               xjson::field("partial_json", &InputJsonDelta::partial_json));
}
// The content may be missing in the delta as well, so a compaction_delta without text still
// decodes.
struct CompactionDelta {
  std::optional<std::string> content;
};
constexpr auto describe_json(xjson::Tag<CompactionDelta>) {
  return xjson::struct_variant<CompactionDelta>("ContentDelta::CompactionDelta",
                                                xjson::field("content", &CompactionDelta::content));
}
// Two tags are nested here. In {"type":"citations_delta","citation":{"type":"page_location", ...}}
// the outer tag selects this struct and the inner one selects PageLocation, each from its own
// list.
struct CitationsDelta {
  Citation citation;
};
constexpr auto describe_json(xjson::Tag<CitationsDelta>) {
  return xjson::struct_variant<CitationsDelta>("ContentDelta::CitationsDelta",
                                               xjson::field("citation", &CitationsDelta::citation));
}
struct ContentDelta
    : std::variant<TextDelta, ThinkingDelta, SignatureDelta, InputJsonDelta, CompactionDelta, CitationsDelta> {
  using variant::variant;
};
// For {"type":"text_delta","text":"Hi"} the tag is entry 0, so alternative 0, TextDelta, is built
// and reads "text". A new delta type needs a struct, an alternative and a tag at the same
// position.
constexpr auto describe_json(xjson::Tag<ContentDelta>) {
  return xjson::tagged_union<ContentDelta>("ContentDelta", "type",
                                           {"text_delta", "thinking_delta", "signature_delta", "input_json_delta",
                                            "compaction_delta", "citations_delta"});
}

// [Message and usage]

struct UsageIteration {
  // An ordinary field, not a union tag: compaction and message iterations carry the same two
  // counters, so one record serves both.
  UsageIterationType type = UsageIterationType::Message;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
};
constexpr auto describe_json(xjson::Tag<UsageIteration>) {
  using U = UsageIteration;
  return xjson::record<U>("UsageIteration", xjson::field("type", &U::type),
                          xjson::field("input_tokens", &U::input_tokens), xjson::field("output_tokens", &U::output_tokens));
}

// The counters are optional, and absent differs from 0 until token_sum treats both as 0. Cache
// counters and iterations decode but stay out of that sum: 10 input, 5 output and 100 cache-read
// tokens give 15. Because the sum saturates, the largest 64-bit value plus 1 stays at the largest
// value and does not wrap to 0, which would look like no usage.
struct Usage {
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> cache_creation_input_tokens;
  std::optional<std::uint64_t> cache_read_input_tokens;
  std::optional<std::vector<UsageIteration>> iterations;
};
constexpr auto describe_json(xjson::Tag<Usage>) {
  using U = Usage;
  return xjson::record<U>("Usage", xjson::field("input_tokens", &U::input_tokens),
                          xjson::field("output_tokens", &U::output_tokens),
                          xjson::field("cache_creation_input_tokens", &U::cache_creation_input_tokens),
                          xjson::field("cache_read_input_tokens", &U::cache_read_input_tokens),
                          xjson::field("iterations", &U::iterations));
}

// Only type and content are required, so {"type":"message","content":[]} is a complete message.
// Without usage there are no tokens to report, and message_start then takes its content-delta
// form.
struct Message {
  std::optional<std::string> id;
  AnthropicMessageType type = AnthropicMessageType::Message;
  std::optional<AnthropicRole> role;
  std::optional<std::string> model;
  std::vector<Content> content;
  std::optional<Usage> usage;
  std::optional<AnthropicStopReason> stop_reason;
  std::optional<std::string> stop_sequence;
};
constexpr auto describe_json(xjson::Tag<Message>) {
  using M = Message;
  return xjson::record<M>("Message", xjson::field("id", &M::id), xjson::field("type", &M::type),
                          xjson::field("role", &M::role), xjson::field("model", &M::model),
                          xjson::field("content", &M::content), xjson::field("usage", &M::usage),
                          xjson::field("stop_reason", &M::stop_reason),
                          xjson::field("stop_sequence", &M::stop_sequence));
}

// [Message delta]

struct ContainerSkill {
  SkillType type = SkillType::Anthropic;
  // Required, whereas version may be missing.
  std::string skill_id;
  std::optional<std::string> version;
};
constexpr auto describe_json(xjson::Tag<ContainerSkill>) {
  using S = ContainerSkill;
  return xjson::record<S>("ContainerSkill", xjson::field("type", &S::type), xjson::field("skill_id", &S::skill_id),
                          xjson::field("version", &S::version));
}
struct Container {
  // Kept as the string received. No date is parsed from it, so its format is not checked.
  std::string expires_at;
  std::string id;
  // An absent list and an empty one remain distinguishable, as nullopt and an engaged empty
  // vector.
  std::optional<std::vector<ContainerSkill>> skills;
};
constexpr auto describe_json(xjson::Tag<Container>) {
  return xjson::record<Container>("Container", xjson::field("expires_at", &Container::expires_at),
                                  xjson::field("id", &Container::id), xjson::field("skills", &Container::skills));
}

// Both counts have to be present, even when they are 0. The second key, cleared_input_tokens, also
// occurs in ClearThinking, so the tag and not the members tells the two edits apart.
struct ClearToolUses {
  std::uint32_t cleared_tool_uses = 0;
  std::uint32_t cleared_input_tokens = 0;
};
constexpr auto describe_json(xjson::Tag<ClearToolUses>) {
  using C = ClearToolUses;
  return xjson::struct_variant<C>("ResponseContextManagementEdit::ClearToolUses",
                                  xjson::field("cleared_tool_uses", &C::cleared_tool_uses),
                                  xjson::field("cleared_input_tokens", &C::cleared_input_tokens));
}
struct ClearThinking {
  std::uint32_t cleared_thinking_turns = 0;
  std::uint32_t cleared_input_tokens = 0;
};
constexpr auto describe_json(xjson::Tag<ClearThinking>) {
  using C = ClearThinking;
  return xjson::struct_variant<C>("ResponseContextManagementEdit::ClearThinking",
                                  xjson::field("cleared_thinking_turns", &C::cleared_thinking_turns),
                                  xjson::field("cleared_input_tokens", &C::cleared_input_tokens));
}
// ClearToolUses, ClearThinking, Compact.
struct ResponseContextManagementEdit : std::variant<ClearToolUses, ClearThinking, std::monostate> {
  using variant::variant;
};
// The third tag leads to std::monostate because that edit has no members to describe. The suffix
// of each tag belongs to the string, so an edit that arrives with a different suffix needs an
// entry and an alternative of its own.
constexpr auto describe_json(xjson::Tag<ResponseContextManagementEdit>) {
  return xjson::tagged_union<ResponseContextManagementEdit>(
      "ResponseContextManagementEdit", "type", {"clear_tool_uses_20250919", "clear_thinking_20251015", "compact_20260112"});
}
// std::monostate offers no name for the third alternative, so the names are listed by hand, in the
// order of the variant and with the same count.
constexpr std::array<std::string_view, 3> debug_variants(xjson::Tag<ResponseContextManagementEdit>) {
  return {"ClearToolUses", "ClearThinking", "Compact"};
}
struct ResponseContextManagement {
  // The list is required once context_management is present, and one malformed edit in it fails
  // the whole message_delta event.
  std::vector<ResponseContextManagementEdit> applied_edits;
};
constexpr auto describe_json(xjson::Tag<ResponseContextManagement>) {
  return xjson::record<ResponseContextManagement>(
      "ResponseContextManagement", xjson::field("applied_edits", &ResponseContextManagement::applied_edits));
}

// All four members are optional, so an empty delta object decodes. None of them is passed on: the
// mapping of message_delta looks at the usage next to it, and a stop reason received here ends
// with the event.
struct MessageDelta {
  std::optional<AnthropicStopReason> stop_reason;
  std::optional<std::string> stop_sequence;
  std::optional<Container> container;
  std::optional<ResponseContextManagement> context_management;
};
constexpr auto describe_json(xjson::Tag<MessageDelta>) {
  using M = MessageDelta;
  return xjson::record<M>("MessageDelta", xjson::field("stop_reason", &M::stop_reason),
                          xjson::field("stop_sequence", &M::stop_sequence), xjson::field("container", &M::container),
                          xjson::field("context_management", &M::context_management));
}

// Both strings are required, but only message goes on to the language stream. The description
// calls the record "Error", which is not the name of the struct.
struct ErrorRecord {
  std::string type;
  SharedString message;
};
constexpr auto describe_json(xjson::Tag<ErrorRecord>) {
  return xjson::record<ErrorRecord>("Error", xjson::field("type", &ErrorRecord::type),
                                    xjson::field("message", &ErrorRecord::message));
}

// [Events]

struct MessageStartEvent {
  Message message;
};
constexpr auto describe_json(xjson::Tag<MessageStartEvent>) {
  return xjson::struct_variant<MessageStartEvent>("ResponseStream::MessageStart",
                                                  xjson::field("message", &MessageStartEvent::message));
}
// The index is required although the resulting stream event carries just the text of the block, so
// a consumer cannot tell from that event which block the text opened.
struct ContentBlockStartEvent {
  std::uint64_t index = 0;
  ContentBlock content_block;
};
constexpr auto describe_json(xjson::Tag<ContentBlockStartEvent>) {
  using E = ContentBlockStartEvent;
  return xjson::struct_variant<E>("ResponseStream::ContentBlockStart", xjson::field("index", &E::index),
                                  xjson::field("content_block", &E::content_block));
}
// Take {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}}. The
// outer tag selects this struct, the inner one TextDelta, and the mapping yields a text event with
// "Hi". With a thinking_delta inside, the same event decodes and yields nothing.
struct ContentBlockDeltaEvent {
  std::uint64_t index = 0;
  ContentDelta delta;
};
constexpr auto describe_json(xjson::Tag<ContentBlockDeltaEvent>) {
  using E = ContentBlockDeltaEvent;
  return xjson::struct_variant<E>("ResponseStream::ContentBlockDelta", xjson::field("index", &E::index),
                                  xjson::field("delta", &E::delta));
}
// Yields no stream event, but its index still has to decode.
struct ContentBlockStopEvent {
  std::uint64_t index = 0;
};
constexpr auto describe_json(xjson::Tag<ContentBlockStopEvent>) {
  return xjson::struct_variant<ContentBlockStopEvent>("ResponseStream::ContentBlockStop",
                                                      xjson::field("index", &ContentBlockStopEvent::index));
}
struct MessageDeltaEvent {
  MessageDelta delta;
  // A plain member here, unlike Message::usage, so a message_delta without a usage object fails.
  // The counters inside may still be missing: "usage":{} decodes, sums to 0 and yields no stream
  // event.
  Usage usage;
};
constexpr auto describe_json(xjson::Tag<MessageDeltaEvent>) {
  return xjson::struct_variant<MessageDeltaEvent>("ResponseStream::MessageDelta",
                                                  xjson::field("delta", &MessageDeltaEvent::delta),
                                                  xjson::field("usage", &MessageDeltaEvent::usage));
}
// request_id sits beside the error object, not inside it, and may be missing. It is not part of
// the message that is passed on.
struct ErrorEvent {
  ErrorRecord error;
  std::optional<SharedString> request_id;
};
constexpr auto describe_json(xjson::Tag<ErrorEvent>) {
  return xjson::struct_variant<ErrorEvent>("ResponseStream::Error", xjson::field("error", &ErrorEvent::error),
                                           xjson::field("request_id", &ErrorEvent::request_id));
}

// MessageStart, ContentBlockStart, ContentBlockDelta, ContentBlockStop, MessageDelta,
// MessageStop, Ping, Error.
struct ResponseStream : std::variant<MessageStartEvent, ContentBlockStartEvent, ContentBlockDeltaEvent,
                                     ContentBlockStopEvent, MessageDeltaEvent, std::monostate, std::monostate,
                                     ErrorEvent> {
  using variant::variant;
  // Names for the values of index(), with std::size_t as its type to match. They are needed
  // because message_stop and ping are both std::monostate: std::get by type does not compile for a
  // repeated type, so the two can be told apart only by index, 5 and 6. An alternative inserted in
  // the middle shifts the later values, so the enumerators have to move with it.
  enum : std::size_t { kMessageStart, kContentBlockStart, kContentBlockDelta, kContentBlockStop, kMessageDelta,
                       kMessageStop, kPing, kError };
};
// The third list that has to keep the same order, next to the alternatives and the enumerators:
// "ping" is entry 6, as is kPing. Since std::monostate has no members, {"type":"ping"} is a
// complete event.
constexpr auto describe_json(xjson::Tag<ResponseStream>) {
  return xjson::tagged_union<ResponseStream>("ResponseStream", "type",
                                             {"message_start", "content_block_start", "content_block_delta",
                                              "content_block_stop", "message_delta", "message_stop", "ping", "error"});
}

// [Decoding]

xstd::Result<ResponseStream> decode_response_stream(std::string_view payload);
// input + output tokens, each 0 when absent, saturating.
std::uint64_t token_sum(const Usage& usage);
// An empty result is the normal outcome for events with nothing to show, such as ping or a
// signature delta. It is not an error: a payload that cannot be decoded is reported earlier, by
// the Result of decode_response_stream.
std::optional<LanguageStreamEvent> language_event_from(ResponseStream event);

// Has no data members, and its methods are const, so one instance can serve any number of
// payloads. Record names the type that decode_record produces and map consumes.
struct AnthropicDialect {
  using Record = ResponseStream;
  xstd::Result<ResponseStream> decode_record(std::string_view payload) const;
  xstd::Result<SharedString> decode_fallback(std::string_view payload) const;
  // Consumes the event, moving it on so that its text need not be copied. A caller that still
  // needs the record has to keep a copy.
  std::optional<LanguageStreamEvent> map(ResponseStream event) const { return language_event_from(std::move(event)); }
};

// The body is taken by value, so the caller hands it over and reads the reply through the returned
// stream.
LanguageStream anthropic_response_stream(http_client::AsyncBody body);

}  // namespace ai::provider::anthropic::language_model::response

/*
 * Models the events of a response stream as typed values and turns them into what a language
 * stream delivers. A payload goes through decode_response_stream, where its "type" picks an
 * alternative of KnownEvent or leaves ResponseStream empty, then through language_event_from,
 * which may give nothing; hugging_face_response_stream offers the stream for a whole body. The
 * types build up in layers: items and their unions, the response object with its output, and the
 * events that wrap both. Unions pair their tags with the variant's alternatives by position, so
 * the two lists must change together.
 */
#pragma once
// The Hugging Face Responses stream: one event per "data: " payload, named by its "type" (any
// name outside the nine below reads as Unknown and gives nothing). The decoder yields:
//
//   response.created             the response id (a delta with no content)
//   response.output_text.delta   the text
//   response.completed           the response's error message, or a usage report of its total
//   response.failed              "HuggingFace Responses API stream failed"
//
// Items, output entries, usage and incomplete details decode in full all the same, so one that
// breaks the rules makes its event unreadable. Error payloads are the string form {"error": "..."}.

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

namespace ai::provider::hugging_face::language_model::responses_api::response {

using xstd::SharedString;

// [Items of the item events]

struct MessageItem {
  SharedString id;
  std::optional<SharedString> role;
  std::optional<SharedString> status;
};
struct ReasoningItem {
  SharedString id;
  std::optional<SharedString> status;
};
struct McpListToolsAdded {
  SharedString id;
  SharedString server_label;
};
struct McpListToolsDone {
  SharedString id;
  SharedString server_label;
  // The done form alone has a member for the tools; McpListToolsAdded, under the same
  // "mcp_list_tools" tag, has none. Entries stay raw JSON values, so no shape is imposed on a
  // tool.
  std::optional<std::vector<xjson::Value>> tools;
};
struct McpCallItem {
  SharedString id;
  SharedString server_label;
  SharedString name;
  // Kept as one string: arguments that are themselves JSON stay text here, and whoever uses them
  // has to parse them.
  SharedString arguments;
  std::optional<SharedString> output;
};
struct FunctionCallItem {
  SharedString id;
  SharedString call_id;
  SharedString name;
  SharedString arguments;
  std::optional<SharedString> output;
};
constexpr auto describe_json(xjson::Tag<MessageItem>) {
  using M = MessageItem;
  // "type" is not among the fields because the union around the struct reads it to choose the
  // alternative. The first argument is a descriptive name, not a wire tag: OutputMessage below
  // uses the same "OutputItem::Message" for a different C++ type.
  return xjson::struct_variant<M>("OutputItem::Message", xjson::field("id", &M::id), xjson::field("role", &M::role),
                                  xjson::field("status", &M::status));
}
constexpr auto describe_json(xjson::Tag<ReasoningItem>) {
  using R = ReasoningItem;
  return xjson::struct_variant<R>("OutputItem::Reasoning", xjson::field("id", &R::id), xjson::field("status", &R::status));
}
constexpr auto describe_json(xjson::Tag<McpListToolsAdded>) {
  using M = McpListToolsAdded;
  return xjson::struct_variant<M>("OutputItemAdded::McpListTools", xjson::field("id", &M::id),
                                  xjson::field("server_label", &M::server_label));
}
constexpr auto describe_json(xjson::Tag<McpListToolsDone>) {
  using M = McpListToolsDone;
  return xjson::struct_variant<M>("OutputItemDone::McpListTools", xjson::field("id", &M::id),
                                  xjson::field("server_label", &M::server_label), xjson::field("tools", &M::tools));
}
constexpr auto describe_json(xjson::Tag<McpCallItem>) {
  using M = McpCallItem;
  return xjson::struct_variant<M>("OutputItem::McpCall", xjson::field("id", &M::id),
                                  xjson::field("server_label", &M::server_label), xjson::field("name", &M::name),
                                  xjson::field("arguments", &M::arguments), xjson::field("output", &M::output));
}
constexpr auto describe_json(xjson::Tag<FunctionCallItem>) {
  using F = FunctionCallItem;
  return xjson::struct_variant<F>("OutputItem::FunctionCall", xjson::field("id", &F::id), xjson::field("call_id", &F::call_id),
                                  xjson::field("name", &F::name), xjson::field("arguments", &F::arguments),
                                  xjson::field("output", &F::output));
}

// Deriving from std::variant makes this a type of its own, with its own describe_json overload,
// where an alias would just name the variant. The inherited constructors let an item convert to it
// directly.
struct OutputItemAdded : std::variant<MessageItem, ReasoningItem, McpListToolsAdded, McpCallItem, FunctionCallItem> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<OutputItemAdded>) {
  // Tag i belongs to alternative i: "mcp_list_tools" is at index 2, and so is McpListToolsAdded.
  return xjson::tagged_union<OutputItemAdded>("OutputItemAdded", "type",
                                              {"message", "reasoning", "mcp_list_tools", "mcp_call", "function_call"});
}
struct OutputItemDone : std::variant<MessageItem, McpListToolsDone, McpCallItem, FunctionCallItem, ReasoningItem> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<OutputItemDone>) {
  // The order is not that of OutputItemAdded: reasoning is at index 4 here and at 1 there. With
  // the other list copied in, the code would still compile, but a "reasoning" item would be
  // matched with McpListToolsDone.
  return xjson::tagged_union<OutputItemDone>("OutputItemDone", "type",
                                             {"message", "mcp_list_tools", "mcp_call", "function_call", "reasoning"});
}

// [The response object's output, usage and incomplete details]

struct Annotation {
  std::optional<SharedString> url;
  std::optional<SharedString> title;
};
constexpr auto describe_json(xjson::Tag<Annotation>) {
  return xjson::record<Annotation>("Annotation", xjson::field("url", &Annotation::url), xjson::field("title", &Annotation::title));
}
struct OutputTextContent {
  SharedString text;
  // Optional, so text without an annotations list stays distinct from text whose list is empty.
  std::optional<std::vector<Annotation>> annotations;
};
constexpr auto describe_json(xjson::Tag<OutputTextContent>) {
  return xjson::struct_variant<OutputTextContent>("MessageContent::OutputText", xjson::field("text", &OutputTextContent::text),
                                                  xjson::field("annotations", &OutputTextContent::annotations));
}
// A variant of one alternative keeps the "type" tag part of the format: content is matched by its
// "output_text" tag instead of being taken for text whatever it is. A further content kind needs
// an alternative here and a tag at the same position below.
struct MessageContent : std::variant<OutputTextContent> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<MessageContent>) {
  return xjson::tagged_union<MessageContent>("MessageContent", "type", {"output_text"});
}
struct ReasoningTextContent {
  SharedString text;
};
constexpr auto describe_json(xjson::Tag<ReasoningTextContent>) {
  return xjson::struct_variant<ReasoningTextContent>("ReasoningContent::ReasoningText",
                                                     xjson::field("text", &ReasoningTextContent::text));
}
// Built like MessageContent, but with its own tag, so "output_text" has no alternative inside a
// reasoning entry.
struct ReasoningContent : std::variant<ReasoningTextContent> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ReasoningContent>) {
  return xjson::tagged_union<ReasoningContent>("ReasoningContent", "type", {"reasoning_text"});
}

struct OutputMessage {
  SharedString id;
  std::optional<SharedString> role;
  std::optional<SharedString> status;
  // Holds the message's content, which MessageItem in the item events has no member for. Unlike
  // ReasoningOutput::content it is not optional, so the type cannot tell a missing list from an
  // empty one.
  std::vector<MessageContent> content;
};
constexpr auto describe_json(xjson::Tag<OutputMessage>) {
  using O = OutputMessage;
  return xjson::struct_variant<O>("OutputItem::Message", xjson::field("id", &O::id), xjson::field("role", &O::role),
                                  xjson::field("status", &O::status), xjson::field("content", &O::content));
}
struct ReasoningOutput {
  SharedString id;
  std::optional<SharedString> status;
  std::optional<std::vector<ReasoningContent>> content;
};
constexpr auto describe_json(xjson::Tag<ReasoningOutput>) {
  using R = ReasoningOutput;
  return xjson::struct_variant<R>("OutputItem::Reasoning", xjson::field("id", &R::id), xjson::field("status", &R::status),
                                  xjson::field("content", &R::content));
}
struct FunctionCallOutput {
  SharedString id;
  SharedString call_id;
  SharedString name;
  SharedString arguments;
  std::optional<SharedString> output;
  // The status is what this adds to the members of FunctionCallItem; the two describe a
  // "function_call" in different places, the response's output and the item events.
  std::optional<SharedString> status;
};
constexpr auto describe_json(xjson::Tag<FunctionCallOutput>) {
  using F = FunctionCallOutput;
  return xjson::struct_variant<F>("OutputItem::FunctionCall", xjson::field("id", &F::id), xjson::field("call_id", &F::call_id),
                                  xjson::field("name", &F::name), xjson::field("arguments", &F::arguments),
                                  xjson::field("output", &F::output), xjson::field("status", &F::status));
}
// Differs from McpCallItem under the same "mcp_call" tag: it has a status but no server_label, so
// code that needs the label has to take it from the item events.
struct McpCallOutput {
  SharedString id;
  SharedString name;
  SharedString arguments;
  std::optional<SharedString> output;
  std::optional<SharedString> status;
};
constexpr auto describe_json(xjson::Tag<McpCallOutput>) {
  using M = McpCallOutput;
  return xjson::struct_variant<M>("OutputItem::McpCall", xjson::field("id", &M::id), xjson::field("name", &M::name),
                                  xjson::field("arguments", &M::arguments), xjson::field("output", &M::output),
                                  xjson::field("status", &M::status));
}
struct McpListToolsOutput {
  SharedString id;
  SharedString server_label;
  std::optional<std::vector<xjson::Value>> tools;
  std::optional<SharedString> status;
};
constexpr auto describe_json(xjson::Tag<McpListToolsOutput>) {
  using M = McpListToolsOutput;
  return xjson::struct_variant<M>("OutputItem::McpListTools", xjson::field("id", &M::id),
                                  xjson::field("server_label", &M::server_label), xjson::field("tools", &M::tools),
                                  xjson::field("status", &M::status));
}
// A third union over the same five tags, in yet another order and with the fuller output structs
// as alternatives. An index from OutputItemAdded or OutputItemDone means nothing here.
struct OutputItem : std::variant<OutputMessage, ReasoningOutput, FunctionCallOutput, McpCallOutput, McpListToolsOutput> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<OutputItem>) {
  return xjson::tagged_union<OutputItem>("OutputItem", "type",
                                         {"message", "reasoning", "function_call", "mcp_call", "mcp_list_tools"});
}

struct InputTokensDetails {
  std::optional<std::uint64_t> cached_tokens;
};
constexpr auto describe_json(xjson::Tag<InputTokensDetails>) {
  return xjson::record<InputTokensDetails>("InputTokensDetails", xjson::field("cached_tokens", &InputTokensDetails::cached_tokens));
}
struct OutputTokensDetails {
  std::optional<std::uint64_t> reasoning_tokens;
};
constexpr auto describe_json(xjson::Tag<OutputTokensDetails>) {
  return xjson::record<OutputTokensDetails>("OutputTokensDetails",
                                            xjson::field("reasoning_tokens", &OutputTokensDetails::reasoning_tokens));
}
struct Usage {
  std::uint64_t input_tokens = 0;
  // The details are optional twice over: the object may be absent, and so may the count inside it.
  // Check both before reading cached_tokens; the same goes for output_tokens_details and
  // reasoning_tokens.
  std::optional<InputTokensDetails> input_tokens_details;
  std::uint64_t output_tokens = 0;
  std::optional<OutputTokensDetails> output_tokens_details;
  // A member of its own, not a sum worked out here: with 10 input and 5 output tokens, nothing in
  // the record makes this 15.
  std::uint64_t total_tokens = 0;
};
constexpr auto describe_json(xjson::Tag<Usage>) {
  using U = Usage;
  return xjson::record<U>("Usage", xjson::field("input_tokens", &U::input_tokens),
                          xjson::field("input_tokens_details", &U::input_tokens_details),
                          xjson::field("output_tokens", &U::output_tokens),
                          xjson::field("output_tokens_details", &U::output_tokens_details),
                          xjson::field("total_tokens", &U::total_tokens));
}
struct IncompleteDetails {
  SharedString reason;
};
constexpr auto describe_json(xjson::Tag<IncompleteDetails>) {
  return xjson::record<IncompleteDetails>("IncompleteDetails", xjson::field("reason", &IncompleteDetails::reason));
}

// Narrower than Response: it has no output, usage or error member, so a created event does not
// depend on those decoding.
struct ResponseCreatedPayload {
  SharedString id;
  std::optional<SharedString> object;
  std::int64_t created_at = 0;
  std::optional<SharedString> status;
  SharedString model;
};
constexpr auto describe_json(xjson::Tag<ResponseCreatedPayload>) {
  using R = ResponseCreatedPayload;
  return xjson::record<R>("ResponseCreatedPayload", xjson::field("id", &R::id), xjson::field("object", &R::object),
                          xjson::field("created_at", &R::created_at), xjson::field("status", &R::status),
                          xjson::field("model", &R::model));
}

struct Response {
  SharedString id;
  SharedString model;
  std::optional<SharedString> object;
  std::int64_t created_at = 0;
  std::optional<SharedString> status;
  // Raw JSON, like the four members that follow, so the type under these keys is left open;
  // tool_choice, say, can hold a string or an object. Code that reads one must look at what kind
  // of value it got.
  std::optional<xjson::Value> error;
  std::optional<xjson::Value> instructions;
  std::optional<xjson::Value> max_output_tokens;
  std::optional<xjson::Value> metadata;
  std::optional<xjson::Value> tool_choice;
  std::optional<std::vector<xjson::Value>> tools;
  std::optional<double> temperature;
  std::optional<double> top_p;
  std::optional<IncompleteDetails> incomplete_details;
  std::optional<Usage> usage;
  // The entries are decoded as typed items although the stream delivers text from the delta
  // events. One bad entry therefore costs the whole response.completed event, and with it the
  // usage report.
  std::vector<OutputItem> output;
  std::optional<SharedString> output_text;
};
constexpr auto describe_json(xjson::Tag<Response>) {
  using R = Response;
  return xjson::record<R>("Response", xjson::field("id", &R::id), xjson::field("model", &R::model),
                          xjson::field("object", &R::object), xjson::field("created_at", &R::created_at),
                          xjson::field("status", &R::status), xjson::field("error", &R::error),
                          xjson::field("instructions", &R::instructions),
                          xjson::field("max_output_tokens", &R::max_output_tokens), xjson::field("metadata", &R::metadata),
                          xjson::field("tool_choice", &R::tool_choice), xjson::field("tools", &R::tools),
                          xjson::field("temperature", &R::temperature), xjson::field("top_p", &R::top_p),
                          xjson::field("incomplete_details", &R::incomplete_details), xjson::field("usage", &R::usage),
                          xjson::field("output", &R::output), xjson::field("output_text", &R::output_text));
}

// [Events]

struct ResponseCreated {
  ResponseCreatedPayload response;
};
constexpr auto describe_json(xjson::Tag<ResponseCreated>) {
  return xjson::struct_variant<ResponseCreated>("ResponseStream::ResponseCreated", xjson::field("response", &ResponseCreated::response));
}
template <typename Item, std::size_t I>
struct ItemEvent {
  std::int64_t output_index = 0;
  Item item;
  std::optional<std::int64_t> sequence_number;
};
template <typename Item, std::size_t I>
constexpr auto describe_json(xjson::Tag<ItemEvent<Item, I>>) {
  using E = ItemEvent<Item, I>;
  return xjson::struct_variant<E>(I == 1 ? "ResponseStream::ResponseOutputItemAdded" : "ResponseStream::ResponseOutputItemDone",
                                  xjson::field("output_index", &E::output_index), xjson::field("item", &E::item),
                                  xjson::field("sequence_number", &E::sequence_number));
}
template <std::size_t I>
struct TextEvent {
  SharedString item_id;
  std::int64_t output_index = 0;
  std::int64_t content_index = 0;
  SharedString delta;  // "text" in the done event
  std::optional<std::int64_t> sequence_number;
};
template <std::size_t I>
constexpr auto describe_json(xjson::Tag<TextEvent<I>>) {
  using E = TextEvent<I>;
  constexpr std::string_view names[] = {"ResponseStream::ResponseOutputTextDelta", "ResponseStream::ResponseReasoningTextDelta",
                                        "ResponseStream::ResponseReasoningTextDone"};
  return xjson::struct_variant<E>(names[I - 3], xjson::field("item_id", &E::item_id),
                                  xjson::field("output_index", &E::output_index),
                                  xjson::field("content_index", &E::content_index),
                                  xjson::field(I == 5 ? "text" : "delta", &E::delta),
                                  xjson::field("sequence_number", &E::sequence_number));
}
struct ResponseCompleted {
  Response response;
  // Optional, as in the other events that have it; ResponseCreated has no such member. The types
  // do not check that the numbers rise or have no gaps.
  std::optional<std::int64_t> sequence_number;
};
constexpr auto describe_json(xjson::Tag<ResponseCompleted>) {
  return xjson::struct_variant<ResponseCompleted>("ResponseStream::ResponseCompleted",
                                                  xjson::field("response", &ResponseCompleted::response),
                                                  xjson::field("sequence_number", &ResponseCompleted::sequence_number));
}
template <std::size_t I>
struct SequenceEvent {
  std::optional<std::int64_t> sequence_number;
};
template <std::size_t I>
constexpr auto describe_json(xjson::Tag<SequenceEvent<I>>) {
  using E = SequenceEvent<I>;
  return xjson::struct_variant<E>(I == 7 ? "ResponseStream::ResponseInProgress" : "ResponseStream::ResponseFailed",
                                  xjson::field("sequence_number", &E::sequence_number));
}

// The nine kinds this dialect names.
struct KnownEvent : std::variant<ResponseCreated, ItemEvent<OutputItemAdded, 1>, ItemEvent<OutputItemDone, 2>, TextEvent<3>,
                                 TextEvent<4>, TextEvent<5>, ResponseCompleted, SequenceEvent<7>, SequenceEvent<8>> {
  using variant::variant;
  // Names for the variant's indices, in the same order: kTextDelta is 3, as in TextEvent<3>, and
  // kFailed is 8. Being unscoped with a std::size_t base, they compare with index() without a
  // cast. An alternative added in the middle shifts these values, the template numbers and the tag
  // list alike.
  enum : std::size_t { kCreated, kItemAdded, kItemDone, kTextDelta, kReasoningDelta, kReasoningDone, kCompleted,
                       kInProgress, kFailed };
};
constexpr auto describe_json(xjson::Tag<KnownEvent>) {
  // Nine tags for nine alternatives, matched by position: "response.completed" is the seventh,
  // index 6, the same as kCompleted.
  return xjson::tagged_union<KnownEvent>("ResponseStream", "type",
                                         {"response.created", "response.output_item.added", "response.output_item.done",
                                          "response.output_text.delta", "response.reasoning_text.delta",
                                          "response.reasoning_text.done", "response.completed", "response.in_progress",
                                          "response.failed"})
      .names_only();
}
constexpr std::array<std::string_view, 9> debug_variants(xjson::Tag<KnownEvent>) {
  // C++ style names in the order of the alternatives, separate from the dotted wire tags. Since
  // the array size is fixed at nine, a tenth kind needs the size raised as well as a name added.
  return {"ResponseCreated", "ResponseOutputItemAdded", "ResponseOutputItemDone", "ResponseOutputTextDelta",
          "ResponseReasoningTextDelta", "ResponseReasoningTextDone", "ResponseCompleted", "ResponseInProgress",
          "ResponseFailed"};
}

// One event: a known kind, or Unknown (nullopt) for any other "type" string.
struct ResponseStream {
  // Check this before looking at an alternative. Keeping Unknown outside the variant leaves the
  // indices of KnownEvent equal to the named kinds, with no extra alternative to handle in a
  // visit.
  std::optional<KnownEvent> event;
};
// A function of its own rather than a table, since the tagged union of KnownEvent has no
// alternative for a foreign "type"; this is where such an event becomes nullopt instead of a
// failure.
bool decode_json(xjson::Tag<ResponseStream>, xjson::Decoder& d, xjson::NodeRef node, ResponseStream& out);
void encode_json(xjson::Tag<ResponseStream>, xjson::Writer& w, const ResponseStream& event);  // never written
void debug_render(xjson::Tag<ResponseStream>, std::string& out, const ResponseStream& event);

// An unknown "type" is a successful result with an empty event, while an unreadable payload is an
// error result. Callers must keep the two apart: the first is skipped, the second is reported.
xstd::Result<ResponseStream> decode_response_stream(std::string_view payload);
// A nullopt result means there is nothing to deliver, not that the stream is over. By the table at
// the top that covers Unknown and the item, reasoning and in-progress events. The event is taken
// by value, so a caller that is done with it can move it in.
std::optional<LanguageStreamEvent> language_event_from(ResponseStream event);

// Takes the body by value, so the caller hands it over and should read the response through the
// returned stream from then on.
LanguageStream hugging_face_response_stream(http_client::AsyncBody body);

}  // namespace ai::provider::hugging_face::language_model::responses_api::response

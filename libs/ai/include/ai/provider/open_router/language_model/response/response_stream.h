/*
 * Describes one chunk of a streamed chat completion and declares the steps from reply body to
 * application events. A payload goes through decode_response_stream, which yields a ResponseStream
 * or an error, and language_event_from then consumes that chunk. The nested records are declared
 * from the inside out, since each is a member of a later one.
 */
#pragma once
// The OpenRouter chat-completions stream: every decodable chunk gives one event carrying the
// last choice's delta text (none when it has none); a chunk with usage is a usage report of
// its total. Reasoning, tool calls and the other choices decode in full and are dropped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/language_stream.h"
#include "http-client/async_body.h"
#include "xjson/codec.h"
#include "xstd/result.h"

namespace ai::provider::open_router::language_model::response {

// Separate from the message roles of xrequest.h, which are variant alternatives there and not an
// enum.
enum class Role : std::uint8_t { User, Assistant, System, Tool };
constexpr auto describe_json(xjson::Tag<Role>) {
  return xjson::enumeration<Role>("Role", {{Role::User, "user"}, {Role::Assistant, "assistant"}, {Role::System, "system"},
                                           {Role::Tool, "tool"}});
}
// Both members are optional because a streamed call arrives in pieces: the name usually comes
// once, while the arguments are JSON text cut at arbitrary places, so one piece alone need not
// parse.
struct Function {
  std::optional<std::string> name;
  std::optional<std::string> arguments;
};
constexpr auto describe_json(xjson::Tag<Function>) {
  return xjson::record<Function>("Function", xjson::field("name", &Function::name), xjson::field("arguments", &Function::arguments));
}
struct ToolCall {
  // Pieces with the same index belong to the same call; later pieces may lack the id.
  std::optional<std::uint64_t> index;
  std::optional<std::string> id;
  std::optional<Function> function;
};
constexpr auto describe_json(xjson::Tag<ToolCall>) {
  return xjson::record<ToolCall>("ToolCall", xjson::field("index", &ToolCall::index), xjson::field("id", &ToolCall::id),
                                 xjson::field("function", &ToolCall::function));
}
// An absent content differs from an empty one, which matters for chunks that carry only a role,
// reasoning or tool calls.
struct MessageDelta {
  std::optional<Role> role;
  std::optional<std::string> content;
  std::optional<std::string> reasoning;
  std::optional<std::vector<ToolCall>> tool_calls;
};
constexpr auto describe_json(xjson::Tag<MessageDelta>) {
  using M = MessageDelta;
  return xjson::record<M>("MessageDelta", xjson::field("role", &M::role), xjson::field("content", &M::content),
                          xjson::field("reasoning", &M::reasoning), xjson::field("tool_calls", &M::tool_calls));
}
struct ChoiceDelta {
  std::uint32_t index = 0;
  MessageDelta delta;
  // Kept as text, so it is not tied to a fixed set of spellings as role is.
  std::optional<std::string> finish_reason;
};
constexpr auto describe_json(xjson::Tag<ChoiceDelta>) {
  return xjson::record<ChoiceDelta>("ChoiceDelta", xjson::field("index", &ChoiceDelta::index),
                                    xjson::field("delta", &ChoiceDelta::delta),
                                    xjson::field("finish_reason", &ChoiceDelta::finish_reason));
}
struct Usage {
  std::uint64_t prompt_tokens = 0;
  std::uint64_t completion_tokens = 0;
  std::uint64_t total_tokens = 0;
};
constexpr auto describe_json(xjson::Tag<Usage>) {
  return xjson::record<Usage>("Usage", xjson::field("prompt_tokens", &Usage::prompt_tokens),
                              xjson::field("completion_tokens", &Usage::completion_tokens),
                              xjson::field("total_tokens", &Usage::total_tokens));
}
struct ResponseStream {
  std::optional<std::string> id;
  std::uint32_t created = 0;
  std::string model;
  std::vector<ChoiceDelta> choices;
  // An optional, so a chunk without usage is not mistaken for a report of 0 tokens.
  std::optional<Usage> usage;
};
constexpr auto describe_json(xjson::Tag<ResponseStream>) {
  using R = ResponseStream;
  return xjson::record<R>("ResponseStream", xjson::field("id", &R::id), xjson::field("created", &R::created),
                          xjson::field("model", &R::model), xjson::field("choices", &R::choices),
                          xjson::field("usage", &R::usage));
}

xstd::Result<ResponseStream> decode_response_stream(std::string_view payload);
// Returns an event and not an optional, so a chunk without text still yields one.
LanguageStreamEvent language_event_from(ResponseStream chunk);

LanguageStream open_router_response_stream(http_client::AsyncBody body);

}  // namespace ai::provider::open_router::language_model::response

#pragma once
// The OpenAI-compatible chat-completions stream: each "data: " payload is a chunk or an in-band
// error, and a chunk becomes at most one LanguageStreamEvent (the last choice's delta text; a
// Finished event with the total when the chunk carries usage).
//
// Decoding is strict: integers in range, texts as strings, unknown members skipped, a repeated
// member fails; nested records may come as arrays of their members. Every member is decoded
// even when the mapping drops it, so a malformed member fails the whole chunk.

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

namespace ai::provider::open_ai::language_model::chat_completions_api {

// By name, by index (0 to 4), or as an object whose one key is the name and whose value is null.
enum class Role : std::uint8_t { User, Assistant, System, Developer, Tool };
bool decode_json(xjson::Tag<Role>, xjson::Decoder& d, xjson::NodeRef node, Role& out);
void encode_json(xjson::Tag<Role>, xjson::Writer& w, Role value);

struct DeltaToolCallFunction {
  std::optional<std::string> name;
  std::optional<std::string> arguments;
};
constexpr auto describe_json(xjson::Tag<DeltaToolCallFunction>) {
  using F = DeltaToolCallFunction;
  return xjson::record<F>("DeltaToolCallFunction", xjson::field("name", &F::name),
                          xjson::field("arguments", &F::arguments));
}

struct DeltaToolCall {
  std::uint32_t index = 0;
  std::optional<std::string> id;
  std::optional<std::string> type;
  DeltaToolCallFunction function;
};
constexpr auto describe_json(xjson::Tag<DeltaToolCall>) {
  using T = DeltaToolCall;
  return xjson::record<T>("DeltaToolCall", xjson::field("index", &T::index), xjson::field("id", &T::id),
                          xjson::field("type", &T::type), xjson::field("function", &T::function));
}

struct UrlCitation {
  std::uint32_t start_index = 0;
  std::uint32_t end_index = 0;
  std::string url;
  std::string title;
};
constexpr auto describe_json(xjson::Tag<UrlCitation>) {
  using U = UrlCitation;
  return xjson::record<U>("UrlCitation", xjson::field("start_index", &U::start_index),
                          xjson::field("end_index", &U::end_index), xjson::field("url", &U::url),
                          xjson::field("title", &U::title));
}

struct Annotation {
  std::string type;
  UrlCitation url_citation;
};
constexpr auto describe_json(xjson::Tag<Annotation>) {
  return xjson::record<Annotation>("Annotation", xjson::field("type", &Annotation::type),
                                   xjson::field("url_citation", &Annotation::url_citation));
}

struct Delta {
  std::optional<Role> role;
  std::optional<std::string> content;
  std::optional<std::vector<DeltaToolCall>> tool_calls;
  std::optional<std::vector<Annotation>> annotations;
};
constexpr auto describe_json(xjson::Tag<Delta>) {
  return xjson::record<Delta>("Delta", xjson::field("role", &Delta::role), xjson::field("content", &Delta::content),
                              xjson::field("tool_calls", &Delta::tool_calls),
                              xjson::field("annotations", &Delta::annotations));
}

struct TopLogProb {
  std::string token;
  double logprob = 0;
};
constexpr auto describe_json(xjson::Tag<TopLogProb>) {
  return xjson::record<TopLogProb>("TopLogProb", xjson::field("token", &TopLogProb::token),
                                   xjson::field("logprob", &TopLogProb::logprob));
}

struct ContentLogProb {
  std::string token;
  double logprob = 0;
  std::vector<TopLogProb> top_logprobs;
};
constexpr auto describe_json(xjson::Tag<ContentLogProb>) {
  using C = ContentLogProb;
  return xjson::record<C>("ContentLogProb", xjson::field("token", &C::token),
                          xjson::field("logprob", &C::logprob), xjson::field("top_logprobs", &C::top_logprobs));
}

struct LogProbs {
  std::optional<std::vector<ContentLogProb>> content;
};
constexpr auto describe_json(xjson::Tag<LogProbs>) {
  return xjson::record<LogProbs>("LogProbs", xjson::field("content", &LogProbs::content));
}

struct ChoiceDelta {
  std::uint32_t index = 0;
  std::optional<Delta> delta;
  std::optional<LogProbs> logprobs;
  std::optional<std::string> finish_reason;
};
constexpr auto describe_json(xjson::Tag<ChoiceDelta>) {
  using C = ChoiceDelta;
  return xjson::record<C>("ChoiceDelta", xjson::field("index", &C::index), xjson::field("delta", &C::delta),
                          xjson::field("logprobs", &C::logprobs), xjson::field("finish_reason", &C::finish_reason));
}

struct PromptTokensDetails {
  std::optional<std::uint32_t> cached_tokens;
};
constexpr auto describe_json(xjson::Tag<PromptTokensDetails>) {
  return xjson::record<PromptTokensDetails>("PromptTokensDetails",
                                            xjson::field("cached_tokens", &PromptTokensDetails::cached_tokens));
}

struct CompletionTokensDetails {
  std::optional<std::uint32_t> reasoning_tokens;
  std::optional<std::uint32_t> accepted_prediction_tokens;
  std::optional<std::uint32_t> rejected_prediction_tokens;
};
constexpr auto describe_json(xjson::Tag<CompletionTokensDetails>) {
  using C = CompletionTokensDetails;
  return xjson::record<C>("CompletionTokensDetails", xjson::field("reasoning_tokens", &C::reasoning_tokens),
                          xjson::field("accepted_prediction_tokens", &C::accepted_prediction_tokens),
                          xjson::field("rejected_prediction_tokens", &C::rejected_prediction_tokens));
}

struct Usage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;
  std::optional<PromptTokensDetails> prompt_tokens_details;
  std::optional<CompletionTokensDetails> completion_tokens_details;
};
constexpr auto describe_json(xjson::Tag<Usage>) {
  using U = Usage;
  return xjson::record<U>("Usage", xjson::field("prompt_tokens", &U::prompt_tokens),
                          xjson::field("completion_tokens", &U::completion_tokens),
                          xjson::field("total_tokens", &U::total_tokens),
                          xjson::field("prompt_tokens_details", &U::prompt_tokens_details),
                          xjson::field("completion_tokens_details", &U::completion_tokens_details));
}

// The Ok form: a chat-completion chunk.
struct Chunk {
  std::optional<std::uint64_t> created;
  std::optional<std::string> model;
  std::vector<ChoiceDelta> choices;
  std::optional<Usage> usage;
};
constexpr auto describe_json(xjson::Tag<Chunk>) {
  return xjson::record<Chunk>("Chunk", xjson::field("created", &Chunk::created),
                              xjson::field("model", &Chunk::model), xjson::field("choices", &Chunk::choices),
                              xjson::field("usage", &Chunk::usage))
      .objects_only();
}

struct Error {
  std::string message;
};
constexpr auto describe_json(xjson::Tag<Error>) {
  return xjson::record<Error>("Error", xjson::field("message", &Error::message));
}

// The Err form: an in-band error.
struct ErrorPayload {
  Error error;
};
constexpr auto describe_json(xjson::Tag<ErrorPayload>) {
  return xjson::record<ErrorPayload>("ErrorPayload", xjson::field("error", &ErrorPayload::error)).objects_only();
}

// Ok, then Err: the first form that decodes is taken.
struct ResponseStream : std::variant<Chunk, ErrorPayload> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ResponseStream>) {
  return xjson::untagged<ResponseStream>("ResponseStream");
}

xstd::Result<ResponseStream> decode_response_stream(std::string_view payload);

// At most one event per chunk (see the top of this file).
std::optional<LanguageStreamEvent> map_chat_completions_chunk(ResponseStream record);
std::optional<DeltaContent> map_delta_text(std::optional<std::string> text);

// The stream of a successful reply; `string_errors` picks the fallback error payload: the
// string form ({"error": "…"}) or the object form ({"error": {"message": "…"}}).
LanguageStream chat_completions_stream(http_client::AsyncBody body, bool string_errors);

}  // namespace ai::provider::open_ai::language_model::chat_completions_api

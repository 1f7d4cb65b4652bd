/*
 * Decodes the chunks of an OpenRouter chat stream and maps each to one language event.
 * make_response_stream drives OpenRouterDialect, which tries the chunk form and has an
 * error-message form as fallback, then hands the chunk to language_event_from.
 */
#include "ai/provider/open_router/language_model/response/response_stream.h"

#include <limits>
#include <utility>

#include "ai/provider/xresponse/response_error.h"
#include "ai/provider/xresponse/response_stream.h"

namespace ai::provider::open_router::language_model::response {

xstd::Result<ResponseStream> decode_response_stream(std::string_view payload) {
  return xjson::decode<ResponseStream>(payload);
}

LanguageStreamEvent language_event_from(ResponseStream chunk) {
  std::optional<DeltaContent> content;
  // Only the last choice is looked at: with two choices, the first one's content is ignored. The
  // emptiness test must come first, because back() on an empty vector is undefined.
  if (!chunk.choices.empty() && chunk.choices.back().delta.content)
    content = make_text_delta(std::move(*chunk.choices.back().delta.content));
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // A usable token total makes the chunk the finishing event, and content in the same chunk
  // travels with it instead of being lost. Without one, the chunk is a plain delta, possibly with
  // no content.
  if (chunk.usage && chunk.usage->total_tokens <= kMax) {
    LanguageStreamEvent::Finished finished;
    finished.token_count = static_cast<std::int64_t>(chunk.usage->total_tokens);
    finished.content = std::move(content);
    return finished;
  }
  LanguageStreamEvent::Delta delta;
  delta.content = std::move(content);
  return delta;
}

namespace {

struct OpenRouterDialect {
  using Record = ResponseStream;
  xstd::Result<ResponseStream> decode_record(std::string_view payload) const { return decode_response_stream(payload); }
  xstd::Result<xstd::SharedString> decode_fallback(std::string_view payload) const {
    return xresponse::response_error::response_error_message(payload);
  }
  std::optional<LanguageStreamEvent> map(ResponseStream chunk) const { return language_event_from(std::move(chunk)); }
};

}  // namespace

LanguageStream open_router_response_stream(http_client::AsyncBody body) {
  return xresponse::make_response_stream(std::move(body), OpenRouterDialect{});
}

}  // namespace ai::provider::open_router::language_model::response

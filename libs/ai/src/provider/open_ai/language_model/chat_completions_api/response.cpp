#include "ai/provider/open_ai/language_model/chat_completions_api/response.h"

#include <utility>

#include "ai/provider/xresponse/response_error.h"
#include "ai/provider/xresponse/response_stream.h"

namespace ai::provider::open_ai::language_model::chat_completions_api {
namespace {

struct ChatDialect {
  using Record = ResponseStream;
  bool string_errors = false;

  xstd::Result<Record> decode_record(std::string_view payload) const { return decode_response_stream(payload); }
  xstd::Result<xstd::SharedString> decode_fallback(std::string_view payload) const {
    namespace re = xresponse::response_error;
    return string_errors ? re::response_string_error_message(payload) : re::response_error_message(payload);
  }
  std::optional<LanguageStreamEvent> map(Record record) const {
    return map_chat_completions_chunk(std::move(record));
  }
};

}  // namespace

xstd::Result<ResponseStream> decode_response_stream(std::string_view payload) {
  return xjson::decode<ResponseStream>(payload);
}

std::optional<DeltaContent> map_delta_text(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return make_text_delta(std::move(*text));
}

std::optional<LanguageStreamEvent> map_chat_completions_chunk(ResponseStream record) {
  if (ErrorPayload* error = std::get_if<ErrorPayload>(&record))
    return LanguageStreamEvent::error_message(std::move(error->error.message));
  Chunk& chunk = std::get<Chunk>(record);
  if (chunk.choices.empty()) return std::nullopt;
  // The last choice by position; `index` is not consulted.
  ChoiceDelta& choice = chunk.choices.back();
  if (!choice.delta) return std::nullopt;
  std::optional<DeltaContent> content = map_delta_text(std::move(choice.delta->content));
  if (chunk.usage) {
    LanguageStreamEvent::Finished finished;
    finished.token_count = chunk.usage->total_tokens;
    finished.content = std::move(content);
    return LanguageStreamEvent(std::move(finished));
  }
  LanguageStreamEvent::Delta delta;
  delta.content = std::move(content);
  return LanguageStreamEvent(std::move(delta));
}

LanguageStream chat_completions_stream(http_client::AsyncBody body, bool string_errors) {
  return xresponse::make_response_stream(std::move(body), ChatDialect{string_errors});
}

}  // namespace ai::provider::open_ai::language_model::chat_completions_api

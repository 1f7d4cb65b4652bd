#pragma once
// The reader of a streamed Responses API reply: every "data: " payload is decoded as one
// ResponseStream event, and the few the application needs become LanguageStreamEvent values
// (the response id, text deltas, a generated image, the usage report, errors). The line stage
// (framing, "[DONE]", the error-body fallback, transport errors) is the shared one of
// ai::provider::xresponse.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/language_stream.h"
#include "ai/provider/open_ai/language_model/responses_api/response/stream_event.h"
#include "http-client/async_body.h"
#include "xlog/log.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace ai::provider::open_ai::language_model::responses_api::response {

inline constexpr xlog::Target kResponseStreamLog{
    "ai::provider::open_ai::language_model::responses_api::response::response_stream"};

// Decodes one payload as an event: one JSON document, at most 127 levels deep, string tags only.
xstd::Result<ResponseStream> decode_response_stream(std::string_view payload);

// The event stage: the value an event yields, or nothing.
std::optional<LanguageStreamEvent> language_event_from(ResponseStream event);

// A debug rendering of an event: its variant name, then its members as compact JSON.
std::string debug_text(const ResponseStream& event);

// Plugs the Responses events into the shared reader.
struct ResponsesDialect {
  using Record = ResponseStream;
  xstd::Result<Record> decode_record(std::string_view payload) const;
  xstd::Result<xstd::SharedString> decode_fallback(std::string_view payload) const;
  std::optional<LanguageStreamEvent> map(Record record) const {
    return language_event_from(std::move(record));
  }
};

// The LanguageStream over the body of a successful Responses API reply.
LanguageStream open_ai_responses_stream(http_client::AsyncBody body);

}  // namespace ai::provider::open_ai::language_model::responses_api::response

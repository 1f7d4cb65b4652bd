/*
 * Decodes Anthropic stream records and maps each to at most one language event. The shared line
 * reader drives it through the dialect, which supplies the record decoder, the fallback for error
 * payloads and the mapping. Text becomes deltas, token usage becomes finished events, and an error
 * record becomes an error event.
 */
#include "ai/provider/anthropic/language_model/response/response_stream.h"

#include <limits>
#include <string>
#include <utility>

#include "ai/provider/xresponse/response_error.h"
#include "ai/provider/xresponse/response_stream.h"

namespace ai::provider::anthropic::language_model::response {

xstd::Result<ResponseStream> decode_response_stream(std::string_view payload) {
  return xjson::decode<ResponseStream>(payload);
}

// Missing counts are taken as 0. The test subtracts from the maximum instead of adding first, as
// an unsigned sum would wrap to a small number; a sum that does not fit gives the maximum.
std::uint64_t token_sum(const Usage& usage) {
  const std::uint64_t in = usage.input_tokens.value_or(0);
  const std::uint64_t out = usage.output_tokens.value_or(0);
  return in > std::numeric_limits<std::uint64_t>::max() - out ? std::numeric_limits<std::uint64_t>::max() : in + out;
}

namespace {

// A usage report carries the total as a signed count: a larger sum is reported as the largest.
std::int64_t reported(std::uint64_t sum) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(sum > kMax ? kMax : sum);
}

// Joins the text blocks and puts text and usage into one event, since a record can yield only one.
// With 12 input tokens and 1 output token the result is a finished event of 13 that also carries
// any text. With a zero sum the text goes out as a delta, and without text there is no event.
std::optional<LanguageStreamEvent> from_message_start(Message message) {
  std::string text;
  for (const Content& element : message.content)
    if (const auto* t = std::get_if<TextBlock>(&element)) text += t->text.view();
  const std::uint64_t sum = message.usage ? token_sum(*message.usage) : 0;
  std::optional<DeltaContent> content;
  if (!text.empty()) content = make_text_delta(std::move(text));
  if (sum != 0) {
    LanguageStreamEvent::Finished finished;
    finished.token_count = reported(sum);
    finished.content = std::move(content);
    return LanguageStreamEvent(std::move(finished));
  }
  if (!content) return std::nullopt;
  LanguageStreamEvent::Delta delta;
  delta.content = std::move(content);
  return LanguageStreamEvent(std::move(delta));
}

}  // namespace

// Takes the record by value so that text can be moved out of it. Block starts and deltas that hold
// something other than text yield nothing.
std::optional<LanguageStreamEvent> language_event_from(ResponseStream event) {
  switch (event.index()) {
    case ResponseStream::kMessageStart:
      return from_message_start(std::move(std::get<ResponseStream::kMessageStart>(event).message));
    case ResponseStream::kContentBlockStart: {
      auto& block = std::get<ResponseStream::kContentBlockStart>(event).content_block;
      if (auto* text = std::get_if<TextBlock>(&block)) return LanguageStreamEvent::text_delta(std::move(text->text));
      return std::nullopt;
    }
    case ResponseStream::kContentBlockDelta: {
      auto& delta = std::get<ResponseStream::kContentBlockDelta>(event).delta;
      if (auto* text = std::get_if<TextDelta>(&delta)) return LanguageStreamEvent::text_delta(std::move(text->text));
      return std::nullopt;
    }
    case ResponseStream::kMessageDelta: {
      const std::uint64_t sum = token_sum(std::get<ResponseStream::kMessageDelta>(event).usage);
      // A zero sum covers both absent and zero counts, and neither is reported.
      if (sum == 0) return std::nullopt;
      return LanguageStreamEvent::finished(reported(sum));
    }
    case ResponseStream::kError:
      return LanguageStreamEvent::error_message(std::string(std::get<ResponseStream::kError>(event).error.message.view()));
    default: return std::nullopt;
  }
}

xstd::Result<ResponseStream> AnthropicDialect::decode_record(std::string_view payload) const {
  return decode_response_stream(payload);
}

xstd::Result<SharedString> AnthropicDialect::decode_fallback(std::string_view payload) const {
  return xresponse::response_error::response_error_message(payload);
}

LanguageStream anthropic_response_stream(http_client::AsyncBody body) {
  return xresponse::make_response_stream(std::move(body), AnthropicDialect{});
}

}  // namespace ai::provider::anthropic::language_model::response

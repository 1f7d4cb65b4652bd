/*
 * Turns the records of a streamed Responses API reply into the provider-neutral
 * LanguageStreamEvent. open_ai_responses_stream gives the body and a ResponsesDialect to
 * make_response_stream; the dialect decodes a payload as a ResponseStream, or with its fallback as
 * a bare error message. language_event_from maps a decoded event to at most one language event,
 * and nullopt means that the event has nothing for the reader of the stream.
 */
#include "ai/provider/open_ai/language_model/responses_api/response/response_stream.h"

#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ai/provider/debug_text.h"
#include "ai/provider/xresponse/response_error.h"
#include "ai/provider/xresponse/response_stream.h"

namespace ai::provider::open_ai::language_model::responses_api::response {

// Uses index() to pick the table entry, so the table must keep the order of the variant's
// alternatives. An entry needs a "::", since the result is the text after the first one: "A::B"
// gives "B".
std::string_view ResponseStream::variant_name() const {
  std::string_view name = kResponseStreamVariants[index()];
  return name.substr(name.find("::") + 2);
}

xstd::Result<ResponseStream> decode_response_stream(std::string_view payload) {
  return xjson::decode<ResponseStream>(payload);
}

// A response echoes the tools of its request, credentials included: their records mark those
// fields secret, so the text shows that they were there, never what they were.
std::string debug_text(const ResponseStream& event) { return debug::debug_text(event); }

// Takes the event by value, so the references taken into it below stay valid until the return. An
// error returns before the debug record is written.
std::optional<LanguageStreamEvent> language_event_from(ResponseStream event) {
  if (event.index() == ResponseStream::kError) {
    // The message as sent: the server's words are what the user should read.
    return LanguageStreamEvent::error_message(
        std::string(std::get<ResponseStream::kError>(event).message.view()));
  }
  if (xlog::level_enabled(xlog::Level::debug))
    kResponseStreamLog.debug("response_stream={}", debug_text(event));

  switch (event.index()) {
    case ResponseStream::kCreated: {
      const SharedString& id = std::get<ResponseStream::kCreated>(event).response.id;
      if (xlog::level_enabled(xlog::Level::debug)) kResponseStreamLog.debug("response.id={}", id.view());
      return LanguageStreamEvent::id_delta(id);
    }
    case ResponseStream::kCompleted: {
      const std::optional<Usage>& usage = std::get<ResponseStream::kCompleted>(event).response.usage;
      // The wire count is unsigned and the event's is signed. A total above 9223372036854775807
      // gives no event rather than a negative count, and so does a response without usage.
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (!usage || usage->total_tokens > kMax) return std::nullopt;
      return LanguageStreamEvent::finished(static_cast<std::int64_t>(usage->total_tokens));
    }
    case ResponseStream::kOutputItemDone: {
      // Text is taken from the part and delta events below, so a finished item matters here only
      // when it is an image generation call that carries a result.
      const OutputItem& item = std::get<ResponseStream::kOutputItemDone>(event).item;
      const auto* call = std::get_if<ImageGenerationCall>(&item);
      if (call == nullptr || !call->result) return std::nullopt;
      LanguageStreamEvent::Delta delta;
      delta.content = DeltaContent(std::vector<ContentPart>{ContentPart(Base64File{*call->result})});
      return LanguageStreamEvent(std::move(delta));
    }
    case ResponseStream::kContentPartAdded: {
      const auto& added = std::get<ResponseStream::kContentPartAdded>(event);
      // A new part may already hold text, which is passed on like a delta; parts of other types
      // give no event.
      const auto* text = std::get_if<OutputText>(&added.part);
      if (text == nullptr) return std::nullopt;
      if (xlog::level_enabled(xlog::Level::debug))
        kResponseStreamLog.debug("item_id={}, text={}", added.item_id.view(), text->text.view());
      return LanguageStreamEvent::text_delta(text->text);
    }
    case ResponseStream::kOutputTextDelta: {
      const auto& delta = std::get<ResponseStream::kOutputTextDelta>(event);
      if (xlog::level_enabled(xlog::Level::debug))
        kResponseStreamLog.debug("item_id={}, delta={}", delta.item_id.view(), delta.delta.view());
      return LanguageStreamEvent::text_delta(delta.delta);
    }
    default: return std::nullopt;
  }
}

xstd::Result<ResponseStream> ResponsesDialect::decode_record(std::string_view payload) const {
  return decode_response_stream(payload);
}

xstd::Result<xstd::SharedString> ResponsesDialect::decode_fallback(std::string_view payload) const {
  return xresponse::response_error::response_error_message(payload);
}

LanguageStream open_ai_responses_stream(http_client::AsyncBody body) {
  return xresponse::make_response_stream(std::move(body), ResponsesDialect{});
}

}  // namespace ai::provider::open_ai::language_model::responses_api::response

XJSON_INSTANTIATE_DECODE(ai::provider::open_ai::language_model::responses_api::response::ResponseStream);
AI_DEBUG_INSTANTIATE(ai::provider::open_ai::language_model::responses_api::response::ResponseStream);

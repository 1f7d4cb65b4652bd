/*
 * Turns the events of a Hugging Face Responses API stream into the provider-neutral
 * LanguageStreamEvent. hugging_face_response_stream hands the HTTP body and a HuggingFaceDialect
 * to the shared stream maker; the dialect decodes a payload into a ResponseStream and then maps
 * that to at most one language event. Decoding reads the "type" tag first and leaves the event
 * empty for a kind it does not know. Such an empty event is not an error: it maps to nullopt, as
 * do known kinds that carry nothing for the caller.
 */
#include "ai/provider/hugging_face/language_model/responses_api/response/response_stream.h"

#include <limits>
#include <utility>

#include "ai/provider/debug_text.h"
#include "ai/provider/xresponse/response_error.h"
#include "ai/provider/xresponse/response_stream.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace ai::provider::hugging_face::language_model::responses_api::response {
namespace {

constexpr xlog::Target kHuggingFaceStreamLog{"ai::provider::hugging_face::language_model::responses_api::response::response_stream"};

// Compares with the tag list held in xjson's own form of KnownEvent, so there is no second list of
// names here to keep in step.
bool names_known_kind(std::string_view tag) {
  for (std::string_view known : xjson::detail::form_v<KnownEvent>.tags)
    if (known == tag) return true;
  return false;
}

}  // namespace

// The tag must be a string; a name outside the nine is Unknown, whatever else the event holds.
bool decode_json(xjson::Tag<ResponseStream>, xjson::Decoder& d, xjson::NodeRef node, ResponseStream& out) {
  const xjson::Node& n = node.node();
  std::optional<xjson::NodeRef> tag;
  if (n.kind == xjson::Kind::Object) {
    // Keys and values are neighbouring nodes: the node after a key is its value, and the node
    // after that value is the next key. The walk stops at n.end, the end of this object.
    for (xjson::NodeRef k = node.first_child(); k.index() < n.end;) {
      const xjson::NodeRef v = k.next();
      if (k.string() == "type") {
        // A second "type" is refused, since otherwise the kind would depend on which of the two
        // was read last.
        if (tag) return d.fail(xjson::duplicate_field("type"));
        tag = v;
      }
      k = v.next();
    }
  } else if (n.kind == xjson::Kind::Array) {
    // In the array form the first element is the tag. An empty array leaves the tag unset and
    // fails below as a missing "type".
    if (n.size > 0) tag = node.first_child();
  } else {
    return d.fail(xjson::invalid_type(node, "internally tagged enum ResponseStream"));
  }
  if (!tag) return d.fail(xjson::missing_field("type"));
  if (tag->kind() != xjson::Kind::String) return d.fail(xjson::invalid_type(*tag, "a string"));
  // This test comes before the full decode, so {"type":"something.new"} succeeds with an empty
  // event instead of failing the stream. The reset clears whatever out held before.
  if (!names_known_kind(tag->string())) {
    out.event.reset();
    return true;
  }
  // The whole node is decoded again, now as a known kind, into a freshly emplaced value. If that
  // fails, out.event is already set, so out counts only when the result is true.
  return xjson::decode_into(d, node, out.event.emplace());
}

void encode_json(xjson::Tag<ResponseStream>, xjson::Writer&, const ResponseStream&) {
  xstd::fatal("a Hugging Face stream event is never written");
}

void debug_render(xjson::Tag<ResponseStream>, std::string& out, const ResponseStream& event) {
  if (!event.event) {
    out += "Unknown";
    return;
  }
  out += debug::debug_text(*event.event);
}

xstd::Result<ResponseStream> decode_response_stream(std::string_view payload) {
  return xjson::decode<ResponseStream>(payload);
}

// Takes the stream by value so that text can be moved out of it. A nullopt result means the event
// has nothing to tell the caller, not that it failed.
std::optional<LanguageStreamEvent> language_event_from(ResponseStream stream) {
  if (xlog::level_enabled(xlog::Level::debug)) kHuggingFaceStreamLog.debug("response_stream={}", debug::debug_text(stream));
  if (!stream.event) return std::nullopt;
  KnownEvent& event = *stream.event;
  switch (event.index()) {
    case KnownEvent::kCreated: {
      const SharedString& id = std::get<KnownEvent::kCreated>(event).response.id;
      kHuggingFaceStreamLog.debug("response.id={}", id.view());
      return LanguageStreamEvent::id_delta(id);
    }
    case KnownEvent::kTextDelta: {
      auto& delta = std::get<KnownEvent::kTextDelta>(event);
      kHuggingFaceStreamLog.debug("item_id={}", delta.item_id.view());
      // The text is logged before the return moves it out of the event.
      kHuggingFaceStreamLog.debug("delta={}", delta.delta.view());
      return LanguageStreamEvent::text_delta(std::move(delta.delta));
    }
    case KnownEvent::kCompleted: {
      const Response& response = std::get<KnownEvent::kCompleted>(event).response;
      // A completed event can still carry an error, so that is looked at before the usage. If
      // "message" is absent or is not a string, a general text takes its place.
      if (response.error) {
        const xjson::Value* message = response.error->find("message");
        if (message != nullptr && message->as_string() != nullptr)
          return LanguageStreamEvent::error_message(std::string(message->as_string()->view()));
        return LanguageStreamEvent::error_message("unknown error from HuggingFace Responses API");
      }
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      // The total is unsigned while finished takes a signed 64-bit count. A total above
      // 9223372036854775807 would not fit, so it is left out, and the event then yields nothing,
      // just as when usage is absent.
      if (response.usage && response.usage->total_tokens <= kMax)
        return LanguageStreamEvent::finished(static_cast<std::int64_t>(response.usage->total_tokens));
      return std::nullopt;
    }
    case KnownEvent::kFailed: return LanguageStreamEvent::error_message("HuggingFace Responses API stream failed");
    default: return std::nullopt;
  }
}

namespace {

// The stateless adapter given to make_response_stream. Its fallback reads a payload as the plain
// string form of an error rather than as an event.
struct HuggingFaceDialect {
  using Record = ResponseStream;
  xstd::Result<ResponseStream> decode_record(std::string_view payload) const { return decode_response_stream(payload); }
  xstd::Result<SharedString> decode_fallback(std::string_view payload) const {
    return xresponse::response_error::response_string_error_message(payload);
  }
  std::optional<LanguageStreamEvent> map(ResponseStream event) const { return language_event_from(std::move(event)); }
};

}  // namespace

LanguageStream hugging_face_response_stream(http_client::AsyncBody body) {
  return xresponse::make_response_stream(std::move(body), HuggingFaceDialect{});
}

}  // namespace ai::provider::hugging_face::language_model::responses_api::response

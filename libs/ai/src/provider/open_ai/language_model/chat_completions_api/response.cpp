/*
 * Decodes the records of a chat completions reply and maps them to language stream events, and
 * also holds the JSON codec for message roles. The stream is built from a body and a small dialect
 * object, which supplies the record decoder, the error decoder and the mapping. A record is either
 * an error payload or a chunk, and a chunk may map to no event.
 */
#include "ai/provider/open_ai/language_model/chat_completions_api/response.h"

#include <utility>

#include "ai/provider/xresponse/response_error.h"
#include "ai/provider/xresponse/response_stream.h"

namespace ai::provider::open_ai::language_model::chat_completions_api {
namespace {

struct ChatDialect {
  using Record = ResponseStream;
  // Selects which of the two error body shapes decode_fallback reads; it is fixed when the stream
  // is made.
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

// The position of a name is the numeric value of its Role: decoding casts the index and encoding
// indexes with the value. The order must therefore match the enum.
constexpr std::string_view kRoleNames[] = {"user", "assistant", "system", "developer", "tool"};

bool role_named(xjson::Decoder& d, std::string_view name, Role& out) {
  for (std::size_t i = 0; i < std::size(kRoleNames); ++i) {
    if (kRoleNames[i] == name) {
      out = static_cast<Role>(i);
      return true;
    }
  }
  return d.fail(xjson::unknown_variant(name, kRoleNames));
}

}  // namespace

bool decode_json(xjson::Tag<Role>, xjson::Decoder& d, xjson::NodeRef node, Role& out) {
  switch (node.kind()) {
    case xjson::Kind::String: return role_named(d, node.string(), out);
    // A number selects the role by position: 1 gives assistant, and 5 or more fails. The range in
    // the message is fixed text and has to change with the name table.
    case xjson::Kind::Unsigned: {
      const std::uint64_t index = node.node().u;
      if (index >= std::size(kRoleNames))
        return d.fail(xjson::invalid_value("integer `" + std::to_string(index) + "`", "variant index 0 <= i < 5"));
      out = static_cast<Role>(index);
      return true;
    }
    case xjson::Kind::Object: {
      // The object form is a single key naming the role with a null value, such as {"user": null}.
      // An empty object fails here, before its first child is read.
      if (node.size() != 1) return d.fail(xjson::invalid_value("map", "map with a single key"));
      const xjson::NodeRef key = node.first_child();
      // The role is written to out before the value is checked, so out can be changed even when
      // decoding then fails.
      if (!role_named(d, key.string(), out)) return false;
      if (key.next().is_null()) return true;
      return d.fail(xjson::invalid_type(key.next(), "unit"));
    }
    default: return d.fail(xjson::invalid_type(node, "variant identifier"));
  }
}

void encode_json(xjson::Tag<Role>, xjson::Writer& w, Role value) {
  w.string(kRoleNames[static_cast<std::size_t>(value)]);
}

xstd::Result<ResponseStream> decode_response_stream(std::string_view payload) {
  return xjson::decode<ResponseStream>(payload);
}

std::optional<DeltaContent> map_delta_text(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return make_text_delta(std::move(*text));
}

std::optional<LanguageStreamEvent> map_chat_completions_chunk(ResponseStream record) {
  // Errors are handled first because std::get below throws if the record does not hold a Chunk.
  if (ErrorPayload* error = std::get_if<ErrorPayload>(&record))
    return LanguageStreamEvent::error_message(std::move(error->error.message));
  Chunk& chunk = std::get<Chunk>(record);
  if (chunk.choices.empty()) return std::nullopt;
  // The last choice by position; `index` is not consulted.
  ChoiceDelta& choice = chunk.choices.back();
  if (!choice.delta) return std::nullopt;
  std::optional<DeltaContent> content = map_delta_text(std::move(choice.delta->content));
  // Usage marks the finishing event. Text in the same chunk is carried along in it, so that text
  // is not lost.
  if (chunk.usage) {
    LanguageStreamEvent::Finished finished;
    finished.token_count = chunk.usage->total_tokens;
    finished.content = std::move(content);
    return LanguageStreamEvent(std::move(finished));
  }
  // A delta without text still gives an event, with its content unset; only missing choices or a
  // missing delta give none.
  LanguageStreamEvent::Delta delta;
  delta.content = std::move(content);
  return LanguageStreamEvent(std::move(delta));
}

LanguageStream chat_completions_stream(http_client::AsyncBody body, bool string_errors) {
  return xresponse::make_response_stream(std::move(body), ChatDialect{string_errors});
}

}  // namespace ai::provider::open_ai::language_model::chat_completions_api

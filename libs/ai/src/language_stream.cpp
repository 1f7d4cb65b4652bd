/*
 * Builds the common stream events from plain values and gives callers one view of the two event
 * kinds that carry chunk data.
 */
#include "ai/language_stream.h"

namespace ai {

LanguageStreamEvent LanguageStreamEvent::text_delta(xstd::SharedString text) {
  Delta delta;
  delta.content = DeltaContent(std::move(text));
  return delta;
}

LanguageStreamEvent LanguageStreamEvent::id_delta(xstd::SharedString id) {
  Delta delta;
  delta.id = std::move(id);
  return delta;
}

LanguageStreamEvent LanguageStreamEvent::finished(std::int64_t token_count) {
  Finished finished;
  finished.token_count = token_count;
  return finished;
}

LanguageStreamEvent LanguageStreamEvent::error_message(std::string message) {
  return Error{xstd::make_error(std::move(message))};
}

// Delta and finished events both convert to StreamChunk; another kind, such as an error, gives
// null. The pointer refers into this event and must not outlive it.
const StreamChunk* LanguageStreamEvent::chunk() const {
  if (const Delta* d = delta()) return d;
  if (const Finished* f = finished()) return f;
  return nullptr;
}

DeltaContent make_text_delta(std::string text) {
  return DeltaContent(xstd::shared_string_from_string(std::move(text)));
}

}  // namespace ai

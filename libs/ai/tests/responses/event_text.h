#pragma once
// One line per LanguageStreamEvent, as the expected-event files write them:
//   id "<response id>" | text "<text>" | image "<base64>" | finished <tokens> | error "<message>"
// Anything else (a delta with both an id and content, another part kind) reads "unexpected".

#include <string>

#include "ai/language_stream.h"
#include "xjson/writer.h"

namespace ai::testing_support {

inline std::string json_quoted(std::string_view text) {
  std::string out;
  xjson::write_string(out, text);
  return out;
}

inline std::string event_text(const LanguageStreamEvent& event) {
  if (const auto* error = event.error()) return "error " + json_quoted(error->error.message());
  if (const auto* finished = event.finished()) {
    if (finished->id || finished->content) return "unexpected finished";
    return "finished " + std::to_string(finished->token_count);
  }
  const auto* delta = event.delta();
  if (delta->id && !delta->content) return "id " + json_quoted(delta->id->view());
  if (delta->id || !delta->content) return "unexpected delta";
  if (const auto* text = delta->content->text()) return "text " + json_quoted(text->view());
  const auto* parts = delta->content->parts();
  if (parts->size() == 1) {
    if (const auto* image = std::get_if<Base64File>(&(*parts)[0])) return "image " + json_quoted(image->base64.view());
  }
  return "unexpected parts";
}

}  // namespace ai::testing_support

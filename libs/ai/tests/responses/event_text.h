#pragma once
// One line per LanguageStreamEvent, as the expected-event files write them:
//   id "<response id>" | text "<text>" | image "<base64>" | parts [<part>, ...] | empty
//   | finished <tokens> [<content>] | error "<message>"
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

// Content as the files write it: text "<text>", image "<base64>", or parts [<part>, ...].
inline std::string content_text(const DeltaContent& content) {
  if (const auto* text = content.text()) return "text " + json_quoted(text->view());
  const auto* parts = content.parts();
  auto part_text = [](const ContentPart& part) -> std::string {
    if (const auto* text = part.text()) return "text " + json_quoted(text->view());
    if (const auto* image = std::get_if<Base64File>(&part)) return "image " + json_quoted(image->base64.view());
    return "unexpected part";
  };
  if (parts->size() == 1 && std::holds_alternative<Base64File>((*parts)[0])) return part_text((*parts)[0]);
  std::string out = "parts [";
  for (std::size_t i = 0; i < parts->size(); ++i) out += (i ? ", " : "") + part_text((*parts)[i]);
  return out + "]";
}

// A finish may also carry content: "finished <tokens> <content>".
inline std::string event_text(const LanguageStreamEvent& event) {
  if (const auto* error = event.error()) return "error " + json_quoted(error->error.message());
  if (const auto* finished = event.finished()) {
    if (finished->id) return "unexpected finished";
    std::string out = "finished " + std::to_string(finished->token_count);
    if (finished->content) out += " " + content_text(*finished->content);
    return out;
  }
  const auto* delta = event.delta();
  if (delta->id && !delta->content) return "id " + json_quoted(delta->id->view());
  if (delta->id) return "unexpected delta";
  if (!delta->content) return "empty";
  return content_text(*delta->content);
}

}  // namespace ai::testing_support

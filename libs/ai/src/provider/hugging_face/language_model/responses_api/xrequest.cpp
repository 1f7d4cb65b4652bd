/*
 * Translates a provider-neutral LanguageRequest into the Responses API request, always with
 * streaming on. It consumes its argument, moving the model, instructions and one message out of
 * it.
 */
#include "ai/provider/hugging_face/language_model/responses_api/xrequest.h"

#include <algorithm>
#include <utility>

namespace ai::provider::hugging_face::language_model::responses_api::xrequest {

Request request_from_language_request(LanguageRequest language) {
  Request out;
  out.model = std::move(language.model);
  std::vector<openai::InputListItem> items;
  std::optional<LanguageRequestMessage> last;
  // Only the last message is sent; earlier ones are dropped. With no messages, last stays empty,
  // because back() on an empty vector is undefined.
  if (!language.messages.empty()) last = std::move(language.messages.back());
  if (std::optional<openai::InputMessage> message = openai::to_responses_input_message(std::move(last)))
    items.emplace_back(std::move(*message));
  out.input = Input(std::move(items));
  out.stream = true;
  out.temperature = scale_temperature(language.temperature);
  out.top_p = language.top_p;
  out.max_output_tokens = non_negative(language.max_tokens);
  out.instructions = std::move(language.instructions);
  return out;
}

}  // namespace ai::provider::hugging_face::language_model::responses_api::xrequest

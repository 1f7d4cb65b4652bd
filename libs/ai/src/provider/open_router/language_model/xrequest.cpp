/*
 * Converts a provider-neutral LanguageRequest into OpenRouter's request, moving strings out of the
 * source instead of copying them. Messages keep their order, but one with nothing to send is left
 * out.
 */
#include "ai/provider/open_router/language_model/xrequest.h"

#include <algorithm>
#include <utility>


namespace ai::provider::open_router::language_model::xrequest {
namespace {

// nullopt when nothing in it is worth sending.
std::optional<Content> converted(RequestContent content) {
  if (SharedString* text = std::get_if<SharedString>(&content)) {
    if (text->view().empty()) return std::nullopt;
    return Content(std::move(*text));
  }
  std::vector<Part> parts;
  // One non-empty part is enough to keep the whole list, empty parts included: an empty text
  // beside an image still sends both. A list of empty parts, or with no parts, gives nullopt.
  bool any = false;
  for (ContentPart& part : std::get<std::vector<ContentPart>>(content)) {
    if (SharedString* text = std::get_if<SharedString>(&part)) {
      any = any || !text->view().empty();
      parts.emplace_back(TextPart{std::move(*text)});
    } else if (Base64File* image = std::get_if<Base64File>(&part)) {
      any = any || !image->base64.view().empty();
      parts.emplace_back(ImagePart{std::move(image->base64)});
    }
  }
  if (!any) return std::nullopt;
  return Content(std::move(parts));
}

}  // namespace

Request request_from_language_request(LanguageRequest language) {
  Request out;
  out.model = std::move(language.model);
  for (LanguageRequestMessage& message : language.messages) {
    const bool user = message.is_user();
    RequestContent content = std::visit([](auto& m) { return std::move(m.content); }, message);
    std::optional<Content> c = converted(std::move(content));
    if (!c) continue;
    if (user) {
      out.messages.emplace_back(UserMessage{std::move(*c)});
    } else {
      out.messages.emplace_back(AssistantMessage{std::move(*c), std::nullopt});
    }
  }
  // The target is unsigned, so a negative limit is raised to 0 before the cast: -5 becomes 0, not
  // a huge number.
  if (language.max_tokens) out.max_tokens = static_cast<std::uint64_t>(std::max<std::int64_t>(*language.max_tokens, 0));
  // An unset temperature is sent as 0.0 rather than omitted.
  out.temperature = static_cast<float>(language.temperature.value_or(0.0));
  return out;
}

}  // namespace ai::provider::open_router::language_model::xrequest

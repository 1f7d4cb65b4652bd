/*
 * Turns a provider-neutral language request into the record sent to the Anthropic messages API.
 * The model id is settled first, because the output cap and the choice of thinking mode both
 * depend on it; a thinking budget then feeds back into the token limit. Messages are converted
 * last, one at a time and in order, with their content moved rather than copied, so the incoming
 * request is used up.
 */
#include "ai/provider/anthropic/language_model/xrequest.h"

#include <algorithm>
#include <array>
#include <utility>

#include "ai/provider/image_media_type.h"
#include "ai/provider/model_catalog.h"

namespace ai::provider::anthropic::language_model::xrequest {
namespace {

struct Cap {
  std::string_view id;
  std::int64_t tokens;
};
constexpr std::array kCaps = {
    Cap{"claude-opus-4-6", 128000},          Cap{"claude-sonnet-4-6", 128000},
    Cap{"claude-opus-4-5-20251101", 64000},  Cap{"claude-opus-4-5", 64000},
    Cap{"claude-sonnet-4-5-20250929", 64000}, Cap{"claude-sonnet-4-5", 64000},
    Cap{"claude-haiku-4-5-20251001", 64000}, Cap{"claude-haiku-4-5", 64000},
    Cap{"claude-opus-4-1-20250805", 32000},  Cap{"claude-opus-4-1", 32000},
    Cap{"claude-opus-4-20250514", 32000},    Cap{"claude-opus-4-0", 32000},
    Cap{"claude-sonnet-4-20250514", 64000},  Cap{"claude-sonnet-4-0", 64000},
};
constexpr std::int64_t kDefaultCap = 4096;

}  // namespace

// Ids are compared whole, which is why dated and undated names each have an entry; an id that
// merely extends a listed name gets the 4096 default.
std::int64_t model_max_output_tokens(std::string_view model_id) {
  for (const Cap& cap : kCaps)
    if (cap.id == model_id) return cap.tokens;
  return kDefaultCap;
}

bool supports_adaptive_thinking(std::string_view model_id) { return model_catalog::is_newer_claude(model_id); }

// Gives nullopt when there is nothing to send: a bare empty text, or a list in which no entry is a
// text or a base64 image.
std::optional<AnthropicMessageContent> to_anthropic_content(RequestContent content) {
  if (SharedString* text = std::get_if<SharedString>(&content)) {
    if (text->view().empty()) return std::nullopt;
    return AnthropicMessageContent(std::move(*text));
  }
  std::vector<Part> parts;
  for (ContentPart& part : std::get<std::vector<ContentPart>>(content)) {
    if (SharedString* text = std::get_if<SharedString>(&part)) {
      parts.emplace_back(TextPart{std::move(*text), std::nullopt});
    } else if (Base64File* image = std::get_if<Base64File>(&part)) {
      const SharedString media_type = SharedString::from_static(image_media_type(image->base64.view()));
      parts.emplace_back(ImagePart{ContentSource(Base64Source{media_type, std::move(image->base64)}), std::nullopt});
    }
  }
  if (parts.empty()) return std::nullopt;
  return AnthropicMessageContent(std::move(parts));
}

Request request_from_language_request(LanguageRequest language) {
  Request out;
  out.model = std::move(language.model);
  const std::int64_t cap = model_max_output_tokens(out.model.view());

  std::optional<std::uint32_t> budget;
  if (language.reasoning_effort) {
    if (supports_adaptive_thinking(out.model.view())) {
      out.thinking = Thinking(std::in_place_index<1>);
    } else {
      // Effort values 0, 1 and 2 give budgets of 2000, 5000 and 8000 tokens.
      budget = 2000 + 3000 * static_cast<std::uint32_t>(*language.reasoning_effort);
      out.thinking = Thinking(ThinkingEnabled{budget});
    }
  }
  out.max_tokens = language.max_tokens ? std::min(*language.max_tokens, cap) : cap;
  // The API wants max_tokens to be larger than the thinking budget. A caller's limit of 1000 with
  // a budget of 5000 becomes 5001, and the raise applies even where it passes the model's cap.
  if (budget) out.max_tokens = std::max(out.max_tokens, static_cast<std::int64_t>(*budget) + 1);

  out.temperature = clamp_unit(language.temperature);
  out.top_p = clamp_unit(language.top_p);
  if (language.top_k) out.top_k = std::max<std::int64_t>(*language.top_k, 0);
  out.system = std::move(language.instructions);

  for (LanguageRequestMessage& message : language.messages) {
    const bool user = message.is_user();
    RequestContent content = std::visit([](auto& m) { return std::move(m.content); }, message);
    std::optional<AnthropicMessageContent> converted = to_anthropic_content(std::move(content));
    // A message with nothing to send is left out, so out.messages can be shorter than
    // language.messages.
    if (!converted) continue;
    if (user) {
      out.messages.emplace_back(UserMessage{std::move(*converted)});
    } else {
      out.messages.emplace_back(AssistantMessage{std::move(*converted)});
    }
  }
  return out;
}

}  // namespace ai::provider::anthropic::language_model::xrequest

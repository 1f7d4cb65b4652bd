/*
 * Builds chat completions requests from the general language request, in a generic form for
 * several providers and in a separate form for Vercel. Both share the message conversion, which
 * keeps the order of messages and of their parts, and both ask for a streamed reply. Model ids are
 * checked against a catalog where the provider has one here, and a failed check ends the build
 * with an error. The request is taken by value so that its texts can be moved instead of copied.
 */
#include "ai/provider/image_media_type.h"
#include "ai/provider/open_ai/language_model/chat_completions_api/request.h"

#include <string>
#include <utility>

#include "ai/provider/model_catalog.h"

namespace ai::provider::open_ai::language_model::chat_completions_api {
namespace {

// An unset effort stays unset; a value outside the three cases also gives nullopt.
std::optional<ReasoningEffort> chat_effort(std::optional<ai::ReasoningEffort> effort) {
  if (!effort) return std::nullopt;
  switch (*effort) {
    case ai::ReasoningEffort::Low: return ReasoningEffort::Low;
    case ai::ReasoningEffort::Medium: return ReasoningEffort::Medium;
    case ai::ReasoningEffort::High: return ReasoningEffort::High;
  }
  return std::nullopt;
}

// The catalog id of the request's model, or the check's error.
xstd::Result<std::string> checked_model(ProviderKind kind, const SharedString& model) {
  // These two kinds have their own catalogs. The id sent is the catalog's entry at the parsed
  // index, not the caller's text.
  if (kind == ProviderKind::XAi || kind == ProviderKind::DeepSeek) {
    const auto& catalog = kind == ProviderKind::XAi ? model_catalog::kXAi : model_catalog::kDeepSeek;
    xstd::Result<std::size_t> index = model_catalog::parse(catalog, model.view());
    if (!index) return std::move(index).error().context("model id should be valid");
    return std::string(catalog.ids[*index]);
  }
  // Copilot ids are parsed with the OpenAI catalog and sent as that catalog's id for the parsed
  // model.
  if (kind == ProviderKind::GithubCopilot) {
    auto parsed = model_catalog::parse_open_ai_language_model(model.view());
    if (!parsed) return std::move(parsed).error().context("model id should be valid");
    return std::string(model_catalog::id(*parsed));
  }
  // Other kinds are not checked: the caller's text goes out as it is, and a bad id shows up only
  // in the provider's reply.
  return std::string(model.view());
}

}  // namespace

// Plain text stays a single string, while a part list becomes a list of the same order, even when
// it is empty or holds one part.
MessageContent to_chat_completions_content(RequestContent content) {
  if (SharedString* text = std::get_if<SharedString>(&content)) return MessageContent(std::move(*text));
  std::vector<ChatContentPart> parts;
  for (ContentPart& part : std::get<std::vector<ContentPart>>(content)) {
    if (SharedString* text = std::get_if<SharedString>(&part)) {
      parts.emplace_back(TextPart{std::move(*text)});
    } else if (const Base64File* image = std::get_if<Base64File>(&part)) {
      // The image travels inside the request as a data URL built from its base64 text, so nothing
      // has to be uploaded first.
      parts.emplace_back(ImageUrlPart{ImageUrl{
          xstd::shared_string_from_string(image_data_url(image->base64.view())),
          std::nullopt}});
    }
  }
  return MessageContent(std::move(parts));
}

std::vector<Message> to_chat_completions_messages(std::vector<LanguageRequestMessage> messages) {
  std::vector<Message> out;
  out.reserve(messages.size());
  for (LanguageRequestMessage& message : messages) {
    const bool user = message.is_user();
    // The visit handles both message types with one lambda and moves the content out, leaving the
    // source messages without it.
    MessageContent content = to_chat_completions_content(
        std::visit([](auto& m) { return std::move(m.content); }, message));
    if (user) {
      out.emplace_back(UserMessage{std::move(content)});
    } else {
      // A message that is not from the user is taken as the assistant's; system text does not come
      // through here but is added by generic_request.
      out.emplace_back(AssistantMessage{std::move(content), std::nullopt});
    }
  }
  return out;
}

xstd::Result<GenericRequest> generic_request(ProviderKind kind, LanguageRequest request) {
  // This moves out the messages member alone, so the model, instructions and sampling fields can
  // still be read below.
  std::vector<Message> messages = to_chat_completions_messages(std::move(request.messages));
  // The system message goes after the conversation.
  if (request.instructions) messages.emplace_back(SystemMessage{MessageContent(std::move(*request.instructions))});
  // TRY returns the error of checked_model to the caller, so no request with a rejected model is
  // built.
  std::string model = TRY(checked_model(kind, request.model));

  GenericRequest out;
  out.model = std::move(model);
  out.messages = std::move(messages);
  out.reasoning_effort = chat_effort(request.reasoning_effort);
  out.stream = true;
  out.max_completion_tokens = non_negative(request.max_tokens);
  out.temperature = scale_temperature(request.temperature);
  out.presence_penalty = scale_penalty(request.presence_penalty);
  out.frequency_penalty = scale_penalty(request.frequency_penalty);
  out.top_p = request.top_p;
  return out;
}

xstd::Result<VercelRequest> vercel_request(LanguageRequest request) {
  // Unlike checked_model, this passes the catalog's error on without added context.
  const std::size_t index = TRY(model_catalog::parse(model_catalog::kVercel, request.model.view()));
  VercelRequest out;
  out.model = std::string(model_catalog::kVercel.ids[index]);
  out.messages = to_chat_completions_messages(std::move(request.messages));
  out.stream = true;
  out.max_completion_tokens = non_negative(request.max_tokens);
  out.temperature = scale_temperature(request.temperature);
  out.presence_penalty = scale_penalty(request.presence_penalty);
  out.frequency_penalty = scale_penalty(request.frequency_penalty);
  out.top_p = request.top_p;
  return out;
}

}  // namespace ai::provider::open_ai::language_model::chat_completions_api

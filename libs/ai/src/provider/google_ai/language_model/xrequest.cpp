/*
 * Builds a Google AI request from a provider-neutral one, and writes its tools as JSON or log
 * text. The model id is first resolved to a position in the catalog, and that position decides
 * whether images may be returned and where the instructions go. Messages are converted before the
 * instructions are placed, because some models need them inserted into the first user message.
 * Sampling settings and the thinking budget are gathered in a config that is attached at the end.
 */
#include "ai/provider/google_ai/language_model/xrequest.h"

#include <algorithm>
#include <utility>

#include "ai/provider/debug_text.h"
#include "ai/provider/model_catalog.h"

namespace ai::provider::google_ai::language_model::xrequest {
namespace {

// Indexed by Tool::Kind, as is kToolNames below, so both tables must keep the order of that enum.
constexpr std::string_view kToolKeys[] = {"googleSearch", "enterpriseWebSearch", "urlContext", "codeExecution",
                                          "fileSearch",   "googleMaps",          "retrieval",  "functionDeclarations"};
constexpr std::string_view kToolNames[] = {"GoogleSearch", "EnterpriseWebSearch", "UrlContext", "CodeExecution",
                                           "FileSearch",   "GoogleMaps",          "Retrieval",  "FunctionDeclarations"};

std::string_view tool_key(Tool::Kind kind) { return kToolKeys[static_cast<std::size_t>(kind)]; }

bool takes_system_instruction(std::size_t model_index) { return model_index < 25; }  // not the Gemma models

// These positions, like the 25 above, refer to the order of the ids in the model catalog;
// inserting or moving an id there means changing them here.
bool answers_with_images(std::size_t model_index) {
  return model_index == 2 || model_index == 6 || model_index == 11 || model_index == 17;
}

// Indexed by reasoning effort, so its values must stay within 0 to 2; the middle one gives 10000
// tokens.
constexpr std::uint32_t kThinkingBudgets[] = {5000, 10000, 20000};

}  // namespace

bool decode_json(xjson::Tag<Tool>, xjson::Decoder& d, xjson::NodeRef, Tool&) {
  return d.fail("a request tool is never read");
}

// A tool is an object with a single key that names its kind, such as "googleSearch", and the value
// comes from the member belonging to that kind.
void encode_json(xjson::Tag<Tool>, xjson::Writer& w, const Tool& tool) {
  w.begin_object();
  w.key(tool_key(tool.kind));
  switch (tool.kind) {
    case Tool::Kind::GoogleSearch: xjson::encode_value(w, tool.google_search); break;
    case Tool::Kind::Retrieval: xjson::encode_value(w, tool.retrieval); break;
    case Tool::Kind::FunctionDeclarations: xjson::encode_value(w, tool.function_declarations); break;
    // Kinds without a member of their own share `settings`; debug_render below makes the same
    // choice, so a kind given its own member needs a case in both.
    default: xjson::encode_value(w, tool.settings); break;
  }
  w.end_object();
}

void debug_render(xjson::Tag<Tool>, std::string& out, const Tool& tool) {
  out += kToolNames[static_cast<std::size_t>(tool.kind)];
  out += '(';
  switch (tool.kind) {
    case Tool::Kind::GoogleSearch: out += debug::debug_text(tool.google_search); break;
    case Tool::Kind::Retrieval: debug::write_json(out, tool.retrieval); break;
    case Tool::Kind::FunctionDeclarations: out += debug::debug_text(tool.function_declarations); break;
    default: out += debug::debug_text(tool.settings); break;
  }
  out += ')';
}

// An id that already contains a slash is taken as a full path; a bare "abc" becomes "models/abc".
std::string model_path(std::string_view model_id) {
  if (model_id.find('/') != std::string_view::npos) return std::string(model_id);
  return "models/" + std::string(model_id);
}

xstd::Result<Request> request_from_language_request(LanguageRequest language) {
  xstd::Result<std::size_t> index = model_catalog::parse(model_catalog::kGoogleAi, language.model.view());
  if (!index) return std::move(index).error();

  Request out;
  // Uses the catalog's own spelling of the id instead of the caller's text.
  out.model = std::string(model_catalog::kGoogleAi.ids[*index]);
  GenerationConfig config;
  config.response_modalities = answers_with_images(*index)
                                   ? std::vector<ResponseModality>{ResponseModality::Text, ResponseModality::Image}
                                   : std::vector<ResponseModality>{ResponseModality::Text};
  // The tool list is present even when empty, and an unset web_search counts as off.
  out.tools.emplace();
  if (language.web_search.value_or(false)) out.tools->push_back(Tool{});

  for (LanguageRequestMessage& message : language.messages) {
    const Role role = message.is_user() ? Role::User : Role::Model;
    RequestContent content = std::visit([](auto& m) { return std::move(m.content); }, message);
    // Each message gives one entry, even if none of its content could be converted and its parts
    // are empty.
    out.contents.push_back(Content{parts_from_message_content(std::move(content)), role});
  }

  if (language.instructions) {
    if (takes_system_instruction(*index)) {
      out.system_instruction = SystemInstruction{{Part(TextPart{std::move(*language.instructions), std::nullopt, std::nullopt})}};
    } else {
      // This model takes no system instruction, so the text travels as a user part, with a blank
      // line to separate it from what follows.
      Part prompt(TextPart{xstd::shared_string_from_string(std::string(language.instructions->view()) + "\n\n"),
                           std::nullopt, std::nullopt});
      auto user = std::find_if(out.contents.begin(), out.contents.end(), [](const Content& c) { return c.role == Role::User; });
      if (user != out.contents.end()) {
        // Goes in front of the existing parts so that the model reads the instructions before the
        // user's first words.
        user->parts.insert(user->parts.begin(), std::move(prompt));
      } else {
        // With no user message at all, the instructions become a user turn of their own at the
        // start.
        out.contents.insert(out.contents.begin(), Content{{std::move(prompt)}, Role::User});
      }
    }
  }

  // Copied as given: this service takes its own ranges, and the callers send non-negative counts.
  if (language.max_tokens) config.max_output_tokens = static_cast<std::uint64_t>(*language.max_tokens);
  config.temperature = language.temperature;
  config.top_p = language.top_p;
  if (language.top_k) config.top_k = static_cast<std::uint64_t>(*language.top_k);
  config.frequency_penalty = language.frequency_penalty;
  config.presence_penalty = language.presence_penalty;
  // Without a reasoning effort, thinking_config is not set here and no budget is chosen.
  if (language.reasoning_effort)
    config.thinking_config = ThinkingConfig{kThinkingBudgets[static_cast<std::size_t>(*language.reasoning_effort)],
                                            std::nullopt, std::nullopt};
  out.generation_config = std::move(config);
  return out;
}

}  // namespace ai::provider::google_ai::language_model::xrequest

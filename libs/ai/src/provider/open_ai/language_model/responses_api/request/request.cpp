/*
 * Builds the Responses API request from the general language request and encodes it as JSON,
 * together with the codec and debug text for model ids. The build checks the model first, then
 * looks for an earlier reply to continue from, and sends just the newest message as input. Tools
 * depend on the model and on the web search setting. The conversation is taken by value and its
 * newest message is moved out, so the search for a reply id has to come first.
 */
#include "ai/provider/image_media_type.h"
#include "ai/provider/open_ai/language_model/responses_api/request/request.h"

#include <array>
#include <string>
#include <utility>

namespace ai::provider::model_catalog {

// Variant names, for the diagnostic text.
constexpr std::string_view kModelNames[kOpenAiLanguageModelCount] = {
    "FivePointFourProDated", "FivePointFourPro", "FivePointFourDated", "FivePointFour",
    "FivePointThreeCodex", "FivePointThreeChat", "FivePointTwoProDated", "FivePointTwoPro",
    "FivePointTwoCodex", "FivePointTwoChat", "FivePointTwoDated", "FivePointTwo",
    "FivePointOneCodexMax", "FivePointOneCodexMini", "FivePointOneCodex", "FivePointOneChat",
    "FivePointOneDated", "FivePointOne", "FiveProDated", "FivePro", "FiveNanoDated", "FiveNano",
    "FiveMiniDated", "FiveMini", "FiveCodex", "FiveChat", "FiveDated", "Five",
    "FourPointOneNanoDated", "FourPointOneNano", "FourPointOneMiniDated", "FourPointOneMini",
    "FourPointOneDated", "FourPointOne", "FourOmniMiniSearchPreviewDated",
    "FourOmniMiniSearchPreview", "FourOmniMiniDated", "FourOmniMini", "FourOmniSearchPreviewDated",
    "FourOmniSearchPreview", "FourOmni2024Nov", "FourOmni2024Aug", "FourOmni2024May", "FourOmni",
    "FourTurbo", "Four", "ThreePointFiveTurbo16k", "ThreePointFiveTurbo1106",
    "ThreePointFiveTurbo0125", "ThreePointFiveTurbo", "CodexMiniLatest", "O4MiniDated", "O4Mini",
    "O4MiniDeepResearch", "O3Pro", "O3MiniDated", "O3Mini", "O3Dated", "O3", "O3DeepResearch",
    "O1Dated", "O1", "O1Mini", "O1Preview", "O1Pro",
};

void debug_render(xjson::Tag<OpenAiLanguageModel>, std::string& out, OpenAiLanguageModel value) {
  // The enum value is the index into kModelNames, so the names must stand in enum order. A name
  // missing from the list would leave an empty entry at its end, not a compile error.
  out += kModelNames[static_cast<std::size_t>(value)];
}

void encode_json(xjson::Tag<OpenAiLanguageModel>, xjson::Writer& w, OpenAiLanguageModel value) {
  // The wire carries the catalog id, while debug_render shows the variant name.
  w.string(id(value));
}

bool decode_json(xjson::Tag<OpenAiLanguageModel>, xjson::Decoder& d, xjson::NodeRef node,
                 OpenAiLanguageModel& out) {
  xstd::SharedString text;
  // Decoding goes through text: a node that does not decode as a string fails here, and an unknown
  // id fails below with the catalog's message. In both cases out is left as it was.
  if (!xjson::decode_into(d, node, text)) return false;
  xstd::Result<OpenAiLanguageModel> parsed = parse_open_ai_language_model(text.view());
  if (!parsed) return d.fail(parsed.error().message());
  out = *parsed;
  return true;
}

}  // namespace ai::provider::model_catalog

namespace ai::provider::open_ai::language_model::responses_api::request {
namespace {

using model_catalog::OpenAiLanguageModel;

// Models that are offered the image generation tool (exact ids; dated variants are not).
constexpr std::array kImageGenerationModels{
    OpenAiLanguageModel::FiveNano,         OpenAiLanguageModel::FiveMini,
    OpenAiLanguageModel::Five,             OpenAiLanguageModel::FourPointOneNano,
    OpenAiLanguageModel::FourPointOneMini, OpenAiLanguageModel::FourPointOne,
    OpenAiLanguageModel::FourOmniMini,     OpenAiLanguageModel::FourOmni};

// Renders an unset value as None and a set one as quoted text, with a backslash put before quotes
// and backslashes: a"b becomes Some("a\"b"). An empty id thus looks different from an unset one.
// Other characters, line breaks included, pass through unchanged.
std::string debug_optional_text(const std::optional<SharedString>& text) {
  if (!text) return "None";
  std::string out = "Some(\"";
  for (char c : text->view()) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\")";
}

}  // namespace

std::string encode_request(const Request& request) {
  std::string body;
  // A starting capacity, not a limit; the string grows as the writer appends to it.
  body.reserve(128);
  xjson::Writer w(body);
  xjson::encode_value(w, request);
  return body;
}

std::vector<InputContent> to_responses_content(RequestContent content) {
  std::vector<InputContent> out;
  // Plain text becomes a one-element list, since this result has no bare string form.
  if (SharedString* text = std::get_if<SharedString>(&content)) {
    out.emplace_back(InputText{std::move(*text)});
    return out;
  }
  for (ContentPart& part : std::get<std::vector<ContentPart>>(content)) {
    if (SharedString* text = std::get_if<SharedString>(&part)) {
      out.emplace_back(InputText{std::move(*text)});
    } else if (const Base64File* image = std::get_if<Base64File>(&part)) {
      // The image is sent inline as a data URL, with the detail level left at Auto.
      out.emplace_back(InputImage{
          ImageDetail::Auto, std::nullopt,
          xstd::shared_string_from_string(image_data_url(image->base64.view()))});
    }
  }
  return out;
}

std::optional<InputMessage> to_responses_input_message(std::optional<LanguageRequestMessage> message) {
  // An absent message passes through as absent, which lets the caller hand over the newest message
  // without checking for an empty conversation.
  if (!message) return std::nullopt;
  InputMessage out;
  out.role = message->is_user() ? MessageRole::User : MessageRole::Assistant;
  RequestContent content = std::visit([](auto& m) { return std::move(m.content); }, *message);
  out.content = to_responses_content(std::move(content));
  return out;
}

xstd::Result<Request> request_from_language_request(LanguageRequest language) {
  // The model is checked before anything is moved or built, so an unknown id ends the call early.
  xstd::Result<OpenAiLanguageModel> model = model_catalog::parse_open_ai_language_model(language.model.view());
  if (!model) return std::move(model).error().context("model id should be valid");

  Request request;
  request.model = *model;

  // The newest assistant reply that carries an id decides; an empty id continues nothing.
  for (auto it = language.messages.rbegin(); it != language.messages.rend(); ++it) {
    // get_if gives null for a message of another type, so user messages are passed over, as are
    // replies without an id.
    const auto* assistant = std::get_if<AssistantMessage>(&*it);
    if (!assistant || !assistant->response_id) continue;
    // The break below runs for an empty id too. With replies "a" and then "", the id stays unset;
    // with "a" and then one without an id, "a" is used.
    if (!assistant->response_id->view().empty()) request.previous_response_id = assistant->response_id;
    break;
  }
  kRequestLog.debug("previous_response_id={}", debug_optional_text(request.previous_response_id));

  std::vector<InputListItem> input;
  std::optional<LanguageRequestMessage> newest;
  // Earlier turns are not resent; previous_response_id lets the service link the new input to
  // them. The move may empty the message's response id as well, so it must stay after the loop
  // above.
  if (!language.messages.empty()) newest = std::move(language.messages.back());
  if (std::optional<InputMessage> message = to_responses_input_message(std::move(newest)))
    input.emplace_back(std::move(*message));
  // Set even without messages, in which case the input is an empty list.
  request.input = std::move(input);

  std::vector<Tool> tools;
  // Enum values are compared, so FiveMini gets the tool and FiveMiniDated does not. The break ends
  // the search once the tool is added.
  for (OpenAiLanguageModel m : kImageGenerationModels) {
    if (m == *model) {
      tools.emplace_back(ImageGeneration{});
      break;
    }
  }
  if (language.web_search == true) tools.emplace_back(WebSearch{});
  request.tools = std::move(tools);

  request.temperature = scale_temperature(language.temperature);
  request.max_output_tokens = non_negative(language.max_tokens);
  request.top_p = language.top_p;
  // Instructions have their own field here and do not become an input message.
  request.instructions = std::move(language.instructions);
  request.stream = true;
  return request;
}

}  // namespace ai::provider::open_ai::language_model::responses_api::request

XJSON_INSTANTIATE_ENCODE(ai::provider::open_ai::language_model::responses_api::request::Request);
AI_DEBUG_INSTANTIATE(ai::provider::open_ai::language_model::responses_api::request::Request);

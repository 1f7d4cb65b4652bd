/*
 * Describes a generate request as a tree of plain records rooted in Request, and gives the JSON
 * codec a table for writing them. A LanguageRequest goes into request_from_language_request and
 * comes out as a Request or an error; the writer can then follow the describe_json tables from the
 * root down. Tool alone steps outside the tables with hand-written functions. Records whose JSON
 * keys differ from their C++ member names also have debug_fields, listing the C++ names in the
 * same order, so a new member there means changing the struct, describe_json and debug_fields
 * together.
 */
#pragma once
// The Google AI streaming generate-content request: the record written as the body of
// POST {base}/models/{id}:streamGenerateContent?alt=sse, and its derivation from a
// LanguageRequest. Written only; optional members are left out when absent.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/language_request.h"
#include "ai/provider/google_ai/content.h"
#include "xjson/codec.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace ai::provider::google_ai::language_model::xrequest {

enum class ResponseModality : std::uint8_t { Text, Image };
// The tag's template argument brings this namespace into argument-dependent lookup, so the
// overload has to stay in the namespace of its type. Being constexpr makes it implicitly inline,
// which lets several source files include the header. Rows pair an enumerator with its wire
// string, so reordering the enum leaves the JSON unchanged, while a new enumerator needs a row of
// its own.
constexpr auto describe_json(xjson::Tag<ResponseModality>) {
  return xjson::enumeration<ResponseModality>("ResponseModality",
                                              {{ResponseModality::Text, "TEXT"}, {ResponseModality::Image, "IMAGE"}});
}
enum class MediaResolution : std::uint8_t { Unspecified, Low, Medium, High };
constexpr auto describe_json(xjson::Tag<MediaResolution>) {
  using M = MediaResolution;
  return xjson::enumeration<M>("MediaResolution",
                               {{M::Unspecified, "MEDIA_RESOLUTION_UNSPECIFIED"}, {M::Low, "MEDIA_RESOLUTION_LOW"},
                                {M::Medium, "MEDIA_RESOLUTION_MEDIUM"}, {M::High, "MEDIA_RESOLUTION_HIGH"}});
}
enum class ThinkingLevel : std::uint8_t { Minimal, Low, Medium, High };
constexpr auto describe_json(xjson::Tag<ThinkingLevel>) {
  using T = ThinkingLevel;
  // These strings are lower case, unlike those of the other enums here: High is written as "high",
  // not "HIGH".
  return xjson::enumeration<T>("ThinkingLevel",
                               {{T::Minimal, "minimal"}, {T::Low, "low"}, {T::Medium, "medium"}, {T::High, "high"}});
}
enum class HarmCategory : std::uint8_t {
  Unspecified, Derogatory, Toxicity, Violence, Sexual, Medical, Dangerous, Harassment, HateSpeech,
  SexuallyExplicit, DangerousContent, CivicIntegrity
};
constexpr auto describe_json(xjson::Tag<HarmCategory>) {
  using H = HarmCategory;
  // Dangerous and DangerousContent, like Sexual and SexuallyExplicit, are separate categories with
  // separate strings, so a setting for one does not name the other.
  return xjson::enumeration<H>(
      "HarmCategory",
      {{H::Unspecified, "HARM_CATEGORY_UNSPECIFIED"}, {H::Derogatory, "HARM_CATEGORY_DEROGATORY"},
       {H::Toxicity, "HARM_CATEGORY_TOXICITY"}, {H::Violence, "HARM_CATEGORY_VIOLENCE"},
       {H::Sexual, "HARM_CATEGORY_SEXUAL"}, {H::Medical, "HARM_CATEGORY_MEDICAL"},
       {H::Dangerous, "HARM_CATEGORY_DANGEROUS"}, {H::Harassment, "HARM_CATEGORY_HARASSMENT"},
       {H::HateSpeech, "HARM_CATEGORY_HATE_SPEECH"}, {H::SexuallyExplicit, "HARM_CATEGORY_SEXUALLY_EXPLICIT"},
       {H::DangerousContent, "HARM_CATEGORY_DANGEROUS_CONTENT"}, {H::CivicIntegrity, "HARM_CATEGORY_CIVIC_INTEGRITY"}});
}
enum class HarmBlockThreshold : std::uint8_t { Unspecified, LowAndAbove, MediumAndAbove, OnlyHigh, None, Off };
constexpr auto describe_json(xjson::Tag<HarmBlockThreshold>) {
  using H = HarmBlockThreshold;
  // The prefixes are uneven: Unspecified has the long one, Off has none and the rest start with
  // BLOCK_. None ("BLOCK_NONE") and Off ("OFF") are two different settings, so one cannot stand in
  // for the other.
  return xjson::enumeration<H>("HarmBlockThreshold",
                               {{H::Unspecified, "HARM_BLOCK_THRESHOLD_UNSPECIFIED"}, {H::LowAndAbove, "BLOCK_LOW_AND_ABOVE"},
                                {H::MediumAndAbove, "BLOCK_MEDIUM_AND_ABOVE"}, {H::OnlyHigh, "BLOCK_ONLY_HIGH"},
                                {H::None, "BLOCK_NONE"}, {H::Off, "OFF"}});
}
enum class FunctionCallingMode : std::uint8_t { Auto, Any, None, Validated };
constexpr auto describe_json(xjson::Tag<FunctionCallingMode>) {
  using F = FunctionCallingMode;
  return xjson::enumeration<F>("FunctionCallingMode",
                               {{F::Auto, "AUTO"}, {F::Any, "ANY"}, {F::None, "NONE"}, {F::Validated, "VALIDATED"}});
}

struct ThinkingConfig {
  // Being optional keeps zero apart from unset: a budget of 0 is written as "thinkingBudget": 0,
  // while nullopt drops the key. The type is unsigned, so a negative budget cannot be held; -1
  // would convert to 4294967295.
  std::optional<std::uint32_t> thinking_budget;
  std::optional<bool> include_thoughts;
  std::optional<ThinkingLevel> thinking_level;
};
constexpr auto describe_json(xjson::Tag<ThinkingConfig>) {
  using T = ThinkingConfig;
  return xjson::record<T>("ThinkingConfig", xjson::field("thinkingBudget", &T::thinking_budget).omit_if_absent(),
                          xjson::field("includeThoughts", &T::include_thoughts).omit_if_absent(),
                          xjson::field("thinkingLevel", &T::thinking_level).omit_if_absent());
}
constexpr std::array<std::string_view, 3> debug_fields(xjson::Tag<ThinkingConfig>) {
  // Position alone links these names to the fields of describe_json. The array size is fixed: a
  // name too many does not compile, but a name too few leaves an empty view at the end.
  return {"thinking_budget", "include_thoughts", "thinking_level"};
}

struct ImageConfig {
  std::optional<std::string> aspect_ratio;
  std::optional<std::string> image_size;
};
constexpr auto describe_json(xjson::Tag<ImageConfig>) {
  return xjson::record<ImageConfig>("ImageConfig", xjson::field("aspectRatio", &ImageConfig::aspect_ratio).omit_if_absent(),
                                    xjson::field("imageSize", &ImageConfig::image_size).omit_if_absent());
}
constexpr std::array<std::string_view, 2> debug_fields(xjson::Tag<ImageConfig>) { return {"aspect_ratio", "image_size"}; }

// With every member optional, a setting left open is not sent as some default. Setting just
// temperature 0.5 and max_output_tokens 256 gives {"maxOutputTokens": 256, "temperature": 0.5}, in
// the order of the field table.
struct GenerationConfig {
  std::optional<std::vector<ResponseModality>> response_modalities;
  std::optional<std::uint64_t> candidate_count;
  std::optional<std::vector<std::string>> stop_sequences;
  std::optional<std::uint64_t> max_output_tokens;
  std::optional<double> temperature;
  std::optional<double> top_p;
  std::optional<std::uint64_t> top_k;
  std::optional<double> frequency_penalty;
  std::optional<double> presence_penalty;
  std::optional<std::int64_t> seed;
  std::optional<std::string> response_mime_type;
  // Held as a ready JSON value, so the schema goes out in the shape it was built in. The types set
  // no rule that ties it to response_mime_type; whoever fills one has to think of the other.
  std::optional<xjson::Value> response_schema;
  std::optional<bool> audio_timestamp;
  std::optional<MediaResolution> media_resolution;
  std::optional<ImageConfig> image_config;
  std::optional<ThinkingConfig> thinking_config;
};
constexpr auto describe_json(xjson::Tag<GenerationConfig>) {
  using G = GenerationConfig;
  return xjson::record<G>(
      "GenerationConfig", xjson::field("responseModalities", &G::response_modalities).omit_if_absent(),
      xjson::field("candidateCount", &G::candidate_count).omit_if_absent(),
      xjson::field("stopSequences", &G::stop_sequences).omit_if_absent(),
      xjson::field("maxOutputTokens", &G::max_output_tokens).omit_if_absent(),
      xjson::field("temperature", &G::temperature).omit_if_absent(), xjson::field("topP", &G::top_p).omit_if_absent(),
      xjson::field("topK", &G::top_k).omit_if_absent(),
      xjson::field("frequencyPenalty", &G::frequency_penalty).omit_if_absent(),
      xjson::field("presencePenalty", &G::presence_penalty).omit_if_absent(),
      xjson::field("seed", &G::seed).omit_if_absent(),
      xjson::field("responseMimeType", &G::response_mime_type).omit_if_absent(),
      xjson::field("responseSchema", &G::response_schema).omit_if_absent(),
      xjson::field("audioTimestamp", &G::audio_timestamp).omit_if_absent(),
      xjson::field("mediaResolution", &G::media_resolution).omit_if_absent(),
      xjson::field("imageConfig", &G::image_config).omit_if_absent(),
      xjson::field("thinkingConfig", &G::thinking_config).omit_if_absent());
}
constexpr std::array<std::string_view, 16> debug_fields(xjson::Tag<GenerationConfig>) {
  // Two swapped names would still compile and label each other's values, so keep this list in step
  // with the field table above.
  return {"response_modalities", "candidate_count", "stop_sequences", "max_output_tokens", "temperature", "top_p",
          "top_k", "frequency_penalty", "presence_penalty", "seed", "response_mime_type", "response_schema",
          "audio_timestamp", "media_resolution", "image_config", "thinking_config"};
}

struct SafetySetting {
  // Neither field has omit_if_absent, so a setting left at its defaults still goes out, with both
  // UNSPECIFIED strings.
  HarmCategory category = HarmCategory::Unspecified;
  HarmBlockThreshold threshold = HarmBlockThreshold::Unspecified;
};
// The keys equal the member names, so there is no debug_fields; the same goes for
// FunctionDeclarationValidated and LatLng.
constexpr auto describe_json(xjson::Tag<SafetySetting>) {
  return xjson::record<SafetySetting>("SafetySetting", xjson::field("category", &SafetySetting::category),
                                      xjson::field("threshold", &SafetySetting::threshold));
}

struct FunctionDeclarationValidated {
  std::string name;
  std::string description;
  xjson::Value parameters;
};
constexpr auto describe_json(xjson::Tag<FunctionDeclarationValidated>) {
  using F = FunctionDeclarationValidated;
  return xjson::record<F>("FunctionDeclarationValidated", xjson::field("name", &F::name),
                          xjson::field("description", &F::description), xjson::field("parameters", &F::parameters));
}

using JsonMap = std::map<std::string, xjson::Value>;

// Written as an object with one member naming the kind: {"googleSearch": {}}.
struct Tool {
  // The order carries meaning for the settings member: its range covers the five kinds between
  // GoogleSearch and Retrieval, so a kind inserted there would seem to use settings too.
  enum class Kind : std::uint8_t {
    GoogleSearch, EnterpriseWebSearch, UrlContext, CodeExecution, FileSearch, GoogleMaps, Retrieval,
    FunctionDeclarations
  };
  // Decides which of the members below counts. The struct does not keep the others empty, so code
  // that changes kind must also fill the member that belongs to it.
  Kind kind = Kind::GoogleSearch;
  std::map<std::string, std::string> google_search;  // GoogleSearch
  JsonMap settings;                                   // EnterpriseWebSearch to GoogleMaps
  xjson::Value retrieval;                             // Retrieval
  std::vector<FunctionDeclarationValidated> function_declarations;
};
bool decode_json(xjson::Tag<Tool>, xjson::Decoder& d, xjson::NodeRef node, Tool& out);  // never read
// Hand-written because the key of the one member depends on tool.kind at run time, which a record
// table with fixed keys cannot express.
void encode_json(xjson::Tag<Tool>, xjson::Writer& w, const Tool& tool);
void debug_render(xjson::Tag<Tool>, std::string& out, const Tool& tool);

struct LatLng {
  // Zero is a real coordinate, so (0, 0) cannot mean "no position"; RetrievalConfig::lat_lng says
  // that with nullopt.
  double latitude = 0;
  double longitude = 0;
};
constexpr auto describe_json(xjson::Tag<LatLng>) {
  return xjson::record<LatLng>("LatLng", xjson::field("latitude", &LatLng::latitude),
                               xjson::field("longitude", &LatLng::longitude));
}
struct RetrievalConfig {
  std::optional<LatLng> lat_lng;
};
constexpr auto describe_json(xjson::Tag<RetrievalConfig>) {
  // Without lat_lng this is still an object, {}. To leave out the retrievalConfig key itself,
  // ToolConfig::retrieval_config must be nullopt.
  return xjson::record<RetrievalConfig>("RetrievalConfig", xjson::field("latLng", &RetrievalConfig::lat_lng).omit_if_absent());
}
constexpr std::array<std::string_view, 1> debug_fields(xjson::Tag<RetrievalConfig>) { return {"lat_lng"}; }
struct FunctionCallingConfig {
  FunctionCallingMode mode = FunctionCallingMode::Auto;
  // An empty list is a present value, not an absent one; leave this nullopt to send no list of
  // names.
  std::optional<std::vector<std::string>> allowed_function_names;
};
constexpr auto describe_json(xjson::Tag<FunctionCallingConfig>) {
  return xjson::record<FunctionCallingConfig>(
      "FunctionCallingConfig", xjson::field("mode", &FunctionCallingConfig::mode),
      xjson::field("allowedFunctionNames", &FunctionCallingConfig::allowed_function_names).omit_if_absent());
}
constexpr std::array<std::string_view, 2> debug_fields(xjson::Tag<FunctionCallingConfig>) {
  return {"mode", "allowed_function_names"};
}
struct ToolConfig {
  // Not optional, so a ToolConfig carries a mode in any case: a default one is written as
  // {"functionCallingConfig": {"mode": "AUTO"}}. To send no mode, leave Request::tool_config
  // absent.
  FunctionCallingConfig function_calling_config;
  std::optional<RetrievalConfig> retrieval_config;
};
constexpr auto describe_json(xjson::Tag<ToolConfig>) {
  return xjson::record<ToolConfig>("ToolConfig", xjson::field("functionCallingConfig", &ToolConfig::function_calling_config),
                                   xjson::field("retrievalConfig", &ToolConfig::retrieval_config).omit_if_absent());
}
constexpr std::array<std::string_view, 2> debug_fields(xjson::Tag<ToolConfig>) {
  return {"function_calling_config", "retrieval_config"};
}

struct Request {
  // model and contents are the two members without omit_if_absent, so they are written even when
  // empty.
  std::string model;
  std::vector<Content> contents;
  std::optional<SystemInstruction> system_instruction;
  std::optional<GenerationConfig> generation_config;
  std::optional<std::vector<SafetySetting>> safety_settings;
  std::optional<std::vector<Tool>> tools;
  std::optional<ToolConfig> tool_config;
  std::optional<std::string> cached_content;
  // The map holds one value per key and iterates in key order, so the order in which labels were
  // added does not matter.
  std::optional<std::map<std::string, std::string>> labels;
};
constexpr auto describe_json(xjson::Tag<Request>) {
  using R = Request;
  return xjson::record<R>("Request", xjson::field("model", &R::model), xjson::field("contents", &R::contents),
                          xjson::field("systemInstruction", &R::system_instruction).omit_if_absent(),
                          xjson::field("generationConfig", &R::generation_config).omit_if_absent(),
                          xjson::field("safetySettings", &R::safety_settings).omit_if_absent(),
                          xjson::field("tools", &R::tools).omit_if_absent(),
                          xjson::field("toolConfig", &R::tool_config).omit_if_absent(),
                          xjson::field("cachedContent", &R::cached_content).omit_if_absent(),
                          xjson::field("labels", &R::labels).omit_if_absent());
}
constexpr std::array<std::string_view, 9> debug_fields(xjson::Tag<Request>) {
  return {"model", "contents", "system_instruction", "generation_config", "safety_settings", "tools",
          "tool_config", "cached_content", "labels"};
}

// Fails with "Matching variant not found" for a model outside the 31 Google AI ids.
xstd::Result<Request> request_from_language_request(LanguageRequest request);

// "models/" + the id (an id holding a "/" is used as it is).
std::string model_path(std::string_view model_id);

}  // namespace ai::provider::google_ai::language_model::xrequest

#pragma once
// The model catalogs: the fixed lists of model ids the program knows per provider. A catalog
// value is its index in declaration order; its id is what the provider's API expects.
//
// Parsing compares the whole text with each id (for Vercel: with each value's name), byte for
// byte and case-sensitively; no trimming, prefix or substring matching. A failed parse reads
// "Matching variant not found".
//
// Only the OpenAI catalogs carry display names and properties; they are the descriptors of the
// OpenAI provider (language models, then image models, then video models: 76 in all).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ai/provider/model.h"
#include "xstd/result.h"

namespace ai::provider::model_catalog {

enum class OpenAiLanguageModel : std::uint8_t {
  FivePointFourProDated, FivePointFourPro, FivePointFourDated, FivePointFour,
  FivePointThreeCodex, FivePointThreeChat, FivePointTwoProDated, FivePointTwoPro,
  FivePointTwoCodex, FivePointTwoChat, FivePointTwoDated, FivePointTwo, FivePointOneCodexMax,
  FivePointOneCodexMini, FivePointOneCodex, FivePointOneChat, FivePointOneDated, FivePointOne,
  FiveProDated, FivePro, FiveNanoDated, FiveNano, FiveMiniDated, FiveMini, FiveCodex, FiveChat,
  FiveDated, Five, FourPointOneNanoDated, FourPointOneNano, FourPointOneMiniDated,
  FourPointOneMini, FourPointOneDated, FourPointOne, FourOmniMiniSearchPreviewDated,
  FourOmniMiniSearchPreview, FourOmniMiniDated, FourOmniMini, FourOmniSearchPreviewDated,
  FourOmniSearchPreview, FourOmni2024Nov, FourOmni2024Aug, FourOmni2024May, FourOmni, FourTurbo,
  Four, ThreePointFiveTurbo16k, ThreePointFiveTurbo1106, ThreePointFiveTurbo0125,
  ThreePointFiveTurbo, CodexMiniLatest, O4MiniDated, O4Mini, O4MiniDeepResearch, O3Pro,
  O3MiniDated, O3Mini, O3Dated, O3, O3DeepResearch, O1Dated, O1, O1Mini, O1Preview, O1Pro
};
inline constexpr std::size_t kOpenAiLanguageModelCount = 65;

struct OpenAiLanguageModelInfo {
  OpenAiLanguageModel value;
  std::string_view id;
  std::string_view name;
  std::uint64_t max_token_count;
  bool is_reasoning_supported;
  bool is_web_search_supported;
  std::span<const Modality> input_modalities;
  std::span<const Modality> output_modalities;
};

const OpenAiLanguageModelInfo& info(OpenAiLanguageModel model);
std::string_view id(OpenAiLanguageModel model);
xstd::Result<OpenAiLanguageModel> parse_open_ai_language_model(std::string_view text);

// A catalog of ids only. `names` are what a request names a model by when they differ from the
// ids (Vercel); empty otherwise.
struct Catalog {
  std::string_view name;
  std::span<const std::string_view> ids;
  std::span<const std::string_view> names;
};

extern const Catalog kGoogleAi;
extern const Catalog kAnthropic;
extern const Catalog kAmazonBedrock;
extern const Catalog kXAi;
extern const Catalog kDeepSeek;
extern const Catalog kVercel;

// The index of the value `text` names.
xstd::Result<std::size_t> parse(const Catalog& catalog, std::string_view text);

// True when `model_id` contains one of the newer Claude stems (adaptive thinking).
bool is_newer_claude(std::string_view model_id);

// The OpenAI provider's models in catalog order: 65 language, 6 image, 5 video descriptors,
// none enabled, none with a description.
std::vector<ModelDescriptor> open_ai_descriptors();

}  // namespace ai::provider::model_catalog

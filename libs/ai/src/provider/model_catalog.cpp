/*
 * Holds the fixed model lists of the providers and answers lookups on them. OpenAI language models
 * live in kRows, whose order matches the OpenAiLanguageModel enum; infos() turns the rows into the
 * public info table once, and info() and open_ai_descriptors() read from that. The other providers
 * are plain id lists wrapped in a Catalog, where a model is known by its index and parse() turns
 * text into that index. Since positions act as values, the order of a list matters, and
 * static_asserts check the lists' sizes and the enum order at compile time.
 */
#include "ai/provider/model_catalog.h"

#include <array>
#include <utility>

#include "xstd/fatal.h"

namespace ai::provider::model_catalog {
namespace {

using L = OpenAiLanguageModel;
using M = Modality;

// This array and the next have static storage because infos() hands out spans over them, which
// must stay valid for the life of the program.
constexpr std::array<Modality, 1> kText{M::Text};
constexpr std::array<Modality, 2> kTextImage{M::Text, M::Image};

// One OpenAI language model in compact form. Image support is a pair of flags here; infos() turns
// each into a list of modalities. Text is part of both lists, whatever the flags say.
struct Row {
  L value;
  std::string_view id;
  std::string_view name;
  std::uint64_t context;
  bool reasoning;
  bool web_search;
  bool image_input;
  bool image_output;
};

// The row at index i must describe the enumerator with value i, since info() indexes by the enum.
// A new model therefore needs its enumerator, the count and a row in the same position. A dated id
// and its undated form are separate rows, so their figures and flags have to be changed together.
// Four rows have image output: gpt-5, gpt-4.1 and their dated forms.
constexpr Row kRows[] = {
    {L::FivePointFourProDated, "gpt-5.4-pro-2026-03-05", "GPT-5.4 Pro (2026-03-05)", 400000, true, true, true, false},
    {L::FivePointFourPro, "gpt-5.4-pro", "GPT-5.4 Pro", 400000, true, true, true, false},
    {L::FivePointFourDated, "gpt-5.4-2026-03-05", "GPT-5.4 (2026-03-05)", 400000, true, true, true, false},
    {L::FivePointFour, "gpt-5.4", "GPT-5.4", 400000, true, true, true, false},
    {L::FivePointThreeCodex, "gpt-5.3-codex", "GPT-5.3 Codex", 400000, true, false, true, false},
    {L::FivePointThreeChat, "gpt-5.3-chat-latest", "GPT-5.3 Chat", 400000, true, true, true, false},
    {L::FivePointTwoProDated, "gpt-5.2-pro-2025-12-11", "GPT-5.2 Pro (2025-12-11)", 400000, true, true, true, false},
    {L::FivePointTwoPro, "gpt-5.2-pro", "GPT-5.2 Pro", 400000, true, true, true, false},
    {L::FivePointTwoCodex, "gpt-5.2-codex", "GPT-5.2 Codex", 400000, true, false, true, false},
    {L::FivePointTwoChat, "gpt-5.2-chat-latest", "GPT-5.2 Chat", 400000, true, true, true, false},
    {L::FivePointTwoDated, "gpt-5.2-2025-12-11", "GPT-5.2 (2025-12-11)", 400000, true, true, true, false},
    {L::FivePointTwo, "gpt-5.2", "GPT-5.2", 400000, true, true, true, false},
    {L::FivePointOneCodexMax, "gpt-5.1-codex-max", "GPT-5.1 Codex Max", 400000, true, false, true, false},
    {L::FivePointOneCodexMini, "gpt-5.1-codex-mini", "GPT-5.1 Codex mini", 400000, true, false, true, false},
    {L::FivePointOneCodex, "gpt-5.1-codex", "GPT-5.1 Codex", 400000, true, false, true, false},
    {L::FivePointOneChat, "gpt-5.1-chat-latest", "GPT-5.1 Chat", 400000, true, true, true, false},
    {L::FivePointOneDated, "gpt-5.1-2025-11-13", "GPT-5.1 (2025-11-13)", 400000, true, true, true, false},
    {L::FivePointOne, "gpt-5.1", "GPT-5.1", 400000, true, true, true, false},
    {L::FiveProDated, "gpt-5-pro-2025-10-06", "GPT-5 Pro (2025-10-06)", 272000, true, false, true, false},
    {L::FivePro, "gpt-5-pro", "GPT-5 Pro", 272000, true, false, true, false},
    {L::FiveNanoDated, "gpt-5-nano-2025-08-07", "GPT-5 nano (2025-08-07)", 272000, true, true, true, false},
    {L::FiveNano, "gpt-5-nano", "GPT-5 nano", 272000, true, true, true, false},
    {L::FiveMiniDated, "gpt-5-mini-2025-08-07", "GPT-5 mini (2025-08-07)", 272000, true, true, true, false},
    {L::FiveMini, "gpt-5-mini", "GPT-5 mini", 272000, true, true, true, false},
    {L::FiveCodex, "gpt-5-codex", "GPT-5 Codex", 272000, true, false, true, false},
    {L::FiveChat, "gpt-5-chat-latest", "GPT-5 Chat", 272000, true, true, true, false},
    {L::FiveDated, "gpt-5-2025-08-07", "GPT-5 (2025-08-07)", 272000, true, true, true, true},
    {L::Five, "gpt-5", "GPT-5", 272000, true, true, true, true},
    {L::FourPointOneNanoDated, "gpt-4.1-nano-2025-04-14", "GPT-4.1 nano (2025-04-14)", 1047576, false, true, true, false},
    {L::FourPointOneNano, "gpt-4.1-nano", "GPT-4.1 nano", 1047576, false, true, true, false},
    {L::FourPointOneMiniDated, "gpt-4.1-mini-2025-04-14", "GPT-4.1 mini (2025-04-14)", 1047576, false, true, true, false},
    {L::FourPointOneMini, "gpt-4.1-mini", "GPT-4.1 mini", 1047576, false, true, true, false},
    {L::FourPointOneDated, "gpt-4.1-2025-04-14", "GPT-4.1 (2025-04-14)", 1047576, false, true, true, true},
    {L::FourPointOne, "gpt-4.1", "GPT-4.1", 1047576, false, true, true, true},
    {L::FourOmniMiniSearchPreviewDated, "gpt-4o-mini-search-preview-2025-03-11", "GPT-4o mini Search Preview (2025-03-11)", 128000, false, true, true, false},
    {L::FourOmniMiniSearchPreview, "gpt-4o-mini-search-preview", "GPT-4o mini Search Preview", 128000, false, true, true, false},
    {L::FourOmniMiniDated, "gpt-4o-mini-2024-07-18", "GPT-4o mini (2024-07-18)", 128000, false, false, true, false},
    {L::FourOmniMini, "gpt-4o-mini", "GPT-4o mini", 128000, false, false, true, false},
    {L::FourOmniSearchPreviewDated, "gpt-4o-search-preview-2025-03-11", "GPT-4o Search Preview (2025-03-11)", 128000, false, true, true, false},
    {L::FourOmniSearchPreview, "gpt-4o-search-preview", "GPT-4o Search Preview", 128000, false, true, true, false},
    {L::FourOmni2024Nov, "gpt-4o-2024-11-20", "GPT-4o (2024-11-20)", 128000, false, false, true, false},
    {L::FourOmni2024Aug, "gpt-4o-2024-08-06", "GPT-4o (2024-08-06)", 128000, false, false, true, false},
    {L::FourOmni2024May, "gpt-4o-2024-05-13", "GPT-4o (2024-05-13)", 128000, false, false, true, false},
    {L::FourOmni, "gpt-4o", "GPT-4o", 128000, false, false, true, false},
    {L::FourTurbo, "gpt-4-turbo", "GPT-4 turbo", 128000, false, false, true, false},
    {L::Four, "gpt-4", "GPT-4", 8192, false, false, true, false},
    {L::ThreePointFiveTurbo16k, "gpt-3.5-turbo-16k", "GPT-3.5 turbo 16k", 16385, false, false, false, false},
    {L::ThreePointFiveTurbo1106, "gpt-3.5-turbo-1106", "GPT-3.5 turbo (1106)", 16385, false, false, false, false},
    {L::ThreePointFiveTurbo0125, "gpt-3.5-turbo-0125", "GPT-3.5 turbo (0125)", 16385, false, false, false, false},
    {L::ThreePointFiveTurbo, "gpt-3.5-turbo", "GPT-3.5 turbo", 16385, false, false, false, false},
    {L::CodexMiniLatest, "codex-mini-latest", "Codex Mini", 200000, true, false, true, false},
    {L::O4MiniDated, "o4-mini-2025-04-16", "o4-mini (2025-04-16)", 200000, true, false, true, false},
    {L::O4Mini, "o4-mini", "o4-mini", 200000, true, false, true, false},
    {L::O4MiniDeepResearch, "o4-mini-deep-research", "o4-mini deep research", 200000, true, false, true, false},
    {L::O3Pro, "o3-pro", "o3-pro", 200000, true, false, true, false},
    {L::O3MiniDated, "o3-mini-2025-01-31", "o3-mini (2025-01-31)", 200000, true, false, false, false},
    {L::O3Mini, "o3-mini", "o3-mini", 200000, true, false, false, false},
    {L::O3Dated, "o3-2025-04-16", "o3 (2025-04-16)", 200000, true, false, true, false},
    {L::O3, "o3", "o3", 200000, true, false, true, false},
    {L::O3DeepResearch, "o3-deep-research", "o3 deep research", 200000, true, false, true, false},
    {L::O1Dated, "o1-2024-12-17", "o1 (2024-12-17)", 200000, true, false, true, false},
    {L::O1, "o1", "o1", 200000, true, false, true, false},
    {L::O1Mini, "o1-mini", "o1-mini", 128000, true, false, false, false},
    {L::O1Preview, "o1-preview", "o1-preview", 128000, true, false, false, false},
    {L::O1Pro, "o1-pro", "o1-pro", 200000, true, false, true, false},
};
// A missing or surplus row stops the build here. Together with the order check below, this lets
// info() index the table without searching.
static_assert(std::size(kRows) == kOpenAiLanguageModelCount);

// Catches what the count cannot. If two rows swap places the size is still right, but the first of
// them then has a value different from its index, and the assertion below fails.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    if (static_cast<std::size_t>(kRows[i].value) != i) return false;
  return true;
}
static_assert(rows_in_order());

// The table is built on the first call and shared from then on; C++ makes the initialisation of a
// local static run once even with several threads. Its ids and names view string literals and its
// spans view the static arrays above, so the returned reference and what it points at stay valid.
const std::array<OpenAiLanguageModelInfo, kOpenAiLanguageModelCount>& infos() {
  static const auto table = [] {
    std::array<OpenAiLanguageModelInfo, kOpenAiLanguageModelCount> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      const Row& r = kRows[i];
      // The values are matched to the members of OpenAiLanguageModelInfo by position. Reasoning
      // and web search are neighbouring bools, so exchanging them would compile and give wrong
      // answers without any message.
      out[i] = {r.value, r.id, r.name, r.context, r.reasoning, r.web_search,
                r.image_input ? std::span<const Modality>(kTextImage) : std::span<const Modality>(kText),
                r.image_output ? std::span<const Modality>(kTextImage) : std::span<const Modality>(kText)};
    }
    return out;
  }();
  return table;
}

// An index into this list is what parse() returns for a Google model, so inserting or moving an
// entry changes the meaning of the indexes after it. The same holds for the lists that follow.
constexpr std::string_view kGoogleIds[] = {
    "gemini-3.1-pro-preview", "gemini-3.1-pro-preview-customtools",
    "gemini-3.1-flash-image-preview", "gemini-3.1-flash-lite-preview", "gemini-3-pro-preview",
    "gemini-3-flash-preview", "gemini-3-pro-image-preview", "gemini-2.5-pro", "gemini-2.5-flash",
    "gemini-2.5-flash-lite", "gemini-2.5-flash-lite-preview-09-2025", "gemini-2.5-flash-image",
    "gemini-2.5-computer-use-preview-10-2025", "gemini-2.0-flash", "gemini-2.0-flash-001",
    "gemini-2.0-flash-lite", "gemini-2.0-flash-lite-001", "gemini-2.0-flash-exp-image-generation",
    "gemini-pro-latest", "gemini-flash-latest", "gemini-flash-lite-latest",
    "deep-research-pro-preview-12-2025", "nano-banana-pro-preview", "aqa",
    "gemini-robotics-er-1.5-preview", "gemma-3-1b-it", "gemma-3-4b-it", "gemma-3n-e4b-it",
    "gemma-3n-e2b-it", "gemma-3-12b-it", "gemma-3-27b-it"};
// Pins the number of entries, so a line lost or added by mistake fails to compile. A deliberate
// change has to update the figure too.
static_assert(std::size(kGoogleIds) == 31);

// Dated ids and their short forms are entries of their own with different indexes:
// "claude-opus-4-5-20251101" is 2 and "claude-opus-4-5" is 3. Neither is resolved to the other.
constexpr std::string_view kAnthropicIds[] = {
    "claude-opus-4-6", "claude-sonnet-4-6", "claude-opus-4-5-20251101", "claude-opus-4-5",
    "claude-sonnet-4-5-20250929", "claude-sonnet-4-5", "claude-haiku-4-5-20251001",
    "claude-haiku-4-5", "claude-opus-4-1-20250805", "claude-opus-4-1", "claude-opus-4-20250514",
    "claude-opus-4-0", "claude-sonnet-4-20250514", "claude-sonnet-4-0"};
static_assert(std::size(kAnthropicIds) == 14);

// The Claude ids here carry a vendor prefix and a version suffix around the model name, which is
// why is_newer_claude() searches within an id instead of comparing it whole.
constexpr std::string_view kBedrockIds[] = {
    "anthropic.claude-opus-4-6-v1", "anthropic.claude-sonnet-4-6-v1",
    "anthropic.claude-opus-4-5-20251101-v1:0", "anthropic.claude-haiku-4-5-20251001-v1:0",
    "anthropic.claude-sonnet-4-5-20250929-v1:0", "anthropic.claude-sonnet-4-20250514-v1:0",
    "anthropic.claude-opus-4-20250514-v1:0", "anthropic.claude-opus-4-1-20250805-v1:0",
    "anthropic.claude-3-7-sonnet-20250219-v1:0", "anthropic.claude-3-5-sonnet-20241022-v2:0",
    "anthropic.claude-3-5-haiku-20241022-v1:0", "anthropic.claude-3-haiku-20240307-v1:0",
    "anthropic.claude-3-opus-20240229-v1:0", "us.amazon.nova-premier-v1:0",
    "us.amazon.nova-pro-v1:0", "us.amazon.nova-lite-v1:0", "us.amazon.nova-micro-v1:0",
    "amazon.titan-tg1-large", "amazon.titan-text-express-v1", "amazon.titan-text-lite-v1",
    "meta.llama3-1-405b-instruct-v1:0", "meta.llama3-1-70b-instruct-v1:0",
    "meta.llama3-1-8b-instruct-v1:0", "meta.llama3-70b-instruct-v1:0",
    "meta.llama3-8b-instruct-v1:0", "cohere.command-r-plus-v1:0", "cohere.command-r-v1:0",
    "mistral.mistral-large-2402-v1:0", "mistral.mistral-small-2402-v1:0", "us.deepseek.r1-v1:0"};
static_assert(std::size(kBedrockIds) == 30);

constexpr std::string_view kXAiIds[] = {
    "grok-4-1-fast-reasoning", "grok-4-1-fast-non-reasoning", "grok-4-fast-reasoning",
    "grok-4-fast-non-reasoning", "grok-4", "grok-4-0709", "grok-4-latest", "grok-code-fast-1",
    "grok-3", "grok-3-latest", "grok-3-fast", "grok-3-mini", "grok-3-mini-latest",
    "grok-3-mini-fast", "grok-2-vision"};
static_assert(std::size(kXAiIds) == 15);

constexpr std::string_view kDeepSeekIds[] = {"deepseek-chat", "deepseek-reasoner"};
constexpr std::string_view kVercelIds[] = {"v0-1.5-lg", "v0-1.5-md"};
// Runs parallel to kVercelIds: entry i names the id at i, so "VZeroOnePointFiveMedium" at 1
// belongs to "v0-1.5-md". Both lists must change together.
constexpr std::string_view kVercelNames[] = {"VZeroOnePointFiveLarge", "VZeroOnePointFiveMedium"};

// Fragments to be found inside an id, not full ids. One stem covers the dated, undated and Bedrock
// spellings of a model.
constexpr std::string_view kNewerClaudeStems[] = {"claude-opus-4-6", "claude-sonnet-4-6",
                                                  "claude-opus-4-5", "claude-sonnet-4-5",
                                                  "claude-haiku-4-5"};

// One image or video model. There is no output flag because the output follows from which of the
// two lists the row is in.
struct MediaRow {
  std::string_view id;
  std::string_view name;
  bool image_input;
};
// The DALL-E rows take text only; the others accept an image as input as well.
constexpr MediaRow kImageModels[] = {{"gpt-image-1.5", "GPT Image 1.5", true},
                                     {"gpt-image-1", "GPT Image 1", true},
                                     {"gpt-image-1-mini", "GPT Image 1 Mini", true},
                                     {"chatgpt-image-latest", "ChatGPT Image Latest", true},
                                     {"dall-e-3", "DALL-E 3", false},
                                     {"dall-e-2", "DALL-E 2", false}};
constexpr MediaRow kVideoModels[] = {{"sora-2", "Sora 2", true},
                                     {"sora-2-pro", "Sora 2 Pro", true},
                                     {"sora-2-2025-10-06", "Sora 2 (2025-10-06)", true},
                                     {"sora-2-pro-2025-10-06", "Sora 2 Pro (2025-10-06)", true},
                                     {"sora-2-2025-12-08", "Sora 2 (2025-12-08)", true}};

// Both parsers fail through this one function, so unknown text gives the same message whether it
// was meant for OpenAI or for a Catalog.
xstd::Error no_match() { return xstd::make_error("Matching variant not found"); }

// Copies the list into a vector that the descriptor owns, so a caller may change it without
// touching the shared table.
std::vector<Modality> modalities(std::span<const Modality> list) { return {list.begin(), list.end()}; }

}  // namespace

// The empty third member means this catalog has no separate names, and parse() then compares with
// the ids themselves.
const Catalog kGoogleAi{"GoogleAiModel", kGoogleIds, {}};
const Catalog kAnthropic{"AnthropicModel", kAnthropicIds, {}};
const Catalog kAmazonBedrock{"AmazonBedrockModel", kBedrockIds, {}};
const Catalog kXAi{"XAiModel", kXAiIds, {}};
const Catalog kDeepSeek{"DeepSeekModel", kDeepSeekIds, {}};
// The one catalog here with names of its own, so its text form is the name and not the id.
const Catalog kVercel{"VercelModel", kVercelIds, kVercelNames};

const OpenAiLanguageModelInfo& info(OpenAiLanguageModel model) {
  const auto i = static_cast<std::size_t>(model);
  // An enum can hold a number that is not one of its enumerators, for example after a cast, and
  // indexing with that would read past the table. A negative value becomes a huge size_t and is
  // caught here as well.
  if (i >= kOpenAiLanguageModelCount) xstd::fatal("OpenAI language model out of range");
  return infos()[i];
}

std::string_view id(OpenAiLanguageModel model) { return info(model).id; }

// Compares whole ids, case included, so "gpt-5" finds its own row and not "gpt-5-mini", and
// "GPT-5" finds none. The search is linear, and the display name is not considered.
xstd::Result<OpenAiLanguageModel> parse_open_ai_language_model(std::string_view text) {
  for (const Row& row : kRows)
    if (row.id == text) return row.value;
  return no_match();
}

// Returns the position in the catalog, which serves for ids and names alike because the two run
// parallel. In kAnthropic "claude-sonnet-4-6" gives 1. In kVercel "VZeroOnePointFiveMedium" gives
// 1, while the id "v0-1.5-md" is refused because names take the place of ids there.
xstd::Result<std::size_t> parse(const Catalog& catalog, std::string_view text) {
  const std::span<const std::string_view> keys = catalog.names.empty() ? catalog.ids : catalog.names;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == text) return i;
  return no_match();
}

// True when a stem occurs anywhere in the id: "anthropic.claude-opus-4-5-20251101-v1:0" contains
// "claude-opus-4-5" and matches, while "claude-opus-4-1" contains none of the stems. A later model
// counts as newer only once its stem is added to the list.
bool is_newer_claude(std::string_view model_id) {
  for (std::string_view stem : kNewerClaudeStems)
    if (model_id.find(stem) != std::string_view::npos) return true;
  return false;
}

// Builds a new list on each call: language models first, then image models, then video models,
// each group in the order of its table. Callers own the result.
std::vector<ModelDescriptor> open_ai_descriptors() {
  std::vector<ModelDescriptor> out;
  // The sum of the three tables is exactly the number of entries added, so the vector does not
  // have to grow on the way.
  out.reserve(kOpenAiLanguageModelCount + std::size(kImageModels) + std::size(kVideoModels));
  for (const OpenAiLanguageModelInfo& m : infos()) {
    LanguageModel model;
    model.id = xstd::SharedString::copy_of(m.id);
    model.name = xstd::SharedString::from_static(m.name);
    // The names view string literals, which last as long as the program, as from_static expects by
    // its name. A name put together at run time would need a copy instead.
    model.max_token_count = m.max_token_count;
    model.input_modalities = modalities(m.input_modalities);
    model.output_modalities = modalities(m.output_modalities);
    model.is_reasoning_supported = m.is_reasoning_supported;
    model.is_web_search_supported = m.is_web_search_supported;
    out.emplace_back(std::move(model));
  }
  for (const MediaRow& m : kImageModels) {
    ImageModel model;
    model.id = xstd::SharedString::copy_of(m.id);
    model.name = xstd::SharedString::from_static(m.name);
    // "dall-e-3" thus gets text alone, while "gpt-image-1" gets text and image. The output is
    // image for the whole list.
    model.input_modalities = m.image_input ? modalities(kTextImage) : modalities(kText);
    model.output_modalities = {M::Image};
    out.emplace_back(std::move(model));
  }
  for (const MediaRow& m : kVideoModels) {
    VideoModel model;
    model.id = xstd::SharedString::copy_of(m.id);
    model.name = xstd::SharedString::from_static(m.name);
    model.input_modalities = modalities(kTextImage);
    model.output_modalities = {M::Video};
    out.emplace_back(std::move(model));
  }
  return out;
}

}  // namespace ai::provider::model_catalog

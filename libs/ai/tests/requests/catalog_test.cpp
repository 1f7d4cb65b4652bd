// The provider catalog: the fifteen kinds, their placeholders, the models each shows, the model
// catalogs and the base-URL rule for providers that send a key.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai/provider/model_catalog.h"
#include "ai/provider/provider.h"

namespace ai::provider {
namespace {

using xstd::SharedString;

// Pins the provider data by value and position: a change to an id, a default or the order of a
// model list shows up as a failure here. Providers are built over a client that does nothing,
// given a key or a model list where a case needs one, and then asked which models they show. The
// catalog's parse functions and the URL check are called directly, without a provider. Most tests
// walk a table of rows and use SCOPED_TRACE to name the row that failed.
std::shared_ptr<const http_client::HttpClient> no_client() { return std::make_shared<http_client::NoopHttpClient>(); }

// What one provider kind must report when it has neither a key nor a model list.
struct KindRow {
  ProviderKind kind;
  // Expected in three places: as the provider's id, as the id of its placeholder model, and as an
  // id that is_placeholder_id() recognises.
  const char* id;
  const char* placeholder_name;
  const char* placeholder_description;
  // False for Stability, Kling AI and Replicate.
  bool streams;
  // True for OpenRouter, LM Studio and Ollama.
  bool updatable;
};

TEST(ProviderCatalog, FifteenKindsWithTheirIdsPlaceholdersAndAbilities) {
  using K = ProviderKind;
  // Rows stand in the order of the enumerators, which the loop checks, so a new kind needs its row
  // at the matching place.
  const KindRow rows[] = {
      {K::OpenAi, "open-ai", "OpenAI Models", "Provide your OpenAI API key in settings to retrieve models.", true, false},
      {K::HuggingFace, "hugging-face", "Hugging Face Models", "Provide your Hugging Face API key in settings to retrieve models.", true, false},
      {K::Stability, "stability", "Stability Models", "Provide your Stability API key in settings to retrieve models.", false, false},
      {K::OpenRouter, "open-router", "Open Router Models", "Provide your OpenRouter API key in settings to retrieve models.", true, true},
      {K::Anthropic, "anthropic", "Anthropic Models", "Provide your Anthropic API key in settings to retrieve models.", true, false},
      {K::GoogleAi, "google-ai", "GoogleAI Models", "Provide your GoogleAI API key in settings to retrieve models.", true, false},
      {K::XAi, "x-ai", "xAI Models", "Provide your xAI API key in settings to retrieve models.", true, false},
      {K::LmStudio, "lm-studio", "LM Studio Models", "Run your local LM Studio to retrieve models.", true, true},
      {K::Vercel, "vercel", "Vercel Models", "Provide your Vercel API key in settings to retrieve models.", true, false},
      {K::GithubCopilot, "github-copilot", "GitHub Copilot Models", "Set GITHUB_TOKEN environment variable to retrieve models.", true, false},
      {K::Ollama, "ollama", "Ollama Models", "Run your local Ollama to retrieve models.", true, true},
      {K::AmazonBedrock, "amazon-bedrock", "Amazon Bedrock Models", "Provide your Amazon Bedrock API key in settings to retrieve models.", true, false},
      {K::KlingAi, "kling-ai", "Kling AI Models", "Provide your Kling AI API keys in settings to retrieve models.", false, false},
      {K::DeepSeek, "deep-seek", "DeepSeek Models", "Provide your DeepSeek API key in settings to retrieve models.", true, false},
      {K::Replicate, "replicate", "Replicate Models", "Provide your Replicate API token in settings to retrieve models.", false, false},
  };
  // Stops the test when a kind was added or removed without its row.
  ASSERT_EQ(std::size(rows), kProviderKindCount);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const KindRow& row = rows[i];
    SCOPED_TRACE(row.id);
    // Ties the row's position to the enumerator's value: Stability, the third row, must be 2.
    EXPECT_EQ(static_cast<std::size_t>(row.kind), i);
    const Provider provider = Provider::make(row.kind, no_client());
    EXPECT_EQ(provider.inner().id.view(), row.id);
    EXPECT_FALSE(provider.api_key().has_value());
    EXPECT_EQ(provider_info(row.kind).streams_language, row.streams);
    EXPECT_EQ(provider.are_models_updatable(), row.updatable);
    // The provider is fresh, with no key or list set, so the fallback is what comes back.
    const std::vector<ModelDescriptor> shown = provider.models_or_placeholder();
    // ASSERT, since shown[0] is read next; a failure here ends the test and leaves the later kinds
    // unchecked.
    ASSERT_EQ(shown.size(), 1u);
    const LanguageModel* placeholder = shown[0].language();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->id.view(), row.id);
    EXPECT_EQ(placeholder->name.view(), row.placeholder_name);
    EXPECT_EQ(placeholder->description, SharedString::from_static(row.placeholder_description));
    EXPECT_TRUE(placeholder->input_modalities.empty() && placeholder->output_modalities.empty());
    // The flags are joined with "or", so one that is set is enough to fail: a placeholder must not
    // claim an ability.
    EXPECT_FALSE(placeholder->is_enabled || placeholder->is_reasoning_supported || placeholder->is_web_search_supported ||
                 placeholder->is_top_k_supported);
    EXPECT_EQ(placeholder->max_token_count + placeholder->max_output_token_count, 0u);
    EXPECT_TRUE(is_placeholder_id(row.id));
  }
  // The id of a real model must not be taken for a placeholder.
  EXPECT_FALSE(is_placeholder_id("gpt-5.4"));
}

// Reduces a list to its ids, so that one comparison covers content, order and length. The ids are
// copied and do not depend on the models staying alive.
std::vector<std::string> ids(const std::vector<ModelDescriptor>& models) {
  std::vector<std::string> out;
  for (const ModelDescriptor& m : models) out.emplace_back(m.id().view());
  return out;
}

TEST(ProviderCatalog, ModelsShownDependOnAUsableKeyOrAFetchedList) {
  // One provider set-up and the ids it must show. In both optional fields, nullopt means "leave as
  // created", which differs from a blank key or an empty list.
  struct Row {
    const char* name;
    ProviderKind kind;
    std::optional<const char*> key;
    // An engaged but empty vector is a list that was stored and has no models; it shows nothing,
    // not the placeholder.
    std::optional<std::vector<ModelDescriptor>> models;
    std::vector<std::string> shown;
  };
  // Only the id is set, as the comparison looks at nothing else.
  LanguageModel local;
  local.id = SharedString::from_static("llama3");
  const std::vector<std::string> placeholder_open_ai{"open-ai"};
  // A key of nothing but whitespace counts as missing, and that includes the no-break space U+00A0
  // and the ideographic space U+3000. A stored list is shown as it is, even when empty. LM Studio
  // without a list stays on its placeholder although a key is set, while Ollama shows its list
  // without a key.
  Row rows[] = {
      {"no key", ProviderKind::OpenAi, std::nullopt, std::nullopt, placeholder_open_ai},
      {"three blanks", ProviderKind::OpenAi, "   ", std::nullopt, placeholder_open_ai},
      {"tabs, line breaks and a no-break space", ProviderKind::OpenAi, "\t\r\n\u00a0\u3000", std::nullopt, placeholder_open_ai},
      {"empty stored list with a key", ProviderKind::Vercel, "k", std::vector<ModelDescriptor>{}, {}},
      {"fetched empty list", ProviderKind::LmStudio, std::nullopt, std::vector<ModelDescriptor>{}, {}},
      {"no fetched list, any key", ProviderKind::LmStudio, "key", std::nullopt, {"lm-studio"}},
      {"fetched list, no key needed", ProviderKind::Ollama, std::nullopt, std::vector<ModelDescriptor>{local}, {"llama3"}},
      {"copilot without a key", ProviderKind::GithubCopilot, std::nullopt, std::nullopt, {"github-copilot"}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    Provider provider = Provider::make(row.kind, no_client());
    // Written straight into the field, so blanks are stored unchanged and judged when the models
    // are asked for.
    if (row.key) provider.inner_mut().api_key = SharedString::copy_of(*row.key);
    if (row.models) provider.set_models(row.models);
    EXPECT_EQ(ids(provider.models_or_placeholder()), row.shown);
  }
  // Presence and usability are separate questions: api_key() reports what was stored, and
  // models_or_placeholder() decides whether it counts.
  Provider empty_key = Provider::make(ProviderKind::OpenAi, no_client());
  empty_key.inner_mut().api_key = SharedString();
  EXPECT_EQ(empty_key.api_key(), SharedString());  // empty is present, not absent
}

// The list holds 65 language models, then 6 image models, then 5 video models, and the indexes
// below depend on that order. A model added in the middle shifts the ones after it, so the total,
// the sampled indexes and the loop bounds must be changed together.
TEST(ProviderCatalog, OpenAiShowsItsSeventySixModelsInCatalogOrderWithAUsableKey) {
  Provider provider = Provider::open_ai(no_client());
  EXPECT_EQ(provider.inner().name.view(), "OpenAI");
  EXPECT_EQ(provider.inner().api_url.view(), "https://api.openai.com");
  EXPECT_NE(provider.inner().help_text.view().find("Enter your OpenAI API key to use ChatGPT models.\n["),
            std::string_view::npos);
  // Must come before the models are read; without a key the list would be the single placeholder.
  provider.inner_mut().api_key = SharedString::from_static("sk-x");
  const std::vector<ModelDescriptor> models = provider.models_or_placeholder();
  // ASSERT, because the fixed indexes below would run past the end of a shorter list.
  ASSERT_EQ(models.size(), 76u);
  EXPECT_EQ(models[0].id().view(), "gpt-5.4-pro-2026-03-05");
  EXPECT_EQ(models[3].id().view(), "gpt-5.4");
  // Indexes 64 and 65, and 70 and 71, lie on either side of the borders between the kinds.
  EXPECT_EQ(models[64].id().view(), "o1-pro");
  EXPECT_EQ(models[65].id().view(), "gpt-image-1.5");
  EXPECT_EQ(models[70].id().view(), "dall-e-2");
  EXPECT_EQ(models[71].id().view(), "sora-2");
  EXPECT_EQ(models[75].id().view(), "sora-2-2025-12-08");
  // Models from the built-in catalog start disabled and without a description.
  for (const ModelDescriptor& m : models) {
    EXPECT_FALSE(m.is_enabled());
    EXPECT_FALSE(m.description().has_value());
  }
  for (std::size_t i = 0; i < 65; ++i) EXPECT_EQ(models[i].kind(), ModelDescriptor::Kind::Language);
  for (std::size_t i = 65; i < 71; ++i) EXPECT_EQ(models[i].kind(), ModelDescriptor::Kind::Image);
  for (std::size_t i = 71; i < 76; ++i) EXPECT_EQ(models[i].kind(), ModelDescriptor::Kind::Video);

  // Expected properties of one language model, looked up by id and so independent of its position.
  struct Row {
    const char* id;
    const char* name;
    std::uint64_t context;
    bool reasoning;
    bool web_search;
    std::vector<Modality> input;
    std::vector<Modality> output;
  };
  using M = Modality;
  const Row rows[] = {
      {"gpt-5.4", "GPT-5.4", 400000, true, true, {M::Text, M::Image}, {M::Text}},
      {"gpt-5.3-codex", "GPT-5.3 Codex", 400000, true, false, {M::Text, M::Image}, {M::Text}},
      {"gpt-5", "GPT-5", 272000, true, true, {M::Text, M::Image}, {M::Text, M::Image}},
      {"gpt-4.1", "GPT-4.1", 1047576, false, true, {M::Text, M::Image}, {M::Text, M::Image}},
      {"gpt-4o", "GPT-4o", 128000, false, false, {M::Text, M::Image}, {M::Text}},
      {"gpt-4", "GPT-4", 8192, false, false, {M::Text, M::Image}, {M::Text}},
      {"gpt-3.5-turbo", "GPT-3.5 turbo", 16385, false, false, {M::Text}, {M::Text}},
      {"o3-mini", "o3-mini", 200000, true, false, {M::Text}, {M::Text}},
      {"o1-mini", "o1-mini", 128000, true, false, {M::Text}, {M::Text}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    // Points into models, which outlives the loop. If an id occurred twice, the later entry would
    // be checked.
    const ModelDescriptor* found = nullptr;
    for (const ModelDescriptor& m : models)
      if (m.id().view() == row.id) found = &m;
    ASSERT_NE(found, nullptr);
    const LanguageModel& m = *found->language();
    EXPECT_EQ(m.name.view(), row.name);
    EXPECT_EQ(m.max_token_count, row.context);
    // The output limit and, below, top-k are the same for each row, so they are fixed here and
    // have no column.
    EXPECT_EQ(m.max_output_token_count, 0u);
    EXPECT_EQ(m.is_reasoning_supported, row.reasoning);
    EXPECT_EQ(m.is_web_search_supported, row.web_search);
    EXPECT_FALSE(m.is_top_k_supported);
    // Vectors compare in order, so text has to be listed before image.
    EXPECT_EQ(m.input_modalities, row.input);
    EXPECT_EQ(m.output_modalities, row.output);
  }
  // std::get throws if the entry is of another kind, so 69 must lie in the image range 65 to 70,
  // and 72 below in the video range 71 to 75.
  const auto& dall_e_3 = std::get<ImageModel>(models[69]);
  EXPECT_EQ(dall_e_3.name.view(), "DALL-E 3");
  EXPECT_EQ(dall_e_3.input_modalities, std::vector<Modality>{M::Text});
  EXPECT_EQ(dall_e_3.output_modalities, std::vector<Modality>{M::Image});
  const auto& sora = std::get<VideoModel>(models[72]);
  EXPECT_EQ(sora.name.view(), "Sora 2 Pro");
  EXPECT_EQ(sora.output_modalities, std::vector<Modality>{M::Video});
}

TEST(ModelCatalog, ParsingIsWholeTextAndCaseSensitive) {
  namespace mc = model_catalog;
  // Text, enumerator and position have to agree: "gpt-5.4" parses to FivePointFour, whose value 3
  // is also its index in the provider's list above, and id() leads back to the same text.
  EXPECT_EQ(mc::parse_open_ai_language_model("gpt-5.4").value(), mc::OpenAiLanguageModel::FivePointFour);
  EXPECT_EQ(static_cast<int>(mc::OpenAiLanguageModel::FivePointFour), 3);
  EXPECT_EQ(mc::id(mc::OpenAiLanguageModel::FivePointFour), "gpt-5.4");
  // In turn: a trailing space, capital letters, an image model given to the language parser, a
  // mere prefix, and no text.
  for (const char* bad : {"gpt-5.4 ", "GPT-5.4", "gpt-image-1", "gpt-5.", ""}) {
    SCOPED_TRACE(bad);
    xstd::Result<mc::OpenAiLanguageModel> parsed = mc::parse_open_ai_language_model(bad);
    ASSERT_TRUE(parsed.is_err());
    EXPECT_EQ(parsed.error().message(), "Matching variant not found");
  }
  // An index of nullopt means that parse() must refuse the text; otherwise it is the zero-based
  // position in that catalog.
  struct Row {
    const mc::Catalog* catalog;
    const char* text;
    std::optional<std::size_t> index;
  };
  // Vercel is the exception to parsing by id: it accepts "VZeroOnePointFiveLarge" as index 0 and
  // refuses "v0-1.5-lg", although that is the id stored at index 0. "Deepseek-chat" fails on its
  // capital letter alone.
  const Row rows[] = {
      {&mc::kGoogleAi, "gemini-3.1-pro-preview", 0}, {&mc::kGoogleAi, "gemma-3-27b-it", 30},
      {&mc::kAnthropic, "claude-opus-4-5-20251101", 2}, {&mc::kAnthropic, "claude-sonnet-4-0", 13},
      {&mc::kAmazonBedrock, "us.deepseek.r1-v1:0", 29}, {&mc::kXAi, "grok-2-vision", 14},
      {&mc::kDeepSeek, "deepseek-reasoner", 1}, {&mc::kDeepSeek, "Deepseek-chat", std::nullopt},
      {&mc::kVercel, "VZeroOnePointFiveLarge", 0}, {&mc::kVercel, "VZeroOnePointFiveMedium", 1},
      {&mc::kVercel, "v0-1.5-lg", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    xstd::Result<std::size_t> parsed = mc::parse(*row.catalog, row.text);
    // Turns a failed parse into nullopt, so that one comparison serves both outcomes; the error
    // text is not looked at.
    EXPECT_EQ(parsed.is_ok() ? std::optional<std::size_t>(*parsed) : std::nullopt, row.index);
  }
  EXPECT_EQ(mc::kVercel.ids[0], "v0-1.5-lg");
  // Version 4-5 counts as newer with or without a date suffix, while 4-1 and plain 4 do not.
  EXPECT_TRUE(mc::is_newer_claude("claude-opus-4-5-20251101"));
  EXPECT_TRUE(mc::is_newer_claude("claude-haiku-4-5"));
  EXPECT_FALSE(mc::is_newer_claude("claude-opus-4-1-20250805"));
  EXPECT_FALSE(mc::is_newer_claude("claude-opus-4"));
}

// The function takes the display name, "OpenAI", and not the id "open-ai", and puts it into the
// sentence unchanged.
TEST(ProviderCatalog, MissingKeyTextNamesTheProviderAsIs) {
  EXPECT_EQ(format_missing_api_key_error(SharedString::from_static("OpenAI")).view(),
            "Provide your OpenAI API key in settings to continue");
}

TEST(ProviderCatalog, ProvidersThatSendAKeyNeedHttpsExceptOnLoopback) {
  struct Row {
    ProviderKind kind;
    const char* url;
    bool accepted;
  };
  const Row rows[] = {
      {ProviderKind::OpenAi, "https://api.openai.com", true},
      {ProviderKind::OpenAi, "HTTPS://proxy.example/v1", true},
      {ProviderKind::OpenAi, "http://api.openai.com", false},
      {ProviderKind::OpenAi, "http://127.0.0.1:8080", true},
      {ProviderKind::OpenAi, "http://127.8.9.10", true},
      {ProviderKind::OpenAi, "http://localhost:1234/v1", true},
      {ProviderKind::OpenAi, "http://[::1]:99", true},
      {ProviderKind::OpenAi, "http://127.0.0.1.evil.example", false},
      {ProviderKind::OpenAi, "http://localhost.evil.example", false},
      {ProviderKind::OpenAi, "http://user@localhost@evil.example", false},
      {ProviderKind::OpenAi, "ftp://api.openai.com", false},
      {ProviderKind::DeepSeek, "http://10.0.0.5:8000", false},
      {ProviderKind::LmStudio, "http://10.0.0.5:1234", true},
      {ProviderKind::Ollama, "http://nas.local:11434", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // Only acceptance is compared, so a refused row does not tell which part of the URL caused it.
    EXPECT_EQ(check_api_url_scheme(row.kind, row.url).is_ok(), row.accepted);
  }
}

}  // namespace
}  // namespace ai::provider

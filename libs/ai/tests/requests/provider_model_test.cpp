// The model pickers' entries and the default selection.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai/provider/provider_model.h"

namespace ai::provider::provider_model_test {
namespace {

using xstd::SharedString;

// Checks what compute_provider_models returns for small provider lists: the entries in order, with
// their enabled state and description, and the optional index of the default entry. One table
// holds the expectations, and describe turns an entry into a short string so that a row can list
// them as text. A second pass over a keyed provider checks that the key reaches the entries.
std::shared_ptr<const http_client::HttpClient> no_client() { return std::make_shared<http_client::NoopHttpClient>(); }

Provider with_key(Provider p, std::optional<const char*> key) {
  if (key) p.inner_mut().api_key = SharedString::copy_of(*key);
  return p;
}

// Gives for example `llama3 on`, or `open-ai off "Provide your..."`; a model without a description
// adds nothing after the state.
std::string describe(const ProviderModel& e) {
  return std::string(e.model.id().view()) + (e.model.is_enabled() ? " on" : " off") +
         (e.model.description() ? " \"" + std::string(e.model.description()->view()) + "\"" : "");
}

TEST(ProviderModels, EntriesAndDefaultFollowKeysAndPlaceholders) {
  // Its id equals the Ollama provider's own name, so its entry is expected off, while llama3 from
  // the same list is on. Even with llama3 enabled, that row expects no default.
  LanguageModel named_like_a_provider;
  named_like_a_provider.id = SharedString::from_static("ollama");
  LanguageModel llama;
  llama.id = SharedString::from_static("llama3");
  Provider ollama = Provider::make(ProviderKind::Ollama, no_client());
  ollama.set_models(std::vector<ModelDescriptor>{named_like_a_provider, llama});

  struct Row {
    const char* name;
    std::vector<Provider> providers;
    std::vector<std::string> entries;  // empty: checked by count below
    std::size_t count;
    std::optional<std::string> selected;
  };
  Row rows[] = {
      {"OpenAI without a key", {Provider::open_ai(no_client())},
       {"open-ai off \"Provide your OpenAI API key in settings to continue\""}, 1, std::nullopt},
      {"OpenAI with a key of blanks", {with_key(Provider::open_ai(no_client()), "   ")},
       {"open-ai off \"Provide your OpenAI API key in settings to retrieve models.\""}, 1, std::nullopt},
      {"OpenAI with a usable key", {with_key(Provider::open_ai(no_client()), "sk")}, {}, 76, "gpt-5.4"},
      {"LM Studio without a list, whatever its key",
       {with_key(Provider::make(ProviderKind::LmStudio, no_client()), std::nullopt)},
       {"lm-studio off \"Run your local LM Studio to retrieve models.\""}, 1, std::nullopt},
      {"a fetched model named like a provider is disabled", {ollama}, {"ollama off", "llama3 on"}, 2, std::nullopt},
      {"no providers", {}, {}, 0, std::nullopt},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProviderModels models = compute_provider_models(row.providers);
    // A wrong count ends the whole test, so later rows do not run.
    ASSERT_EQ(models.entries.size(), row.count);
    if (!row.entries.empty()) {
      std::vector<std::string> got;
      for (const ProviderModel& e : models.entries) got.push_back(describe(e));
      EXPECT_EQ(got, row.entries);
    }
    for (const ProviderModel& e : models.entries) EXPECT_EQ(e.reserved, 0u);
    // Both sides must agree before the optionals are dereferenced; default_entry is an index into
    // entries, not an id.
    ASSERT_EQ(models.default_entry.has_value(), row.selected.has_value());
    if (row.selected) {
      EXPECT_EQ(models.entries[*models.default_entry].model.id().view(), *row.selected);
    }
  }
  const ProviderModels keyed = compute_provider_models({with_key(Provider::open_ai(no_client()), "sk")});
  for (const ProviderModel& e : keyed.entries) {
    EXPECT_TRUE(e.model.is_enabled());
    EXPECT_EQ(e.provider.api_key(), SharedString::from_static("sk"));  // each entry holds a copy
  }
}

}  // namespace
}  // namespace ai::provider::provider_model_test

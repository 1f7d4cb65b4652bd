/*
 * Follows an API key through the credential store: written under its base URL, read back into
 * providers at the next start, and deleted on reset. The same round trip runs against the
 * platform's store and the debug store, followed by entries that are not text and operations that
 * fail. The helpers start the work inside app_.update and then call run(), because the results
 * exist only after the spawned tasks have run.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state/app_state.h"
#include "scheduler/async.h"
#include "tests/app/app_state/xhelper/settings_fixture.h"
#include "app/app_state/xhelper/api_keys.h"

namespace settings_test {
namespace {

using vantry_hn::app::app_state::app_state::AppState;
using vantry_hn::app::app_state::app_state::ProviderList;
namespace keys = vantry_hn::app::app_state::xhelper::api_keys;

constexpr std::string_view kStoredKey = "sk-live-7f3a9c2e";
constexpr std::string_view kUrl = "https://api.example.test/v1";

// Awaits the task and leaves its result in out. Both parameters are taken by value, so the
// coroutine owns them after the lambda that spawned it has returned.
scheduler::Async<void> outcome(scheduler::Task<xstd::Result<void>> task,
                               std::shared_ptr<std::optional<xstd::Result<void>>> out) {
  *out = co_await std::move(task);
}

class ApiKeys : public Settings {
 protected:
  // Gives the result of create_api_key. The detached coroutine shares out with this function; if
  // it is still empty after run(), the test fails and an error is returned, since an empty
  // optional must not be dereferenced.
  xstd::Result<void> save(std::string_view url, std::string_view key) {
    auto out = std::make_shared<std::optional<xstd::Result<void>>>();
    app_.update([&](App& app) {
      auto task = keys::create_api_key(app, xstd::SharedString::copy_of(url), xstd::SharedString::copy_of(key));
      app.foreground_executor().spawn(outcome(std::move(task), out)).detach();
    });
    run();
    EXPECT_TRUE(out->has_value());
    return out->has_value() ? std::move(**out) : xstd::Result<void>(xstd::make_error("pending"));
  }
  // The main window's start over `providers`.
  void read_all(const std::vector<Entity<Provider>>& providers) {
    app_.update([&](App& app) {
      // Only the provider list is filled in. The state is a local that ends with the update,
      // before run() carries on the pending work.
      AppState state;
      state.providers = app.new_entity_value(ProviderList(providers.begin(), providers.end()));
      keys::read_provider_api_keys(app, state);
    });
    run();
  }
};

TEST_F(ApiKeys, ASavedKeyIsReadBackOnTheNextStartAndResetRemovesIt) {
  for (bool debug_store : {false, true}) {
    SCOPED_TRACE(debug_store ? "debug file" : "platform store");
    // The second pass can reuse the same URL because the first one has deleted its entry by then.
    if (debug_store) use_debug_store();
    Entity<Provider> first = provider(ProviderKind::OpenAi, kUrl);
    read_all({first});
    EXPECT_EQ(key_of(first), std::nullopt);  // first start: no entry

    ASSERT_TRUE(save(kUrl, kStoredKey).is_ok());
    // Two providers on the same base URL share the entry; another URL has none.
    Entity<Provider> same = provider(ProviderKind::OpenRouter, kUrl);
    Entity<Provider> other = provider(ProviderKind::OpenAi, "https://other.example.test/v1");
    // Both entities are new and were never given a key here, so the key that same shows must come
    // from the store.
    read_all({same, other});
    EXPECT_EQ(key_of(same), std::string(kStoredKey));
    EXPECT_EQ(key_of(other), std::nullopt);
    if (!debug_store) {
      EXPECT_EQ(platform_->credential_count(), 1u);
    }

    app_.update([&](App& app) { keys::delete_api_key(app, kUrl); });
    run();
    Entity<Provider> after_reset = provider(ProviderKind::OpenAi, kUrl);
    read_all({after_reset});
    EXPECT_EQ(key_of(after_reset), std::nullopt);

    const auto records = records_without(kStoredKey);
    EXPECT_EQ(errors_in(records), 0u);
    const auto read_lines = messages_of(records, "vantry_ui::xkeychain::read_api_key");
    EXPECT_NE(std::find(read_lines.begin(), read_lines.end(), "set_api_key, api_url=" + std::string(kUrl)),
              read_lines.end());
    // The log tells that a key was found, but prints [redacted] in its place.
    EXPECT_NE(std::find(read_lines.begin(), read_lines.end(), "api_key=Some([redacted])"), read_lines.end());
    EXPECT_EQ(messages_of(records, "vantry_ui::xkeychain::create_api_key"),
              (std::vector<std::string>{"create_api_key"}));
  }
}

TEST_F(ApiKeys, BytesThatAreNotTextGiveNoKey) {
  Entity<Provider> p = provider(ProviderKind::OpenAi, kUrl);
  app_.update([&](App& app) {
    // The provider starts with an old key, so the nullopt below shows that an unreadable entry
    // clears it rather than leaving it.
    p.update(app, [](Provider& v, auto&) { v.inner_mut().api_key = xstd::SharedString::from_static("old"); });
    const std::vector<std::uint8_t> bytes = {0x73, 0x6b, 0xff, 0xfe};
    // Written straight to the platform, as these bytes are no valid UTF-8. The entry name must be
    // the one the reader looks up: the base URL followed by #Vantry-hn.
    app.platform()->write_credentials(std::string(kUrl) + "#Vantry-hn", "Bearer", bytes).detach();
  });
  run();
  read_all({p});
  EXPECT_EQ(key_of(p), std::nullopt);
}

TEST_F(ApiKeys, FailuresOfTheStore) {
  Entity<Provider> p = provider(ProviderKind::OpenAi, kUrl);
  // A failing read is silent and leaves the provider as it was.
  platform_->fail_next_credential_operation("store locked");
  // An armed failure hits one operation only. This read uses it up, so the write below needs its
  // own.
  read_all({p});
  EXPECT_EQ(key_of(p), std::nullopt);
  EXPECT_EQ(errors_in(records_without(kStoredKey)), 0u);

  // A failing write is returned; a failing delete is logged at ERROR.
  platform_->fail_next_credential_operation("store locked");
  const xstd::Result<void> written = save(kUrl, kStoredKey);
  ASSERT_FALSE(written.is_ok());
  EXPECT_NE(written.error().report().find("store locked"), std::string::npos);
  // No failure is armed here: the delete fails because nothing is stored under this URL. It
  // accounts for the single error counted below, while the failed write went to its caller and was
  // not logged as an error.
  app_.update([&](App& app) { keys::delete_api_key(app, "https://never.example.test"); });
  run();
  const auto records = records_without(kStoredKey);
  EXPECT_EQ(errors_in(records), 1u);

  // Ollama keeps no key, whatever is stored for its URL.
  Entity<Provider> ollama = provider(ProviderKind::Ollama, kUrl);
  // The key is stored under the very URL ollama uses, so its absence afterwards is due to the
  // provider's kind and not to an empty store.
  ASSERT_TRUE(save(kUrl, kStoredKey).is_ok());
  read_all({ollama});
  EXPECT_EQ(key_of(ollama), std::nullopt);
}

}  // namespace
}  // namespace settings_test

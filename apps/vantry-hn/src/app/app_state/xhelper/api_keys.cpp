/*
 * Carries API keys between the credential store and the provider entities. Creating and reading
 * each spawn a coroutine on the foreground executor that awaits the keychain and then enters the
 * App again through its AsyncApp; removal passes the keychain's own task to the detaching helper.
 * Reading for a whole AppState starts one task per provider without waiting for any of them.
 */
#include "app/app_state/xhelper/api_keys.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/app_state/app_state.h"
#include "xkeychain/keychain.h"
#include "xlog/log.h"
#include "xstd/string_utf.h"

namespace vantry_hn::app::app_state::xhelper::api_keys {

namespace {
constexpr xlog::Target kCreateLog{"vantry_ui::xkeychain::create_api_key"};
constexpr xlog::Target kReadLog{"vantry_ui::xkeychain::read_api_key"};

using davi::app::App;
using davi::app::AsyncApp;
using davi::app::Entity;
using ::ai::provider::Provider;
using xkeychain::keychain::Keychain;

// The parameters are taken by value because the coroutine outlives the call that spawned it.
// `bytes` only views the text of `key`, which therefore has to stay alive and unchanged until the
// write has finished.
scheduler::Async<xstd::Result<void>> store_key(AsyncApp cx, Keychain keychain,
                                               std::shared_ptr<davi::platform::Platform> platform,
                                               xstd::SharedString base_url, xstd::SharedString key) {
  const std::string_view text = key.view();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  xstd::Result<void> written = co_await keychain.create_or_update(*platform, base_url.view(), kKeyUserName, bytes);
  (void)cx.update([](App&) {});  // flushes what the write's completion queued
  co_return written;
}

scheduler::Async<xstd::Result<void>> load_key(AsyncApp cx, Keychain keychain,
                                              std::shared_ptr<davi::platform::Platform> platform,
                                              Entity<Provider> provider) {
  xstd::SharedString url;
  // The URL is copied out here, so no reference into the provider is held across the await. If the
  // App can no longer be entered, there is nothing left to fill in and the task ends as a success.
  if (!cx.update([&](App& app) { url = provider.read(app).inner().api_url; }).is_ok()) co_return xstd::ok();
  kReadLog.debug("set_api_key, api_url={}", url.view());
  xstd::Result<std::optional<davi::platform::Credentials>> read = co_await keychain.read(*platform, url.view());
  if (!read.is_ok() || !read.value().has_value()) {
    // The provider stays as it was, but its observers build the model list once all the same:
    // without a key that list is the provider's placeholder, which tells the user to add one.
    (void)cx.update([&](App& app) {
      provider.update(app, [](Provider&, auto& pcx) { pcx.notify(); });
      app.flush_effects();
    });
    co_return xstd::ok();
  }
  const std::vector<std::uint8_t>& bytes = read.value()->password;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::optional<xstd::SharedString> key;
  // The text views the buffer inside `read`, a local of this coroutine, so the provider gets its
  // own copy. Invalid UTF-8 leaves `key` empty, and that empty value is still passed on below.
  if (xstd::is_valid_utf8(text)) key = xstd::SharedString::copy_of(text);
  // Only the presence of a key is written; the key itself must stay out of this record.
  kReadLog.debug("api_key={}", key ? "Some([redacted])" : "None");
  (void)cx.update([&](App& app) {
    provider.update(app, [&](Provider& p, auto& pcx) {
      set_api_key(p, std::move(key));
      pcx.notify();
    });
    app.flush_effects();
  });
  co_return xstd::ok();
}

}  // namespace

void set_api_key(Provider& provider, std::optional<xstd::SharedString> key) {
  // Returns before touching the provider, so a key handed in for Ollama is dropped; load_key still
  // notifies the observers afterwards.
  if (provider.kind() == ::ai::provider::ProviderKind::Ollama) return;
  provider.inner_mut().api_key = std::move(key);
}

scheduler::Task<xstd::Result<void>> create_api_key(App& app, xstd::SharedString base_url, xstd::SharedString key) {
  kCreateLog.debug("create_api_key");
  return app.foreground_executor().spawn(
      store_key(app.to_async(), app.global<Keychain>(), app.platform(), std::move(base_url), std::move(key)));
}

scheduler::Task<xstd::Result<void>> read_api_key(App& app, Entity<Provider> provider) {
  return app.foreground_executor().spawn(
      load_key(app.to_async(), app.global<Keychain>(), app.platform(), std::move(provider)));
}

void delete_api_key(App& app, std::string_view base_url, std::source_location where) {
  app::detach_and_log_err(app, app.global<Keychain>().remove(*app.platform(), base_url), where);
}

void read_provider_api_keys(App& app, const app::app_state::app_state::AppState& state,
                            std::source_location where) {
  // Iterates over a copy of the list, because starting the reads needs the App mutable while the
  // original belongs to an entity inside it.
  const app::app_state::app_state::ProviderList providers = state.providers.read(app);
  for (const Entity<Provider>& provider : providers) app::detach_and_log_err(app, read_api_key(app, provider), where);
}

}  // namespace vantry_hn::app::app_state::xhelper::api_keys

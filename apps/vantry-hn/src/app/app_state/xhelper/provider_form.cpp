/*
 * Carries out a provider form's Save and Reset. save() picks the paths by provider group and
 * spawns a coroutine for each: url_path() for the base URL, key_path() for the API key. Both test
 * the edit on a copy of the provider on the network runtime, change the live provider on the main
 * thread after the check has passed, and end the visible part with show_outcome(). reset() spawns
 * no coroutine here and does its updates directly. The form's status is the state they share:
 * whoever sets Awaiting must also see to it that Initial follows, or the buttons stay disabled.
 */
#include "app/app_state/xhelper/provider_form.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/provider/model_listing.h"
#include "app/app_globals.h"
#include "app/app_state/xhelper/api_keys.h"
#include "xlog/log.h"
#include "xruntime/xruntime.h"

namespace vantry_hn::app::app_state::xhelper::provider_form {

namespace {
constexpr xlog::Target kLog{"vantry_hn::state::provider_form"};

using ::ai::provider::ModelDescriptor;
using ::ai::provider::Provider;
using ::ai::provider::ProviderKind;
using davi::app::App;
using davi::app::AsyncApp;
using davi::app::AsyncStatus;
using davi::app::Entity;
using ModelsResult = xstd::Result<std::optional<std::vector<ModelDescriptor>>>;

// Writes the status and tells the form's observers only when `notify` is true; with false the new
// value waits for some other notification to be drawn.
void set_status(App& app, const Entity<ProviderFormRenderer>& form, AsyncStatus status, bool notify) {
  form.update(app, [&](ProviderFormRenderer& f, auto& cx) {
    f.status = std::move(status);
    if (notify) cx.notify();
  });
}

// The user gets one fixed text for every failure. from_static() fits because kUnexpectedError is a
// constant that lives as long as the program.
AsyncStatus outcome(bool ok) {
  return ok ? AsyncStatus::succeeded() : AsyncStatus::errored(xstd::SharedString::from_static(kUnexpectedError));
}

// Gives the number of models instead of the list, so twelve models log as "Ok(Some(12 models))".
// "Ok(None)" is a request that worked but brought no list, which url_path() still counts as a
// success.
std::string debug_models(const ModelsResult& result) {
  if (!result.is_ok()) return fmt::format("Err({})", result.error().report());
  if (!result.value()) return "Ok(None)";
  return fmt::format("Ok(Some({} models))", result.value()->size());
}

// Runs on the network runtime: the URL checked against a copy, which also carries what the
// check derives from it (Ollama's client for the new address).
scheduler::Async<xstd::Result<Provider>> check_url(Provider copy, xstd::SharedString url) {
  xstd::Result<void> checked = ::ai::provider::validate_api_url(copy, url);
  if (!checked.is_ok()) co_return std::move(checked).error();
  co_return std::move(copy);
}

// Validates against a copy, so a rejected key never reaches the live provider.
scheduler::Async<xstd::Result<void>> check_key(Provider copy, xstd::SharedString key) {
  co_return ::ai::provider::validate_api_key(copy, key);
}

// Shows the outcome, then the form's first state again after the delay.
scheduler::Async<void> show_outcome(AsyncApp cx, Entity<ProviderFormRenderer> form, bool ok) {
  (void)cx.update([&](App& app) { set_status(app, form, outcome(ok), true); });
  // The wait is awaited here, so a caller that awaits show_outcome() goes on only after
  // kOutcomeShownFor has passed and the status is Initial again.
  co_await cx.background_executor().timer(kOutcomeShownFor);
  (void)cx.update([&](App& app) { set_status(app, form, AsyncStatus::initial(), true); });
}

// Order matters: check the URL on the copy, apply it to the live provider, fetch the models from
// the new address, show the outcome, store the list. A URL that fails the check leaves the
// provider as it was. The parameters are taken by value because the coroutine outlives the save()
// call that started it.
scheduler::Async<xstd::Result<void>> url_path(AsyncApp cx, Entity<Provider> provider, Entity<ProviderFormRenderer> form,
                                              Provider copy, xstd::SharedString url) {
  xstd::Result<Provider> checked = co_await xruntime::spawn_on_runtime(cx, check_url(std::move(copy), url));
  kLog.debug("set_api_url, api_url={}", url.view());
  // A placeholder, since the result type needs a value; both branches below replace it.
  ModelsResult models = xstd::make_error("api url was not applied");
  if (checked.is_ok()) {
    xstd::Result<Provider> applied = cx.update([&](App& app) {
      provider.update(app, [&](Provider& p, auto& pcx) {
        p.inner_mut().api_url = url;
        // The check may have built an Ollama client for the new address on its copy. It has to
        // move to the live provider together with the URL, or the two would point at different
        // servers.
        if (checked.value().ollama_client()) p.set_ollama_client(*checked.value().ollama_client());
        pcx.notify();
      });
      // Effects queued by the update run before the provider is read again, so the copy used for
      // the model request holds the new URL and whatever those effects changed.
      app.flush_effects();
      return provider.read(app);
    });
    // The Result is handed over whole, so a failed update above travels into the request step
    // instead of being unpacked here.
    models = co_await xruntime::spawn_on_runtime(cx, ::ai::provider::request_models_step(std::move(applied)));
  } else {
    models = std::move(checked).error();
  }
  kLog.debug("request_models={}", debug_models(models));
  co_await show_outcome(cx, form, models.is_ok());
  // Two conditions, because a success can still carry no list; in that case the provider keeps the
  // models it has.
  if (models.is_ok() && models.value().has_value()) {
    (void)cx.update([&](App& app) {
      provider.update(app, [&](Provider& p, auto& pcx) {
        // Asked of the live provider and not of the earlier copy, as it may have changed during
        // the request and the delay. When the answer is no, the fetched list is dropped.
        if (p.are_models_updatable()) p.set_models(std::move(*models.value()));
        pcx.notify();
      });
    });
  }
  // A failure here shows only in the form and the debug line above.
  co_return xstd::ok();
}

// Checks the key, sets it on the live provider, then waits for the keychain write. `stored`
// collects the first failure of the three steps; it decides the status shown and is also the
// task's result, so the caller's handler logs it.
scheduler::Async<xstd::Result<void>> key_path(AsyncApp cx, Entity<Provider> provider, Entity<ProviderFormRenderer> form,
                                              Provider copy, xstd::SharedString key) {
  xstd::Result<void> stored = co_await xruntime::spawn_on_runtime(cx, check_key(std::move(copy), key));
  if (stored.is_ok()) {
    // Optional because the write task is created inside the main-thread update. If that update
    // fails it stays empty, which is why `live` is tested before it is dereferenced.
    std::optional<scheduler::Task<xstd::Result<void>>> write;
    xstd::Result<void> live = cx.update([&](App& app) {
      // Read from the live provider, because the keychain entry is filed under the URL in force
      // now, not the one in the copy taken when Save was clicked.
      const xstd::SharedString url = provider.read(app).inner().api_url;
      // The key itself stays out of the log.
      kLog.debug("api_url={}, api_key=[redacted]", url.view());
      provider.update(app, [&](Provider& p, auto& pcx) {
        api_keys::set_api_key(p, key);
        pcx.notify();
      });
      app.flush_effects();
      write = api_keys::create_api_key(app, url, key);
    });
    if (!live.is_ok()) {
      stored = std::move(live).error();
    } else {
      stored = co_await std::move(*write);
    }
  }
  co_await show_outcome(cx, form, stored.is_ok());
  co_return stored;
}

}  // namespace

// Every kind not named here counts as Hosted and so takes a key but no base URL. A new kind with
// an editable URL needs its own case, or save() will never start url_path() for it.
ProviderGroup provider_group(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::LmStudio:
    case ProviderKind::Ollama:
      return ProviderGroup::Local;
    case ProviderKind::AmazonBedrock:
      return ProviderGroup::Regional;
    default:
      return ProviderGroup::Hosted;
  }
}

void save(App& app, const Entity<Provider>& provider, const Entity<ProviderFormRenderer>& form,
          std::source_location where) {
  // Taken before an edit is applied; each path started below gets its own copy to test against.
  const Provider copy = provider.read(app);
  const ProviderGroup group = provider_group(copy.kind());
  bool started = false;
  if (group != ProviderGroup::Hosted) {
    set_status(app, form, AsyncStatus::awaiting(), true);
    const std::optional<xstd::SharedString> url = form.read(app).api_url;
    if (!url) {
      // Nothing edited: the click ends, and must not leave the buttons disabled.
      set_status(app, form, AsyncStatus::initial(), true);
      return;
    }
    // save() returns at once. The coroutine holds its own app handle, entity handles, copy and
    // URL, so nothing in it refers to this call's locals.
    app::detach_and_log_err(app, app.foreground_executor().spawn(url_path(app.to_async(), provider, form, copy, *url)),
                            where);
    started = true;
  }
  if (group != ProviderGroup::Local) {
    set_status(app, form, AsyncStatus::awaiting(), false);
    const std::optional<xstd::SharedString> key = form.read(app).api_key;
    if (key) {
      app::detach_and_log_err(app, app.foreground_executor().spawn(key_path(app.to_async(), provider, form, copy, *key)),
                              where);
      started = true;
    }
  }
  // With no task spawned, no show_outcome() will run to end the Awaiting set above, so it is ended
  // here.
  if (!started) set_status(app, form, AsyncStatus::initial(), true);
}

void reset(App& app, const Entity<Provider>& provider, const Entity<ProviderFormRenderer>& form,
           const std::function<void(App&)>& clear_key_field, std::source_location where) {
  kLog.debug("reset");
  // A copy, so that the kind and the default URL can be used while the live provider is being
  // updated.
  const Provider copy = provider.read(app);
  const ProviderGroup group = provider_group(copy.kind());
  set_status(app, form, AsyncStatus::awaiting(), false);
  if (group != ProviderGroup::Hosted) {
    // The regional default comes from the provider object itself, the local ones from the fixed
    // table entry for their kind.
    const xstd::SharedString url =
        group == ProviderGroup::Regional
            ? copy.default_api_url()
            : xstd::SharedString::from_static(::ai::provider::provider_info(copy.kind()).default_api_url);
    provider.update(app, [&](Provider& p, auto&) { p.inner_mut().api_url = url; });
  }
  if (group != ProviderGroup::Local) {
    xstd::SharedString url;
    provider.update(app, [&](Provider& p, auto& cx) {
      api_keys::set_api_key(p, std::nullopt);
      cx.notify();
      url = p.inner().api_url;
    });
    kLog.debug("delete_api_key, api_url={}", url.view());
    api_keys::delete_api_key(app, url.view(), where);
    form.update(app, [](ProviderFormRenderer& f, auto&) { f.api_key.reset(); });
    // The callback may be empty, and calling an empty std::function throws.
    if (clear_key_field) clear_key_field(app);
  }
  set_status(app, form, AsyncStatus::initial(), false);
}

}  // namespace vantry_hn::app::app_state::xhelper::provider_form

/*
 * Drives the provider form's Save and Reset and follows their effect on the provider, the
 * keychain, the log and the status that the form shows. A Save with something to do goes from
 * Awaiting to an outcome, which stays for three seconds before the form is back at Initial. Two
 * kinds of time are involved: network work takes real time, so settled_status polls with short
 * sleeps, while the three seconds run on the platform clock, which the tests advance by hand. The
 * order of the calls is form, save, then the checks, because save works on the form held in form_.
 */
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "davi/app/async_status.h"
#include "default-http-client/default_http_client.h"
#include "default-http-client/testing/support.h"
#include "tests/app/app_state/xhelper/settings_fixture.h"
#include "app/app_state/xhelper/api_keys.h"
#include "app/app_state/xhelper/provider_form.h"
#include "xruntime/xruntime.h"

namespace settings_test {
namespace {

using davi::app::AsyncStatus;
using vantry_hn::app::app_state::xhelper::provider_form::ProviderFormRenderer;
namespace form_ops = vantry_hn::app::app_state::xhelper::provider_form;
namespace keys = vantry_hn::app::app_state::xhelper::api_keys;

constexpr std::string_view kFormKey = "sk-proj-91b2d4e6";

class ProviderForm : public Settings {
 protected:
  void SetUp() override {
    Settings::SetUp();
    // The network part of a Save runs on this runtime, beside the main thread that run() drives,
    // so it is installed before a form is saved.
    app_.update([](App& app) { app.set_global(xruntime::runtime::AsyncRuntime::create()); });
  }
  void TearDown() override {
    // The form's handle is released inside an update and before the base class takes its own part
    // down.
    app_.update([&](App&) { form_ = {}; });
    Settings::TearDown();
  }

  // Makes a new form with the given edits and keeps it in form_ in place of the previous one. A
  // nullopt field counts as not edited.
  Entity<ProviderFormRenderer> form(std::optional<std::string_view> url, std::optional<std::string_view> key) {
    return form_ = app_.update([&](App& app) {
      ProviderFormRenderer f;
      if (url) f.api_url = xstd::SharedString::copy_of(*url);
      if (key) f.api_key = xstd::SharedString::copy_of(*key);
      return app.new_entity_value(std::move(f));
    });
  }
  AsyncStatus status() {
    return app_.update([&](App& app) { return form_.read(app).status; });
  }
  // Runs the main thread, with the network runtime working in between, until the status shows
  // something else than Awaiting.
  AsyncStatus settled_status() {
    // At most 2000 rounds with 2 ms of sleep, so about four seconds or more of real time. If the
    // status is still Awaiting then, it is returned as it is and the caller's comparison fails.
    for (int i = 0; i < 2000; ++i) {
      run();
      const AsyncStatus s = status();
      if (s != AsyncStatus::awaiting()) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status();
  }
  void save(const Entity<Provider>& p) {
    app_.update([&](App& app) { form_ops::save(app, p, form_); });
  }
  // The outcome stays until just before the three seconds are over.
  void expect_outcome_for_three_seconds(const AsyncStatus& expected) {
    // The outcome must hold at 2999 ms and be gone at 2999 + 1 = 3000 ms. The real time spent
    // waiting for it does not count, as the platform clock is moved by hand.
    EXPECT_EQ(settled_status(), expected);
    platform_->advance_clock(std::chrono::milliseconds(2999));
    run();
    EXPECT_EQ(status(), expected);
    platform_->advance_clock(std::chrono::milliseconds(1));
    run();
    EXPECT_EQ(status(), AsyncStatus::initial());
  }

  Entity<ProviderFormRenderer> form_;
};

// A failed keychain write and an unparsable URL show this same general text; the details are found
// in the log.
const AsyncStatus kErrored = AsyncStatus::errored(xstd::SharedString::from_static("Unexpected error"));

TEST_F(ProviderForm, ANewKeyIsStoredInTheProviderAndTheKeychainAndNeverLogged) {
  Entity<Provider> open_ai = provider(ProviderKind::OpenAi);
  form(std::nullopt, kFormKey);
  save(open_ai);
  // Read before run(), so save itself must set Awaiting and not leave it to a task.
  EXPECT_EQ(status(), AsyncStatus::awaiting());
  expect_outcome_for_three_seconds(AsyncStatus::succeeded());
  EXPECT_EQ(key_of(open_ai), std::string(kFormKey));
  EXPECT_EQ(platform_->credential_count(), 1u);
  // What the keychain holds is what the next start reads.
  Entity<Provider> next_start = provider(ProviderKind::OpenAi);
  app_.update([&](App& app) { keys::read_api_key(app, next_start).detach(); });
  run();
  EXPECT_EQ(key_of(next_start), std::string(kFormKey));
  EXPECT_EQ(errors_in(records_without(kFormKey)), 0u);
}

TEST_F(ProviderForm, AFailedKeychainWriteShowsTheErrorAndLogsItOnce) {
  Entity<Provider> open_ai = provider(ProviderKind::OpenAi);
  form(std::nullopt, kFormKey);
  platform_->fail_next_credential_operation("store locked");
  save(open_ai);
  expect_outcome_for_three_seconds(kErrored);
  EXPECT_EQ(key_of(open_ai), std::string(kFormKey));  // kept for this run
  EXPECT_EQ(platform_->credential_count(), 0u);
  const auto records = records_without(kFormKey);
  EXPECT_EQ(errors_in(records), 1u);
}

// Nothing edited for the provider's path: nothing is saved and the buttons come back at once.
TEST_F(ProviderForm, ASaveWithNothingEditedReturnsToInitial) {
  struct Row {
    ProviderKind kind;
    std::optional<std::string_view> url;
    std::optional<std::string_view> key;
  };
  // Each row edits a field that does not count for its kind: a URL alone for OpenAi, a key alone
  // for AmazonBedrock and Ollama.
  for (const Row& row : {Row{ProviderKind::OpenAi, "https://elsewhere.example.test/v1", std::nullopt},
                         Row{ProviderKind::AmazonBedrock, std::nullopt, kFormKey},
                         Row{ProviderKind::Ollama, std::nullopt, kFormKey}}) {
    Entity<Provider> p = provider(row.kind);
    const std::string url_before = api_url_of(p);
    form(row.url, row.key);
    save(p);
    // Checked before and after run(), so that neither a status left at Awaiting nor a late outcome
    // goes unnoticed.
    EXPECT_EQ(status(), AsyncStatus::initial()) << static_cast<int>(row.kind);
    run();
    EXPECT_EQ(status(), AsyncStatus::initial());
    EXPECT_EQ(key_of(p), std::nullopt);
    EXPECT_EQ(api_url_of(p), url_before);
  }
  EXPECT_EQ(platform_->credential_count(), 0u);
}

TEST_F(ProviderForm, AnUnparsableUrlIsAnErrorOnlyInTheFormAndTheDebugLine) {
  Entity<Provider> ollama = provider(ProviderKind::Ollama);
  const std::string before = api_url_of(ollama);
  form("not a url", std::nullopt);
  save(ollama);
  expect_outcome_for_three_seconds(kErrored);
  EXPECT_EQ(api_url_of(ollama), before);
  const auto records = records_without(kFormKey);
  EXPECT_EQ(errors_in(records), 0u);
  const auto lines = messages_of(records, "vantry_hn::state::provider_form");
  // Has to stop the test when there are no lines, because back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("request_models=Err(", 0), 0u) << lines.back();
}

// The model list changes only once the outcome has been shown.
TEST_F(ProviderForm, AReachableLocalServerGivesItsModelListAfterTheOutcome) {
  namespace dt = default_http_client::testing;
  // Answers requests on a connection until read_request yields nothing. Only /api/tags gives a
  // model list; another path gets a 404.
  dt::TestServer server([](dt::Connection& c) {
    while (auto request = c.read_request()) {
      if (request->target == "/api/tags") {
        c.send(dt::response(200, R"({"models":[{"name":"llama3:8b","modified_at":"2026-01-02T03:04:05Z","size":1},)"
                                 R"({"name":"qwen3:4b","modified_at":"2026-01-02T03:04:05Z","size":2}]})",
                            "Content-Type: application/json\r\n"));
      } else {
        c.send(dt::response(404, "not found"));
      }
    }
  });
  // Built by hand with a real HTTP client, because this Save has to reach the loopback server.
  Entity<Provider> ollama = app_.update([&](App& app) {
    providers_.push_back(app.new_entity_value(
        Provider::make(ProviderKind::Ollama, default_http_client::DefaultHttpClient::create({}).value())));
    return providers_.back();
  });
  const std::string url = server.url("");
  form(url, std::nullopt);
  save(ollama);
  EXPECT_EQ(settled_status(), AsyncStatus::succeeded());
  EXPECT_EQ(api_url_of(ollama), url);
  // A provider without a model list and one with an empty list both give an empty vector here.
  auto model_ids = [&] {
    return app_.update([&](App& app) {
      std::vector<std::string> ids;
      if (const auto& models = ollama.read(app).models()) {
        for (const auto& m : *models) ids.emplace_back(m.id().view());
      }
      return ids;
    });
  };
  // The Save has succeeded, but the platform clock has not moved yet, so the new models must still
  // be held back.
  EXPECT_TRUE(model_ids().empty());
  // The status is already Succeeded, so the wait inside returns after one round and the three
  // seconds begin to pass. The models are there once they are over.
  expect_outcome_for_three_seconds(AsyncStatus::succeeded());
  EXPECT_EQ(model_ids(), (std::vector<std::string>{"llama3:8b", "qwen3:4b"}));
}

TEST_F(ProviderForm, ResetClearsTheKeyEverywhereOrRestoresTheLocalUrl) {
  // A hosted provider: key gone from provider, keychain and field.
  Entity<Provider> open_ai = provider(ProviderKind::OpenAi);
  form(std::nullopt, kFormKey);
  save(open_ai);
  expect_outcome_for_three_seconds(AsyncStatus::succeeded());
  // Counts the calls of reset's callback over all three resets: 1 after the hosted provider, still
  // 1 after the local server, 2 after the regional one.
  int cleared = 0;
  app_.update([&](App& app) { form_ops::reset(app, open_ai, form_, [&](App&) { ++cleared; }); });
  // The status is back before run(), so the form does not wait for the keychain; the entry itself
  // is checked only after run().
  EXPECT_EQ(status(), AsyncStatus::initial());
  run();
  EXPECT_EQ(key_of(open_ai), std::nullopt);
  EXPECT_EQ(platform_->credential_count(), 0u);
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(app_.update([&](App& app) { return form_.read(app).api_key.has_value(); }));

  // A local server: its default URL again, no keychain work, the typed URL kept for a new Save.
  Entity<Provider> ollama = provider(ProviderKind::Ollama, "http://10.0.0.7:11434");
  form("http://10.0.0.8:11434", std::nullopt);
  app_.update([&](App& app) { form_ops::reset(app, ollama, form_, [&](App&) { ++cleared; }); });
  EXPECT_EQ(api_url_of(ollama), ::ai::provider::provider_info(ProviderKind::Ollama).default_api_url);
  EXPECT_NE(api_url_of(ollama).find(":11434"), std::string::npos);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(app_.update([&](App& app) { return std::string(form_.read(app).api_url->view()); }),
            "http://10.0.0.8:11434");

  // The regional provider: its second base URL, and its key removed.
  Entity<Provider> bedrock = provider(ProviderKind::AmazonBedrock, "https://bedrock.example.test");
  // Taken from the entity before the reset, so that the expected value does not depend on what the
  // reset does.
  const std::string default_url =
      app_.update([&](App& app) { return std::string(bedrock.read(app).default_api_url().view()); });
  form(std::nullopt, std::nullopt);
  app_.update([&](App& app) { form_ops::reset(app, bedrock, form_, [&](App&) { ++cleared; }); });
  run();
  EXPECT_EQ(api_url_of(bedrock), default_url);
  // The callback runs although the delete found no entry: that failure goes to the log and does
  // not hold up the reset.
  EXPECT_EQ(cleared, 2);
  EXPECT_EQ(errors_in(records_without(kFormKey)), 1u);  // nothing stored under that URL to delete
}

}  // namespace
}  // namespace settings_test

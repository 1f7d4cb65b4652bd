// The AI Providers tab: the OpenAI form, its masked key field, Save and Reset through the
// pointer, with the test platform's in-memory credential store.
#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "davi/app/async_status.h"
#include "davi/test/blocks.h"
#include "headless/components/text_input/text_input_state.h"
#include "tests/views/settings/settings_views_fixture.h"
#include "app/app_state/xhelper/api_keys.h"
#include "views/settings/ai_providers_section.h"

namespace settings_views_test {
namespace {

using davi::app::AsyncStatus;
using headless::components::text_input::TextInputRenderer;
using views::ProviderFormView;

// Sixteen ASCII characters, so kKey.size() is also its character count, and its stored form masks
// to twelve bullets followed by "d4e6".
constexpr std::string_view kKey = "sk-proj-91b2d4e6";
// One character but three bytes in UTF-8, which is why expected masks are built by repetition and
// not with std::string(n, c).
const std::string kBullet = "\xE2\x80\xA2";

// n counts characters, not bytes: bullets(4) is twelve bytes long.
std::string bullets(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += kBullet;
  return s;
}

TEST(MaskedStoredKey, ShowsTheLastFourCharactersOfLongKeysOnly) {
  struct Case {
    std::string_view key;
    std::string shown;
  };
  // The rows pin the boundary: eight characters are hidden completely, while nine give five
  // bullets and the last four. The last row proves that characters are counted, not bytes: 4
  // Cyrillic + 5 + 1 accented + 3 = 13 characters in 18 bytes, hence nine bullets, and the
  // two-byte letter stays whole. Its literal is split before "fgh" because f is a hex digit and
  // would otherwise be read as part of the \xA9 escape.
  const Case cases[] = {
      {"", ""},
      {"abcd", bullets(4)},
      {"12345678", bullets(8)},
      {"123456789", bullets(5) + "6789"},
      {kKey, bullets(12) + "d4e6"},
      {"\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87-abcd"
       "\xC3\xA9"
       "fgh",
       bullets(9) + "\xC3\xA9"
                    "fgh"},  // ключ-abcdéfgh
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    EXPECT_EQ(views::masked_stored_key(c.key), c.shown);
  }
}

// Adds access to the forms that the tab builds. The accessors go through the newest entry of
// views_, so after a tab change they read the new form without further setup.
class AiProviders : public SettingsViews {
 protected:
  // The base class must run first, as it starts the application. The subscription is made here,
  // before a test opens the window, because a form created earlier would not be reported.
  void SetUp() override {
    SettingsViews::SetUp();
    // The forms' views as the tab makes them (one per flush: observe_new reports only the
    // first new entity of a type in a flush).
    watch_ = app_.update([&](App& app) {
      // Only a weak handle is kept, so views_ does not prolong the life of a form that the tab has
      // dropped.
      return app.observe_new<ProviderFormView>(
          [this](Entity<ProviderFormView> e, Window*, App&) { views_.push_back(e.downgrade()); });
    });
  }
  // The callback captures this and writes to views_, which is destroyed before watch_. Dropping
  // the subscription here, while the application still runs, keeps it from firing into a dead
  // vector.
  void TearDown() override {
    app_.update([&](App&) { watch_ = {}; });
    SettingsViews::TearDown();
  }

  void open_providers() {
    open();
    click("AI Providers");
  }
  // Needs a form to have been drawn, since back() on an empty vector is undefined, and that newest
  // form must still be alive for the upgrade to succeed.
  Entity<ProviderFormView> view() { return views_.back().upgrade().value(); }
  Entity<TextInputRenderer> key_field() {
    const Entity<ProviderFormView> form = view();
    return app_.update([&](App& app) { return form.read(app).key_field->upgrade().value(); });
  }
  bool has_url_field() {
    const Entity<ProviderFormView> form = view();
    return app_.update([&](App& app) { return form.read(app).url_field.has_value(); });
  }
  // Two reads deep: the view holds a separate form entity, and the status of the Save lives there.
  AsyncStatus status() {
    const Entity<ProviderFormView> form = view();
    return app_.update([&](App& app) { return form.read(app).form.read(app).status; });
  }
  // Reads the text as displayed, bullets included; text() on the same field gives the real
  // content. The field is fetched before the update starts, as key_field() runs updates of its
  // own.
  std::string shown_key() {
    const Entity<TextInputRenderer> field = key_field();
    return app_.update([&](App& app) { return std::string(field.read(app).shown_text().view()); });
  }
  bool key_field_disabled() {
    const Entity<TextInputRenderer> field = key_field();
    return app_.update([&](App& app) { return field.read(app).props.get().disabled; });
  }
  // The key is copied into a string inside the update, so the result does not depend on the entity
  // afterwards. nullopt means no key at all, which differs from an empty one.
  std::optional<std::string> provider_key() {
    return app_.update([&](App& app) -> std::optional<std::string> {
      const auto& key = state_.read(app).open_ai_provider.read(app).api_key();
      return key ? std::optional<std::string>(key->view()) : std::nullopt;
    });
  }
  // The click puts the focus in the field and the redraw gives it a frame in that state before the
  // text arrives. A failed ASSERT leaves only this helper, so the calling test would carry on and
  // fail at its next check.
  void type_key(std::string_view text) {
    const Entity<TextInputRenderer> field = key_field();
    const auto at = app_.update([&](App& app) { return field.read(app).text_bounds; });
    click_at(at);
    redraw();
    ASSERT_TRUE(native().simulate_text_input(text));
    run();
  }
  // Lets the network runtime and the main thread work until the Save shows its outcome.
  AsyncStatus settled_status() {
    // The sleep is real time because the virtual clock is left alone here; the tests move that one
    // themselves to end the outcome's display. The bound is 2000 passes of 2 ms, about four
    // seconds, after which the status is returned still awaiting and the caller's comparison fails
    // instead of hanging.
    for (int i = 0; i < 2000 && status() == AsyncStatus::awaiting(); ++i) {
      run();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status();
  }
  // The key as the credential store gives it back for the provider's base URL.
  std::optional<std::string> stored_key() {
    // A new provider starts without a key, so a value found in it can only have come from the
    // store and not from the application's own provider. The read is detached, hence the run()
    // before the result is looked at.
    Entity<::ai::provider::Provider> fresh = app_.update(
        [](App& app) { return app.new_entity_value(::ai::provider::Provider::open_ai(nullptr)); });
    app_.update([&](App& app) {
      vantry_hn::app::detach_and_log_err(app, vantry_hn::app::app_state::xhelper::api_keys::read_api_key(app, fresh));
    });
    run();
    return app_.update([&](App& app) -> std::optional<std::string> {
      const auto& key = fresh.read(app).api_key();
      return key ? std::optional<std::string>(key->view()) : std::nullopt;
    });
  }
  // take() empties the capture, so this covers only what was logged since the last take(). A test
  // that calls take() earlier would narrow the check. The fixture sets the level to trace, so
  // low-severity lines are searched too.
  void expect_key_never_logged() {
    for (const auto& r : logger_->take())
      EXPECT_EQ(r.message.find(kKey), std::string::npos) << r.target << ": " << r.message;
  }

  davi::app::Subscription watch_;
  std::vector<davi::app::WeakEntity<ProviderFormView>> views_;
};

TEST_F(AiProviders, TheOpenAiFormHasOneMaskedKeyFieldAndNoUrlField) {
  open_providers();
  EXPECT_TRUE(shows("OpenAI"));
  EXPECT_EQ(views_.size(), 1u);
  EXPECT_EQ(painted("Save").size(), 1u);
  EXPECT_FALSE(has_url_field()) << "a hosted provider's form has no base-URL field";
  EXPECT_FALSE(key_field_disabled());
  EXPECT_EQ(shown_key(), "");
  type_key(kKey);
  const Entity<TextInputRenderer> field = key_field();
  EXPECT_EQ(app_.update([&](App& app) { return std::string(field.read(app).text().view()); }),
            kKey);
  // A key being typed is hidden in full, sixteen bullets here; the last four characters appear
  // only once it is stored.
  EXPECT_EQ(shown_key(), bullets(kKey.size()));
  EXPECT_EQ(provider_key(), std::nullopt) << "nothing reaches the provider before Save";
  expect_key_never_logged();
}

TEST_F(AiProviders, SaveStoresATypedKeyShowsTheOutcomeForThreeSecondsAndMasksIt) {
  open_providers();
  type_key(kKey);
  click("Save");
  EXPECT_EQ(settled_status(), AsyncStatus::succeeded());
  // The key has to arrive in two places: the running provider, checked here, and the credential
  // store, read back below.
  EXPECT_EQ(provider_key(), std::string(kKey));
  EXPECT_EQ(platform_->credential_count(), 1u);
  EXPECT_EQ(stored_key(), std::string(kKey));
  // 2999 ms and then 1 ms hit the three-second limit exactly: the outcome must still show just
  // before it and be gone at 3000 ms.
  platform_->advance_clock(std::chrono::milliseconds(2999));
  run();
  EXPECT_EQ(status(), AsyncStatus::succeeded());
  platform_->advance_clock(std::chrono::milliseconds(1));
  run();
  EXPECT_EQ(status(), AsyncStatus::initial());
  // The stored key: the field is disabled and shows its last four characters at most.
  redraw();
  EXPECT_TRUE(key_field_disabled());
  EXPECT_EQ(shown_key(), bullets(12) + "d4e6");
  expect_key_never_logged();
}

TEST_F(AiProviders, SaveWithoutAnEditSavesNothingAndLeavesTheButtonsUsable) {
  open_providers();
  click("Save");
  // Checked before run(), so even a brief awaiting state would be seen. The run() below then gives
  // wrongly started work the chance to finish before the store is counted.
  EXPECT_EQ(status(), AsyncStatus::initial());
  run();
  EXPECT_EQ(platform_->credential_count(), 0u);
  EXPECT_EQ(provider_key(), std::nullopt);
}

TEST_F(AiProviders, ResetClearsTheKeyEverywhereAndEmptiesTheField) {
  open_providers();
  type_key(kKey);
  click("Save");
  // These are ASSERTs because without a stored key the checks after Reset would hold trivially.
  ASSERT_EQ(settled_status(), AsyncStatus::succeeded());
  platform_->advance_clock(std::chrono::seconds(3));
  run();
  redraw();
  ASSERT_TRUE(key_field_disabled());
  click("Reset");
  run();
  EXPECT_EQ(provider_key(), std::nullopt);
  EXPECT_EQ(platform_->credential_count(), 0u);
  EXPECT_EQ(status(), AsyncStatus::initial());
  redraw();
  EXPECT_FALSE(key_field_disabled());
  EXPECT_EQ(shown_key(), "");
  // A Save now has nothing to save: the reset key is no edit.
  click("Save");
  run();
  EXPECT_EQ(platform_->credential_count(), 0u);
  expect_key_never_logged();
}

TEST_F(AiProviders, LeavingTheTabDropsUnsavedEdits) {
  open_providers();
  type_key(kKey);
  click("General");
  click("AI Providers");
  // The second entry also means that shown_key() and the Save below work on the new form, so they
  // show that the typed key was not carried over.
  EXPECT_EQ(views_.size(), 2u) << "a new form";
  EXPECT_EQ(shown_key(), "");
  click("Save");
  run();
  EXPECT_EQ(provider_key(), std::nullopt);
  EXPECT_EQ(platform_->credential_count(), 0u);
}

// A local server's form: its base-URL field, and a Save of a URL that does not parse.
TEST_F(AiProviders, ALocalServersBadUrlShowsAnErrorAndKeepsItsUrl) {
  // Shared with the closure inside the root entity, so that the test can switch the content on
  // after the window exists.
  auto shown = std::make_shared<bool>(false);
  const Entity<::ai::provider::Provider> ollama = app_.update([&](App& app) {
    auto provider = app.new_entity_value(
        ::ai::provider::Provider::make(::ai::provider::ProviderKind::Ollama, nullptr));
    // The section gets a list of its own with just this provider, independent of the application's
    // list.
    auto list = app.new_entity_value(vantry_hn::app::app_state::app_state::ProviderList{provider});
    // Empty on the first frame: entities made while a window draws its first frame are not
    // reported to observe_new (the window is not stored yet).
    auto root = app.new_entity_value(davi::element::testing::Scripted{[list, shown](Window&, App&) {
      if (!*shown) return davi::element::into_any_element(davi::components::div());
      return davi::element::into_any_element(views::AIProvidersSection{list, 8});
    }});
    davi::app::WindowOpenRequest request;
    request.options.window_bounds =
        davi::platform::WindowBounds::windowed({{px(0), px(0)}, {px(900), px(750)}});
    request.root_view_type = davi::app::type_id<davi::element::testing::Scripted>();
    request.build = [root](Window&, App&) { return davi::element::view_of(root); };
    // From here on handle() returns this window, so click(), redraw() and native() act on it and
    // not on a settings window.
    own_window_ = app.open_window(std::move(request)).value();
    return provider;
  });
  // Read from the provider instead of being written out, so the test holds whatever the default
  // is.
  const std::string default_url =
      app_.update([&](App& app) { return std::string(ollama.read(app).inner().api_url.view()); });
  *shown = true;
  redraw();
  ASSERT_EQ(views_.size(), 1u);
  EXPECT_TRUE(shows("Ollama"));
  ASSERT_TRUE(has_url_field());
  const Entity<ProviderFormView> form = view();
  const Entity<TextInputRenderer> url_field =
      app_.update([&](App& app) { return form.read(app).url_field->upgrade().value(); });
  EXPECT_EQ(app_.update([&](App& app) { return std::string(url_field.read(app).text().view()); }),
            default_url);

  // Typed over: the whole text replaced, as the input method does it.
  click_at(app_.update([&](App& app) { return url_field.read(app).text_bounds; }));
  redraw();
  // The range ends at 1000, well past the end of the default URL, so the complete text is replaced
  // and nothing of the old URL remains around the new one.
  ASSERT_TRUE(native().with_input_handler([](davi::platform::TextInputHandler& h) {
    h.replace_text_in_range(davi::platform::Utf16Range{0, 1000}, "not a url");
  }));
  run();
  // Discards what was logged so far, so the counts below concern the Save alone.
  logger_->take();
  click("Save");
  EXPECT_EQ(settled_status(),
            AsyncStatus::errored(xstd::SharedString::from_static("Unexpected error")));
  EXPECT_EQ(
      app_.update([&](App& app) { return std::string(ollama.read(app).inner().api_url.view()); }),
      default_url);
  std::size_t errors = 0;
  bool tried = false;
  for (const auto& r : logger_->take()) {
    // Adds one for a record of severity error or above; the comparison relies on the severities
    // being ordered.
    errors += r.severity >= xlog::Severity::error;
    tried = tried || r.message == "set_api_url, api_url=not a url";
  }
  EXPECT_TRUE(tried) << "the typed URL reached Save";
  EXPECT_EQ(errors, 0u) << "a URL failure shows only in the form and a DEBUG line";
  // An error leaves the form after the same three seconds as a success.
  platform_->advance_clock(std::chrono::seconds(3));
  run();
  EXPECT_EQ(status(), AsyncStatus::initial());
  // The test opened this window itself, so it also closes it, before TearDown releases the state.
  app_.update([&](App& app) { app.window(own_window_->id)->remove_window(); });
}

}  // namespace
}  // namespace settings_views_test

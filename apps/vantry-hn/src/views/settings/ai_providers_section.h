#pragma once
// The AI Providers tab: one form per provider of the list it is given. A form shows the
// provider's name and help text, its base-URL field (local servers and the regional provider),
// its API-key field (regional and hosted providers), the status of the last Save, and the Reset
// and Save buttons (what they do: app/app_state/xhelper/provider_form.h).
//
// Field edits stay in the form until Save; nothing reaches the provider before. A form's state
// lives in the settings window's element state: switching tabs or closing the window drops it,
// unsaved edits included.
//
// The key field is masked: typed characters show as bullets, and a stored key (the field is then
// disabled) shows at most its last four characters. Keys are never logged.
//
// Main thread only.

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "ai/provider/provider.h"
#include "app/app_state/app_state.h"
#include "davi/app/app.h"
#include "davi/element/element.h"
#include "headless/components/text_input/text_input_state.h"
#include "app/app_state/xhelper/provider_form.h"

namespace vantry_hn::views::settings {

using ProviderListEntity = davi::app::Entity<app::app_state::app_state::ProviderList>;
using ProviderEntity = davi::app::Entity<::ai::provider::Provider>;

// What a disabled key field shows of a stored key: one bullet per character, the last four
// characters in clear only for keys longer than eight characters.
std::string masked_stored_key(std::string_view key);

struct AIProvidersSection {
  ProviderListEntity providers;
  float padding_y = 0;
  std::source_location where = std::source_location::current();
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

// One provider's form; `index` is its place in the section (its element id).
struct ProviderForm {
  std::uint64_t index = 0;
  ProviderEntity provider;
  bool is_last = false;
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

// Typed text not yet handed to the form: the text callbacks get no App, so Save and Reset
// carry it over. The first call of a field's callback is its first paint, not an edit.
struct FieldEdit {
  bool primed = false;
  std::optional<xstd::SharedString> text;
};

// The view of one form, kept as element state of the form: the Save/Reset state, the provider,
// the fields' text states and the edits.
struct ProviderFormView {
  davi::app::Entity<app::app_state::xhelper::provider_form::ProviderFormRenderer> form;
  std::optional<ProviderEntity> provider;
  std::optional<davi::app::WeakEntity<headless::components::text_input::TextInputRenderer>>
      key_field;
  // Local and regional providers only.
  std::optional<davi::app::WeakEntity<headless::components::text_input::TextInputRenderer>>
      url_field;
  std::uint64_t index = 0;
  bool is_last = false;
  std::shared_ptr<FieldEdit> url_edit = std::make_shared<FieldEdit>();
  std::shared_ptr<FieldEdit> key_edit = std::make_shared<FieldEdit>();

  davi::element::AnyElement render(davi::window::Window& window,
                                   davi::app::Context<ProviderFormView>& cx);
};

// The buttons' handlers, for the view and for tests that drive them directly.
void save_provider_form(davi::app::App& app, const davi::app::Entity<ProviderFormView>& view,
                        std::source_location where = std::source_location::current());
void reset_provider_form(davi::app::App& app, const davi::app::Entity<ProviderFormView>& view,
                         std::source_location where = std::source_location::current());

}  // namespace vantry_hn::views::settings

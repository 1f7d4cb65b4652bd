/*
 * Draws the settings panel with one form per AI provider and carries its edits to the provider
 * form operations. The section makes a ProviderForm for each provider on each render; that element
 * looks up the longer-lived ProviderFormView and the text field renderers, then hands the view its
 * current inputs. The view draws the fields and buttons, while the fields' callbacks record typed
 * text in FieldEdit objects shared with the view. Save copies those recorded edits into the form
 * before form_ops::save runs, and Reset gives form_ops::reset a callback that clears the key
 * field.
 */
#include "views/settings/ai_providers_section.h"

#include <utility>

#include "davi/components/div.h"
#include "davi/window/element_state_entity.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/async_status_icon/async_status_icon.h"
#include "vantry-ui/components/button/button.h"
#include "vantry-ui/components/rich_text/rich_text.h"
#include "vantry-ui/components/text_field/text_field.h"
#include "vantry-ui/style/theme_style.h"
#include "xstd/fatal.h"
#include "xstd/string_utf.h"

namespace vantry_hn::views::settings {

namespace {

using davi::app::App;
using davi::app::Entity;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::px;
using davi::geometry::rems;
using davi::window::ElementId;
using davi::window::Window;
using headless::components::text_input::TextInputRenderer;
using app::app_state::xhelper::provider_form::ProviderFormRenderer;
using app::app_state::xhelper::provider_form::ProviderGroup;
using vantry_ui::components::button::button::Button;
namespace form_ops = app::app_state::xhelper::provider_form;

constexpr std::string_view kBullet = "\xE2\x80\xA2";  // U+2022, as the masked input draws
// Keys this short would give away too much of themselves in four characters.
constexpr std::size_t kShortestKeyShowingItsEnd = 9;
// Must stay below kShortestKeyShowingItsEnd, so that a key showing its end still has characters
// hidden.
constexpr std::size_t kKeyEndShown = 4;

// Finds the theme's step by its unscaled size: 24 is the fifth entry, so it answers t.space[4]. A
// size outside the table ends the program, so callers must pass one of the nine listed.
DefiniteLength space(const theme::Theme& t, int unscaled) {
  static constexpr int kSteps[] = {4, 8, 12, 16, 24, 32, 40, 48, 64};
  for (std::size_t i = 0; i < 9; ++i)
    if (kSteps[i] == unscaled) return DefiniteLength(px(t.space[i]));
  xstd::fatal("no such space step");
}

xstd::SharedString child_name(const char* name) {
  return xstd::SharedString::from_static(name);
}

// The unique id depends on the window's id stack, so the child's name is pushed just long enough
// to read it. Without the matching pop, ids made afterwards would be nested under this child.
davi::window::UniqueElementId child_uid(Window& window, const ElementId& parent, const char* name) {
  window.push_element_id(ElementId::named_child(parent, child_name(name)));
  davi::window::UniqueElementId uid = window.unique_element_id();
  window.pop_element_id();
  return uid;
}

// The field's callback: every call after the first paint is an edit.
std::function<void(TextInputRenderer&, Window&)> record_edit(std::shared_ptr<FieldEdit> edit) {
  // A new callback is made on each render, so the primed flag lives in the shared FieldEdit and
  // not in the closure. The first call only sets that flag: the prefilled text is not taken for an
  // edit, and `text` stays empty until the user changes something.
  return [edit = std::move(edit)](TextInputRenderer& r, Window&) {
    if (!edit->primed) {
      edit->primed = true;
      return;
    }
    // The whole current text replaces the last one, so an emptied field is recorded as an empty
    // string, which differs from no edit at all.
    edit->text = r.text();
  };
}

// Empties the key field as if it were new: text, caret, selection, composition and history
// (which holds what was typed).
void clear_key_field(TextInputRenderer& r, davi::app::Context<TextInputRenderer>& cx) {
  // The text is emptied before the caret is moved, so that position 0 is set against the new,
  // empty rope.
  r.rope.set(rope::Rope(std::string_view{}));
  r.marked_range.reset();
  r.history.undo_stack.clear();
  r.history.redo_stack.clear();
  r.move_to(0, cx);
  r.layout_changed = true;
  cx.notify();
}

// The listener is added to the button's list, so those it already carries are kept.
Button form_button(Button button, const char* label, bool disabled,
                   davi::components::ClickListener on_click) {
  Button b = std::move(button).disabled(disabled).tab_index(0);
  vantry_ui::button_base_element(b).click_listeners.push_back(std::move(on_click));
  return vantry_ui::button_label(std::move(b), std::string_view(label));
}

}  // namespace

// Works in two passes, since the number of characters must be known before the first one is
// written. Characters are counted, not bytes, so the result has as many characters as the key; an
// empty key gives an empty string.
std::string masked_stored_key(std::string_view key) {
  std::size_t chars = 0;
  for (std::size_t at = 0; at < key.size(); at += xstd::decode_utf8(key, at).length) ++chars;
  const std::size_t shown = chars >= kShortestKeyShowingItsEnd ? kKeyEndShown : 0;
  std::string out;
  std::size_t index = 0;
  for (std::size_t at = 0; at < key.size(); ++index) {
    const std::size_t length = xstd::decode_utf8(key, at).length;
    // With 10 characters, 4 are shown: indices 0 to 5 become bullets and 6 to 9 are copied. With 8
    // characters none are shown, and the condition holds for every index.
    if (index + shown < chars) {
      out += kBullet;
    } else {
      // Copies the character's full byte length, so a multi-byte character is not split.
      out += key.substr(at, length);
    }
    at += length;
  }
  return out;
}

AnyElement AIProvidersSection::render(Window&, App& app) && {
  const theme::Theme& t = theme::global_theme(app);
  const app::app_state::app_state::ProviderList list = providers.read(app);
  vantry_ui::style::SectionedScrollArea area = vantry_ui::style::theme_section_panel(
      vantry_ui::style::sectioned_scroll_area_set_header(
          vantry_ui::style::SectionedScrollArea(where), std::nullopt),
      t);
  Div content = div()
                    .w_full()
                    .h_full()
                    .flex()
                    .flex_col()
                    .items_center()
                    .pt(DefiniteLength(px(padding_y)))
                    .pb(DefiniteLength(px(padding_y)));
  // The position is also the form's element id, so the state a form keeps belongs to its place in
  // the list.
  for (std::size_t i = 0; i < list.size(); ++i)
    content.push_child(
        davi::element::into_any_element(ProviderForm{i, list[i], i + 1 == list.size()}));
  area.push_child(davi::element::into_any_element(std::move(content)));
  return davi::element::into_any_element(std::move(area));
}

AnyElement ProviderForm::render(Window& window, App& app) && {
  const ElementId id = ElementId::integer(index);
  const Entity<ProviderFormView> view = davi::window::element_state_entity<ProviderFormView>(
      window, child_uid(window, id, "renderer_entity"), app,
      [](davi::app::Context<ProviderFormView>& cx) {
        // Only the form renderer is made here. The provider and the fields are left empty because
        // the update below fills them on each render, before the view is drawn.
        ProviderFormView made{cx.app().new_entity_value(ProviderFormRenderer{}), std::nullopt,
                              std::nullopt, std::nullopt};
        return made;
      });
  const Entity<TextInputRenderer> key_field =
      headless::components::text_input::xrenderer::text_input_renderer(
          window, ElementId::named_child(id, child_name("api_key_text_field_renderer_entity")),
          app);
  // Starts empty on each render, so a hosted provider hands the view no URL field, and one left
  // from an earlier render is overwritten.
  std::optional<davi::app::WeakEntity<TextInputRenderer>> url_field;
  if (form_ops::provider_group(provider.read(app).kind()) != ProviderGroup::Hosted)
    url_field =
        headless::components::text_input::xrenderer::text_input_renderer(
            window, ElementId::named_child(id, child_name("api_url_text_field_renderer_entity")),
            app)
            .downgrade();
  // The view outlasts this element, so its inputs are refreshed each time. The fields are passed
  // as weak handles: the view does not keep them alive and must upgrade them before use.
  view.update(app, [&](ProviderFormView& v, auto&) {
    v.provider = provider;
    v.key_field = key_field.downgrade();
    v.url_field = std::move(url_field);
    v.index = index;
    v.is_last = is_last;
  });
  return davi::element::into_any_element(davi::element::view_of(view));
}

AnyElement ProviderFormView::render(Window&, davi::app::Context<ProviderFormView>& cx) {
  App& app = cx.app();
  // ProviderForm::render sets both before it embeds the view; a view drawn without that step ends
  // the program.
  if (!provider || !key_field) xstd::fatal("Defaultable option value must be present");
  const theme::Theme& t = theme::global_theme(app);
  // What the form shows of the provider (not the whole provider: its model list is long).
  const ::ai::provider::Provider& live = provider->read(app);
  const ::ai::provider::ProviderSettings p = live.inner();
  const ProviderGroup group = form_ops::provider_group(live.kind());
  const std::optional<Entity<TextInputRenderer>> key_state = key_field->upgrade();
  // With the key field's renderer gone, the form draws as an empty box instead of failing.
  if (!key_state) return davi::element::into_any_element(div());
  const davi::app::AsyncStatus status = form.read(app).status;
  const bool busy = form.read(app).buttons_disabled();
  // The button handlers capture this weak handle, so a handler that is still held does not keep
  // the view alive.
  const davi::app::WeakEntity<ProviderFormView> self = cx.weak_entity();

  Div row = div().flex().flex_row().justify_between().gap(space(t, 24));
  const std::optional<Entity<TextInputRenderer>> url_state =
      url_field ? url_field->upgrade() : std::nullopt;
  // The two group tests together decide the fields: Hosted shows the key only, Local the URL only,
  // and any other group shows both.
  if (group != ProviderGroup::Hosted && url_state) {
    vantry_ui::components::text_field::TextField url =
        vantry_ui::components::text_field::text_field_max_width(
            vantry_ui::components::text_field::TextField().on_change(record_edit(url_edit)));
    url.input().default_value = p.api_url;
    row.push_child(davi::element::into_any_element(std::move(url).renderer(*url_state)));
  }
  if (group != ProviderGroup::Local) {
    // A stored key disables the field, so another can be typed only once the provider has none
    // stored.
    const bool stored = p.api_key.has_value();
    vantry_ui::components::text_field::TextField key =
        vantry_ui::components::text_field::text_field_max_width(
            vantry_ui::components::text_field::TextField().disabled(stored).on_change(
                record_edit(key_edit)));
    davi::components::Interactivity& focus = key.base().interactivity;
    focus.focusable = true;
    focus.tab_index = 0;
    focus.tab_stop = true;
    key.input().default_value = p.api_key.value_or(xstd::SharedString());
    key.input().masked = true;
    // Captures nothing, so one static callback serves every form and every frame.
    static const headless::components::text_input::xrenderer::DisabledTextCallback kStoredKey =
        std::make_shared<const std::function<xstd::SharedString(const xstd::SharedString&)>>(
            [](const xstd::SharedString& text) {
              return xstd::SharedString::copy_of(masked_stored_key(text.view()));
            });
    key.input().disabled_text = kStoredKey;
    // A handle is made only while the renderer has none; a new one on each frame would not be the
    // one that holds the focus.
    if (!key_state->read(app).focus_handle.is_set())
      key.input().focus_handle = app.focus_handle().tab_index(0).tab_stop(true);
    row.push_child(davi::element::into_any_element(std::move(key).renderer(*key_state)));
  }

  // Adapts save_provider_form and reset_provider_form, which share a signature, to click
  // listeners. A click arriving after the view is gone does nothing. `where` is passed in so that
  // it names the button's line in this render and not this lambda.
  const auto on = [self](
                      void (*handler)(App&, const Entity<ProviderFormView>&, std::source_location),
                      std::source_location where) {
    return std::make_shared<
        std::function<void(const davi::components::ClickEvent&, Window&, App&)>>(
        [self, handler, where](const davi::components::ClickEvent&, Window&, App& a) {
          if (auto live = self.upgrade()) handler(a, *live, where);
        });
  };
  Div actions = div()
                    .flex()
                    .flex_row()
                    .gap(space(t, 8))
                    .child(vantry_ui::components::async_status_icon::AsyncStatusIcon(status));
  Button reset = form_button(
      Button::create().intent(theme::ColorIntent::Muted).variant(vantry_ui::ButtonVariant::Soft),
      "Reset", busy, on(&reset_provider_form, std::source_location::current()));
  Button save = form_button(
      Button::create().intent(theme::ColorIntent::Primary).variant(vantry_ui::ButtonVariant::Solid),
      "Save", busy, on(&save_provider_form, std::source_location::current()));
  Div buttons = std::move(actions).child(std::move(reset)).child(std::move(save));
  Div full_row = std::move(row).child(std::move(buttons));

  Div instruction =
      div()
          .text_size(AbsoluteLength(rems(0.875f)))
          .child(vantry_ui::components::rich_text::RichText("Instruction", p.help_text));
  Div box = vantry_ui::style::theme_bordered_box(div(), t);
  // Must follow theme_bordered_box, whose border widths it replaces for the last form.
  if (is_last) {
    const AbsoluteLength none(px(0));
    box.style().border_widths = {none, none, none, none};
  }
  Div filled_box = std::move(box).child(std::move(instruction)).child(std::move(full_row));

  Div base = vantry_ui::style::theme_flex_column(div(), t);
  base.interactivity.element_id = ElementId::integer(index);
  return davi::element::into_any_element(
      std::move(base).child(div().child(p.name)).child(std::move(filled_box)));
}

// Copies only fields with a recorded edit, so an untouched field leaves the form's value as it
// was, while a field the user emptied is copied as an empty string. Without a provider it does
// nothing.
void save_provider_form(App& app, const Entity<ProviderFormView>& view,
                        std::source_location where) {
  const ProviderFormView& v = view.read(app);
  if (!v.provider) return;
  // Handles and texts are copied out first: `v` refers into the app's state, which the update and
  // the save may change.
  const Entity<ProviderFormRenderer> form = v.form;
  const ProviderEntity provider = *v.provider;
  const std::optional<xstd::SharedString> url = v.url_edit->text;
  const std::optional<xstd::SharedString> key = v.key_edit->text;
  form.update(app, [&](ProviderFormRenderer& f, auto&) {
    if (url) f.api_url = url;
    if (key) f.api_key = key;
  });
  // Runs after the update above, so the form already holds the edits when it is saved.
  form_ops::save(app, provider, form, where);
}

void reset_provider_form(App& app, const Entity<ProviderFormView>& view,
                         std::source_location where) {
  const ProviderFormView& v = view.read(app);
  if (!v.provider) return;
  const Entity<ProviderFormRenderer> form = v.form;
  const ProviderEntity provider = *v.provider;
  // The callback gets the shared edit and the weak field, not a reference to the view, so it stays
  // valid whenever form_ops::reset calls it. The URL edit is not captured and is left alone.
  std::shared_ptr<FieldEdit> key_edit = v.key_edit;
  std::optional<davi::app::WeakEntity<TextInputRenderer>> key_field = v.key_field;
  form_ops::reset(
      app, provider, form,
      [key_edit, key_field](App& a) {
        // Forgotten even when the field is gone, so a later Save does not copy the old key.
        // `primed` stays set, so the next typing still counts as an edit.
        key_edit->text.reset();
        if (!key_field) return;
        if (auto live = key_field->upgrade())
          live->update(a, [](TextInputRenderer& r, auto& cx) { clear_key_field(r, cx); });
      },
      where);
}

}  // namespace vantry_hn::views::settings

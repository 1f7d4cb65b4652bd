/*
 * Builds the General settings tab from select rows and the callbacks that persist what is picked.
 * GeneralSection passes the state entities down to the appearance and theme sections; the trigger
 * texts of their selects are read at render, while the value_select lists are made only on
 * opening. A picked variant or palette name comes back through a callback that may be unset, and
 * save_config then changes the settings record and writes it. The appearance select has no such
 * callback and works on the theme-mode entity alone. In value_select the source location doubles
 * as the element id, so two selects must not share one.
 */
#include "views/settings/general_section.h"

#include <utility>

#include "davi/components/div.h"
#include "headless/components/popover/popover_root.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/button/button.h"
#include "vantry-ui/components/polychromy_select/polychromy_select.h"
#include "vantry-ui/components/select/select.h"
#include "vantry-ui/style/theme_style.h"
#include "windows/theme_selects.h"
#include "xlog/log.h"

namespace vantry_hn::views::settings {

namespace {

using davi::app::App;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::geometry::AbsoluteLength;
using davi::geometry::rems;
using davi::window::ElementId;
using davi::window::Window;
using headless::components::popover::PopoverRootRenderer;
using windows::theme_selects::KitSelectContent;
namespace popover = headless::components::popover::popover_root;

using ListFn = std::function<davi::app::Entity<KitSelectContent>(App&)>;

// The trigger of a fixed-value select: a Soft, Primary button showing the current value in the
// select look of the Theme's variant; a press opens the list.
struct ValueTrigger {
  xstd::SharedString text;
  std::source_location where;
  davi::app::Entity<PopoverRootRenderer> renderer;
  popover::popover_root_like::ContentFn<KitSelectContent> content;

  AnyElement render(Window& window, App& app) && {
    vantry_ui::components::button::button::Button button =
        vantry_ui::components::button::button::Button::with_id(ElementId::code_location(where))
            .variant(vantry_ui::ButtonVariant::Soft)
            .intent(theme::ColorIntent::Primary)
            .child(text);
    // Takes the record out of `button` to restyle it, so every setting of the button has to be
    // made above; `button` is spent afterwards.
    headless::components::button::Button styled =
        vantry_ui::components::select::select_trigger::select_trigger(std::move(button.record),
                                                                      window, app);
    // The open handler sits on mouse-down, so the list opens on the press itself and does not wait
    // for the release that completes a click.
    std::move(styled).with_interactivity([&](davi::components::Interactivity& i) {
      i.mouse_down_listeners.push_back(
          popover::popover_open_handler<KitSelectContent>(renderer, content));
    });
    return std::move(styled).into_any_element();
  }
};

// A select over a list made when it opens; the trigger's element id is `where`.
AnyElement value_select(xstd::SharedString text, ListFn make_list, std::source_location where) {
  // Adapts the one-argument list maker to the popover's content signature: the window is ignored
  // and the list is always present. As the maker runs at opening time, the list reflects the
  // states of that moment, not those of the render that made the trigger.
  auto content = std::make_shared<
      std::function<std::optional<davi::app::Entity<KitSelectContent>>(Window&, App&)>>(
      [make_list = std::move(make_list)](Window&, App& app) {
        return std::optional(make_list(app));
      });
  return davi::element::into_any_element(popover::popover_root::PopoverRoot<KitSelectContent>(
      ElementId::code_location(where),
      [text = std::move(text), where](
          davi::app::Entity<PopoverRootRenderer> renderer,
          popover::popover_root_like::ContentFn<KitSelectContent> content_fn) {
        // The text is copied rather than moved, so the builder can be called again and still have
        // it.
        return std::optional(davi::element::into_any_element(
            ValueTrigger{text, where, std::move(renderer), std::move(content_fn)}));
      },
      std::move(content))
      .anchor(vantry_ui::components::select::list_anchor()));
}

// The default `where` is evaluated at the call, which gives every calling line its own element id.
AnyElement theme_select(App& app, AppThemeSection::VariantFn on_chosen,
                        std::source_location where = std::source_location::current()) {
  return value_select(
      xstd::SharedString::copy_of(windows::theme_selects::theme_select_text(app)),
      [on_chosen = std::move(on_chosen)](App& a) {
        return windows::theme_selects::theme_select_content(
            a, [on_chosen](theme::ThemeVariant v, App& inner) {
              // Two checks for two kinds of unset: a null shared pointer, and a pointer to an
              // empty std::function, which would throw when called.
              if (on_chosen && *on_chosen) (*on_chosen)(v, inner);
            });
      },
      where);
}

// Hands the entity itself to the list, so a choice goes to the shared theme-mode state; nothing is
// written to the settings record here.
AnyElement theme_mode_select(App& app, const ThemeModeEntity& state,
                             std::source_location where = std::source_location::current()) {
  return value_select(
      xstd::SharedString::copy_of(windows::theme_selects::theme_mode_select_text(state.read(app))),
      [state](App& a) { return windows::theme_selects::theme_mode_select_content(a, state); },
      where);
}

// One description-and-control row of a section.
Div setting_row(const theme::Theme& t, xstd::SharedString description, AnyElement control) {
  // The text starts from a zero basis and grows into what the control leaves, but keeps at least
  // 60% of the row. In a row with 500 px inside and a 120 px control, it grows to 380 px, gaps
  // aside; its floor there is 300 px, so a control wider than 200 px no longer fits beside it.
  Div text =
      div()
          .text_size(AbsoluteLength(rems(0.875f)))
          .flex_grow(1)
          .flex_shrink(1)
          .flex_basis(davi::geometry::Length(davi::geometry::DefiniteLength(davi::geometry::px(0))))
          .min_w(davi::geometry::Length(davi::geometry::relative(0.6f)))
          .child(std::move(description));
  Div row = vantry_ui::style::theme_bordered_box(div(), t);
  return std::move(row)
      .flex()
      .flex_row()
      .items_center()
      .justify_between()
      .child(std::move(text))
      .child(std::move(control));
}

// Reserves the exact total first, so the appends need no second allocation: "Choose ", "Vantry HN"
// and "'s theme." make 7 + 9 + 9 = 25 bytes. The result is a copy, so the parts need not outlive
// the call.
xstd::SharedString concat(std::string_view a, std::string_view b, std::string_view c) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size());
  s.append(a).append(b).append(c);
  return xstd::SharedString::copy_of(s);
}

// Saves the record after `change`; the choice stays in memory when the write fails.
void save_config(App& app, const ConfigEntity& config,
                 const std::function<void(app::app_config_state::AppConfigState&)>& change,
                 const std::source_location& where) {
  // The change comes before the save because save() writes the record as it then stands. Both run
  // inside this one update call, which is why `change` may capture its caller's locals by
  // reference.
  config.update(app, [&](app::app_config_state::AppConfigState& c, auto&) {
    change(c);
    xlog::log_if_error(c.save(), where);
  });
}

}  // namespace

// The callback owns a handle to the record and the `where` of its creation, so a failed save is
// logged with the place that asked for the callback, not with a line in here.
AppThemeSection::VariantFn save_theme_variant(ConfigEntity config, std::source_location where) {
  return std::make_shared<const std::function<void(theme::ThemeVariant, App&)>>(
      [config = std::move(config), where](theme::ThemeVariant v, App& app) {
        save_config(
            app, config, [v](auto& c) { c.theme_variant = v; }, where);
      });
}

AppThemeSection::PaletteFn save_polychromy_name(ConfigEntity config, xstd::ThemeMode mode,
                                                std::source_location where) {
  // `mode` is fixed when the callback is made: Dark writes the dark palette name, any other mode
  // the light one. The name arrives as a view, so it is copied into the record, which outlives the
  // call.
  return std::make_shared<const std::function<void(std::string_view, App&)>>(
      [config = std::move(config), mode, where](std::string_view name, App& app) {
        save_config(
            app, config,
            [&](auto& c) {
              (mode == xstd::ThemeMode::Dark ? c.shadow_ui_dark_polychromy_name
                                             : c.shadow_ui_light_polychromy_name) =
                  xstd::SharedString::copy_of(name);
            },
            where);
      });
}

AnyElement AppearanceSection::render(Window&, App& app) && {
  const theme::Theme& t = theme::global_theme(app);
  Div column = vantry_ui::style::theme_flex_column(div(), t);
  return davi::element::into_any_element(
      std::move(column)
          .child(div().child("Appearance"))
          .child(setting_row(
              t,
              concat("Choose whether ", app_name.view(),
                     "'s appearance should be light or dark, or follow your system's settings."),
              theme_mode_select(app, theme_mode_state))));
}

AnyElement AppThemeSection::render(Window&, App& app) && {
  const theme::Theme& t = theme::global_theme(app);
  Div column = vantry_ui::style::theme_flex_column(div(), t);
  Div with_variant = std::move(column)
                         .child(div().child("Theme"))
                         .child(setting_row(t, concat("Choose ", app_name.view(), "'s theme."),
                                            theme_select(app, on_theme_variant_change)));
  // The variant is read from the global theme at each render, so the palette rows come and go with
  // the next render after a change. Other variants stop here with the single row.
  if (t.variant != theme::ThemeVariant::ShadowUI)
    return davi::element::into_any_element(std::move(with_variant));

  namespace ps = vantry_ui::components::polychromy_select;
  // Borrows the theme by reference, which is fine as the rows are built before render returns; the
  // callback is copied into the select, which is used later. `where` is a parameter because a
  // location taken inside the lambda would be the same for both rows.
  const auto palette_row = [&](std::string_view description, xstd::ThemeMode mode,
                               const PaletteFn& callback, std::source_location where) {
    ps::PolychromySelect select(
        mode,
        [callback](App& a, std::string_view name) {
          if (callback && *callback) (*callback)(name, a);
        },
        where);
    // The left padding of 1 rem sets the palette rows in under the variant row they depend on.
    return setting_row(t, xstd::SharedString::copy_of(description),
                       davi::element::into_any_element(std::move(select)))
        .pl(davi::geometry::DefiniteLength(davi::geometry::AbsoluteLength(rems(1))));
  };
  return davi::element::into_any_element(
      std::move(with_variant)
          .child(palette_row("Choose Shadow UI's light theme.", xstd::ThemeMode::Light,
                             on_light_polychromy_change, std::source_location::current()))
          .child(palette_row("Choose Shadow UI's dark theme.", xstd::ThemeMode::Dark,
                             on_dark_polychromy_change, std::source_location::current())));
}

AnyElement GeneralSection::render(Window&, App& app) && {
  const theme::Theme& t = theme::global_theme(app);
  // from_static fits here because the name is a view of a string literal, which lives as long as
  // the program.
  const xstd::SharedString name = xstd::SharedString::from_static(kSettingsAppName);
  vantry_ui::style::SectionedScrollArea area = vantry_ui::style::theme_section_panel(
      vantry_ui::style::sectioned_scroll_area_set_header(vantry_ui::style::SectionedScrollArea(),
                                                         std::nullopt),
      t);
  // The three save callbacks are made anew at each render from the same record entity; the two
  // palette callbacks differ in the mode, and so in the field they write. Swapping their order
  // would save light choices as dark ones, since AppThemeSection takes its members by position.
  Div content =
      div()
          .size_full()
          .flex()
          .flex_col()
          .items_center()
          .child(AppearanceSection{name, theme_mode_state})
          .child(AppThemeSection{name, save_theme_variant(app_config_state),
                                 save_polychromy_name(app_config_state, xstd::ThemeMode::Light),
                                 save_polychromy_name(app_config_state, xstd::ThemeMode::Dark)});
  area.push_child(davi::element::into_any_element(std::move(content)));
  return davi::element::into_any_element(std::move(area));
}

}  // namespace vantry_hn::views::settings

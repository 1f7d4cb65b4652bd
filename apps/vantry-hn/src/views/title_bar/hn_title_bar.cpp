/*
 * Builds the window's title bar, with the sidebar toggle and the title on the left and the story
 * lists and tools on the right. HNTitleBar::render reads the window state, story type and theme
 * mode once and lays everything out from those values. The buttons hold entity handles, and their
 * clicks change the shared state, from which a later render draws the new title and selection.
 * tool_button gives the right-hand buttons one look and click behaviour, and choose_story_type
 * makes the handlers of the six story lists.
 */
#include "views/title_bar/hn_title_bar.h"

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "app/app_globals.h"
#include "app/app_state/xhelper/story_previews.h"
#include "davi/components/div.h"
#include "davi/components/svg.h"
#include "headless/components/tooltip/tooltip.h"
#include "app/app_state/theme_mode_state.h"
#include "theme/theme_global.h"
#include "title-bar/title_bar/title_bar.h"
#include "vantry-ui/components/button/button.h"

namespace vantry_hn::views::title_bar::hn_title_bar {

namespace {

using davi::app::App;
using davi::app::Context;
using davi::app::Entity;
using davi::components::ClickEvent;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::geometry::AbsoluteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::geometry::rems;
using davi::window::Window;
using app::app_state::theme_mode_state::ThemeModeState;
using vantry_ui::components::button::button::Button;

using ClickFn = std::function<void(Window&, App&)>;

// An svg without a size takes no room, so the title bar's icons get one: 1.25 rem square.
davi::components::StatefulElement<davi::components::svg::Svg> title_bar_icon(std::string_view path) {
  davi::components::StatefulElement<davi::components::svg::Svg> element = vantry_ui::icon_element(path);
  davi::components::svg::Svg& svg = element.expect_element();
  svg.style().size = {Length(rems(1.25f)), Length(rems(1.25f))};
  // Keeps the icon at its full width when the bar gets narrow; a flex item may otherwise be
  // squeezed.
  svg.style().flex_shrink = 0.0f;
  return element;
}

// One of the right-hand icon buttons; its element id is the place that asks for it, so each
// caller keeps its own state.
Button tool_button(std::string_view icon, std::string_view tooltip, bool selected, ClickFn on_click,
                   std::source_location where = std::source_location::current()) {
  // The default argument is evaluated where tool_button is called, which is what makes the ids
  // differ. Calls made from a loop would all share one place, and so one id, unless they pass
  // `where` themselves.
  Button button = Button::create(where)
                      .variant(vantry_ui::ButtonVariant::Ghost)
                      .size(vantry_ui::ButtonSize::Size4)
                      .intent(theme::ColorIntent::Muted)
                      .selected(selected)
                      .child(title_bar_icon(icon));
  davi::components::Interactivity& base = vantry_ui::button_base_element(button);
  // The callback owns a copy of the text, because a tooltip is built on a later hover, when the
  // string_view may no longer be valid.
  base.tooltip_source = davi::components::TooltipSource{
      std::make_shared<std::function<std::optional<davi::element::AnyView>(Window&, App&)>>(
          [text = std::string(tooltip)](Window&, App& app) -> std::optional<davi::element::AnyView> {
            return headless::components::tooltip::tooltip_view(xstd::SharedString::copy_of(text), app);
          }),
      false};
  base.click_listeners.push_back(std::make_shared<std::function<void(const ClickEvent&, Window&, App&)>>(
      [on_click = std::move(on_click)](const ClickEvent&, Window& window, App& app) {
        // Keeps the click with the button, so the elements around it, such as the title bar
        // itself, don't act on it too.
        window.stop_propagation();
        on_click(window, app);
      }));
  return button;
}

// Shows `type` at the next frame (the title, the selected button, the sidebar) and reloads it.
ClickFn choose_story_type(const Entity<HNWindowState>& window_state, StoryType type) {
  // Captures the handle and the type by value, so the returned function stays usable after render
  // has ended.
  return [window_state, type](Window&, App& app) {
    // The type changes before the request starts, so the title and selection switch without
    // waiting for the stories. notify tells the observers of this entity that its value changed.
    window_state.read(app).story_type.update(app, [type](StoryType& t, Context<StoryType>& cx) {
      t = type;
      cx.notify();
    });
    // There is no test for the type already shown, so a click on the selected button loads its
    // list again. The type is passed along, which ties the request to this button.
    app::detach_and_log_err(app, app::app_state::xhelper::request_story_previews(type, window_state, app));
  };
}

// Colours the bar from the theme: the ShadowUI variant has its own title bar tokens, and the
// others use steps 2 and 6 of the gray scale for background and border. The height is in pixels,
// so it doesn't follow the root font size as the rem sizes do.
void style_bar(davi::style::StyleRefinement& style, float height, const theme::Theme& theme) {
  style.size.height = Length(px(height));
  style.border_widths.bottom = AbsoluteLength(px(1));
  if (theme.variant == theme::ThemeVariant::ShadowUI) {
    const theme::PolychromyTheme& tokens = theme.active_polychromy();
    style.background = davi::style::Background(tokens.title_bar);
    style.border_color = tokens.title_bar_border;
  } else {
    const color::ColorScale& gray = theme.radix.gray_palette().solid;
    style.background = davi::style::Background(gray.step(2));
    style.border_color = gray.step(6);
  }
  // Applied after the branch, so both kinds of theme get it.
  theme::apply_theme_shadow(style);
}

}  // namespace

// Gives the name shown in the window title. The views point to string literals, so they stay valid
// for the whole run.
std::string_view story_type_name(StoryType type) {
  switch (type) {
    case StoryType::Top: return "Top";
    case StoryType::New: return "New";
    case StoryType::Ask: return "Ask";
    case StoryType::Show: return "Show";
    case StoryType::Jobs: return "Jobs";
    // Shares its branch with the default, so a value outside the enumerators also reads "News" and
    // each path returns a name.
    case StoryType::News:
    default: return "News";
  }
}

AnyElement HNTitleBar::render(Window&, App& app) && {
  const HNWindowState& state = window_state.read(app);
  const StoryType type = state.story_type.read(app);
  // This and the next flag are copies from this render. They decide which buttons look selected,
  // and the refresh handler keeps its copy to know what the button showed when it was clicked.
  const bool auto_refresh = state.is_auto_refresh_enabled;
  const bool conversation = state.is_conversation_open;
  const Entity<ThemeModeState> theme_mode = app_state.read(app).theme_mode_state;
  // Supplies the icon and tooltip of the theme button below. Since those already tell the mode,
  // that button is never drawn as selected.
  const ThemeModeState& mode = theme_mode.read(app);
  const theme::Theme& theme = theme::global_theme(app);

  namespace sidebar = vantry_ui::components::sidebar::sidebar_motion;
  // Built in layers: the plain button is made an icon button, gets its icon, and is then tied by
  // sidebar_toggle to the sidebar's renderer, which it needs to open and close it.
  Button toggle(sidebar::sidebar_toggle(
      sidebar::icon_toggle_button(headless::components::button::Button::create()).child(
          title_bar_icon("tabler-icons/layout-sidebar.svg")),
      sidebar_renderer));

  Div title = div()
                  .whitespace_nowrap()
                  .text_size(rems(1.125f))
                  .font_weight(davi::text_system::FontWeight{davi::text_system::FontWeight::kMedium})
                  .px(rems(1))
                  .child(xstd::SharedString::copy_of("Vantry HN - " + std::string(story_type_name(type))));

  Div left = div()
                 .flex()
                 .flex_row()
                 .items_center()
                 .justify_center()
                 .gap(rems(0.5f))
                 .child(std::move(toggle))
                 .child(std::move(title));

  // Only a short name for the member. The handlers that list it in their captures copy the handle
  // itself, so they don't depend on this HNTitleBar, which is gone after the render.
  const Entity<HNWindowState>& ws = window_state;
  // Made ahead of the row because its margin has to be set before it is moved in. The margin of 1
  // rem and the row's gap of 0.5 rem leave 1.5 rem before the refresh button.
  Button jobs = tool_button("tabler-icons/briefcase.svg", "Jobs", type == StoryType::Jobs,
                            choose_story_type(ws, StoryType::Jobs));
  // Sets the six story lists apart from the four tools.
  jobs.record.style().margin.right = Length(rems(1));

  Div right = div()
                  .flex()
                  .flex_row()
                  .items_center()
                  .justify_center()
                  .gap(rems(0.5f))
                  .child(tool_button("tabler-icons/news.svg", "News", type == StoryType::News,
                                     choose_story_type(ws, StoryType::News)))
                  .child(tool_button("tabler-icons/mood-smile-beam.svg", "Top stories", type == StoryType::Top,
                                     choose_story_type(ws, StoryType::Top)))
                  .child(tool_button("tabler-icons/mood-kid.svg", "New stories", type == StoryType::New,
                                     choose_story_type(ws, StoryType::New)))
                  .child(tool_button("tabler-icons/mood-xd.svg", "Show HN", type == StoryType::Show,
                                     choose_story_type(ws, StoryType::Show)))
                  .child(tool_button("tabler-icons/mood-puzzled.svg", "Ask", type == StoryType::Ask,
                                     choose_story_type(ws, StoryType::Ask)))
                  .child(std::move(jobs))
                  .child(tool_button("tabler-icons/refresh.svg", "Refresh", auto_refresh,
                                     [ws, auto_refresh](Window&, App& app) {
                                       // Flips the value held now instead of writing the negated
                                       // copy, so two clicks before the next render cancel each
                                       // other out.
                                       ws.update(app, [](HNWindowState& s, Context<HNWindowState>&) {
                                         s.is_auto_refresh_enabled = !s.is_auto_refresh_enabled;
                                       });
                                       // Switching on also loads at once, so the reader needn't
                                       // wait for the first automatic refresh. Off when drawn
                                       // means the click turned it on and a request starts; on
                                       // when drawn means it was turned off and nothing is
                                       // requested.
                                       if (!auto_refresh) {
                                         app::detach_and_log_err(
                                             app, app::app_state::xhelper::refresh_story_previews(ws, app));
                                       }
                                     }))
                  .child(tool_button("tabler-icons/ai.svg", "Toggle AI conversation", conversation,
                                     [ws](Window&, App& app) {
                                       // Only flips the flag; the conversation's content isn't
                                       // touched here.
                                       ws.update(app, [](HNWindowState& s, Context<HNWindowState>&) {
                                         s.is_conversation_open = !s.is_conversation_open;
                                       });
                                     }))
                  .child(tool_button(mode.toggle_icon(), mode.toggle_tooltip(), false,
                                     [theme_mode](Window&, App& app) {
                                       ThemeModeState::change_binary_app_theme_mode(app, theme_mode);
                                     }))
                  .child(tool_button("tabler-icons/settings.svg", "Settings", false,
                                     [open = open_settings](Window& window, App& app) {
                                       // The callback is optional: when none was set, the button
                                       // is still drawn and its click does nothing.
                                       if (open) open(window, app);
                                     }));

  ::title_bar::title_bar::TitleBar bar;
  // Styles the bar while it is still a local; the return below moves it away.
  style_bar(bar.style(), state.title_bar_height, theme);
  // The inner row takes the full width, and justify_between pushes the two groups to opposite
  // ends.
  return davi::element::into_any_element(std::move(bar).child(div()
                 .flex()
                 .flex_row()
                 .items_center()
                 .w_full()
                 .justify_between()
                 .pl(rems(1))
                 .pr(rems(1))
                 .child(std::move(left))
                 .child(std::move(right))));
}

}  // namespace vantry_hn::views::title_bar::hn_title_bar

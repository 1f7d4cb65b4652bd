/*
 * Builds the element tree of the story header from the props captured for the frame. story_header
 * lays out a padded body of title block, optional text and action row, then closes it with the
 * separator strip. Nothing is stored here: the buttons act through the renderer entity and the
 * summary context they capture, and the header shows the result when it is next built. Divs and
 * buttons are built by moving them through chained calls, so a moved-from value must not be used
 * again.
 */
#include "windows/hn_window/xrenderer/story_header.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "app/xhelper/xtext.h"
#include "headless/components/tooltip/tooltip.h"
#include "http-client/http.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/button/button.h"
#include "vantry-ui/xinit.h"
#include "windows/hn_window/comment_section/comment_section.h"
#include "windows/hn_window/xrenderer/hatched.h"
#include "windows/hn_window/comment_section/linkified_text.h"
#include "windows/hn_window/story_title.h"

namespace vantry_hn::windows::hn_window::xrenderer {

namespace {

using davi::components::Div;
using davi::components::div;
using davi::geometry::px;
using davi::geometry::rems;
using davi::window::ElementId;
using vantry_ui::components::button::button::Button;
using ClickFn = std::function<void(const davi::components::ClickEvent&, davi::window::Window&, davi::app::App&)>;

// The three action buttons share one tab index, so none of them is put ahead of the others by
// number.
constexpr std::int64_t kActionTabIndex = 10;

// Gives the action buttons their common look and takes over `on_click`. The listener is appended
// to those of the button's base element, so it adds to any already there.
Button action_button(Button button, const char* icon, bool disabled, ClickFn on_click) {
  Button b = std::move(button)
                 .variant(vantry_ui::ButtonVariant::Soft)
                 .radius(vantry_ui::ButtonRadius{theme::RadiusSize::Full, 0})
                 .intent(theme::ColorIntent::Primary)
                 .tab_index(kActionTabIndex)
                 .disabled(disabled)
                 .child(comment_section::button_icon(icon));
  vantry_ui::button_base_element(b).click_listeners.push_back(std::make_shared<ClickFn>(std::move(on_click)));
  return b;
}

// Only the pointer `label` is captured, and the view is made later, when the tooltip is asked for.
// The text must therefore outlive the button; the callers here pass string literals.
void with_tooltip(Button& button, const char* label) {
  button.record.interactivity_mut().tooltip_source = davi::components::TooltipSource{
      std::make_shared<std::function<std::optional<davi::element::AnyView>(davi::window::Window&, davi::app::App&)>>(
          [label](davi::window::Window&, davi::app::App& app) {
            return std::optional<davi::element::AnyView>(headless::components::tooltip::tooltip_view(label, app));
          }),
      false};
}

// Children appear in the order they are added: title, then the site link if there is a url, then
// the meta row.
Div title_block(const StoryHeaderProps& props, davi::app::App& app) {
  Div title = div()
                  .text_size(rems(1.125F))
                  .font_weight({theme::global_theme(app).font_weights[3]})
                  .child(app::xhelper::shown_text(props.title));
  Div block = div().child(std::move(title));
  std::optional<davi::components::StatefulElement<Div>> site;
  if (props.url) {
    // The label is the bare site, or "-" when site_text finds none, while the link target stays
    // the full url. A "-" can thus still be a link, for instance for a url whose host is an IP
    // address.
    auto link = comment_section::link_to(ElementId::name(xstd::SharedString::from_static("Url")),
                                         xstd::SharedString::copy_of(story_title::site_text(props.url->view())),
                                         std::string(props.url->view()), app)
                    .whitespace_nowrap()
                    .overflow_hidden();
    // Works together with the nowrap and hidden overflow set above: the host stays on one line and
    // a long one ends in an ellipsis.
    link.style().text.text_overflow =
        davi::style::TextOverflow{davi::style::TextOverflow::Kind::Truncate, xstd::SharedString::from_static("…")};
    site.emplace(std::move(link));
  }
  const std::string author = comment_section::author_text(props.author);
  const std::string shown_author = app::xhelper::shown_text(author);
  std::optional<std::string> author_page;
  // The page link is made from the author text as it was before shown_text, so changes made for
  // display do not get into it. Without an author the target stays empty, though author_text still
  // supplies the words to show.
  if (props.author) author_page = app::xhelper::user_link(author);
  Div meta = div()
                 .flex()
                 .flex_row()
                 .flex_wrap()
                 .gap(rems(0.25F))
                 .text_size(rems(0.875F))
                 .child(xstd::SharedString::copy_of(fmt::format("{} points", props.points)))
                 .child("by")
                 .child(comment_section::link_to(ElementId::name(xstd::SharedString::from_static("User")),
                                                 xstd::SharedString::copy_of(shown_author), std::move(author_page), app))
                 .child(xstd::SharedString::copy_of(app::xhelper::time_ago_text(props.created_at_i)));
  // The block is moved in either branch, so only `with_site` may be used from here on.
  Div with_site = site ? std::move(block).child(std::move(*site)) : std::move(block);
  return std::move(with_site).child(std::move(meta));
}

// The click handlers run after this function has returned, so they capture the renderer and the
// summary context by value and hold no reference to `props`.
Div action_row(const StoryHeaderProps& props, davi::app::App& app) {
  const theme::Theme& theme = theme::global_theme(app);
  // Only the default is read, not the toggles of single comments: with replies hidden by default
  // the icon stays a plus even if the reader has opened some threads by hand.
  const bool hidden = props.renderer.read(app).replies_hidden_by_default;
  Button toggle_all = action_button(Button::create(), hidden ? "tabler-icons/plus.svg" : "tabler-icons/minus.svg",
                                    props.has_no_comments,
                                    [renderer = props.renderer](const davi::components::ClickEvent&,
                                                                davi::window::Window& window, davi::app::App& a) {
                                      // Stops the click here, so that it does not also reach
                                      // listeners of the elements around the button. The two
                                      // summary buttons do the same.
                                      window.stop_propagation();
                                      toggle_all_comments(a, renderer);
                                    });
  // Unlike its neighbours this button is never disabled: it summarises the story itself, which
  // does not depend on there being comments.
  Button story = action_button(Button::create(), "tabler-icons/message.svg", false,
                               [summary = props.summary](const davi::components::ClickEvent&,
                                                         davi::window::Window& window, davi::app::App& a) {
                                 window.stop_propagation();
                                 app::app_state::xhelper::summarize_story::summarize_story(summary, a);
                               });
  with_tooltip(story, "Summarize story content");
  Button comments = action_button(Button::create(), "tabler-icons/messages.svg", props.has_no_comments,
                                  [summary = props.summary](const davi::components::ClickEvent&,
                                                            davi::window::Window& window, davi::app::App& a) {
                                    window.stop_propagation();
                                    app::app_state::xhelper::summarize_comments::summarize_comments(summary, a);
                                  });
  with_tooltip(comments, "Summarize story comments");
  return div()
      .flex()
      .flex_row()
      .gap(px(theme.space[1]))
      .child(std::move(toggle_all))
      .child(std::move(story))
      .child(std::move(comments));
}

}  // namespace

davi::element::AnyElement story_header(const StoryHeaderProps& props, davi::app::App& app) {
  const theme::Theme& theme = theme::global_theme(app);
  const float space16 = theme.space[3];
  // Padding sits on the body and not on the root, so the separator strip added to the root later
  // spans the full width.
  Div body = div().flex().flex_col().p(px(space16)).gap(px(space16)).child(title_block(props, app));
  // A word or address longer than the header is wide breaks where it must instead of running off.
  body.style().text.overflow_wrap = davi::style::OverflowWrap::WrapBreakWord;
  std::optional<Div> text;
  if (props.text) {
    // `text_code` holds ranges within `text`, so the two must come from the same story and be
    // passed on together.
    text = div().child(comment_section::linkified_text(*props.text, ElementId::name(xstd::SharedString()), app, props.text_code));
  }
  Div with_text = text ? std::move(body).child(std::move(*text)) : std::move(body);
  // The action row is added to the body last, which keeps it below the story text, or directly
  // below the title block when there is no text.
  return davi::element::into_any_element(div()
                                             .w_full()
                                             .h_full()
                                             .flex()
                                             .flex_col()
                                             .child(std::move(with_text).child(action_row(props, app)))
                                             .child(separator_strip(theme)));
}

}  // namespace vantry_hn::windows::hn_window::xrenderer

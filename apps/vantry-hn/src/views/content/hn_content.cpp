/*
 * Builds the content pane and the row that holds it. main_area reads the window state's
 * conversation flag and puts the pane either alone or beside the conversation section.
 * HNContent::render checks the story's load status first, and looks at the tab once the load has
 * succeeded, so a leftover tab choice cannot show a story that is still loading. The user tab goes
 * on to UserSection, which reads its own optional record and falls back to the placeholder. The
 * render methods consume their element, so state that must outlast a frame lives in the entities.
 */
#include "views/content/hn_content.h"

#include <fmt/format.h>

#include <utility>

#include "app/xhelper/xtext.h"
#include "headless/components/scroll_area/scroll_area.h"
#include "theme/theme_global.h"
#include "views/conversation/conversation_section.h"
#include "windows/hn_window/xrenderer/hatched.h"
#include "windows/hn_window/story_section.h"
#include "vantry-ui/xinit.h"
#include "xlog/log.h"

namespace vantry_hn::views::content {

namespace {

constexpr xlog::Target kContentLog{"vantry_hn::views::content::hn_content"};
constexpr xlog::Target kUserLog{"vantry_hn::views::content::user_section"};

using davi::app::App;
using davi::app::AsyncStatus;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::element::into_any_element;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::geometry::rems;
using davi::window::ElementId;
using davi::window::Window;
using windows::hn_window::xrenderer::hatched_fill;
using windows::hn_window::xrenderer::inbox_placeholder;
using windows::hn_window::xrenderer::loading_view;

// A link-looking text that hands `url` to the opener (which keeps to the allow-list); the click
// goes no further than the link.
Div page_link(const char* id, const char* text, std::string url, App& app) {
  // Starts from the kit's link style, so the colours follow the theme in app. The id goes through
  // from_static, which suits the string literals both callers pass.
  Div link = vantry_ui::typography::link(app);
  link.interactivity.element_id = ElementId::name(xstd::SharedString::from_static(id));
  // The url is moved into the handler because the click comes long after this call returns. The
  // handler uses the App handed to it at click time, which shadows the outer parameter, so no
  // reference to the render call's App is kept.
  return std::move(link)
      .on_click([url = std::move(url)](const davi::components::ClickEvent&, Window& window, App& app) {
        vantry_ui::typography::open_link(url, app);
        window.stop_propagation();
      })
      .child(text);
}

}  // namespace

std::string_view content_tab_name(HNContentTab tab) {
  switch (tab) {
    case HNContentTab::Empty:
      return "Empty";
    case HNContentTab::Story:
      return "Story";
    case HNContentTab::User:
      return "User";
  }
  // Reached for a value outside the three enumerators. The switch has no default, so a compiler
  // that checks enum switches can point out a tab added later.
  return "Empty";
}

// Appends the path as given and encodes the name byte by byte. With path "submitted" and name "a
// b&c" the result ends in "/submitted?id=a%20b%26c", where the ampersand stays part of the id. The
// path gets no encoding, so pass a plain literal.
std::string user_page_link(std::string_view path, std::string_view username) {
  std::string out = fmt::format("{}/{}?id=", app::xhelper::kHackerNewsBase, path);
  for (const char c : username) {
    // Plain char may be signed: byte 0xC3 would then be -61 and print as "-3D" instead of "C3".
    // Going through unsigned char keeps the value in 0 to 255.
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                            b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      // Two digits with a leading zero, as percent-encoding requires: a newline becomes %0A, not
      // %A. A multi-byte UTF-8 character gives one escape per byte, so "é" becomes %C3%A9.
      out.append(fmt::format("%{:02X}", b));
    }
  }
  return out;
}

AnyElement HNContent::render(Window&, App& app) && {
  const HNWindowState& state = window_state.read(app);
  const AsyncStatus status = state.story_status.read(app);
  // The level check spares the to_string call in each render while debug logging is off.
  if (xlog::level_enabled(xlog::Level::debug))
    kContentLog.debug("hn_content_async_status={}", davi::app::to_string(status));

  Div root = div().absolute().inset(Length(px(0)));
  switch (status.kind()) {
    case AsyncStatus::Kind::Awaiting:
      return into_any_element(std::move(root).child(loading_view(app)));
    case AsyncStatus::Kind::Succeeded:
      break;
    case AsyncStatus::Kind::Initial:
    case AsyncStatus::Kind::Errored:
      return into_any_element(std::move(root).child(inbox_placeholder(app)));
  }

  // Reached with a succeeded load alone, since the other statuses have returned above. The tab
  // record is therefore missing from the log while a story loads or after it fails.
  const HNContentTab tab = state.content_tab.read(app);
  kContentLog.debug("hn_content_tab={}", content_tab_name(tab));
  switch (tab) {
    case HNContentTab::Story:
      return into_any_element(std::move(root).child(
          windows::hn_window::story_section::StorySection(state.story, app_state.read(app).conversation, window_state,
                                                          app_state)
              .absolute()));
    case HNContentTab::User:
      return into_any_element(std::move(root).child(UserSection(state.user).absolute()));
    // Empty leaves the switch and shares the final return with a value outside the enum, so the
    // pane has something to show in either case.
    case HNContentTab::Empty:
      break;
  }
  return into_any_element(std::move(root).child(inbox_placeholder(app)));
}

// The default argument of `where` is evaluated at the call site, so the id names the line in
// HNContent::render that builds the section and stays the same from frame to frame. Two sections
// built on one line would share an id.
UserSection::UserSection(davi::app::Entity<std::optional<models::hn::user::User>> user, std::source_location where)
    : user_(std::move(user)) {
  base_.interactivity.element_id = ElementId::code_location(where);
}

AnyElement UserSection::render(Window&, App& app) && {
  const std::optional<models::hn::user::User>& user = user_.read(app);
  // The placeholder goes back without base_, so the position and other styles the caller set on
  // the section do not reach it; it fills the pane by its own full size.
  if (!user) return inbox_placeholder(app);
  // Without an about text the view is empty and the "About:" row is still drawn. Otherwise the
  // view points into the record that user_ holds, so it must not be kept beyond this render.
  const std::string_view about = user->about ? user->about->view() : std::string_view();
  kUserLog.debug("about={}", about);

  const theme::Theme& theme = theme::global_theme(app);
  // The URLs take the name as the record holds it, while the heading below shows it through
  // shown_text. Feeding the shown form into user_page_link could ask the site for a different id.
  Div links = div()
                  .flex()
                  .flex_row()
                  .flex_wrap()
                  .text_size(rems(0.875F))
                  .gap(DefiniteLength(rems(0.25F)))
                  .child(page_link("Submissions", "submissions", user_page_link("submitted", user->username.view()), app))
                  .child("|")
                  .child(page_link("Comments", "comments", user_page_link("threads", user->username.view()), app));
  // The two formatted rows are wrapped with copy_of because fmt::format returns a temporary string
  // that is gone after the statement.
  Div page = div()
                 .px(DefiniteLength(rems(2)))
                 .py(DefiniteLength(rems(1)))
                 .child(div()
                            .text_size(rems(1.125F))
                            .font_weight(davi::text_system::FontWeight{theme.font_weights[3]})
                            .child(vantry_hn::app::xhelper::shown_text(user->username)))
                 .child(div().child(xstd::SharedString::copy_of(fmt::format("Karma: {}", user->karma))))
                 .child(div().child(xstd::SharedString::copy_of(fmt::format("About: {}", vantry_hn::app::xhelper::shown_text(about)))))
                 .child(std::move(links))
                 .child(div().w_full().h(Length(rems(0.5F))));
  headless::components::scroll_area::ScrollArea area = headless::components::scroll_area::ScrollArea()
                                                           .h_full()
                                                           .pb(DefiniteLength(rems(1.5F)))
                                                           .bg(hatched_fill(theme, 0.4F))
                                                           .child(std::move(page));
  // Full size whatever position the parent set: the scroll area's height is a share of it.
  Div base = std::move(base_);
  return into_any_element(std::move(base).size_full().child(std::move(area)));
}

Div main_area(const davi::app::Entity<HNWindowState>& window_state, const davi::app::Entity<AppState>& app_state,
              App& app) {
  const theme::Theme& theme = theme::global_theme(app);
  // A zero basis with equal grow factors makes the column and the conversation section share the
  // width evenly, whatever their contents prefer: in 1000 px each gets about 500. Alone, the
  // column grows over the whole row.
  Div column = div()
                   .relative()
                   .h_full()
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(Length(davi::geometry::relative(0.0F)))
                   .border_r(px(1))
                   .border_color(theme.border_color())
                   .child(HNContent{window_state, app_state});
  Div area = div().size_full().flex().flex_row().child(std::move(column));
  // While the flag is off the conversation section is not built at all, rather than built and
  // hidden.
  if (!window_state.read(app).is_conversation_open) return area;
  return std::move(area).child(conversation::ConversationSection(app_state.read(app).conversation)
                                   .flex_grow(1)
                                   .flex_shrink(1)
                                   .flex_basis(Length(davi::geometry::relative(0.0F)))
                                   .h_full());
}

}  // namespace vantry_hn::views::content

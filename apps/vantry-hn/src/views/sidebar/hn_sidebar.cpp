/*
 * Draws the sidebar's story list from elements built anew at each render. HNSidebar::render turns
 * the list status into a loader, a failure pane or a virtualised list. That list calls
 * story_preview_button for the index range it wants to show, which builds one preview_row for each
 * index it can fill. The click handlers run after the render that made them has ended, so they own
 * copies of the window state handle and the story id or author, never a reference to the preview.
 */
#include "views/sidebar/hn_sidebar.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/app_globals.h"
#include "app/app_state/xhelper/request_story.h"
#include "app/app_state/xhelper/story_previews.h"
#include "app/xhelper/xtext.h"
#include "davi/components/div.h"
#include "davi/components/svg.h"
#include "headless/components/async_icon/async_icon.h"
#include "headless/components/button/button.h"
#include "headless/components/uniform_list/uniform_list.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/button/button.h"
#include "vantry-ui/xinit.h"
#include "xlog/log.h"

namespace vantry_hn::views::sidebar::hn_sidebar {

namespace {

constexpr xlog::Target kLog{"vantry_hn::views::sidebar::hn_sidebar"};

using davi::app::App;
using davi::app::AsyncStatus;
using davi::components::ClickEvent;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::geometry::AbsoluteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::geometry::rems;
using davi::window::ElementId;
using davi::window::Window;
using models::hn::story_preview::AlgoliaStoryPreview;
namespace xstate = windows::hn_window::xstate;
using xstate::StoryType;

using ClickFn = std::function<void(const ClickEvent&, Window&, App&)>;

// The row and its comment count both end here, so either click starts the same request. The
// request goes to detach_and_log_err and nothing is returned, so a caller can't tell whether it
// succeeded.
void open_story(const WindowState& window_state, std::int64_t story_id, App& app) {
  app::detach_and_log_err(app, app::app_state::xhelper::request_story::request_story(story_id, window_state, app));
}

AnyElement loader() {
  davi::components::svg::Svg icon = davi::components::svg::svg().with_path("tabler-icons/loader.svg");
  icon.style().size.width = Length(rems(2));
  icon.style().size.height = Length(rems(2));
  // Auto margins on all four sides share out the free room, which centres the icon in the flex
  // column that render builds.
  icon.style().margin = {Length::auto_(), Length::auto_(), Length::auto_(), Length::auto_()};
  return davi::element::into_any_element(headless::components::async_icon::AsyncIcon(std::move(icon)));
}

// The author in the link look; "-" when there is none, and then the click does nothing.
Div author_link(const std::optional<xstd::SharedString>& author, App& app) {
  Div link = vantry_ui::typography::link(app);
  // Each row uses this same name; what differs between rows is the id of the button around it,
  // which contains the story id.
  link.interactivity.element_id = ElementId::name(xstd::SharedString::from_static("User"));
  return std::move(link)
      .child(author ? app::xhelper::shown_text(*author) : xstd::SharedString::from_static("-"))
      .on_click([author](const ClickEvent&, Window& window, App& app) {
        // Stops the click before the author is tested, so a click on "-" doesn't fall through to
        // the row and open the story either.
        window.stop_propagation();
        // The link is built from the author as received, while the label above goes through
        // shown_text.
        if (author) vantry_ui::typography::open_link(app::xhelper::user_link(author->view()), app);
      });
}

// Takes the count and the id as plain values, and the handler copies the window state handle,
// because the reference parameter is gone by the time of a click.
Div comments_link(std::int64_t comment_count, std::int64_t story_id, const WindowState& window_state, App& app) {
  Div link = vantry_ui::typography::link(app);
  link.interactivity.element_id = ElementId::name(xstd::SharedString::from_static("Comments"));
  return std::move(link)
      .child(xstd::SharedString::copy_of(std::to_string(comment_count) + " comments"))
      .on_click([window_state, story_id](const ClickEvent&, Window& window, App& app) {
        window.stop_propagation();
        open_story(window_state, story_id, app);
      });
}

// Builds one row as a button with two children: the points on the left, and a column with the
// title over the author, age and comment count. `last` only decides whether the bottom line is
// drawn.
AnyElement preview_row(const AlgoliaStoryPreview& preview, bool last, const WindowState& window_state,
                       davi::color::Hsla separator, App& app) {
  const theme::Theme& theme = theme::global_theme(app);
  const std::int64_t story_id = preview.id();

  // The id comes from the story, not from its index, so state kept under it follows the story when
  // a refresh changes the order: story 42 is "story_preview_button_42" in any position.
  auto row = headless::components::button::Button::with_id(
      ElementId::name(xstd::SharedString::copy_of("story_preview_button_" + std::to_string(story_id))));
  davi::style::StyleRefinement& style = row.style();
  style.size.width = Length(davi::geometry::relative(1));
  // A uniform list takes its rows to be equally high. The fixed 6 rem keep a wrapped line of
  // details from making one row taller than the rest.
  style.size.height = Length(rems(6));
  style.display = davi::style::Display::Flex;
  style.flex_direction = davi::style::FlexDirection::Row;
  style.align_items = davi::style::AlignItems::Center;
  style.justify_content = davi::style::AlignContent::FlexStart;
  if (!last) {
    style.border_widths.bottom = AbsoluteLength(px(1));
    style.border_color = separator;
  }
  row.interactivity_mut().click_listeners.push_back(std::make_shared<ClickFn>(
      [window_state, story_id](const ClickEvent&, Window&, App& app) { open_story(window_state, story_id, app); }));

  // A minimum width, so titles start at the same place for 5 points and for 500; a count too wide
  // for 6 rem widens the column instead of being cut.
  Div points = div().min_w(rems(6)).text_size(rems(1.5f)).whitespace_nowrap();
  points.style().text.text_align = davi::style::TextAlign::Center;

  // The ellipsis set below needs both settings: without nowrap a long title would go on to a
  // second line instead of being cut.
  Div title = div().overflow_hidden().whitespace_nowrap();
  title.style().text.text_overflow =
      davi::style::TextOverflow{davi::style::TextOverflow::Kind::Truncate, xstd::SharedString::from_static("…")};

  // May wrap in a narrow sidebar. The line height equals the text size, so two lines take 0.75 +
  // 0.25 + 0.75 = 1.75 rem with the gap between them.
  Div meta = div()
                 .flex()
                 .flex_row()
                 .flex_wrap()
                 .text_size(rems(0.75f))
                 .line_height(rems(0.75f))
                 .gap(rems(0.25f))
                 .child("by")
                 .child(author_link(preview.author, app))
                 .child(xstd::SharedString::copy_of(app::xhelper::time_ago_text(preview.created_at_i)))
                 .child(comments_link(preview.num_comments.value_or(0), story_id, window_state, app));

  // Space steps 12 and 8 of the theme's scale.
  Div text = div()
                 .flex()
                 .flex_col()
                 .py(px(theme.space[2]))
                 .pr(px(theme.space[1]))
                 .gap(rems(0.25f))
                 .overflow_hidden()
                 .child(std::move(title).child(app::xhelper::shown_text(preview.title)))
                 .child(std::move(meta));

  // Missing points are shown as 0, like a missing comment count above.
  return std::move(row)
      .child(std::move(points).child(xstd::SharedString::copy_of(std::to_string(preview.points.value_or(0)))))
      .child(std::move(text))
      .into_any_element();
}

// A list that failed with none held to show: why, and a way to ask again.
AnyElement load_failed(const xstd::SharedString& error, const WindowState& window_state) {
  using vantry_ui::components::button::button::Button;
  // Tab index 0 puts the button in the keyboard's tab order, so a retry doesn't need the mouse.
  Button retry = Button::with_id(ElementId::name(xstd::SharedString::from_static("retry_story_previews")))
                     .intent(theme::ColorIntent::Primary)
                     .variant(vantry_ui::ButtonVariant::Solid)
                     .tab_index(0);
  vantry_ui::button_base_element(retry).click_listeners.push_back(
      std::make_shared<ClickFn>([window_state](const ClickEvent&, Window&, App& app) {
        app::detach_and_log_err(app, app::app_state::xhelper::refresh_story_previews(window_state, app));
      }));
  Div detail = div().text_size(rems(0.75f)).child(error);
  detail.style().text.text_align = davi::style::TextAlign::Center;
  Div pane = div()
                 .flex()
                 .flex_col()
                 .items_center()
                 .gap(rems(0.75f))
                 .p(rems(1))
                 .child("The stories could not be loaded.")
                 .child(std::move(detail))
                 .child(vantry_ui::button_label(std::move(retry), "Retry"));
  pane.style().margin = {Length::auto_(), Length::auto_(), Length::auto_(), Length::auto_()};
  return davi::element::into_any_element(std::move(pane));
}

}  // namespace

// Called by the list with a half-open range. It gives back exactly one element per index, so
// element k always stands for index first + k.
std::vector<AnyElement> story_preview_button(std::size_t first, std::size_t end, const PreviewList& previews,
                                             const WindowState& window_state, davi::color::Hsla separator, App& app) {
  std::vector<AnyElement> rows;
  // The indexes are unsigned: with first 5 and end 3 a plain subtraction would wrap to a huge
  // number and the reserve would fail. The test gives 0, and the loop then doesn't run.
  rows.reserve(end > first ? end - first : 0);
  for (std::size_t ix = first; ix < end; ++ix) {
    // Fills the place instead of ending the loop, to keep the count right. With 10 previews the
    // range 8 to 12 gives two rows and two empty elements.
    if (ix >= previews.size()) {
      rows.push_back(davi::element::into_any_element(davi::element::Empty{}));
      continue;
    }
    // "Last" means last of the whole list, not of the range: with 10 previews and the range 0 to
    // 5, all five rows keep their line.
    rows.push_back(preview_row(previews[ix].read(app), ix + 1 == previews.size(), window_state, separator, app));
  }
  return rows;
}

AnyElement HNSidebar::render(Window&, App& app) && {
  const xstate::HNWindowState& state = window_state.read(app);
  const AsyncStatus status = state.list_status.read(app);
  kLog.debug("async_status={}", davi::app::to_string(status));

  const theme::Theme& theme = theme::global_theme(app);
  Div root = div().flex().flex_col().border_r(px(1)).border_color(theme.border_color()).size_full();
  theme.apply_sidebar_colors(root.style());

  const StoryType type = state.story_type.read(app);
  // A list of its own, not a reference, because it is moved into the row callback below, which
  // outlives this call.
  PreviewList previews = state.previews_of(type).read(app);
  switch (status.kind()) {
    case AsyncStatus::Kind::Awaiting:
      // The loader takes the whole pane while a load runs, even when previews of this type are
      // already held.
      return davi::element::into_any_element(std::move(root).child(loader()));
    case AsyncStatus::Kind::Errored:
      // A failed refresh keeps the list it had; only a list never loaded shows the failure.
      if (previews.empty()) return davi::element::into_any_element(std::move(root).child(load_failed(status.error(), window_state)));
      [[fallthrough]];
    case AsyncStatus::Kind::Succeeded: {
      kLog.debug("story_type={}", static_cast<int>(type));
      kLog.debug("story_count={}", previews.size());
      // Taken before the list is moved. The order in which arguments are evaluated isn't fixed, so
      // a size() call beside the moving capture could see an emptied list.
      const std::size_t count = previews.size();
      auto list = headless::components::uniform_list::uniform_list(
                      ElementId::name(xstd::SharedString::from_static("story_previews")), count,
                      [previews = std::move(previews), window_state = window_state, separator = theme.border_color()](
                          std::size_t first, std::size_t end, Window&, App& app) {
                        return story_preview_button(first, end, previews, window_state, separator, app);
                      })
                      .size_full()
                      .overflow_y_scroll();
      return davi::element::into_any_element(std::move(root).child(std::move(list)));
    }
    // Before the first load only the root is drawn, with its border and colours but no content.
    case AsyncStatus::Kind::Initial:
    default:
      return davi::element::into_any_element(std::move(root));
  }
}

}  // namespace vantry_hn::views::sidebar::hn_sidebar

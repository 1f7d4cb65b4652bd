/*
 * Builds the list row of one comment: author and age, the text with its links, and a toggle when
 * there are replies. The row holds no state of its own. The caller says whether the replies are
 * visible, and a click on the toggle reports the comment's id to the renderer, which keeps that
 * choice. The small helpers for author, link and icon stand outside the unnamed namespace, so
 * other sources can share them.
 */
#include "views/story/comment_section.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/xhelper/xtext.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/button/button.h"
#include "vantry-ui/xinit.h"
#include "views/story/hatched.h"
#include "views/story/linkified_text.h"

namespace vantry_hn::windows::hn_window::comment_section {

namespace {

using davi::components::Div;
using davi::components::div;
using davi::geometry::px;
using davi::geometry::rems;
using davi::window::ElementId;
using vantry_ui::components::button::button::Button;

constexpr float kIndentRemsPerLevel = 2.0F;

}  // namespace

// Returns a string of its own, so the result doesn't depend on how long the author it was read
// from lives.
std::string author_text(const std::optional<xstd::SharedString>& author) {
  return author ? std::string(author->view()) : std::string("-");
}

// Gives text the link look and a click. With no url the click is still stopped here but opens
// nothing, so it never reaches an element around the link.
davi::components::StatefulElement<Div> link_to(ElementId id, xstd::SharedString text, std::optional<std::string> url,
                                                davi::app::App& app) {
  Div link = vantry_ui::typography::link(app).child(std::move(text));
  return std::move(link).id(std::move(id)).on_click(
      [url = std::move(url)](const davi::components::ClickEvent&, davi::window::Window& window, davi::app::App& a) {
        window.stop_propagation();
        if (url) vantry_ui::typography::open_link(*url, a);
      });
}

// Sets one length for both sides, 1 rem, so the icon stays square and grows with the root font
// size.
davi::components::StatefulElement<davi::components::svg::Svg> button_icon(std::string_view asset_path) {
  davi::components::StatefulElement<davi::components::svg::Svg> icon = vantry_ui::icon_element(asset_path);
  const davi::geometry::Length side{davi::geometry::AbsoluteLength(rems(1))};
  icon.expect_element().style().size = {side, side};
  return icon;
}

davi::element::AnyElement comment_row(const models::hn::story::Comment& comment,
                                      const davi::app::Entity<xrenderer::StorySectionRenderer>& renderer,
                                      bool replies_visible, davi::app::App& app) {
  const theme::Theme& theme = theme::global_theme(app);
  const float space16 = theme.space[3];
  // The author link, the text and the toggle all use this number in their ids; the name put before
  // it keeps them apart within the row.
  const auto id = static_cast<std::uint64_t>(comment.id);
  const std::string author = author_text(comment.author);

  Div meta = div().flex().flex_row().gap(rems(0.25F)).text_size(rems(0.875F)).text_color(theme.muted_scale().step(8));
  Div meta_row = std::move(meta)
                     .child("by")
                     .child(link_to(ElementId::named_integer(xstd::SharedString::from_static("User"), id),
                                    xstd::SharedString::copy_of(author), app::xhelper::user_link(author), app))
                     .child(xstd::SharedString::copy_of(app::xhelper::time_ago_text(comment.created_at_i)));

  Div text_block = div();
  text_block.style().text.text_overflow =
      davi::style::TextOverflow{davi::style::TextOverflow::Kind::Truncate, xstd::SharedString::from_static("…")};
  Div text = std::move(text_block)
                 .child(linkified_text(comment.text, ElementId::named_integer(xstd::SharedString::from_static("Comment"), id),
                                       app));

  Div body = div().flex().flex_col().gap(px(space16)).p(px(space16)).child(std::move(meta_row)).child(std::move(text));
  std::optional<Div> toggle_row;
  // A comment without replies gets no toggle row at all, so no empty strip is left under its text.
  if (comment.comment_count > 0) {
    // The word goes only into the element id; the button itself shows just the icon. The id
    // therefore changes with each toggle, and the open and closed buttons don't share element
    // state.
    const char* name = replies_visible ? "Close" : "Open";
    const char* icon = replies_visible ? "tabler-icons/minus.svg" : "tabler-icons/plus.svg";
    Button toggle = Button::with_id(ElementId::named_integer(xstd::SharedString::from_static(name), id))
                        .variant(vantry_ui::ButtonVariant::Soft)
                        .radius(vantry_ui::ButtonRadius{theme::RadiusSize::Full, 0})
                        .child(button_icon(icon));
    // Captures the renderer handle and the id by value. The comment reference holds only for this
    // call, while the click comes later.
    vantry_ui::button_base_element(toggle).click_listeners.push_back(
        std::make_shared<std::function<void(const davi::components::ClickEvent&, davi::window::Window&, davi::app::App&)>>(
            [renderer, comment_id = comment.id](const davi::components::ClickEvent&, davi::window::Window& window,
                                                davi::app::App& a) {
              window.stop_propagation();
              xrenderer::toggle_comment(a, renderer, comment_id);
            }));
    toggle_row = div().flex().flex_row().child(std::move(toggle));
  }
  Div full_body = toggle_row ? std::move(body).child(std::move(*toggle_row)) : std::move(body);

  // Top-level comments have level 1 and no indent; level 3 gives 2.0 * 2 = 4 rem. The max keeps a
  // level of 0 from giving a negative padding.
  const float indent = kIndentRemsPerLevel * static_cast<float>(std::max<std::int64_t>(comment.level - 1, 0));
  return davi::element::into_any_element(
      div().w_full().h_full().pl(rems(indent)).child(std::move(full_body)).child(xrenderer::separator_strip(theme)));
}

}  // namespace vantry_hn::windows::hn_window::comment_section

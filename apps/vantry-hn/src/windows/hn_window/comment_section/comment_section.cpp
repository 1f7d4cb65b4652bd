/*
 * Builds one comment's row and cuts a huge comment text into pieces that appear over several
 * frames. comment_row puts together the author line, the text and, for a comment with replies, the
 * toggle. Its text comes from comment_text, which hands a short text straight to linkified_text
 * and sends a long one through text_pieces and next_cut first. The pieces and the count shown so
 * far live in the renderer's shown_pieces map, keyed by comment id, so they survive the row being
 * rebuilt. While pieces are still missing, a next-frame callback raises the count and refreshes
 * the window, which builds the row again.
 */
#include "windows/hn_window/comment_section/comment_section.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/xhelper/xtext.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/button/button.h"
#include "vantry-ui/xinit.h"
#include "windows/hn_window/xrenderer/hatched.h"
#include "windows/hn_window/comment_section/linkified_text.h"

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

// Only a missing author becomes "-"; one that is present but empty stays empty.
std::string author_text(const std::optional<xstd::SharedString>& author) {
  return author ? std::string(author->view()) : std::string("-");
}

davi::components::StatefulElement<Div> link_to(ElementId id, xstd::SharedString text, std::optional<std::string> url,
                                                davi::app::App& app) {
  Div link = vantry_ui::typography::link(app).child(std::move(text));
  return std::move(link).id(std::move(id)).on_click(
      [url = std::move(url)](const davi::components::ClickEvent&, davi::window::Window& window, davi::app::App& a) {
        // Stopped before the url is checked, so a link without one still swallows the click.
        window.stop_propagation();
        if (url) vantry_ui::typography::open_link(*url, a);
      });
}

davi::components::StatefulElement<davi::components::svg::Svg> button_icon(std::string_view asset_path) {
  davi::components::StatefulElement<davi::components::svg::Svg> icon = vantry_ui::icon_element(asset_path);
  const davi::geometry::Length side{davi::geometry::AbsoluteLength(rems(1))};
  icon.expect_element().style().size = {side, side};
  return icon;
}

namespace {

// A binary search finds the last block starting at or before `at`, so `code` must be sorted and
// free of overlaps. Both comparisons are strict, since a cut on a block's edge splits nothing: for
// a block from 100 to 200, offset 101 is inside, 100 and 200 are not.
bool inside_code(std::span<const TextRange> code, std::size_t at) {
  const auto it = std::upper_bound(code.begin(), code.end(), at, [](std::size_t a, const TextRange& r) { return a < r.start; });
  return it != code.begin() && at < std::prev(it)->end && at > std::prev(it)->start;
}

// In UTF-8 the bytes 10xxxxxx continue a character, so a cut before one would split it. The end of
// the text counts as a boundary and is never read.
bool on_char_boundary(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The cut of the piece starting at `start`: where the next piece starts, and where this one ends.
std::pair<std::size_t, std::size_t> next_cut(std::string_view text, std::span<const TextRange> code, std::size_t start) {
  // text_pieces calls this only while more than kPieceBytes remain, so limit lies inside the text.
  // From start 0, cuts are sought from 8192 down to just above 4096.
  const std::size_t limit = start + kPieceBytes;
  const std::size_t floor = start + kPieceBytes / 2;  // no tiny pieces
  const std::string_view window = text.substr(0, limit);
  // A line feed is dropped at the cut: the next piece starts on a new line anyway.
  for (std::string_view mark : {"\n\n", "\n"}) {
    // Searching backwards gives the longest piece. At a blank line the piece ends before the first
    // feed and the next one opens with the second, which keeps the empty line visible.
    for (std::size_t at = window.rfind(mark); at != std::string_view::npos && at > floor; at = window.rfind(mark, at - 1)) {
      if (!inside_code(code, at)) return {at + 1, at};
      if (at == 0) break;
    }
  }
  // Unlike a line feed, the space is kept and opens the next piece. Cutting here also keeps an
  // address whole, as it holds no spaces.
  for (std::size_t at = window.rfind(' '); at != std::string_view::npos && at > floor; at = window.rfind(' ', at - 1)) {
    if (!inside_code(code, at)) return {at, at};
  }
  std::size_t at = limit;
  while (at > floor && (!on_char_boundary(text, at) || inside_code(code, at))) --at;
  if (at > floor) return {at, at};
  // A code block without a place to cut: cut it at a line feed, else at a character.
  const std::size_t feed = window.rfind('\n');
  // The floor no longer applies and the feed may lie inside the block; feed > start keeps the
  // piece from being empty.
  if (feed != std::string_view::npos && feed > start) return {feed + 1, feed};
  // Stopping at start + 1 guarantees that the next piece begins further on, without which the loop
  // in text_pieces would not end.
  at = limit;
  while (at > start + 1 && !on_char_boundary(text, at)) --at;
  return {at, at};
}

}  // namespace

std::vector<TextRange> text_pieces(std::string_view text, std::span<const TextRange> code) {
  if (text.size() <= kPiecewiseFrom) return {{0, text.size()}};
  std::vector<TextRange> pieces;
  std::size_t start = 0;
  // For 20000 ASCII bytes without feeds, spaces or code, the cuts fall at 8192 and 16384, and the
  // last 3616 bytes form the third piece.
  while (text.size() - start > kPieceBytes) {
    const auto [next, end] = next_cut(text, code, start);
    pieces.push_back({start, end});
    start = next;
  }
  pieces.push_back({start, text.size()});
  return pieces;
}

namespace {

// The code blocks within `piece`, relative to its start.
std::vector<TextRange> code_in(std::span<const TextRange> code, TextRange piece) {
  std::vector<TextRange> out;
  for (const TextRange& c : code) {
    // Clips the block to the piece: code 8000 to 9000 in a piece from 8192 to 16000 becomes 0 to
    // 808. A block outside the piece gives start >= end and is dropped.
    const std::size_t start = std::max(c.start, piece.start), end = std::min(c.end, piece.end);
    if (start < end) out.push_back({start - piece.start, end - piece.start});
  }
  return out;
}

using ShownMap = std::unordered_map<std::int64_t, xrenderer::StorySectionRenderer::ShownPieces>;

davi::element::AnyElement comment_text(const models::hn::story::Comment& comment, const std::shared_ptr<ShownMap>& shown,
                                       davi::window::Window& window, davi::app::App& app) {
  const ElementId id = ElementId::named_integer(xstd::SharedString::from_static("Comment"), static_cast<std::uint64_t>(comment.id));
  const std::string_view text = comment.text.view();
  if (text.size() <= kPiecewiseFrom) return linkified_text(comment.text, id, app, comment.code);
  auto& progress = (*shown)[comment.id];
  // Compares address and length instead of bytes, so an unchanged text costs no scan or new cut on
  // each build. The count is not reset when the text changes, only clamped below.
  if (progress.source.view().data() != text.data() || progress.source.size() != text.size()) {
    progress.source = comment.text;
    progress.texts.clear();
    progress.code.clear();
    for (const TextRange& piece : text_pieces(text, comment.code)) {
      progress.texts.push_back(xstd::SharedString::copy_of(text.substr(piece.start, piece.end - piece.start)));
      progress.code.push_back(code_in(comment.code, piece));
    }
  }
  const std::size_t total = progress.texts.size();
  // The first build shows two pieces; a text of five goes 2, 4, 5 as the callback below raises the
  // count.
  progress.count = std::min(total, std::max(progress.count, kPiecesPerFrame));
  const std::size_t count = progress.count;
  Div column = div();
  for (std::size_t k = 0; k < count; ++k) {
    column.push_child(linkified_text(progress.texts[k],
                                     ElementId::named_child(id, xstd::SharedString::copy_of("piece " + std::to_string(k))),
                                     app, progress.code[k]));
  }
  // The flag allows one pending callback per comment, so building the row twice before the next
  // frame does not advance it twice.
  if (count < total && !progress.advance_queued) {
    progress.advance_queued = true;
    // The callback holds the shared map and looks the entry up again by id, so it depends on no
    // reference from this build. Its total may be outdated by then, but the next build clamps the
    // count to the current pieces.
    window.on_next_frame([shown, id = comment.id, total](davi::window::Window& w, davi::app::App&) {
      auto& p = (*shown)[id];
      p.count = std::min(total, p.count + kPiecesPerFrame);
      p.advance_queued = false;
      w.refresh();
    });
  }
  return davi::element::into_any_element(std::move(column));
}

}  // namespace

davi::element::AnyElement comment_row(const models::hn::story::Comment& comment,
                                      const davi::app::Entity<xrenderer::StorySectionRenderer>& renderer,
                                      bool replies_visible, davi::window::Window& window, davi::app::App& app) {
  const theme::Theme& theme = theme::global_theme(app);
  const float space16 = theme.space[3];
  const auto id = static_cast<std::uint64_t>(comment.id);
  const std::string author = author_text(comment.author);
  // Only the label uses the shown form; the link is built from the author text itself.
  const std::string shown_author = app::xhelper::shown_text(author);

  Div meta = div().flex().flex_row().gap(rems(0.25F)).text_size(rems(0.875F)).text_color(theme.muted_scale().step(8));
  Div meta_row = std::move(meta)
                     .child("by")
                     .child(link_to(ElementId::named_integer(xstd::SharedString::from_static("User"), id),
                                    xstd::SharedString::copy_of(shown_author), app::xhelper::user_link(author), app))
                     .child(xstd::SharedString::copy_of(app::xhelper::time_ago_text(comment.created_at_i)));

  Div text_block = div();
  text_block.style().text.text_overflow =
      davi::style::TextOverflow{davi::style::TextOverflow::Kind::Truncate, xstd::SharedString::from_static("…")};
  // A word or address wider than the row breaks where it must instead of being cut.
  text_block.style().text.overflow_wrap = davi::style::OverflowWrap::WrapBreakWord;
  Div text = std::move(text_block).child(comment_text(comment, renderer.read(app).shown_pieces, window, app));

  Div body = div().flex().flex_col().gap(px(space16)).p(px(space16)).child(std::move(meta_row)).child(std::move(text));
  std::optional<Div> toggle_row;
  if (comment.comment_count > 0) {
    const char* name = replies_visible ? "Close" : "Open";
    const char* icon = replies_visible ? "tabler-icons/minus.svg" : "tabler-icons/plus.svg";
    Button toggle = Button::with_id(ElementId::named_integer(xstd::SharedString::from_static(name), id))
                        .variant(vantry_ui::ButtonVariant::Soft)
                        .radius(vantry_ui::ButtonRadius{theme::RadiusSize::Full, 0})
                        .child(button_icon(icon));
    // The listener captures the comment's id, not the reference, which need not outlive this
    // build. It changes the renderer's state only; the icon follows when the row is next built
    // with a new replies_visible.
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

  // Level 1 gets no indent and level 3 gets 4 rem; the clamp keeps level 0 or below from giving a
  // negative padding.
  const float indent = kIndentRemsPerLevel * static_cast<float>(std::max<std::int64_t>(comment.level - 1, 0));
  return davi::element::into_any_element(
      div().w_full().h_full().pl(rems(indent)).child(std::move(full_body)).child(xrenderer::separator_strip(theme)));
}

}  // namespace vantry_hn::windows::hn_window::comment_section

// RichTextElement: phases, selection geometry, pointer listeners, copy commands and autoscroll.
#include "headless/components/rich_text/xelement.h"

#include <algorithm>
#include <string>

#include "davi/app/open_file.h"
#include "davi/platform/clipboard.h"
#include "davi/platform/platform.h"
#include "davi/text_form.h"
#include "davi/window/window.h"
#include "headless/actions.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace headless::components::rich_text {

using davi::app::App;
using davi::app::Entity;
using davi::geometry::Bounds;
using davi::geometry::px;
using davi::window::AnyInputEvent;
using davi::window::DispatchPhase;
using davi::window::Window;

namespace {

// Draws rich text, keeps its mouse selection, opens links and copies to the clipboard. Layout
// builds the element tree and a RichTextLayout; prepaint uses that to refresh the selection's
// carets and rows, and paint registers the copy actions and mouse listeners with their own copies
// of it. The listeners change the selection state, pending link and autoscroll index held by the
// renderer, and the next prepaint picks those up. Selections are stored as rich text indices and
// mapped back to the source when text is needed.
inline constexpr xlog::Target kLog{"headless::components::rich_text::xelement"};
using RendererCx = davi::app::Context<RichTextRenderer>;

bool debug_on() { return xlog::level_enabled(xlog::Level::debug); }

// [Source slices] Both ends clamped to the text and moved down to character boundaries.
std::size_t char_floor(std::string_view text, std::size_t ix) {
  // After the clamp, an index equal to the size is a valid end and is not inspected as a byte.
  ix = std::min(ix, text.size());
  while (ix > 0 && ix < text.size() && (static_cast<unsigned char>(text[ix]) & 0xC0) == 0x80) --ix;
  // In UTF-8, bytes of the form 10xxxxxx continue a character. An index of 1 inside a two-byte
  // character at 0 therefore moves down to 0.
  return ix;
}
std::string slice(std::string_view text, std::size_t a, std::size_t b) {
  a = char_floor(text, a);
  b = char_floor(text, b);
  // The lengths are unsigned, so a reversed range would wrap in the subtraction below; it yields
  // an empty string instead.
  if (b < a) return {};
  return std::string(text.substr(a, b - a));
}

// Tabs and punctuation do not separate words, so a double click takes a trailing comma along.
bool is_word_separator(char c) { return c == ' ' || c == '\n'; }

// Without any span there is no caret, and the end gets a zero position and height while keeping
// its index.
TextSelectionIx selection_ix(const RichTextLayout& layout, std::size_t r) {
  const std::optional<CaretPosition> caret = layout.position_for_rich_text_utf8_ix(r);
  return caret ? TextSelectionIx{r, caret->position, caret->line_height} : TextSelectionIx{r, {}, 0};
}

// [Click counts] The selection a press of `click_count` clicks at rich text index r makes.
std::pair<std::size_t, std::size_t> selection_for_click(const RichTextLayout& layout, std::string_view text,
                                                        std::size_t r, std::size_t click_count) {
  if (click_count == 2) {
    // The scan runs over the source text, so the index is mapped there first and clamped to keep
    // the byte accesses in bounds.
    const std::size_t t = std::min(layout.text_utf8_ix(r, false), text.size());
    // Without a separator before the press the word begins at rich text index 0.
    std::size_t s = 0;
    // In "ab cd ef" as a single run from 0, a press at 4 walks back to the space at 2 and starts
    // at 3, then forward to the space at 5, selecting 3..5. A press on the space at 2 selects the
    // word before it, 0..2.
    for (std::size_t i = t; i > 0; --i)
      if (is_word_separator(text[i - 1])) {
        // The start is mapped without end bias and the end with it, so where an edge falls in
        // markup between runs the selection shrinks towards the word.
        s = layout.rich_text_utf8_ix(i, false);
        break;
      }
    std::size_t e = layout.rich_text_utf8_ix(text.size(), true);
    for (std::size_t i = t; i < text.size(); ++i)
      if (is_word_separator(text[i])) {
        e = layout.rich_text_utf8_ix(i, true);
        break;
      }
    if (debug_on()) kLog.debug("word_range={}..{}", s, e);
    return {s, e};
  }
  if (click_count == 3) {
    for (const RichTextMarkupItem& item : layout.rich_text_markups()) {
      const auto* tag = std::get_if<::rich_text::RichTextTag>(&item);
      const auto* cell = tag ? std::get_if<::rich_text::TableCellTag>(tag) : nullptr;
      // A table cell takes precedence over the source line, which could span several cells. The
      // end is exclusive, so an index on the border belongs to the next cell.
      if (cell && cell->rich_text_range.start.rich_text_utf8_ix <= r && r < cell->rich_text_range.end.rich_text_utf8_ix) {
        if (debug_on())
          kLog.debug("table_cell_utf8_range={}..{} row_ix={} column_ix={}", cell->rich_text_range.start.utf8_ix,
                     cell->rich_text_range.end.utf8_ix, cell->row_ix, cell->column_ix);
        return {cell->rich_text_range.start.rich_text_utf8_ix, cell->rich_text_range.end.rich_text_utf8_ix};
      }
    }
    const std::size_t t = std::min(layout.text_utf8_ix(r, false), text.size());
    // Looks strictly before t, so a press on a newline selects the line it ends. At 0 the
    // subtraction would wrap, hence the separate case.
    const std::size_t before = t == 0 ? std::string_view::npos : text.rfind('\n', t - 1);
    // In "ab\ncd" with t at 4, the newline at 2 gives a start of 3, and no newline follows, so the
    // end is the text size, 5.
    const std::size_t s = before == std::string_view::npos ? 0 : layout.rich_text_utf8_ix(before + 1, false);
    const std::size_t after = text.find('\n', t);
    const std::size_t e = layout.rich_text_utf8_ix(after == std::string_view::npos ? text.size() : after, true);
    if (debug_on()) kLog.debug("line_range={}..{}", s, e);
    return {s, e};
  }
  // One click, or more than three, gives an empty selection at the press, which a drag then
  // extends.
  return {r, r};
}

void write_clipboard(App& app, std::string text) {
  // Without a platform the text is dropped silently.
  if (app.platform()) app.platform()->write_to_clipboard(davi::platform::ClipboardItem::text(std::move(text)));
}

bool same_link(const SpanLink& a, const SpanLink& b) {
  // The range is compared as well as the url, so two links to the same target in different places
  // stay distinct.
  return a.url == b.url && a.utf8_range.start == b.utf8_range.start && a.utf8_range.end == b.utf8_range.end;
}

// The listeners hold copies of the layout and hitbox of the paint that registered them, and they
// work together through the renderer: a press sets the pending link or starts selecting, moves
// extend the selection, and the release finishes either.
void register_mouse_listeners(const Entity<RichTextRenderer>& renderer, const RichTextLayout& layout,
                              davi::window::HitboxId hitbox, bool link_hovered, Window& window) {
  window.on_mouse_event([renderer, layout, hitbox](const AnyInputEvent& e, DispatchPhase phase, Window& w, App& app) {
    const auto* down = e.get<davi::platform::MouseDownEvent>();
    if (down == nullptr) return;
    // Rich text has no context menu: a press of any button selects, takes a link and focuses.
    const bool hovered = w.is_hitbox_hovered(hitbox);
    if (debug_on())
      kLog.debug("hitbox.is_hovered={} mouse_down_event.position={} mouse_down_event.click_count={}", hovered,
                 davi::debug_string(down->position), down->click_count);
    // A press outside is dealt with in the capture phase alone, so the selection is cleared once
    // per press.
    if (!hovered && phase == DispatchPhase::Bubble) return;
    renderer.update(app, [&](RichTextRenderer& r, RendererCx& cx) {
      if (hovered) {
        if (phase == DispatchPhase::Bubble) {
          // A link wins over selecting: the press just remembers it, and the release decides
          // whether it opens. This also works when the text is not selectable.
          if (std::optional<SpanLink> link = layout.span_link_for_position(down->position)) {
            r.pending_link = std::move(link);
          } else if (!r.is_selectable()) {
            return;
          } else {
            // The view passed to selection_for_click may point into a temporary string, which
            // lives until the end of that full expression. Storing the view for later use would
            // leave it dangling.
            const std::size_t at = layout.rich_text_utf8_ix_for_position(down->position);
            const auto [s, e] = selection_for_click(layout, r.text.value_or(xstd::SharedString()).view(), at,
                                                    down->click_count);
            const SharedTextSelectionState& state = r.text_selection.get();
            text::text_selection::set_selection_range(state,
                                                      TextSelectionRange{selection_ix(layout, s), selection_ix(layout, e)});
            text::text_selection::set_selection_reversed(state, false);
            // This flag is what makes the move listener extend the selection and the capture phase
            // of a release end it.
            text::text_selection::set_mouse_selecting(state, true);
          }
          // Reached after a link press as well as after a selection.
          w.focus(r.focus_handle.get(), app);
        }
        w.prevent_default();
      } else {
        text::text_selection::clear_selection(r.text_selection.get());
        r.pending_link.reset();
      }
      cx.notify();
    });
  });

  window.on_mouse_event(
      [renderer, layout, hitbox, link_hovered](const AnyInputEvent& e, DispatchPhase phase, Window& w, App& app) {
        const auto* move = e.get<davi::platform::MouseMoveEvent>();
        if (move == nullptr || phase != DispatchPhase::Bubble) return;
        renderer.update(app, [&](RichTextRenderer& r, RendererCx& cx) {
          const SharedTextSelectionState& selection = r.text_selection.get();
          // The borrow is a temporary of this condition and ends with it, before extend_selection
          // works on the same state.
          if (selection->borrow()->is_mouse_selecting) {
            if (!r.is_selectable()) return;
            // Hover is not checked here, so a drag that leaves the text keeps extending the
            // selection.
            const std::size_t at = layout.rich_text_utf8_ix_for_position(move->position);
            text::text_selection::extend_selection(selection, selection_ix(layout, at));
            // The next prepaint takes this index and asks for the caret to be scrolled into view.
            r.autoscroll_utf8_ix = at;
            cx.notify();
            return;
          }
          const bool hovered = w.is_hitbox_hovered(hitbox);
          const bool over_link = hovered && layout.span_link_for_position(move->position).has_value();
          if (debug_on()) kLog.debug("is_link_hovered={} is_pending={}", over_link, r.pending_link.has_value());
          // link_hovered is the value paint used for the cursor. Notifying only when it differs
          // avoids a notification for each mouse move.
          if (over_link != link_hovered) cx.notify();
        });
      });

  window.on_mouse_event([renderer, layout](const AnyInputEvent& e, DispatchPhase phase, Window& w, App& app) {
    const auto* up = e.get<davi::platform::MouseUpEvent>();
    if (up == nullptr) return;
    // Selecting ends in the capture phase, with no hover test, so a release outside the text also
    // stops the drag.
    if (phase == DispatchPhase::Capture) {
      renderer.update(app, [&](RichTextRenderer& r, RendererCx& cx) {
        const SharedTextSelectionState& selection = r.text_selection.get();
        if (selection->borrow()->is_mouse_selecting && r.is_selectable()) {
          text::text_selection::set_mouse_selecting(selection, false);
          cx.notify();
        }
      });
      return;
    }
    // The target and handler are carried out of the update, so the handler does not run nested
    // inside an update of the renderer.
    std::optional<xstd::SharedString> open;
    LinkClickHandler on_click;
    renderer.update(app, [&](RichTextRenderer& r, RendererCx&) {
      // Whatever the release hits, the press it ends is over: a later release must not open
      // a link pressed before.
      const std::optional<SpanLink> pending = std::exchange(r.pending_link, std::nullopt);
      if (!pending) return;
      const std::optional<SpanLink> under = layout.span_link_for_position(up->position);
      // Press and release must be on the same link; dragging off it before the release cancels the
      // click.
      if (under && same_link(*under, *pending)) {
        open = pending->url;
        on_click = r.on_link_click;
      }
    });
    if (!open) return;
    // A handler replaces the default opening; it does not run in addition to it.
    if (on_click) {
      on_click(*open, w, app);
    } else {
      davi::app::open_file(open->view(), app);
    }
  });
}

}  // namespace

// [Copy]

std::string copy_rich_text(const RichTextLayout& layout, std::string_view text, std::size_t start, std::size_t end) {
  // The start leans forward and the end backward, so markup between runs stays out at either edge.
  const std::size_t a = layout.text_utf8_ix(start, false);
  const std::size_t b = layout.text_utf8_ix(end, true);
  if (debug_on()) kLog.debug("start_utf8_ix={} end_utf8_ix={}", a, b);
  const auto& runs = layout.text_rich_text_ranges();
  std::string out;
  if (runs.empty()) return out;
  std::size_t first = 0;
  // Picks the last run that starts at or before a, or the first run if there is none.
  for (std::size_t i = 0; i < runs.size(); ++i)
    if (runs[i].start.utf8_ix <= a) first = i;
  for (std::size_t i = first; i < runs.size(); ++i) {
    // Cuts each run to the selection. For "ab **cd**" with runs at 0..3 and 5..7 and everything
    // selected, this takes "ab " and "cd", leaving the asterisks out, and joins them with a
    // newline.
    const std::size_t lo = std::max(runs[i].start.utf8_ix, a), hi = std::min(runs[i].end.utf8_ix, b);
    // A run that starts after b makes hi smaller than lo, and the runs after it start later still.
    if (hi < lo) break;
    if (!out.empty()) out += '\n';
    out += slice(text, lo, hi);
  }
  return out;
}

namespace {

// The range of pairs an item carries as its own, if any.
std::optional<RichTextRange> covering_range(const RichTextMarkupItem& item) {
  using namespace ::rich_text;
  if (const auto* t = std::get_if<Text>(&item)) return t->rich_text_range;
  // Every span alternative has the member, so one generic visitor covers them.
  if (const auto* span = std::get_if<RichTextSpan>(&item))
    return std::visit([](const auto& s) { return s.rich_text_range; }, *span);
  if (const auto* tag = std::get_if<RichTextTag>(&item)) {
    if (const auto* h = std::get_if<HeadingTag>(tag)) return h->rich_text_range;
    if (const auto* p = std::get_if<ParagraphTag>(tag)) return p->rich_text_range;
    if (const auto* q = std::get_if<BlockquoteTag>(tag)) return q->rich_text_range;
    // For a code block this is the range of its text.
    if (const auto* c = std::get_if<CodeBlockTag>(tag)) return c->text_rich_text_range;
    if (const auto* l = std::get_if<ListTag>(tag)) return l->rich_text_range;
  }
  // Other items, table cells among them, have no range here and are passed over by the searches in
  // copy_markup_source.
  return std::nullopt;
}

const RichTextRange& text_range(const RichTextMarkupItem& item) {
  // The item must hold a Text; std::get throws otherwise, so callers test with is_text first.
  return std::get<::rich_text::Text>(item).rich_text_range;
}
bool is_text(const RichTextMarkupItem& item) { return std::holds_alternative<::rich_text::Text>(item); }

}  // namespace

// Returns source text and widens the selection over surrounding markup where an edge coincides
// with the edge of a text run. An edge in the middle of a run is taken as it is. If no item
// qualifies, the plain mapped range is copied.
std::string copy_markup_source(const RichTextLayout& layout, std::string_view text, std::size_t start,
                               std::size_t end) {
  // The two ends may come in either order.
  const std::size_t lo = std::min(start, end), hi = std::max(start, end);
  const auto& items = layout.rich_text_markups();
  std::optional<std::size_t> s_ix, e_ix;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!is_text(items[i])) continue;
    // The first match is kept for each edge. An edge without a match lies inside a run.
    if (!s_ix && text_range(items[i]).start.rich_text_utf8_ix == lo) s_ix = i;
    if (!e_ix && text_range(items[i]).end.rich_text_utf8_ix == hi) e_ix = i;
  }
  if (debug_on())
    kLog.debug("start_rich_text_utf8_ix={} end_rich_text_utf8_ix={} start_text_markup_ix={} end_text_markup_ix={}", lo,
               hi, s_ix ? std::to_string(*s_ix) : "None", e_ix ? std::to_string(*e_ix) : "None");
  const auto plain = [&] {
    // The unclamped indices may lie past the text; slice clamps them.
    return slice(text, layout.text_utf8_ix_unclamped(lo), layout.text_utf8_ix_unclamped(hi));
  };
  const auto previous_text = [&](std::size_t ix) {
    // Gives the nearest text item before ix, or 0 if there is none, so the item at the result need
    // not be a text. The searches start there to see the markup opened between two texts.
    for (std::size_t i = ix; i > 0; --i)
      if (is_text(items[i - 1])) return i - 1;
    return std::size_t{0};
  };
  if (!s_ix && !e_ix) return plain();
  if (!s_ix) {
    const RichTextRange& e = text_range(items[*e_ix]);
    const std::size_t a = layout.text_utf8_ix_unclamped(lo);
    // The selection starts inside the very run it ends with, so there is no opening markup to take
    // along.
    if (a > e.start.utf8_ix) return slice(text, a, e.end.utf8_ix);
    for (std::size_t i = previous_text(*e_ix); i < *e_ix; ++i) {
      const auto r = covering_range(items[i]);
      // For "ab **cd**" selected from the "b", a is 1 and the end run is 5..7. An item with range
      // 3..9 starts between them, so the copy is 1..9, "b **cd**", with its closing asterisks.
      if (r && a <= r->start.utf8_ix && r->start.utf8_ix <= e.end.utf8_ix)
        return slice(text, a, std::max(r->end.utf8_ix, e.end.utf8_ix));
    }
    return plain();
  }
  if (!e_ix) {
    const RichTextRange& s = text_range(items[*s_ix]);
    const std::size_t b = layout.text_utf8_ix_unclamped(hi);
    for (std::size_t i = previous_text(*s_ix); i < *s_ix; ++i) {
      const auto r = covering_range(items[i]);
      // The item must also end within the selection. For "**ab** cd" selected up to the "c", b is
      // 8 and an item at 0..6 fits, giving "**ab** c". If it ended after b, its opening mark would
      // be copied without the closing one.
      if (r && s.end.utf8_ix <= r->end.utf8_ix && r->end.utf8_ix <= b)
        return slice(text, std::min(r->start.utf8_ix, s.end.utf8_ix), b);
    }
    return plain();
  }
  const RichTextRange& s = text_range(items[*s_ix]);
  const RichTextRange& e = text_range(items[*e_ix]);
  std::size_t next = items.empty() ? 0 : items.size() - 1;
  for (std::size_t i = *e_ix + 1; i < items.size(); ++i)
    if (is_text(items[i])) {
      next = i;
      break;
    }
  // n is where the following text begins, or the end of the source if no text follows. It limits
  // how far a covering item may reach.
  const std::size_t n = is_text(items[next]) && next > *e_ix ? text_range(items[next]).start.utf8_ix : text.size();
  if (debug_on())
    kLog.debug("previous_text_markup_ix={} next_text_markup_ix={} end_text_utf8_ix={} next_text_utf8_ix={}",
               previous_text(*s_ix), next, e.end.utf8_ix, n);
  // In "**ab** cd" with "ab" selected, s is 2..4 and n is 6. A paragraph at 0..9 ends after n and
  // is rejected, as it holds text that was not selected; an item at 0..6 fits and "**ab**" is
  // copied. The first item that fits wins.
  for (std::size_t i = previous_text(*s_ix); i < *e_ix; ++i) {
    const auto r = covering_range(items[i]);
    if (r && s.start.utf8_ix <= r->end.utf8_ix && r->end.utf8_ix <= n)
      return slice(text, std::min(r->start.utf8_ix, s.start.utf8_ix), std::max(r->end.utf8_ix, e.end.utf8_ix));
  }
  if (debug_on()) kLog.debug("no covering markup");
  return plain();
}

// [Phases]

std::pair<davi::xlayout::LayoutId, RichTextElement::RequestLayoutState> RichTextElement::request_layout(
    const std::optional<davi::window::UniqueElementId>&, Window& window, App& app) {
  // r refers to data read from app, so what is needed is copied out before build_ gets app to work
  // with.
  const RichTextRenderer& r = renderer_.read(app);
  const xstd::SharedString text = r.text.value_or(xstd::SharedString());
  const std::shared_ptr<const std::vector<RichTextMarkupItem>> items = r.rich_text_markups;
  SharedTextSelectionState selection = r.text_selection.get();
  BuiltRichText built = build_(text, items, window, app);
  RequestLayoutState state{std::move(built.root),
                           davi::element::into_any_element(text::text_selection::TextSelection(std::move(selection))),
                           RichTextLayout(items, std::move(built.span_layouts), std::move(built.span_links)),
                           std::move(built.element_width)};
  // Both children are laid out after the move into state, since the same elements must go on to
  // prepaint and paint.
  const davi::xlayout::LayoutId children[] = {state.root.request_layout(window, app),
                                              state.highlight.request_layout(window, app)};
  return {window.request_layout(davi::style::Style{}, children, app), std::move(state)};
}

RichTextElement::PrepaintState RichTextElement::prepaint(const std::optional<davi::window::UniqueElementId>&,
                                                         Bounds<Pixels> bounds, RequestLayoutState& state,
                                                         Window& window, App& app) {
  davi::window::Hitbox hitbox = window.insert_hitbox(bounds, davi::window::HitboxBehavior::Normal);
  // A negative stored width is replaced without asking for another frame.
  if (state.element_width && *state.element_width != bounds.size.width.value) {
    // Blocks measured at another width were drawn at their old height: measure them again.
    if (*state.element_width >= 0) window.request_animation_frame();
    *state.element_width = bounds.size.width.value;
  }
  window.set_focus_handle(renderer_.read(app).focus_handle.get());
  // Both children are prepainted before the selection geometry is queried from the layout below.
  state.root.prepaint(window, app);
  state.highlight.prepaint(window, app);
  const RichTextLayout& layout = state.layout;
  renderer_.update(app, [&](RichTextRenderer& r, RendererCx&) {
    {
      auto selection = r.text_selection.get()->borrow_mut();
      if (selection->range) {
        TextSelectionRange& range = *selection->range;
        // Stored positions date from an earlier layout, so both carets are computed again from
        // their indices, which stay valid when lines wrap differently. Without a caret the old
        // values remain.
        for (TextSelectionIx* end : {&range.start, &range.end})
          if (const auto caret = layout.position_for_rich_text_utf8_ix(end->utf8_ix)) {
            end->position = caret->position;
            end->height = caret->line_height;
          }
        selection->lines.clear();
        // Uses the carets refreshed above, so it must come after that loop. SelectionLine takes
        // width and height first, unlike PositionedSegment.
        for (const PositionedSegment& row : layout.positioned_segments(range.start.utf8_ix, range.end.utf8_ix,
                                                                       range.start.position, range.end.position,
                                                                       range.end.height))
          selection->lines.push_back(SelectionLine{row.width, row.height, row.x, row.y});
      } else {
        // Drops rows left from a selection that has since been cleared.
        selection->lines.clear();
      }
    }
    // Autoscroll: one pixel either side of the caret, three lines above and below it.
    if (const std::optional<std::size_t> ix = std::exchange(r.autoscroll_utf8_ix, std::nullopt)) {
      // The index was taken out by the exchange, so each request scrolls at most once.
      if (const auto caret = layout.position_for_rich_text_utf8_ix(*ix)) {
        const float h = caret->line_height;
        // A caret at 50, 100 with a line height of 20 gives an area 2 wide from x 49, and 120 high
        // from y 40 to y 160.
        window.request_autoscroll({{px(caret->position.x.value - 1), px(caret->position.y.value - 3 * h)},
                                   {px(2), px(6 * h)}});
      }
    }
  });
  return hitbox;
}

// Registers the key context, copy actions and mouse listeners, then draws the text and the
// highlight over it.
void RichTextElement::paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>,
                            RequestLayoutState& state, PrepaintState& hitbox, Window& window, App& app) {
  static const davi::keymap::KeyContext kContext = davi::keymap::KeyContext::parse("RichText");
  window.set_key_context(kContext);
  // Copies the markup source. A selection without a text is treated as a broken invariant and is
  // fatal, whereas CopyRichText below falls back to an empty string.
  window.on_action<headless::rich_text::Copy>(
      [renderer = renderer_, layout = state.layout](const auto&, DispatchPhase phase, Window&, App& app) {
        if (phase != DispatchPhase::Bubble) return;
        const RichTextRenderer& r = renderer.read(app);
        const auto range = text::text_selection::selection_range(r.text_selection.get());
        if (!range) return;
        if (!r.text) xstd::fatal("Defaultable option value must be present");
        write_clipboard(app, copy_markup_source(layout, r.text->view(), range->first, range->second));
      });
  // Copies the rendered text without markup, one line per run.
  window.on_action<headless::rich_text::CopyRichText>(
      [renderer = renderer_, layout = state.layout](const auto&, DispatchPhase phase, Window&, App& app) {
        if (phase != DispatchPhase::Bubble) return;
        const RichTextRenderer& r = renderer.read(app);
        const auto range = text::text_selection::selection_range(r.text_selection.get());
        if (!range) return;
        const xstd::SharedString text = r.text.value_or(xstd::SharedString());
        write_clipboard(app, copy_rich_text(layout, text.view(), range->first, range->second));
      });

  const RichTextRenderer& r = renderer_.read(app);
  const bool selecting = r.text_selection.get()->borrow()->is_mouse_selecting;
  // A drag across a link does not count as hovering, so the pointing hand stays away while
  // selecting.
  const bool link_hovered = window.is_hitbox_hovered(hitbox.id) && !selecting &&
                            state.layout.span_link_for_position(window.mouse_position()).has_value();
  if (debug_on()) kLog.debug("is_link_hovered={}", link_hovered);
  if (link_hovered) window.set_cursor_style(davi::style::CursorStyle::PointingHand, hitbox.id);
  // Passes on the hover result used for the cursor, so the move listener can tell when it has
  // changed.
  register_mouse_listeners(renderer_, state.layout, hitbox.id, link_hovered, window);

  state.root.paint(window, app);
  state.highlight.paint(window, app);
}

}  // namespace headless::components::rich_text

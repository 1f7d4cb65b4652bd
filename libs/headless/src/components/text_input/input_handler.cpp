/*
 * Answers a platform input method's queries about a text input and applies its edits to the
 * renderer entity. The methods here go through with_renderer, which enters the window and the
 * entity, runs a callback and hands back its result, or an empty one when the callback could not
 * run. Ranges arrive and leave in UTF-16 units, while the rope, marks and selection count UTF-8
 * bytes. During composition replace_and_mark_text_in_range inserts provisional text and marks it,
 * so that the next call without a range replaces it; replace_text_in_range commits and drops the
 * mark.
 */
#include "headless/components/text_input/input_handler.h"

#include <string>
#include <utility>

#include "davi/text_form.h"
#include "davi/window/window.h"
#include "headless/components/text_input/xhelper.h"
#include "headless/components/text_input/xtext.h"
#include "text/text_cursor/text_cursor_like.h"
#include "text/text_selection/text_selection_like.h"
#include "xlog/log.h"
#include "xstd/string_utf.h"

namespace headless::components::text_input::xrenderer::input_handler {

using davi::app::App;
using davi::window::Window;
using RendererCx = davi::app::Context<TextInputRenderer>;

namespace {
inline constexpr xlog::Target kLog{"headless::components::text_input::xrenderer::input_handler"};

// Changes the type alone: the numbers stay UTF-16 units until the renderer converts them against
// its rope.
xstd::OffsetRange to_offsets(Utf16Range range) { return {range.start, range.end}; }
Utf16Range to_platform(xstd::OffsetRange range) { return {range.start, range.end}; }
std::optional<xstd::OffsetRange> to_offsets(std::optional<Utf16Range> range) {
  if (!range) return std::nullopt;
  return to_offsets(*range);
}
}

// Called by the platform outside any update, or by the window core from inside one (a key
// sequence replayed when its timer runs out): then the App lent up the stack is used as it is,
// and its own update flushes the effects.
template <typename F>
auto TextInputHandler::with_renderer(F&& f) {
  using R = std::invoke_result_t<F, TextInputRenderer&, Window&, RendererCx&>;
  // An optional cannot hold void, so a void callback reports through a bool. When the callback
  // itself returns an optional, the outer level tells whether it ran and the inner one is its
  // answer; callers flatten the two with value_or.
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> out;
  auto run = [&](Window& window, App& app) {
    renderer_.update(app, [&](TextInputRenderer& r, RendererCx& cx) {
      if constexpr (std::is_void_v<R>) {
        f(r, window, cx);
        out = true;
      } else {
        out = f(r, window, cx);
      }
    });
  };
  std::shared_ptr<davi::app::AppCell> cell = cx_.cell().lock();
  if (!cell) return out;
  // The trial borrow is a temporary that ends with the condition, so it is no longer held when
  // update_window runs.
  if (cell->app.try_borrow_mut().has_value()) {
    (void)cx_.update_window(window_, run);
  } else {
    (void)cell->raw->update_window(window_, run);
  }
  return out;
}

std::optional<davi::platform::SelectedTextRange> TextInputHandler::selected_text_range() {
  return with_renderer([](TextInputRenderer& r, Window&, RendererCx&) -> std::optional<davi::platform::SelectedTextRange> {
           const std::optional<xstd::OffsetRange> range = r.selection_range();
           if (!range) return std::nullopt;
           // With the text "éa", where é takes two bytes but one UTF-16 unit, the byte selection
           // 2..3 goes out as 1..2.
           return davi::platform::SelectedTextRange{to_platform(r.range_to_utf16(*range)), false};
         })
      .value_or(std::nullopt);
}

std::optional<Utf16Range> TextInputHandler::marked_text_range() {
  return with_renderer([](TextInputRenderer& r, Window&, RendererCx&) -> std::optional<Utf16Range> {
           if (!r.marked_range) return std::nullopt;
           return to_platform(r.range_to_utf16(*r.marked_range));
         })
      .value_or(std::nullopt);
}

std::optional<davi::platform::TextForRange> TextInputHandler::text_for_range(Utf16Range range) {
  return with_renderer([&](TextInputRenderer& r, Window&, RendererCx&) -> std::optional<davi::platform::TextForRange> {
           xstd::OffsetRange adjusted;
           std::string text = r.text_for_range(to_offsets(range), &adjusted);
           // The input method gets the mask in place of the real text, while the adjusted range
           // still counts the real text.
           if (r.props.get().masked) text = xhelper::masked_text(text);
           return davi::platform::TextForRange{std::move(text), to_platform(adjusted)};
         })
      .value_or(std::nullopt);
}

void TextInputHandler::replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) {
  with_renderer([&](TextInputRenderer& r, Window& window, RendererCx& cx) {
    r.replace_text_in_range(to_offsets(range), text, window, cx);
  });
}

void TextInputHandler::replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view new_text,
                                                      std::optional<Utf16Range> selected) {
  with_renderer([&](TextInputRenderer& r, Window& window, RendererCx& cx) {
    kLog.debug("replace_and_mark_text_in_range");
    const TextInputProps& props = r.props.get();
    if (props.read_only) return;
    const xstd::OffsetRange edit = r.range_for_edit(to_offsets(range));
    const std::size_t s = edit.start;
    std::string candidate(r.text().view());
    candidate.replace(edit.start, edit.end - edit.start, new_text);
    // The callback judges the whole text as it would become; a refusal leaves text, mark,
    // selection and history as they were.
    if (props.accept_text && !(**props.accept_text)(candidate)) return;
    // Has to come before the rope changes, since record_edit reads the replaced text from it.
    r.record_edit(edit, new_text);
    r.rope.get().replace(edit.start, edit.end, new_text);
    if (!new_text.empty()) {
      const std::size_t e = s + new_text.size();
      r.marked_range = xstd::OffsetRange{s, e};
      xstd::OffsetRange selection{e, e};
      if (selected) {
        // The selected range lies in the composed text: the input method's caret inside it.
        const xstd::OffsetRange bytes = xstd::rope_utf16_range_to_utf8(new_text, selected->start, selected->end);
        // Converted against new_text and then shifted by the edit's start: with s = 2 and new_text
        // "éa", a selection of 1..2 becomes bytes 2..3 and then 4..5.
        selection = {s + bytes.start, s + bytes.end};
      }
      ::text::text_selection::set_selection(r.text_selection, selection.start, selection.end);
      if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("utf8_range={}..{}", selection.start, selection.end);
    } else {
      ::text::text_selection::clear_selection(r.text_selection);
      // The empty mark holds the place: a next call without a range edits at s and not at the
      // caret.
      r.marked_range = xstd::OffsetRange{s, s};
    }
    r.layout_lines(window);
    r.run_input_callbacks(window);
    ::text::text_cursor::restart_cursor_blink(r.text_cursor, cx.entity_id(), cx.app());
    cx.notify();
  });
}

void TextInputHandler::unmark_text() {
  with_renderer([](TextInputRenderer& r, Window&, RendererCx&) { r.marked_range.reset(); });
}

std::optional<davi::geometry::Bounds<davi::geometry::Pixels>> TextInputHandler::bounds_for_range(Utf16Range range) {
  // Window coordinates of the range, so the input method places its candidate window by it.
  return with_renderer([&](TextInputRenderer& r, Window&, RendererCx&)
                           -> std::optional<davi::geometry::Bounds<davi::geometry::Pixels>> {
           const xstd::OffsetRange bytes = r.range_from_utf16(to_offsets(range));
           const std::optional<TextPosition> start = text_position(r, bytes.start, false);
           const std::optional<TextPosition> end = text_position(r, bytes.end, false);
           if (!start || !end) return std::nullopt;
           const davi::geometry::Point<davi::geometry::Pixels> origin = text_origin(r);
           if (xlog::level_enabled(xlog::Level::debug))
             kLog.debug("start_origin=({}, {}) end_origin=({}, {})", start->x, start->y, end->x, end->y + end->height);
           using davi::geometry::px;
           // On a range that wraps, the end may lie left of the start: from (80, 0) to (10, 20)
           // with height 20 the width is held at 0 and the height is 20 + 20 - 0 = 40.
           return davi::geometry::Bounds<davi::geometry::Pixels>{
               {origin.x + px(start->x), origin.y + px(start->y)},
               {px(std::max(end->x - start->x, 0.0f)), px(end->y + end->height - start->y)}};
         })
      .value_or(std::nullopt);
}

std::optional<std::size_t> TextInputHandler::character_index_for_point(
    davi::geometry::Point<davi::geometry::Pixels> point) {
  kLog.debug("character_index_for_point");
  return with_renderer([&](TextInputRenderer& r, Window&, RendererCx&) -> std::optional<std::size_t> {
           const std::size_t ix = index_for_window_point(r, point).first;
           return r.offset_to_utf16(ix);
         })
      .value_or(std::nullopt);
}

}  // namespace headless::components::text_input::xrenderer::input_handler

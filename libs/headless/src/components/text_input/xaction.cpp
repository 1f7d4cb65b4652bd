/*
 * Binds the text field's key actions and mouse events to its renderer state. Key actions pass
 * through on, which logs the action and leases the renderer for one call; movement, selection and
 * deletion are built on it and differ in what they do with the offset or range a small function
 * computes. A left press places the caret or selects, and marks a mouse selection as running. The
 * window listener from register_drag_move extends the selection while that mark is set, and the
 * release clears it. Offsets are UTF-8 byte positions in the rope until an edit converts them to
 * UTF-16.
 */
#include "headless/components/text_input/xaction.h"

#include <optional>
#include <string>

#include "davi/platform/platform.h"
#include "davi/text_form.h"
#include "davi/window/window.h"
#include "headless/actions.h"
#include "headless/components/text_input/xtext.h"
#include "text/text_cursor/text_cursor_like.h"
#include "text/text_selection/text_selection_like.h"
#include "xlog/log.h"
#include "xstd/string_utf.h"

namespace headless::components::text_input::xaction {

using davi::app::App;
using davi::app::Entity;
using davi::components::Div;
using davi::window::Window;
using xrenderer::Bias;
using xrenderer::TextInputRenderer;
using RendererCx = davi::app::Context<TextInputRenderer>;
namespace ti = headless::text_input;
namespace sel = ::text::text_selection;

namespace {

inline constexpr xlog::Target kMovementLog{
    "headless::components::text_input::xaction::text_input_movement_actions"};
inline constexpr xlog::Target kSelectionLog{
    "headless::components::text_input::xaction::text_input_selection_actions"};
inline constexpr xlog::Target kEditLog{"headless::components::text_input::xaction::text_input_edit_actions"};
inline constexpr xlog::Target kFunctionLog{
    "headless::components::text_input::xaction::text_input_function_actions"};
inline constexpr xlog::Target kMouseLog{"headless::components::text_input::xaction::text_input_mouse_actions"};
// The target string sits under xelement although the drag listener lives here, so look for its
// messages under that name.
inline constexpr xlog::Target kDragLog{
    "headless::components::text_input::xelement::paint_mouse_callbacks"};

void restart_blink(TextInputRenderer& r, RendererCx& cx) {
  ::text::text_cursor::restart_cursor_blink(r.text_cursor, cx.entity_id(), cx.app());
}

// Byte offset into the rope, in the same unit as text_len: a caret after "é" stands at 2, not 1.
std::size_t cursor(const TextInputRenderer& r) { return r.cursor_offset(); }
std::size_t text_len(const TextInputRenderer& r) { return r.rope.get().byte_len(); }

// The frame of every handler: the action's log line and one lease of the renderer.
// Builders mutate the div in place (they return it by reference, never to be assigned back).
template <typename A, typename F>
void on(Div& div, const Entity<TextInputRenderer>& renderer, const xlog::Target& log, const char* name, F f) {
  (void)std::move(div).template on_action<A>(
      [renderer, &log, name, f = std::move(f)](const A&, Window& window, App& app) mutable {
        // The log target is captured by reference and the name as a bare pointer, while the
        // handler outlives this registration. Both must therefore have static lifetime, as the
        // constants above and string literals do.
        log.debug("{}", name);
        renderer.update(app, [&](TextInputRenderer& r, RendererCx& cx) { f(r, window, cx); });
      });
}

// Movement: with a selection the target is one of its ends; move_to collapses it there.
template <typename A>
void movement(Div& div, const Entity<TextInputRenderer>& renderer, const char* name, bool to_start,
             std::size_t (*target)(TextInputRenderer&)) {
  // The target is a plain function pointer, so the lambdas passed in cannot capture anything and
  // must read all they need from the renderer.
  on<A>(div, renderer, kMovementLog, name, [to_start, target](TextInputRenderer& r, Window&, RendererCx& cx) {
    restart_blink(r, cx);
    // An existing selection wins over the target, which is then not even computed: with 4..9
    // selected, "start word" goes to 4 and "end word" to 9, wherever the neighbouring words lie.
    if (const auto range = sel::selection_range(r.text_selection)) {
      r.move_to(to_start ? range->first : range->second, cx);
    } else {
      r.move_to(target(r), cx);
    }
    cx.notify();
  });
}

template <typename A>
void selection(Div& div, const Entity<TextInputRenderer>& renderer, const char* name,
              std::size_t (*target)(TextInputRenderer&)) {
  on<A>(div, renderer, kSelectionLog, name, [target](TextInputRenderer& r, Window&, RendererCx& cx) {
    restart_blink(r, cx);
    // Only the moving end changes, so repeated select actions grow or shrink one selection. The
    // target is computed from the cursor as it stands before the call.
    r.select_to(target(r));
    // select_to is given no context, so the redraw has to be requested here.
    cx.notify();
  });
}

// Deleting: the marked range, else the selection, else `range` of the cursor.
template <typename A>
void deletion(Div& div, const Entity<TextInputRenderer>& renderer, const char* name,
             std::pair<std::size_t, std::size_t> (*range)(TextInputRenderer&)) {
  on<A>(div, renderer, kEditLog, name, [range](TextInputRenderer& r, Window& window, RendererCx& cx) {
    if (sel::has_selection(r.text_selection)) {
      // No range is passed, which leaves the choice of what to replace to the renderer's own
      // state.
      r.replace_text_in_range(std::nullopt, "", window, cx);
    } else {
      const auto [start, end] = range(r);
      // The range function yields byte offsets but replace_text_in_range takes UTF-16 ones.
      // Backspace at the end of "éa" gives bytes 2..3, which become units 1..2; passing the bytes
      // unconverted would hit the wrong text after any non-ASCII character.
      r.replace_text_in_range(r.range_to_utf16({start, end}), "", window, cx);
    }
  });
}

// Copy and Cut: the selected text as one plain-text entry. A masked input's text stays in it.
bool copy_selection(TextInputRenderer& r, App& app) {
  // The result tells Cut whether there is something to delete, not whether the clipboard was
  // written.
  const auto range = sel::selection_range(r.text_selection);
  if (!range) return false;
  // Returns true without touching the clipboard, so Cut on a masked input still removes the
  // selected text while Copy has no effect.
  if (r.props.get().masked) return true;
  const std::string text = r.rope.get().text(range->first, range->second);
  app.platform()->write_to_clipboard(davi::platform::ClipboardItem::text(text));
  return true;
}

void on_mouse_down(TextInputRenderer& r, const davi::platform::MouseDownEvent& e, RendererCx& cx) {
  kMouseLog.debug("on_mouse_down");
  // The text on screen is then the placeholder, so a hit test against it would give an offset that
  // means nothing in the rope. The caret goes to 0, and the early return also leaves the mouse
  // selection mark unset, so no drag starts.
  if (r.show_placeholder()) {
    r.move_to(0, cx);
    cx.notify();
    return;
  }
  const auto [ix, bias] = xrenderer::index_for_window_point(r, e.position);
  if (xlog::level_enabled(xlog::Level::debug))
    kMouseLog.debug("position={} utf8_ix={} bias={}", davi::debug_string(e.position), ix,
                    bias == Bias::Right ? "Right" : "Left");
  // The click count is tested before shift, so a shifted double click selects a word rather than
  // extending. Only exactly 2 and 3 are special; a fourth quick click is treated like a single
  // one.
  if (e.click_count == 3) {
    r.select_line(ix);
  } else if (e.click_count == 2) {
    r.select_word(ix);
  } else if (e.modifiers.shift) {
    r.select_to(ix);
  } else {
    r.move_to(ix, cx);
    // At a soft wrap one offset has two places on screen: the end of the upper row and the start
    // of the lower. The bias tells which side was clicked. It is stored after move_to so that this
    // choice is the final one.
    if (bias == Bias::Right) r.text_cursor->borrow_mut()->prefers_next_line = true;
  }
  // Set for every kind of click, so a drag after a double or triple click also extends through
  // register_drag_move.
  sel::set_mouse_selecting(r.text_selection, true);
  cx.notify();
}

}  // namespace

// Takes the container by value and hands it back with the handlers attached. The helpers change
// the local div through a reference, so the order of the calls below does not affect ownership.
Div register_text_input_actions(Div container,
                                                 const Entity<TextInputRenderer>& renderer) {
  Div div = std::move(container);
  on<ti::ShowCharacterPalette>(div, renderer, kFunctionLog, "show_character_palette",
                                   [](TextInputRenderer&, Window& window, RendererCx&) {
                                     // The native window may be null, in which case the action
                                     // does nothing.
                                     if (davi::platform::NativeWindow* native = window.native_window())
                                       native->show_character_palette();
                                   });
  selection<ti::SelectLeft>(div, renderer, "select left", [](TextInputRenderer& r) {
    return r.previous_grapheme_boundary(cursor(r));
  });
  selection<ti::SelectRight>(div, renderer, "select right", [](TextInputRenderer& r) {
    return r.next_grapheme_boundary(cursor(r));
  });
  selection<ti::SelectStartWord>(div, renderer, "select start word", [](TextInputRenderer& r) {
    return r.previous_word_start(cursor(r));
  });
  selection<ti::SelectEndWord>(div, renderer, "select end word", [](TextInputRenderer& r) {
    return r.next_word_end(cursor(r));
  });
  // The return type is spelled out because a lambda returning a bare 0 would return int and not
  // convert to the expected function pointer.
  selection<ti::SelectHome>(div, renderer, "select home", [](TextInputRenderer&) -> std::size_t { return 0; });
  selection<ti::SelectEnd>(div, renderer, "select end", [](TextInputRenderer& r) { return text_len(r); });
  selection<ti::SelectStartLine>(div, renderer, "select start line", [](TextInputRenderer& r) {
    return r.line_start();
  });
  selection<ti::SelectEndLine>(div, renderer, "select end line", [](TextInputRenderer& r) {
    return r.line_end();
  });
  on<ti::SelectAll>(div, renderer, kSelectionLog, "select all", [](TextInputRenderer& r, Window&, RendererCx& cx) {
    restart_blink(r, cx);
    // Order matters: move_to drops any old selection and puts the fixed end at 0, then select_to
    // stretches from there to the end.
    r.move_to(0, cx);
    r.select_to(text_len(r));
    cx.notify();
  });
  deletion<ti::DeleteStartLine>(div, renderer, "delete to line start", [](TextInputRenderer& r) {
    // Each deletion range is written start first, with the cursor as one of its ends: last for
    // backward deletion, first for forward deletion.
    return std::pair{r.line_start(), cursor(r)};
  });
  deletion<ti::DeleteEndLine>(div, renderer, "delete to line end", [](TextInputRenderer& r) {
    return std::pair{cursor(r), r.line_end()};
  });
  deletion<ti::DeleteStartWord>(div, renderer, "delete to word start", [](TextInputRenderer& r) {
    return std::pair{r.previous_word_start(cursor(r)), cursor(r)};
  });
  deletion<ti::Backspace>(div, renderer, "backspace", [](TextInputRenderer& r) {
    return std::pair{r.previous_grapheme_boundary(cursor(r)), cursor(r)};
  });
  deletion<ti::Delete>(div, renderer, "delete", [](TextInputRenderer& r) {
    return std::pair{cursor(r), r.next_grapheme_boundary(cursor(r))};
  });
  on<ti::Cut>(div, renderer, kEditLog, "cut", [](TextInputRenderer& r, Window& window, RendererCx& cx) {
    // Copying comes first, since the replacement destroys the selected text. Without a selection
    // nothing is copied or deleted.
    if (copy_selection(r, cx.app())) r.replace_text_in_range(std::nullopt, "", window, cx);
  });
  on<ti::Copy>(div, renderer, kEditLog, "copy",
                     [](TextInputRenderer& r, Window&, RendererCx& cx) { (void)copy_selection(r, cx.app()); });
  on<ti::Undo>(div, renderer, kEditLog, "undo",
                     [](TextInputRenderer& r, Window& window, RendererCx& cx) { r.undo(window, cx); });
  on<ti::Redo>(div, renderer, kEditLog, "redo",
                     [](TextInputRenderer& r, Window& window, RendererCx& cx) { r.redo(window, cx); });
  // Not built on movement, because a step may change only the side of a soft wrap. With
  // single-byte characters and a wrap at 10, pressing Left from 11 gives 10 at the start of the
  // lower row, then 10 at the end of the upper row, then 9.
  on<ti::Left>(div, renderer, kMovementLog, "left", [](TextInputRenderer& r, Window&, RendererCx& cx) {
    restart_blink(r, cx);
    if (const auto range = sel::selection_range(r.text_selection)) {
      r.move_to(range->first, cx);
    } else {
      const std::size_t at = cursor(r);
      // The temporary borrow ends with the condition, before borrow_mut is taken in the branch.
      if (r.text_cursor->borrow()->prefers_next_line && xrenderer::is_soft_wrap_offset(r, at)) {
        r.text_cursor->borrow_mut()->prefers_next_line = false;
      } else {
        r.move_to(r.previous_grapheme_boundary(at), cx);
        // Arriving from the right, the caret should first show at the start of the lower row if
        // the new offset is a wrap; elsewhere the offset has a single place.
        r.text_cursor->borrow_mut()->prefers_next_line = true;
      }
    }
    cx.notify();
  });
  on<ti::Right>(div, renderer, kMovementLog, "right", [](TextInputRenderer& r, Window&, RendererCx& cx) {
    restart_blink(r, cx);
    if (const auto range = sel::selection_range(r.text_selection)) {
      r.move_to(range->second, cx);
    } else {
      const std::size_t at = cursor(r);
      // The mirror of Left: at the end of the upper row, the first press only carries the caret
      // down to the start of the next row and keeps the offset; the next press advances by a
      // grapheme.
      if (!r.text_cursor->borrow()->prefers_next_line && xrenderer::is_soft_wrap_offset(r, at)) {
        r.text_cursor->borrow_mut()->prefers_next_line = true;
      } else {
        r.move_to(r.next_grapheme_boundary(at), cx);
      }
    }
    cx.notify();
  });
  movement<ti::StartWord>(div, renderer, "start word", true,
                                [](TextInputRenderer& r) { return r.previous_word_start(cursor(r)); });
  movement<ti::EndWord>(div, renderer, "end word", false,
                              [](TextInputRenderer& r) { return r.next_word_end(cursor(r)); });
  movement<ti::Home>(div, renderer, "home", true, [](TextInputRenderer&) -> std::size_t { return 0; });
  movement<ti::End>(div, renderer, "end", false, [](TextInputRenderer& r) { return text_len(r); });
  movement<ti::StartLine>(div, renderer, "start line", true,
                                [](TextInputRenderer& r) { return r.line_start(); });
  movement<ti::EndLine>(div, renderer, "end line", false,
                              [](TextInputRenderer& r) { return r.line_end(); });
  (void)std::move(div)
      .on_mouse_down(davi::platform::MouseButton::left(),
                     [renderer](const davi::platform::MouseDownEvent& e, Window&, App& app) {
                       renderer.update(app, [&](TextInputRenderer& r, RendererCx& cx) { on_mouse_down(r, e, cx); });
                     })
      .on_mouse_up(davi::platform::MouseButton::left(), [renderer](const davi::platform::MouseUpEvent&, Window&, App& app) {
        renderer.update(app, [&](TextInputRenderer& r, RendererCx&) {
          // With the placeholder showing there is nothing to clear, as on_mouse_down did not set
          // the mark in that state.
          if (!r.show_placeholder()) sel::set_mouse_selecting(r.text_selection, false);
          kMouseLog.debug("on_mouse_up");
        });
      });
  return div;
}

// Listens on the window and not on the div, with no bounds test, so a selection can go on growing
// when the pointer leaves the field.
void register_drag_move(const Entity<TextInputRenderer>& renderer, Window& window) {
  window.on_mouse_event([renderer](const davi::window::AnyInputEvent& e, davi::window::DispatchPhase phase, Window& w,
                                   App& app) {
    // Acting in one phase only keeps an event that is dispatched in several phases from being
    // handled more than once.
    if (phase != davi::window::DispatchPhase::Bubble) return;
    const auto* move = e.get<davi::platform::MouseMoveEvent>();
    // held_button is optional, so it is tested before it is read; a plain hover or a drag with
    // another button ends here.
    if (move == nullptr || !move->held_button || !(*move->held_button == davi::platform::MouseButton::left())) return;
    kDragLog.debug("on_drag_move");
    renderer.update(app, [&](TextInputRenderer& r, RendererCx& cx) {
      // The listener hears moves meant for other elements too. Focus and the mark set by
      // on_mouse_down restrict it to a selection that began in this field.
      if (r.show_placeholder() || !r.is_focused(w) || !sel::selection_state(r.text_selection)->is_mouse_selecting)
        return;
      const std::size_t ix = xrenderer::index_for_window_point(r, move->position).first;
      if (xlog::level_enabled(xlog::Level::debug)) kDragLog.debug("utf8_ix={}", ix);
      r.select_to(ix);
      cx.notify();
    });
  });
}

}  // namespace headless::components::text_input::xaction

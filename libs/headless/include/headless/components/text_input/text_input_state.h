#pragma once
// TextInputRenderer: everything a text input keeps between frames: the text in a rope, the
// field's latest options, the undo history, the platform's composition (marked) range, the
// focus and scroll handles, the caret and selection cells it shares with the TextCursor and
// TextSelection elements, and the results of the last line layout. Kept as element state under
// the child id "renderer" of the field's element id (or handed in by the application), and
// worked on through an entity lease by the field, the element, the action handlers and the
// platform input handler.
//
// Sections: [props] [history] [renderer] [creation]
//
// Contract
// - Offsets are UTF-8 byte offsets into the rope unless named utf16. UTF-16 ranges come from the
//   platform and are converted with clamping: an offset inside a character rounds up past it,
//   one beyond the text means the end, so a stale range cannot cut a character.
// - Every change of the text goes through replace_text_in_range; every change of the caret or
//   the selection through move_to, select_to, select_word or select_line.
// - The props, the rope and the focus handle are set by the field's first render; reading one
//   before that stops the program with "Defaultable option value must be present".
// - The on_input, accept_text and disabled_text callbacks run while the renderer is leased: they
//   must not lease it again (on_input receives the renderer itself).
// - UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/components/interactive.h"
#include "davi/components/scroll/scroll_handle.h"
#include "davi/geometry.h"
#include "davi/line/line_box.h"
#include "davi/style/refinement.h"
#include "davi/style/text_style.h"
#include "davi/window/element_id.h"
#include "davi/window/focus.h"
#include "davi/window/window.h"
#include "headless/components/scrollbar/scrollbar_insets.h"
#include "headless/defaultable.h"
#include "rope/rope.h"
#include "text/text_cursor/xstate.h"
#include "text/text_selection/xstate.h"
#include "xstd-history/history_manager.h"
#include "xstd/shared_string.h"
#include "xstd/string_utf.h"

namespace headless::components::text_input::xrenderer {

using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::Size;
using davi::style::StyleRefiner;
using davi::style::TextAlign;

// A range of byte offsets, or of UTF-16 code units where named so.
using ByteRange = xstd::OffsetRange;
using Utf16Range = xstd::OffsetRange;

struct TextInputRenderer;

// ---------------------------------------------------------------------------------------------
// [props]

using InputCallback = std::shared_ptr<const std::function<void(TextInputRenderer&, davi::window::Window&)>>;
// The text shown while disabled, from the real text.
using DisabledTextCallback = std::shared_ptr<const std::function<xstd::SharedString(const xstd::SharedString&)>>;
// Vets an edit: receives the whole text as it would be afterwards; false rejects the edit.
using AcceptTextCallback = std::shared_ptr<const std::function<bool(std::string_view)>>;
// Lets the field add handlers to the container div.
using ContainerHook = std::function<davi::components::Div(davi::components::Div)>;

// The text field's options, copied into the renderer on every render of the field.
struct TextInputProps {
  std::optional<unsigned> rows;      // a fixed number of rows to show
  std::optional<unsigned> max_rows;  // bounds of the rows shown when `rows` is absent
  std::optional<unsigned> min_rows;
  // The caller's listeners and styles; the container div is built from them (the element
  // takes them out, emptying the slot).
  std::optional<davi::components::Interactivity> interactivity;
  std::optional<xstd::SharedString> placeholder;
  std::optional<xstd::SharedString> default_value;  // the text the rope starts with
  std::optional<std::vector<StyleRefiner>> style_refinements;
  std::optional<std::vector<StyleRefiner>> disabled_style_refinements;
  std::optional<std::vector<StyleRefiner>> placeholder_style_refinements;
  std::optional<std::vector<StyleRefiner>> focus_style_refinements;
  // Applied while `muted` is set (not while disabled); under the placeholder's list.
  std::optional<std::vector<StyleRefiner>> muted_style_refinements;
  // Called after every accepted edit and once at the first paint.
  std::optional<std::vector<InputCallback>> on_input;
  std::optional<scrollbar::ScrollbarInsets> vertical_scrollbar;
  std::optional<scrollbar::ScrollbarInsets> horizontal_scrollbar;
  std::optional<davi::window::FocusHandle> focus_handle;
  std::optional<DisabledTextCallback> disabled_text;
  std::optional<AcceptTextCallback> accept_text;
  bool read_only = false;  // no key context, no action handlers, no edits
  bool disabled = false;   // disabled styles and text, faded text
  bool muted = false;      // muted styles, or faded text without them; still editable
  bool multi_line = false;
  // A secret (an API key): shown as one bullet per character and one line; it never reaches
  // the clipboard, the logs or the platform's input method.
  bool masked = false;
  TextAlign text_align = TextAlign::Left;
  // The selection highlight; none: the unstyled default.
  std::optional<davi::color::Hsla> selection_color;
};

// ---------------------------------------------------------------------------------------------
// [history]

// One replacement of text, as the history records it.
struct TextInputHistoryEntry {
  std::string replaced_text;  // what the edit removed
  std::string inserted_text;  // what it inserted
  ByteRange range;            // the removed range, in the text before the edit
  ByteRange inserted_range;   // where the inserted text lies after the edit
  std::uint64_t group = 0;
  friend bool operator==(const TextInputHistoryEntry&, const TextInputHistoryEntry&) = default;
};

using TextInputHistory = xstd_history::HistoryManager<TextInputHistoryEntry>;

// ---------------------------------------------------------------------------------------------
// [renderer]

// The factor that fades the text of a disabled input or a shown placeholder without a style of
// its own: the single-precision value just below 0.4.
inline constexpr float kFadedTextAlpha = 0.39999998f;

struct TextInputRenderer {
  // A renderer with empty history (its clock the app's) and the two shared cells.
  TextInputRenderer(text::text_cursor::SharedTextCursorState text_cursor,
                    text::text_selection::SharedTextSelectionState text_selection, davi::app::App& app);

  std::optional<ByteRange> marked_range;  // the platform's composition
  Defaultable<TextInputProps> props;
  Defaultable<rope::Rope> rope;
  TextInputHistory history;
  std::optional<float> wrap_width;  // multi-line: the element's width at the last prepaint
  Defaultable<davi::window::FocusHandle> focus_handle;
  davi::components::scroll::ScrollHandle scroll_handle;
  text::text_cursor::SharedTextCursorState text_cursor;
  text::text_selection::SharedTextSelectionState text_selection;
  std::optional<ContainerHook> container_hook;

  // Results of the last line layout and paint.
  std::vector<davi::line::LineBox> line_boxes;
  std::size_t visual_row_count = 0;
  std::size_t row_count = 0;
  Size<Pixels> size;         // the viewport
  Size<Pixels> scroll_size;  // the content
  std::pair<std::size_t, std::size_t> visible_range{0, 0};  // visual rows [first, end)
  Bounds<Pixels> text_bounds;
  float line_height = 0;

  bool initialized = false;
  bool layout_changed = false;
  bool laid_out_this_frame = false;
  bool was_focused = false;

  // -- Reading --------------------------------------------------------------------------------
  // The whole text.
  xstd::SharedString text() const;
  // The text of a UTF-16 range, its ends moved onto character boundaries and clamped; `adjusted`
  // receives the range actually read.
  std::string text_for_range(Utf16Range range_utf16, Utf16Range* adjusted = nullptr) const;
  // The byte range an edit applies to: the given range, else the marked range, else the
  // selection, else the empty range at the caret.
  ByteRange range_for_edit(std::optional<Utf16Range> range_utf16) const;
  std::size_t cursor_offset() const;
  std::optional<ByteRange> selection_range() const;
  bool has_selection() const;

  // Byte <-> UTF-16 conversions of the current text, clamping as the contract says.
  std::size_t offset_to_utf16(std::size_t offset) const;
  std::size_t offset_from_utf16(std::size_t offset_utf16) const;
  Utf16Range range_to_utf16(ByteRange range) const;
  ByteRange range_from_utf16(Utf16Range range_utf16) const;

  // -- Editing --------------------------------------------------------------------------------
  // The one editing operation: read-only inputs refuse it, accept_text may reject the result;
  // otherwise it records the edit, replaces the text, clears the marked range and the selection,
  // puts the caret after the inserted text, lays out, runs on_input, restarts the blink and
  // notifies.
  void replace_text_in_range(std::optional<Utf16Range> range_utf16, std::string_view new_text,
                             davi::window::Window& window, davi::app::Context<TextInputRenderer>& cx);
  // Pushes the history entry of replacing `range` by `new_text` (before the rope changes);
  // nothing while the history ignores pushes.
  void record_edit(ByteRange range, std::string_view new_text);
  // Takes back (re-applies) the newest group of edits through replace_text_in_range, recording
  // nothing; an empty stack changes nothing and notifies nobody.
  void undo(davi::window::Window& window, davi::app::Context<TextInputRenderer>& cx);
  void redo(davi::window::Window& window, davi::app::Context<TextInputRenderer>& cx);

  // -- Caret and selection --------------------------------------------------------------------
  // Caret to `offset`, selection cleared, blink restarted.
  void move_to(std::size_t offset, davi::app::Context<TextInputRenderer>& cx);
  // Moves the selection's head (starting one at the caret when there is none) and the caret.
  void select_to(std::size_t offset);
  // The double click: the word (or run of non-word characters) around `offset`.
  void select_word(std::size_t offset);
  // The triple click: the hard line holding `offset`.
  void select_line(std::size_t offset);

  // -- Boundaries -----------------------------------------------------------------------------
  // Of the line box holding the caret (from the last layout).
  std::size_t line_start() const;
  std::size_t line_end() const;
  std::size_t previous_word_start(std::size_t offset) const;
  std::size_t next_word_end(std::size_t offset) const;
  std::size_t previous_non_word_start(std::size_t offset) const;
  std::size_t next_non_word_end(std::size_t offset) const;
  std::size_t previous_grapheme_boundary(std::size_t offset) const;
  std::size_t next_grapheme_boundary(std::size_t offset) const;

  // -- Styles and layout ----------------------------------------------------------------------
  // The text is empty and the placeholder present and not empty.
  bool show_placeholder() const;
  // The window's focus is the renderer's focus handle.
  bool is_focused(const davi::window::Window& window) const;
  // The text shown: the disabled text, the placeholder or the text.
  xstd::SharedString shown_text() const;
  davi::style::StyleRefinement element_style() const;
  davi::style::TextStyle text_style(const davi::window::Window& window) const;
  // The window's current text style's line height, rounded to whole pixels.
  float line_height_for(const davi::window::Window& window) const;
  // Recomputes line_boxes, visual_row_count, row_count and line_height; at most once a frame
  // (until the paint clears laid_out_this_frame).
  void layout_lines(davi::window::Window& window);
  // Runs every on_input callback in order.
  void run_input_callbacks(davi::window::Window& window);
};

// ---------------------------------------------------------------------------------------------
// [creation]

// The renderer kept under the child id "renderer" of the field's element id, created on first
// use with the cells kept under "text_cursor" and "text_selection", after one blink step.
davi::app::Entity<TextInputRenderer> text_input_renderer(davi::window::Window& window,
                                                         const davi::window::ElementId& field_id,
                                                         davi::app::App& app);

// The first render's part and every render's: sets the rope from default_value and the focus
// handle (first render only), then replaces the props and the container hook.
void apply_props(TextInputRenderer& renderer, TextInputProps props, std::optional<ContainerHook> hook,
                 davi::app::App& app);

}  // namespace headless::components::text_input::xrenderer

namespace headless::components::text_input {
using xrenderer::TextInputHistoryEntry;
using xrenderer::TextInputProps;
using xrenderer::TextInputRenderer;
}  // namespace headless::components::text_input

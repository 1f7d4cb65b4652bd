// Sections: [creation] [reading] [editing] [caret and selection] [boundaries] [styles and layout]

#include "headless/components/text_input/text_input_state.h"

#include <algorithm>
#include <cmath>

#include "davi/text_system/text_shaper.h"
#include "davi/text_system/text_system.h"
#include "davi/window/element_state_entity.h"
#include "headless/components/text_input/xhelper.h"
#include "text/text_cursor/text_cursor_like.h"
#include "text/text_selection/text_selection_like.h"
#include "xlog/log.h"

namespace headless::components::text_input::xrenderer {
namespace {

constexpr xlog::Target kTextLog{"headless::components::text_input::xrenderer::text"};
constexpr xlog::Target kSelectionLog{"headless::components::text_input::xrenderer::text_selection"};

namespace cursor = text::text_cursor;
namespace selection = text::text_selection;

bool debug_on() { return xlog::level_enabled(xlog::Level::debug); }

// Caret to `offset`; every offset change clears the two flags tied to the old one.
void set_cursor_offset(const cursor::SharedTextCursorState& cell, std::size_t offset) {
  auto state = cursor::cursor_state_mut(cell);
  state->offset = offset;
  state->keep_preferred_x = false;
  state->is_parent_scroll_offset_updated = false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// [creation]

TextInputRenderer::TextInputRenderer(cursor::SharedTextCursorState text_cursor_cell,
                                     selection::SharedTextSelectionState text_selection_cell, davi::app::App& app)
    : history([&app] { return app.now(); }),
      text_cursor(std::move(text_cursor_cell)),
      text_selection(std::move(text_selection_cell)) {}

// Keeps the renderer, the cursor cell and the selection cell under three separate child ids of the
// field, so none takes another's state. The callback that builds the renderer first fetches the
// two cells, because the constructor needs them.
davi::app::Entity<TextInputRenderer> text_input_renderer(davi::window::Window& window,
                                                         const davi::window::ElementId& field_id,
                                                         davi::app::App& app) {
  using davi::window::ElementId;
  const auto child_uid = [&](const char* name) {
    window.push_element_id(ElementId::named_child(field_id, xstd::SharedString::from_static(name)));
    davi::window::UniqueElementId uid = window.unique_element_id();
    window.pop_element_id();
    return uid;
  };
  return davi::window::element_state_entity<TextInputRenderer>(
      window, child_uid("renderer"), app, [&](davi::app::Context<TextInputRenderer>& cx) {
        auto cursor_cell = window.with_element_state<cursor::SharedTextCursorState>(
            child_uid("text_cursor"), [](std::optional<cursor::SharedTextCursorState> kept, davi::window::Window&) {
              // A cell kept from before is reused. The pair holds the same shared cell twice, one
              // to use here and one for the window to keep.
              cursor::SharedTextCursorState cell = kept ? *kept : cursor::new_text_cursor_state();
              return std::pair{cell, cell};
            });
        auto selection_cell = window.with_element_state<selection::SharedTextSelectionState>(
            child_uid("text_selection"),
            [](std::optional<selection::SharedTextSelectionState> kept, davi::window::Window&) {
              selection::SharedTextSelectionState cell = kept ? *kept : selection::new_text_selection_state();
              return std::pair{cell, cell};
            });
        const std::size_t epoch = cursor::cursor_state(cursor_cell)->epoch;
        cursor::cursor_blink_step(cursor_cell, cx.entity_id(), epoch, cx.app());
        return TextInputRenderer(std::move(cursor_cell), std::move(selection_cell), cx.app());
      });
}

// TextField::render calls this on each render, so the code separates what is set once from what
// follows the latest props. The rope and focus handle are filled if still unset; a later
// default_value or focus_handle is ignored, which keeps typed text from being overwritten. The
// selection colour, props and hook are refreshed each time.
void apply_props(TextInputRenderer& renderer, TextInputProps props, std::optional<ContainerHook> hook,
                 davi::app::App& app) {
  if (!renderer.rope.is_set())
    renderer.rope.set(rope::Rope(props.default_value ? props.default_value->view() : std::string_view{}));
  if (!renderer.focus_handle.is_set())
    renderer.focus_handle.set(props.focus_handle ? *props.focus_handle : app.focus_handle());
  if (renderer.text_selection)
    renderer.text_selection->borrow_mut()->color =
        props.selection_color.value_or(text::text_selection::default_selection_color());
  renderer.props.replace(std::move(props));
  renderer.container_hook = std::move(hook);
}

// ---------------------------------------------------------------------------------------------
// [reading]

xstd::SharedString TextInputRenderer::text() const {
  return xstd::shared_string_from_string(rope.get().to_string());
}

std::size_t TextInputRenderer::offset_to_utf16(std::size_t offset) const { return rope.get().byte_to_utf16(offset); }

std::size_t TextInputRenderer::offset_from_utf16(std::size_t offset_utf16) const {
  return rope.get().utf16_to_byte(offset_utf16);
}

Utf16Range TextInputRenderer::range_to_utf16(ByteRange range) const {
  return {offset_to_utf16(range.start), offset_to_utf16(range.end)};
}

ByteRange TextInputRenderer::range_from_utf16(Utf16Range range_utf16) const {
  return {offset_from_utf16(range_utf16.start), offset_from_utf16(range_utf16.end)};
}

// Reads text for a UTF-16 range. A reversed range collapses onto its end: 4..2 in plain ASCII text
// becomes 2..2, the result is empty, and adjusted reports 2..2, the range that was really read,
// back in UTF-16 units.
std::string TextInputRenderer::text_for_range(Utf16Range range_utf16, Utf16Range* adjusted) const {
  ByteRange bytes = range_from_utf16(range_utf16);
  bytes.start = std::min(bytes.start, bytes.end);
  if (adjusted != nullptr) *adjusted = range_to_utf16(bytes);
  return rope.get().text(bytes.start, bytes.end);
}

std::size_t TextInputRenderer::cursor_offset() const { return cursor::cursor_state(text_cursor)->offset; }

std::optional<ByteRange> TextInputRenderer::selection_range() const {
  const auto range = selection::selection_range(text_selection);
  if (!range) return std::nullopt;
  return ByteRange{range->first, range->second};
}

bool TextInputRenderer::has_selection() const { return selection::has_selection(text_selection); }

// Picks the bytes an edit replaces. The marked range is tried before the selection, because
// composing places a selection inside the marked text; the other order would replace just that
// part and leave the rest of the composition behind. With none of these, the empty range at the
// caret makes the edit an insertion.
ByteRange TextInputRenderer::range_for_edit(std::optional<Utf16Range> range_utf16) const {
  if (range_utf16) return range_from_utf16(*range_utf16);
  if (marked_range) return *marked_range;
  if (auto range = selection_range()) return *range;
  const std::size_t at = cursor_offset();
  return {at, at};
}

// ---------------------------------------------------------------------------------------------
// [editing]

void TextInputRenderer::replace_text_in_range(std::optional<Utf16Range> range_utf16, std::string_view new_text,
                                              davi::window::Window& window,
                                              davi::app::Context<TextInputRenderer>& cx) {
  if (debug_on()) {
    kTextLog.debug("replace_text_in_range");
    kTextLog.debug("range_utf16={}", range_utf16 ? fmt::format("{}..{}", range_utf16->start, range_utf16->end)
                                                 : std::string("None"));
    // A masked input logs its mask, so the typed characters do not reach the log here.
    kTextLog.debug("new_subtext={}", props.get().masked
                                         ? xhelper::masked_text(new_text)
                                         : xstd::truncate_chars_with_ellipsis(new_text, xstd::kLogValueMaxChars));
  }
  const TextInputProps& p = props.get();
  if (p.read_only) return;

  // A stale marked range or selection may reach past the text: keep the edit inside it.
  const std::size_t length = rope.get().byte_len();
  ByteRange range = range_for_edit(range_utf16);
  // The end is clamped first so that the start can be held to it: 8..12 in a text of 5 bytes
  // becomes 5..5, and the edit appends.
  range.end = std::min(range.end, length);
  range.start = std::min(range.start, range.end);

  // The edit is tried on a copy, so a refusal by accept_text below leaves the text, mark,
  // selection and caret untouched.
  rope::Rope candidate = rope.get();  // shares the unchanged nodes
  candidate.replace(range.start, range.end, new_text);
  if (p.accept_text && !(**p.accept_text)(candidate.to_string())) return;

  record_edit(range, new_text);
  rope.set(std::move(candidate));
  marked_range.reset();
  selection::clear_selection(text_selection);
  // The caret lands after the inserted text: replacing 2..5 of "abcdef" by "xy" gives "abxyf" with
  // the caret at 2 + 2 = 4.
  set_cursor_offset(text_cursor, range.start + new_text.size());

  layout_lines(window);
  if (props.get().on_input) {
    if (debug_on()) kTextLog.debug("input_callback");
    run_input_callbacks(window);
  }
  cursor::restart_cursor_blink(text_cursor, cx.entity_id(), cx.app());
  cx.notify();
}

void TextInputRenderer::record_edit(ByteRange range, std::string_view new_text) {
  // Undo and redo set this flag while they replay entries, which would otherwise be recorded as
  // fresh edits.
  if (history.ignore) return;
  std::string replaced = text_for_range(range_to_utf16(range));
  // The entry holds both texts and both ranges, enough to run the edit either way: replacing bytes
  // 2..5 by "xy" stores range 2..5 and inserted_range 2..4.
  history.push(TextInputHistoryEntry{std::move(replaced), std::string(new_text), range,
                                     ByteRange{range.start, range.start + new_text.size()}, 0});
}

// Replays a history group through replace_text_in_range, so each accepted step also moves the
// caret and runs on_input. The order matters, as an entry's inserted_range fits the text only
// after newer edits are gone: with "a" and then "b" typed in one group, 1..2 must be removed
// before 0..1.
void TextInputRenderer::undo(davi::window::Window& window, davi::app::Context<TextInputRenderer>& cx) {
  history.ignore = true;
  // Newest first: each entry's inserted text goes back to what it replaced.
  for (const TextInputHistoryEntry& entry : history.undo())
    replace_text_in_range(range_to_utf16(entry.inserted_range), entry.replaced_text, window, cx);
  history.ignore = false;
}

void TextInputRenderer::redo(davi::window::Window& window, davi::app::Context<TextInputRenderer>& cx) {
  history.ignore = true;
  // The group comes newest first, as in undo, while an entry's range refers to the text just
  // before that edit, so the loop below walks it backwards.
  const std::vector<TextInputHistoryEntry> group = history.redo();
  // In the order the edits were first made.
  for (auto it = group.rbegin(); it != group.rend(); ++it)
    replace_text_in_range(range_to_utf16(it->range), it->inserted_text, window, cx);
  history.ignore = false;
}

// ---------------------------------------------------------------------------------------------
// [caret and selection]

void TextInputRenderer::move_to(std::size_t offset, davi::app::Context<TextInputRenderer>& cx) {
  set_cursor_offset(text_cursor, std::min(offset, rope.get().byte_len()));
  cursor::cursor_state_mut(text_cursor)->prefers_next_line = false;
  cursor::restart_cursor_blink(text_cursor, cx.entity_id(), cx.app());
  selection::clear_selection(text_selection);
}

// With a selection present, the new head goes to extend_selection; without one, the caret's
// present offset becomes the anchor. The caret is moved last, because the anchor is read from it.
void TextInputRenderer::select_to(std::size_t offset) {
  if (debug_on()) kSelectionLog.debug("select_to");
  offset = std::min(offset, rope.get().byte_len());
  if (has_selection()) {
    const float width = wrap_width ? *wrap_width : text_bounds.size.width.value;
    const auto caret = davi::line::position_for_offset_in_line_boxes(line_boxes, offset, width,
                                                                      props.get().text_align, false);
    selection::TextSelectionIx head{offset, {}, 0};
    if (caret) {
      head.position = {Pixels(caret->point.x), Pixels(caret->point.y)};
      head.height = caret->height;
    }
    selection::extend_selection(text_selection, head);
  } else {
    const std::size_t anchor = cursor_offset();
    if (offset < anchor) {
      // The range is stored low to high and the direction separately: from a caret at 7,
      // select_to(3) gives 3..7 marked as reversed, with the caret at 3.
      selection::set_selection(text_selection, offset, anchor);
      selection::set_selection_reversed(text_selection, true);
    } else {
      selection::set_selection(text_selection, anchor, offset);
    }
  }
  set_cursor_offset(text_cursor, offset);
}

// Selects the run of word or non-word characters around offset. Where the two sides differ, the
// word wins: in "foo bar", offset 3 gives 0..3 and offset 4 gives 4..7. Between two non-word
// characters the gap is taken, so offset 2 in "a  b", with two spaces, gives 1..3.
void TextInputRenderer::select_word(std::size_t offset) {
  if (debug_on()) kSelectionLog.debug("select_word");
  const rope::Rope& r = rope.get();
  const std::size_t length = r.byte_len();
  offset = std::min(offset, length);
  // The characters on both sides of the offset, when there are.
  const auto char_at = [&](std::size_t at) {
    // A UTF-8 character takes at most four bytes, so this slice holds the whole character at `at`.
    const std::string bytes = r.text(at, std::min(length, at + 4));
    return xstd::decode_utf8(bytes, 0).code_point;
  };
  const auto char_before = [&](std::size_t at) -> std::optional<char32_t> {
    if (at == 0) return std::nullopt;
    const std::size_t start = r.char_to_byte(r.byte_to_char(at) - 1);
    return char_at(start);
  };
  const auto char_after = [&](std::size_t at) -> std::optional<char32_t> {
    if (at >= length) return std::nullopt;
    return char_at(at);
  };

  std::size_t start = offset, end = offset;
  if (offset == 0) {
    const auto a = char_after(0);
    // In an empty text char_after finds nothing and next_non_word_end returns 0, which leaves the
    // empty range 0..0.
    end = a && xstd::is_word_char(*a) ? next_word_end(0) : next_non_word_end(0);
  } else if (offset == length) {
    const auto b = char_before(length);
    start = b && xstd::is_word_char(*b) ? previous_word_start(length) : previous_non_word_start(length);
  } else {
    const auto b = char_before(offset), a = char_after(offset);
    if (b && a) {
      const bool word_before = xstd::is_word_char(*b), word_after = xstd::is_word_char(*a);
      if (word_before) {
        start = previous_word_start(offset);
        end = word_after ? next_word_end(offset) : offset;
      } else if (word_after) {
        end = next_word_end(offset);
      } else {
        start = previous_non_word_start(offset);
        end = next_non_word_end(offset);
      }
    }
  }
  if (debug_on()) kSelectionLog.debug("range_ix={}..{}", start, end);
  selection::set_selection(text_selection, start, end);
  set_cursor_offset(text_cursor, end);
}

void TextInputRenderer::select_line(std::size_t offset) {
  if (debug_on()) kSelectionLog.debug("select_line");
  const davi::line::LineBox* box = davi::line::find_line_box_for_offset(line_boxes, offset);
  if (box == nullptr) return;
  // A masked input's boxes hold bullets; its one line is the whole text.
  const bool masked = props.get().masked;
  const std::size_t start = masked ? 0 : box->utf8_ix;
  const std::size_t end = masked ? rope.get().byte_len() : box->utf8_ix + box->len();
  if (debug_on()) {
    kSelectionLog.debug("line_start={}", start);
    kSelectionLog.debug("line_end={}", end);
  }
  selection::set_selection(text_selection, start, end);
  set_cursor_offset(text_cursor, end);
}

// ---------------------------------------------------------------------------------------------
// [boundaries]

namespace {

// Calls visit(code point, start, end) for the characters from `offset` towards the end while it
// returns true; returns where it stopped (the end of the text when it never did).
template <typename Visit>
std::size_t walk_forward(const rope::Rope& r, std::size_t offset, Visit&& visit) {
  // `at` is the rope offset of the current chunk and i the offset inside it. Chunks are decoded
  // one by one, so the walk relies on characters not being split between them.
  std::size_t at = offset;
  for (std::string_view chunk : r.chunks_in(offset, r.byte_len())) {
    for (std::size_t i = 0; i < chunk.size();) {
      const xstd::Utf8Char c = xstd::decode_utf8(chunk, i);
      if (auto stop = visit(c.code_point, at + i, at + i + c.length)) return *stop;
      i += c.length;
    }
    at += chunk.size();
  }
  return r.byte_len();
}

// The same towards the start, reading the text back in windows that start on characters.
template <typename Visit>
std::size_t walk_backward(const rope::Rope& r, std::size_t offset, Visit&& visit) {
  // Limits how much text is copied out of the rope at a time, so a stop nearby costs little in a
  // long text.
  constexpr std::size_t kWindow = 256;
  std::size_t end = std::min(offset, r.byte_len());
  std::vector<std::pair<std::size_t, xstd::Utf8Char>> chars;
  while (end > 0) {
    std::size_t start = end > kWindow ? end - kWindow : 0;
    start = std::min(end, r.char_to_byte(r.byte_to_char(start)));  // up to a character start
    // If rounding pushed start up to end, the window would be empty and the loop would not
    // advance, so it takes the one character before end.
    if (start == end) start = r.char_to_byte(r.byte_to_char(end) - 1);
    const std::string window = r.text(start, end);
    chars.clear();
    for (std::size_t i = 0; i < window.size();) {
      chars.emplace_back(start + i, xstd::decode_utf8(window, i));
      i += chars.back().second.length;
    }
    for (auto it = chars.rbegin(); it != chars.rend(); ++it)
      if (auto stop = visit(it->second.code_point, it->first, it->first + it->second.length)) return *stop;
    end = start;
  }
  return 0;
}

}  // namespace

// Skips non-word characters up to the next word and stops where that word ends. In "ab  cd", with
// two spaces, offset 0 gives 2, and offset 2 passes over the spaces and gives 6, the end of the
// text.
std::size_t TextInputRenderer::next_word_end(std::size_t offset) const {
  bool in_word = false;
  return walk_forward(rope.get(), offset, [&](char32_t c, std::size_t start, std::size_t) -> std::optional<std::size_t> {
    if (xstd::is_word_char(c)) {
      in_word = true;
      return std::nullopt;
    }
    if (in_word) return start;
    return std::nullopt;
  });
}

// The mirror of next_word_end: it returns the end of the first non-word character met after a
// word, which is where the word starts. In "foo bar " offset 8 gives 4.
std::size_t TextInputRenderer::previous_word_start(std::size_t offset) const {
  bool in_word = false;
  return walk_backward(rope.get(), offset, [&](char32_t c, std::size_t, std::size_t end) -> std::optional<std::size_t> {
    if (xstd::is_word_char(c)) {
      in_word = true;
      return std::nullopt;
    }
    if (in_word) return end;
    return std::nullopt;
  });
}

// Returns offset itself when a word character follows directly, and the end of the text when no
// word follows.
std::size_t TextInputRenderer::next_non_word_end(std::size_t offset) const {
  return walk_forward(rope.get(), offset, [](char32_t c, std::size_t start, std::size_t) -> std::optional<std::size_t> {
    if (xstd::is_word_char(c)) return start;
    return std::nullopt;
  });
}

std::size_t TextInputRenderer::previous_non_word_start(std::size_t offset) const {
  return walk_backward(rope.get(), offset, [](char32_t c, std::size_t, std::size_t end) -> std::optional<std::size_t> {
    if (xstd::is_word_char(c)) return end;
    return std::nullopt;
  });
}

// Steps by grapheme and not by character, so a letter with a combining accent counts as one step.
std::size_t TextInputRenderer::previous_grapheme_boundary(std::size_t offset) const {
  return xstd::previous_grapheme_boundary(rope.get(), offset);
}

std::size_t TextInputRenderer::next_grapheme_boundary(std::size_t offset) const {
  return xstd::next_grapheme_boundary(rope.get(), offset);
}

// The start of the caret's line box, not of the visual row it is wrapped into. A masked input's
// boxes hold the mask, whose byte offsets need not match the rope, so the whole text counts as its
// line; without a box the start of the text is used.
std::size_t TextInputRenderer::line_start() const {
  if (props.get().masked) return 0;
  const davi::line::LineBox* box = davi::line::find_line_box_for_offset(line_boxes, cursor_offset());
  return box != nullptr ? box->utf8_ix : 0;
}

std::size_t TextInputRenderer::line_end() const {
  if (props.get().masked) return rope.get().byte_len();
  const davi::line::LineBox* box = davi::line::find_line_box_for_offset(line_boxes, cursor_offset());
  return box != nullptr ? box->utf8_ix + box->len() : rope.get().byte_len();
}

// ---------------------------------------------------------------------------------------------
// [styles and layout]

bool TextInputRenderer::show_placeholder() const {
  const auto& placeholder = props.get().placeholder;
  return rope.get().empty() && placeholder && !placeholder->empty();
}

bool TextInputRenderer::is_focused(const davi::window::Window& window) const {
  const auto focused = window.focused();
  return focused && focus_handle.is_set() && *focused == focus_handle.get().id();
}

// The order sets the priority: disabled_text comes first, then the placeholder, then the mask. The
// placeholder therefore appears unmasked in a masked input that is empty.
xstd::SharedString TextInputRenderer::shown_text() const {
  const TextInputProps& p = props.get();
  if (p.disabled && p.disabled_text) return (**p.disabled_text)(text());
  if (show_placeholder()) return *p.placeholder;
  if (p.masked) return xstd::SharedString::copy_of(xhelper::masked_text(text().view()));
  return text();
}

davi::style::StyleRefinement TextInputRenderer::element_style() const {
  const TextInputProps& p = props.get();
  davi::style::StyleRefinement style = davi::style::fold_style_refinements(p.style_refinements)
                                           .value_or(davi::style::StyleRefinement{});
  // Disabled rules out the muted and placeholder styles. Otherwise the placeholder's refinements
  // are applied after the muted ones and override them where both set a value.
  if (p.disabled) {
    if (auto over = davi::style::fold_style_refinements(p.disabled_style_refinements)) style.refine(*over);
  } else {
    if (p.muted) {
      if (auto over = davi::style::fold_style_refinements(p.muted_style_refinements)) style.refine(*over);
    }
    if (show_placeholder()) {
      if (auto over = davi::style::fold_style_refinements(p.placeholder_style_refinements)) style.refine(*over);
    }
  }
  if (debug_on()) kTextLog.debug("style={}", davi::debug_string(style));
  return style;
}

davi::style::TextStyle TextInputRenderer::text_style(const davi::window::Window&) const {
  const TextInputProps& p = props.get();
  // Starts from the default style, not the window's: the window's font and colour arrive as a
  // refinement added by TextField::render.
  davi::style::TextStyle style;
  style.refine(element_style().text);
  // Fading is the fallback when a state has no refinements of its own. A muted input showing its
  // placeholder fades once, as the cases are joined into one flag.
  const bool fade = p.disabled ? !p.disabled_style_refinements
                               : (p.muted && !p.muted_style_refinements) ||
                                     (show_placeholder() && !p.placeholder_style_refinements);
  if (fade) style.color.a *= kFadedTextAlpha;
  if (debug_on()) kTextLog.debug("text_style={}", davi::debug_string(style));
  return style;
}

float TextInputRenderer::line_height_for(const davi::window::Window& window) const {
  return std::round(window.line_height().value);
}

void TextInputRenderer::layout_lines(davi::window::Window& window) {
  // The first call in a frame does the work; later ones return and keep its boxes until
  // laid_out_this_frame is cleared.
  if (laid_out_this_frame) return;
  const davi::style::TextStyle style = text_style(window);
  const xstd::SharedString shown = shown_text();
  const davi::geometry::Pixels rem = window.rem_size();
  const float height = line_height_for(window);
  const std::vector<davi::text_system::LineRun> runs{
      window.text_system().text_system->base_line_run(style, shown.size(), rem)};
  davi::text_system::ShapeInput input;
  input.runs = runs;
  input.base_line_height = height;
  input.wrap_width = wrap_width;
  std::vector<davi::line::LineBox> boxes = davi::text_system::shape_text(window.text_system(), shown.view(), input);
  if (debug_on()) {
    kTextLog.debug("text={}", xstd::truncate_shared_string(shown).view());
    kTextLog.debug("text_style={}", davi::debug_string(style));
    kTextLog.debug("line_boxes={}", boxes.size());
  }

  laid_out_this_frame = true;
  // Compares sizes and wrap widths, not text: an edit that leaves both alone does not count as a
  // layout change.
  const auto same_box = [](const davi::line::LineBox& a, const davi::line::LineBox& b) {
    return a.state->size.width == b.state->size.width && a.state->size.height == b.state->size.height &&
           a.state->wrap_width == b.state->wrap_width;
  };
  // The counts are compared first because std::equal would read past line_boxes if it were
  // shorter. This also has to happen before the new boxes replace the old ones below.
  layout_changed = boxes.size() != line_boxes.size() ||
                   !std::equal(boxes.begin(), boxes.end(), line_boxes.begin(), same_box);
  visual_row_count = 0;
  // A box without segments still takes a row: boxes with 0 and 3 segments give 1 + 3 = 4.
  for (const davi::line::LineBox& box : boxes) visual_row_count += std::max<std::size_t>(1, box.state->segments.size());
  line_height = height;

  const TextInputProps& p = props.get();
  if (p.rows) {
    row_count = *p.rows;
  } else {
    row_count = visual_row_count;
    // min_rows is applied after max_rows and wins a conflict: 9 visual rows with max 2 and min 4
    // give 2, then 4.
    if (p.max_rows && *p.max_rows < row_count) row_count = *p.max_rows;
    if (p.min_rows && *p.min_rows > row_count) row_count = *p.min_rows;
    if (row_count == 0) row_count = 1;
  }
  line_boxes = std::move(boxes);
}

void TextInputRenderer::run_input_callbacks(davi::window::Window& window) {
  if (!props.get().on_input) return;
  // A copy: a callback may replace the props.
  const std::vector<InputCallback> callbacks = *props.get().on_input;
  // A callback that edits the text through replace_text_in_range comes back here, so it needs a
  // condition that ends the recursion.
  for (const InputCallback& callback : callbacks) (*callback)(*this, window);
}

}  // namespace headless::components::text_input::xrenderer

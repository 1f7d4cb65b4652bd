#pragma once
// The text input's arithmetic that needs no renderer: rows to show, keeping the caret in view,
// which visual rows are visible, what a paste inserts, and the masked form of a secret.
//
// Masking. A masked input (an API key field) shows one bullet per character of its text. Its
// line boxes are laid out over that display text, so positions cross between the real text's
// byte offsets and the display's with to_display_offset / from_display_offset; the real text
// never reaches the layout, the logs, the clipboard or the platform's input method.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "davi/geometry.h"
#include "davi/platform/clipboard.h"

namespace headless::components::text_input::xhelper {

// The number of rows an input is tall: `rows` when given (even 0); else the visual row count
// bounded by max_rows then min_rows, and at least 1.
std::size_t row_count(std::optional<std::size_t> rows, std::optional<std::size_t> max_rows,
                      std::optional<std::size_t> min_rows, std::size_t visual_row_count);

// The scroll offset (zero or negative) that brings a caret at (x, y) of `height` into a
// viewport of `viewport`, starting from `scroll`: the right and bottom edges first, then the
// left and top ones win.
davi::geometry::Point<float> scroll_caret_into_view(davi::geometry::Size<float> viewport,
                                                    davi::geometry::Point<float> scroll, float x, float y,
                                                    float height);

// The visual rows [start, end) that meet a viewport `height` tall scrolled by `scroll_y`
// (zero or negative); (0, row count) when none is found.
std::pair<std::size_t, std::size_t> visible_row_range(std::span<const float> row_heights, float height,
                                                      float scroll_y);

// What a paste inserts: the plain-text entries joined without separator, else the file paths
// (display form) joined; nothing for an empty clipboard. Line ends of every kind (CR LF, lone
// CR, LF) become one space: an input's text holds no line break typed as one by a paste.
std::optional<std::string> paste_text(const davi::platform::ClipboardItem& item);
// CR LF and lone CR become LF, then every LF a space.
std::string normalize_pasted_newlines(std::string_view text);

// The bullet shown for each character of a masked text.
inline constexpr std::string_view kMaskBullet = "\u2022";
std::string masked_text(std::string_view text);
// Byte offsets between the real text and its masked display (offsets inside a character count
// that character; past the end, the end).
std::size_t to_display_offset(std::string_view text, std::size_t offset);
std::size_t from_display_offset(std::string_view text, std::size_t display_offset);

}  // namespace headless::components::text_input::xhelper

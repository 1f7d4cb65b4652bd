/*
 * Holds the renderer-independent arithmetic of a text input: its height in rows, scrolling that
 * keeps the caret in view, the rows to draw, pasted text and masking. The functions keep no state,
 * so results depend on the arguments alone. Masking shows one bullet per decoded character; the
 * two offset converters carry a caret between the real text and the bullets, and share one
 * character count so that they agree with the masked string.
 */
#include "headless/components/text_input/xhelper.h"

#include <algorithm>
#include <variant>

#include "xstd/string_utf.h"

namespace headless::components::text_input::xhelper {

std::size_t row_count(std::optional<std::size_t> rows, std::optional<std::size_t> max_rows,
                      std::optional<std::size_t> min_rows, std::size_t visual_row_count) {
  // An explicit row count wins outright, even over the limits and the floor of one row below.
  if (rows) return *rows;
  std::size_t count = visual_row_count;
  if (max_rows && *max_rows < count) count = *max_rows;
  // The minimum is applied after the maximum, so it wins a conflict: 10 visual rows with max 4 and
  // min 6 give 4, then 6.
  if (min_rows && *min_rows > count) count = *min_rows;
  return std::max<std::size_t>(count, 1);
}

davi::geometry::Point<float> scroll_caret_into_view(davi::geometry::Size<float> viewport,
                                                    davi::geometry::Point<float> scroll, float x, float y,
                                                    float height) {
  if (x + scroll.x > viewport.width) scroll.x = viewport.width - x;
  // The near edge is checked last in both axes, so a caret that cannot fit keeps its left or top
  // edge visible. With width 100 and x 130, scroll.x becomes -30.
  if (x + scroll.x < 0) scroll.x = -x;
  if (y + scroll.y + height > viewport.height) scroll.y = viewport.height - y - height;
  if (y + scroll.y < 0) scroll.y = -y;
  return scroll;
}

std::pair<std::size_t, std::size_t> visible_row_range(std::span<const float> row_heights, float height,
                                                      float scroll_y) {
  std::optional<std::size_t> start, end;
  float top = 0;
  for (std::size_t i = 0; i < row_heights.size(); ++i) {
    const float bottom = top + row_heights[i];
    // Scroll is negative once moved down. With four rows of 20, height 30 and scroll_y -25, the
    // first bottom at or past 25 is row 1 and the first top at or past 55 is row 3, giving the
    // half-open range 1 to 3.
    if (!start && bottom >= -scroll_y) start = i;
    if (!end && top >= height - scroll_y) end = i;
    top = bottom;
  }
  return {start.value_or(0), end.value_or(row_heights.size())};
}

std::string normalize_pasted_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // Skips the second half of a CR LF pair, so that one line break becomes one space and not
      // two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back(' ');
    } else if (c == '\n') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> paste_text(const davi::platform::ClipboardItem& item) {
  // No entries gives nullopt, while entries without usable text give an empty string, so callers
  // can tell the two apart.
  if (item.entries.empty()) return std::nullopt;
  std::string text;
  for (const davi::platform::ClipboardEntry& entry : item.entries)
    if (const auto* s = std::get_if<davi::platform::ClipboardString>(&entry)) text += s->text;
  // File paths are a fallback, used when the string entries add up to nothing; they are joined
  // without a separator.
  if (text.empty()) {
    for (const davi::platform::ClipboardEntry& entry : item.entries)
      if (const auto* paths = std::get_if<davi::platform::ExternalPaths>(&entry))
        for (const std::filesystem::path& path : paths->paths()) text += path.string();
  }
  return normalize_pasted_newlines(text);
}

namespace {
// Characters (as xstd reads them: an invalid byte is one) starting before `offset`.
std::size_t chars_before(std::string_view text, std::size_t offset) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size() && at < offset; at += xstd::decode_utf8(text, at).length) ++count;
  return count;
}
}  // namespace

std::string masked_text(std::string_view text) {
  std::string out;
  const std::size_t n = chars_before(text, text.size());
  out.reserve(n * kMaskBullet.size());
  for (std::size_t i = 0; i < n; ++i) out += kMaskBullet;
  return out;
}

std::size_t to_display_offset(std::string_view text, std::size_t offset) {
  // An offset inside a character counts that character as passed: in a text starting with a
  // two-byte letter, offsets 1 and 2 both land after the first bullet.
  return chars_before(text, offset) * kMaskBullet.size();
}

std::size_t from_display_offset(std::string_view text, std::size_t display_offset) {
  // Rounded up to the next bullet, as offsets inside a character are.
  std::size_t chars = (display_offset + kMaskBullet.size() - 1) / kMaskBullet.size();
  std::size_t at = 0;
  // Stops at the end of the text, so a display offset past the last bullet maps to the text's
  // length.
  while (chars > 0 && at < text.size()) {
    at += xstd::decode_utf8(text, at).length;
    --chars;
  }
  return at;
}

}  // namespace headless::components::text_input::xhelper

// Rich text conversion: any text, read as Markdown with embedded HTML (first byte 0) or as the
// HTML of one event (first byte 1), converts without crashing into items whose text ranges lie
// inside the source, never overlap and keep both coordinates in step, with starts and ends
// nested (a list end may be missing after a non-item, as the conversion allows).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "rich-text/convert.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Kind numbers shared by a start and its end: the end variants are ordered differently.
int tag_kind(const rich_text::RichTextTag& tag) { return static_cast<int>(tag.index()); }
int tag_end_kind(const rich_text::RichTextTagEnd& end) {
  // End variant index → start variant index.
  static constexpr int start_of[] = {0, 1, 2, 3, 4, 5, 6, 17, 18, 19, 7, 8, 9, 10, 11, 12, 13, 15, 14, 16};
  return start_of[end.index()];
}
constexpr int kListKind = 4;
int span_kind(const rich_text::RichTextSpan& span) { return 100 + static_cast<int>(span.index()); }
int span_end_kind(const rich_text::RichTextSpanEnd& end) {
  static constexpr int start_of[] = {1, 2, 3, 0, 4};  // Emphasis, Strong, Strikethrough, Code, Link
  return 100 + start_of[end.index()];
}

void check_items(std::string_view text, const std::vector<rich_text::RichTextMarkupItem>& items) {
  std::size_t last_source = 0, last_rich = 0;
  std::vector<int> open;
  for (const auto& item : items) {
    if (const auto* t = std::get_if<rich_text::Text>(&item)) {
      const auto& r = t->rich_text_range;
      const bool placeholder = r.start.utf8_ix == 0 && r.end.utf8_ix == 0 &&
                               r.start.rich_text_utf8_ix == 0 && r.end.rich_text_utf8_ix == 0;
      if (placeholder) continue;
      check(r.start.utf8_ix <= r.end.utf8_ix && r.end.utf8_ix <= text.size());
      check(r.end.utf8_ix - r.start.utf8_ix == r.end.rich_text_utf8_ix - r.start.rich_text_utf8_ix);
      check(r.start.utf8_ix >= last_source && r.start.rich_text_utf8_ix >= last_rich);
      last_source = r.end.utf8_ix;
      last_rich = r.end.rich_text_utf8_ix;
      volatile char sink = 0;
      for (char c : text.substr(r.start.utf8_ix, r.end.utf8_ix - r.start.utf8_ix)) sink = static_cast<char>(sink ^ c);
      (void)sink;
    } else if (const auto* tag = std::get_if<rich_text::RichTextTag>(&item)) {
      open.push_back(tag_kind(*tag));
    } else if (const auto* span = std::get_if<rich_text::RichTextSpan>(&item)) {
      open.push_back(span_kind(*span));
    } else if (const auto* end = std::get_if<rich_text::RichTextTagEnd>(&item)) {
      const int kind = tag_end_kind(*end);
      if (kind != kListKind && !open.empty() && open.back() == kListKind) open.pop_back();
      check(!open.empty() && open.back() == kind);
      open.pop_back();
    } else if (const auto* span_end = std::get_if<rich_text::RichTextSpanEnd>(&item)) {
      check(!open.empty() && open.back() == span_end_kind(*span_end));
      open.pop_back();
    }
  }
  while (!open.empty() && open.back() == kListKind) open.pop_back();
  check(open.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] == 1) {
    std::size_t rich = 5;
    const auto items = rich_text::compute_html(text, 3, 9, rich);
    check(rich >= 5);
    check_items(text, items);
    return 0;
  }
  check_items(text, rich_text::markdown(text));
  return 0;
}

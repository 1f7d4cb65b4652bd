// Markdown parser: any input, with any option set, parses to balanced events whose ranges lie
// inside the input, in order, without crashing or reading outside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "markdown/parser.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick the options; the rest is the text.
  auto options = static_cast<markdown::Options>(
      (static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8)) &
      static_cast<std::uint32_t>(markdown::Options::all));
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  markdown::Parser parser(text, options);
  std::vector<markdown::TagKind> open;
  while (auto ev = parser.next()) {
    check(ev->range.start <= ev->range.end && ev->range.end <= text.size());
    if (ev->kind == markdown::EventKind::start) {
      open.push_back(ev->tag.kind);
    } else if (ev->kind == markdown::EventKind::end) {
      check(!open.empty() && open.back() == ev->tag.kind);
      open.pop_back();
    }
    // Touch every string so that the sanitizers see a dangling one.
    volatile char sink = 0;
    for (char c : ev->text) sink = static_cast<char>(sink ^ c);
    for (char c : ev->tag.dest_url()) sink = static_cast<char>(sink ^ c);
    for (char c : ev->tag.title()) sink = static_cast<char>(sink ^ c);
    (void)sink;
  }
  check(open.empty());
  return 0;
}

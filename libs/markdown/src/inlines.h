#pragma once
// The inline pass: one leaf block's text → inline events.

#include <memory>
#include <string>
#include <vector>

#include "internal.h"

namespace markdown::detail {

// One piece of a leaf block's text: a source line (the pieces of lines are joined with '\n'),
// or a stretch of a table cell between escaped pipes (joined with nothing). `buf_start` is
// where the piece begins in the joined buffer.
struct Segment {
  std::size_t buf_start = 0;
  std::size_t src_start = 0;
  std::size_t src_end = 0;  // end of the content (the joining '\n' maps here)
  std::size_t src_eol = 0;  // after the line ending
};

// `text` is the joined text: a slice of the source when the pieces lie there as joined (lines
// split by a bare '\n' with nothing stripped between them), else `buffer`.
struct InlineText {
  std::string_view text;
  bool in_place = false;  // `text` is the source slice from the first segment's start
  std::string buffer;
  std::vector<Segment> segments;
};

struct InlineScratch;
std::unique_ptr<InlineScratch, void (*)(InlineScratch*)> make_inline_scratch();

// Appends the events of `text` to `out`; `scratch` is reused storage of one document's parse.
void parse_inlines(Document& doc, InlineScratch& scratch, const InlineText& text,
                   std::vector<Event>& out);

}  // namespace markdown::detail

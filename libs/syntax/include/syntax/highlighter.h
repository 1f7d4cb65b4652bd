#pragma once
// Highlighting one code text: parse it, run the configuration's query, collect highlight records
// (injections included), then cut the text into styled runs.
//
// [Records] One list in the order added; ranges may overlap. Consecutive captures with the same
//   name merge with the gap between them; the first name given to a range wins.
// [Runs] The text is cut at every record boundary; a piece takes the style of the first record
//   covering it, refined by each later covering record; equal neighbours join unless a record
//   ends between them.
//
// The parser, the tree and the text provider live only for one call.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "davi/text_system/text_system.h"
#include "syntax/syntax_manager.h"

namespace syntax::highlighter {

struct HighlightRecord {
  std::string name;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const HighlightRecord&, const HighlightRecord&) = default;
};
void debug_fmt(std::string& out, const HighlightRecord& record);  // keyword 0..2

// A styled piece of the text, [start, end).
struct HighlightRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  HighlightStyle style;
  friend bool operator==(const HighlightRun&, const HighlightRun&) = default;
};

struct HighlightedText {
  std::vector<HighlightRecord> records;
  std::vector<HighlightRun> runs;
};

// The records of `text` under `configuration`. Stops the program when the configuration's
// grammar is missing from the manager, and with "Error loading language" when the grammar's ABI
// version is outside what the runtime loads. No records for an empty text or a failed parse.
std::vector<HighlightRecord> highlight_records(const SyntaxManager& manager,
                                               const HighlightConfiguration& configuration, std::string_view text);

// The styled runs of records over a text of `len` bytes.
std::vector<HighlightRun> highlight_runs(std::span<const HighlightRecord> records, const SyntaxTheme& theme,
                                         std::uint64_t len);

// A span's style runs: `base` where no run styles the text, `base` refined by the run's style
// where one does; one run over the whole text when there are none.
std::vector<davi::text_system::SpanStyleRun> span_style_runs(std::span<const HighlightRun> runs,
                                                             const davi::text_system::SpanStyle& base,
                                                             std::uint64_t len);

}  // namespace syntax::highlighter

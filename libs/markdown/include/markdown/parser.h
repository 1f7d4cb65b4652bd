#pragma once
// The Markdown pull parser: CommonMark 0.31.2 with the extensions of `Options`, yielding
// `Event`s (event.h) in document order.
//
// [Cost]    Time is linear in the input for every input (no quadratic paths on nested brackets,
//           emphasis runs or backtick runs). The block structure of the whole text is built when
//           the parser is made (link reference definitions may come after their use); inline
//           content is parsed lazily, one block at a time, as events are pulled.
// [Depth]   Block containers nest at most `max_nesting_depth` deep; a deeper marker is read as
//           text of the innermost container.
// [Limits]  Ordered list numbers have at most 9 digits and heading levels 1..6, as CommonMark
//           says; link reference labels at most 999 characters. Table rows with fewer cells
//           than the header are filled with empty ones, at most 65536 plus one per byte of the
//           text in all; a short row past that ends its table (it is read as a paragraph).
// [Text]    U+0000 is shown as U+FFFD (CommonMark); ranges stay those of `source`.

#include <cstddef>
#include <memory>
#include <string_view>

#include "markdown/event.h"

namespace markdown {

// Block quotes, lists and footnote definitions nested deeper than this are not opened: the
// limit keeps per-line work and the consumer's recursion bounded on hostile input.
inline constexpr std::size_t max_nesting_depth = 100;

class Parser {
 public:
  // `source` must outlive the parser; string views in events point into it.
  Parser(std::string_view source, Options options);
  ~Parser();
  Parser(Parser&&) noexcept;
  Parser& operator=(Parser&&) noexcept;

  // The next event, or null after the last one. The event is the parser's: it stays as it is
  // until the next call (copy it to keep it; what it points to lives as long as the parser).
  const Event* next() { return next_ != end_ ? next_++ : refill(); }

 private:
  struct State;
  // Events are made a few at a time; next() hands out the ready ones without a call.
  const Event* refill();

  std::unique_ptr<State> state_;
  const Event* next_ = nullptr;
  const Event* end_ = nullptr;
};

}  // namespace markdown

#pragma once
// Broken invariants of our own code end the program here, with a message that names the rule.

#include <source_location>
#include <string_view>

namespace xstd {

// Prints "fatal: <message>" and the line below it "  at <file>:<line>" to standard error,
// flushes, and aborts. The message is printed unchanged: where a stop has a fixed text (the
// `Result::unwrap()` and "index out of bounds" forms, for instance), pass that text verbatim, as
// death tests match it; otherwise name the rule that was broken.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace xstd

// Checks an invariant in every build type; `message` names the rule that was broken.
#define XSTD_VERIFY(cond, message)                 \
  do {                                             \
    if (!(cond)) [[unlikely]] ::xstd::fatal(message); \
  } while (0)

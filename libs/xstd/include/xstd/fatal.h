#pragma once
// Broken invariants of our own code end the program here, with a message that names the rule.

#include <source_location>
#include <string_view>

namespace xstd {

// Prints `message` (and where it was raised) to standard error and aborts. Death tests match the
// message, so callers pass the exact text the design fixes.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace xstd

// Checks an invariant in every build type; `message` names the rule that was broken.
#define XSTD_VERIFY(cond, message)                 \
  do {                                             \
    if (!(cond)) [[unlikely]] ::xstd::fatal(message); \
  } while (0)

#pragma once
// The calling thread's stack as text, for diagnostics (leak reports, misuse logs).

#include <cstddef>
#include <string>

namespace xstd {

inline constexpr std::size_t kMaxBacktraceFrames = 64;

// One line per frame, innermost first, starting at the caller of this function after skipping
// `skip` more frames (a helper that captures on behalf of its own caller passes 1 and must not be
// inlined). A frame that cannot be named prints as "?". At most kMaxBacktraceFrames frames.
std::string capture_backtrace(std::size_t skip = 0);

}  // namespace xstd

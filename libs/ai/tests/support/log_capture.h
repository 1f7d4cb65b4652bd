#pragma once
// Records captured for the whole ai_tests program: the process has one logger, installed by the
// first test that asks for it. Tests that read records raise the level they need and take the
// records of their own target.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xlog/capture_logger.h"
#include "xlog/log.h"

namespace ai::testing {

// The program's capturing logger, or null when something else installed a logger first.
inline xlog::CaptureLogger* capture() { return xlog::capture_logger(); }

// The records of `target` since the last take, as "ERROR message" / "DEBUG message" (records
// of other targets are dropped).
inline std::vector<std::string> take_lines(xlog::CaptureLogger& log, std::string_view target) {
  std::vector<std::string> out;
  for (xlog::CapturedRecord& r : log.take()) {
    if (r.target != target) continue;
    const char* level = r.severity == xlog::severity_of(xlog::Level::error)   ? "ERROR "
                        : r.severity == xlog::severity_of(xlog::Level::debug) ? "DEBUG "
                                                                              : "OTHER ";
    out.push_back(level + std::move(r.message));
  }
  return out;
}

}  // namespace ai::testing

#pragma once
// Records captured for the whole test program: the process has one logger, installed by the
// first test that asks for it. The maximum level stays at ERROR unless a test raises it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "xlog/capture_logger.h"
#include "xlog/log.h"

namespace theme::testing {

using xlog::CapturedRecord;
using xlog::CaptureLogger;

inline CaptureLogger& capture() {
  static CaptureLogger* const logger = [] {
    CaptureLogger* installed = xlog::capture_logger();
    EXPECT_NE(installed, nullptr) << "another logger was installed first";
    xlog::set_max_level(xlog::LevelFilter::error);
    return installed;
  }();
  if (logger != nullptr) return *logger;
  // Keeps the tests running after the failure above; what they log goes elsewhere.
  static CaptureLogger unused;
  return unused;
}

// The messages of the ERROR records of `target` since the last take (other records are dropped).
inline std::vector<std::string> take_errors(std::string_view target) {
  std::vector<std::string> out;
  for (CapturedRecord& r : capture().take()) {
    if (r.target == target && r.severity == xlog::severity_of(xlog::Level::error)) {
      out.push_back(std::move(r.message));
    }
  }
  return out;
}

}  // namespace theme::testing

#pragma once
// Records captured for the whole ai_tests program: the process has one logger, installed by the
// first test that asks for it. Tests that read records raise the level they need and take the
// records of their own target.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "xlog/log.h"

namespace ai::testing {

struct CapturedRecord {
  std::string target;
  xlog::Severity severity;
  std::string message;
};

class CaptureLogger final : public xlog::Logger {
 public:
  bool enabled(const xlog::Metadata&) const override { return true; }
  void log(const xlog::Record& record) override {
    std::lock_guard lock(mutex_);
    records_.push_back({std::string(record.target), record.severity, std::string(record.message)});
  }
  void flush() override {}

  // The records of `target` since the last take, as "ERROR message" / "DEBUG message" (records
  // of other targets are dropped).
  std::vector<std::string> take(std::string_view target) {
    std::vector<CapturedRecord> all;
    {
      std::lock_guard lock(mutex_);
      all = std::exchange(records_, {});
    }
    std::vector<std::string> out;
    for (CapturedRecord& r : all) {
      if (r.target != target) continue;
      const char* level = r.severity == xlog::severity_of(xlog::Level::error)   ? "ERROR "
                          : r.severity == xlog::severity_of(xlog::Level::debug) ? "DEBUG "
                                                                                : "OTHER ";
      out.push_back(level + std::move(r.message));
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

// The program's capturing logger, or null when something else installed a logger first.
inline CaptureLogger* capture() {
  static CaptureLogger* logger = [] {
    auto owned = std::make_unique<CaptureLogger>();
    CaptureLogger* raw = owned.get();
    return xlog::install(std::move(owned)).is_ok() ? raw : nullptr;
  }();
  return logger;
}

}  // namespace ai::testing

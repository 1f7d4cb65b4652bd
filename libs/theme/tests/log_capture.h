#pragma once
// Records captured for the whole test program: the process has one logger, installed by the
// first test that asks for it. The maximum level stays at ERROR unless a test raises it.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "xlog/log.h"

namespace theme::testing {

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

  std::vector<CapturedRecord> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(records_, {});
  }
  // The messages of the ERROR records of `target` (other records are dropped).
  std::vector<std::string> take_errors(std::string_view target) {
    std::vector<std::string> out;
    for (CapturedRecord& r : take()) {
      if (r.target == target && r.severity == xlog::severity_of(xlog::Level::error)) {
        out.push_back(std::move(r.message));
      }
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

inline CaptureLogger& capture() {
  static CaptureLogger* logger = [] {
    auto owned = std::make_unique<CaptureLogger>();
    CaptureLogger* raw = owned.get();
    EXPECT_TRUE(xlog::install(std::move(owned)).is_ok());
    xlog::set_max_level(xlog::LevelFilter::error);
    return raw;
  }();
  return *logger;
}

}  // namespace theme::testing

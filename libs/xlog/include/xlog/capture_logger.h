#pragma once
// A logger that keeps every record in memory, for tests that check what was logged.
//
//   xlog::CaptureLogger* log = xlog::capture_logger();  // installed by the first caller
//   xlog::set_max_level(xlog::LevelFilter::debug);
//   ...
//   for (const xlog::CapturedRecord& r : log->take()) ...
//
// The process has one logger, so the capturing logger is shared by the whole test program:
// a test takes (and drops) what earlier tests left before it acts. The maximum level is the
// caller's business: capture_logger() leaves it as it is.

#include <mutex>
#include <string>
#include <vector>

#include "xlog/log.h"

namespace xlog {

struct CapturedRecord {
  std::string target;
  Severity severity;
  std::string message;

  bool operator==(const CapturedRecord&) const = default;
};

// Accepts every record; file, line and fields are not kept.
class CaptureLogger final : public Logger {
 public:
  bool enabled(const Metadata& metadata) const override;
  void log(const Record& record) override;
  void flush() override;

  // Every record since the last take, in the order they were logged.
  std::vector<CapturedRecord> take();

 private:
  std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

// The process's capturing logger, installed on first use; null when another logger was
// installed first (install() refused it, and that logger stays).
CaptureLogger* capture_logger();

}  // namespace xlog

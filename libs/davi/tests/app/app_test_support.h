#pragma once
// Shared fixtures of the App core tests: a headless App on virtual time, a payload that counts
// its lives, and a logger that keeps what it was given.

#include <memory>
#include <string>
#include <vector>

#include "davi/app/app.h"
#include "scheduler/virtual_time_dispatcher.h"
#include "xlog/capture_logger.h"
#include "xlog/log.h"

namespace davi::app::testing {

struct Headless {
  std::shared_ptr<scheduler::VirtualTimeDispatcher> dispatcher =
      std::make_shared<scheduler::VirtualTimeDispatcher>();
  Application app = Application::create_headless(dispatcher);
};

// Counts live instances; moved-from instances do not count.
struct Counted {
  static inline int alive = 0;
  explicit Counted(int v = 0) : value(v), live(true) { ++alive; }
  Counted(Counted&& other) noexcept : value(other.value), live(other.live) { other.live = false; }
  Counted& operator=(Counted&&) = delete;
  ~Counted() {
    if (live) --alive;
  }
  int value;
  bool live;
};

// The process's capturing logger as "target|message" lines, every level let through.
class CapturedLogs {
 public:
  explicit CapturedLogs(xlog::CaptureLogger* logger) : logger_(logger) {}
  // Every line since the last take; none when another logger was installed first.
  std::vector<std::string> take() {
    std::vector<std::string> lines;
    if (logger_ == nullptr) return lines;
    for (const xlog::CapturedRecord& r : logger_->take())
      lines.push_back(r.target + "|" + r.message);
    return lines;
  }

 private:
  xlog::CaptureLogger* logger_;
};

// The level is set on every call: other tests of the program narrow it for their own records.
inline CapturedLogs captured_logs() {
  xlog::CaptureLogger* const logger = xlog::capture_logger();
  xlog::set_max_level(xlog::LevelFilter::trace);
  return CapturedLogs(logger);
}

}  // namespace davi::app::testing

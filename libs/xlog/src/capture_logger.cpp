/*
 * Keeps owned copies of log records in memory under a mutex until take() hands them over, and on
 * first use of capture_logger() tries to install one such logger for the process.
 */
#include "xlog/capture_logger.h"

#include <memory>
#include <utility>

namespace xlog {

bool CaptureLogger::enabled(const Metadata&) const { return true; }

void CaptureLogger::log(const Record& record) {
  CapturedRecord kept{std::string(record.target), record.severity, std::string(record.message)};
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(kept));
}

void CaptureLogger::flush() {}

std::vector<CapturedRecord> CaptureLogger::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(records_, {});
}

CaptureLogger* capture_logger() {
  // Decided once: a later call neither retries the install nor changes the answer.
  static CaptureLogger* const logger = [] {
    auto owned = std::make_unique<CaptureLogger>();
    // Read before the move, which leaves owned empty. A failed install destroys the logger, so
    // this pointer is returned only on success.
    CaptureLogger* raw = owned.get();
    return install(std::move(owned)).is_ok() ? raw : nullptr;
  }();
  return logger;
}

}  // namespace xlog

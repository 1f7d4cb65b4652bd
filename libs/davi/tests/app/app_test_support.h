#pragma once
// Shared fixtures of the App core tests: a headless App on virtual time, a payload that counts
// its lives, and a logger that keeps what it was given.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "davi/app/app.h"
#include "scheduler/virtual_time_dispatcher.h"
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

class CapturingLogger final : public xlog::Logger {
 public:
  bool enabled(const xlog::Metadata&) const override { return true; }
  void log(const xlog::Record& record) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(record.target) + "|" + std::string(record.message));
  }
  void flush() override {}
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The process's logger, installed on first use; take() empties it.
inline CapturingLogger& captured_logs() {
  static CapturingLogger* logger = [] {
    auto owned = std::make_unique<CapturingLogger>();
    CapturingLogger* raw = owned.get();
    (void)xlog::install(std::move(owned));
    xlog::set_max_level(xlog::LevelFilter::trace);
    return raw;
  }();
  return *logger;
}

}  // namespace davi::app::testing

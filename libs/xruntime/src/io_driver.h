#pragma once
// The runtime's readiness source: one per runtime, waited on by its driver thread only.
// epoll on Linux; WSAPoll on Windows, where readiness is level-triggered and the driver stops
// asking for an interest once it reported it, until the runtime re-arms it after clear_ready —
// which gives the same edge-triggered, cached contract as epoll.

#include <cstdint>
#include <memory>
#include <vector>

#include "xruntime/runtime.h"
#include "xstd/result.h"

namespace xruntime::runtime::detail {

struct IoEvent {
  std::uint64_t token = 0;
  std::uint8_t ready = 0;  // Interest bits; errors and hang-ups set both
};

class IoDriver {
 public:
  static xstd::Result<std::unique_ptr<IoDriver>> create();
  virtual ~IoDriver() = default;

  virtual xstd::Result<void> add(RawSocket socket, std::uint64_t token) = 0;
  virtual void remove(RawSocket socket, std::uint64_t token) = 0;
  // The runtime cleared the readiness of these interests: watch them again.
  virtual void rearm(std::uint64_t token, std::uint8_t interests) = 0;
  // Ends a wait in progress (or the next one) early; any thread.
  virtual void wake() = 0;
  // Waits at most `timeout_ms` (-1: no limit) and answers the events seen, the wake-up excluded.
  virtual void wait(int timeout_ms, std::vector<IoEvent>& events) = 0;
};

}  // namespace xruntime::runtime::detail

#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>
#include <variant>

#include "scheduler/executor.h"
#include "scheduler/platform_scheduler.h"
#include "scheduler/virtual_time_dispatcher.h"

namespace xruntime::testing {

// Drives a future on this thread (parking between polls), for at most 10 s.
template <typename F>
auto block_on(F future) {
  using namespace std::chrono_literals;
  static auto platform = std::make_shared<scheduler::PlatformScheduler>(
      std::make_shared<scheduler::VirtualTimeDispatcher>());
  auto result = scheduler::block_with_timeout(platform, 0, std::move(future), 10s);
  EXPECT_EQ(result.index(), 0u) << "timed out";
  return std::get<0>(std::move(result));
}

}  // namespace xruntime::testing

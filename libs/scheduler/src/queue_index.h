#pragma once

#include <cstddef>

#include "scheduler/scheduler.h"

namespace scheduler::detail {

// Each dispatcher keeps one queue per priority, the most urgent first.
inline std::size_t queue_index(Priority priority) {
  return priority == Priority::High ? 0 : priority == Priority::Low ? 2 : 1;
}

}  // namespace scheduler::detail

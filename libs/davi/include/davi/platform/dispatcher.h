#pragma once
// The dispatcher operation set and the portable dispatchers live in the scheduler library, below
// the framework; the framework names them as its own.

#include "scheduler/dispatcher.h"
#include "scheduler/executor.h"
#include "scheduler/platform_scheduler.h"
#include "scheduler/thread_pool_dispatcher.h"
#include "scheduler/virtual_time_dispatcher.h"

namespace davi {

using scheduler::BackgroundExecutor;
using scheduler::Duration;
using scheduler::ForegroundExecutor;
using scheduler::Instant;
using scheduler::PlatformDispatcher;
using scheduler::PlatformScheduler;
using scheduler::Priority;
using scheduler::Runnable;
using scheduler::Task;
using scheduler::TaskTiming;
using scheduler::ThreadPoolDispatcher;
using scheduler::ThreadTaskTimings;
using scheduler::TimerResolutionGuard;
using scheduler::VirtualTimeDispatcher;

}  // namespace davi

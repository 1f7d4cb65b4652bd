/*
 * Builds the application's network runtime and settles how a failed join ends: a task cancelled by
 * shutdown leaves only a debug record, while an error passed to runtime_task_failed stops the
 * program with the join error's text.
 */
#include "xlog/log.h"
#include "xruntime/xruntime.h"

namespace xruntime {

namespace {
constexpr xlog::Target kLog{"xruntime::runtime"};
}  // namespace

runtime::AsyncRuntime runtime::AsyncRuntime::create() {
  auto built = Runtime::create({kWorkerThreads, "xruntime-worker"});
  if (!built) xstd::fatal("runtime should be initialized");
  kLog.debug(std::string_view("runtime is initialized"));
  return AsyncRuntime(std::move(built).value());
}

void detail::runtime_task_cancelled(const xstd::Error& error) {
  kLog.debug("runtime shut down under a waiting task: " + error.to_string());
}

void detail::runtime_task_failed(const xstd::Error& error) {
  xstd::fatal("xruntime runtime error: " + error.to_string());
}

}  // namespace xruntime

#pragma once
// The asynchronous network runtime: a multi-threaded runtime of its own, with a timer driver
// and an I/O driver.
//
// - Runtime: owns the worker threads (5 for the application's runtime) and one driver thread
//   that waits for timers and file-descriptor readiness. Destroying it shuts it down: the
//   threads end; queued tasks, and tasks waiting on its timers or descriptors, are dropped
//   (their join handles answer "was cancelled"); a task waiting on anything else is dropped
//   when that wakes it.
// - RuntimeHandle: a counted handle for spawning, sleeping and registering descriptors, usable
//   from any thread.
// - spawn() runs a future on the workers and answers a JoinHandle. Dropping the JoinHandle
//   detaches the task: runtime work runs to completion even when nobody waits for it. An
//   exception escaping the future ends the task and comes back as a join error.
// - Sleep: finishes at its deadline (monotonic clock). IoSource: readiness of one descriptor,
//   edge-triggered and cached: readable()/writable() finish once the descriptor was seen ready
//   and answer a readiness tick; after an operation answers EAGAIN, call clear_ready() with that
//   tick and await again (the loop a curl multi socket callback drives). An event that arrived
//   after the tick is kept, so no edge is lost between the EAGAIN and the clearing.
// - on_runtime_thread() tells whether the caller is a worker of some runtime;
//   current_or_fallback() answers that runtime, or the process's one-worker fallback runtime,
//   made once, on first use, and kept for the life of the process.

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "scheduler/future.h"
#include "scheduler/scheduler.h"
#include "scheduler/task.h"
#include "xstd/result.h"

namespace xruntime::runtime {

using scheduler::Duration;
using scheduler::Instant;

// What the I/O driver watches: a file descriptor, or a Winsock SOCKET on Windows.
#ifdef _WIN32
using RawSocket = std::uintptr_t;
#else
using RawSocket = int;
#endif

namespace detail {

class Core;
struct TimerEntry;
struct IoState;

void schedule(Core& core, scheduler::Runnable runnable);
std::uint64_t next_task_id(Core& core);

struct RuntimeSchedule {
  std::shared_ptr<Core> core;
  void operator()(scheduler::Runnable runnable) const { schedule(*core, std::move(runnable)); }
};

// What a runtime task answers to its join handle: the output, or the text of the exception that
// ended it.
template <typename T>
struct Caught {
  std::optional<scheduler::ValueOf<T>> value;
  std::string panic;
};

template <scheduler::Future F>
struct CatchPanic {
  using Output = Caught<scheduler::OutputOf<F>>;
  F future;
  scheduler::Poll<Output> poll(scheduler::Context& cx) {
    try {
      auto result = future.poll(cx);
      if (result.is_pending()) return scheduler::pending;
      return Output{result.take(), {}};
    } catch (const std::exception& e) {
      return Output{std::nullopt, e.what()};
    } catch (...) {
      return Output{std::nullopt, "unknown exception"};
    }
  }
};

}  // namespace detail

// Answers the runtime task's output, or its join error ("task N panicked with message …",
// "task N was cancelled"). Dropping it detaches the task.
template <typename T>
class [[nodiscard]] JoinHandle {
 public:
  using Output = xstd::Result<T>;

  JoinHandle(scheduler::FallibleTask<detail::Caught<T>> task, std::uint64_t id)
      : task_(std::move(task)), id_(id) {}
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) = delete;
  ~JoinHandle() {
    if (task_) std::move(*task_).detach();
  }

  scheduler::Poll<Output> poll(scheduler::Context& cx) {
    auto result = task_->poll(cx);
    if (result.is_pending()) return scheduler::pending;
    std::optional<detail::Caught<T>> caught = result.take();
    if (!caught) {
      cancelled_ = true;
      return Output(xstd::make_error(fmt::format("task {} was cancelled", id_)));
    }
    if (!caught->value) {
      return Output(xstd::make_error(
          fmt::format("task {} panicked with message \"{}\"", id_, caught->panic)));
    }
    if constexpr (std::is_void_v<T>) {
      return Output();
    } else {
      return Output(std::move(*caught->value));
    }
  }
  std::uint64_t id() const { return id_; }
  // True once poll answered "was cancelled": the runtime shut down before the task ended (only a
  // shutdown cancels a runtime task).
  bool cancelled() const { return cancelled_; }

 private:
  std::optional<scheduler::FallibleTask<detail::Caught<T>>> task_;
  std::uint64_t id_;
  bool cancelled_ = false;
};

class [[nodiscard]] Sleep {
 public:
  using Output = void;
  Sleep(std::shared_ptr<detail::Core> core, Instant deadline)
      : core_(std::move(core)), deadline_(deadline) {}
  Sleep(Sleep&&) noexcept = default;
  Sleep& operator=(Sleep&&) = delete;
  ~Sleep();
  scheduler::Poll<void> poll(scheduler::Context& cx);
  Instant deadline() const { return deadline_; }

 private:
  std::shared_ptr<detail::Core> core_;
  Instant deadline_;
  std::shared_ptr<detail::TimerEntry> entry_;
};

enum class Interest : std::uint8_t { Readable = 1, Writable = 2 };

// Finishes when the descriptor was seen ready for its interest, with the readiness tick; an
// error once the runtime has shut down.
class [[nodiscard]] Readiness {
 public:
  using Output = xstd::Result<std::uint64_t>;
  Readiness(std::shared_ptr<detail::IoState> state, Interest interest)
      : state_(std::move(state)), interest_(interest) {}
  scheduler::Poll<Output> poll(scheduler::Context& cx);

 private:
  std::shared_ptr<detail::IoState> state_;
  Interest interest_;
};

// One descriptor registered with a runtime's I/O driver. Does not own the descriptor; removes
// the registration when dropped (drop it before closing the descriptor).
class IoSource {
 public:
  IoSource(IoSource&&) noexcept = default;
  IoSource& operator=(IoSource&&) = delete;
  ~IoSource();

  Readiness readable() const { return Readiness(state_, Interest::Readable); }
  Readiness writable() const { return Readiness(state_, Interest::Writable); }
  // Forgets the readiness seen for `interest` after an operation answered that it would block,
  // unless an event arrived after `tick` (the tick its Readiness answered).
  void clear_ready(Interest interest, std::uint64_t tick);
  RawSocket fd() const;

 private:
  friend class RuntimeHandle;
  IoSource(std::shared_ptr<detail::Core> core, std::shared_ptr<detail::IoState> state)
      : core_(std::move(core)), state_(std::move(state)) {}
  std::shared_ptr<detail::Core> core_;
  std::shared_ptr<detail::IoState> state_;
};

class RuntimeHandle {
 public:
  explicit RuntimeHandle(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}

  // The runtime whose worker the caller is, if any.
  static std::optional<RuntimeHandle> current();

  template <scheduler::Future F>
  JoinHandle<scheduler::OutputOf<F>> spawn(
      F future, std::source_location where = std::source_location::current()) const {
    using T = scheduler::OutputOf<F>;
    const std::uint64_t id = detail::next_task_id(*core_);
    auto [runnable, task] =
        scheduler::spawn_raw(detail::CatchPanic<F>{std::move(future)},
                             detail::RuntimeSchedule{core_}, scheduler::SpawnLocation::from(where));
    detail::schedule(*core_, std::move(runnable));
    return JoinHandle<T>(std::move(task).fallible(), id);
  }

  Sleep sleep(Duration duration) const;
  Sleep sleep_until(Instant deadline) const { return Sleep(core_, deadline); }
  xstd::Result<IoSource> register_fd(RawSocket fd) const;
  std::size_t worker_threads() const;

  friend bool operator==(const RuntimeHandle& a, const RuntimeHandle& b) { return a.core_ == b.core_; }

 private:
  std::shared_ptr<detail::Core> core_;
};

struct RuntimeOptions {
  std::size_t worker_threads = 5;
  std::string thread_name = "xruntime-worker";
};

class Runtime {
 public:
  static xstd::Result<std::unique_ptr<Runtime>> create(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  RuntimeHandle handle() const { return RuntimeHandle(core_); }
  template <scheduler::Future F>
  JoinHandle<scheduler::OutputOf<F>> spawn(
      F future, std::source_location where = std::source_location::current()) const {
    return handle().spawn(std::move(future), where);
  }

 private:
  explicit Runtime(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::Core> core_;
};

bool on_runtime_thread();
// The runtime of the calling worker, else the process's one-worker fallback runtime (made once;
// the program stops with "Empty request runtime error" when it cannot be built).
RuntimeHandle current_or_fallback();

}  // namespace xruntime::runtime

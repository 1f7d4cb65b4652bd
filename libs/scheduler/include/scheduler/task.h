#pragma once
// Tasks: a future moved into a heap record that an executor runs step by step.
//
//   spawn_raw(future, schedule, location) -> (Runnable, Task<T>)
//
// - The record holds the future (then its output), the spawn location and the schedule function
//   that hands each new Runnable to whoever runs the task. A task starts scheduled, with its
//   handle alive and one reference (the first Runnable).
// - Runnable: one scheduled step. run() polls the future once (or drops it when the task was
//   cancelled). Dropping a Runnable unrun cancels the task: the future is dropped there and
//   then, the awaiter is woken, and the handle's next poll stops the program.
// - Task<T>: Ready (a value known at once) or Spawned (a handle on a record). Polling it yields
//   the output; dropping a Spawned Task cancels the task (an idle one is scheduled once more so
//   that its future is dropped by the executor that runs it); detach() lets it finish unobserved.
// - Wakers of a task schedule it again: at most one Runnable exists at a time; a wake while the
//   task runs makes the runner schedule it once more when the poll ends.
//
// Thread safety: handles, runnables and wakers may be used from any thread. The state word
// changes only by compare-and-swap; the awaiter slot has its own one-byte spin lock.
//
// State word (bits, then the reference count of runnables and wakers above kReference):
//   kScheduled  a Runnable exists or is being handed to the schedule function
//   kRunning    a Runnable is polling the future
//   kCompleted  the future finished; the output is stored unless kClosed is set too
//   kClosed     cancelled, or the output was taken; the future is gone or about to go
//   kHandle     the Task handle is alive
// The record is freed when no reference and no handle is left.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "scheduler/future.h"
#include "xstd/fatal.h"

namespace scheduler {

// Where a task was spawned; printed as "file:line:column".
struct SpawnLocation {
  const char* file = "";
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  static SpawnLocation from(const std::source_location& where) {
    return {where.file_name(), where.line(), where.column()};
  }
  std::string to_string() const;
  friend bool operator==(const SpawnLocation& a, const SpawnLocation& b);
};

// The calling thread's id: a process-wide counter value taken on the thread's first call.
// Never 0.
std::uint64_t current_thread_id();

class Runnable;
template <typename T>
class Task;
template <typename T>
class FallibleTask;

namespace detail {

inline constexpr std::uint64_t kScheduled = 1u << 0;
inline constexpr std::uint64_t kRunning = 1u << 1;
inline constexpr std::uint64_t kCompleted = 1u << 2;
inline constexpr std::uint64_t kClosed = 1u << 3;
inline constexpr std::uint64_t kHandle = 1u << 4;
inline constexpr std::uint64_t kReference = 1u << 8;

struct Header;

struct TaskVTable {
  void (*schedule)(Header* task, Runnable runnable);
  bool (*poll)(Header* task, Context& cx);  // true: the output replaced the future
  void (*drop_future)(Header* task);
  void (*drop_output)(Header* task);
  void* (*output)(Header* task);
  void (*destroy)(Header* task);
};

struct Header {
  Header(const TaskVTable* vt, SpawnLocation where)
      : state(kScheduled | kHandle | kReference), vtable(vt), location(where) {}

  std::atomic<std::uint64_t> state;
  std::atomic<bool> awaiter_lock{false};
  Waker awaiter;  // guarded by awaiter_lock
  const TaskVTable* vtable;
  SpawnLocation location;
};

enum class HandlePoll { Pending, Ready, Closed };

struct RunnableAccess;
// Makes the handle of a new record; a plain friend struct, since clang does not match a friend
// declaration of the constrained spawn_raw template.
struct TaskAccess;

// The state machine, shared by every task type (task.cpp).
bool run(Header* task);
void drop_runnable(Header* task);
Waker waker_of(Header* task);  // a new counted waker
HandlePoll poll_handle(Header* task, Context& cx);  // Ready: output is the caller's to move out
void cancel_handle(Header* task);  // cancels and releases the handle
void detach_handle(Header* task);
// Stops the program: "local task <verb> by a thread that didn't spawn it. Task spawned at <where>".
[[noreturn]] void local_task_misused(const char* verb, const SpawnLocation& where);

template <typename F, typename S>
struct RawTask final : Header {
  using Value = ValueOf<OutputOf<F>>;

  RawTask(F&& f, S&& s, SpawnLocation where)
      : Header(&kVTable, where), schedule_fn(std::move(s)) {
    std::construct_at(&future, std::move(f));
  }
  ~RawTask() {}  // the state machine has already ended the future or the output

  static RawTask* self(Header* h) { return static_cast<RawTask*>(h); }

  static void schedule(Header* h, Runnable runnable);
  static bool poll(Header* h, Context& cx) {
    RawTask* t = self(h);
    auto result = t->future.poll(cx);
    if (result.is_pending()) return false;
    Value value = result.take();
    std::destroy_at(&t->future);
    std::construct_at(&t->output, std::move(value));
    return true;
  }
  static void drop_future(Header* h) { std::destroy_at(&self(h)->future); }
  static void drop_output(Header* h) { std::destroy_at(&self(h)->output); }
  static void* output_of(Header* h) { return &self(h)->output; }
  static void destroy(Header* h) { delete self(h); }

  static constexpr TaskVTable kVTable = {&schedule, &poll, &drop_future, &drop_output,
                                         &output_of, &destroy};

  S schedule_fn;
  union {
    F future;
    Value output;
  };
};

}  // namespace detail

class [[nodiscard]] Runnable {
 public:
  Runnable(Runnable&& other) noexcept : task_(std::exchange(other.task_, nullptr)) {}
  Runnable& operator=(Runnable&& other) noexcept {
    if (this != &other) {
      Runnable old(std::move(*this));
      task_ = std::exchange(other.task_, nullptr);
    }
    return *this;
  }
  Runnable(const Runnable&) = delete;
  Runnable& operator=(const Runnable&) = delete;
  ~Runnable() {
    if (task_ != nullptr) detail::drop_runnable(task_);
  }

  // Polls the task once. True when it was woken while running and has been scheduled again.
  bool run() && { return detail::run(std::exchange(task_, nullptr)); }
  const SpawnLocation& location() const { return task_->location; }
  Waker waker() const { return detail::waker_of(task_); }

 private:
  friend struct detail::RunnableAccess;
  explicit Runnable(detail::Header* task) noexcept : task_(task) {}

  detail::Header* task_;
};

struct detail::RunnableAccess {
  static Runnable make(Header* task) noexcept { return Runnable(task); }
  // Hands a Runnable to its task's own schedule function.
  static void schedule(Runnable runnable);
};

template <typename F, typename S>
void detail::RawTask<F, S>::schedule(Header* h, Runnable runnable) {
  self(h)->schedule_fn(std::move(runnable));
}

template <typename T>
class [[nodiscard]] Task {
 public:
  using Output = T;
  using Value = ValueOf<T>;

  // A task whose value is known already; polling it touches no executor.
  static Task ready(Value value) {
    Task task;
    task.ready_.emplace(std::move(value));
    return task;
  }
  static Task ready()
    requires std::is_void_v<T>
  {
    return ready(Unit{});
  }

  Task(Task&& other) noexcept
      : task_(std::exchange(other.task_, nullptr)), ready_(std::move(other.ready_)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      Task old(std::move(*this));
      task_ = std::exchange(other.task_, nullptr);
      ready_ = std::move(other.ready_);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (task_ != nullptr) detail::cancel_handle(task_);
  }

  Poll<T> poll(Context& cx) {
    if (task_ == nullptr) {
      if (!ready_) [[unlikely]]
        xstd::fatal("called `Option::unwrap()` on a `None` value");
      Value value = std::move(*ready_);
      ready_.reset();
      return value;
    }
    switch (detail::poll_handle(task_, cx)) {
      case detail::HandlePoll::Pending:
        return pending;
      case detail::HandlePoll::Closed:
        xstd::fatal("Task polled after completion");
      case detail::HandlePoll::Ready:
        break;
    }
    return take_output();
  }

  // Lets a spawned task run to completion with nobody waiting; its output is dropped.
  void detach() && {
    if (task_ != nullptr) detail::detach_handle(std::exchange(task_, nullptr));
    ready_.reset();
  }

  // The same task, polled with a result that is empty when the task was cancelled.
  FallibleTask<T> fallible() && { return FallibleTask<T>(std::move(*this)); }

 private:
  friend struct detail::TaskAccess;
  template <typename U>
  friend class FallibleTask;

  Task() = default;
  explicit Task(detail::Header* task) : task_(task) {}

  // After poll_handle answered Ready: the output is ours to move out.
  Value take_output() {
    Value* slot = static_cast<Value*>(task_->vtable->output(task_));
    Value value = std::move(*slot);
    task_->vtable->drop_output(task_);
    return value;
  }

  detail::Header* task_ = nullptr;
  std::optional<Value> ready_;
};

// A Task whose poll answers an empty value instead of stopping when the task was cancelled
// (its Runnable was dropped unrun, for example by an executor that shut down).
template <typename T>
class [[nodiscard]] FallibleTask {
 public:
  using Output = std::optional<ValueOf<T>>;

  explicit FallibleTask(Task<T> task) : task_(std::move(task)) {}

  Poll<Output> poll(Context& cx) {
    if (task_.task_ == nullptr) return Output(task_.poll(cx).take());
    switch (detail::poll_handle(task_.task_, cx)) {
      case detail::HandlePoll::Pending:
        return pending;
      case detail::HandlePoll::Closed:
        return Output(std::nullopt);
      case detail::HandlePoll::Ready:
        break;
    }
    return Output(task_.take_output());
  }
  void detach() && { std::move(task_).detach(); }

 private:
  Task<T> task_;
};

// [Spawning]

// Moves `future` into a new task record. `schedule` (callable with a Runnable, from any thread)
// is called with every later Runnable of the task; the first one is returned here, and nothing
// runs until it is run or handed on.
namespace detail {
struct TaskAccess {
  template <typename T>
  static Task<T> make(Header* task) {
    return Task<T>(task);
  }
};
}  // namespace detail

template <Future F, typename S>
std::pair<Runnable, Task<OutputOf<F>>> spawn_raw(F future, S schedule, SpawnLocation where) {
  auto* record = new detail::RawTask<F, S>(std::move(future), std::move(schedule), where);
  return {detail::RunnableAccess::make(record), detail::TaskAccess::make<OutputOf<F>>(record)};
}

// [Thread-bound futures]

// A future that may only be polled and dropped on the thread that made it (local tasks).
template <Future F>
class ThreadBound {
 public:
  using Output = OutputOf<F>;

  ThreadBound(F future, SpawnLocation where)
      : thread_(current_thread_id()), where_(where), future_(std::move(future)) {}
  ThreadBound(ThreadBound&& other) noexcept
      : thread_(std::exchange(other.thread_, 0)), where_(other.where_),
        future_(std::move(other.future_)) {}
  ThreadBound& operator=(ThreadBound&&) = delete;
  ~ThreadBound() {
    if (thread_ != 0 && thread_ != current_thread_id()) [[unlikely]]
      detail::local_task_misused("dropped", where_);
  }

  Poll<Output> poll(Context& cx) {
    if (thread_ != current_thread_id()) [[unlikely]]
      detail::local_task_misused("polled", where_);
    return future_.poll(cx);
  }

 private:
  std::uint64_t thread_;  // 0 once moved from
  SpawnLocation where_;
  F future_;
};

}  // namespace scheduler

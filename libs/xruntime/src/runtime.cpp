// The runtime's core: a run queue served by the workers, and one driver thread that sleeps in
// the I/O driver (epoll, or WSAPoll on Windows) until the earliest timer or an I/O event, then
// wakes the tasks concerned.
//
// [Section index] core · workers · driver · timers · I/O · handles · fallback

#include "xruntime/runtime.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "io_driver.h"
#include "scheduler/dispatcher.h"
#include "scheduler/worker_pool.h"
#include "xstd/fatal.h"

namespace xruntime::runtime {
namespace detail {

struct TimerEntry {
  Instant deadline;
  std::uint64_t sequence = 0;
  std::mutex mutex;
  scheduler::Waker waker;
  bool fired = false;
  bool cancelled = false;
};

struct IoState {
  RawSocket fd{};
  std::uint64_t token = 0;
  std::mutex mutex;
  std::uint8_t ready = 0;  // Interest bits seen since the last clear
  std::uint64_t tick = 0;  // counts the driver's events for this descriptor
  bool shut_down = false;
  scheduler::Waker reader;
  scheduler::Waker writer;
};

namespace {
thread_local Core* t_current_core = nullptr;

std::uint8_t interest_bit(Interest interest) { return static_cast<std::uint8_t>(interest); }
}  // namespace

// [Core]

class Core : public std::enable_shared_from_this<Core> {
 public:
  explicit Core(std::unique_ptr<IoDriver> io) : io_(std::move(io)) {}

  xstd::Result<void> start(const RuntimeOptions& options) {
    auto pool = scheduler::WorkerPool::create(
        {options.worker_threads, options.thread_name, [this] { t_current_core = this; }, false});
    if (!pool) return std::move(pool).error().context("runtime: cannot start its workers");
    pool_ = std::move(pool).value();
    try {
      // The driver holds the core: it may outlive the Runtime when the Runtime is dropped by
      // one of its own tasks.
      driver_ = std::thread([self = shared_from_this()] { self->driver_loop(); });
    } catch (const std::system_error& e) {
      shutdown();
      return xstd::make_error(std::string("runtime: cannot start its driver: ") + e.what());
    }
    return {};
  }

  // [Workers]

  void schedule(scheduler::Runnable runnable) {
    pool_->push(std::move(runnable), scheduler::Priority::Medium);
  }

  std::uint64_t next_task_id() {
    // relaxed: ids only have to be distinct.
    return next_task_id_.fetch_add(1, std::memory_order_relaxed);
  }
  std::size_t worker_threads() const { return pool_->threads(); }

  // [Driver]

  void wake_driver() { io_->wake(); }

  void driver_loop() {
    std::vector<IoEvent> events;
    for (;;) {
      // acquire: pairs with shutdown()'s release store; re-read after every wake-up.
      if (driver_stopping_.load(std::memory_order_acquire)) return;
      events.clear();
      io_->wait(timeout_ms(), events);
      for (const IoEvent& event : events) dispatch_io(event.token, event.ready);
      fire_due_timers();
    }
  }

  // [Timers]

  // Milliseconds until the earliest timer, rounded up; -1 without timers.
  int timeout_ms() {
    std::lock_guard lock(timer_mutex_);
    if (timers_.empty()) return -1;
    const auto left = timers_.front()->deadline - std::chrono::steady_clock::now();
    if (left <= Duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<std::int64_t>(ms, 60'000));
  }

  static bool later(const std::shared_ptr<TimerEntry>& a, const std::shared_ptr<TimerEntry>& b) {
    return a->deadline != b->deadline ? a->deadline > b->deadline : a->sequence > b->sequence;
  }

  void add_timer(const std::shared_ptr<TimerEntry>& entry) {
    bool earliest;
    {
      std::lock_guard lock(timer_mutex_);
      if (stopping_timers_) return;
      entry->sequence = timer_sequence_++;
      timers_.push_back(entry);
      std::push_heap(timers_.begin(), timers_.end(), later);
      earliest = timers_.front() == entry;
    }
    if (earliest) wake_driver();
  }

  void fire_due_timers() {
    std::vector<std::shared_ptr<TimerEntry>> due;
    {
      std::lock_guard lock(timer_mutex_);
      const Instant now = std::chrono::steady_clock::now();
      while (!timers_.empty() && timers_.front()->deadline <= now) {
        std::pop_heap(timers_.begin(), timers_.end(), later);
        due.push_back(std::move(timers_.back()));
        timers_.pop_back();
      }
    }
    for (auto& entry : due) {
      scheduler::Waker waker;
      {
        std::lock_guard lock(entry->mutex);
        entry->fired = true;
        waker = std::move(entry->waker);
      }
      std::move(waker).wake();
    }
  }

  // [I/O]

  xstd::Result<std::shared_ptr<IoState>> register_fd(RawSocket fd) {
    auto state = std::make_shared<IoState>();
    state->fd = fd;
    {
      std::lock_guard lock(io_mutex_);
      if (stopping_io_) return xstd::make_error("runtime: registering a descriptor after shutdown");
      state->token = next_io_token_++;
      io_states_.emplace(state->token, state);
    }
    if (auto added = io_->add(fd, state->token); !added) {
      std::lock_guard lock(io_mutex_);
      io_states_.erase(state->token);
      return std::move(added).error();
    }
    return state;
  }

  void deregister(const std::shared_ptr<IoState>& state) {
    io_->remove(state->fd, state->token);
    std::lock_guard lock(io_mutex_);
    io_states_.erase(state->token);
  }

  void rearm(const IoState& state, std::uint8_t interests) { io_->rearm(state.token, interests); }

  void dispatch_io(std::uint64_t token, std::uint8_t seen) {
    std::shared_ptr<IoState> state;
    {
      std::lock_guard lock(io_mutex_);
      auto it = io_states_.find(token);
      if (it == io_states_.end()) return;  // deregistered meanwhile
      state = it->second;
    }
    scheduler::Waker reader, writer;
    {
      std::lock_guard lock(state->mutex);
      state->ready |= seen;
      ++state->tick;
      if (seen & interest_bit(Interest::Readable)) reader = std::move(state->reader);
      if (seen & interest_bit(Interest::Writable)) writer = std::move(state->writer);
    }
    std::move(reader).wake();
    std::move(writer).wake();
  }

  // [Shutdown]

  void shutdown() {
    if (pool_) pool_->shutdown();
    // release: the driver's acquire load after the eventfd wake sees the request.
    driver_stopping_.store(true, std::memory_order_release);
    wake_driver();
    if (driver_.joinable()) driver_.join();

    // Dropped runnables may drop futures that wake or schedule others: those are dropped at
    // once, so a few rounds empty everything. Never under a lock.
    // Tasks asleep on a timer or a descriptor are woken: their new Runnable is refused by the
    // stopped workers, which cancels them, so their join handles answer "was cancelled".
    for (;;) {
      std::vector<std::shared_ptr<TimerEntry>> timers;
      {
        std::lock_guard lock(timer_mutex_);
        stopping_timers_ = true;
        timers.swap(timers_);
      }
      if (timers.empty()) break;
      for (auto& entry : timers) {
        scheduler::Waker waker;
        {
          std::lock_guard lock(entry->mutex);
          waker = std::move(entry->waker);
        }
        std::move(waker).wake();
      }
    }
    std::unordered_map<std::uint64_t, std::shared_ptr<IoState>> states;
    {
      std::lock_guard lock(io_mutex_);
      stopping_io_ = true;
      states.swap(io_states_);
    }
    for (auto& [token, state] : states) {
      scheduler::Waker reader, writer;
      {
        std::lock_guard lock(state->mutex);
        state->shut_down = true;
        reader = std::move(state->reader);
        writer = std::move(state->writer);
      }
      std::move(reader).wake();
      std::move(writer).wake();
    }
  }

 private:
  const std::unique_ptr<IoDriver> io_;
  std::unique_ptr<scheduler::WorkerPool> pool_;
  std::thread driver_;
  std::atomic<std::uint64_t> next_task_id_{1};
  std::atomic<bool> driver_stopping_{false};

  std::mutex timer_mutex_;
  std::vector<std::shared_ptr<TimerEntry>> timers_;  // a heap, earliest first
  std::uint64_t timer_sequence_ = 0;
  bool stopping_timers_ = false;

  std::mutex io_mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<IoState>> io_states_;
  std::uint64_t next_io_token_ = 1;  // 0 is the I/O driver's own wake-up
  bool stopping_io_ = false;

  friend std::optional<RuntimeHandle> RuntimeHandle::current();
};

void schedule(Core& core, scheduler::Runnable runnable) { core.schedule(std::move(runnable)); }
std::uint64_t next_task_id(Core& core) { return core.next_task_id(); }

}  // namespace detail

// [Handles]

xstd::Result<std::unique_ptr<Runtime>> Runtime::create(RuntimeOptions options) {
  if (options.worker_threads == 0) return xstd::make_error("runtime: at least one worker thread is needed");
  auto io = TRY(detail::IoDriver::create());
  auto core = std::make_shared<detail::Core>(std::move(io));
  if (auto started = core->start(options); !started) return std::move(started).error();
  return std::unique_ptr<Runtime>(new Runtime(std::move(core)));
}

Runtime::~Runtime() { core_->shutdown(); }

std::optional<RuntimeHandle> RuntimeHandle::current() {
  if (detail::t_current_core == nullptr) return std::nullopt;
  return RuntimeHandle(detail::t_current_core->shared_from_this());
}

Sleep RuntimeHandle::sleep(Duration duration) const {
  return Sleep(core_, std::chrono::steady_clock::now() + duration);
}

xstd::Result<IoSource> RuntimeHandle::register_fd(RawSocket fd) const {
  auto state = TRY(core_->register_fd(fd));
  return IoSource(core_, std::move(state));
}

std::size_t RuntimeHandle::worker_threads() const { return core_->worker_threads(); }

Sleep::~Sleep() {
  if (!entry_) return;
  scheduler::Waker dropped;
  std::lock_guard lock(entry_->mutex);
  entry_->cancelled = true;
  dropped = std::move(entry_->waker);
}

scheduler::Poll<void> Sleep::poll(scheduler::Context& cx) {
  if (std::chrono::steady_clock::now() >= deadline_) return scheduler::Unit{};
  if (!entry_) {
    entry_ = std::make_shared<detail::TimerEntry>();
    entry_->deadline = deadline_;
    entry_->waker = cx.waker();
    core_->add_timer(entry_);
    return scheduler::pending;
  }
  std::lock_guard lock(entry_->mutex);
  if (entry_->fired) return scheduler::Unit{};
  cx.waker().clone_into(entry_->waker);
  return scheduler::pending;
}

scheduler::Poll<xstd::Result<std::uint64_t>> Readiness::poll(scheduler::Context& cx) {
  using Answer = xstd::Result<std::uint64_t>;
  std::lock_guard lock(state_->mutex);
  if (state_->shut_down) return Answer(xstd::make_error("runtime: shut down"));
  if (state_->ready & detail::interest_bit(interest_)) return Answer(state_->tick);
  cx.waker().clone_into(interest_ == Interest::Readable ? state_->reader : state_->writer);
  return scheduler::pending;
}

IoSource::~IoSource() {
  if (state_) core_->deregister(state_);
}

void IoSource::clear_ready(Interest interest, std::uint64_t tick) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->tick != tick) return;
    state_->ready &= static_cast<std::uint8_t>(~detail::interest_bit(interest));
  }
  core_->rearm(*state_, detail::interest_bit(interest));
}

RawSocket IoSource::fd() const { return state_->fd; }

bool on_runtime_thread() { return detail::t_current_core != nullptr; }

RuntimeHandle current_or_fallback() {
  if (auto current = RuntimeHandle::current()) return *current;
  // Made once and kept for the life of the process: callers may hold its handles until exit.
  // Only requests reach it, so its failure names the request runtime.
  static Runtime* fallback = [] {
    auto created = Runtime::create({1, "xruntime-fallback"});
    if (!created) xstd::fatal("Empty request runtime error");
    return std::move(created).value().release();
  }();
  return fallback->handle();
}

}  // namespace xruntime::runtime

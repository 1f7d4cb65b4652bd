// The task state machine. See task.h for the bits; every transition is a compare-and-swap on the
// state word, so each step below names the orderings it needs.
//
// [Section index] ids · awaiter slot · references · wakers · running · handles

#include "scheduler/task.h"

#include <cstring>
#include <thread>

#include <fmt/core.h>

namespace scheduler {

std::string SpawnLocation::to_string() const { return fmt::format("{}:{}:{}", file, line, column); }

bool operator==(const SpawnLocation& a, const SpawnLocation& b) {
  return a.line == b.line && a.column == b.column &&
         (a.file == b.file || std::strcmp(a.file, b.file) == 0);
}

std::uint64_t current_thread_id() {
  // relaxed: the counter only has to hand out distinct values.
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

namespace detail {

void local_task_misused(const char* verb, const SpawnLocation& where) {
  xstd::fatal(fmt::format("local task {} by a thread that didn't spawn it. Task spawned at {}", verb,
                          where.to_string()));
}

namespace {

std::uint64_t refs(std::uint64_t state) { return state / kReference; }

// [Awaiter slot]

void lock_awaiter(Header* t) {
  // acquire: the slot's previous writes happen before ours.
  while (t->awaiter_lock.exchange(true, std::memory_order_acquire)) {
    // relaxed: only a hint to retry the exchange.
    while (t->awaiter_lock.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
}
void unlock_awaiter(Header* t) {
  // release: our write to the slot happens before the next holder's reads.
  t->awaiter_lock.store(false, std::memory_order_release);
}

Waker take_awaiter(Header* t) {
  lock_awaiter(t);
  Waker waker = std::move(t->awaiter);
  unlock_awaiter(t);
  return waker;
}

void notify_awaiter(Header* t) { take_awaiter(t).wake(); }

// [References]

void schedule(Header* t, Runnable runnable);

void destroy_or_close(Header* t, std::uint64_t last_state) {
  if ((last_state & (kCompleted | kClosed)) != 0) {
    t->vtable->destroy(t);
    return;
  }
  // Nobody holds the task and nothing can wake it: run it once more, closed, so that the executor
  // it belongs to drops the future (a local task's on its own thread). We are the only owner, so
  // a plain store is enough; relaxed: the Runnable is handed on through the schedule function's
  // own synchronisation.
  t->state.store(kScheduled | kClosed | kReference, std::memory_order_relaxed);
  schedule(t, RunnableAccess::make(t));
}

void drop_ref(Header* t) {
  // acq_rel: release our uses of the record, acquire everyone's before we may free it.
  const std::uint64_t prev = t->state.fetch_sub(kReference, std::memory_order_acq_rel);
  if (refs(prev) == 1 && (prev & kHandle) == 0) destroy_or_close(t, prev);
}

void schedule(Header* t, Runnable runnable) {
  // The schedule function lives in the record, and may run the task to its end before it returns:
  // an extra reference keeps the record alive meanwhile. relaxed: we hold a reference already
  // (the Runnable's), so this orders nothing.
  t->state.fetch_add(kReference, std::memory_order_relaxed);
  t->vtable->schedule(t, std::move(runnable));
  drop_ref(t);
}

// [Wakers]

void* clone_waker(void* data) {
  // relaxed: the cloner holds a reference, so the record cannot go meanwhile.
  static_cast<Header*>(data)->state.fetch_add(kReference, std::memory_order_relaxed);
  return data;
}

// Shared by both wakes. `owned`: the waker's reference is consumed (moved into the new Runnable
// when one is made, else dropped).
void wake_task(Header* t, bool owned) {
  // acquire: a first look; every decision below is confirmed by a CAS.
  std::uint64_t s = t->state.load(std::memory_order_acquire);
  for (;;) {
    if ((s & (kCompleted | kClosed)) != 0) break;
    if ((s & kScheduled) != 0) {
      // Already queued. A same-value CAS (release) puts this wake in the state's modification
      // order, so the poll that follows sees what the waker wrote before waking.
      if (t->state.compare_exchange_weak(s, s, std::memory_order_acq_rel,
                                         std::memory_order_acquire))
        break;
      continue;
    }
    if ((s & kRunning) != 0) {
      // The runner schedules it again when its poll ends. acq_rel as above.
      if (t->state.compare_exchange_weak(s, s | kScheduled, std::memory_order_acq_rel,
                                         std::memory_order_acquire))
        break;
      continue;
    }
    const std::uint64_t next = (s | kScheduled) + (owned ? 0 : kReference);
    // acq_rel: as above, and the new Runnable's reference is ours to hand on.
    if (t->state.compare_exchange_weak(s, next, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
      schedule(t, RunnableAccess::make(t));
      return;
    }
  }
  if (owned) drop_ref(t);
}

void wake(void* data) { wake_task(static_cast<Header*>(data), true); }
void wake_by_ref(void* data) { wake_task(static_cast<Header*>(data), false); }
void drop_waker(void* data) { drop_ref(static_cast<Header*>(data)); }

constexpr WakerVTable kTaskWaker = {&clone_waker, &wake, &wake_by_ref, &drop_waker};

// [Handles]

// Clears kHandle; an output stored meanwhile is closed and dropped first, since nobody can take
// it any more. Frees the record (or closes an idle one) when no reference is left.
void release_handle(Header* t) {
  // Only the handle awaits; its waker goes with it, while the record is surely alive.
  take_awaiter(t);
  // acquire: a first look; confirmed by the CAS below.
  std::uint64_t s = t->state.load(std::memory_order_acquire);
  for (;;) {
    if ((s & kCompleted) != 0 && (s & kClosed) == 0) {
      // acq_rel: acquire the runner's output before dropping it.
      if (t->state.compare_exchange_weak(s, s | kClosed, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
        t->vtable->drop_output(t);
        s |= kClosed;
      }
      continue;
    }
    // acq_rel: release our uses of the record; acquire others' in case we free it.
    if (t->state.compare_exchange_weak(s, s & ~kHandle, std::memory_order_acq_rel,
                                       std::memory_order_acquire))
      break;
  }
  if (refs(s) == 0) destroy_or_close(t, s);
}

}  // namespace

void RunnableAccess::schedule(Runnable runnable) {
  Header* t = std::exchange(runnable.task_, nullptr);
  detail::schedule(t, make(t));
}

Waker waker_of(Header* t) { return Waker(clone_waker(t), &kTaskWaker); }

// [Running]

bool run(Header* t) {
  // acquire: a closed task's cancellation happens before we drop its future.
  std::uint64_t s = t->state.load(std::memory_order_acquire);
  for (;;) {
    if ((s & kClosed) != 0) {
      // Cancelled before it ran: drop the future here, on the executor's thread.
      t->vtable->drop_future(t);
      // acq_rel: the drop happens before anyone sees the task unscheduled.
      t->state.fetch_and(~kScheduled, std::memory_order_acq_rel);
      notify_awaiter(t);
      drop_ref(t);
      return false;
    }
    // acquire: the poll sees what wakers wrote before they woke the task.
    const std::uint64_t next = (s & ~kScheduled) | kRunning;
    if (t->state.compare_exchange_weak(s, next, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
      s = next;
      break;
    }
  }

  // The Runnable's reference backs this waker; clones made during the poll count their own.
  Waker waker(t, &kTaskWaker);
  Context cx(waker);
  const bool done = t->vtable->poll(t, cx);
  std::move(waker).leak();

  if (done) {
    for (;;) {
      std::uint64_t next = (s & ~(kRunning | kScheduled)) | kCompleted;
      if ((s & kHandle) == 0) next |= kClosed;
      // release: publishes the output to the handle that acquires kCompleted.
      if (t->state.compare_exchange_weak(s, next, std::memory_order_acq_rel,
                                         std::memory_order_acquire))
        break;
    }
    // Nobody will take it: the handle is gone, or cancelled the task while it ran.
    if ((s & kHandle) == 0 || (s & kClosed) != 0) t->vtable->drop_output(t);
    notify_awaiter(t);
    drop_ref(t);
    return false;
  }

  for (;;) {
    if ((s & kClosed) != 0) {
      // Cancelled while it ran.
      if (t->state.compare_exchange_weak(s, s & ~(kRunning | kScheduled),
                                         std::memory_order_acq_rel, std::memory_order_acquire)) {
        t->vtable->drop_future(t);
        notify_awaiter(t);
        drop_ref(t);
        return false;
      }
      continue;
    }
    // release: the poll's writes happen before the next run, which acquires this state.
    if (t->state.compare_exchange_weak(s, s & ~kRunning, std::memory_order_acq_rel,
                                       std::memory_order_acquire))
      break;
  }
  if ((s & kScheduled) != 0) {
    // Woken while it ran: our reference moves to the next Runnable.
    schedule(t, RunnableAccess::make(t));
    return true;
  }
  drop_ref(t);
  return false;
}

void drop_runnable(Header* t) {
  // This Runnable was the task's only way forward: dropping it cancels the task.
  // acq_rel: ordered with the handle's and the wakers' transitions.
  t->state.fetch_or(kClosed, std::memory_order_acq_rel);
  t->vtable->drop_future(t);
  t->state.fetch_and(~kScheduled, std::memory_order_acq_rel);
  notify_awaiter(t);
  drop_ref(t);
}

HandlePoll poll_handle(Header* t, Context& cx) {
  // acquire: pairs with the runner's release of kCompleted (the output).
  std::uint64_t s = t->state.load(std::memory_order_acquire);
  if ((s & (kCompleted | kClosed)) == 0) {
    lock_awaiter(t);
    cx.waker().clone_into(t->awaiter);
    unlock_awaiter(t);
    // The runner sets kCompleted before it takes the awaiter under the same lock, so either it
    // finds our waker or we see kCompleted now.
    s = t->state.load(std::memory_order_acquire);
    if ((s & (kCompleted | kClosed)) == 0) return HandlePoll::Pending;
  }
  for (;;) {
    if ((s & kClosed) != 0) return HandlePoll::Closed;
    // acq_rel: the output becomes ours alone.
    if (t->state.compare_exchange_weak(s, s | kClosed, std::memory_order_acq_rel,
                                       std::memory_order_acquire))
      return HandlePoll::Ready;
  }
}

void cancel_handle(Header* t) {
  // acquire: a first look; confirmed by the CAS below.
  std::uint64_t s = t->state.load(std::memory_order_acquire);
  for (;;) {
    if ((s & (kClosed | kCompleted)) != 0) break;  // release_handle drops an untaken output
    if ((s & (kScheduled | kRunning)) == 0) {
      // Idle: schedule it once more, closed, so its executor drops the future.
      const std::uint64_t next = (s | kScheduled | kClosed) + kReference;
      if (t->state.compare_exchange_weak(s, next, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
        schedule(t, RunnableAccess::make(t));
        break;
      }
      continue;
    }
    // Queued or running: whoever holds the Runnable drops the future.
    if (t->state.compare_exchange_weak(s, s | kClosed, std::memory_order_acq_rel,
                                       std::memory_order_acquire))
      break;
  }
  release_handle(t);
}

void detach_handle(Header* t) { release_handle(t); }

}  // namespace detail
}  // namespace scheduler

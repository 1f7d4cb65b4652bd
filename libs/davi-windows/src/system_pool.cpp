/*
 * Hands runnables to the system's thread pool or to its one-shot timers. A submission first lists
 * the runnable in a PendingRuns under a fresh id, then passes the system a delegate that carries
 * that id and a shared pointer to the list. When the delegate is invoked, it takes the runnable
 * out of the list and runs it on the calling thread. The invocation, the delegate's destructor and
 * close() can each remove an entry, and whichever comes first owns the runnable, so it runs at
 * most once. The class statics live in process-wide atomics that SystemPool objects merely copy.
 */
#include "system_pool.h"
#include "winrt_abi.h"

#include <objbase.h>
#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <chrono>
#include <cwchar>

#include "services/win_util.h"
#include "util.h"
#include "logs.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace davi_windows {

namespace {

using winrt::IRunHandler;
using winrt::IThreadPoolStatics;
using winrt::IThreadPoolTimerStatics;
using winrt::TimeSpan;


class RunDelegate final : public IRunHandler {
 public:
  RunDelegate(bool timer, std::shared_ptr<PendingRuns> pending, std::uint64_t id)
      : interface_(run_delegate_interface(timer)), pending_(std::move(pending)), id_(id) {
    // Aggregated: the marshaller answers IMarshal on this object's behalf.
    if (FAILED(CoCreateFreeThreadedMarshaler(this, &marshaller_))) marshaller_ = nullptr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // One object layout serves both handler interfaces and only the accepted IID differs: a timer
    // delegate refuses the work-item IID, and the reverse.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IAgileObject) || IsEqualGUID(iid, interface_)) {
      *out = static_cast<IRunHandler*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualGUID(iid, IID_IMarshal) && marshaller_ != nullptr) return marshaller_->QueryInterface(iid, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The release half publishes this thread's writes and the acquire half lets the last releaser
    // see everyone's, so the destructor runs on settled state.
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // The argument, the action or timer that fired, is ignored: the id alone finds the runnable.
  HRESULT STDMETHODCALLTYPE Invoke(IUnknown*) override {
    std::optional<scheduler::Runnable> runnable = pending_->take(id_);
    if (!runnable) {
      if (pending_->closed()) return S_OK;  // dropped by close()
      xstd::fatal("a system pool delegate was invoked twice");
    }
    scheduler::run_timed(std::move(*runnable));
    return S_OK;
  }

 private:
  // Private, so that Release is the one way to destroy the object. After a normal Invoke the take
  // below finds nothing.
  ~RunDelegate() {
    if (marshaller_ != nullptr) marshaller_->Release();
    // Never invoked (a timer released unfired): the run goes with the delegate.
    pending_->take(id_);
  }

  std::atomic<ULONG> refs_{1};
  const GUID& interface_;
  std::shared_ptr<PendingRuns> pending_;
  std::uint64_t id_;
  IUnknown* marshaller_ = nullptr;
};

HRESULT activation_factory(const wchar_t* class_name, const GUID& iid, void** out) {
  // The string reference points into this header and the caller's characters, so both must outlive
  // the activation call; there is nothing to delete afterwards.
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  HRESULT hr = WindowsCreateStringReference(class_name, static_cast<UINT32>(std::wcslen(class_name)), &header, &name);
  if (FAILED(hr)) return hr;
  hr = RoGetActivationFactory(name, iid, out);
  if (hr == CO_E_NOTINITIALIZED) {
    // This thread has no apartment: join the process's multithreaded one for good.
    CO_MTA_USAGE_COOKIE cookie{};
    // The cookie is dropped on purpose: without a matching decrement the apartment stays for later
    // calls.
    if (SUCCEEDED(CoIncrementMTAUsage(&cookie))) hr = RoGetActivationFactory(name, iid, out);
  }
  return hr;
}

// The statics of a class, activated once per process. Racing threads both activate; the first
// stored wins and the other releases its own. A failure is kept too: wine lacks the timers.
void* statics(const wchar_t* class_name, const GUID& iid, std::atomic<void*>& slot, std::atomic<bool>& failed) {
  if (void* stored = slot.load(std::memory_order_acquire)) return stored;
  if (failed.load(std::memory_order_acquire)) return nullptr;
  void* made = nullptr;
  const HRESULT hr = activation_factory(class_name, iid, &made);
  if (FAILED(hr) || made == nullptr) {
    // The exchange lets just one of several failing threads write the message.
    if (!failed.exchange(true))
      kSystemPoolLog.info("{} is unavailable, the platform's own threads do its work: {}", from_wide_lossy(class_name),
                services::hresult_error("activation", hr).message());
    return nullptr;
  }
  // A lost exchange writes the winner's pointer here, which is then the one to return.
  void* expected = nullptr;
  if (!slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    static_cast<IUnknown*>(made)->Release();
    return expected;
  }
  return made;
}

std::atomic<void*> g_pool{nullptr};
std::atomic<bool> g_pool_failed{false};
std::atomic<void*> g_timers{nullptr};
std::atomic<bool> g_timers_failed{false};

// The returned action or timer is let go at once, as pending work is cancelled through PendingRuns
// and not through it.
void submitted(HRESULT hr, IUnknown* result, const char* what) {
  if (result != nullptr) result->Release();
  if (FAILED(hr)) kSystemPoolLog.error("{}", services::hresult_error(what, hr).message());
}

}  // namespace

std::uint64_t PendingRuns::add(scheduler::Runnable runnable) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    return 0;  // the runnable drops here, outside the lock: dropping may cancel a task
  }
  // Ids start at 1, which leaves 0 free to mean "closed".
  const std::uint64_t id = next_id_++;
  runs_.emplace(id, std::move(runnable));
  return id;
}

// Finding, moving out and erasing happen under one lock, so of two racing calls with the same id
// exactly one gets the runnable.
std::optional<scheduler::Runnable> PendingRuns::take(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = runs_.find(id);
  if (found == runs_.end()) return std::nullopt;
  std::optional<scheduler::Runnable> runnable(std::move(found->second));
  runs_.erase(found);
  return runnable;
}

void PendingRuns::close() {
  // Declared outside the locked scope, so the runnables are destroyed after the mutex is free and
  // their destructors may use this list again.
  std::unordered_map<std::uint64_t, scheduler::Runnable> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(runs_);
  }
}

bool PendingRuns::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t PendingRuns::size() const {
  std::lock_guard lock(mutex_);
  return runs_.size();
}

const GUID& run_delegate_interface(bool timer) { return timer ? winrt::kIidTimerElapsedHandler : winrt::kIidWorkItemHandler; }

IUnknown* make_run_delegate(bool timer, std::shared_ptr<PendingRuns> pending, std::uint64_t id) {
  return new RunDelegate(timer, std::move(pending), id);
}

// The cast is unchecked: the delegate must come from make_run_delegate.
HRESULT invoke_run_delegate(IUnknown* delegate) { return static_cast<RunDelegate*>(delegate)->Invoke(nullptr); }

int work_item_priority(scheduler::Priority priority) {
  switch (priority) {
    case scheduler::Priority::High:
      return 1;
    case scheduler::Priority::Low:
      return -1;
    default:
      return 0;
  }
}

// A delay of 16 ms gives 160,000 ticks; anything below 100 ns gives 0.
std::int64_t time_span_ticks(scheduler::Duration duration) {
  return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(duration).count();
}

SystemPool::SystemPool()
    : pool_(statics(L"Windows.System.Threading.ThreadPool", winrt::kIidThreadPoolStatics, g_pool, g_pool_failed)),
      timers_(statics(L"Windows.System.Threading.ThreadPoolTimer", winrt::kIidThreadPoolTimerStatics, g_timers,
                      g_timers_failed)) {}

void SystemPool::run(scheduler::Runnable runnable, scheduler::Priority priority,
                     const std::shared_ptr<PendingRuns>& pending) {
  if (priority == scheduler::Priority::RealtimeAudio) scheduler::detail::realtime_priority_dispatched();
  // Listed before submitting, because the pool may invoke the delegate before the submitting call
  // has even returned.
  const std::uint64_t id = pending->add(std::move(runnable));
  if (id == 0) return;
  IUnknown* delegate = make_run_delegate(false, pending, id);
  IUnknown* action = nullptr;
  const HRESULT hr = static_cast<IThreadPoolStatics*>(pool_)->RunWithPriorityAsync(
      static_cast<IRunHandler*>(delegate), work_item_priority(priority), &action);
  // If the submission failed, this is the last reference, and the delegate's destructor takes the
  // runnable off the list and drops it.
  delegate->Release();  // the pool holds its own reference while the work is queued
  submitted(hr, action, "RunWithPriorityAsync");
}

void SystemPool::run_after(scheduler::Duration delay, scheduler::Runnable runnable,
                           const std::shared_ptr<PendingRuns>& pending) {
  const std::uint64_t id = pending->add(std::move(runnable));
  if (id == 0) return;
  IUnknown* delegate = make_run_delegate(true, pending, id);
  IUnknown* timer = nullptr;
  const HRESULT hr = static_cast<IThreadPoolTimerStatics*>(timers_)->CreateTimer(
      static_cast<IRunHandler*>(delegate), TimeSpan{time_span_ticks(delay)}, &timer);
  // As in run(), a failed CreateTimer leaves this as the last reference, so the runnable is
  // dropped here.
  delegate->Release();  // the timer stays scheduled and holds the delegate until it fires
  submitted(hr, timer, "CreateTimer");
}

}  // namespace davi_windows

#pragma once
// The newest request of one kind wins. A window keeps one LatestRequest per kind (the open
// story, the sidebar's list); starting a request there supersedes the one before it:
//
// - the earlier main-thread part is dropped, so nothing of its answer or error is written;
// - its network part is aborted: the future that sends the request and reads the body is
//   dropped on the runtime at its next poll, which cancels the transfer.
//
// Copies share one slot. Main thread only, except the abort signal, which the runtime reads.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "davi/app/app.h"
#include "scheduler/async.h"
#include "scheduler/future.h"
#include "scheduler/task.h"
#include "xstd/result.h"

namespace vantry_hn::app::latest_request {

// Raised once, from any thread; the aborted future notices at its next poll.
class AbortSignal {
 public:
  void abort();
  // True once aborted; otherwise remembers `waker` for abort() to wake.
  bool aborted_or_watch(const scheduler::Waker& waker);

 private:
  std::mutex mutex_;
  bool aborted_ = false;
  scheduler::Waker waker_;
};

// `F` until the signal is raised: then F is dropped (with whatever it holds) and the answer is
// nullopt.
template <scheduler::Future F>
class Abortable {
 public:
  using Output = std::optional<scheduler::OutputOf<F>>;

  Abortable(std::shared_ptr<AbortSignal> signal, F future)
      : signal_(std::move(signal)), future_(std::move(future)) {}

  scheduler::Poll<Output> poll(scheduler::Context& cx) {
    if (!future_ || signal_->aborted_or_watch(cx.waker())) {
      future_.reset();
      return Output();
    }
    auto polled = future_->poll(cx);
    if (polled.is_pending()) return scheduler::pending;
    return Output(polled.take());
  }

 private:
  std::shared_ptr<AbortSignal> signal_;
  std::optional<F> future_;
};

// What copies of one LatestRequest share.
struct Slot;

class LatestRequest {
 public:
  LatestRequest();

  // One started request: its network part is wrapped by abortable(), then its main-thread part
  // handed to run().
  class Request {
   public:
    template <scheduler::Future F>
    Abortable<F> abortable(F future) const {
      return Abortable<F>(signal_, std::move(future));
    }
    // Spawns `flow` on the main thread as the slot's current request. The answered task ends
    // with the flow's result, or with success once a newer request superseded it.
    scheduler::Task<xstd::Result<void>> run(davi::app::App& app,
                                            scheduler::Async<xstd::Result<void>> flow) &&;

   private:
    friend class LatestRequest;
    Request(std::shared_ptr<Slot> slot, std::shared_ptr<AbortSignal> signal)
        : slot_(std::move(slot)), signal_(std::move(signal)) {}
    std::shared_ptr<Slot> slot_;
    std::shared_ptr<AbortSignal> signal_;
  };

  // Supersedes the current request (if any) and answers the next one.
  Request begin() const;

 private:
  std::shared_ptr<Slot> slot_;
};

}  // namespace vantry_hn::app::latest_request

#include "app/latest_request.h"

#include "scheduler/oneshot.h"

namespace vantry_hn::app::latest_request {

void AbortSignal::abort() {
  scheduler::Waker to_wake;
  {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    to_wake = std::move(waker_);
  }
  std::move(to_wake).wake();
}

bool AbortSignal::aborted_or_watch(const scheduler::Waker& waker) {
  std::lock_guard lock(mutex_);
  if (!aborted_) waker.clone_into(waker_);
  return aborted_;
}

struct Slot {
  std::shared_ptr<AbortSignal> signal;
  std::optional<scheduler::Task<void>> task;  // the current main-thread part

  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  // The window is gone: so is what it asked for.
  ~Slot() {
    if (signal) signal->abort();
  }
};

namespace {

scheduler::Async<void> relay(scheduler::Async<xstd::Result<void>> flow,
                             scheduler::OneshotSender<xstd::Result<void>> to) {
  xstd::Result<void> result = co_await std::move(flow);
  (void)std::move(to).send(std::move(result));
}

// A superseded flow drops its sender unsent: that is no failure of the caller's.
scheduler::Async<xstd::Result<void>> outcome(scheduler::OneshotReceiver<xstd::Result<void>> from) {
  std::optional<xstd::Result<void>> result = co_await std::move(from);
  if (!result) co_return xstd::ok();
  co_return std::move(*result);
}

}  // namespace

LatestRequest::LatestRequest() : slot_(std::make_shared<Slot>()) {}

LatestRequest::Request LatestRequest::begin() const {
  if (slot_->signal) slot_->signal->abort();
  slot_->task.reset();
  slot_->signal = std::make_shared<AbortSignal>();
  return Request(slot_, slot_->signal);
}

scheduler::Task<xstd::Result<void>> LatestRequest::Request::run(davi::app::App& app,
                                                                scheduler::Async<xstd::Result<void>> flow) && {
  auto [sender, receiver] = scheduler::oneshot_channel<xstd::Result<void>>();
  // A request superseded before it ran (begin() called twice) goes without running.
  if (slot_->signal == signal_) {
    slot_->task = app.foreground_executor().spawn(relay(std::move(flow), std::move(sender)));
  }
  return app.foreground_executor().spawn(outcome(std::move(receiver)));
}

}  // namespace vantry_hn::app::latest_request

#pragma once
// Async<T>: a C++20 coroutine that is itself a Future, so async code is written with co_await
// and runs wherever futures run (spawned as a task, blocked on, awaited by another coroutine).
//
//   scheduler::Async<int> fetch(scheduler::BackgroundExecutor ex) {
//     co_await ex.timer(std::chrono::milliseconds(5));
//     co_return 42;
//   }
//
// - Lazy: the body starts at the first poll. Move-only; destroying it destroys the frame, and
//   with it whatever the body is awaiting (a Task awaited by value is cancelled).
// - `co_await` takes any Future (by reference or by value). The first poll happens at once; when
//   it answers pending the coroutine suspends and later polls of the Async poll that future again
//   with the caller's waker, resuming the body only once it is ready. Nothing but futures can be
//   awaited, so every suspension is driven by a waker.
// - An exception escaping the body is rethrown from the poll that ran it: a task does not
//   capture it.
// - Arguments are copied into the frame as usual; references and lambda captures must outlive
//   the coroutine (spawn coroutine functions with their inputs by value).

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

#include "scheduler/future.h"
#include "xstd/fatal.h"

namespace scheduler {

namespace detail {

struct AsyncPromiseBase {
  Context* cx = nullptr;  // the context of the poll that is running the body
  void* awaited = nullptr;  // the awaiter the body is suspended on
  bool (*poll_awaited)(void* awaiter, Context& cx) = nullptr;
  std::exception_ptr exception;

  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { exception = std::current_exception(); }
};

template <typename F>
class FutureAwaiter {
 public:
  using Output = OutputOf<F>;

  FutureAwaiter(F&& future, AsyncPromiseBase* promise)
      : future_(std::forward<F>(future)), promise_(promise) {}

  bool await_ready() { return poll_once(*promise_->cx); }
  void await_suspend(std::coroutine_handle<>) noexcept {
    promise_->awaited = this;
    promise_->poll_awaited = [](void* self, Context& cx) {
      return static_cast<FutureAwaiter*>(self)->poll_once(cx);
    };
  }
  Output await_resume() {
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<Output>) return std::move(*result_);
  }

 private:
  // An exception of a later poll happens outside the body: it is kept and rethrown by
  // await_resume, so that the body's own try blocks see it.
  bool poll_once(Context& cx) {
    try {
      auto poll = future_.poll(cx);
      if (poll.is_pending()) return false;
      result_.emplace(poll.take());
    } catch (...) {
      error_ = std::current_exception();
    }
    return true;
  }

  F future_;  // a reference for an awaited lvalue, the future itself for an rvalue
  AsyncPromiseBase* promise_;
  std::optional<ValueOf<Output>> result_;
  std::exception_ptr error_;
};

template <typename T>
struct AsyncPromiseValue : AsyncPromiseBase {
  std::optional<T> value;
  template <typename U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() { return std::move(*value); }
};
template <>
struct AsyncPromiseValue<void> : AsyncPromiseBase {
  void return_void() noexcept {}
  Unit take() { return {}; }
};

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Async {
 public:
  using Output = T;

  struct promise_type : detail::AsyncPromiseValue<T> {
    Async get_return_object() {
      return Async(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    template <typename F>
      requires Future<F>
    detail::FutureAwaiter<F> await_transform(F&& future) {
      return detail::FutureAwaiter<F>(std::forward<F>(future), this);
    }
  };

  Async(Async&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Async& operator=(Async&& other) noexcept {
    if (this != &other) {
      Async old(std::move(*this));
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Async(const Async&) = delete;
  Async& operator=(const Async&) = delete;
  ~Async() {
    if (handle_) handle_.destroy();
  }

  Poll<T> poll(Context& cx) {
    if (!handle_ || handle_.done()) [[unlikely]]
      xstd::fatal("`async fn` resumed after completion");
    promise_type& promise = handle_.promise();
    if (promise.awaited != nullptr) {
      if (!promise.poll_awaited(promise.awaited, cx)) return pending;
      promise.awaited = nullptr;
    }
    promise.cx = &cx;
    handle_.resume();
    promise.cx = nullptr;
    if (!handle_.done()) return pending;
    if (promise.exception) std::rethrow_exception(promise.exception);
    return promise.take();
  }

 private:
  explicit Async(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

}  // namespace scheduler

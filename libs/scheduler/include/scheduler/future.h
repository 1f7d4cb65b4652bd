#pragma once
// The poll/waker core every asynchronous value of the system is built on.
//
//   Future     anything with `using Output = T;` and `Poll<T> poll(Context&)`. Lazy: nothing
//              happens until it is polled; destroying it cancels whatever it was doing.
//   Poll<T>    pending, or ready with a value (Unit stands for void while it travels).
//   Waker      a counted, type-erased handle that asks for the owner of a future to poll it again.
//   Context    what one poll receives: the waker of the task doing the polling.
//
// Contract of poll: a future that answers pending has arranged for the context's waker (a clone
// of it) to be woken when progress is possible. A future may be polled again after any wake-up,
// spurious or not; polling one that already answered ready is a bug of the caller.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace scheduler {

// The value of a computation that produces nothing.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

template <typename T>
using ValueOf = std::conditional_t<std::is_void_v<T>, Unit, T>;

struct Pending {};
inline constexpr Pending pending{};

template <typename T>
class [[nodiscard]] Poll {
 public:
  using Value = ValueOf<T>;

  Poll(Pending) noexcept {}  // NOLINT: implicit, `return pending;`
  Poll(Value value) : value_(std::move(value)) {}  // NOLINT: implicit, `return 42;`

  bool is_ready() const { return value_.has_value(); }
  bool is_pending() const { return !value_.has_value(); }
  Value& value() { return *value_; }
  Value take() { return std::move(*value_); }

 private:
  std::optional<Value> value_;
};

// [Waker]

struct WakerVTable {
  void* (*clone)(void* data);     // returns the data of a new waker
  void (*wake)(void* data);       // wakes and releases this waker
  void (*wake_by_ref)(void* data);
  void (*drop)(void* data);
};

class Waker {
 public:
  Waker() noexcept = default;  // wakes nothing
  Waker(void* data, const WakerVTable* vtable) noexcept : data_(data), vtable_(vtable) {}
  Waker(const Waker& other) : data_(other.vtable_ ? other.vtable_->clone(other.data_) : nullptr),
                              vtable_(other.vtable_) {}
  Waker(Waker&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), vtable_(std::exchange(other.vtable_, nullptr)) {}
  Waker& operator=(const Waker& other) {
    if (this != &other) *this = Waker(other);
    return *this;
  }
  Waker& operator=(Waker&& other) noexcept {
    if (this != &other) {
      Waker old(std::move(*this));
      data_ = std::exchange(other.data_, nullptr);
      vtable_ = std::exchange(other.vtable_, nullptr);
    }
    return *this;
  }
  ~Waker() {
    if (vtable_ != nullptr) vtable_->drop(data_);
  }

  void wake() && {
    if (const WakerVTable* vt = std::exchange(vtable_, nullptr)) vt->wake(std::exchange(data_, nullptr));
  }
  void wake_by_ref() const {
    if (vtable_ != nullptr) vtable_->wake_by_ref(data_);
  }
  // True when both wake the same thing, so a stored clone need not be replaced.
  bool will_wake(const Waker& other) const {
    return data_ == other.data_ && vtable_ == other.vtable_;
  }
  explicit operator bool() const { return vtable_ != nullptr; }
  // Gives up this handle without releasing what it refers to: for a waker made over a reference
  // the caller holds anyway (a task polling itself).
  void leak() && noexcept {
    data_ = nullptr;
    vtable_ = nullptr;
  }

  // Replaces `slot` with a clone of this waker unless it already wakes the same thing.
  void clone_into(Waker& slot) const {
    if (!slot.will_wake(*this)) slot = *this;
  }

 private:
  void* data_ = nullptr;
  const WakerVTable* vtable_ = nullptr;
};

class Context {
 public:
  explicit Context(const Waker& waker) noexcept : waker_(&waker) {}
  const Waker& waker() const { return *waker_; }

 private:
  const Waker* waker_;
};

// [Futures]

template <typename F>
concept Future = requires(std::remove_reference_t<F>& f, Context& cx) {
  typename std::remove_cvref_t<F>::Output;
  { f.poll(cx) } -> std::same_as<Poll<typename std::remove_cvref_t<F>::Output>>;
};

template <typename F>
using OutputOf = typename std::remove_cvref_t<F>::Output;

// A future behind one allocation, for storing futures of different types alike.
template <typename T>
class [[nodiscard]] BoxFuture {
 public:
  using Output = T;

  BoxFuture() = default;
  template <Future F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, BoxFuture> &&
             std::is_same_v<OutputOf<F>, T>)
  BoxFuture(F future)  // NOLINT: implicit, boxing is the point
      : impl_(std::make_unique<Impl<F>>(std::move(future))) {}

  Poll<T> poll(Context& cx) { return impl_->poll(cx); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual Poll<T> poll(Context& cx) = 0;
  };
  template <typename F>
  struct Impl final : Base {
    explicit Impl(F f) : future(std::move(f)) {}
    Poll<T> poll(Context& cx) override { return future.poll(cx); }
    F future;
  };
  std::unique_ptr<Base> impl_;
};

// A future that is ready on its first poll.
template <typename T>
class [[nodiscard]] Ready {
 public:
  using Output = T;
  explicit Ready(ValueOf<T> value) : value_(std::move(value)) {}
  Poll<T> poll(Context&) { return std::move(value_); }

 private:
  ValueOf<T> value_;
};

// Pending on its first poll, with its task woken at once, and ready on the next: `co_await
// yield_now()` lets whatever is already queued on the task's executor run before the rest of the
// coroutine.
class [[nodiscard]] YieldNow {
 public:
  using Output = Unit;
  Poll<Unit> poll(Context& cx) {
    if (yielded_) return Unit{};
    yielded_ = true;
    cx.waker().wake_by_ref();
    return pending;
  }

 private:
  bool yielded_ = false;
};

inline YieldNow yield_now() { return {}; }

// A borrowed future whose output the caller does not need, as `Scheduler::block` drives it.
class PollRef {
 public:
  template <typename F>
  explicit PollRef(F& future) noexcept
      : object_(&future), poll_([](void* object, Context& cx) {
          return static_cast<F*>(object)->poll(cx).is_ready();
        }) {}
  // True when the future finished.
  bool poll(Context& cx) { return poll_(object_, cx); }

 private:
  void* object_;
  bool (*poll_)(void*, Context&);
};

}  // namespace scheduler

#pragma once
// oneshot_channel<T>(): a sender that delivers at most one value and a receiver that is a Future.
//
// - send() consumes the sender; sending after the receiver is gone drops the value (and answers
//   false).
// - Dropping a sender that has not sent closes the channel: the receiver answers no value.
// - The receiver answers std::optional<T>: the value, or nullopt when the sender went away
//   without sending. Either way it wakes the receiver's last waker.
// - Both ends may live on different threads; the slot is guarded by a small mutex.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "scheduler/future.h"

namespace scheduler {

namespace detail {
template <typename T>
struct OneshotSlot {
  std::mutex mutex;
  std::optional<T> value;
  Waker receiver_waker;
  bool complete = false;  // sent, or the sender is gone
  bool receiver_gone = false;
};
}  // namespace detail

template <typename T>
class OneshotReceiver;

template <typename T>
class OneshotSender {
 public:
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~OneshotSender() { close(); }

  // True when the value reached the slot; false when the receiver was gone (the value is dropped).
  bool send(T value) && {
    auto slot = std::move(slot_);
    Waker waker;
    {
      std::lock_guard lock(slot->mutex);
      if (slot->receiver_gone) return false;  // `value` is dropped on return
      slot->value.emplace(std::move(value));
      slot->complete = true;
      waker = std::move(slot->receiver_waker);
    }
    std::move(waker).wake();
    return true;
  }

  // True once the receiver is gone: a value would be dropped.
  bool is_canceled() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->receiver_gone;
  }

 private:
  template <typename U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot_channel();
  explicit OneshotSender(std::shared_ptr<detail::OneshotSlot<T>> slot) : slot_(std::move(slot)) {}

  void close() {
    if (!slot_) return;
    Waker waker;
    {
      std::lock_guard lock(slot_->mutex);
      slot_->complete = true;
      waker = std::move(slot_->receiver_waker);
    }
    slot_.reset();
    std::move(waker).wake();
  }

  std::shared_ptr<detail::OneshotSlot<T>> slot_;
};

template <typename T>
class [[nodiscard]] OneshotReceiver {
 public:
  using Output = std::optional<T>;

  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~OneshotReceiver() { close(); }

  Poll<Output> poll(Context& cx) {
    std::lock_guard lock(slot_->mutex);
    if (slot_->value) {
      Output value = std::move(slot_->value);
      slot_->value.reset();
      return value;
    }
    if (slot_->complete) return Output(std::nullopt);
    cx.waker().clone_into(slot_->receiver_waker);
    return pending;
  }

 private:
  template <typename U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot_channel();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotSlot<T>> slot) : slot_(std::move(slot)) {}

  void close() {
    if (!slot_) return;
    std::optional<T> dropped;
    Waker waker;
    {
      std::lock_guard lock(slot_->mutex);
      slot_->receiver_gone = true;
      dropped = std::move(slot_->value);
      waker = std::move(slot_->receiver_waker);
    }
    slot_.reset();
  }

  std::shared_ptr<detail::OneshotSlot<T>> slot_;
};

template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot_channel() {
  auto slot = std::make_shared<detail::OneshotSlot<T>>();
  return {OneshotSender<T>(slot), OneshotReceiver<T>(slot)};
}

}  // namespace scheduler

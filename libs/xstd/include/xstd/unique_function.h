#pragma once
// UniqueFunction<R(Args...)>: a move-only, type-erased callable, as C++23's
// std::move_only_function — the callback type for callables that own what they capture
// (unique_ptrs, futures, channel ends) and so cannot live in a std::function.
//
// - Storage: a callable of at most kInlineSize bytes, alignment at most kInlineAlign and a
//   noexcept move constructor lives inside the object; any other lives on the heap, and moving
//   the UniqueFunction then moves only the pointer. Either way the callable is never copied.
// - The callable is destroyed exactly once: by the destructor, reset(), or assignment over it.
// - Empty when default-constructed, made from nullptr or a null function pointer, reset, or
//   moved from. Calling an empty one is a bug: fatal "called an empty UniqueFunction".
// - operator() is non-const, as for move_only_function<R(Args...)>: the callable may change its
//   own state. Member pointers are called through std::invoke.

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "xstd/fatal.h"

namespace xstd {

template <typename Signature>
class UniqueFunction;

template <typename R, typename... Args>
class UniqueFunction<R(Args...)> {
 public:
  static constexpr std::size_t kInlineSize = 3 * sizeof(void*);
  static constexpr std::size_t kInlineAlign = alignof(void*);

  UniqueFunction() noexcept = default;
  UniqueFunction(std::nullptr_t) noexcept {}  // NOLINT: implicit, as for std::function

  template <typename F, typename D = std::decay_t<F>>
    requires(!std::is_same_v<D, UniqueFunction>) && std::is_constructible_v<D, F> &&
            std::is_invocable_r_v<R, D&, Args...>
  UniqueFunction(F&& f) {  // NOLINT: implicit, as for std::function
    // A function named directly (F is a reference to a function) can never be null.
    if constexpr (std::is_pointer_v<std::remove_cvref_t<F>> ||
                  std::is_member_pointer_v<std::remove_cvref_t<F>>) {
      if (f == nullptr) return;
    }
    if constexpr (kStoresInline<D>) {
      ::new (static_cast<void*>(storage_)) D(std::forward<F>(f));
    } else {
      ::new (static_cast<void*>(storage_)) D*(new D(std::forward<F>(f)));
    }
    ops_ = &kOps<D>;
  }

  UniqueFunction(UniqueFunction&& other) noexcept { take(other); }
  UniqueFunction& operator=(UniqueFunction&& other) noexcept {
    if (this != &other) {
      // Take `other` before destroying ours: our callable may own `other`.
      UniqueFunction taken(std::move(other));
      reset();
      take(taken);
    }
    return *this;
  }
  UniqueFunction& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  ~UniqueFunction() { reset(); }

  void reset() noexcept {
    if (const Ops* ops = std::exchange(ops_, nullptr)) ops->destroy(storage_);
  }

  void swap(UniqueFunction& other) noexcept {
    UniqueFunction tmp(std::move(other));
    other.take(*this);
    take(tmp);
  }

  explicit operator bool() const noexcept { return ops_ != nullptr; }
  friend bool operator==(const UniqueFunction& f, std::nullptr_t) noexcept { return !f; }

  R operator()(Args... args) {
    if (ops_ == nullptr) [[unlikely]]
      fatal("called an empty UniqueFunction");
    return ops_->invoke(storage_, std::forward<Args>(args)...);
  }

 private:
  struct Ops {
    R (*invoke)(void* storage, Args&&... args);
    // Move-constructs the callable at dst from the one at src and ends the one at src.
    void (*relocate)(void* dst, void* src) noexcept;
    void (*destroy)(void* storage) noexcept;
  };

  template <typename D>
  static constexpr bool kStoresInline = sizeof(D) <= kInlineSize && alignof(D) <= kInlineAlign &&
                                        std::is_nothrow_move_constructible_v<D>;

  template <typename D>
  static D& callable(void* storage) noexcept {
    if constexpr (kStoresInline<D>) {
      return *std::launder(static_cast<D*>(storage));
    } else {
      return **std::launder(static_cast<D**>(storage));
    }
  }

  template <typename D>
  static R invoke(void* storage, Args&&... args) {
    if constexpr (std::is_void_v<R>) {
      std::invoke(callable<D>(storage), std::forward<Args>(args)...);
    } else {
      return std::invoke(callable<D>(storage), std::forward<Args>(args)...);
    }
  }

  template <typename D>
  static void relocate(void* dst, void* src) noexcept {
    if constexpr (kStoresInline<D>) {
      D& from = callable<D>(src);
      ::new (dst) D(std::move(from));
      from.~D();
    } else {
      ::new (dst) D*(std::addressof(callable<D>(src)));
    }
  }

  template <typename D>
  static void destroy(void* storage) noexcept {
    if constexpr (kStoresInline<D>) {
      callable<D>(storage).~D();
    } else {
      delete std::addressof(callable<D>(storage));
    }
  }

  template <typename D>
  static constexpr Ops kOps = {&invoke<D>, &relocate<D>, &destroy<D>};

  // Leaves `other` empty.
  void take(UniqueFunction& other) noexcept {
    if (other.ops_ != nullptr) {
      other.ops_->relocate(storage_, other.storage_);
      ops_ = std::exchange(other.ops_, nullptr);
    }
  }

  const Ops* ops_ = nullptr;
  alignas(kInlineAlign) std::byte storage_[kInlineSize];
};

}  // namespace xstd

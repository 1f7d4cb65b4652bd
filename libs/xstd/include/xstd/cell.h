#pragma once
// RefCell<T>: a value whose borrows are checked at run time, as Rust's RefCell.
//
// At any moment a cell has either any number of shared borrows (Ref<T>, read-only access) or
// exactly one exclusive borrow (RefMut<T>, read-write access). A borrow lasts as long as its
// guard. Breaking the rule is a bug in our code:
//   borrow()      while a RefMut lives  -> fatal "already mutably borrowed: <TypeName of T>"
//   borrow_mut()  while any guard lives -> fatal "already borrowed: <TypeName of T>"
// The fatal message points at the caller's line. try_borrow()/try_borrow_mut() return nullopt
// instead, for callers that can back off.
//
// Both kinds of borrow are taken through a const cell: sharing the cell does not freeze its
// value, the borrow flag guards it.
//
// Single-threaded: the borrow flag is a plain integer, not an atomic. Never borrow one cell from
// two threads; across threads use a mutex.
//
// The cell neither copies nor moves (guards point into it); destroying it while a guard lives
// is fatal ("RefCell destroyed while borrowed: <TypeName of T>"). Guards are move-only; a
// moved-from guard holds no borrow and must not be dereferenced.

#include <cstddef>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

#include "xstd/type_name.h"

namespace xstd {

template <typename T>
class RefCell;

namespace detail {

// > 0: that many shared borrows; kWriting: one exclusive borrow; 0: free.
using BorrowFlag = std::ptrdiff_t;
inline constexpr BorrowFlag kWriting = -1;

// fatal(what + type), reported at `where`. Out of line: keeps the borrow fast path small.
[[noreturn]] void borrow_conflict(std::string_view what, std::string_view type,
                                  std::source_location where);

}  // namespace detail

// Shared borrow: read-only access while alive.
template <typename T>
class Ref {
 public:
  Ref(Ref&& other) noexcept
      : value_(std::exchange(other.value_, nullptr)), flag_(std::exchange(other.flag_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      release();
      value_ = std::exchange(other.value_, nullptr);
      flag_ = std::exchange(other.flag_, nullptr);
    }
    return *this;
  }
  ~Ref() { release(); }

  const T& get() const { return *value_; }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }

 private:
  friend class RefCell<T>;
  Ref(const T* value, detail::BorrowFlag* flag) : value_(value), flag_(flag) {}
  void release() {
    if (flag_ != nullptr) --*flag_;
  }

  const T* value_;
  detail::BorrowFlag* flag_;
};

// Exclusive borrow: read-write access while alive.
template <typename T>
class RefMut {
 public:
  RefMut(RefMut&& other) noexcept
      : value_(std::exchange(other.value_, nullptr)), flag_(std::exchange(other.flag_, nullptr)) {}
  RefMut& operator=(RefMut&& other) noexcept {
    if (this != &other) {
      release();
      value_ = std::exchange(other.value_, nullptr);
      flag_ = std::exchange(other.flag_, nullptr);
    }
    return *this;
  }
  ~RefMut() { release(); }

  T& get() const { return *value_; }
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  friend class RefCell<T>;
  RefMut(T* value, detail::BorrowFlag* flag) : value_(value), flag_(flag) {}
  void release() {
    if (flag_ != nullptr) *flag_ = 0;
  }

  T* value_;
  detail::BorrowFlag* flag_;
};

template <typename T>
class RefCell {
 public:
  RefCell() : value_() {}
  explicit RefCell(T value) : value_(std::move(value)) {}
  template <typename... Args>
  explicit RefCell(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

  RefCell(const RefCell&) = delete;
  RefCell& operator=(const RefCell&) = delete;

  ~RefCell() {
    if (flag_ != 0) [[unlikely]]
      detail::borrow_conflict("RefCell destroyed while borrowed: ", type_name<T>(),
                              std::source_location::current());
  }

  // Fatal while an exclusive borrow lives.
  Ref<T> borrow(std::source_location where = std::source_location::current()) const {
    if (flag_ == detail::kWriting) [[unlikely]]
      detail::borrow_conflict("already mutably borrowed: ", type_name<T>(), where);
    ++flag_;
    return Ref<T>(&value_, &flag_);
  }

  // Fatal while any borrow lives.
  RefMut<T> borrow_mut(std::source_location where = std::source_location::current()) const {
    if (flag_ != 0) [[unlikely]]
      detail::borrow_conflict("already borrowed: ", type_name<T>(), where);
    flag_ = detail::kWriting;
    return RefMut<T>(&value_, &flag_);
  }

  // nullopt while an exclusive borrow lives.
  std::optional<Ref<T>> try_borrow() const {
    if (flag_ == detail::kWriting) return std::nullopt;
    ++flag_;
    return Ref<T>(&value_, &flag_);
  }

  // nullopt while any borrow lives.
  std::optional<RefMut<T>> try_borrow_mut() const {
    if (flag_ != 0) return std::nullopt;
    flag_ = detail::kWriting;
    return RefMut<T>(&value_, &flag_);
  }

 private:
  mutable T value_;
  mutable detail::BorrowFlag flag_ = 0;
};

}  // namespace xstd

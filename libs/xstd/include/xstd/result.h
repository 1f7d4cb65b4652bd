#pragma once
// Fallible operations return Result<T>: a value, or an Error with a message and a cause chain.
// Every error is made by make_error() (one breakpoint catches them all); context() wraps an
// error in an outer one that says what was being done.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "xstd/fatal.h"

namespace xstd {

class Error {
 public:
  const std::string& message() const { return message_; }
  // The error this one wraps, or null.
  const Error* cause() const { return cause_.get(); }
  // Wraps this error as the cause of a new one carrying `message`.
  Error context(std::string message) &&;
  // "outer: inner: innermost" — the whole chain on one line.
  std::string to_string() const;
  // The whole chain as the error logger prints it, one error per line (the layout of Rust's
  // anyhow): the message; then, if there are causes, a blank line, "Caused by:" and each cause
  // indented by four spaces, numbered from 0 when there is more than one.
  //   "outer\n\nCaused by:\n    inner"
  //   "outer\n\nCaused by:\n    0: middle\n    1: inner"
  // Numbers are right-aligned in five columns; further lines of a multi-line cause are indented
  // to line up with its first.
  std::string report() const;
  // The innermost error of the chain.
  const Error& root_cause() const;

 private:
  friend Error make_error(std::string message);
  explicit Error(std::string message) : message_(std::move(message)) {}

  std::string message_;
  std::shared_ptr<const Error> cause_;  // shared: errors are copied through results cheaply
};

// The single place errors are created.
Error make_error(std::string message);

template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_reference_v<T>, "Result holds values");
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "Result<Error> is ambiguous");

 public:
  using value_type = T;

  // Implicit only where U converts implicitly to T: `return 5;` must not build a vector of five.
  template <typename U = T>
    requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, Error>) &&
             (!std::is_same_v<std::remove_cvref_t<U>, Result>)
  explicit(!std::is_convertible_v<U&&, T>) Result(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool is_ok() const { return v_.index() == 0; }
  bool is_err() const { return v_.index() == 1; }
  explicit operator bool() const { return is_ok(); }

  T& value() & { return check_ok(), std::get<0>(v_); }
  const T& value() const& { return check_ok(), std::get<0>(v_); }
  T&& value() && { return check_ok(), std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const Error& error() const& { return check_err(), std::get<1>(v_); }
  Error&& error() && { return check_err(), std::get<1>(std::move(v_)); }

  // The value, or `fallback` when this is an error.
  template <typename U>
  T value_or(U&& fallback) && {
    return is_ok() ? std::get<0>(std::move(v_)) : static_cast<T>(std::forward<U>(fallback));
  }
  // The value as an optional, dropping the error.
  std::optional<T> ok() && {
    return is_ok() ? std::optional<T>(std::get<0>(std::move(v_))) : std::nullopt;
  }

  // f(value) as a result; an error passes through untouched. f returning void gives Result<void>.
  template <typename F, typename U = std::invoke_result_t<F, T&&>>
  Result<U> map(F&& f) && {
    if (is_err()) return std::get<1>(std::move(v_));
    if constexpr (std::is_void_v<U>) {
      std::invoke(std::forward<F>(f), std::get<0>(std::move(v_)));
      return {};
    } else {
      return std::invoke(std::forward<F>(f), std::get<0>(std::move(v_)));
    }
  }

  Result context(std::string message) && {
    if (is_ok()) return std::move(*this);
    return std::get<1>(std::move(v_)).context(std::move(message));
  }

 private:
  void check_ok() const {
    if (!is_ok()) [[unlikely]]
      fatal("called `Result::unwrap()` on an `Err` value: " + std::get<1>(v_).to_string());
  }
  void check_err() const {
    if (is_ok()) [[unlikely]] fatal("called `Result::unwrap_err()` on an `Ok` value");
  }

  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : err_(std::move(error)) {}  // NOLINT: implicit

  bool is_ok() const { return !err_.has_value(); }
  bool is_err() const { return err_.has_value(); }
  explicit operator bool() const { return is_ok(); }
  void value() const {
    if (err_) [[unlikely]]
      fatal("called `Result::unwrap()` on an `Err` value: " + err_->to_string());
  }
  const Error& error() const& { return check_err(), *err_; }
  Error&& error() && { return check_err(), std::move(*err_); }
  Result context(std::string message) && {
    if (!err_) return {};
    return std::move(*err_).context(std::move(message));
  }

 private:
  void check_err() const {
    if (!err_) [[unlikely]] fatal("called `Result::unwrap_err()` on an `Ok` value");
  }
  std::optional<Error> err_;
};

inline Result<void> ok() { return {}; }

}  // namespace xstd

// TRY(expr): evaluates a Result; returns its error from the enclosing function, else yields the
// value. CO_TRY is the same for coroutines (co_return). GNU statement expressions, which g++ and
// clang both accept; __extension__ keeps -Wpedantic quiet.
#define XSTD_TRY_IMPL(ret, expr)                                           \
  __extension__({                                                          \
    auto&& xstd_try_result_ = (expr);                                      \
    if (!xstd_try_result_.is_ok()) ret std::move(xstd_try_result_).error(); \
    std::move(xstd_try_result_).value();                                   \
  })
#define TRY(expr) XSTD_TRY_IMPL(return, expr)
#define CO_TRY(expr) XSTD_TRY_IMPL(co_return, expr)

#pragma once
// Defaultable: a slot a component fills before anything reads it (a renderer's props, a
// content's renderer handle). Reading it empty is a broken invariant and stops the program.

#include <optional>
#include <utility>

#include "xstd/fatal.h"

namespace headless {

template <typename T>
class Defaultable {
 public:
  Defaultable() = default;
  explicit Defaultable(T value) : value_(std::move(value)) {}

  bool is_set() const { return value_.has_value(); }
  void set(T value) { value_ = std::move(value); }
  // The previous value, if any.
  std::optional<T> replace(T value) { return std::exchange(value_, std::move(value)); }
  std::optional<T> take() { return std::exchange(value_, std::nullopt); }

  const T& get() const {
    if (!value_) [[unlikely]]
      xstd::fatal("Defaultable option value must be present");
    return *value_;
  }
  T& get() {
    if (!value_) [[unlikely]]
      xstd::fatal("Defaultable option value must be present");
    return *value_;
  }

 private:
  std::optional<T> value_;
};

}  // namespace headless

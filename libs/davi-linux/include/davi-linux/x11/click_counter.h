#pragma once
// ClickCounter: how many presses of one button follow each other quickly and close together.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "davi/platform/input.h"

namespace davi_linux::x11 {

struct ClickCounter {
  // The desktop defaults when no settings daemon says otherwise.
  std::chrono::milliseconds double_click_time{400};
  std::int32_t max_distance = 4;  // device pixels, each axis

  // A press continues the series when it is the same button, strictly within the time and at
  // most the distance away on each axis.
  std::size_t press(davi::platform::MouseButton button, std::int32_t x, std::int32_t y,
                    std::chrono::steady_clock::time_point now) {
    const bool continues =
        last_ && last_->button == button && now - last_->at < double_click_time &&
        std::abs(x - last_->x) <= max_distance && std::abs(y - last_->y) <= max_distance;
    count = continues ? count + 1 : 1;
    last_ = Last{button, x, y, now};
    return count;
  }

  std::size_t count = 1;

 private:
  struct Last {
    davi::platform::MouseButton button;
    std::int32_t x;
    std::int32_t y;
    std::chrono::steady_clock::time_point at;
  };
  std::optional<Last> last_;
};

}  // namespace davi_linux::x11

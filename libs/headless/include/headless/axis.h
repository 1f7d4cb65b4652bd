#pragma once
// The two directions a component scrolls or resizes along.

#include <cstdint>

namespace headless {

enum class Axis : std::uint8_t { Vertical = 0, Horizontal = 1 };

}  // namespace headless

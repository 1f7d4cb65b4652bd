#pragma once
// ScrollbarInsets: how far each end of a scrollbar's track moves in, on top of the window's end
// inset. Only the two ends along the scrollbar's axis are read (top and bottom for a vertical
// one, left and right for a horizontal one). Rems are resolved at paint.

#include <optional>

#include "davi/geometry.h"

namespace headless::components::scrollbar {

struct ScrollbarInsets {
  std::optional<davi::geometry::AbsoluteLength> top = std::nullopt;
  std::optional<davi::geometry::AbsoluteLength> right = std::nullopt;
  std::optional<davi::geometry::AbsoluteLength> bottom = std::nullopt;
  std::optional<davi::geometry::AbsoluteLength> left = std::nullopt;
  friend bool operator==(const ScrollbarInsets&, const ScrollbarInsets&) = default;
};

}  // namespace headless::components::scrollbar

#pragma once
// The scroll offset shared by a scroll handle and the element state of a scrolling element.

#include <memory>

#include "davi/geometry.h"
#include "xstd/cell.h"

namespace davi::components::scroll {

// A shared, borrow-checked cell holding the offset; one holder when created.
using ScrollOffset = std::shared_ptr<xstd::RefCell<geometry::Point<geometry::Pixels>>>;

// A new offset at (0, 0).
inline ScrollOffset new_scroll_offset() {
  return std::make_shared<xstd::RefCell<geometry::Point<geometry::Pixels>>>();
}

}  // namespace davi::components::scroll

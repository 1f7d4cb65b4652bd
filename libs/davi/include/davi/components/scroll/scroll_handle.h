#pragma once
// ScrollHandle: lets code outside a scrolling element read and drive its scrolling. Copies
// share one state. The element that takes the handle uses the handle's offset cell as its own
// scroll offset; at each prepaint it clamps the offset to its content and publishes its bounds
// and the room it can scroll (max_offset). set_offset does not clamp: the next prepaint does.
//
// Offsets are 0 or negative after a prepaint: y = -50 means the content moved up by 50 px.
// Main thread only.

#include <memory>

#include "davi/components/scroll/scroll_offset.h"
#include "davi/geometry.h"
#include "xstd/cell.h"

namespace davi::components::scroll {

class ScrollHandle {
 public:
  struct State {
    ScrollOffset offset = new_scroll_offset();
    geometry::Bounds<geometry::Pixels> bounds;
    geometry::Size<geometry::Pixels> max_offset;
  };

  ScrollHandle() : state_(std::make_shared<xstd::RefCell<State>>()) {}

  geometry::Point<geometry::Pixels> offset() const;
  void set_offset(geometry::Pixels x, geometry::Pixels y) const;
  geometry::Bounds<geometry::Pixels> bounds() const { return state_->borrow()->bounds; }
  geometry::Size<geometry::Pixels> max_offset() const { return state_->borrow()->max_offset; }

  // The shared state, for the scrolling element's prepaint.
  const std::shared_ptr<xstd::RefCell<State>>& state() const { return state_; }
  friend bool operator==(const ScrollHandle& a, const ScrollHandle& b) { return a.state_ == b.state_; }

 private:
  std::shared_ptr<xstd::RefCell<State>> state_;
};

}  // namespace davi::components::scroll

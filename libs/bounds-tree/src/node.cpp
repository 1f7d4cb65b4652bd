/*
 * Rectangle tests and unions for the tree's search and growth, plus the checked child list of its
 * internal nodes, where a bad position ends the program through one shared fatal helper.
 */
#include "bounds-tree/node.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "xstd/fatal.h"
#include "xstd/float.h"

namespace bounds_tree {

namespace {

bool less(float a, float b) noexcept {
  return xstd::total_order_compare(a, b) < 0;
}

[[noreturn]] void index_out_of_range(std::size_t len, std::size_t index) {
  xstd::fatal(fmt::format("index out of bounds: the len is {} but the index is {}", len, index));
}

}  // namespace

// A NaN x fails here: positive NaN sorts above every number, so with x = NaN against 0..10, NaN <
// 10 is false.
bool Bounds::intersects(const Bounds& other) const noexcept {
  return less(x, other.x + other.width) && less(other.x, x + width) &&
         less(y, other.y + other.height) && less(other.y, y + height);
}

// Works on corners, then turns back to a size: x 0 width 10 with x 50 width 10 gives right 60, so
// width 60.
Bounds Bounds::union_(const Bounds& other) const noexcept {
  const float left = xstd::total_min(x, other.x);
  const float top = xstd::total_min(y, other.y);
  const float right = xstd::total_max(x + width, other.x + other.width);
  const float bottom = xstd::total_max(y + height, other.y + other.height);
  return {left, top, right - left, bottom - top};
}

// Checks against count_, not the 12 slots, since an unused slot holds 0, itself a valid node
// index. back() on an empty list passes 12 to fail here.
NodeIndex Children::operator[](std::size_t position) const {
  if (position >= count_) index_out_of_range(count_, position);
  return slots_[position];
}

NodeIndex& Children::operator[](std::size_t position) {
  if (position >= count_) index_out_of_range(count_, position);
  return slots_[position];
}

void Children::push_back(NodeIndex child) {
  if (count_ >= kMaxChildren) index_out_of_range(kMaxChildren, count_);
  slots_[count_++] = child;
}

// Equal positions change nothing, which insert relies on when the split child is already last.
void Children::swap(std::size_t a, std::size_t b) {
  std::swap((*this)[a], (*this)[b]);
}

}  // namespace bounds_tree

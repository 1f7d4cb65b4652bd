#pragma once
// ScrollbarHandle: the scroll source a scrollbar reads and moves: a scroll area's ScrollHandle,
// a uniform list's handle (through the ScrollHandle inside it) or a virtualised list's
// ListState. Offsets are 0 or negative, as the scroll handle's; each operation borrows the
// source for its own duration only.

#include <cstdint>
#include <variant>

#include "davi/components/list/list_state.h"
#include "davi/components/scroll/scroll_handle.h"
#include "headless/components/uniform_list/uniform_list.h"

namespace headless::components::scrollbar::scrollbar_handle {

using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::Size;

class ScrollbarHandle {
 public:
  enum class Tag : std::uint8_t { Scroll = 0, UniformList = 1, List = 2 };

  ScrollbarHandle(davi::components::scroll::ScrollHandle handle)  // NOLINT: converts
      : source_(std::move(handle)) {}
  ScrollbarHandle(uniform_list::UniformListScrollHandle handle)  // NOLINT: converts
      : source_(std::move(handle)) {}
  ScrollbarHandle(davi::components::list::ListState state)  // NOLINT: converts
      : source_(std::move(state)) {}

  Tag tag() const { return static_cast<Tag>(source_.index()); }
  Size<Pixels> max_offset() const;
  Bounds<Pixels> bounds() const;
  Point<Pixels> offset() const;
  // Unclamped for the scroll handles (the scrolling element clamps at its next prepaint); the
  // list clamps it itself.
  void set_offset(Point<Pixels> offset) const;
  // A list keeps its content height while its thumb is dragged; the others ignore these.
  void begin_drag() const;
  void end_drag() const;

 private:
  std::variant<davi::components::scroll::ScrollHandle, uniform_list::UniformListScrollHandle,
               davi::components::list::ListState>
      source_;
};

}  // namespace headless::components::scrollbar::scrollbar_handle

namespace headless::components::scrollbar {
using scrollbar_handle::ScrollbarHandle;
}  // namespace headless::components::scrollbar

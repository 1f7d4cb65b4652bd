// ScrollbarHandle: the three scroll sources behind one set of operations.
#include "headless/components/scrollbar/scrollbar_handle.h"

namespace headless::components::scrollbar::scrollbar_handle {

using davi::components::list::ListState;
using davi::components::scroll::ScrollHandle;
using uniform_list::UniformListScrollHandle;

// The list state is a shared handle: a copy drives the same list.
namespace {
// Answers scroll queries and commands for a list, a uniform list or a plain scroll handle. The
// operations test for the list first and use its own scrollbar calls; for the other two, sizes and
// offsets go through this helper, which reduces both to a ScrollHandle.
template <typename F>
decltype(auto) with_scroll_handle(const std::variant<ScrollHandle, UniformListScrollHandle, ListState>& source,
                                  F&& f) {
  if (const auto* h = std::get_if<ScrollHandle>(&source)) return f(*h);
  // Callers must rule out ListState first: std::get would throw std::bad_variant_access for it.
  return f(std::get<UniformListScrollHandle>(source).base_handle());
}
}  // namespace

Size<Pixels> ScrollbarHandle::max_offset() const {
  if (const auto* list = std::get_if<ListState>(&source_)) return list->scrollbar_max_offset();
  return with_scroll_handle(source_, [](const ScrollHandle& h) { return h.max_offset(); });
}

Bounds<Pixels> ScrollbarHandle::bounds() const {
  if (const auto* list = std::get_if<ListState>(&source_)) return list->scrollbar_viewport();
  return with_scroll_handle(source_, [](const ScrollHandle& h) { return h.bounds(); });
}

Point<Pixels> ScrollbarHandle::offset() const {
  if (const auto* list = std::get_if<ListState>(&source_)) return list->scrollbar_offset();
  return with_scroll_handle(source_, [](const ScrollHandle& h) { return h.offset(); });
}

void ScrollbarHandle::set_offset(Point<Pixels> offset) const {
  // The copy supplies a non-const ListState, since get_if on the source of a const method yields a
  // pointer to const.
  if (const auto* list = std::get_if<ListState>(&source_)) return ListState(*list).scroll_from_scrollbar(offset);
  with_scroll_handle(source_, [&](const ScrollHandle& h) { h.set_offset(offset.x, offset.y); });
}

// Drags are reported to a list alone; for the other two sources this and end_drag do nothing.
void ScrollbarHandle::begin_drag() const {
  if (const auto* list = std::get_if<ListState>(&source_)) ListState(*list).begin_scrollbar_drag();
}

void ScrollbarHandle::end_drag() const {
  if (const auto* list = std::get_if<ListState>(&source_)) ListState(*list).end_scrollbar_drag();
}

}  // namespace headless::components::scrollbar::scrollbar_handle

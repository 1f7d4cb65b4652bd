#pragma once
// StatefulElement: wraps a child element with a static id text, so that everything the child
// keeps across frames (element state, hitboxes, focus) is keyed under that name.
//
// Prepaint and paint both push ElementId Name(id) (static text: no copy, no count) on the
// window's element-id stack, run the child's own step, and pop it again. The child is any type
// with prepaint(Window&, App&) and paint(Window&, App&); a prepaint result (an optional focus
// handle) is discarded.

#include <string_view>
#include <utility>

#include "davi/window/element_id.h"
#include "davi/window/window.h"

namespace davi::components {

template <typename Child>
class StatefulElement {
 public:
  StatefulElement(Child child, std::string_view id) : child_(std::move(child)), id_(id) {}

  void prepaint(window::Window& window, app::App& app) {
    window.push_element_id(window::ElementId::name(xstd::SharedString::from_static(id_)));
    (void)child_.prepaint(window, app);
    window.pop_element_id();
  }

  void paint(window::Window& window, app::App& app) {
    window.push_element_id(window::ElementId::name(xstd::SharedString::from_static(id_)));
    child_.paint(window, app);
    window.pop_element_id();
  }

  Child& child() { return child_; }

 private:
  Child child_;
  std::string_view id_;
};

}  // namespace davi::components

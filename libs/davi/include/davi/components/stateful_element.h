#pragma once
// StatefulElement<E>: an element together with the ElementId that keys everything it keeps
// across frames (element state, hitboxes, focus). Two uses:
//
// - Builders: Div::id(...) and from_element_with_id wrap an element whose Interactivity carries
//   the same id; builder calls reach the element through it, and into_any_element() converts
//   it once. Any access after the conversion stops the program ("default option value must be
//   present").
// - Steps: prepaint and paint push the id on the window's element-id stack, run the element's
//   own step (prepaint(Window&, App&) / paint(Window&, App&); a prepaint result is discarded)
//   and pop it, so the element's state is keyed under the id. Built from a static id text, the
//   id is ElementId Name over that text (no copy, no count).

#include <optional>
#include <string_view>
#include <utility>

#include "davi/element/element.h"
#include "davi/window/element_id.h"
#include "davi/window/window.h"

namespace davi::components {

namespace detail {
[[noreturn]] void stateful_element_taken();
}  // namespace detail

// Everything but the builders; StatefulElement<E> (below, and specialised for Div with its
// builders in div.h) derives from it.
template <typename E>
class StatefulElementBase {
 public:
  StatefulElementBase(E element, std::optional<window::ElementId> id)
      : element_(std::move(element)), id_(std::move(id)) {}
  StatefulElementBase(E element, std::string_view static_id)
      : StatefulElementBase(std::move(element),
                            window::ElementId::name(xstd::SharedString::from_static(static_id))) {}

  const E& element_ref() const {
    if (!element_) detail::stateful_element_taken();
    return *element_;
  }
  E& expect_element() {
    if (!element_) detail::stateful_element_taken();
    return *element_;
  }
  // The wrapped element's base style, for the style builders.
  style::StyleRefinement& style()
    requires requires(E& e) { *e.interactivity.base_style; }
  {
    return *expect_element().interactivity.base_style;
  }
  // The id the wrapped element's interactivity holds; Integer 0 when it holds none.
  window::ElementId element_id() const
    requires requires(const E& e) { e.interactivity.element_id; }
  {
    return element_ref().interactivity.element_id.value_or(window::ElementId::integer(0));
  }
  const std::optional<window::ElementId>& id() const { return id_; }

  element::AnyElement into_any_element() && {
    if (!element_) detail::stateful_element_taken();
    E element = std::move(*element_);
    element_.reset();
    id_.reset();
    return element::into_any_element(std::move(element));
  }

  void prepaint(window::Window& window, app::App& app) {
    if (!id_) detail::stateful_element_taken();
    PushedId pushed(window, *id_);
    (void)expect_element().prepaint(window, app);
  }
  void paint(window::Window& window, app::App& app) {
    if (!id_) detail::stateful_element_taken();
    PushedId pushed(window, *id_);
    expect_element().paint(window, app);
  }

 protected:
  std::optional<E> element_;
  std::optional<window::ElementId> id_;

 private:
  struct PushedId {
    PushedId(window::Window& w, const window::ElementId& id) : window(w) { window.push_element_id(id); }
    ~PushedId() { window.pop_element_id(); }
    window::Window& window;
  };
};

template <typename E>
class StatefulElement : public StatefulElementBase<E> {
 public:
  using StatefulElementBase<E>::StatefulElementBase;
  // A stateful element over `element` with a copy of the id its interactivity carries (none
  // stays none); the element keeps its own.
  static StatefulElement from_element_with_id(E element)
    requires requires(E& e) { e.interactivity; }
  {
    std::optional<window::ElementId> id = element.interactivity.element_id;
    return StatefulElement(std::move(element), std::move(id));
  }
};

}  // namespace davi::components

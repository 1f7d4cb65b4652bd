#pragma once
// Elements: the Element concept, Drawable (an element with its draw phase, the value the arena
// holds), AnyElement::make, IntoElement, RenderOnce components, Render views and Empty.
//
// [Element] see any_element.h for the interface and the phase table.
// [IntoElement] into_any_element(x) accepts an AnyElement, anything with into_any_element()
//   (builders such as StatefulElement), any Element, and AnyView.
// [RenderOnce] a value with `AnyElement render(Window&, App&) &&` (or returning anything
//   IntoElement) renders itself once into one inner element: Component<T>, under the element
//   id Name(its type name).
// [Render] a view type V has `render(Window&, Context<V>&)` returning something IntoElement;
//   AnyView::from(entity) makes the AnyView that renders it through render_view<V>.

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "davi/app/app.h"
#include "davi/element/any_element.h"
#include "davi/element/view.h"
#include "davi/window/window.h"
#include "xstd/fatal.h"
#include "xstd/shared_string.h"
#include "xstd/stack.h"
#include "xstd/type_name.h"

namespace davi::element {

template <typename E>
concept Element = std::movable<E> && requires(E& e, const E& ce,
                                              const std::optional<UniqueElementId>& uid,
                                              Bounds<Pixels> bounds,
                                              typename E::RequestLayoutState& rl,
                                              typename E::PrepaintState& pp, Window& w, App& a) {
  { ce.id() } -> std::same_as<std::optional<ElementId>>;
  { e.request_layout(uid, w, a) } -> std::same_as<std::pair<LayoutId, typename E::RequestLayoutState>>;
  { e.prepaint(uid, bounds, rl, w, a) } -> std::same_as<typename E::PrepaintState>;
  { e.paint(uid, bounds, rl, pp, w, a) } -> std::same_as<void>;
};

namespace detail {
[[noreturn]] void phase_error(const char* message);
// Two available spaces differ when, on either axis, the kinds differ or both are definite with
// different values; a NaN always differs.
bool available_space_changed(const Size<AvailableSpace>& a, const Size<AvailableSpace>& b);
}  // namespace detail

// The phase and what it holds live in plain fields (the phase names which are set): phases
// hand their values on in place instead of moving them between alternatives. Each phase call
// runs under stack growth (xstd/stack.h): element trees nest without bound, and every kind of
// container (not only Div) recurses once per level.
template <Element E>
class Drawable final : public DrawableBase {
 public:
  using RL = typename E::RequestLayoutState;
  using PP = typename E::PrepaintState;

  explicit Drawable(E element) : element_(std::move(element)) {}

  LayoutId request_layout(Window& window, App& app) override {
    if (phase_ != Phase::Start) detail::phase_error("must call request_layout only once");
    std::optional<ElementId> id = element_.id();
    if (id) {
      window.push_element_id(std::move(*id));
      unique_.emplace(window.unique_element_id());
    }
    auto [layout_id, state] =
        xstd::maybe_grow_stack([&] { return element_.request_layout(unique_, window, app); });
    if (unique_) window.pop_element_id();
    layout_id_ = layout_id;
    request_layout_state_.emplace(std::move(state));
    phase_ = Phase::RequestLayout;
    return layout_id;
  }

  void prepaint(Window& window, App& app) override {
    if (phase_ != Phase::RequestLayout && phase_ != Phase::LayoutComputed)
      detail::phase_error("must call request_layout before prepaint");
    phase_ = Phase::Start;  // a nested misuse of this element sees no usable phase
    if (unique_) window.push_element_id(unique_->last());
    bounds_ = window.layout_bounds(layout_id_);
    node_ = window.next_frame().dispatch_tree.push_node();
    xstd::maybe_grow_stack([&] {
      prepaint_state_.emplace(element_.prepaint(unique_, bounds_, *request_layout_state_, window, app));
    });
    window.next_frame().dispatch_tree.pop_node();
    if (unique_) window.pop_element_id();
    phase_ = Phase::Prepaint;
  }

  void paint(Window& window, App& app) override {
    if (phase_ != Phase::Prepaint) detail::phase_error("must call prepaint before paint");
    phase_ = Phase::Start;
    if (unique_) window.push_element_id(unique_->last());
    window.next_frame().dispatch_tree.set_active_node(node_);
    xstd::maybe_grow_stack([&] {
      element_.paint(unique_, bounds_, *request_layout_state_, *prepaint_state_, window, app);
    });
    if (unique_) window.pop_element_id();
    phase_ = Phase::Painted;
    prepaint_state_.reset();
    request_layout_state_.reset();
    unique_.reset();
  }

  Size<Pixels> measure(Size<AvailableSpace> available, Window& window, App& app) override {
    if (phase_ == Phase::Start) request_layout(window, app);
    if (phase_ == Phase::RequestLayout) {
      window.compute_layout(layout_id_, available, app);
    } else if (phase_ == Phase::LayoutComputed) {
      if (detail::available_space_changed(available_, available))
        window.compute_layout(layout_id_, available, app);
    } else {
      detail::phase_error("cannot measure after painting");
    }
    available_ = available;
    phase_ = Phase::LayoutComputed;
    return window.layout_bounds(layout_id_).size;
  }

  std::optional<Pixels> baseline(Window& window) override {
    if (phase_ != Phase::LayoutComputed) return std::nullopt;
    return window.layout_baseline(layout_id_);
  }

  void* inner_element() override { return &element_; }
  app::TypeId inner_type() const override { return app::type_id<E>(); }

 private:
  enum class Phase : std::uint8_t { Start, RequestLayout, LayoutComputed, Prepaint, Painted };

  Phase phase_ = Phase::Start;
  LayoutId layout_id_{};                      // RequestLayout, LayoutComputed
  std::optional<UniqueElementId> unique_;     // RequestLayout to Prepaint
  Size<AvailableSpace> available_{};          // LayoutComputed
  std::optional<RL> request_layout_state_;    // RequestLayout to Prepaint
  std::size_t node_ = 0;                      // Prepaint
  Bounds<Pixels> bounds_{};                   // Prepaint
  std::optional<PP> prepaint_state_;          // Prepaint
  E element_;  // last: destroyed before what its phase holds
};

template <typename E>
AnyElement AnyElement::make(E element) {
  static_assert(Element<E>, "AnyElement::make needs an Element");
  Arena& arena = current_arena();
  return AnyElement(ArenaBox<DrawableBase>(arena.emplace<Drawable<E>>(std::move(element))));
}

// [Empty] Takes no space (display none) and draws nothing.
struct Empty {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, std::monostate> request_layout(const std::optional<UniqueElementId>&,
                                                     Window& window, App& app);
  std::monostate prepaint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
                          Window&, App&) {
    return {};
  }
  void paint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
             std::monostate&, Window&, App&) {}
};

// [IntoElement]

template <typename T>
concept HasIntoAnyElement = requires(T&& t) {
  { std::move(t).into_any_element() } -> std::same_as<AnyElement>;
};

template <typename T>
concept RenderOnce = requires(T&& t, Window& w, App& a) { std::move(t).render(w, a); };

template <typename T>
class Component;

// A shared string (or a string literal, as static text) stands for a text element, drawn as a
// span (components/span/span.h, where this is defined).
AnyElement text_element(xstd::SharedString text);

template <typename T>
concept TextLike = std::same_as<std::remove_cvref_t<T>, xstd::SharedString> ||
                   (std::is_array_v<std::remove_reference_t<T>> &&
                    std::same_as<std::remove_extent_t<std::remove_reference_t<T>>, const char>);

template <typename T>
concept IntoElement = std::same_as<std::remove_cvref_t<T>, AnyElement> || HasIntoAnyElement<T> ||
                      Element<std::remove_cvref_t<T>> || RenderOnce<std::remove_cvref_t<T>> ||
                      std::same_as<std::remove_cvref_t<T>, AnyView> || TextLike<T>;

template <typename T>
  requires IntoElement<T>
AnyElement into_any_element(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::same_as<V, AnyElement>) {
    return std::forward<T>(value);
  } else if constexpr (HasIntoAnyElement<T>) {
    return std::forward<T>(value).into_any_element();
  } else if constexpr (Element<V>) {
    return AnyElement::make<V>(std::forward<T>(value));
  } else if constexpr (std::same_as<V, AnyView>) {
    return AnyElement::make<AnyView>(std::forward<T>(value));
  } else if constexpr (std::same_as<V, xstd::SharedString>) {
    return text_element(std::forward<T>(value));
  } else if constexpr (TextLike<T>) {
    return text_element(xstd::SharedString::from_static(value));
  } else {
    return AnyElement::make(Component<V>(std::forward<T>(value)));
  }
}

// [RenderOnce] Renders the wrapped value at request layout; the other phases go to the result.
template <typename T>
class Component {
 public:
  using RequestLayoutState = AnyElement;
  using PrepaintState = std::monostate;

  explicit Component(T value) : value_(std::move(value)) {}

  std::optional<ElementId> id() const {
    return ElementId::name(xstd::SharedString::from_static(xstd::type_name<T>()));
  }
  std::pair<LayoutId, AnyElement> request_layout(const std::optional<UniqueElementId>&,
                                                 Window& window, App& app) {
    if (!value_) xstd::fatal("called `Option::unwrap()` on a `None` value");
    AnyElement inner = into_any_element(std::move(*value_).render(window, app));
    value_.reset();
    LayoutId id = inner.request_layout(window, app);
    return {id, std::move(inner)};
  }
  std::monostate prepaint(const std::optional<UniqueElementId>&, Bounds<Pixels>,
                          AnyElement& inner, Window& window, App& app) {
    (void)inner.prepaint(window, app);
    return {};
  }
  void paint(const std::optional<UniqueElementId>&, Bounds<Pixels>, AnyElement& inner,
             std::monostate&, Window& window, App& app) {
    inner.paint(window, app);
  }

 private:
  std::optional<T> value_;
};

}  // namespace davi::element

// What a cached view keeps from frame to frame under its unique id; its cache key is (bounds,
// content mask, text style).

namespace davi::components::any_view::element_state {
struct ElementState {
  geometry::Bounds<geometry::Pixels> bounds;
  scene::ContentMask<geometry::Pixels> content_mask;
  style::TextStyle text_style;
  std::vector<app::EntityId> accessed_entities;  // sorted, distinct
  window::PrepaintRange prepaint_range;
  window::PaintRange paint_range;
};
}  // namespace davi::components::any_view::element_state

namespace davi::element {

using ViewCacheState = components::any_view::element_state::ElementState;

template <typename V>
concept Render = requires(V& v, Window& w, app::Context<V>& cx) {
  { v.render(w, cx) } -> IntoElement;
};

namespace detail {
[[noreturn]] void view_type_mismatch();
}  // namespace detail

// Renders the view's entity as a V: the entity is leased for the call, so rendering a view from
// inside its own update stops the program.
template <typename V>
AnyElement render_view(const AnyView& view, Window& window, App& app) {
  if (view.entity().entity_type() != app::type_id<V>()) detail::view_type_mismatch();
  app::Entity<V> entity = app::Entity<V>::from_any(view.entity());
  app.entities().accessed_entities().insert(entity.id());
  return app.update(entity, [&](V& value, app::Context<V>& cx) {
    if constexpr (std::same_as<V, Empty>) {
      (void)value;
      (void)cx;
      return AnyElement::make(Empty{});
    } else {
      return into_any_element(value.render(window, cx));
    }
  });
}

template <typename V>
  requires Render<V> || std::same_as<V, Empty>
AnyView view_of(const app::Entity<V>& entity) {
  return AnyView(entity.any(), &render_view<V>);
}

}  // namespace davi::element


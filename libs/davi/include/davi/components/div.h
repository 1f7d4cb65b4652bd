#pragma once
// Div: the general container — an Interactivity plus ordered children — with its style and
// interaction builders. StatefulElement<Div> (from Div::id) has the same builders.
//
//   div().id("row").flex().gap(px(4)).hover([](auto s) { return std::move(s).bg(grey); })
//        .on_click([](const ClickEvent&, Window&, App&) { ... }).child("text")
//
// Clicks, drags, hover listeners, tooltips and kept scroll offsets need element state, so only
// elements with an id (stateful) get them; without an id those listeners are dropped at paint.
//
// Request layout lays the children out under the style; prepaint fixes the frame's style,
// takes a hitbox when the element needs one (interactive.h), clamps the scroll offset and
// prepaints the children shifted by it; paint paints the style and registers the listeners
// around the children.

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "davi/components/interactive.h"
#include "davi/components/stateful_element.h"
#include "davi/components/styled.h"

namespace davi::components {

// A style refinement built with the style builders (hover, active, drag-over styles).
struct StyleBuilder : Styled<StyleBuilder> {
  StyleRefinement value;
  StyleRefinement& style() { return value; }
};

// [Interaction builders] for any Self with `Interactivity& interactivity_mut()`.
template <typename Self>
class InteractiveBuilders {
 public:
  // f(StyleBuilder) -> StyleBuilder: the style while hovered.
  template <typename F>
  Self&& hover(F&& f) && {
    return set([&](Interactivity& i) { i.hover_style = built(f); });
  }
  template <typename F>
  Self&& group_hover(xstd::SharedString group, F&& f) && {
    return set([&](Interactivity& i) { i.group_hover_style = GroupStyle{std::move(group), built(f)}; });
  }
  // The style while pressed.
  template <typename F>
  Self&& active(F&& f) && {
    return set([&](Interactivity& i) { i.active_style = built(f); });
  }
  template <typename F>
  Self&& group_active(xstd::SharedString group, F&& f) && {
    return set([&](Interactivity& i) { i.group_active_style = GroupStyle{std::move(group), built(f)}; });
  }
  // Descendants' group styles follow this element's hover and press.
  Self&& group(xstd::SharedString name) && {
    return set([&](Interactivity& i) { i.group = std::move(name); });
  }

  // [Focus and keys]
  // The element's node carries this focus handle: a press on it focuses it, tab order sees it.
  Self&& track_focus(const window::FocusHandle& handle) && {
    return set([&](Interactivity& i) { i.focus_handle = handle; });
  }
  // Takes its own focus handle from its element state (needs an id).
  Self&& focusable() && {
    return set([](Interactivity& i) { i.focusable = true; });
  }
  Self&& tab_index(std::int64_t index) && {
    return set([index](Interactivity& i) { i.tab_index = index; });
  }
  Self&& tab_stop(bool stop) && {
    return set([stop](Interactivity& i) { i.tab_stop = stop; });
  }
  // Descendants' tab stops are ordered as one group at this element's tab index.
  Self&& tab_group() && {
    return set([](Interactivity& i) { i.tab_group = true; });
  }
  // The style while focused; while the focus is within; while focused from the keyboard.
  template <typename F>
  Self&& focus(F&& f) && {
    return set([&](Interactivity& i) { i.focus_style = built(f); });
  }
  template <typename F>
  Self&& in_focus(F&& f) && {
    return set([&](Interactivity& i) { i.in_focus_style = built(f); });
  }
  template <typename F>
  Self&& focus_visible(F&& f) && {
    return set([&](Interactivity& i) { i.keyboard_focus_style = built(f); });
  }
  Self&& key_context(keymap::KeyContext context) && {
    return set([&](Interactivity& i) { i.key_context = std::move(context); });
  }
  // "Editor mode=full" form.
  Self&& key_context(std::string_view text) && {
    return std::move(*this).key_context(keymap::KeyContext::parse(text));
  }
  // f(event, window, app) in the bubble phase, for key events routed through this element.
  template <typename F>
  Self&& on_key_down(F&& f) && {
    return set([&](Interactivity& i) {
      i.key_down_listeners.emplace_back([f = std::forward<F>(f)](const platform::KeyDownEvent& e,
                                                                 DispatchPhase phase, Window& w,
                                                                 App& app) mutable {
        if (phase == DispatchPhase::Bubble) f(e, w, app);
      });
    });
  }
  template <typename F>
  Self&& on_key_up(F&& f) && {
    return set([&](Interactivity& i) {
      i.key_up_listeners.emplace_back([f = std::forward<F>(f)](const platform::KeyUpEvent& e,
                                                               DispatchPhase phase, Window& w,
                                                               App& app) mutable {
        if (phase == DispatchPhase::Bubble) f(e, w, app);
      });
    });
  }
  Self&& on_modifiers_changed(ModifiersListener f) && {
    return set([&](Interactivity& i) { i.modifiers_changed_listeners.push_back(std::move(f)); });
  }
  // f(const A&, Window&, App&) when an A is dispatched through this element (bubble phase).
  template <typename A, typename F>
  Self&& on_action(F&& f) && {
    return set([&](Interactivity& i) {
      i.action_listeners.push_back(ActionListenerEntry{
          app::type_id<A>(), [f = std::forward<F>(f)](const action::Action& a, DispatchPhase phase,
                                                      Window& w, App& app) mutable {
            if (phase == DispatchPhase::Bubble) f(static_cast<const A&>(a), w, app);
          }});
    });
  }
  // The same in the capture phase: before the elements inside see it.
  template <typename A, typename F>
  Self&& capture_action(F&& f) && {
    return set([&](Interactivity& i) {
      i.action_listeners.push_back(ActionListenerEntry{
          app::type_id<A>(), [f = std::forward<F>(f)](const action::Action& a, DispatchPhase phase,
                                                      Window& w, App& app) mutable {
            if (phase == DispatchPhase::Capture) f(static_cast<const A&>(a), w, app);
          }});
    });
  }

  // [Mouse] f(event, window, app), in the bubble phase while the element is hovered.
  template <typename F>
  Self&& on_mouse_down(platform::MouseButton button, F&& f) && {
    return set([&](Interactivity& i) {
      i.mouse_down_listeners.emplace_back(
          [button, f = std::forward<F>(f)](const MouseDownEvent& e, DispatchPhase phase,
                                           const Hitbox& hitbox, Window& w, App& app) mutable {
            if (phase == DispatchPhase::Bubble && e.button == button && w.is_hitbox_hovered(hitbox.id))
              f(e, w, app);
          });
    });
  }
  template <typename F>
  Self&& on_mouse_up(platform::MouseButton button, F&& f) && {
    return set([&](Interactivity& i) {
      i.mouse_up_listeners.emplace_back(
          [button, f = std::forward<F>(f)](const MouseUpEvent& e, DispatchPhase phase,
                                           const Hitbox& hitbox, Window& w, App& app) mutable {
            if (phase == DispatchPhase::Bubble && e.button == button && w.is_hitbox_hovered(hitbox.id))
              f(e, w, app);
          });
    });
  }
  template <typename F>
  Self&& on_mouse_move(F&& f) && {
    return set([&](Interactivity& i) {
      i.mouse_move_listeners.emplace_back(
          [f = std::forward<F>(f)](const MouseMoveEvent& e, DispatchPhase phase,
                                   const Hitbox& hitbox, Window& w, App& app) mutable {
            if (phase == DispatchPhase::Bubble && w.is_hitbox_hovered(hitbox.id)) f(e, w, app);
          });
    });
  }
  template <typename F>
  Self&& on_scroll_wheel(F&& f) && {
    return set([&](Interactivity& i) {
      i.scroll_wheel_listeners.emplace_back(
          [f = std::forward<F>(f)](const ScrollWheelEvent& e, DispatchPhase phase,
                                   const Hitbox& hitbox, Window& w, App& app) mutable {
            if (phase == DispatchPhase::Bubble && w.is_hitbox_hovered(hitbox.id)) f(e, w, app);
          });
    });
  }
  // The raw listener: every mouse-down of the window, both phases.
  Self&& on_any_mouse_down(MouseEventListener<MouseDownEvent> listener) && {
    return set([&](Interactivity& i) { i.mouse_down_listeners.push_back(std::move(listener)); });
  }

  // [Clicks] f(const ClickEvent&, Window&, App&): left-button (and keyboard) clicks; aux: any
  // other button.
  template <typename F>
  Self&& on_click(F&& f) && {
    return set([&](Interactivity& i) { i.click_listeners.push_back(click_listener(std::forward<F>(f))); });
  }
  template <typename F>
  Self&& on_aux_click(F&& f) && {
    return set([&](Interactivity& i) { i.aux_click_listeners.push_back(click_listener(std::forward<F>(f))); });
  }
  // f(bool hovered, Window&, App&) each time the hovered state changes.
  Self&& on_hover(HoverListener f) && {
    return set([&](Interactivity& i) { i.hover_listener = std::move(f); });
  }

  // [Drag and drop]
  // Starts dragging `value` when the pointer moves past the threshold with the left button
  // down; view(const T&, cursor offset, Window&, App&) -> AnyView draws under the pointer.
  template <typename T, typename F>
  Self&& on_drag(T value, F&& view) && {
    return set([&](Interactivity& i) {
      auto constructor = std::make_shared<
          std::function<AnyView(const AnyValue&, Point<Pixels>, Window&, App&)>>(
          [view = std::forward<F>(view)](const AnyValue& v, Point<Pixels> offset, Window& w,
                                         App& app) mutable { return view(*v.get<T>(), offset, w, app); });
      i.drag_listener = DragListener{AnyValue::of(std::move(value)), std::move(constructor)};
    });
  }
  Self&& drag_threshold(float pixels) && {
    return set([&](Interactivity& i) { i.drag_threshold = pixels; });
  }
  // f(const T&, Window&, App&) when a dragged T is released over the element.
  template <typename T, typename F>
  Self&& on_drop(F&& f) && {
    return set([&](Interactivity& i) {
      i.drop_listeners.push_back(DropListener{
          app::type_id<T>(), [f = std::forward<F>(f)](const AnyValue& v, Window& w, App& app) mutable {
            f(*v.get<T>(), w, app);
          }});
    });
  }
  // pred(const AnyValue&, Window&, App&) -> bool vetoes drops and drag-over styles.
  Self&& can_drop(DropFilter pred) && {
    return set([&](Interactivity& i) { i.drop_filter = std::move(pred); });
  }
  // The style while a T is dragged over the element: f(StyleBuilder, const T&, Window&, App&).
  template <typename T, typename F>
  Self&& drag_over(F&& f) && {
    return set([&](Interactivity& i) {
      i.drag_hover_styles.emplace_back(
          app::type_id<T>(),
          std::make_shared<std::function<StyleRefinement(const AnyValue&, Window&, App&)>>(
              [f = std::forward<F>(f)](const AnyValue& v, Window& w, App& app) mutable {
                StyleBuilder b = f(StyleBuilder{}, *v.get<T>(), w, app);
                return std::move(b.value);
              }));
    });
  }
  template <typename T, typename F>
  Self&& group_drag_over(xstd::SharedString group, F&& f) && {
    return set([&](Interactivity& i) {
      i.group_drag_hover_styles.push_back({app::type_id<T>(), GroupStyle{std::move(group), built(f)}});
    });
  }

  // [Tooltips] build(Window&, App&) -> AnyView (or optional<AnyView>), shown after the pointer
  // rests on the element.
  template <typename F>
  Self&& tooltip(F&& build) && {
    return set([&](Interactivity& i) { i.tooltip_source = tooltip_source(std::forward<F>(build), false); });
  }
  template <typename F>
  Self&& hoverable_tooltip(F&& build) && {
    return set([&](Interactivity& i) { i.tooltip_source = tooltip_source(std::forward<F>(build), true); });
  }

  // [Scrolling and hit testing]
  Self&& track_scroll(const scroll::ScrollHandle& handle) && {
    return set([&](Interactivity& i) { i.scroll_handle = handle; });
  }
  Self&& anchor_scroll(const scroll::ScrollHandle& handle, SharedCell<Point<Pixels>> origin) && {
    return set([&](Interactivity& i) { i.anchored_scroll_handle.emplace(handle, std::move(origin)); });
  }
  Self&& hit_behavior(window::HitboxBehavior behavior) && {
    return set([&](Interactivity& i) { i.hit_behavior = behavior; });
  }
  // Nothing under the element takes the pointer.
  Self&& occlude() && { return std::move(*this).hit_behavior(window::HitboxBehavior::BlockMouse); }
  Self&& block_mouse_except_scroll() && {
    return std::move(*this).hit_behavior(window::HitboxBehavior::BlockMouseExceptScroll);
  }
  Self&& window_control_area(platform::WindowControlKind kind) && {
    return set([&](Interactivity& i) { i.window_control = kind; });
  }
  // The element's bounds are recorded under `key` in each painted frame.
  Self&& bounds_key(std::string key) && {
    return set([&](Interactivity& i) { i.bounds_key = std::move(key); });
  }
  Self&& bounds_list_key(std::string key) && {
    return set([&](Interactivity& i) { i.bounds_list_key = std::move(key); });
  }

 private:
  template <typename F>
  Self&& set(F&& f) {
    Self& self = static_cast<Self&>(*this);
    f(self.interactivity_mut());
    return std::move(self);
  }
  template <typename F>
  static std::unique_ptr<StyleRefinement> built(F& f) {
    StyleBuilder b = f(StyleBuilder{});
    return std::make_unique<StyleRefinement>(std::move(b.value));
  }
  template <typename F>
  static ClickListener click_listener(F&& f) {
    return std::make_shared<std::function<void(const ClickEvent&, Window&, App&)>>(std::forward<F>(f));
  }
  template <typename F>
  static TooltipSource tooltip_source(F&& build, bool hoverable) {
    return TooltipSource{std::make_shared<std::function<std::optional<AnyView>(Window&, App&)>>(
                             [build = std::forward<F>(build)](Window& w, App& app) mutable {
                               return std::optional<AnyView>(build(w, app));
                             }),
                         hoverable};
  }
};

class Div;

// An AnyElement used as a child element in its own right: the same layout node, one more
// dispatch node above the inner element's.
struct WrappedElement {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  element::AnyElement inner;

  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<xlayout::LayoutId, std::monostate> request_layout(const std::optional<UniqueElementId>&,
                                                              Window& window, App& app) {
    return {inner.request_layout(window, app), {}};
  }
  std::monostate prepaint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
                          Window& window, App& app) {
    (void)inner.prepaint(window, app);
    return {};
  }
  void paint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
             std::monostate&, Window& window, App& app) {
    inner.paint(window, app);
  }
};

// The children builders shared by Div and StatefulElement<Div>.
template <typename Self>
class ParentBuilders {
 public:
  template <typename C>
    requires element::IntoElement<C>
  Self&& child(C&& c) && {
    Self& self = static_cast<Self&>(*this);
    self.push_child(to_child(std::forward<C>(c)));
    return std::move(self);
  }
  // Text children: a string literal or a shared string.
  Self&& child(const char* text) && { return std::move(*this).child(xstd::SharedString::from_static(text)); }
  template <typename R>
  Self&& children(R&& range) && {
    Self& self = static_cast<Self&>(*this);
    for (auto&& c : range) self.push_child(to_child(std::forward<decltype(c)>(c)));
    return std::move(self);
  }

 private:
  template <typename C>
  static element::AnyElement to_child(C&& c) {
    if constexpr (std::is_same_v<std::remove_cvref_t<C>, element::AnyElement>) {
      return element::AnyElement::make(WrappedElement{std::forward<C>(c)});
    } else {
      return element::into_any_element(std::forward<C>(c));
    }
  }
};

class Div : public Styled<Div>, public InteractiveBuilders<Div>, public ParentBuilders<Div> {
 public:
  using RequestLayoutState = std::vector<xlayout::LayoutId>;
  using PrepaintState = std::optional<Hitbox>;
  using PrepaintListener = xstd::UniqueFunction<void(std::vector<Bounds<Pixels>>, Window&, App&)>;
  using ChildOrder = xstd::UniqueFunction<std::vector<std::size_t>(Window&, App&)>;

  // Asked at the start of each phase; a cache it gives is in force for the image elements
  // inside for that phase (Window::push_image_cache).
  using ImageCacheProvider = xstd::UniqueFunction<std::shared_ptr<asset::ImageCache>(Window&, App&)>;

  Interactivity interactivity = init_interactivity();
  std::vector<element::AnyElement> children_;
  PrepaintListener prepaint_listener;
  ChildOrder child_order;
  ImageCacheProvider image_cache_provider;

  // Builder access.
  StyleRefinement& style() { return *interactivity.base_style; }
  Interactivity& interactivity_mut() { return interactivity; }
  void push_child(element::AnyElement child) { children_.push_back(std::move(child)); }

  // The stateful form: `id` keys the element's state; a static text names it without a copy.
  StatefulElement<Div> id(ElementId id) &&;
  StatefulElement<Div> id(const char* static_name) &&;

  // prepaint_listener(children's bounds, Window&, App&) after the children are prepainted.
  Div&& on_children_prepainted(PrepaintListener listener) && {
    prepaint_listener = std::move(listener);
    return std::move(*this);
  }
  Div&& image_cache(ImageCacheProvider provider) && {
    image_cache_provider = std::move(provider);
    return std::move(*this);
  }
  // Prepaint and paint only the children at these indices, in this order.
  Div&& with_child_order(ChildOrder order) && {
    child_order = std::move(order);
    return std::move(*this);
  }

  // [Element]
  std::optional<ElementId> id() const { return interactivity.element_id; }
  std::pair<xlayout::LayoutId, RequestLayoutState> request_layout(
      const std::optional<UniqueElementId>& id, Window& window, App& app);
  PrepaintState prepaint(const std::optional<UniqueElementId>& id, Bounds<Pixels> bounds,
                         RequestLayoutState& child_layouts, Window& window, App& app);
  void paint(const std::optional<UniqueElementId>& id, Bounds<Pixels> bounds,
             RequestLayoutState& child_layouts, PrepaintState& hitbox, Window& window, App& app);

 private:
  std::optional<std::vector<std::size_t>> prepainted_order_;  // with child_order only
};

Div div();

template <>
class StatefulElement<Div> : public StatefulElementBase<Div>,
                             public Styled<StatefulElement<Div>>,
                             public InteractiveBuilders<StatefulElement<Div>>,
                             public ParentBuilders<StatefulElement<Div>> {
 public:
  using StatefulElementBase<Div>::StatefulElementBase;
  using StatefulElementBase<Div>::style;
  static StatefulElement from_element_with_id(Div element) {
    std::optional<ElementId> id = element.interactivity.element_id;
    return StatefulElement(std::move(element), std::move(id));
  }
  Interactivity& interactivity_mut() { return expect_element().interactivity; }
  void push_child(element::AnyElement child) { expect_element().push_child(std::move(child)); }
  StatefulElement&& set_style_field(color::Hsla background) && {
    return std::move(*this).bg(style::Background(background));
  }
};

}  // namespace davi::components

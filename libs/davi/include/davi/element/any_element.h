#pragma once
// AnyElement: one element of the current frame, type-erased, living in an element arena.
//
// An element type E provides (see the Element concept in element.h):
//   using RequestLayoutState = ...;  using PrepaintState = ...;   (either may be std::monostate)
//   std::optional<ElementId> id() const;
//   std::pair<LayoutId, RequestLayoutState> request_layout(const std::optional<UniqueElementId>&,
//                                                          Window&, App&);
//   PrepaintState prepaint(const std::optional<UniqueElementId>&, Bounds<Pixels>,
//                          RequestLayoutState&, Window&, App&);
//   void paint(const std::optional<UniqueElementId>&, Bounds<Pixels>, RequestLayoutState&,
//              PrepaintState&, Window&, App&);
// Drawable<E> wraps it with its phase and is what the arena holds; DrawableBase is the
// operation table every Drawable implements.
//
// Calling order for one element in one frame: request_layout at most once (directly or through
// measure), any number of measure calls, exactly one prepaint, exactly one paint. A parent
// calls each phase of its children from its own phase of the same name.
//
//   phase            request_layout   measure                prepaint    paint
//   Start            -> RequestLayout -> LayoutComputed (*)   stop        stop
//   RequestLayout    stop             -> LayoutComputed      -> Prepaint stop
//   LayoutComputed   stop             -> LayoutComputed (**) -> Prepaint stop
//   Prepaint         stop             stop                   stop        -> Painted
//   Painted          stop             stop                   stop        stop
//   (*) requests the layout first  (**) computes again only when the available space changed

#include <optional>
#include <utility>

#include "davi/app/type_id.h"
#include "davi/element/arena.h"
#include "davi/geometry.h"
#include "davi/layout/layout_engine.h"
#include "davi/window/element_id.h"
#include "davi/window/focus.h"

namespace davi::window {
class Window;
}
namespace davi::app {
class App;
}

namespace davi::element {

using app::App;
using geometry::Bounds;
using geometry::Pixels;
using geometry::Point;
using geometry::Size;
using window::ElementId;
using window::FocusHandle;
using window::FocusId;
using window::UniqueElementId;
using window::Window;
using xlayout::AvailableSpace;
using xlayout::LayoutId;

// The operation table of one element type; implemented by Drawable<E> only.
class DrawableBase {
 public:
  virtual LayoutId request_layout(Window& window, App& app) = 0;
  virtual void prepaint(Window& window, App& app) = 0;
  virtual void paint(Window& window, App& app) = 0;
  virtual Size<Pixels> measure(Size<AvailableSpace> available, Window& window, App& app) = 0;
  virtual std::optional<Pixels> baseline(Window& window) = 0;
  // The element itself, for testing for and converting to its concrete type.
  virtual void* inner_element() = 0;
  virtual app::TypeId inner_type() const = 0;

 protected:
  ~DrawableBase() = default;  // destroyed by the arena through the concrete type
};

class AnyElement {
 public:
  AnyElement() = default;
  explicit AnyElement(ArenaBox<DrawableBase> drawable) : drawable_(std::move(drawable)) {}

  // Moves `element` into the thread's current arena (defined in element.h).
  template <typename E>
  static AnyElement make(E element);

  LayoutId request_layout(Window& window, App& app);
  // A handle on the focus taken during the call: only when the window had no focus before and
  // the focused entry is still live.
  std::optional<FocusHandle> prepaint(Window& window, App& app);
  void paint(Window& window, App& app);
  Size<Pixels> measure(Size<AvailableSpace> available, Window& window, App& app);
  // After measure: the first baseline of the element's layout, from its top (Window::
  // layout_baseline); none before a measure or when nothing in it has a baseline.
  std::optional<Pixels> baseline(Window& window);
  // Prepaint with `origin` on the element-offset stack: the layout tree's absolute offset.
  std::optional<FocusHandle> prepaint_at(Point<Pixels> origin, Window& window, App& app);
  // Measure for `available`, then prepaint at `origin`: how roots and overlays are drawn.
  std::optional<FocusHandle> prepaint_as_root(Point<Pixels> origin, Size<AvailableSpace> available,
                                              Window& window, App& app);

  // The concrete element when it is a T, else null.
  template <typename T>
  T* downcast() const {
    DrawableBase& d = drawable_.get();
    return d.inner_type() == app::type_id<T>() ? static_cast<T*>(d.inner_element()) : nullptr;
  }
  bool has_value() const noexcept { return drawable_.has_value(); }

 private:
  ArenaBox<DrawableBase> drawable_;
};

}  // namespace davi::element

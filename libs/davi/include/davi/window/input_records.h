#pragma once
// Records of pointer input that frames, windows and the App hold: dispatch phases, type-erased
// events and values, mouse listeners, cursor requests, tooltip requests and the active drag.
//
// [Dispatch] A mouse listener receives every mouse-family event of the window as an
//   AnyInputEvent and picks out the one type it handles. Dispatch first calls every listener of
//   the rendered frame in registration order with Capture, then, unless propagation stopped, in
//   reverse order with Bubble. Parents register before their children (they paint first), so
//   Capture runs outer to inner and Bubble inner to outer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "davi/app/type_id.h"
#include "davi/element/view.h"
#include "davi/geometry.h"
#include "davi/style/style.h"
#include "davi/window/dispatch_tree.h"
#include "xstd/unique_function.h"

namespace davi::window {

class Window;
using geometry::Bounds;
using geometry::Pixels;
using geometry::Point;

// An event lent to listeners for one call, with its type identity.
class AnyInputEvent {
 public:
  template <typename E>
  explicit AnyInputEvent(const E& event) : value_(&event), type_(app::type_id<E>()) {}

  app::TypeId type() const { return type_; }
  // The event when it is an E, else null.
  template <typename E>
  const E* get() const {
    return type_ == app::type_id<E>() ? static_cast<const E*>(value_) : nullptr;
  }

 private:
  const void* value_;
  app::TypeId type_;
};

// A shared value of any type, matched by its type identity (dragged values).
class AnyValue {
 public:
  template <typename T>
  static AnyValue of(T value) {
    return AnyValue(app::type_id<T>(), std::make_shared<T>(std::move(value)));
  }
  app::TypeId type() const { return type_; }
  // The value when it is a T, else null.
  template <typename T>
  const T* get() const {
    return type_ == app::type_id<T>() ? static_cast<const T*>(value_.get()) : nullptr;
  }

 private:
  AnyValue(app::TypeId type, std::shared_ptr<void> value) : type_(type), value_(std::move(value)) {}
  app::TypeId type_;
  std::shared_ptr<void> value_;
};

using MouseListener =
    xstd::UniqueFunction<void(const AnyInputEvent& event, DispatchPhase phase, Window&, app::App&)>;

struct TooltipId {
  std::uint64_t value = 0;
  friend bool operator==(TooltipId, TooltipId) = default;
};

// A built tooltip: its view, where the pointer was when it was built, and the test that decides
// at each draw whether it may still be shown at the bounds the draw proposes.
struct AnyTooltip {
  using CheckVisible = std::function<bool(Bounds<Pixels>, Window&, app::App&)>;
  element::AnyView view;
  Point<Pixels> mouse_position;
  std::shared_ptr<CheckVisible> check_visible;
};

struct TooltipRequest {
  TooltipId id;
  AnyTooltip tooltip;
};

// The tooltip the last draw placed.
struct ShownTooltip {
  TooltipId id;
  Bounds<Pixels> bounds;
};

// The App's drag in progress: the view drawn under the pointer, the dragged value, where the
// pointer grabbed the dragged element and the cursor requested for the whole window meanwhile.
struct ActiveDrag {
  element::AnyView view;
  AnyValue value;
  Point<Pixels> cursor_offset;
  std::optional<style::CursorStyle> cursor_style;
};

}  // namespace davi::window

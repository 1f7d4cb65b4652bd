#pragma once
// Bounded: a styled leaf that tells its owner where it ended up. At prepaint it hands its
// bounds to a one-shot callback and asks for another frame whenever they differ from the bounds
// it had at its previous prepaint (kept as element state under its id), so a component that
// renders from its own size settles within one extra frame. At paint it paints its style with a
// second one-shot callback as the content, under the style's transform.
//
// A paint callback runs only after a prepaint callback ran; without either, nothing is painted,
// not even the background. `bounded()` keys the element by its caller's source location, so two
// made on one line under one parent share their state.

#include <optional>
#include <source_location>
#include <utility>

#include "davi/element/element.h"
#include "davi/style/paint.h"
#include "xstd/unique_function.h"

namespace davi::components::bounded {

using geometry::Bounds;
using geometry::Pixels;

struct BoundedElementState {
  Bounds<Pixels> bounds;
};

class Bounded {
 public:
  using Callback = xstd::UniqueFunction<void(Bounds<Pixels>, davi::window::Window&, app::App&)>;
  using RequestLayoutState = style::Style;
  using PrepaintState = bool;  // the prepaint callback ran

  style::StyleRefinement style;
  std::optional<davi::window::ElementId> element_id;
  Callback prepaint_callback;
  Callback paint_callback;

  std::optional<davi::window::ElementId> id() const { return element_id; }
  std::pair<xlayout::LayoutId, style::Style> request_layout(
      const std::optional<davi::window::UniqueElementId>& id, davi::window::Window& window, app::App& app);
  bool prepaint(const std::optional<davi::window::UniqueElementId>& id, Bounds<Pixels> bounds,
                style::Style& style, davi::window::Window& window, app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>& id, Bounds<Pixels> bounds,
             style::Style& style, bool& prepainted, davi::window::Window& window, app::App& app);
};

// Width and height 100%, keyed by the caller's source location.
Bounded bounded(std::source_location where = std::source_location::current());

}  // namespace davi::components::bounded

namespace davi::components {

// A styled leaf whose prepaint and paint its builder supplies: the prepaint callback's value is
// handed to the paint callback, which paints as the content of the style (as Bounded does). No
// id, no state across frames.
template <typename T>
struct CallbackElement {
  using RequestLayoutState = style::Style;
  using PrepaintState = std::optional<T>;

  style::StyleRefinement style;
  xstd::UniqueFunction<T(geometry::Bounds<geometry::Pixels>, davi::window::Window&, app::App&)>
      prepaint_callback;
  xstd::UniqueFunction<void(geometry::Bounds<geometry::Pixels>, T&, davi::window::Window&, app::App&)>
      paint_callback;

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<xlayout::LayoutId, style::Style> request_layout(
      const std::optional<davi::window::UniqueElementId>&, davi::window::Window& window, app::App& app) {
    style::Style resolved;
    resolved.refine(style);
    return {window.request_layout(resolved, {}, app), std::move(resolved)};
  }
  std::optional<T> prepaint(const std::optional<davi::window::UniqueElementId>&,
                            geometry::Bounds<geometry::Pixels> bounds, style::Style&,
                            davi::window::Window& window, app::App& app) {
    auto callback = std::move(prepaint_callback);
    if (!callback) return std::nullopt;
    return callback(bounds, window, app);
  }
  void paint(const std::optional<davi::window::UniqueElementId>&,
             geometry::Bounds<geometry::Pixels> bounds, style::Style& resolved,
             std::optional<T>& value, davi::window::Window& window, app::App& app) {
    auto callback = std::move(paint_callback);
    if (!callback || !value) return;
    resolved.paint(bounds, window.paint_context(),
                   [&](davi::window::PaintContext&) { callback(bounds, *value, window, app); });
  }
};

}  // namespace davi::components

/*
 * Builds an element that fills its parent and hands its resolved bounds to user callbacks.
 * bounded() sets the size and an id from the call site; layout then resolves the style, prepaint
 * runs prepaint_callback, and paint runs paint_callback if prepaint reported a run. The bounds are
 * kept in window element state between frames, so a change asks for another frame.
 */
#include "davi/components/bounded.h"

namespace davi::components::bounded {

Bounded bounded(std::source_location where) {
  Bounded b;
  b.style.size.width = geometry::Length(geometry::DefiniteLength::from_fraction(1.0f));
  b.style.size.height = geometry::Length(geometry::DefiniteLength::from_fraction(1.0f));
  b.element_id = window::ElementId::code_location(where);
  return b;
}

std::pair<xlayout::LayoutId, style::Style> Bounded::request_layout(
    const std::optional<window::UniqueElementId>&, window::Window& window, app::App& app) {
  style::Style resolved;
  resolved.refine(style);
  return {window.request_layout(resolved, {}, app), std::move(resolved)};
}

bool Bounded::prepaint(const std::optional<window::UniqueElementId>& id, Bounds<Pixels> bounds,
                       style::Style&, window::Window& window, app::App& app) {
  if (!id) xstd::fatal("unique element id should be provided bounded");
  return window.with_element_state<BoundedElementState>(
      *id, [&](std::optional<BoundedElementState> previous, window::Window& window) {
        // With no earlier state the comparison is against zero bounds, so a first prepaint with a
        // real size also requests a frame.
        const Bounds<Pixels> before = previous ? previous->bounds : Bounds<Pixels>{};
        // Float comparison: a NaN never equals, so NaN bounds ask for a frame every time.
        if (!(before == bounds)) window.request_animation_frame();
        // Moved out, so a second prepaint of the same object finds nothing to call.
        auto callback = std::move(prepaint_callback);
        const bool ran = static_cast<bool>(callback);
        if (ran) callback(bounds, window, app);
        return std::pair{ran, BoundedElementState{bounds}};
      });
}

void Bounded::paint(const std::optional<window::UniqueElementId>&, Bounds<Pixels> bounds,
                    style::Style& resolved, bool& prepainted, window::Window& window,
                    app::App& app) {
  auto callback = std::move(paint_callback);
  if (!callback || !prepainted) return;
  resolved.paint(bounds, window.paint_context(),
                 [&](window::PaintContext&) { callback(bounds, window, app); });
}

}  // namespace davi::components::bounded

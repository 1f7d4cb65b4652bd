/*
 * Wraps window content in a frame that handles resizing when the window's decorations are not left
 * to the server. resize_edge maps the pointer to an edge; the paint callback uses it to pick a
 * cursor and the mouse-down handler to start a native resize. Both measure against window_size, so
 * they apply the same edges. Without a native window, or with server decorations, the content just
 * gets a full-size div.
 */
#include "davi/components/window_border.h"

#include "davi/components/bounded.h"
#include "davi/platform/native_window.h"
#include "xstd/float.h"

namespace davi::components::window_border {

using platform::ResizeEdge;

// An edge is reported only beyond the window rectangle. For 800 by 600, (-3, 300) gives Left, (-3,
// -3) gives TopLeft, and both (0, 0) and (800, 600) give nullopt. Testing y first lets a corner be
// found before a plain side.
std::optional<ResizeEdge> resize_edge(Point<Pixels> mouse, Size<Pixels> window_size) {
  const auto below = [](float a, float b) { return xstd::total_order_compare(a, b) < 0; };
  const float x = mouse.x.value, y = mouse.y.value;
  const float w = window_size.width.value, h = window_size.height.value;
  const bool left = below(x, 0.0f), right = below(w, x);
  if (below(y, 0.0f)) return left ? ResizeEdge::TopLeft : right ? ResizeEdge::TopRight : ResizeEdge::Top;
  if (below(h, y))
    return left ? ResizeEdge::BottomLeft : right ? ResizeEdge::BottomRight : ResizeEdge::Bottom;
  if (left) return ResizeEdge::Left;
  if (right) return ResizeEdge::Right;
  return std::nullopt;
}

style::CursorStyle resize_cursor(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::Top:
    case ResizeEdge::Bottom: return style::CursorStyle::ResizeUpDown;
    case ResizeEdge::TopRight:
    case ResizeEdge::BottomLeft: return style::CursorStyle::ResizeUpRightDownLeft;
    case ResizeEdge::Right:
    case ResizeEdge::Left: return style::CursorStyle::ResizeLeftRight;
    case ResizeEdge::BottomRight:
    case ResizeEdge::TopLeft: return style::CursorStyle::ResizeUpLeftDownRight;
  }
  // Reached only by a value that no case above names.
  return style::CursorStyle::Arrow;
}

namespace {
Size<Pixels> window_size(Window& window) {
  if (window.native_window() == nullptr) return window.viewport_size();
  return window.native_window()->window_bounds().bounds.size;
}
}  // namespace

StatefulElement<Div> window_border(element::AnyElement content, Window& window) {
  platform::NativeWindow* native = window.native_window();
  const bool client_drawn =
      native != nullptr && native->window_decorations() != platform::WindowDecorations::Server;
  if (!client_drawn) return div().id("WindowBorder").size_full().child(std::move(content));

  // Absolute positioning takes the handles out of the layout flow, so the content next to them can
  // still fill the whole frame.
  CallbackElement<Hitbox> handles;
  handles.style.position = style::Position::Absolute;
  handles.style.size.width = geometry::Length(geometry::relative(1.0f));
  handles.style.size.height = geometry::Length(geometry::relative(1.0f));
  handles.prepaint_callback = [](Bounds<Pixels>, Window& w, App&) {
    return w.insert_hitbox({{}, window_size(w)}, window::HitboxBehavior::Normal);
  };
  // The edge is worked out at paint time from the current pointer; away from an edge, no cursor is
  // requested.
  handles.paint_callback = [](Bounds<Pixels>, Hitbox& hitbox, Window& w, App&) {
    if (auto edge = resize_edge(w.mouse_position(), window_size(w)))
      w.set_cursor_style(resize_cursor(*edge), hitbox.id);
  };

  return div()
      .id("WindowBorder")
      .size_full()
      .on_any_mouse_down([](const MouseDownEvent& e, DispatchPhase phase, const Hitbox& hitbox,
                            Window& w, App&) {
        if (phase != DispatchPhase::Bubble || !(e.button == platform::MouseButton::left())) return;
        // start_window_resize needs a native window, which is looked up afresh here instead of
        // keeping the pointer from when the element was built.
        if (!w.is_hitbox_hovered(hitbox.id) || w.native_window() == nullptr) return;
        if (auto edge = resize_edge(w.mouse_position(), window_size(w)))
          w.native_window()->start_window_resize(*edge);
      })
      .child(std::move(handles))
      .child(div().size_full().child(std::move(content)).on_mouse_move([](const MouseMoveEvent&,
                                                                           Window&, App& app) {
        // Key and action dispatch stop here; the remaining mouse listeners still run.
        app.stop_propagation();
      }));
}

}  // namespace davi::components::window_border

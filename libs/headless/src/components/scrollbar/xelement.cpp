// ScrollbarElement: thumb geometry, painting and the pointer listeners.
#include "headless/components/scrollbar/xelement.h"

#include <algorithm>
#include <cmath>

#include "davi/text_form.h"
#include "davi/window/window.h"
#include "xlog/log.h"
#include "xstd/float.h"

namespace headless::components::scrollbar::xelement {

using davi::app::App;
using davi::app::Entity;
using davi::geometry::Point;
using davi::geometry::px;
using davi::window::Window;

namespace {
// Lays out a scrollbar, draws its thumb and turns pointer input into scrolling. request_layout and
// prepaint size the bar and give it a hitbox; paint then derives the geometry from the renderer's
// props, draws the thumb if it is visible and registers mouse listeners that hold a copy of that
// geometry. The listeners move the content through the scroll handle and keep the hover or drag
// state in the shared renderer entity, where the next paint reads it. Offsets run from 0 down to
// -max.
inline constexpr xlog::Target kLog{"headless::components::scrollbar::xelement"};
inline constexpr xlog::Target kRendererLog{"headless::components::scrollbar::xrenderer"};

// A thumb never gets shorter than this, in viewport pixels.
inline constexpr float kMinThumbLength = 25;

// The left and top edges count as inside, the right and bottom edges do not, so a box of zero
// width or height contains no point.
bool contains(Bounds<Pixels> b, Point<Pixels> p) {
  return b.origin.x.value <= p.x.value && p.x.value < b.origin.x.value + b.size.width.value &&
         b.origin.y.value <= p.y.value && p.y.value < b.origin.y.value + b.size.height.value;
}

float along(Axis axis, Point<Pixels> p) { return axis == Axis::Vertical ? p.y.value : p.x.value; }

// Where the track and thumb lie for this frame; the listeners keep a copy.
struct ThumbGeometry {
  Axis axis = Axis::Vertical;
  float max = 0;              // scroll range along the axis
  float track_start = 0;      // window coordinates along the axis
  float track_length = 0;
  float thumb_length = 0;     // on the track
  Bounds<Pixels> thumb;
  Bounds<Pixels> element;

  // The offset along the axis that puts the thumb's point `grab` under `pointer`.
  float offset_for(float pointer, float grab) const {
    // Example: with track_start 4, track_length 200, thumb_length 50 and max 300, free is 150. A
    // pointer at 104 with grab 25 gives 75, half of free, so the offset is -150.
    const float free = track_length - thumb_length;
    // A thumb that fills the track has nowhere to go; returning 0 avoids dividing by zero, and the
    // negated test also catches NaN.
    if (!(free > 0)) return 0;
    const float t = xstd::total_clamp(pointer - track_start - grab, 0.0f, free);
    return -max * (t / free);
  }
  // Replaces the coordinate on this bar's axis and keeps the other, so a vertical bar leaves
  // horizontal scrolling alone.
  Point<Pixels> with_axis(Point<Pixels> current, float value) const {
    if (axis == Axis::Vertical) current.y = px(value);
    else current.x = px(value);
    return current;
  }
};

std::optional<ThumbGeometry> thumb_geometry(const ScrollbarProps& props, Bounds<Pixels> element,
                                            Pixels rem_size) {
  ThumbGeometry g;
  g.axis = props.axis;
  g.element = element;
  const bool vertical = props.axis == Axis::Vertical;
  const davi::geometry::Size<Pixels> max_offset = props.handle.max_offset();
  const Bounds<Pixels> viewport = props.handle.bounds();
  g.max = vertical ? max_offset.height.value : max_offset.width.value;
  const float view = vertical ? viewport.size.height.value : viewport.size.width.value;
  // Nothing to scroll, or a viewport without size: no thumb, and the divisions below by g.max and
  // view never see zero.
  if (g.max == 0 || view == 0) return std::nullopt;
  // The thumb's share of the viewport equals the viewport's share of the content. With view 200
  // and max 600 that is 200 / 800 * 200 = 50; with max 3800 it would be 10, so the minimum of 25
  // applies.
  const float length = std::max(view / (g.max + view) * view, kMinThumbLength);
  // Happens when the viewport is shorter than the minimum thumb.
  if (length > view) return std::nullopt;
  // Clamped so that an offset beyond either end still draws the thumb within its track.
  const float o = xstd::total_clamp(along(props.axis, props.handle.offset()), -g.max, 0.0f);
  // Continuing with view 200, max 600 and length 50, an offset of -300 gives 300 / 600 * 150 = 75.
  const float start = std::fabs(o) / g.max * (view - length);

  auto inset = [&](const std::optional<davi::geometry::AbsoluteLength>& l) {
    return l ? l->to_pixels(rem_size).value : 0.0f;
  };
  const std::optional<ScrollbarInsets>& insets = props.insets;
  const float lead = kScrollbarStyle.end_inset.value +
                     (insets ? inset(vertical ? insets->top : insets->left) : 0.0f);
  const float trail = kScrollbarStyle.end_inset.value +
                      (insets ? inset(vertical ? insets->bottom : insets->right) : 0.0f);
  const float edge = vertical ? element.origin.y.value : element.origin.x.value;
  const float extent = vertical ? element.size.height.value : element.size.width.value;
  g.track_start = edge + lead;
  g.track_length = extent - lead - trail;
  // Start and length were worked out in viewport pixels and are scaled to the track, which the
  // insets make differ. On a 192-pixel track, start 75 and length 50 become 72 and 48.
  const float thumb_start = g.track_start + start / view * g.track_length;
  g.thumb_length = (start + length) / view * g.track_length - start / view * g.track_length;
  // The thumb takes two thirds of the bar's thickness, measured from its left or top edge: a bar
  // 12 pixels thick gets a thumb of 8.
  const float across = (vertical ? element.size.width.value : element.size.height.value) / 1.5f;
  if (vertical) {
    g.thumb = {{element.origin.x, px(thumb_start)}, {px(across), px(g.thumb_length)}};
  } else {
    g.thumb = {{px(thumb_start), element.origin.y}, {px(g.thumb_length), px(across)}};
  }
  return g;
}

// The state of a thumb that is not being dragged, decided afresh from the pointer position.
ThumbState resting_state(const ThumbGeometry& g, Point<Pixels> pointer) {
  const bool hovered = contains(g.thumb, pointer);
  if (xlog::level_enabled(xlog::Level::debug)) kRendererLog.debug("is_hovered={}", hovered);
  return ThumbState{hovered ? ThumbState::Kind::Hover : ThumbState::Kind::Ready, {}};
}

using RendererCx = davi::app::Context<ScrollbarRenderer>;

// Each listener acts in the bubble phase and changes the renderer through its entity. The geometry
// is the one just painted, so hit tests match what is on screen.
void register_listeners(const ThumbGeometry& g, davi::window::HitboxId hitbox,
                        const Entity<ScrollbarRenderer>& renderer, Window& window) {
  using davi::window::AnyInputEvent;
  using davi::window::DispatchPhase;
  window.on_mouse_event([g, hitbox, renderer](const AnyInputEvent& e, DispatchPhase phase, Window& w,
                                              App& app) {
    if (phase != DispatchPhase::Bubble) return;
    const auto* down = e.get<davi::platform::MouseDownEvent>();
    if (down == nullptr || !(down->button == davi::platform::MouseButton::left()) ||
        !w.is_hitbox_hovered(hitbox))
      return;
    renderer.update(app, [&](ScrollbarRenderer& r, RendererCx& cx) {
      const ScrollbarProps& props = r.props.get();
      if (contains(g.thumb, down->position)) {
        // The distance from the thumb's leading edge to the pointer, kept for the whole drag so
        // the thumb does not jump under it: a press at 80 on a thumb starting at 72 stores 8.
        const float grab = along(g.axis, down->position) - along(g.axis, g.thumb.origin);
        r.thumb_state = ThumbState::dragging(px(grab));
        props.handle.begin_drag();
        w.stop_propagation();
      } else {
        // A press on the track brings the thumb's middle under the pointer, as far as the track's
        // ends allow. It does not start a drag.
        const float offset = g.offset_for(along(g.axis, down->position), g.thumb_length / 2);
        props.handle.set_offset(g.with_axis(props.handle.offset(), offset));
      }
      cx.notify();
    });
  });
  // There is no hitbox test here, so a drag goes on after the pointer leaves the bar.
  window.on_mouse_event([g, renderer](const AnyInputEvent& e, DispatchPhase phase, Window&, App& app) {
    if (phase != DispatchPhase::Bubble) return;
    const auto* move = e.get<davi::platform::MouseMoveEvent>();
    if (move == nullptr) return;
    kLog.debug("mouse_move_event");
    renderer.update(app, [&](ScrollbarRenderer& r, RendererCx& cx) {
      r.show_if_inside(move->position, cx);
      if (xlog::level_enabled(xlog::Level::debug))
        kLog.debug("thumb_state={}", static_cast<int>(r.thumb_state.kind));
      const ScrollbarProps& props = r.props.get();
      // With no button held the state falls back to hover or ready; with another button held it
      // stays as it was.
      if (!move->held_button) {
        r.thumb_state = resting_state(g, move->position);
        cx.notify();
      } else if (r.thumb_state.kind == ThumbState::Kind::Dragging &&
                 *move->held_button == davi::platform::MouseButton::left()) {
        const float offset = g.offset_for(along(g.axis, move->position), r.thumb_state.grab_offset.value);
        props.handle.set_offset(g.with_axis(props.handle.offset(), offset));
        cx.notify();
      }
    });
  });
  window.on_mouse_event([g, renderer](const AnyInputEvent& e, DispatchPhase phase, Window&, App& app) {
    if (phase != DispatchPhase::Bubble) return;
    const auto* up = e.get<davi::platform::MouseUpEvent>();
    if (up == nullptr) return;
    renderer.update(app, [&](ScrollbarRenderer& r, RendererCx& cx) {
      // Tested before the state is overwritten below, so end_drag is called only for a drag in
      // progress.
      if (r.thumb_state.kind == ThumbState::Kind::Dragging) {
        r.props.get().handle.end_drag();
        cx.notify();
      }
      r.thumb_state = resting_state(g, up->position);
    });
  });
  window.on_mouse_event([g, renderer](const AnyInputEvent& e, DispatchPhase phase, Window& w, App& app) {
    if (phase != DispatchPhase::Bubble) return;
    const auto* wheel = e.get<davi::platform::ScrollWheelEvent>();
    if (wheel == nullptr) return;
    if (xlog::level_enabled(xlog::Level::debug))
      kLog.debug("scroll_wheel_event={}", davi::debug_string(wheel->position));
    renderer.update(app, [&](ScrollbarRenderer& r, RendererCx& cx) {
      // Comes before the test on the bar, since a wheel turn anywhere in the viewport shows the
      // thumb, while only one over the bar scrolls here.
      r.show_if_inside(wheel->position, cx);
      if (!contains(g.element, wheel->position)) return;
      float dx = wheel->delta.x, dy = wheel->delta.y;
      // Line deltas become pixels: 3 lines at a line height of 20 move 60 pixels.
      if (wheel->delta.kind == davi::platform::ScrollDelta::Kind::Lines) {
        dx *= w.line_height().value;
        dy *= w.line_height().value;
      }
      const ScrollbarHandle& handle = r.props.get().handle;
      const Point<Pixels> now = handle.offset();
      handle.set_offset({now.x + px(dx), now.y + px(dy)});
      // The region under the bar would scroll by the same step again.
      w.stop_propagation();
    });
  });
}
}  // namespace

// The bar has a fixed thickness across its axis and fills its parent along it. The axis comes from
// the renderer, so its props must be set before layout.
std::pair<davi::xlayout::LayoutId, std::monostate> ScrollbarElement::request_layout(
    const std::optional<davi::window::UniqueElementId>&, Window& window, App& app) {
  davi::style::Style style;
  const Axis axis = renderer_.read(app).props.get().axis;
  const davi::geometry::Length thickness{davi::geometry::DefiniteLength(kScrollbarStyle.thickness)};
  const davi::geometry::Length full{davi::geometry::relative(1.0f)};
  style.size.width = axis == Axis::Vertical ? thickness : full;
  style.size.height = axis == Axis::Vertical ? full : thickness;
  return {window.request_layout(style, {}, app), {}};
}

// The hitbox is inserted under a mask of the bar's own bounds and handed to paint, which ties the
// press listener and the cursor to it.
ScrollbarElement::PrepaintState ScrollbarElement::prepaint(
    const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds, std::monostate&,
    Window& window, App&) {
  davi::scene::ContentMask<Pixels> mask;
  mask.bounds = bounds;
  window.push_content_mask(mask);
  davi::window::Hitbox hitbox = window.insert_hitbox(bounds, davi::window::HitboxBehavior::Normal);
  window.pop_content_mask();
  return hitbox;
}

void ScrollbarElement::paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds,
                             std::monostate&, PrepaintState& hitbox, Window& window, App& app) {
  davi::scene::ContentMask<Pixels> mask;
  mask.bounds = bounds;
  window.push_content_mask(mask);
  const ScrollbarRenderer& r = renderer_.read(app);
  const std::optional<ThumbGeometry> g = thumb_geometry(r.props.get(), bounds, window.rem_size());
  // Without a thumb there is nothing to drag or click, so no listeners are registered either.
  if (g) {
    if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("is_invisible={}", !r.thumb_visible());
    // Only the drawing depends on visibility. The listeners below are registered for a hidden
    // thumb too, as pointer movement is what shows it again.
    if (r.thumb_visible()) {
      const davi::color::Hsla color = r.thumb_state.kind == ThumbState::Kind::Dragging ? kScrollbarStyle.dragging
                                      : r.thumb_state.kind == ThumbState::Kind::Hover  ? kScrollbarStyle.hover
                                                                                       : kScrollbarStyle.ready;
      davi::window::PaintQuad quad = davi::window::fill_quad(g->thumb, color);
      const float across = g->axis == Axis::Vertical ? g->thumb.size.width.value : g->thumb.size.height.value;
      // Half the thickness as radius gives the thumb fully round ends.
      quad.corner_radii = davi::geometry::Corners<Pixels>::all(px(across / 2));
      window.paint_context().paint_quad(quad);
    }
    // During a drag the pointer may be outside the hitbox, so the cursor is set for the window.
    if (r.thumb_state.kind == ThumbState::Kind::Dragging) {
      window.set_window_cursor_style(davi::style::CursorStyle::Arrow);
    } else {
      window.set_cursor_style(davi::style::CursorStyle::Arrow, hitbox->id);
    }
    register_listeners(*g, hitbox->id, renderer_, window);
  }
  window.pop_content_mask();
}

}  // namespace headless::components::scrollbar::xelement

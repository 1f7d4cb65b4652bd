/*
 * Finds the hitboxes under a point and manages the record of one frame. hit_test lists hits from
 * the end of the hitbox list backwards and gives hover and each scroll axis a count of how many
 * leading hits they reach. FrameRecord::clear resets everything the record holds, so focus_path
 * has to be read before it.
 */
#include "davi/window/frame.h"

#include <algorithm>
#include <cmath>

namespace davi::window {

// [Hit test]

MouseHitTest hit_test(const std::vector<Hitbox>& hitboxes, Point<Pixels> point) {
  MouseHitTest result;
  std::optional<std::size_t> hover, horizontal, vertical;
  for (auto it = hitboxes.rbegin(); it != hitboxes.rend(); ++it) {
    const Hitbox& hitbox = *it;
    const Bounds<Pixels> clipped = hitbox.bounds.intersect(hitbox.content_mask.bounds);
    const scene::TransformationMatrix& m = hitbox.transform;
    const float a = m.rotation_scale[0][0], b = m.rotation_scale[0][1];
    const float c = m.rotation_scale[1][0], d = m.rotation_scale[1][1];
    const float dx = point.x.value - m.translation[0];
    const float dy = point.y.value - m.translation[1];
    const float det = a * d - b * c;
    float lx = dx, ly = dy;
    // A matrix that is (nearly) singular cannot be inverted: the translation alone is used.
    if (!(std::fabs(det) < 1e-4f)) {
      const float inv = 1.0f / det;
      // Maps the point back into the hitbox's own space instead of transforming the box. With
      // scale 2 and translation (10, 10), the point (30, 10) gives dx 20 and det 4, so lx = 2 * 20
      // / 4 = 10.
      lx = (d * dx - b * dy) * inv;
      ly = (a * dy - c * dx) * inv;
    }
    // Left and top edges count as inside, right and bottom do not, so boxes that share an edge do
    // not both claim it.
    const bool inside = clipped.origin.x.value <= lx && lx < clipped.origin.x.value + clipped.size.width.value &&
                        clipped.origin.y.value <= ly && ly < clipped.origin.y.value + clipped.size.height.value;
    if (!inside) continue;
    result.ids.push_back(hitbox.id);
    // The count includes the blocking hitbox itself. If the second of three hits is
    // BlockMouseExceptScroll, hover_count is 2 and both scroll counts are 3. The first blocker met
    // sets the limit.
    const std::size_t n = result.ids.size();
    switch (hitbox.behavior) {
      case HitboxBehavior::Normal:
      case HitboxBehavior::BlockMouse: break;
      case HitboxBehavior::BlockMouseExceptScroll:
        if (!hover) hover = n;
        break;
      case HitboxBehavior::BlockScroll:
        if (!horizontal) horizontal = n;
        if (!vertical) vertical = n;
        break;
      case HitboxBehavior::BlockHorizontalScroll:
        if (!horizontal) horizontal = n;
        break;
      case HitboxBehavior::BlockVerticalScroll:
        if (!vertical) vertical = n;
        break;
    }
    // Ends the walk, so hitboxes behind it are missing from ids altogether. It stands outside the
    // switch because a break in there leaves just the switch.
    if (hitbox.behavior == HitboxBehavior::BlockMouse) break;
  }
  const std::size_t n = result.ids.size();
  result.hover_count = hover.value_or(n);
  result.horizontal_scroll_count = horizontal.value_or(n);
  result.vertical_scroll_count = vertical.value_or(n);
  return result;
}

// [Frame record]

std::vector<FocusId> FrameRecord::focus_path() const {
  if (!focus) return {};
  return dispatch_tree.focus_path(*focus);
}

void FrameRecord::clear() {
  element_states.clear();
  accessed_element_states.clear();
  dispatch_tree.clear();
  tab_stops.clear();
  scene.clear();
  hitboxes.clear();
  deferred_draws.clear();
  rendered_texts.clear();
  focus.reset();
  mouse_listeners.clear();
  cursor_styles.clear();
  window_control_hitboxes.clear();
  tooltip_requests.clear();
  input_handlers.clear();
  bounds_by_key.clear();
  bounds_lists_by_key.clear();
  surface_feeds.clear();
}

}  // namespace davi::window

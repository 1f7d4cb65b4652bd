#include "davi/window/frame.h"

#include <algorithm>
#include <cmath>

namespace davi::window {

// [Dispatch tree]

std::size_t DispatchTree::push_node() {
  const std::size_t index = nodes_.size();
  nodes_.push_back(DispatchNode{active_node(), std::nullopt, std::nullopt});
  node_stack_.push_back(index);
  return index;
}

void DispatchTree::pop_node() {
  if (!node_stack_.empty()) node_stack_.pop_back();
}

void DispatchTree::set_active_node(std::size_t index) {
  node_stack_.clear();
  // The path from the root, so that popping walks back up through the parents.
  for (std::optional<std::size_t> at = index; at; at = nodes_[*at].parent) node_stack_.push_back(*at);
  std::reverse(node_stack_.begin(), node_stack_.end());
}

std::optional<std::size_t> DispatchTree::active_node() const {
  if (node_stack_.empty()) return std::nullopt;
  return node_stack_.back();
}

void DispatchTree::set_view_id(app::EntityId view) {
  const auto active = active_node();
  if (!active) xstd::fatal("called `Option::unwrap()` on a `None` value");
  nodes_[*active].view_id = view;
  view_nodes_.add(view, *active);
}

void DispatchTree::set_focus_id(FocusId focus) {
  const auto active = active_node();
  if (!active) xstd::fatal("called `Option::unwrap()` on a `None` value");
  nodes_[*active].focus_id = focus;
  focus_nodes_.add(focus, *active);
}

template <typename Id>
void DispatchTree::Registry<Id>::add(Id id, std::size_t node) {
  if (!entries.empty() && id < entries.back().id) sorted = false;
  entries.push_back({id, entries.size(), node});
}

template <typename Id>
std::optional<std::size_t> DispatchTree::Registry<Id>::find(Id id) const {
  const auto by_id_then_order = [](const Entry& a, const Entry& b) {
    return a.id < b.id || (a.id == b.id && a.order < b.order);
  };
  if (!sorted) {
    std::sort(entries.begin(), entries.end(), by_id_then_order);
    sorted = true;
  }
  // The last registration of the id wins.
  auto after = std::upper_bound(entries.begin(), entries.end(), id,
                                [](Id key, const Entry& e) { return key < e.id; });
  if (after == entries.begin() || !((after - 1)->id == id)) return std::nullopt;
  return (after - 1)->node;
}

std::optional<std::size_t> DispatchTree::view_node(app::EntityId view) const {
  return view_nodes_.find(view);
}

std::optional<std::size_t> DispatchTree::focus_node(FocusId focus) const {
  return focus_nodes_.find(focus);
}

std::vector<FocusId> DispatchTree::focus_path(FocusId focus) const {
  std::vector<FocusId> path;
  auto node = focus_node(focus);
  for (std::optional<std::size_t> at = node; at; at = nodes_[*at].parent)
    if (nodes_[*at].focus_id) path.push_back(*nodes_[*at].focus_id);
  std::reverse(path.begin(), path.end());
  return path;
}

void DispatchTree::clear() {
  nodes_.clear();
  node_stack_.clear();
  view_nodes_.clear();
  focus_nodes_.clear();
}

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
      lx = (d * dx - b * dy) * inv;
      ly = (a * dy - c * dx) * inv;
    }
    const bool inside = clipped.origin.x.value <= lx && lx < clipped.origin.x.value + clipped.size.width.value &&
                        clipped.origin.y.value <= ly && ly < clipped.origin.y.value + clipped.size.height.value;
    if (!inside) continue;
    result.ids.push_back(hitbox.id);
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
  scene.clear();
  hitboxes.clear();
  deferred_draws.clear();
  rendered_texts.clear();
  focus.reset();
}

}  // namespace davi::window

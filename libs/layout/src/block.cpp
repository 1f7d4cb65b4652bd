// Block layout (CSS 2 §10, css-box): in-flow children stacked vertically, auto widths filling
// the container, auto margins centring, and vertical margin collapsing between siblings,
// between a box and its first/last child, and through empty boxes.
#include "engine.h"

namespace layout::detail {

namespace {

// Only block boxes with visible (or clipped) overflow share a formatting context with their
// parent; everything else starts a new one and keeps its children's margins inside.
bool shares_formatting_context(const Style& s) noexcept {
  auto visible = [](Overflow o) { return o == Overflow::Visible || o == Overflow::Clip; };
  return s.display == Display::Block && s.position != Position::Absolute &&
         visible(s.overflow.x) && visible(s.overflow.y);
}

}  // namespace

Output Engine::compute_block(NodeId id, const Inputs& in) {
  const Style& style = nodes_[id].style;
  const Container container = open_container(style, in);
  if (container.sized) return container.sized_output();
  const Box& box = container.box;
  const Size<std::optional<float>>& size = container.size;
  const float pbh = box.pb_horizontal();
  Output out;

  // Step 1: the width. A block fills the space offered to it; under an intrinsic constraint it
  // is as wide as its widest child's contribution.
  float width;
  if (size.width) {
    width = *size.width;
  } else {
    const AvailableSpace kind = in.available.width.is_definite()
                                    ? AvailableSpace::max_content()
                                    : in.available.width;
    float widest = 0;
    for (NodeId c : nodes_[id].children) {
      const Style& cs = nodes_[c].style;
      if (cs.display == Display::None || cs.position == Position::Absolute) continue;
      const Box cbox = resolve_box(cs, {std::nullopt, std::nullopt});
      Inputs ci;
      ci.available = {kind, AvailableSpace::max_content()};
      const float w = compute(c, ci).size.width;
      widest = std::max(widest, w + cbox.margin_horizontal());
    }
    width = container.width_from_content(widest + pbh);
  }
  const float content_width = std::max(0.0f, width - pbh);
  const std::optional<float> content_height = container.inner_height();

  // Step 2: stack the in-flow children, collapsing adjacent vertical margins.
  const bool collapse_top =
      in.in_block_flow && shares_formatting_context(style) && box.padding.top + box.border.top == 0;
  const bool collapse_bottom = in.in_block_flow && shares_formatting_context(style) &&
                               !size.height && box.padding.bottom + box.border.bottom == 0;
  const float top = box.border.top + box.padding.top;
  const float left = box.border.left + box.padding.left;
  const bool layout = in.mode == RunMode::PerformLayout;
  const Size<std::optional<float>> child_parent{content_width, content_height};

  float y = top;
  MarginSet pending;  // margins met since the last content
  bool seen_content = false;
  MarginSet escaped_top;
  for (NodeId c : nodes_[id].children) {
    const Style& cs = nodes_[c].style;
    if (cs.display == Display::None) {
      hide(c);
      continue;
    }
    if (cs.position == Position::Absolute) {
      // The static position: where the box would start in the flow.
      nodes_[c].static_position = {left, y + pending.value()};
      continue;
    }
    const Box cbox = resolve_box(cs, child_parent);
    Inputs ci;
    ci.parent_size = child_parent;
    ci.available = {AvailableSpace::definite(content_width),
                    content_height ? AvailableSpace::definite(*content_height)
                                   : AvailableSpace::max_content()};
    ci.mode = in.mode;
    ci.in_block_flow = true;
    if (!cbox.size.width && !(cbox.aspect_ratio && cbox.size.height))
      ci.known.width = cbox.clamp_width(content_width - cbox.margin_horizontal());
    const Output co = compute(c, ci);
    const bool child_collapses = shares_formatting_context(cs);

    MarginSet child_top, child_bottom;
    child_top.add(cbox.margin.top);
    child_bottom.add(cbox.margin.bottom);
    if (child_collapses) {
      child_top.add(co.top_margin);
      child_bottom.add(co.bottom_margin);
    }

    // Horizontal placement: auto margins share the leftover space.
    float ml = cbox.margin.left;
    const float free = content_width - co.size.width - cbox.margin_horizontal();
    if (cbox.margin_auto.left && cbox.margin_auto.right) ml += std::max(0.0f, free) / 2;
    else if (cbox.margin_auto.left) ml += std::max(0.0f, free);

    const Point<float> shift = relative_offset(cs, child_parent);
    if (child_collapses && co.collapses_through) {
      pending.add(child_top);
      if (layout) set_location(c, left + ml + shift.x, y + pending.value() + shift.y);
      pending.add(child_bottom);
      continue;
    }
    pending.add(child_top);
    if (!seen_content && collapse_top) {
      escaped_top = pending;
    } else {
      y += pending.value();
    }
    seen_content = true;
    if (layout) set_location(c, left + ml + shift.x, y + shift.y);
    y += co.size.height;
    pending = child_bottom;
  }

  // Step 3: the height; the last margins escape through the bottom edge when nothing holds
  // them in.
  if (!seen_content && collapse_top && collapse_bottom && box.pb_vertical() == 0 &&
      box.clamp_height(0) == 0) {
    out.collapses_through = true;
    out.top_margin = pending;
  } else {
    out.top_margin = escaped_top;
    if (collapse_bottom && seen_content) out.bottom_margin = pending;
    else y += pending.value();
  }
  float height;
  if (size.height) {
    height = *size.height;
  } else {
    const float auto_height = y + box.padding.bottom + box.border.bottom;
    height = container.height_from_content(auto_height);
  }
  out.size = {width, height};
  if (layout)
    layout_absolute_children(id, box, out.size, [&](NodeId c, Size<float>) {
      return nodes_[c].static_position;
    });
  return out;
}

}  // namespace layout::detail

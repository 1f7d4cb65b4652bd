// [Tree]       node creation, dirtiness, the root computation and pixel snapping
// [Engine]     cached dispatch to the algorithms
// [Box]        resolution of a style against its containing block
// [Leaf]       leaves, measured or not
// [Absolute]   absolutely positioned children
#include <bit>
#include <cmath>
#include <limits>

#include "engine.h"
#include "xstd/fatal.h"
#include "xstd/stack.h"

namespace layout {

using detail::Engine;
using detail::Inputs;
using detail::Node;

// [Tree]

NodeId Tree::new_leaf(Style style) {
  // A NodeId is the node's index in nodes_, so ids are handed out in creation order and stay valid
  // until clear.
  Node n;
  n.style = std::move(style);
  detail::classify(n);
  nodes_.push_back(std::move(n));
  return static_cast<NodeId>(nodes_.size() - 1);
}

// Saves the child vectors for new_node to reuse, so rebuilding a tree need not allocate them
// again. Ids start over at 0 afterwards: an id kept from before would name some unrelated new
// node.
void Tree::clear() {
  for (Node& n : nodes_) {
    if (n.children.capacity() == 0) continue;
    n.children.clear();
    spare_children_.push_back(std::move(n.children));
  }
  nodes_.clear();
}

// The flag makes dispatch send the node to compute_leaf whatever its display value is.
NodeId Tree::new_measured_leaf(Style style) {
  const NodeId id = new_leaf(std::move(style));
  nodes_[id].measured = true;
  return id;
}

// Children must be created before their parent. The id is taken before the push, so c < id holds
// just for nodes that already exist. The parent link is written inside the loop, so a child listed
// twice trips the second check.
NodeId Tree::new_node(Style style, std::span<const NodeId> children) {
  const auto id = static_cast<NodeId>(nodes_.size());
  for (NodeId c : children) {
    XSTD_VERIFY(c < id, "layout child must be a live node");
    XSTD_VERIFY(!nodes_[c].parent, "layout child already has a parent");
    nodes_[c].parent = id;
  }
  Node n;
  n.style = std::move(style);
  if (!spare_children_.empty()) {
    n.children = std::move(spare_children_.back());
    spare_children_.pop_back();
  }
  // assign replaces whatever the vector holds but keeps the capacity of a recycled one.
  n.children.assign(children.begin(), children.end());
  detail::classify(n);
  nodes_.push_back(std::move(n));
  return id;
}

// The flags set by classify decide which inputs compute leaves out of the cache key, so they have
// to be renewed together with the style.
void Tree::set_style(NodeId id, Style style) {
  nodes_.at(id).style = std::move(style);
  detail::classify(nodes_[id]);
  mark_dirty(id);
}

// Clears the node and its ancestors up to the top, since an ancestor's size may depend on this
// one. Descendants keep their caches: what reaches them from above is part of their keys. An id
// out of range makes at() throw.
void Tree::mark_dirty(NodeId id) {
  std::optional<NodeId> at = id;
  while (at) {
    Node& n = nodes_.at(*at);
    n.cache.clear();
    at = n.parent;
  }
}

namespace {

// Garbage in (NaN or infinite lengths in a style) must not leave the engine as NaN boxes.
float finite_or_zero(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }

// Snaps absolute edges instead of sizes, so that neighbours still meet. Three boxes 33.3 wide have
// edges at 0, 33.3, 66.6 and 99.9, which round to 0, 33, 67 and 100: the widths become 33, 34 and
// 33. The fractional values stay in unrounded, so a subtree served from the cache can be rounded
// again.
void round_subtree(std::vector<Node>& nodes, NodeId id, float parent_x, float parent_y) {
  Node& n = nodes[id];
  n.unrounded.location = {finite_or_zero(n.unrounded.location.x),
                          finite_or_zero(n.unrounded.location.y)};
  n.unrounded.size = {finite_or_zero(n.unrounded.size.width),
                      finite_or_zero(n.unrounded.size.height)};
  const float x = parent_x + n.unrounded.location.x;
  const float y = parent_y + n.unrounded.location.y;
  const float rx = std::round(x), ry = std::round(y);
  // Sums of finite but huge values can still overflow to infinity, and infinity minus infinity is
  // NaN, so the results are checked again.
  n.rounded.location = {finite_or_zero(rx - std::round(parent_x)),
                        finite_or_zero(ry - std::round(parent_y))};
  n.rounded.size = {finite_or_zero(std::round(x + n.unrounded.size.width) - rx),
                    finite_or_zero(std::round(y + n.unrounded.size.height) - ry)};
  // The children get the fractional origin, not the rounded one, or rounding errors would add up
  // with depth.
  for (NodeId c : n.children) xstd::maybe_grow_stack([&] { round_subtree(nodes, c, x, y); });
}

}  // namespace

void Tree::compute_layout(NodeId root, Size<AvailableSpace> available, MeasureFn measure) {
  XSTD_VERIFY(contains(root), "layout root must be a live node");
  for (AvailableSpace* a : {&available.width, &available.height}) {
    // The negated comparison catches NaN as well as negative values. Keeping negative values out
    // also matters for make_key, which uses -1 and -2 to stand for the two content-based kinds of
    // space.
    if (a->is_definite() && !(a->value >= 0)) a->value = 0;
    if (a->is_definite() && std::isinf(a->value)) *a = AvailableSpace::max_content();
  }
  // The engine lives for one call, but the caches sit on the nodes and outlast it. The measure
  // function is not part of a cache key, so when measured content changes, mark_dirty must be
  // called on its node.
  Engine engine(*this, measure);
  Node& n = nodes_[root];
  // A subtree laid out on its own leaves its parent's placement of it: the ancestors' last
  // layouts no longer hold and must not be reused.
  for (auto p = n.parent; p; p = nodes_[*p].parent) nodes_[*p].cache.has_final = false;
  if (n.style.display == Display::None) {
    engine.hide(root);
  } else {
    Inputs in;
    // An axis without a definite space has no parent size for percentages to resolve against.
    in.parent_size = {available.width.as_definite(), available.height.as_definite()};
    in.available = available;
    in.mode = detail::RunMode::PerformLayout;
    const detail::Box box = detail::resolve_box(n.style, in.parent_size);
    // The root sits in a containing block of the available space, like an absolutely
    // positioned box: an auto width shrinks to fit it.
    in.known = detail::node_size(box, in);
    if (!in.known.width && available.width.is_definite()) {
      in.known.width = box.clamp_width(engine.fit_content_width(
          root, box, available.width, in.parent_size, in.known.height));
      // node_size ran before the width was known, so the ratio has to be applied here: a width of
      // 200 with a ratio of 2 gives a height of 100.
      if (box.aspect_ratio && !in.known.height)
        in.known.height = box.clamp_height(*in.known.width / *box.aspect_ratio);
    }
    engine.compute(root, in);
    const Point<float> shift = Engine::relative_offset(n.style, in.parent_size);
    // compute records a node's size but not its location, which is left to whoever lays the node
    // out. For the root that is this function, and it must happen before rounding.
    engine.set_location(root, box.margin.left + shift.x, box.margin.top + shift.y);
  }
  round_subtree(nodes_, root, 0, 0);
}

// Without a measure function, the content of measured leaves counts as zero by zero.
void Tree::compute_layout(NodeId root, Size<AvailableSpace> available) {
  compute_layout(root, available,
                 [](NodeId, Size<std::optional<float>>, Size<AvailableSpace>) {
                   return Size<float>{};
                 });
}

namespace detail {

// Derives the two flags that let compute drop inputs from the cache key. A new style field that
// accepts percentages must be checked here, otherwise a result computed for one parent size would
// be reused for another.
void classify(Node& n) {
  const Style& s = n.style;
  bool percent = false;
  const auto check = [&](const Dimension& d) { percent |= d.kind == Dimension::Kind::Percent; };
  for (const Edges<Dimension>* e : {&s.inset, &s.margin, &s.padding, &s.border}) {
    check(e->top), check(e->right), check(e->bottom), check(e->left);
  }
  for (const Size<Dimension>* z : {&s.size, &s.min_size, &s.max_size, &s.gap}) {
    check(z->width), check(z->height);
  }
  check(s.flex_basis);
  for (const auto* tracks : {&s.grid_template_rows, &s.grid_template_columns})
    for (const TrackSize& t : *tracks)
      percent |= t.min.kind == TrackBreadth::Kind::Percent ||
                 t.max.kind == TrackBreadth::Kind::Percent;
  n.uses_percent = percent;
  // Minimum, maximum and ratio count too, since content_only switches them off just like the plain
  // size.
  n.has_own_size = !s.size.width.is_auto() || !s.size.height.is_auto() ||
                   !s.min_size.width.is_auto() || !s.min_size.height.is_auto() ||
                   !s.max_size.width.is_auto() || !s.max_size.height.is_auto() ||
                   s.aspect_ratio.has_value();
}

// [Engine]

namespace {

// Packs the inputs into bits so that keys compare exactly. An absent value becomes a NaN pattern,
// which matches itself as bits although NaN never equals itself as a float. The run mode is not
// included: compute keeps finished layouts and mere sizes in separate places.
CacheKey make_key(const Inputs& in) noexcept {
  const auto opt = [](std::optional<float> v) {
    return std::bit_cast<std::uint32_t>(v ? *v : std::numeric_limits<float>::quiet_NaN());
  };
  const auto space = [](AvailableSpace a) {
    switch (a.kind) {
      case AvailableSpace::Kind::Definite: return std::bit_cast<std::uint32_t>(a.value);
      case AvailableSpace::Kind::MinContent: return std::bit_cast<std::uint32_t>(-1.0f);
      case AvailableSpace::Kind::MaxContent: break;
    }
    return std::bit_cast<std::uint32_t>(-2.0f);
  };
  CacheKey k;
  k.bits[0] = opt(in.known.width);
  k.bits[1] = opt(in.known.height);
  k.bits[2] = opt(in.parent_size.width);
  k.bits[3] = opt(in.parent_size.height);
  k.bits[4] = space(in.available.width);
  k.bits[5] = space(in.available.height);
  k.flags = (in.content_only ? 1u : 0u) | (in.in_block_flow ? 2u : 0u);
  return k;
}

}  // namespace

Output Engine::compute(NodeId id, const Inputs& given) {
  // Drop what cannot change the result, so that equivalent requests share a cache entry.
  const Node& n = nodes_[id];
  Inputs in = given;
  // A known width overrides the space offered: requests with a known width of 100 and 300 or 500
  // available both end up with 100 available and share one entry.
  if (in.known.width) in.available.width = AvailableSpace::definite(*in.known.width);
  if (in.known.height) in.available.height = AvailableSpace::definite(*in.known.height);
  if (!n.uses_percent) in.parent_size = {};
  // With a definite space and no known width the flag still matters, because open_container then
  // fills the space only when content_only is off.
  if (!n.has_own_size && (in.known.width || !in.available.width.is_definite()))
    in.content_only = false;
  if (n.measured || n.style.display != Display::Block) in.in_block_flow = false;
  // Fixed sizes need no work, except in block flow, where the margins passing through count.
  if (in.mode == RunMode::ComputeSize && in.known.width && in.known.height && !in.in_block_flow) {
    Output fixed;
    fixed.size = {*in.known.width, *in.known.height};
    return fixed;
  }
  // This reference is held across dispatch, so nodes_ must not grow during a layout, not even from
  // within a measure function.
  Cache& cache = nodes_[id].cache;
  const CacheKey key = make_key(in);
  // A finished layout answers both modes, since it includes the size. The reverse does not hold:
  // the slots below come from size-only runs, so PerformLayout does not read them.
  if (cache.has_final && cache.final_layout.key == key) return cache.final_layout.output;
  if (in.mode == RunMode::ComputeSize) {
    for (int i = 0; i < cache.used; ++i)
      if (cache.slots[i].key == key) return cache.slots[i].output;
  }
  // Containers lay out their children from inside their own run: once per tree level.
  const Output out = xstd::maybe_grow_stack([&] { return dispatch(id, in); });
  if (in.mode == RunMode::PerformLayout) {
    nodes_[id].unrounded.size = out.size;
    cache.final_layout = {key, out};
    cache.has_final = true;
  } else {
    // The slots form a ring: once all are in use, the next write replaces the oldest entry.
    cache.slots[cache.next] = {key, out};
    cache.next = static_cast<std::uint8_t>((cache.next + 1) % kSizeCacheSlots);
    if (cache.used < kSizeCacheSlots) ++cache.used;
  }
  return out;
}

// The measured test comes first, so display picks the algorithm just for the other nodes. A block
// without children has nothing to stack and is sized as a leaf.
Output Engine::dispatch(NodeId id, const Inputs& in) {
  const Node& n = nodes_[id];
  if (n.measured) return compute_leaf(id, in);
  switch (n.style.display) {
    case Display::Flex: return compute_flex(id, in);
    case Display::Grid: return compute_grid(id, in);
    case Display::Block: return n.children.empty() ? compute_leaf(id, in) : compute_block(id, in);
    case Display::None: break;
  }
  hide(id);
  return {};
}

// Zeroes the geometry of the whole subtree. The caches must go with it: if the node is shown
// again, a cached final layout below it would return early and leave the zeroed positions in
// place.
void Engine::hide(NodeId id) {
  Node& n = nodes_[id];
  n.unrounded = {};
  n.cache.clear();
  for (NodeId c : n.children) xstd::maybe_grow_stack([&] { hide(c); });
}

// Left wins over right and top over bottom when both are set. An inset moves the box away from its
// side, so right: 10 with no left gives x = -10.
Point<float> Engine::relative_offset(const Style& s, Size<std::optional<float>> parent) {
  if (s.position != Position::Relative) return {};
  Point<float> p;
  if (auto l = s.inset.left.resolve(parent.width)) p.x = *l;
  else if (auto r = s.inset.right.resolve(parent.width)) p.x = -*r;
  if (auto t = s.inset.top.resolve(parent.height)) p.y = *t;
  else if (auto b = s.inset.bottom.resolve(parent.height)) p.y = -*b;
  return p;
}

// [Box]

Box resolve_box(const Style& s, Size<std::optional<float>> parent) {
  Box b;
  // Margins and padding resolve percentages against the containing block's width on both axes.
  const std::optional<float> w = parent.width;
  // The numbers alone cannot tell an auto margin from one of 0, so margin_auto records which sides
  // were auto for the code that shares out free space.
  b.margin = {s.margin.top.resolve_or_zero(w), s.margin.right.resolve_or_zero(w),
              s.margin.bottom.resolve_or_zero(w), s.margin.left.resolve_or_zero(w)};
  b.margin_auto = {s.margin.top.is_auto(), s.margin.right.is_auto(), s.margin.bottom.is_auto(),
                   s.margin.left.is_auto()};
  // Padding and border are floored at zero, while margins may stay negative.
  auto non_negative = [&](Dimension d) { return std::max(0.0f, d.resolve_or_zero(w)); };
  b.padding = {non_negative(s.padding.top), non_negative(s.padding.right),
               non_negative(s.padding.bottom), non_negative(s.padding.left)};
  b.border = {non_negative(s.border.top), non_negative(s.border.right),
              non_negative(s.border.bottom), non_negative(s.border.left)};
  // Scrollbars take space inside the border on a Scroll axis.
  if (s.overflow.y == Overflow::Scroll) b.padding.right += s.scrollbar_width;
  if (s.overflow.x == Overflow::Scroll) b.padding.bottom += s.scrollbar_width;
  // Read after the scrollbar widths were added, so those count in the floor below. Sizes include
  // padding and border: with padding 10 and border 1 on both sides, a width of 15 becomes 22.
  const float pbh = b.pb_horizontal(), pbv = b.pb_vertical();
  auto floor_at = [](std::optional<float> v, float lo) {
    return v ? std::optional<float>(std::max(*v, lo)) : v;
  };
  b.size = {floor_at(s.size.width.resolve(parent.width), pbh),
            floor_at(s.size.height.resolve(parent.height), pbv)};
  b.min_size = {s.min_size.width.resolve(parent.width), s.min_size.height.resolve(parent.height)};
  b.max_size = {s.max_size.width.resolve(parent.width), s.max_size.height.resolve(parent.height)};
  // Ratios that are zero, negative, infinite or NaN are dropped here, so users of the box can
  // divide by aspect_ratio without checking it.
  if (s.aspect_ratio && *s.aspect_ratio > 0 && std::isfinite(*s.aspect_ratio))
    b.aspect_ratio = s.aspect_ratio;
  return b;
}

// Sizes given by the caller win and are not clamped again. The style's own size comes next, and
// the ratio fills in an axis that is still open: height 50 with ratio 2 gives width 100. With both
// axes set the ratio has no effect. In content_only mode just the caller's sizes count.
Size<std::optional<float>> node_size(const Box& box, const Inputs& in) {
  Size<std::optional<float>> size = in.known;
  if (!in.content_only) {
    if (!size.width && box.size.width) size.width = box.clamp_width(*box.size.width);
    if (!size.height && box.size.height) size.height = box.clamp_height(*box.size.height);
    if (box.aspect_ratio) {
      if (size.width && !size.height)
        size.height = box.clamp_height(*size.width / *box.aspect_ratio);
      else if (size.height && !size.width)
        size.width = box.clamp_width(*size.height * *box.aspect_ratio);
    }
  }
  return size;
}

Container open_container(const Style& style, const Inputs& in) {
  Container c;
  c.box = resolve_box(style, in.parent_size);
  c.size = node_size(c.box, in);
  c.content_only = in.content_only;
  // In block flow the margins passing through count, so even a fixed size needs the children.
  if (in.mode == RunMode::ComputeSize && c.size.width && c.size.height && !in.in_block_flow) {
    c.sized = true;
    return c;
  }
  // A block-level box fills the width offered to it.
  if (!c.size.width && in.available.width.is_definite() && !in.content_only)
    c.size.width = c.box.clamp_width(in.available.width.value - c.box.margin_horizontal());
  return c;
}

// [Leaf]

namespace {

// A measure function's answer: NaN, negative or infinite sizes count as nothing.
Size<float> sane(Size<float> s) noexcept {
  // NaN fails the isfinite test, so it ends up as 0 like the other bad values.
  const auto fix = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; };
  return {fix(s.width), fix(s.height)};
}

}  // namespace

// Works out the border-box size of a node from its style, its padding and border, and the measure
// function where needed. If both axes are already fixed, the function is not called at all.
Output Engine::compute_leaf(NodeId id, const Inputs& in) {
  const Node& n = nodes_[id];
  const Box box = resolve_box(n.style, in.parent_size);
  const Size<std::optional<float>> size = node_size(box, in);
  const float pbh = box.pb_horizontal(), pbv = box.pb_vertical();
  // Content-based sizes ignore the node's own min/max sizes.
  const auto clamp_w = [&](float w) { return in.content_only ? w : box.clamp_width(w); };
  const auto clamp_h = [&](float h) { return in.content_only ? h : box.clamp_height(h); };
  Output out;
  if (size.width && size.height) {
    out.size = {*size.width, *size.height};
  } else if (!n.measured) {
    out.size = {size.width.value_or(clamp_w(pbh)), size.height.value_or(clamp_h(pbv))};
  } else {
    // The measure function deals in content sizes, so padding and border are taken off before the
    // call and added back to its answer.
    auto content_known = [](std::optional<float> v, float pb) {
      return v ? std::optional<float>(std::max(0.0f, *v - pb)) : v;
    };
    Size<std::optional<float>> known{content_known(size.width, pbh),
                                     content_known(size.height, pbv)};
    const Size<AvailableSpace> space{
        known.width ? AvailableSpace::definite(*known.width)
                    : shrink_space(in.available.width, box.margin_horizontal() + pbh),
        known.height ? AvailableSpace::definite(*known.height)
                     : shrink_space(in.available.height, box.margin_vertical() + pbv)};
    Size<float> content = sane(measure_(id, known, space));
    float width = size.width.value_or(clamp_w(content.width + pbh));
    // With padding and border of 20, a maximum width of 100 and content 200 wide, width is 100
    // rather than 220, so the content is measured again at 80. The height must come from that
    // second answer. In content_only mode nothing is clamped and one call is enough.
    if (!size.width && width != content.width + pbh) {
      // The width was clamped: the content reflows into the clamped width.
      known.width = std::max(0.0f, width - pbh);
      content = sane(measure_(id, known, {AvailableSpace::definite(*known.width), space.height}));
    }
    float height = size.height.value_or(clamp_h(content.height + pbv));
    // Applies just when both axes were open, as node_size has already used the ratio otherwise.
    // The measured height is then replaced: width 100 with ratio 2 gives height 50.
    if (box.aspect_ratio && !size.width && !size.height && !in.content_only) {
      height = box.clamp_height(width / *box.aspect_ratio);
    }
    out.size = {width, height};
  }
  // A height fixed by the caller, the style or the ratio rules this out, even when it is 0.
  out.collapses_through = in.in_block_flow && out.size.height == 0 && !size.height;
  return out;
}

// Returns a width including padding and border but not margins, and callers clamp it themselves.
// With 300 available and margins of 20 the space is 280: a preferred width of 200 is kept, while
// 500 shrinks to 280, or to 350 if that is the minimum.
float Engine::fit_content_width(NodeId id, const Box& box, AvailableSpace available,
                                Size<std::optional<float>> parent,
                                std::optional<float> known_height) {
  Inputs in;
  in.known = {std::nullopt, known_height};
  in.parent_size = parent;
  in.available = {AvailableSpace::max_content(), AvailableSpace::max_content()};
  // For a min-content request this single run already gives the answer.
  if (available.kind == AvailableSpace::Kind::MinContent) in.available.width = available;
  const float preferred = compute(id, in).size.width;
  if (!available.is_definite()) return preferred;
  const float space = available.value - box.margin_horizontal();
  // The second, min-content run is needed just when the preferred width does not fit.
  if (preferred <= space) return preferred;
  in.available.width = AvailableSpace::min_content();
  const float minimum = compute(id, in).size.width;
  return std::max(minimum, space);
}

// [Absolute]

void Engine::layout_absolute_children(NodeId id, const Box& box, Size<float> size,
                                      StaticPosition static_position) {
  // The containing block is the area inside the border, padding included: a node 200 wide with
  // borders of 2 gives a block 196 wide that starts at x = 2.
  const Point<float> origin{box.border.left, box.border.top};
  const Size<float> cb{std::max(0.0f, size.width - box.border.left - box.border.right),
                       std::max(0.0f, size.height - box.border.top - box.border.bottom)};
  for (NodeId c : nodes_[id].children) {
    const Style& s = nodes_[c].style;
    if (s.position == Position::Absolute && s.display != Display::None)
      layout_absolute_child(c, origin, cb, static_position);
  }
}

// Finds the child's size first, then its margins, then its place, since auto margins and placement
// from the right or bottom need the final size. Each open axis is tried in turn from the style,
// from opposite insets and from the ratio; a width still missing is fitted to the content.
void Engine::layout_absolute_child(NodeId c, Point<float> origin, Size<float> cb_size,
                                   StaticPosition static_position) {
  const float cb_x = origin.x, cb_y = origin.y, cb_w = cb_size.width, cb_h = cb_size.height;
  const Size<std::optional<float>> cb{cb_w, cb_h};
  {
    const Style& s = nodes_[c].style;
    const Box cbox = resolve_box(s, cb);
    const auto left = s.inset.left.resolve(cb_w), right = s.inset.right.resolve(cb_w);
    const auto top = s.inset.top.resolve(cb_h), bottom = s.inset.bottom.resolve(cb_h);
    Inputs in;
    in.parent_size = cb;
    in.known = node_size(cbox, in);
    // Opposite insets stretch the box: in a block 400 wide, left 10 and right 30 without margins
    // give 360.
    if (!in.known.width && left && right)
      in.known.width = cbox.clamp_width(cb_w - *left - *right - cbox.margin_horizontal());
    if (!in.known.height && top && bottom)
      in.known.height = cbox.clamp_height(cb_h - *top - *bottom - cbox.margin_vertical());
    // node_size could not see an axis that was just set from the insets, so the ratio is applied
    // again.
    if (cbox.aspect_ratio) {
      if (in.known.width && !in.known.height)
        in.known.height = cbox.clamp_height(*in.known.width / *cbox.aspect_ratio);
      else if (in.known.height && !in.known.width)
        in.known.width = cbox.clamp_width(*in.known.height * *cbox.aspect_ratio);
    }
    if (!in.known.width) {
      // An absent inset counts as zero. Margins are not subtracted here because fit_content_width
      // does that.
      const float space = cb_w - left.value_or(0) - right.value_or(0);
      in.known.width = cbox.clamp_width(fit_content_width(
          c, cbox, AvailableSpace::definite(space), cb, in.known.height));
      if (cbox.aspect_ratio && !in.known.height)
        in.known.height = cbox.clamp_height(*in.known.width / *cbox.aspect_ratio);
    }
    // The width is known by now, but the height may still be open and is then decided by compute.
    in.available = {AvailableSpace::definite(cb_w), AvailableSpace::definite(cb_h)};
    in.mode = RunMode::PerformLayout;
    const Output out = compute(c, in);
    const float w = out.size.width, h = out.size.height;

    // Auto margins centre the box when both insets and the size are fixed.
    float ml = cbox.margin.left, mr = cbox.margin.right;
    if (left && right && (cbox.margin_auto.left || cbox.margin_auto.right)) {
      // Auto sides are 0 in ml and mr, so this subtracts just the fixed margins. In a block 400
      // wide with insets of 0 and a box of 100, free is 300 and each auto side gets 150. When the
      // box is too wide, two auto margins become 0, while a single one takes the negative
      // remainder.
      const float free = cb_w - *left - *right - w - ml - mr;
      if (cbox.margin_auto.left && cbox.margin_auto.right) ml = mr = std::max(0.0f, free) / 2;
      else if (cbox.margin_auto.left) ml = free;
      else mr = free;
    }
    float mt = cbox.margin.top, mb = cbox.margin.bottom;
    if (top && bottom && (cbox.margin_auto.top || cbox.margin_auto.bottom)) {
      const float free = cb_h - *top - *bottom - h - mt - mb;
      if (cbox.margin_auto.top && cbox.margin_auto.bottom) mt = mb = std::max(0.0f, free) / 2;
      else if (cbox.margin_auto.top) mt = free;
      else mb = free;
    }
    // The callback is asked just when an axis has neither inset. It receives the size with margins
    // and its answer is used as the corner of that margin box, relative to the parent node, so the
    // origin is not added again below.
    const Point<float> fallback = (left || right) && (top || bottom)
                                      ? Point<float>{}
                                      : static_position(c, {w + ml + mr, h + mt + mb});
    float x, y;
    // Left decides when both insets are set. With cb_x 2, cb_w 196, right 10, no margin and a
    // width of 50, the box lands at x = 138.
    if (left) x = cb_x + *left + ml;
    else if (right) x = cb_x + cb_w - *right - mr - w;
    else x = fallback.x + ml;
    if (top) y = cb_y + *top + mt;
    else if (bottom) y = cb_y + cb_h - *bottom - mb - h;
    else y = fallback.y + mt;
    set_location(c, x, y);
  }
}

}  // namespace detail
}  // namespace layout

#pragma once
// StyleRefinement: the all-optional twin of Style, and the merge rules.
//
// Merge rule (Style::refine and StyleRefinement::refine, one implementation):
//   - edges, sizes, points and corners merge component by component;
//   - `text` merges property by property (TextStyleRefinement::refine);
//   - every other field is replaced whole when set (box shadows are replaced, never appended);
//   - an unset field never changes the target, so nothing can be cleared once set.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi/style/style.h"

namespace davi::style {

template <typename T>
struct PointRefinement {
  std::optional<T> x, y;
  bool is_some() const noexcept { return x || y; }
  friend bool operator==(const PointRefinement&, const PointRefinement&) = default;
};

template <typename T>
struct SizeRefinement {
  std::optional<T> width, height;
  bool is_some() const noexcept { return width || height; }
  friend bool operator==(const SizeRefinement&, const SizeRefinement&) = default;
};

template <typename T>
struct EdgesRefinement {
  std::optional<T> top, right, bottom, left;
  bool is_some() const noexcept { return top || right || bottom || left; }
  friend bool operator==(const EdgesRefinement&, const EdgesRefinement&) = default;
};

template <typename T>
struct CornersRefinement {
  std::optional<T> top_left, top_right, bottom_right, bottom_left;
  bool is_some() const noexcept { return top_left || top_right || bottom_right || bottom_left; }
  friend bool operator==(const CornersRefinement&, const CornersRefinement&) = default;
};

// Each component set in the source overwrites the target's; the target is either the plain
// record of a Style or the refinement record of another StyleRefinement.
template <typename Target, typename T>
void refine_four_values(Target& target, const EdgesRefinement<T>& source) {
  if (source.top) target.top = *source.top;
  if (source.right) target.right = *source.right;
  if (source.bottom) target.bottom = *source.bottom;
  if (source.left) target.left = *source.left;
}
template <typename Target, typename T>
void refine_four_values(Target& target, const CornersRefinement<T>& source) {
  if (source.top_left) target.top_left = *source.top_left;
  if (source.top_right) target.top_right = *source.top_right;
  if (source.bottom_right) target.bottom_right = *source.bottom_right;
  if (source.bottom_left) target.bottom_left = *source.bottom_left;
}
template <typename Target, typename T>
void refine_two_values(Target& target, const SizeRefinement<T>& source) {
  if (source.width) target.width = *source.width;
  if (source.height) target.height = *source.height;
}
template <typename Target, typename T>
void refine_two_values(Target& target, const PointRefinement<T>& source) {
  if (source.x) target.x = *source.x;
  if (source.y) target.y = *source.y;
}

struct StyleRefinement {
  std::optional<Display> display;
  std::optional<Visibility> visibility;
  PointRefinement<Overflow> overflow;
  std::optional<AbsoluteLength> scrollbar_width;
  std::optional<bool> allow_concurrent_scroll;
  std::optional<bool> restrict_scroll_to_axis;
  std::optional<Position> position;
  EdgesRefinement<Length> inset;
  SizeRefinement<Length> size;
  SizeRefinement<Length> min_size;
  SizeRefinement<Length> max_size;
  std::optional<float> aspect_ratio;
  EdgesRefinement<Length> margin;
  EdgesRefinement<DefiniteLength> padding;
  EdgesRefinement<AbsoluteLength> border_widths;
  std::optional<AbsoluteLength> outline_width;
  std::optional<AbsoluteLength> outline_offset;
  std::optional<AlignItems> align_items;
  std::optional<AlignItems> align_self;
  std::optional<AlignContent> align_content;
  std::optional<AlignContent> justify_content;
  SizeRefinement<DefiniteLength> gap;
  std::optional<FlexDirection> flex_direction;
  std::optional<FlexWrap> flex_wrap;
  std::optional<Length> flex_basis;
  std::optional<float> flex_grow;
  std::optional<float> flex_shrink;
  std::optional<Background> background;
  std::optional<Hsla> border_color;
  std::optional<BorderStyle> border_style;
  std::optional<Hsla> outline_color;
  CornersRefinement<AbsoluteLength> corner_radii;
  std::optional<std::vector<BoxShadow>> box_shadow;
  TextStyleRefinement text;
  std::optional<CursorStyle> mouse_cursor;
  std::optional<float> opacity;
  std::optional<Radians> rotation;
  std::optional<Size<float>> scale;
  std::optional<Point<Pixels>> translate;
  std::optional<Point<DefiniteLength>> transform_origin;  // replaced whole
  std::optional<GridTemplate> grid_cols;
  std::optional<GridTemplate> grid_rows;
  std::optional<GridLocation> grid_location;
  std::optional<float> corner_superellipse;
  std::optional<GlassType> glass_type;
  std::optional<Hsla> glass_tint;
  std::optional<LiquidGlassStyle> glass_liquid_style;
  std::optional<float> glass_background_zoom;

  // Lays `other` over this refinement (other's set fields win).
  void refine(const StyleRefinement& other);
  // Afterwards this holds `base` with this refinement's own set fields laid over it.
  void rebase_onto(StyleRefinement base);

  friend bool operator==(const StyleRefinement&, const StyleRefinement&) = default;
};

// A counted, shared refining callback: receives the refinement built so far, returns the next.
using StyleRefiner = std::shared_ptr<const std::function<StyleRefinement(StyleRefinement)>>;

// Absent list: absent. Otherwise the default refinement passed through the callbacks from the
// LAST to the FIRST, so the first entry of the list wins a conflict. Present even when empty.
std::optional<StyleRefinement> fold_style_refinements(
    const std::optional<std::vector<StyleRefiner>>& refiners);

// "StyleRefinement { display: Some(Flex), margin: EdgesRefinement { left: Some(4px), .. }, .. }"
void debug_fmt(std::string& out, const StyleRefinement& refinement);

template <typename T>
void debug_fmt(std::string& out, const PointRefinement<T>& r) {
  DebugStruct s(out, "PointRefinement");
  if (r.x) s.field("x", r.x);
  if (r.y) s.field("y", r.y);
  (r.x && r.y) ? s.finish() : s.finish_non_exhaustive();
}
template <typename T>
void debug_fmt(std::string& out, const SizeRefinement<T>& r) {
  DebugStruct s(out, "SizeRefinement");
  if (r.width) s.field("width", r.width);
  if (r.height) s.field("height", r.height);
  (r.width && r.height) ? s.finish() : s.finish_non_exhaustive();
}
template <typename T>
void debug_fmt(std::string& out, const EdgesRefinement<T>& r) {
  DebugStruct s(out, "EdgesRefinement");
  if (r.top) s.field("top", r.top);
  if (r.right) s.field("right", r.right);
  if (r.bottom) s.field("bottom", r.bottom);
  if (r.left) s.field("left", r.left);
  (r.top && r.right && r.bottom && r.left) ? s.finish() : s.finish_non_exhaustive();
}
template <typename T>
void debug_fmt(std::string& out, const CornersRefinement<T>& r) {
  DebugStruct s(out, "CornersRefinement");
  if (r.top_left) s.field("top_left", r.top_left);
  if (r.top_right) s.field("top_right", r.top_right);
  if (r.bottom_right) s.field("bottom_right", r.bottom_right);
  if (r.bottom_left) s.field("bottom_left", r.bottom_left);
  (r.top_left && r.top_right && r.bottom_right && r.bottom_left) ? s.finish()
                                                                 : s.finish_non_exhaustive();
}

}  // namespace davi::style

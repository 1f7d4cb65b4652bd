/*
 * Merges partial styles and prints them. One template carries the merge rule, and both Style and
 * StyleRefinement use it, so a field set in the source wins and an unset one leaves the target
 * alone. Folding chains a list of refiners by feeding each one the result of the one before. The
 * debug printer walks the same fields in the same order, so a new field has to be added to both
 * lists.
 */
#include "davi/style/refinement.h"

#include <utility>

namespace davi::style {

namespace {

// Copies the value only when the source has one. A refinement can therefore replace a field but
// can't clear it back to unset.
template <typename Target, typename Value>
void set_whole(Target& target, const std::optional<Value>& source) {
  if (source) target = *source;
}

// The merge rule, field by field in declaration order, onto a Style or a StyleRefinement.
template <typename Target>
void apply(Target& t, const StyleRefinement& s) {
  set_whole(t.display, s.display);
  set_whole(t.visibility, s.visibility);
  // Fields that are made of parts go to the refine_ helpers instead of set_whole, and the printer
  // below tests these same fields with is_some().
  refine_two_values(t.overflow, s.overflow);
  set_whole(t.scrollbar_width, s.scrollbar_width);
  set_whole(t.allow_concurrent_scroll, s.allow_concurrent_scroll);
  set_whole(t.restrict_scroll_to_axis, s.restrict_scroll_to_axis);
  set_whole(t.position, s.position);
  refine_four_values(t.inset, s.inset);
  refine_two_values(t.size, s.size);
  refine_two_values(t.min_size, s.min_size);
  refine_two_values(t.max_size, s.max_size);
  set_whole(t.aspect_ratio, s.aspect_ratio);
  refine_four_values(t.margin, s.margin);
  refine_four_values(t.padding, s.padding);
  refine_four_values(t.border_widths, s.border_widths);
  set_whole(t.outline_width, s.outline_width);
  set_whole(t.outline_offset, s.outline_offset);
  set_whole(t.align_items, s.align_items);
  set_whole(t.align_self, s.align_self);
  set_whole(t.align_content, s.align_content);
  set_whole(t.justify_content, s.justify_content);
  refine_two_values(t.gap, s.gap);
  set_whole(t.flex_direction, s.flex_direction);
  set_whole(t.flex_wrap, s.flex_wrap);
  set_whole(t.flex_basis, s.flex_basis);
  set_whole(t.flex_grow, s.flex_grow);
  set_whole(t.flex_shrink, s.flex_shrink);
  set_whole(t.background, s.background);
  set_whole(t.border_color, s.border_color);
  set_whole(t.border_style, s.border_style);
  set_whole(t.outline_color, s.outline_color);
  refine_four_values(t.corner_radii, s.corner_radii);
  set_whole(t.box_shadow, s.box_shadow);  // a fresh copy replaces the target's vector
  // Text is merged field by field through its own refine, so setting just a font size here keeps
  // the colour the target already had.
  t.text.refine(s.text);
  set_whole(t.mouse_cursor, s.mouse_cursor);
  set_whole(t.opacity, s.opacity);
  set_whole(t.rotation, s.rotation);
  set_whole(t.scale, s.scale);
  set_whole(t.translate, s.translate);
  set_whole(t.transform_origin, s.transform_origin);
  set_whole(t.grid_cols, s.grid_cols);
  set_whole(t.grid_rows, s.grid_rows);
  set_whole(t.grid_location, s.grid_location);
  set_whole(t.corner_superellipse, s.corner_superellipse);
  set_whole(t.glass_type, s.glass_type);
  set_whole(t.glass_tint, s.glass_tint);
  set_whole(t.glass_liquid_style, s.glass_liquid_style);
  set_whole(t.glass_background_zoom, s.glass_background_zoom);
}

}  // namespace

// Changes this style in place; fields that the refinement leaves unset keep their current values.
void Style::refine(const StyleRefinement& refinement) {
  apply(*this, refinement);
}

// The other refinement wins where both set a field. Use rebase_onto for the opposite priority.
void StyleRefinement::refine(const StyleRefinement& other) {
  apply(*this, other);
}

// Lays this refinement over base, so its own fields win and base fills the gaps. If this one sets
// opacity 0.5 and base sets opacity 1 and a display, the result has opacity 0.5 and base's
// display. The merge works on the by-value parameter, which then replaces this object.
void StyleRefinement::rebase_onto(StyleRefinement base) {
  apply(base, *this);
  *this = std::move(base);
}

// Runs the refiners from last to first, starting from an empty refinement. For a list a, b, c the
// result is a(b(c(empty))), so the first entry runs last and has the final say. No list gives
// nullopt, while an empty list gives a refinement with no fields set. Entries are dereferenced
// without a test, so each must hold a refiner.
std::optional<StyleRefinement> fold_style_refinements(
    const std::optional<std::vector<StyleRefiner>>& refiners) {
  if (!refiners) return std::nullopt;
  StyleRefinement folded;
  for (auto it = refiners->rbegin(); it != refiners->rend(); ++it)
    folded = (**it)(std::move(folded));
  return folded;
}

// Prints just the fields that are set. If one is skipped, the record is closed with
// finish_non_exhaustive instead of finish, so the text shows that it is partial.
void debug_fmt(std::string& out, const StyleRefinement& r) {
  DebugStruct record(out, "StyleRefinement");
  bool all_set = true;
  auto optional = [&](std::string_view name, const auto& value) {
    // Tests whether a value is present, not what it is, so an opacity of 0 is still printed.
    if (value) {
      record.field(name, value);
    } else {
      all_set = false;
    }
  };
  auto components = [&](std::string_view name, const auto& value) {
    // One set part is enough for the field to be printed and to count as set. A text refinement
    // with only a colour doesn't clear all_set.
    if (value.is_some()) {
      record.field(name, value);
    } else {
      all_set = false;
    }
  };
  optional("display", r.display);
  optional("visibility", r.visibility);
  components("overflow", r.overflow);
  optional("scrollbar_width", r.scrollbar_width);
  optional("allow_concurrent_scroll", r.allow_concurrent_scroll);
  optional("restrict_scroll_to_axis", r.restrict_scroll_to_axis);
  optional("position", r.position);
  components("inset", r.inset);
  components("size", r.size);
  components("min_size", r.min_size);
  components("max_size", r.max_size);
  optional("aspect_ratio", r.aspect_ratio);
  components("margin", r.margin);
  components("padding", r.padding);
  components("border_widths", r.border_widths);
  optional("outline_width", r.outline_width);
  optional("outline_offset", r.outline_offset);
  optional("align_items", r.align_items);
  optional("align_self", r.align_self);
  optional("align_content", r.align_content);
  optional("justify_content", r.justify_content);
  components("gap", r.gap);
  optional("flex_direction", r.flex_direction);
  optional("flex_wrap", r.flex_wrap);
  optional("flex_basis", r.flex_basis);
  optional("flex_grow", r.flex_grow);
  optional("flex_shrink", r.flex_shrink);
  optional("background", r.background);
  optional("border_color", r.border_color);
  optional("border_style", r.border_style);
  optional("outline_color", r.outline_color);
  components("corner_radii", r.corner_radii);
  optional("box_shadow", r.box_shadow);
  components("text", r.text);
  optional("mouse_cursor", r.mouse_cursor);
  optional("opacity", r.opacity);
  optional("rotation", r.rotation);
  optional("scale", r.scale);
  optional("translate", r.translate);
  optional("transform_origin", r.transform_origin);
  optional("grid_cols", r.grid_cols);
  optional("grid_rows", r.grid_rows);
  optional("grid_location", r.grid_location);
  optional("corner_superellipse", r.corner_superellipse);
  optional("glass_type", r.glass_type);
  optional("glass_tint", r.glass_tint);
  optional("glass_liquid_style", r.glass_liquid_style);
  optional("glass_background_zoom", r.glass_background_zoom);
  if (all_set) {
    record.finish();
  } else {
    record.finish_non_exhaustive();
  }
}

}  // namespace davi::style

/*
 * Gives a builder its chained style calls without holding any data itself. Each public call packs
 * its arguments into a small lambda and passes it to the private set(), directly or through
 * another builder; set() casts the object to Self, fetches its style through style() and runs the
 * lambda on it. Calls act in the order written, so when two of them write the same field the later
 * one wins, and fields that a call does not name keep their value.
 */
#pragma once
// Styled<Self>: chained style builders for any builder with `StyleRefinement& style()`.
//
//   div().flex().flex_col().gap(px(4)).p(px(8)).bg(color).rounded(px(4)).child(...)
//
// Each call sets fields of the base style and hands the builder on as an rvalue, so chains
// build one value in place. Bind a finished chain by value (`auto d = div()...;`), never by
// reference.

#include <utility>
#include <vector>

#include "davi/style/refinement.h"

namespace davi::components {

// Self must derive from Styled<Self>, since set() casts this object down to Self, and its style()
// must be accessible from here. The builders are rvalue-qualified: they can be called on a
// temporary or on std::move(x), not on a plain named variable.
template <typename Self>
class Styled {
 public:
  using AbsoluteLength = geometry::AbsoluteLength;
  using DefiniteLength = geometry::DefiniteLength;
  using Length = geometry::Length;

  // [Display and flex]
  Self&& block() && { return set([](auto& s) { s.display = style::Display::Block; }); }
  Self&& flex() && { return set([](auto& s) { s.display = style::Display::Flex; }); }
  Self&& grid() && { return set([](auto& s) { s.display = style::Display::Grid; }); }
  // display: none (takes no space); see invisible() for hiding in place.
  Self&& hidden() && { return set([](auto& s) { s.display = style::Display::None; }); }
  // Writes visibility, not display, so it combines with flex() or grid() in either order. hidden()
  // shares the display field with them, so there the last call decides.
  Self&& invisible() && { return set([](auto& s) { s.visibility = style::Visibility::Hidden; }); }
  // The direction calls leave display untouched: a flex column is flex().flex_col(), not
  // flex_col() alone.
  Self&& flex_row() && { return set([](auto& s) { s.flex_direction = style::FlexDirection::Row; }); }
  Self&& flex_col() && { return set([](auto& s) { s.flex_direction = style::FlexDirection::Column; }); }
  Self&& flex_wrap() && { return set([](auto& s) { s.flex_wrap = style::FlexWrap::Wrap; }); }
  Self&& flex_grow(float g = 1) && { return set([g](auto& s) { s.flex_grow = g; }); }
  Self&& flex_shrink(float f = 1) && { return set([f](auto& s) { s.flex_shrink = f; }); }
  Self&& flex_shrink_0() && { return set([](auto& s) { s.flex_shrink = 0.0f; }); }
  Self&& flex_basis(Length l) && { return set([l](auto& s) { s.flex_basis = l; }); }
  // grow 1, shrink 1, basis 0%.
  Self&& flex_1() && {
    return set([](auto& s) {
      s.flex_grow = 1.0f;
      s.flex_shrink = 1.0f;
      // With a basis of 0% the content size does not count in the split: under the usual flexbox
      // rules two such siblings in a 300 px row get 150 px each, if no gap, padding or minimum
      // size interferes. The geometry:: prefix is needed because the bare name relative would find
      // the position builder of this class.
      s.flex_basis = Length(geometry::relative(0.0f));
    });
  }
  Self&& flex_none() && {
    // The basis is left alone, so flex_1().flex_none() ends with grow 0, shrink 0 and a basis
    // still at 0%.
    return set([](auto& s) {
      s.flex_grow = 0.0f;
      s.flex_shrink = 0.0f;
    });
  }
  Self&& flex_col_center() && {
    // In a column the main axis is vertical, so align_items centres the children horizontally and
    // justify_content centres them vertically. A later flex_row() in the chain swaps these two
    // roles.
    return set([](auto& s) {
      s.display = style::Display::Flex;
      s.flex_direction = style::FlexDirection::Column;
      s.align_items = style::AlignItems::Center;
      s.justify_content = style::AlignContent::Center;
    });
  }
  Self&& items_start() && { return set([](auto& s) { s.align_items = style::AlignItems::FlexStart; }); }
  Self&& items_center() && { return set([](auto& s) { s.align_items = style::AlignItems::Center; }); }
  Self&& items_end() && { return set([](auto& s) { s.align_items = style::AlignItems::FlexEnd; }); }
  Self&& items_stretch() && { return set([](auto& s) { s.align_items = style::AlignItems::Stretch; }); }
  Self&& items_baseline() && { return set([](auto& s) { s.align_items = style::AlignItems::Baseline; }); }
  // The self_ calls place this element within its parent, while the items_ calls place its
  // children; both use the AlignItems values but write separate fields.
  Self&& self_start() && { return set([](auto& s) { s.align_self = style::AlignItems::FlexStart; }); }
  Self&& self_center() && { return set([](auto& s) { s.align_self = style::AlignItems::Center; }); }
  Self&& self_end() && { return set([](auto& s) { s.align_self = style::AlignItems::FlexEnd; }); }
  Self&& justify_start() && { return set([](auto& s) { s.justify_content = style::AlignContent::FlexStart; }); }
  Self&& justify_center() && { return set([](auto& s) { s.justify_content = style::AlignContent::Center; }); }
  Self&& justify_end() && { return set([](auto& s) { s.justify_content = style::AlignContent::FlexEnd; }); }
  Self&& justify_between() && { return set([](auto& s) { s.justify_content = style::AlignContent::SpaceBetween; }); }
  Self&& justify_around() && { return set([](auto& s) { s.justify_content = style::AlignContent::SpaceAround; }); }
  // Sets both axes, so the order with gap_x and gap_y matters: gap(px(8)).gap_x(px(4)) gives width
  // 4 and height 8, while the reverse order gives 8 for both.
  Self&& gap(DefiniteLength g) && {
    return set([g](auto& s) {
      s.gap.width = g;
      s.gap.height = g;
    });
  }
  Self&& gap_x(DefiniteLength g) && { return set([g](auto& s) { s.gap.width = g; }); }
  Self&& gap_y(DefiniteLength g) && { return set([g](auto& s) { s.gap.height = g; }); }

  // [Size]
  Self&& w(Length l) && { return set([l](auto& s) { s.size.width = l; }); }
  Self&& h(Length l) && { return set([l](auto& s) { s.size.height = l; }); }
  Self&& size(Length l) && {
    return set([l](auto& s) {
      s.size.width = l;
      s.size.height = l;
    });
  }
  // Inside an rvalue-qualified method *this is still an lvalue, so std::move is needed to call
  // w(), which accepts only rvalues. The fraction 1.0 stands for 100%.
  Self&& w_full() && { return std::move(*this).w(Length(geometry::relative(1.0f))); }
  Self&& h_full() && { return std::move(*this).h(Length(geometry::relative(1.0f))); }
  Self&& size_full() && { return std::move(*this).size(Length(geometry::relative(1.0f))); }
  Self&& min_w(Length l) && { return set([l](auto& s) { s.min_size.width = l; }); }
  Self&& min_h(Length l) && { return set([l](auto& s) { s.min_size.height = l; }); }
  Self&& max_w(Length l) && { return set([l](auto& s) { s.max_size.width = l; }); }
  Self&& max_h(Length l) && { return set([l](auto& s) { s.max_size.height = l; }); }

  // [Spacing]
  Self&& p(DefiniteLength l) && { return set([l](auto& s) { s.padding = {l, l, l, l}; }); }
  // Horizontal padding. Within this class the bare name px means this method, not the length
  // function written as px(4) in the example above.
  Self&& px(DefiniteLength l) && {
    return set([l](auto& s) {
      s.padding.left = l;
      s.padding.right = l;
    });
  }
  Self&& py(DefiniteLength l) && {
    return set([l](auto& s) {
      s.padding.top = l;
      s.padding.bottom = l;
    });
  }
  Self&& pt(DefiniteLength l) && { return set([l](auto& s) { s.padding.top = l; }); }
  Self&& pr(DefiniteLength l) && { return set([l](auto& s) { s.padding.right = l; }); }
  Self&& pb(DefiniteLength l) && { return set([l](auto& s) { s.padding.bottom = l; }); }
  Self&& pl(DefiniteLength l) && { return set([l](auto& s) { s.padding.left = l; }); }
  Self&& m(Length l) && { return set([l](auto& s) { s.margin = {l, l, l, l}; }); }
  Self&& mx(Length l) && {
    return set([l](auto& s) {
      s.margin.left = l;
      s.margin.right = l;
    });
  }
  Self&& my(Length l) && {
    return set([l](auto& s) {
      s.margin.top = l;
      s.margin.bottom = l;
    });
  }
  Self&& mt(Length l) && { return set([l](auto& s) { s.margin.top = l; }); }
  Self&& mr(Length l) && { return set([l](auto& s) { s.margin.right = l; }); }
  Self&& mb(Length l) && { return set([l](auto& s) { s.margin.bottom = l; }); }
  Self&& ml(Length l) && { return set([l](auto& s) { s.margin.left = l; }); }

  // [Position]
  Self&& relative() && { return set([](auto& s) { s.position = style::Position::Relative; }); }
  Self&& absolute() && { return set([](auto& s) { s.position = style::Position::Absolute; }); }
  // The edge calls write one inset each and do not change position, so an element meant to leave
  // the normal flow needs absolute() as well.
  Self&& top(Length l) && { return set([l](auto& s) { s.inset.top = l; }); }
  Self&& right(Length l) && { return set([l](auto& s) { s.inset.right = l; }); }
  Self&& bottom(Length l) && { return set([l](auto& s) { s.inset.bottom = l; }); }
  Self&& left(Length l) && { return set([l](auto& s) { s.inset.left = l; }); }
  // Overwrites all four edges, so a differing edge must come after it: inset(a).top(b) keeps b at
  // the top, top(b).inset(a) loses it.
  Self&& inset(Length l) && { return set([l](auto& s) { s.inset = {l, l, l, l}; }); }

  // [Overflow]
  Self&& overflow_hidden() && {
    return set([](auto& s) { s.overflow = {style::Overflow::Hidden, style::Overflow::Hidden}; });
  }
  // Changes the x axis only; the y axis keeps what an earlier call gave it, so
  // overflow_scroll().overflow_x_hidden() still scrolls vertically.
  Self&& overflow_x_hidden() && { return set([](auto& s) { s.overflow.x = style::Overflow::Hidden; }); }
  Self&& overflow_y_hidden() && { return set([](auto& s) { s.overflow.y = style::Overflow::Hidden; }); }
  Self&& overflow_scroll() && {
    return set([](auto& s) { s.overflow = {style::Overflow::Scroll, style::Overflow::Scroll}; });
  }
  Self&& overflow_x_scroll() && { return set([](auto& s) { s.overflow.x = style::Overflow::Scroll; }); }
  Self&& overflow_y_scroll() && { return set([](auto& s) { s.overflow.y = style::Overflow::Scroll; }); }

  // [Painting]
  Self&& bg(style::Background b) && { return set([&b](auto& s) { s.background = std::move(b); }); }
  // Sets widths only; colour and dash style have their own calls. border(px(2)).border_t(px(0))
  // leaves 2 px on the other three sides.
  Self&& border(AbsoluteLength w) && { return set([w](auto& s) { s.border_widths = {w, w, w, w}; }); }
  Self&& border_t(AbsoluteLength w) && { return set([w](auto& s) { s.border_widths.top = w; }); }
  Self&& border_r(AbsoluteLength w) && { return set([w](auto& s) { s.border_widths.right = w; }); }
  Self&& border_b(AbsoluteLength w) && { return set([w](auto& s) { s.border_widths.bottom = w; }); }
  Self&& border_l(AbsoluteLength w) && { return set([w](auto& s) { s.border_widths.left = w; }); }
  Self&& border_color(color::Hsla c) && { return set([c](auto& s) { s.border_color = c; }); }
  Self&& border_dashed() && { return set([](auto& s) { s.border_style = style::BorderStyle::Dashed; }); }
  Self&& rounded(AbsoluteLength r) && { return set([r](auto& s) { s.corner_radii = {r, r, r, r}; }); }
  Self&& shadow(std::vector<style::BoxShadow> shadows) && {
    // Captured by reference so the vector can be moved out: a by-value capture would be const in
    // this lambda and std::move would copy it. The reference stays valid because set() runs the
    // lambda before shadow() returns. The new list replaces the earlier one instead of adding to
    // it.
    return set([&shadows](auto& s) { s.box_shadow = std::move(shadows); });
  }
  Self&& opacity(float o) && { return set([o](auto& s) { s.opacity = o; }); }
  Self&& cursor(style::CursorStyle c) && { return set([c](auto& s) { s.mouse_cursor = c; }); }
  Self&& cursor_pointer() && { return std::move(*this).cursor(style::CursorStyle::PointingHand); }

  // [Text]
  Self&& text_color(color::Hsla c) && { return set([c](auto& s) { s.text.color = c; }); }
  Self&& text_size(AbsoluteLength size) && { return set([size](auto& s) { s.text.font_size = size; }); }
  Self&& line_height(DefiniteLength l) && { return set([l](auto& s) { s.text.line_height = l; }); }
  Self&& font_family(xstd::SharedString f) && {
    return set([&f](auto& s) { s.text.font_family = std::move(f); });
  }
  Self&& font_weight(text_system::FontWeight w) && { return set([w](auto& s) { s.text.font_weight = w; }); }
  Self&& whitespace_nowrap() && {
    // By the measure rules of the span element, text then wraps only under a line clamp.
    return set([](auto& s) { s.text.white_space = style::WhiteSpace::Nowrap; });
  }

 private:
  // Must run f before returning and must not store it, because bg, shadow and font_family pass
  // lambdas that refer to their own parameters.
  template <typename F>
  Self&& set(F&& f) {
    Self& self = static_cast<Self&>(*this);
    f(self.style());
    // Hands back a reference to the same object; no move constructor runs here. The builder is
    // moved only when the caller initialises a value from the result.
    return std::move(self);
  }
};

}  // namespace davi::components

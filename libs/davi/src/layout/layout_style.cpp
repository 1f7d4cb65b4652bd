#include "davi/layout/layout_engine.h"

namespace davi::xlayout {

template class BasicLayoutEngine<window::Window&, app::App&>;

namespace detail {
void dead_layout_id() {
  xstd::fatal("layout id is not a live node of the window's layout engine");
}
void engine_busy() {
  xstd::fatal("the layout engine is used from a measure callback of its own computation");
}
}  // namespace detail

namespace {

::layout::Dimension from(geometry::LayoutLength l) {
  switch (l.kind) {
    case geometry::LayoutLength::Kind::Length: return ::layout::Dimension::length(l.value);
    case geometry::LayoutLength::Kind::Percent: return ::layout::Dimension::percent(l.value);
    case geometry::LayoutLength::Kind::Auto: break;
  }
  return ::layout::Dimension::auto_();
}

template <typename T>
::layout::Edges<::layout::Dimension> edges(const geometry::Edges<T>& e, float r, float s) {
  return {to_layout(e.top, r, s), to_layout(e.right, r, s), to_layout(e.bottom, r, s),
          to_layout(e.left, r, s)};
}

template <typename T>
::layout::Size<::layout::Dimension> size(const geometry::Size<T>& z, float r, float s) {
  return {to_layout(z.width, r, s), to_layout(z.height, r, s)};
}

std::vector<::layout::TrackSize> tracks(const std::optional<style::GridTemplate>& t) {
  if (!t) return {};
  using B = ::layout::TrackBreadth;
  ::layout::TrackSize track;
  switch (t->min_size) {
    case style::GridMinSize::Zero: track = {B::length(0), B::fr(1)}; break;
    case style::GridMinSize::MinContent: track = {B::min_content(), B::fr(1)}; break;
    case style::GridMinSize::MaxContent: track = {B::length(0), B::max_content()}; break;
  }
  return std::vector<::layout::TrackSize>(t->repeat, track);
}

::layout::GridPlacement placement(const style::GridPlacement& p) {
  switch (p.kind) {
    case style::GridPlacement::Kind::Line: return ::layout::GridPlacement::line(p.line);
    case style::GridPlacement::Kind::Span:
      return ::layout::GridPlacement::span(
          static_cast<std::int16_t>(std::min<std::uint16_t>(p.span, INT16_MAX)));
    case style::GridPlacement::Kind::Auto: break;
  }
  return ::layout::GridPlacement::auto_();
}

// The framework keeps its own layout kinds (style.h) beside the engine's, same kinds in the same
// order, so the bridge converts by cast (checked by the static_asserts in to_layout_style). Why
// two sets: every style value has a text form, `debug_fmt`, found by argument lookup in the
// framework's namespaces; the engine is a component published on its own, without those text
// forms, and aliases of its enums would put their lookup in its namespace.
template <typename To, typename From>
std::optional<To> same_kind(const std::optional<From>& v) {
  return v ? std::optional<To>(static_cast<To>(*v)) : std::nullopt;
}

}  // namespace

::layout::Dimension to_layout(const geometry::Length& length, float rem_size, float scale_factor) {
  return from(length.to_layout(rem_size, scale_factor));
}
::layout::Dimension to_layout(const geometry::DefiniteLength& length, float rem_size,
                              float scale_factor) {
  return from(length.to_layout(rem_size, scale_factor));
}
float to_layout(const geometry::AbsoluteLength& length, float rem_size, float scale_factor) {
  return length.to_pixels(Pixels(rem_size)).value * scale_factor;
}

::layout::Style to_layout_style(const style::Style& st, Pixels rem_size, float scale_factor) {
  static_assert(int(style::AlignItems::Stretch) == int(::layout::AlignItems::Stretch));
  static_assert(int(style::AlignItems::Center) == int(::layout::AlignItems::Center));
  static_assert(int(style::AlignContent::Stretch) == int(::layout::AlignContent::Stretch));
  static_assert(int(style::AlignContent::SpaceEvenly) == int(::layout::AlignContent::SpaceEvenly));
  static_assert(int(style::Overflow::Clip) == int(::layout::Overflow::Clip));
  static_assert(int(style::AlignContent::SpaceAround) == int(::layout::AlignContent::SpaceAround));
  static_assert(int(style::FlexDirection::ColumnReverse) ==
                int(::layout::FlexDirection::ColumnReverse));
  static_assert(int(style::FlexWrap::WrapReverse) == int(::layout::FlexWrap::WrapReverse));
  static_assert(int(style::Overflow::Scroll) == int(::layout::Overflow::Scroll));
  static_assert(int(style::Display::None) == int(::layout::Display::None));
  const float r = rem_size.value, s = scale_factor;
  ::layout::Style out;
  out.display = static_cast<::layout::Display>(st.display);
  out.overflow = {static_cast<::layout::Overflow>(st.overflow.x),
                  static_cast<::layout::Overflow>(st.overflow.y)};
  out.scrollbar_width = to_layout(st.scrollbar_width, r, s);
  out.position = st.position == style::Position::Absolute ? ::layout::Position::Absolute
                                                          : ::layout::Position::Relative;
  out.inset = edges(st.inset, r, s);
  out.size = size(st.size, r, s);
  out.min_size = size(st.min_size, r, s);
  out.max_size = size(st.max_size, r, s);
  out.aspect_ratio = st.aspect_ratio;
  out.margin = edges(st.margin, r, s);
  out.padding = edges(st.padding, r, s);
  const auto border = [&](const geometry::AbsoluteLength& l) {
    return ::layout::Dimension::length(to_layout(l, r, s));
  };
  out.border = {border(st.border_widths.top), border(st.border_widths.right),
                border(st.border_widths.bottom), border(st.border_widths.left)};
  out.align_items = same_kind<::layout::AlignItems>(st.align_items);
  out.align_self = same_kind<::layout::AlignItems>(st.align_self);
  out.align_content = same_kind<::layout::AlignContent>(st.align_content);
  out.justify_content = same_kind<::layout::AlignContent>(st.justify_content);
  out.gap = size(st.gap, r, s);
  out.flex_direction = static_cast<::layout::FlexDirection>(st.flex_direction);
  out.flex_wrap = static_cast<::layout::FlexWrap>(st.flex_wrap);
  out.flex_basis = to_layout(st.flex_basis, r, s);
  out.flex_grow = st.flex_grow;
  out.flex_shrink = st.flex_shrink;
  out.grid_template_rows = tracks(st.grid_rows);
  out.grid_template_columns = tracks(st.grid_cols);
  if (st.grid_location) {
    out.grid_row = {placement(st.grid_location->row.start), placement(st.grid_location->row.end)};
    out.grid_column = {placement(st.grid_location->column.start),
                       placement(st.grid_location->column.end)};
  }
  return out;
}

}  // namespace davi::xlayout

// List entries: the marker text, the row and the column.
#include "headless/typography/list/list_item.h"

#include <algorithm>
#include <array>
#include <memory>

#include "davi/components/span/span.h"
#include "davi/window/window.h"

namespace headless::typography::list {

using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::window::UniqueElementId;
using davi::window::Window;

namespace {

// [Baseline] The marker sits on the first line of its entry's content, wherever that line's text
// lies: an inline formula taller than the text moves the text down, and a marker kept at the
// row's top stood above it. The content's first baseline is known once the content is prepainted
// (its text reports it to the layout then), but the row prepaints the marker first; so the
// marker's slot only lays the marker out and paints it, and the content, once prepainted,
// prepaints the marker, whose text moves down onto the content's baseline.
struct MarkerShare {
  std::optional<AnyElement> marker;
  std::optional<float> content_baseline;  // window y, when the content has text beside the marker
  bool beside = true;                     // a row: marker and content side by side
};

// The marker's shown text: a span set on the content's baseline (never moved up), recorded among
// the frame's painted texts as a plain text element is.
class MarkerText {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  MarkerText(xstd::SharedString text, std::shared_ptr<const MarkerShare> share)
      : text_(text), span_(std::move(text)), share_(std::move(share)) {}

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<UniqueElementId>&, Window& window, davi::app::App& app) {
    layout_ = span_.request_layout(window, app);
    return {layout_, {}};
  }
  std::monostate prepaint(const std::optional<UniqueElementId>&, Bounds<Pixels> bounds,
                          std::monostate&, Window& window, davi::app::App& app) {
    // A span prepainted again only takes the new bounds: it has no inline children to place.
    span_.prepaint(bounds, window, app);
    const std::optional<Pixels> own = window.layout_baseline(layout_);
    if (own && share_->content_baseline) {
      const float shift = *share_->content_baseline - (bounds.origin.y.value + own->value);
      if (shift > 0) {
        bounds.origin.y = Pixels(bounds.origin.y.value + shift);
        span_.prepaint(bounds, window, app);
      }
    }
    return {};
  }
  void paint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
             std::monostate&, Window& window, davi::app::App& app) {
    window.next_frame().rendered_texts[std::string(text_.view())].push_back(
        span_.layout()->borrow()->recorded_bounds());
    span_.paint(window, app);
  }

 private:
  xstd::SharedString text_;
  davi::components::span::Span span_;
  std::shared_ptr<const MarkerShare> share_;
  davi::xlayout::LayoutId layout_;
};

class MarkerSlot {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  explicit MarkerSlot(std::shared_ptr<MarkerShare> share) : share_(std::move(share)) {}

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<UniqueElementId>&, Window& window, davi::app::App& app) {
    return {share_->marker->request_layout(window, app), {}};
  }
  std::monostate prepaint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
                          Window&, davi::app::App&) {
    return {};  // the content prepaints the marker
  }
  void paint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
             std::monostate&, Window& window, davi::app::App& app) {
    share_->marker->paint(window, app);
  }

 private:
  std::shared_ptr<MarkerShare> share_;
};

class BaselineContent {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  BaselineContent(AnyElement content, std::shared_ptr<MarkerShare> share)
      : content_(std::move(content)), share_(std::move(share)) {}

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<UniqueElementId>&, Window& window, davi::app::App& app) {
    layout_ = content_.request_layout(window, app);
    return {layout_, {}};
  }
  std::monostate prepaint(const std::optional<UniqueElementId>&, Bounds<Pixels> bounds,
                          std::monostate&, Window& window, davi::app::App& app) {
    (void)content_.prepaint(window, app);
    if (share_->beside)
      if (const std::optional<Pixels> baseline = window.layout_baseline(layout_))
        share_->content_baseline = bounds.origin.y.value + baseline->value;
    (void)share_->marker->prepaint(window, app);
    return {};
  }
  void paint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
             std::monostate&, Window& window, davi::app::App& app) {
    content_.paint(window, app);
  }

 private:
  AnyElement content_;
  std::shared_ptr<MarkerShare> share_;
  davi::xlayout::LayoutId layout_;
};

}  // namespace

std::string list_marker(std::uint8_t marker_kind, std::uint64_t depth, std::uint64_t number) {
  if (marker_kind != kBulletMarker) return std::to_string(number) + ".";
  static constexpr std::array<const char*, 5> kBullets{"\u25AA", "\u2022", "\u25E6", "\u2023",
                                                       "\u2043"};
  return depth < kBullets.size() ? kBullets[depth] : kBullets[0];
}

AnyElement list_item::list_item::ListItem::render(davi::window::Window&, davi::app::App&) && {
  Div row = div().flex().flex_row().flex_grow(1);
  row.style().refine(style);
  using davi::geometry::rems;
  auto share = std::make_shared<MarkerShare>();
  MarkerText text(xstd::SharedString::copy_of(list_marker(marker_kind, depth, number)), share);
  share->beside = style.flex_direction.value_or(davi::style::FlexDirection::Row) ==
                  davi::style::FlexDirection::Row;
  Div marker = div().min_w(rems(1)).whitespace_nowrap();
  if (marker_kind == kBulletMarker) {
    marker.push_child(AnyElement::make(std::move(text)));
  } else {
    // A hidden copy of the list's widest number sizes the column, so that "23." keeps clear of
    // its text and every entry's text starts at one x; the number sits at the column's right.
    const std::uint64_t widest = std::max(number, widest_number.value_or(number));
    marker.style().flex_grow = 0.0f;
    marker.style().flex_shrink = 0.0f;
    marker.style().position = davi::style::Position::Relative;
    marker.push_child(davi::element::into_any_element(
        div()
            .invisible()
            .pr(rems(kNumberGap))
            .child(xstd::SharedString::copy_of(list_marker(marker_kind, depth, widest)))));
    Div shown = div().absolute().top(davi::geometry::px(0)).right(rems(kNumberGap));
    shown.push_child(AnyElement::make(std::move(text)));
    marker.push_child(davi::element::into_any_element(std::move(shown)));
  }
  Div content = div();
  for (AnyElement& child : children) content.push_child(std::move(child));
  children.clear();
  share->marker = davi::element::into_any_element(std::move(marker));
  row.push_child(AnyElement::make(MarkerSlot(share)));
  row.push_child(AnyElement::make(
      BaselineContent(davi::element::into_any_element(std::move(content)), share)));
  return davi::element::into_any_element(std::move(row));
}

Div list_container::ListContainer::render() && {
  Div column = div().flex().flex_col();
  column.style().align_items = davi::style::AlignItems::FlexStart;
  column.style().refine(style);
  for (std::size_t i = 0; i < children.size(); ++i) {
    ListItem item;
    item.children.push_back(std::move(children[i]));
    item.number = i + start.value_or(0);
    item.depth = depth;
    item.marker_kind = marker_kind;
    if (!children.empty()) item.widest_number = children.size() - 1 + start.value_or(0);
    column.push_child(davi::element::into_any_element(std::move(item)));
  }
  children.clear();
  return column;
}

}  // namespace headless::typography::list

#pragma once
// List: the element that shows a ListState. Its children are whatever entries the layout pass
// renders for the current anchor: entries in the viewport get elements that are prepainted and
// painted, entries in the overscan band above and below are only measured. Built anew every
// frame; everything that outlives the frame is in the ListState.
//
//   list(state, [](std::uint64_t ix, Window&, App&) { return into_any_element(row(ix)); })
//       .size_full()

#include <optional>
#include <utility>

#include "davi/components/list/list_state.h"
#include "davi/components/styled.h"
#include "davi/element/element.h"
#include "davi/style/style.h"

namespace davi::components::list {

// FromEntries: a measured leaf as wide as the widest entry and as tall as all of them.
// FromStyle: sized by the style alone.
enum class ListSizing : std::uint8_t { FromEntries = 0, FromStyle = 1 };

struct ListPrepaint {
  window::Hitbox hitbox;
  ListLayoutOutcome outcome;
};

class List : public Styled<List> {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = ListPrepaint;

  List(ListState state, RenderEntry render_entry)
      : state_(std::move(state)), render_entry_(std::move(render_entry)) {}

  style::StyleRefinement& style() { return style_; }
  List&& with_sizing(ListSizing sizing) && {
    sizing_ = sizing;
    return std::move(*this);
  }
  element::AnyElement into_any_element() && { return element::AnyElement::make(std::move(*this)); }

  std::optional<window::ElementId> id() const { return std::nullopt; }
  std::pair<xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<window::UniqueElementId>&, window::Window& window, app::App& app);
  ListPrepaint prepaint(const std::optional<window::UniqueElementId>&, Bounds<Pixels> bounds,
                        std::monostate&, window::Window& window, app::App& app);
  void paint(const std::optional<window::UniqueElementId>&, Bounds<Pixels> bounds,
             std::monostate&, ListPrepaint& prepaint, window::Window& window, app::App& app);

 private:
  style::StyleRefinement style_;
  ListState state_;
  RenderEntry render_entry_;
  ListSizing sizing_ = ListSizing::FromStyle;
};

inline List list(ListState state, RenderEntry render_entry) {
  return List(std::move(state), std::move(render_entry));
}

}  // namespace davi::components::list

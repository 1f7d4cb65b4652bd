#pragma once
// UniformList: a vertically scrolling list whose rows all have the height of one measured row.
// It builds one row to learn the row size, then only the rows in view. Scrolling, hitbox,
// background and offset clamping come from its Interactivity (overflow-y scroll); a
// UniformListScrollHandle lets its owner ask for an item to be scrolled into view and read the
// sizes of the last frame.
//
//   uniform_list("stories", count, [](std::size_t first, std::size_t end, Window&, App&) {...})
//       .size_full()
//       .track_scroll(handle)

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "davi/components/div.h"
#include "davi/components/scroll/scroll_handle.h"

namespace headless::components::uniform_list {

namespace app = davi::app;
namespace element = davi::element;
namespace geometry = davi::geometry;
namespace scene = davi::scene;
namespace scroll = davi::components::scroll;
namespace style = davi::style;
namespace window = davi::window;
namespace xlayout = davi::xlayout;
using davi::components::InteractiveBuilders;
using davi::components::Interactivity;
using davi::components::Styled;
using davi::components::StyleRefinement;
using davi::components::init_interactivity;

using geometry::Bounds;
using geometry::Pixels;
using geometry::Point;
using geometry::Size;

enum class ScrollStrategy : std::uint8_t { Top = 0, Center = 1, Bottom = 2, Nearest = 3 };
enum class ListSizing : std::uint8_t { FromItems = 0, FromStyle = 1 };
enum class HorizontalSizing : std::uint8_t { Constrained = 0, Unconstrained = 1 };

struct ScrollToItemRequest {
  std::size_t item_index = 0;
  std::size_t offset = 0;  // rows kept visible above the item
  ScrollStrategy strategy = ScrollStrategy::Top;
  std::uint8_t kind = 0;  // 0: only when the item is not fully visible; 1: always
};

struct ItemSizes {
  Size<Pixels> viewport;  // the padded size
  Size<Pixels> contents;
};

struct UniformListScrollState {
  std::optional<ScrollToItemRequest> deferred_scroll;
  std::optional<ItemSizes> last_item_size;
  bool y_flipped = false;
  scroll::ScrollHandle base_handle;
};

class UniformListScrollHandle {
 public:
  UniformListScrollHandle() : state_(std::make_shared<xstd::RefCell<UniformListScrollState>>()) {}
  // Consumed by the next prepaint.
  void scroll_to_item(std::size_t ix, ScrollStrategy strategy, std::size_t offset_rows = 0,
                      std::uint8_t kind = 0) const {
    state_->borrow_mut()->deferred_scroll = ScrollToItemRequest{ix, offset_rows, strategy, kind};
  }
  void set_y_flipped(bool flipped) const { state_->borrow_mut()->y_flipped = flipped; }
  std::optional<ItemSizes> last_item_size() const { return state_->borrow()->last_item_size; }
  scroll::ScrollHandle base_handle() const { return state_->borrow()->base_handle; }
  const std::shared_ptr<xstd::RefCell<UniformListScrollState>>& state() const { return state_; }

 private:
  std::shared_ptr<xstd::RefCell<UniformListScrollState>> state_;
};

// What is drawn over the rows, recomputed every frame.
class UniformListDecoration {
 public:
  virtual ~UniformListDecoration() = default;
  virtual element::AnyElement compute(std::size_t first, std::size_t end, Bounds<Pixels> bounds,
                                      Point<Pixels> scroll_offset, Pixels item_height,
                                      std::size_t item_count, window::Window& window,
                                      app::App& app) = 0;
};

// Rows [first, end) in order, one per index.
using RenderItems =
    std::function<std::vector<element::AnyElement>(std::size_t, std::size_t, window::Window&, app::App&)>;

struct UniformListPrepaint {
  std::optional<window::Hitbox> hitbox;
  std::vector<element::AnyElement> rows;
  std::vector<element::AnyElement> decorations;
};

class UniformList : public Styled<UniformList>, public InteractiveBuilders<UniformList> {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = UniformListPrepaint;

  UniformList(window::ElementId id, std::size_t item_count, RenderItems render_items);

  StyleRefinement& style() { return *interactivity_.base_style; }
  Interactivity& interactivity_mut() { return interactivity_; }
  UniformList&& with_sizing(ListSizing sizing) && { return sizing_ = sizing, std::move(*this); }
  UniformList&& with_horizontal_sizing(HorizontalSizing sizing) && {
    return horizontal_sizing_ = sizing, std::move(*this);
  }
  UniformList&& with_width_from_item(std::size_t ix) && {
    return item_to_measure_index_ = ix, std::move(*this);
  }
  UniformList&& with_decoration(std::shared_ptr<UniformListDecoration> d) && {
    decorations_.push_back(std::move(d));
    return std::move(*this);
  }
  // The list scrolls through the handle's base scroll handle from now on.
  UniformList&& track_scroll(UniformListScrollHandle handle) && {
    interactivity_.scroll_handle = handle.base_handle();
    scroll_handle_ = std::move(handle);
    return std::move(*this);
  }
  element::AnyElement into_any_element() && { return element::AnyElement::make(std::move(*this)); }

  std::optional<window::ElementId> id() const { return interactivity_.element_id; }
  std::pair<xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<window::UniqueElementId>& id, window::Window& window, app::App& app);
  UniformListPrepaint prepaint(const std::optional<window::UniqueElementId>& id, Bounds<Pixels> bounds,
                               std::monostate&, window::Window& window, app::App& app);
  void paint(const std::optional<window::UniqueElementId>& id, Bounds<Pixels> bounds, std::monostate&,
             UniformListPrepaint& prepaint, window::Window& window, app::App& app);

 private:
  Size<Pixels> measure_item(window::Window& window, app::App& app);

  Interactivity interactivity_ = init_interactivity();
  std::vector<std::shared_ptr<UniformListDecoration>> decorations_;
  RenderItems render_items_;
  std::size_t item_count_ = 0;
  std::size_t item_to_measure_index_ = 0;
  std::optional<UniformListScrollHandle> scroll_handle_;
  ListSizing sizing_ = ListSizing::FromStyle;
  HorizontalSizing horizontal_sizing_ = HorizontalSizing::Constrained;
};

inline UniformList uniform_list(window::ElementId id, std::size_t item_count, RenderItems render_items) {
  return UniformList(std::move(id), item_count, std::move(render_items));
}

}  // namespace headless::components::uniform_list

/*
 * Runs a container's layout, prepaint and paint, each through its interactivity, which calls back
 * to handle the children. The layout ids gathered in the first pass return in prepaint, where they
 * give the size of the content. Prepaint may also record a custom child order, and paint follows
 * it, so the passes must run in that sequence. The element's image cache is pushed anew in each
 * pass so that the children find it.
 */
#include "davi/components/div.h"

#include <limits>
#include <memory>

#include "davi/asset/image_source.h"

namespace davi::components {

namespace detail {
void stateful_element_taken() { xstd::fatal("default option value must be present"); }
}  // namespace detail

Div div() { return Div{}; }

namespace {
// The provider's cache, in force from construction to destruction.
class ImageCacheScope {
 public:
  ImageCacheScope(Div::ImageCacheProvider& provider, Window& window, App& app) : window_(window) {
    if (!provider) return;
    // A provider may return null; then nothing is pushed and the surrounding cache stays in force.
    if (std::shared_ptr<asset::ImageCache> cache = provider(window, app)) {
      window.push_image_cache(std::move(cache));
      pushed_ = true;
    }
  }
  ~ImageCacheScope() {
    // Pops only what this scope pushed, otherwise an outer element's cache would be removed.
    if (pushed_) window_.pop_image_cache();
  }
  // A copy would pop the same cache a second time.
  ImageCacheScope(const ImageCacheScope&) = delete;
  ImageCacheScope& operator=(const ImageCacheScope&) = delete;

 private:
  Window& window_;
  bool pushed_ = false;
};
}  // namespace

StatefulElement<Div> Div::id(ElementId id) && {
  // The id is copied into the interactivity before *this is moved, so the moved element carries it
  // too.
  interactivity.element_id = id;
  return StatefulElement<Div>(std::move(*this), std::move(id));
}

StatefulElement<Div> Div::id(const char* static_name) && {
  return std::move(*this).id(ElementId::name(xstd::SharedString::from_static(static_name)));
}

std::pair<xlayout::LayoutId, Div::RequestLayoutState> Div::request_layout(
    const std::optional<UniqueElementId>& id, Window& window, App& app) {
  ImageCacheScope cache(image_cache_provider, window, app);
  RequestLayoutState child_layouts;
  const xlayout::LayoutId layout = interactivity.request_layout(
      id, window, app, [&](const Style& style, Window& window, App& app) {
        window::PaintContext& cx = window.paint_context();
        const bool pushed_text = style.text.is_some();
        // Children inherit this text style, so it must be in place while they request their layout
        // and be popped before siblings of this element do.
        if (pushed_text) cx.push_text_style(style.text);
        child_layouts.reserve(children_.size());
        for (element::AnyElement& child : children_) child_layouts.push_back(child.request_layout(window, app));
        // The children come first because this node is built from their layout ids.
        const xlayout::LayoutId node = window.request_layout(style, child_layouts, app);
        if (pushed_text) cx.pop_text_style();
        return node;
      });
  return {layout, std::move(child_layouts)};
}

Div::PrepaintState Div::prepaint(const std::optional<UniqueElementId>& id, Bounds<Pixels> bounds,
                                 RequestLayoutState& child_layouts, Window& window, App& app) {
  ImageCacheScope cache(image_cache_provider, window, app);
  std::vector<Bounds<Pixels>> child_bounds;
  // With a scroll handle the listener is still called, but with an empty list.
  const bool collect = prepaint_listener && !interactivity.scroll_handle;
  if (collect) child_bounds.reserve(children_.size());
  // The offset in force is subtracted, so the handle receives the origin without the surrounding
  // scroll shift.
  if (interactivity.anchored_scroll_handle)
    *interactivity.anchored_scroll_handle->second->borrow_mut() = bounds.origin - window.element_offset();

  Size<Pixels> content_size = bounds.size;
  if (!child_layouts.empty()) {
    constexpr float kMax = std::numeric_limits<float>::max();
    Point<Pixels> min{Pixels(kMax), Pixels(kMax)};
    Point<Pixels> max{Pixels(0), Pixels(0)};
    for (xlayout::LayoutId layout : child_layouts) {
      const Bounds<Pixels> b = window.layout_bounds(layout);
      // Grows one box around all children: spans of 10 to 30 and 20 to 60 give a content width of
      // 50. Without children the element's own size is used.
      min = min.min(b.origin);
      max = max.max(b.bottom_right());
      if (collect) child_bounds.push_back(b);
    }
    content_size = {max.x - min.x, max.y - min.y};
  }

  return interactivity.prepaint(
      id, bounds, content_size, window, app,
      [&](const Style& style, Point<Pixels> offset, const std::optional<Hitbox>&, Window& window,
          App& app) {
        // Returns before the children and the listener, so neither is reached for a hidden
        // element.
        if (style.display == style::Display::None) return;
        const bool shifted = !(offset.x.value == 0.0f) || !(offset.y.value == 0.0f);
        // Offsets add up through nested elements, so the current one is included. It is popped
        // again before the listener runs.
        if (shifted) window.push_element_offset(window.element_offset() + offset);
        if (child_order) {
          // Starts a fresh list on each prepaint. Indexes out of range are skipped and not
          // recorded, so paint can index the children without a check.
          prepainted_order_.emplace();
          for (std::size_t index : child_order(window, app)) {
            if (index >= children_.size()) continue;
            (void)children_[index].prepaint(window, app);
            prepainted_order_->push_back(index);
          }
        } else {
          for (element::AnyElement& child : children_) (void)child.prepaint(window, app);
        }
        if (shifted) window.pop_element_offset();
        if (prepaint_listener) prepaint_listener(std::move(child_bounds), window, app);
      });
}

void Div::paint(const std::optional<UniqueElementId>& id, Bounds<Pixels> bounds,
                RequestLayoutState&, PrepaintState& hitbox, Window& window, App& app) {
  ImageCacheScope cache(image_cache_provider, window, app);
  interactivity.paint(id, bounds, hitbox, window, app, [&](const Style&, Window& window, App& app) {
    // An empty recorded order paints no child, whereas no order at all paints them as they were
    // added.
    if (prepainted_order_) {
      for (std::size_t index : *prepainted_order_) children_[index].paint(window, app);
    } else {
      for (element::AnyElement& child : children_) child.paint(window, app);
    }
  });
}

}  // namespace davi::components

#pragma once
// AnyView: a counted handle on an entity that renders itself into elements, the form in which
// the window's root view and every embedded view travel. With a cached style the view is a
// cache boundary: that style alone gives its layout node, and a later frame replays its
// previous output instead of rendering it again while nothing it read has changed.
//
// Made with view_of(entity) (element.h); its element operations live in element.cpp.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "davi/app/entity.h"
#include "davi/element/any_element.h"
#include "davi/style/refinement.h"

namespace davi::element {

class AnyView {
 public:
  using RenderFn = AnyElement (*)(const AnyView& view, window::Window& window, app::App& app);

  AnyView(app::AnyEntity entity, RenderFn render) : entity_(std::move(entity)), render_(render) {}

  const app::AnyEntity& entity() const { return entity_; }
  app::EntityId entity_id() const { return entity_.id(); }
  RenderFn render_fn() const { return render_; }
  const std::shared_ptr<const style::StyleRefinement>& cached_style() const { return cached_style_; }

  // The same view as a cache boundary laid out by `style` alone.
  AnyView cached(style::StyleRefinement style) const {
    AnyView copy = *this;
    copy.cached_style_ = std::make_shared<const style::StyleRefinement>(std::move(style));
    return copy;
  }

  friend bool operator==(const AnyView& a, const AnyView& b) { return a.entity_ == b.entity_; }

  // As an element (element.cpp): keyed by ElementId View(entity id). An uncached view renders
  // at request layout; a cached one renders at prepaint, or reuses its previous frame's ranges.
  using RequestLayoutState = std::optional<AnyElement>;
  using PrepaintState = std::optional<AnyElement>;
  std::optional<ElementId> id() const { return ElementId::view(entity_.id()); }
  std::pair<LayoutId, RequestLayoutState> request_layout(const std::optional<UniqueElementId>& id,
                                                         window::Window& window, app::App& app);
  PrepaintState prepaint(const std::optional<UniqueElementId>& id, Bounds<Pixels> bounds,
                         RequestLayoutState& rendered, window::Window& window, app::App& app);
  void paint(const std::optional<UniqueElementId>& id, Bounds<Pixels> bounds,
             RequestLayoutState& rendered, PrepaintState& element, window::Window& window,
             app::App& app);

 private:
  app::AnyEntity entity_;
  RenderFn render_;
  std::shared_ptr<const style::StyleRefinement> cached_style_;
};

// "AnyView { entity: AnyEntity { entity_id: EntityId(1v1) }, render: …, cached_style: … }".
std::string to_string(const AnyView& view);

}  // namespace davi::element

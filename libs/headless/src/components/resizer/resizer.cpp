// Resizer and Resizable: rendering, panel registration and the fit to the group's bounds.
#include "headless/components/resizer/resizer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "davi/components/bounded.h"
#include "davi/text_form.h"
#include "davi/window/element_state_entity.h"
#include "headless/components/resizer/resizable_handle.h"
#include "xlog/log.h"
#include "xstd/fatal.h"
#include "xstd/float.h"

namespace headless::components::resizer {

using davi::app::App;
using davi::app::Context;
using davi::app::Entity;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::px;
using davi::window::ElementId;
using davi::window::Window;

namespace {

[[noreturn]] void option_missing() { xstd::fatal("default option value must be present"); }

// The renderer kept under the child "renderer" of `id`.
template <typename R>
Entity<R> renderer_under(const ElementId& id, Window& window, App& app) {
  // The id sits on the window's stack just long enough to form the full id path. Without the pop,
  // elements built later would end up nested under "renderer".
  window.push_element_id(ElementId::named_child(id, xstd::SharedString::from_static("renderer")));
  const davi::window::UniqueElementId uid = window.unique_element_id();
  window.pop_element_id();
  return davi::window::element_state_entity<R>(window, uid, app, [](Context<R>&) { return R{}; });
}

// Replaces the whole interactivity of a fresh Div, so it has to come before the layout and style
// calls chained on the result; done later, it could overwrite what they set.
Div div_from(davi::components::Interactivity interactivity) {
  Div d;
  d.interactivity = std::move(interactivity);
  return d;
}

}  // namespace

// [Resizable]

namespace resizable {

namespace {
inline constexpr xlog::Target kLog{"headless::components::resizer::resizable::xrenderer"};
}  // namespace

// The default id is the given source location. Panels constructed at one spot in a loop therefore
// get equal ids, and as the group finds renderers by id, they need ids of their own to hold
// separate sizes.
resizable::Resizable::Resizable(std::source_location where) {
  settings_.interactivity.element_id = ElementId::code_location(where);
}

// Hands the settings to the renderer entity and returns that entity's view. In a group,
// ResizerRenderer::render has already set renderer_; otherwise it is found by element id, which
// must then be present.
AnyElement resizable::Resizable::render(Window& window, App& app) && {
  if (!renderer_) {
    const std::optional<ElementId>& id = settings_.interactivity.element_id;
    if (!id) option_missing();
    renderer_ = renderer_under<ResizableRenderer>(*id, window, app);
  }
  renderer_->update(app, [&](ResizableRenderer& r, Context<ResizableRenderer>&) { r.settings = std::move(settings_); });
  return AnyElement::make(davi::element::view_of(*renderer_));
}

AnyElement xrenderer::ResizableRenderer::render(Window&, Context<ResizableRenderer>&) {
  if (!settings) option_missing();
  // The sizes, limits and flags stay for the fit and the drag; the elements are used up here.
  ResizableSettings& s = *settings;
  // The default counts just until a size exists: with a default of 200 and a later fit to 260, the
  // next render keeps 260.
  if (!size) size = s.default_size;
  // A panel with neither a size nor a default is laid out at 0 here; fit_to_bounds runs later, in
  // prepaint, and gives it a share for a following render.
  const float used = size.value_or(0.0f);
  // Copied before the interactivity is moved out below, because the handle still needs the id at
  // the end.
  const ElementId panel_id = s.interactivity.element_id.value_or(ElementId::integer(index));
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("element_id={} size={}", to_string(panel_id), used);

  Div panel = div_from(std::exchange(s.interactivity, davi::components::init_interactivity())).w_full().h_full().relative();
  const davi::geometry::Length length{davi::geometry::DefiniteLength(px(used))};
  // A flexible panel uses the size as a flex basis and may grow or shrink from it. A fixed one
  // gets an equal minimum and maximum, so a size of 240 pins it to 240 along the group's axis.
  if (s.flexible) {
    (void)std::move(panel).flex_grow(1).flex_shrink(1).flex_basis(length);
  } else if (s.axis == Axis::Horizontal) {
    (void)std::move(panel).min_w(length).max_w(length);
  } else {
    (void)std::move(panel).min_h(length).max_h(length);
  }
  for (AnyElement& child : s.children) panel.push_child(std::move(child));
  // The settings outlive this render, so the moved-from elements are removed from them.
  s.children.clear();
  panel.push_child(AnyElement::make(xelement::ResizableHandle(
      ElementId::named_integer(xstd::SharedString::from_static("ResizableHandle"), index), panel_id,
      s.begin_resize, s.handle_builder, s.axis)));
  return davi::element::into_any_element(std::move(panel));
}

}  // namespace resizable

// [Resizer]

namespace resizer {

namespace {
inline constexpr xlog::Target kLog{"headless::components::resizer::resizer::xrenderer"};

using Panels = std::vector<Entity<ResizableRenderer>>;

// All panels in the order of the group's list (stable by index).
Panels panels_in_order(const ResizerRenderer& r, App& app) {
  Panels panels;
  for (const auto& [id, panel] : r.resizable_renderers) panels.push_back(panel);
  // The list holds panels in the order they were first seen, while index is their place in the
  // latest render. If B is later inserted between A and C, the list is A, C, B with indexes 0, 2,
  // 1, and the sort gives A, B, C.
  std::stable_sort(panels.begin(), panels.end(), [&](const auto& a, const auto& b) {
    return a.read(app).index < b.read(app).index;
  });
  return panels;
}

float size_sum(const Panels& panels, App& app) {
  float sum = 0;
  for (const auto& p : panels) sum += p.read(app).size.value_or(0.0f);
  return sum;
}

void write_size(const Entity<ResizableRenderer>& panel, float size, bool notify, App& app) {
  panel.update(app, [&](ResizableRenderer& r, Context<ResizableRenderer>& cx) {
    r.size = size;
    if (notify) cx.notify();
  });
}
}  // namespace

resizer::Resizer&& resizer::Resizer::child(Resizable panel) && {
  if (!settings_.resizables) option_missing();
  settings_.resizables->push_back(std::move(panel));
  return std::move(*this);
}

AnyElement resizer::Resizer::render(Window& window, App& app) && {
  if (!renderer_) {
    if (!settings_.interactivity || !settings_.interactivity->element_id) option_missing();
    renderer_ = renderer_under<ResizerRenderer>(*settings_.interactivity->element_id, window, app);
  }
  renderer_->update(app, [&](ResizerRenderer& r, Context<ResizerRenderer>&) { r.settings = std::move(settings_); });
  return AnyElement::make(davi::element::view_of(*renderer_));
}

// An unknown id and a known panel without a size both give nullopt.
std::optional<float> xrenderer::ResizerRenderer::size_of(
    const std::vector<std::pair<ElementId, Entity<ResizableRenderer>>>& renderers, const ElementId& id,
    const App& app) {
  for (const auto& [key, panel] : renderers)
    if (key == id) return panel.read(app).size;
  return std::nullopt;
}

std::optional<Entity<ResizableRenderer>> xrenderer::ResizerRenderer::panel(const ElementId& id) const {
  for (const auto& [key, panel] : resizable_renderers)
    if (key == id) return panel;
  return std::nullopt;
}

AnyElement xrenderer::ResizerRenderer::render(Window&, Context<ResizerRenderer>& cx) {
  ResizerSettings s = settings ? std::move(*settings) : ResizerSettings{};
  settings.reset();
  if (!s.resizables || !s.interactivity) option_missing();
  App& app = cx.app();
  const Entity<ResizerRenderer> self = *cx.weak_entity().upgrade();
  const Axis axis = s.axis;

  Div container = div_from(std::move(*s.interactivity)).flex().justify_start().w_full().h_full();
  container.style().flex_direction =
      axis == Axis::Horizontal ? davi::style::FlexDirection::Row : davi::style::FlexDirection::Column;
  // The refinements come after the flex, size and direction defaults and can override them.
  // relative() follows the refinements, so the absolutely placed element below keeps the container
  // as its reference.
  if (std::optional<davi::style::StyleRefinement> refined = davi::style::fold_style_refinements(s.style_refinements))
    container.style().refine(*refined);
  (void)std::move(container).relative();

  davi::components::bounded::Bounded fit = davi::components::bounded::bounded();
  fit.style.position = davi::style::Position::Absolute;
  fit.prepaint_callback = [self, axis](Bounds<Pixels> bounds, Window&, App& app) {
    fit_to_bounds(self, axis, bounds, app);
  };
  container.push_child(AnyElement::make(std::move(fit)));

  std::vector<Resizable>& panels = *s.resizables;
  const std::size_t n = panels.size();
  bool any_flexible = false;
  for (std::size_t i = 0; i < n; ++i) {
    ResizableSettings& p = panels[i].settings();
    if (!p.interactivity.element_id) p.interactivity.element_id = ElementId::integer(i);
    const ElementId& id = *p.interactivity.element_id;
    std::optional<Entity<ResizableRenderer>> renderer = panel(id);
    // A new id gets a renderer without a size; a known id keeps its renderer, which is how a size
    // carries over between renders.
    if (!renderer) {
      renderer = app.new_entity_value(ResizableRenderer{});
      resizable_renderers.emplace_back(id, *renderer);
    }
    renderer->update(app, [&](ResizableRenderer& r, Context<ResizableRenderer>&) { r.index = i; });
    if (p.flexible) any_flexible = true;
    // If no panel is flexible, the last one becomes so and takes up the slack. Three panels of 100
    // without limits in a group of 500 end at 100, 100 and 300.
    if (i + 1 == n && !any_flexible) p.flexible = true;
    // The callback ends up in the panel's settings, and the group holds the panel's renderer. A
    // strong handle here would close a cycle that keeps both alive, so it holds a weak one and
    // does nothing once the group is gone.
    p.begin_resize = std::make_shared<const std::function<void(const ElementId&, App&)>>(
        [weak = cx.weak_entity()](const ElementId& id, App& app) {
          if (auto group = weak.upgrade())
            group->update(app, [&](ResizerRenderer& r, Context<ResizerRenderer>&) { r.resizing_element_id = id; });
        });
    // Giving the panel its renderer makes Resizable::render skip its own lookup, so the group and
    // the panel work on one entity.
    panels[i].renderer() = *renderer;
    p.axis = axis;
  }
  for (Resizable& p : panels) container.push_child(davi::element::into_any_element(std::move(p)));

  container.push_child(AnyElement::make(
      xelement::ResizerElement(std::move(s.on_resize), std::move(s.on_resize_end), axis, self)));
  return davi::element::into_any_element(std::move(container));
}

// Called in prepaint, after layout, so the sizes written here take effect in a later render. They
// are pixels along the axis.
void xrenderer::fit_to_bounds(const Entity<ResizerRenderer>& renderer, Axis axis, Bounds<Pixels> bounds, App& app) {
  renderer.update(app, [&](ResizerRenderer& r, Context<ResizerRenderer>&) {
    r.bounds = bounds;
    const float w = axis == Axis::Horizontal ? bounds.size.width.value : bounds.size.height.value;
    if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("resizer_size={}", w);
    // A length of 0 would give unsized panels a share of 0, which then counts as a real size, and
    // would shrink the others; the stored sizes are left alone instead.
    if (w == 0) return;
    const Panels panels = panels_in_order(r, app);

    // Step 1: the unsized panels share what the sized ones leave.
    const float total = size_sum(panels, app);
    if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("resizable_size_sume={}", total);
    std::size_t unsized = 0;
    for (const auto& p : panels) unsized += p.read(app).size ? 0 : 1;
    if (unsized > 0) {
      // With 1000 to fill, 400 taken and two panels unsized, each gets 300. When the sized panels
      // already fill the group the share is 0, which still marks the panel as sized.
      const float share = xstd::total_order_compare(total, w) < 0 ? std::round((w - total) / static_cast<float>(unsized)) : 0.0f;
      for (const auto& p : panels)
        if (!p.read(app).size) write_size(p, share, false, app);
    }

    // Step 2: the slack goes to the flexible panels (all of them when none is).
    const float sum = size_sum(panels, app);
    if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("new_resizable_size_sum={}", sum);
    Panels candidates;
    for (const auto& p : panels) {
      const ResizableRenderer& v = p.read(app);
      if (v.settings && v.settings->flexible) candidates.push_back(p);
    }
    if (candidates.empty()) candidates = panels;
    const auto order = xstd::total_order_compare(sum, w);
    if (order < 0) {
      Panels expandable;
      for (const auto& p : candidates) {
        const ResizableRenderer& v = p.read(app);
        const std::optional<float> max = v.settings ? v.settings->max_size : std::nullopt;
        if (!max || xstd::total_order_compare(v.size.value_or(0.0f), *max) < 0) expandable.push_back(p);
      }
      if (xlog::level_enabled(xlog::Level::debug))
        kLog.debug("expanding_size={} expandable_count={}", w - sum, expandable.size());
      if (!expandable.empty()) {
        // With sizes adding up to 700 in 1000 and two expandable panels, the share is 150. The
        // emptiness check above keeps the divisor from being 0.
        const float share = (w - sum) / static_cast<float>(expandable.size());
        if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("resizable_expanding_size={}", share);
        for (const auto& p : expandable) {
          const float next = std::round(p.read(app).size.value_or(0.0f) + share);
          if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("new_resizable_size={}", next);
          write_size(p, next, true, app);
        }
      }
    } else if (order > 0) {
      Panels collapsible;
      for (const auto& p : candidates) {
        const ResizableRenderer& v = p.read(app);
        const std::optional<float> min = v.settings ? v.settings->min_size : std::nullopt;
        if (!min || xstd::total_order_compare(v.size.value_or(0.0f), *min) > 0) collapsible.push_back(p);
      }
      if (!collapsible.empty()) {
        // The difference is taken the other way round so that the share is positive: 1100 in 1000
        // over two panels is 50, subtracted from each below.
        const float share = (sum - w) / static_cast<float>(collapsible.size());
        if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("resizable_collapsing_size={}", share);
        for (const auto& p : collapsible) {
          const float next = std::round(p.read(app).size.value_or(0.0f) - share);
          if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("new_resizable_size={}", next);
          write_size(p, next, true, app);
        }
      }
    }
  });
}

}  // namespace resizer

namespace resizer {

// The Div is passed in and returned, so what the caller set on it stays, apart from the
// background, which becomes opaque black.
ResizerComponents ResizerComponents::defaults() {
  return ResizerComponents{std::make_shared<const std::function<Div(Div, Window&, App&)>>(
      [](Div line, Window&, App&) { return std::move(line).bg(davi::color::hsla(0, 0, 0, 1)); })};
}

}  // namespace resizer

}  // namespace headless::components::resizer

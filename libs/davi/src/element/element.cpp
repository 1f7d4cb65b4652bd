/*
 * Drives type-erased elements and views through request_layout, prepaint and paint, in that order,
 * each phase passing its state to the next. An uncached AnyView renders during layout; a cached
 * one lays out from its style alone and delays rendering to prepaint, where it may replay the
 * previous frame's range instead. ViewCacheState, kept in the window under the element's id, links
 * the frames: prepaint stores the key and range, and paint completes it. Scope objects keep the
 * window's view stack and refreshing flag balanced.
 */
#include "davi/element/element.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace davi::element {

namespace detail {
void phase_error(const char* message) { xstd::fatal(message); }

void view_type_mismatch() { xstd::fatal("called `Result::unwrap()` on an `Err` value"); }

// Tells whether a measurement made under one space is stale under another. The value counts just
// for Definite axes, so two axes of the same other kind are equal whatever their values hold.
bool available_space_changed(const Size<AvailableSpace>& a, const Size<AvailableSpace>& b) {
  auto axis_changed = [](const AvailableSpace& x, const AvailableSpace& y) {
    if (x.kind != y.kind) return true;
    if (x.kind != AvailableSpace::Kind::Definite) return false;
    return !(x.value.value == y.value.value);  // a NaN never equals
  };
  return axis_changed(a.width, b.width) || axis_changed(a.height, b.height);
}
}  // namespace detail

// [AnyElement]

LayoutId AnyElement::request_layout(Window& window, App& app) {
  return drawable_.get().request_layout(window, app);
}

// Returns a handle only if focus appeared during this prepaint: with a focus already set
// beforehand the result is empty, even if the focus moved. The earlier state must be read before
// the drawable runs.
std::optional<FocusHandle> AnyElement::prepaint(Window& window, App& app) {
  DrawableBase& drawable = drawable_.get();
  const bool had_focus = window.focused().has_value();
  drawable.prepaint(window, app);
  if (had_focus) return std::nullopt;
  const std::optional<FocusId> focused = window.focused();
  if (!focused) return std::nullopt;
  return FocusHandle::upgrade(*focused, app.focus_map());
}

void AnyElement::paint(Window& window, App& app) { drawable_.get().paint(window, app); }

Size<Pixels> AnyElement::measure(Size<AvailableSpace> available, Window& window, App& app) {
  return drawable_.get().measure(available, window, app);
}

std::optional<Pixels> AnyElement::baseline(Window& window) {
  return drawable_.get().baseline(window);
}

// The offset applies to whatever prepaint places, and is popped before returning so that siblings
// are not shifted.
std::optional<FocusHandle> AnyElement::prepaint_at(Point<Pixels> origin, Window& window, App& app) {
  window.push_element_offset(origin);
  auto focus = prepaint(window, app);
  window.pop_element_offset();
  return focus;
}

// A root has no parent to lay it out, so it is measured here first; prepaint relies on that
// layout.
std::optional<FocusHandle> AnyElement::prepaint_as_root(Point<Pixels> origin,
                                                        Size<AvailableSpace> available,
                                                        Window& window, App& app) {
  (void)measure(available, window, app);
  return prepaint_at(origin, window, app);
}

// [Empty]

std::pair<LayoutId, std::monostate> Empty::request_layout(const std::optional<UniqueElementId>&,
                                                          Window& window, App& app) {
  // Still takes a layout id, since the phases expect one, but Display::None makes it occupy no
  // space.
  style::Style style;
  style.display = style::Display::None;
  return {window.request_layout(std::move(style), {}, app), {}};
}

// [AnyView]

namespace {
[[noreturn]] void unwrap_none() { xstd::fatal("called `Option::unwrap()` on a `None` value"); }

// Restores the window's refreshing flag when a fresh render or paint ends.
struct RefreshingScope {
  // Nested cached views test is_refreshing before reusing their range, so setting it here makes
  // them render afresh inside a parent that does.
  explicit RefreshingScope(Window& w) : window(w), saved(w.is_refreshing()) {
    window.set_refreshing(true);
  }
  ~RefreshingScope() { window.set_refreshing(saved); }
  Window& window;
  bool saved;
};

// Keeps the view's id on top of the stack for the scope's life; the destructor pops it on early
// returns too.
struct RenderedViewScope {
  RenderedViewScope(Window& w, app::EntityId id) : window(w) {
    window.rendered_entity_stack().push_back(id);
  }
  ~RenderedViewScope() { window.rendered_entity_stack().pop_back(); }
  Window& window;
};
}  // namespace

std::pair<LayoutId, AnyView::RequestLayoutState> AnyView::request_layout(
    const std::optional<UniqueElementId>&, Window& window, App& app) {
  RenderedViewScope view(window, entity_id());
  // The content is not rendered yet, so its size cannot influence layout. The empty state tells
  // prepaint to decide between cache and render.
  if (cached_style_) {
    style::Style style;
    style.refine(*cached_style_);
    return {window.request_layout(std::move(style), {}, app), std::nullopt};
  }
  AnyElement element = render_(*this, window, app);
  LayoutId id = element.request_layout(window, app);
  return {id, std::move(element)};
}

AnyView::PrepaintState AnyView::prepaint(const std::optional<UniqueElementId>& id,
                                         Bounds<Pixels> bounds, RequestLayoutState& rendered,
                                         Window& window, App& app) {
  window.next_frame().dispatch_tree.set_view_id(entity_id());
  RenderedViewScope view(window, entity_id());
  if (rendered) {
    (void)rendered->prepaint(window, app);
    return std::move(rendered);
  }
  // The cache lives under the element id, so a cached view without one is fatal.
  if (!id) unwrap_none();
  return window.with_element_state<ViewCacheState>(
      *id, [&](std::optional<ViewCacheState> previous, Window& window) {
        const scene::ContentMask<Pixels> mask = window.content_mask();
        style::TextStyle text_style = window.text_style();
        // The cache key in order; the first difference ends the test.
        if (previous && previous->bounds == bounds && previous->content_mask == mask &&
            previous->text_style == text_style && !window.dirty_views().contains(entity_id()) &&
            !window.is_refreshing()) {
          // Taken before the replay, because the copied entries land at new positions in this
          // frame; the stored range must point there for the next frame to reuse.
          const window::PrepaintIndex start = window.prepaint_index();
          window.reuse_prepaint(previous->prepaint_range);
          // Nothing is rendered on this path, so the entities read last time are recorded again by
          // hand; otherwise an enclosing view would not learn of its dependence on them.
          auto& accessed = app.entities().accessed_entities();
          for (app::EntityId e : previous->accessed_entities) accessed.insert(e);
          previous->prepaint_range = {start, window.prepaint_index()};
          // The empty prepaint state makes paint replay its old range, which travels along in the
          // moved cache entry.
          return std::pair{PrepaintState(), std::move(*previous)};
        }
        previous.reset();
        RefreshingScope refreshing(window);
        const window::PrepaintIndex start = window.prepaint_index();
        app::AccessedEntities& accessed = app.entities().accessed_entities();
        // Marks where this view's reads begin, so that since() yields those made while rendering
        // and not earlier ones.
        const app::AccessedEntities::Mark mark(accessed);
        AnyElement element = render_(*this, window, app);
        (void)element.measure({AvailableSpace::definite(bounds.size.width),
                               AvailableSpace::definite(bounds.size.height)},
                              window, app);
        (void)element.prepaint_at(bounds.origin, window, app);
        ViewCacheState state;
        const auto read = accessed.since(mark.position());
        state.accessed_entities.assign(read.begin(), read.end());
        // unique drops only adjacent duplicates, so the sort must come first.
        std::sort(state.accessed_entities.begin(), state.accessed_entities.end());
        state.accessed_entities.erase(
            std::unique(state.accessed_entities.begin(), state.accessed_entities.end()),
            state.accessed_entities.end());
        state.bounds = bounds;
        state.content_mask = mask;
        state.text_style = std::move(text_style);
        // The paint range is left unset; paint fills it after drawing the element returned here.
        state.prepaint_range = {start, window.prepaint_index()};
        return std::pair{PrepaintState(std::move(element)), std::move(state)};
      });
}

void AnyView::paint(const std::optional<UniqueElementId>& id, Bounds<Pixels>, RequestLayoutState&,
                    PrepaintState& element, Window& window, App& app) {
  RenderedViewScope view(window, entity_id());
  if (!cached_style_) {
    if (!element) unwrap_none();
    element->paint(window, app);
    return;
  }
  if (!id) unwrap_none();
  window.with_element_state<ViewCacheState>(
      *id, [&](std::optional<ViewCacheState> state, Window& window) {
        // Prepaint stored this entry earlier in the frame, so its absence means the phases ran out
        // of order.
        if (!state) unwrap_none();
        const window::PaintIndex start = window.paint_index();
        if (element) {
          RefreshingScope refreshing(window);
          element->paint(window, app);
        } else {
          window.reuse_paint(state->paint_range);
        }
        // Recorded for both paths, so the next frame can replay either a fresh or an already
        // replayed paint.
        state->paint_range = {start, window.paint_index()};
        return std::pair{0, std::move(*state)};
      });
}

std::string to_string(const AnyView& view) {
  return "AnyView { entity: " + app::to_string(view.entity()) + ", cached: " +
         (view.cached_style() ? "true" : "false") + " }";
}

}  // namespace davi::element

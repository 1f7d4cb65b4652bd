#include "davi/window/window.h"

#include "davi/app/app.h"
#include "davi/app/system_window_tab.h"
#include "davi/platform/native_window.h"

namespace davi::window {

std::string to_string(WindowId id) {
  return "WindowId(" + std::to_string(id.index) + "v" + std::to_string(id.generation) + ")";
}

// [Invalidator]

WindowInvalidator::WindowInvalidator() : cell_(std::make_shared<xstd::RefCell<Inner>>()) {}

bool WindowInvalidator::is_dirty() const { return cell_->borrow()->dirty; }
void WindowInvalidator::set_dirty(bool dirty) { cell_->borrow_mut()->dirty = dirty; }
DrawPhase WindowInvalidator::phase() const { return cell_->borrow()->draw_phase; }
void WindowInvalidator::set_phase(DrawPhase phase) { cell_->borrow_mut()->draw_phase = phase; }

bool WindowInvalidator::invalidate_view(EntityId entity) {
  auto inner = cell_->borrow_mut();
  inner->dirty_views.insert(entity);
  if (inner->draw_phase != DrawPhase::None) return false;
  inner->dirty = true;
  return true;
}

std::unordered_set<EntityId> WindowInvalidator::take_dirty_views() {
  return std::exchange(cell_->borrow_mut()->dirty_views, {});
}

bool WindowInvalidator::has_dirty_view(EntityId entity) const {
  return cell_->borrow()->dirty_views.contains(entity);
}

// [Window]

Window::Window(WindowHandle handle, std::unique_ptr<platform::NativeWindow> native)
    : handle_(handle), native_(std::move(native)) {
  if (native_) {
    read_native_bounds();
    modifiers_ = native_->modifiers();
    capslock_ = native_->caps_lock();
    *active_ = native_->is_active();
    *hovered_ = native_->is_hovered();
  }
}

Window::~Window() = default;

void Window::read_native_bounds() {
  scale_factor_ = native_->scale_factor();
  viewport_size_ = native_->content_size();
  auto display = native_->display();
  display_id_ = display ? std::optional<std::uint32_t>(display->id()) : std::nullopt;
}

void Window::refresh() {
  if (invalidator_.phase() != DrawPhase::None) return;
  refreshing_ = true;
  invalidator_.set_dirty(true);
}

void Window::blur() {
  if (!focus_enabled_) return;
  focus_.reset();
  refresh();
}

EntityId Window::current_view() const {
  if (rendered_entity_stack_.empty()) xstd::fatal("called `Option::unwrap()` on a `None` value");
  return rendered_entity_stack_.back();
}

void Window::handle_hover_status_changed(bool hovered) {
  *hovered_ = hovered;
  refresh();
}

void Window::handle_active_status_changed(bool active, App& app) {
  *active_ = active;
  if (native_) {
    modifiers_ = native_->modifiers();
    capslock_ = native_->caps_lock();
  }
  activation_observers_.retain(app::NoKey{}, [&](ActivationObserver& f) { return f(*this, app); });
  bounds_changed(app);
  refresh();
  app.global_mut<app::SystemWindowTabController>().record_activation(handle_.id, app.now());
}

void Window::bounds_changed(App& app) {
  if (native_) read_native_bounds();
  refresh();
  bounds_observers_.retain(app::NoKey{}, [&](BoundsObserver& f) { return f(*this, app); });
}

app::Subscription Window::observe_activation(ActivationObserver observer) {
  auto inserted = activation_observers_.insert(app::NoKey{}, std::move(observer));
  inserted.activate();
  return std::move(inserted.subscription);
}

app::Subscription Window::observe_bounds(BoundsObserver observer) {
  auto inserted = bounds_observers_.insert(app::NoKey{}, std::move(observer));
  inserted.activate();
  return std::move(inserted.subscription);
}

void Window::draw(App& app) {
  invalidator_.set_dirty(false);
  std::unordered_set<EntityId> dirty_views = invalidator_.take_dirty_views();
  (void)dirty_views;  // every view renders afresh until views cache their output
  app.entities().accessed_entities().clear();
  invalidator_.set_phase(DrawPhase::Prepaint);
  if (root_draw_) root_draw_(*this, app);
  // Painting is done: this frame's nodes, measure callbacks and bounds go.
  layout_engine().clear();
  invalidator_.set_phase(DrawPhase::None);
  refreshing_ = false;
  // The built frame becomes the rendered one; states nobody accessed go with the old one.
  rendered_frame_ = std::move(next_frame_);
  next_frame_ = Frame{};
  std::unordered_set<EntityId> read = app.entities().accessed_entities();
  app.record_frame_entities(*this, frame_entities_, read);
  frame_entities_ = std::move(read);
  ++frames_drawn_;
}

// [Layout]

xlayout::LayoutEngine& Window::layout_engine() {
  if (!layout_engine_) [[unlikely]]
    xstd::fatal(
        "the window's layout engine is lent out for a computation: a measure callback must not "
        "request layouts, read layout bounds or compute layouts of its own window");
  return *layout_engine_;
}

std::vector<LayoutId>& Window::layout_id_buffer(App& app) { return app.layout_id_buffer(); }

LayoutId Window::request_gathered_layout(style::Style style,
                                         const std::vector<LayoutId>& children) {
  xlayout::LayoutEngine& engine = layout_engine();
  return engine.request_layout(xlayout::to_layout_style(style, rem_size(), scale_factor_),
                               children);
}

LayoutId Window::request_measured_layout(style::Style style,
                                         xlayout::LayoutEngine::MeasureFn measure) {
  xlayout::LayoutEngine& engine = layout_engine();
  return engine.store_measure_fn(xlayout::to_layout_style(style, rem_size(), scale_factor_),
                                 std::move(measure));
}

void Window::compute_layout(LayoutId id, geometry::Size<AvailableSpace> available, App& app) {
  xlayout::LayoutEngine engine = std::move(layout_engine());
  layout_engine_.reset();
  // Put back even when a measure callback unwinds.
  struct Return {
    std::optional<xlayout::LayoutEngine>& slot;
    xlayout::LayoutEngine& engine;
    ~Return() { slot.emplace(std::move(engine)); }
  } give_back{layout_engine_, engine};
  engine.compute_layout(id, available, scale_factor_, *this, app);
}

geometry::Bounds<geometry::Pixels> Window::layout_bounds(LayoutId id) {
  return layout_engine().layout_bounds(id, scale_factor_, element_offset());
}

}  // namespace davi::window

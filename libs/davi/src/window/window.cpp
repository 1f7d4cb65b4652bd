/*
 * Runs a window's frame cycle. Notifications collect dirty views in the invalidator and wake the
 * platform for a frame; draw then builds the next frame by prepainting and painting the element
 * tree, swaps it with the rendered frame and leaves it for present to show. Parts of the tree that
 * need no fresh render are carried over from the rendered frame by index ranges recorded while
 * they were built. Both frame records, the id and view stacks and the draw phase are shared state,
 * so the order of steps within a draw matters.
 */
#include "davi/window/window.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "davi/app/app.h"
#include "davi/app/system_window_tab.h"
#include "davi/element/element.h"
#include "davi/platform/native_window.h"
#include "davi/text_system/text_system.h"
#include "xlog/log.h"
#include "xstd/stack.h"

namespace davi::window {

namespace {
constexpr xlog::Target kAnimationLog{"davi::window::window::animation"};
}  // namespace

// Index 3 with generation 1 reads "WindowId(3v1)".
std::string to_string(WindowId id) {
  return "WindowId(" + std::to_string(id.index) + "v" + std::to_string(id.generation) + ")";
}

// [Invalidator]

WindowInvalidator::WindowInvalidator() : cell_(std::make_shared<xstd::RefCell<Inner>>()) {}

bool WindowInvalidator::is_dirty() const { return cell_->borrow()->dirty; }
void WindowInvalidator::set_dirty(bool dirty) {
  // The mutable borrow ends with this statement, so the waker below runs with the cell free. Only
  // a change from clean to dirty wakes; setting an already dirty window dirty again asks for
  // nothing.
  const bool was = std::exchange(cell_->borrow_mut()->dirty, dirty);
  if (dirty && !was) wake();
}
void WindowInvalidator::set_waker(xstd::UniqueFunction<void()> waker) {
  // Held by shared pointer so that wake can keep its own reference: a waker that gets replaced
  // while it runs is not destroyed under itself. An empty function is stored as null, which wake
  // skips.
  cell_->borrow_mut()->waker =
      waker ? std::make_shared<xstd::UniqueFunction<void()>>(std::move(waker)) : nullptr;
}
void WindowInvalidator::wake() const {
  // Called with the cell released: the waker may read the invalidator.
  std::shared_ptr<xstd::UniqueFunction<void()>> waker = cell_->borrow()->waker;
  if (waker) (*waker)();
}
DrawPhase WindowInvalidator::phase() const { return cell_->borrow()->draw_phase; }
void WindowInvalidator::set_phase(DrawPhase phase) { cell_->borrow_mut()->draw_phase = phase; }

// Records the view in every phase, but outside a draw it also marks the window dirty and returns
// true. During a draw it returns false without waking anyone, and the view stays in the set until
// the next take_dirty_views.
bool WindowInvalidator::invalidate_view(EntityId entity) {
  bool was = false;
  {
    // The block ends this borrow before wake borrows the cell again.
    auto inner = cell_->borrow_mut();
    inner->dirty_views.insert(entity);
    if (inner->draw_phase != DrawPhase::None) return false;
    was = std::exchange(inner->dirty, true);
  }
  if (!was) wake();
  return true;
}

void WindowInvalidator::take_dirty_views(xstd::FlatSet<EntityId>& into) {
  // Emptied first because the swap hands this set to the invalidator as its new, empty one. The
  // two sets trade places, so their storage can be reused from draw to draw.
  into.clear();
  std::swap(into, cell_->borrow_mut()->dirty_views);
}

bool WindowInvalidator::has_dirty_view(EntityId entity) const {
  return cell_->borrow()->dirty_views.contains(entity);
}

// [Window]

Window::Window(WindowHandle handle, std::unique_ptr<platform::NativeWindow> native)
    : handle_(handle), native_(std::move(native)) {
  // A window without a native counterpart keeps its default state and installs no waker; the other
  // methods check native_ for the same reason.
  if (native_) {
    read_native_bounds();
    modifiers_ = native_->modifiers();
    capslock_ = native_->caps_lock();
    *active_ = native_->is_active();
    *hovered_ = native_->is_hovered();
    appearance_ = native_->appearance();
    invalidator_.set_waker([this] { request_frame(); });
  }
}

// The waker captures this, and the cell holding it is shared and may outlive the window, so it has
// to be removed here.
Window::~Window() { invalidator_.set_waker(nullptr); }

void Window::request_frame() {
  if (native_ && !in_frame_callback_) native_->request_frame();
}

// Besides dirt, these keep frames coming: a drawn frame not yet presented, waiting callbacks,
// surface feeds that advance_surface_feeds has to poll, and boosted input while the window is
// active.
bool Window::wants_frame(scheduler::Instant now) const {
  return invalidator_.is_dirty() || needs_present_ || !next_frame_callbacks_.empty() ||
         !rendered_frame_.surface_feeds.empty() || (*active_ && input_rate_->is_boosted(now));
}

void Window::read_native_bounds() {
  scale_factor_ = native_->scale_factor();
  viewport_size_ = native_->content_size();
  auto display = native_->display();
  display_id_ = display ? std::optional<std::uint32_t>(display->id()) : std::nullopt;
}

void Window::refresh() {
  // A refresh during a draw is dropped. Otherwise refreshing_ stays set until the end of the next
  // draw.
  if (invalidator_.phase() != DrawPhase::None) return;
  refreshing_ = true;
  invalidator_.set_dirty(true);
}

// Only clears the focus. Listeners hear of it after the next draw, when notify_focus_change
// compares the focus paths of the two frames.
void Window::blur() {
  if (!focus_enabled_) return;
  focus_.reset();
  refresh();
}

// Needs a view on the stack and stops the program otherwise. This also binds defer_draw,
// feed_surface and request_animation_frame, which all ask for the current view.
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
  // The new state and modifiers are stored before the observers run, so an observer that reads the
  // window sees the current values.
  activation_observers_.retain(app::NoKey{}, [&](ActivationObserver& f) { return f(*this, app); });
  // Bounds observers therefore run on every activation change too, even if the size is the same.
  bounds_changed(app);
  refresh();
  app.global_mut<app::SystemWindowTabController>().record_activation(handle_.id, app.now());
}

void Window::bounds_changed(App& app) {
  if (native_) read_native_bounds();
  refresh();
  // Runs after the native values were read again, so observers see the new size and scale.
  bounds_observers_.retain(app::NoKey{}, [&](BoundsObserver& f) { return f(*this, app); });
}

app::Subscription Window::observe_activation(ActivationObserver observer) {
  auto inserted = activation_observers_.insert(app::NoKey{}, std::move(observer));
  inserted.activate();
  // The explicit move is needed: a member of a local object is not moved implicitly on return.
  return std::move(inserted.subscription);
}

app::Subscription Window::observe_bounds(BoundsObserver observer) {
  auto inserted = bounds_observers_.insert(app::NoKey{}, std::move(observer));
  inserted.activate();
  return std::move(inserted.subscription);
}

// Marks nothing dirty by itself, unlike bounds_changed.
void Window::appearance_changed(App& app) {
  if (native_) appearance_ = native_->appearance();
  appearance_observers_.retain(app::NoKey{}, [&](AppearanceObserver& f) { return f(*this, app); });
}

app::Subscription Window::observe_appearance(AppearanceObserver observer) {
  auto inserted = appearance_observers_.insert(app::NoKey{}, std::move(observer));
  inserted.activate();
  return std::move(inserted.subscription);
}

// [Element identity]

UniqueElementId Window::unique_element_id() {
  // Finds the id for the current element path, preferring the one interned last frame so that an
  // unchanged element does not need a new one built. The hash only narrows the search; the full
  // path decides.
  const std::size_t hash = UniqueElementId::hash_path(element_id_stack_);
  const auto same_path = [&](const InternedId& known) {
    return known.hash == hash && known.id.path() == element_id_stack_;
  };
  // The binary search relies on rotate_interned_ids having sorted last frame's ids by hash.
  auto last = std::lower_bound(last_frame_ids_.begin(), last_frame_ids_.end(), hash,
                               [](const InternedId& known, std::size_t h) { return known.hash < h; });
  // Different paths can share a hash. They lie side by side after the sort, so the loop steps over
  // each mismatch until the path fits or the hash changes.
  for (; last != last_frame_ids_.end() && last->hash == hash; ++last) {
    if (!same_path(*last)) continue;
    interned_ids_.push_back(*last);
    return last->id;
  }
  // An element built twice in one frame (measured, then laid out again) asks twice.
  if (!interned_ids_.empty() && same_path(interned_ids_.back())) return interned_ids_.back().id;
  interned_ids_.push_back({hash, UniqueElementId(element_id_stack_)});
  return interned_ids_.back().id;
}

// Makes this frame's ids the lookup table of the next. An id not asked for during a frame drops
// out: one used in frame 5 but not in frame 6 is no longer found in frame 7.
void Window::rotate_interned_ids() {
  std::sort(interned_ids_.begin(), interned_ids_.end(),
            [](const InternedId& a, const InternedId& b) { return a.hash < b.hash; });
  std::swap(interned_ids_, last_frame_ids_);
  interned_ids_.clear();
}

// [Draw]

void Window::mark_dirty_views() {
  // Turns notified views into the full set to render, using the tree of the frame on screen. A
  // notified view without a node in that tree adds nothing.
  invalidator_.take_dirty_views(notified_views_);
  const DispatchTree& tree = rendered_frame_.dispatch_tree;
  for (EntityId view : notified_views_) {
    auto node = tree.view_node(view);
    // Every view around a notified one renders afresh too; a walk stops where an earlier walk
    // has been.
    for (std::optional<std::size_t> at = node; at; at = tree.node(*at).parent) {
      const auto& id = tree.node(*at).view_id;
      // With views A > B > C and A > B > D, notifying C inserts C, B and A; notifying D inserts D
      // and stops at B. Stopping is right only because a view in the set already has its ancestors
      // there, which needs the set to be empty when a draw starts. Nodes without a view are passed
      // over.
      if (id && !dirty_views_.insert(*id)) break;
    }
  }
}

element::ArenaClearNeeded Window::draw(App& app) {
  element::Arena& arena = app.element_arena();
  element::ArenaScope scope(arena);
  mark_dirty_views();
  // Emptied so that the list read after the swap holds just what this draw accessed.
  app.entities().accessed_entities().clear();
  invalidator_.set_dirty(false);
  autoscroll_.reset();
  // The handler the last draw gave the platform goes back to the end of the rendered frame's
  // list, where it came from, so that a reused paint range carries it on. While the platform
  // has it lent out (this draw runs inside a text-input call) an empty entry keeps its place.
  if (native_) {
    if (std::unique_ptr<platform::TextInputHandler> handler = native_->take_input_handler())
      rendered_frame_.input_handlers.push_back(std::move(handler));
    else if (input_handler_given_)
      rendered_frame_.input_handlers.emplace_back();
  }
  input_handler_given_ = false;
  invalidator_.set_phase(DrawPhase::Prepaint);
  paint_.set_scale_factor(scale_factor_);
  paint_.set_viewport_size(viewport_size_);
  paint_.set_rem_size(rem_size());
  if (native_) mouse_position_ = native_->mouse_position();

  std::optional<element::AnyElement> root;
  if (root_view_) {
    root.emplace(element::AnyElement::make(*root_view_));
    (void)root->prepaint_as_root({}, {AvailableSpace::definite(viewport_size_.width),
                                      AvailableSpace::definite(viewport_size_.height)},
                                 *this, app);
    prepaint_deferred_draws(app);
  } else if (root_draw_) {
    // The callback does its work in this one call; root stays empty, so the paint step below skips
    // it.
    root_draw_(*this, app);
  } else {
    xstd::fatal("root view should not be empty");
  }
  std::optional<element::AnyElement> overlay = prepaint_overlay(app);
  // Must follow the last prepaint, when all hitboxes are registered, and precede painting, so that
  // paint code can already ask what lies under the mouse.
  mouse_hit_test_ = hit_test(next_frame_.hitboxes, mouse_position_);

  invalidator_.set_phase(DrawPhase::Paint);
  if (root) {
    root->paint(*this, app);
    paint_deferred_draws(app);
  }
  if (overlay) overlay->paint(*this, app);
  overlay.reset();
  root.reset();
  // The last handler registered (or carried over) serves the platform until the next draw; an
  // empty one is the handler the platform has lent out, which it puts back itself.
  if (!next_frame_.input_handlers.empty()) {
    std::unique_ptr<platform::TextInputHandler> handler = std::move(next_frame_.input_handlers.back());
    next_frame_.input_handlers.pop_back();
    if (native_ && handler) native_->set_input_handler(std::move(handler));
    input_handler_given_ = native_ != nullptr;
  }
  // Painting was the last user of this set, and mark_dirty_views counts on finding it empty next
  // time.
  dirty_views_.clear();
  next_frame_.window_active = *active_;
  // Painting is done: this frame's nodes, measure callbacks and bounds go.
  layout_engine().clear();
  if (text_system_) text_system_->line_layout_cache.finish_frame();  // lines unused this frame go
  // Has to run before the swap, while the states of the old frame are still in rendered_frame_.
  retain_element_states();
  rotate_interned_ids();
  next_frame_.scene.finish();

  invalidator_.set_phase(DrawPhase::Focus);
  // Copied before the swap, since afterwards rendered_frame_ is the new frame and the old one has
  // been cleared.
  const FocusPath previous_focus = rendered_frame_.focus_path();
  const bool previous_active = rendered_frame_.window_active;
  swap_frames();
  notify_focus_change(previous_focus, previous_active, app);
  std::span<const EntityId> read = app.entities().accessed_entities().distinct();
  // Receives the entities of the previous draw along with the new ones, so frame_entities_ may
  // only be overwritten afterwards.
  app.record_frame_entities(*this, frame_entities_, read);
  frame_entities_.assign(read.begin(), read.end());
  reset_cursor_style(app);

  refreshing_ = false;
  invalidator_.set_phase(DrawPhase::None);
  // The finished frame is not shown here; the flag keeps wants_frame true until present has run.
  needs_present_ = true;
  request_frame();
  ++frames_drawn_;
  return element::ArenaClearNeeded(arena);
}

// Reports a change of focus path or of window activity. An inactive window counts as having no
// focus in the event: if the window goes inactive with path P unchanged, listeners get P as the
// previous path and an empty current one. Focus-lost listeners look at the raw paths instead, so
// deactivation alone does not reach them.
void Window::notify_focus_change(const FocusPath& previous, bool previous_active, App& app) {
  const FocusPath current = rendered_frame_.focus_path();
  const bool current_active = rendered_frame_.window_active;
  if (previous == current && previous_active == current_active) return;
  if (!previous.empty() && current.empty())
    focus_lost_listeners_.retain(app::NoKey{}, [&](FocusLostListener& f) { return f(*this, app); });
  const FocusChangeEvent event{previous_active ? previous : FocusPath{},
                               current_active ? current : FocusPath{}};
  focus_listeners_.retain(app::NoKey{}, [&](FocusListener& f) { return f(event, *this, app); });
}

app::Subscription Window::on_focus_change(FocusListener listener) {
  auto inserted = focus_listeners_.insert(app::NoKey{}, std::move(listener));
  inserted.activate();
  return std::move(inserted.subscription);
}

app::Subscription Window::on_focus_lost(FocusLostListener listener) {
  auto inserted = focus_lost_listeners_.insert(app::NoKey{}, std::move(listener));
  inserted.activate();
  return std::move(inserted.subscription);
}

void Window::retain_element_states() {
  // States read only inside reused ranges are still in the rendered frame: bring them over.
  for (const ElementStateKey& key : next_frame_.accessed_element_states) {
    auto it = rendered_frame_.element_states.find(key);
    // Also covers a key listed twice: the first pass extracted its state, so the second finds
    // nothing.
    if (it == rendered_frame_.element_states.end()) continue;
    auto placed = next_frame_.element_states.insert(rendered_frame_.element_states.extract(it));
    // If both frames hold the key, the insert fails and hands the node back; the rendered frame's
    // value then replaces the one in the next frame.
    if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
  }
}

void Window::swap_frames() {
  // Contents move, addresses stay: the paint context keeps pointing at the next frame's scene.
  std::swap(rendered_frame_, next_frame_);
  // Drops whatever the old frame still held, including element states nobody accessed. Recorded
  // indices are list lengths, so the next draw must start from empty lists.
  next_frame_.clear();
}

void Window::present() {
  if (native_) native_->draw(rendered_frame_.scene);
  needs_present_ = false;
}

void Window::request_animation_frame() {
  const EntityId view = current_view();
  if (xlog::level_enabled(xlog::Level::debug)) kAnimationLog.debug("entity_id={}", app::to_string(view));
  // The view is captured by id now, because the callback runs later, when the entity stack may
  // hold something else or nothing.
  on_next_frame([view](Window&, App& app) { app.notify(view); });
}

// Registers on the frame being built, so a view has to feed its surface again each time it paints.
// The poll is shared because reuse_paint copies feeds between frames.
void Window::feed_surface(scene::TextureView shown, SurfaceFeedPoll poll) {
  next_frame_.surface_feeds.push_back(
      SurfaceFeed{current_view(), std::move(shown), std::make_shared<const SurfaceFeedPoll>(std::move(poll))});
}

// Polls the feeds of the frame on screen and swaps new pictures into its finished scene without a
// draw. Returns true if a feed has something to show, which also sets needs_present_.
bool Window::advance_surface_feeds(App& app) {
  bool shown = false;
  for (SurfaceFeed& feed : rendered_frame_.surface_feeds) {
    if (!feed.poll) continue;
    SurfaceFeedStep step = (*feed.poll)();
    if (step.kind == SurfaceFeedStep::Kind::Redraw) {
      // The next draw paints the view afresh, which registers what it feeds then.
      feed.poll.reset();
      app.notify(feed.view);
    } else if (step.kind == SurfaceFeedStep::Kind::Show) {
      // The same planes again hold a picture written over the last: presenting shows it.
      if (step.y_texture != feed.shown) {
        // The scene looks for the old planes, so feed.shown may change only after this call.
        rendered_frame_.scene.replace_surface_planes(feed.shown, step.y_texture, step.uv_texture);
        feed.shown = std::move(step.y_texture);
      }
      shown = true;
    }
  }
  if (shown) needs_present_ = true;
  return shown;
}

// [Frame ranges]

namespace {
// Ranges are half open: an end equal to the length is fine, and so is an empty range. Start 2 and
// end 5 on a length of 4 fails the second test.
void check_range(std::size_t start, std::size_t end, std::size_t len) {
  if (start > end)
    xstd::fatal("slice index starts at " + std::to_string(start) + " but ends at " +
                std::to_string(end));
  if (end > len)
    xstd::fatal("range end index " + std::to_string(end) + " out of range for slice of length " +
                std::to_string(len));
}

template <typename T>
void append_copies(std::vector<T>& to, const std::vector<T>& from, std::size_t start,
                   std::size_t end) {
  check_range(start, end, from.size());
  to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(start),
            from.begin() + static_cast<std::ptrdiff_t>(end));
}

// Entries that cannot be copied move; the rendered frame keeps empty entries in their place.
template <typename T>
void append_moved(std::vector<T>& to, std::vector<T>& from, std::size_t start, std::size_t end) {
  check_range(start, end, from.size());
  to.reserve(to.size() + (end - start));
  // Leaving an empty entry keeps the length of the source list, so other ranges recorded against
  // it still fit.
  for (std::size_t i = start; i < end; ++i) to.push_back(std::exchange(from[i], T{}));
}
}  // namespace

std::size_t Window::line_layout_index() const {
  return text_system_ ? text_system_->line_layout_cache.layout_index() : 0;
}

void Window::reuse_line_layouts(std::size_t start, std::size_t end) {
  if (text_system_ && start != end) text_system_->line_layout_cache.reuse_range(start, end);
}

// A snapshot of list lengths. One taken before and one after an element's prepaint enclose what it
// registered: hitbox counts of 4 and 6 mean entries 4 and 5. The values are positional and all
// counts, so a swapped pair would still compile.
PrepaintIndex Window::prepaint_index() const {
  return {next_frame_.hitboxes.size(),  next_frame_.deferred_draws.size(),
          next_frame_.dispatch_tree.len(), next_frame_.accessed_element_states.size(),
          next_frame_.tooltip_requests.size(), line_layout_index()};
}

PaintIndex Window::paint_index() const {
  return {next_frame_.scene.paint_operations().size(),
          next_frame_.accessed_element_states.size(),
          next_frame_.tab_stops.history().size(),
          next_frame_.mouse_listeners.size(),
          next_frame_.cursor_styles.size(),
          next_frame_.input_handlers.size(),
          line_layout_index(),
          next_frame_.surface_feeds.size()};
}

// Undoes a prepaint back to an earlier snapshot; lists already shorter are left alone. The hitbox
// id counter is not wound back, so ids of removed hitboxes are not handed out again.
void Window::truncate_prepaint(const PrepaintIndex& index) {
  FrameRecord& next = next_frame_;
  auto shrink = [](auto& list, std::size_t len) {
    if (len < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(len), list.end());
  };
  shrink(next.hitboxes, index.hitboxes);
  shrink(next.deferred_draws, index.deferred_draws);
  shrink(next.accessed_element_states, index.accessed_element_states);
  shrink(next.tooltip_requests, index.tooltip_requests);
  next.dispatch_tree.truncate(index.dispatch_nodes);
  if (text_system_) text_system_->line_layout_cache.truncate_layouts(index.line_layouts);
}

// Carries over what an element registered in its last prepaint instead of running it again. The
// range counts entries of the rendered frame; everything is appended to the next one. Accessed
// state keys come along so that retain_element_states keeps those states alive.
void Window::reuse_prepaint(const PrepaintRange& range) {
  FrameRecord& from = rendered_frame_;
  FrameRecord& to = next_frame_;
  append_copies(to.hitboxes, from.hitboxes, range.start.hitboxes, range.end.hitboxes);
  append_moved(to.tooltip_requests, from.tooltip_requests, range.start.tooltip_requests,
               range.end.tooltip_requests);
  append_copies(to.accessed_element_states, from.accessed_element_states,
                range.start.accessed_element_states, range.end.accessed_element_states);
  reuse_line_layouts(range.start.line_layouts, range.end.line_layouts);

  // Dispatch nodes: rebuilt in order with their nesting, under the active node.
  const std::size_t base = to.dispatch_tree.len();
  const std::size_t first = range.start.dispatch_nodes;
  const std::size_t last = std::min(range.end.dispatch_nodes, from.dispatch_tree.len());
  std::vector<std::size_t>& pushed = reuse_node_stack_;
  pushed.clear();
  bool focus_seen = false;
  for (std::size_t source = first; source < last; ++source) {
    const DispatchNode& node = from.dispatch_tree.node(source);
    // pushed holds the source indices of the nodes still open. If nodes 11 and 12 both have parent
    // 10, then at 12 the loop closes 11 and stops at 10. A node whose parent lies outside the
    // range closes them all and hangs under the node that was active on entry.
    while (!pushed.empty() && node.parent != pushed.back()) {
      pushed.pop_back();
      to.dispatch_tree.pop_node();
    }
    pushed.push_back(source);
    to.dispatch_tree.push_node();
    // What the element's paint registered last frame comes with the node.
    DispatchNode& copy = to.dispatch_tree.active();
    copy.key_listeners = node.key_listeners;
    copy.action_listeners = node.action_listeners;
    copy.modifiers_changed_listeners = node.modifiers_changed_listeners;
    if (node.context) to.dispatch_tree.set_key_context(*node.context);
    if (node.focus_id) {
      to.dispatch_tree.set_focus_id(*node.focus_id);
      if (focus_ == node.focus_id) focus_seen = true;
    }
    if (node.view_id) to.dispatch_tree.set_view_id(*node.view_id);
  }
  for (std::size_t i = 0; i < pushed.size(); ++i) to.dispatch_tree.pop_node();
  // The element's own code does not run, so a focused node inside the range has to be marked as
  // this frame's focus here.
  if (focus_seen) to.focus = focus_;

  check_range(range.start.deferred_draws, range.end.deferred_draws, from.deferred_draws.size());
  for (std::size_t i = range.start.deferred_draws; i < range.end.deferred_draws; ++i) {
    const DeferredDraw& d = from.deferred_draws[i];
    // Parent indices shift with the copied nodes: with first 10 and base 7, parent 12 becomes 9.
    // The element is left empty, which tells the deferred passes to reuse the two stored ranges,
    // both still counted in the rendered frame.
    to.deferred_draws.push_back(DeferredDraw{d.text_style_stack, d.content_mask, d.current_view,
                                             d.priority, d.parent_node - first + base,
                                             d.element_id_stack, std::nullopt, d.absolute_offset,
                                             d.prepaint_range, d.paint_range, d.rem_size});
  }
}

// The paint counterpart of reuse_prepaint. Key, action and modifier listeners are absent because
// they were copied with the dispatch nodes. Handlers and mouse listeners are moved, so a range can
// be taken over with its contents only once.
void Window::reuse_paint(const PaintRange& range) {
  FrameRecord& from = rendered_frame_;
  FrameRecord& to = next_frame_;
  append_copies(to.cursor_styles, from.cursor_styles, range.start.cursor_styles,
                range.end.cursor_styles);
  append_moved(to.input_handlers, from.input_handlers, range.start.input_handlers,
               range.end.input_handlers);
  append_moved(to.mouse_listeners, from.mouse_listeners, range.start.mouse_listeners,
               range.end.mouse_listeners);
  append_copies(to.accessed_element_states, from.accessed_element_states,
                range.start.accessed_element_states, range.end.accessed_element_states);
  append_copies(to.surface_feeds, from.surface_feeds, range.start.surface_feeds, range.end.surface_feeds);
  reuse_line_layouts(range.start.line_layouts, range.end.line_layouts);
  const auto& operations = from.scene.paint_operations();
  check_range(range.start.scene_operations, range.end.scene_operations, operations.size());
  to.scene.replay(std::span(operations).subspan(
      range.start.scene_operations, range.end.scene_operations - range.start.scene_operations));
  const auto& tab_operations = from.tab_stops.history();
  check_range(range.start.tab_stop_operations, range.end.tab_stop_operations, tab_operations.size());
  for (std::size_t i = range.start.tab_stop_operations; i < range.end.tab_stop_operations; ++i)
    to.tab_stops.replay(tab_operations[i]);
}

// [Deferred draws]

void Window::defer_draw(element::AnyElement child, std::uint64_t priority) {
  const auto parent = next_frame_.dispatch_tree.active_node();
  if (!parent) xstd::fatal("called `Option::unwrap()` on a `None` value");
  auto styles = paint_.text_style_stack();
  next_frame_.deferred_draws.push_back(DeferredDraw{
      {styles.begin(), styles.end()}, std::nullopt, current_view(), priority, *parent,
      element_id_stack_, std::move(child), element_offset(), {}, {}, rem_size()});
}

std::vector<std::size_t> Window::deferred_draw_order() const {
  std::vector<std::uint64_t> priorities;
  priorities.reserve(next_frame_.deferred_draws.size());
  for (const DeferredDraw& d : next_frame_.deferred_draws) priorities.push_back(d.priority);
  // The namespace is spelled out because this member function hides the free function of the same
  // name.
  return window::deferred_draw_order(priorities);
}

namespace {
void expect_empty_id_stack(const std::vector<ElementId>& stack) {
  if (!stack.empty())
    xstd::fatal("assertion `left == right` failed\n  left: " + std::to_string(stack.size()) +
                "\n right: 0");
}

// Deferred draws always have their context: the draw's view and (when it has one) its mask
// intersected with the window's.
struct DeferredScope {
  DeferredScope(Window& w, const DeferredDraw& draw) : window(w), masked(draw.content_mask) {
    window.rendered_entity_stack().push_back(draw.current_view);
    if (masked) window.push_content_mask(window.content_mask().intersect(*draw.content_mask));
  }
  // Undoes the pushes in reverse order, also when the element's code unwinds.
  ~DeferredScope() {
    if (masked) window.pop_content_mask();
    window.rendered_entity_stack().pop_back();
  }
  Window& window;
  bool masked;
};

// Deferral levels: the check comes before the emptiness test, so the tenth level stops the
// program whether or not it registered anything. Deferred children may therefore nest at most
// nine deep; deeper nesting is taken for a deferral that keeps deferring itself.
constexpr std::size_t kMaxDeferredDepth = 10;
}  // namespace

void Window::prepaint_deferred_draws(App& app) {
  expect_empty_id_stack(element_id_stack_);
  std::vector<DeferredDraw> done;
  for (std::size_t depth = 0;; ++depth) {
    if (depth == kMaxDeferredDepth) xstd::fatal("Exceeded maximum (10) deferred depth");
    if (next_frame_.deferred_draws.empty()) break;
    // Computed before the list is taken away, because it reads the priorities from next_frame_.
    const std::vector<std::size_t> order = deferred_draw_order();
    // Leaves an empty list behind, so children deferred while this level prepaints form the next
    // level and are handled by the next round.
    std::vector<DeferredDraw> level = std::exchange(next_frame_.deferred_draws, {});
    for (std::size_t index : order) {
      DeferredDraw& draw = level.at(index);
      element_id_stack_ = draw.element_id_stack;
      paint_.replace_text_style_stack(draw.text_style_stack);
      next_frame_.dispatch_tree.set_active_node(draw.parent_node);
      const PrepaintIndex start = prepaint_index();
      if (draw.element) {
        element::AnyElement element = std::move(*draw.element);
        {
          DeferredScope scope(*this, draw);
          push_rem_size(draw.rem_size);
          push_element_offset(draw.absolute_offset);
          (void)element.prepaint(*this, app);
          pop_element_offset();
          pop_rem_size();
        }
        draw.element = std::move(element);
      } else {
        // Uses the stored range while it still refers to the rendered frame; the line after the
        // branch replaces it with this frame's range.
        reuse_prepaint(draw.prepaint_range);
      }
      draw.prepaint_range = {start, prepaint_index()};
    }
    // Appended in registration order, not in the order of drawing, so indices recorded during the
    // root's prepaint still point at the same draws.
    for (DeferredDraw& draw : level) done.push_back(std::move(draw));
    element_id_stack_.clear();
    paint_.replace_text_style_stack({});
  }
  next_frame_.deferred_draws = std::move(done);
}

void Window::paint_deferred_draws(App& app) {
  expect_empty_id_stack(element_id_stack_);
  if (next_frame_.deferred_draws.empty()) return;
  const std::vector<std::size_t> order = deferred_draw_order();
  std::vector<DeferredDraw> draws = std::exchange(next_frame_.deferred_draws, {});
  for (std::size_t index : order) {
    DeferredDraw& draw = draws.at(index);
    element_id_stack_ = draw.element_id_stack;
    next_frame_.dispatch_tree.set_active_node(draw.parent_node);
    // Indices are taken around each draw, so its range covers just what it painted and can be
    // replayed next frame.
    const PaintIndex start = paint_index();
    if (draw.element) {
      element::AnyElement element = std::move(*draw.element);
      {
        DeferredScope scope(*this, draw);
        push_rem_size(draw.rem_size);
        element.paint(*this, app);
        pop_rem_size();
      }
      draw.element = std::move(element);
    } else {
      reuse_paint(draw.paint_range);
    }
    draw.paint_range = {start, paint_index()};
  }
  // Put back in its old order, as the next draw's reuse_prepaint looks these entries up by index.
  next_frame_.deferred_draws = std::move(draws);
  element_id_stack_.clear();
}

// [Hit test]

Hitbox Window::insert_hitbox(geometry::Bounds<geometry::Pixels> bounds, HitboxBehavior behavior) {
  // The transform stack works in device pixels, the hit test in logical ones.
  scene::TransformationMatrix transform = paint_.transformation();
  // Only the translation depends on the scale: at scale 2, (40, 10) becomes (20, 5). A scale of 0
  // is left out to avoid dividing by it.
  if (scale_factor_ != 0.0f && scale_factor_ != 1.0f) {
    transform.translation[0] /= scale_factor_;
    transform.translation[1] /= scale_factor_;
  }
  Hitbox hitbox{HitboxId{next_hitbox_id_++}, bounds, transform, content_mask(), behavior};
  next_frame_.hitboxes.push_back(hitbox);
  return hitbox;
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
  // Measure callbacks receive this window and could re-enter the engine in mid-computation, so it
  // is held in a local until the work is done.
  xlayout::LayoutEngine engine = std::move(layout_engine());
  // Needed because moving out of an optional's value leaves the optional engaged; layout_engine
  // only detects the loan once it is empty.
  layout_engine_.reset();
  // Put back even when a measure callback unwinds.
  struct Return {
    std::optional<xlayout::LayoutEngine>& slot;
    xlayout::LayoutEngine& engine;
    ~Return() { slot.emplace(std::move(engine)); }
  } give_back{layout_engine_, engine};
  // give_back is declared after engine and so is destroyed first, while engine can still be moved
  // from.
  xstd::maybe_grow_stack([&] { engine.compute_layout(id, available, scale_factor_, *this, app); });
}

// Valid only until the end of painting, when draw clears the engine.
geometry::Bounds<geometry::Pixels> Window::layout_bounds(LayoutId id) {
  return layout_engine().layout_bounds(id, scale_factor_, element_offset());
}

void Window::set_layout_baseline(LayoutId id, geometry::Pixels baseline) {
  layout_engine().set_baseline(id, baseline);
}

std::optional<geometry::Pixels> Window::layout_baseline(LayoutId id) {
  return layout_engine().first_baseline(id, scale_factor_);
}

}  // namespace davi::window

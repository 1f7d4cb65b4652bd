#pragma once
// Window: one open window of the App — its native window, invalidator, element state, element-id
// stack, focus, the views being rendered, and its per-window observers.
//
// [Invalidation] WindowInvalidator is the window's redraw flag, drawing phase and set of views
//   notified since the last draw. App::notify marks the windows whose last frame read an entity;
//   a notify while such a window draws only records the view. refresh() marks the whole window
//   (ignored while drawing) and makes the next draw render every view afresh.
// [Element state] with_element_state keys a state by (UniqueElementId, state type). A state
//   accessed while a frame is built lives in that frame; the draw makes the built frame the
//   rendered one, and the next frame takes each state back on its first access. States nobody
//   accessed during a frame are dropped at the following swap.
// [Draw] draw() renders the root view into elements (allocated in the App's element arena),
//   lays them out at the viewport size, prepaints them (hitboxes, dispatch nodes, deferred
//   draws), hit-tests the mouse, paints them into the next frame's scene, keeps the element
//   states that were used and swaps the frames. Cached views reuse ranges of the rendered
//   frame instead of running again (frame.h). A window without a root view draws through its
//   root-draw callback instead (core tests); with neither it stops the program with "root view
//   should not be empty". The layout engine is cleared
//   at the end of each draw, so layout ids live for one frame.
// [Layout] The window owns one layout engine, lent out for the length of a computation: measure
//   callbacks receive the window without it, and reaching it from there stops the program.
//
// Main thread only.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "davi/app/entity.h"
#include "davi/app/subscriber_set.h"
#include "davi/app/type_id.h"
#include "davi/element/arena.h"
#include "davi/element/view.h"
#include "davi/geometry.h"
#include "davi/layout/layout_engine.h"
#include "davi/platform/input.h"
#include "davi/platform/input_handler.h"
#include "davi/platform/keyboard.h"
#include "davi/platform/window_options.h"
#include "davi/window/dispatch_tree.h"
#include "davi/text_system/line_layout.h"
#include "davi/window/element_id.h"
#include "davi/window/focus.h"
#include "davi/window/frame.h"
#include "davi/window/input_rate.h"
#include "davi/window/paint_context.h"
#include "davi/window/prompt.h"
#include "davi/window/window_id.h"
#include "scheduler/task.h"
#include "xstd/cell.h"
#include "xstd/fatal.h"
#include "xstd/result.h"
#include "xstd/flat_set.h"
#include "xstd/type_name.h"
#include "xstd/unique_function.h"

namespace davi::platform {
class NativeWindow;
}

namespace davi::app {
class App;
}

namespace davi::text_system {
struct WindowTextSystem;
}

namespace davi::asset {
class ImageCache;
}

namespace davi::window {

using app::App;
using app::EntityId;
using xlayout::AvailableSpace;
using xlayout::LayoutId;

// Drawing phases of WindowInvalidator::phase(): 0 is "not drawing".
enum class DrawPhase : std::uint8_t { None = 0, Prepaint = 1, Paint = 2, Focus = 3 };

class WindowInvalidator {
 public:
  WindowInvalidator();

  bool is_dirty() const;
  void set_dirty(bool dirty);
  DrawPhase phase() const;
  void set_phase(DrawPhase phase);
  // Records a notified view; answers true when the window is not drawing and was marked dirty.
  bool invalidate_view(EntityId entity);
  // Moves the recorded views into `into` (emptied first); both keep their storage.
  void take_dirty_views(xstd::FlatSet<EntityId>& into);
  bool has_dirty_view(EntityId entity) const;
  // Called each time the flag turns from clean to dirty (the window asks for a frame); the
  // window clears it as it goes, as copies of the invalidator may outlive it.
  void set_waker(xstd::UniqueFunction<void()> waker);

  friend bool operator==(const WindowInvalidator& a, const WindowInvalidator& b) {
    return a.cell_ == b.cell_;
  }

 private:
  struct Inner {
    xstd::FlatSet<EntityId> dirty_views;
    DrawPhase draw_phase = DrawPhase::None;
    bool dirty = false;
    std::shared_ptr<xstd::UniqueFunction<void()>> waker;
  };
  void wake() const;
  std::shared_ptr<xstd::RefCell<Inner>> cell_;
};

// Focus paths root first, each empty for a frame without focus or of an inactive window.
struct FocusChangeEvent {
  FocusPath previous_focus_path;
  FocusPath current_focus_path;
};

class Window {
 public:
  using ActivationObserver = xstd::UniqueFunction<bool(Window&, App&)>;
  using BoundsObserver = xstd::UniqueFunction<bool(Window&, App&)>;
  using AppearanceObserver = xstd::UniqueFunction<bool(Window&, App&)>;
  using RootDraw = xstd::UniqueFunction<void(Window&, App&)>;
  using FrameCallback = xstd::UniqueFunction<void(Window&, App&)>;
  using FocusListener = xstd::UniqueFunction<bool(const FocusChangeEvent&, Window&, App&)>;
  using FocusLostListener = xstd::UniqueFunction<bool(Window&, App&)>;

  // A window over `native` (null for a window without an operating-system window). Reads the
  // native window's state once.
  Window(WindowHandle handle, std::unique_ptr<platform::NativeWindow> native);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowHandle handle() const { return handle_; }
  platform::NativeWindow* native_window() const { return native_.get(); }

  // [Invalidation]
  WindowInvalidator& invalidator() { return invalidator_; }
  // Redraw everything at the next opportunity; ignored while drawing.
  void refresh();
  bool is_refreshing() const { return refreshing_; }
  void mark_refreshing() { refreshing_ = true; }
  void set_refreshing(bool refreshing) { refreshing_ = refreshing; }
  // Clears the focus (when focus changes are enabled) and refreshes.
  void blur();
  std::optional<FocusId> focused() const { return focus_; }
  void set_focus(std::optional<FocusId> focus) { focus_ = focus; }
  bool focus_enabled() const { return focus_enabled_; }
  void set_focus_enabled(bool enabled) { focus_enabled_ = enabled; }
  // The view being rendered or painted now; stops the program when there is none.
  EntityId current_view() const;
  std::vector<EntityId>& rendered_entity_stack() { return rendered_entity_stack_; }

  // [Window events] Called by the native-window callbacks inside a window update.
  // Activation: the active flag, modifiers and caps lock, the activation observers, then
  // bounds_changed (bounds observers), a refresh, and last the tab controller's record.
  void handle_active_status_changed(bool active, App& app);
  void handle_hover_status_changed(bool hovered);
  // Re-reads scale, content size and display, refreshes, and runs the bounds observers.
  void bounds_changed(App& app);
  app::Subscription observe_activation(ActivationObserver observer);
  app::Subscription observe_bounds(BoundsObserver observer);
  // Re-reads the native window's appearance and runs the appearance observers; nothing is
  // refreshed, observers refresh what they need. Also run once as the window opens, before its
  // first frame.
  void appearance_changed(App& app);
  app::Subscription observe_appearance(AppearanceObserver observer);
  // [Focus notifications] At the end of each draw, when the focus path or the active flag changed
  // since the last frame: the focus-lost listeners when a focus path became empty, then the
  // focus listeners with both paths (a side whose frame was inactive shows an empty path). A
  // listener answering false is dropped.
  app::Subscription on_focus_change(FocusListener listener);
  app::Subscription on_focus_lost(FocusLostListener listener);
  platform::WindowAppearance appearance() const { return appearance_; }
  bool is_active() const { return *active_; }
  bool is_hovered() const { return *hovered_; }
  float scale_factor() const { return scale_factor_; }
  geometry::Size<geometry::Pixels> viewport_size() const { return viewport_size_; }
  std::optional<std::uint32_t> display_id() const { return display_id_; }
  platform::Modifiers modifiers() const { return modifiers_; }
  bool capslock() const { return capslock_; }
  // Inputs that dirtied the window; shared with the frame callback, which keeps presenting while
  // a burst lasts.
  const std::shared_ptr<InputRateTracker>& input_rate() const { return input_rate_; }

  // [Closing] Marks the window for removal by the next App::apply_window_changes.
  void remove_window() { closed_ = true; }
  bool is_closed() const { return closed_; }

  // [Element identity]
  void push_element_id(ElementId id) { element_id_stack_.push_back(std::move(id)); }
  void pop_element_id() { element_id_stack_.pop_back(); }
  const std::vector<ElementId>& element_id_stack() const { return element_id_stack_; }
  // The whole element-id stack as one shared path. A path made in this frame or the last one is
  // shared again rather than allocated anew.
  UniqueElementId unique_element_id();

  // [Element state]
  // f(std::optional<S> previous, Window&) -> std::pair<R, S>; answers R.
  template <typename S, typename F>
  auto with_element_state(const UniqueElementId& id, F&& f);
  // g(std::optional<std::optional<S>> previous, Window&) -> std::pair<R, std::optional<S>>;
  // without an id g receives nullopt and its state is dropped.
  template <typename S, typename F>
  auto with_optional_element_state(const std::optional<UniqueElementId>& id, F&& g);

  // [Draw]
  void set_root_view(element::AnyView view) { root_view_.emplace(std::move(view)); }
  const std::optional<element::AnyView>& root_view() const { return root_view_; }
  // Drawing without a root view (tests of the core); ignored while a root view is set.
  void set_root_draw(RootDraw draw) { root_draw_ = std::move(draw); }
  // One frame. Its caller clears the returned arena right after (see element/arena.h).
  element::ArenaClearNeeded draw(App& app);
  std::size_t frames_drawn() const { return frames_drawn_; }

  // [Image caches] The stack of caches in force for the image elements being processed: an
  // element's image-cache provider pushes one around each of its phases; an image element
  // without a cache of its own uses the last one.
  void push_image_cache(std::shared_ptr<asset::ImageCache> cache) {
    image_cache_stack_.push_back(std::move(cache));
  }
  void pop_image_cache() {
    if (!image_cache_stack_.empty()) image_cache_stack_.pop_back();
  }
  std::shared_ptr<asset::ImageCache> current_image_cache() const {
    return image_cache_stack_.empty() ? nullptr : image_cache_stack_.back();
  }

  // [Prompts] (see window/prompt.h)
  scheduler::OneshotReceiver<std::size_t> prompt(platform::PromptSeverity level,
                                                 std::string_view message,
                                                 std::optional<std::string_view> detail,
                                                 std::span<const platform::PromptAnswer> answers,
                                                 App& app);
  bool has_prompt() const { return prompt_.has_value(); }
  // The prompt's view; replaces (drops) the one shown.
  void set_prompt(element::AnyView view) { prompt_.emplace(std::move(view)); }
  void remove_prompt() { prompt_.reset(); }
  // Hands the rendered frame's scene to the native window.
  void present();
  bool needs_present() const { return needs_present_; }
  const FrameRecord& rendered_frame() const { return rendered_frame_; }
  FrameRecord& next_frame() { return next_frame_; }
  // Views notified since the last frame and every view containing one: not taken from the
  // view cache this frame.
  const xstd::FlatSet<EntityId>& dirty_views() const { return dirty_views_; }
  // Runs `callback` at the start of the next frame callback of the native window.
  void on_next_frame(FrameCallback callback) {
    next_frame_callbacks_.push_back(std::move(callback));
    request_frame();
  }
  std::vector<FrameCallback> take_next_frame_callbacks() { return std::exchange(next_frame_callbacks_, {}); }
  // Another frame for the view being rendered: it is notified at the next frame callback.
  void request_animation_frame();
  // [Surface feeds] While painting a surface of a playing video: the surface just inserted,
  // showing the luma plane `shown`, takes its next pictures from `poll` (SurfaceFeedStep) at
  // every frame callback, so a picture costs its surface's pixels rather than a draw of the
  // window, and reaches the screen while other views draw. While a feed is registered the window
  // keeps asking for frames; a Redraw answer notifies the view being rendered now.
  void feed_surface(scene::TextureView shown, SurfaceFeedPoll poll);
  // The frame callback's first step, before any draw: asks the rendered frame's feeds and puts
  // their new pictures into its scene. True when a feed showed a new picture (to be presented).
  bool advance_surface_feeds(App& app);
  // [Frame requests] The native window calls back for frames only while asked to (an idle window
  // sleeps). Something to draw or present asks at once, except inside the frame callback, which
  // settles at its end whether the window wants another: dirty, not yet presented, next-frame
  // callbacks waiting, a surface fed, or active during an input burst.
  void request_frame();
  void set_in_frame_callback(bool inside) { in_frame_callback_ = inside; }
  bool wants_frame(scheduler::Instant now) const;

  // [Paint] The painting state of the frame being drawn; every push is popped by its pusher.
  PaintContext& paint_context() {
    paint_.set_rem_size(rem_size());
    return paint_;
  }
  scene::ContentMask<geometry::Pixels> content_mask() const { return paint_.content_mask(); }
  void push_content_mask(const scene::ContentMask<geometry::Pixels>& mask) { paint_.push_content_mask(mask); }
  void pop_content_mask() { paint_.pop_content_mask(); }
  style::TextStyle text_style() const { return paint_.text_style(); }

  // [Frame ranges] Positions in the next frame, and carrying ranges of the rendered frame over.
  PrepaintIndex prepaint_index() const;
  PaintIndex paint_index() const;
  // Both carry the range's lines of the line cache over too (they are not shaped again).
  void reuse_prepaint(const PrepaintRange& range);
  void reuse_paint(const PaintRange& range);
  // Drops what the next frame recorded since `index`, the lines it took from the line cache
  // included: a list pass that must place its entries again undoes its first attempt.
  void truncate_prepaint(const PrepaintIndex& index);

  // [Autoscroll] One pending request (window coordinates) that the enclosing list brings into
  // view on its next layout, taking it.
  void request_autoscroll(Bounds<Pixels> bounds) { autoscroll_ = bounds; }
  std::optional<Bounds<Pixels>> take_autoscroll() { return std::exchange(autoscroll_, std::nullopt); }

  // [Deferred draws] From an element's prepaint: `child` is prepainted and painted after the
  // rest of the window, above it, in ascending priority.
  void defer_draw(element::AnyElement child, std::uint64_t priority);
  // Indices of the next frame's deferred draws by ascending priority, stable.
  std::vector<std::size_t> deferred_draw_order() const;

  // [Hit test]
  // Registers a hitbox of the element being prepainted, under the current mask and transform.
  Hitbox insert_hitbox(geometry::Bounds<geometry::Pixels> bounds, HitboxBehavior behavior);
  const MouseHitTest& mouse_hit_test() const { return mouse_hit_test_; }
  geometry::Point<geometry::Pixels> mouse_position() const { return mouse_position_; }
  void set_mouse_position(geometry::Point<geometry::Pixels> position) { mouse_position_ = position; }

  // [Layout]
  // The innermost rem-size override, else the base rem size.
  geometry::Pixels rem_size() const {
    return rem_size_overrides_.empty() ? base_rem_size_ : rem_size_overrides_.back();
  }
  geometry::Pixels base_rem_size() const { return base_rem_size_; }
  void set_base_rem_size(geometry::Pixels size) { base_rem_size_ = size; }
  void push_rem_size(geometry::Pixels size) { rem_size_overrides_.push_back(size); }
  void pop_rem_size() { rem_size_overrides_.pop_back(); }
  // The innermost element offset, else the origin; added to every layout bounds read.
  geometry::Point<geometry::Pixels> element_offset() const {
    return element_offsets_.empty() ? geometry::Point<geometry::Pixels>{} : element_offsets_.back();
  }
  void push_element_offset(geometry::Point<geometry::Pixels> offset) {
    element_offsets_.push_back(offset);
  }
  void pop_element_offset() { element_offsets_.pop_back(); }

  // A node for `style` at the current rem size and scale factor, over `children` (live nodes of
  // this frame without a parent), gathered in the application's reusable buffer.
  template <std::ranges::input_range R>
    requires std::convertible_to<std::ranges::range_reference_t<R>, LayoutId>
  LayoutId request_layout(style::Style style, R&& children, App& app);
  LayoutId request_layout(style::Style style, std::initializer_list<LayoutId> children, App& app) {
    return request_layout<const std::initializer_list<LayoutId>&>(std::move(style), children, app);
  }
  // A leaf whose content size `measure` gives during computations, in logical pixels.
  LayoutId request_measured_layout(style::Style style, xlayout::LayoutEngine::MeasureFn measure);
  // Lays out the subtree of `id`; the engine is lent out meanwhile and measure callbacks get this
  // window and `app`.
  void compute_layout(LayoutId id, geometry::Size<AvailableSpace> available, App& app);
  // The node's bounds in window coordinates: relative to its root, plus the element offset.
  geometry::Bounds<geometry::Pixels> layout_bounds(LayoutId id);
  // A node's baseline from its top: set by an element whose content has one (a formula), read
  // after a computation as the first baseline of the node's subtree (none when nothing set one).
  void set_layout_baseline(LayoutId id, geometry::Pixels baseline);
  std::optional<geometry::Pixels> layout_baseline(LayoutId id);
  // The engine itself; stops the program while it is lent out for a computation.
  xlayout::LayoutEngine& layout_engine();

  // [Pointer input] window_input.cpp. Dispatch of one platform event, the mouse listeners and
  // cursor requests of the frame being painted, and hover queries against the last hit test.
  platform::InputDispatchResult dispatch_event(platform::InputEvent event, App& app);
  // A listener of the next frame; it hears every mouse-family event while that frame is shown.
  void on_mouse_event(MouseListener listener) {
    next_frame_.mouse_listeners.push_back(std::move(listener));
  }
  // Whether the hitbox is captured or among the hovered prefix of the last hit test.
  bool is_hitbox_hovered(HitboxId id) const;
  bool accepts_scroll_x(HitboxId id) const;
  bool accepts_scroll_y(HitboxId id) const;
  void set_cursor_style(style::CursorStyle style, HitboxId hitbox);
  void set_window_cursor_style(style::CursorStyle style);
  // Sets the platform cursor from the rendered frame's requests (only while hovered).
  void reset_cursor_style(App& app);
  void push_tagged_hitbox(platform::WindowControlKind kind, const Hitbox& hitbox);
  // The first window-control area whose hitbox is anywhere in the last hit test.
  std::optional<platform::WindowControlKind> window_control_hit_test() const;
  void set_captured_hitbox(std::optional<HitboxId> id) { captured_hitbox_ = id; }
  TooltipId next_tooltip_id() { return TooltipId{next_tooltip_id_++}; }
  const std::optional<ShownTooltip>& shown_tooltip() const { return shown_tooltip_; }
  // The line height of the current text style at the current rem size.
  geometry::Pixels line_height() const;
  // [Text] (window_text.cpp) The window's line cache and the shared text system; windows of an
  // App without a platform have none, and asking stops the program.
  bool has_text_system() const { return text_system_ != nullptr; }
  text_system::WindowTextSystem& text_system() const;
  const std::shared_ptr<text_system::WindowTextSystem>& text_system_handle() const { return text_system_; }
  void set_text_system(std::shared_ptr<text_system::WindowTextSystem> text_system);
  // PlatformDefault asks the platform text system.
  void set_text_rendering_mode(text_system::TextRenderingMode mode) { text_rendering_mode_ = mode; }
  // One glyph as a monochrome (or subpixel) sprite at a logical origin on the glyph's baseline:
  // x on the quarter-pixel grid, y on whole pixels. Empty raster bounds paint nothing.
  xstd::Result<void> paint_glyph(geometry::Point<geometry::Pixels> origin, text_system::FontId font_id,
                                 text_system::GlyphId glyph_id, geometry::Pixels font_size, color::Hsla color);
  // One colour glyph as a polychrome sprite.
  xstd::Result<void> paint_emoji(geometry::Point<geometry::Pixels> origin, text_system::FontId font_id,
                                 text_system::GlyphId glyph_id, geometry::Pixels font_size);

  // [Tasks] f(AsyncWindowContext) -> future; defined in app.h.
  template <typename F>
  auto spawn(App& app, F&& f, std::source_location where = std::source_location::current());


  // [Keyboard, actions and focus] (window_keys.cpp)
  // Key events reach the listeners on the path from the root to the focused element's node of
  // the rendered frame (the root without focus); keystrokes are matched against the keymap
  // along that path first, sequences waiting up to kPendingInputTimeout for their next key.
  static constexpr std::chrono::seconds kPendingInputTimeout{1};
  using PendingInputObserver = xstd::UniqueFunction<bool(Window&, App&)>;

  // The keyboard path of one key-down, key-up or modifiers-changed event (the caller reset the
  // event flags and recorded modifiers first).
  void dispatch_keyboard_event(const KeyEvent& event, App& app);
  // Key listeners (capture, then bubble), modifiers-changed listeners and keystroke observers.
  void dispatch_key_event(const KeyEvent& event, const std::vector<KeyContext>& contexts, App& app);
  void dispatch_key_listeners(const KeyEvent& event, const DispatchPath& path, App& app);
  // Runs the action's listeners along the path to `node`: capture from the root, then bubble
  // from the node, where each listener handles it unless it calls propagate().
  void dispatch_action_on_node(DispatchNodeId node, const action::Action& action, App& app);
  // At the focused element's node (the root without focus).
  void dispatch_action(const action::Action& action, App& app);
  // Some node on the path to the focused element listens for the action's type.
  bool is_action_available(const action::Action& action) const;
  void replay_pending_input(std::vector<Replay> replays, App& app);
  // The time-out of a pending sequence: resolves it as far as it goes, then replays it.
  void flush_pending_input(App& app);
  // The focused element's node in the rendered frame, else the root (0).
  DispatchNodeId focused_node() const;

  // Event flags, reset at the start of every dispatch.
  void reset_event_flags() {
    propagate_event_ = true;
    default_prevented_ = false;
  }
  bool propagate_event() const { return propagate_event_; }
  void stop_propagation() { propagate_event_ = false; }
  void propagate() { propagate_event_ = true; }
  bool default_prevented() const { return default_prevented_; }
  void prevent_default() { default_prevented_ = true; }
  bool keyboard_focus_visible() const { return keyboard_focus_visible_; }
  void set_keyboard_focus_visible(bool visible) { keyboard_focus_visible_ = visible; }
  void set_modifiers(platform::Modifiers modifiers, bool capslock) {
    modifiers_ = modifiers;
    capslock_ = capslock;
  }

  // Moves keyboard focus (nothing when focus is disabled or already there): drops pending
  // keystrokes, tells the pending-input observers after the update, refreshes.
  void focus(FocusId id, App& app);
  void focus(const FocusHandle& handle, App& app) { focus(handle.id(), app); }
  // Pending keystrokes of a sequence, empty when none.
  std::vector<Keystroke> pending_keystrokes() const;
  bool has_pending_keystrokes() const { return pending_input_.has_value(); }
  void clear_pending_keystrokes() { pending_input_.reset(); }
  void pending_input_changed(App& app);
  app::Subscription observe_pending_input(PendingInputObserver observer);

  // While an element is built: registrations on the active node of the next frame's tree.
  void set_key_context(const KeyContext& context) { next_frame_.dispatch_tree.set_key_context(context); }
  // From prepaint: the element carrying `handle` is this node; it keeps the focus next frame.
  void set_focus_handle(const FocusHandle& handle);
  // From paint: while `handle` holds focus, `handler` takes the platform's text input for the
  // next frame (the last one registered wins). A frame that registers none leaves the platform
  // without a handler.
  void handle_input(const FocusHandle& handle, std::unique_ptr<platform::TextInputHandler> handler);
  void on_key_event(KeyListener listener) { next_frame_.dispatch_tree.on_key_event(std::move(listener)); }
  void on_modifiers_changed(ModifiersChangedListener listener) {
    next_frame_.dispatch_tree.on_modifiers_changed(std::move(listener));
  }
  void on_action(app::TypeId type, ActionListener listener) {
    next_frame_.dispatch_tree.on_action(type, std::move(listener));
  }
  // f(const A&, DispatchPhase, Window&, App&).
  template <typename A, typename F>
  void on_action(F&& f) {
    on_action(app::type_id<A>(),
              make_listener<void(const action::Action&, DispatchPhase, Window&, App&)>(
                  [f = std::forward<F>(f)](const action::Action& a, DispatchPhase phase,
                                           Window& window, App& app) mutable {
                    f(static_cast<const A&>(a), phase, window, app);
                  }));
  }
  // From paint: tab order of the next frame.
  void insert_tab_stop(const FocusHandle& handle) { next_frame_.tab_stops.insert(handle); }
  void begin_tab_group(std::int64_t tab_index) { next_frame_.tab_stops.begin_group(tab_index); }
  void end_tab_group() { next_frame_.tab_stops.end_group(); }
  // The handlers of focus_tab::Tab and focus_tab::ShiftTab: the next (previous) tab stop of the
  // rendered frame after the focused element, wrapping; the first (last) without one.
  void focus_next_tab_stop(App& app);
  void focus_prev_tab_stop(App& app);
  void set_keymap(std::shared_ptr<const keymap::KeymapCell> keymap);

 private:
  void read_native_bounds();
  void mark_dirty_views();
  void prepaint_deferred_draws(App& app);
  void paint_deferred_draws(App& app);
  void retain_element_states();
  void swap_frames();
  void notify_focus_change(const FocusPath& previous, bool previous_active, App& app);
  // The drag preview or the tooltip drawn above everything else; none without either.
  std::optional<element::AnyElement> prepaint_overlay(App& app);
  void dispatch_mouse_event(const AnyInputEvent& event, App& app);
  void dispatch_file_drop(platform::FileDropEvent event, App& app);
  void rotate_interned_ids();
  std::size_t line_layout_index() const;
  void reuse_line_layouts(std::size_t start, std::size_t end);
  static std::vector<LayoutId>& layout_id_buffer(App& app);
  LayoutId request_gathered_layout(style::Style style, const std::vector<LayoutId>& children);

  WindowHandle handle_;
  std::unique_ptr<platform::NativeWindow> native_;
  WindowInvalidator invalidator_;
  bool refreshing_ = false;
  bool closed_ = false;
  std::vector<EntityId> rendered_entity_stack_;
  std::optional<FocusId> focus_;
  // The last draw gave the native window an input handler (its slot is the platform's).
  bool input_handler_given_ = false;
  bool focus_enabled_ = true;
  std::shared_ptr<bool> active_ = std::make_shared<bool>(false);
  std::shared_ptr<bool> hovered_ = std::make_shared<bool>(false);
  // Made with the window; its boost starts out expired.
  std::shared_ptr<InputRateTracker> input_rate_ =
      std::make_shared<InputRateTracker>(scheduler::Instant{});
  platform::Modifiers modifiers_;
  bool capslock_ = false;
  float scale_factor_ = 1.0f;
  geometry::Size<geometry::Pixels> viewport_size_{};
  std::optional<std::uint32_t> display_id_;
  app::SubscriberSet<app::NoKey, ActivationObserver> activation_observers_;
  app::SubscriberSet<app::NoKey, BoundsObserver> bounds_observers_;
  platform::WindowAppearance appearance_ = platform::WindowAppearance::Light;
  app::SubscriberSet<app::NoKey, AppearanceObserver> appearance_observers_;
  app::SubscriberSet<app::NoKey, FocusListener> focus_listeners_;
  app::SubscriberSet<app::NoKey, FocusLostListener> focus_lost_listeners_;
  std::vector<ElementId> element_id_stack_;
  FrameRecord rendered_frame_;
  FrameRecord next_frame_;
  PaintContext paint_{next_frame_.scene, {}, 1.0f, geometry::Pixels(16)};
  std::optional<element::AnyView> root_view_;
  std::optional<element::AnyView> prompt_;
  std::vector<std::shared_ptr<asset::ImageCache>> image_cache_stack_;
  RootDraw root_draw_;
  xstd::FlatSet<EntityId> dirty_views_;
  geometry::Point<geometry::Pixels> mouse_position_{};
  MouseHitTest mouse_hit_test_;
  std::uint64_t next_hitbox_id_ = 0;
  bool needs_present_ = false;
  bool in_frame_callback_ = false;
  std::vector<FrameCallback> next_frame_callbacks_;
  std::vector<EntityId> frame_entities_;  // what the last drawn frame read, sorted
  std::size_t frames_drawn_ = 0;
  std::optional<xlayout::LayoutEngine> layout_engine_{std::in_place};  // absent while computing
  geometry::Pixels base_rem_size_{16};
  std::vector<geometry::Pixels> rem_size_overrides_;
  std::vector<geometry::Point<geometry::Pixels>> element_offsets_;

  // [Keyboard, actions and focus]
  struct PendingInput {
    std::vector<Keystroke> keystrokes;
    std::optional<FocusId> focus;
    std::optional<scheduler::Task<void>> timer;  // the flush; dropping it cancels it
    bool needs_flush = false;
  };
  bool propagate_event_ = true;
  bool default_prevented_ = false;
  bool keyboard_focus_visible_ = false;
  platform::Modifiers last_key_modifiers_;
  bool key_pressed_since_modifier_ = false;
  std::optional<PendingInput> pending_input_;
  app::SubscriberSet<app::NoKey, PendingInputObserver> pending_input_observers_;

  // [Pointer input]
  std::optional<HitboxId> captured_hitbox_;
  std::uint64_t next_tooltip_id_ = 0;
  std::optional<ShownTooltip> shown_tooltip_;
  std::optional<Bounds<Pixels>> autoscroll_;
  // [Text]
  std::shared_ptr<text_system::WindowTextSystem> text_system_;
  text_system::TextRenderingMode text_rendering_mode_ = text_system::TextRenderingMode::PlatformDefault;
  // [Reused buffers] Scratch lists kept across frames so that a warm frame allocates nothing.
  std::vector<std::size_t> reuse_node_stack_;
  xstd::FlatSet<EntityId> notified_views_;
  // Unique ids handed out, with their hashes: this frame's in order, the last frame's sorted.
  struct InternedId {
    std::size_t hash;
    UniqueElementId id;
  };
  std::vector<InternedId> interned_ids_;
  std::vector<InternedId> last_frame_ids_;
};

template <std::ranges::input_range R>
  requires std::convertible_to<std::ranges::range_reference_t<R>, LayoutId>
LayoutId Window::request_layout(style::Style style, R&& children, App& app) {
  std::vector<LayoutId>& ids = layout_id_buffer(app);
  // Children gathered in (a prefix of) the buffer itself are used in place.
  if constexpr (std::ranges::contiguous_range<R> && std::ranges::sized_range<R>) {
    if (!ids.empty() && std::ranges::data(children) == ids.data()) {
      ids.resize(std::ranges::size(children));
      return request_gathered_layout(std::move(style), ids);
    }
  }
  ids.clear();
  for (auto&& child : children) ids.push_back(child);
  return request_gathered_layout(std::move(style), ids);
}

template <typename S, typename F>
auto Window::with_element_state(const UniqueElementId& id, F&& f) {
  ElementStateKey key{id, app::type_id<S>()};
  next_frame_.accessed_element_states.push_back(key);
  // The state's map node moves between the frames' maps: a steady frame allocates none.
  ElementStateMap::node_type node;
  if (auto it = next_frame_.element_states.find(key); it != next_frame_.element_states.end()) {
    node = next_frame_.element_states.extract(it);
  } else if (auto old = rendered_frame_.element_states.find(key);
             old != rendered_frame_.element_states.end()) {
    node = rendered_frame_.element_states.extract(old);
  }
  if (node) {
    if (node.mapped()->type != app::type_id<S>()) [[unlikely]]
      xstd::fatal(
          "called `Result::unwrap()` on an `Err` value: invalid element state type for id, "
          "requested \"" +
          std::string(xstd::type_name<S>()) + "\"");
    auto* typed = static_cast<TypedElementStateBox<S>*>(node.mapped().get());
    if (!typed->state.has_value()) [[unlikely]]
      xstd::fatal("reentrant call to with_element_state for the same state type and element id");
    std::optional<S> previous = std::move(typed->state);
    typed->state.reset();
    auto [result, state] = std::forward<F>(f)(std::move(previous), *this);
    typed->state.emplace(std::move(state));
    // A nested call for the same key inserted a state of its own meanwhile: ours replaces it.
    auto placed = next_frame_.element_states.insert(std::move(node));
    if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
    return std::move(result);
  }
  auto [result, state] = std::forward<F>(f)(std::optional<S>(), *this);
  auto fresh = std::make_unique<TypedElementStateBox<S>>();
  fresh->state.emplace(std::move(state));
  next_frame_.element_states.insert_or_assign(std::move(key), std::move(fresh));
  return std::move(result);
}

template <typename S, typename F>
auto Window::with_optional_element_state(const std::optional<UniqueElementId>& id, F&& g) {
  if (id) {
    return with_element_state<S>(*id, [&](std::optional<S> previous, Window& window) {
      auto [result, state] = g(std::optional<std::optional<S>>(std::move(previous)), window);
      if (!state.has_value()) [[unlikely]]
        xstd::fatal("element_state should be present when element_id is provided");
      return std::pair{std::move(result), std::move(*state)};
    });
  }
  auto [result, dropped] = g(std::optional<std::optional<S>>(), *this);
  return std::move(result);
}

}  // namespace davi::window

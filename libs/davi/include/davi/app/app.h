#pragma once
// App: the one application object. It owns every entity, global, subscriber set and window, and
// every update runs against it.
//
// [Updates] Every top-level entry (Application::update, AsyncApp::update, a window callback, a
//   task coming back) borrows the App exclusively for the whole update, runs, then calls
//   flush_effects() and apply_window_changes(). Re-entering while an update runs is a bug and
//   stops the program ("already borrowed: davi::app::App"); code inside an update works on the
//   App it was handed.
// [Effects] Updates queue effects; flush_effects() applies them in order, one at a time, and
//   after each one releases the entities whose last handle went away (observers and listeners
//   removed uncalled, release listeners called with the value, then the value destroyed). A
//   Notify is queued at most once per entity and a NotifyGlobalObservers once per type until
//   applied. When the queue runs dry, dirty windows are drawn, each in a nested update with its
//   own flush.
// [Registration] observe() and subscribe() start receiving only after the effects already
//   queued (their activation is a Defer); other registrations start at once.
// [Threads] Main thread only, except entity handles (see entity.h) and AsyncApp copies.
//
// Section index: Application / App (entities, effects, observation, globals, windows, tasks) /
// Context / AsyncApp, AsyncWindowContext, WeakApp / definitions.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "davi/action/action.h"
#include "davi/app/effect.h"
#include "davi/app/entity.h"
#include "davi/app/entity_map.h"
#include "davi/app/subscriber_set.h"
#include "davi/app/type_id.h"
#include "davi/app/window_builder.h"
#include "davi/keymap/keymap.h"
#include "davi/platform/menu.h"
#include "davi/window/window.h"
#include "davi/window/window_id.h"
#include "scheduler/executor.h"
#include "scheduler/platform_scheduler.h"
#include "xstd/cell.h"
#include "xstd/fatal.h"
#include "xstd/flat_set.h"
#include "xstd/result.h"
#include "xstd/type_name.h"
#include "xstd/unique_function.h"

namespace davi::text_system {
class TextSystem;
}

namespace davi::platform {
class Platform;
class NativeWindow;
struct WindowParams;
struct RequestFrameOptions;
}  // namespace davi::platform

namespace davi::app {

using window::Window;
using window::WindowHandle;
using window::WindowId;

class App;
class AsyncApp;
class AsyncWindowContext;
template <typename T>
class Context;

struct AppCell;

// Whether closing the last window quits: 0 and 1 quit, 2 keeps running.
enum class QuitMode : std::uint8_t { Default = 0, LastWindowClosed = 1, Explicit = 2 };

namespace detail {
template <typename R>
struct UpdateResult {
  using type = xstd::Result<R>;
};
// Runs f() into a Result.
template <typename F>
auto run_into_result(F&& f) -> xstd::Result<std::invoke_result_t<F>> {
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    f();
    return {};
  } else {
    return f();
  }
}
}  // namespace detail

// The owner of the App: what start-up code and tests hold.
class Application {
 public:
  // An App over a platform: its executors come from the platform's dispatcher.
  static Application create(std::shared_ptr<platform::Platform> platform);
  // An App without a platform (benchmarks, tests of the core): windows have no native window
  // and quitting has nothing to stop.
  static Application create_headless(std::shared_ptr<scheduler::PlatformDispatcher> dispatcher);

  // One top-level update: f(App&), then the flush and the window changes.
  template <typename F>
  decltype(auto) update(F&& f) const;
  // Access without an update (tests): no flush follows.
  xstd::RefMut<App> borrow_mut() const;
  const std::shared_ptr<AppCell>& cell() const { return cell_; }
  AsyncApp to_async() const;

 private:
  std::shared_ptr<AppCell> cell_;
};

class App {
 public:
  using ObserverCallback = xstd::UniqueFunction<bool(App&)>;
  struct EventListener {
    TypeId event_type;
    xstd::UniqueFunction<bool(const EventBox& event, App&)> callback;
  };
  using ReleaseCallback = xstd::UniqueFunction<void(void* value, App&)>;
  using NewEntityObserver = xstd::UniqueFunction<void(const AnyEntity&, Window*, App&)>;
  using WindowCloseObserver = xstd::UniqueFunction<void(Window&, App&, WindowId)>;
  using WindowOpener = xstd::UniqueFunction<xstd::Result<WindowHandle>(App&)>;

  // Use Application::create.
  App(std::shared_ptr<platform::Platform> platform,
      std::shared_ptr<scheduler::PlatformDispatcher> dispatcher);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // [Prompts] The builder of the prompts windows draw themselves, used instead of the
  // platform's dialogs (see window/prompt.h).
  void set_prompt_builder(window::PromptBuilder builder) { prompt_builder_.emplace(std::move(builder)); }
  void reset_prompt_builder() { prompt_builder_.reset(); }

  // [Entities]
  // build(Context<T>&) -> T.
  template <typename T, typename F>
  Entity<T> new_entity(F&& build);
  template <typename T>
  Entity<T> new_entity_value(T value) {
    return new_entity<T>([&](Context<T>&) { return std::move(value); });
  }
  // Stops the program while the entity is being updated.
  template <typename T>
  const T& read(const Entity<T>& entity);
  // f(T&, Context<T>&) -> R.
  template <typename T, typename F>
  decltype(auto) update(const Entity<T>& entity, F&& f);
  EntityMap& entities() { return entities_; }

  // [Effects]
  void push_effect(Effect effect);
  void notify(EntityId entity);
  void notify_global_observers(TypeId type);
  void refresh_windows();
  void defer(xstd::UniqueFunction<void(App&)> callback);
  void flush_effects();
  void apply_window_changes();
  std::size_t pending_effect_count() const { return pending_effects_.size(); }
  element::Arena& event_arena() { return event_arena_; }

  // [Observation]
  // f(App&) -> bool (stay subscribed); starts after the effects already queued.
  template <typename T, typename F>
  Subscription observe(const Entity<T>& entity, F&& f);
  // handler(Entity<T>, const E&, App&); starts after the effects already queued.
  template <typename E, typename T, typename F>
  Subscription subscribe(const Entity<T>& emitter, F&& handler);
  // f(T& value, App&) once, when the entity is released; starts at once.
  template <typename T, typename F>
  Subscription observe_release(const Entity<T>& entity, F&& f);
  // f(Entity<T>, Window* (null without a window), App&) for every new T; starts at once.
  template <typename T, typename F>
  Subscription observe_new(F&& f);
  // f(App&) -> bool when T is handed out for change; starts at once.
  template <typename G, typename F>
  Subscription observe_global(F&& f);
  Subscription on_window_closed(WindowCloseObserver f);

  // [Globals]
  // Inserts or replaces; answers the previous value. Observers are not notified.
  template <typename G>
  std::optional<G> set_global(G value);
  template <typename G>
  const G& global() const;
  template <typename G>
  G& global_mut();
  template <typename G>
  G& default_global();
  template <typename G>
  G* try_global() const;
  template <typename G>
  bool has_global() const {
    return globals_.contains(type_id<G>());
  }

  // [Windows]
  using WindowBuild = xstd::UniqueFunction<void(Window&, App&)>;
  // Opens a native window through the platform and the window record over it: reserves the id,
  // runs `build` with the new window (not yet stored, so lookups of its handle fail meanwhile),
  // draws its first frame and stores it. A platform failure releases the id and is returned.
  xstd::Result<WindowHandle> open_native_window(TypeId root_view_type,
                                                const platform::WindowParams& params,
                                                WindowBuild build);
  // The same for a window without an operating-system window (headless Apps); unless `build`
  // gives it a root view or a root draw, it draws nothing.
  WindowHandle attach_window(TypeId root_view_type, WindowBuild build);
  // Opens a window from `request`: placement (cascaded from the active window when the options
  // have no bounds), the native window, its callbacks, the root view from `request.build` and
  // the first frame. The platform's error when it cannot make the native window.
  xstd::Result<WindowHandle> open_window(WindowOpenRequest request);
  void queue_window_open(WindowOpenRequest request) {
    queue_window_open(WindowOpener(
        [request = std::move(request)](App& app) mutable { return app.open_window(std::move(request)); }));
  }
  // Queues a window to be opened by the next apply_window_changes (the last queued first).
  void queue_window_open(WindowOpener opener) { pending_window_opens_.push_back(std::move(opener)); }
  // A live window, or null.
  Window* window(WindowId id);
  std::vector<WindowHandle> window_handles() const;
  // One window update nested in the current one (no flush): f(Window&, App&) -> R.
  template <typename F>
  auto update_window(WindowHandle handle, F&& f);
  const std::vector<WindowHandle>& window_update_stack() const { return window_update_stack_; }
  QuitMode quit_mode() const { return quit_mode_; }
  void set_quit_mode(QuitMode mode) { quit_mode_ = mode; }
  const std::shared_ptr<platform::Platform>& platform() const { return platform_; }
  // [Text] The one text system over the platform's; null without a platform.
  const std::shared_ptr<text_system::TextSystem>& text_system() const { return text_system_; }

  // [Tasks]
  const scheduler::ForegroundExecutor& foreground_executor() const { return foreground_; }
  const scheduler::BackgroundExecutor& background_executor() const { return background_; }
  AsyncApp to_async() const;
  // f(AsyncApp) -> future, spawned on the main thread.
  template <typename F>
  auto spawn(F&& f, std::source_location where = std::source_location::current());
  // The dispatcher's clock (virtual in tests).
  scheduler::Instant now() const;
  bool quitting() const { return quitting_; }
  void set_quitting(bool quitting) { quitting_ = quitting; }
  // The ERROR record of a spawn during the quit callbacks.
  void report_spawn_while_quitting() const;

  // [Pointer input] The drag in progress: at most one in the application.
  const std::optional<window::ActiveDrag>& active_drag() const { return active_drag_; }
  // Replaces the drag; the previous one is dropped.
  void set_active_drag(std::optional<window::ActiveDrag> drag) { active_drag_ = std::move(drag); }
  std::optional<window::ActiveDrag> take_active_drag() { return std::exchange(active_drag_, {}); }
  bool has_active_drag() const { return active_drag_.has_value(); }

  // [Keyboard, actions, menus and quitting] (app_keys.cpp)
  using GlobalActionListener =
      std::shared_ptr<xstd::UniqueFunction<void(const action::Action&, window::DispatchPhase, App&)>>;
  using KeystrokeObserver =
      xstd::UniqueFunction<bool(const window::KeystrokeEvent&, Window&, App&)>;
  using QuitCallback = xstd::UniqueFunction<scheduler::BoxFuture<void>(App&)>;
  // How long the quit callbacks' futures may run once the run loop has ended.
  static constexpr std::chrono::milliseconds kQuitTimeout{100};

  const action::ActionRegistry& action_registry() const { return *action_registry_; }
  const std::shared_ptr<keymap::KeymapCell>& keymap() const { return keymap_; }
  // Adds the bindings (in order), then redraws every window.
  void bind_keys(std::vector<keymap::KeyBinding> bindings);
  // A handle on a fresh focus entry.
  window::FocusHandle focus_handle();
  const std::shared_ptr<window::FocusMap>& focus_map() const { return focus_map_; }
  // Global listeners run for an action of type A before (and instead of) any window's:
  // f(const A&, DispatchPhase, App&).
  template <typename A, typename F>
  void on_action(F&& f);
  // To the global listeners of its type, else to the focused element of the active window
  // (after the current effects).
  void dispatch_action(const action::Action& action);
  bool is_action_available(const action::Action& action);
  // Drops every window's half-typed key sequence.
  void clear_pending_keystrokes();
  bool propagate_event() const { return propagate_event_; }
  void stop_propagation() { propagate_event_ = false; }
  void propagate() { propagate_event_ = true; }
  // Interceptors see each key-down before the key bindings; observers each keystroke after it
  // was handled, with the action it triggered.
  Subscription intercept_keystrokes(KeystrokeObserver interceptor);
  Subscription observe_keystrokes(KeystrokeObserver observer);
  void notify_keystroke_interceptors(const window::KeystrokeEvent& event, Window& window);
  void notify_keystroke_observers(const window::KeystrokeEvent& event, Window& window);
  // Runs once when the application quits; the future it returns gets kQuitTimeout, shared with
  // the other callbacks, to finish.
  Subscription on_app_quit(QuitCallback callback);
  // The quit sequence (the platform's quit handler): quit callbacks, windows removed without
  // notice, then their futures for at most kQuitTimeout.
  void shutdown();
  // Hands the menus to the platform together with the keymap.
  void set_menus(std::vector<platform::Menu> menus);
  // The platform's application-level handlers; registered once at creation.
  void register_platform_handlers();
  // f(App&) -> bool (keep) after the keyboard layout changed.
  Subscription on_keyboard_layout_change(ObserverCallback callback);
  const platform::PlatformKeyboardLayout* keyboard_layout() const { return keyboard_layout_.get(); }
  // Releases the focus entries without handles, clearing the focus of windows focused on them.
  void release_dropped_focus_handles();

  // [Window frames] Called by Window::draw.
  // `previous` and `current` are sorted and distinct; only the difference is applied.
  void record_frame_entities(Window& window, std::span<const EntityId> previous,
                             std::span<const EntityId> current);
  // Where Window::request_layout gathers a node's children, reused by every request.
  std::vector<xlayout::LayoutId>& layout_id_buffer() { return layout_id_buffer_; }
  // Every element built while a window draws lives here until the draw's caller clears it.
  element::Arena& element_arena() { return element_arena_; }

 private:
  friend class Application;
  friend class window::Window;  // takes the prompt builder out while it builds

  struct GlobalBase {
    explicit GlobalBase(TypeId t) : type(t) {}
    virtual ~GlobalBase() = default;
    TypeId type;
  };
  template <typename G>
  struct GlobalHolder final : GlobalBase {
    explicit GlobalHolder(G v) : GlobalBase(type_id<G>()), value(std::move(v)) {}
    G value;
  };
  template <typename G>
  G* find_global() const;

  void release_dropped_entities();
  void keyboard_layout_changed();
  void apply(Effect effect);
  void draw_dirty_windows();
  WindowId reserve_window_id();
  void release_window_id(WindowId id);
  void register_native_callbacks(Window& window);
  // One request-frame call of a native window: next-frame callbacks, then a draw, a present or
  // nothing, then the frame-complete notice.
  static void handle_request_frame(const AsyncApp& cx, WindowHandle handle,
                                   platform::RequestFrameOptions options,
                                   std::optional<scheduler::Instant>& last_frame_time);
  WindowHandle install_window(WindowId id, TypeId root_view_type,
                              std::unique_ptr<platform::NativeWindow> native, WindowBuild build);

  std::weak_ptr<AppCell> self_;
  std::shared_ptr<platform::Platform> platform_;
  std::shared_ptr<text_system::TextSystem> text_system_;  // [Text]
  std::shared_ptr<scheduler::PlatformScheduler> scheduler_;
  scheduler::ForegroundExecutor foreground_;
  scheduler::BackgroundExecutor background_;

  // Destroyed after every member below (they may hold entity handles) and before the executors
  // and platform above, which values holding tasks still need.
  EntityMap entities_;
  EffectQueue pending_effects_;
  xstd::FlatSet<EntityId> pending_notifications_;
  std::unordered_set<TypeId> pending_global_notifications_;
  element::Arena event_arena_;
  std::vector<WindowHandle> window_update_stack_;
  std::unordered_map<TypeId, std::unique_ptr<GlobalBase>> globals_;
  SubscriberSet<EntityId, ObserverCallback> observers_;
  SubscriberSet<EntityId, EventListener> event_listeners_;
  SubscriberSet<EntityId, ReleaseCallback> release_listeners_;
  SubscriberSet<TypeId, ObserverCallback> global_observers_;
  SubscriberSet<TypeId, NewEntityObserver> new_entity_observers_;
  SubscriberSet<NoKey, WindowCloseObserver> window_close_observers_;
  std::unordered_map<EntityId, std::unordered_map<WindowId, window::WindowInvalidator>>
      window_invalidators_by_entity_;
  QuitMode quit_mode_ = QuitMode::Default;
  // [Pointer input]
  std::optional<window::ActiveDrag> active_drag_;
  bool quitting_ = false;
  struct WindowSlot {
    std::uint32_t generation = 0;
    std::unique_ptr<Window> window;
  };
  std::vector<WindowSlot> windows_;
  std::vector<std::uint32_t> window_id_generations_;
  std::vector<std::uint32_t> free_window_ids_;  // a stack: the last freed is reused first
  std::vector<WindowOpener> pending_window_opens_;
  std::vector<xlayout::LayoutId> layout_id_buffer_;
  // [Keyboard, actions, menus and quitting]
  std::shared_ptr<const action::ActionRegistry> action_registry_;
  std::shared_ptr<keymap::KeymapCell> keymap_;
  std::shared_ptr<window::FocusMap> focus_map_;
  std::unordered_map<TypeId, std::vector<GlobalActionListener>> global_action_listeners_;
  bool propagate_event_ = true;
  SubscriberSet<NoKey, KeystrokeObserver> keystroke_interceptors_;
  SubscriberSet<NoKey, KeystrokeObserver> keystroke_observers_;
  SubscriberSet<NoKey, QuitCallback> quit_observers_;
  SubscriberSet<NoKey, ObserverCallback> keyboard_layout_observers_;
  SubscriberSet<NoKey, ObserverCallback> platform_event_observers_;
  std::unique_ptr<platform::PlatformKeyboardLayout> keyboard_layout_;
  std::optional<window::PromptBuilder> prompt_builder_;
  bool building_prompt_ = false;
  element::Arena element_arena_;  // first destroyed: its elements may hold entity handles
};

// The shared cell every update borrows. `raw` reaches the App without a borrow, only for reads
// that cannot conflict with the update up the stack (AsyncApp::try_global).
struct AppCell {
  template <typename... Args>
  explicit AppCell(Args&&... args) : app(std::in_place, std::forward<Args>(args)...) {
    raw = &app.borrow_mut().get();
  }
  xstd::RefCell<App> app;
  App* raw = nullptr;
};

inline xstd::RefMut<App> Application::borrow_mut() const { return cell_->app.borrow_mut(); }

// What an entity's update or build closure receives: the App and the entity's own handle.
template <typename T>
class Context {
 public:
  Context(App& app, WeakEntity<T> entity) : app_(app), entity_(std::move(entity)) {}

  App& app() { return app_; }
  App* operator->() { return &app_; }
  EntityId entity_id() const { return entity_.id(); }
  const WeakEntity<T>& weak_entity() const { return entity_; }
  // This entity's observers run at the next flush (once, however often it is notified).
  void notify() { app_.notify(entity_.id()); }
  // Queues the event for the listeners of E registered on this entity; never de-duplicated.
  template <typename E>
  void emit(E event) {
    app_.push_effect(effect::Emit{entity_.id(), type_id<E>(),
                                  alloc_event(app_.event_arena(), std::move(event))});
  }

 private:
  App& app_;
  WeakEntity<T> entity_;
};

// A weak reference to the App, for asynchronous application code.
class WeakApp {
 public:
  WeakApp() = default;
  explicit WeakApp(std::weak_ptr<AppCell> cell) : cell_(std::move(cell)) {}
  // Stops the program with "app was released before async operation completed" once the App
  // is gone.
  std::shared_ptr<AppCell> upgrade() const;

 private:
  std::weak_ptr<AppCell> cell_;
};

// What a main-thread task carries instead of the App: a weak reference and the executors.
class AsyncApp {
 public:
  AsyncApp(std::weak_ptr<AppCell> app, scheduler::BackgroundExecutor background,
           scheduler::ForegroundExecutor foreground)
      : app_(std::move(app)), background_(std::move(background)), foreground_(std::move(foreground)) {}

  // One top-level update; the error "app was released" once the App is gone.
  template <typename F>
  auto update(F&& f) const;
  // An update of one window; "app was released" or "window is released".
  template <typename F>
  auto update_window(WindowHandle handle, F&& f) const;
  template <typename F>
  auto spawn(F&& f, std::source_location where = std::source_location::current()) const;

  const scheduler::BackgroundExecutor& background_executor() const { return background_; }
  const scheduler::ForegroundExecutor& foreground_executor() const { return foreground_; }
  // A global for code that is not inside an update (the network bridge); null when absent or
  // when the App is gone. Inside an update use App::try_global.
  template <typename G>
  G* try_global() const;
  WeakApp weak_app() const { return WeakApp(app_); }
  const std::weak_ptr<AppCell>& cell() const { return app_; }

 private:
  std::weak_ptr<AppCell> app_;
  scheduler::BackgroundExecutor background_;
  scheduler::ForegroundExecutor foreground_;
};

// An AsyncApp bound to one window.
class AsyncWindowContext {
 public:
  AsyncWindowContext(WindowHandle window, AsyncApp app)
      : window_(window), app_(std::move(app)), timer_executor_(app_.background_executor()) {}

  // One update of the window; "app was released" or "window is released".
  template <typename F>
  auto update(F&& f) const {
    return app_.update_window(window_, std::forward<F>(f));
  }
  WindowHandle window_handle() const { return window_; }
  const AsyncApp& app() const { return app_; }
  const scheduler::BackgroundExecutor& background_executor() const { return timer_executor_; }
  const scheduler::ForegroundExecutor& foreground_executor() const {
    return app_.foreground_executor();
  }
  template <typename G>
  G* try_global() const {
    return app_.try_global<G>();
  }

 private:
  WindowHandle window_;
  AsyncApp app_;
  scheduler::BackgroundExecutor timer_executor_;
};

// [Definitions]

namespace detail {
[[noreturn]] void global_missing(std::string_view prefix, std::string_view type_name);
[[noreturn]] void global_type_mismatch(std::string_view type_name);
xstd::Error app_released();
xstd::Error window_released();
}  // namespace detail

template <typename F>
decltype(auto) Application::update(F&& f) const {
  auto app = cell_->app.borrow_mut();
  if constexpr (std::is_void_v<std::invoke_result_t<F, App&>>) {
    std::forward<F>(f)(*app);
    app->flush_effects();
    app->apply_window_changes();
  } else {
    auto result = std::forward<F>(f)(*app);
    app->flush_effects();
    app->apply_window_changes();
    return result;
  }
}

template <typename T, typename F>
Entity<T> App::new_entity(F&& build) {
  AnyEntity handle = entities_.reserve(type_id<T>(), xstd::type_name<T>());
  Context<T> cx(*this, WeakEntity<T>(handle.downgrade()));
  T value = std::forward<F>(build)(cx);
  std::optional<WindowHandle> window;
  if (!window_update_stack_.empty()) window = window_update_stack_.back();
  push_effect(effect::EntityCreated{handle, type_id<T>(), window});
  entities_.insert(handle.id(), AnyBox::make<T>(std::move(value)));
  return Entity<T>::from_any(std::move(handle));
}

template <typename T>
const T& App::read(const Entity<T>& entity) {
  const AnyBox* value = entities_.read(entity.id());
  if (value == nullptr) [[unlikely]]
    xstd::fatal("cannot read " + std::string(xstd::type_name<T>()) +
                " while it is being updated");
  return value->get<T>();
}

template <typename T, typename F>
decltype(auto) App::update(const Entity<T>& entity, F&& f) {
  Lease lease = entities_.lease(entity.id(), xstd::type_name<T>());
  XSTD_VERIFY(lease.value().type() == type_id<T>(), "leased entity should hold its handle's type");
  Context<T> cx(*this, entity.downgrade());
  if constexpr (std::is_void_v<std::invoke_result_t<F, T&, Context<T>&>>) {
    std::forward<F>(f)(lease.value().template get<T>(), cx);
    entities_.end_lease(std::move(lease));
  } else {
    auto result = std::forward<F>(f)(lease.value().template get<T>(), cx);
    entities_.end_lease(std::move(lease));
    return result;
  }
}

template <typename T>
const T& Entity<T>::read(const App& app) const {
  return const_cast<App&>(app).read(*this);
}

template <typename T>
template <typename F>
decltype(auto) Entity<T>::update(App& app, F&& f) const {
  return app.update(*this, std::forward<F>(f));
}

template <typename T, typename F>
Subscription App::observe(const Entity<T>& entity, F&& f) {
  auto inserted = observers_.insert(entity.id(), ObserverCallback(std::forward<F>(f)));
  defer([activate = std::move(inserted.activate)](App&) mutable { activate(); });
  return std::move(inserted.subscription);
}

template <typename E, typename T, typename F>
Subscription App::subscribe(const Entity<T>& emitter, F&& handler) {
  const TypeId expected = type_id<E>();
  auto stored = [weak = emitter.downgrade(), expected, handler = std::forward<F>(handler)](
                    const EventBox& box, App& app) mutable {
    // Checked per listener: a flush nested in an earlier listener may have cleared the arena.
    const AnyEvent& event = box.get();
    // The effect loop filters by type already: a mismatch here is a broken invariant.
    if (event.type != expected) [[unlikely]]
      xstd::fatal("invalid event type");
    std::optional<Entity<T>> strong = weak.upgrade();
    if (!strong) return false;
    handler(*strong, event.as<E>(), app);
    return true;
  };
  auto inserted = event_listeners_.insert(emitter.id(), EventListener{expected, std::move(stored)});
  defer([activate = std::move(inserted.activate)](App&) mutable { activate(); });
  return std::move(inserted.subscription);
}

template <typename T, typename F>
Subscription App::observe_release(const Entity<T>& entity, F&& f) {
  auto inserted = release_listeners_.insert(
      entity.id(), ReleaseCallback([f = std::forward<F>(f)](void* value, App& app) mutable {
        f(*static_cast<T*>(value), app);
      }));
  inserted.activate();
  return std::move(inserted.subscription);
}

template <typename T, typename F>
Subscription App::observe_new(F&& f) {
  auto inserted = new_entity_observers_.insert(
      type_id<T>(),
      NewEntityObserver([f = std::forward<F>(f)](const AnyEntity& any, Window* window,
                                                  App& app) mutable {
        f(Entity<T>::from_any(any), window, app);
      }));
  inserted.activate();
  return std::move(inserted.subscription);
}

template <typename G, typename F>
Subscription App::observe_global(F&& f) {
  auto inserted = global_observers_.insert(type_id<G>(), ObserverCallback(std::forward<F>(f)));
  inserted.activate();
  return std::move(inserted.subscription);
}

template <typename G>
G* App::find_global() const {
  auto it = globals_.find(type_id<G>());
  if (it == globals_.end()) return nullptr;
  if (it->second->type != type_id<G>()) [[unlikely]]
    detail::global_type_mismatch(xstd::type_name<G>());
  return &static_cast<GlobalHolder<G>*>(it->second.get())->value;
}

template <typename G>
std::optional<G> App::set_global(G value) {
  auto holder = std::make_unique<GlobalHolder<G>>(std::move(value));
  auto [it, inserted] = globals_.try_emplace(type_id<G>());
  std::unique_ptr<GlobalBase> previous = std::exchange(it->second, std::move(holder));
  if (!previous) return std::nullopt;
  return std::move(static_cast<GlobalHolder<G>*>(previous.get())->value);
}

template <typename G>
const G& App::global() const {
  G* found = find_global<G>();
  if (found == nullptr) [[unlikely]]
    detail::global_missing("no global of type ", xstd::type_name<G>());
  return *found;
}

template <typename G>
G& App::global_mut() {
  notify_global_observers(type_id<G>());
  G* found = find_global<G>();
  if (found == nullptr) [[unlikely]]
    detail::global_missing("no state of type ", xstd::type_name<G>());
  return *found;
}

template <typename G>
G& App::default_global() {
  notify_global_observers(type_id<G>());
  if (G* found = find_global<G>()) return *found;
  auto holder = std::make_unique<GlobalHolder<G>>(G{});
  G& value = holder->value;
  globals_.emplace(type_id<G>(), std::move(holder));
  return value;
}

template <typename G>
G* App::try_global() const {
  return find_global<G>();
}

template <typename F>
auto App::update_window(WindowHandle handle, F&& f) {
  using R = std::invoke_result_t<F, Window&, App&>;
  window_update_stack_.push_back(handle);
  typename detail::UpdateResult<R>::type result = detail::window_released();
  if (Window* found = window(handle.id)) {
    result = detail::run_into_result([&]() -> R { return std::forward<F>(f)(*found, *this); });
  }
  if (!window_update_stack_.empty()) window_update_stack_.pop_back();
  return result;
}

template <typename A, typename F>
void App::on_action(F&& f) {
  auto listener = std::make_shared<
      xstd::UniqueFunction<void(const action::Action&, window::DispatchPhase, App&)>>(
      [f = std::forward<F>(f)](const action::Action& a, window::DispatchPhase phase,
                               App& app) mutable { f(static_cast<const A&>(a), phase, app); });
  global_action_listeners_[type_id<A>()].push_back(std::move(listener));
}

template <typename F>
auto App::spawn(F&& f, std::source_location where) {
  if (quitting_) report_spawn_while_quitting();
  return foreground_.spawn(std::forward<F>(f)(to_async()), where);
}

template <typename F>
auto AsyncApp::update(F&& f) const {
  using R = std::invoke_result_t<F, App&>;
  std::shared_ptr<AppCell> cell = app_.lock();
  if (!cell) return typename detail::UpdateResult<R>::type(detail::app_released());
  auto app = cell->app.borrow_mut();
  auto result = detail::run_into_result([&]() -> R { return std::forward<F>(f)(*app); });
  app->flush_effects();
  app->apply_window_changes();
  return result;
}

template <typename F>
auto AsyncApp::update_window(WindowHandle handle, F&& f) const {
  using R = std::invoke_result_t<F, Window&, App&>;
  std::shared_ptr<AppCell> cell = app_.lock();
  if (!cell) return typename detail::UpdateResult<R>::type(detail::app_released());
  auto app = cell->app.borrow_mut();
  auto result = app->update_window(handle, std::forward<F>(f));
  app->flush_effects();
  app->apply_window_changes();
  return result;
}

template <typename F>
auto AsyncApp::spawn(F&& f, std::source_location where) const {
  return foreground_.spawn(std::forward<F>(f)(*this), where);
}

template <typename G>
G* AsyncApp::try_global() const {
  std::shared_ptr<AppCell> cell = app_.lock();
  if (!cell) return nullptr;
  // Possibly called from inside an update on this thread (the App is lent to the code up the
  // stack): reading the globals map cannot race with it, and globals are never removed.
  return cell->raw->template try_global<G>();
}

}  // namespace davi::app

namespace davi::window {
template <typename F>
auto Window::spawn(App& app, F&& f, std::source_location where) {
  if (app.quitting()) app.report_spawn_while_quitting();
  app::AsyncWindowContext cx(handle_, app.to_async());
  return app.foreground_executor().spawn(std::forward<F>(f)(std::move(cx)), where);
}
}  // namespace davi::window

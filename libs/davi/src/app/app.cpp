/*
 * Runs the application core: changes are queued as effects, flush_effects() applies them one at a
 * time, and windows left dirty are drawn once the queue is empty. Windows live in slots addressed
 * by generational ids; they are built and drawn once before being stored, and
 * apply_window_changes() takes closed ones out. Native callbacks hold only an AsyncApp and a
 * handle and come back in through update_window(), so they can outlive the window. Each drawn
 * frame's entity reads are kept in window_invalidators_by_entity_, which lets notify() dirty just
 * the windows that read an entity.
 */
#include "davi/app/app.h"
#include "davi/app/frame_profile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "davi/app/system_window_tab.h"
#include "davi/platform/native_window.h"
#include "davi/platform/platform.h"
#include "davi/text_system/text_system.h"
#include "app/app_logs.h"
#include "xlog/log.h"
#include "xstd/backtrace.h"

namespace davi::app {

namespace {
constexpr xlog::Target kExecutorLog{"davi::app::app::executor"};
using detail::kAppManagerLog;

// Joins several lambdas into one visitor. std::visit picks the operator() by the alternative's
// type, so an effect kind without a lambda fails to compile in App::apply.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

namespace detail {
void global_missing(std::string_view prefix, std::string_view type_name) {
  xstd::fatal(std::string(prefix) + std::string(type_name) + " exists");
}
void global_type_mismatch(std::string_view type_name) {
  xstd::fatal("global stored under the TypeId of " + std::string(type_name) +
              " should be of that type");
}
xstd::Error app_released() { return xstd::make_error("app was released"); }
xstd::Error window_released() { return xstd::make_error("window is released"); }
}  // namespace detail

// [Application]

Application Application::create(std::shared_ptr<platform::Platform> platform) {
  // Fetched before the call below, which moves platform away; as two arguments of one call their
  // order would be unspecified.
  auto dispatcher = platform->dispatcher();
  Application application;
  application.cell_ = std::make_shared<AppCell>(std::move(platform), std::move(dispatcher));
  // The App cannot know its own cell while being constructed, so self_ is set here. It must come
  // before anything that uses to_async(), which is built from self_.
  application.cell_->raw->self_ = application.cell_;
  application.cell_->raw->register_platform_handlers();
  return application;
}

// Leaves platform_ null: open_window() and open_native_window() then fail their check, while
// attach_window() still works.
Application Application::create_headless(std::shared_ptr<scheduler::PlatformDispatcher> dispatcher) {
  Application application;
  application.cell_ = std::make_shared<AppCell>(nullptr, std::move(dispatcher));
  application.cell_->raw->self_ = application.cell_;
  return application;
}

AsyncApp Application::to_async() const { return cell_->raw->to_async(); }

// Stops the program instead of returning null, so callers use the cell without a test.
std::shared_ptr<AppCell> WeakApp::upgrade() const {
  auto cell = cell_.lock();
  if (!cell) xstd::fatal("app was released before async operation completed");
  return cell;
}

// [App]

App::App(std::shared_ptr<platform::Platform> platform,
         std::shared_ptr<scheduler::PlatformDispatcher> dispatcher)
    : platform_(std::move(platform)),
      scheduler_(std::make_shared<scheduler::PlatformScheduler>(std::move(dispatcher))),
      foreground_(scheduler::make_foreground_executor(scheduler_)),
      background_(scheduler_),
      action_registry_(std::make_shared<const action::ActionRegistry>(
          action::ActionRegistry::from_registrations())),
      keymap_(std::make_shared<keymap::KeymapCell>()),
      focus_map_(std::make_shared<window::FocusMap>()) {
  // Stays null without a platform or its text system; install_window() then gives windows no text
  // system.
  if (platform_ && platform_->text_system())
    text_system_ = std::make_shared<text_system::TextSystem>(platform_->text_system());
  // Set up front because open_window() and the native window callbacks fetch this global without
  // first checking for it.
  set_global(SystemWindowTabController{});
}

// Frame pacing and the input-rate test read the scheduler's clock through this; only the profile
// timing in handle_request_frame() reads steady_clock.
scheduler::Instant App::now() const { return scheduler_->clock()->now(); }

App::~App() {
  // Queued tasks and timers first, while everything their futures may hold is alive (they hold
  // the executors too, so nothing else would ever free them). Then windows (their observers and
  // element states may hold entity handles), then what the queue and the callbacks own, then
  // globals; entity values go last, with the store.
  scheduler_->dispatcher()->close();
  windows_.clear();
  pending_window_opens_.clear();
  pending_effects_.clear();
  event_arena_.clear();
  globals_.clear();
}

AsyncApp App::to_async() const { return AsyncApp(self_, background_, foreground_); }

void App::report_spawn_while_quitting() const {
  kExecutorLog.error("Can't spawn on main thread after on_app_quit\n" + xstd::capture_backtrace());
}

// [Effects]

void App::push_effect(Effect effect) {
  // Notify effects are queued at most once per entity, and global notifications once per type,
  // until apply() takes them up. Other effects are queued as often as they are pushed.
  if (auto* notify = std::get_if<effect::Notify>(&effect)) {
    if (!pending_notifications_.insert(notify->emitter)) return;
  } else if (auto* global = std::get_if<effect::NotifyGlobalObservers>(&effect)) {
    if (!pending_global_notifications_.insert(global->global_type).second) return;
  }
  pending_effects_.push_back(std::move(effect));
}

// An entity that no window's last frame read goes straight to its observers. Otherwise each window
// that read it is invalidated first, and the observers' effect is queued when an invalidator
// returns true; several windows still give one effect, since push_effect() drops repeats.
void App::notify(EntityId entity) {
  auto found = window_invalidators_by_entity_.find(entity);
  if (found == window_invalidators_by_entity_.end() || found->second.empty()) {
    if (pending_notifications_.insert(entity))
      pending_effects_.push_back(effect::Notify{entity});
    return;
  }
  // Taken out for the walk: an invalidator may reach back into the map.
  auto invalidators = std::move(found->second);
  found->second.clear();
  for (auto& [window, invalidator] : invalidators)
    if (invalidator.invalidate_view(entity)) push_effect(effect::Notify{entity});
  // Looked up again by key, since changes to the map during the walk may have invalidated `found`.
  window_invalidators_by_entity_[entity] = std::move(invalidators);
}

void App::notify_global_observers(TypeId type) {
  push_effect(effect::NotifyGlobalObservers{type});
}

void App::refresh_windows() { pending_effects_.push_back(effect::RefreshWindows{}); }

// The callback waits its turn in the queue, behind the effects already there, and may queue more.
void App::defer(xstd::UniqueFunction<void(App&)> callback) {
  push_effect(effect::Defer{std::move(callback)});
}

// Returns only when a round of drawing has left the queue empty. Effects queued by a draw send the
// loop back to the top, so observers run and the windows they dirty are drawn in the same flush.
// Calls nest: apply() and draw_dirty_windows() call this again.
void App::flush_effects() {
  for (;;) {
    // Done before each effect, so release callbacks run, and may queue effects, before the next
    // one is taken.
    release_dropped_entities();
    if (!pending_effects_.empty()) {
      Effect effect = pending_effects_.pop_front();
      apply(std::move(effect));
      continue;
    }
    draw_dirty_windows();
    if (pending_effects_.empty()) {
      // Event values live in the arena until no queued Emit can need them, so it is cleared only
      // with the queue empty.
      event_arena_.clear();
      release_dropped_focus_handles();
      return;
    }
  }
}

// Loops until nothing is left, because destroying one value can drop the last handle to another
// entity.
void App::release_dropped_entities() {
  for (;;) {
    auto released = entities_.take_dropped();  // the write lock is held only inside
    if (released.empty()) return;
    // Listeners and observers go first, each destroyed at its closing brace. The release callbacks
    // then still get the live value, which is destroyed at the end of the turn.
    for (auto& [id, value] : released) {
      { auto listeners = event_listeners_.remove(id); }
      { auto observers = observers_.remove(id); }
      window_invalidators_by_entity_.erase(id);
      for (auto& callback : release_listeners_.remove(id)) callback(value.raw(), *this);
      AnyBox destroyed = std::move(value);
    }
  }
}

// Takes the effect by value, already off the queue, so callbacks can push new effects while it is
// being applied.
void App::apply(Effect effect) {
  std::visit(
      Overload{
          [&](effect::Notify& notify) {
            // Cleared before the observers run: one that notifies the same entity again queues a
            // new effect instead of being dropped as a repeat. The global case below does the
            // same.
            pending_notifications_.erase(notify.emitter);
            observers_.retain(notify.emitter, [&](ObserverCallback& f) { return f(*this); });
          },
          [&](effect::Emit& emit) {
            (void)emit.event.get();  // stops if the arena was cleared since the emit
            event_listeners_.retain(emit.emitter, [&](EventListener& listener) {
              // Listeners for all event types of an emitter share one list. Returning true keeps a
              // listener of another type; for a matching one its own result decides.
              if (listener.event_type != emit.event_type) return true;
              return listener.callback(emit.event, *this);
            });
          },
          [&](effect::EntityCreated& created) {
            bool window_turns = false;
            new_entity_observers_.retain(created.entity_type, [&](NewEntityObserver& observer) {
              AnyEntity handle = created.entity;
              // Created outside any window: observers get a null window and must cope with it.
              if (!created.window) {
                observer(handle, nullptr, *this);
                return true;
              }
              window_turns = true;
              xlog::log_if_error(update_window(*created.window, [&](Window& window, App& app) {
                observer(handle, &window, app);
              }));
              return true;
            });
            // The window updates' flush waits for the end of the walk: nested inside it, the
            // next entity of this type would find its observers taken out and reach none.
            if (window_turns) {
              flush_effects();
              apply_window_changes();
            }
          },
          [&](effect::RefreshWindows&) {
            // Only marks the windows; the drawing happens in draw_dirty_windows() once the queue
            // is empty, so several refreshes in a row cost one draw.
            for (auto& slot : windows_) {
              if (!slot.window) continue;
              slot.window->mark_refreshing();
              slot.window->invalidator().set_dirty(true);
            }
          },
          [&](effect::NotifyGlobalObservers& global) {
            pending_global_notifications_.erase(global.global_type);
            global_observers_.retain(global.global_type,
                                     [&](ObserverCallback& f) { return f(*this); });
          },
          [&](effect::Defer& deferred) {
            auto callback = std::move(deferred.callback);
            callback(*this);
          },
      },
      effect);
}

// Handles are collected first and looked up again in the loop, since drawing and the flush after
// it can add or remove windows.
void App::draw_dirty_windows() {
  std::vector<WindowHandle> dirty;
  for (auto& slot : windows_)
    if (slot.window && slot.window->invalidator().is_dirty()) dirty.push_back(slot.window->handle());
  for (const WindowHandle& handle : dirty) {
    // Skipped when removed since the collection, or already drawn by the nested flush of an
    // earlier window's draw: drawing it again would repeat the same frame.
    Window* window = this->window(handle.id);
    if (window == nullptr || !window->invalidator().is_dirty()) continue;
    auto result =
        update_window(handle, [](Window& window, App& app) { window.draw(app).clear(); });
    // Run before the result is examined, so effects and closings caused by this draw are handled
    // before the next window is considered.
    flush_effects();
    apply_window_changes();
    // Any error of a draw update stops the program; the window was looked up just above, so
    // none is expected.
    result.value();
  }
}

// [Windows]

WindowId App::reserve_window_id() {
  // A live id has an odd generation and a freed one an even one. A new slot starts at 1, release
  // makes it 2, and the next reservation sets the low bit, giving 3; the old id with generation 1
  // no longer matches.
  if (!free_window_ids_.empty()) {
    const std::uint32_t index = free_window_ids_.back();
    free_window_ids_.pop_back();
    window_id_generations_[index] |= 1;
    return WindowId{index, window_id_generations_[index]};
  }
  if (window_id_generations_.size() >= UINT32_MAX) xstd::fatal("no further window id can be made");
  window_id_generations_.push_back(1);
  return WindowId{static_cast<std::uint32_t>(window_id_generations_.size() - 1), 1};
}

// The generation test makes a second release of the same id do nothing, so an index cannot enter
// the free list twice.
void App::release_window_id(WindowId id) {
  if (id.index < window_id_generations_.size() && window_id_generations_[id.index] == id.generation) {
    window_id_generations_[id.index] += 1;
    free_window_ids_.push_back(id.index);
  }
}

// Null for a slot that is empty or reused, and also for a window still being built, which
// install_window() stores only after its first draw.
Window* App::window(WindowId id) {
  if (id.index >= windows_.size()) return nullptr;
  WindowSlot& slot = windows_[id.index];
  if (!slot.window || slot.generation != id.generation) return nullptr;
  return slot.window.get();
}

// In slot order, which is not the order of opening once indexes have been reused.
std::vector<WindowHandle> App::window_handles() const {
  std::vector<WindowHandle> out;
  for (const auto& slot : windows_)
    if (slot.window) out.push_back(slot.window->handle());
  return out;
}

// The id is reserved first because the platform needs the handle to create the window. On refusal
// `build` never runs and the id is released, so it will not match a later window in that slot.
xstd::Result<WindowHandle> App::open_native_window(TypeId root_view_type,
                                                  const platform::WindowParams& params,
                                                  WindowBuild build) {
  XSTD_VERIFY(platform_ != nullptr, "a native window needs an App made over a platform");
  const WindowId id = reserve_window_id();
  auto native = platform_->open_window(WindowHandle{id, root_view_type}, params);
  if (native.is_err()) {
    release_window_id(id);
    return std::move(native).error();
  }
  return install_window(id, root_view_type, std::move(native).value(), std::move(build));
}

// Settles the placement, has the platform create the window, applies the options that act on the
// native object, then hands over to install_window(). Only the platform's refusal is returned as
// an error.
xstd::Result<WindowHandle> App::open_window(WindowOpenRequest request) {
  XSTD_VERIFY(platform_ != nullptr, "a native window needs an App made over a platform");
  kAppManagerLog.debug("window_builder=" + to_string(request.options));
  WindowBuilder& options = request.options;

  // Placement: without bounds, cascade from the active window within the chosen display.
  if (!options.window_bounds) {
    // Stays empty when there is no active window, or when the active one is unknown here or has no
    // native window; the display's default bounds then serve as the base.
    std::optional<platform::WindowBounds> base;
    if (auto active = platform_->active_window())
      if (Window* w = window(active->id); w != nullptr && w->native_window() != nullptr)
        base = w->native_window()->window_bounds();
    std::shared_ptr<platform::PlatformDisplay> display;
    if (options.display_id) {
      for (auto& candidate : platform_->displays())
        if (candidate->id() == *options.display_id) display = candidate;
    } else {
      display = platform_->primary_display();
    }
    // A display_id matching no display leaves `display` null, and the built-in default bounds
    // stand in for both the area and the base.
    const geometry::Bounds<geometry::Pixels> area =
        display ? display->visible_bounds() : platform::kDefaultWindowBounds;
    if (!base)
      base = platform::WindowBounds::windowed(display ? display->default_bounds()
                                                      : platform::kDefaultWindowBounds);
    options.window_bounds = cascade_window_bounds(*base, area);
  }

  // The id and the native window; a refusal gives the id back.
  platform::WindowParams params;
  params.titlebar = request.titlebar;
  params.app_id = request.app_id;
  params.display_id = options.display_id;
  params.bounds = options.window_bounds->bounds;
  params.min_window_size = options.min_window_size;
  params.is_movable = options.is_movable;
  params.is_resizable = options.is_resizable;
  params.is_minimizable = options.is_minimizable;
  params.is_movable_by_window_background = options.is_movable_by_window_background;
  params.focus = options.is_focused;
  params.show = options.is_visible;
  params.window_kind = options.window_kind;
  const WindowId id = reserve_window_id();
  const WindowHandle handle{id, request.root_view_type};
  auto opened = platform_->open_window(handle, params);
  if (opened.is_err()) {
    release_window_id(id);
    return std::move(opened).error();
  }
  std::unique_ptr<platform::NativeWindow> native = std::move(opened).value();

  // Initial state, tab group, decorations and background.
  if (options.window_bounds->kind == platform::WindowBounds::Kind::Maximized) native->maximize();
  if (options.window_bounds->kind == platform::WindowBounds::Kind::Fullscreen)
    native->toggle_fullscreen();
  auto& tabs = global_mut<SystemWindowTabController>();
  tabs.record_tabbing(native->should_tab_windows());
  // Only windows with a tabbing identifier join a group; a missing title is recorded as an empty
  // string.
  if (auto identifier = native->tabbing_identifier()) {
    tabs.add_tabbed_window(*identifier, WindowHandle{id, request.root_view_type},
                           request.titlebar && request.titlebar->title ? *request.titlebar->title
                                                                       : xstd::SharedString());
  }
  if (options.window_decorations) native->request_decorations(*options.window_decorations);
  native->set_background_appearance(options.window_background);

  // Callbacks, record, root view, first frame and storage (install_window).
  return install_window(id, request.root_view_type, std::move(native),
                        [&](Window& window, App& app) {
                          window.set_base_rem_size(request.default_rem_size);
                          if (request.build) window.set_root_view(request.build(window, app));
                        });
}

WindowHandle App::attach_window(TypeId root_view_type, WindowBuild build) {
  // The core's own windows: unless `build` gives them a root, they draw nothing.
  return install_window(reserve_window_id(), root_view_type, nullptr,
                        [build = std::move(build)](Window& window, App& app) mutable {
                          // Set before `build`, so a root given there replaces the empty one.
                          window.set_root_draw([](Window&, App&) {});
                          if (build) build(window, app);
                        });
}

// Every way of opening a window ends here. The order matters: the build supplies the root, the
// appearance is taken up, and then the first frame is drawn, all before the window enters its
// slot. The returned handle can be looked up from then on.
WindowHandle App::install_window(WindowId id, TypeId root_view_type,
                                 std::unique_ptr<platform::NativeWindow> native, WindowBuild build) {
  const WindowHandle handle{id, root_view_type};
  auto window = std::make_unique<Window>(handle, std::move(native));
  window->set_keymap(keymap_);
  if (text_system_) window->set_text_system(std::make_shared<text_system::WindowTextSystem>(text_system_));
  register_native_callbacks(*window);
  // Marks this window as the one being updated during its build and first draw, though it is in no
  // slot yet; it must be popped before returning.
  window_update_stack_.push_back(handle);
  if (build) build(*window, *this);
  window->appearance_changed(*this);
  window->draw(*this).clear();
  window_update_stack_.pop_back();
  // Ids are reserved earlier than windows are stored, so the index can lie past the end: storing
  // index 3 with two slots grows the table to four and leaves slot 2 empty.
  if (id.index >= windows_.size()) windows_.resize(std::size_t{id.index} + 1);
  WindowSlot& slot = windows_[id.index];
  // A window with an older generation never displaces a newer one. The replaced window is held
  // until the slot has its new generation, so its destructor meets a consistent slot.
  if (!slot.window || slot.generation <= id.generation) {
    std::unique_ptr<Window> replaced = std::exchange(slot.window, std::move(window));
    slot.generation = id.generation;
  }
  return handle;
}

// The callbacks capture handles by value, never the Window or App themselves. Each call finds the
// window anew, and a call for a window that is gone yields an error result.
void App::register_native_callbacks(Window& window) {
  platform::NativeWindow* native = window.native_window();
  if (native == nullptr) return;
  const WindowHandle handle = window.handle();
  // No should-close callback: closing a window is never vetoed by the framework.
  native->set_close_callback([cx = to_async(), handle] {
    // The update's own apply_window_changes removes the window and runs its close observers.
    // A window the application removed itself reports its native close here too, when it is
    // already gone: nothing is left to do and nothing went wrong.
    (void)cx.update_window(handle, [](Window& w, App&) { w.remove_window(); });
    // A separate update on the App, not the window: the window may be gone by now, yet its tab
    // entry must still be removed.
    xlog::log_if_error(cx.update([id = handle.id](App& app) {
      app.global_mut<SystemWindowTabController>().remove_window(id);
    }));
  });
  // last_frame_time belongs to this one callback, so each window is paced alone; it starts empty,
  // and the first request is not held back.
  native->set_request_frame_callback(
      [cx = to_async(), handle, last_frame_time = std::optional<scheduler::Instant>()](
          platform::RequestFrameOptions options) mutable {
        handle_request_frame(cx, handle, options, last_frame_time);
      });
  // The reported size is not used; like a move, a resize just calls bounds_changed().
  native->set_resize_callback([cx = to_async(), handle](platform::Size<platform::Pixels>, float) {
    xlog::log_if_error(cx.update_window(handle, [](Window& w, App& app) { w.bounds_changed(app); }));
  });
  native->set_moved_callback([cx = to_async(), handle] {
    xlog::log_if_error(cx.update_window(handle, [](Window& w, App& app) { w.bounds_changed(app); }));
  });
  native->set_appearance_changed_callback([cx = to_async(), handle] {
    xlog::log_if_error(
        cx.update_window(handle, [](Window& w, App& app) { w.appearance_changed(app); }));
  });
  native->set_active_status_callback([cx = to_async(), handle](bool active) {
    xlog::log_if_error(cx.update_window(
        handle, [&](Window& w, App& app) { w.handle_active_status_changed(active, app); }));
  });
  native->set_hover_status_callback([cx = to_async(), handle](bool hovered) {
    xlog::log_if_error(
        cx.update_window(handle, [&](Window& w, App&) { w.handle_hover_status_changed(hovered); }));
  });
  // [Pointer input] A closed window or a released App answers "not handled", silently.
  native->set_input_callback([cx = to_async(), handle](platform::InputEvent event) {
    auto result = cx.update_window(handle, [&](Window& w, App& app) {
      return w.dispatch_event(std::move(event), app);
    });
    return result.is_ok() ? result.value() : platform::InputDispatchResult{false, false};
  });
  native->set_hit_test_callback([cx = to_async(), handle]() {
    auto kind = cx.update_window(handle, [](Window& w, App&) { return w.window_control_hit_test(); });
    // A failed update gives the same answer as a point over no window control.
    return xlog::log_if_error(std::move(kind)).value_or(std::nullopt);
  });
  // [Window tabs] Platforms without a tab bar drop these callbacks.
  native->set_new_tab_group_callback([cx = to_async(), handle] {
    xlog::log_if_error(cx.update_window(handle, [](Window& w, App& app) {
      app.global_mut<SystemWindowTabController>().new_tab_group(w.handle().id);
    }));
  });
  native->set_merge_tab_groups_callback([cx = to_async(), handle] {
    xlog::log_if_error(cx.update_window(handle, [](Window& w, App& app) {
      app.global_mut<SystemWindowTabController>().merge_tab_groups(w.handle().id);
    }));
  });
  for (const int step : {1, -1}) {
    // One body serves both directions: step 1 asks for the next tab, step -1 for the previous one.
    auto select = [cx = to_async(), handle, step] {
      xlog::log_if_error(cx.update_window(handle, [step](Window& w, App& app) {
        const auto target = app.global<SystemWindowTabController>().neighbour_tab(w.handle().id, step);
        if (!target) return;
        // Deferred so that the other window is activated from the effect queue and not nested in
        // this window's update. It may close in between, in which case the error is logged.
        app.defer([target = *target](App& app) {
          xlog::log_if_error(app.update_window(target, [](Window& w, App&) {
            if (w.native_window() != nullptr) w.native_window()->activate();
          }));
        });
      }));
    };
    if (step > 0) {
      native->set_select_next_tab_callback(std::move(select));
    } else {
      native->set_select_previous_tab_callback(std::move(select));
    }
  }
  native->set_toggle_tab_bar_callback([cx = to_async(), handle] {
    xlog::log_if_error(cx.update_window(handle, [](Window& w, App& app) {
      // Copies the native window's actual state instead of flipping a stored flag, so the two
      // cannot drift apart.
      if (w.native_window() != nullptr)
        app.global_mut<SystemWindowTabController>().set_tab_bar_visible(w.native_window()->tab_bar_visible());
    }));
  });
}

// Only the exact text "1" switches it on; unset, empty or "true" leaves it off.
bool profile_switch_on(const char* value) {
  return value != nullptr && std::string_view(value) == "1";
}

namespace {
// VANTRY_PROFILE, read once per process.
bool profile_frames() {
  static const bool enabled = profile_switch_on(std::getenv("VANTRY_PROFILE"));
  return enabled;
}

// Picks the largest unit that gives at least 1: 16667000 ns prints as "16.667ms", 1500 ns as
// "1.5µs", and 999 ns stays "999ns".
std::string format_duration(std::chrono::nanoseconds elapsed) {
  const double ns = static_cast<double>(elapsed.count());
  if (ns >= 1e9) return fmt::format("{}s", ns / 1e9);
  if (ns >= 1e6) return fmt::format("{}ms", ns / 1e6);
  if (ns >= 1e3) return fmt::format("{}\u00b5s", ns / 1e3);
  return fmt::format("{}ns", elapsed.count());
}

// Without pacing from the platform, frames are held to 60 per second.
constexpr std::chrono::nanoseconds kMinFrameInterval{16'667'000};
}  // namespace

// Handles one frame request in order: pacing, queued callbacks, video pictures, then a draw, a
// present or nothing, and finally the completion report. Each step is an update of its own,
// because any of them may close the window; later steps then fail without stopping the rest.
void App::handle_request_frame(const AsyncApp& cx, WindowHandle handle,
                               platform::RequestFrameOptions options,
                               std::optional<scheduler::Instant>& last_frame_time) {
  // Requests made while this runs are settled at its end (Window::request_frame).
  auto pacing = cx.update_window(handle, [](Window& window, App& app) -> std::uint8_t {
    window.set_in_frame_callback(true);
    return app.platform() ? app.platform()->frame_pacing() : 0;
  });
  // The window or App is gone, so the in-frame flag was not set and there is nothing to settle.
  if (pacing.is_err()) return;
  // Every exit after the flag is set must run this, or the window would stay marked as inside a
  // frame. The flag is cleared first, so that request_frame() acts at once.
  const auto settle = [&] {
    (void)cx.update_window(handle, [](Window& window, App& app) {
      window.set_in_frame_callback(false);
      if (window.wants_frame(app.now())) window.request_frame();
    });
  };
  if (pacing.value() >= 2) {
    auto now = cx.update([](App& app) { return app.now(); });
    if (now.is_ok()) {
      const auto previous = std::exchange(last_frame_time, now.value());
      // With 10 ms since the stored time the request is dropped, being under 16.667 ms; with 20 ms
      // it goes on. A clock reading earlier than the stored one does not hold the frame back.
      if (previous && now.value() >= *previous && now.value() - *previous < kMinFrameInterval) {
        settle();
        return;
      }
    }
  }
  // Callbacks queued while these run wait for the next frame.
  xlog::log_if_error(cx.update_window(handle, [](Window& window, App& app) {
    for (auto& callback : window.take_next_frame_callbacks()) callback(window, app);
  }));
  // New video pictures go into the last frame's scene before anything is drawn: with nothing
  // else to draw they change only their surfaces' pixels, and a draw this callback makes (one
  // the platform forces) replays them with the views it reuses (in a settled block too).
  xlog::log_if_error(cx.update_window(
      handle, [](Window& window, App& app) { (void)window.advance_surface_feeds(app); }));
  enum class Step { Nothing, Present, Draw };
  // Decided only after the callbacks and video pictures, which may have dirtied the window. A draw
  // outranks a present because it includes one.
  auto decided = cx.update_window(handle, [&](Window& window, App& app) {
    const bool dirty = options.draw_forced || window.invalidator().is_dirty();
    if (dirty) return Step::Draw;
    if (options.present_requested || window.needs_present()) return Step::Present;
    // An active window keeps presenting while a burst of input lasts.
    if (window.is_active() && window.input_rate()->is_boosted(app.now())) return Step::Present;
    return Step::Nothing;
  });
  // If the window vanished meanwhile, nothing is drawn.
  const Step step = decided.is_ok() ? decided.value() : Step::Nothing;
  if (step == Step::Present) {
    xlog::log_if_error(cx.update_window(handle, [](Window& window, App&) { window.present(); }));
  } else if (step == Step::Draw) {
    auto draw = [&] {
      xlog::log_if_error(cx.update_window(handle, [](Window& window, App& app) {
        element::ArenaClearNeeded arena = window.draw(app);
        window.present();
        arena.clear();
      }));
    };
    if (profile_frames()) {
      const auto start = std::chrono::steady_clock::now();
      draw();
      const auto elapsed = std::chrono::steady_clock::now() - start;
      std::fputs(("frame duration: " + format_duration(elapsed) + "\n").c_str(), stderr);
    } else {
      draw();
    }
  }
  // Reported even when nothing was drawn or presented; only a request dropped by pacing skips it.
  xlog::log_if_error(cx.update_window(handle, [](Window& window, App&) {
    if (window.native_window() != nullptr) window.native_window()->complete_frame();
  }));
  settle();
}

void App::apply_window_changes() {
  // Open the queued windows, the last request queued first; a failed open is logged.
  std::vector<WindowOpener> requests;
  // The queue is emptied before any opener runs, so an opener that queues another window does not
  // extend this loop.
  requests.reserve(pending_window_opens_.size());
  while (!pending_window_opens_.empty()) {
    requests.push_back(std::move(pending_window_opens_.back()));
    pending_window_opens_.pop_back();
  }
  for (auto& open : requests) {
    auto opened = open(*this);
    if (opened.is_err()) kAppManagerLog.error("failed to open window: " + opened.error().to_string());
  }
  // Remove closed windows, in slot order; windows opened meanwhile wait for the next pass.
  const std::size_t slots = windows_.size();
  // The slot is indexed afresh on each turn because close observers may open windows and make the
  // vector reallocate.
  for (std::size_t index = 0; index < slots; ++index) {
    const Window* found = windows_[index].window.get();
    if (found == nullptr || !found->is_closed()) continue;
    const WindowId id = found->handle().id;
    // The id is released and the slot emptied before the observers run. They find no window under
    // the old id, and one they open may take the slot: after WindowId(3v1) closes, the next holder
    // is WindowId(3v3).
    release_window_id(id);
    std::unique_ptr<Window> removed = std::move(windows_[id.index].window);
    // The window is out of the table but still alive, so observers can read it; it is destroyed at
    // the end of this turn.
    window_close_observers_.retain(NoKey{}, [&](WindowCloseObserver& observer) {
      observer(*removed, *this, id);
      return true;
    });
    // Counted after the observers, so a replacement window that one of them opened directly keeps
    // the program running.
    const bool none_left = window_handles().empty();
    if (quit_mode_ != QuitMode::Explicit && none_left && platform_) platform_->quit();
    removed.reset();
  }
}

Subscription App::on_window_closed(WindowCloseObserver f) {
  auto inserted = window_close_observers_.insert(NoKey{}, std::move(f));
  // Activated at once instead of through a queued effect, so the very next close reaches the
  // observer.
  inserted.activate();
  return std::move(inserted.subscription);
}

// Updates which windows notify() must invalidate for each entity. Both lists must be sorted
// ascending. With previous {1, 3, 5} and current {3, 4}, the window is removed from 1, left alone
// at 3, added to 4 and removed from 5.
void App::record_frame_entities(Window& window, std::span<const EntityId> previous,
                                std::span<const EntityId> current) {
  const WindowId id = window.handle().id;
  // A merge of the two sorted lists: a steady frame reads what the last one read and changes
  // nothing.
  auto p = previous.begin();
  auto c = current.begin();
  while (p != previous.end() || c != current.end()) {
    if (c == current.end() || (p != previous.end() && *p < *c)) {
      // The row may be missing already: release_dropped_entities() erases it when the entity dies.
      // A row left without windows is removed, so the map holds no leftovers for entities that are
      // no longer shown.
      if (auto it = window_invalidators_by_entity_.find(*p); it != window_invalidators_by_entity_.end()) {
        it->second.erase(id);
        if (it->second.empty()) window_invalidators_by_entity_.erase(it);
      }
      ++p;
    } else if (p == previous.end() || *c < *p) {
      // Assigns if this window already has an entry, so repeating the call does no harm.
      window_invalidators_by_entity_[*c].insert_or_assign(id, window.invalidator());
      ++c;
    } else {
      ++p;
      ++c;
    }
  }
}

}  // namespace davi::app

/*
 * Runs the application on an X11 connection from one loop on the main thread. Each turn decides
 * whether windows need a frame now or by timer, then sleeps in poll on the X socket, an eventfd
 * that other threads write to, and the frame timer. On waking it handles input first, then queued
 * main-thread tasks, then frames. The State struct holds what these steps share: connection,
 * pacer, clipboard, and last reported modifiers and layout. Slow work such as Secret Service calls
 * and link openers goes to the background executor and comes back as tasks.
 */
#include "davi-linux/x11/x11_platform.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <xcb/randr.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <deque>
#include <unordered_map>

#include <fmt/format.h>

#include "davi-linux/text/freetype_text_system.h"
#include "scheduler/async.h"
#include "x11/connection.h"
#include "x11/frame_pacer.h"
#include "x11/keyboard_mapper.h"
#include "x11/services.h"
#include "x11/x11_window.h"
#include "x11/xkb_include.h"
#include "x11/x11_log.h"
#include "xlog/log.h"
#include "xstd/cell.h"
#include "xstd/fatal.h"

namespace davi_linux::x11 {

namespace {

using detail::kLog;
// Longest sleep of one turn in run_until, so its condition is checked again at least this often
// while the loop is idle.
constexpr std::chrono::milliseconds kTestTurn{5};

// The window an event is about, for the events our windows select.
xcb_window_t window_of(const xcb_generic_event_t& event) {
  // The top bit only marks events sent by another client with SendEvent, so it is masked off
  // before comparing.
  switch (event.response_type & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
      // Key, button, motion, enter and leave events all have their `event` window at the same
      // offset, so one cast serves for all of them.
      return reinterpret_cast<const xcb_key_press_event_t&>(event).event;
    case XCB_EXPOSE:
      return reinterpret_cast<const xcb_expose_event_t&>(event).window;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
      return reinterpret_cast<const xcb_focus_in_event_t&>(event).event;
    case XCB_CONFIGURE_NOTIFY:
      return reinterpret_cast<const xcb_configure_notify_event_t&>(event).window;
    case XCB_MAP_NOTIFY:
      return reinterpret_cast<const xcb_map_notify_event_t&>(event).window;
    case XCB_UNMAP_NOTIFY:
      return reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window;
    case XCB_PROPERTY_NOTIFY:
      return reinterpret_cast<const xcb_property_notify_event_t&>(event).window;
    case XCB_CLIENT_MESSAGE:
      return reinterpret_cast<const xcb_client_message_event_t&>(event).window;
    default:
      // No window of ours has this id, so the lookup in handle_event finds nothing.
      return XCB_NONE;
  }
}

// A pointer motion followed at once by another in the same window with the same buttons and
// modifiers: only the last position of a burst is worth reporting.
bool superseded_motion(const xcb_generic_event_t& event, const std::deque<EventPtr>& queue) {
  // `event` must already be off the queue, since it is compared with the queue's front. Of three
  // motions in a row with equal state, the first two are dropped and the third is reported.
  if ((event.response_type & 0x7f) != XCB_MOTION_NOTIFY || queue.empty() ||
      (queue.front()->response_type & 0x7f) != XCB_MOTION_NOTIFY)
    return false;
  const auto& now = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
  const auto& next = reinterpret_cast<const xcb_motion_notify_event_t&>(*queue.front());
  // A change of buttons or modifiers between two motions keeps the earlier one, so the position at
  // which the state changed is not lost.
  return now.event == next.event && now.state == next.state;
}

// Calls a stored handler that may replace itself while it runs. The handler is moved out first, so
// assigning to the slot does not destroy the function being executed, and a nested call finds the
// slot empty and does nothing. Afterwards the old handler goes back only if no new one has been
// set.
template <typename Signature, typename... Args>
void call_stored(xstd::UniqueFunction<Signature>& slot, Args&&... args) {
  if (!slot) return;
  auto handler = std::move(slot);
  slot = nullptr;
  handler(std::forward<Args>(args)...);
  if (!slot) slot = std::move(handler);
}

// Answers its value when first polled.
template <typename T>
struct Deferred {
  using Output = T;
  // Runs inside poll, so it blocks the thread that polls it; the credential calls are therefore
  // spawned on the background executor.
  xstd::UniqueFunction<T()> function;
  scheduler::Poll<T> poll(scheduler::Context&) { return function(); }
};

class X11KeyboardLayout final : public davi::platform::PlatformKeyboardLayout {
 public:
  X11KeyboardLayout(std::string id, std::string name)
      : id_(std::move(id)), name_(std::move(name)) {}
  std::string id() const override { return id_; }
  std::string name() const override { return name_; }

 private:
  std::string id_;
  std::string name_;
};

}  // namespace

namespace {

// Must read the same clock as the frame timer, whose first tick is set as an absolute time on it.
std::chrono::nanoseconds monotonic_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Splits a count of nanoseconds: 1,500,000,000 becomes 1 second and 500,000,000 nanoseconds.
timespec to_timespec(std::chrono::nanoseconds t) {
  return {static_cast<time_t>(t.count() / 1'000'000'000),
          static_cast<long>(t.count() % 1'000'000'000)};
}

}  // namespace

struct X11Platform::State {
  X11PlatformOptions options;
  std::shared_ptr<Connection> connection;
  // Both descriptors are -1 until created, so the destructor closes only what was opened, also
  // when create() fails halfway.
  int wake_fd = -1;
  int frame_fd = -1;
  // Mirrors whether the kernel timer is set, so that turn() makes the system call only on a
  // change.
  bool frame_timer_armed = false;
  // The starting interval, about 60 Hz, is replaced by the connection's own at every turn.
  FramePacer pacer{std::chrono::nanoseconds(16'666'667)};
  std::shared_ptr<davi::ThreadPoolDispatcher> dispatcher;
  std::shared_ptr<davi::PlatformScheduler> scheduler;
  std::optional<davi::ForegroundExecutor> foreground;
  std::shared_ptr<davi::platform::PlatformTextSystem> text_system;
  bool quitting = false;
  // A button went down and no motion has been reported since: the next motion is reported even
  // in a burst, since a drag starts on it and takes it, and only the motions after it move what
  // the drag holds. Folded into the last, a press, one jump and a release would drag nothing.
  bool motion_after_press = false;
  // Filled by open_window and read by active_window, to get from an X window id to the
  // application's handle.
  std::unordered_map<xcb_window_t, davi::window::WindowHandle> handles;
  // What was last compared in modifiers_may_have_changed. Empty differs from any real value, so a
  // reset forces the next report.
  std::optional<davi::platform::Modifiers> last_modifiers;
  std::optional<bool> last_caps_lock;
  // The layout last announced; the handler is called from layout_may_have_changed only when the
  // connection's id differs from it.
  std::string layout_id;
  davi::platform::WindowAppearance appearance = davi::platform::WindowAppearance::Light;
  // The item we offer while we own the clipboard. It is dropped when another program takes the
  // selection over.
  std::optional<davi::platform::ClipboardItem> clipboard;
  ClipboardServer clipboard_server;

  xstd::UniqueFunction<void()> quit_handler;
  xstd::UniqueFunction<void()> keyboard_layout_handler;
  xstd::UniqueFunction<void()> keystroke_reset_handler;
  xstd::UniqueFunction<void(std::vector<std::string>)> open_urls_handler;
  davi::platform::ActionHandler menu_action_handler;
  davi::platform::ActionValidator menu_validation_handler;
  xstd::RefCell<std::vector<davi::platform::OwnedMenu>> menus;

  // The dispatcher is closed before `wake_fd`, because its wakeup writes to that descriptor by
  // number, and a closed number can be given to another file.
  ~State() {
    if (dispatcher) dispatcher->close();
    if (wake_fd >= 0) close(wake_fd);
    if (frame_fd >= 0) close(frame_fd);
  }
};

xstd::Result<std::shared_ptr<X11Platform>> X11Platform::create(X11PlatformOptions options) {
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  // Callers can supply their own launcher and opener; without them real programs are started.
  if (!state->options.launcher) state->options.launcher = spawn_detached;
  if (!state->options.opener) state->options.opener = spawn_watched;
  const char* display = state->options.display ? state->options.display->c_str() : nullptr;
  state->connection = TRY(Connection::open(display, state->options.shared_memory));
  state->connection->transfer_stall = state->options.clipboard_stall;
  // Non-blocking, so that a read with nothing pending returns at once and does not hang the loop.
  state->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state->frame_fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (state->wake_fd < 0 || state->frame_fd < 0)
    return xstd::make_error("cannot create the run loop's descriptors");
  scheduler::ThreadPoolDispatcherOptions dispatcher_options;
  // Captures the descriptor's number and not the State, which owns the dispatcher. A write adds 1
  // to the eventfd's counter and makes poll in turn() return.
  dispatcher_options.main_thread_wakeup = [fd = state->wake_fd] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
  };
  state->dispatcher = std::make_shared<davi::ThreadPoolDispatcher>(std::move(dispatcher_options));
  state->scheduler = std::make_shared<davi::PlatformScheduler>(state->dispatcher);
  state->foreground.emplace(scheduler::make_foreground_executor(state->scheduler));
  state->text_system = TRY(davi_linux::text::FreeTypeTextSystem::create());
  state->layout_id = state->connection->layout_id();
  // Can wait on D-Bus, so creating the platform may take noticeably longer on a slow desktop.
  state->appearance = system_appearance();
  return std::shared_ptr<X11Platform>(new X11Platform(std::move(state)));
}

void handle_event(X11Platform::State& s, const xcb_generic_event_t& event);
void modifiers_may_have_changed(X11Platform::State& s);
void layout_may_have_changed(X11Platform::State& s);
void collect_replies(X11Platform::State& s);
void tick_windows(X11Platform::State& s, std::chrono::nanoseconds now);

X11Platform::X11Platform(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11Platform::~X11Platform() {
  // Windows outliving the platform must not reach its executor.
  state_->foreground.reset();
}

std::shared_ptr<davi::PlatformDispatcher> X11Platform::dispatcher() {
  return state_->dispatcher;
}
davi::BackgroundExecutor X11Platform::background_executor() {
  return davi::BackgroundExecutor(state_->scheduler);
}
davi::ForegroundExecutor X11Platform::foreground_executor() {
  return *state_->foreground;
}
std::shared_ptr<davi::platform::PlatformTextSystem> X11Platform::text_system() {
  return state_->text_system;
}

// [Run loop]

void X11Platform::run(xstd::UniqueFunction<void()> on_finish_launching) {
  // Runs on the caller's thread before the first turn, so windows opened here get their first
  // frames from the loop.
  if (on_finish_launching) on_finish_launching();
  while (!state_->quitting) turn(std::nullopt);
  // Reset so that run() can be called again. The quit handler runs after the last turn, outside
  // the loop.
  state_->quitting = false;
  call_stored(state_->quit_handler);
}

// Answers true as soon as `done` holds, even if the deadline has passed meanwhile, since `done` is
// tested first. A timeout of zero checks it once and runs no turn.
bool X11Platform::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Short turns: `done` may wait on something outside the loop, such as another process.
    turn(std::min(std::chrono::ceil<std::chrono::milliseconds>(deadline - now), kTestTurn));
  }
  return true;
}

void X11Platform::quit() {
  // The loop ends after the task has run, so work queued before the request still runs.
  state_->foreground
      ->spawn(Deferred<scheduler::Unit>{[state = state_.get()] {
        state->quitting = true;
        return scheduler::Unit{};
      }})
      .detach();
}

// One pass of the loop. Without a timeout it sleeps until something happens; with one it may
// return having done nothing. The order of the steps matters: whatever is already queued has to be
// found before poll, or the loop would sleep on it.
void X11Platform::turn(std::optional<std::chrono::milliseconds> timeout) {
  State& s = *state_;
  xcb_connection_t* c = s.connection->xcb();

  // The frame timer runs only while some window asked for a frame: an idle window sleeps.
  const auto frame_wanted = [&] {
    for (const auto& [id, window] : s.connection->windows()) {
      if (window->frame_requested()) return true;
    }
    return false;
  };
  s.pacer.set_interval(s.connection->refresh_interval());
  // A window whose content changed while the timer was stopped is drawn now, not at the next
  // tick; what it asks for during that frame follows the cadence.
  bool ticked = false;
  // While the timer runs, frames wait for its tick, so this applies only when it is stopped.
  if (!s.frame_timer_armed && frame_wanted()) {
    const std::chrono::nanoseconds now = monotonic_now();
    // With a 16 ms interval and ticks at 0 and 5 ms, a request at 10 ms is due at max(10, 0 + 16)
    // = 16, so it is left to the timer. With fewer than two earlier ticks it is due at once.
    if (s.pacer.due(now) <= now) tick_windows(s, now), ticked = true;
  }
  // Asked again because the tick above may have satisfied the windows or made them want another
  // frame.
  const bool want_timer = frame_wanted();
  if (want_timer != s.frame_timer_armed) {
    // Left zeroed, this disarms the timer, which is what happens when no window wants a frame.
    itimerspec timer{};
    int flags = 0;
    if (want_timer) {
      const std::chrono::nanoseconds now = monotonic_now();
      // The repeat interval is fixed when the timer is armed; a new refresh rate takes effect the
      // next time it is armed.
      timer.it_interval = to_timespec(s.pacer.interval());
      // Asked for during the frame just ticked: back to back, at the cadence. Asked for while
      // idle, but too soon after two ticks: when the older of them is an interval old.
      const std::chrono::nanoseconds first = ticked ? s.pacer.cadence(now) : s.pacer.due(now);
      // A zero time would disarm the timer. One nanosecond past `now` cannot be zero and expires
      // practically at once.
      timer.it_value = to_timespec(std::max(now + std::chrono::nanoseconds(1), first));
      flags = TFD_TIMER_ABSTIME;
    }
    timerfd_settime(s.frame_fd, flags, &timer, nullptr);
    s.frame_timer_armed = want_timer;
  }

  // The positions are used again below: 0 is the X socket, 1 the wakeup, 2 the frame timer.
  std::array<pollfd, 3> fds = {
      {{xcb_get_file_descriptor(c), POLLIN, 0}, {s.wake_fd, POLLIN, 0}, {s.frame_fd, POLLIN, 0}}};
  // Events and replies already read wait in xcb's queues, where poll cannot see them.
  while (EventPtr event{xcb_poll_for_queued_event(c)})
    s.connection->pending_events.push_back(std::move(event));
  collect_replies(s);
  // Queued events forbid sleeping, so the wait is 0; otherwise it is the caller's timeout, or -1
  // for no limit.
  int wait_ms = !s.connection->pending_events.empty() ? 0
                : timeout                             ? static_cast<int>(timeout->count())
                                                      : -1;
  // A clipboard transfer waiting for its requestor is dropped when it stalls.
  const auto now = std::chrono::steady_clock::now();
  if (const auto stall = s.clipboard_server.drop_stalled(*s.connection, now)) {
    // Rounding up keeps the loop from waking just before the deadline and spinning on waits of 0.
    // With 3.2 ms left the wait becomes 4, or less if the caller's timeout is shorter.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*stall - now);
    const int stall_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    wait_ms = wait_ms < 0 ? stall_ms : std::min(wait_ms, stall_ms);
  }
  // A signal merely ends the wait early, and the rest of the turn goes on as usual.
  if (poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR)
    xstd::fatal("poll failed on the run loop");

  // Unlike the drain before poll, this one also reads from the socket, without blocking.
  while (EventPtr event{xcb_poll_for_event(c)})
    s.connection->pending_events.push_back(std::move(event));
  // A broken connection does not recover, so the loop is asked to end and the rest of the turn is
  // skipped.
  if (xcb_connection_has_error(c) != 0) {
    kLog.error("the X connection was lost");
    s.quitting = true;
    return;
  }
  // Input first, then queued tasks (at most the dispatcher's budget), then frames.
  while (!s.connection->pending_events.empty()) {
    // Taken off the queue before anything else, so that superseded_motion sees the following event
    // at the front and a handler that changes the queue does not disturb this one.
    EventPtr event = std::move(s.connection->pending_events.front());
    s.connection->pending_events.pop_front();
    const auto type = event->response_type & 0x7f;
    // For press, motion A, motion B, motion C the press sets the flag, A is reported and clears
    // it, and B is dropped in favour of C.
    if (!s.motion_after_press && superseded_motion(*event, s.connection->pending_events)) continue;
    if (type == XCB_BUTTON_PRESS) s.motion_after_press = true;
    if (type == XCB_MOTION_NOTIFY) s.motion_after_press = false;
    handle_event(s, *event);
  }
  // Reading events may also have brought in replies, which poll would not announce again.
  collect_replies(s);
  // Time has passed in poll, so a transfer whose deadline ended the wait is dropped in this same
  // turn.
  s.clipboard_server.drop_stalled(*s.connection, std::chrono::steady_clock::now());
  std::uint64_t count = 0;
  // The read sets the counter back to zero, so any number of wakeups since the last turn leads to
  // one run of the tasks. Without it poll would return at once for ever.
  if ((fds[1].revents & POLLIN) != 0 && read(s.wake_fd, &count, sizeof count) > 0) {
    s.dispatcher->run_main_thread_tasks();
  }
  // The read gives the number of expirations. Several missed ones still make a single tick, so a
  // slow frame is not followed by a burst.
  if ((fds[2].revents & POLLIN) != 0 && read(s.frame_fd, &count, sizeof count) > 0) {
    tick_windows(s, monotonic_now());
  }
}

void tick_windows(X11Platform::State& s, std::chrono::nanoseconds now) {
  // Recorded before the windows draw, so the cadence counts from the start of the frame and not
  // from its end.
  s.pacer.ticked(now);
  // The ids are copied because callbacks can open or close windows, which would invalidate an
  // iterator into the map. Each id is then looked up again and skipped if its window has gone.
  std::vector<xcb_window_t> ids;
  for (const auto& [id, window] : s.connection->windows()) ids.push_back(id);
  for (xcb_window_t id : ids) {
    // A frame callback may close other windows.
    if (X11Window* window = s.connection->window(id)) window->frame_tick();
  }
}

void collect_replies(X11Platform::State& s) {
  std::vector<xcb_window_t> ids;
  for (const auto& [id, window] : s.connection->windows()) ids.push_back(id);
  // An answer may move a window, and a callback close others.
  for (xcb_window_t id : ids) {
    if (X11Window* window = s.connection->window(id)) window->collect_replies();
  }
}

// Sorts an event by who needs it: errors and keyboard state first, then the clipboard and root
// window properties, and what is left goes to the window it names. A property change is offered to
// the clipboard transfers before anyone else, since the windows concerned may belong to other
// programs.
void handle_event(X11Platform::State& s, const xcb_generic_event_t& event) {
  Connection& connection = *s.connection;
  const std::uint8_t type = event.response_type & 0x7f;
  // Type 0 is the server's error answer to an earlier request. It arrives after the fact, so it is
  // only logged.
  if (type == 0) {
    const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
    kLog.debug("X error {} on request {}", error.error_code, error.major_code);
    return;
  }
  // The server assigns this number at run time, so it cannot be a case label in the switch below.
  if (type == connection.xkb_event_base()) {
    // The XKB event's own kind is its second byte.
    switch (reinterpret_cast<const std::uint8_t*>(&event)[1]) {
      case XCB_XKB_STATE_NOTIFY: {
        const auto& state = reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event);
        // Must come before the two checks after it, which compare the connection's new state with
        // what was last reported. One such event can carry a change of modifiers, of layout group,
        // or of both.
        connection.update_key_state(state.baseMods, state.latchedMods, state.lockedMods,
                                    state.baseGroup, state.latchedGroup, state.lockedGroup);
        modifiers_may_have_changed(s);
        layout_may_have_changed(s);
        break;
      }
      case XCB_XKB_NEW_KEYBOARD_NOTIFY:
      case XCB_XKB_MAP_NOTIFY:
        xlog::log_if_error(connection.reload_keymap());
        // Updated before the handler runs, so that layout_may_have_changed does not announce the
        // same layout a second time. The handler is called even if the id is unchanged, because
        // the keys themselves may differ.
        s.layout_id = connection.layout_id();
        call_stored(s.keyboard_layout_handler);
        break;
      default:
        break;
    }
    return;
  }
  switch (type) {
    case XCB_SELECTION_REQUEST:
      s.clipboard_server.answer(connection, s.clipboard,
                                reinterpret_cast<const xcb_selection_request_event_t&>(event));
      return;
    case XCB_SELECTION_CLEAR:
      // Another program now owns the selection. Losing a different selection, such as the primary
      // one, must not discard our item.
      if (reinterpret_cast<const xcb_selection_clear_event_t&>(event).selection ==
          connection.atoms().clipboard)
        s.clipboard.reset();
      return;
    case XCB_MAPPING_NOTIFY:
      xlog::log_if_error(connection.reload_keymap());
      return;
    case XCB_PROPERTY_NOTIFY: {
      const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      // A change that belongs to a running transfer means that the requestor is ready for the next
      // part, and is no concern of our windows.
      if (s.clipboard_server.property_changed(connection, property)) return;
      // Changes on other windows leave the switch and reach the window's own handler below.
      if (property.window != connection.screen()->root) break;
      connection.root_property_changed(property.atom);
      layout_may_have_changed(s);
      return;
    }
    default:
      break;
  }
  // Null for ids that are not ours, including windows closed while their events were still queued.
  if (X11Window* window = connection.window(window_of(event))) {
    window->handle_event(event);
    if (type == XCB_FOCUS_IN) {
      // A newly focused window learns the modifiers held as it gained focus.
      s.last_modifiers.reset();
      modifiers_may_have_changed(s);
    }
  }
}

// Tells the focused window when the held modifiers or caps lock differ from the last report.
void modifiers_may_have_changed(X11Platform::State& s) {
  const davi::platform::Modifiers modifiers = s.connection->modifiers();
  const bool caps = s.connection->caps_lock();
  if (s.last_modifiers == modifiers && s.last_caps_lock == caps) return;
  // Remembered even when no window has the focus to be told, which is why gaining focus resets the
  // last report first.
  s.last_modifiers = modifiers;
  s.last_caps_lock = caps;
  if (!s.connection->focused_window) return;
  if (X11Window* window = s.connection->window(*s.connection->focused_window)) {
    window->modifiers_changed(modifiers, caps);
  }
}

void layout_may_have_changed(X11Platform::State& s) {
  std::string id = s.connection->layout_id();
  if (id == s.layout_id) return;
  // Stored before the call, so a check made from within the handler sees nothing new.
  s.layout_id = std::move(id);
  call_stored(s.keyboard_layout_handler);
}

void X11Platform::restart(std::optional<std::filesystem::path> binary) {
  std::filesystem::path path;
  if (binary) {
    path = *binary;
  } else {
    auto own = app_path();
    if (own.is_err()) {
      kLog.error("cannot restart: {}", own.error().message());
      return;
    }
    path = std::move(own).value();
  }
  // The launched shell polls our pid and starts the program once we are gone, so it has to be
  // running before quit() is requested. Quitting depends on the outcome of the launch.
  if (xlog::log_if_error(state_->options.launcher(restart_command(path, getpid())))) quit();
}

void X11Platform::activate_application(bool) {
  if (!state_->connection->focused_window) {
    // Activates whichever window the map yields first, and only when none of ours has the focus.
    for (const auto& [id, window] : state_->connection->windows()) {
      window->activate();
      break;
    }
  }
}

// [Displays and windows]

std::vector<std::shared_ptr<davi::platform::PlatformDisplay>> X11Platform::displays() {
  // Asks the server afresh at each call, so the answer follows monitor changes at the price of a
  // round trip.
  return read_displays(*state_->connection);
}

std::shared_ptr<davi::platform::PlatformDisplay> X11Platform::primary_display() {
  auto all = displays();
  // read_displays puts the primary monitor first.
  return all.empty() ? nullptr : all.front();
}

std::optional<davi::window::WindowHandle> X11Platform::active_window() {
  const auto focused = state_->connection->focused_window;
  if (!focused) return std::nullopt;
  const auto found = state_->handles.find(*focused);
  if (found == state_->handles.end()) return std::nullopt;
  return found->second;
}

xstd::Result<std::unique_ptr<davi::platform::NativeWindow>> X11Platform::open_window(
    davi::window::WindowHandle handle, davi::platform::WindowParams params) {
  // A requested id that is no longer in the list falls back to the primary display.
  std::shared_ptr<davi::platform::PlatformDisplay> display;
  const auto all = displays();
  for (const auto& candidate : all) {
    if (params.display_id && candidate->id() == *params.display_id) display = candidate;
  }
  if (!display && !all.empty()) display = all.front();
  std::unique_ptr<X11Window> window =
      TRY(X11Window::open(state_->connection, std::move(params), display, state_->appearance));
  // The server can hand out an id again after a window has gone, so an entry left under it is
  // overwritten.
  state_->handles.insert_or_assign(window->id(), handle);
  return std::unique_ptr<davi::platform::NativeWindow>(std::move(window));
}

davi::platform::WindowAppearance X11Platform::window_appearance() {
  // The value read once in create().
  return state_->appearance;
}

davi::platform::NativeWindow* X11Platform::native_window(std::uint32_t x_window) const {
  return state_->connection->window(x_window);
}

std::uint32_t X11Platform::x_window_of(const davi::platform::NativeWindow& window) const {
  // Unchecked cast: the window must have been opened by this platform.
  return static_cast<const X11Window&>(window).id();
}

// [Shell]

namespace {

xstd::Error io_error(std::string_view error) {
  return xstd::make_error(fmt::format("Io({})", error));
}

// Started on a background thread; xdg-open's end is awaited without holding one (its reaper
// answers it), since with some desktops it lasts as long as the browser it starts.
scheduler::Async<xstd::Result<void>> run_xdg_open(WatchedLauncher opener, std::string url) {
  auto started = opener({"xdg-open", url});
  if (started.is_err()) co_return io_error(started.error().to_string());
  const std::optional<ProgramEnd> end = co_await std::move(started).value();
  // No value means that the sending side went away without reporting an end.
  if (!end) co_return io_error("xdg-open ended without a status");
  if (auto failure = opener_failure("xdg-open", *end))
    co_return xstd::make_error(std::move(*failure));
  co_return xstd::Result<void>{};
}

scheduler::Async<void> log_failed_opening(scheduler::Task<xstd::Result<void>> opening) {
  const xstd::Result<void> opened = co_await std::move(opening);
  if (opened.is_err()) xlog::log_error_at_location(opened.error(), std::source_location::current());
}

}  // namespace

// Fire and forget: the failure is logged here, in the opener's debug form.
void X11Platform::open_url(std::string_view url) {
  if (url.empty()) return;
  // URLs refused by run_system_opener come back as finished tasks, so they are logged by the same
  // path as a failed program.
  background_executor().spawn(log_failed_opening(run_system_opener(url))).detach();
}

// A failure comes back in the opener's debug form, for the caller to log.
scheduler::Task<xstd::Result<void>> X11Platform::run_system_opener(std::string_view url) {
  using Opened = xstd::Result<void>;
  // Program arguments end at the first NUL, so the opener would receive a shorter URL than the one
  // checked.
  if (url.find('\0') != std::string_view::npos)
    return scheduler::Task<Opened>::ready(io_error("path contains NUL byte(s)"));
  // Schemes are compared in lower case, so "HTTPS:" passes, while "file:" or text without a colon
  // is refused.
  if (!is_openable_url(url)) {
    return scheduler::Task<Opened>::ready(
        io_error("refusing to open a URL that is not http, https or mailto"));
  }
  // The view may not outlive this call, hence the copy into a string.
  return background_executor().spawn(run_xdg_open(state_->options.opener, std::string(url)));
}

void X11Platform::on_open_urls(xstd::UniqueFunction<void(std::vector<std::string>)> callback) {
  state_->open_urls_handler = std::move(callback);
}

scheduler::OneshotReceiver<davi::platform::PickedPaths> X11Platform::prompt_for_paths(
    davi::platform::PathOptions) {
  // The error is sent before the receiver is returned, so a caller that awaits it gets the answer
  // without waiting.
  auto [sender, receiver] = scheduler::oneshot_channel<davi::platform::PickedPaths>();
  std::move(sender).send(xstd::make_error("no file dialog is available on this desktop"));
  return std::move(receiver);
}

scheduler::OneshotReceiver<davi::platform::PickedSavePath> X11Platform::pick_save_path(
    std::filesystem::path, std::optional<std::string>) {
  auto [sender, receiver] = scheduler::oneshot_channel<davi::platform::PickedSavePath>();
  std::move(sender).send(xstd::make_error("no file dialog is available on this desktop"));
  return std::move(receiver);
}

void X11Platform::reveal_path(const std::filesystem::path& path) {
  if (path.empty()) return;
  // Opens the folder and does not select the file. A relative "notes.txt" is resolved against the
  // current directory, which then is the folder shown.
  const std::filesystem::path parent = std::filesystem::absolute(path).parent_path();
  if (parent.empty()) {
    kLog.error("cannot reveal {}: no parent folder", path.string());
    return;
  }
  xlog::log_if_error(state_->options.launcher({"xdg-open", parent.string()}));
}

void X11Platform::open_with_system(const std::filesystem::path& path) {
  if (path.empty()) return;
  // Absolute, so that no path is read as an option.
  xlog::log_if_error(
      state_->options.launcher({"xdg-open", std::filesystem::absolute(path).string()}));
}

// [Handlers and menus]

void X11Platform::set_quit_handler(xstd::UniqueFunction<void()> handler) {
  state_->quit_handler = std::move(handler);
}
void X11Platform::set_menus(std::vector<davi::platform::Menu> menus, const davi::keymap::Keymap&) {
  auto owned = davi::platform::into_owned(std::move(menus));
  // The previous tree is destroyed once the borrow has ended, with `owned`.
  std::swap(*state_->menus.borrow_mut(), owned);
}
std::optional<std::vector<davi::platform::Menu>> X11Platform::get_menus() {
  return davi::platform::to_menus(*state_->menus.borrow());
}
void X11Platform::set_dock_menu(std::vector<davi::platform::MenuItem>) {}
void X11Platform::dock_menu_action(std::size_t) {}
scheduler::Task<std::vector<davi::platform::RecentEntry>> X11Platform::update_jump_list(
    std::vector<davi::platform::MenuItem>, std::vector<davi::platform::RecentEntry>) {
  // There is no such list here, so the task is finished from the start and holds no entries.
  return scheduler::Task<std::vector<davi::platform::RecentEntry>>::ready({});
}
void X11Platform::set_menu_action_handler(davi::platform::ActionHandler handler) {
  state_->menu_action_handler = std::move(handler);
}
void X11Platform::set_keystroke_reset_handler(xstd::UniqueFunction<void()> handler) {
  state_->keystroke_reset_handler = std::move(handler);
}
void X11Platform::set_menu_validation_handler(davi::platform::ActionValidator handler) {
  state_->menu_validation_handler = std::move(handler);
}

xstd::Result<std::filesystem::path> X11Platform::app_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return xstd::make_error("cannot read the running executable's path: " + error.message());
  return path;
}

// [Cursor, clipboard]

void X11Platform::set_cursor_style(davi::platform::CursorStyle style) {
  state_->connection->set_cursor(style);
}

std::optional<davi::platform::ClipboardItem> X11Platform::read_from_clipboard() {
  return read_clipboard(*state_->connection, state_->clipboard);
}

void X11Platform::write_to_clipboard(davi::platform::ClipboardItem item) {
  // Set before ownership is taken, because requests are answered from this item in handle_event.
  state_->clipboard = std::move(item);
  take_clipboard(*state_->connection);
}

// [Credentials] Secret Service calls block on D-Bus, so they run in the background.

scheduler::Task<xstd::Result<void>> X11Platform::write_credentials(
    std::string_view url, std::string_view username, std::span<const std::uint8_t> password) {
  // The views are only good during this call, so the task works on its own copies.
  return background_executor().spawn(Deferred<xstd::Result<void>>{
      [application = state_->options.application, url = std::string(url),
       username = std::string(username),
       password = std::vector<std::uint8_t>(password.begin(), password.end())]() mutable {
        auto result = store_secret(application, url, username, password);
        std::fill(password.begin(), password.end(), 0);
        return result;
      }});
}

scheduler::Task<xstd::Result<std::optional<davi::platform::Credentials>>>
X11Platform::read_credentials(std::string_view url) {
  using Answer = xstd::Result<std::optional<davi::platform::Credentials>>;
  // An item that does not exist gives an empty optional; an error means that the service could not
  // be read.
  return background_executor().spawn(
      Deferred<Answer>{[application = state_->options.application, url = std::string(url)] {
        return lookup_secret(application, url);
      }});
}

scheduler::Task<xstd::Result<void>> X11Platform::delete_credentials(std::string_view url) {
  // Fails when nothing is stored for the URL, so a caller for whom that is fine has to allow for
  // it.
  return background_executor().spawn(Deferred<xstd::Result<void>>{
      [application = state_->options.application, url = std::string(url)] {
        return clear_secret(application, url);
      }});
}

// [Keyboard]

std::unique_ptr<davi::platform::PlatformKeyboardLayout> X11Platform::keyboard_layout() {
  return std::make_unique<X11KeyboardLayout>(state_->connection->layout_id(),
                                             state_->connection->layout_name());
}

std::shared_ptr<davi::platform::PlatformKeyboardMapper> X11Platform::keyboard_mapper() {
  // A mapper is a snapshot of the layout, so a new one is built at each call. Code that keeps one
  // should fetch another when the layout handler runs.
  return std::make_shared<X11KeyboardMapper>(*state_->connection);
}

void X11Platform::set_keyboard_layout_handler(xstd::UniqueFunction<void()> handler) {
  state_->keyboard_layout_handler = std::move(handler);
}

}  // namespace davi_linux::x11

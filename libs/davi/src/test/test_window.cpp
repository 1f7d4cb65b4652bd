// The fake window: state the core reads, records of what it asked, and callback firing.

#include "davi/test/test_window.h"

#include <algorithm>

#include "davi/test/test_platform.h"

namespace davi::test {

namespace {

// A future that runs one function when first polled.
struct CallOnce {
  using Output = void;
  // Emptied by the first poll, so polling again does nothing.
  xstd::UniqueFunction<void()> function;
  scheduler::Poll<void> poll(scheduler::Context&) {
    // The exchange clears the member before the call, so a poll made from inside the function
    // would find nothing to run a second time.
    if (function) std::exchange(function, nullptr)();
    return scheduler::Unit{};
  }
};

// Takes the callback out of its slot for the call, so that it may replace itself; puts it back
// unless a new one was stored meanwhile or the window went away during the call.
template <typename Signature, typename... Args>
auto fire(const std::shared_ptr<bool>& alive, xstd::UniqueFunction<Signature>& slot, Args&&... args) {
  auto callback = std::move(slot);
  // Restore takes an empty slot to mean that no new callback was stored, so the slot is cleared
  // here and not left in whatever state the move gave it.
  slot = nullptr;
  // `alive` refers to the window's own member, which goes away with the window. This copy keeps
  // the flag readable after that.
  const std::shared_ptr<bool> window_alive = alive;
  struct Restore {
    const std::shared_ptr<bool>& alive;
    xstd::UniqueFunction<Signature>& slot;
    xstd::UniqueFunction<Signature>& callback;
    // Running in a destructor puts the callback back after the return value is built, and also
    // when the call throws. The flag must be tested first: once the window is gone, `slot` refers
    // to freed memory.
    ~Restore() {
      if (*alive && !slot) slot = std::move(callback);
    }
  } restore{window_alive, slot, callback};
  return callback(std::forward<Args>(args)...);
}

}  // namespace

// `bounds_` reads `params_`, not the moved-from parameter, so `params_` has to be declared before
// it in the class.
TestWindow::TestWindow(std::shared_ptr<detail::TestPlatformState> platform, window::WindowHandle handle,
                       platform::WindowParams params, std::shared_ptr<platform::PlatformDisplay> display)
    : platform_(std::move(platform)),
      handle_(handle),
      params_(std::move(params)),
      display_(std::move(display)),
      bounds_(params_.bounds) {
  if (params_.titlebar && params_.titlebar->title) title_ = std::string(params_.titlebar->title->view());
  // The platform state holds a plain pointer to this window, which stays valid only because the
  // destructor removes it.
  platform_->windows.push_back(this);
}

TestWindow::~TestWindow() {
  *alive_ = false;
  auto& windows = platform_->windows;
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
  // Another window may have become active since, and its handle must stay.
  if (platform_->active_window == handle_) platform_->active_window.reset();
  // Dropping a window destroys it after the current turn, which calls the close callback.
  if (close_ && platform_->foreground) {
    // The task owns the callback, so it can run after this window is gone. If run_close_callback
    // already took it, `close_` is empty and nothing is spawned, which keeps the callback to one
    // call.
    platform_->foreground->spawn(CallOnce{std::exchange(close_, nullptr)}).detach();
  }
}

// Fullscreen wins over maximized, and it reports the bounds the window will return to, not the
// ones it covers now.
platform::WindowBounds TestWindow::window_bounds() const {
  if (fullscreen_) return platform::WindowBounds::fullscreen(fullscreen_restore_bounds_.value_or(bounds_));
  return maximized_ ? platform::WindowBounds::maximized(bounds_) : platform::WindowBounds::windowed(bounds_);
}

// Only records the request. `bounds_` stays as it is until a test calls simulate_resize.
void TestWindow::resize(platform::Size<platform::Pixels> size) { resize_requests_.push_back(size); }

void TestWindow::set_input_handler(std::unique_ptr<platform::TextInputHandler> handler) {
  input_handler_ = std::move(handler);
}

// Moving out leaves the member null, so a second take returns null until a handler is set again.
std::unique_ptr<platform::TextInputHandler> TestWindow::take_input_handler() {
  return std::move(input_handler_);
}

// Queues the prompt with the sending half of a channel and hands the caller the receiving half.
// The result arrives when answer_prompt or dismiss_prompt reaches this entry, oldest first. The
// text is copied because the views may not outlive the call.
scheduler::OneshotReceiver<std::size_t> TestWindow::prompt(platform::PromptSeverity severity,
                                                           std::string_view message,
                                                           std::optional<std::string_view> detail,
                                                           std::span<const platform::PromptAnswer> answers) {
  auto [sender, receiver] = scheduler::oneshot_channel<std::size_t>();
  PendingPrompt pending;
  pending.prompt.severity = severity;
  pending.prompt.message = std::string(message);
  if (detail) pending.prompt.detail = std::string(*detail);
  pending.prompt.answers.assign(answers.begin(), answers.end());
  pending.sender.emplace(std::move(sender));
  prompts_.push_back(std::move(pending));
  // A structured binding is not moved implicitly on return, so the move has to be written out.
  return std::move(receiver);
}

// Copies only the visible part of each entry, oldest first; the senders stay in the queue.
std::vector<TestPrompt> TestWindow::pending_prompts() const {
  std::vector<TestPrompt> prompts;
  for (const auto& pending : prompts_) prompts.push_back(pending.prompt);
  return prompts;
}

// Answers the oldest prompt. With two answers, index 0 or 1 is accepted, while 2 returns false and
// leaves the prompt waiting.
bool TestWindow::answer_prompt(std::size_t index) {
  // A real dialog answers only with one of its buttons.
  if (prompts_.empty() || index >= prompts_.front().prompt.answers.size()) return false;
  // The entry leaves the queue before the send, so code that reacts to the answer no longer sees
  // this prompt as pending.
  PendingPrompt pending = std::move(prompts_.front());
  prompts_.erase(prompts_.begin());
  (void)std::move(*pending.sender).send(index);
  return true;
}

bool TestWindow::dismiss_prompt() {
  if (prompts_.empty()) return false;
  prompts_.erase(prompts_.begin());  // the dropped sender closes the channel
  return true;
}

// Updates state only. The active status callback fires from simulate_active_status, not from here.
void TestWindow::activate() {
  ++activations_;
  minimized_ = false;
  set_active(true);
}

// Keeps the window flags and the platform's active handle in step, without firing callbacks.
void TestWindow::set_active(bool active) {
  active_ = active;
  if (active) {
    // One window of the application is active at a time.
    for (TestWindow* other : platform_->windows) {
      if (other != this) other->active_ = false;
    }
    // If A is active and B is then activated, the handle names B. A later set_active(false) on A
    // fails the comparison below and leaves B active.
    platform_->active_window = handle_;
  } else if (platform_->active_window == handle_) {
    platform_->active_window.reset();
  }
}

void TestWindow::set_title(std::string_view title) { title_ = std::string(title); }

void TestWindow::set_background_appearance(platform::WindowBackground background) { background_ = background; }

// Entering saves the current bounds and takes those of the display; leaving puts the saved ones
// back. The resize and moved callbacks are not fired, so a test that needs them must simulate
// them.
void TestWindow::toggle_fullscreen() {
  if (fullscreen_) {
    fullscreen_ = false;
    if (fullscreen_restore_bounds_) bounds_ = *fullscreen_restore_bounds_;
    fullscreen_restore_bounds_.reset();
    return;
  }
  fullscreen_restore_bounds_ = bounds_;
  fullscreen_ = true;
  // Without a display the window still counts as fullscreen but keeps its bounds.
  if (display_) bounds_ = display_->bounds();
}

void TestWindow::set_request_frame_callback(platform::RequestFrameCallback callback) {
  request_frame_ = std::move(callback);
}
void TestWindow::set_input_callback(platform::InputCallback callback) { input_ = std::move(callback); }
void TestWindow::set_active_status_callback(platform::StatusCallback callback) {
  active_status_ = std::move(callback);
}
void TestWindow::set_hover_status_callback(platform::StatusCallback callback) {
  hover_status_ = std::move(callback);
}
void TestWindow::set_resize_callback(platform::ResizeCallback callback) { resize_ = std::move(callback); }
void TestWindow::set_moved_callback(platform::PlainCallback callback) { moved_ = std::move(callback); }
void TestWindow::set_should_close_callback(platform::ShouldCloseCallback callback) {
  should_close_ = std::move(callback);
}
void TestWindow::set_hit_test_callback(platform::HitTestCallback callback) { hit_test_ = std::move(callback); }
void TestWindow::set_close_callback(platform::PlainCallback callback) {
  // A callback set after closing is dropped; otherwise the destructor would find it in `close_`
  // and run it for a window that has already closed.
  if (!closed_) close_ = std::move(callback);
}
void TestWindow::set_appearance_changed_callback(platform::PlainCallback callback) {
  appearance_changed_ = std::move(callback);
}

// While a callback is running through fire, its slot is empty and this returns false for it,
// unless a new one was stored during the call.
bool TestWindow::has_callback(Callback kind) const {
  switch (kind) {
    case Callback::RequestFrame: return static_cast<bool>(request_frame_);
    case Callback::Input: return static_cast<bool>(input_);
    case Callback::ActiveStatus: return static_cast<bool>(active_status_);
    case Callback::HoverStatus: return static_cast<bool>(hover_status_);
    case Callback::Resize: return static_cast<bool>(resize_);
    case Callback::Moved: return static_cast<bool>(moved_);
    case Callback::ShouldClose: return static_cast<bool>(should_close_);
    case Callback::HitTest: return static_cast<bool>(hit_test_);
    case Callback::Close: return static_cast<bool>(close_);
    // Leaves the switch for the shared return below, so the function ends in a return without
    // needing a default case.
    case Callback::AppearanceChanged: break;
  }
  return static_cast<bool>(appearance_changed_);
}

void TestWindow::draw(const scene::Scene& scene) { scenes_.push_back(scene); }

// [Simulations]

std::optional<platform::InputDispatchResult> TestWindow::simulate_input(platform::InputEvent event) {
  // Without a callback the event is dropped whole: the pointer position and modifiers below do not
  // change either.
  if (!input_) return std::nullopt;
  // The platform's own view of the pointer and keys follows the event, as a real one's does.
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // The field is looked for at compile time, so each event type that has a `position`
        // updates the pointer and the others skip this line.
        if constexpr (requires { e.position; }) mouse_position_ = e.position;
        if constexpr (requires { e.modifiers; }) modifiers_ = e.modifiers;
        if constexpr (std::is_same_v<E, platform::ModifiersChangedEvent>) caps_lock_ = e.capslock;
      },
      event);
  // The event is moved only now, after the visit above has read it.
  return fire(alive_, input_, std::move(event));
}

std::optional<platform::InputDispatchResult> TestWindow::simulate_mouse_move(
    platform::Point<platform::Pixels> position, std::optional<platform::MouseButton> held) {
  // Uses the modifiers left by earlier events, so a key reported as held stays held for the mouse
  // events that follow.
  return simulate_input(platform::MouseMoveEvent{position, held, modifiers_});
}

std::optional<platform::InputDispatchResult> TestWindow::simulate_mouse_down(
    platform::Point<platform::Pixels> position, platform::MouseButton button,
    std::size_t click_count) {
  return simulate_input(platform::MouseDownEvent{position, click_count, button, modifiers_, false});
}

std::optional<platform::InputDispatchResult> TestWindow::simulate_mouse_up(
    platform::Point<platform::Pixels> position, platform::MouseButton button,
    std::size_t click_count) {
  return simulate_input(platform::MouseUpEvent{position, click_count, button, modifiers_});
}

void TestWindow::simulate_click(platform::Point<platform::Pixels> position,
                                platform::MouseButton button, std::size_t click_count) {
  // The move comes first so that the pointer is already at `position` when the button goes down.
  simulate_mouse_move(position);
  simulate_mouse_down(position, button, click_count);
  simulate_mouse_up(position, button, click_count);
}

std::optional<platform::InputDispatchResult> TestWindow::simulate_scroll_wheel(
    platform::Point<platform::Pixels> position, platform::ScrollDelta delta) {
  return simulate_input(
      platform::ScrollWheelEvent{position, delta, modifiers_, platform::TouchPhase::Moved});
}

void TestWindow::simulate_file_drop(platform::ExternalPaths paths,
                                    platform::Point<platform::Pixels> from,
                                    platform::Point<platform::Pixels> to) {
  using platform::FileDropEvent;
  // Set here directly, so the pointer follows the drag even when no input callback is stored.
  mouse_position_ = from;
  // The paths travel only with Entered; the two later events carry just a point. A receiver must
  // therefore keep them from this event until Submit.
  simulate_input(FileDropEvent{FileDropEvent::Entered{from, std::move(paths)}});
  mouse_position_ = to;
  simulate_input(FileDropEvent{FileDropEvent::Pending{to}});
  simulate_input(FileDropEvent{FileDropEvent::Submit{to}});
}

bool TestWindow::simulate_text_input(std::string_view text) {
  // The handler is owned locally during the call, so it may set a new handler or drop the window
  // without destroying itself midway.
  auto handler = take_input_handler();
  if (!handler) return false;
  const std::shared_ptr<bool> alive = alive_;  // the handler's update may drop this window
  handler->replace_text_in_range(std::nullopt, text);
  // The flag is read before any member, since the window may be gone. A handler stored during the
  // call wins over the old one.
  if (*alive && !input_handler_) input_handler_ = std::move(handler);
  return true;
}

// Gives a test direct access to the handler under the same take and put back rules as
// simulate_text_input. Returns false, without calling, when there is none.
bool TestWindow::with_input_handler(const std::function<void(platform::TextInputHandler&)>& call) {
  auto handler = take_input_handler();
  if (!handler) return false;
  const std::shared_ptr<bool> alive = alive_;
  call(*handler);
  if (*alive && !input_handler_) input_handler_ = std::move(handler);
  return true;
}

void TestWindow::simulate_request_frame(platform::RequestFrameOptions options) {
  // Cleared before the callback, so a frame requested while it runs is not lost.
  frame_requested_ = false;
  if (request_frame_) fire(alive_, request_frame_, options);
}

void TestWindow::simulate_active_status(bool active) {
  // The state changes before the callback, which can therefore read the new value. Other windows
  // lose their active flag without their callbacks being fired.
  set_active(active);
  if (active_status_) fire(alive_, active_status_, active);
}

void TestWindow::simulate_hover_status(bool hovered) {
  hovered_ = hovered;
  if (hover_status_) fire(alive_, hover_status_, hovered);
}

void TestWindow::simulate_resize(platform::Size<platform::Pixels> size, std::optional<float> scale) {
  bounds_.size = size;
  // Without a new scale the old one is kept, and the callback still receives it.
  if (scale) scale_factor_ = *scale;
  if (resize_) fire(alive_, resize_, size, scale_factor_);
}

void TestWindow::simulate_move(platform::Point<platform::Pixels> origin) {
  bounds_.origin = origin;
  if (moved_) fire(alive_, moved_);
}

void TestWindow::simulate_appearance_change(platform::WindowAppearance appearance) {
  appearance_ = appearance;
  if (appearance_changed_) fire(alive_, appearance_changed_);
}

std::optional<platform::WindowControlKind> TestWindow::simulate_hit_test() {
  if (!hit_test_) return std::nullopt;
  return fire(alive_, hit_test_);
}

// Returns false if the window was already closed or the should-close callback refused. True means
// that it closed here or was dropped by that callback.
bool TestWindow::simulate_close() {
  if (closed_) return false;
  const std::shared_ptr<bool> alive = alive_;  // the should-close callback may drop this window
  // With no should-close callback the close goes ahead.
  if (should_close_ && !fire(alive, should_close_)) return false;
  // The window was destroyed during the callback and its destructor has dealt with `close_`, so no
  // member may be touched from here on.
  if (!*alive) return true;
  run_close_callback();
  return true;
}

void TestWindow::run_close_callback() {
  // Set before the callback runs, so a simulate_close made from inside it returns false and does
  // not close twice.
  closed_ = true;
  if (platform_->active_window == handle_) platform_->active_window.reset();
  active_ = false;
  // The callback is moved to a local and not put back, so it runs once and may destroy the window.
  // Nothing after the call touches a member.
  if (auto callback = std::exchange(close_, nullptr)) callback();
}

}  // namespace davi::test

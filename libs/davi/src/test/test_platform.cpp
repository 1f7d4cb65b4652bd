// The test platform: virtual time, fake windows and displays, in-memory clipboard and
// credentials, and records of every request the application makes of the system.

#include "davi/test/test_platform.h"

#include <algorithm>

#include "xstd/fatal.h"

namespace davi::test {

namespace {

// A future that computes its value when first polled: credential operations act when their
// main-thread task runs, as the real store's do.
template <typename T>
struct Deferred {
  using Output = T;
  // Called on every poll. The value comes back as a ready result, so the task ends on the first
  // poll and the function runs once; the write operation relies on this, as its closure moves its
  // captures out.
  xstd::UniqueFunction<T()> function;
  scheduler::Poll<T> poll(scheduler::Context&) { return function(); }
};

// Holds copies of the strings, so a layout object already handed out does not follow a later
// set_keyboard_layout.
class TestKeyboardLayout final : public platform::PlatformKeyboardLayout {
 public:
  TestKeyboardLayout(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}
  std::string id() const override { return id_; }
  std::string name() const override { return name_; }

 private:
  std::string id_;
  std::string name_;
};

// A US layout: keystrokes are already what the layout types.
class TestKeyboardMapper final : public platform::PlatformKeyboardMapper {
 public:
  platform::MappedKeystroke map_key_equivalent(platform::Keystroke keystroke, bool) const override {
    platform::MappedKeystroke mapped;
    mapped.display_key = keystroke.key;
    mapped.display_modifiers = keystroke.modifiers;
    // Moved last, because the display fields above are read from it.
    mapped.keystroke = std::move(keystroke);
    return mapped;
  }
};

}  // namespace

std::shared_ptr<TestPlatform> TestPlatform::create() { return std::make_shared<TestPlatform>(); }

// The order matters: the scheduler is built on the dispatcher, and the foreground executor on the
// scheduler. The platform starts with one display, id 0, 1920 by 1080, until set_displays replaces
// the list.
TestPlatform::TestPlatform() : state_(std::make_shared<detail::TestPlatformState>()) {
  state_->dispatcher = std::make_shared<scheduler::VirtualTimeDispatcher>();
  state_->scheduler = std::make_shared<scheduler::PlatformScheduler>(state_->dispatcher);
  state_->foreground.emplace(scheduler::make_foreground_executor(state_->scheduler));
  displays_.push_back(std::make_shared<TestDisplay>(
      0, platform::Bounds<platform::Pixels>{{}, {platform::Pixels(1920), platform::Pixels(1080)}}));
}

TestPlatform::~TestPlatform() {
  // Windows outliving the platform must not reach its executor.
  state_->foreground.reset();
}

std::shared_ptr<scheduler::PlatformDispatcher> TestPlatform::dispatcher() { return state_->dispatcher; }

// Wraps the same scheduler as the foreground executor, so both kinds of work run on the one
// virtual-time dispatcher.
scheduler::BackgroundExecutor TestPlatform::background_executor() {
  return scheduler::BackgroundExecutor(state_->scheduler);
}

scheduler::ForegroundExecutor TestPlatform::foreground_executor() { return *state_->foreground; }

// There is no blocking loop here: the launch callback, which may be empty, is called directly,
// then the queued work is run and the call returns.
void TestPlatform::run(xstd::UniqueFunction<void()> on_finish_launching) {
  if (on_finish_launching) on_finish_launching();
  run_until_parked();
}

void TestPlatform::quit() {
  ++quit_requests_;
  // As on a real platform: the loop ends after the current turn and then calls the handler, which
  // stays stored for a later run.
  struct CallQuitHandler {
    using Output = void;
    // Weak, so a queued quit does not keep the state alive; if the state is gone when the task
    // runs, the task ends without calling anything.
    std::weak_ptr<detail::TestPlatformState> state;
    scheduler::Poll<void> poll(scheduler::Context&) {
      const auto platform = state.lock();
      if (!platform) return scheduler::Unit{};
      // The handler leaves its slot before the call, so it may install a successor through
      // set_quit_handler without destroying the function that is running. It goes back only if the
      // slot is still empty. With no handler stored, the quit is merely counted.
      if (auto handler = std::exchange(platform->quit_handler, nullptr)) {
        handler();
        if (!platform->quit_handler) platform->quit_handler = std::move(handler);
      }
      return scheduler::Unit{};
    }
  };
  state_->foreground->spawn(CallQuitHandler{state_}).detach();
}

// The request is recorded even without a binary, and it also counts as a quit request and runs the
// quit handler later.
void TestPlatform::restart(std::optional<std::filesystem::path> binary) {
  restarts_.push_back(std::move(binary));
  quit();
}

void TestPlatform::activate_application(bool) { ++activations_; }

// Returns a new list of base-class pointers; a later set_displays does not change a list already
// returned.
std::vector<std::shared_ptr<platform::PlatformDisplay>> TestPlatform::displays() {
  return {displays_.begin(), displays_.end()};
}

// The first display in the list is the primary one, so the order given to set_displays matters; an
// empty list gives null.
std::shared_ptr<platform::PlatformDisplay> TestPlatform::primary_display() {
  if (displays_.empty()) return nullptr;
  return displays_.front();
}

void TestPlatform::set_displays(std::vector<std::shared_ptr<TestDisplay>> displays) {
  displays_ = std::move(displays);
}

std::optional<window::WindowHandle> TestPlatform::active_window() { return state_->active_window; }

xstd::Result<std::unique_ptr<platform::NativeWindow>> TestPlatform::open_window(window::WindowHandle handle,
                                                                              platform::WindowParams params) {
  // The exchange clears the failure, so a prepared failure hits one call and the next open
  // succeeds. No window is created on this path.
  if (open_window_failure_) return xstd::make_error(*std::exchange(open_window_failure_, std::nullopt));
  std::shared_ptr<platform::PlatformDisplay> display;
  if (params.display_id) {
    for (const auto& candidate : displays_) {
      // The search does not stop at a match, so with duplicate ids the last display wins. A
      // missing or unknown id falls back to the primary display below, which is null when there
      // are no displays.
      if (candidate->id() == *params.display_id) display = candidate;
    }
  }
  if (!display) display = primary_display();
  // A new window opens in the system's appearance.
  auto window = std::make_unique<TestWindow>(state_, handle, std::move(params), std::move(display));
  window->set_appearance(appearance_);
  return std::unique_ptr<platform::NativeWindow>(std::move(window));
}

// The pointer is borrowed: the window belongs to whoever holds the unique_ptr that open_window
// returned, and the result must not be used after that owner destroys it. Null means that no
// listed window has this handle.
TestWindow* TestPlatform::window(const window::WindowHandle& handle) const {
  for (TestWindow* window : state_->windows) {
    if (window->handle() == handle) return window;
  }
  return nullptr;
}

TestWindow* TestPlatform::last_window() const {
  return state_->windows.empty() ? nullptr : state_->windows.back();
}

// Empty URLs are dropped here, while run_system_opener records whatever it is given.
void TestPlatform::open_url(std::string_view url) {
  if (!url.empty()) opened_urls_.emplace_back(url);
}

scheduler::Task<xstd::Result<void>> TestPlatform::run_system_opener(std::string_view url) {
  opened_urls_.emplace_back(url);
  // The URL is already recorded, so a failed attempt shows up in the list too. Unlike the
  // open_window failure, this one is not cleared by use and applies to later calls as well. Either
  // way the task is ready at once and needs no turn of the foreground executor.
  if (url_opening_failure_)
    return scheduler::Task<xstd::Result<void>>::ready(xstd::make_error(*url_opening_failure_));
  return scheduler::Task<xstd::Result<void>>::ready(xstd::Result<void>{});
}

void TestPlatform::on_open_urls(xstd::UniqueFunction<void(std::vector<std::string>)> callback) {
  open_urls_handler_ = std::move(callback);
}

scheduler::OneshotReceiver<platform::PickedPaths> TestPlatform::prompt_for_paths(platform::PathOptions options) {
  auto [sender, receiver] = scheduler::oneshot_channel<platform::PickedPaths>();
  // The sender is stored with the options, so the prompt stays open and the receiver waits until
  // the test answers it.
  path_prompts_.push_back({std::move(options), std::move(sender)});
  // The explicit move is needed: a structured binding is not moved implicitly on return.
  return std::move(receiver);
}

scheduler::OneshotReceiver<platform::PickedSavePath> TestPlatform::pick_save_path(
    std::filesystem::path directory, std::optional<std::string> suggested_name) {
  auto [sender, receiver] = scheduler::oneshot_channel<platform::PickedSavePath>();
  // Works as in prompt_for_paths: the stored sender keeps the request open until the test answers.
  save_prompts_.push_back({std::move(directory), std::move(suggested_name), std::move(sender)});
  return std::move(receiver);
}

void TestPlatform::reveal_path(const std::filesystem::path& path) { revealed_paths_.push_back(path); }
void TestPlatform::open_with_system(const std::filesystem::path& path) { opened_paths_.push_back(path); }

void TestPlatform::set_quit_handler(xstd::UniqueFunction<void()> handler) {
  state_->quit_handler = std::move(handler);
}

void TestPlatform::set_menus(std::vector<platform::Menu> menus, const keymap::Keymap&) { menus_ = std::move(menus); }

std::optional<std::vector<platform::Menu>> TestPlatform::get_menus() { return menus_; }

void TestPlatform::set_dock_menu(std::vector<platform::MenuItem> items) {
  dock_menu_ = std::move(items);
}

void TestPlatform::dock_menu_action(std::size_t index) {
  // Bad requests are ignored rather than reported: no dock menu, an index past the end (3 in a
  // menu of 3), and, below, an item that is not an action or carries none.
  if (!dock_menu_ || index >= dock_menu_->size()) return;
  const auto* item = std::get_if<platform::MenuItem::ActionItem>(&(*dock_menu_)[index].value);
  if (item == nullptr || !item->action) return;
  // The handler gets a copy, as the menu keeps its own action.
  const std::unique_ptr<action::Action> action = item->action->boxed_clone();
  simulate_menu_action(*action);
}

scheduler::Task<std::vector<platform::RecentEntry>> TestPlatform::update_jump_list(
    std::vector<platform::MenuItem> dock_items, std::vector<platform::RecentEntry> recent) {
  // This is the slot that set_dock_menu fills, so whichever call came last decides what
  // dock_menu_action finds. The task is ready at once with an empty list.
  dock_menu_ = std::move(dock_items);
  recent_entries_ = std::move(recent);
  return scheduler::Task<std::vector<platform::RecentEntry>>::ready({});
}

void TestPlatform::set_menu_action_handler(platform::ActionHandler handler) {
  menu_action_handler_ = std::move(handler);
}
void TestPlatform::set_keystroke_reset_handler(xstd::UniqueFunction<void()> handler) {
  keystroke_reset_handler_ = std::move(handler);
}
void TestPlatform::set_menu_validation_handler(platform::ActionValidator handler) {
  menu_validation_handler_ = std::move(handler);
}
void TestPlatform::set_keyboard_layout_handler(xstd::UniqueFunction<void()> handler) {
  keyboard_layout_handler_ = std::move(handler);
}

// [Credentials]

namespace {
// One slot serves writing, reading and deleting. It is emptied when a credential task runs, not
// when the operation is requested, so with several queued the first to run takes the failure and
// the others proceed normally.
std::optional<std::string> take_failure(detail::TestCredentialStore& store) {
  return std::exchange(store.next_failure, std::nullopt);
}
}  // namespace

scheduler::Task<xstd::Result<void>> TestPlatform::write_credentials(std::string_view url, std::string_view username,
                                                                    std::span<const std::uint8_t> password) {
  // The closure owns copies of the URL, user name and password, because the views passed in may be
  // dangling by the time the task runs. Nothing reaches the store until the foreground executor
  // polls the task.
  return state_->foreground->spawn(Deferred<xstd::Result<void>>{
      [store = credentials_, url = std::string(url),
       credentials = platform::Credentials{std::string(username), {password.begin(), password.end()}}]() mutable
      -> xstd::Result<void> {
        if (auto failure = take_failure(*store)) return xstd::make_error(std::move(*failure));
        // Writing to a URL already present replaces its user name and password.
        store->entries.insert_or_assign(std::move(url), std::move(credentials));
        return {};
      }});
}

scheduler::Task<xstd::Result<std::optional<platform::Credentials>>> TestPlatform::read_credentials(
    std::string_view url) {
  using Answer = xstd::Result<std::optional<platform::Credentials>>;
  return state_->foreground->spawn(Deferred<Answer>{[store = credentials_, url = std::string(url)]() -> Answer {
    if (auto failure = take_failure(*store)) return xstd::make_error(std::move(*failure));
    const auto found = store->entries.find(url);
    // An unknown URL is a successful read with an empty answer, not an error.
    if (found == store->entries.end()) return std::optional<platform::Credentials>();
    return std::optional(found->second);
  }});
}

scheduler::Task<xstd::Result<void>> TestPlatform::delete_credentials(std::string_view url) {
  return state_->foreground->spawn(
      Deferred<xstd::Result<void>>{[store = credentials_, url = std::string(url)]() -> xstd::Result<void> {
        if (auto failure = take_failure(*store)) return xstd::make_error(std::move(*failure));
        // Deleting is stricter than reading: erase returns 0 for an unknown URL, and that is
        // reported as an error.
        if (store->entries.erase(url) == 0) return xstd::make_error("credential not found: " + url);
        return {};
      }});
}

// [Keyboard]

std::unique_ptr<platform::PlatformKeyboardLayout> TestPlatform::keyboard_layout() {
  return std::make_unique<TestKeyboardLayout>(layout_id_, layout_name_);
}

std::shared_ptr<platform::PlatformKeyboardMapper> TestPlatform::keyboard_mapper() {
  return std::make_shared<TestKeyboardMapper>();
}

// Only changes what keyboard_layout reports. The layout handler is not called until the test calls
// simulate_keyboard_layout_change.
void TestPlatform::set_keyboard_layout(std::string id, std::string name) {
  layout_id_ = std::move(id);
  layout_name_ = std::move(name);
}

// [Firing stored handlers]

namespace {
// Calls the handler taken out of its slot; it goes back unless replaced during the call.
template <typename Signature, typename... Args>
auto call_stored(xstd::UniqueFunction<Signature>& slot, Args&&... args) {
  auto handler = std::move(slot);
  // A moved-from function is not relied on to be empty; the explicit null is what lets the
  // destructor below tell whether a new handler was set. While the call runs the slot is empty, so
  // firing the same event from inside its handler finds none.
  slot = nullptr;
  struct Restore {
    xstd::UniqueFunction<Signature>& slot;
    xstd::UniqueFunction<Signature>& handler;
    ~Restore() {
      // As a destructor this also runs when the handler throws. A handler installed during the
      // call stays, and the old one is destroyed with the local. The slot is held by reference, so
      // the platform must outlive the call.
      if (!slot) slot = std::move(handler);
    }
  } restore{slot, handler};
  return handler(std::forward<Args>(args)...);
}
}  // namespace

// The result says whether a handler was installed, not what it did with the action.
bool TestPlatform::simulate_menu_action(const action::Action& action) {
  if (!menu_action_handler_) return false;
  call_stored(menu_action_handler_, action);
  return true;
}

// An empty result means that no validator is installed, which keeps it apart from a validator
// answering false.
std::optional<bool> TestPlatform::simulate_menu_validation(const action::Action& action) {
  if (!menu_validation_handler_) return std::nullopt;
  return call_stored(menu_validation_handler_, action);
}

bool TestPlatform::simulate_keyboard_layout_change() {
  if (!keyboard_layout_handler_) return false;
  call_stored(keyboard_layout_handler_);
  return true;
}

bool TestPlatform::simulate_keystroke_reset() {
  if (!keystroke_reset_handler_) return false;
  call_stored(keystroke_reset_handler_);
  return true;
}

// Without a handler the URLs are dropped, not kept for one installed later.
bool TestPlatform::simulate_open_urls(std::vector<std::string> urls) {
  if (!open_urls_handler_) return false;
  call_stored(open_urls_handler_, std::move(urls));
  return true;
}

}  // namespace davi::test

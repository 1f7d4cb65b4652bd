#pragma once
// A fake native window. It records what the window core asks of it (bounds, title, state
// changes, callbacks, every drawn scene, prompts) and lets a test play the platform: fire the
// stored callbacks as input, resizes, activation, hovering, frame requests and closing would.
//
// Firing a callback takes it out of its slot for the call, so a callback may replace itself;
// it goes back unless a new one was stored meanwhile. Simulations that find no callback do
// nothing (and answer none where they answer).
//
// Dropping the window closes it: the close callback, unless already called, runs in a
// main-thread task (as a real platform destroys windows after the current message).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi/platform/native_window.h"
#include "davi/test/test_atlas.h"
#include "davi/window/window_id.h"

namespace davi::test {

namespace detail {
struct TestPlatformState;
}

// A prompt the window was asked to show, waiting for the test's answer.
struct TestPrompt {
  platform::PromptSeverity severity = platform::PromptSeverity::Info;
  std::string message;
  std::optional<std::string> detail;
  std::vector<platform::PromptAnswer> answers;
};

class TestWindow final : public platform::NativeWindow {
 public:
  TestWindow(std::shared_ptr<detail::TestPlatformState> platform, window::WindowHandle handle,
             platform::WindowParams params, std::shared_ptr<platform::PlatformDisplay> display);
  ~TestWindow() override;
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // [NativeWindow]
  platform::Bounds<platform::Pixels> bounds() const override { return bounds_; }
  bool is_maximized() const override { return maximized_ && !fullscreen_; }
  platform::WindowBounds window_bounds() const override;
  platform::Size<platform::Pixels> content_size() const override { return bounds_.size; }
  void resize(platform::Size<platform::Pixels> size) override;
  float scale_factor() const override { return scale_factor_; }
  platform::WindowAppearance appearance() const override { return appearance_; }
  std::shared_ptr<platform::PlatformDisplay> display() const override { return display_; }
  platform::Point<platform::Pixels> mouse_position() const override { return mouse_position_; }
  platform::Modifiers modifiers() const override { return modifiers_; }
  bool caps_lock() const override { return caps_lock_; }
  void set_input_handler(std::unique_ptr<platform::TextInputHandler> handler) override;
  std::unique_ptr<platform::TextInputHandler> take_input_handler() override;
  bool has_native_prompt() const override { return native_prompts_; }
  scheduler::OneshotReceiver<std::size_t> prompt(platform::PromptSeverity severity, std::string_view message,
                                                 std::optional<std::string_view> detail,
                                                 std::span<const platform::PromptAnswer> answers) override;
  void activate() override;
  bool is_active() const override { return active_; }
  bool is_hovered() const override { return hovered_; }
  platform::WindowBackground background_appearance() const override { return background_; }
  void set_title(std::string_view title) override;
  void set_background_appearance(platform::WindowBackground background) override;
  void minimize() override { minimized_ = true; }
  void maximize() override { maximized_ = true; }
  void toggle_fullscreen() override;
  bool is_fullscreen() const override { return fullscreen_; }
  void set_request_frame_callback(platform::RequestFrameCallback callback) override;
  void set_input_callback(platform::InputCallback callback) override;
  void set_active_status_callback(platform::StatusCallback callback) override;
  void set_hover_status_callback(platform::StatusCallback callback) override;
  void set_resize_callback(platform::ResizeCallback callback) override;
  void set_moved_callback(platform::PlainCallback callback) override;
  void set_should_close_callback(platform::ShouldCloseCallback callback) override;
  void set_hit_test_callback(platform::HitTestCallback callback) override;
  void set_close_callback(platform::PlainCallback callback) override;
  void set_appearance_changed_callback(platform::PlainCallback callback) override;
  void draw(const scene::Scene& scene) override;
  void complete_frame() override { ++completed_frames_; }
  void request_frame() override { frame_requested_ = true; }
  std::shared_ptr<platform::PlatformAtlas> sprite_atlas() override { return atlas_; }
  void request_decorations(platform::WindowDecorations decorations) override {
    requested_decorations_ = decorations;
  }
  platform::WindowDecorations window_decorations() const override { return decorations_; }
  void start_window_resize(platform::ResizeEdge edge) override { resize_starts_.push_back(edge); }
  void start_window_move() override { ++move_starts_; }

  // [What was asked]
  enum class Callback : std::uint8_t {
    RequestFrame, Input, ActiveStatus, HoverStatus, Resize, Moved, ShouldClose, HitTest, Close,
    AppearanceChanged
  };
  // Whether a callback of that kind is stored (the close callback: until it was called).
  bool has_callback(Callback kind) const;
  const window::WindowHandle& handle() const { return handle_; }
  const platform::WindowParams& params() const { return params_; }
  const std::string& title() const { return title_; }
  bool is_minimized() const { return minimized_; }
  std::optional<platform::WindowDecorations> requested_decorations() const { return requested_decorations_; }
  // Every scene passed to draw, oldest first.
  const std::vector<scene::Scene>& scenes() const { return scenes_; }
  std::size_t completed_frames() const { return completed_frames_; }
  // Whether the window asked for a frame callback since the last one began (a timer-paced
  // platform would keep its timer running).
  bool frame_requested() const { return frame_requested_; }
  std::size_t activations() const { return activations_; }
  const std::vector<platform::Size<platform::Pixels>>& resize_requests() const { return resize_requests_; }
  bool has_input_handler() const { return input_handler_ != nullptr; }
  const std::shared_ptr<TestAtlas>& atlas() const { return atlas_; }
  // Prompts not answered yet, oldest first.
  std::vector<TestPrompt> pending_prompts() const;
  // Without native prompts (as on X11) the window core draws its own.
  void set_native_prompts(bool available) { native_prompts_ = available; }
  bool closed() const { return closed_; }

  // [Platform state a test sets without firing callbacks]
  void set_scale_factor(float scale) { scale_factor_ = scale; }
  void set_content_size(platform::Size<platform::Pixels> size) { bounds_.size = size; }
  void set_display(std::shared_ptr<platform::PlatformDisplay> display) { display_ = std::move(display); }
  void set_mouse_position(platform::Point<platform::Pixels> p) { mouse_position_ = p; }
  void set_modifiers(platform::Modifiers m, bool caps_lock = false) { modifiers_ = m, caps_lock_ = caps_lock; }
  void set_decorations(platform::WindowDecorations d) { decorations_ = d; }
  void set_appearance(platform::WindowAppearance a) { appearance_ = a; }
  // Interactive resizes asked for, oldest first.
  const std::vector<platform::ResizeEdge>& resize_starts() const { return resize_starts_; }
  std::size_t move_starts() const { return move_starts_; }

  // [Simulations]
  // The input callback's answer; none without a callback.
  std::optional<platform::InputDispatchResult> simulate_input(platform::InputEvent event);
  // Pointer input as a user makes it (each through simulate_input).
  std::optional<platform::InputDispatchResult> simulate_mouse_move(
      platform::Point<platform::Pixels> position,
      std::optional<platform::MouseButton> held = std::nullopt);
  std::optional<platform::InputDispatchResult> simulate_mouse_down(
      platform::Point<platform::Pixels> position,
      platform::MouseButton button = platform::MouseButton::left(), std::size_t click_count = 1);
  std::optional<platform::InputDispatchResult> simulate_mouse_up(
      platform::Point<platform::Pixels> position,
      platform::MouseButton button = platform::MouseButton::left(), std::size_t click_count = 1);
  // A move there, a press and a release (click_count 2: the second press of a double click).
  void simulate_click(platform::Point<platform::Pixels> position,
                      platform::MouseButton button = platform::MouseButton::left(),
                      std::size_t click_count = 1);
  std::optional<platform::InputDispatchResult> simulate_scroll_wheel(
      platform::Point<platform::Pixels> position, platform::ScrollDelta delta);
  // Files dragged from another program: entered at `from`, moved to `to`, dropped there.
  void simulate_file_drop(platform::ExternalPaths paths, platform::Point<platform::Pixels> from,
                          platform::Point<platform::Pixels> to);
  // Types text through the stored input handler (taken out and given back, as a platform does).
  // False when there is no handler.
  bool simulate_text_input(std::string_view text);
  // Any call of the input method through the stored handler, lent out the same way. False when
  // there is no handler.
  bool with_input_handler(const std::function<void(platform::TextInputHandler&)>& call);
  // Clears the frame request, then calls the frame callback, as a timer tick does.
  void simulate_request_frame(platform::RequestFrameOptions options = {});
  void simulate_active_status(bool active);
  void simulate_hover_status(bool hovered);
  // New content size (and scale), then the resize callback.
  void simulate_resize(platform::Size<platform::Pixels> size, std::optional<float> scale = std::nullopt);
  void simulate_move(platform::Point<platform::Pixels> origin);
  void simulate_appearance_change(platform::WindowAppearance appearance);
  std::optional<platform::WindowControlKind> simulate_hit_test();
  // The user asks to close: the should-close callback may refuse (answers false). Otherwise the
  // close callback runs once, now.
  bool simulate_close();
  // Answers the oldest pending prompt with the answer at `index`; false when none is pending or
  // `index` is not one of its answers (the prompt keeps waiting).
  bool answer_prompt(std::size_t index);
  // Closes the oldest pending prompt without an answer.
  bool dismiss_prompt();

 private:
  struct PendingPrompt {
    TestPrompt prompt;
    std::optional<scheduler::OneshotSender<std::size_t>> sender;
  };
  void set_active(bool active);
  void run_close_callback();

  std::shared_ptr<detail::TestPlatformState> platform_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // false once destroyed
  window::WindowHandle handle_;
  platform::WindowParams params_;
  std::shared_ptr<platform::PlatformDisplay> display_;
  std::shared_ptr<TestAtlas> atlas_ = std::make_shared<TestAtlas>();

  platform::Bounds<platform::Pixels> bounds_;
  std::optional<platform::Bounds<platform::Pixels>> fullscreen_restore_bounds_;
  float scale_factor_ = 1.0f;
  platform::WindowAppearance appearance_ = platform::WindowAppearance::Light;
  platform::WindowBackground background_ = platform::WindowBackground::Opaque;
  std::optional<platform::WindowDecorations> requested_decorations_;
  platform::WindowDecorations decorations_ = platform::WindowDecorations::Server;
  std::vector<platform::ResizeEdge> resize_starts_;
  std::size_t move_starts_ = 0;
  platform::Point<platform::Pixels> mouse_position_;
  platform::Modifiers modifiers_;
  bool caps_lock_ = false;
  bool frame_requested_ = false;
  bool active_ = false;
  bool hovered_ = false;
  bool minimized_ = false;
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool closed_ = false;
  std::string title_;

  std::vector<scene::Scene> scenes_;
  std::size_t completed_frames_ = 0;
  std::size_t activations_ = 0;
  std::vector<platform::Size<platform::Pixels>> resize_requests_;
  std::vector<PendingPrompt> prompts_;
  bool native_prompts_ = true;
  std::unique_ptr<platform::TextInputHandler> input_handler_;

  platform::RequestFrameCallback request_frame_;
  platform::InputCallback input_;
  platform::StatusCallback active_status_;
  platform::StatusCallback hover_status_;
  platform::ResizeCallback resize_;
  platform::PlainCallback moved_;
  platform::ShouldCloseCallback should_close_;
  platform::HitTestCallback hit_test_;
  platform::PlainCallback close_;
  platform::PlainCallback appearance_changed_;
};

}  // namespace davi::test

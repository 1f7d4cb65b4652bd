#pragma once
// One platform with one window whose callbacks record what they are given.

#include "window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "davi-windows/platform.h"
#include "tests/threads.h"
#include "window_list.h"

namespace davi_windows::testing {

using namespace std::chrono_literals;

// Records the text the window hands to the focused element.
class RecordingInputHandler final : public TextInputHandler {
 public:
  explicit RecordingInputHandler(std::vector<std::string>* inserted) : inserted_(inserted) {}
  void replace_text_in_range(std::optional<Utf16Range>, std::string_view text) override {
    inserted_->emplace_back(text);
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view text,
                                      std::optional<Utf16Range>) override {
    inserted_->push_back("marked:" + std::string(text));
  }
  std::optional<SelectedTextRange> selected_text_range() override { return std::nullopt; }
  std::optional<Bounds<Pixels>> bounds_for_range(Utf16Range) override { return std::nullopt; }
  bool accepts_text_input() override { return true; }

 private:
  std::vector<std::string>* inserted_;
};

class WindowTest : public ::testing::Test {
 protected:
  void open(WindowParams params) {
    auto platform = WindowsPlatform::create();
    ASSERT_TRUE(platform.is_ok()) << platform.error().to_string();
    platform_ = std::move(platform).value();
    auto window = platform_->open_window({}, std::move(params));
    ASSERT_TRUE(window.is_ok()) << window.error().to_string();
    window_.reset(static_cast<WindowsWindow*>(std::move(window).value().release()));
    window_->set_request_frame_callback([this](RequestFrameOptions options) { frames_.push_back(options); });
    window_->set_input_callback([this](InputEvent event) {
      events_.push_back(std::move(event));
      return InputDispatchResult{propagate_, false};
    });
    window_->set_resize_callback([this](Size<Pixels> size, float) { sizes_.push_back(size); });
    window_->set_moved_callback([this] { ++moves_; });
    window_->set_input_handler(std::make_unique<RecordingInputHandler>(&inserted_));
  }

  void open_default() {
    WindowParams params;
    params.titlebar = TitlebarOptions{xstd::SharedString::copy_of("davi-windows test"), false};
    params.bounds = Bounds<Pixels>::from_xywh(Pixels(100), Pixels(120), Pixels(400), Pixels(300));
    open(std::move(params));
  }

  HWND hwnd() const { return window_->hwnd(); }
  const WindowState& state() const { return window_->state(); }
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3s) {
    return platform_->run_until(done, timeout);
  }
  void pump_for(std::chrono::milliseconds time) { platform_->run_until([] { return false; }, time); }

  template <typename Event>
  std::vector<Event> events_of() const {
    std::vector<Event> out;
    for (const auto& event : events_)
      if (const auto* e = std::get_if<Event>(&event)) out.push_back(*e);
    return out;
  }

  void TearDown() override {
    std::weak_ptr<WindowList> windows;
    if (window_) {
      windows = window_->state().platform.windows;
      // A test's callbacks may hold references to its own locals, which are gone now: the frames,
      // hit tests and activations that closing the window brings must not reach them.
      if (const auto state = window_state(hwnd())) state->release_callbacks();
    }
    window_.reset();
    if (!platform_) return;
    // Closed windows go at the next loop turns. Once only the platform holds the window list, the
    // vsync thread that a test's run started ends with the platform, before the next test (or the
    // process's exit) begins.
    EXPECT_TRUE(pump_until([&] { return windows.use_count() <= 1; }, 5s))
        << "a closed window's state outlives it";
    platform_.reset();
    EXPECT_TRUE(wait_for_thread_end(L"VSyncProvider", 5s));
  }

  std::shared_ptr<WindowsPlatform> platform_;
  std::unique_ptr<WindowsWindow> window_;
  std::vector<RequestFrameOptions> frames_;
  std::vector<InputEvent> events_;
  std::vector<Size<Pixels>> sizes_;
  std::vector<std::string> inserted_;
  int moves_ = 0;
  bool propagate_ = true;
};

}  // namespace davi_windows::testing

#pragma once
// VideoPlayer: a video from a URL or a file path in a box, with a play/pause control laid over
// it. One backend (video::VideoBackend) per player, kept with the overlay state in the
// VideoPlayerRenderer entity under NamedChild(player id, "renderer"); the player must have an
// element id. The kits fill the two control slots.
//
//   VideoPlayer::with_id(ElementId::name("clip"_ss)).url("https://host/clip.mp4")
//       .when_paused(play_button).when_playing(pause_button)
//
// [Backend]  Opened at the first render with a source; replaced (the old one paused and
//            released first) when the source changes; kept otherwise.
// [Failed]   A failed open, or a backend reporting `load_error` (before its first picture or
//            while playing), is logged once ("error=") and the backend dropped: the player shows
//            the placeholder with the reason under the paused control. The source is tried
//            again when that control is clicked (and then played), or by itself after a delay
//            that starts at kRetryFirstDelay and doubles up to kRetryMaxDelay; never at every
//            render. A new source, or a picture shown, starts the delays over.
// [Overlay]  Frame by frame, with `moved` = a pointer movement over the player:
//
//   state of backend   overlay_visible   overlay shows
//   Stopped / Paused   any               control_when_paused (always)
//   Playing            true              control_when_playing
//   Playing            false             nothing
//
//            A movement sets overlay_visible and (re)starts a 2 s timer that clears it; a click
//            on a control toggles playback: Stopped -> seek 0 + play, Playing -> pause,
//            Paused -> play.
// [Surface]  The picture is fitted into the box (contain: largest size keeping the aspect
//            ratio, centred), and the backend is told that size in device pixels so it makes
//            its pictures no larger. Without a picture yet, or while playing out of sight, the
//            surface asks for the next animation frame. While a painted picture plays, the
//            surface feeds the window (Window::feed_surface) instead of drawing: at every frame
//            the window takes each new picture (video::same_picture: new planes, or the next
//            picture written into the same texture) into the last frame's scene and presents
//            it, whether the window then only presents (nothing else changed: just the
//            surface's pixels are drawn again) or draws (the player's view, painted or replayed
//            in a settled block, shows the newest picture). Only a picture that cannot simply
//            replace the one shown (playback ended or failed, another size or colour matrix)
//            has the view draw again.
//
// Main thread only; the backend decodes on its own threads.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "headless/components/button/button.h"
#include "scheduler/task.h"
#include "xstd/result.h"

// The backend is the video library's; only the player's source includes it.
namespace video {
class VideoBackend;
}  // namespace video

namespace headless::components::video_player::video_player {

using VideoBackendHandle = std::shared_ptr<video::VideoBackend>;
// The window's device (davi::platform::gpu_device), null where surfaces are made on the CPU.
using GpuDevice = std::shared_ptr<void>;

using davi::app::App;
using davi::components::Interactivity;
using davi::element::AnyElement;
using davi::window::ElementId;
using davi::window::Window;

// The overlay hides this long after the last pointer movement.
inline constexpr std::chrono::seconds kOverlayHideDelay{2};
// A source that failed is tried again after these delays, doubling from the first.
inline constexpr std::chrono::seconds kRetryFirstDelay{2};
inline constexpr std::chrono::seconds kRetryMaxDelay{60};

// How backends are opened: the platform's decoder unless a test or a tool installs another.
// f(source, gpu device) -> backend or error.
struct VideoBackendOpener {
  std::function<xstd::Result<VideoBackendHandle>(std::string_view, GpuDevice)> open;
};
// The installed opener's, else video::VideoBackend::open.
xstd::Result<VideoBackendHandle> open_backend(App& app, std::string_view source, GpuDevice device);

struct VideoPlayerProps {
  Interactivity interactivity;
  std::optional<button::Button> control_when_paused;
  std::optional<button::Button> control_when_playing;
  std::optional<std::string> video_url;
};

class VideoPlayer {
 public:
  // Identified by the caller's source location.
  static VideoPlayer create(std::source_location where = std::source_location::current());
  static VideoPlayer with_id(ElementId id);

  VideoPlayer&& url(std::optional<std::string> u) && {
    props_.video_url = std::move(u);
    return std::move(*this);
  }
  VideoPlayer&& when_paused(button::Button b) && {
    props_.control_when_paused = std::move(b);
    return std::move(*this);
  }
  VideoPlayer&& when_playing(button::Button b) && {
    props_.control_when_playing = std::move(b);
    return std::move(*this);
  }
  davi::style::StyleRefinement& style() { return *props_.interactivity.base_style; }
  Interactivity& interactivity() { return props_.interactivity; }
  VideoPlayerProps& props() { return props_; }

  AnyElement render(Window& window, App& app) &&;

 private:
  VideoPlayerProps props_;
};

}  // namespace headless::components::video_player::video_player

namespace headless::components::video_player::xrenderer {

using davi::app::App;
using davi::window::Window;
using video_player::VideoPlayerProps;

class VideoPlayerRenderer {
 public:
  std::optional<VideoPlayerProps> props;
  std::optional<std::string> current_url;
  std::optional<scheduler::Task<void>> hide_task;
  video_player::VideoBackendHandle player;
  bool is_playing = false;
  bool is_control_overlay_visible = false;
  // [Failed] Why `failed_url` could not be played; the retry timer and its next delay.
  std::optional<std::string> failure;
  std::optional<std::string> failed_url;
  std::optional<scheduler::Task<void>> retry_task;
  std::chrono::seconds retry_delay = video_player::kRetryFirstDelay;
  bool retry_due = false;
  bool play_when_opened = false;  // the retry was the user's click

  VideoPlayerRenderer() = default;
  VideoPlayerRenderer(VideoPlayerRenderer&&) = default;
  VideoPlayerRenderer& operator=(VideoPlayerRenderer&&) = default;
  ~VideoPlayerRenderer();  // pauses and releases the backend

  // The controls' click action; in the failed state, the user's retry.
  void toggle_playback();
  // Moves `next` in and opens, keeps or replaces the backend (the player's render steps).
  void update_props(VideoPlayerProps next, Window& window, App& app);

  davi::element::AnyElement render(Window& window, davi::app::Context<VideoPlayerRenderer>& cx);

 private:
  void open_source(Window& window, App& app);
  void fail(std::string reason);
};

}  // namespace headless::components::video_player::xrenderer

namespace headless::components::video_player {
using video_player::kOverlayHideDelay;
using video_player::kRetryFirstDelay;
using video_player::kRetryMaxDelay;
using video_player::GpuDevice;
using video_player::VideoBackendHandle;
using video_player::VideoBackendOpener;
using video_player::VideoPlayer;
using video_player::VideoPlayerProps;
using xrenderer::VideoPlayerRenderer;
}  // namespace headless::components::video_player

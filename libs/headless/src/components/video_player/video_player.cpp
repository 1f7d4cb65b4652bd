// VideoPlayer: the backend's life, the overlay's state and timer, and the surface element.
#include "headless/components/video_player/video_player.h"

#include <cmath>
#include <utility>

#include "davi/components/img.h"
#include "davi/platform/gpu_device.h"
#include "davi/window/element_state_entity.h"
#include "scheduler/async.h"
#include "theme/theme_global.h"
#include "video/video_backend.h"
#include "xlog/log.h"
#include "xstd/fatal.h"
#include "xstd/float.h"

namespace headless::components::video_player {

namespace {

constexpr xlog::Target kLog{"headless::components::video_player::xrenderer"};

using davi::app::App;
using davi::app::Context;
using davi::app::Entity;
using davi::app::WeakEntity;
using davi::components::Div;
using davi::components::div;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::ScaledPixels;
using davi::element::AnyElement;
using davi::window::ElementId;
using davi::window::Window;

std::string url_text(const std::optional<std::string>& url) { return url ? "Some(\"" + *url + "\")" : "None"; }

// A side in whole device pixels (float noise must not add a row).
std::uint32_t device_side(float side) {
  return xstd::saturating_cast<std::uint32_t>(std::round(side));
}

// The size a picture is fitted by: the backend's video size when known, else the picture's own.
std::pair<std::uint32_t, std::uint32_t> picture_size(video::VideoBackend& backend, const video::VideoFrame& frame) {
  if (const auto known = backend.video_size())
    return {xstd::saturating_cast<std::uint32_t>(known->first), xstd::saturating_cast<std::uint32_t>(known->second)};
  return {frame.width, frame.height};
}

// [VideoSurface] A leaf filling its parent that draws the backend's current picture.
class VideoSurface {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  explicit VideoSurface(std::shared_ptr<video::VideoBackend> backend) : backend_(std::move(backend)) {
    style_.size = {davi::geometry::DefiniteLength::from_fraction(1), davi::geometry::DefiniteLength::from_fraction(1)};
  }

  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<davi::element::LayoutId, std::monostate> request_layout(const std::optional<davi::window::UniqueElementId>&,
                                                                   Window& window, App& app) {
    return {window.request_layout(style_, {}, app), {}};
  }
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>, std::monostate&, Window&,
                          App&) {
    return {};
  }
  void paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds, std::monostate&,
             std::monostate&, Window& window, App&) {
    const std::optional<video::VideoFrame> frame = backend_->on_video_stream_tick();
    if (!frame) {
      window.request_animation_frame();  // the first picture is on its way
      return;
    }
    const std::pair<std::uint32_t, std::uint32_t> size = picture_size(*backend_, *frame);
    bool inserted = false;
    if (size.first > 0 && size.second > 0 && bounds.size.width.value > 0 && bounds.size.height.value > 0) {
      const Bounds<Pixels> picture = davi::components::img::object_fit_bounds(davi::components::img::ObjectFit::Contain, bounds, size);
      const float k = window.scale_factor();
      const davi::scene::ContentMask<Pixels> mask = window.content_mask();
      if (picture.intersects(mask.bounds)) {
        // The backend makes its pictures at the size they are drawn at, not larger.
        backend_->set_display_size(device_side(picture.size.width.value * k),
                                   device_side(picture.size.height.value * k));
        // The whole picture rectangle is kept (the planes are sampled across it); the mask clips.
        davi::scene::Surface surface;
        surface.y_texture = frame->luma;
        surface.uv_texture = frame->chroma;
        surface.bounds = {{ScaledPixels(picture.origin.x.value * k), ScaledPixels(picture.origin.y.value * k)},
                          {ScaledPixels(picture.size.width.value * k), ScaledPixels(picture.size.height.value * k)}};
        surface.content_mask = davi::scene::scale_content_mask(mask, k);
        surface.yuv_color_matrix_type = frame->is_hd ? 1 : 0;
        window.paint_context().scene().insert_primitive(surface);
        inserted = true;
      }
    }
    if (!backend_->is_playing()) return;
    // Later pictures go straight into the surface while nothing else changes (a feed), instead
    // of the view drawing the window again for each; a picture that would be painted otherwise
    // (playback ended or failed, another size or matrix) has the view draw.
    if (!inserted) return window.request_animation_frame();
    // The feed keeps the picture it last showed: a tick with the same one is nothing new, while
    // a picture written into the same texture is (video::same_picture).
    window.feed_surface(
        frame->luma, [backend = backend_, size, hd = frame->is_hd, shown = *frame]() mutable {
          using Step = davi::window::SurfaceFeedStep;
          if (!backend->is_playing() || backend->load_error())
            return Step{Step::Kind::Redraw, {}, {}};
          std::optional<video::VideoFrame> next = backend->on_video_stream_tick();
          if (!next || video::same_picture(*next, shown)) return Step{};
          if (picture_size(*backend, *next) != size || next->is_hd != hd)
            return Step{Step::Kind::Redraw, {}, {}};
          shown = *next;
          return Step{Step::Kind::Show, std::move(next->luma), std::move(next->chroma)};
        });
  }

 private:
  davi::style::Style style_;
  std::shared_ptr<video::VideoBackend> backend_;
};

Div div_from(davi::components::Interactivity interactivity) {
  Div d;
  d.interactivity = std::move(interactivity);
  return d;
}

// Waits out the delay, then hides the overlay; a released renderer or app ends it quietly.
scheduler::Async<void> hide_later(davi::app::AsyncApp cx, scheduler::Task<void> wait, WeakEntity<VideoPlayerRenderer> weak) {
  co_await std::move(wait);
  (void)cx.update([&](App& app) {
    if (auto renderer = weak.upgrade()) {
      renderer->update(app, [](VideoPlayerRenderer& r, Context<VideoPlayerRenderer>& rcx) {
        r.is_control_overlay_visible = false;
        rcx.notify();
      });
    }
  });
}

// Waits out the delay, then lets the next render try the failed source again.
scheduler::Async<void> retry_later(davi::app::AsyncApp cx, scheduler::Task<void> wait,
                                   WeakEntity<VideoPlayerRenderer> weak) {
  co_await std::move(wait);
  (void)cx.update([&](App& app) {
    if (auto renderer = weak.upgrade()) {
      renderer->update(app, [](VideoPlayerRenderer& r, Context<VideoPlayerRenderer>& rcx) {
        r.retry_due = true;
        rcx.notify();
      });
    }
  });
}

}  // namespace

namespace video_player {

xstd::Result<VideoBackendHandle> open_backend(App& app, std::string_view source, GpuDevice device) {
  if (app.has_global<VideoBackendOpener>()) {
    const VideoBackendOpener& opener = app.global<VideoBackendOpener>();
    if (opener.open) return opener.open(source, std::move(device));
  }
  return video::VideoBackend::open(source, std::move(device));
}

VideoPlayer VideoPlayer::create(std::source_location where) {
  return with_id(ElementId::code_location(where));
}

VideoPlayer VideoPlayer::with_id(ElementId id) {
  VideoPlayer p;
  p.props_.interactivity.element_id = std::move(id);
  return p;
}

AnyElement VideoPlayer::render(Window& window, App& app) && {
  const std::optional<ElementId>& id = props_.interactivity.element_id;
  if (!id) xstd::fatal("element id should be set for video player");
  window.push_element_id(ElementId::named_child(*id, xstd::SharedString::from_static("renderer")));
  const davi::window::UniqueElementId uid = window.unique_element_id();
  window.pop_element_id();
  Entity<VideoPlayerRenderer> renderer = davi::window::element_state_entity<VideoPlayerRenderer>(
      window, uid, app, [](Context<VideoPlayerRenderer>&) { return VideoPlayerRenderer{}; });
  renderer.update(app, [&](VideoPlayerRenderer& r, Context<VideoPlayerRenderer>&) {
    r.update_props(std::move(props_), window, app);
  });
  return AnyElement::make(davi::element::view_of(renderer));
}

}  // namespace video_player

namespace xrenderer {

VideoPlayerRenderer::~VideoPlayerRenderer() {
  if (player) player->pause();
}

void VideoPlayerRenderer::update_props(VideoPlayerProps next, Window& window, App& app) {
  props = std::move(next);
  const std::optional<std::string>& url = props->video_url;
  // Same source: its backend stays. Another source: the old backend is paused and dropped,
  // leaving no player and no URL.
  if (player && url == current_url) return;
  if (player) {
    if (xlog::level_enabled(xlog::Level::debug)) {
      kLog.debug("video_url={}", url_text(current_url));
      kLog.debug("new_video_url={}", url_text(url));
    }
    VideoBackendHandle old = std::move(player);
    player.reset();
    old->pause();
    old.reset();
    is_playing = false;
    current_url.reset();
  }
  open_source(window, app);
}

// Opening the source: without a URL there is none; a source that failed waits for its retry
// (the user's click or the timer); a backend that fails to open leaves the failed state.
void VideoPlayerRenderer::open_source(Window& window, App& app) {
  const std::optional<std::string>& url = props->video_url;
  if (failure && url != failed_url) {  // another source: a fresh start
    failure.reset(), failed_url.reset(), retry_task.reset();
    retry_delay = video_player::kRetryFirstDelay;
    retry_due = play_when_opened = false;
  }
  if (player || !url) return;
  if (failure && !retry_due) return;
  retry_due = false;
  retry_task.reset();  // it has fired (or the user came first)
  kLog.debug("video_url={}", *url);
  const davi::platform::NativeWindow* native = window.native_window();
  auto opened = video_player::open_backend(app, *url, native ? davi::platform::gpu_device(*native) : nullptr);
  if (!opened) return fail(opened.error().to_string());
  player = std::move(*opened);
  current_url = url;
  failure.reset();
  if (std::exchange(play_when_opened, false)) {
    player->seek(0);
    player->play();
  }
}

void VideoPlayerRenderer::fail(std::string reason) {
  kLog.error("error={}", reason);
  failure = std::move(reason);
  failed_url = props->video_url;
  retry_due = play_when_opened = false;
}

void VideoPlayerRenderer::toggle_playback() {
  if (!player) {
    if (failure) retry_due = play_when_opened = true;  // the next render opens and plays it
    return;
  }
  const video::PlaybackState state = player->playback_state();
  kLog.debug("playback_state={}", video::to_string(state));
  switch (state) {
    case video::PlaybackState::Stopped:
      player->seek(0);
      player->play();
      is_playing = true;
      break;
    case video::PlaybackState::Playing:
      player->pause();
      is_playing = false;
      break;
    case video::PlaybackState::Paused:
      player->play();
      is_playing = true;
      break;
  }
  kLog.debug("is_playing={}", is_playing);
}

AnyElement VideoPlayerRenderer::render(Window& window, Context<VideoPlayerRenderer>& cx) {
  App& app = cx.app();
  if (!props) xstd::fatal("default option value must be present");
  // A source that failed, before its first picture or while playing: dropped, and the failed
  // state shown until the retry.
  if (player) {
    if (std::optional<std::string> failed = player->load_error()) {
      player.reset();
      current_url.reset();
      is_playing = false;
      fail(std::move(*failed));
    } else if (retry_delay != video_player::kRetryFirstDelay && player->on_video_stream_tick()) {
      retry_delay = video_player::kRetryFirstDelay;  // it plays: later failures start over
    }
  }
  if (retry_due && !player) open_source(window, app);
  // The retry timer runs while the failed state shows, each delay twice the last.
  if (failure && !player && !retry_due && !retry_task) {
    scheduler::Task<void> wait = app.background_executor().timer(retry_delay);
    retry_task = app.foreground_executor().spawn(retry_later(app.to_async(), std::move(wait), cx.weak_entity()));
    retry_delay = std::min(retry_delay * 2, video_player::kRetryMaxDelay);
  }
  // Playing-or-not follows the backend's state.
  if (player) {
    const video::PlaybackState state = player->playback_state();
    kLog.debug("playback_state={}", video::to_string(state));
    is_playing = state == video::PlaybackState::Playing;
  }
  // The two controls are taken out of the props, which keep neither.
  std::optional<button::Button> when_paused = std::exchange(props->control_when_paused, std::nullopt);
  std::optional<button::Button> when_playing = std::exchange(props->control_when_playing, std::nullopt);
  if (xlog::level_enabled(xlog::Level::debug)) {
    kLog.debug("is_playing={}", is_playing);
    kLog.debug("is_control_overlay_visible={}", is_control_overlay_visible);
  }
  // The root takes the props' interactivity and holds the video surface, or the muted
  // placeholder while no player is open.
  Div root = div_from(std::move(props->interactivity)).relative().overflow_hidden();
  props->interactivity = davi::components::Interactivity{};
  if (player) {
    root.push_child(AnyElement::make(VideoSurface(player)));
  } else {
    const auto& muted = theme::global_theme(app).muted_scale();
    Div placeholder = div().size_full().bg(muted.step(5));
    // The failed state: the reason along the bottom, under the control that retries.
    if (failure) {
      using davi::geometry::px;
      placeholder = std::move(placeholder).flex().flex_col().justify_end().p(px(8));
      placeholder.push_child(davi::element::into_any_element(
          div().text_color(muted.step(11)).text_size(px(12)).child(xstd::SharedString::copy_of(*failure))));
    }
    root.push_child(davi::element::into_any_element(std::move(placeholder)));
  }
  // Pointer movement shows the overlay and restarts the hide timer.
  Div player_box = std::move(root).on_mouse_move([weak = cx.weak_entity()](const davi::components::MouseMoveEvent&, Window&, App& app) {
    auto renderer = weak.upgrade();
    if (!renderer) return;
    scheduler::Task<void> wait = app.background_executor().timer(kOverlayHideDelay);
    scheduler::Task<void> task = app.foreground_executor().spawn(hide_later(app.to_async(), std::move(wait), weak));
    renderer->update(app, [&](VideoPlayerRenderer& r, Context<VideoPlayerRenderer>& rcx) {
      r.is_control_overlay_visible = true;
      r.hide_task = std::move(task);  // the previous countdown is dropped, and with it cancelled
      rcx.notify();
    });
  });
  // The overlay: the control matching the state, centred, while shown (always when paused);
  // a click on it toggles playback and goes no further.
  const bool overlay_shown = is_playing ? is_control_overlay_visible : true;
  std::optional<button::Button>& control = is_playing ? when_playing : when_paused;
  if (overlay_shown && control) {
    button::Button b = std::move(*control);
    b.interactivity_mut().click_listeners.push_back(std::make_shared<std::function<void(const davi::components::ClickEvent&, Window&, App&)>>(
        [weak = cx.weak_entity()](const davi::components::ClickEvent&, Window& window, App& app) {
          if (auto renderer = weak.upgrade()) {
            renderer->update(app, [](VideoPlayerRenderer& r, Context<VideoPlayerRenderer>& rcx) {
              r.toggle_playback();
              rcx.notify();
            });
          }
          window.stop_propagation();
        }));
    Div overlay = div().absolute().inset(davi::geometry::Length(davi::geometry::px(0))).flex().items_center().justify_center();
    overlay.push_child(davi::element::into_any_element(std::move(b)));
    player_box.push_child(davi::element::into_any_element(std::move(overlay)));
  }
  return davi::element::into_any_element(std::move(player_box));
}

}  // namespace xrenderer

}  // namespace headless::components::video_player

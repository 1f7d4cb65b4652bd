// EngineBackend: the backend's state machine over a media engine.
#include "video/engine/engine_backend.h"

#include <cmath>
#include <system_error>
#include <thread>

#include "xlog/log.h"
#include "xstd/fatal.h"

namespace video::engine {

namespace {

// Drives a media engine for a player and keeps what the player asks about (state, looping, volume,
// size, picture count) in a SharedState that the engine's events change too, so it is read and
// written under its mutex. Controls go to the engine first and are recorded afterwards. The render
// texture is made lazily, by the first tick or size or duration query that finds the engine ready.
// Each tick then copies the engine's picture into that one texture and hands out its views with a
// number that tells a new picture from a repeated one.
constexpr xlog::Target kLog{"video::windows::video"};

// The width of 10 counts the "0x", so a status of 1 reads "0x00000001".
std::string status_text(Status s) { return fmt::format("{:#010x}", static_cast<std::uint32_t>(s)); }

}  // namespace

// Takes the shared state rather than a backend, so handling an event needs no EngineBackend.
// Events other than the three cases are only logged, at debug level.
void engine_event(SharedState& state, std::uint32_t event, std::uintptr_t param1, std::uint32_t param2) {
  if (xlog::level_enabled(xlog::Level::debug)) {
    kLog.debug("media_engine_event={}", event);
    kLog.debug("media_engine_param1={}", param1);
    kLog.debug("media_engine_param2={}", param2);
  }
  switch (static_cast<EngineEvent>(event)) {
    case EngineEvent::Error: {
      kLog.error("media_engine_error={}", param1);
      kLog.error("media_engine_error_code={}", status_text(static_cast<Status>(param2)));
      std::lock_guard lock(state.mutex);
      state.state = PlaybackState::Stopped;
      // Only an engine that fails before any picture was copied leaves a message; later errors
      // just set Stopped.
      if (!state.has_frame)
        state.load_error = fmt::format("media engine error {} ({})", param1, status_text(static_cast<Status>(param2)));
      break;
    }
    case EngineEvent::LoadedMetadata: kLog.debug("media_engine_loaded_metadata=true"); break;
    case EngineEvent::Ended: {
      {
        // The inner scope releases the mutex before the log call.
        std::lock_guard lock(state.mutex);
        state.state = PlaybackState::Stopped;
      }
      kLog.debug("media_engine_ended=true");
      break;
    }
  }
}

EngineBackend::EngineBackend(std::shared_ptr<SharedState> state, std::unique_ptr<MediaEngine> engine)
    : state_(std::move(state)), engine_(std::move(engine)) {}

EngineBackend::~EngineBackend() {
  if (!engine_) return;
  // The engine may take its time to stop (network, decoder threads); the UI does not wait.
  try {
    // The thread owns the engine through its capture and touches neither the backend nor its
    // state, so it may outlive both. Shutdown has to come before the engine is destroyed.
    std::thread([engine = std::move(engine_)]() mutable {
      engine->shutdown();
      engine.reset();
    }).detach();
  } catch (const std::system_error&) {
    xstd::fatal("failed to spawn thread");
  }
}

MediaEngine& EngineBackend::engine() const {
  if (!engine_) xstd::fatal("default option value must be present");
  return *engine_;
}

// A refused call leaves the recorded state as it was. The mutex is taken only after the engine
// call: it is not recursive, and engine_event locks it too.
void EngineBackend::play() {
  if (const Status s = engine().play(); !succeeded(s)) {
    kLog.error("play_error={}", status_text(s));
    return;
  }
  std::lock_guard lock(state_->mutex);
  state_->state = PlaybackState::Playing;
}

void EngineBackend::pause() {
  if (const Status s = engine().pause(); !succeeded(s)) {
    kLog.error("pause_error={}", status_text(s));
    return;
  }
  std::lock_guard lock(state_->mutex);
  state_->state = PlaybackState::Paused;
}

// The engine is paused and rewound rather than shut down, so play can start it again. Both results
// are ignored: the state becomes Stopped at 0 either way.
void EngineBackend::stop() {
  (void)engine().pause();
  (void)engine().set_current_time(0);
  std::lock_guard lock(state_->mutex);
  state_->state = PlaybackState::Stopped;
  state_->position = 0;
}

void EngineBackend::seek(double seconds) {
  if (const Status s = engine().set_current_time(seconds); !succeeded(s)) kLog.error("seek_error={}", status_text(s));
  std::lock_guard lock(state_->mutex);
  // Recorded even when the engine refused the seek, which is only logged.
  state_->position = seconds;
  // A paused video shows the new position at once.
  if (state_->state == PlaybackState::Paused && state_->render_texture) {
    const Status s = engine().transfer_video_frame(*state_->render_texture, state_->width, state_->height);
    // Passing true advances the picture number although the texture is the same one: going from 7
    // to 8 makes same_picture false, so the caller draws again.
    copied(succeeded(s), true);
    if (!succeeded(s)) kLog.error("seek_transfer_video_frame_error={}", status_text(s));
  }
}

void EngineBackend::set_loop(bool looping) {
  (void)engine().set_loop(looping);
  std::lock_guard lock(state_->mutex);
  state_->looping = looping;
}

bool EngineBackend::is_looping() const {
  std::lock_guard lock(state_->mutex);
  return state_->looping;
}

void EngineBackend::set_volume(float volume) {
  if (const Status s = engine().set_volume(static_cast<double>(volume)); !succeeded(s))
    kLog.error("set_volume_error={}", status_text(s));
  std::lock_guard lock(state_->mutex);
  // Kept even if the engine refused it, so volume() returns what was last asked for.
  state_->volume = volume;
}

float EngineBackend::volume() const {
  std::lock_guard lock(state_->mutex);
  return state_->volume;
}

void EngineBackend::set_muted(bool muted) {
  (void)engine().set_muted(muted);
  std::lock_guard lock(state_->mutex);
  state_->muted = muted;
}

bool EngineBackend::is_muted() const {
  std::lock_guard lock(state_->mutex);
  return state_->muted;
}

PlaybackState EngineBackend::playback_state() const {
  std::lock_guard lock(state_->mutex);
  return state_->state;
}

// May create the render texture as a side effect. A failure is dropped here and the size stays
// unset until the engine has told it.
std::optional<std::pair<double, double>> EngineBackend::video_size() {
  std::unique_lock lock(state_->mutex);
  (void)ensure_render_texture(lock);
  return state_->video_size;
}

std::optional<double> EngineBackend::duration() {
  std::unique_lock lock(state_->mutex);
  (void)ensure_render_texture(lock);
  return state_->duration;
}

// Asks the engine directly and takes no lock; the recorded position is not used.
double EngineBackend::current_time() const { return engine().current_time(); }

std::optional<std::string> EngineBackend::load_error() const {
  std::lock_guard lock(state_->mutex);
  return state_->load_error;
}

// The caller must hold the state's mutex. Example: at number 5 a new picture's copy fails, so the
// number stays 5 and the miss is remembered; the next copy that succeeds makes it 6 even if the
// engine reports nothing new.
void EngineBackend::copied(bool succeeded, bool new_picture) {
  SharedState& s = *state_;
  if (!succeeded) {
    s.picture_missed = s.picture_missed || new_picture;
    return;
  }
  // A copy of the engine's current picture is a new one when the engine said so, or when the
  // texture may be behind it: nothing copied yet, or a new picture's copy failed.
  if (new_picture || !s.has_frame || s.picture_missed) ++s.pictures;
  s.picture_missed = false;
}

// The unused lock parameter makes callers show that they hold the mutex. Size, duration and colour
// kind are read until a texture exists and then stay fixed; after No or an error, the next call
// tries again from the start.
xstd::Result<EngineBackend::Ready> EngineBackend::ensure_render_texture(std::unique_lock<std::mutex>&) {
  SharedState& s = *state_;
  if (s.render_texture) return Ready::Yes;
  if (engine().ready_state() == 0) return Ready::No;
  std::uint32_t width = 0, height = 0;
  if (const Status st = engine().native_video_size(width, height); !succeeded(st))
    return xstd::make_error("failed to get native video size (" + status_text(st) + ")");
  if (width == 0 || height == 0) return Ready::No;
  if (xlog::level_enabled(xlog::Level::debug)) {
    kLog.debug("frame_width={}", width);
    kLog.debug("frame_height={}", height);
  }
  s.width = width;
  s.height = height;
  s.video_size = std::pair{static_cast<double>(width), static_cast<double>(height)};
  const double d = engine().duration();
  // An infinite, NaN or zero duration, as a live stream may report, becomes unset.
  s.duration = std::isfinite(d) && d > 0 ? std::optional(d) : std::nullopt;
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("duration={}", s.duration ? fmt::format("Some({})", *s.duration) : std::string("None"));
  s.is_hd = is_hd_size(width, height);
  auto texture = engine().create_render_texture(width, height);
  if (!texture) return std::move(texture).error();
  s.render_texture = std::move(*texture);
  return Ready::Yes;
}

std::optional<VideoFrame> EngineBackend::on_video_stream_tick() {
  RenderTexture target;
  std::uint32_t width = 0, height = 0;
  bool is_hd = false, has_frame = false;
  PlaybackState state = PlaybackState::Stopped;
  {
    std::unique_lock lock(state_->mutex);
    auto ready = ensure_render_texture(lock);
    if (!ready) {
      kLog.error("ensure_render_texture_error={}", ready.error().to_string());
      return std::nullopt;
    }
    if (*ready == Ready::No) return std::nullopt;
    const SharedState& s = *state_;
    if (!s.render_texture || !s.render_texture->luma || !s.render_texture->chroma) return std::nullopt;
    // Copied out so that the tick and the transfer below run without the mutex.
    target = *s.render_texture;
    width = s.width, height = s.height, is_hd = s.is_hd, state = s.state, has_frame = s.has_frame;
  }
  if (const Status tick = engine().on_video_stream_tick(); succeeded(tick)) {
    const Status s = engine().transfer_video_frame(target, width, height);
    {
      std::lock_guard lock(state_->mutex);
      // Any success status leads to a copy, but only kOk counts as a new picture.
      copied(succeeded(s), tick == kOk);
      if (succeeded(s)) state_->has_frame = has_frame = true;
    }
    if (!succeeded(s)) kLog.error("transfer_video_frame_error={}", status_text(s));
  } else if (state == PlaybackState::Stopped && !has_frame) {
    // With a failed tick, only a stopped video that has shown nothing gives none; otherwise the
    // same views go out with an unchanged number, which the caller need not redraw.
    return std::nullopt;
  }
  const double now = engine().current_time();
  std::uint64_t number = 0;
  {
    std::lock_guard lock(state_->mutex);
    state_->position = now;
    // Read after the copy was counted, so the number belongs to what the texture now holds.
    number = state_->pictures;
  }
  return VideoFrame{target.luma, target.chroma, width, height, is_hd, number};
}

}  // namespace video::engine

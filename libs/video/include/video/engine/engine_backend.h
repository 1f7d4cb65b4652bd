#pragma once
// EngineBackend: the VideoBackend over a media engine that decodes on its own threads into an
// NV12 render texture (Media Foundation's IMFMediaEngineEx on Windows). The engine and the
// device calls sit behind `MediaEngine`, so the state machine, the texture rules and the
// shut-down are the same code for the real engine and for the fakes of the tests.
//
// [Lock]    SharedState is shared with the engine's event callback (`engine_event`, called on
//           the engine's threads). Engine calls are made outside the lock, except the frame copy
//           of a paused seek and the texture creation.
// [Texture] Made once, on the first tick (or size/duration query) after the engine knows the
//           video's size; kept for the life of the backend. Every picture is copied into it, so
//           the frames handed out carry the same views and tell their pictures apart by number
//           (VideoFrame::number). A copy writes the next one when OnVideoStreamTick said a new
//           picture is ready (S_OK; S_FALSE: none since the last), when it is a paused seek's,
//           or when the texture may be behind the engine (nothing copied yet, or the last new
//           picture's copy failed); any other copy brings the same picture again.
// [Drop]    The engine moves to a detached thread that pauses it, clears its source and shuts
//           it down; the dropping thread never waits.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "video/video_backend.h"

namespace video::engine {

// An HRESULT: 0 or positive is success.
using Status = std::int32_t;
constexpr bool succeeded(Status s) { return s >= 0; }
// S_OK, which from OnVideoStreamTick means a new picture is ready (S_FALSE: none since the last).
constexpr Status kOk = 0;

// The NV12 texture pictures are copied into, with its two plane views.
struct RenderTexture {
  std::shared_ptr<void> texture;
  TextureView luma;    // R8
  TextureView chroma;  // R8G8
};

// The engine and device operations the backend calls, one for one.
class MediaEngine {
 public:
  virtual ~MediaEngine() = default;
  virtual Status play() = 0;
  virtual Status pause() = 0;
  virtual Status set_current_time(double seconds) = 0;
  virtual Status set_loop(bool looping) = 0;
  virtual Status set_volume(double volume) = 0;
  virtual Status set_muted(bool muted) = 0;
  virtual double current_time() = 0;
  virtual std::uint16_t ready_state() = 0;  // 0: nothing known yet
  virtual Status native_video_size(std::uint32_t& width, std::uint32_t& height) = 0;
  virtual double duration() = 0;  // NaN or infinity when unknown or live
  virtual Status on_video_stream_tick() = 0;
  // Copies the current picture into `target`: source (0, 0, 1, 1), destination (0, 0, w, h).
  virtual Status transfer_video_frame(const RenderTexture& target, std::uint32_t width,
                                      std::uint32_t height) = 0;
  // A width × height NV12 texture on the engine's device and its views; an error names the step.
  virtual xstd::Result<RenderTexture> create_render_texture(std::uint32_t width, std::uint32_t height) = 0;
  // Pause, clear the source, shut down; a failure is logged ("media_engine_shutdown_error=").
  virtual void shutdown() = 0;
};

struct SharedState {
  std::mutex mutex;
  std::optional<double> duration;
  std::optional<std::pair<double, double>> video_size;
  double position = 0;
  std::optional<RenderTexture> render_texture;
  float volume = 1.0f;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool looping = false;
  bool muted = false;
  bool is_hd = true;
  bool has_frame = false;
  std::uint64_t pictures = 0;   // new pictures copied into the texture: the number of the last
  bool picture_missed = false;  // a new picture's copy failed: the texture is behind the engine
  PlaybackState state = PlaybackState::Stopped;
  std::optional<std::string> load_error;  // an engine error before the first picture
};

// Media Foundation's event codes that the backend acts on.
enum class EngineEvent : std::uint32_t { Error = 5, LoadedMetadata = 10, Ended = 19 };

// The engine's event callback (IMFMediaEngineNotify::EventNotify); any thread.
void engine_event(SharedState& state, std::uint32_t event, std::uintptr_t param1, std::uint32_t param2);

class EngineBackend final : public VideoBackend {
 public:
  EngineBackend(std::shared_ptr<SharedState> state, std::unique_ptr<MediaEngine> engine);
  ~EngineBackend() override;
  EngineBackend(const EngineBackend&) = delete;
  EngineBackend& operator=(const EngineBackend&) = delete;

  void play() override;
  void pause() override;
  void stop() override;
  void seek(double seconds) override;
  void set_loop(bool looping) override;
  bool is_looping() const override;
  void set_volume(float volume) override;
  float volume() const override;
  void set_muted(bool muted) override;
  bool is_muted() const override;
  PlaybackState playback_state() const override;
  std::optional<std::pair<double, double>> video_size() override;
  std::optional<double> duration() override;
  double current_time() const override;
  std::optional<VideoFrame> on_video_stream_tick() override;
  std::optional<std::string> load_error() const override;

 private:
  enum class Ready { No, Yes };
  // Under the lock.
  xstd::Result<Ready> ensure_render_texture(std::unique_lock<std::mutex>& lock);
  // Under the lock: a copy into the texture, after a tick that said `new_picture` (or a seek's).
  void copied(bool succeeded, bool new_picture);
  MediaEngine& engine() const;

  std::shared_ptr<SharedState> state_;
  std::unique_ptr<MediaEngine> engine_;
};

}  // namespace video::engine

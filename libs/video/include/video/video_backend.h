#pragma once
// VideoBackend: one open video source that a player drives (play, pause, seek) and asks for a
// picture on every painted frame. Pictures are NV12: a luma plane and an interleaved chroma
// plane, handed over as two counted texture views that the platform's surface pipeline draws
// (davi::scene::Surface). What the views point at is the platform's: shader resource views of
// the window's Direct3D 11 device on Windows, CPU planes (davi_linux::render::SurfacePlane)
// on Linux.
//
// [State]   Stopped -> Playing (play) <-> Paused (pause); back to Stopped by stop, by the end
//           of the stream (unless looping) and by a playback error.
// [Threads] Every operation is called on the UI thread and never waits for decoding or the
//           network; the decoder works on its own thread(s) and shares only a locked state.
//           Handles are shared (`std::shared_ptr<VideoBackend>`); dropping the last one shuts
//           the decoder down without the dropping thread waiting for it.
// [Errors]  Opening fails with the failing step's message. A source that fails before its first
//           picture (unreachable, not a video, an unsupported codec) or while playing (a server
//           that stalls past the read time-out) is logged, Stopped, and says why through
//           `load_error`: the step and the decoder's reason.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "xstd/result.h"

namespace video {

enum class PlaybackState : std::uint8_t { Stopped = 0, Playing = 1, Paused = 2 };

const char* to_string(PlaybackState state);

// A counted view of one plane; the platform decides what it points at.
using TextureView = std::shared_ptr<const void>;

// The device a backend decodes into: an ID3D11Device on Windows (one reference held); unused
// (null) where pictures are made on the CPU.
using GpuDevice = std::shared_ptr<void>;

// [Pictures] A tick hands out a new picture when its luma view or its number differs from the
// last tick's (`same_picture`; the caller keeps that frame, so its planes cannot come back as
// another picture's). A backend that makes new planes for each picture (Linux) leaves the number
// at 0; one that writes each picture into the same texture (the media engine) counts the
// pictures written into it, so a picture it wrote over the last is new all the same.
struct VideoFrame {
  TextureView luma;
  TextureView chroma;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool is_hd = false;  // BT.709 colours; else BT.601
  std::uint64_t number = 0;  // of the picture in the views
};

inline bool same_picture(const VideoFrame& a, const VideoFrame& b) {
  return a.luma == b.luma && a.number == b.number;
}

// High definition (BT.709) from 1280 wide or 720 high on.
constexpr bool is_hd_size(std::uint32_t width, std::uint32_t height) {
  return width > 1279 || height > 719;
}

class VideoBackend {
 public:
  virtual ~VideoBackend() = default;

  // Opens `source` (an http or https URL, a file URL, or an absolute file path) on `device`
  // with the platform's decoder. Nothing plays until `play`.
  static xstd::Result<std::shared_ptr<VideoBackend>> open(std::string_view source, GpuDevice device);

  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;  // paused at 0, state Stopped
  virtual void seek(double seconds) = 0;
  virtual void set_loop(bool looping) = 0;
  virtual bool is_looping() const = 0;
  virtual void set_volume(float volume) = 0;
  virtual float volume() const = 0;
  virtual void set_muted(bool muted) = 0;
  virtual bool is_muted() const = 0;
  virtual PlaybackState playback_state() const = 0;
  bool is_playing() const { return playback_state() == PlaybackState::Playing; }
  // Unset until the decoder knows them.
  virtual std::optional<std::pair<double, double>> video_size() = 0;
  virtual std::optional<double> duration() = 0;
  virtual double current_time() const = 0;
  // The picture to draw now: the newest one due, or the last one shown while paused, stopped
  // or stalled; none before the first picture. Only a new picture ([Pictures]) needs drawing.
  virtual std::optional<VideoFrame> on_video_stream_tick() = 0;
  // Why the source cannot be played: it failed before its first picture, or playback failed.
  virtual std::optional<std::string> load_error() const { return std::nullopt; }
  // The size in device pixels the picture is drawn at: pictures made on the CPU are scaled
  // straight to it (never above the video's own size, aspect and turn kept) instead of being
  // converted whole and shrunk by the renderer. The newest size wins; a picture already shown
  // while not playing is made again at it. Ignored where the GPU scales (Windows).
  virtual void set_display_size(std::uint32_t width, std::uint32_t height) {
    (void)width, (void)height;
  }
};

using VideoBackendHandle = std::shared_ptr<VideoBackend>;

}  // namespace video

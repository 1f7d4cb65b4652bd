#pragma once
// FfmpegBackend: the VideoBackend of Linux. A worker thread opens the source (network reads
// included), decodes one picture ahead and publishes each when its timestamp comes due against
// a monotonic clock; the UI thread only swaps in the latest published picture.
//
//   worker           waits for                                      then
//   opening          (open returns)                                 publish picture 0 (poster)
//   idle             play, seek, stop, drop                         -
//   playing          the next picture's time, or a command          publish it; EOS: loop/stop
//   buffering        (reading ahead; the clock and sound held)      play on from the picture shown
//   seeking          (decoding up to the target)                    paused: publish the target;
//                                                                   playing: it waits for its sound
//
// The sound plays beside the pictures (SoundPlayer) and, while it is heard, its clock decides
// when a picture is due; a picture more than a picture interval behind it is dropped while the
// pictures catch up (the decoder skips what it may), and shown late rather than leave the one on
// show standing while they do not. A clip without sound, or with no way
// to play it, keeps the monotonic clock. A source that delivers slower than real time stops the
// clock (pictures and sound held, still Playing) until enough is read ahead. A failure before
// the first picture is kept for
// `load_error`; so are later ones, which stop playback (sound included) and keep the last picture.
// A source that cannot seek (no byte ranges, no length) goes back by opening it again; when even
// that gives no picture, playback stops with one warning.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ffmpeg/sound_output.h"

#include "video/video_backend.h"

namespace video::ffmpeg {

using Instant = std::chrono::steady_clock::time_point;

struct BackendOptions {
  // The playback clock; tests hand in one that runs ahead so pictures are due at once.
  std::function<Instant()> now = [] { return std::chrono::steady_clock::now(); };
  // A network read without progress for this long fails (kIoTimeout in decoder.h by default).
  std::chrono::microseconds io_timeout = std::chrono::seconds(15);
  // Where the sound goes; tests hand in a private server or an output that fails.
  std::function<xstd::Result<std::unique_ptr<SoundOutput>>()> sound_output = open_sound_output;
  // Called on the worker for each picture shown while playing, with the sound's time then
  // (unset while the monotonic clock paces): the drift benchmark's probe.
  std::function<void(double picture, std::optional<double> sound)> on_picture;
  // Tests: each picture decoded takes this much longer (a decoder slower than real time).
  std::chrono::microseconds decode_delay{0};
  // Tests: set, how much longer the picture at the given time takes instead (a decoder whose
  // speed changes: held up once, or a load that ends).
  std::function<std::chrono::microseconds(double seconds)> decode_delay_at;
  // Tests: each packet the pictures' reader reads from the source takes this much longer.
  std::chrono::microseconds read_delay{0};
  // The most threads the picture decoder may use; 0: as many as its size asks (benchmarks
  // compare one with that).
  int decoder_threads = 0;
};

// `url`: a normalised source (see video/source.h).
std::shared_ptr<VideoBackend> open_ffmpeg_backend(std::string url, BackendOptions options = {});

// When the picture at `media` seconds is due, playback having been at `anchor_media` seconds at
// `anchor`.
Instant due_time(Instant anchor, double anchor_media, double media);

}  // namespace video::ffmpeg

#pragma once
// Decoder: decodes the best video stream of a source with libavcodec (read through a Demuxer,
// which a sound decoder may share) and turns each picture into full-range NV12 planes that the
// CPU renderer samples. Blocking; the backend runs it on its worker thread, the fuzzer and the
// benchmark call it directly.
//
// Limits (outside input): width and height 1..kMaxDimension; demuxers and codecs from fixed
// allow-lists; network sources only over http/https with an I/O timeout; a stop flag aborts
// any blocking read. Every failure is an error value naming its step.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "davi-linux/render/cpu_renderer.h"
#include "xstd/result.h"

struct AVCodecParameters;
struct AVDictionary;
struct AVFrame;

namespace video::ffmpeg {

using davi_linux::render::SurfacePlane;

// Largest accepted picture side: beyond 8K no real video goes, and a header claiming more would
// make every frame a huge allocation.
inline constexpr std::int32_t kMaxDimension = 8192;
// A network read that makes no progress for this long ends the load (a stalled server).
inline constexpr std::chrono::seconds kIoTimeout{15};
// Streams with more pixels a second than 1080p at 30 decode on FFmpeg's own threads, one for each
// such share up to this many (4K at 30: four; 1080p at 60: two).
inline constexpr int kMaxDecoderThreads = 4;

// One decoded picture, full range (luma 0..255, chroma centred on 128).
struct Picture {
  double seconds = 0;  // presentation time from the stream's start
  std::shared_ptr<SurfacePlane> luma;
  std::shared_ptr<SurfacePlane> chroma;
  std::int32_t width = 0;  // the planes' size: the display size when one is set
  std::int32_t height = 0;
  std::int32_t shown_width = 0;  // the video's own size as shown (after its turn)
  std::int32_t shown_height = 0;
  bool bt709 = false;  // BT.709 colours (BT.2020 pictures are converted to them), else BT.601
  // The decoded frame (a reference to the decoder's buffer), so that `Decoder::convert` can
  // make the picture again at another size.
  std::shared_ptr<const AVFrame> coded;
};

class Demuxer;

// The one demuxer of a video block: the picture decoder leaves it here once open, and the sound
// decoder reads from it instead of opening the source a second time.
struct SharedSource {
  std::mutex mutex;
  std::shared_ptr<Demuxer> demuxer;
};

struct DecoderOptions {
  // Set from another thread to abort a blocking open or read.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::chrono::microseconds io_timeout = kIoTimeout;
  // Set: the picture decoder's demuxer is shared with a sound decoder (Decoder::open queues the
  // best audio stream for it); the sound decoder opens on it.
  std::shared_ptr<SharedSource> shared;
  // Tests: each picture decoded takes this much longer (a decoder slower than real time).
  std::chrono::microseconds decode_delay{0};
  // Tests: set, how much longer the picture at the given time takes instead.
  std::function<std::chrono::microseconds(double seconds)> decode_delay_at;
  // Tests: each packet the pictures' reader reads from the source takes this much longer, the
  // source held meanwhile (a slow disk, or that reader put off by a busy machine mid-read).
  std::chrono::microseconds read_delay{0};
  // The most threads the picture decoder may use (benchmarks compare one with the default).
  int max_threads = kMaxDecoderThreads;
};

// What every demuxer of a video block is opened with: the containers FFmpeg may probe, the
// protocols it may reach (files, or the network with the time-out of `options`), the probing
// limits and the given codecs. The caller frees the dictionary (avformat_open_input does).
AVDictionary* demuxer_options(bool network, const char* codecs, const DecoderOptions& options);

// The audio codecs a sound decoder takes (sound_decoder.cpp).
const char* sound_codecs();

// Decoded before each start of the sound and dropped: a lapped transform (AAC, Opus, Vorbis) or
// MP3's bit reservoir needs the packets before the start position, or its first ms come out
// faded.
inline constexpr double kPreRollSeconds = 0.1;
// A stream's stated seek pre-roll beyond this is a bad header (Opus states 80 ms).
inline constexpr double kMaxPreRollSeconds = 1.0;
// How much sound a start needs before its position: kPreRollSeconds, or the longer seek pre-roll
// its codec states (sound_decoder.cpp).
double sound_pre_roll(const AVCodecParameters* parameters);

// "step: FFmpeg's reason".
xstd::Error av_error(std::string_view step, int code);

// FFmpeg's own messages go to the log at debug level, never to stderr (once per process).
void route_ffmpeg_log();

class Decoder {
 public:
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // `url`: an http(s) URL or a file URL / absolute path (file sources must be regular files).
  static xstd::Result<std::unique_ptr<Decoder>> open(const std::string& url,
                                                     DecoderOptions options = {});
  // The bytes are not copied: they must outlive the decoder.
  static xstd::Result<std::unique_ptr<Decoder>> open_memory(std::span<const std::uint8_t> bytes,
                                                            DecoderOptions options = {});

  // Whether `next` gives its picture converted, or only decoded (`coded` set, no planes), for
  // the caller to `prepare` once it knows the picture is to be shown.
  enum class Conversion : std::uint8_t { Now, Later };
  // The next picture in presentation order; none at the end of the stream.
  xstd::Result<std::optional<Picture>> next(Conversion conversion = Conversion::Now);
  // Decodes the picture after those decoded so far for `next` to give, while the caller has time
  // to spare (a few pictures at most; a failure is given by `next` after them). False when it
  // holds as many as it may, or the stream ended or failed.
  bool decode_ahead();
  // Whether the picture after the one last given is decoded already (decode_ahead).
  bool next_ready() const;
  // How long decoding on takes to give a picture lately, seconds: a picture's recent cost, once
  // per frame thread.
  double picture_cost() const;
  // How long the picture held may still wait for its time, at least, for the next to be decoded
  // meanwhile (decode_ahead), seconds: twice a picture's recent cost. Behind (pictures coming out
  // more than half an interval late, until one comes out a picture's cost early), a picture's
  // cost less half an interval: the one held is then shown up to half an interval late rather
  // than the decoder standing idle while the core could catch up.
  double ahead_margin() const;
  // Positions before the key frame at or before `seconds`; the next pictures may still be
  // earlier than `seconds` (the caller skips them). A source that cannot seek (served without
  // byte ranges or a length) is opened again at its start instead.
  xstd::Result<void> seek(double seconds);
  // Opens the source again at its start (after a failed transfer, or to go back where a seek
  // gave nothing).
  xstd::Result<void> restart();

  // How late the picture last given was against the clock, in seconds, now: the decoder follows
  // that clock while it is told so (at every picture shown or dropped). A picture that nothing
  // refers to is not decoded when it would come out more than a picture interval late, nor when
  // decoding it would put the pictures after it more than half an interval late (those are then
  // decoded without the in-loop filters); every other picture is decoded, and the caller drops
  // the late ones (before converting them: Conversion::Later) or shows them late. Behind by more
  // than an interval, the decoder goes to the last key frame that comes due before decoding on
  // would give its next picture (one the clock has passed, or all but reached), never to one
  // further ahead.
  void set_lateness(double seconds);
  // The time between pictures: the stream's frame rate, or 1/30 s when it tells none.
  double picture_interval() const;
  // How far the source has been read ahead of the pictures decoded (Demuxer::ahead), and one
  // more packet read ahead (or another thread's read waited for).
  struct Ahead {
    double seconds = 0;
    bool complete = false;  // nothing more to read ahead: the end, a failure, a full queue
  };
  Ahead ahead() const;
  void read_ahead();
  // How long the calls to `next` since the last call of this waited for a network source (a
  // file's reads are not counted: waiting behind the sound's reader there is the machine being
  // busy, not the source being short).
  std::chrono::steady_clock::duration take_source_wait();
  // The longest the sound's reader (beside this decoder) has waited for a network source since
  // the last call, the wait under way included; zero for a file.
  std::chrono::steady_clock::duration take_sound_wait();

  // Pictures from now on are scaled to `size` (as shown, after the turn), each side at most
  // the video's own; unset: the video's own size.
  void set_display_size(std::optional<std::pair<std::int32_t, std::int32_t>> size);
  // `picture` made again from its decoded frame at the display size now set.
  xstd::Result<Picture> convert(const Picture& picture);
  // Converts a picture given without its planes (Conversion::Later); one with them stays.
  xstd::Result<void> prepare(Picture& picture);

  // The picture's size as shown, after the stream's display rotation.
  std::int32_t width() const;
  std::int32_t height() const;
  // Unset for live streams and unknown lengths.
  std::optional<double> duration() const;
  const char* codec_name() const;
  // The threads the picture decoder runs on.
  int threads() const;
  // How often the source was opened (1, plus each time it was opened again).
  int openings() const;

  struct State;

 private:
  static xstd::Result<std::unique_ptr<Decoder>> open_on(std::shared_ptr<Demuxer> demuxer,
                                                        DecoderOptions options);
  xstd::Result<std::optional<Picture>> decode();
  explicit Decoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// File URL ("file:///a/b%20c.mp4", "file://localhost/a") or path to a plain path; empty when
// the text is neither.
std::string local_path(const std::string& url);

}  // namespace video::ffmpeg

#pragma once
// Demuxer: one reading of a source, shared by its picture and sound decoders, so that a network
// clip is downloaded once for both. Whichever decoder needs a packet of its stream reads the
// source on its own thread and queues the other stream's packets for the other decoder.
//
// [Queues]  Bounded (kMaxQueuedBytes, kMaxQueuedPackets). The sound's queue drops its oldest
//           packets when full: its decoder is behind or not playing, and every start of the sound
//           goes back to the pictures' position anyway. The pictures' queue, when the sound's
//           reader fills it (the pictures decode slower than the sound plays), drops its oldest
//           packets up to a key frame (a lost packet would break every picture up to the next
//           one), and its reader's next read says Repositioned so that its decoder starts afresh
//           there: those pictures were late anyway, and the sound is never starved for them.
// [Seeking] Only the pictures position a shared source (`seek`, `restart`); every positioning
//           drops the queues and bumps the epoch, which each reader sees once as Repositioned.
//           A seek brings the sound's packets from its pre-roll (sound_pre_roll) before the
//           position too: a container positions every stream at the pictures' key frame
//           (Matroska drops the sound's blocks before it), where the sound would start cold,
//           faded and missing what lies before the key frame. The source is positioned earlier
//           then, and the pictures' packets before their key frame go unread by their decoder.
//           A source that cannot seek (no byte ranges, no length) is opened again at its start
//           and read forward. The sound keeps the packets it took lately (kKeptPackets,
//           kKeptBytes) so that `rewind` takes it back a little without touching the source: a
//           play after a pause starts the sound at the picture on show, a little before what it
//           had read.
// [Reading ahead] A network source is read ahead on a thread of its own from the pictures' first
//           read, up to kReadAheadSeconds of pictures (kReadAheadBytes at most), so that a
//           source that stalls for a moment while it is faster than the clip on average does
//           not leave the pictures waiting: their reader otherwise read only as it decoded, and
//           the socket's buffers alone covered the gap. It takes the source as any reader does,
//           so positioning and the queues' rules stay as they are.
// [Failure] A failed transfer (a stall past the read time-out, a dropped connection) is kept:
//           every later read gives it until the source is positioned again, which opens it
//           again. So is an end short of the source's known length (kCutOffTolerance): a
//           server that closes the connection mid-clip ends the body as if it were whole. The
//           stop flag ends any blocking step at once.
// [Threads] Any thread. One thread at a time holds the source (reads, seeks, opens); the others
//           take from their queues or wait for it.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "ffmpeg/decoder.h"
#include "xstd/result.h"

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecParameters;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace video::ffmpeg {

// A queue holds at most this much of what its reader has not taken yet: 64 MB is several
// seconds of a 4K stream at a high bit rate, and far more than any sane interleaving needs.
inline constexpr std::size_t kMaxQueuedBytes = 64u << 20;
inline constexpr std::size_t kMaxQueuedPackets = 8192;
// The sound's queue is smaller: several seconds of the richest PCM, far more of compressed sound.
inline constexpr std::size_t kMaxQueuedSoundBytes = 16u << 20;
// What the sound keeps of the packets it took, to go back to the pictures' position.
inline constexpr std::size_t kKeptBytes = 4u << 20;
inline constexpr std::size_t kKeptPackets = 512;
// How far a network source is read ahead of the pictures' reader while nothing needs it.
inline constexpr double kReadAheadSeconds = 2.0;
inline constexpr std::size_t kReadAheadBytes = 16u << 20;
// A source that ends more than this short of its stated length was cut off. The length is its
// longest stream's end; the streams read end within a picture or a sound packet of it (a last
// picture without a duration, a sound track a little longer than the pictures: tens of ms), and
// a cut-off transfer falls far shorter. A cut within the clip's last second goes as its end.
inline constexpr double kCutOffTolerance = 1.0;

class Demuxer {
 public:
  enum class Kind : std::uint8_t { Pictures, Sound };
  enum class Read : std::uint8_t { Packet, End, Repositioned };

  // What a decoder needs of its stream; fixed for the demuxer's life (a source opened again
  // must have the same streams).
  struct Stream {
    int index = -1;
    double time_base = 0;    // seconds per tick
    AVRational ticks{0, 1};  // the same, exact
    std::int64_t start = 0;  // the stream's first timestamp, in ticks (0 when unknown)
    AVCodecParameters* parameters = nullptr;
  };

  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  // `url`: as Decoder::open takes it. `codecs`: the codecs the demuxer may probe.
  static xstd::Result<std::shared_ptr<Demuxer>> open(const std::string& url, const char* codecs,
                                                     const DecoderOptions& options);
  // The bytes must outlive the demuxer.
  static xstd::Result<std::shared_ptr<Demuxer>> open_memory(std::span<const std::uint8_t> bytes,
                                                            const char* codecs,
                                                            const DecoderOptions& options);

  // Only between open and the first read: the decoders look at the streams to choose theirs.
  AVFormatContext* format() { return format_; }
  // Chooses the stream each kind reads (-1: none); between open and the first read. A sound
  // stream's packets are queued from then on, for a sound decoder to come; streams chosen by
  // neither are not read.
  void choose(int pictures, int sound);

  const Stream& stream(Kind kind) const;
  bool has(Kind kind) const { return stream(kind).index >= 0; }
  std::optional<double> duration() const { return duration_; }

  // The next packet of `kind`'s stream into `packet` (its owner unreferences it). Repositioned
  // (no packet) when the source was positioned since the reader's `epoch`, which is updated.
  // A null `packet`: `read_ahead`'s one step, which takes nothing.
  xstd::Result<Read> read(Kind kind, AVPacket* packet, std::uint64_t& epoch);
  // Positions before the key frame at or before `seconds` of `kind`'s stream: by seeking, or
  // for a source that cannot seek (or fails to), by opening it again at its start.
  xstd::Result<void> seek(Kind kind, double seconds);
  // Opens the source again at its start.
  xstd::Result<void> restart();
  // The sound's next packet is the last one it kept or has queued at or before `ticks` (the
  // first one when all are later).
  void rewind(Kind kind, std::int64_t ticks);
  // The reader of `kind` is gone: its packets are no longer queued.
  void leave(Kind kind);

  // How far the source has been read ahead of `kind`'s reader: the seconds its queued packets
  // span, and whether reading on would give it nothing more (the end, a failure, a stop, or its
  // queue half full).
  struct Ahead {
    double seconds = 0;
    bool complete = false;
  };
  Ahead ahead(Kind kind) const;
  // Reads one more packet into the queues without taking any, or waits while another thread
  // reads one; a failure is kept for the readers.
  void read_ahead(Kind kind);
  // The time (in the stream's ticks) of the first key frame of `kind`'s stream at or after
  // `ticks` that its queue holds or the source's index lists; unset when neither tells, or when
  // another thread holds the source (this never waits for a read).
  std::optional<std::int64_t> key_frame_from(Kind kind, std::int64_t ticks);

  // Counts for the tests: source openings so far; what `kind`'s queue holds (packets, bytes),
  // taken packets kept for `rewind` included.
  int openings() const;
  std::pair<std::size_t, std::size_t> queued(Kind kind) const;

  // A network source: a reader waits for the network. A file is there to be read; waiting
  // behind the other reader is only the machine being busy.
  bool network() const { return network_; }
  // The longest `kind`'s reader has waited for a packet not read yet since the last call: its
  // waits that ended and the one under way.
  std::chrono::steady_clock::duration take_longest_wait(Kind kind);

  struct Source;

 private:
  struct KeyFrame {
    std::int64_t pos = -1;  // in the source, as FFmpeg's index has it
    std::int64_t ts = 0;    // in the stream's ticks, as FFmpeg's index has it (pts or dts)
  };
  struct Queue {
    Stream stream;
    bool open = true;               // a reader is (or may come) there
    bool keeps = false;             // the sound: taken packets stay for `rewind`
    std::deque<AVPacket*> packets;  // [0, taken): kept; [taken, size): queued
    std::size_t taken = 0;
    std::size_t kept_bytes = 0;
    std::size_t queued_bytes = 0;
    bool dropped = false;  // the pictures: packets went since the reader's last read
    bool to_key = false;   // the pictures: packets coming go until a key frame
    // The pictures: packets coming go until their seek's key frame, where the source was
    // positioned earlier for the sound.
    std::optional<KeyFrame> from_key;
  };

  Demuxer(std::unique_ptr<Source> source, const DecoderOptions& options);
  Queue& queue(Kind kind) { return kind == Kind::Pictures ? pictures_ : sound_; }
  // Takes the source for the calling thread; false when stopped.
  bool hold(std::unique_lock<std::mutex>& lock);
  void let_go(std::unique_lock<std::mutex>& lock);
  xstd::Result<void> open_source();
  void close_source();
  void discard_others();
  // Positions the source at the key frame at or before `ts` of the pictures' stream `st`, or
  // earlier so that the sound's packets from `lead` seconds before `ts` come too; then the
  // pictures' packets go up to `pictures_from`. FFmpeg's result.
  int seek_with_sound(const Stream& st, std::int64_t ts, double lead,
                      std::optional<KeyFrame>& pictures_from);
  // Drops the queues and bumps the epoch after a positioning; called holding the source.
  xstd::Result<void> repositioned(std::unique_lock<std::mutex>& lock, xstd::Result<void> result,
                                  std::optional<KeyFrame> pictures_from = std::nullopt);
  void clear(Queue& q);
  // Queues a packet read for another reader, making room as its queue's kind allows.
  void route(AVPacket* packet);
  void drop_oldest(Queue& q);
  xstd::Error transport_failure() const;
  // The furthest the streams read have got (`reached_`), from a packet read.
  void note_reached(const AVPacket* packet);
  // At the source's end: an error when it ended short of its known length (the streams' or the
  // container's duration, or the server's length where the transfer ended), a server that closed
  // the connection mid-clip. Called holding the source.
  std::optional<xstd::Error> cut_off() const;
  // The seconds `q`'s queued packets span; called locked.
  double span(const Queue& q) const;
  // The read-ahead thread: reads while the pictures' queue is short of kReadAheadSeconds.
  void read_on();
  bool wants_read_ahead() const;

  DecoderOptions options_;
  std::unique_ptr<Source> source_;
  AVFormatContext* format_ = nullptr;
  AVPacket* scratch_ = nullptr;
  std::optional<double> duration_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool held_ = false;  // a thread holds the source
  bool network_ = false;
  // Since when each kind's reader waits for a packet not read yet (pictures, sound).
  std::array<std::optional<std::chrono::steady_clock::time_point>, 2> waiting_since_;
  std::array<std::chrono::steady_clock::duration, 2> longest_wait_{};
  bool ended_ = false;
  double reached_ = 0;  // seconds: the latest end of a packet read since the last positioning
  std::optional<xstd::Error> failure_;
  std::uint64_t epoch_ = 0;
  std::atomic<int> openings_{0};  // counted by the thread holding the source
  Queue pictures_;
  Queue sound_;
  std::condition_variable taken_;  // a reader took a packet, or the source was positioned
  bool closing_ = false;
  std::thread reader_;  // reads a network source ahead; started by the pictures' first read
};

}  // namespace video::ffmpeg

#pragma once
// SoundPlayer: the sound of one video. A detached thread opens the source's audio stream
// (SoundDecoder), and while playing decodes, scales by volume (zeros when muted, so the clock
// keeps running) and writes to a SoundOutput opened at the first play. The picture worker asks
// `clock` for the time being heard and shows each picture when that time reaches it.
//
//   thread     waits for                      then
//   waiting    the poster                     -
//   opening    (the decoder opens)            silent if the source has no sound
//   idle       play, close                    -
//   starting   (seek to the start position)   the output's queue dropped first; the first
//                                             write waits for the pictures to be ready
//   waking     the output to play the start    its writes may take kSoundOutputWakeUp
//                                             before it counts as stalled; after
//                                             kSoundWakeHold the pictures go on by the
//                                             monotonic clock, and once its position moves
//                                             the sound starts over where they are
//   playing    room in the output             write 20 ms; pause drops the queue at once; a
//                                             write after the queue ran out (a gap at the
//                                             device) goes on where it was; the output's
//                                             timing is then watched, and a position it
//                                             reports behind the wall clock's is set on
//   stalled    the output to take sound       the pictures go on by the monotonic clock; once
//                                             it takes sound, a start where the pictures are,
//                                             on a new output (its timing starts afresh)
//   wrapping   the pictures' next loop        looping: silence up to the clip's end first
//   ended      play, seek, close              the clock stops once the tail was heard
//
// No output (no server, no device, refused) or a broken audio stream: one WARN, and the player
// stays silent for good; `clock` is then unset and the pictures keep the monotonic clock.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ffmpeg/decoder.h"
#include "ffmpeg/sound_decoder.h"
#include "ffmpeg/sound_output.h"

namespace video::ffmpeg {

// Where the sound comes from: the source's audio stream (SoundDecoder); tests hand in their own.
class SoundSource {
 public:
  virtual ~SoundSource() = default;
  // The next chunk of sound; none at the end.
  virtual xstd::Result<std::optional<SoundChunk>> next() = 0;
  // Positions at or before `seconds`, which may lie before the start (the encoder's priming);
  // the player drops what comes before the time it wants.
  virtual xstd::Result<void> seek(double seconds) = 0;
  // How far before a start position the player seeks, for the sound before it to decode.
  virtual double pre_roll() const { return kPreRollSeconds; }
};

using SoundClock = std::chrono::steady_clock;

struct SoundOptions {
  DecoderOptions decoder;  // its stop flag is the backend's: a drop ends a blocking read
  std::function<xstd::Result<std::unique_ptr<SoundOutput>>()> open_output = open_sound_output;
  // Null: the source's audio stream. A null source means the source has no sound.
  std::function<xstd::Result<std::unique_ptr<SoundSource>>(const std::string& url,
                                                           const DecoderOptions& options)>
      open_source = nullptr;
  // The time the player measures by; tests hand in a virtual one.
  std::function<SoundClock::time_point()> now = [] { return SoundClock::now(); };
};

// How long a start may take before the pictures stop waiting for the sound and go on by the
// monotonic clock (a slow network read, a server that takes its time to answer).
inline constexpr std::chrono::milliseconds kSoundStartGrace{1000};
// An output that has not taken sound for this long (a few pictures) is treated as gone until it
// takes sound again (a sound server stopped or hung): the pictures must not wait for it.
inline constexpr std::chrono::milliseconds kSoundOutputStall{150};
// A start's writes may wait this long before the output counts as stalled: a device that slept
// (a suspended sink, a null sink idling on 2 s blocks, hardware powering up) wakes up first.
inline constexpr std::chrono::milliseconds kSoundOutputWakeUp{2500};
// How long the pictures wait at a start for a device not known to be awake (a new output, or
// one idle for a second) to show that it plays, its output's opening included; an awake one is
// heard well within it. Past it they go on by the monotonic clock, and the sound joins them once
// the device plays.
inline constexpr std::chrono::milliseconds kSoundWakeHold{150};

class SoundPlayer {
 public:
  struct Shared;

  // Starts the thread; nothing is heard until `play`.
  static std::shared_ptr<SoundPlayer> start(std::string url, SoundOptions options);
  explicit SoundPlayer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~SoundPlayer() { close(); }
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Plays from `seconds` (where the pictures are); a no-op while playing.
  void play(double seconds);
  void pause();
  // While playing, goes on from `seconds`; while paused the next `play` says where. Nothing is
  // heard until the pictures are ready there.
  void seek(double seconds);
  // The picture worker has shown the picture at the start position (the poster, a seek's
  // target): the sound may start. Without it the sound would run ahead of a slow open or seek.
  void pictures_ready();
  // While set, the sound goes on from the start at `end` seconds (the clip's length: what lies
  // past it is cut, a shorter sound made up with silence) once the pictures stand at the start
  // again (`looped`): the next loop's sound is queued before the end, and nothing is heard
  // missing at the wrap. Unset: the sound ends with its stream.
  void loop_at(std::optional<double> end);
  // The pictures stand at the start of the next loop: the sound may go on there, and the clock
  // tells times in that loop from now on (the tail of the loop before reads as negative times).
  void looped();
  // The sound has taken its stream to the loop's end (decoded, what is left of it still to be
  // heard) and goes on at the start once the pictures stand there: only then may they position
  // the source at the start (its last packets would be lost).
  bool at_loop_end() const;
  void set_volume(float volume);
  void set_muted(bool muted);
  // Ends the thread without waiting for it; what is queued is not heard.
  void close();

  // The media time being heard now, while the sound paces the pictures: playing, a sound
  // stream and an output that takes sound, not past the end. During a start it stays at the
  // start position (the pictures wait) for up to kSoundStartGrace, or kSoundWakeHold while the
  // device has not shown that it plays. Unset from a stall, or from that hold, until the thread
  // has started over where the pictures are. The first call that finds the output stalled logs
  // it (one WARN per player).
  std::optional<double> clock() const;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace video::ffmpeg

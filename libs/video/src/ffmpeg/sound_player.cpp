// SoundPlayer: the sound thread, its shared state and the clock.
#include "ffmpeg/sound_player.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ffmpeg/sound_decoder.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace video::ffmpeg {

namespace {

using SteadyClock = SoundClock;

constexpr xlog::Target kSoundLog{"video::ffmpeg::sound"};
// One write: small enough that pause, seek and volume are acted on soon.
constexpr std::size_t kPieceFrames = kSoundRate / 50;
constexpr std::size_t kLeadInFrames = kSoundRate / 100;
// How much faster than real time the sound's clock may run. Devices are a few hundred ppm off
// at most; the bound only holds back an output that says less than it has queued (right after
// a start, before the server knows its latency) or takes sound as fast as it comes.
constexpr double kDeviceRateTolerance = 0.005;
// A device plays once the position it reports (what was written less its latency) has moved on
// by this much since the start's first reading: a sleeping one holds everything written, a
// little less what the server took into its own buffer.
constexpr double kPlayingSeconds = 0.01;
// Sound servers put a sink to sleep after a second or more without sound (PulseAudio's default
// is 5 s).
constexpr std::chrono::milliseconds kIdleBeforeSleep{1000};
// A start's queue fills at once: its sound is heard after the lead-in and about this much of
// the device's own latency. A join starts the sound this far ahead of the pictures.
constexpr double kJoinLead = 0.03;
// Looping, the sound this close to the loop's end is decoded to it at once: with the output's
// queue and a chunk, it spans the last picture's interval at 5 pictures a second or more, so the
// pictures may seek for the next loop as soon as they have shown their last.
constexpr double kLoopAhead = 0.1;
// A write that comes this much later than the sound queued before it lasted is logged as a gap
// at the device (a reading a little off is no gap); any later one starts the watch below afresh.
constexpr double kDryAfter = 0.01;
// After the device ran dry, the position the output reports (what was written less its latency)
// is watched for this long once the device plays again: it must move on with the wall clock, as
// the device plays. PulseAudio's client, held up with its server, then read a latency that grew
// 6 to 13 ms a second for seconds.
constexpr std::chrono::seconds kWatchAfterGap{5};
// How far the reported position may part from the wall clock's since the device played again
// before the output's timing counts as wrong: devices run a few hundred ppm off, a millisecond
// over the watch.
constexpr double kApartSeconds = 0.005;

// Whether a device plays: the position it reports has moved on by kPlayingSeconds since `first`,
// which the first reading sets.
bool moved_on(std::optional<double>& first, double position) {
  if (!first) {
    first = position;
    return false;
  }
  return position - *first >= kPlayingSeconds;
}

double seconds_between(SteadyClock::time_point since, SteadyClock::time_point now) {
  return std::chrono::duration<double>(now - since).count();
}

class DecodedSound final : public SoundSource {
 public:
  explicit DecodedSound(std::unique_ptr<SoundDecoder> decoder) : decoder_(std::move(decoder)) {}
  xstd::Result<std::optional<SoundChunk>> next() override { return decoder_->next(); }
  xstd::Result<void> seek(double seconds) override { return decoder_->seek(seconds); }
  double pre_roll() const override { return decoder_->pre_roll(); }

 private:
  std::unique_ptr<SoundDecoder> decoder_;
};

xstd::Result<std::unique_ptr<SoundSource>> open_decoded_sound(const std::string& url,
                                                              const DecoderOptions& options) {
  auto opened = SoundDecoder::open(url, options);
  if (!opened) return std::move(opened).error();
  if (!*opened) return std::unique_ptr<SoundSource>();
  return std::unique_ptr<SoundSource>(new DecodedSound(std::move(*opened)));
}

}  // namespace

struct SoundPlayer::Shared {
  explicit Shared(std::function<SteadyClock::time_point()> clock) : now(std::move(clock)) {}

  const std::function<SteadyClock::time_point()> now;
  mutable std::mutex mutex;
  std::condition_variable wake;
  // Commands.
  bool playing = false;
  bool closing = false;
  std::uint64_t generation = 0;  // bumped by play and seek: the thread starts over
  double start_position = 0;
  SteadyClock::time_point started_at{};
  float volume = 1.0f;
  bool muted = false;
  bool pictures_ready = false;  // the pictures stand at the start position (poster, seek done)
  // Looping: where the sound wraps (the clip's end), and how often the pictures have stood at
  // the start of the next loop since the start, with the media time they have gone on by.
  std::optional<double> loop_end;
  std::uint64_t pictures_loops = 0;
  double pictures_offset = 0;
  bool at_loop_end = false;  // the thread has decoded the loop's sound to its end
  // The thread's state.
  bool silent = false;  // no sound stream, no output, or a broken stream
  bool opened = false;
  bool writing = false;  // something was written since the last start
  bool ended = false;
  // Media time at the end of what was written, counted on through the loops since the start.
  double written_end = 0;
  double latency = 0;      // of the output, when it was last asked
  SteadyClock::time_point measured_at{};
  SteadyClock::time_point heard_from{};  // the start's sound is heard from then at the earliest
  // Since the start, the output has shown that it plays (it is awake).
  bool output_running = false;
  // The start's hold ran out while the device slept: the pictures go on by the monotonic clock
  // from `wall_position` at `wall_at`, and once the device plays (`rejoin`) the thread starts
  // over where they are.
  bool unpaced = false;
  bool rejoin = false;
  // This start follows pictures that went on without the sound: until its sound is heard the
  // clock goes on with them from `wall_position` at `wall_at`, up to the start position.
  bool joining = false;
  // A call into the output (write, flush, latency) under way since then, and how long it may
  // take before the output counts as stalled.
  std::optional<SteadyClock::time_point> output_call_since;
  SteadyClock::duration output_call_allowance{};
  // Declared by `clock` when that call has taken its allowance: the pictures go on by the
  // monotonic clock from `wall_position` at `wall_at`, and once the output takes sound again
  // (`resume`) the thread starts over where they have got to.
  bool stalled = false;
  bool stall_warned = false;
  bool resume = false;
  // Seconds the output's reported position falls behind the sound the device plays (its timing
  // went wrong after a gap), added to it.
  double correction = 0;
  double wall_position = 0;
  SteadyClock::time_point wall_at{};
};

namespace {

// Where the pictures that went on without the sound are at `now`.
double wall_time(const SoundPlayer::Shared& s, SteadyClock::time_point now) {
  return s.wall_position + seconds_between(s.wall_at, now);
}

// The media time being heard at `now`, or none when the sound does not pace the pictures.
std::optional<double> heard(const SoundPlayer::Shared& s, SteadyClock::time_point now) {
  if (s.silent || !s.playing) return std::nullopt;
  // Until the start's sound is heard the pictures wait at its position, or go on up to it when
  // they were moving without the sound.
  const double held = s.joining ? std::min(s.start_position, wall_time(s, now)) : s.start_position;
  if (!s.opened || !s.writing) {
    if (now - s.started_at < kSoundStartGrace) return held;
    return std::nullopt;
  }
  const double since = seconds_between(s.measured_at, now);
  if (s.ended && since >= s.latency) return std::nullopt;  // the tail was heard
  // Right after a start the output may not know its latency yet: once the lead-in has played,
  // nothing is heard much faster than real time. Past that the sound heard is followed, however
  // far the device's clock strays from the system's.
  const double limit =
      s.start_position + seconds_between(s.heard_from, now) * (1.0 + kDeviceRateTolerance);
  // The lead-in silence before the start holds the clock there.
  const double t =
      std::min({s.written_end, s.written_end - s.latency + s.correction + since, limit});
  // In the pictures' loop: the tail of the loop before reads as negative times.
  return (t > s.start_position ? t : held) - s.pictures_offset;
}

// The pictures go on by the monotonic clock from where the sound has them at `now`.
void go_on_without_sound(SoundPlayer::Shared& s, SteadyClock::time_point now) {
  s.wall_position = heard(s, now).value_or(s.start_position);
  s.wall_at = now;
}

class SoundThread {
 public:
  using Chunk = xstd::Result<std::optional<SoundChunk>>;

  SoundThread(std::shared_ptr<SoundPlayer::Shared> shared, std::string url, SoundOptions options)
      : shared_(std::move(shared)), url_(std::move(url)), options_(std::move(options)) {}

  void run() {
    {
      // Opened once the poster shows: the picture decoder reads first (a server may answer one
      // connection at a time), and the sound is never needed before.
      std::unique_lock lock(shared_->mutex);
      shared_->wake.wait(lock, [&] { return shared_->pictures_ready || shared_->closing; });
      if (shared_->closing) return;
    }
    auto opened = options_.open_source ? options_.open_source(url_, options_.decoder)
                                       : open_decoded_sound(url_, options_.decoder);
    std::unique_lock lock(shared_->mutex);
    if (!opened) {
      if (!options_.decoder.stop->load())
        kSoundLog.warn("sound_error={}", opened.error().to_string());
      shared_->silent = true;
      return;
    }
    source_ = std::move(*opened);
    if (!source_) {
      kSoundLog.debug("sound=none");
      shared_->silent = true;
      return;
    }
    shared_->opened = true;
    loop(lock);
    lock.unlock();
    if (output_) output_->flush();  // dropped while playing: the queued tail is not heard
  }

 private:
  void go_silent(const xstd::Error& error, const char* what) {
    kSoundLog.warn("{}={}", what, error.to_string());
    shared_->silent = true;
  }

  // Calls into the output without the lock, marked so that `clock` can tell a stalled output:
  // one that has not returned within `allowance`.
  template <typename Call>
  auto call_output(std::unique_lock<std::mutex>& lock, SteadyClock::duration allowance, Call call) {
    SoundPlayer::Shared& s = *shared_;
    s.output_call_since = s.now();
    s.output_call_allowance = allowance;
    lock.unlock();
    auto result = call();
    lock.lock();
    s.output_call_since.reset();
    if (s.stalled) {
      s.stalled = false;
      s.resume = true;
      kSoundLog.debug("sound_output_resumed=true");
    }
    return result;
  }

  void flush(std::unique_lock<std::mutex>& lock) {
    call_output(lock, kSoundOutputStall, [&] {
      output_->flush();
      return true;
    });
  }

  void loop(std::unique_lock<std::mutex>& lock) {
    SoundPlayer::Shared& s = *shared_;
    std::uint64_t generation = s.generation;
    bool flushed = true;
    bool lead_in = false;
    double skip_until = 0;
    while (!s.closing && !s.silent) {
      if (!s.playing) {
        if (!flushed) {
          flush(lock);  // nothing more is heard after a pause
          flushed = true;
          continue;
        }
        s.wake.wait(lock);
        continue;
      }
      if (s.resume && output_) {
        // Back from a stall: a new stream. The old one's queue would be dropped anyway, and its
        // timing (interpolated by the client library's smoother) follows the server's jump ahead
        // only slowly, misreporting the latency meanwhile.
        std::unique_ptr<SoundOutput> old = std::move(output_);
        lock.unlock();
        old.reset();
        lock.lock();
        flushed = true;
        last_write_.reset();  // a new stream: the device may have to wake up for it
        continue;
      }
      if (!output_) {
        lock.unlock();
        auto output = options_.open_output();
        lock.lock();
        if (!output) {
          go_silent(output.error(), "sound_output_error");
          continue;
        }
        output_ = std::move(*output);
        kSoundLog.debug("sound_output={}", output_->name());
        generation = s.generation - 1;  // start from the position asked for
      }
      if (generation != s.generation || s.resume || s.rejoin) {
        if (!flushed) {
          flush(lock);
          flushed = true;
          continue;  // commands may have come in meanwhile
        }
        generation = s.generation;
        ahead_.clear();
        s.at_loop_end = false;
        const SteadyClock::time_point now = s.now();
        double from = 0;
        // A device that played a moment ago (a seek or a loop while playing) is awake; a new one,
        // or one left idle (paused), may have gone to sleep.
        const bool awake = last_write_ && now - *last_write_ < kIdleBeforeSleep;
        const bool resumed = std::exchange(s.resume, false);
        // The pictures went on from the start asked for if its hold ran out while a write waited
        // for the device to wake up, which it has now.
        const bool rejoined = std::exchange(s.rejoin, false) || (s.unpaced && awake);
        if (resumed || rejoined) {
          // Back from a stall, or a device that woke up: about where the pictures will have got
          // to by the monotonic clock when this start is heard.
          from = wall_time(s, now) + static_cast<double>(kLeadInFrames) / kSoundRate + kJoinLead;
          kSoundLog.debug("sound_joined_at={:.3f} reason={}", from,
                          rejoined ? "wake" : "stall");
          s.start_position = from;
          s.started_at = now;
          s.joining = true;
          s.unpaced = false;
        } else {
          // A start that took longer than the grace: the pictures went on without the sound.
          from = s.start_position;
          const double late = seconds_between(s.started_at, now) -
                              std::chrono::duration<double>(kSoundStartGrace).count();
          if (late > 0) from += late;
        }
        lock.unlock();
        auto sought = source_->seek(from - source_->pre_roll());
        lock.lock();
        if (!sought) kSoundLog.debug("sound_seek_error={}", sought.error().to_string());
        skip_until = from;
        lead_in = true;
        s.written_end = from;
        s.writing = false;
        s.output_running = awake;
        written_since_start_ = 0;
        first_position_.reset();
        watch_.reset();
        s.correction = 0;
        loop_offset_ = 0;
        loops_taken_ = 0;
        s.pictures_loops = 0;
        s.pictures_offset = 0;
        s.ended = false;
        continue;
      }
      if (s.ended || !s.pictures_ready) {
        s.wake.wait(lock);
        continue;
      }
      const std::optional<double> loop_end = s.loop_end;
      lock.unlock();
      auto chunk = next_chunk(loop_end);
      lock.lock();
      if (!ahead_.empty() && ahead_.back() && !*ahead_.back() && generation == s.generation)
        s.at_loop_end = true;
      if (!chunk) {
        if (!options_.decoder.stop->load()) go_silent(chunk.error(), "sound_error");
        continue;
      }
      if (!*chunk) {
        if (s.loop_end) {
          wrap(lock, skip_until, generation);
          continue;
        }
        s.ended = true;
        kSoundLog.debug("sound_ended=true");
        continue;
      }
      if (generation != s.generation || !s.playing || s.resume || s.rejoin) continue;
      flushed = false;
      if (std::exchange(lead_in, false)) {
        // A stream that starts may lose its first few ms at the server (0 to 3 ms on a null
        // sink): it starts on silence, which the clock counts as queued before the start.
        const std::vector<std::int16_t> silence(kLeadInFrames * kSoundChannels, 0);
        s.heard_from = s.now() + std::chrono::microseconds(kLeadInFrames * 1000000 / kSoundRate);
        auto written =
            call_output(lock, write_allowance(), [&] { return output_->write(silence); });
        last_write_ = s.now();
        written_since_start_ = static_cast<double>(kLeadInFrames) / kSoundRate;
        if (!written) {
          go_silent(written.error(), "sound_output_error");
          continue;
        }
        if (generation != s.generation || !s.playing || s.resume || s.rejoin) continue;
      }
      write(lock, **chunk, skip_until, generation);
    }
  }

  // The next chunk. Looping, once it comes within kLoopAhead of the loop's end, the rest of the
  // loop is decoded before it is written, up to an end (the stream's, or a chunk that reaches the
  // loop's: what follows is cut): the pictures may then position the source for the next loop
  // while this sound and the queue play out, so a seek that outlasts them costs only its excess.
  // Waiting to write the last piece first, the seek began with 54 to 68 ms left instead of the
  // last picture's 100 ms (the tone clip at 10 pictures a second). Called unlocked.
  Chunk next_chunk(std::optional<double> loop_end) {
    if (ahead_.empty()) ahead_.push_back(source_->next());
    Chunk chunk = std::move(ahead_.front());
    ahead_.pop_front();
    const auto end_of = [](const Chunk& c) {
      return (*c)->seconds +
             static_cast<double>((*c)->samples.size() / kSoundChannels) / kSoundRate;
    };
    if (!loop_end || !chunk || !*chunk || end_of(chunk) < *loop_end - kLoopAhead) return chunk;
    for (;;) {
      const Chunk& last = ahead_.empty() ? chunk : ahead_.back();
      if (!last || !*last) break;  // a failure, or the stream's end
      if (end_of(last) >= *loop_end) {
        ahead_.emplace_back(std::optional<SoundChunk>());
        break;
      }
      ahead_.push_back(source_->next());
    }
    return chunk;
  }

  // At the end of the sound while looping: the loop's end is made up with silence, and once the
  // pictures stand at the start again the sound goes on there, with no flush and no lead-in in
  // between, so that nothing is heard missing at the wrap. Called locked.
  void wrap(std::unique_lock<std::mutex>& lock, double& skip_until, std::uint64_t generation) {
    SoundPlayer::Shared& s = *shared_;
    const double end = *s.loop_end + loop_offset_;
    if (s.written_end < end && s.writing) {
      const auto frames =
          static_cast<std::size_t>(std::llround((end - s.written_end) * kSoundRate));
      SoundChunk silence{s.written_end - loop_offset_,
                         std::vector<std::int16_t>(frames * kSoundChannels, 0)};
      write(lock, silence, 0, generation);
      if (generation != s.generation || s.resume || s.rejoin) return;
    }
    s.at_loop_end = true;
    s.wake.wait(lock, [&] {
      return s.closing || !s.playing || !s.loop_end || generation != s.generation || s.resume ||
             s.rejoin || s.pictures_loops > loops_taken_;
    });
    s.at_loop_end = false;
    if (s.closing || !s.playing || generation != s.generation || s.resume || s.rejoin) return;
    if (!s.loop_end) {
      s.ended = true;
      return;
    }
    ++loops_taken_;
    loop_offset_ = std::max(end, s.written_end);
    lock.unlock();
    auto sought = source_->seek(-source_->pre_roll());
    lock.lock();
    if (!sought) kSoundLog.debug("sound_seek_error={}", sought.error().to_string());
    skip_until = 0;
  }

  // Writes the part of `chunk` from `skip_until` on, a piece at a time, while nothing changes.
  void write(std::unique_lock<std::mutex>& lock, SoundChunk& chunk, double skip_until,
             std::uint64_t generation) {
    SoundPlayer::Shared& s = *shared_;
    std::size_t frames = chunk.samples.size() / kSoundChannels;
    // Looping, the sound past the clip's end is not heard: the next loop comes there.
    if (s.loop_end && chunk.seconds + static_cast<double>(frames) / kSoundRate > *s.loop_end)
      frames = static_cast<std::size_t>(
          std::clamp(std::llround((*s.loop_end - chunk.seconds) * kSoundRate), 0LL,
                     static_cast<long long>(frames)));
    std::size_t from = 0;
    if (chunk.seconds < skip_until)
      from = std::min(frames, static_cast<std::size_t>(
                                  std::llround((skip_until - chunk.seconds) * kSoundRate)));
    while (from < frames && !s.closing && s.playing && generation == s.generation && !s.resume &&
           !s.rejoin) {
      const std::size_t count = std::min(kPieceFrames, frames - from);
      std::span<std::int16_t> piece(chunk.samples.data() + from * kSoundChannels,
                                    count * kSoundChannels);
      const float gain =
          s.muted ? 0.0f : std::clamp(std::isnan(s.volume) ? 0.0f : s.volume, 0.0f, 1.0f);
      if (gain < 1.0f)
        for (std::int16_t& v : piece)
          v = static_cast<std::int16_t>(std::lround(static_cast<float>(v) * gain));
      auto written = call_output(lock, write_allowance(), [&] { return output_->write(piece); });
      last_write_ = s.now();
      if (!written) return go_silent(written.error(), "sound_output_error");
      // A new start, or back from a stall: the clock belongs to the start that follows.
      if (generation != s.generation || s.resume) return;
      from += count;
      const double piece_seconds = static_cast<double>(count) / kSoundRate;
      written_since_start_ += piece_seconds;
      // The sound heard stays where it was until the output says afresh: what was written only
      // lengthens the queue (after a gap, the queue is this piece).
      const bool dry = ran_dry();
      s.written_end = loop_offset_ + chunk.seconds + static_cast<double>(from) / kSoundRate;
      if (dry) {
        s.latency = piece_seconds;
        s.measured_at = s.now();
      } else {
        s.latency += piece_seconds;
      }
      s.writing = true;
      // The latency is a round trip to the server, which a loaded machine may delay.
      const SteadyClock::time_point asked_at = s.now();
      const double latency =
          call_output(lock, queued_allowance(), [&] { return output_->latency(); });
      if (generation != s.generation || s.resume) return;
      s.latency = latency;
      s.measured_at = s.now();
      if (!s.output_running && playing_now(latency) && s.unpaced) {
        s.rejoin = true;  // the pictures went on meanwhile: the sound joins them
        return;
      }
      watch_timing(written_since_start_ - latency, asked_at, s.measured_at);
    }
  }

  // Whether the device played out everything queued before the write just made (the thread, or
  // the whole machine, was held up: a gap at the device). The output is kept and the sound goes
  // on from where it was: only the time the device had nothing to play is lost, and the clock,
  // capped at what was written, stood still meanwhile as the sound did. The output's timing is
  // watched from then on (`watch_timing`). Called locked.
  bool ran_dry() {
    SoundPlayer::Shared& s = *shared_;
    // A reading of nothing is an output that does not know its latency yet (a new stream).
    if (!s.writing || !s.output_running || s.latency <= 0) return false;
    const double late = seconds_between(s.measured_at, s.now()) - s.latency;
    if (late <= 0) return false;
    if (late >= kDryAfter) kSoundLog.debug("sound_ran_dry_ms={:.0f}", late * 1000);
    watch_.emplace();
    s.correction = 0;
    return true;
  }

  // After a gap, the position the output reports (`position`, device seconds since the start,
  // asked for between `asked_at` and `answered_at`) against the sound the device plays, which
  // moves on with the wall clock once it plays again. Each reading bounds where the device's
  // position lies against the wall clock from both sides, so a reading the scheduler put off
  // cannot look apart. Once the reported position falls behind by more than kApartSeconds (an
  // output whose timing went wrong), the clock is set on by what it lags, measured afresh at each
  // reading for as long as it lags. Called locked.
  void watch_timing(double position, SteadyClock::time_point asked_at,
                    SteadyClock::time_point answered_at) {
    // A reading of nothing tells nothing (the client did not know its latency).
    if (!watch_ || position >= written_since_start_) return;
    SoundPlayer::Shared& s = *shared_;
    Watch& w = *watch_;
    const auto secs = [](SteadyClock::time_point t) {
      return std::chrono::duration<double>(t.time_since_epoch()).count();
    };
    if (!w.playing_since) {
      // The device plays again once the position moves (a server may wait to refill first).
      if (!moved_on(w.first_position, position)) return;
      w.playing_since = answered_at;
    }
    if (s.correction == 0 && asked_at - *w.playing_since > kWatchAfterGap) {
      watch_.reset();
      return;
    }
    // The device's position less the wall clock: at least this by the answer, at most this by
    // the question.
    w.at_least = std::max(w.at_least.value_or(-1e300), position - secs(answered_at));
    const double apart = *w.at_least - (position - secs(asked_at));
    if (s.correction == 0 && apart <= kApartSeconds) return;
    if (s.correction == 0) kSoundLog.debug("sound_timing_apart_ms={:.0f}", apart * 1000);
    s.correction = std::max(0.0, apart);
  }

  // Only the write waits for the device: a start's writes may wait for it to wake up until it
  // has shown that it plays.
  SteadyClock::duration write_allowance() const {
    return shared_->output_running ? queued_allowance() : kSoundOutputWakeUp;
  }

  // A call stalls only once the sound queued before it could have played out: until then the
  // device plays on, a write waits for room, and a thread the machine did not run meanwhile (the
  // call's time counts it too) only delays the sound. Called locked.
  SteadyClock::duration queued_allowance() const {
    const SoundPlayer::Shared& s = *shared_;
    const double queued =
        s.writing ? std::max(0.0, s.latency - seconds_between(s.measured_at, s.now())) : 0.0;
    return kSoundOutputStall + std::chrono::duration_cast<SteadyClock::duration>(
                                   std::chrono::duration<double>(queued));
  }

  // Whether the device has shown that it plays: the position it reports has moved on since the
  // start. Not how long a write took: the scheduler may delay any of them. Called locked.
  bool playing_now(double latency) {
    if (!moved_on(first_position_, written_since_start_ - latency)) return false;
    shared_->output_running = true;
    return true;
  }

  std::shared_ptr<SoundPlayer::Shared> shared_;
  std::string url_;
  SoundOptions options_;
  std::unique_ptr<SoundSource> source_;
  std::unique_ptr<SoundOutput> output_;
  double written_since_start_ = 0;  // seconds, the lead-in included
  std::optional<double> first_position_;  // the device's first reported position since the start
  // The output's timing under watch after a gap: the first position reported after it, when the
  // device played again, and the least its position can be against the wall clock since.
  struct Watch {
    std::optional<double> first_position;
    std::optional<SteadyClock::time_point> playing_since;
    std::optional<double> at_least;
  };
  std::optional<Watch> watch_;
  double loop_offset_ = 0;                // media time of the loops written since the start
  std::uint64_t loops_taken_ = 0;         // loops the sound went on into since the start
  std::optional<SteadyClock::time_point> last_write_;  // when a write last returned
  // Looping: the rest of the loop's sound decoded ahead of the chunk being written, up to its end.
  std::deque<Chunk> ahead_;
};

// A start from `seconds`: the clock holds there until the thread has written from it.
void restart(SoundPlayer::Shared& s, double seconds) {
  s.start_position = seconds;
  s.started_at = s.now();
  s.writing = false;
  s.ended = false;
  s.unpaced = s.rejoin = s.joining = false;
  ++s.generation;
  if (s.stalled || s.resume) {  // the pictures go on from here by the monotonic clock
    s.wall_position = seconds;
    s.wall_at = s.started_at;
  }
}

}  // namespace

std::shared_ptr<SoundPlayer> SoundPlayer::start(std::string url, SoundOptions options) {
  auto shared = std::make_shared<Shared>(options.now);
  try {
    std::thread([thread =
                     std::make_shared<SoundThread>(shared, std::move(url), std::move(options))] {
      thread->run();
    }).detach();
  } catch (const std::system_error&) {
    xstd::fatal("failed to spawn thread");
  }
  return std::make_shared<SoundPlayer>(std::move(shared));
}

void SoundPlayer::close() {
  std::lock_guard lock(shared_->mutex);
  shared_->closing = true;
  shared_->wake.notify_all();
}

void SoundPlayer::play(double seconds) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->playing) return;
  shared_->playing = true;
  restart(*shared_, seconds);
  shared_->wake.notify_all();
}

void SoundPlayer::pause() {
  std::lock_guard lock(shared_->mutex);
  shared_->playing = false;
  shared_->wake.notify_all();
}

void SoundPlayer::seek(double seconds) {
  std::lock_guard lock(shared_->mutex);
  shared_->pictures_ready = false;
  shared_->start_position = seconds;
  if (!shared_->playing) return;
  restart(*shared_, seconds);
  shared_->wake.notify_all();
}

void SoundPlayer::pictures_ready() {
  std::lock_guard lock(shared_->mutex);
  shared_->pictures_ready = true;
  // The pictures start here.
  if (shared_->stalled || shared_->resume) shared_->wall_at = shared_->now();
  shared_->wake.notify_all();
}

void SoundPlayer::loop_at(std::optional<double> end) {
  std::lock_guard lock(shared_->mutex);
  shared_->loop_end = end && *end > 0 ? end : std::nullopt;
  shared_->wake.notify_all();
}

void SoundPlayer::looped() {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->loop_end) return;
  ++shared_->pictures_loops;
  shared_->pictures_offset += *shared_->loop_end;
  shared_->wake.notify_all();
}

bool SoundPlayer::at_loop_end() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->at_loop_end;
}

void SoundPlayer::set_volume(float volume) {
  std::lock_guard lock(shared_->mutex);
  shared_->volume = volume;
}

void SoundPlayer::set_muted(bool muted) {
  std::lock_guard lock(shared_->mutex);
  shared_->muted = muted;
}

std::optional<double> SoundPlayer::clock() const {
  bool warn = false;
  std::optional<double> time;
  {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    const SteadyClock::time_point now = s.now();
    if (!s.stalled && s.playing && s.output_call_since &&
        now - *s.output_call_since >= s.output_call_allowance) {
      s.stalled = true;
      go_on_without_sound(s, now);
      warn = !std::exchange(s.stall_warned, true);
    }
    // Until the thread starts over where the pictures are, what it wrote before the stall is
    // not what is heard.
    if (!s.stalled && !s.resume && !s.rejoin && !s.unpaced) {
      time = heard(s, now);
      // The device has not shown that it plays: rather than wait for it to wake up (a sleeping
      // sink takes up to 2 s), the pictures go on by the monotonic clock from the start (or as
      // they went before it, joining them). The hold runs from the start, an output's opening
      // included: the pictures stand no longer for a server slow to answer.
      if (time && !s.output_running && now - s.started_at >= kSoundWakeHold) {
        s.unpaced = true;
        if (!s.joining) {
          s.wall_position = s.start_position;
          s.wall_at = s.started_at;
        }
        time.reset();
      }
    }
  }
  if (warn)
    kSoundLog.warn(
        "sound_output_stalled=the sound output took no sound for {} ms; the pictures go "
        "on without it until it does",
        kSoundOutputStall.count());
  return time;
}

}  // namespace video::ffmpeg

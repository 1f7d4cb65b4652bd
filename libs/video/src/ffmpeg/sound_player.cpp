// SoundPlayer: the sound thread, its shared state and the clock.
#include "ffmpeg/sound_player.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "ffmpeg/sound_decoder.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace video::ffmpeg {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr xlog::Target kSoundLog{"video::ffmpeg::sound"};
// One write: small enough that pause, seek and volume are acted on soon.
constexpr std::size_t kPieceFrames = kSoundRate / 50;

double seconds_between(SteadyClock::time_point since, SteadyClock::time_point now) {
  return std::chrono::duration<double>(now - since).count();
}

}  // namespace

struct SoundPlayer::Shared {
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
  // The thread's state.
  bool silent = false;  // no sound stream, no output, or a broken stream
  bool opened = false;
  bool writing = false;  // something was written since the last start
  bool ended = false;
  double written_end = 0;  // media time at the end of what was written
  double latency = 0;      // of the output, when it was last asked
  SteadyClock::time_point measured_at{};
  SteadyClock::time_point first_written_at{};
};

namespace {

class SoundThread {
 public:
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
    auto opened = SoundDecoder::open(url_, options_.decoder);
    std::unique_lock lock(shared_->mutex);
    if (!opened) {
      if (!options_.decoder.stop->load())
        kSoundLog.warn("sound_error={}", opened.error().to_string());
      shared_->silent = true;
      return;
    }
    decoder_ = std::move(*opened);
    if (!decoder_) {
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

  void loop(std::unique_lock<std::mutex>& lock) {
    SoundPlayer::Shared& s = *shared_;
    std::uint64_t generation = s.generation;
    bool flushed = true;
    double skip_until = 0;
    while (!s.closing && !s.silent) {
      if (!s.playing) {
        if (!flushed) {
          lock.unlock();
          output_->flush();  // nothing more is heard after a pause
          lock.lock();
          flushed = true;
          continue;
        }
        s.wake.wait(lock);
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
      if (generation != s.generation) {
        generation = s.generation;
        // A start that took longer than the grace: the pictures went on without the sound.
        double from = s.start_position;
        const double late = seconds_between(s.started_at, SteadyClock::now()) -
                            std::chrono::duration<double>(kSoundStartGrace).count();
        if (late > 0) from += late;
        lock.unlock();
        if (!flushed) output_->flush();
        auto sought = decoder_->seek(from);
        lock.lock();
        flushed = true;
        if (!sought) kSoundLog.debug("sound_seek_error={}", sought.error().to_string());
        skip_until = from;
        s.written_end = from;
        s.writing = false;
        s.ended = false;
        continue;
      }
      if (s.ended || !s.pictures_ready) {
        s.wake.wait(lock);
        continue;
      }
      lock.unlock();
      auto chunk = decoder_->next();
      lock.lock();
      if (!chunk) {
        if (!options_.decoder.stop->load()) go_silent(chunk.error(), "sound_error");
        continue;
      }
      if (!*chunk) {
        s.ended = true;
        kSoundLog.debug("sound_ended=true");
        continue;
      }
      if (generation != s.generation || !s.playing) continue;
      flushed = false;
      write(lock, **chunk, skip_until, generation);
    }
  }

  // Writes the part of `chunk` from `skip_until` on, a piece at a time, while nothing changes.
  void write(std::unique_lock<std::mutex>& lock, SoundChunk& chunk, double skip_until,
             std::uint64_t generation) {
    SoundPlayer::Shared& s = *shared_;
    const std::size_t frames = chunk.samples.size() / kSoundChannels;
    std::size_t from = 0;
    if (chunk.seconds < skip_until)
      from = std::min(frames, static_cast<std::size_t>(
                                  std::llround((skip_until - chunk.seconds) * kSoundRate)));
    while (from < frames && !s.closing && s.playing && generation == s.generation) {
      const std::size_t count = std::min(kPieceFrames, frames - from);
      std::span<std::int16_t> piece(chunk.samples.data() + from * kSoundChannels,
                                    count * kSoundChannels);
      const float gain =
          s.muted ? 0.0f : std::clamp(std::isnan(s.volume) ? 0.0f : s.volume, 0.0f, 1.0f);
      if (gain < 1.0f)
        for (std::int16_t& v : piece)
          v = static_cast<std::int16_t>(std::lround(static_cast<float>(v) * gain));
      lock.unlock();
      auto written = output_->write(piece);
      const double latency = written ? output_->latency() : 0.0;
      lock.lock();
      if (!written) return go_silent(written.error(), "sound_output_error");
      if (generation != s.generation) return;  // the clock already belongs to the new start
      from += count;
      s.written_end = chunk.seconds + static_cast<double>(from) / kSoundRate;
      s.latency = latency;
      s.measured_at = SteadyClock::now();
      if (!s.writing) s.first_written_at = s.measured_at;
      s.writing = true;
    }
  }

  std::shared_ptr<SoundPlayer::Shared> shared_;
  std::string url_;
  SoundOptions options_;
  std::unique_ptr<SoundDecoder> decoder_;
  std::unique_ptr<SoundOutput> output_;
};

// A start from `seconds`: the clock holds there until the thread has written from it.
void restart(SoundPlayer::Shared& s, double seconds) {
  s.start_position = seconds;
  s.started_at = SteadyClock::now();
  s.writing = false;
  s.ended = false;
  ++s.generation;
}

}  // namespace

std::shared_ptr<SoundPlayer> SoundPlayer::start(std::string url, SoundOptions options) {
  auto shared = std::make_shared<Shared>();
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
  shared_->wake.notify_all();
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
  std::lock_guard lock(shared_->mutex);
  const Shared& s = *shared_;
  if (s.silent || !s.playing) return std::nullopt;
  const SteadyClock::time_point now = SteadyClock::now();
  if (!s.opened || !s.writing) {
    if (now - s.started_at < kSoundStartGrace) return s.start_position;
    return std::nullopt;
  }
  const double since = seconds_between(s.measured_at, now);
  if (s.ended && since >= s.latency) return std::nullopt;  // the tail was heard
  // Right after a start the output may not know its latency yet; nothing is heard faster than
  // real time from the first write on.
  const double bound =
      std::min(s.written_end, s.start_position + seconds_between(s.first_written_at, now));
  return std::min(bound, s.written_end - s.latency + since);
}

}  // namespace video::ffmpeg

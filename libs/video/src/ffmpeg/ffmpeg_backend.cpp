// FfmpegBackend: the worker thread, the shared state and the sixteen operations.
#include "ffmpeg/ffmpeg_backend.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "ffmpeg/decoder.h"
#include "ffmpeg/sound_player.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace video::ffmpeg {

namespace {

constexpr xlog::Target kLog{"video::ffmpeg::video"};
// A picture later than this beyond the time spent decoding since the last one shown (the worker
// was held up: a stalled machine, a test's clock) is shown at once and the clock re-anchored on
// it, rather than racing through the backlog. A picture late for its decoding is dropped instead;
// one held up for less than this is shown late.
constexpr std::chrono::milliseconds kMaxLateness{250};
// While the sound paces, the worker looks at its clock at least this often (it may be waiting
// for the sound to start).
constexpr std::chrono::milliseconds kSoundPoll{20};
// A start's picture (a seek's target, a loop's wrap) waits for its sound more closely: it shows
// once the sound from the start position is heard, past the output's latency.
constexpr std::chrono::milliseconds kStartPoll{5};
// A source that has put the pictures this far behind real time (its waits, less the time the
// pictures it gave cover) is starved: the clock stops, pictures and sound held together, until
// kBufferAhead of pictures is read ahead (or the rest of the clip), then runs on in real time.
constexpr std::chrono::milliseconds kStarved{200};
constexpr double kBufferAhead = 2.0;
// The sound's reader waiting this long for a network source is starved too: the device holds
// about 80 ms, and the clock stops before it runs dry rather than crawl on with the sound in
// pieces.
constexpr std::chrono::milliseconds kSoundStarved{40};

// The UI thread's commands. The worker holds the mutex only to look at them and to wait: never
// while decoding, reading, converting, logging or calling out.
struct Shared {
  std::mutex mutex;
  std::condition_variable wake;
  PlaybackState state = PlaybackState::Stopped;
  std::optional<double> pending_seek;
  bool pending_loop = false;          // that seek is a loop's wrap, which the sound makes by itself
  std::uint64_t play_generation = 0;  // bumped by play: the worker re-anchors its clock
  std::uint64_t changes = 0;          // bumped by every command: the worker looks again
  bool looping = false;
  bool closing = false;
  bool load_failed = false;      // before the first picture: nothing to play, ever
  bool playback_failed = false;  // while playing: the next play tries again
  bool buffering = false;        // starved: the worker holds the sound until it runs on
  std::optional<std::pair<std::int32_t, std::int32_t>> display_size;  // device pixels, as shown
};

// What the UI thread reads at every frame, handed over under a mutex held only to copy these
// fields (never across decoding, nor to let go of a picture). `state`, `position` and
// `load_error` are written holding Shared::mutex too, so the worker reads them under either.
struct Handover {
  mutable std::mutex mutex;
  std::optional<VideoFrame> frame;
  std::optional<VideoFrame> taken;  // the picture the UI took last: the one on its screen
  double position = 0;
  PlaybackState state = PlaybackState::Stopped;
  std::optional<double> duration;
  std::optional<std::pair<double, double>> video_size;
  std::optional<std::string> load_error;
  bool looping = false;
  float volume = 1.0f;
  bool muted = false;
};

VideoFrame frame_of(const Picture& p) {
  return VideoFrame{TextureView(p.luma, p.luma.get()), TextureView(p.chroma, p.chroma.get()),
                    static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height),
                    p.bt709};
}

// Sets the state both sides read; called holding Shared::mutex.
void set_state(Shared& shared, Handover& handover, PlaybackState state) {
  shared.state = state;
  std::lock_guard lock(handover.mutex);
  handover.state = state;
}

class Worker {
 public:
  Worker(std::shared_ptr<Shared> shared, std::shared_ptr<Handover> handover, std::string url,
         BackendOptions options, DecoderOptions decoder_options, std::shared_ptr<SoundPlayer> sound)
      : shared_(std::move(shared)),
        handover_(std::move(handover)),
        url_(std::move(url)),
        options_(std::move(options)),
        decoder_options_(std::move(decoder_options)),
        sound_(std::move(sound)) {}

  void run() {
    auto opened = Decoder::open(url_, decoder_options_);
    if (!opened) return fail_load(opened.error().to_string());
    decoder_ = std::move(*opened);
    {
      std::lock_guard lock(handover_->mutex);
      handover_->duration = decoder_->duration();
      handover_->video_size = std::pair{static_cast<double>(decoder_->width()),
                                        static_cast<double>(decoder_->height())};
    }
    {
      std::lock_guard lock(shared_->mutex);
      display_size_ = shared_->display_size;
      sound_->loop_at(shared_->looping ? decoder_->duration() : std::nullopt);
    }
    decoder_->set_display_size(display_size_);
    if (xlog::level_enabled(xlog::Level::debug)) {
      kLog.debug("frame_width={}", decoder_->width());
      kLog.debug("frame_height={}", decoder_->height());
      kLog.debug("codec={}", decoder_->codec_name());
    }
    auto first = decoder_->next();
    if (!first) return fail_load(first.error().to_string());
    if (!*first) return fail_load("no picture in the stream");
    {
      std::lock_guard lock(shared_->mutex);
      publish(std::move(**first));
    }
    sound_->pictures_ready();
    loop();
  }

 private:
  void fail_load(const std::string& text) {
    if (decoder_options_.stop->load()) return;  // dropped while opening: nobody is asking
    kLog.error("load_error={}", text);
    sound_->close();
    std::lock_guard lock(shared_->mutex);
    shared_->load_failed = true;
    set_state(*shared_, *handover_, PlaybackState::Stopped);
    std::lock_guard handed(handover_->mutex);
    handover_->load_error = text;
  }

  // A failure while playing (a stalled server, a broken stream) ends playback like one before
  // the first picture: Stopped, and the reason kept for the player to show; the next play tries
  // again. The same failure again is logged once. Called locked.
  void fail_playback(std::unique_lock<std::mutex>& lock, const xstd::Error& error) {
    if (decoder_options_.stop->load()) return;
    const std::string text = error.to_string();
    shared_->playback_failed = true;
    stopped();
    {
      std::lock_guard handed(handover_->mutex);
      handover_->load_error = text;
    }
    if (text == logged_failure_) return;
    logged_failure_ = text;
    lock.unlock();
    kLog.error("playback_error={}", text);
    lock.lock();
  }

  // The picture on show: handed to the UI. Called holding Shared::mutex; the picture it
  // replaces is let go of by the caller after unlocking (`retired_`).
  void publish(Picture p) {
    VideoFrame frame = frame_of(p);
    {
      std::lock_guard lock(handover_->mutex);
      std::swap(handover_->frame, retired_frame_);
      handover_->frame = std::move(frame);
      handover_->position = p.seconds;
      handover_->video_size =
          std::pair{static_cast<double>(p.shown_width), static_cast<double>(p.shown_height)};
    }
    retired_ = std::move(shown_);
    shown_ = std::move(p);
    shown_at_ = options_.now();
  }

  // A seek that gave no picture: the time goes back to the picture still on show. Called
  // locked.
  void restore_shown() {
    if (!shown_) return;
    std::lock_guard lock(handover_->mutex);
    handover_->position = shown_->seconds;
  }

  // Lets go of the pictures replaced; called unlocked.
  void let_go_retired() {
    retired_.reset();
    retired_frame_.reset();
  }

  double position() const {
    std::lock_guard lock(handover_->mutex);
    return handover_->position;
  }

  // A new display size goes to the decoder for the pictures to come; the picture on show while
  // not playing is made again at it (while playing, the next one is due soon anyway). Called
  // locked; true when it let go of the lock.
  bool follow_display_size(std::unique_lock<std::mutex>& lock) {
    if (shared_->display_size == display_size_) return false;
    display_size_ = shared_->display_size;
    if (!decoder_) return false;
    decoder_->set_display_size(display_size_);
    if (shared_->state == PlaybackState::Playing || shared_->pending_seek || !shown_) return false;
    lock.unlock();
    auto again = decoder_->convert(*shown_);
    lock.lock();
    if (!again) {
      lock.unlock();
      kLog.debug("convert_error={}", again.error().to_string());
      lock.lock();
    } else if (!shared_->pending_seek) {  // a seek meanwhile shows its own picture
      publish(std::move(*again));
      lock.unlock();
      let_go_retired();
      lock.lock();
    }
    return true;
  }

  enum class Seek : std::uint8_t { Shown, CannotGoBack, Failed, Cancelled };

  // Decodes up to the first picture at or after `seconds` and shows it. A source that cannot
  // seek is opened again and read forward up to it (the decoder does so); one that gives no
  // picture even from its start cannot go back (the caller stops rather than ask again and
  // again). Called unlocked.
  Seek seek_to(double seconds, std::optional<xstd::Error>& error) {
    next_.reset();
    start_held_ = false;
    auto sought = decoder_->seek(seconds);
    if (!sought) {
      error = std::move(sought).error();
      return Seek::CannotGoBack;
    }
    bool fresh = false, further_back = false;
    for (;;) {
      std::optional<Picture> last;
      std::optional<double> first;
      for (;;) {
        auto p = decoder_->next();
        if (!p) {
          error = std::move(p).error();
          return Seek::Failed;
        }
        if (!*p) break;
        last = std::move(**p);
        if (!first) first = last->seconds;
        if (last->seconds + 1e-6 >= seconds) break;
      }
      // The key frame sought shows after the target: the pictures before it in time come after
      // it in the file and refer to the key frame before (an AVI's open GOP), and were dropped.
      // Once, from a key frame further back.
      const double interval = decoder_->picture_interval();
      if (first && !fresh && !further_back && seconds > 0 && *first > seconds + interval / 2) {
        further_back = true;
        if (auto again = decoder_->seek(std::max(0.0, seconds - (*first - seconds) - interval));
            !again) {
          error = std::move(again).error();
          return Seek::CannotGoBack;
        }
        continue;
      }
      if (last) {
        std::lock_guard lock(shared_->mutex);
        // A newer seek or stop, or the drop, came meanwhile: this picture is not the one asked for.
        if (shared_->pending_seek || shared_->closing) return Seek::Cancelled;
        if (shared_->state == PlaybackState::Playing) {
          start_held_ = true;  // shown with its sound, as the pictures after it
          start_at_ = seconds;
          next_ = std::move(*last);
        } else {
          publish(std::move(*last));
        }
        if (shared_->playback_failed) {  // it plays again
          shared_->playback_failed = false;
          logged_failure_.clear();
          std::lock_guard handed(handover_->mutex);
          handover_->load_error.reset();
        }
        return Seek::Shown;
      }
      if (fresh) return Seek::CannotGoBack;
      // Nothing from the seek's key frame on (a damaged index): from the start.
      if (auto restarted = decoder_->restart(); !restarted) {
        error = std::move(restarted).error();
        return Seek::CannotGoBack;
      }
      fresh = true;
    }
  }

  void loop() {
    std::unique_lock lock(shared_->mutex);
    std::uint64_t generation = shared_->play_generation;
    Instant anchor = options_.now();
    double anchor_media = position();
    bool paced_by_sound = false;
    (void)decoder_->take_source_wait();  // the opening's
    for (;;) {
      if (shared_->closing) return;
      if (follow_display_size(lock)) continue;
      if (shared_->pending_seek) {
        const double target = *shared_->pending_seek;
        shared_->pending_seek.reset();
        const bool loop = std::exchange(shared_->pending_loop, false);
        end_buffering();
        last_read_.reset();
        lock.unlock();
        std::optional<xstd::Error> error;
        const Seek seek = seek_to(target, error);
        (void)decoder_->take_source_wait();  // reading up to the target, not behind real time
        (void)decoder_->take_sound_wait();
        let_go_retired();
        if (!loop) sound_->pictures_ready();
        if (seek == Seek::CannotGoBack && error) kLog.debug("seek_error={}", error->to_string());
        lock.lock();
        // Locked, so that a seek asked for meanwhile (which starts the sound afresh) comes after.
        if (loop && seek == Seek::Shown && !shared_->pending_seek) sound_->looped();
        // Work the caller cancelled (the drop, a newer seek or stop) is not reported: it failed
        // because of that, or no longer matters.
        if (seek != Seek::Shown && (seek == Seek::Cancelled || decoder_options_.stop->load() ||
                                    shared_->pending_seek || shared_->closing))
          continue;
        if (seek != Seek::Shown) restore_shown();
        if (seek == Seek::Failed) fail_playback(lock, *error);
        if (seek == Seek::CannotGoBack) {
          stopped();
          if (!warned_cannot_go_back_) {
            warned_cannot_go_back_ = true;
            lock.unlock();
            kLog.warn(
                "seek_error=the source cannot go back to {:g} s: opening it again gave no picture",
                target);
            lock.lock();
          }
        }
        anchor = options_.now();
        anchor_media = position();
        paced_by_sound = false;
        continue;
      }
      if (shared_->buffering) {
        lock.unlock();
        const Decoder::Ahead ahead = decoder_->ahead();
        const bool enough = ahead.complete || ahead.seconds >= kBufferAhead;
        if (!enough) decoder_->read_ahead();
        (void)decoder_->take_sound_wait();  // the sound stood still meanwhile
        lock.lock();
        if (enough) {
          end_buffering();
          anchor = options_.now();
          anchor_media = position();
          paced_by_sound = false;
          lock.unlock();
          kLog.debug("buffering=false");
          lock.lock();
        }
        continue;
      }
      if (shared_->state != PlaybackState::Playing) {
        if (start_held_ && next_) {
          show_held_start(lock);
          continue;
        }
        shared_->wake.wait(lock);
        continue;
      }
      if (generation != shared_->play_generation) {
        generation = shared_->play_generation;
        shown_at_ = options_.now();  // a still is counted from the play on
        anchor = options_.now();
        anchor_media = position();
        paced_by_sound = false;
      }
      const std::uint64_t seen = shared_->changes;
      lock.unlock();
      const bool sound_starved = decoder_->take_sound_wait() >= kSoundStarved;
      lock.lock();
      if (shared_->changes != seen || shared_->closing) continue;
      if (sound_starved) {
        start_buffering(lock);
        continue;
      }
      if (!next_) {
        lock.unlock();
        const auto decode_began = std::chrono::steady_clock::now();
        auto p = decoder_->next(Decoder::Conversion::Later);
        decoding_ += std::chrono::steady_clock::now() - decode_began;
        const std::chrono::duration<double> waited = decoder_->take_source_wait();
        lock.lock();
        if (!p) {
          fail_playback(lock, p.error());
          continue;
        }
        // A loop paced by the sound is seamless: the sound goes on into the next loop by itself
        // (SoundPlayer::loop_at), and the pictures' start waits for it there.
        bool seamless = !*p && shared_->looping && paced_by_sound && decoder_->duration();
        if (seamless) {
          const std::optional<bool> there = sound_at_loop_end(lock, seen);
          if (!there) continue;
          seamless = *there;
        }
        if (!*p && paced_by_sound && !seamless && sound_plays_on(lock, seen)) continue;
        if (!*p) {  // end of stream
          if (shared_->looping) {
            shared_->pending_seek = 0.0;
            shared_->pending_loop = seamless;
            if (!seamless) sound_->seek(0.0);
            lock.unlock();
            kLog.debug("looping=true seamless={}", seamless);
            lock.lock();
          } else {
            stopped();
            lock.unlock();
            kLog.debug("ended=true");
            lock.lock();
          }
          continue;
        }
        // The source's waits beyond the time its pictures cover put the pictures behind.
        const double covered = last_read_ ? std::max(0.0, (*p)->seconds - *last_read_) : 0.0;
        last_read_ = (*p)->seconds;
        behind_ = std::max(0.0, behind_ + waited.count() - covered);
        next_ = std::move(**p);
        last_decoded_ = next_->seconds;
        if (behind_ >= std::chrono::duration<double>(kStarved).count()) start_buffering(lock);
        continue;  // commands may have come in meanwhile
      }
      lock.unlock();
      const std::optional<double> heard = sound_->clock();
      lock.lock();
      double late = 0;  // behind the sound, seconds
      if (shared_->changes != seen || shared_->closing) continue;
      if (heard) {
        // The clock holds at a start's position until the sound from there is heard.
        if (start_held_ && *heard <= start_at_) {
          if (decode_ahead(lock, seen)) continue;
          shared_->wake.wait_for(lock, kStartPoll);
          continue;
        }
        if (*heard < next_->seconds) {
          if (prepare_next(lock)) continue;
          const std::chrono::duration<double> ahead(next_->seconds - *heard);
          if (ahead.count() > decoder_->ahead_margin() && decode_ahead(lock, seen)) continue;
          shared_->wake.wait_for(lock, std::min<std::chrono::duration<double>>(ahead, kSoundPoll));
          continue;
        }
        // The sound goes on whatever the pictures do: a picture whose successor is due already
        // is dropped (shown, it would hold the pictures behind the sound), and the decoder
        // skips what it may until they catch up; but not while that leaves the one on show
        // standing (drops_late).
        late = *heard - next_->seconds;
        if (late > decoder_->picture_interval() && drops_late(late)) {
          drop_late(lock, late);
          continue;
        }
      } else {
        // The sound ended or gave up: the monotonic clock takes over from the picture it paced
        // last. A start that the sound never paced goes on from where it began.
        if (paced_by_sound) {
          paced_by_sound = false;
          anchor = options_.now();
          anchor_media = position();
        }
        const Instant due = due_time(anchor, anchor_media, next_->seconds);
        const Instant now = options_.now();
        if (now < due) {
          if (prepare_next(lock)) continue;
          if (std::chrono::duration<double>(due - now).count() > decoder_->ahead_margin() &&
              decode_ahead(lock, seen))
            continue;
          shared_->wake.wait_until(lock, std::chrono::steady_clock::now() + (due - now));
          continue;
        }
        if (now - due > decoding_ + kMaxLateness) {
          anchor = now, anchor_media = next_->seconds;
        } else if (now - due <= decoding_) {
          // Late for its decoding: as against the sound, a picture whose successor is due
          // already is dropped, and the decoder skips what it may (a clip decoded slower than
          // real time plays in real time, not in slow motion).
          late = std::chrono::duration<double>(now - due).count();
          if (late > decoder_->picture_interval() && !start_held_) {
            if (drops_late(late)) {
              drop_late(lock, late);
              continue;
            }
            // Shown late rather than leave the one on show standing: with no sound to keep to,
            // the clock goes on from it.
            anchor = now, anchor_media = next_->seconds;
          }
        }
      }
      if (prepare_next(lock)) continue;  // looked at again: converting takes time
      const double seconds = next_->seconds;
      start_held_ = false;
      paced_by_sound = heard.has_value();
      decoding_ = {};
      publish(std::move(*next_));
      next_.reset();
      last_late_ = std::pair{options_.now(), late};
      lock.unlock();
      decoder_->set_lateness(late);
      if (options_.on_picture) options_.on_picture(seconds, heard);
      let_go_retired();
      lock.lock();
    }
  }

  // At the pictures' end while the sound paces them: pictures dropped or skipped to catch up
  // may have brought it early, and the sound plays on to the clip's end before it stops or
  // loops. True when it waited a little (the caller looks again). Called locked.
  bool sound_plays_on(std::unique_lock<std::mutex>& lock, std::uint64_t seen) {
    const double end = decoder_->duration().value_or(last_decoded_ + decoder_->picture_interval());
    lock.unlock();
    const std::optional<double> heard = sound_->clock();
    lock.lock();
    if (shared_->changes != seen || shared_->closing) return true;
    if (!heard || *heard >= end) return false;
    const std::chrono::duration<double> left(end - *heard);
    shared_->wake.wait_for(lock, std::min<std::chrono::duration<double>>(left, kSoundPoll));
    return true;
  }

  // At the pictures' end of a loop paced by the sound: the sound takes its stream to the end
  // before the pictures position the shared source at the start, which would drop its last
  // packets. True once it has (the loop goes on seamlessly); false when the sound no longer
  // paces (the loop starts the sound afresh); none when it waited a little (the caller looks
  // again). Called locked.
  std::optional<bool> sound_at_loop_end(std::unique_lock<std::mutex>& lock, std::uint64_t seen) {
    lock.unlock();
    const bool there = sound_->at_loop_end();
    const std::optional<double> heard = sound_->clock();
    lock.lock();
    if (shared_->changes != seen || shared_->closing) return std::nullopt;
    if (there || !heard) return there;
    shared_->wake.wait_for(lock, kStartPoll);
    return std::nullopt;
  }

  // The picture held, decoded only, is converted once it is to be shown (a late one is dropped
  // without). True when it let go of the lock to convert it. Called locked.
  bool prepare_next(std::unique_lock<std::mutex>& lock) {
    if (next_->luma) return false;
    lock.unlock();
    const auto began = std::chrono::steady_clock::now();
    auto prepared = decoder_->prepare(*next_);
    decoding_ += std::chrono::steady_clock::now() - began;
    lock.lock();
    if (!prepared) {
      next_.reset();
      start_held_ = false;
      fail_playback(lock, prepared.error());
    }
    return true;
  }

  // Whether the picture held, late by `late` seconds, is dropped: while the one on show has stood
  // for less than an interval, or the one after it is decoded already; and while the pictures
  // catch up (the first late one, or one less late than the last by 10 % of the time between
  // them: the decoder skips what it may after a costly key frame or a moment's load) as long as
  // the one on show has stood for less than an interval plus four pictures' decoding. Otherwise
  // it is shown late, out of step with the clock by more than an interval: a decoder that keeps
  // a steady lag, or falls further behind, would have every picture dropped and the one on show
  // standing for as long as that lasts. Called locked.
  bool drops_late(double late) const {
    constexpr double kCatchUpPictures = 4;
    constexpr double kGaining = 0.1;
    const Instant now = options_.now();
    const double stood = std::chrono::duration<double>(now - shown_at_).count();
    const double interval = decoder_->picture_interval();
    if (stood < interval || decoder_->next_ready()) return true;
    const bool catching_up =
        !last_late_ || last_late_->second <= interval ||
        late < last_late_->second -
                   kGaining * std::chrono::duration<double>(now - last_late_->first).count();
    return catching_up && stood < interval + kCatchUpPictures * decoder_->picture_cost();
  }

  // Drops the picture held, late by `late` seconds, and tells the decoder, which skips what it
  // may until the pictures catch up. A start's picture dropped so (its sound already heard past
  // it) ends the start: the next one is paced as any other, never shown as the start's. The
  // picture is let go of unlocked. Called locked.
  void drop_late(std::unique_lock<std::mutex>& lock, double late) {
    std::optional<Picture> dropped = std::move(next_);
    next_.reset();
    start_held_ = false;
    last_late_ = std::pair{options_.now(), late};
    lock.unlock();
    decoder_->set_lateness(late);
    dropped.reset();
    lock.lock();
  }

  // While the picture held waits for its time, the decoder decodes the next ones (a few), so that
  // a stretch of costly pictures (the first after a start, a key frame's) does not put those after
  // them behind the clock. True when it let go of the lock to decode one. Called locked.
  bool decode_ahead(std::unique_lock<std::mutex>& lock, std::uint64_t seen) {
    if (shared_->changes != seen) return false;
    lock.unlock();
    const auto began = std::chrono::steady_clock::now();
    const bool decoded = decoder_->decode_ahead();
    decoding_ += std::chrono::steady_clock::now() - began;
    (void)decoder_->take_source_wait();  // read with time to spare: not behind real time
    lock.lock();
    return decoded;
  }

  // Playback ended or failed: the sound stops with the pictures. Called locked.
  void stopped() {
    set_state(*shared_, *handover_, PlaybackState::Stopped);
    shared_->buffering = false;
    sound_->pause();
  }

  // The source delivers slower than real time: the clock stops where the picture on show is,
  // the sound with it (the state stays Playing). Called locked.
  void start_buffering(std::unique_lock<std::mutex>& lock) {
    shared_->buffering = true;
    sound_->pause();
    lock.unlock();
    kLog.debug("buffering=true");
    lock.lock();
  }

  // Enough read ahead, or a command that moves on: the sound starts again from the picture on
  // show, and the pictures wait for it as at any start. Called locked.
  void end_buffering() {
    behind_ = 0;
    if (!std::exchange(shared_->buffering, false)) return;
    if (shared_->state == PlaybackState::Playing) sound_->play(position());
  }

  // A start's picture held for its sound is shown at once when playback stops or pauses (a seek
  // while paused shows its picture), converted first: only converted pictures are handed out.
  // Called locked.
  void show_held_start(std::unique_lock<std::mutex>& lock) {
    if (prepare_next(lock)) return;  // the caller looks again
    start_held_ = false;
    publish(std::move(*next_));
    next_.reset();
    lock.unlock();
    let_go_retired();
    lock.lock();
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Handover> handover_;
  std::string url_;
  BackendOptions options_;
  DecoderOptions decoder_options_;
  std::shared_ptr<SoundPlayer> sound_;
  std::unique_ptr<Decoder> decoder_;
  std::optional<Picture> next_;
  double last_decoded_ = 0;       // the time of the picture last decoded
  std::optional<Picture> shown_;  // the picture on show, kept to be made again at a new size
  Instant shown_at_{};            // when it was handed out
  // The last picture shown or dropped while playing: when, and how late (seconds).
  std::optional<std::pair<Instant, double>> last_late_;
  std::optional<Picture> retired_;
  std::optional<VideoFrame> retired_frame_;
  std::optional<std::pair<std::int32_t, std::int32_t>> display_size_;  // as the decoder has it
  std::string logged_failure_;  // the last playback failure logged
  bool warned_cannot_go_back_ = false;
  bool start_held_ = false;          // `next_` is a start's picture, shown once its sound is heard
  double start_at_ = 0;              // where that start's sound begins
  double behind_ = 0;                // seconds the source has put the pictures behind real time
  std::optional<double> last_read_;  // the time of the picture decoded last
  std::chrono::steady_clock::duration decoding_{};  // spent decoding since the last picture shown
};

class FfmpegBackend final : public VideoBackend {
 public:
  FfmpegBackend(std::string url, BackendOptions options)
      : shared_(std::make_shared<Shared>()), handover_(std::make_shared<Handover>()) {
    DecoderOptions decoder_options;
    decoder_options.io_timeout = options.io_timeout;
    decoder_options.decode_delay = options.decode_delay;
    decoder_options.decode_delay_at = options.decode_delay_at;
    decoder_options.read_delay = options.read_delay;
    if (options.decoder_threads > 0) decoder_options.max_threads = options.decoder_threads;
    // One demuxer for the pictures and the sound: the source is read once.
    decoder_options.shared = std::make_shared<SharedSource>();
    stop_ = decoder_options.stop;
    SoundOptions sound_options{decoder_options, options.sound_output};
    sound_ = SoundPlayer::start(url, std::move(sound_options));
    try {
      // Detached: a network read may take until its timeout to return, and nobody waits for it.
      auto worker = std::make_shared<Worker>(shared_, handover_, std::move(url), std::move(options),
                                             std::move(decoder_options), sound_);
      std::thread([worker = std::move(worker)] { worker->run(); }).detach();
    } catch (const std::system_error&) {
      xstd::fatal("failed to spawn thread");
    }
  }
  ~FfmpegBackend() override {
    stop_->store(true, std::memory_order_relaxed);
    {
      std::lock_guard lock(shared_->mutex);
      shared_->closing = true;
    }
    shared_->wake.notify_all();
    sound_->close();
  }
  FfmpegBackend(const FfmpegBackend&) = delete;
  FfmpegBackend& operator=(const FfmpegBackend&) = delete;

  // A source that failed to load has nothing to play: it stays Stopped whenever it is asked.
  // One that failed while playing tries again from where it stopped.
  void play() override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->load_failed) return;
    const double position = current_time();
    if (shared_->playback_failed) {
      shared_->playback_failed = false;
      shared_->pending_seek = position;
      shared_->pending_loop = false;
      sound_->seek(position);
      std::lock_guard handed(handover_->mutex);
      handover_->load_error.reset();
    }
    // While starved the worker starts the sound once enough is read ahead.
    if (shared_->state != PlaybackState::Playing && !shared_->buffering) sound_->play(position);
    set_state(*shared_, *handover_, PlaybackState::Playing);
    ++shared_->play_generation;
    command();
  }
  void pause() override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->load_failed) return;
    set_state(*shared_, *handover_, PlaybackState::Paused);
    sound_->pause();
    command();
  }
  void stop() override {
    std::lock_guard lock(shared_->mutex);
    set_state(*shared_, *handover_, PlaybackState::Stopped);
    shared_->pending_seek = 0.0;
    shared_->pending_loop = false;
    move_to(0.0);
    sound_->pause();
    sound_->seek(0.0);
    command();
  }
  void seek(double seconds) override {
    std::lock_guard lock(shared_->mutex);
    shared_->pending_seek = seconds;
    shared_->pending_loop = false;
    move_to(seconds);
    sound_->seek(seconds);
    ++shared_->play_generation;
    command();
  }
  void set_loop(bool looping) override {
    std::lock_guard lock(shared_->mutex);
    shared_->looping = looping;
    std::lock_guard handed(handover_->mutex);
    handover_->looping = looping;
    sound_->loop_at(looping ? handover_->duration : std::nullopt);
  }
  bool is_looping() const override {
    std::lock_guard lock(handover_->mutex);
    return handover_->looping;
  }
  void set_volume(float volume) override {
    {
      std::lock_guard lock(handover_->mutex);
      handover_->volume = volume;
    }
    sound_->set_volume(volume);
  }
  float volume() const override {
    std::lock_guard lock(handover_->mutex);
    return handover_->volume;
  }
  void set_muted(bool muted) override {
    {
      std::lock_guard lock(handover_->mutex);
      handover_->muted = muted;
    }
    sound_->set_muted(muted);
  }
  bool is_muted() const override {
    std::lock_guard lock(handover_->mutex);
    return handover_->muted;
  }
  PlaybackState playback_state() const override {
    std::lock_guard lock(handover_->mutex);
    return handover_->state;
  }
  std::optional<std::pair<double, double>> video_size() override {
    std::lock_guard lock(handover_->mutex);
    return handover_->video_size;
  }
  std::optional<double> duration() override {
    std::lock_guard lock(handover_->mutex);
    return handover_->duration;
  }
  double current_time() const override {
    std::lock_guard lock(handover_->mutex);
    return handover_->position;
  }
  std::optional<VideoFrame> on_video_stream_tick() override {
    std::lock_guard lock(handover_->mutex);
    handover_->taken = handover_->frame;
    return handover_->frame;
  }
  std::optional<std::string> load_error() const override {
    std::lock_guard lock(handover_->mutex);
    return handover_->load_error;
  }
  void set_display_size(std::uint32_t width, std::uint32_t height) override {
    if (width == 0 || height == 0) return;  // not drawn: the size so far stays
    const auto side = [](std::uint32_t v) {
      return static_cast<std::int32_t>(std::min<std::uint32_t>(v, kMaxDimension));
    };
    const std::pair size{side(width), side(height)};
    std::lock_guard lock(shared_->mutex);
    if (shared_->display_size == size) return;
    shared_->display_size = size;
    command();
  }

 private:
  // The time reports the new position at once; the picture on show stays until the worker
  // shows the new one (as the media engine's texture keeps it), and no picture decoded for the
  // old position follows it: the worker looks at the commands before it shows any. Called
  // locked.
  //
  // A picture handed over since the UI last took one was never on its screen: it belongs to the
  // old position, and the one the UI took stays instead (the worker may have handed out the next
  // picture a moment before the command; the UI would take it at its next frame, after the seek).
  void move_to(double seconds) {
    std::lock_guard handed(handover_->mutex);
    handover_->position = seconds;
    if (handover_->taken) handover_->frame = handover_->taken;
  }

  // Called locked: the worker looks at the commands again.
  void command() {
    ++shared_->changes;
    shared_->wake.notify_all();
  }

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Handover> handover_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<SoundPlayer> sound_;
};

}  // namespace

Instant due_time(Instant anchor, double anchor_media, double media) {
  const double delta = media - anchor_media;
  return anchor + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(delta));
}

std::shared_ptr<VideoBackend> open_ffmpeg_backend(std::string url, BackendOptions options) {
  return std::make_shared<FfmpegBackend>(std::move(url), std::move(options));
}

}  // namespace video::ffmpeg

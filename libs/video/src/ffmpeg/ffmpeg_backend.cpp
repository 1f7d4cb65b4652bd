// FfmpegBackend: the worker thread, the shared state and the sixteen operations.
#include "ffmpeg/ffmpeg_backend.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "ffmpeg/decoder.h"
#include "ffmpeg/sound_player.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace video::ffmpeg {

namespace {

constexpr xlog::Target kLog{"video::ffmpeg::video"};
// A picture this late is shown at once and the clock re-anchored on it, rather than racing
// through the backlog (a slow machine, a stalled network).
constexpr std::chrono::milliseconds kMaxLateness{250};
// While the sound paces, the worker looks at its clock at least this often (it may be waiting
// for the sound to start).
constexpr std::chrono::milliseconds kSoundPoll{20};

struct Shared {
  std::mutex mutex;
  std::condition_variable wake;
  // Commands (UI -> worker).
  PlaybackState state = PlaybackState::Stopped;
  std::optional<double> pending_seek;
  std::uint64_t play_generation = 0;  // bumped by play: the worker re-anchors its clock
  bool looping = false;
  bool closing = false;
  std::optional<std::pair<std::int32_t, std::int32_t>> display_size;  // device pixels, as shown
  // Results (worker -> UI).
  std::optional<VideoFrame> frame;
  double position = 0;
  std::optional<double> duration;
  std::optional<std::pair<double, double>> video_size;
  std::optional<std::string> load_error;
  float volume = 1.0f;
  bool muted = false;
};

VideoFrame frame_of(const Picture& p) {
  return VideoFrame{TextureView(p.luma, p.luma.get()), TextureView(p.chroma, p.chroma.get()),
                    static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height), p.bt709};
}

class Worker {
 public:
  Worker(std::shared_ptr<Shared> shared, std::string url, BackendOptions options,
         DecoderOptions decoder_options, std::shared_ptr<SoundPlayer> sound)
      : shared_(std::move(shared)), url_(std::move(url)), options_(std::move(options)),
        decoder_options_(std::move(decoder_options)), sound_(std::move(sound)) {}

  void run() {
    auto opened = Decoder::open(url_, decoder_options_);
    if (!opened) return fail_load(opened.error().to_string());
    decoder_ = std::move(*opened);
    {
      std::lock_guard lock(shared_->mutex);
      shared_->duration = decoder_->duration();
      shared_->video_size = std::pair{static_cast<double>(decoder_->width()), static_cast<double>(decoder_->height())};
      display_size_ = shared_->display_size;
      decoder_->set_display_size(display_size_);
    }
    if (xlog::level_enabled(xlog::Level::debug)) {
      kLog.debug("frame_width={}", decoder_->width());
      kLog.debug("frame_height={}", decoder_->height());
      kLog.debug("codec={}", decoder_->codec_name());
    }
    auto first = decoder_->next();
    if (!first) return fail_load(first.error().to_string());
    if (!*first) return fail_load("no picture in the stream");
    publish(std::move(**first));
    sound_->pictures_ready();
    loop();
  }

 private:
  void fail_load(const std::string& text) {
    if (decoder_options_.stop->load()) return;  // dropped while opening: nobody is asking
    kLog.error("load_error={}", text);
    sound_->close();
    std::lock_guard lock(shared_->mutex);
    shared_->load_error = text;
    shared_->state = PlaybackState::Stopped;
  }

  // A failure while playing (a stalled server, a broken stream) ends playback like one before
  // the first picture: Stopped, and the reason kept for the player to show. Called locked.
  void fail_playback(const xstd::Error& error) {
    if (decoder_options_.stop->load()) return;
    const std::string text = error.to_string();
    kLog.error("playback_error={}", text);
    shared_->load_error = text;
    stopped();
  }

  // A fresh decoder at the source's start: how a source that cannot seek (served without byte
  // ranges or without a length) goes back.
  // The old decoder goes first: a server may take one connection at a time.
  bool reopen() {
    decoder_.reset();
    auto opened = Decoder::open(url_, decoder_options_);
    if (!opened) {
      kLog.debug("reopen_error={}", opened.error().to_string());
      return false;
    }
    decoder_ = std::move(*opened);
    decoder_->set_display_size(display_size_);
    return true;
  }

  void publish(Picture p) {
    std::lock_guard lock(shared_->mutex);
    shared_->frame = frame_of(p);
    shared_->position = p.seconds;
    shared_->video_size = std::pair{static_cast<double>(p.shown_width),
                                    static_cast<double>(p.shown_height)};
    shown_ = std::move(p);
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
      kLog.debug("convert_error={}", again.error().to_string());
    } else if (!shared_->pending_seek) {  // a seek meanwhile shows its own picture
      shared_->frame = frame_of(*again);
      shown_ = std::move(*again);
    }
    return true;
  }

  enum class Seek : std::uint8_t { Shown, CannotGoBack, Failed };

  // Decodes up to the first picture at or after `seconds` and shows it. A source that cannot
  // seek is opened again and decoded forward; one that gives no picture even then cannot go
  // back (the caller stops rather than ask again and again).
  Seek seek_to(double seconds, std::optional<xstd::Error>& error) {
    bool fresh = false;
    auto sought = decoder_ ? decoder_->seek(seconds) : xstd::Result<void>(xstd::make_error("no decoder"));
    if (!sought) {
      kLog.debug("seek_error={}", sought.error().to_string());
      if (!reopen()) return Seek::CannotGoBack;
      fresh = true;
    }
    for (;;) {
      std::optional<Picture> last;
      for (;;) {
        auto p = decoder_->next();
        if (!p) {
          error = std::move(p).error();
          return Seek::Failed;
        }
        if (!*p) break;
        last = std::move(**p);
        if (last->seconds + 1e-6 >= seconds) break;
      }
      next_.reset();
      if (last) {
        publish(std::move(*last));
        return Seek::Shown;
      }
      if (fresh || !reopen()) return Seek::CannotGoBack;
      fresh = true;
    }
  }

  void loop() {
    std::unique_lock lock(shared_->mutex);
    std::uint64_t generation = shared_->play_generation;
    Instant anchor = options_.now();
    double anchor_media = shared_->position;
    bool paced_by_sound = false;
    for (;;) {
      if (shared_->closing) return;
      if (follow_display_size(lock)) continue;
      if (shared_->pending_seek) {
        const double target = *shared_->pending_seek;
        shared_->pending_seek.reset();
        lock.unlock();
        std::optional<xstd::Error> error;
        const Seek seek = seek_to(target, error);
        sound_->pictures_ready();
        lock.lock();
        if (seek == Seek::Failed) fail_playback(*error);
        if (seek == Seek::CannotGoBack) {
          kLog.warn("seek_error=the source cannot go back to {:g} s: it takes no byte ranges and opening it "
                    "again gave no picture", target);
          stopped();
        }
        anchor = options_.now();
        anchor_media = shared_->position;
        continue;
      }
      if (shared_->state != PlaybackState::Playing) {
        shared_->wake.wait(lock);
        continue;
      }
      if (generation != shared_->play_generation) {
        generation = shared_->play_generation;
        anchor = options_.now();
        anchor_media = shared_->position;
      }
      if (!next_) {
        lock.unlock();
        // No decoder: a source that could not be opened again; it has nothing more to give.
        auto p = decoder_ ? decoder_->next() : xstd::Result<std::optional<Picture>>(std::optional<Picture>());
        lock.lock();
        if (!p) {
          fail_playback(p.error());
          continue;
        }
        if (!*p) {  // end of stream
          if (shared_->looping) {
            kLog.debug("looping=true");
            shared_->pending_seek = 0.0;
            sound_->seek(0.0);
          } else {
            stopped();
            kLog.debug("ended=true");
          }
          continue;
        }
        next_ = std::move(**p);
        continue;  // commands may have come in meanwhile
      }
      const std::optional<double> heard = sound_->clock();
      if (heard) {
        paced_by_sound = true;
        if (*heard < next_->seconds) {
          const std::chrono::duration<double> ahead(next_->seconds - *heard);
          shared_->wake.wait_for(lock, std::min<std::chrono::duration<double>>(ahead, kSoundPoll));
          continue;
        }
      } else {
        if (paced_by_sound) {  // the sound ended or gave up: the monotonic clock takes over here
          paced_by_sound = false;
          anchor = options_.now();
          anchor_media = shared_->position;
        }
        const Instant due = due_time(anchor, anchor_media, next_->seconds);
        const Instant now = options_.now();
        if (now < due) {
          shared_->wake.wait_until(lock, std::chrono::steady_clock::now() + (due - now));
          continue;
        }
        if (now - due > kMaxLateness) anchor = now, anchor_media = next_->seconds;
      }
      shared_->frame = frame_of(*next_);
      shared_->position = next_->seconds;
      if (options_.on_picture) options_.on_picture(next_->seconds, heard);
      shown_ = std::move(next_);
      next_.reset();
    }
  }

  // Playback ended or failed: the sound stops with the pictures.
  void stopped() {
    shared_->state = PlaybackState::Stopped;
    sound_->pause();
  }

  std::shared_ptr<Shared> shared_;
  std::string url_;
  BackendOptions options_;
  DecoderOptions decoder_options_;
  std::shared_ptr<SoundPlayer> sound_;
  std::unique_ptr<Decoder> decoder_;
  std::optional<Picture> next_;
  std::optional<Picture> shown_;  // the picture on show, kept to be made again at a new size
  std::optional<std::pair<std::int32_t, std::int32_t>> display_size_;  // as the decoder has it
};

class FfmpegBackend final : public VideoBackend {
 public:
  FfmpegBackend(std::string url, BackendOptions options) : shared_(std::make_shared<Shared>()) {
    DecoderOptions decoder_options;
    decoder_options.io_timeout = options.io_timeout;
    stop_ = decoder_options.stop;
    SoundOptions sound_options{decoder_options, options.sound_output};
    sound_ = SoundPlayer::start(url, std::move(sound_options));
    try {
      // Detached: a network read may take until its timeout to return, and nobody waits for it.
      auto worker = std::make_shared<Worker>(shared_, std::move(url), std::move(options),
                                             std::move(decoder_options), sound_);
      std::thread([worker = std::move(worker)] { worker->run(); }).detach();
    } catch (const std::system_error&) {
      xstd::fatal("failed to spawn thread");
    }
  }
  ~FfmpegBackend() override {
    stop_->store(true, std::memory_order_relaxed);
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
    shared_->wake.notify_all();
    sound_->close();
  }
  FfmpegBackend(const FfmpegBackend&) = delete;
  FfmpegBackend& operator=(const FfmpegBackend&) = delete;

  // A source that failed to load has nothing to play: it stays Stopped whenever it is asked.
  void play() override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->load_error) return;
    if (shared_->state != PlaybackState::Playing) sound_->play(shared_->position);
    shared_->state = PlaybackState::Playing;
    ++shared_->play_generation;
    shared_->wake.notify_all();
  }
  void pause() override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->load_error) return;
    shared_->state = PlaybackState::Paused;
    sound_->pause();
    shared_->wake.notify_all();
  }
  void stop() override {
    std::lock_guard lock(shared_->mutex);
    shared_->state = PlaybackState::Stopped;
    shared_->pending_seek = 0.0;
    shared_->position = 0;
    sound_->pause();
    sound_->seek(0.0);
    shared_->wake.notify_all();
  }
  void seek(double seconds) override {
    std::lock_guard lock(shared_->mutex);
    shared_->pending_seek = seconds;
    shared_->position = seconds;
    sound_->seek(seconds);
    ++shared_->play_generation;
    shared_->wake.notify_all();
  }
  void set_loop(bool looping) override {
    std::lock_guard lock(shared_->mutex);
    shared_->looping = looping;
  }
  bool is_looping() const override {
    std::lock_guard lock(shared_->mutex);
    return shared_->looping;
  }
  void set_volume(float volume) override {
    std::lock_guard lock(shared_->mutex);
    shared_->volume = volume;
    sound_->set_volume(volume);
  }
  float volume() const override {
    std::lock_guard lock(shared_->mutex);
    return shared_->volume;
  }
  void set_muted(bool muted) override {
    std::lock_guard lock(shared_->mutex);
    shared_->muted = muted;
    sound_->set_muted(muted);
  }
  bool is_muted() const override {
    std::lock_guard lock(shared_->mutex);
    return shared_->muted;
  }
  PlaybackState playback_state() const override {
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
  }
  std::optional<std::pair<double, double>> video_size() override {
    std::lock_guard lock(shared_->mutex);
    return shared_->video_size;
  }
  std::optional<double> duration() override {
    std::lock_guard lock(shared_->mutex);
    return shared_->duration;
  }
  double current_time() const override {
    std::lock_guard lock(shared_->mutex);
    return shared_->position;
  }
  std::optional<VideoFrame> on_video_stream_tick() override {
    std::lock_guard lock(shared_->mutex);
    return shared_->frame;
  }
  std::optional<std::string> load_error() const override {
    std::lock_guard lock(shared_->mutex);
    return shared_->load_error;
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
    shared_->wake.notify_all();
  }

 private:
  std::shared_ptr<Shared> shared_;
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

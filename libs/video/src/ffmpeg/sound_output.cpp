// SoundOutput over the PulseAudio simple API and over ALSA.
#include "ffmpeg/sound_output.h"

#include <alsa/asoundlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "xlog/log.h"

namespace video::ffmpeg {

namespace {

// Plays interleaved 16-bit samples through one of two backends that share a queue target of about
// 80 ms. An open function sets up the stream and hands it to an object that owns it until
// destruction, and open_sound_output falls back from the first backend to the second. From then on
// the caller writes, which blocks while the queue is full, asks for the latency to work out what
// is being heard, and flushes to cut the queue short. Failures to open or write come back as
// errors, while a failed latency query reads as zero and a failed flush is ignored.
constexpr xlog::Target kOutputLog{"video::ffmpeg::sound"};
constexpr std::size_t kFrameBytes = sizeof(std::int16_t) * kSoundChannels;
// What the server keeps queued: a volume change or a pause is heard within about this long,
// and the worker wakes every kRequestMillis to top it up.
constexpr std::uint32_t kTargetMillis = 80;
constexpr std::uint32_t kRequestMillis = 20;

// Multiplies before dividing to keep precision, then scales whole frames to bytes, so a size never
// splits a frame: 80 ms is 3840 frames, 15360 bytes. The 32-bit product limits ms to 89478.
constexpr std::uint32_t bytes_of_millis(std::uint32_t ms) {
  return static_cast<std::uint32_t>(kSoundRate) * ms / 1000 * kFrameBytes;
}

class PulseOutput final : public SoundOutput {
 public:
  explicit PulseOutput(pa_simple* stream) : stream_(stream) {}
  ~PulseOutput() override { pa_simple_free(stream_); }
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  xstd::Result<void> write(std::span<const std::int16_t> samples) override {
    int error = 0;
    if (pa_simple_write(stream_, samples.data(), samples.size_bytes(), &error) < 0)
      return xstd::make_error(std::string("failed to write to the sound server: ") +
                              pa_strerror(error));
    return {};
  }
  double latency() override {
    int error = 0;
    const pa_usec_t usec = pa_simple_get_latency(stream_, &error);
    // The library reports failure as the largest unsigned value, which would otherwise become an
    // enormous latency. Zero is what the sound player treats as a latency not known yet.
    return usec == static_cast<pa_usec_t>(-1) ? 0.0 : static_cast<double>(usec) / 1e6;
  }
  void flush() override {
    int error = 0;
    (void)pa_simple_flush(stream_, &error);
  }
  const char* name() const override { return "pulse"; }

 private:
  pa_simple* stream_;
};

class AlsaOutput final : public SoundOutput {
 public:
  explicit AlsaOutput(snd_pcm_t* pcm) : pcm_(pcm) {}
  // Dropping first discards the queued sound, so closing does not wait for it to play out.
  ~AlsaOutput() override {
    (void)snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }
  AlsaOutput(const AlsaOutput&) = delete;
  AlsaOutput& operator=(const AlsaOutput&) = delete;

  xstd::Result<void> write(std::span<const std::int16_t> samples) override {
    const std::int16_t* at = samples.data();
    // Counts whole frames; a trailing sample without its partner is not written.
    auto frames = static_cast<snd_pcm_uframes_t>(samples.size() / kSoundChannels);
    while (frames > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, at, frames);
      // A successful recovery returns 0, so the pointer stays put and the loop offers the same
      // frames again; an error it cannot handle comes back negative and ends the write.
      if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);  // an underrun restarts
      if (n < 0)
        return xstd::make_error(std::string("failed to write to ALSA: ") +
                                snd_strerror(static_cast<int>(n)));
      // A write may take fewer frames than offered: 400 of 960 moves the pointer 800 samples and
      // leaves 560 frames.
      at += static_cast<std::size_t>(n) * kSoundChannels;
      frames -= static_cast<snd_pcm_uframes_t>(n);
    }
    return {};
  }
  double latency() override {
    snd_pcm_sframes_t delay = 0;
    // The delay can be negative after an underrun, when nothing is queued.
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) return 0.0;
    return static_cast<double>(delay) / kSoundRate;
  }
  // Dropping stops the stream, which must be prepared again before it accepts another write.
  void flush() override {
    (void)snd_pcm_drop(pcm_);
    (void)snd_pcm_prepare(pcm_);
  }
  const char* name() const override { return "alsa"; }

 private:
  snd_pcm_t* pcm_;
};

// alsa-lib prints its complaints (no card, unknown PCM) to stderr; they go to the log instead.
void alsa_error(const char*, int, const char*, int, const char* format, ...) {
  // Checked first so that nothing is formatted when debug logging is off.
  if (!xlog::level_enabled(xlog::Level::debug)) return;
  std::array<char, 256> line{};
  va_list args;
  va_start(args, format);
  std::vsnprintf(line.data(), line.size(), format, args);
  va_end(args);
  kOutputLog.debug("alsa={}", line.data());
}

void route_alsa_errors() {
  // The handler is global to the process, so one installation serves every later open.
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(alsa_error); });
}

}  // namespace

xstd::Result<std::unique_ptr<SoundOutput>> open_pulse_output(const char* server) {
  pa_sample_spec sample{};
  sample.format = PA_SAMPLE_S16LE;
  sample.rate = kSoundRate;
  sample.channels = kSoundChannels;
  pa_buffer_attr attr{};
  // The value -1 leaves a field to the server's default; only the target length and the request
  // size are chosen here.
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = bytes_of_millis(kTargetMillis);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = bytes_of_millis(kRequestMillis);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  int error = 0;
  pa_simple* stream = pa_simple_new(server, "Vantry HN", PA_STREAM_PLAYBACK, nullptr, "video",
                                    &sample, nullptr, &attr, &error);
  if (stream == nullptr)
    return xstd::make_error(std::string("no sound server: ") + pa_strerror(error));
  return std::unique_ptr<SoundOutput>(new PulseOutput(stream));
}

xstd::Result<std::unique_ptr<SoundOutput>> open_alsa_output(const char* device) {
  route_alsa_errors();
  snd_pcm_t* pcm = nullptr;
  int rc = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, 0);
  if (rc < 0) return xstd::make_error(std::string("no ALSA device: ") + snd_strerror(rc));
  // The 1 lets ALSA resample when the device lacks this rate; the last argument is in
  // microseconds, 80000 here.
  rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kSoundChannels,
                          kSoundRate, 1, kTargetMillis * 1000);
  if (rc < 0) {
    // No AlsaOutput owns the handle yet, so it is closed by hand.
    snd_pcm_close(pcm);
    return xstd::make_error(std::string("ALSA refused the format: ") + snd_strerror(rc));
  }
  return std::unique_ptr<SoundOutput>(new AlsaOutput(pcm));
}

xstd::Result<std::unique_ptr<SoundOutput>> open_sound_output() {
  auto pulse = open_pulse_output();
  if (pulse) return pulse;
  auto alsa = open_alsa_output("default");
  if (alsa) return alsa;
  return xstd::make_error(pulse.error().to_string() + "; " + alsa.error().to_string());
}

}  // namespace video::ffmpeg

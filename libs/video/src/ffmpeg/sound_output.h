#pragma once
// SoundOutput: a blocking PCM stream to the desktop's sound server (the PulseAudio client
// library, which PipeWire serves too) or, where no server answers, to ALSA. Interleaved signed
// 16-bit samples at kSoundRate, kSoundChannels. Used by one thread at a time (the sound
// player's).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "xstd/result.h"

namespace video::ffmpeg {

inline constexpr int kSoundRate = 48000;
inline constexpr int kSoundChannels = 2;

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // Queues the samples, blocking while the device's buffer is full.
  virtual xstd::Result<void> write(std::span<const std::int16_t> interleaved) = 0;
  // Seconds of written sound not heard yet.
  virtual double latency() = 0;
  // Drops what was written and not heard yet.
  virtual void flush() = 0;
  virtual const char* name() const = 0;
};

// `server`: a PulseAudio server address ("unix:/run/user/1000/pulse/native"); null for the
// session's own.
xstd::Result<std::unique_ptr<SoundOutput>> open_pulse_output(const char* server = nullptr);
// `device`: an ALSA PCM name ("default", "null", "hw:0").
xstd::Result<std::unique_ptr<SoundOutput>> open_alsa_output(const char* device);
// The sound server, else ALSA's default device; the error names both failures.
xstd::Result<std::unique_ptr<SoundOutput>> open_sound_output();

}  // namespace video::ffmpeg

#pragma once
// SoundDecoder: the best audio stream of a source, decoded with libavcodec and resampled with
// libswresample to the output's format (kSoundRate, kSoundChannels, signed 16-bit). Beside a
// picture decoder (DecoderOptions::shared) it reads the pictures' demuxer, so the source is read
// once: it never positions that demuxer (the pictures do) but goes back among the packets it
// kept or skips ahead to where it is asked. On its own it opens the source itself, with the same
// limits (protocols, containers, I/O timeout, stop flag).
// Times are on the picture decoder's scale: seconds from the video stream's start.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ffmpeg/decoder.h"
#include "xstd/result.h"

namespace video::ffmpeg {

struct SoundChunk {
  double seconds = 0;                 // the first sample's time
  std::vector<std::int16_t> samples;  // interleaved, kSoundChannels a frame
};

class SoundDecoder {
 public:
  ~SoundDecoder();
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  // Null when the source has no audio stream (a silent video). A codec it does not take is
  // "unsupported audio codec: <codec>".
  static xstd::Result<std::unique_ptr<SoundDecoder>> open(const std::string& url,
                                                          DecoderOptions options = {});

  // The next chunk of sound; none at the end of the stream.
  xstd::Result<std::optional<SoundChunk>> next();
  // Positions at or before `seconds`; the caller drops what comes before it. Beside the
  // pictures, what comes next is the sound from `seconds` once the pictures stand there.
  xstd::Result<void> seek(double seconds);
  // How far before a start position to seek (sound_pre_roll of the stream).
  double pre_roll() const;

  struct State;

 private:
  explicit SoundDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace video::ffmpeg

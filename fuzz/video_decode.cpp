// The Linux video decoder over arbitrary bytes: demuxing (MP4, Matroska/WebM) and decoding
// (H.264, VP9 and the rest of the allow-list) must end in pictures or an error, within the size
// limits, never in a crash, a hang or a sanitizer report.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ffmpeg/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoder = video::ffmpeg::Decoder::open_memory(std::span<const std::uint8_t>(data, size));
  if (!decoder) return 0;
  for (int i = 0; i < 64; ++i) {
    auto picture = (*decoder)->next();
    if (!picture || !*picture) break;
    const video::ffmpeg::Picture& p = **picture;
    if (p.width < 1 || p.height < 1 || p.width > video::ffmpeg::kMaxDimension || p.height > video::ffmpeg::kMaxDimension)
      __builtin_trap();
    if (p.luma->bytes.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height)) __builtin_trap();
    if (p.chroma->bytes.size() != static_cast<std::size_t>((p.width + 1) / 2) * static_cast<std::size_t>((p.height + 1) / 2) * 2)
      __builtin_trap();
  }
  return 0;
}

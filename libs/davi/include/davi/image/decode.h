#pragma once
// Format detection and decoding of encoded images into frames of B, G, R, A (straight alpha).
//
// Decoders: PNG (libpng), JPEG (libjpeg-turbo), GIF (giflib, every frame composed onto the full
// canvas), WebP (libwebp, animations through its demux API onto a transparent canvas), BMP, PNM,
// TGA and Radiance HDR (stb_image), TIFF (libtiff, the first image), OpenEXR (tinyexr, single
// part; linear values clamped to 0..1), ICO (the largest entry, its PNG or BMP payload through
// those decoders), farbfeld, QOI and DDS (our own: the top level of uncompressed surfaces and of
// BC1 to BC3).
//
// Every input is outside input: sizes are checked before anything is allocated, the decoded
// pixels of all frames together are capped (DecodeLimits), truncated or corrupt data is an
// error value, never a crash.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "davi/image/render_image.h"
#include "xstd/result.h"

namespace davi::image {

enum class DetectedFormat : std::uint8_t {
  Png, Jpeg, Gif, Webp, Pnm, Tiff, Tga, Dds, Bmp, Ico, Hdr, OpenExr, Farbfeld, Qoi
};

std::string_view format_name(DetectedFormat format) noexcept;  // "PNG", "JPEG", …

// The format the leading bytes announce; nothing when none matches (TGA has no signature).
std::optional<DetectedFormat> detect_format(std::span<const std::uint8_t> bytes) noexcept;

// 64 Mi pixels (256 MiB of decoded BGRA) over all frames of one image: far beyond any picture
// a comment links to, well below what a hostile 1 KB file could otherwise make us allocate.
inline constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t{64} << 20;

struct DecodeLimits {
  std::uint64_t max_pixels = kMaxDecodedPixels;
};

// Every frame of the image (one for still formats), B, G, R, A straight. Animated GIF and WebP
// frames are whole canvases with their delays; still frames have delay 0/1 and offsets 0.
xstd::Result<std::vector<Frame>> decode_frames(std::span<const std::uint8_t> bytes,
                                               DetectedFormat format,
                                               const DecodeLimits& limits = {});

// Swaps bytes 0 and 2 of every 4-byte pixel: RGBA <-> BGRA.
// Fails with "swap_r_and_b value must be a multiple of 4" for a length that is not.
xstd::Result<void> swap_r_and_b(std::span<std::uint8_t> pixels);
// The same swap, then premultiplied alpha made straight: each colour byte c of a pixel whose
// alpha a is not 0 becomes c / (a / 255) in 32-bit floats, limited to 0..255, truncated.
// Fails with "swap_r_and_b_pa color must be a multiple of 4".
xstd::Result<void> swap_r_and_b_pa(std::span<std::uint8_t> pixels);

}  // namespace davi::image

/*
 * Turns encoded image bytes into an in-memory PNG. convert_to_png detects the format, decodes,
 * keeps the first frame, swaps its red and blue in place and passes it to encode_rgba, which
 * drives libpng. The compressed stream comes back through append into the result vector, and every
 * refused step ends as an error result.
 */
#include "services/png_encode.h"

#include <png.h>

#include <csetjmp>
#include <string>

#include "davi/image/decode.h"

namespace davi_windows::services {

namespace {

// The io pointer is the vector registered with png_set_write_fn; libpng delivers the stream in
// order, so appending is enough.
void append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void flush(png_structp) {}

// libpng reports errors by longjmp; nothing with a destructor lives between setjmp and it.
bool encode_rgba(const davi::image::Frame& frame, std::vector<std::uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Row y starts at y * width * 4, so row 2 of a frame 10 pixels wide starts at byte 80; this
  // needs tightly packed rows. Starting the product with a size_t keeps it from wrapping at 32
  // bits.
  std::vector<png_bytep> rows(frame.height);
  for (std::uint32_t y = 0; y < frame.height; ++y)
    rows[y] = const_cast<png_bytep>(frame.pixels.data() + std::size_t{y} * frame.width * 4);
  // Returns 0 when first reached and nonzero when libpng jumps back on an error; `out` may then
  // hold part of a file, which the caller drops.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append, flush);
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

xstd::Result<std::vector<std::uint8_t>> convert_to_png(std::span<const std::uint8_t> bytes) {
  const auto format = davi::image::detect_format(bytes);
  if (!format) return xstd::make_error("image format not recognised");
  auto frames = TRY(davi::image::decode_frames(bytes, *format));
  if (frames.empty()) return xstd::make_error("image without frames");
  davi::image::Frame& frame = frames.front();
  // Decoded as B, G, R, A; PNG stores R, G, B, A.
  TRY(davi::image::swap_r_and_b(frame.pixels));
  std::vector<std::uint8_t> out;
  if (!encode_rgba(frame, out)) return xstd::make_error("PNG encoding failed");
  return out;
}

}  // namespace davi_windows::services

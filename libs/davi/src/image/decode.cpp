/*
 * Recognises image formats by their leading bytes and decodes them into 8-bit RGBA frames, which
 * decode_frames turns into BGRA before handing them out. decode_frames dispatches on the format
 * its caller passes; still decoders yield one Frame, wrapped by one(), while GIF and WebP can
 * yield several with delays. Decoders learn the dimensions first and check them against the pixel
 * limit, so a header claiming a huge picture fails before its pixel buffer is allocated. Failures
 * travel back as error values, and library handles sit in owners that release them on early
 * returns.
 */
#include "davi/image/decode.h"

// [Detection] [Limits] [PNG] [JPEG] [GIF] [WebP] [stb_image] [farbfeld] [QOI] [TIFF] [OpenEXR]
// [ICO] [DDS] [Entry]

#include <gif_lib.h>
#include <png.h>
#include <stb/stb_image.h>
#include <tiffio.h>
#include <tinyexr.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

namespace davi::image {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The size test comes first so that memcmp never reads past a short input. The length comes from
// the view, so a magic may contain zero bytes.
bool starts_with(Bytes bytes, std::string_view magic) noexcept {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

xstd::Error decode_error(DetectedFormat format, std::string_view what) {
  return xstd::make_error(fmt::format("{}: {}", format_name(format), what));
}

// [Limits]

// Checks one more frame of `width` × `height` against the budget; answers its byte count.
xstd::Result<std::size_t> reserve_pixels(DetectedFormat format, std::uint64_t width,
                                         std::uint64_t height, std::uint64_t& used,
                                         const DecodeLimits& limits) {
  // Later code divides by the width, so a zero must not get past this point.
  if (width == 0 || height == 0) return decode_error(format, "image has a zero dimension");
  // Each side is at most 32 bits wide, so the product cannot overflow 64 bits.
  const std::uint64_t pixels = width * height;
  // `used` adds up over the frames of one decode. With a limit of 1,000,000, six 400x400 canvases
  // take 960,000; the seventh would reach 1,120,000 and is refused.
  if (pixels > limits.max_pixels || used + pixels > limits.max_pixels) {
    return decode_error(format, fmt::format("image of {}x{} pixels exceeds the limit of {} pixels",
                                            width, height, limits.max_pixels));
  }
  used += pixels;
  return static_cast<std::size_t>(pixels * 4);
}

// Takes over the pixel buffer and leaves the delay at the Frame's default. The caller must pass
// width * height * 4 bytes, as nothing here checks it.
Frame still_frame(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels = std::move(rgba);
  return frame;
}

// [PNG]

xstd::Result<Frame> decode_png(Bytes bytes, const DecodeLimits& limits) {
  // libpng's simplified API requires a zeroed struct with the version set before the first call.
  // The begin call reads just the header, which gives the size to check before any pixels exist.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return decode_error(DetectedFormat::Png, image.message);
  }
  // Frees libpng's state on every path out.
  struct Guard {
    png_image* image;
    ~Guard() { png_image_free(image); }
  } guard{&image};
  std::uint64_t used = 0;
  const std::size_t size =
      TRY(reserve_pixels(DetectedFormat::Png, image.width, image.height, used, limits));
  // Must be set between the two calls: it makes libpng expand palettes, grey and 16-bit samples to
  // four bytes per pixel, matching the size reserved above.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(size);
  // A row stride of 0 means tightly packed rows, and the null background goes with keeping the
  // alpha channel.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    return decode_error(DetectedFormat::Png, image.message);
  }
  // A warning (a bad CRC in an ancillary chunk, a truncated stream libpng padded) is not a
  // picture we can trust.
  if (image.warning_or_error != 0) return decode_error(DetectedFormat::Png, image.message);
  return still_frame(image.width, image.height, std::move(rgba));
}

// [JPEG]

xstd::Result<Frame> decode_jpeg(Bytes bytes, const DecodeLimits& limits) {
  // The handle also holds the text of the last error, so messages are copied from it before it is
  // destroyed.
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  if (!handle) return decode_error(DetectedFormat::Jpeg, "cannot start the decoder");
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // TurboJPEG takes the length as unsigned long, which is 32 bits wide on Windows; a longer input
  // is refused rather than cut short by the cast.
  if (bytes.size() > ULONG_MAX ||
      tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                          &width, &height, &subsampling, &colorspace) != 0) {
    return decode_error(DetectedFormat::Jpeg, tjGetErrorStr2(handle.get()));
  }
  // The sizes are signed, so they are tested before the casts to 64-bit unsigned, where a negative
  // would turn into a huge number.
  if (width <= 0 || height <= 0) return decode_error(DetectedFormat::Jpeg, "image has a zero dimension");
  std::uint64_t used = 0;
  const std::size_t size = TRY(reserve_pixels(DetectedFormat::Jpeg, static_cast<std::uint64_t>(width),
                                              static_cast<std::uint64_t>(height), used, limits));
  std::vector<std::uint8_t> rgba(size);
  // Warnings (a truncated scan the library would fill with grey) stop the decode too.
  if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                    rgba.data(), width, 0, height, TJPF_RGBA, TJFLAG_STOPONWARNING) != 0) {
    return decode_error(DetectedFormat::Jpeg, tjGetErrorStr2(handle.get()));
  }
  return still_frame(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     std::move(rgba));
}

// [GIF]

struct GifSource {
  Bytes bytes;
  std::size_t position = 0;
};

// giflib's input callback over memory. It copies what is left, up to the requested length, and
// advances the position; a short count tells giflib that the data ended.
int read_gif(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const std::size_t n =
      std::min(static_cast<std::size_t>(std::max(length, 0)), source->bytes.size() - source->position);
  if (n > 0) std::memcpy(out, source->bytes.data() + source->position, n);
  source->position += n;
  return static_cast<int>(n);
}

// GifErrorString returns null for codes it does not know, and building a string from null is
// undefined.
std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text ? text : fmt::format("error {}", code);
}

// One frame's graphic control: disposal, delay (centiseconds) and transparent index.
struct GifControl {
  // These defaults describe a frame without a control block: no disposal, no delay, and a
  // transparent index of -1, which no palette index equals.
  int disposal = DISPOSAL_UNSPECIFIED;
  std::uint32_t delay_cs = 0;
  int transparent = NO_TRANSPARENT_COLOR;
};

xstd::Result<std::vector<Frame>> decode_gif(Bytes bytes, const DecodeLimits& limits) {
  constexpr auto kFormat = DetectedFormat::Gif;
  // Declared before the giflib handle, which keeps a pointer to it, so it outlives the handle.
  GifSource source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(
      DGifOpen(&source, read_gif, &error), [](GifFileType* g) { DGifCloseFile(g, nullptr); });
  if (!gif) return decode_error(kFormat, gif_error(error));
  const std::uint32_t canvas_w = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
  const std::uint32_t canvas_h = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
  if (canvas_w == 0 || canvas_h == 0) return decode_error(kFormat, "image has a zero dimension");
  // The canvas is allocated before the first frame is reserved, so it needs this check of its own.
  if (std::uint64_t{canvas_w} * canvas_h > limits.max_pixels) {
    return decode_error(kFormat, fmt::format("image of {}x{} pixels exceeds the limit of {} pixels",
                                             canvas_w, canvas_h, limits.max_pixels));
  }
  std::vector<Frame> frames;
  std::uint64_t used = 0;
  // Starts fully transparent and persists across the loop: each frame draws over what the earlier
  // ones left, subject to their disposal.
  std::vector<std::uint8_t> canvas(std::size_t{canvas_w} * canvas_h * 4, 0);
  std::vector<std::uint8_t> indices;
  // A control block precedes the image it describes, so its values wait here until the next image
  // record uses them.
  GifControl control;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return decode_error(kFormat, gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return decode_error(kFormat, gif_error(gif->Error));
      // block[0] is the payload length and the payload starts at block + 1. A graphic control
      // needs 4 bytes; a shorter one is ignored and the defaults stay.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        GraphicsControlBlock gcb;
        DGifExtensionToGCB(block[0], block + 1, &gcb);
        control = {gcb.DisposalMode, static_cast<std::uint32_t>(std::max(gcb.DelayTime, 0)),
                   gcb.TransparentColor};
      }
      // Reads the remaining sub-blocks until giflib gives null. Without this, the next record type
      // would be read from the middle of the extension.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return decode_error(kFormat, gif_error(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) return decode_error(kFormat, "unexpected record");
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return decode_error(kFormat, gif_error(gif->Error));
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) {
      return decode_error(kFormat, "frame has an invalid size");
    }
    // Every frame becomes a whole canvas: that is what the budget pays for.
    TRY(reserve_pixels(kFormat, canvas_w, canvas_h, used, limits));
    const auto fw = static_cast<std::size_t>(desc.Width);
    const auto fh = static_cast<std::size_t>(desc.Height);
    // The frame's own rows can be larger than the canvas; they are read and clipped.
    if (std::uint64_t{fw} * fh > limits.max_pixels) return decode_error(kFormat, "frame exceeds the pixel limit");
    indices.assign(fw * fh, 0);
    // Interlaced rows arrive in four passes. With 10 rows, pass 0 brings rows 0 and 8, pass 1 row
    // 4, pass 2 rows 2 and 6, and pass 3 rows 1, 3, 5, 7 and 9. Each is stored at its final place,
    // so the drawing below need not know about the interlacing.
    if (desc.Interlace) {
      constexpr std::array<std::size_t, 4> kStart = {0, 4, 2, 1};
      constexpr std::array<std::size_t, 4> kStep = {8, 8, 4, 2};
      for (std::size_t pass = 0; pass < 4; ++pass) {
        for (std::size_t y = kStart[pass]; y < fh; y += kStep[pass]) {
          if (DGifGetLine(gif.get(), indices.data() + y * fw, desc.Width) == GIF_ERROR) {
            return decode_error(kFormat, gif_error(gif->Error));
          }
        }
      }
    } else {
      for (std::size_t y = 0; y < fh; ++y) {
        if (DGifGetLine(gif.get(), indices.data() + y * fw, desc.Width) == GIF_ERROR) {
          return decode_error(kFormat, gif_error(gif->Error));
        }
      }
    }
    // A frame's own colour map takes precedence over the file's shared one. The maps belong to
    // giflib and are only borrowed.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr) return decode_error(kFormat, "frame has no colour map");
    // Disposal 3 restores the canvas as it was before this frame.
    std::vector<std::uint8_t> previous;
    // The copy must be made before drawing, and is limited to this disposal because it costs a
    // whole canvas.
    if (control.disposal == DISPOSE_PREVIOUS) previous = canvas;
    const std::size_t x0 = static_cast<std::size_t>(desc.Left);
    const std::size_t y0 = static_cast<std::size_t>(desc.Top);
    const std::size_t x1 = std::min<std::size_t>(x0 + fw, canvas_w);
    const std::size_t y1 = std::min<std::size_t>(y0 + fh, canvas_h);
    for (std::size_t y = y0; y < y1; ++y) {
      for (std::size_t x = x0; x < x1; ++x) {
        const int index = indices[(y - y0) * fw + (x - x0)];
        // Skipped pixels keep what the canvas already shows. An index beyond the colour map is
        // treated like a transparent one instead of reading outside the table.
        if (index == control.transparent || index >= map->ColorCount) continue;
        const GifColorType c = map->Colors[index];
        std::uint8_t* px = &canvas[(y * canvas_w + x) * 4];
        px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
      }
    }
    // The canvas is copied, not moved, since the next frame builds on it. The copy also comes
    // before disposal, which affects only later frames.
    Frame frame = still_frame(canvas_w, canvas_h, canvas);
    // Hundredths of a second to milliseconds: a delay of 7 becomes 70.
    frame.delay = FrameDelay::from_millis(control.delay_cs * 10);
    frames.push_back(std::move(frame));
    if (control.disposal == DISPOSE_BACKGROUND) {
      // Back to transparent, as browsers do, rather than the background colour.
      for (std::size_t y = y0; y < y1; ++y) {
        std::fill_n(&canvas[(y * canvas_w + x0) * 4], (x1 - x0) * 4, std::uint8_t{0});
      }
    } else if (control.disposal == DISPOSE_PREVIOUS) {
      canvas = std::move(previous);
    }
    // A control block applies to one image; without the reset, a following frame that lacks one
    // would inherit this delay and transparency.
    control = {};
  }
  if (frames.empty()) return decode_error(kFormat, "no image data");
  return frames;
}

// [WebP]

xstd::Result<std::vector<Frame>> decode_webp(Bytes bytes, const DecodeLimits& limits) {
  constexpr auto kFormat = DetectedFormat::Webp;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return decode_error(kFormat, "invalid header");
  }
  std::uint64_t used = 0;
  // A still image decodes straight into our buffer; the animation decoder below would composite on
  // a canvas of its own.
  if (!features.has_animation) {
    const std::size_t size = TRY(reserve_pixels(kFormat, static_cast<std::uint64_t>(features.width),
                                                static_cast<std::uint64_t>(features.height), used, limits));
    std::vector<std::uint8_t> rgba(size);
    // The last argument is the row stride in bytes, four per pixel with no padding, which is
    // exactly what the buffer was sized for.
    if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), rgba.data(), rgba.size(),
                           features.width * 4) == nullptr) {
      return decode_error(kFormat, "corrupt image data");
    }
    std::vector<Frame> frames;
    frames.push_back(still_frame(static_cast<std::uint32_t>(features.width),
                                 static_cast<std::uint32_t>(features.height), std::move(rgba)));
    return frames;
  }
  // The animation decoder allocates its whole canvas up front: check it first.
  if (std::uint64_t(std::max(features.width, 0)) * std::uint64_t(std::max(features.height, 0)) >
      limits.max_pixels) {
    return decode_error(kFormat, fmt::format("image of {}x{} pixels exceeds the limit of {} pixels",
                                             features.width, features.height, limits.max_pixels));
  }
  WebPAnimDecoderOptions options;
  // Fails if the library's ABI does not match the header. It also fills in defaults, so the fields
  // are set after it.
  if (!WebPAnimDecoderOptionsInit(&options)) return decode_error(kFormat, "cannot start the decoder");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  // Disposal clears to transparent black; the file's background colour is not used.
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
      WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
  if (!decoder) return decode_error(kFormat, "corrupt animation");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return decode_error(kFormat, "corrupt animation");
  std::vector<Frame> frames;
  int previous_timestamp = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    // Each frame is charged as a whole canvas before it is decoded, so a long animation stops at
    // the limit instead of filling memory.
    const std::size_t size =
        TRY(reserve_pixels(kFormat, info.canvas_width, info.canvas_height, used, limits));
    // Points into the decoder's own canvas, which the next call overwrites; hence the copy into
    // the frame below.
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp)) {
      return decode_error(kFormat, "corrupt animation frame");
    }
    Frame frame = still_frame(info.canvas_width, info.canvas_height,
                              std::vector<std::uint8_t>(pixels, pixels + size));
    // WebP gives the time at which a frame ends, so its delay is the distance from the previous
    // end: timestamps 100 and 250 give delays of 100 and 150 ms. A step backwards counts as 0.
    frame.delay = FrameDelay::from_millis(
        static_cast<std::uint32_t>(std::max(timestamp - previous_timestamp, 0)));
    previous_timestamp = timestamp;
    frames.push_back(std::move(frame));
  }
  if (frames.empty()) return decode_error(kFormat, "no image data");
  return frames;
}

// [stb_image]

xstd::Result<Frame> decode_with_stb(Bytes bytes, DetectedFormat format, const DecodeLimits& limits) {
  // stb_image takes the length as int, so a larger file is refused before the cast.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return decode_error(format, "file too large");
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  // Reads the header alone, so the size can be checked before stb_image allocates the picture. The
  // budget is local, as stb_image gives one picture here.
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
    return decode_error(format, stbi_failure_reason());
  }
  std::uint64_t used = 0;
  TRY(reserve_pixels(format, static_cast<std::uint64_t>(std::max(width, 0)),
                     static_cast<std::uint64_t>(std::max(height, 0)), used, limits));
  // The final 4 asks for RGBA whatever the file holds; `channels` still reports the file's own
  // count and is not used.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4), stbi_image_free);
  if (!pixels) return decode_error(format, stbi_failure_reason());
  // Widened before multiplying, so the product is not computed in 32 bits.
  const std::size_t size = std::size_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height) * 4;
  return still_frame(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     std::vector<std::uint8_t>(pixels.get(), pixels.get() + size));
}

// Most significant byte first: 00 00 01 00 gives 256. Four readable bytes are required at p. The
// casts before the shifts keep a high bit in p[0] out of signed arithmetic.
std::uint32_t read_be32(const std::uint8_t* p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// [farbfeld] "farbfeld", width and height (big-endian 32-bit), then 16-bit big-endian RGBA.

xstd::Result<Frame> decode_farbfeld(Bytes bytes, const DecodeLimits& limits) {
  constexpr auto kFormat = DetectedFormat::Farbfeld;
  if (bytes.size() < 16) return decode_error(kFormat, "truncated header");
  // The 8 magic bytes are not compared here; choosing the format is left to the caller.
  const std::uint32_t width = read_be32(&bytes[8]);
  const std::uint32_t height = read_be32(&bytes[12]);
  std::uint64_t used = 0;
  const std::size_t size = TRY(reserve_pixels(kFormat, width, height, used, limits));
  // A pixel takes 8 bytes in the file and 4 in the output, so both sides count pixels. Dividing
  // instead of multiplying avoids an overflow, and extra bytes at the end are accepted.
  if ((bytes.size() - 16) / 8 < size / 4) return decode_error(kFormat, "truncated image data");
  std::vector<std::uint8_t> rgba(size);
  // The high byte of each 16-bit channel: the nearest 8-bit value would round, the format's own
  // tools truncate.
  for (std::size_t i = 0; i < size; ++i) rgba[i] = bytes[16 + i * 2];
  return still_frame(width, height, std::move(rgba));
}

// [QOI] The "Quite OK Image" format: a 14-byte header, chunks, an 8-byte end marker.

xstd::Result<Frame> decode_qoi(Bytes bytes, const DecodeLimits& limits) {
  constexpr auto kFormat = DetectedFormat::Qoi;
  constexpr std::size_t kHeader = 14;
  constexpr std::size_t kPadding = 8;
  if (bytes.size() < kHeader + kPadding) return decode_error(kFormat, "truncated header");
  const std::uint32_t width = read_be32(&bytes[4]);
  const std::uint32_t height = read_be32(&bytes[8]);
  const std::uint8_t channels = bytes[12];
  if (channels != 3 && channels != 4) return decode_error(kFormat, "invalid channel count");
  std::uint64_t used = 0;
  const std::size_t size = TRY(reserve_pixels(kFormat, width, height, used, limits));
  std::vector<std::uint8_t> rgba(size);
  // The 64 recently seen colours, starting as transparent black, while the previous pixel starts
  // as opaque black. The format fixes both start values, and a stream may refer to them before
  // setting them.
  std::array<std::array<std::uint8_t, 4>, 64> seen{};
  std::array<std::uint8_t, 4> px = {0, 0, 0, 255};
  std::size_t p = kHeader;
  // Chunks must stop before the end marker, whose length is excluded here but whose bytes are not
  // compared.
  const std::size_t end = bytes.size() - kPadding;
  std::size_t run = 0;
  // Each pass writes one pixel, and reads a chunk only if no run is pending. The output size ends
  // the loop, so a run longer than the picture cannot write past it.
  for (std::size_t out = 0; out < size; out += 4) {
    if (run > 0) {
      --run;
    } else {
      if (p >= end) return decode_error(kFormat, "truncated image data");
      const std::uint8_t b = bytes[p++];
      if (b == 0xfe || b == 0xff) {
        // 0xfe carries R, G and B and keeps the previous alpha; 0xff carries alpha as well. They
        // are tested first because their top two bits equal those of a run.
        const std::size_t n = b == 0xfe ? 3 : 4;
        if (end - p < n) return decode_error(kFormat, "truncated image data");
        for (std::size_t c = 0; c < n; ++c) px[c] = bytes[p++];
      } else if ((b & 0xc0) == 0x00) {
        // The top bits are zero, so b is itself an index from 0 to 63.
        px = seen[b];
      } else if ((b & 0xc0) == 0x40) {
        // Three 2-bit differences, stored with a bias of 2 and so ranging from -2 to 1. The cast
        // makes the sum wrap as the format demands: 0 - 2 becomes 254.
        px[0] = static_cast<std::uint8_t>(px[0] + ((b >> 4) & 3) - 2);
        px[1] = static_cast<std::uint8_t>(px[1] + ((b >> 2) & 3) - 2);
        px[2] = static_cast<std::uint8_t>(px[2] + (b & 3) - 2);
      } else if ((b & 0xc0) == 0x80) {
        if (p >= end) return decode_error(kFormat, "truncated image data");
        const std::uint8_t b2 = bytes[p++];
        // The green difference is biased by 32; red and blue are stored relative to it, biased by
        // 8. For bytes 0xa1 0x97, green changes by 1, red by 1 - 8 + 9 = 2 and blue by 1 - 8 + 7 =
        // 0.
        const int vg = (b & 0x3f) - 32;
        px[0] = static_cast<std::uint8_t>(px[0] + vg - 8 + ((b2 >> 4) & 0x0f));
        px[1] = static_cast<std::uint8_t>(px[1] + vg);
        px[2] = static_cast<std::uint8_t>(px[2] + vg - 8 + (b2 & 0x0f));
      } else {
        // The stored value is the run length minus one, and this pass already writes one pixel, so
        // it equals the number still to come: 0xc0 repeats the pixel once.
        run = b & 0x3f;
      }
      // Indexed by the format's hash of the colour. Encoder and decoder must fill the table alike,
      // or later index chunks would pick wrong colours.
      seen[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64] = px;
    }
    std::memcpy(&rgba[out], px.data(), 4);
  }
  return still_frame(width, height, std::move(rgba));
}

// Least significant byte first: 00 01 00 00 gives 256. Composed byte by byte, so neither the
// alignment of p nor the machine's byte order matters.
std::uint32_t read_le32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint16_t read_le16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// [TIFF] libtiff over the bytes in memory; the first image of the file, through its RGBA
// interface (every photometric, bit depth and codec the library was built with).

struct TiffSource {
  Bytes bytes;
  std::uint64_t position = 0;
  std::string error;
};

// A handle is a pointer (Windows builds declare it as a handle type of their own).
TiffSource* source_of(thandle_t handle) { return reinterpret_cast<TiffSource*>(handle); }

// Copies at most what remains. The position may lie beyond the end after a seek, so it is tested
// before the subtraction that would otherwise wrap.
tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t length) {
  auto* source = source_of(handle);
  if (length <= 0 || source->position >= source->bytes.size()) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(length),
                                 static_cast<std::size_t>(source->bytes.size() - source->position));
  std::memcpy(out, source->bytes.data() + source->position, n);
  source->position += n;
  return static_cast<tmsize_t>(n);
}

// The source is read-only, so any write is reported as failed.
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return -1; }

// SEEK_SET keeps the base at 0. Seeking past the end is allowed, and a later read there returns 0.
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* source = source_of(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = source->position;
  if (whence == SEEK_END) base = source->bytes.size();
  // The offset is unsigned, so a sum that would wrap is refused with the error value instead of
  // landing at a wrong place.
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  source->position = base + offset;
  return source->position;
}

// Nothing to release: the source lives on decode_tiff's stack and does not own the bytes.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return source_of(handle)->bytes.size(); }
// Answering 0 says the file cannot be mapped, so libtiff goes through tiff_read.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// Keeps the first message for the error value; nothing reaches stderr.
int tiff_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* source = static_cast<TiffSource*>(user);
  // The first message usually names the cause and later ones its consequences. vsnprintf cuts the
  // text at 255 characters and ends it with a zero.
  if (source->error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    source->error = text;
  }
  return 1;
}

// Returning 1 marks the warning as handled, so libtiff does not pass it to its global handler.
// Unlike an error, it does not fail the decode.
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Premultiplied colour made straight again (the RGBA interface premultiplies).
void unpremultiply(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    // Alpha 0 would divide by zero, and alpha 255 leaves the colour as it is.
    if (a == 0 || a == 255) continue;
    // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap
    // covers a colour greater than its alpha, whose quotient would not fit a byte.
    for (std::size_t c = 0; c < 3; ++c)
      rgba[i + c] = static_cast<std::uint8_t>(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
  }
}

xstd::Result<Frame> decode_tiff(Bytes bytes, const DecodeLimits& limits) {
  constexpr auto kFormat = DetectedFormat::Tiff;
  // Must outlive the TIFF handle, because libtiff calls back into it even while closing; its place
  // above the handle ensures that.
  TiffSource source{bytes, 0, {}};
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  if (!options) return decode_error(kFormat, "out of memory");
  // No single buffer of the library beyond what the pixel cap allows the picture itself.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(limits.max_pixels * 4 + 65536));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning, &source);
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(
      TIFFClientOpenExt("memory", "rm", reinterpret_cast<thandle_t>(&source), tiff_read, tiff_write, tiff_seek,
                        tiff_close, tiff_size, tiff_map, tiff_unmap, options.get()),
      TIFFClose);
  if (!tiff) return decode_error(kFormat, source.error.empty() ? "not a TIFF file" : source.error);
  std::uint32_t width = 0, height = 0;
  // The results are not tested: a missing tag leaves the zero, which reserve_pixels refuses.
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  std::uint64_t used = 0;
  const std::size_t size = TRY(reserve_pixels(kFormat, width, height, used, limits));
  char message[1024] = {};
  // Asks whether the RGBA interface supports this layout before the buffer is allocated, and gets
  // a readable reason if it does not.
  if (!TIFFRGBAImageOK(tiff.get(), message)) return decode_error(kFormat, message);
  std::vector<std::uint8_t> rgba(size);
  // Packed A, B, G, R words: R, G, B, A in memory on a little-endian machine.
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<std::uint32_t*>(rgba.data()),
                                 ORIENTATION_TOPLEFT, 1) ||
      !source.error.empty()) {
    return decode_error(kFormat, source.error.empty() ? "cannot read the image" : source.error);
  }
  unpremultiply(rgba);
  return still_frame(width, height, std::move(rgba));
}

// [OpenEXR] tinyexr: the header first, so that the size is checked before the pixels exist;
// linear values clamped to 0..1 and scaled to bytes, as for every other floating-point source.

xstd::Result<Frame> decode_exr(Bytes bytes, const DecodeLimits& limits) {
  constexpr auto kFormat = DetectedFormat::OpenExr;
  const char* err = nullptr;
  // Copies tinyexr's message before freeing it, as the library allocates it and the caller must
  // release it. The fallback serves failures that set no message.
  auto fail = [&](std::string_view fallback) {
    std::string text = err ? std::string(err) : std::string(fallback);
    if (err) FreeEXRErrorMessage(err);
    return decode_error(kFormat, text);
  };
  EXRVersion version;
  if (ParseEXRVersionFromMemory(&version, bytes.data(), bytes.size()) != TINYEXR_SUCCESS)
    return decode_error(kFormat, "not an OpenEXR file");
  // The image reader used below handles single-part flat images, so other kinds stop here.
  if (version.multipart || version.non_image) return decode_error(kFormat, "multi-part and deep images are not read");
  // Header and image are ours rather than LoadEXRFromMemory's, which leaks the header when a
  // file is cut short. A failed LoadEXRImageFromMemory releases the image itself, leaving its
  // pointers dangling, so only a loaded image is freed here; and it frees as many channels as
  // the image says it has, which it only sets on success: the count is set beforehand.
  struct Owned {
    EXRHeader header;
    EXRImage image;
    Owned() {
      InitEXRHeader(&header);
      InitEXRImage(&image);
    }
    ~Owned() {
      FreeEXRImage(&image);
      FreeEXRHeader(&header);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
  } exr;
  EXRHeader& header = exr.header;
  if (ParseEXRHeaderFromMemory(&header, &version, bytes.data(), bytes.size(), &err) != TINYEXR_SUCCESS)
    return fail("invalid header");
  // The window's bounds are inclusive, hence the + 1: 0 to 1919 is 1920 wide. It need not start at
  // 0, and 64-bit arithmetic keeps extreme corners from overflowing.
  const std::int64_t w = std::int64_t{header.data_window.max_x} - header.data_window.min_x + 1;
  const std::int64_t h = std::int64_t{header.data_window.max_y} - header.data_window.min_y + 1;
  if (w <= 0 || h <= 0 || w > UINT32_MAX || h > UINT32_MAX) return decode_error(kFormat, "invalid data window");
  std::uint64_t used = 0;
  TRY(reserve_pixels(kFormat, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), used, limits));
  // Requests 32-bit floats, so that half-float channels are converted while loading; copy_block
  // reads the samples through float pointers.
  for (int c = 0; c < header.num_channels; ++c) header.requested_pixel_types[c] = TINYEXR_PIXELTYPE_FLOAT;
  EXRImage& image = exr.image;
  image.num_channels = header.num_channels;
  if (LoadEXRImageFromMemory(&image, &header, bytes.data(), bytes.size(), &err) != TINYEXR_SUCCESS) {
    // Clears the dangling pointers left by the failed load, so that the destructor of Owned does
    // not free them again.
    InitEXRImage(&image);
    return fail("cannot read the image");
  }
  // The output is sized from the header and the blocks are copied by the image's dimensions, so
  // the two must agree.
  if (image.width != w || image.height != h) return decode_error(kFormat, "the image does not match its header");

  // R, G, B and A by name; one channel alone is grey; a missing alpha is opaque.
  int index[4] = {-1, -1, -1, -1};
  for (int c = 0; c < header.num_channels; ++c) {
    const std::string_view name = header.channels[c].name;
    // "RGBA" + k with length 1 is the k-th letter, so index[k] holds the position of that channel
    // in the file. Names must match exactly; a channel with a layer prefix is not picked up.
    for (int k = 0; k < 4; ++k)
      if (name == std::string_view("RGBA" + k, 1)) index[k] = c;
  }
  // Applies whatever the channel is called. Alpha stays at -1, and so opaque, unless the single
  // channel is named A.
  if (header.num_channels == 1) index[0] = index[1] = index[2] = 0;
  if (index[0] < 0 && index[1] < 0 && index[2] < 0) return decode_error(kFormat, "no colour channels");
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  std::vector<std::uint8_t> rgba(count, 0);
  const auto to_byte = [](float v) {
    // NaN is replaced before the clamp, which would let it through to lround, whose result would
    // then be unspecified. 0.5 becomes 127.5 and rounds to 128.
    return static_cast<std::uint8_t>(std::lround((std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f)) * 255.0f));
  };
  // Copies a block of `bw` × `bh` pixels (rows `stride` apart) to (x0, y0).
  const auto copy_block = [&](unsigned char** channels, int x0, int y0, int bw, int bh, int stride) {
    // Both loops also stop at the picture's edge, so a tile that reaches over the right or bottom
    // border is cut there.
    for (int y = 0; y < bh && y0 + y < h; ++y) {
      for (int x = 0; x < bw && x0 + x < w; ++x) {
        std::uint8_t* out = &rgba[(static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(w) + (x0 + x)) * 4];
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + x;
        for (int k = 0; k < 4; ++k) {
          // A missing colour channel reads as 0 and a missing alpha as 255.
          out[k] = index[k] < 0 ? (k == 3 ? 255 : 0)
                                : to_byte(reinterpret_cast<const float*>(channels[index[k]])[at]);
        }
      }
    }
  };
  if (image.tiles != nullptr) {
    for (int t = 0; t < image.num_tiles; ++t) {
      const EXRTile& tile = image.tiles[t];
      // Levels other than 0 are smaller copies of the same picture and would overwrite it. Pixels
      // that no tile covers keep the initial transparent black.
      if (tile.level_x != 0 || tile.level_y != 0 || tile.offset_x < 0 || tile.offset_y < 0) continue;
      // Tile offsets count tiles, so they are scaled to pixels. The stride is the full tile width
      // even where tile.width is smaller at the border.
      copy_block(tile.images, tile.offset_x * header.tile_size_x, tile.offset_y * header.tile_size_y, tile.width,
                 tile.height, header.tile_size_x);
    }
  } else if (image.images != nullptr) {
    copy_block(image.images, 0, 0, image.width, image.height, image.width);
  } else {
    return decode_error(kFormat, "cannot read the image");
  }
  return still_frame(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), std::move(rgba));
}

// [ICO] A directory of images; the largest (then deepest) entry is read. Its payload is a PNG
// or a BMP without its file header, twice as tall (colour rows, then a 1-bit transparency mask).

xstd::Result<Frame> decode_ico(Bytes bytes, const DecodeLimits& limits) {
  constexpr auto kFormat = DetectedFormat::Ico;
  if (bytes.size() < 6) return decode_error(kFormat, "truncated header");
  const std::uint16_t count = read_le16(&bytes[4]);
  if (count == 0) return decode_error(kFormat, "no images");
  // Each directory entry takes 16 bytes after the 6-byte header; checking the count here lets the
  // loop index entries freely.
  if ((bytes.size() - 6) / 16 < count) return decode_error(kFormat, "truncated directory");
  std::size_t best = 0;
  std::uint64_t best_key = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = &bytes[6 + i * 16];
    // The side is stored in one byte, so 256 does not fit and is written as 0.
    const std::uint64_t w = entry[0] == 0 ? 256 : entry[0];
    const std::uint64_t h = entry[1] == 0 ? 256 : entry[1];
    // The area sits above the 16 bits of depth, so depth decides only between equal areas: 32x32
    // at 32 bits gives 67,108,896 and beats 67,108,872 at 8 bits. On a full tie the earlier entry
    // stays.
    const std::uint64_t key = ((w * h) << 16) | read_le16(entry + 6);
    if (i == 0 || key > best_key) best = i, best_key = key;
  }
  const std::uint8_t* entry = &bytes[6 + best * 16];
  const std::uint32_t length = read_le32(entry + 8);
  const std::uint32_t offset = read_le32(entry + 12);
  // Comparing the length with what remains after the offset avoids adding two 32-bit values, which
  // could wrap.
  if (offset > bytes.size() || length > bytes.size() - offset) return decode_error(kFormat, "entry outside the file");
  const Bytes payload = bytes.subspan(offset, length);
  if (starts_with(payload, "\x89PNG\r\n\x1a\n")) return decode_png(payload, limits);

  // A DIB: given a file header and its true height, stb_image reads the colour rows.
  if (payload.size() < 40) return decode_error(kFormat, "truncated bitmap header");
  const std::uint32_t header_size = read_le32(&payload[0]);
  if (header_size < 40 || header_size > payload.size()) return decode_error(kFormat, "invalid bitmap header");
  // Read as signed, since a BMP height may be negative for top-down rows; such entries are refused
  // below.
  const auto stored_width = static_cast<std::int32_t>(read_le32(&payload[4]));
  const auto stored_height = static_cast<std::int32_t>(read_le32(&payload[8]));
  const std::uint16_t bpp = read_le16(&payload[14]);
  const std::uint32_t compression = read_le32(&payload[16]);
  const std::uint32_t colours_used = read_le32(&payload[32]);
  if (stored_width <= 0 || stored_height <= 0 || stored_height % 2 != 0) return decode_error(kFormat, "invalid bitmap size");
  const auto width = static_cast<std::uint32_t>(stored_width);
  const auto height = static_cast<std::uint32_t>(stored_height / 2);
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return decode_error(kFormat, "invalid bit depth");
  std::uint64_t used = 0;
  // The halved height is charged, that of the visible picture. decode_with_stb checks again with a
  // budget of its own.
  TRY(reserve_pixels(kFormat, width, height, used, limits));
  // Only depths up to 8 bits have a palette. A count of 0, or one not below the maximum, means the
  // full table: 8 bits with 0 gives 256 entries, or 1024 bytes, so pixels start at 40 + 1024 =
  // 1064.
  std::uint64_t palette = bpp <= 8 ? (colours_used != 0 && colours_used < (1u << bpp) ? colours_used : (1u << bpp)) : 0;
  std::uint64_t pixels_at = header_size + palette * 4;
  if (compression == 3 && header_size == 40) pixels_at += 12;  // the three colour masks
  // BMP rows are padded to 4 bytes: 17 pixels at 24 bits are 408 bits, so (408 + 31) / 32 = 13
  // words, or 52 bytes. The mask's rows follow the same rule at 1 bit per pixel, where 17 pixels
  // take 4 bytes.
  const std::uint64_t colour_stride = (std::uint64_t{width} * bpp + 31) / 32 * 4;
  const std::uint64_t mask_stride = (std::uint64_t{width} + 31) / 32 * 4;
  const std::uint64_t mask_at = pixels_at + colour_stride * height;
  // Guarantees that the colour rows are complete, and that the copy up to mask_at and the later
  // subtraction from the payload size stay in range.
  if (mask_at > payload.size()) return decode_error(kFormat, "truncated bitmap");

  // Builds the 14-byte header a BMP file needs: signature, file size at byte 2 and pixel offset at
  // byte 10, little-endian. For 32x32 at 24 bits with a 40-byte header the pixels start at 54 and
  // the size is 54 + 96 * 32 = 3126.
  std::vector<std::uint8_t> file(14);
  file[0] = 'B';
  file[1] = 'M';
  const std::uint64_t file_size = 14 + mask_at;
  for (int i = 0; i < 4; ++i) {
    file[2 + i] = static_cast<std::uint8_t>(file_size >> (8 * i));
    file[10 + i] = static_cast<std::uint8_t>((14 + pixels_at) >> (8 * i));
  }
  // The mask is left out, so that what remains is an ordinary bitmap.
  file.insert(file.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(mask_at));
  // Overwrites the doubled height, which sits 8 bytes into the bitmap header, behind the 14 bytes
  // added in front. Otherwise stb_image would expect twice the rows.
  for (int i = 0; i < 4; ++i) file[14 + 8 + i] = static_cast<std::uint8_t>(height >> (8 * i));
  // stb_image decodes BMP whatever format it is handed; an ICO error names ICO.
  auto frame = decode_with_stb(file, DetectedFormat::Bmp, limits);
  if (!frame.is_ok()) return decode_error(kFormat, frame.error().message());
  Frame out = std::move(frame).value();
  // The mask loop indexes the pixels by the header's size, so the decoded size must match it.
  if (out.width != width || out.height != height) return decode_error(kFormat, "invalid bitmap");
  // Below 32 bits the mask gives transparency; a 32-bit image carries its own alpha.
  if (bpp < 32 && payload.size() - mask_at >= mask_stride * height) {
    for (std::uint32_t y = 0; y < height; ++y) {
      // The mask's rows run from bottom to top, while the decoded picture starts at the top.
      const std::uint8_t* row = &payload[mask_at + mask_stride * (height - 1 - y)];
      for (std::uint32_t x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted by 5. A set bit
        // clears colour and alpha. If the mask is cut short, the picture stays as decoded.
        if ((row[x / 8] >> (7 - x % 8)) & 1) std::memset(&out.pixels[(std::size_t{y} * width + x) * 4], 0, 4);
      }
    }
  }
  return out;
}

// [DDS] DirectDraw surfaces: the first surface's top level, uncompressed (by its bit masks) or
// block-compressed BC1 to BC3 (DXT1 to DXT5, also through the DX10 header).

struct Rgba {
  // Opaque black by default.
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Widens 5- and 6-bit channels to 8 by repeating their top bits below, so the extremes are exact:
// 31 gives 248 | 7 = 255 and 0 stays 0, where a plain shift would stop at 248.
Rgba from_565(std::uint16_t c) {
  const unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return {static_cast<std::uint8_t>((r << 3) | (r >> 2)), static_cast<std::uint8_t>((g << 2) | (g >> 4)),
          static_cast<std::uint8_t>((b << 3) | (b >> 2)), 255};
}

// Weighted average of two colours, rounded down. The weights must not both be 0, and the result is
// opaque whatever alpha the inputs have.
Rgba mix(Rgba a, Rgba b, unsigned wa, unsigned wb) {
  const unsigned d = wa + wb;
  return {static_cast<std::uint8_t>((a.r * wa + b.r * wb) / d), static_cast<std::uint8_t>((a.g * wa + b.g * wb) / d),
          static_cast<std::uint8_t>((a.b * wa + b.b * wb) / d), 255};
}

// The 16 colours of a BC1 colour block; `opaque` forces the four-colour mode (BC2, BC3).
std::array<Rgba, 16> bc1_block(const std::uint8_t* block, bool opaque) {
  const std::uint16_t c0 = read_le16(block), c1 = read_le16(block + 2);
  std::array<Rgba, 4> palette{from_565(c0), from_565(c1), {}, {}};
  // The order of the two stored colours selects the mode. If the first is greater, the palette
  // gets two blends at one and two thirds; otherwise one midpoint and a transparent entry.
  if (c0 > c1 || opaque) {
    palette[2] = mix(palette[0], palette[1], 2, 1);
    palette[3] = mix(palette[0], palette[1], 1, 2);
  } else {
    palette[2] = mix(palette[0], palette[1], 1, 1);
    palette[3] = {0, 0, 0, 0};
  }
  const std::uint32_t indices = read_le32(block + 4);
  std::array<Rgba, 16> out;
  // Two bits per texel, lowest bits first, row by row from the top left. Texel 5 uses bits 10 and
  // 11.
  for (unsigned i = 0; i < 16; ++i) out[i] = palette[(indices >> (2 * i)) & 3];
  return out;
}

enum class DdsKind { Bc1, Bc2, Bc3, Masks };

// Bits per pixel, and which bits of the pixel belong to each channel. An alpha mask of 0 means the
// surface has no alpha.
struct DdsMasks {
  std::uint32_t bits = 0, r = 0, g = 0, b = 0, a = 0;
};

// Extracts a channel and scales it to 0..255 with rounding. Mask 0xf800 on pixel 0x8000 gives
// shift 11, maximum 31 and value 16, so (16 * 255 + 15) / 31 = 132. The product needs 64 bits, as
// a mask may span the whole pixel; an empty mask returns early because it would divide by zero.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t max = mask >> shift;
  return static_cast<std::uint8_t>((std::uint64_t{(pixel & mask) >> shift} * 255 + max / 2) / max);
}

xstd::Result<Frame> decode_dds(Bytes bytes, const DecodeLimits& limits) {
  constexpr auto kFormat = DetectedFormat::Dds;
  // The fixed header ends at byte 128: 4 bytes of magic, then a structure that states its own size
  // of 124. The magic itself is not compared here.
  if (bytes.size() < 128 || read_le32(&bytes[4]) != 124) return decode_error(kFormat, "truncated header");
  const std::uint32_t height = read_le32(&bytes[12]);
  const std::uint32_t width = read_le32(&bytes[16]);
  const std::uint32_t pf_flags = read_le32(&bytes[80]);
  const std::string_view four_cc(reinterpret_cast<const char*>(&bytes[84]), 4);
  std::size_t data_at = 128;
  DdsKind kind = DdsKind::Masks;
  DdsMasks masks;
  constexpr std::uint32_t kFourCc = 0x4, kRgb = 0x40, kAlphaPixels = 0x1;
  if (pf_flags & kFourCc) {
    if (four_cc == "DXT1") kind = DdsKind::Bc1;
    else if (four_cc == "DXT2" || four_cc == "DXT3") kind = DdsKind::Bc2;
    else if (four_cc == "DXT4" || four_cc == "DXT5") kind = DdsKind::Bc3;
    else if (four_cc == "DX10") {
      // The DX10 extension adds 20 bytes behind the fixed header, and the pixels start after it.
      if (bytes.size() < 148) return decode_error(kFormat, "truncated header");
      data_at = 148;
      switch (read_le32(&bytes[128])) {  // DXGI_FORMAT
        case 71: case 72: kind = DdsKind::Bc1; break;
        case 74: case 75: kind = DdsKind::Bc2; break;
        case 77: case 78: kind = DdsKind::Bc3; break;
        // The masks apply to a little-endian word, so 0xff is the first byte in memory: red for 28
        // and 29, blue for 87 and 91.
        case 28: case 29: kind = DdsKind::Masks, masks = {32, 0xff, 0xff00, 0xff0000, 0xff000000}; break;
        case 87: case 91: kind = DdsKind::Masks, masks = {32, 0xff0000, 0xff00, 0xff, 0xff000000}; break;
        default: return decode_error(kFormat, "pixel format not supported");
      }
    } else {
      return decode_error(kFormat, "pixel format not supported");
    }
  } else if (pf_flags & kRgb) {
    kind = DdsKind::Masks;
    masks = {read_le32(&bytes[88]), read_le32(&bytes[92]), read_le32(&bytes[96]), read_le32(&bytes[100]),
             (pf_flags & kAlphaPixels) ? read_le32(&bytes[104]) : 0};
    // Whole bytes only, which keeps the division by 8 exact and the bytes per pixel from being 0.
    if (masks.bits != 8 && masks.bits != 16 && masks.bits != 24 && masks.bits != 32)
      return decode_error(kFormat, "invalid bit count");
  } else {
    return decode_error(kFormat, "pixel format not supported");
  }
  std::uint64_t used = 0;
  const std::size_t size = TRY(reserve_pixels(kFormat, width, height, used, limits));
  const Bytes data = bytes.subspan(data_at);
  std::vector<std::uint8_t> rgba(size);
  auto put = [&](std::uint32_t x, std::uint32_t y, Rgba c) {
    std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  };
  if (kind == DdsKind::Masks) {
    const std::size_t bpp = masks.bits / 8;
    // Divides instead of multiplying, so large sizes cannot overflow. Rows are taken as packed
    // without padding, as the index below also assumes.
    if (data.size() / bpp / width < height) return decode_error(kFormat, "truncated image data");
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = &data[(std::size_t{y} * width + x) * bpp];
        std::uint32_t v = 0;
        // Assembles the pixel with its lowest byte first, the order the masks refer to; with fewer
        // than 4 bytes the upper bits stay 0.
        for (std::size_t k = 0; k < bpp; ++k) v |= std::uint32_t{p[k]} << (8 * k);
        put(x, y, {channel(v, masks.r), channel(v, masks.g), channel(v, masks.b),
                   masks.a ? channel(v, masks.a) : std::uint8_t{255}});
      }
    }
    return still_frame(width, height, std::move(rgba));
  }
  // BC1 blocks are 8 bytes of colour; BC2 and BC3 put 8 bytes of alpha in front of the same colour
  // block.
  const std::size_t block_size = kind == DdsKind::Bc1 ? 8 : 16;
  // Rounded up, as a partial block at the edge is stored whole: a width of 5 needs 2 blocks.
  const std::uint64_t blocks_x = (std::uint64_t{width} + 3) / 4, blocks_y = (std::uint64_t{height} + 3) / 4;
  if (data.size() / block_size / blocks_x < blocks_y) return decode_error(kFormat, "truncated image data");
  for (std::uint64_t by = 0; by < blocks_y; ++by) {
    for (std::uint64_t bx = 0; bx < blocks_x; ++bx) {
      const std::uint8_t* block = &data[(by * blocks_x + bx) * block_size];
      // The colour part is the last 8 bytes for each kind. Outside BC1 the four-colour mode is
      // forced, since alpha comes from the block's first half.
      std::array<Rgba, 16> texels = bc1_block(block + (block_size - 8), kind != DdsKind::Bc1);
      if (kind == DdsKind::Bc2) {
        for (unsigned i = 0; i < 16; ++i) {
          // Four bits of alpha per texel, the low nibble first. Multiplying by 17 spreads 0..15
          // evenly over 0..255.
          const unsigned nibble = (block[i / 2] >> (4 * (i % 2))) & 15;
          texels[i].a = static_cast<std::uint8_t>(nibble * 17);
        }
      } else if (kind == DdsKind::Bc3) {
        const unsigned a0 = block[0], a1 = block[1];
        std::array<unsigned, 8> alpha{a0, a1};
        // If the first endpoint is greater, six values are blended between the two: for 255 and 0
        // the third entry is (6 * 255 + 0) / 7 = 218. Otherwise four are blended, and the last two
        // entries are fixed at 0 and 255.
        if (a0 > a1) {
          for (unsigned i = 1; i < 7; ++i) alpha[i + 1] = ((7 - i) * a0 + i * a1) / 7;
        } else {
          for (unsigned i = 1; i < 5; ++i) alpha[i + 1] = ((5 - i) * a0 + i * a1) / 5;
          alpha[6] = 0;
          alpha[7] = 255;
        }
        // The 16 three-bit indices fill 48 bits and cross byte borders, so the six bytes are
        // joined into one number first.
        std::uint64_t bits = 0;
        for (int k = 0; k < 6; ++k) bits |= std::uint64_t{block[2 + k]} << (8 * k);
        for (unsigned i = 0; i < 16; ++i) texels[i].a = static_cast<std::uint8_t>(alpha[(bits >> (3 * i)) & 7]);
      }
      for (unsigned i = 0; i < 16; ++i) {
        const std::uint64_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
        // Drops the texels of an edge block that lie outside the picture, which would otherwise
        // land in the next row or past the buffer.
        if (x < width && y < height) put(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), texels[i]);
      }
    }
  }
  return still_frame(width, height, std::move(rgba));
}

// Lifts a still decoder's result into the list that decode_frames returns, passing an error
// through unchanged.
xstd::Result<std::vector<Frame>> one(xstd::Result<Frame> frame) {
  if (!frame.is_ok()) return std::move(frame).error();
  std::vector<Frame> frames;
  frames.push_back(std::move(frame).value());
  return frames;
}

}  // namespace

// [Detection]

std::string_view format_name(DetectedFormat format) noexcept {
  switch (format) {
    case DetectedFormat::Png: return "PNG";
    case DetectedFormat::Jpeg: return "JPEG";
    case DetectedFormat::Gif: return "GIF";
    case DetectedFormat::Webp: return "WebP";
    case DetectedFormat::Pnm: return "PNM";
    case DetectedFormat::Tiff: return "TIFF";
    case DetectedFormat::Tga: return "TGA";
    case DetectedFormat::Dds: return "DDS";
    case DetectedFormat::Bmp: return "BMP";
    case DetectedFormat::Ico: return "ICO";
    case DetectedFormat::Hdr: return "HDR";
    case DetectedFormat::OpenExr: return "OpenEXR";
    case DetectedFormat::Farbfeld: return "Farbfeld";
    case DetectedFormat::Qoi: return "QOI";
  }
  // Reached only by a value outside the enumeration. Having no default case lets the compiler warn
  // when a new format lacks a name.
  return "unknown";
}

// Looks at the leading bytes alone, so a match does not promise that the file decodes. TGA has no
// signature here and is never returned; a caller who wants it must name it to decode_frames.
std::optional<DetectedFormat> detect_format(std::span<const std::uint8_t> bytes) noexcept {
  using std::string_view_literals::operator""sv;
  struct Signature {
    std::string_view magic;
    DetectedFormat format;
  };
  // The sv suffix keeps the length of literals with embedded zeros; a plain C string would end at
  // the first one and shorten the TIFF and ICO signatures.
  static constexpr Signature kSignatures[] = {
      {"\x89PNG\r\n\x1a\n"sv, DetectedFormat::Png},
      {"\xff\xd8\xff"sv, DetectedFormat::Jpeg},
      {"GIF87a"sv, DetectedFormat::Gif},
      {"GIF89a"sv, DetectedFormat::Gif},
      {"MM\x00*"sv, DetectedFormat::Tiff},
      {"II*\x00"sv, DetectedFormat::Tiff},
      {"DDS "sv, DetectedFormat::Dds},
      {"BM"sv, DetectedFormat::Bmp},
      {"\x00\x00\x01\x00"sv, DetectedFormat::Ico},
      {"#?RADIANCE"sv, DetectedFormat::Hdr},
      {"#?RGBE"sv, DetectedFormat::Hdr},
      {"\x76\x2f\x31\x01"sv, DetectedFormat::OpenExr},
      {"farbfeld"sv, DetectedFormat::Farbfeld},
      {"qoif"sv, DetectedFormat::Qoi},
  };
  for (const Signature& s : kSignatures) {
    if (starts_with(bytes, s.magic)) return s.format;
  }
  // RIFF is a container shared with other file types, and bytes 4 to 7 hold a size, so the type at
  // byte 8 decides.
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") &&
      std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
    return DetectedFormat::Webp;
  }
  // "P1" to "P7": the netpbm family.
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
    return DetectedFormat::Pnm;
  }
  return std::nullopt;
}

// [Entry]

xstd::Result<std::vector<Frame>> decode_frames(std::span<const std::uint8_t> bytes,
                                               DetectedFormat format, const DecodeLimits& limits) {
  // The lambda gathers the results of the decoders in one place, so that the channel swap below
  // applies to them alike.
  xstd::Result<std::vector<Frame>> frames = [&]() -> xstd::Result<std::vector<Frame>> {
    switch (format) {
      case DetectedFormat::Png: return one(decode_png(bytes, limits));
      case DetectedFormat::Jpeg: return one(decode_jpeg(bytes, limits));
      case DetectedFormat::Gif: return decode_gif(bytes, limits);
      case DetectedFormat::Webp: return decode_webp(bytes, limits);
      case DetectedFormat::Bmp:
      case DetectedFormat::Pnm:
      case DetectedFormat::Hdr: return one(decode_with_stb(bytes, format, limits));
      case DetectedFormat::Farbfeld: return one(decode_farbfeld(bytes, limits));
      case DetectedFormat::Qoi: return one(decode_qoi(bytes, limits));
      case DetectedFormat::Tga: return one(decode_with_stb(bytes, format, limits));
      case DetectedFormat::Tiff: return one(decode_tiff(bytes, limits));
      case DetectedFormat::Dds: return one(decode_dds(bytes, limits));
      case DetectedFormat::Ico: return one(decode_ico(bytes, limits));
      case DetectedFormat::OpenExr: return one(decode_exr(bytes, limits));
    }
    return xstd::make_error(fmt::format("image format unsupported: {}", format_name(format)));
  }();
  if (!frames.is_ok()) return frames;
  // The decoders produce R, G, B, A, and the frames leave with B first. Their buffers hold four
  // bytes per pixel, so the length check in swap_r_and_b passes.
  for (Frame& frame : frames.value()) TRY(swap_r_and_b(frame.pixels));
  return frames;
}

// Works in place and is its own inverse: a second call restores the order. A length that is not a
// multiple of 4 is refused before any byte changes.
xstd::Result<void> swap_r_and_b(std::span<std::uint8_t> pixels) {
  if (pixels.size() % 4 != 0) return xstd::make_error("swap_r_and_b value must be a multiple of 4");
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return {};
}

// Swaps red and blue like swap_r_and_b, and also divides the colours by their alpha, turning
// premultiplied colour into straight colour. Running it twice would divide twice, so it does not
// undo itself.
xstd::Result<void> swap_r_and_b_pa(std::span<std::uint8_t> pixels) {
  if (pixels.size() % 4 != 0) return xstd::make_error("swap_r_and_b_pa color must be a multiple of 4");
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    std::swap(pixels[i], pixels[i + 2]);
    const std::uint8_t a = pixels[i + 3];
    // Avoids a division by zero; such a pixel is swapped but its colour is not scaled.
    if (a == 0) continue;
    const float scale = static_cast<float>(a) / 255.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = static_cast<float>(pixels[i + c]) / scale;
      // The cast cuts off the fraction: 64 at alpha 128 is 127.5 and becomes 127, where
      // unpremultiply would round to 128. The clamp holds a colour greater than its alpha at 255.
      pixels[i + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  }
  return {};
}

}  // namespace davi::image

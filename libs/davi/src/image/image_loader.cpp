/*
 * Turns an image reference or raw image bytes into a RenderImage, or into an ImageCacheError whose
 * kind tells which stage failed. load_resource picks the byte source from the resource's kind,
 * holds HTTP and file input to kMaxImageDownloadBytes, and hands the bytes to decode_image_bytes,
 * which detects the format and falls back to SVG. decode_image instead goes by the format its
 * caller declares. Failures travel as values inside ImageLoadResult, so log_asset_failure can look
 * at a result and pass it on unchanged.
 */
#include "davi/image/image_loader.h"

// [Resource] [Errors] [Decoding] [Fetching] [Logging]

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "davi/image/decode.h"
#include "http-client/http_client.h"
#include "xlog/log.h"

namespace davi::image {

namespace {

constexpr xlog::Target kAssetLog{"davi::asset::asset_logger"};

// FNV-1a, 64 bits: a stable hash of a resource's kind and text.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) noexcept {
  for (const char c : bytes) {
    // The cast matters where char is signed: byte 0xC3 would otherwise sign-extend and flip the
    // upper 56 bits of the hash too, giving platform-dependent values.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The characters of `bytes` read as UTF-8, each maximal ill-formed subpart as U+FFFD (the
// WHATWG and Unicode recommended practice): (code point, bytes it stands for in the output).
std::vector<std::pair<char32_t, std::string_view>> decode_utf8_lossy(std::span<const std::uint8_t> bytes) {
  // Static, so the views handed out for replaced bytes outlive the call. The other views point
  // into `bytes` and are valid only as long as that buffer is.
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<std::pair<char32_t, std::string_view>> out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t b = bytes[i];
    std::size_t need = 0;
    char32_t c = b;
    // Allowed range for the next continuation byte. Only the byte right after the lead is ever
    // narrowed: E0 and F0 raise `lo` to shut out overlong forms, ED lowers `hi` to shut out
    // surrogates, and F4 lowers it to stay within U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else if (b >= 0x80) {
      // 0x80 to 0xC1 and 0xF5 to 0xFF cannot start a character, so each such byte gives one
      // replacement of its own. ASCII passes all the branches with `need` still 0 and is emitted
      // below as it stands.
      out.emplace_back(U'\uFFFD', kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      // On failure `j` stays on the offending byte, which is not consumed. A sequence cut off by
      // the end of the input fails here as well.
      if (j >= bytes.size() || bytes[j] < lo || bytes[j] > hi) {
        ok = false;
        break;
      }
      c = (c << 6) | (bytes[j] & 0x3F);
      lo = 0x80, hi = 0xBF;
    }
    if (ok) {
      out.emplace_back(c, text.substr(i, j - i));
    } else {
      out.emplace_back(U'\uFFFD', kReplacement);
    }
    // Resume at the first byte not used. For E2 82 41 the pair E2 82 becomes a single U+FFFD and
    // 41 is then read afresh as 'A'.
    i = j;
  }
  return out;
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Wraps one already converted BGRA buffer as a still image. The pixels are moved all the way;
// building the vector from an initializer list would copy them.
ImageLoadResult single_frame(std::vector<std::uint8_t> bgra, std::uint32_t width,
                             std::uint32_t height, float scale_factor) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels = std::move(bgra);
  std::vector<Frame> frames;
  frames.push_back(std::move(frame));
  return std::make_shared<const RenderImage>(std::move(frames), scale_factor);
}

}  // namespace

// [Resource]

Resource Resource::from_text(std::string_view text) {
  // Text that parses as a URI is fetched, and everything else is taken as the name of an embedded
  // asset. A Path resource does not come out of here, so a caller who means a file has to say so.
  if (http_client::Uri::parse(text).is_ok()) return uri(xstd::SharedString::copy_of(text));
  return embedded(xstd::SharedString::copy_of(text));
}

std::uint64_t Resource::hash() const noexcept {
  const char kind_byte = static_cast<char>(kind);
  // The kind byte is hashed first and its result seeds the hash of the text, so equal text under
  // two kinds feeds different input.
  return fnv1a(fnv1a(0xcbf29ce484222325ull, std::string_view(&kind_byte, 1)), text.view());
}

// [Errors]

ImageCacheError ImageCacheError::from_error(Kind kind, xstd::Error error) {
  ImageCacheError e;
  e.kind = kind;
  e.error = std::make_shared<const xstd::Error>(std::move(error));
  return e;
}

// BadStatus and Asset errors carry their details in `text`, `uri` and `status` and may have no
// `error`, which is why a null pointer is read as an empty string before the switch.
std::string ImageCacheError::display() const {
  const std::string inner = error ? error->to_string() : std::string();
  switch (kind) {
    case Kind::Other: return "error: " + inner;
    case Kind::Io: return "IO error: " + inner;
    case Kind::BadStatus:
      return fmt::format("unexpected http status for {}: {}, body: {}", uri.view(), status, text);
    case Kind::Asset: return "asset error: " + text;
    case Kind::Image: return "image error: " + inner;
    case Kind::Svg: return "svg error: " + inner;
  }
  return inner;
}

// Reduces an error page to its first line for display. "Not found \r\nmore" is cut at the line
// feed, then loses the carriage return and the space, giving "Not found". Leading white space
// stays, and a body without a line feed is kept whole apart from its trailing white space.
std::string bad_status_body(std::span<const std::uint8_t> body) {
  auto chars = decode_utf8_lossy(body);
  const auto lf = std::find_if(chars.begin(), chars.end(), [](const auto& c) { return c.first == U'\n'; });
  // Cut at the line feed; a carriage return before it is white space and goes with the rest.
  chars.erase(lf, chars.end());
  while (!chars.empty() && is_white_space(chars.back().first)) chars.pop_back();
  std::string out;
  for (const auto& c : chars) out.append(c.second);
  return out;
}

// [Decoding]

ImageLoadResult decode_image_bytes(std::span<const std::uint8_t> bytes, const svg::SvgRenderer& svg) {
  using Kind = ImageCacheError::Kind;
  // Bytes of no recognised format go to the SVG renderer, so unreadable data is reported as an Svg
  // error, not an Image error.
  if (const auto format = detect_format(bytes)) {
    auto frames = decode_frames(bytes, *format);
    if (!frames.is_ok()) return ImageCacheError::from_error(Kind::Image, std::move(frames).error());
    return std::make_shared<const RenderImage>(std::move(frames).value(), 1.0f);
  }
  auto pixmap = svg.render_pixmap(bytes, svg::SvgSizeScale{1.0f});
  if (!pixmap.is_ok()) return ImageCacheError::from_error(Kind::Svg, std::move(pixmap).error());
  // Swaps in place: the same buffer is handed on below as BGRA, so this has to come before the
  // move.
  auto swapped = swap_r_and_b_pa(pixmap->rgba);
  if (!swapped.is_ok()) return ImageCacheError::from_error(Kind::Other, std::move(swapped).error());
  // Scale factor 2 although rasterised at 1: such an image lays out at half the document's size.
  return single_frame(std::move(pixmap->rgba), pixmap->width, pixmap->height, 2.0f);
}

// The declared format decides here, without looking at the bytes. Every failure comes back as
// Kind::Other, where decode_image_bytes tells Image from Svg.
ImageLoadResult decode_image(const platform::Image& image, const svg::SvgRenderer& svg) {
  using Kind = ImageCacheError::Kind;
  using platform::ImageFormat;
  if (image.format == ImageFormat::Svg) {
    // Rasterised at 2 and given scale factor 2, so the two cancel out in layout: a 16 by 16
    // document becomes 32 by 32 pixels and still lays out at 16 by 16.
    auto pixmap = svg.render_pixmap(image.bytes, svg::SvgSizeScale{2.0f});
    if (!pixmap.is_ok()) return ImageCacheError::from_error(Kind::Other, std::move(pixmap).error());
    // Made straight BGRA like every other frame: the atlas expects nothing else.
    (void)swap_r_and_b_pa(pixmap->rgba);
    return single_frame(std::move(pixmap->rgba), pixmap->width, pixmap->height, 2.0f);
  }
  DetectedFormat format = DetectedFormat::Png;
  switch (image.format) {
    case ImageFormat::Png: format = DetectedFormat::Png; break;
    case ImageFormat::Jpeg: format = DetectedFormat::Jpeg; break;
    case ImageFormat::Webp: format = DetectedFormat::Webp; break;
    case ImageFormat::Gif: format = DetectedFormat::Gif; break;
    case ImageFormat::Bmp: format = DetectedFormat::Bmp; break;
    case ImageFormat::Tiff: format = DetectedFormat::Tiff; break;
    case ImageFormat::Ico: format = DetectedFormat::Ico; break;
    // Not reached, since SVG has returned above; it keeps the switch covering each enumerator.
    case ImageFormat::Svg: break;
  }
  auto frames = decode_frames(image.bytes, format);
  if (!frames.is_ok()) return ImageCacheError::from_error(Kind::Other, std::move(frames).error());
  return std::make_shared<const RenderImage>(std::move(frames).value(), 1.0f);
}

// [Fetching]

scheduler::Async<ImageLoadResult> load_resource(Resource resource, ImageLoadServices services) {
  using Kind = ImageCacheError::Kind;
  // Each branch below either fills this or ends the coroutine with an error. Resource and services
  // are taken by value, so they stay alive across the suspensions.
  std::vector<std::uint8_t> bytes;
  switch (resource.kind) {
    case Resource::Kind::Uri: {
      // co_await stays outside any TRY: g++ 12 cannot compile it inside a statement expression.
      xstd::Result<http_client::Response> response =
          co_await services.http->get(resource.text.view(), http_client::AsyncBody(), true);
      if (!response.is_ok()) co_return ImageCacheError::from_error(Kind::Other, std::move(response).error());
      // The body is read before the status is checked because a failed status quotes the body's
      // first line in its error.
      xstd::Result<std::string> body =
          co_await http_client::ReadToString(std::move(response->body), kMaxImageDownloadBytes);
      if (!body.is_ok()) co_return ImageCacheError::from_error(Kind::Io, std::move(body).error());
      const auto* data = reinterpret_cast<const std::uint8_t*>(body->data());
      if (!http_client::is_success(response->status)) {
        ImageCacheError e;
        e.kind = Kind::BadStatus;
        e.uri = resource.text;
        e.status = response->status;
        e.text = bad_status_body({data, body->size()});
        co_return e;
      }
      // Copied out because `data` points into `body`, which ends with this case.
      bytes.assign(data, data + body->size());
      break;
    }
    case Resource::Kind::Path: {
      std::ifstream in(std::filesystem::path(std::string(resource.text.view())), std::ios::binary);
      if (!in) {
        co_return ImageCacheError::from_error(
            Kind::Io, xstd::make_error(fmt::format("cannot open {}", resource.text.view())));
      }
      // The download cap holds for files too: a path may name a device that never ends.
      std::error_code size_error;
      // If the size cannot be told, as for a device, room for one byte over the cap is made. That
      // extra byte is what shows a file to be too long: a read that fills it has gone past the
      // limit.
      const std::uintmax_t size = std::filesystem::file_size(std::string(resource.text.view()), size_error);
      bytes.resize(size_error ? kMaxImageDownloadBytes + 1
                              : static_cast<std::size_t>(std::min<std::uintmax_t>(size, kMaxImageDownloadBytes + 1)));
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      // gcount is what really arrived, so a file that shrank after file_size leaves no zero bytes
      // at the end.
      bytes.resize(static_cast<std::size_t>(in.gcount()));
      if (bytes.size() > kMaxImageDownloadBytes) {
        co_return ImageCacheError::from_error(
            Kind::Io, xstd::make_error(fmt::format("{} exceeds {} bytes", resource.text.view(),
                                                   kMaxImageDownloadBytes)));
      }
      // A short read sets eofbit and failbit but not badbit, so only a real I/O error is refused
      // here.
      if (in.bad()) {
        co_return ImageCacheError::from_error(
            Kind::Io, xstd::make_error(fmt::format("cannot read {}", resource.text.view())));
      }
      break;
    }
    case Resource::Kind::Embedded: {
      auto loaded = services.svg->assets()->load(resource.text.view());
      // A lookup that fails and one that finds nothing end in the same message; the error from the
      // lookup is not carried on.
      if (!loaded.is_ok() || !loaded.value()) {
        ImageCacheError e;
        e.kind = Kind::Asset;
        e.text = fmt::format("Embedded resource not found: {}", resource.text.view());
        co_return e;
      }
      bytes = std::move(*loaded.value()).into_owned();
      break;
    }
  }
  co_return decode_image_bytes(bytes, *services.svg);
}

// [Logging]

ImageLoadResult log_asset_failure(ImageLoadResult result) {
  if (const auto* error = std::get_if<ImageCacheError>(&result)) {
    kAssetLog.error("Failed to load asset: {}", error->display());
  }
  return result;
}

}  // namespace davi::image

#pragma once
// Loading image sources into RenderImages: a Resource (URL, file, embedded asset) fetched and
// decoded by format (SVG when no raster format is recognised), or an in-memory Image decoded by
// its declared format. Loads run as background futures and end in an image or an
// ImageCacheError; nothing is retried.
//
// Remote images come through the application's HttpClient (redirects followed) with at most
// kMaxImageDownloadBytes of body; decoded images are capped at kMaxDecodedPixels (decode.h).
// Corrupt or oversized input is an error value, never a crash.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "davi/image/render_image.h"
#include "davi/platform/clipboard.h"
#include "davi/svg/svg_renderer.h"
#include "http-client/http_client.h"
#include "scheduler/async.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace davi::image {

// 32 MiB: far above any picture in a comment, small enough that a hostile server cannot make us
// buffer gigabytes.
inline constexpr std::size_t kMaxImageDownloadBytes = std::size_t{32} << 20;

// Where an image comes from. Variants in this order: a URI, a file-system path, a path in the
// application's asset source.
struct Resource {
  enum class Kind : std::uint8_t { Uri = 0, Path = 1, Embedded = 2 };
  Kind kind = Kind::Uri;
  xstd::SharedString text;  // the URI, the path or the asset path

  static Resource uri(xstd::SharedString text) { return {Kind::Uri, std::move(text)}; }
  static Resource path(const std::filesystem::path& path) {
    return {Kind::Path, xstd::SharedString::copy_of(path.string())};
  }
  static Resource embedded(xstd::SharedString text) { return {Kind::Embedded, std::move(text)}; }
  // A URI when the HTTP library's URI parser accepts the text, otherwise an embedded asset.
  static Resource from_text(std::string_view text);

  // Equal resources hash equally; resources of different kinds differ.
  std::uint64_t hash() const noexcept;
  friend bool operator==(const Resource&, const Resource&) = default;
};

// The error of a load; cheap to copy.
struct ImageCacheError {
  enum class Kind : std::uint8_t { Other, Io, BadStatus, Asset, Image, Svg };
  Kind kind = Kind::Other;
  std::shared_ptr<const xstd::Error> error;  // Other, Io, Image, Svg
  xstd::SharedString uri;                    // BadStatus
  std::uint16_t status = 0;                  // BadStatus
  std::string text;                          // BadStatus body, Asset message

  static ImageCacheError from_error(Kind kind, xstd::Error error);
  // "error: …", "IO error: …", "unexpected http status for URI: STATUS, body: BODY",
  // "asset error: …", "image error: …", "svg error: …".
  std::string display() const;
};

using ImageLoadResult = std::variant<SharedRenderImage, ImageCacheError>;

// The body text of a refused answer: decoded as UTF-8 with U+FFFD for bad sequences, cut at the
// first line feed (a carriage return before it removed), trailing white space removed.
std::string bad_status_body(std::span<const std::uint8_t> body);

// Decodes fetched bytes: the detected raster format, else SVG rasterised at scale 1 (one frame
// of straight BGRA, scale factor 2).
ImageLoadResult decode_image_bytes(std::span<const std::uint8_t> bytes, const svg::SvgRenderer& svg);
// Decodes an in-memory image by its declared format; every failure is an Other error.
ImageLoadResult decode_image(const platform::Image& image, const svg::SvgRenderer& svg);

struct ImageLoadServices {
  std::shared_ptr<const http_client::HttpClient> http;
  std::shared_ptr<const svg::SvgRenderer> svg;  // its asset source serves embedded resources
};

// Fetches and decodes `resource`. Lazy: nothing happens before the first poll.
scheduler::Async<ImageLoadResult> load_resource(Resource resource, ImageLoadServices services);

// The asset logger: logs "Failed to load asset: " and the display text of an error at ERROR
// (target "davi::asset::asset_logger") and hands the result on.
ImageLoadResult log_asset_failure(ImageLoadResult result);

}  // namespace davi::image

#pragma once
// SvgRenderer: rasterises SVG documents into premultiplied RGBA pixmaps (images) and alpha
// masks (icons tinted with one colour). This header is the only way in: the SVG library
// (LunaSVG with plutovg) stays behind it, so it can be replaced.
//
// Fonts for text inside documents, set up once per process by the first renderer made: the
// library's system font database, the per-user font folders under USERPROFILE (and the Windows
// folder under SYSTEMROOT), the two bundled fonts read through the asset source ("IBM Plex
// Sans", "Lilex"; a missing one is a warning), then the generic families: sans-serif, serif,
// cursive and fantasy take IBM Plex Sans and monospace Lilex where the system has no face for
// them, and a text whose families all miss falls back to the sans-serif face.
//
// Emoji: a character with emoji presentation that its text's face has no glyph for is drawn with
// the first of the renderer's emoji families whose character map has it (by default "Segoe UI
// Emoji", then "Segoe UI Symbol"); text runs are split by face for it.
//
// Shared between threads: documents are parsed per call; nothing changes after construction.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "davi/asset/asset_source.h"
#include "davi/geometry.h"
#include "xstd/result.h"

namespace davi::svg {

// The size of a rasterisation: a device size (only its width sets the scale; the height follows
// the document's aspect ratio) or a scale factor.
struct SvgSizeDevice {
  geometry::Size<geometry::DevicePixels> size;
};
struct SvgSizeScale {
  float scale = 1.0f;
};
using SvgSize = std::variant<SvgSizeDevice, SvgSizeScale>;

struct Pixmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // premultiplied R, G, B, A; rows top to bottom
};

struct AlphaMask {
  geometry::Size<geometry::DevicePixels> size;
  std::vector<std::uint8_t> alpha;  // one byte per pixel
};

// Larger pixmaps are refused: 16384 is the atlas's own largest texture side, and 64 Mi pixels
// the cap of every decoded image.
inline constexpr std::uint32_t kMaxPixmapSide = 16384;
inline constexpr std::uint64_t kMaxPixmapPixels = std::uint64_t{64} << 20;

// "Segoe UI Emoji", "Segoe UI Symbol", then Linux's outline and colour emoji fonts ("Symbola",
// "Noto Color Emoji").
std::vector<std::string> default_emoji_families();
// The first of `families` in the SVG font database with a glyph for `ch`, when `ch` has emoji
// presentation ("\p{Emoji_Presentation}"); none otherwise.
std::optional<std::string> emoji_fallback_family(char32_t ch, std::span<const std::string> families);

class SvgRenderer {
 public:
  explicit SvgRenderer(std::shared_ptr<const asset::AssetSource> assets,
                       std::vector<std::string> emoji_families = default_emoji_families());

  // Errors: "svg parse error" for bytes that are not a document; "svg invalid size" for a
  // pixmap with a zero side (or one over kMaxPixmapSide or kMaxPixmapPixels); "svg geometry out of range" for a
  // document drawing millions of pixels away from its canvas.
  xstd::Result<Pixmap> render_pixmap(std::span<const std::uint8_t> bytes, SvgSize size) const;
  // render_pixmap at `size`, keeping only alpha.
  xstd::Result<AlphaMask> render_alpha_mask(geometry::Size<geometry::DevicePixels> size,
                                            std::span<const std::uint8_t> bytes) const;

  const std::shared_ptr<const asset::AssetSource>& assets() const { return assets_; }

 private:
  std::shared_ptr<const asset::AssetSource> assets_;
  std::vector<std::string> emoji_families_;
};

}  // namespace davi::svg

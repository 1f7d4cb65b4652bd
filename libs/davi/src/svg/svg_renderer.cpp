#include "davi/svg/svg_renderer.h"

#include <lunasvg.h>
// The library's font cache (its own source folder), for what its public header cannot set.
#include <graphics.h>
#include <plutovg.h>
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "xlog/log.h"
#include "xstd/fatal.h"
#include "xstd/string_utf.h"

namespace davi::svg {

namespace {

constexpr xlog::Target kLog{"davi::svg::svg_renderer"};

// Device pixels a document's geometry may reach from the origin: a thousand times the largest
// pixmap, and far inside the rasteriser's 26.6 fixed-point range.
constexpr float kMaxGeometryExtent = 1.6e7f;

struct BundledFont {
  const char* path;
  const char* family;
};
constexpr BundledFont kBundledFonts[] = {
    {"fonts/ibm-plex-sans/IBMPlexSans-Regular.ttf", "IBM Plex Sans"},
    {"fonts/lilex/Lilex-Regular.ttf", "Lilex"},
};

// The library's font database is one per process, so the bundled fonts are added once, by the
// first renderer. Each font's bytes are kept by a heap copy the library frees with the face.
void add_bundled_fonts(const asset::AssetSource& assets) {
  for (const BundledFont& font : kBundledFonts) {
    auto loaded = assets.load(font.path);
    if (!loaded.is_ok()) {
      kLog.warn("Failed to load bundled font {}: {}", font.path, loaded.error().to_string());
      continue;
    }
    if (!loaded.value().has_value()) {
      kLog.warn("Bundled font not found: {}", font.path);
      continue;
    }
    auto* copy = new std::vector<std::uint8_t>(std::move(*loaded.value()).into_owned());
    lunasvg_add_font_face_from_data(
        font.family, false, false, copy->data(), copy->size(),
        [](void* closure) { delete static_cast<std::vector<std::uint8_t>*>(closure); }, copy);
  }
}

// The plutovg cache behind the library's font cache: its one member, reached through the
// object's address as a standard-layout class allows.
plutovg_font_face_cache_t* plutovg_cache() {
  using Cache = lunasvg::FontFaceCache;
  static_assert(std::is_standard_layout_v<Cache> && sizeof(Cache) == sizeof(plutovg_font_face_cache_t*));
  return *reinterpret_cast<plutovg_font_face_cache_t* const*>(lunasvg::fontFaceCache());
}

bool has_face(const std::string& family) {
  return !lunasvg::fontFaceCache()->getFontFace(family, false, false).isNull();
}

// Font folders beyond the library's own (it reads C:\Windows\Fonts, /usr/share/fonts and
// /usr/local/share/fonts): the Windows folder where SYSTEMROOT puts it elsewhere, and the
// per-user folders under USERPROFILE. A folder that does not exist adds nothing.
void add_font_folders() {
  std::vector<std::filesystem::path> folders;
  if (const char* root = std::getenv("SYSTEMROOT")) {
    const std::filesystem::path fonts = std::filesystem::path(root) / "Fonts";
    if (fonts != std::filesystem::path("C:\\Windows\\Fonts")) folders.push_back(fonts);
  }
  if (const char* profile = std::getenv("USERPROFILE")) {
    const std::filesystem::path home(profile);
    folders.push_back(home / "AppData" / "Local" / "Microsoft" / "Windows" / "Fonts");
    folders.push_back(home / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Fonts");
  }
  for (const std::filesystem::path& folder : folders) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) continue;
    (void)plutovg_font_face_cache_load_dir(plutovg_cache(), folder.string().c_str());
  }
}

// Generic families always resolve: one with no face on this system takes a bundled font; so
// does the library's last resort (a text whose families all miss), when it has no face either.
void add_generic_families() {
  struct Generic {
    const char* generic;
    const char* family;
  };
  static constexpr Generic kGenerics[] = {
      {"sans-serif", "IBM Plex Sans"}, {"serif", "IBM Plex Sans"},   {"monospace", "Lilex"},
      {"cursive", "IBM Plex Sans"},    {"fantasy", "IBM Plex Sans"},
  };
  lunasvg::FontFaceCache* cache = lunasvg::fontFaceCache();
  for (const Generic& g : kGenerics) {
    if (has_face(g.generic)) continue;
    const lunasvg::FontFace face = cache->getFontFace(g.family, false, false);
    if (!face.isNull()) cache->addFontFace(g.generic, false, false, face);
  }
  if (!has_face("")) {
    const lunasvg::FontFace face = cache->getFontFace("sans-serif", false, false);
    if (!face.isNull()) cache->addFontFace("", false, false, face);
  }
}

bool has_emoji_presentation(char32_t ch) {
  struct Compiled {
    pcre2_code* code;
    Compiled() {
      int error = 0;
      PCRE2_SIZE offset = 0;
      static constexpr char kPattern[] = "\\p{Emoji_Presentation}";
      code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &error,
                           &offset, nullptr);
      if (code == nullptr) xstd::fatal("the emoji presentation expression does not compile");
    }
  };
  static const Compiled compiled;
  std::string text;
  xstd::append_utf8(text, ch);
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(compiled.code, nullptr);
  const int found = pcre2_match(compiled.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                PCRE2_NO_UTF_CHECK, match, nullptr);
  pcre2_match_data_free(match);
  return found >= 0;
}

// The emoji families of the renderer drawing on this thread (documents are parsed, laid out and
// drawn inside one render_pixmap call).
thread_local const std::vector<std::string>* tls_emoji_families = nullptr;

lunasvg::FontFace fallback_face(std::uint32_t codepoint) {
  const std::vector<std::string>* families = tls_emoji_families;
  if (families == nullptr || codepoint > 0x10FFFF) return {};
  const std::optional<std::string> family = emoji_fallback_family(static_cast<char32_t>(codepoint), *families);
  if (!family) return {};
  return lunasvg::fontFaceCache()->getFontFace(*family, false, false);
}

}  // namespace

std::vector<std::string> default_emoji_families() {
  // Linux's "Noto Color Emoji" holds bitmaps the SVG library cannot load; there Symbola's outline
  // emoji stand where "Segoe UI Symbol" stands on Windows.
  return {"Segoe UI Emoji", "Segoe UI Symbol", "Symbola", "Noto Color Emoji"};
}

std::optional<std::string> emoji_fallback_family(char32_t ch, std::span<const std::string> families) {
  if (!has_emoji_presentation(ch)) return std::nullopt;
  for (const std::string& family : families) {
    const lunasvg::FontFace face = lunasvg::fontFaceCache()->getFontFace(family, false, false);
    if (!face.isNull() && plutovg_font_face_has_glyph(face.get(), ch)) return family;
  }
  return std::nullopt;
}

SvgRenderer::SvgRenderer(std::shared_ptr<const asset::AssetSource> assets, std::vector<std::string> emoji_families)
    : assets_(std::move(assets)), emoji_families_(std::move(emoji_families)) {
  static std::once_flag fonts_added;
  std::call_once(fonts_added, [&] {
    add_font_folders();
    add_bundled_fonts(*assets_);
    add_generic_families();
    lunasvg::setFontFallback(&fallback_face);
  });
}

xstd::Result<Pixmap> SvgRenderer::render_pixmap(std::span<const std::uint8_t> bytes,
                                                SvgSize size) const {
  struct EmojiFamilies {
    const std::vector<std::string>* previous = tls_emoji_families;
    explicit EmojiFamilies(const std::vector<std::string>& families) { tls_emoji_families = &families; }
    ~EmojiFamilies() { tls_emoji_families = previous; }
  } const emoji_families(emoji_families_);
  auto document = lunasvg::Document::loadFromData(reinterpret_cast<const char*>(bytes.data()),
                                                  bytes.size());
  if (!document) return xstd::make_error("svg parse error");
  const float doc_width = document->width();
  const float doc_height = document->height();
  const float scale = std::visit(
      [&](const auto& s) -> float {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, SvgSizeScale>) {
          return s.scale;
        } else {
          return static_cast<float>(s.size.width.value) / doc_width;
        }
      },
      size);
  // Truncated toward zero and limited, as a saturating float-to-integer cast does (NaN is 0).
  const auto side = [](float v) -> std::uint64_t {
    if (!(v > 0)) return 0;
    return v >= 4294967295.0f ? 4294967295u : static_cast<std::uint64_t>(v);
  };
  const std::uint64_t width = side(doc_width * scale);
  const std::uint64_t height = side(doc_height * scale);
  if (width == 0 || height == 0 || width > kMaxPixmapSide || height > kMaxPixmapSide ||
      width * height > kMaxPixmapPixels) {
    return xstd::make_error("svg invalid size");
  }
  // Geometry far outside any canvas is refused before the rasteriser sees it: its fixed-point
  // arithmetic overflows on such coordinates.
  const lunasvg::Box box = document->boundingBox();
  for (const float v : {box.x, box.y, box.x + box.w, box.y + box.h}) {
    if (!(std::fabs(v * scale) <= kMaxGeometryExtent)) return xstd::make_error("svg geometry out of range");
  }
  Pixmap pixmap;
  pixmap.width = static_cast<std::uint32_t>(width);
  pixmap.height = static_cast<std::uint32_t>(height);
  pixmap.rgba.assign(width * height * 4, 0);
  const int w = static_cast<int>(width);
  lunasvg::Bitmap bitmap(pixmap.rgba.data(), w, static_cast<int>(height), w * 4);
  document->render(bitmap, lunasvg::Matrix(scale, 0, 0, scale, 0, 0));
  // The library writes premultiplied ARGB32 words: B, G, R, A in memory on this byte order.
  for (std::size_t i = 0; i < pixmap.rgba.size(); i += 4) std::swap(pixmap.rgba[i], pixmap.rgba[i + 2]);
  return pixmap;
}

xstd::Result<AlphaMask> SvgRenderer::render_alpha_mask(geometry::Size<geometry::DevicePixels> size,
                                                       std::span<const std::uint8_t> bytes) const {
  auto pixmap = render_pixmap(bytes, SvgSizeDevice{size});
  if (!pixmap.is_ok()) return std::move(pixmap).error().context("cannot render svg");
  AlphaMask mask;
  mask.size = {geometry::DevicePixels{static_cast<std::int32_t>(pixmap->width)},
               geometry::DevicePixels{static_cast<std::int32_t>(pixmap->height)}};
  mask.alpha.resize(std::size_t{pixmap->width} * pixmap->height);
  for (std::size_t i = 0; i < mask.alpha.size(); ++i) mask.alpha[i] = pixmap->rgba[i * 4 + 3];
  return mask;
}

}  // namespace davi::svg

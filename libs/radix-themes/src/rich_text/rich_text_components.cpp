/*
 * Provides the look of rich text blocks and inline spans, and turns image URLs into image sources.
 * Most functions are independent and return a refinement holding only the fields they care about,
 * with colours and some sizes taken from the Theme. Table styles work by position, so the caller
 * passes row and column indices along with the row count or the column alignments. Images take a
 * longer path: the URL is checked and decoded, the file is read and its format detected, and a
 * failure at any of these steps ends in a placeholder picture.
 */
#include "radix-themes/rich_text/rich_text_components.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "davi/components/img.h"
#include "davi/image/decode.h"
#include "davi/image/image_loader.h"
#include "davi/platform/clipboard.h"
#include "xlog/log.h"

namespace radix_themes::rich_text {
namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::Pixels;
using davi::geometry::rems;

inline constexpr xlog::Target kImageLog{"xfile::image::read_image_source"};

AbsoluteLength one_px() { return AbsoluteLength(Pixels(1)); }
davi::color::Hsla rule_color(const Theme& t) { return t.radix.gray_palette().solid.step(3); }

}  // namespace

StyleRefinement root_style() {
  StyleRefinement s;
  s.display = davi::style::Display::Flex;
  s.flex_direction = davi::style::FlexDirection::Column;
  s.gap = {DefiniteLength(rems(1)), DefiniteLength(rems(1))};
  return s;
}

Div html_div(const StyleRefinement& tag_style) {
  Div d = davi::components::div();
  d.style().refine(tag_style);
  return d;
}

typography::TextProps quote_props() { return {}; }
typography::HeadingProps heading(std::uint8_t level) { return typography::heading_props(level); }

// Lines do not wrap, and whatever runs past the box is clipped on both axes.
StyleRefinement code_block_style() {
  StyleRefinement s;
  s.text.white_space = davi::style::WhiteSpace::Nowrap;
  s.overflow = {davi::style::Overflow::Hidden, davi::style::Overflow::Hidden};
  s.margin.bottom = Length(AbsoluteLength(rems(1)));
  return s;
}

TextStyleRefinement inline_code_style(const Theme& t) {
  return typography::radix_code_style({typography::CodeVariant::Soft, theme::ColorIntent::Muted, theme::RadixColor::None},
                                      t);
}
TextStyleRefinement link_style(const Theme& t) {
  return typography::link::link({theme::RadixColor::None, theme::ColorIntent::Primary}, t);
}
TextStyleRefinement emphasis_style() {
  TextStyleRefinement s;
  s.font_style = davi::text_system::FontStyle::Italic;
  return s;
}
TextStyleRefinement strong_style() {
  TextStyleRefinement s;
  s.font_weight = davi::text_system::FontWeight{davi::text_system::FontWeight::kBold};
  return s;
}
TextStyleRefinement strikethrough_style() {
  TextStyleRefinement s;
  // The second field is left empty, so the line is given no colour of its own.
  s.strikethrough = davi::style::StrikethroughStyle{Pixels(1), std::nullopt};
  return s;
}

StyleRefinement inline_math_style() { return {}; }
StyleRefinement display_math_style() {
  StyleRefinement s;
  s.display = davi::style::Display::Flex;
  s.justify_content = davi::style::AlignContent::Center;
  s.padding.top = s.padding.bottom = DefiniteLength(rems(1));
  return s;
}

StyleRefinement table_style(const Theme& t) {
  StyleRefinement s;
  s.text.font_size = AbsoluteLength(rems(0.875f));
  s.border_widths = {one_px(), one_px(), one_px(), one_px()};
  s.border_color = rule_color(t);
  const AbsoluteLength r(rems(0.25f));
  s.corner_radii = {r, r, r, r};
  return s;
}

StyleRefinement table_head_style(const Theme& t) {
  StyleRefinement s;
  // Index 3 is the 600 weight, which the typography weight table skips; it is therefore read from
  // the Theme directly.
  s.text.font_weight = davi::text_system::FontWeight{t.font_weights[3]};
  s.background = davi::style::Background(t.radix.gray_palette().solid.step(2));
  s.border_widths.bottom = one_px();
  s.border_color = rule_color(t);
  return s;
}

StyleRefinement table_row_style(std::size_t row_index, std::size_t row_count, const Theme& t) {
  StyleRefinement s;
  // Lines go between rows only: of three rows, 0 and 1 get one, and the last is closed by the
  // table's own border. Adding to the index, rather than subtracting from the count, avoids
  // unsigned wrap-around when the count is 0.
  if (row_index + 1 < row_count) {
    s.border_widths.bottom = one_px();
    s.border_color = rule_color(t);
  }
  return s;
}

StyleRefinement table_cell_style(std::size_t column_index, std::span<const ::rich_text::Alignment> alignments,
                                 const Theme& t) {
  StyleRefinement s;
  const DefiniteLength pad(Pixels(t.space[1]));
  s.padding = {pad, pad, pad, pad};
  // The number of alignments stands for the number of columns. With three, columns 0 and 1 get a
  // separator on their right and column 2 does not. A cell beyond the list gets padding only.
  if (column_index + 1 < alignments.size()) {
    s.border_widths.right = one_px();
    s.border_color = rule_color(t);
  }
  if (column_index < alignments.size()) {
    switch (alignments[column_index]) {
      case ::rich_text::Alignment::Left: s.text.text_align = davi::style::TextAlign::Left; break;
      case ::rich_text::Alignment::Center: s.text.text_align = davi::style::TextAlign::Center; break;
      case ::rich_text::Alignment::Right: s.text.text_align = davi::style::TextAlign::Right; break;
      // Left unset, so the alignment already in force applies.
      case ::rich_text::Alignment::None: break;
    }
  }
  return s;
}

StyleRefinement plain_container_style() { return {}; }
StyleRefinement text_container_style() {
  StyleRefinement s;
  // Lets a long word or URL break inside itself instead of running out of the container.
  s.text.overflow_wrap = davi::style::OverflowWrap::WrapBreakWord;
  return s;
}

// Never fails: when the source cannot be read, the error is dropped here and the placeholder is
// shown in the same frame.
Div image_block(std::string_view url, const Theme& t) {
  xstd::Result<davi::asset::ImageSource> read = read_image_source(url);
  davi::components::img::Img image =
      davi::components::img::img(read ? std::move(*read) : davi::asset::placeholder_png_image());
  // The picture fills the outer box, which alone decides the width.
  image.style().size = {Length(davi::geometry::relative(1.0f)), Length(davi::geometry::relative(1.0f))};
  const AbsoluteLength r(Pixels(t.block_radius(t.radius_size, t.custom_radius)));
  image.style().corner_radii = {r, r, r, r};

  Div outer = davi::components::div();
  StyleRefinement& s = outer.style();
  // A 500 px parent gives 300 px. A 1000 px parent would give 600 and is held to 400; a 300 px one
  // would give 180 and is raised to 200.
  s.size.width = Length(davi::geometry::relative(0.6f));
  s.min_size.width = Length(AbsoluteLength(Pixels(200)));
  s.max_size.width = Length(AbsoluteLength(Pixels(400)));
  outer.push_child(davi::element::into_any_element(std::move(image)));
  return outer;
}

namespace {

// Returns -1 for anything but a hex digit, which the decoder below treats as a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a "file://" URL: the host must be empty or "localhost"; percent escapes are
// decoded, query and fragment dropped. Nothing when it names another machine or is malformed.
std::optional<std::filesystem::path> file_url_path(std::string_view url) {
  std::string_view rest = url.substr(7);
  // Cuts at whichever mark comes first. A missing mark gives npos, the largest value, so with
  // neither present the whole text is kept.
  rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string host(rest.substr(0, slash));
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string path;
  // Decoding comes after the splitting, so an escaped "?", "#" or "/" counts as part of the path
  // and not as a separator.
  const std::string_view encoded = rest.substr(slash);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      path += encoded[i];
      continue;
    }
    // Both digits must exist. In "/%41" the sign is at 1 and the size is 4, so 3 >= 4 is false and
    // the byte is 4 * 16 + 1 = 65, "A". In "/%4" the test is 3 >= 3 and the URL is rejected.
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int hi = hex_value(encoded[i + 1]);
    const int lo = hex_value(encoded[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char byte = static_cast<char>(hi * 16 + lo);
    // A zero byte would end the name early wherever the path is handed on as a C string.
    if (byte == '\0') return std::nullopt;
    path += byte;
    // Skips the two digits; the loop's own increment steps past the percent sign.
    i += 2;
  }
#ifdef _WIN32
  // "/C:/dir" names the drive path "C:/dir".
  if (path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) && path[2] == ':')
    path.erase(0, 1);
#endif
  return std::filesystem::path(path);
}

std::optional<davi::platform::ImageFormat> platform_format(davi::image::DetectedFormat f) {
  using davi::image::DetectedFormat;
  using davi::platform::ImageFormat;
  switch (f) {
    case DetectedFormat::Png: return ImageFormat::Png;
    case DetectedFormat::Jpeg: return ImageFormat::Jpeg;
    case DetectedFormat::Gif: return ImageFormat::Gif;
    case DetectedFormat::Webp: return ImageFormat::Webp;
    case DetectedFormat::Bmp: return ImageFormat::Bmp;
    case DetectedFormat::Tiff: return ImageFormat::Tiff;
    case DetectedFormat::Ico: return ImageFormat::Ico;
    // Formats without a counterpart give nothing, which the reader reports as unsupported.
    default: return std::nullopt;
  }
}

// FNV-1a: the same bytes give the same identifier in every run.
std::uint64_t bytes_id(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The multiplication wraps modulo 2^64, as is defined for unsigned types. Each byte is mixed in
  // before multiplying, so the order of bytes matters.
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

}  // namespace

xstd::Result<davi::asset::ImageSource> read_image_source(std::string_view url) {
  kImageLog.debug("url={}", url);
  // Any other text becomes a resource as it stands and is not opened here, so success does not
  // mean that the image exists.
  if (url.substr(0, 7) != "file://") {
    return davi::asset::ImageSource{davi::image::Resource::from_text(url)};
  }
  const std::optional<std::filesystem::path> path = file_url_path(url);
  if (!path) return xstd::make_error(fmt::format("failed to convert url to file path: {}", url));
  kImageLog.debug("file_path={}", path->string());

  std::ifstream in(*path, std::ios::binary);
  if (!in) return xstd::make_error(fmt::format("cannot read {}", path->string()));
  // The extra parentheses keep this from being parsed as a function declaration. The whole file is
  // held in memory.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return xstd::make_error(fmt::format("cannot read {}", path->string()));

  // The bytes decide the format; the file's extension plays no part.
  const std::optional<davi::image::DetectedFormat> detected = davi::image::detect_format(bytes);
  if (!detected) return xstd::make_error(fmt::format("unknown image format: {}", path->string()));
  const std::optional<davi::platform::ImageFormat> format = platform_format(*detected);
  if (!format) {
    return xstd::make_error(fmt::format("unsupported image format: {}", davi::image::format_name(*detected)));
  }
  kImageLog.debug("image_format={}", davi::image::format_name(*detected));

  auto image = std::make_shared<davi::platform::Image>();
  image->format = *format;
  // The identifier must be computed before the next line moves the bytes away.
  image->id = bytes_id(bytes);
  image->bytes = std::move(bytes);
  // Handed out as pointer to const, so holders sharing the image cannot change bytes that its
  // identifier was computed from.
  return davi::asset::ImageSource{std::shared_ptr<const davi::platform::Image>(std::move(image))};
}

}  // namespace radix_themes::rich_text

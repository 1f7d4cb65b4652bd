/*
 * Turns a LaTeX formula into a laid-out page and measures it. compute_paged_document looks in the
 * manager's cache first; on a miss it parses the LaTeX into a list, lays that list out with the
 * manager's fonts and remembers the result, parse errors included. build_source writes the same
 * formula as Typst text for the debug log, while the layout reads the parsed list. measure takes a
 * finished document and gives its box in points.
 */
#include "xtypst/xtypst.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "xlog/log.h"
#include "xtypst/math_layout.h"
#include "xtypst/math_list.h"

namespace xtypst::xtypst {
namespace {
inline constexpr xlog::Target kLog{"xtypst::xtypst::compute_paged_document"};

std::uint8_t channel(float c) {
  const double v = std::round(static_cast<double>(c) * 255.0);  // halves away from zero
  // Written as a negation so that NaN, which fails every comparison, also gives 0 and never
  // reaches the cast. An input of 0.5 becomes 127.5 and rounds to 128; 1.2 becomes 306 and is
  // capped at 255.
  if (!(v > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(v, 255.0));
}

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// Grows the box to take in the frame's items, in raw units, recursing into groups with their
// translation added to the origin. A text item's y is its baseline, so its box runs from one font
// size above up to that line.
void widen(const Frame& frame, double ox, double oy, double& min_x, double& min_y, double& max_x, double& max_y) {
  for (const auto& [p, item] : frame.items) {
    const double x = ox + p.x, y = oy + p.y;
    if (const auto* g = std::get_if<GroupItem>(&item)) {
      if (g->frame) widen(*g->frame, x + g->transform.tx, y + g->transform.ty, min_x, min_y, max_x, max_y);
    } else if (const auto* t = std::get_if<TextItem>(&item)) {
      double advance = 0;
      for (const Glyph& glyph : t->glyphs) advance += finite_or_zero(glyph.x_advance);
      min_x = std::min(min_x, x);
      min_y = std::min(min_y, y - t->size);
      // Advances are fractions of the font size, so two glyphs of 0.5 at size 16 reach 16 to the
      // right of x.
      max_x = std::max(max_x, x + advance * t->size);
      max_y = std::max(max_y, y);
    } else if (const auto* s = std::get_if<Shape>(&item)) {
      min_x = std::min(min_x, x);
      min_y = std::min(min_y, y);
      if (const auto* r = std::get_if<Shape::Rect>(&s->geometry)) {
        max_x = std::max(max_x, x + r->width);
        max_y = std::max(max_y, y + r->height);
      } else if (const auto* l = std::get_if<Shape::Line>(&s->geometry)) {
        max_x = std::max(max_x, x + l->to.x);
        max_y = std::max(max_y, y + l->to.y);
      }
    }
  }
}

}  // namespace

Rgba8 color_bytes(const color::Rgba& c) { return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)}; }

// The quotes are part of the result, since build_source pastes it straight into rgb(...). Opaque
// red gives "#ff0000ff".
std::string color_text(const color::Rgba& rgba) {
  const Rgba8 b = color_bytes(rgba);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"#";
  for (std::uint8_t v : {b.r, b.g, b.b, b.a}) {
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  out += '"';
  return out;
}

std::string font_size_text(float size) {
  char buf[64];
  // With no precision given, to_chars writes the shortest digits that read back as the same float:
  // 16 gives 16, 12.5 gives 12.5.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, size, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::string build_source(std::string_view converted, float font_size, std::string_view quoted_color) {
  std::string s = "#set page(width: auto, height: auto, margin: 0pt)\n";
  s += typst_prelude();
  s += "\n#set text(size: ";
  s += font_size_text(font_size);
  s += "pt, fill: rgb(";
  s += quoted_color;
  s += "))\n$";
  s += converted;
  s += '$';
  return s;
}

xstd::Result<std::shared_ptr<const PagedDocument>> compute_paged_document(
    const typst_manager::TypstManager& manager, std::string_view latex, float font_size, const color::Rgba& color) {
  const std::string quoted = color_text(color);
  // Size and colour text hold no spaces and the formula comes last, so its own spaces cannot make
  // two different requests share a key.
  std::string key = font_size_text(font_size);
  key += ' ';
  key += quoted;
  key += ' ';
  key += latex;
  const bool debug = xlog::level_enabled(xlog::Level::debug);
  // With debug logging on, a hit is passed over here so that the source is still built and logged;
  // the second lookup below then returns it.
  if (auto hit = manager.cached(key); hit && !debug) {
    if (auto* doc = std::get_if<0>(&*hit)) return *doc;
    return xstd::make_error(std::get<1>(*hit));
  }
  auto list = parse_latex(latex);
  if (!list) {
    manager.remember(key, list.error().to_string());
    return list.error();
  }
  const std::string source = build_source(to_typst(*list), font_size, quoted);
  kLog.debug("typst_text={}", source);
  if (auto hit = manager.cached(key)) {
    if (auto* doc = std::get_if<0>(&*hit)) return *doc;
    return xstd::make_error(std::get<1>(*hit));
  }
  LayoutOptions options;
  options.math_font = manager.math_font();
  if (!options.math_font) {
    std::string message = "no math font: the font book holds no face with a MATH table";
    // Not remembered, unlike a parse error, so the next call for this key asks the manager for a
    // font again.
    return xstd::make_error(std::move(message));
  }
  options.text_font = manager.text_font();
  options.size = font_size;
  options.color = color_bytes(color);
  // The negated comparison catches NaN as well as zero and negative sizes. The remembered document
  // has no pages, and measure gives a default box for it.
  if (!(font_size > 0) || !std::isfinite(font_size)) {
    auto doc = std::make_shared<PagedDocument>();
    manager.remember(key, doc);
    return std::shared_ptr<const PagedDocument>(doc);
  }
  auto doc = std::make_shared<PagedDocument>();
  doc->pages.push_back(layout_math(*list, options));
  manager.remember(key, doc);
  return std::shared_ptr<const PagedDocument>(std::move(doc));
}

TightBox measure(const PagedDocument& document) {
  if (document.pages.empty()) return {};
  const Frame& page = document.pages.front();
  // Starting from the page's own rectangle means the box can grow but not shrink. On a page 10
  // points wide, ink starting at -2 gives x = -2 and width 12.
  double min_x = 0, min_y = 0, max_x = page.width, max_y = page.height;
  widen(page, 0, 0, min_x, min_y, max_x, max_y);
  return {min_x / kRawPerPoint, min_y / kRawPerPoint, (max_x - min_x) / kRawPerPoint, (max_y - min_y) / kRawPerPoint};
}

}  // namespace xtypst::xtypst

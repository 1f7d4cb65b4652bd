// The CPU scene renderer.
//
// [Rasterisation]  pixel ranges of a (transformed) rectangle, clip distances, blending
// [Quads] [Shadows] [Underlines] [Sprites] [Glass] [Surfaces] [Paths]
// [Drawing]        the batch loop, in one band or several at once
//
// Coverage follows Direct3D: a pixel is drawn when its centre lies inside the primitive's
// rectangle (top-left rule) and no clip distance at the centre is negative. Pixel programs see
// the untransformed local position of the centre.

#include "davi-linux/render/cpu_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "render/band_pool.h"
#include "render/pixel_simd.h"

namespace davi_linux::render {

namespace {

using davi::geometry::Bounds;
using davi::geometry::Corners;
using davi::scene::ContentMask;
using Rect = Bounds<ScaledPixels>;

float saturate(float v) noexcept { return std::clamp(v, 0.0f, 1.0f); }

// [Rasterisation]

// A float pixel edge as a pixel index, saturated so that absurd or NaN input yields empty ranges
// instead of overflow.
std::int32_t index_of(float v) noexcept {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -1.0e8f, 1.0e8f));
}

struct Affine {
  float m0 = 1, m1 = 0, m2 = 0, m3 = 1, tx = 0, ty = 0;
  bool identity = true;

  Vec2 apply(Vec2 p) const noexcept { return {m0 * p.x + m1 * p.y + tx, m2 * p.x + m3 * p.y + ty}; }
};

// Quads, shadows and sprites: q = t + (m0 x + m1 y, m2 x + m3 y). Glass reads the matrix
// transposed, as its program does.
Affine affine_of(const davi::scene::TransformationMatrix& m, bool transposed) noexcept {
  Affine a;
  a.m0 = m.rotation_scale[0][0];
  a.m1 = transposed ? m.rotation_scale[1][0] : m.rotation_scale[0][1];
  a.m2 = transposed ? m.rotation_scale[0][1] : m.rotation_scale[1][0];
  a.m3 = m.rotation_scale[1][1];
  a.tx = m.translation[0];
  a.ty = m.translation[1];
  a.identity = a.m0 == 1 && a.m1 == 0 && a.m2 == 0 && a.m3 == 1 && a.tx == 0 && a.ty == 0;
  return a;
}

// The content mask's rectangle as clip distances: kept where every distance is >= 0.
struct Clip {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Clip clip_of(const Rect& bounds) noexcept {
  return {bounds.origin.x.value, bounds.origin.y.value,
          bounds.origin.x.value + bounds.size.width.value,
          bounds.origin.y.value + bounds.size.height.value};
}

struct PixelRange {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
};

PixelRange intersect(PixelRange a, const PixelRange& b) noexcept {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Pixels whose centre c satisfies lo <= c < hi.
PixelRange centres_in(const Clip& r) noexcept {
  return {index_of(std::ceil(r.x0 - 0.5f)), index_of(std::ceil(r.y0 - 0.5f)),
          index_of(std::ceil(r.x1 - 0.5f)), index_of(std::ceil(r.y1 - 0.5f))};
}
// Pixels whose centre c satisfies lo <= c <= hi (clip distances keep zero).
PixelRange centres_within(const Clip& r) noexcept {
  if (std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1)) return {};
  return {index_of(std::ceil(r.x0 - 0.5f)), index_of(std::ceil(r.y0 - 0.5f)),
          index_of(std::floor(r.x1 - 0.5f)) + 1, index_of(std::floor(r.y1 - 0.5f)) + 1};
}

// The target and the band of rows one drawing thread owns; every primitive is clipped to it.
struct Canvas {
  RenderTarget& target;
  PixelRange band;

  std::uint8_t* row(std::int32_t y) noexcept { return target.row(y); }
  std::int32_t width() const noexcept { return target.width(); }
  std::int32_t height() const noexcept { return target.height(); }
  const std::vector<std::uint8_t>& pixels() const noexcept { return target.pixels(); }
};

PixelRange target_range(const Canvas& canvas) noexcept { return canvas.band; }

// Calls shade(p, pixel) for every pixel of the canvas covered by `local` under `xf`, with p the
// local position of the pixel centre, within `clip` when given.
template <typename Shade>
void rasterize(Canvas& target, const Rect& local, const Affine& xf, const Clip* clip,
               Shade&& shade) {
  const Clip r = clip_of(local);
  if (!(r.x1 > r.x0) || !(r.y1 > r.y0)) return;
  PixelRange range = target_range(target);
  if (clip != nullptr) range = intersect(range, centres_within(*clip));
  if (xf.identity) {
    range = intersect(range, centres_in(r));
    for (std::int32_t y = range.y0; y < range.y1; ++y) {
      std::uint8_t* row = target.row(y);
      const float cy = static_cast<float>(y) + 0.5f;
      for (std::int32_t x = range.x0; x < range.x1; ++x) {
        shade(Vec2{static_cast<float>(x) + 0.5f, cy}, row + static_cast<std::size_t>(x) * 4);
      }
    }
    return;
  }
  const float det = xf.m0 * xf.m3 - xf.m1 * xf.m2;
  if (!(det != 0.0f) || !std::isfinite(det)) return;
  const std::array<Vec2, 4> corners = {xf.apply({r.x0, r.y0}), xf.apply({r.x1, r.y0}),
                                       xf.apply({r.x0, r.y1}), xf.apply({r.x1, r.y1})};
  Clip box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Vec2& c : corners) {
    box.x0 = std::min(box.x0, c.x), box.y0 = std::min(box.y0, c.y);
    box.x1 = std::max(box.x1, c.x), box.y1 = std::max(box.y1, c.y);
  }
  range = intersect(range, {index_of(std::floor(box.x0)), index_of(std::floor(box.y0)),
                            index_of(std::ceil(box.x1)), index_of(std::ceil(box.y1))});
  for (std::int32_t y = range.y0; y < range.y1; ++y) {
    std::uint8_t* row = target.row(y);
    const float qy = static_cast<float>(y) + 0.5f - xf.ty;
    for (std::int32_t x = range.x0; x < range.x1; ++x) {
      const float qx = static_cast<float>(x) + 0.5f - xf.tx;
      const Vec2 p{(xf.m3 * qx - xf.m1 * qy) / det, (xf.m0 * qy - xf.m2 * qx) / det};
      // Written to reject NaN too: an overflowing matrix can give ∞ - ∞.
      if (!(p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1)) continue;
      shade(p, row + static_cast<std::size_t>(x) * 4);
    }
  }
}

// A texel coordinate clamped to 0..size-1, NaN to 0: sampled positions come from records.
std::size_t texel_index(float v, std::int32_t size) noexcept {
  const auto last = static_cast<std::size_t>(size - 1);
  // The float form of `last` may round up: clamp again as an integer.
  return v > 0.0f ? std::min(static_cast<std::size_t>(std::min(v, static_cast<float>(last))), last)
                  : 0;
}

inline Pixel load(const std::uint8_t* px) noexcept {
  return {unorm_to_float(px[0]), unorm_to_float(px[1]), unorm_to_float(px[2]),
          unorm_to_float(px[3])};
}
inline void store(std::uint8_t* px, const Pixel& p) noexcept {
  px[0] = float_to_unorm(p.r);
  px[1] = float_to_unorm(p.g);
  px[2] = float_to_unorm(p.b);
  px[3] = float_to_unorm(p.a);
}

// The output merger clamps a UNORM target's source to 0..1 before blending.
inline Rgba clamp01(const Rgba& c) noexcept {
  return {saturate(c.r), saturate(c.g), saturate(c.b), saturate(c.a)};
}

// The default blend state, straight source.
inline void blend_straight(std::uint8_t* px, Rgba src) noexcept {
  src = clamp01(src);
  if (src.a <= 0.0f) return;  // colour and alpha unchanged
  if (src.a >= 1.0f) {        // the destination's weight is zero and alpha saturates
    px[0] = float_to_unorm(src.r);
    px[1] = float_to_unorm(src.g);
    px[2] = float_to_unorm(src.b);
    px[3] = 255;
    return;
  }
  simd::blend1(px, simd::blend_of(src.r, src.g, src.b, src.a));
}

// Whether no pixel of the canvas's band has its centre within `r`: every primitive is cut to its
// content mask's bounds, and an untransformed one to its own bounds.
bool misses_band(const Canvas& canvas, const Rect& r) noexcept {
  const PixelRange within = centres_within(clip_of(r));
  return std::max(within.y0, canvas.band.y0) >= std::min(within.y1, canvas.band.y1) ||
         std::max(within.x0, canvas.band.x0) >= std::min(within.x1, canvas.band.x1);
}

// The first x in [lo, hi) where a predicate that is false then true along the row holds; hi if
// it never does. The search gallops out from `guess`, as the answer is usually a pixel or two
// from where geometry puts it.
template <typename Pred>
std::int32_t first_where(std::int32_t lo, std::int32_t hi, std::int32_t guess, Pred pred) {
  if (lo >= hi) return hi;
  guess = std::clamp(guess, lo, hi - 1);
  if (pred(guess)) {  // the answer is at or before guess
    std::int32_t step = 1;
    hi = guess;
    while (hi - step >= lo && pred(hi - step)) hi -= step, step *= 2;
    lo = std::max(lo, hi - step + 1);
  } else {
    std::int32_t step = 1;
    lo = guess + 1;
    while (lo + step - 1 < hi && !pred(lo + step - 1)) lo += step, step *= 2;
    hi = std::min(hi, lo + step - 1);
  }
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (pred(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

bool has_positive_radius(const Corners<ScaledPixels>& c) noexcept {
  return c.top_left.value > 0 || c.top_right.value > 0 || c.bottom_right.value > 0 ||
         c.bottom_left.value > 0;
}

constexpr float kMaskDiscard = 0.001f;

constexpr float kInvisible = simd::kInvisibleAlpha;

// [Quads]

struct QuadBorder {
  bool present = false;
  Rect inner;
  Corners<ScaledPixels> inner_radii;
};

QuadBorder quad_border(const davi::scene::Quad& quad) noexcept {
  const auto& w = quad.border_widths;
  QuadBorder border;
  border.present = w.top.value > 0 || w.right.value > 0 || w.bottom.value > 0 || w.left.value > 0;
  if (!border.present) return border;
  const float top = std::max(w.top.value, 0.0f);
  const float right = std::max(w.right.value, 0.0f);
  const float bottom = std::max(w.bottom.value, 0.0f);
  const float left = std::max(w.left.value, 0.0f);
  border.inner = Rect::from_xywh(
      quad.bounds.origin.x + ScaledPixels(left), quad.bounds.origin.y + ScaledPixels(top),
      quad.bounds.size.width - ScaledPixels(left + right),
      quad.bounds.size.height - ScaledPixels(top + bottom));
  const auto shrink = [](ScaledPixels r, float a, float b) {
    return ScaledPixels(std::max(r.value - std::max(a, b), 0.0f));
  };
  const auto& r = quad.corner_radii;
  border.inner_radii = {shrink(r.top_left, top, left), shrink(r.top_right, top, right),
                        shrink(r.bottom_right, bottom, right), shrink(r.bottom_left, bottom, left)};
  return border;
}

// Dashes along each side, 2 widths long with gaps of 2 widths, starting after the corner
// square; corners stay solid so that dashes never meet at odd angles.
float dash_coverage(const davi::scene::Quad& quad, Vec2 p) noexcept {
  const auto& b = quad.bounds;
  const auto& w = quad.border_widths;
  const auto& r = quad.corner_radii;
  const float left = b.origin.x.value;
  const float top = b.origin.y.value;
  const float right = left + b.size.width.value;
  const float bottom = top + b.size.height.value;
  const float ext_left = std::max({w.left.value, r.top_left.value, r.bottom_left.value});
  const float ext_right = std::max({w.right.value, r.top_right.value, r.bottom_right.value});
  const float ext_top = std::max({w.top.value, r.top_left.value, r.top_right.value});
  const float ext_bottom = std::max({w.bottom.value, r.bottom_left.value, r.bottom_right.value});
  const bool in_x_band = p.x >= left + ext_left && p.x <= right - ext_right;
  const bool in_y_band = p.y >= top + ext_top && p.y <= bottom - ext_bottom;
  float along = 0;
  float width = 0;
  if (in_x_band && !in_y_band) {
    along = p.x - (left + ext_left);
    width = p.y < top + ext_top ? w.top.value : w.bottom.value;
  } else if (in_y_band && !in_x_band) {
    along = p.y - (top + ext_top);
    width = p.x < left + ext_left ? w.left.value : w.right.value;
  } else {
    return 1.0f;  // a corner, or the interior (never border there)
  }
  if (!(width > 0)) return 1.0f;
  const float dash = 2.0f * width;
  const float phase = along - std::floor(along / (2.0f * dash)) * (2.0f * dash);
  return saturate(std::min(phase, dash - phase) + 0.5f);
}

// A quad's colour from its coverages: the border over the fill, faded by the outer edge.
Rgba mix_quad(const Rgba& border_color, const Rgba& fill, float border_amount, float outer,
              float mask) noexcept {
  const float ba = border_color.a * border_amount;
  const float fa = fill.a * (1.0f - ba);
  const float alpha = ba + fa;
  Rgba out{};
  if (alpha > 0) {
    out.r = (border_color.r * ba + fill.r * fa) / alpha;
    out.g = (border_color.g * ba + fill.g * fa) / alpha;
    out.b = (border_color.b * ba + fill.b * fa) / alpha;
  }
  out.a = alpha * outer * mask;
  return out;
}

Rgba shade_quad(const davi::scene::Quad& quad, const QuadBorder& border, const Rgba& border_color,
                const std::optional<Rgba>& solid, Vec2 p) noexcept {
  const float mask = content_mask_coverage(p, quad.content_mask);
  if (mask < kMaskDiscard) return {};
  const float outer = saturate(0.5f - corner_distance(p, quad.bounds, quad.corner_radii,
                                                      quad.corner_superellipse));
  if (outer <= 0.0f) return {};
  const Rgba fill = solid ? *solid : clamp01(evaluate_fill(quad.fill, p, quad.bounds));
  float border_amount = 0;
  if (border.present) {
    if (border.inner.size.width.value <= 0 || border.inner.size.height.value <= 0) {
      border_amount = 1;
    } else {
      border_amount = saturate(0.5f + corner_distance(p, border.inner, border.inner_radii,
                                                      quad.corner_superellipse));
    }
    if (border_amount > 0 && quad.border_style == 1) border_amount *= dash_coverage(quad, p);
  }
  return mix_quad(border_color, fill, border_amount, outer, mask);
}

bool is_solid(const davi::scene::Fill& fill) noexcept {
  return fill.fill_type == 0 || fill.fill_type > 4;
}

// The pixels [s, e) of [x0, x1) on which `pred` holds, for a predicate of a rounded rectangle's
// corner_distance that can only turn false moving away from the centre cx along the row, as
// "distance <= t" does. corner_distance computed in float is monotone on each side of the
// centre (each of its operations is, and the corner radius is fixed per side), so such a set is
// an interval even after rounding, and a search per side finds it.
struct Interval {
  std::int32_t s = 0, e = 0;
};
// The first pixel of [x0, x1) at or right of the centre cx.
std::int32_t centre_column(std::int32_t x0, std::int32_t x1, float cx) {
  return first_where(x0, x1, index_of(std::ceil(cx - 0.5f)),
                     [&](std::int32_t x) { return !(static_cast<float>(x) + 0.5f - cx < 0); });
}
template <typename Pred>
Interval around_column(std::int32_t x0, std::int32_t x1, std::int32_t m, Pred pred) {
  return {first_where(x0, m, x0, pred),
          first_where(m, x1, x1 - 1, [&](std::int32_t x) { return !pred(x); })};
}
template <typename Pred>
Interval around_centre(std::int32_t x0, std::int32_t x1, float cx, Pred pred) {
  return around_column(x0, x1, centre_column(x0, x1, cx), pred);
}

// Whether the row at py lies between the corners of a rounded rectangle in a way that makes a
// predicate "t(d)" of rounded_corner_distance, true for small d, the same function of the column
// on every such row of the same half. There uy = qy + r <= 0, so d is fl(ux - r) wherever
// ux >= 0 (no term of it depends on the row), and fl(max(ux, uy) - r) elsewhere: the row shows
// only where ux < uy, and if t(fl(uy - r)) holds (checked here, per side) t holds there on every
// such row, as d only grows with max(ux, uy). Answers the half (0 top, 1 bottom) or -1.
template <typename T>
int straight_half(float py, const Rect& bounds, const Corners<ScaledPixels>& radii, T t) {
  const float ey = bounds.size.height.value / 2.0f;
  const float dy = py - (bounds.origin.y.value + ey);
  const float qy = std::fabs(dy) - ey;
  const bool top = dy < 0;
  for (const float r : {top ? radii.top_left.value : radii.bottom_left.value,
                        top ? radii.top_right.value : radii.bottom_right.value}) {
    const float uy = qy + r;
    if (!(uy <= 0.0f) || !t(uy - r)) return -1;
  }
  return top ? 0 : 1;
}

float centre_x(const Rect& r) noexcept { return r.origin.x.value + r.size.width.value / 2.0f; }

// A value small enough that no distance sum overflows or loses the pixel grid.
bool is_sane(float v) noexcept { return std::fabs(v) < 1.0e6f; }
bool is_sane(const Rect& r) noexcept {
  return is_sane(r.origin.x.value) && is_sane(r.origin.y.value) && is_sane(r.size.width.value) &&
         is_sane(r.size.height.value);
}
bool is_sane(const Corners<ScaledPixels>& c) noexcept {
  return is_sane(c.top_left.value) && is_sane(c.top_right.value) &&
         is_sane(c.bottom_right.value) && is_sane(c.bottom_left.value);
}

// An untransformed quad with a solid fill, plain corners, a solid border and a rectangular
// clip, row by row. The shade of a pixel depends on its position only through the outer
// coverage saturate(0.5 - d_outer) and the border amount saturate(0.5 + d_inner). Where the
// outer coverage is exactly 1 and the border amount exactly 0 or 1 the shade is one value, so
// those runs are shaded once; the rest (edges, corners, the border's antialiased inside edge)
// pixel by pixel.
void draw_quad_rows(Canvas& target, const davi::scene::Quad& quad, const QuadBorder& border,
                    const Rgba& border_color, const Rgba& solid, const Clip& clip) {
  const Clip r = clip_of(quad.bounds);
  if (!(r.x1 > r.x0) || !(r.y1 > r.y0)) return;
  const PixelRange range =
      intersect(intersect(target_range(target), centres_within(clip)), centres_in(r));
  const bool inner_varies = border.present && border.inner.size.width.value > 0 &&
                            border.inner.size.height.value > 0;
  const float outer_cx = centre_x(quad.bounds);
  const float inner_cx = centre_x(border.inner);
  // Pixels as shade_quad shades them, through its coverages: the colour depends on those alone,
  // and down the straight edges and along the runs they repeat row after row. One remembered
  // colour per use: left of the centre, right of it, runs.
  struct Shaded {
    float outer = -1, border_amount = -1;
    Rgba color;  // clamped, as blend_straight takes it
    simd::Blend blend;
  } shaded[3];
  const auto color_at = [&](Vec2 p, Shaded& last) -> const Shaded* {
    const float outer =
        saturate(0.5f - rounded_corner_distance(p, quad.bounds, quad.corner_radii));
    if (outer <= 0.0f) return nullptr;
    const float border_amount =
        !border.present ? 0.0f
        : !inner_varies ? 1.0f
                        : saturate(0.5f + rounded_corner_distance(p, border.inner,
                                                                  border.inner_radii));
    if (outer != last.outer || border_amount != last.border_amount) {
      const Rgba c = clamp01(mix_quad(border_color, solid, border_amount, outer, 1.0f));
      last = {outer, border_amount, c, simd::blend_of(c.r, c.g, c.b, c.a)};
    }
    return last.color.a <= 0.0f ? nullptr : &last;
  };
  const std::int32_t outer_m = centre_column(range.x0, range.x1, outer_cx);
  const std::int32_t inner_m = inner_varies ? centre_column(range.x0, range.x1, inner_cx) : 0;
  const auto covered_at = [](float d) { return 0.5f - d >= 1.0f; };
  const auto partial_at = [](float d) { return 0.5f + d < 1.0f; };
  const auto none_at = [](float d) { return 0.5f + d <= 0.0f; };
  // The runs of a row, kept for the straight rows of each pair of halves (outer, inner).
  struct Runs {
    std::int32_t a, b, ps, ns, ne, pe;
  };
  std::optional<Runs> straight_runs[4];
  for (std::int32_t y = range.y0; y < range.y1; ++y) {
    const float cy = static_cast<float>(y) + 0.5f;
    std::uint8_t* row = target.row(y);
    const auto at = [cy](std::int32_t x) { return Vec2{static_cast<float>(x) + 0.5f, cy}; };
    int slot = straight_half(cy, quad.bounds, quad.corner_radii, covered_at);
    if (slot >= 0 && inner_varies) {
      const int inner = straight_half(cy, border.inner, border.inner_radii,
                                      [&](float d) { return partial_at(d) && none_at(d); });
      slot = inner < 0 ? -1 : slot * 2 + inner;
    }
    const auto shade_pixels = [&](std::int32_t from, std::int32_t to) {
      for (std::int32_t x = from; x < to; ++x) {
        const Vec2 p = at(x);
        if (const Shaded* c = color_at(p, shaded[p.x < outer_cx ? 0 : 1])) {
          simd::blend1(row + static_cast<std::size_t>(x) * 4, c->blend);
        }
      }
    };
    // Where ux <= min(uy, 0), with u = q + r, rounded_corner_distance no longer depends on the
    // column: mx = 0, so sqrt(mx² + my²) depends on the row alone, and min(max(ux, uy), 0) is
    // min(uy, 0). The pixels of a side there have one shade: as wide rows (the top and bottom
    // ones, whose outer coverage is below 1) are shaded one by one otherwise, those are runs.
    std::optional<Interval> flat;
    const auto flat_interval = [&]() -> Interval {
      if (flat) return *flat;
      const auto level = [&](const Rect& bounds, const Corners<ScaledPixels>& radii,
                             std::int32_t m) {
        return around_column(range.x0, range.x1, m, [&](std::int32_t x) {
          const CornerOffsets o = corner_offsets(at(x), bounds, radii);
          return o.qx + o.r <= std::min(o.qy + o.r, 0.0f);
        });
      };
      Interval i = level(quad.bounds, quad.corner_radii, outer_m);
      if (inner_varies) {
        const Interval inner = level(border.inner, border.inner_radii, inner_m);
        i = {std::max(i.s, inner.s), std::min(i.e, inner.e)};
      }
      flat = i;
      return i;
    };
    const auto shade_each = [&](std::int32_t from, std::int32_t to) {
      if (to - from < 8) {
        shade_pixels(from, to);
        return;
      }
      const Interval f = flat_interval();
      const std::int32_t fs = std::clamp(f.s, from, to);
      const std::int32_t fe = std::clamp(f.e, fs, to);
      shade_pixels(from, fs);
      // Each side of each centre has its own radius.
      std::int32_t cuts[4] = {fs, std::clamp(outer_m, fs, fe), std::clamp(inner_varies ? inner_m : fs, fs, fe), fe};
      std::sort(cuts + 1, cuts + 3);
      for (int k = 0; k < 3; ++k) {
        if (cuts[k] >= cuts[k + 1]) continue;
        if (const Shaded* c = color_at(at(cuts[k]), shaded[2])) {
          simd::blend_span(row + static_cast<std::size_t>(cuts[k]) * 4, cuts[k + 1] - cuts[k], c->blend);
        }
      }
      shade_pixels(fe, to);
    };
    const auto shade_run = [&](std::int32_t from, std::int32_t to) {
      if (from >= to) return;
      if (const Shaded* c = color_at(at(from), shaded[2])) {
        std::uint8_t* px = row + static_cast<std::size_t>(from) * 4;
        if (c->color.a >= 1.0f) {
          const std::uint8_t opaque[4] = {float_to_unorm(c->color.r), float_to_unorm(c->color.g),
                                          float_to_unorm(c->color.b), 255};
          simd::fill_span(px, to - from, opaque);
        } else {
          simd::blend_span(px, to - from, c->blend);
        }
      }
    };
    Runs runs{};
    if (slot >= 0 && straight_runs[slot]) {
      runs = *straight_runs[slot];
    } else {
      const Interval covered = around_column(range.x0, range.x1, outer_m, [&](std::int32_t x) {
        return covered_at(rounded_corner_distance(at(x), quad.bounds, quad.corner_radii));
      });
      runs.a = covered.s;
      runs.b = std::max(covered.s, covered.e);
      if (inner_varies) {
        const auto inner_distance = [&](std::int32_t x) {
          return rounded_corner_distance(at(x), border.inner, border.inner_radii);
        };
        // Full border outside `partial`, no border inside `none`.
        const Interval partial = around_column(range.x0, range.x1, inner_m, [&](std::int32_t x) {
          return partial_at(inner_distance(x));
        });
        const Interval none = around_column(range.x0, range.x1, inner_m, [&](std::int32_t x) {
          return none_at(inner_distance(x));
        });
        runs.ps = std::clamp(partial.s, runs.a, runs.b);
        runs.pe = std::clamp(std::max(partial.e, partial.s), runs.ps, runs.b);
        runs.ns = std::clamp(none.s, runs.ps, runs.pe);
        runs.ne = std::clamp(std::max(none.e, none.s), runs.ns, runs.pe);
      }
      if (slot >= 0) straight_runs[slot] = runs;
    }
    const auto [a, b, ps, ns, ne, pe] = runs;
    shade_each(range.x0, a);
    shade_each(b, range.x1);
    if (!inner_varies) {
      shade_run(a, b);
      continue;
    }
    shade_run(a, ps);
    shade_each(ps, ns);
    shade_run(ns, ne);
    shade_each(ne, pe);
    shade_run(pe, b);
  }
}

void draw_quad(Canvas& target, const davi::scene::Quad& quad, bool fast) {
  if (misses_band(target, quad.content_mask.bounds)) return;
  const Affine xf = affine_of(quad.transformation, false);
  if (xf.identity && misses_band(target, quad.bounds)) return;
  const QuadBorder border = quad_border(quad);
  const Rgba border_color = clamp01(hsla_to_rgba(quad.border_color));
  const Clip clip = clip_of(quad.content_mask.bounds);
  // A solid fill is the same at every pixel: converted once.
  std::optional<Rgba> solid;
  if (is_solid(quad.fill)) solid = clamp01(hsla_to_rgba(quad.fill.color));
  if (fast && xf.identity && solid && !has_positive_radius(quad.content_mask.corner_radii) &&
      !(quad.corner_superellipse > 0) && !(border.present && quad.border_style == 1) &&
      is_sane(quad.bounds) && is_sane(quad.corner_radii) && is_sane(border.inner) &&
      is_sane(border.inner_radii)) {
    draw_quad_rows(target, quad, border, border_color, *solid, clip);
    return;
  }
  rasterize(target, quad.bounds, xf, &clip, [&](Vec2 p, std::uint8_t* px) {
    blend_straight(px, shade_quad(quad, border, border_color, solid, p));
  });
}

// [Shadows]

// erf_approx per lane.
simd::F4 erf4(simd::F4 x) noexcept {
  const simd::F4 ax = simd::abs(x);
  const simd::F4 d = 1.0f + 0.278393f * ax + 0.230389f * ax * ax + 0.000972f * ax * ax * ax +
                     0.078108f * ax * ax * ax * ax;
  const simd::F4 d2 = d * d;
  const simd::F4 e = 1.0f - 1.0f / (d2 * d2);
  return x < simd::splat(0.0f) ? -e : e;
}

// corner_distance without superellipse for four pixels of the row at py.
simd::F4 smooth_step4(simd::F4 x) noexcept { return x * x * (3.0f - 2.0f * x); }

simd::F4 corner_distance4(simd::F4 px, float py, const Rect& bounds,
                          const Corners<ScaledPixels>& radii) noexcept {
  const float ex = bounds.size.width.value / 2.0f;
  const float ey = bounds.size.height.value / 2.0f;
  const simd::F4 dx = px - (bounds.origin.x.value + ex);
  const float dy = py - (bounds.origin.y.value + ey);
  const float r_left = dy < 0 ? radii.top_left.value : radii.bottom_left.value;
  const float r_right = dy < 0 ? radii.top_right.value : radii.bottom_right.value;
  const simd::F4 r = dx < simd::splat(0.0f) ? simd::splat(r_left) : simd::splat(r_right);
  const simd::F4 qx = simd::abs(dx) - ex;
  const float qy = std::fabs(dy) - ey;
  const simd::F4 ux = qx + r;
  const simd::F4 uy = qy + r;
  const simd::F4 mx = simd::max(ux, simd::splat(0.0f));
  const simd::F4 my = simd::max(uy, simd::splat(0.0f));
  return simd::sqrt(mx * mx + my * my) + simd::min(simd::max(ux, uy), simd::splat(0.0f)) - r;
}

// The blurred rectangle integrated over four rows spread across [-3σ, +3σ] around the pixel.
// Everything but the erf terms depends on the pixel's row alone, so a row's values are kept
// while the pixels of one row are shaded.
class ShadowIntegral {
 public:
  ShadowIntegral(const davi::scene::Shadow& shadow, float deviation, float scale, float row_factor)
      : shadow_(shadow), deviation_(deviation), scale_(scale), row_factor_(row_factor) {
    const auto& b = shadow.bounds;
    hx_ = b.size.width.value / 2.0f;
    hy_ = b.size.height.value / 2.0f;
    cx_ = b.origin.x.value + hx_;
    cy_ = b.origin.y.value + hy_;
  }

  float at(Vec2 p) noexcept {
    const float y = p.y - cy_;
    if (!row_valid_ || y != row_y_) prepare_row(y);
    if (empty_) return 0.0f;
    const float x = p.x - cx_;
    const RowHalf& half = x < 0 ? left_ : right_;
    float sum = 0;
    for (int i = 0; i < 4; ++i) {
      const float curved = half.curved[i];
      const float blur =
          0.5f * (erf_approx((x + curved) * scale_) - erf_approx((x - curved) * scale_));
      sum += blur * weight_[i] * step_ * row_factor_;
    }
    return sum;
  }

  // Away from the corners a sample row's half extent is the same on every row (one value per
  // corner radius), so its blur term depends on the column alone: kept per column of
  // [x0, x1) for each such extent, computed as at() would. Rows then need no erf there.
  // Also finds the columns at either end where even the widest half extent's term is at most
  // `faint`: [x0, faint_end()) and [faint_start(), x1).
  void keep_columns(std::int32_t x0, std::int32_t x1, float faint) {
    const auto& r = shadow_.corner_radii;
    columns_x0_ = x0;
    for (const float radius : {r.top_left.value, r.top_right.value, r.bottom_right.value,
                               r.bottom_left.value}) {
      const float extent = straight_extent(radius);
      if (std::any_of(columns_.begin(), columns_.end(),
                      [&](const Columns& c) { return c.extent == extent; })) {
        continue;
      }
      Columns& c = columns_.emplace_back();
      c.extent = extent;
      // Three more for the last group of four pixels.
      c.blur.resize(static_cast<std::size_t>(x1 - x0) + 3);
      for (std::size_t j = 0; j < c.blur.size(); ++j) {
        const float x = static_cast<float>(x0 + static_cast<std::int32_t>(j)) + 0.5f - cx_;
        c.blur[j] = 0.5f * (erf_approx((x + extent) * scale_) - erf_approx((x - extent) * scale_));
      }
    }
    // A sample row's term grows with its half extent, and no half extent passes its corner's
    // straight one: the widest straight extent bounds every row's terms.
    const Columns& widest = *std::max_element(
        columns_.begin(), columns_.end(),
        [](const Columns& a, const Columns& b) { return a.extent < b.extent; });
    faint_end_ = x0;
    while (faint_end_ < x1 && widest.blur[static_cast<std::size_t>(faint_end_ - x0)] <= faint) {
      ++faint_end_;
    }
    faint_start_ = x1;
    while (faint_start_ > faint_end_ &&
           widest.blur[static_cast<std::size_t>(faint_start_ - 1 - x0)] <= faint) {
      --faint_start_;
    }
  }
  std::int32_t faint_end() const noexcept { return faint_end_; }
  std::int32_t faint_start() const noexcept { return faint_start_; }

  // An upper bound of at() over the pixels of the row at py whose blur terms are all at most
  // `term` (every term is at most 1).
  float row_bound(float py, float term) noexcept {
    const float y = py - cy_;
    if (!row_valid_ || y != row_y_) prepare_row(y);
    if (empty_) return 0.0f;
    float sum = 0;
    for (int i = 0; i < 4; ++i) sum += term * weight_[i] * step_ * row_factor_;
    return sum;
  }

  // at() for the four pixels from column `column` of one row.
  simd::F4 at4(std::int32_t column, float py) noexcept {
    const float y = py - cy_;
    if (!row_valid_ || y != row_y_) prepare_row(y);
    if (empty_) return simd::splat(0.0f);
    const simd::F4 x = (static_cast<float>(column) + simd::F4{0.5f, 1.5f, 2.5f, 3.5f}) - cx_;
    const auto left = x < simd::splat(0.0f);
    const bool all_left = left[3] != 0;
    const bool all_right = left[0] == 0;
    const auto offset = static_cast<std::size_t>(column - columns_x0_);
    simd::F4 sum = simd::splat(0.0f);
    for (int i = 0; i < 4; ++i) {
      const float* kept_left = left_.kept[i];
      const float* kept_right = right_.kept[i];
      simd::F4 blur;
      if (kept_left != nullptr && (all_left || (kept_right != nullptr && !all_right))) {
        blur = load(kept_left + offset);
        if (!all_left) blur = left ? blur : load(kept_right + offset);
      } else if (kept_right != nullptr && all_right) {
        blur = load(kept_right + offset);
      } else {
        const simd::F4 curved =
            left ? simd::splat(left_.curved[i]) : simd::splat(right_.curved[i]);
        blur = 0.5f * (erf4((x + curved) * scale_) - erf4((x - curved) * scale_));
      }
      sum += blur * weight_[i] * step_ * row_factor_;
    }
    return sum;
  }

 private:
  struct RowHalf {
    float curved[4];
    const float* kept[4];  // the kept columns of curved[i], if any
  };
  struct Columns {
    float extent = 0;
    std::vector<float> blur;
  };

  static simd::F4 load(const float* p) noexcept {
    simd::F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  const float* kept(float extent) const noexcept {
    for (const Columns& c : columns_) {
      if (c.extent == extent) return c.blur.data();
    }
    return nullptr;
  }

  void prepare_row(float y) noexcept {
    row_valid_ = true;
    row_y_ = y;
    const float sigma = shadow_.blur_radius;
    const float low = std::max(y - 3.0f * sigma, -hy_);
    const float high = std::min(y + 3.0f * sigma, hy_);
    empty_ = !(high > low);
    if (empty_) return;
    step_ = (high - low) / 4.0f;
    const float normaliser = std::sqrt(2.0f * 3.14159265358979f) * deviation_;
    const auto& r = shadow_.corner_radii;
    for (int i = 0; i < 4; ++i) {
      const float row_y = low + (static_cast<float>(i) + 0.5f) * step_;
      const float dy = y - row_y;
      weight_[i] = std::exp(-(dy * dy) / (2.0f * deviation_ * deviation_)) / normaliser;
      left_.curved[i] = curved_extent(row_y, row_y < 0 ? r.top_left.value : r.bottom_left.value);
      right_.curved[i] = curved_extent(row_y, row_y < 0 ? r.top_right.value : r.bottom_right.value);
      left_.kept[i] = kept(left_.curved[i]);
      right_.kept[i] = kept(right_.curved[i]);
    }
  }

  // curved_extent away from the corners, where its delta is zero.
  float straight_extent(float radius) const noexcept {
    radius = std::max(radius, 0.0f);
    return hx_ - radius + std::sqrt(std::max(0.0f, radius * radius - 0.0f * 0.0f));
  }

  // Half the shape's horizontal extent at height y, shortened inside a corner of `radius`.
  float curved_extent(float y, float radius) const noexcept {
    radius = std::max(radius, 0.0f);
    const float delta = std::min(hy_ - radius - std::fabs(y), 0.0f);
    return hx_ - radius + std::sqrt(std::max(0.0f, radius * radius - delta * delta));
  }

  const davi::scene::Shadow& shadow_;
  float deviation_, scale_, row_factor_;
  float hx_ = 0, hy_ = 0, cx_ = 0, cy_ = 0;
  bool row_valid_ = false;
  bool empty_ = true;
  float row_y_ = 0;
  float step_ = 0;
  float weight_[4] = {};
  RowHalf left_{}, right_{};
  std::int32_t columns_x0_ = 0;
  std::int32_t faint_end_ = 0, faint_start_ = 0;
  std::vector<Columns> columns_;
};

Rgba shade_shadow(const davi::scene::Shadow& shadow, const Rgba& color, ShadowIntegral* integral,
                  Vec2 p) noexcept {
  const float mask = content_mask_coverage(p, shadow.content_mask);
  if (mask < kMaskDiscard) return {};
  const float se = shadow.corner_superellipse;
  const float d_e = corner_distance(p, shadow.element_bounds, shadow.element_corner_radii, se);
  const bool inset = shadow.inset != 0;
  // The element's own area (outer) or what lies outside it (inset) is never shadowed.
  if (inset ? d_e >= 1.0f : d_e <= -1.0f) return {};
  float alpha = 0;
  if (integral == nullptr) {
    const float d_s = corner_distance(p, shadow.bounds, shadow.corner_radii, se);
    alpha = inset ? std::min(smooth_step_unit(saturate((1.0f - d_e) / 2.0f)),
                             smooth_step_unit(saturate((1.0f + d_s) / 2.0f)))
                  : std::min(smooth_step_unit(saturate((1.0f + d_e) / 2.0f)),
                             smooth_step_unit(saturate((1.0f - d_s) / 2.0f)));
  } else if (inset) {
    alpha = std::min(smooth_step_unit(saturate((1.0f - d_e) / 2.0f)), 1.0f - integral->at(p));
  } else {
    alpha = std::min(integral->at(p), smooth_step_unit(saturate((1.0f + d_e) / 2.0f)));
  }
  return {color.r, color.g, color.b, color.a * saturate(alpha) * mask};
}

// shade_shadow with a blur, an untransformed shape, plain corners and a rectangular clip, four
// pixels of a row at a time.
void draw_shadow_rows(Canvas& target, const davi::scene::Shadow& shadow, const Rgba& color,
                      ShadowIntegral& integral, const Rect& area, const Clip& clip) {
  const Clip r = clip_of(area);
  if (!(r.x1 > r.x0) || !(r.y1 > r.y0)) return;
  const PixelRange range =
      intersect(intersect(target_range(target), centres_within(clip)), centres_in(r));
  if (range.empty()) return;
  // Columns whose every term is at most this: on most rows their alpha is invisible.
  const float faint = kInvisible / std::max(color.a, kInvisible) / 2.0f;
  integral.keep_columns(range.x0, range.x1, faint);
  const bool inset = shadow.inset != 0;
  const simd::F4 one = simd::splat(1.0f);
  const simd::F4 steps{0.5f, 1.5f, 2.5f, 3.5f};
  // An outer shadow never draws inside its element (d_e <= -1): those runs are skipped whole.
  const bool skip_element = !inset && is_sane(shadow.element_bounds) &&
                            is_sane(shadow.element_corner_radii);
  const float element_cx = centre_x(shadow.element_bounds);
  const std::int32_t element_m = centre_column(range.x0, range.x1, element_cx);
  const auto near_at = [](float d) { return d < 1.0f; };
  const auto inside_at = [](float d) { return d <= -1.0f; };
  std::optional<std::pair<Interval, Interval>> straight[2];
  for (std::int32_t y = range.y0; y < range.y1; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    std::uint8_t* row = target.row(y);
    // `near`: whether the element's distance matters; away from it an outer shadow's d_e is
    // at least 1, which gives the same alpha as d_e = 1.
    const auto shade = [&](std::int32_t from, std::int32_t to, bool near) {
      for (std::int32_t x = from; x < to; x += 4) {
        const simd::F4 px = static_cast<float>(x) + steps;
        const simd::F4 d_e =
            near ? corner_distance4(px, py, shadow.element_bounds, shadow.element_corner_radii)
                 : one;
        const simd::F4 blur = integral.at4(x, py);
        // The element's own area (outer) or what lies outside it (inset) is never shadowed.
        const auto shadowed = inset ? ~(d_e >= one) : ~(d_e <= -one);
        const simd::F4 alpha =
            inset ? simd::min(smooth_step4(simd::saturate((1.0f - d_e) / 2.0f)), 1.0f - blur)
                  : simd::min(blur, smooth_step4(simd::saturate((1.0f + d_e) / 2.0f)));
        // Lanes left alone blend with alpha 0, which gives back the same bytes.
        const simd::F4 a = shadowed ? color.a * simd::saturate(alpha) : simd::splat(0.0f);
        std::uint8_t* px4 = row + static_cast<std::size_t>(x) * 4;
        if (to - x < 4) {
          for (std::int32_t i = 0; i < to - x; ++i) {
            blend_straight(px4 + static_cast<std::size_t>(i) * 4,
                           {color.r, color.g, color.b, a[i]});
          }
          continue;
        }
        if (a[0] < kInvisible && a[1] < kInvisible && a[2] < kInvisible && a[3] < kInvisible) {
          continue;
        }
        simd::blend4(px4, color.r, color.g, color.b, a);
      }
    };
    // Far above or below the shape no pixel of the row gets a visible alpha; far left and right
    // of it none on most rows.
    std::int32_t lo = range.x0, hi = range.x1;
    if (!inset) {
      if (color.a * saturate(integral.row_bound(py, 1.0f)) < kInvisible) continue;
      if (color.a * saturate(integral.row_bound(py, faint)) < kInvisible) {
        lo = integral.faint_end(), hi = integral.faint_start();
      }
    }
    const auto shade_within = [&](std::int32_t from, std::int32_t to, bool near) {
      shade(std::max(from, lo), std::min(to, hi), near);
    };
    if (!skip_element) {
      shade_within(range.x0, range.x1, true);
      continue;
    }
    const auto distance = [&](std::int32_t x) {
      return rounded_corner_distance({static_cast<float>(x) + 0.5f, py}, shadow.element_bounds,
                                     shadow.element_corner_radii);
    };
    // near = [s, e) holds inside = [inside_s, inside_e) (both intervals, or empty); the same on
    // the straight rows of a half.
    const int half = straight_half(py, shadow.element_bounds, shadow.element_corner_radii,
                                   [&](float d) { return near_at(d) && inside_at(d); });
    Interval near, inside;
    if (half >= 0 && straight[half]) {
      std::tie(near, inside) = *straight[half];
    } else {
      near = around_column(range.x0, range.x1, element_m,
                           [&](std::int32_t x) { return near_at(distance(x)); });
      inside = around_column(range.x0, range.x1, element_m,
                             [&](std::int32_t x) { return inside_at(distance(x)); });
      if (half >= 0) straight[half] = std::pair(near, inside);
    }
    if (near.e <= near.s) {
      shade_within(range.x0, range.x1, false);
      continue;
    }
    const std::int32_t inside_s = inside.e > inside.s ? inside.s : near.e;
    const std::int32_t inside_e = inside.e > inside.s ? inside.e : near.e;
    shade_within(range.x0, near.s, false);
    shade_within(near.s, inside_s, true);
    shade_within(inside_e, near.e, true);
    shade_within(near.e, range.x1, false);
  }
}

void draw_shadow(Canvas& target, const davi::scene::Shadow& shadow, bool fast) {
  if (misses_band(target, shadow.content_mask.bounds)) return;
  const Rect area = shadow_area(shadow);
  const Rgba color = clamp01(hsla_to_rgba(shadow.color));
  const Clip clip = clip_of(shadow.content_mask.bounds);
  const float sigma = shadow.blur_radius;
  std::optional<ShadowIntegral> integral;
  if (sigma > 0) {
    // Inset: deviation σ, rows weighted 1.2; outer: deviation 0.6σ, erf over 0.5σ.
    if (shadow.inset != 0) {
      integral.emplace(shadow, sigma, std::sqrt(0.5f) / sigma, 1.2f);
    } else {
      integral.emplace(shadow, 0.6f * sigma, std::sqrt(0.5f) / (0.5f * sigma), 1.0f);
    }
  }
  const Affine xf = affine_of(shadow.transformation, false);
  if (xf.identity && misses_band(target, area)) return;
  if (fast && integral && xf.identity &&
      !has_positive_radius(shadow.content_mask.corner_radii) &&
      !(shadow.corner_superellipse > 0)) {
    draw_shadow_rows(target, shadow, color, *integral, area, clip);
    return;
  }
  ShadowIntegral* rows = integral ? &*integral : nullptr;
  rasterize(target, area, affine_of(shadow.transformation, false), &clip,
            [&](Vec2 p, std::uint8_t* px) { blend_straight(px, shade_shadow(shadow, color, rows, p)); });
}

// [Underlines]

void draw_underline(Canvas& target, const davi::scene::Underline& underline) {
  if (misses_band(target, underline.content_mask.bounds) || misses_band(target, underline.bounds)) {
    return;
  }
  const Rgba color = clamp01(hsla_to_rgba(underline.color));
  const Clip clip = clip_of(underline.content_mask.bounds);
  const Affine identity;
  if (underline.wavy == 0) {
    rasterize(target, underline.bounds, identity, &clip,
              [&](Vec2, std::uint8_t* px) { blend_straight(px, color); });
    return;
  }
  const float h = underline.bounds.size.height.value;
  if (!(h > 0)) return;
  const float t = underline.thickness;
  const float omega = 2.0f * 3.14159265358979f * t / h;
  const float amplitude = 0.8f * t / h;
  rasterize(target, underline.bounds, identity, &clip, [&](Vec2 p, std::uint8_t* px) {
    const float u = (p.x - underline.bounds.origin.x.value) / h;
    const float v = (p.y - underline.bounds.origin.y.value) / h - 0.5f;
    const float slope = amplitude * omega * std::cos(u * omega);
    const float dist = (v - amplitude * std::sin(u * omega)) / std::sqrt(1.0f + slope * slope);
    const float coverage = saturate(0.5f - (std::fabs(dist * h) - t / 2.0f));
    blend_straight(px, {color.r, color.g, color.b, color.a * coverage});
  });
}

// [Sprites]

// A bilinear sample at texel coordinates (u, v) (texel centres at +0.5), clamped to the
// texture's edge; one value per byte of the texel.
struct Texel {
  float c[4] = {0, 0, 0, 0};
};

Texel sample_bilinear(const AtlasTexture& texture, float u, float v) noexcept {
  const float fx = u - 0.5f;
  const float fy = v - 0.5f;
  const float x0f = std::floor(fx);
  const float y0f = std::floor(fy);
  const float ax = fx - x0f;
  const float ay = fy - y0f;
  const std::size_t xs[2] = {texel_index(x0f, texture.width), texel_index(x0f + 1, texture.width)};
  const std::size_t ys[2] = {texel_index(y0f, texture.height), texel_index(y0f + 1, texture.height)};
  const float wx[2] = {1.0f - ax, ax};
  const float wy[2] = {1.0f - ay, ay};
  Texel out;
  const std::size_t bpp = texture.bytes_per_pixel;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      const float weight = wx[i] * wy[j];
      if (weight == 0.0f) continue;
      const std::uint8_t* t =
          texture.pixels.data() +
          (ys[j] * static_cast<std::size_t>(texture.width) + xs[i]) * bpp;
      for (std::size_t c = 0; c < bpp; ++c) out.c[c] += unorm_to_float(t[c]) * weight;
    }
  }
  return out;
}

// Texel coordinates of local position p of a sprite.
Vec2 tile_uv(const Rect& bounds, const davi::scene::AtlasTile& tile, Vec2 p) noexcept {
  const float cx = (p.x - bounds.origin.x.value) / bounds.size.width.value;
  const float cy = (p.y - bounds.origin.y.value) / bounds.size.height.value;
  return {static_cast<float>(tile.bounds.origin.x.value) +
              cx * static_cast<float>(tile.bounds.size.width.value),
          static_cast<float>(tile.bounds.origin.y.value) +
              cy * static_cast<float>(tile.bounds.size.height.value)};
}

// Whether the sprite maps its tile texel for texel onto whole pixels of its texture. A stale
// tile may name a slot now holding a smaller texture: it is sampled with clamping instead.
bool is_pixel_aligned(const Rect& bounds, const davi::scene::AtlasTile& tile,
                      const AtlasTexture& texture, const Affine& xf) noexcept {
  const auto& t = tile.bounds;
  const bool inside_texture = t.origin.x.value >= 0 && t.origin.y.value >= 0 &&
                              t.size.width.value <= texture.width - t.origin.x.value &&
                              t.size.height.value <= texture.height - t.origin.y.value &&
                              texture.bytes_per_pixel == 1;
  return inside_texture && xf.identity && std::fabs(bounds.origin.x.value) < 1.0e8f &&
         std::fabs(bounds.origin.y.value) < 1.0e8f &&
         bounds.origin.x.value == std::floor(bounds.origin.x.value) &&
         bounds.origin.y.value == std::floor(bounds.origin.y.value) &&
         bounds.size.width.value == static_cast<float>(tile.bounds.size.width.value) &&
         bounds.size.height.value == static_cast<float>(tile.bounds.size.height.value);
}

// The blend of one colour at each coverage byte, with the corrected glyph alpha; runs of glyphs
// share their colour, so the table is rebuilt only when the colour changes.
struct GlyphAlphaTable {
  bool valid = false;
  Rgba color;
  std::array<bool, 256> skip{};  // the clamped alpha is not above zero: the pixel is kept
  std::array<simd::Blend, 256> blend{};

  const GlyphAlphaTable& for_color(const Rgba& c, float brightness, const TextGamma& gamma) {
    if (valid && c == color) return *this;
    for (std::size_t i = 0; i < 256; ++i) {
      const float alpha =
          c.a * apply_contrast_and_gamma(unorm_to_float(static_cast<std::uint8_t>(i)), brightness,
                                         gamma.grayscale_enhanced_contrast, gamma.gamma_ratios);
      // What blend_straight does with it: full alpha blends to the same bytes as it writes.
      const Rgba src = clamp01({c.r, c.g, c.b, alpha});
      skip[i] = src.a <= 0.0f;
      blend[i] = simd::blend_of(src.r, src.g, src.b, src.a);
    }
    valid = true;
    color = c;
    return *this;
  }
};

void draw_monochrome(Canvas& target, const davi::scene::MonochromeSprite& sprite,
                     const AtlasTexture& texture, const TextGamma& gamma, bool fast,
                     GlyphAlphaTable& table) {
  if (misses_band(target, sprite.content_mask.bounds)) return;
  const Affine xf = affine_of(sprite.transformation, false);
  if (xf.identity && misses_band(target, sprite.bounds)) return;
  const Rgba color = clamp01(hsla_to_rgba(sprite.color));
  const float brightness = color.r * 0.3f + color.g * 0.59f + color.b * 0.11f;
  const Clip clip = clip_of(sprite.content_mask.bounds);
  const bool rounded_mask = has_positive_radius(sprite.content_mask.corner_radii);
  if (fast && !rounded_mask && is_pixel_aligned(sprite.bounds, sprite.tile, texture, xf)) {
    // Exact texels: the corrected coverage is a function of the byte alone.
    const GlyphAlphaTable& blends = table.for_color(color, brightness, gamma);
    const PixelRange range = intersect(intersect(centres_in(clip_of(sprite.bounds)),
                                                 centres_within(clip)),
                                       target_range(target));
    const auto ox = static_cast<std::int32_t>(sprite.bounds.origin.x.value);
    const auto oy = static_cast<std::int32_t>(sprite.bounds.origin.y.value);
    for (std::int32_t y = range.y0; y < range.y1; ++y) {
      const std::uint8_t* texel =
          texture.pixels.data() +
          static_cast<std::size_t>(sprite.tile.bounds.origin.y.value + (y - oy)) *
              static_cast<std::size_t>(texture.width) +
          static_cast<std::size_t>(sprite.tile.bounds.origin.x.value + (range.x0 - ox));
      std::uint8_t* px = target.row(y) + static_cast<std::size_t>(range.x0) * 4;
      for (std::int32_t x = range.x0; x < range.x1; ++x, px += 4, ++texel) {
        if (blends.skip[*texel]) continue;
        simd::blend1(px, blends.blend[*texel]);
      }
    }
    return;
  }
  rasterize(target, sprite.bounds, xf, &clip, [&](Vec2 p, std::uint8_t* px) {
    const float mask = content_mask_coverage(p, sprite.content_mask);
    if (mask < kMaskDiscard) return;
    const Vec2 uv = tile_uv(sprite.bounds, sprite.tile, p);
    const float coverage = sample_bilinear(texture, uv.x, uv.y).c[0];
    const float corrected = apply_contrast_and_gamma(
        coverage, brightness, gamma.grayscale_enhanced_contrast, gamma.gamma_ratios);
    blend_straight(px, {color.r, color.g, color.b, color.a * corrected * mask});
  });
}

void draw_subpixel(Canvas& target, const davi::scene::SubpixelSprite& sprite,
                   const AtlasTexture& texture, const TextGamma& gamma) {
  if (misses_band(target, sprite.content_mask.bounds)) return;
  const Rgba color = clamp01(hsla_to_rgba(sprite.color));
  const float brightness = color.r * 0.3f + color.g * 0.59f + color.b * 0.11f;
  const float k = gamma.subpixel_enhanced_contrast * saturate(4.0f * (0.75f - brightness));
  const auto& g = gamma.gamma_ratios;
  const float channel[3] = {color.r, color.g, color.b};
  const Clip clip = clip_of(sprite.content_mask.bounds);
  rasterize(target, sprite.bounds, affine_of(sprite.transformation, false), &clip,
            [&](Vec2 p, std::uint8_t* px) {
              const Vec2 uv = tile_uv(sprite.bounds, sprite.tile, p);
              const Texel texel = sample_bilinear(texture, uv.x, uv.y);
              float weights[3];
              for (int i = 0; i < 3; ++i) {
                const float a = texel.c[i];
                const float e = a * (k + 1.0f) / (a * k + 1.0f);
                const float c = channel[i];
                weights[i] = saturate(color.a *
                                      (e + e * (1.0f - e) * ((g[0] * c + g[1]) * e + (g[2] * c + g[3]))));
              }
              if (weights[0] == 0 && weights[1] == 0 && weights[2] == 0) return;
              Pixel dst = load(px);
              blend_subpixel(dst, {color.r, color.g, color.b, 1.0f},
                             {weights[0], weights[1], weights[2], 1.0f});
              store(px, dst);
            });
}

void draw_polychrome(Canvas& target, const davi::scene::PolychromeSprite& sprite,
                     const AtlasTexture& texture) {
  if (misses_band(target, sprite.content_mask.bounds)) return;
  const bool grayscale = (sprite.grayscale & 0xFFu) != 0;
  const Clip clip = clip_of(sprite.content_mask.bounds);
  rasterize(target, sprite.bounds, affine_of(sprite.transformation, false), &clip,
            [&](Vec2 p, std::uint8_t* px) {
              const float mask = content_mask_coverage(p, sprite.content_mask);
              if (mask < kMaskDiscard) return;
              const Vec2 uv = tile_uv(sprite.bounds, sprite.tile, p);
              const Texel texel = sample_bilinear(texture, uv.x, uv.y);
              // B, G, R, A in memory.
              Rgba color{texel.c[2], texel.c[1], texel.c[0], texel.c[3]};
              if (grayscale) {
                const float grey = color.r * 0.2126f + color.g * 0.7152f + color.b * 0.0722f;
                color.r = color.g = color.b = grey;
              }
              const float corners = saturate(0.5f - corner_distance(p, sprite.bounds,
                                                                    sprite.corner_radii,
                                                                    sprite.corner_superellipse));
              color.a *= mask * corners * sprite.opacity;
              blend_straight(px, color);
            });
}

// [Glass]

// The frame so far at a quarter of its size, blurred with σ = 5 over 13 texels each way.
struct Backdrop {
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::vector<float> rgba;  // premultiplied

  Rgba sample(float u, float v) const noexcept {
    const float fx = u * static_cast<float>(width) - 0.5f;
    const float fy = v * static_cast<float>(height) - 0.5f;
    const float x0f = std::floor(fx);
    const float y0f = std::floor(fy);
    const float ax = fx - x0f;
    const float ay = fy - y0f;
    Rgba out;
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        const float weight = (i == 0 ? 1.0f - ax : ax) * (j == 0 ? 1.0f - ay : ay);
        const std::size_t x = texel_index(x0f + static_cast<float>(i), width);
        const std::size_t y = texel_index(y0f + static_cast<float>(j), height);
        const float* t = rgba.data() + (y * static_cast<std::size_t>(width) + x) * 4;
        out.r += t[0] * weight, out.g += t[1] * weight, out.b += t[2] * weight,
            out.a += t[3] * weight;
      }
    }
    return out;
  }
};

Backdrop blurred_backdrop(const RenderTarget& target) {
  Backdrop out;
  out.width = std::max(target.width() >> 2, 1);
  out.height = std::max(target.height() >> 2, 1);
  const auto w = static_cast<std::size_t>(out.width);
  const auto h = static_cast<std::size_t>(out.height);
  std::vector<float> source(w * h * 4);
  const float sx = static_cast<float>(target.width()) / static_cast<float>(out.width);
  const float sy = static_cast<float>(target.height()) / static_cast<float>(out.height);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      // Bilinear at the output texel's centre scaled to the frame.
      const float fx = (static_cast<float>(x) + 0.5f) * sx - 0.5f;
      const float fy = (static_cast<float>(y) + 0.5f) * sy - 0.5f;
      const float x0f = std::floor(fx);
      const float y0f = std::floor(fy);
      for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
          const float weight = (i == 0 ? 1.0f - (fx - x0f) : fx - x0f) *
                               (j == 0 ? 1.0f - (fy - y0f) : fy - y0f);
          const auto px = static_cast<std::int32_t>(std::clamp(
              x0f + static_cast<float>(i), 0.0f, static_cast<float>(target.width() - 1)));
          const auto py = static_cast<std::int32_t>(std::clamp(
              y0f + static_cast<float>(j), 0.0f, static_cast<float>(target.height() - 1)));
          const std::uint8_t* t = target.row(py) + static_cast<std::size_t>(px) * 4;
          for (std::size_t c = 0; c < 4; ++c) {
            source[(y * w + x) * 4 + c] += unorm_to_float(t[c]) * weight;
          }
        }
      }
    }
  }
  constexpr int kRadius = 13;
  constexpr float kSigma = 5.0f;
  std::array<float, 2 * kRadius + 1> kernel{};
  for (int d = -kRadius; d <= kRadius; ++d) {
    kernel[static_cast<std::size_t>(d + kRadius)] =
        std::exp(-static_cast<float>(d * d) / (2.0f * kSigma * kSigma));
  }
  const auto pass = [&](const std::vector<float>& in, bool horizontal) {
    std::vector<float> result(in.size());
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        float sum[4] = {0, 0, 0, 0};
        float total = 0;
        for (int d = -kRadius; d <= kRadius; ++d) {
          const long long sx2 = static_cast<long long>(x) + (horizontal ? d : 0);
          const long long sy2 = static_cast<long long>(y) + (horizontal ? 0 : d);
          if (sx2 < 0 || sy2 < 0 || sx2 >= static_cast<long long>(w) ||
              sy2 >= static_cast<long long>(h)) {
            continue;
          }
          const float weight = kernel[static_cast<std::size_t>(d + kRadius)];
          const float* t =
              in.data() + (static_cast<std::size_t>(sy2) * w + static_cast<std::size_t>(sx2)) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += t[c] * weight;
          total += weight;
        }
        for (std::size_t c = 0; c < 4; ++c) result[(y * w + x) * 4 + c] = sum[c] / total;
      }
    }
    return result;
  };
  out.rgba = pass(pass(source, true), false);
  return out;
}

// The blurred backdrop with saturation, brightness, tint and white overlay, inside the rounded
// shape and the clip bounds. Refraction, chromatic fringes, noise and lighting are not drawn.
void draw_glass(Canvas& target, const davi::scene::Glass& glass, const Backdrop& backdrop) {
  const Rgba tint = clamp01(hsla_to_rgba(glass.tint_color));
  const Clip limit{glass.clip_bounds[0], glass.clip_bounds[1],
                   glass.clip_bounds[0] + glass.clip_bounds[2],
                   glass.clip_bounds[1] + glass.clip_bounds[3]};
  const float vw = static_cast<float>(target.width());
  const float vh = static_cast<float>(target.height());
  const Affine xf = affine_of(glass.transformation, true);
  rasterize(target, glass.bounds, xf, &limit, [&](Vec2 p, std::uint8_t* px) {
    const float shape = saturate(0.5f - corner_distance(p, glass.bounds, glass.corner_radii,
                                                        glass.corner_superellipse));
    if (shape <= 0) return;
    const Vec2 q = xf.apply(p);
    const Rgba behind = backdrop.sample(q.x / vw, q.y / vh);
    Rgba c{behind.r, behind.g, behind.b, 1.0f};
    const float grey = c.r * 0.2126f + c.g * 0.7152f + c.b * 0.0722f;
    const auto adjust = [&](float v) {
      return (grey + (v - grey) * glass.saturation) * glass.brightness;
    };
    c.r = adjust(c.r), c.g = adjust(c.g), c.b = adjust(c.b);
    const float tint_amount = saturate(glass.tint_opacity * tint.a);
    c.r += (tint.r - c.r) * tint_amount;
    c.g += (tint.g - c.g) * tint_amount;
    c.b += (tint.b - c.b) * tint_amount;
    const float white = saturate(glass.white_overlay);
    c.r += (1.0f - c.r) * white, c.g += (1.0f - c.g) * white, c.b += (1.0f - c.b) * white;
    c.a = shape;
    blend_straight(px, c);
  });
}

// [Surfaces]

bool plane_is_whole(const SurfacePlane* plane) noexcept {
  return plane != nullptr && plane->width > 0 && plane->height > 0 &&
         plane->bytes.size() >= static_cast<std::size_t>(plane->width) *
                                    static_cast<std::size_t>(plane->height) * plane->channels;
}

// One axis of a bilinear fetch at a pixel centre: the two texel offsets (in bytes, clamped at the
// edges) and their weights.
struct Tap {
  std::size_t o0 = 0, o1 = 0;
  float w0 = 0, w1 = 0;
};
Tap tap_of(float t, std::int32_t size, std::size_t stride) noexcept {
  const float f = t * static_cast<float>(size) - 0.5f;
  const float f0 = std::floor(f);
  return {texel_index(f0, size) * stride, texel_index(f0 + 1.0f, size) * stride, 1.0f - (f - f0), f - f0};
}

const std::array<float, 256>& unorm_table() noexcept {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = unorm_to_float(static_cast<std::uint8_t>(i));
    return t;
  }();
  return table;
}

// The four texels in a fixed order, so a picture's colours do not depend on its band or position.
inline float fetch(const std::array<float, 256>& f, const std::uint8_t* r0, const std::uint8_t* r1,
                   const Tap& x, const Tap& y, std::size_t channel) noexcept {
  float out = 0;
  out += f[r0[x.o0 + channel]] * (x.w0 * y.w0);
  out += f[r0[x.o1 + channel]] * (x.w1 * y.w0);
  out += f[r1[x.o0 + channel]] * (x.w0 * y.w1);
  out += f[r1[x.o1 + channel]] * (x.w1 * y.w1);
  return out;
}

// A video picture fills a large part of the frame every frame: the texel positions and weights
// of each column are worked out once per draw rather than per pixel.
void draw_surface(Canvas& target, const davi::scene::Surface& surface) {
  const auto* luma = static_cast<const SurfacePlane*>(surface.y_texture.get());
  const auto* chroma = static_cast<const SurfacePlane*>(surface.uv_texture.get());
  if (!plane_is_whole(luma) || !plane_is_whole(chroma) || luma->channels < 1 || chroma->channels < 2) return;
  const Clip clip = clip_of(surface.content_mask.bounds);
  const Rect& b = surface.bounds;
  const Clip r = clip_of(b);
  if (!(r.x1 > r.x0) || !(r.y1 > r.y0)) return;
  const PixelRange range = intersect(intersect(target_range(target), centres_within(clip)), centres_in(r));
  if (range.empty()) return;
  const float ox = b.origin.x.value, oy = b.origin.y.value;
  const float bw = b.size.width.value, bh = b.size.height.value;
  std::vector<Tap> columns(static_cast<std::size_t>(range.x1 - range.x0) * 2);
  for (std::int32_t x = range.x0; x < range.x1; ++x) {
    const float u = (static_cast<float>(x) + 0.5f - ox) / bw;
    const auto i = static_cast<std::size_t>(x - range.x0) * 2;
    columns[i] = tap_of(u, luma->width, luma->channels);
    columns[i + 1] = tap_of(u, chroma->width, chroma->channels);
  }
  const auto& f = unorm_table();
  const bool bt709 = surface.yuv_color_matrix_type != 0;
  const std::size_t luma_row = static_cast<std::size_t>(luma->width) * luma->channels;
  const std::size_t chroma_row = static_cast<std::size_t>(chroma->width) * chroma->channels;
  for (std::int32_t y = range.y0; y < range.y1; ++y) {
    const float v = (static_cast<float>(y) + 0.5f - oy) / bh;
    const Tap ly = tap_of(v, luma->height, luma_row);
    const Tap cy = tap_of(v, chroma->height, chroma_row);
    const std::uint8_t* l0 = luma->bytes.data() + ly.o0;
    const std::uint8_t* l1 = luma->bytes.data() + ly.o1;
    const std::uint8_t* c0 = chroma->bytes.data() + cy.o0;
    const std::uint8_t* c1 = chroma->bytes.data() + cy.o1;
    std::uint8_t* px = target.row(y) + static_cast<std::size_t>(range.x0) * 4;
    for (std::int32_t x = range.x0; x < range.x1; ++x, px += 4) {
      const Tap* t = &columns[static_cast<std::size_t>(x - range.x0) * 2];
      const float yy = fetch(f, l0, l1, t[0], ly, 0);
      const float cu = fetch(f, c0, c1, t[1], cy, 0) - 0.5f;
      const float cv = fetch(f, c0, c1, t[1], cy, 1) - 0.5f;
      const Rgba c = bt709 ? Rgba{yy + 1.5748f * cv, yy - 0.1873f * cu - 0.4681f * cv, yy + 1.8556f * cu, 1.0f}
                           : Rgba{yy + 1.402f * cv, yy - 0.3441f * cu - 0.7141f * cv, yy + 1.772f * cu, 1.0f};
      blend_straight(px, c);
    }
  }
}

// [Paths]

// The standard 4× multisample pattern, in 1/16 pixel from the centre.
constexpr float kSampleOffsets[4][2] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
constexpr std::size_t kSamples = 4;

struct PathLayer {
  PixelRange region;
  std::vector<float>* samples;  // region pixels × 4 samples × RGBA, premultiplied
};

Rect clipped_path_bounds(const davi::scene::Path& path) noexcept {
  return path.bounds.intersect(path.content_mask.bounds);
}

// With the vertices ordered to a positive area (y down), top edges run leftwards and left edges
// run downwards; samples exactly on them belong to the triangle.
bool is_top_left(Vec2 a, Vec2 b) noexcept {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  return (dy == 0 && dx < 0) || dy > 0;
}

void rasterize_path_triangle(PathLayer& layer, const davi::scene::Path& path, const Clip& clip,
                             const davi::scene::PathVertex* tri) {
  Vec2 v[3];
  for (int k = 0; k < 3; ++k) {
    const auto p = path.position(tri[k]);
    v[k] = {p.x.value, p.y.value};
  }
  float s[3] = {tri[0].st_position.x, tri[1].st_position.x, tri[2].st_position.x};
  float t[3] = {tri[0].st_position.y, tri[1].st_position.y, tri[2].st_position.y};
  float det = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
  if (!(det != 0.0f) || !std::isfinite(det)) return;
  if (det < 0) {
    std::swap(v[1], v[2]), std::swap(s[1], s[2]), std::swap(t[1], t[2]);
    det = -det;
  }
  // Curve parameters are linear over the triangle: their screen derivatives are constants.
  const auto gradient = [&](const float* a) {
    return Vec2{((a[1] - a[0]) * (v[2].y - v[0].y) - (a[2] - a[0]) * (v[1].y - v[0].y)) / det,
                ((a[2] - a[0]) * (v[1].x - v[0].x) - (a[1] - a[0]) * (v[2].x - v[0].x)) / det};
  };
  const Vec2 ds = gradient(s);
  const Vec2 dt = gradient(t);
  const bool plain = std::sqrt(ds.x * ds.x + ds.y * ds.y) < 0.001f;
  const bool top_left[3] = {is_top_left(v[1], v[2]), is_top_left(v[2], v[0]),
                            is_top_left(v[0], v[1])};
  const auto edge = [](Vec2 a, Vec2 b, Vec2 p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  };
  const float min_x = std::min({v[0].x, v[1].x, v[2].x});
  const float max_x = std::max({v[0].x, v[1].x, v[2].x});
  const float min_y = std::min({v[0].y, v[1].y, v[2].y});
  const float max_y = std::max({v[0].y, v[1].y, v[2].y});
  const PixelRange range = intersect(
      layer.region, {index_of(std::floor(min_x)), index_of(std::floor(min_y)),
                     index_of(std::ceil(max_x)), index_of(std::ceil(max_y))});
  const Rect fill_bounds = clipped_path_bounds(path);
  const auto region_width = static_cast<std::size_t>(layer.region.x1 - layer.region.x0);
  for (std::int32_t y = range.y0; y < range.y1; ++y) {
    for (std::int32_t x = range.x0; x < range.x1; ++x) {
      bool covered[kSamples] = {};
      bool any = false;
      for (std::size_t k = 0; k < kSamples; ++k) {
        const Vec2 sp{static_cast<float>(x) + 0.5f + kSampleOffsets[k][0] / 16.0f,
                      static_cast<float>(y) + 0.5f + kSampleOffsets[k][1] / 16.0f};
        if (sp.x < clip.x0 || sp.x > clip.x1 || sp.y < clip.y0 || sp.y > clip.y1) continue;
        const float w0 = edge(v[1], v[2], sp);
        const float w1 = edge(v[2], v[0], sp);
        const float w2 = edge(v[0], v[1], sp);
        const bool in = (w0 > 0 || (w0 == 0 && top_left[0])) &&
                        (w1 > 0 || (w1 == 0 && top_left[1])) &&
                        (w2 > 0 || (w2 == 0 && top_left[2]));
        covered[k] = in;
        any = any || in;
      }
      if (!any) continue;
      // The pixel program runs once, at the pixel centre.
      const Vec2 centre{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      float coverage = 1.0f;
      if (!plain) {
        const float sc = s[0] + ds.x * (centre.x - v[0].x) + ds.y * (centre.y - v[0].y);
        const float tc = t[0] + dt.x * (centre.x - v[0].x) + dt.y * (centre.y - v[0].y);
        const float f = sc * sc - tc;
        const float gx = 2.0f * sc * ds.x - dt.x;
        const float gy = 2.0f * sc * ds.y - dt.y;
        coverage = saturate(0.5f - f / std::sqrt(gx * gx + gy * gy));
      }
      const Rgba color = clamp01(evaluate_fill(path.fill, centre, fill_bounds));
      const float a = color.a * coverage;
      const Rgba src = clamp01({color.r * a, color.g * a, color.b * a, a});
      float* base = layer.samples->data() +
                    (static_cast<std::size_t>(y - layer.region.y0) * region_width +
                     static_cast<std::size_t>(x - layer.region.x0)) * kSamples * 4;
      for (std::size_t k = 0; k < kSamples; ++k) {
        if (!covered[k]) continue;
        Pixel dst{base[k * 4], base[k * 4 + 1], base[k * 4 + 2], base[k * 4 + 3]};
        blend_premultiplied_over(dst, src);
        base[k * 4] = dst.r, base[k * 4 + 1] = dst.g, base[k * 4 + 2] = dst.b,
                 base[k * 4 + 3] = dst.a;
      }
    }
  }
}

// Rasterises one pass's triangles into a multisampled texture, resolves it, and composites it
// back through one sprite per path (paths of one draw order) or one over their union, in four
// steps: clear, rasterise, resolve, composite. A pass of a batch holding glyphs is composited
// through one sprite over its whole pixels, correcting the coverage in its glyph colour.
void draw_path_pass(Canvas& target, std::span<const davi::scene::Path> paths,
                    std::vector<float>& samples, std::vector<std::uint8_t>& texture,
                    const TextGamma& gamma, bool glyph_batch) {
  if (paths.empty()) return;
  Rect all = clipped_path_bounds(paths.front());
  for (const auto& path : paths) all = all.union_(clipped_path_bounds(path));
  const PixelRange region =
      intersect(target_range(target),
                {index_of(std::floor(all.origin.x.value)), index_of(std::floor(all.origin.y.value)),
                 index_of(std::ceil(all.origin.x.value + all.size.width.value)),
                 index_of(std::ceil(all.origin.y.value + all.size.height.value))});
  if (region.empty()) return;
  const auto region_width = static_cast<std::size_t>(region.x1 - region.x0);
  const auto region_height = static_cast<std::size_t>(region.y1 - region.y0);
  // Clear: a multisampled texture of only the region the batch can touch.
  samples.assign(region_width * region_height * kSamples * 4, 0.0f);
  PathLayer layer{region, &samples};
  // Rasterise: every triangle of every path, clipped to the path's clipped bounds.
  for (const auto& path : paths) {
    const Clip clip = clip_of(clipped_path_bounds(path));
    const std::span<const davi::scene::PathVertex> triangles = path.triangles();
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
      rasterize_path_triangle(layer, path, clip, &triangles[i]);
    }
  }
  // Resolve: the samples' mean into the 8-bit intermediate texture.
  texture.assign(region_width * region_height * 4, 0);
  for (std::size_t i = 0; i < region_width * region_height; ++i) {
    for (std::size_t c = 0; c < 4; ++c) {
      float sum = 0;
      for (std::size_t k = 0; k < kSamples; ++k) sum += samples[(i * kSamples + k) * 4 + c];
      texture[i * 4 + c] = float_to_unorm(sum / static_cast<float>(kSamples));
    }
  }
  // Composite: sprites over the paths' bounds (one per path when they share a draw order).
  struct Sprite {
    Rect bounds;
    Rgba glyph;
  };
  std::vector<Sprite> sprites;
  if (glyph_batch) {
    sprites.push_back({davi::scene::whole_pixel_bounds(paths),
                       clamp01(hsla_to_rgba(davi::scene::glyph_sprite_color(paths.front())))});
  } else if (paths.front().order == paths.back().order) {
    for (const auto& path : paths) sprites.push_back({clipped_path_bounds(path), {}});
  } else {
    sprites.push_back({all, {}});
  }
  const Affine identity;
  const std::uint8_t* row0 = target.pixels().data();
  const std::size_t stride = static_cast<std::size_t>(target.width()) * 4;
  for (const Sprite& sprite : sprites) {
    rasterize(target, sprite.bounds, identity, nullptr, [&](Vec2, std::uint8_t* px) {
      const auto offset = static_cast<std::size_t>(px - row0);
      const auto y = static_cast<std::int32_t>(offset / stride);
      const auto x = static_cast<std::int32_t>(offset % stride / 4);
      if (x < region.x0 || x >= region.x1 || y < region.y0 || y >= region.y1) return;
      const std::uint8_t* t =
          texture.data() + (static_cast<std::size_t>(y - region.y0) * region_width +
                            static_cast<std::size_t>(x - region.x0)) * 4;
      if (t[3] == 0 && t[0] == 0 && t[1] == 0 && t[2] == 0) return;
      Pixel dst = load(px);
      blend_path_sprite(dst, glyph_path_texel(load(t), sprite.glyph, gamma));
      store(px, dst);
    });
  }
}

void draw_paths(Canvas& target, std::span<const davi::scene::Path> paths,
                std::vector<float>& samples, std::vector<std::uint8_t>& texture,
                const TextGamma& gamma) {
  const bool glyph_batch = davi::scene::holds_glyphs(paths);
  std::size_t start = 0;
  for (const std::size_t end : davi::scene::path_pass_ends(paths)) {
    draw_path_pass(target, paths.subspan(start, end - start), samples, texture, gamma,
                   glyph_batch);
    start = end;
  }
}

}  // namespace

// [Drawing]

namespace {

struct BatchContext {
  const CpuAtlas* atlas;
  const TextGamma& gamma;
  bool fast_paths;
};

xstd::Error scene_too_large(const davi::scene::Scene& scene, xstd::Error error) {
  return std::move(error).context(fmt::format(
      "scene too large:{} paths, {} shadows, {} quads, {} glasses, {} underlines, {} mono, "
      "{} subpixel, {} poly, {} surfaces",
      scene.paths().size(), scene.shadows().size(), scene.quads().size(), scene.glasses().size(),
      scene.underlines().size(), scene.monochrome_sprites().size(),
      scene.subpixel_sprites().size(), scene.polychrome_sprites().size(),
      scene.surfaces().size()));
}

// Every batch in order, clipped to the canvas's band.
xstd::Result<void> draw_batches(const davi::scene::Scene& scene, Canvas& canvas,
                                const BatchContext& context, std::vector<float>& path_samples,
                                std::vector<std::uint8_t>& path_texture) {
  using davi::scene::PrimitiveKind;
  GlyphAlphaTable glyph_alpha;
  auto batches = davi::scene::batches(scene);
  while (const auto batch = batches.next()) {
    const std::size_t start = batch->start;
    const std::size_t end = batch->end;
    if (start >= end) continue;
    const AtlasTexture* texture = nullptr;
    if (batch->kind == PrimitiveKind::MonochromeSprite ||
        batch->kind == PrimitiveKind::SubpixelSprite ||
        batch->kind == PrimitiveKind::PolychromeSprite) {
      texture = batch->texture_id && context.atlas != nullptr
                    ? context.atlas->texture(*batch->texture_id)
                    : nullptr;
      if (texture == nullptr) return scene_too_large(scene, xstd::make_error("atlas texture missing"));
    }
    switch (batch->kind) {
      case PrimitiveKind::Shadow:
        for (std::size_t i = start; i < end; ++i) draw_shadow(canvas, scene.shadows()[i], context.fast_paths);
        break;
      case PrimitiveKind::Quad:
        for (std::size_t i = start; i < end; ++i) {
          draw_quad(canvas, scene.quads()[i], context.fast_paths);
        }
        break;
      case PrimitiveKind::Glass: {
        const Backdrop backdrop = blurred_backdrop(canvas.target);
        for (std::size_t i = start; i < end; ++i) draw_glass(canvas, scene.glasses()[i], backdrop);
        break;
      }
      case PrimitiveKind::Path:
        draw_paths(canvas, std::span(scene.paths()).subspan(start, end - start), path_samples,
                   path_texture, context.gamma);
        break;
      case PrimitiveKind::Underline:
        for (std::size_t i = start; i < end; ++i) draw_underline(canvas, scene.underlines()[i]);
        break;
      case PrimitiveKind::MonochromeSprite:
        for (std::size_t i = start; i < end; ++i) {
          draw_monochrome(canvas, scene.monochrome_sprites()[i], *texture, context.gamma,
                          context.fast_paths, glyph_alpha);
        }
        break;
      case PrimitiveKind::SubpixelSprite:
        for (std::size_t i = start; i < end; ++i) {
          draw_subpixel(canvas, scene.subpixel_sprites()[i], *texture, context.gamma);
        }
        break;
      case PrimitiveKind::PolychromeSprite:
        for (std::size_t i = start; i < end; ++i) {
          draw_polychrome(canvas, scene.polychrome_sprites()[i], *texture);
        }
        break;
      case PrimitiveKind::Surface:
        for (std::size_t i = start; i < end; ++i) draw_surface(canvas, scene.surfaces()[i]);
        break;
    }
  }
  return {};
}

}  // namespace

CpuRenderer::CpuRenderer(std::shared_ptr<CpuAtlas> atlas, TextGamma gamma)
    : atlas_(std::move(atlas)), gamma_(gamma), target_(RenderTarget::create(1, 1).value()) {}
CpuRenderer::CpuRenderer(CpuRenderer&&) noexcept = default;
CpuRenderer& CpuRenderer::operator=(CpuRenderer&&) noexcept = default;
CpuRenderer::~CpuRenderer() = default;

xstd::Result<void> CpuRenderer::resize(std::int32_t width, std::int32_t height) {
  if (width == target_.width() && height == target_.height()) return {};
  auto target = RenderTarget::create(width, height);
  if (target.is_err()) return std::move(target).error();
  target_ = std::move(target).value();
  last_frame_.reset();
  return {};
}

void CpuRenderer::set_thread_count(std::size_t count) noexcept {
  thread_count_ = std::clamp<std::size_t>(count, 1, kMaxThreads);
}

xstd::Result<void> CpuRenderer::draw(const davi::scene::Scene& scene, bool transparent) {
  const PixelRect all{0, 0, target_.width(), target_.height()};
  return draw_regions(scene, transparent, std::span(&all, 1));
}

namespace {
PixelRect clipped(const PixelRect& r, const RenderTarget& target) noexcept {
  return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, target.width()),
          std::min(r.y1, target.height())};
}
}  // namespace

bool CpuRenderer::keeps_last_frame(const davi::scene::Scene& scene, bool transparent) const {
  const std::uint64_t releases = atlas_ ? atlas_->releases() : 0;
  return last_frame_ && last_frame_->transparent == transparent &&
         last_frame_->atlas_releases == releases && scene.glasses().empty();
}

xstd::Result<void> CpuRenderer::draw(const davi::scene::Scene& scene, bool transparent,
                                     PixelRect damage) {
  if (!keeps_last_frame(scene, transparent)) return draw(scene, transparent);
  changed_.clear();
  damage = clipped(damage, target_);
  if (damage.empty()) return {};
  return draw_regions(scene, transparent, std::span(&damage, 1));
}

xstd::Result<void> CpuRenderer::draw(const davi::scene::Scene& scene, bool transparent,
                                     const FrameDamage& damage) {
  if (!keeps_last_frame(scene, transparent)) return draw(scene, transparent);
  changed_.clear();
  const PixelRect area = clipped(damage.scroll_area, target_);
  const std::int32_t dy = damage.scroll_dy;
  const bool scrolled = dy != 0 && !area.empty();
  if (scrolled) {
    // Rows taken in the order that reads each source row before it is overwritten.
    const auto bytes = static_cast<std::size_t>(area.x1 - area.x0) * 4;
    const auto x = static_cast<std::size_t>(area.x0) * 4;
    const std::int32_t first = dy > 0 ? area.y1 - 1 : area.y0;
    const std::int32_t last = dy > 0 ? area.y0 + dy : area.y1 + dy;  // exclusive
    const std::int32_t step = dy > 0 ? -1 : 1;
    for (std::int32_t y = first; dy > 0 ? y >= last : y < last; y += step) {
      std::memmove(target_.row(y) + x, target_.row(y - dy) + x, bytes);
    }
  }
  std::vector<PixelRect> rects;
  rects.reserve(damage.rects.size());
  for (const PixelRect& r : damage.rects) {
    if (const PixelRect c = clipped(r, target_); !c.empty()) rects.push_back(c);
  }
  xstd::Result<void> drawn =
      rects.empty() ? xstd::Result<void>() : draw_regions(scene, transparent, rects);
  if (scrolled) changed_.push_back(area);
  return drawn;
}

xstd::Result<void> CpuRenderer::draw_regions(const davi::scene::Scene& scene, bool transparent,
                                             std::span<const PixelRect> regions) {
  changed_.assign(regions.begin(), regions.end());
  last_frame_.reset();
  const std::uint64_t releases = atlas_ ? atlas_->releases() : 0;
  const std::uint8_t clear = transparent ? 0 : 255;
  const std::uint8_t clear_rgba[4] = {clear, clear, clear, clear};
  const BatchContext context{atlas_.get(), gamma_, fast_paths_};
  // Bands split the rows the regions span.
  std::int32_t top = regions.front().y0, bottom = regions.front().y1;
  for (const PixelRect& r : regions) top = std::min(top, r.y0), bottom = std::max(bottom, r.y1);
  const auto rows = static_cast<std::size_t>(bottom - top);
  // Glass reads the whole frame drawn so far, which bands drawn side by side cannot give it.
  const std::size_t bands =
      scene.glasses().empty()
          ? std::min(thread_count_, rows / static_cast<std::size_t>(kMinBandRows) + 1)
          : 1;
  path_samples_.resize(bands);
  path_textures_.resize(bands);
  // Each band owns its rows and replays every batch clipped to them: a pixel sees exactly the
  // operations it would see single-threaded, so the image is the same.
  std::vector<std::optional<xstd::Error>> errors(bands);
  auto draw_band = [&](std::size_t band) {
    const auto y0 = top + static_cast<std::int32_t>(rows * band / bands);
    const auto y1 = top + static_cast<std::int32_t>(rows * (band + 1) / bands);
    for (const PixelRect& region : regions) {
      const PixelRange cut{region.x0, std::max(region.y0, y0), region.x1, std::min(region.y1, y1)};
      if (cut.empty()) continue;
      for (std::int32_t y = cut.y0; y < cut.y1; ++y) {
        simd::fill_span(target_.row(y) + static_cast<std::size_t>(cut.x0) * 4, cut.x1 - cut.x0,
                        clear_rgba);
      }
      Canvas canvas{target_, cut};
      auto result = draw_batches(scene, canvas, context, path_samples_[band], path_textures_[band]);
      if (result.is_err()) {
        errors[band] = std::move(result).error();
        return;
      }
    }
  };
  if (bands <= 1) {
    draw_band(0);
  } else {
    if (!band_pool_) band_pool_ = std::make_unique<BandPool>();
    band_pool_->run(bands, draw_band);
  }
  for (auto& error : errors) {
    if (error) return std::move(*error);
  }
  last_frame_ = LastFrame{transparent, releases};
  return {};
}

}  // namespace davi_linux::render

// The programs' own maths (shader_maths.hlsli compiled as C++) against the Linux rasteriser,
// which draws the same scenes on the CPU: first its shared functions over tables of inputs,
// then whole primitives, where the test stands in for the fixed-function stages (coverage of
// pixel centres, clip distances, the bilinear sampler, the blend states) and the pixel programs
// are the HLSL functions themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/render/shading.h"
#include "davi/scene/scene.h"
#include "tests/portable/shaders/test_scenes.h"
#include "tests/portable/shaders/hlsl_shim.h"

namespace {

namespace hl = davi_hlsl;
namespace lr = davi_linux::render;
using namespace shader_scenes;
using davi::color::Hsla;
using davi::geometry::Bounds;
using davi::geometry::Corners;
using davi::geometry::ScaledPixels;
using davi::scene::ContentMask;
using davi::scene::Fill;
using davi::scene::Scene;

// Scene records are bit-cast by gpu() into the shader's structs, whose functions are then run per
// pixel and compared with the rasteriser's answers. cover() picks the pixels and hands a local
// position to a shading callback, sample() supplies texels, and the blend functions write the
// result into a Target. draw_with_programs() queues one step per primitive, with all paths in a
// single step, then sorts and runs them. Steps share the target, and glass reads what earlier
// steps left there, so running order is part of the result.
static_assert(sizeof(hl::Quad) == sizeof(davi::scene::Quad));
static_assert(sizeof(hl::Shadow) == sizeof(davi::scene::Shadow));
static_assert(sizeof(hl::Underline) == sizeof(davi::scene::Underline));
static_assert(sizeof(hl::MonochromeSprite) == sizeof(davi::scene::MonochromeSprite));
// Subpixel sprites are read through the same shader struct as monochrome ones, so both scene
// records have to match its size.
static_assert(sizeof(hl::MonochromeSprite) == sizeof(davi::scene::SubpixelSprite));
static_assert(sizeof(hl::PolychromeSprite) == sizeof(davi::scene::PolychromeSprite));
static_assert(sizeof(hl::Fill) == sizeof(davi::scene::Fill));

// The bytes the renderer uploads, read through the programs' declaration.
template <typename To, typename From>
To gpu(const From& record) {
  // bit_cast compiles only for trivially copyable types of equal size. It does not notice two
  // fields of the same size changing places.
  return std::bit_cast<To>(record);
}

Corners<ScaledPixels> radii(float tl, float tr, float br, float bl) {
  return {sp(tl), sp(tr), sp(br), sp(bl)};
}
Corners<ScaledPixels> radii(float r) { return radii(r, r, r, r); }

// Returns the largest gap of the four channels, so a single bound on it covers them all.
float diff(const hl::float4& a, const lr::Rgba& b) {
  return std::max({std::fabs(a.x - b.r), std::fabs(a.y - b.g), std::fabs(a.z - b.b),
                   std::fabs(a.w - b.a)});
}

// [Shared functions]

TEST(ShaderMaths, HslaToRgbaIsTheRasterisersConversion) {
  // Includes hues on the borders between the sixths of the colour wheel, a hue of exactly 1, hues
  // above 1 and below 0, and zero saturation.
  const Hsla cases[] = {
      {0, 0, 0, 1},          {0, 1, 0.5f, 1},        {1.0f / 6, 1, 0.5f, 1},
      {0.1666f, 0.8f, 0.4f, 0.5f}, {2.0f / 6, 0.3f, 0.7f, 1}, {0.5f, 1, 0.25f, 0.2f},
      {4.0f / 6, 0.9f, 0.6f, 1}, {0.8f, 0.5f, 0.5f, 1}, {0.99f, 1, 0.5f, 1},
      {1.0f, 1, 0.5f, 1},    {1.3f, 0.6f, 0.5f, 1},  {-0.25f, 0.6f, 0.5f, 1},
      {0.6f, 0.8f, 0.5f, 1}, {0.08f, 0.9f, 0.55f, 1}, {0.3f, 0, 1, 0},
  };
  for (const Hsla& c : cases) {
    const hl::float4 got = hl::hsla_to_rgba(gpu<hl::Hsla>(c));
    const lr::Rgba want = lr::hsla_to_rgba(c);
    // Demands exact equality, so both conversions must do the same float operations in the same
    // order; even a harmless-looking rearrangement on one side can fail here.
    EXPECT_EQ(diff(got, want), 0.0f) << c.h << " " << c.s << " " << c.l;
  }
}

TEST(ShaderMaths, CornerDistanceAndMaskCoverageAreTheRasterisers) {
  struct Shape {
    Bounds<ScaledPixels> bounds;
    Corners<ScaledPixels> radii;
    float superellipse;
  };
  // Square, uniform and uneven corners, with and without a superellipse. One radius of 30 is more
  // than half of the 40 high box, and the 7 wide strip has radii of exactly half its width.
  const Shape shapes[] = {
      {rect(10, 20, 80, 40), radii(0), 0},
      {rect(10, 20, 80, 40), radii(12), 0},
      {rect(10, 20, 80, 40), radii(0, 6, 20, 3), 0},
      {rect(10, 20, 80, 40), radii(16), 0.5f},
      {rect(10, 20, 80, 40), radii(16, 0, 8, 30), 1.5f},
      {rect(-5, -5, 7, 300), radii(3.5f), 0.25f},
  };
  int points = 0;
  float worst = 0;
  for (const Shape& shape : shapes) {
    for (float y = 0; y < 80; y += 1.75f) {
      for (float x = -10; x < 110; x += 2.25f) {
        const float got = hl::corner_distance(hl::float2(x, y), gpu<hl::Bounds>(shape.bounds),
                                              hl::corners_vector(gpu<hl::Corners>(shape.radii)),
                                              shape.superellipse);
        const float want = lr::corner_distance({x, y}, shape.bounds, shape.radii,
                                               shape.superellipse);
        // The tolerance is absolute up to a distance of 1 and relative beyond it: a distance of
        // 200 may differ by 0.02. Being fatal, it stops at the first bad point instead of
        // reporting thousands.
        ASSERT_NEAR(got, want, 1e-4f * std::max(1.0f, std::fabs(want))) << x << "," << y;
        worst = std::max(worst, std::fabs(got - want));

        // The mask gets the shape whose distance was just compared, so a failure here with the
        // distance in agreement points to the step from distance to coverage.
        ContentMask<ScaledPixels> mask = mask_of(rect(0, 0, 200, 200));
        mask.sdf_bounds = shape.bounds;
        mask.corner_radii = shape.radii;
        mask.corner_superellipse = shape.superellipse;
        EXPECT_NEAR(hl::content_mask_coverage(hl::float2(x, y), gpu<hl::ContentMask>(mask)),
                    lr::content_mask_coverage({x, y}, mask), 1e-5f);
        ++points;
      }
    }
  }
  // Recorded properties go into the XML report, where the margin can be read even when the test
  // passes.
  RecordProperty("points", points);
  RecordProperty("worst", std::to_string(worst));
  // Guards against a loop edit that quietly empties the grid. As written there are 46 rows of 54
  // points for 6 shapes, 14904 in all.
  EXPECT_GT(points, 10000);
}

TEST(ShaderMaths, ErfApproximationIsTheRasterisers) {
  // The step is a power of two, so x stays exact and the loop reaches 4.0 itself: 129 points.
  for (float x = -4.0f; x <= 4.0f; x += 0.0625f) {
    EXPECT_EQ(hl::erf_approx(x), lr::erf_approx(x)) << x;
  }
}

davi::style::ColorStop stop(float position, Hsla color) { return {position, color}; }

// Fills the first stop_count entries of the gradient's fixed array and leaves the others at their
// defaults. The copy does not check the length, so the list must fit; the longest one used here
// has eight stops.
Fill linear(float angle, davi::style::ColorSpace space, std::vector<davi::style::ColorStop> stops) {
  davi::style::LinearGradient g;
  g.angle = angle;
  g.color_space = space;
  g.stop_count = static_cast<std::uint32_t>(stops.size());
  std::copy(stops.begin(), stops.end(), g.color_stops.begin());
  return Fill::linear(g);
}

Fill radial(davi::style::RadialShape shape, davi::style::ColorSpace space,
            std::vector<davi::style::ColorStop> stops) {
  davi::style::RadialGradient g;
  g.shape = shape;
  g.color_space = space;
  g.stop_count = static_cast<std::uint32_t>(stops.size());
  std::copy(stops.begin(), stops.end(), g.color_stops.begin());
  return Fill::radial(g);
}

constexpr Hsla kRed{0, 1, 0.5f, 1};
constexpr Hsla kBlue{0.66f, 1, 0.5f, 1};
// Its alpha of 0.5 makes the gradients that use it interpolate alpha as well as colour.
constexpr Hsla kGreenHalf{0.33f, 0.8f, 0.4f, 0.5f};

// The primitive cases pick from this list by index (1, 2, 3 and 9), so new fills belong at the
// end; inserting one earlier would silently change what those cases draw.
std::vector<Fill> fills() {
  using davi::style::ColorSpace;
  using davi::style::RadialShape;
  // Besides ordinary fills this holds the awkward inputs: a negative angle, two full turns, two
  // stops at one position, a single stop, no stops, and pattern sizes of zero and below.
  std::vector<Fill> out = {
      Fill::solid(kOrange),
      linear(90, ColorSpace::Srgb, {stop(0, kRed), stop(1, kBlue)}),
      linear(135, ColorSpace::Oklab, {stop(0, kRed), stop(1, kBlue)}),
      linear(-30, ColorSpace::Oklab, {stop(0.2f, kRed), stop(0.5f, kGreenHalf), stop(0.9f, kBlue)}),
      linear(720, ColorSpace::Srgb, {stop(0, kRed), stop(0.5f, kBlue), stop(0.5f, kOrange)}),
      linear(200, ColorSpace::Oklch, {stop(0, kRed), stop(1, kBlue)}),  // interpolates as RGBA
      linear(45, ColorSpace::Srgb, {stop(0.3f, kOrange)}),
      linear(45, ColorSpace::Srgb, {}),
      radial(RadialShape::Circle, ColorSpace::Srgb, {stop(0, kRed), stop(1, kBlue)}),
      radial(RadialShape::Eclipse, ColorSpace::Oklab,
             {stop(0, kOrange), stop(0.4f, kGreenHalf), stop(1, kBlue)}),
      Fill::slash(kBlue, 4),
      Fill::slash(kBlue, 0),
      Fill::checkerboard(kOrange, 6),
      Fill::checkerboard(kOrange, -1),
  };
  // Every one of the eight stops in use.
  std::vector<davi::style::ColorStop> eight;
  // Positions run from 0/7 to 7/7, so the first and last stops sit exactly on the ends of the
  // gradient.
  for (int i = 0; i < 8; ++i) {
    eight.push_back(stop(static_cast<float>(i) / 7.0f, Hsla{static_cast<float>(i) / 8.0f, 0.9f, 0.5f, 1}));
  }
  out.push_back(linear(0, ColorSpace::Oklab, eight));
  return out;
}

TEST(ShaderMaths, FillsAreTheRasterisers) {
  // The grid reaches beyond both boxes, so colours outside the filled rectangle are compared too.
  const Bounds<ScaledPixels> boxes[] = {rect(8, 8, 80, 48), rect(3, 40, 30, 90)};
  float worst = 0;
  int points = 0;
  for (const Fill& fill : fills()) {
    const hl::Fill gpu_fill = gpu<hl::Fill>(fill);
    const hl::float4 solid = hl::hsla_to_clamped_rgba(gpu_fill.color);
    for (const auto& box : boxes) {
      for (float y = 0; y < 140; y += 1.0f) {
        for (float x = 0; x < 100; x += 1.0f) {
          // Evaluated at pixel centres, the positions at which the whole-primitive tests shade an
          // untransformed rectangle.
          const hl::float2 p(x + 0.5f, y + 0.5f);
          const hl::float4 got = hl::saturate4(hl::fill_color(gpu_fill, p, gpu<hl::Bounds>(box), solid));
          const lr::Rgba raw = lr::evaluate_fill(fill, {p.x, p.y}, box);
          // Both sides are clamped to 0..1 before the comparison, because an 8-bit target can hold
          // nothing outside that range.
          const lr::Rgba want{std::clamp(raw.r, 0.0f, 1.0f), std::clamp(raw.g, 0.0f, 1.0f),
                              std::clamp(raw.b, 0.0f, 1.0f), std::clamp(raw.a, 0.0f, 1.0f)};
          worst = std::max(worst, diff(got, want));
          ++points;
        }
      }
    }
  }
  RecordProperty("points", points);
  RecordProperty("worst", std::to_string(worst));
  // One step of an 8-bit channel is the most the two may differ at any point.
  EXPECT_LE(worst, 1.0f / 255.0f);
}

TEST(ShaderMaths, GlyphContrastAndGammaAreTheRasterisers) {
  const lr::TextGamma gammas[] = {lr::default_text_gamma(), lr::text_gamma(1.0f, 0, 0),
                                  lr::text_gamma(2.2f, 2.0f, 1.0f)};
  for (const lr::TextGamma& g : gammas) {
    const hl::float4 ratios(g.gamma_ratios[0], g.gamma_ratios[1], g.gamma_ratios[2],
                            g.gamma_ratios[3]);
    for (float b = 0; b <= 1.0f; b += 0.125f) {
      // Since 255 is 51 × 5, the steps include both no coverage and full coverage.
      for (int byte = 0; byte < 256; byte += 5) {
        const float coverage = static_cast<float>(byte) / 255.0f;
        const float want = lr::apply_contrast_and_gamma(coverage, b, g.grayscale_enhanced_contrast,
                                                        g.gamma_ratios);
        // The shader's function takes b in two places where the rasteriser's takes it once.
        // Equality is exact, so both must compute in the same order.
        EXPECT_EQ(hl::corrected_coverage(coverage, b, b, g.grayscale_enhanced_contrast, ratios),
                  want);
      }
    }
  }
}

// [Whole primitives]

// An RGBA8 premultiplied target, as the rasteriser's and the swap chain's back buffer.
struct Target {
  std::int32_t width, height;
  // Rows follow each other without padding, four bytes to a pixel. The buffer must not be resized
  // during a draw: shading callbacks hold pointers into it and recover a pixel's index by
  // subtracting data().
  std::vector<std::uint8_t> pixels;
  // Does no range check. With a width of 100, pixel (3, 2) starts at byte (2 × 100 + 3) × 4 = 812.
  std::uint8_t* at(std::int32_t x, std::int32_t y) {
    return pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) * 4;
  }
};

// Both conversions are borrowed from the rasteriser, so rounding to bytes is the same on both
// sides and leftover differences come from the maths.
std::uint8_t to_unorm(float v) { return lr::float_to_unorm(v); }
float from_unorm(std::uint8_t v) { return lr::unorm_to_float(v); }

// Default blend state: colour SRC_ALPHA / INV_SRC_ALPHA, alpha ONE / ONE; the output merger
// clamps the source to the UNORM range first.
void blend_default(std::uint8_t* px, hl::float4 s) {
  s = hl::saturate4(s);
  // The source colour is not premultiplied; the lines below multiply it by its alpha. Alphas are
  // simply added, so over an opaque pixel the sum goes above 1 and is left to to_unorm.
  const float inv = 1.0f - s.w;
  px[0] = to_unorm(s.x * s.w + from_unorm(px[0]) * inv);
  px[1] = to_unorm(s.y * s.w + from_unorm(px[1]) * inv);
  px[2] = to_unorm(s.z * s.w + from_unorm(px[2]) * inv);
  px[3] = to_unorm(s.w + from_unorm(px[3]));
}

// Dual-source subpixel blend: colour src0 × src1 + dst × (1 − src1); alpha ONE / ZERO.
void blend_subpixel(std::uint8_t* px, hl::float4 s0, hl::float4 s1) {
  s0 = hl::saturate4(s0);
  s1 = hl::saturate4(s1);
  // Each colour channel has its own weight: a source of 0.2 with weight 0.25 over white gives 0.05
  // + 0.75 = 0.8. The fourth weight is not used, and the target's alpha is replaced, not blended.
  px[0] = to_unorm(s0.x * s1.x + from_unorm(px[0]) * (1.0f - s1.x));
  px[1] = to_unorm(s0.y * s1.y + from_unorm(px[1]) * (1.0f - s1.y));
  px[2] = to_unorm(s0.z * s1.z + from_unorm(px[2]) * (1.0f - s1.z));
  px[3] = to_unorm(s0.w);
}

// Rasterisation of an untransformed rectangle: pixels whose centre lies in [lo, hi), kept by
// the clip distances where the centre lies in [lo, hi] of the clip rectangle.
template <typename Shade>
void cover(Target& target, const hl::Bounds& area, const hl::Bounds& clip, Shade&& shade) {
  for (std::int32_t y = 0; y < target.height; ++y) {
    for (std::int32_t x = 0; x < target.width; ++x) {
      const float cx = static_cast<float>(x) + 0.5f;
      const float cy = static_cast<float>(y) + 0.5f;
      // The far edges are left out so that two rectangles sharing an edge do not both draw the
      // pixels along it. An area from 8 with size 24 takes the centres 8.5 to 31.5, which is 24
      // pixels.
      if (!(cx >= area.origin[0] && cx < area.origin[0] + area.size[0] &&
            cy >= area.origin[1] && cy < area.origin[1] + area.size[1])) {
        continue;
      }
      // A distance of exactly 0 is kept, so unlike the area test this one includes all four edges
      // of the clip rectangle.
      const hl::float4 d = hl::clip_distances(hl::float2(cx, cy), clip);
      if (d.x < 0 || d.y < 0 || d.z < 0 || d.w < 0) continue;
      shade(hl::float2(cx, cy), target.at(x, y));
    }
  }
}

// A rectangle drawn through a transformation: its corners placed by the vertex program's
// maths, pixel centres inside the parallelogram shaded at the local position that the
// interpolation gives them.
template <typename Shade>
void cover(Target& target, const hl::Bounds& area, const hl::TransformationMatrix& m,
           bool transposed, const hl::Bounds& clip, Shade&& shade) {
  // The comparison is exact on purpose: untransformed records take the simpler route, where the
  // local position is the pixel centre itself and picks up no rounding from an inverse.
  const bool identity = m.rotation_scale[0] == 1 && m.rotation_scale[1] == 0 &&
                        m.rotation_scale[2] == 0 && m.rotation_scale[3] == 1 &&
                        m.translation[0] == 0 && m.translation[1] == 0;
  if (identity) return cover(target, area, clip, shade);
  // Three corners are enough for a parallelogram. The maths below needs vertex 0 at the origin
  // corner, vertex 1 one width away from it and vertex 2 one height away.
  hl::float2 q[3];
  for (hl::uint vertex = 0; vertex < 3; ++vertex) {
    const hl::float2 c = hl::unit_corner(vertex);
    q[vertex] = hl::apply_transformation(
        m, hl::float2(area.origin[0] + c.x * area.size[0], area.origin[1] + c.y * area.size[1]),
        transposed);
  }
  const hl::float2 e1(q[1].x - q[0].x, q[1].y - q[0].y);
  const hl::float2 e2(q[2].x - q[0].x, q[2].y - q[0].y);
  // The signed area of the parallelogram, used to solve centre = q[0] + a × e1 + b × e2. With e1 =
  // (20, 0) and e2 = (0, 20) it is 400, and a centre 5 right of and 10 below q[0] gives a = 0.25
  // and b = 0.5.
  const float det = e1.x * e2.y - e1.y * e2.x;
  // A collapsed parallelogram would divide by zero below. The fatal assertion leaves only this
  // function, so the caller's remaining steps still run.
  ASSERT_NE(det, 0.0f);
  for (std::int32_t y = 0; y < target.height; ++y) {
    for (std::int32_t x = 0; x < target.width; ++x) {
      const hl::float2 c(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      const float a = ((c.x - q[0].x) * e2.y - (c.y - q[0].y) * e2.x) / det;
      const float b = (e1.x * (c.y - q[0].y) - e1.y * (c.x - q[0].x)) / det;
      if (!(a >= 0 && a < 1 && b >= 0 && b < 1)) continue;
      // Clipping uses the pixel's place in the target, not the local position, so the clip
      // rectangle does not turn with the shape.
      const hl::float4 d = hl::clip_distances(c, clip);
      if (d.x < 0 || d.y < 0 || d.z < 0 || d.w < 0) continue;
      // Shading receives the position before the transformation, so corner radii, borders and
      // fills are worked out in the record's own coordinates while the result goes to the
      // transformed pixel.
      shade(hl::float2(area.origin[0] + a * area.size[0], area.origin[1] + b * area.size[1]),
            target.at(x, y));
    }
  }
}

// The linear sampler at normalised coordinates (clamped addressing), one value per byte.
hl::float4 sample(const std::uint8_t* bytes, std::int32_t width, std::int32_t height,
                  std::size_t channels, float u, float v) {
  // Texel centres lie at half positions, hence the shift. In a texture 4 wide, u = 0.375 gives fx
  // = 1.0, which is texel 1 alone with no part of texel 2.
  const float fx = u * static_cast<float>(width) - 0.5f;
  const float fy = v * static_cast<float>(height) - 0.5f;
  const float x0 = std::floor(fx);
  const float y0 = std::floor(fy);
  float c[4] = {0, 0, 0, 0};
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      const float weight = (i == 0 ? 1.0f - (fx - x0) : fx - x0) * (j == 0 ? 1.0f - (fy - y0) : fy - y0);
      // Clamped while still a float, because converting a negative float to an unsigned type is
      // undefined. At u = 0, x0 is -1 and both columns resolve to texel 0, so the edge colour is
      // repeated.
      const auto tx = static_cast<std::size_t>(
          std::clamp(x0 + static_cast<float>(i), 0.0f, static_cast<float>(width - 1)));
      const auto ty = static_cast<std::size_t>(
          std::clamp(y0 + static_cast<float>(j), 0.0f, static_cast<float>(height - 1)));
      const std::uint8_t* t = bytes + (ty * static_cast<std::size_t>(width) + tx) * channels;
      // The array c has room for at most four channels; those the texture lacks stay 0.
      for (std::size_t k = 0; k < channels; ++k) c[k] += from_unorm(t[k]) * weight;
    }
  }
  return {c[0], c[1], c[2], c[3]};
}

hl::float4 sample(const lr::AtlasTexture& texture, float u, float v) {
  const hl::float4 c = sample(texture.pixels.data(), texture.width, texture.height,
                              texture.bytes_per_pixel, u, v);
  // Polychrome textures are B8G8R8A8: the sampler answers them as RGBA.
  if (static_cast<std::uint32_t>(texture.id.kind) == 1) return {c.z, c.y, c.x, c.w};
  return c;
}

}  // namespace

namespace davi_hlsl {

// The frame the blur program reads while the test runs it.
struct BlurFrame {
  // Not owned: the pixels must outlive the blur run that reads them, at four bytes to a pixel.
  const std::uint8_t* pixels = nullptr;
  std::int32_t width = 0, height = 0;
};
// blur_source() is given nothing but a coordinate, so the frame has to reach it through this
// global. blur_with_program() sets it before it runs the first thread.
BlurFrame blur_frame;

float4 blur_source(float2 uv) {
  return ::sample(blur_frame.pixels, blur_frame.width, blur_frame.height, 4, uv.x, uv.y);
}

}  // namespace davi_hlsl

namespace {

// The blur program over the frame so far, group after group, each pass run by all 256 threads
// before the next starts. The result is stored in the frame's 8-bit format, a quarter the size.
std::vector<std::uint8_t> blur_with_program(const Target& frame, std::int32_t& width,
                                            std::int32_t& height) {
  // Each side is divided by four but never drops below one texel. A frame of 100 × 72 gives a grid
  // of 25 × 18.
  width = std::max(frame.width >> 2, 1);
  height = std::max(frame.height >> 2, 1);
  hl::blur_frame = {frame.pixels.data(), frame.width, frame.height};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width * height) * 4);
  const hl::int2 size(width, height);
  // A constant, not read from the glass record. The glass case sets blur_radius to the same 5, and
  // a case with another radius would not change what is computed here.
  const float sigma = std::max(5.0f, 0.0001f);
  // Rounds up so that a partly filled group at the edge still runs: 25 × 18 texels need 2 × 2
  // groups of 16 × 16.
  for (std::int32_t gy = 0; gy < (height + 15) / 16; ++gy) {
    for (std::int32_t gx = 0; gx < (width + 15) / 16; ++gx) {
      const hl::int2 group(gx, gy);
      // The three passes hand no buffer to one another in their arguments, so the separate loops
      // do the work of a compute barrier. Merging them would let a thread read samples that a
      // later thread has not yet written.
      for (int t = 0; t < hl::kBlurThreads; ++t) hl::blur_load_samples(group, t, size);
      for (int t = 0; t < hl::kBlurThreads; ++t) hl::blur_pass_rows(group, t, size, sigma);
      for (int t = 0; t < hl::kBlurThreads; ++t) {
        // Thread 35 is (3, 2) within its group, so in group (1, 0) it writes texel (19, 2).
        const hl::int2 thread(t % 16, t / 16);
        const hl::int2 texel(gx * 16 + thread.x, gy * 16 + thread.y);
        // Threads past the edge have no texel to write. They are skipped only in this last pass,
        // since the earlier passes produce values that other threads of the group may read.
        if (texel.x >= width || texel.y >= height) continue;
        const hl::float4 c = hl::blur_pass_columns(thread, texel, size, sigma);
        std::uint8_t* px = out.data() + static_cast<std::size_t>(texel.y * width + texel.x) * 4;
        px[0] = to_unorm(c.x), px[1] = to_unorm(c.y), px[2] = to_unorm(c.z), px[3] = to_unorm(c.w);
      }
    }
  }
  return out;
}

// The sprite's normalised texture coordinate at local position p (what the vertex program's
// interpolated coordinate is there).
hl::float2 atlas_uv(const hl::Bounds& bounds, const hl::AtlasTile& tile,
                    const lr::AtlasTexture& texture, hl::float2 p) {
  // The fraction across the sprite. An empty sprite cannot divide by zero here, because cover()
  // shades no pixel for it.
  const float cx = (p.x - bounds.origin[0]) / bounds.size[0];
  const float cy = (p.y - bounds.origin[1]) / bounds.size[1];
  // The tile's rectangle is in texels. Halfway across a 24 wide tile at the left edge of a texture
  // 96 wide, this gives 12 / 96 = 0.125.
  return {(static_cast<float>(tile.bounds.origin[0]) + cx * static_cast<float>(tile.bounds.size[0])) /
              static_cast<float>(texture.width),
          (static_cast<float>(tile.bounds.origin[1]) + cy * static_cast<float>(tile.bounds.size[1])) /
              static_cast<float>(texture.height)};
}

// One pass of paths, as the renderer draws it: the triangles into a 4× multisampled texture
// with the path rasterization blend (premultiplied over), resolved, then composited through
// one sprite per path (paths of one draw order) or one over their union (whole pixels and the
// glyph colour in a batch holding glyphs).
void draw_path_pass_with_programs(Target& target, std::span<const davi::scene::Path> paths,
                                  const hl::float4& ratios, float contrast, bool glyph_batch) {
  // front() and back() are used further down and need at least one path.
  if (paths.empty()) return;
  // The standard four-sample pattern, in sixteenths of a pixel from the centre.
  constexpr float kSamples[4][2] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
  const auto width = static_cast<std::size_t>(target.width);
  // Four samples per pixel, at index (y × width + x) × 4 + k. They stay floats until the resolve,
  // so overlapping triangles add no 8-bit rounding.
  std::vector<hl::float4> samples(width * static_cast<std::size_t>(target.height) * 4);
  const auto clipped = [](const davi::scene::Path& path) { return path.bounds.intersect(path.content_mask.bounds); };
  for (const auto& path : paths) {
    hl::PathRasterizationVertex record{};
    record.fill = gpu<hl::Fill>(path.fill);
    // This rectangle has two uses below: it clips the samples, and it is the box against which the
    // fill is evaluated.
    record.bounds = gpu<hl::Bounds>(clipped(path));
    const hl::float4 solid = hl::hsla_to_clamped_rgba(record.fill.color);
    // Vertices are read as separate triangles, and one or two left over at the end are ignored.
    // Comparing i + 2 with the size avoids the unsigned wrap that size() - 2 would give for a
    // short list.
    for (std::size_t i = 0; i + 2 < path.vertices.size(); i += 3) {
      hl::float2 v[3];
      float s[3], t[3];
      for (int k = 0; k < 3; ++k) {
        const auto& vertex = path.vertices[i + static_cast<std::size_t>(k)];
        v[k] = {vertex.xy_position.x.value, vertex.xy_position.y.value};
        s[k] = vertex.st_position.x;
        t[k] = vertex.st_position.y;
      }
      float det = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
      // Drops triangles without area, and those whose coordinates make the determinant infinite or
      // NaN, before anything is divided by it.
      if (!(det != 0.0f) || !std::isfinite(det)) continue;
      // Gives every remaining triangle the same winding, so that the edge functions are positive
      // inside. The s and t values must move with their vertices, or the curve would be mirrored.
      if (det < 0) {
        std::swap(v[1], v[2]), std::swap(s[1], s[2]), std::swap(t[1], t[2]);
        det = -det;
      }
      // What ddx and ddy give for a quantity interpolated linearly over the triangle.
      const auto gradient = [&](const float* a) {
        // For vertices (0, 0), (10, 0), (0, 10) and values 0, 1, 0 the determinant is 100, giving
        // a slope of 0.1 in x and 0 in y. It reads v and det by reference, so it must run after
        // the swap above.
        return hl::float2(((a[1] - a[0]) * (v[2].y - v[0].y) - (a[2] - a[0]) * (v[1].y - v[0].y)) / det,
                          ((a[2] - a[0]) * (v[1].x - v[0].x) - (a[1] - a[0]) * (v[2].x - v[0].x)) / det);
      };
      const hl::float2 ds = gradient(s);
      const hl::float2 dt = gradient(t);
      const auto edge = [](hl::float2 a, hl::float2 b, hl::float2 p) {
        return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
      };
      // Samples on a top or left edge belong to the triangle.
      const auto top_left = [](hl::float2 a, hl::float2 b) {
        return (b.y - a.y == 0 && b.x - a.x < 0) || b.y - a.y > 0;
      };
      const bool owns[3] = {top_left(v[1], v[2]), top_left(v[2], v[0]), top_left(v[0], v[1])};
      for (std::int32_t y = 0; y < target.height; ++y) {
        for (std::int32_t x = 0; x < target.width; ++x) {
          // Colour and curve coverage are worked out once per pixel, at its centre, and shared by
          // all four samples, as in multisampling without per-sample shading. The centre may lie
          // outside the triangle, in which case s and t are extrapolated.
          const hl::float2 centre(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
          const float sc = s[0] + ds.x * (centre.x - v[0].x) + ds.y * (centre.y - v[0].y);
          const float tc = t[0] + dt.x * (centre.x - v[0].x) + dt.y * (centre.y - v[0].y);
          const hl::float4 src = hl::path_color(hl::fill_color(record.fill, centre, record.bounds, solid),
                                                hl::path_coverage(sc, tc, ds, dt));
          for (int k = 0; k < 4; ++k) {
            // Sample 0 of the pixel at (0, 0) lies at 0.5 - 2/16 = 0.375 across and 0.5 - 6/16 =
            // 0.125 down. Clipping is decided per sample, so a clip edge can take part of a pixel.
            const hl::float2 p(centre.x + kSamples[k][0] / 16.0f, centre.y + kSamples[k][1] / 16.0f);
            const hl::float4 d = hl::clip_distances(p, record.bounds);
            if (d.x < 0 || d.y < 0 || d.z < 0 || d.w < 0) continue;
            const float w0 = edge(v[1], v[2], p), w1 = edge(v[2], v[0], p), w2 = edge(v[0], v[1], p);
            if (!((w0 > 0 || (w0 == 0 && owns[0])) && (w1 > 0 || (w1 == 0 && owns[1])) &&
                  (w2 > 0 || (w2 == 0 && owns[2])))) {
              continue;
            }
            hl::float4& dst = samples[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4 +
                                      static_cast<std::size_t>(k)];
            // The source is treated as premultiplied: its colour is added as it is, and only the
            // stored sample is scaled. Triangles blend in vertex order, each over those before it.
            const float inv = 1.0f - src.w;
            dst = {src.x + dst.x * inv, src.y + dst.y * inv, src.z + dst.z * inv, src.w + dst.w * inv};
          }
        }
      }
    }
  }
  // Resolve: the mean of the samples, into the 8-bit intermediate texture.
  std::vector<std::uint8_t> resolved(width * static_cast<std::size_t>(target.height) * 4);
  // One opaque sample out of four gives an alpha of 0.25. This is the first rounding to 8 bits;
  // the composite below adds a second.
  for (std::size_t i = 0; i < resolved.size() / 4; ++i) {
    const hl::float4* px = &samples[i * 4];
    resolved[i * 4] = to_unorm((px[0].x + px[1].x + px[2].x + px[3].x) / 4.0f);
    resolved[i * 4 + 1] = to_unorm((px[0].y + px[1].y + px[2].y + px[3].y) / 4.0f);
    resolved[i * 4 + 2] = to_unorm((px[0].z + px[1].z + px[2].z + px[3].z) / 4.0f);
    resolved[i * 4 + 3] = to_unorm((px[0].w + px[1].w + px[2].w + px[3].w) / 4.0f);
  }
  // Each sprite composites the resolved texture over its whole rectangle, so a pixel under two
  // sprites receives the paths twice. Paths of different orders therefore share one sprite over
  // their union. Comparing only the first and last order works as long as the paths arrive sorted.
  std::vector<std::pair<Bounds<ScaledPixels>, Hsla>> sprites;
  if (glyph_batch) {
    sprites.push_back(
        {davi::scene::whole_pixel_bounds(paths), davi::scene::glyph_sprite_color(paths.front())});
  } else if (paths.front().order == paths.back().order) {
    for (const auto& path : paths) sprites.push_back({clipped(path), {}});
  } else {
    Bounds<ScaledPixels> all = clipped(paths.front());
    for (const auto& path : paths) all = all.union_(clipped(path));
    sprites.push_back({all, {}});
  }
  // The composite is clipped only by the target itself, because the paths' own clipping was
  // already applied to the samples.
  hl::Bounds everything;
  everything.origin[0] = everything.origin[1] = 0;
  everything.size[0] = static_cast<float>(target.width);
  everything.size[1] = static_cast<float>(target.height);
  for (const auto& [bounds, color] : sprites) {
    const hl::float4 glyph = hl::hsla_to_clamped_rgba(gpu<hl::Hsla>(color));
    cover(target, gpu<hl::Bounds>(bounds), everything, [&](hl::float2, std::uint8_t* px) {
      // The path texture read at the pixel's own texel: colour ONE / INV_SRC_ALPHA, alpha ONE / ONE.
      const std::uint8_t* at = resolved.data() + (px - target.pixels.data());
      const hl::float4 stored(from_unorm(at[0]), from_unorm(at[1]), from_unorm(at[2]),
                              from_unorm(at[3]));
      const hl::float4 texel = hl::path_sprite_color(stored, glyph, contrast, ratios);
      // The texel is premultiplied, so unlike in blend_default() its colour is not multiplied by
      // alpha again.
      const float inv = 1.0f - texel.w;
      const float src[3] = {texel.x, texel.y, texel.z};
      for (int c = 0; c < 3; ++c) px[c] = to_unorm(src[c] + from_unorm(px[c]) * inv);
      px[3] = to_unorm(texel.w + from_unorm(px[3]));
    });
  }
}

// One batch of paths, in the renderer's passes.
void draw_paths_with_programs(Target& target, std::span<const davi::scene::Path> paths,
                              const hl::float4& ratios, float contrast) {
  // Decided once for the whole batch and handed to every pass, so a pass without glyphs still
  // takes the glyph route when its batch holds some.
  const bool glyph_batch = davi::scene::holds_glyphs(paths);
  std::size_t start = 0;
  // Each value is one past the last path of a pass: ends of 2 and 5 would give the passes [0, 2)
  // and [2, 5).
  for (const std::size_t end : davi::scene::path_pass_ends(paths)) {
    draw_path_pass_with_programs(target, paths.subspan(start, end - start), ratios, contrast,
                                 glyph_batch);
    start = end;
  }
}

// Draws the scene's shadows, quads, underlines and sprites through the programs' maths, in
// draw order (kinds ordered as the scene orders them at equal draw order).
void draw_with_programs(Target& target, const Scene& scene, const lr::CpuAtlas& atlas,
                        const lr::TextGamma& gamma) {
  struct Step {
    std::uint32_t order;
    // Breaks ties at equal draw order, the lower number first: shadows 0, quads 1, glass 2, paths
    // 3, underlines 4, monochrome 5, subpixel 6 and polychrome sprites 7, surfaces 8.
    int kind;
    // Runs after all steps are collected and sorted. The closures keep some things by reference,
    // among them the target and scene records, which holds because they run before the function
    // returns.
    std::function<void()> draw;
  };
  std::vector<Step> steps;
  const hl::float4 ratios(gamma.gamma_ratios[0], gamma.gamma_ratios[1], gamma.gamma_ratios[2],
                          gamma.gamma_ratios[3]);
  for (const auto& record : scene.shadows()) {
    steps.push_back({record.order, 0, [&, s = gpu<hl::Shadow>(record)] {
                       const hl::float4 color = hl::hsla_to_clamped_rgba(s.color);
                       // The area comes from the program's shadow_area() and not from the record's
                       // bounds, so an error in the extent drawn shows up as well.
                       cover(target, hl::shadow_area(s), s.transformation, false, s.content_mask.bounds,
                             [&](hl::float2 p, std::uint8_t* px) { blend_default(px, hl::shadow_color(s, p, color)); });
                     }});
  }
  for (const auto& record : scene.quads()) {
    steps.push_back({record.order, 1, [&, q = gpu<hl::Quad>(record)] {
                       const hl::float4 fill = hl::hsla_to_clamped_rgba(q.fill.color);
                       const hl::float4 border = hl::hsla_to_clamped_rgba(q.border_color);
                       cover(target, q.bounds, q.transformation, false, q.content_mask.bounds, [&](hl::float2 p, std::uint8_t* px) {
                         blend_default(px, hl::quad_color(q, p, border, fill));
                       });
                     }});
  }
  for (const auto& record : scene.underlines()) {
    steps.push_back({record.order, 4, [&, u = gpu<hl::Underline>(record)] {
                       const hl::float4 color = hl::hsla_to_clamped_rgba(u.color);
                       cover(target, u.bounds, u.content_mask.bounds, [&](hl::float2 p, std::uint8_t* px) {
                         const float coverage = hl::underline_coverage(u, p);
                         blend_default(px, hl::float4(color.x, color.y, color.z, color.w * coverage));
                       });
                     }});
  }
  for (const auto& record : scene.monochrome_sprites()) {
    steps.push_back({record.order, 5, [&, s = gpu<hl::MonochromeSprite>(record)] {
                       // The pointer is dereferenced unchecked, so the tile must come from the
                       // atlas passed in. The cases insert their tiles into that same atlas.
                       const lr::AtlasTexture& texture = *atlas.texture(record.tile.texture_id);
                       const hl::float4 color = hl::hsla_to_clamped_rgba(s.color);
                       cover(target, s.bounds, s.transformation, false, s.content_mask.bounds, [&](hl::float2 p, std::uint8_t* px) {
                         const float mask = hl::content_mask_coverage(p, s.content_mask);
                         // A transparent source leaves the pixel as it was: colour is scaled by 1
                         // and nothing is added to alpha.
                         if (mask < hl::kMaskDiscard) return blend_default(px, {0, 0, 0, 0});
                         const hl::float2 uv = atlas_uv(s.bounds, s.tile, texture, p);
                         // Only the first channel is used, since a monochrome tile stores one byte
                         // of coverage per texel.
                         blend_default(px, hl::monochrome_color(color, sample(texture, uv.x, uv.y).x, mask,
                                                                gamma.grayscale_enhanced_contrast, ratios));
                       });
                     }});
  }
  for (const auto& record : scene.subpixel_sprites()) {
    steps.push_back({record.order, 6, [&, s = gpu<hl::MonochromeSprite>(record)] {
                       const lr::AtlasTexture& texture = *atlas.texture(record.tile.texture_id);
                       const hl::float4 color = hl::hsla_to_clamped_rgba(s.color);
                       cover(target, s.bounds, s.transformation, false, s.content_mask.bounds, [&](hl::float2 p, std::uint8_t* px) {
                         const hl::float2 uv = atlas_uv(s.bounds, s.tile, texture, p);
                         const hl::float4 texel = sample(texture, uv.x, uv.y);
                         // The first source is opaque and the text colour's own alpha goes in
                         // through the weights. Since this blend replaces alpha, the pixel ends up
                         // fully opaque.
                         blend_subpixel(px, hl::float4(color.x, color.y, color.z, 1.0f),
                                        hl::subpixel_weights(color, hl::float3(texel.x, texel.y, texel.z),
                                                             gamma.subpixel_enhanced_contrast, ratios));
                       });
                     }});
  }
  for (const auto& record : scene.polychrome_sprites()) {
    steps.push_back({record.order, 7, [&, s = gpu<hl::PolychromeSprite>(record)] {
                       const lr::AtlasTexture& texture = *atlas.texture(record.tile.texture_id);
                       cover(target, s.bounds, s.transformation, false, s.content_mask.bounds, [&](hl::float2 p, std::uint8_t* px) {
                         const hl::float2 uv = atlas_uv(s.bounds, s.tile, texture, p);
                         blend_default(px, hl::polychrome_color(s, p, sample(texture, uv.x, uv.y)));
                       });
                     }});
  }
  for (const auto& record : scene.surfaces()) {
    steps.push_back({record.order, 8, [&] {
                       // Filled field by field and not through gpu(), because the scene's record
                       // holds its planes by pointer.
                       hl::SurfaceSprite s{};
                       s.bounds = gpu<hl::Bounds>(record.bounds);
                       s.content_mask = gpu<hl::ContentMask>(record.content_mask);
                       s.yuv_color_matrix_type = record.yuv_color_matrix_type;
                       // The scene keeps its planes as untyped pointers and the cast is not
                       // checked, so a case must supply lr::SurfacePlane objects, as plane() does.
                       const auto& luma = *static_cast<const lr::SurfacePlane*>(record.y_texture.get());
                       const auto& chroma = *static_cast<const lr::SurfacePlane*>(record.uv_texture.get());
                       cover(target, s.bounds, s.content_mask.bounds, [&](hl::float2 p, std::uint8_t* px) {
                         const float u = (p.x - s.bounds.origin[0]) / s.bounds.size[0];
                         const float v = (p.y - s.bounds.origin[1]) / s.bounds.size[1];
                         // Both planes are read at the same normalised coordinate, so the chroma
                         // plane can have half the luma plane's resolution without any scaling
                         // here.
                         const hl::float4 y = sample(luma.bytes.data(), luma.width, luma.height, 1, u, v);
                         const hl::float4 uv = sample(chroma.bytes.data(), chroma.width, chroma.height, 2, u, v);
                         blend_default(px, hl::yuv_to_rgba(y.x, uv.x, uv.y, s.yuv_color_matrix_type));
                       });
                     }});
  }
  // The glass batch's backdrop: the frame before its first glass, blurred.
  std::vector<std::uint8_t> backdrop;
  // Declared outside the loop so that all glass steps share one backdrop and its size.
  std::int32_t backdrop_width = 0, backdrop_height = 0;
  for (const auto& record : scene.glasses()) {
    steps.push_back({record.order, 2, [&, g = gpu<hl::Glass>(record)] {
                       // The first glass to run takes the blur of everything drawn so far. Later
                       // ones reuse it, so they do not see earlier glasses through themselves.
                       if (backdrop.empty()) backdrop = blur_with_program(target, backdrop_width, backdrop_height);
                       const hl::float4 tint = hl::hsla_to_clamped_rgba(g.tint_color);
                       hl::Bounds limit;
                       // Read as x, y, width and height. Glass is clipped by this rectangle, where
                       // the other records use their content mask's bounds.
                       limit.origin[0] = g.clip_bounds[0], limit.origin[1] = g.clip_bounds[1];
                       limit.size[0] = g.clip_bounds[2], limit.size[1] = g.clip_bounds[3];
                       // Glass is the only kind that passes true for transposed; with false a
                       // turned glass would be placed with the other reading of its matrix.
                       cover(target, g.bounds, g.transformation, true, limit, [&](hl::float2 p, std::uint8_t* px) {
                         const float d = hl::corner_distance(p, g.bounds, hl::corners_vector(g.corner_radii),
                                                             g.corner_superellipse);
                         // A ramp one pixel wide across the outline: d = -0.5 or less gives 1, d =
                         // 0 gives 0.5, and 0.5 or more gives 0.
                         const float shape = hl::saturate(0.5f - d);
                         if (shape <= 0.0f) return;  // discarded
                         // Is 1 on the outline and falls to 0 at one thickness inside: with a
                         // thickness of 10, d = -5 gives 0.5. The lower limit of 1 prevents a
                         // division by zero.
                         const float edge = hl::saturate(1.0f + d / std::max(g.thickness_px, 1.0f));
                         // With no refraction the backdrop is read at the pixel itself.
                         const auto at = static_cast<std::int32_t>((px - target.pixels.data()) / 4);
                         const float qx = static_cast<float>(at % target.width) + 0.5f;
                         const float qy = static_cast<float>(at / target.width) + 0.5f;
                         hl::float4 behind = sample(backdrop.data(), backdrop_width, backdrop_height, 4,
                                                    qx / static_cast<float>(target.width),
                                                    qy / static_cast<float>(target.height));
                         blend_default(px, hl::glass_color(g, p, behind, tint, shape, edge));
                       });
                     }});
  }
  // The step takes its order from the first path, which an empty list does not have.
  if (!scene.paths().empty()) {
    // The cases hold their paths in one batch.
    steps.push_back({scene.paths().front().order, 3, [&] {
                       draw_paths_with_programs(target, scene.paths(), ratios,
                                                gamma.grayscale_enhanced_contrast);
                     }});
  }
  // Stable, so records of equal order and kind keep the sequence in which the scene lists them.
  std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
    return a.order != b.order ? a.order < b.order : a.kind < b.kind;
  });
  for (const Step& step : steps) step.draw();
}

// The mask starts as kEverything; cases that test clipping replace it, and set borders or a
// superellipse, on the returned record.
davi::scene::Quad quad(Bounds<ScaledPixels> bounds, Fill fill, float radius = 0) {
  davi::scene::Quad q;
  q.bounds = bounds;
  q.content_mask = kEverything;
  q.fill = fill;
  q.corner_radii = radii(radius);
  return q;
}

// The element's rectangle and the shadow's own shape are given separately but share one radius and
// one superellipse.
davi::scene::Shadow shadow(bool inset, float blur, Bounds<ScaledPixels> element,
                           Bounds<ScaledPixels> shape, float radius, float superellipse = 0) {
  davi::scene::Shadow s;
  s.inset = inset ? 1 : 0;
  s.blur_radius = blur;
  s.element_bounds = element;
  s.element_corner_radii = radii(radius);
  s.bounds = shape;
  s.corner_radii = radii(radius);
  s.content_mask = kEverything;
  s.color = {0.6f, 0.7f, 0.2f, 0.8f};
  s.corner_superellipse = superellipse;
  return s;
}

davi::scene::Underline underline(Bounds<ScaledPixels> bounds, float thickness, bool wavy) {
  davi::scene::Underline u;
  u.bounds = bounds;
  u.content_mask = kEverything;
  u.color = {0, 0.9f, 0.45f, 1};
  u.thickness = thickness;
  u.wavy = wavy ? 1 : 0;
  return u;
}

davi::scene::AtlasTile insert(lr::CpuAtlas& atlas, davi::scene::AtlasKey key, std::int32_t size,
                              std::vector<std::uint8_t> bytes) {
  // The callback moves the bytes out, so it can supply them only once. They must fill a square of
  // size × size texels in the byte width of the key's texture.
  auto answer = atlas.get_or_insert_with(key, [&]() -> xstd::Result<std::optional<davi::platform::AtlasUpload>> {
    return std::optional<davi::platform::AtlasUpload>(
        davi::platform::AtlasUpload{{{size}, {size}}, std::move(bytes)});
  });
  // Unwraps the result and then the optional inside it, on the assumption that the insertion
  // succeeded.
  return **answer;
}

davi::scene::AtlasTile glyph(lr::CpuAtlas& atlas, bool subpixel) {
  davi::scene::RenderGlyphParams params;
  // The two forms get different ids as well as different flags, so their atlas keys cannot
  // coincide when a scene uses both.
  params.glyph_id.value = subpixel ? 2 : 1;
  params.subpixel = subpixel;
  return insert(atlas, params, 24, ring(24, subpixel ? 4 : 1));
}

// A plane of `channels` bytes per texel with a smooth pattern per channel.
std::shared_ptr<lr::SurfacePlane> plane(std::int32_t width, std::int32_t height, std::uint8_t channels) {
  auto out = std::make_shared<lr::SurfacePlane>();
  out->width = width;
  out->height = height;
  out->channels = channels;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      for (std::uint8_t k = 0; k < channels; ++k) {
        // Integer arithmetic keeps the one- and two-channel planes used here within a byte: the
        // first channel of a 16 wide plane runs from 16 to 222, the second of a 6 high one from 10
        // to 160. A third channel would start below 0 and wrap.
        out->bytes.push_back(static_cast<std::uint8_t>(k == 0 ? 16 + 220 * x / width : 40 + 180 * y / height - 30 * k));
      }
    }
  }
  return out;
}

davi::scene::Surface surface(Bounds<ScaledPixels> bounds, std::uint8_t matrix) {
  davi::scene::Surface s;
  s.bounds = bounds;
  s.content_mask = kEverything;
  s.y_texture = plane(16, 12, 1);
  // Half the luma plane's size in each direction, so the two planes are interpolated differently
  // across the same rectangle.
  s.uv_texture = plane(8, 6, 2);
  s.yuv_color_matrix_type = matrix;
  return s;
}

struct PrimitiveCase {
  const char* name;
  // Adds the case's records to the scene and, for sprites, their tiles to the atlas that both
  // renderers then read.
  std::function<void(Scene&, lr::CpuAtlas&)> build;
};

std::vector<PrimitiveCase> primitive_cases() {
  using davi::style::ColorSpace;
  return {
      {"quad_rounded_solid", [](Scene& s, lr::CpuAtlas&) { s.insert_primitive(quad(rect(8.5f, 8.5f, 79, 47), Fill::solid(kOrange), 14)); }},
      {"quad_translucent_over_quad",
       [](Scene& s, lr::CpuAtlas&) {
         s.insert_primitive(quad(rect(8, 8, 50, 40), Fill::solid(kBlue), 6));
         // Overlaps the first quad from x = 36 to 58, so the translucent colour is blended over
         // blue there and over the white ground elsewhere.
         s.insert_primitive(quad(rect(36, 20, 50, 36), Fill::solid(kOrange.with_alpha(0.6f)), 6));
       }},
      {"quad_linear_srgb", [](Scene& s, lr::CpuAtlas&) { s.insert_primitive(quad(rect(8, 8, 80, 48), fills()[1], 8)); }},
      {"quad_linear_oklab", [](Scene& s, lr::CpuAtlas&) { s.insert_primitive(quad(rect(8, 8, 80, 48), fills()[2], 8)); }},
      {"quad_linear_three_stops", [](Scene& s, lr::CpuAtlas&) { s.insert_primitive(quad(rect(8, 8, 80, 48), fills()[3], 0)); }},
      {"quad_radial", [](Scene& s, lr::CpuAtlas&) { s.insert_primitive(quad(rect(8, 8, 80, 48), fills()[9], 24)); }},
      {"quad_slash", [](Scene& s, lr::CpuAtlas&) { s.insert_primitive(quad(rect(8, 8, 80, 48), Fill::slash(kBlue, 4), 8)); }},
      {"quad_checkerboard_rounded_mask",
       [](Scene& s, lr::CpuAtlas&) {
         auto q = quad(rect(0, 0, 96, 64), Fill::checkerboard(kBlue, 6));
         // The mask lies inside the square-cornered quad, so the rounded outline that shows comes
         // from the mask alone.
         q.content_mask = mask_of(rect(12, 8, 72, 48), 16);
         s.insert_primitive(q);
       }},
      {"quad_border_solid",
       [](Scene& s, lr::CpuAtlas&) {
         auto q = quad(rect(8, 8, 80, 48), Fill::solid(kOrange.with_alpha(0.3f)), 12);
         // Four different widths, so that sides taken in the wrong order show.
         q.border_widths = {sp(2), sp(4), sp(6), sp(3)};
         q.border_color = kBlue;
         s.insert_primitive(q);
       }},
      {"quad_border_dashed_superellipse",
       [](Scene& s, lr::CpuAtlas&) {
         // The fill has an alpha of 0, which leaves only the border visible.
         auto q = quad(rect(8, 8, 80, 48), Fill::solid(Hsla{0, 0, 1, 0}), 10);
         q.border_widths = {sp(3), sp(3), sp(3), sp(3)};
         q.border_color = kRed;
         q.border_style = 1;
         q.corner_superellipse = 0.5f;
         s.insert_primitive(q);
       }},
      {"quad_superellipse_mask",
       [](Scene& s, lr::CpuAtlas&) {
         auto q = quad(rect(8, 8, 80, 48), Fill::solid(kBlue), 22);
         q.corner_superellipse = 0.5f;
         q.content_mask = mask_of(rect(4, 4, 60, 60), 12);
         q.content_mask.corner_superellipse = 1.0f;
         s.insert_primitive(q);
       }},
      {"shadow_outer_blurred", [](Scene& s, lr::CpuAtlas&) { s.insert_primitive(shadow(false, 6, rect(28, 20, 56, 36), rect(28, 26, 56, 36), 8)); }},
      {"shadow_outer_sharp", [](Scene& s, lr::CpuAtlas&) { s.insert_primitive(shadow(false, 0, rect(28, 20, 56, 36), rect(32, 26, 56, 36), 8)); }},
      {"shadow_inset_blurred",
       [](Scene& s, lr::CpuAtlas&) {
         // Fills the rectangle of the shadow's element, so the inset shade falls on a colour and
         // not on the bare ground.
         s.insert_primitive(quad(rect(16, 12, 80, 56), Fill::solid(Hsla{0.6f, 0.3f, 0.9f, 1}), 12));
         s.insert_primitive(shadow(true, 5, rect(16, 12, 80, 56), rect(20, 18, 76, 50), 12));
       }},
      {"shadow_inset_sharp", [](Scene& s, lr::CpuAtlas&) { s.insert_primitive(shadow(true, 0, rect(16, 12, 80, 56), rect(22, 18, 70, 44), 12)); }},
      {"shadow_superellipse_masked",
       [](Scene& s, lr::CpuAtlas&) {
         auto sh = shadow(false, 4, rect(20, 16, 60, 40), rect(24, 20, 60, 40), 14, 0.75f);
         sh.content_mask = mask_of(rect(0, 0, 90, 70), 20);
         s.insert_primitive(sh);
       }},
      {"underline_straight", [](Scene& s, lr::CpuAtlas&) { s.insert_primitive(underline(rect(8, 14, 80, 2), 2, false)); }},
      {"underline_wavy", [](Scene& s, lr::CpuAtlas&) { s.insert_primitive(underline(rect(8, 12, 80, 6), 2, true)); }},
      {"underline_wavy_thin_clipped",
       [](Scene& s, lr::CpuAtlas&) {
         auto u = underline(rect(4.5f, 20.25f, 90, 4), 1.25f, true);
         // The line runs from 4.5 to 94.5 and the mask from 10 to 70, so it is cut at both ends.
         u.content_mask = mask_of(rect(10, 0, 60, 64));
         s.insert_primitive(u);
       }},
      {"monochrome_sprites",
       [](Scene& s, lr::CpuAtlas& atlas) {
         const auto tile = glyph(atlas, false);
         for (int i = 0; i < 3; ++i) {
           davi::scene::MonochromeSprite sprite;
           // The first two draw the 24 texel tile at 24 pixels on whole positions. The third is
           // stretched to 30 at a fractional position, so the sampler has to interpolate.
           sprite.bounds = i < 2 ? rect(6.0f + 28.0f * static_cast<float>(i), 8, 24, 24) : rect(60.5f, 30.25f, 30, 30);
           sprite.content_mask = i == 1 ? mask_of(rect(34, 8, 24, 24), 10) : kEverything;
           sprite.color = i == 0 ? Hsla{0, 0, 0.1f, 1} : Hsla{0.0f, 0.85f, 0.5f, 0.9f};
           sprite.tile = tile;
           s.insert_primitive(sprite);
         }
       }},
      {"subpixel_sprite",
       [](Scene& s, lr::CpuAtlas& atlas) {
         davi::scene::SubpixelSprite sprite;
         sprite.bounds = rect(8, 8, 24, 24);
         sprite.content_mask = kEverything;
         sprite.color = Hsla{0.6f, 0.5f, 0.3f, 1};
         sprite.tile = glyph(atlas, true);
         s.insert_primitive(sprite);
       }},
      {"polychrome_sprites",
       [](Scene& s, lr::CpuAtlas& atlas) {
         const auto tile = insert(atlas, davi::scene::RenderImageParams{7, 0}, 32, ring(32, 4));
         // Each sprite tests something different: the first rounded superellipse corners, the
         // second grayscale with partial opacity, the third a rounded mask.
         for (int i = 0; i < 3; ++i) {
           davi::scene::PolychromeSprite sprite;
           sprite.bounds = rect(4.0f + 30.0f * static_cast<float>(i), 8, 28, 28);
           sprite.content_mask = i == 2 ? mask_of(rect(64, 8, 28, 28), 9) : kEverything;
           sprite.tile = tile;
           sprite.opacity = i == 1 ? 0.35f : 1.0f;
           sprite.grayscale = i == 1 ? 1 : 0;
           sprite.corner_radii = radii(i == 0 ? 8.0f : 0.0f);
           sprite.corner_superellipse = i == 0 ? 0.5f : 0.0f;
           s.insert_primitive(sprite);
         }
       }},
      {"transformed_quad_shadow_and_sprites",
       [](Scene& s, lr::CpuAtlas& atlas) {
         auto sh = shadow(false, 3, rect(20, 20, 30, 30), rect(22, 24, 30, 30), 6);
         // The point (35, 35) is the middle of the 20 to 50 square. The quad below passes the same
         // values, so shadow and quad turn together.
         sh.transformation = rotation_about(35, 35, 0.5235988f, 1.0f);
         s.insert_primitive(sh);
         // Solid: the dither's hash tells apart local positions an ulp apart, and the two
         // inverse transformations round differently.
         auto q = quad(rect(20, 20, 30, 30), Fill::solid(kBlue.with_alpha(0.8f)), 6);
         q.border_widths = {sp(2), sp(2), sp(2), sp(2)};
         q.border_color = kRed;
         q.transformation = rotation_about(35, 35, 0.5235988f, 1.0f);
         s.insert_primitive(q);
         davi::scene::PolychromeSprite poly;
         poly.bounds = rect(60, 20, 24, 24);
         poly.content_mask = mask_of(rect(0, 0, 100, 60));
         poly.tile = insert(atlas, davi::scene::RenderImageParams{9, 0}, 32, ring(32, 4));
         poly.opacity = 1;
         poly.transformation = rotation_about(72, 32, 0.7853982f, 1.25f);
         s.insert_primitive(poly);
         davi::scene::MonochromeSprite mono;
         mono.bounds = rect(8, 44, 24, 24);
         mono.content_mask = kEverything;
         mono.color = Hsla{0, 0, 0.1f, 1};
         mono.tile = glyph(atlas, false);
         mono.transformation = rotation_about(20, 56, -0.4f, 0.8f);
         s.insert_primitive(mono);
       }},
      {"path_with_curves",
       [](Scene& s, lr::CpuAtlas&) { s.insert_primitive(letter_d(0, Fill::solid(kBlue.with_alpha(0.85f)))); }},
      {"paths_gradient_clipped_and_overlapping",
       [](Scene& s, lr::CpuAtlas&) {
         auto first = letter_d(-4, fills()[2]);
         first.content_mask = mask_of(rect(0, 10, 70, 40));
         s.insert_primitive(first);
         s.insert_primitive(letter_d(12.5f, Fill::checkerboard(kOrange.with_alpha(0.7f), 5)));
       }},
      {"glyph_paths_in_two_orders",
       [](Scene& s, lr::CpuAtlas&) {
         // Overlapping glyphs in two draw orders and two colours, a plain path between them.
         auto first = letter_d(0, Fill::solid(Hsla{0, 0, 0.1f, 1}));
         first.glyph = true;
         s.insert_primitive(first);
         s.insert_primitive(letter_d(4.25f, Fill::solid(kOrange.with_alpha(0.7f))));
         auto second = letter_d(9.5f, Fill::solid(kBlue.with_alpha(0.85f)));
         second.glyph = true;
         s.insert_primitive(second);
       }},
      {"surfaces_bt601_and_bt709",
       [](Scene& s, lr::CpuAtlas&) {
         s.insert_primitive(surface(rect(4, 6, 44, 30), 0));
         auto clipped = surface(rect(50.5f, 10.25f, 40, 50), 1);
         clipped.content_mask = mask_of(rect(55, 0, 30, 40));
         s.insert_primitive(clipped);
       }},
      {"glass_over_a_pattern",
       [](Scene& s, lr::CpuAtlas&) {
         // Shapes larger than the blur (sigma 5 texels of a quarter-size grid), or it would
         // leave a flat colour behind.
         s.insert_primitive(quad(rect(0, 0, 100, 72), fills()[1]));
         s.insert_primitive(quad(rect(30, 5, 50, 40), Fill::solid(kOrange), 10));
         davi::scene::Glass g;
         g.bounds = rect(10, 8, 70, 50);
         g.content_mask = kEverything;
         g.corner_radii = radii(14);
         g.corner_superellipse = 0.3f;
         // Ends at x = 60 while the glass reaches 80, so its right part must be cut off.
         const float clip[4] = {0, 0, 60, 72};
         std::copy(std::begin(clip), std::end(clip), g.clip_bounds);
         g.tint_color = kOrange;
         g.tint_opacity = 0.3f;
         g.saturation = 1.4f;
         g.brightness = 0.9f;
         g.white_overlay = 0.1f;
         g.blur_radius = 5;
         s.insert_primitive(g);
         // A second, rotated glass in the same scene, which checks the matrix reading and the
         // shared backdrop together.
         auto turned = g;
         turned.bounds = rect(60, 20, 30, 30);
         turned.clip_bounds[2] = 100;
         turned.transformation = rotation_about(75, 35, 0.3f, 1.1f);
         s.insert_primitive(turned);
       }},
  };
}

class ShaderPrimitives : public ::testing::TestWithParam<PrimitiveCase> {};

void PrintTo(const PrimitiveCase& c, std::ostream* out) { *out << c.name; }

TEST_P(ShaderPrimitives, DrawLikeTheRasteriser) {
  constexpr std::int32_t kWidth = 100, kHeight = 72;
  auto atlas = std::make_shared<lr::CpuAtlas>();
  Scene scene;
  GetParam().build(scene, *atlas);
  // Must follow the last insertion and come before either renderer reads the scene.
  scene.finish();

  const lr::TextGamma gamma = lr::default_text_gamma();
  lr::CpuRenderer renderer(atlas, gamma);
  renderer.set_fast_paths(false);
  ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
  ASSERT_TRUE(renderer.draw(scene, false).is_ok());

  // Starts opaque white, the ground that the count of touched bytes below takes as undrawn.
  Target target{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight * 4, 255)};
  draw_with_programs(target, scene, *atlas, gamma);

  const auto& want = renderer.target().pixels();
  int worst = 0;
  std::size_t worst_at = 0;
  std::size_t touched = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const int d = std::abs(static_cast<int>(want[i]) - static_cast<int>(target.pixels[i]));
    // The strict comparison keeps the first position that has the largest difference.
    if (d > worst) worst = d, worst_at = i;
    // Counts channel bytes, not pixels. Without it a case that draws nothing on either side would
    // pass.
    if (want[i] != 255) ++touched;
  }
  RecordProperty("worst", worst);
  EXPECT_GT(touched, 100u) << "the scene draws something";
  // Allows one 8-bit step per channel. The message turns the byte index back into a place: 812 is
  // pixel 203, so x = 3, y = 2 and channel 0.
  EXPECT_LE(worst, 1) << "pixel " << worst_at / 4 % kWidth << "," << worst_at / 4 / kWidth
                      << " channel " << worst_at % 4 << ": rasteriser " << int(want[worst_at])
                      << ", programs " << int(target.pixels[worst_at]);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ShaderPrimitives, ::testing::ValuesIn(primitive_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

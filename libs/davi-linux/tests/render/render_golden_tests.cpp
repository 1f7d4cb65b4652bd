// Golden images: one small scene per primitive kind and variant (see golden.h).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "golden.h"
#include "scene_helpers.h"

namespace render_golden_test {
namespace {

using render_test::mask_of;
using render_test::rect;
using render_test::sp;
using davi::color::Hsla;
using davi::geometry::Bounds;
using davi::geometry::Corners;
using davi::geometry::Edges;
using davi::geometry::Point;
using davi::geometry::ScaledPixels;
using davi::scene::ContentMask;
using davi::scene::Fill;
using davi::scene::Scene;
using davi_linux::render::CpuAtlas;
using davi_linux::render::CpuRenderer;

Corners<ScaledPixels> radii(float r) { return Corners<ScaledPixels>::all(sp(r)); }
// Far larger than any image here, so a case is clipped only if it sets a mask of its own.
const ContentMask<ScaledPixels> kEverything = mask_of(rect(0, 0, 4096, 4096));

constexpr Hsla kBlue{0.6f, 0.8f, 0.5f, 1.0f};
constexpr Hsla kOrange{0.08f, 0.9f, 0.55f, 1.0f};
constexpr Hsla kInk{0.0f, 0.0f, 0.1f, 1.0f};

// Pure red to a saturated blue: far apart in hue, so the colours between them depend visibly on
// the space they are mixed in. stop_count has to agree with the number of stops filled in.
davi::style::LinearGradient linear(float angle, davi::style::ColorSpace space) {
  davi::style::LinearGradient g;
  g.angle = angle;
  g.color_space = space;
  g.stop_count = 2;
  g.color_stops[0] = {0.0f, {0.0f, 1.0f, 0.5f, 1.0f}};
  g.color_stops[1] = {1.0f, {0.66f, 1.0f, 0.5f, 1.0f}};
  return g;
}

// Borders, transformation and superellipse keep their defaults; a case that needs them changes the
// returned copy before inserting it.
davi::scene::Quad quad(Bounds<ScaledPixels> bounds, Fill fill, float radius = 0) {
  davi::scene::Quad q;
  q.bounds = bounds;
  q.content_mask = kEverything;
  q.fill = fill;
  q.corner_radii = radii(radius);
  return q;
}

// [Synthetic atlas content]

// A ring with a bar: coverage from the distance to the shape, a stand-in for a glyph "ø".
std::vector<std::uint8_t> glyph_coverage(std::int32_t size) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size * size));
  const float c = static_cast<float>(size) / 2.0f;
  for (std::int32_t y = 0; y < size; ++y) {
    for (std::int32_t x = 0; x < size; ++x) {
      // Distances are taken from pixel centres, hence the half. For size 24 the centre c is 12,
      // between the two middle pixels, which keeps the shape symmetric.
      const float dx = static_cast<float>(x) + 0.5f - c;
      const float dy = static_cast<float>(y) + 0.5f - c;
      // Signed distance to the ring, negative inside. For c = 12 the middle line has radius 7.2
      // and half the thickness is 1.68, so the ring spans 5.52 to 8.88.
      const float ring = std::fabs(std::sqrt(dx * dx + dy * dy) - c * 0.6f) - c * 0.14f;
      // Distance to the diagonal from top right to bottom left, less half the bar's width (0.96
      // for c = 12).
      const float bar = std::fabs(dx + dy) / std::sqrt(2.0f) - c * 0.08f;
      // Distance along that diagonal, which ends the bar 10.2 pixels from the centre for c = 12, a
      // little outside the ring.
      const float inside_bar = std::fabs(dx - dy) / std::sqrt(2.0f) - c * 0.85f;
      // On signed distances max intersects and min unites: the strip cut to its length, joined
      // with the ring.
      const float d = std::min(ring, std::max(bar, inside_bar));
      // The edge is a ramp one pixel wide: d = -0.5 or less gives 255, d = 0 gives 128, d = 0.5 or
      // more gives 0. The added 0.5 makes the truncating cast round to nearest.
      bytes[static_cast<std::size_t>(y * size + x)] =
          static_cast<std::uint8_t>(std::clamp(0.5f - d, 0.0f, 1.0f) * 255.0f + 0.5f);
    }
  }
  return bytes;
}

// B, G, R, A straight: a hue sweep with a round alpha edge.
std::vector<std::uint8_t> picture(std::int32_t size) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size * size * 4));
  const float c = static_cast<float>(size) / 2.0f;
  for (std::int32_t y = 0; y < size; ++y) {
    for (std::int32_t x = 0; x < size; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - c;
      const float dy = static_cast<float>(y) + 0.5f - c;
      // For size 32 the picture is opaque up to 14.5 pixels from the centre and gone at 15.5, so
      // its corners are transparent.
      const float alpha = std::clamp(c - 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
      auto* px = &bytes[static_cast<std::size_t>((y * size + x) * 4)];
      // Integer division, multiplied first to keep the steps. For size 32 the last row gets 255 *
      // 31 / 32 = 247, not 255.
      px[0] = static_cast<std::uint8_t>(255 * y / size);        // blue grows downwards
      px[1] = static_cast<std::uint8_t>(160);                   // green
      px[2] = static_cast<std::uint8_t>(255 - 255 * x / size);  // red fades rightwards
      px[3] = static_cast<std::uint8_t>(alpha * 255.0f + 0.5f);
    }
  }
  return bytes;
}

// Both dereferences, of the result and of the optional in it, go unchecked: the callback cannot
// fail and does not return an empty optional. It moves `bytes` out, so it can serve one insertion
// only. The key decides which tile comes back, so different contents need different keys.
davi::scene::AtlasTile tile(CpuAtlas& atlas, davi::scene::AtlasKey key, std::int32_t size,
                            std::vector<std::uint8_t> bytes) {
  auto answer = atlas.get_or_insert_with(key, [&]() -> xstd::Result<std::optional<davi::platform::AtlasUpload>> {
    return std::optional<davi::platform::AtlasUpload>(
        davi::platform::AtlasUpload{{{size}, {size}}, std::move(bytes)});
  });
  return **answer;
}

// `subpixel` is part of the key and also sets the layout of the upload: one coverage byte per
// pixel without it, four with it.
davi::scene::AtlasTile glyph_tile(CpuAtlas& atlas, bool subpixel) {
  davi::scene::RenderGlyphParams params;
  params.glyph_id.value = 1;
  params.subpixel = subpixel;
  std::vector<std::uint8_t> coverage = glyph_coverage(24);
  if (!subpixel) return tile(atlas, params, 24, std::move(coverage));
  // Per-channel coverage a third of a pixel apart, as a subpixel rasteriser would give.
  std::vector<std::uint8_t> rgbx(coverage.size() * 4, 0);
  // Each outer channel takes a third of its neighbour and two thirds of its own pixel: next to an
  // empty neighbour, 255 becomes 170. The column check keeps the first and last pixel of a row
  // from borrowing from another row, and the very first and last from reading outside the buffer.
  // The fourth byte stays 0.
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    const std::size_t x = i % 24;
    rgbx[i * 4] = x > 0 ? static_cast<std::uint8_t>((coverage[i - 1] + 2 * coverage[i]) / 3) : coverage[i];
    rgbx[i * 4 + 1] = coverage[i];
    rgbx[i * 4 + 2] = x + 1 < 24 ? static_cast<std::uint8_t>((coverage[i + 1] + 2 * coverage[i]) / 3) : coverage[i];
  }
  return tile(atlas, params, 24, std::move(rgbx));
}

// Image key 7 here and 8 for the opaque variant keep the two apart if one atlas holds both.
davi::scene::AtlasTile picture_tile(CpuAtlas& atlas) {
  return tile(atlas, davi::scene::RenderImageParams{7, 0}, 32, picture(32));
}

// The same picture fully opaque: a square that shows its corners and orientation.
davi::scene::AtlasTile opaque_picture_tile(CpuAtlas& atlas) {
  // Byte 3 of each pixel is its alpha.
  auto bytes = picture(32);
  for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
  return tile(atlas, davi::scene::RenderImageParams{8, 0}, 32, std::move(bytes));
}

davi::scene::PolychromeSprite poly_sprite(const davi::scene::AtlasTile& t,
                                          Bounds<ScaledPixels> bounds) {
  davi::scene::PolychromeSprite sprite;
  sprite.bounds = bounds;
  sprite.content_mask = kEverything;
  sprite.tile = t;
  sprite.opacity = 1;
  return sprite;
}

// [Cases]

struct GoldenCase {
  // Serves as the golden's file name and as the test's name suffix, so it must be unique and
  // consist of letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::int32_t width;
  std::int32_t height;
  // Inserts the primitives and uploads the tiles they need into the given atlas; the test finishes
  // the scene afterwards.
  std::function<void(Scene&, CpuAtlas&)> paint;
};

// A local static: built on the first call, and the reference stays valid for the rest of the run.
const std::vector<GoldenCase>& golden_cases() {
  static const std::vector<GoldenCase> cases = {
      {"quad_solid_rounded", 96, 64,
       [](Scene& s, CpuAtlas&) { s.insert_primitive(quad(rect(8.5f, 8.5f, 79, 47), Fill::solid(kBlue), 14)); }},
      {"quad_translucent_over_quad", 96, 64,
       [](Scene& s, CpuAtlas&) {
         s.insert_primitive(quad(rect(8, 8, 50, 40), Fill::solid(kBlue), 6));
         // Inserted second, so it lies on top. In the overlap, x from 36 to 58 and y from 20 to
         // 48, 40 % of the blue shows through.
         s.insert_primitive(quad(rect(36, 20, 50, 36), Fill::solid(kOrange.with_alpha(0.6f)), 6));
       }},
      {"quad_linear_gradient", 96, 64,
       [](Scene& s, CpuAtlas&) {
         s.insert_primitive(quad(rect(8, 8, 80, 48), Fill::linear(linear(90, davi::style::ColorSpace::Srgb)), 8));
       }},
      {"quad_linear_gradient_oklab", 96, 64,
       [](Scene& s, CpuAtlas&) {
         // Same stops as the case before, now in Oklab and at another angle.
         s.insert_primitive(quad(rect(8, 8, 80, 48), Fill::linear(linear(135, davi::style::ColorSpace::Oklab)), 8));
       }},
      {"quad_radial_gradient", 96, 64,
       [](Scene& s, CpuAtlas&) {
         davi::style::RadialGradient g;
         g.stop_count = 3;
         g.color_stops[0] = {0.0f, {0.15f, 1.0f, 0.6f, 1.0f}};
         g.color_stops[1] = {0.5f, {0.95f, 0.8f, 0.5f, 1.0f}};
         g.color_stops[2] = {1.0f, {0.6f, 0.8f, 0.3f, 1.0f}};
         // Radius 24 is half the height, so the ends are full half circles and the gradient is cut
         // by a long curve.
         s.insert_primitive(quad(rect(8, 8, 80, 48), Fill::radial(g), 24));
       }},
      {"quad_slash_pattern", 96, 64,
       [](Scene& s, CpuAtlas&) { s.insert_primitive(quad(rect(8, 8, 80, 48), Fill::slash(kBlue, 4), 8)); }},
      {"quad_checkerboard", 96, 64,
       [](Scene& s, CpuAtlas&) { s.insert_primitive(quad(rect(8, 8, 80, 48), Fill::checkerboard(kOrange, 8), 8)); }},
      {"quad_border_solid", 96, 64,
       [](Scene& s, CpuAtlas&) {
         // A faint fill under an opaque border shows where one ends and the other begins.
         auto q = quad(rect(8, 8, 80, 48), Fill::solid(kOrange.with_alpha(0.3f)), 12);
         q.border_color = kBlue;
         // Four different widths, so a mix-up of two sides changes the image.
         q.border_widths = {sp(2), sp(4), sp(6), sp(3)};
         s.insert_primitive(q);
       }},
      {"quad_border_dashed", 96, 64,
       [](Scene& s, CpuAtlas&) {
         // Fill with alpha 0: only the border is left, and the gaps between the dashes show the
         // white behind.
         auto q = quad(rect(8, 8, 80, 48), Fill::solid(Hsla{0, 0, 1, 0}), 8);
         q.border_style = 1;
         q.border_color = kBlue;
         q.border_widths = Edges<ScaledPixels>::all(sp(3));
         s.insert_primitive(q);
       }},
      {"quad_superellipse", 96, 64,
       [](Scene& s, CpuAtlas&) {
         // Radius 22 is close to half the height of 48, which makes the corner's curve long enough
         // to tell from a circle.
         auto q = quad(rect(8, 8, 80, 48), Fill::solid(kBlue), 22);
         q.corner_superellipse = 0.5f;  // power 4: a squircle
         s.insert_primitive(q);
       }},
      {"quad_transformed", 96, 96,
       [](Scene& s, CpuAtlas&) {
         auto q = quad(rect(28, 28, 40, 40), Fill::solid(kOrange), 6);
         // 30° about the square's centre.
         const float c = std::cos(0.5235988f), n = std::sin(0.5235988f);
         q.transformation.rotation_scale[0][0] = c;
         q.transformation.rotation_scale[0][1] = -n;
         q.transformation.rotation_scale[1][0] = n;
         q.transformation.rotation_scale[1][1] = c;
         // The translation is centre minus rotated centre, which keeps (48, 48) in place: with c =
         // 0.866 and n = 0.5 it is about (30.4, -17.6). Without it the square would turn about the
         // origin.
         q.transformation.translation[0] = 48 - (c * 48 - n * 48);
         q.transformation.translation[1] = 48 - (n * 48 + c * 48);
         s.insert_primitive(q);
       }},
      {"shadow_outer", 112, 80,
       [](Scene& s, CpuAtlas&) {
         davi::scene::Shadow shadow;
         shadow.blur_radius = 6;
         shadow.element_bounds = rect(28, 20, 56, 36);
         shadow.element_corner_radii = radii(8);
         // The element's rectangle moved down by 6, the shadow's offset. Below it 18 pixels stay
         // free, three times the blur radius, so the fade has room to run out.
         shadow.bounds = rect(28, 26, 56, 36);
         shadow.corner_radii = radii(8);
         shadow.content_mask = kEverything;
         shadow.color = {0, 0, 0, 0.6f};
         s.insert_primitive(shadow);
       }},
      {"shadow_inset", 112, 80,
       [](Scene& s, CpuAtlas&) {
         // A light quad with the same rectangle and radius as the element, so the inset shadow
         // falls on a visible surface.
         s.insert_primitive(quad(rect(16, 12, 80, 56), Fill::solid(Hsla{0.6f, 0.3f, 0.9f, 1}), 12));
         davi::scene::Shadow shadow;
         shadow.inset = 1;
         shadow.blur_radius = 5;
         shadow.element_bounds = rect(16, 12, 80, 56);
         shadow.element_corner_radii = radii(12);
         // The left edge moves in by 4 and the top by 6, while right (96) and bottom (68) stay on
         // the element's edges: the shadow is heaviest at the top left.
         shadow.bounds = rect(20, 18, 76, 50);
         shadow.corner_radii = radii(12);
         shadow.content_mask = kEverything;
         shadow.color = {0.6f, 0.9f, 0.2f, 0.8f};
         s.insert_primitive(shadow);
       }},
      {"underline_straight", 96, 32,
       [](Scene& s, CpuAtlas&) {
         davi::scene::Underline u;
         // As high as the line is thick; the wavy case below has 6 pixels for the same thickness,
         // which leaves room for the wave.
         u.bounds = rect(8, 14, 80, 2);
         u.content_mask = kEverything;
         u.color = kInk;
         u.thickness = 2;
         s.insert_primitive(u);
       }},
      {"underline_wavy", 96, 32,
       [](Scene& s, CpuAtlas&) {
         davi::scene::Underline u;
         u.bounds = rect(8, 12, 80, 6);
         u.content_mask = kEverything;
         u.color = {0, 0.9f, 0.45f, 1};
         u.thickness = 2;
         u.wavy = 1;
         s.insert_primitive(u);
       }},
      {"path_with_curves", 96, 64,
       [](Scene& s, CpuAtlas&) {
         // A "D": a square of two plain triangles, a convex curve on its right side and a
         // smaller bulge on its top.
         auto path = davi::scene::Path::starting_at({sp(10), sp(16)});
         // Each vertex has its position, its curve coordinates (s, t) and a mask of its own.
         const auto vertex = [](float x, float y, float st_s, float st_t) {
           return davi::scene::PathVertex{{sp(x), sp(y)}, {st_s, st_t}, kEverything};
         };
         // In the usual scheme for quadratic curves a point is inside where s² - t is below 0. The
         // first six vertices have (0, 1) throughout, so their two triangles are filled whole. The
         // corners (0, 0), (0.5, 0), (1, 1) put the curve through a triangle's first and last
         // vertex, with the middle one as control point.
         path.vertices = {vertex(10, 16, 0, 1),    vertex(50, 16, 0, 1),  vertex(10, 56, 0, 1),
                          vertex(50, 16, 0, 1),    vertex(50, 56, 0, 1),  vertex(10, 56, 0, 1),
                          vertex(50, 16, 0, 0),    vertex(90, 36, 0.5f, 0), vertex(50, 56, 1, 1),
                          vertex(10, 16, 0, 0),    vertex(30, 0, 0.5f, 0), vertex(50, 16, 1, 1)};
         // Bounds of the drawn curves, not of the control points. A quadratic curve goes halfway
         // to its control point: the right side reaches x = 70, not 90, and the top y = 8, not 0.
         path.bounds = rect(10, 8, 60, 48);
         path.content_mask = kEverything;
         path.fill = Fill::solid(kBlue.with_alpha(0.85f));
         s.insert_primitive(path);
       }},
      {"mono_glyph_sprite", 64, 40,
       [](Scene& s, CpuAtlas& atlas) {
         // One tile for both sprites: the atlas holds coverage only, and the colour comes from
         // each sprite.
         const auto t = glyph_tile(atlas, false);
         for (int i = 0; i < 2; ++i) {
           davi::scene::MonochromeSprite sprite;
           sprite.bounds = rect(6.0f + 28.0f * static_cast<float>(i), 8, 24, 24);
           sprite.content_mask = kEverything;
           sprite.color = i == 0 ? kInk : Hsla{0.0f, 0.85f, 0.5f, 1.0f};
           sprite.tile = t;
           s.insert_primitive(sprite);
         }
       }},
      {"subpixel_glyph_sprite", 40, 40,
       [](Scene& s, CpuAtlas& atlas) {
         davi::scene::SubpixelSprite sprite;
         // As large as the tile and on whole pixels, so texels and pixels correspond one to one
         // and the colour fringes are not resampled.
         sprite.bounds = rect(8, 8, 24, 24);
         sprite.content_mask = kEverything;
         sprite.color = kInk;
         sprite.tile = glyph_tile(atlas, true);
         s.insert_primitive(sprite);
       }},
      {"poly_sprite_color", 48, 48,
       [](Scene& s, CpuAtlas& atlas) { s.insert_primitive(poly_sprite(picture_tile(atlas), rect(8, 8, 32, 32))); }},
      {"poly_sprite_grayscale_opacity", 88, 48,
       [](Scene& s, CpuAtlas& atlas) {
         const auto t = picture_tile(atlas);
         // Both sprites share a tile, so grayscale and opacity must act per sprite without
         // touching the texture.
         auto grey = poly_sprite(t, rect(8, 8, 32, 32));
         grey.grayscale = 1;
         auto faint = poly_sprite(t, rect(48, 8, 32, 32));
         faint.opacity = 0.35f;
         s.insert_primitive(grey);
         s.insert_primitive(faint);
       }},
      {"poly_sprite_rounded_corners", 48, 48,
       [](Scene& s, CpuAtlas& atlas) {
         // Needs the opaque picture: the round alpha edge of the other one would already have
         // removed the corners that the radius is to cut.
         auto sprite = poly_sprite(opaque_picture_tile(atlas), rect(8, 8, 32, 32));
         sprite.corner_radii = radii(10);
         s.insert_primitive(sprite);
       }},
      {"content_mask_rounded_clip", 96, 64,
       [](Scene& s, CpuAtlas&) {
         // The quad covers the whole image with square corners, so the rounded outline can come
         // only from the mask.
         auto q = quad(rect(0, 0, 96, 64), Fill::checkerboard(kBlue, 6));
         q.content_mask = mask_of(rect(12, 8, 72, 48));
         q.content_mask.corner_radii = radii(16);
         s.insert_primitive(q);
       }},
      {"transformed_sprite", 64, 64,
       [](Scene& s, CpuAtlas& atlas) {
         auto sprite = poly_sprite(opaque_picture_tile(atlas), rect(16, 16, 32, 32));
         // Rotated 45° about the sprite's centre and scaled by 1.25.
         const float k = 1.25f * std::sqrt(0.5f);
         sprite.transformation.rotation_scale[0][0] = k;
         sprite.transformation.rotation_scale[0][1] = -k;
         sprite.transformation.rotation_scale[1][0] = k;
         sprite.transformation.rotation_scale[1][1] = k;
         // Centre minus transformed centre again: (32, -24.6) keeps (32, 32) in place. The scaled
         // half diagonal is about 28.3, so the turned picture just fits into the 64 pixels.
         sprite.transformation.translation[0] = 32 - (k * 32 - k * 32);
         sprite.transformation.translation[1] = 32 - (k * 32 + k * 32);
         s.insert_primitive(sprite);
       }},
  };
  return cases;
}

class RenderGolden : public testing::TestWithParam<GoldenCase> {};

// The atlas has to exist before painting, and the same one goes to the rasteriser: sprites merely
// refer to its tiles. finish() comes after the last insertion and before drawing.
TEST_P(RenderGolden, MatchesTheCommittedImage) {
  const GoldenCase& golden = GetParam();
  auto atlas = std::make_shared<CpuAtlas>();
  Scene scene;
  golden.paint(scene, *atlas);
  scene.finish();
  render_golden::expect_matches_golden(scene, atlas, golden.width, golden.height, golden.name);
}

// The case name becomes the last part of the test's name, so a single image can be run with a
// filter.
INSTANTIATE_TEST_SUITE_P(Primitives, RenderGolden, testing::ValuesIn(golden_cases()),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace render_golden_test

/*
 * Draws small scenes with the CPU renderer and checks the resulting bytes directly, without golden
 * files. Many tests compare two renderings of one scene: fast paths against per-pixel programs,
 * several threads against one, a reused renderer against a fresh one. Others work out the expected
 * pixel from the input or check that bad sizes, missing textures and absurd coordinates are
 * handled. The steps are the same throughout: fill a scene, finish it, size a renderer, draw, read
 * its target. Sprites also need the renderer to share the atlas that holds their tiles.
 */
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "davi-linux/render/cpu_renderer.h"
#include "scene_helpers.h"

namespace {

using render_test::mask_of;
using render_test::rect;
using render_test::sp;
using davi::geometry::Bounds;
using davi::geometry::Corners;
using davi::geometry::Edges;
using davi::geometry::ScaledPixels;
using davi::scene::ContentMask;
using davi::scene::Fill;
using davi::scene::Scene;
using davi_linux::render::CpuAtlas;
using davi_linux::render::CpuRenderer;
using davi_linux::render::RenderTarget;


// Four bytes per pixel, red first and alpha last. x and y are not checked, and the pointer leads
// into the target's own buffer, so it must not outlive that.
const std::uint8_t* pixel(const RenderTarget& target, int x, int y) {
  return target.row(y) + static_cast<std::size_t>(x) * 4;
}

// Pass the scene's atlas if it has sprites; without one the renderer gets an empty atlas of its
// own. EXPECT_TRUE rather than ASSERT_TRUE, because the latter cannot be used in a function that
// returns a value.
CpuRenderer renderer_of(int width, int height, std::shared_ptr<CpuAtlas> atlas = nullptr) {
  CpuRenderer renderer(atlas ? atlas : std::make_shared<CpuAtlas>());
  EXPECT_TRUE(renderer.resize(width, height).is_ok());
  return renderer;
}

// Both draws use one renderer, so the second also shows that clearing replaces the whole earlier
// frame.
TEST(CpuRenderer, AnEmptySceneClearsToWhiteWhenOpaqueAndToTransparentBlackOtherwise) {
  Scene scene;
  scene.finish();
  auto renderer = renderer_of(3, 2);
  ASSERT_TRUE(renderer.draw(scene, false).is_ok());
  for (const auto byte : renderer.target().pixels()) EXPECT_EQ(byte, 255);
  ASSERT_TRUE(renderer.draw(scene, true).is_ok());
  for (const auto byte : renderer.target().pixels()) EXPECT_EQ(byte, 0);
}

// One side of zero and one far too long. After both failures the width must still be the 8 of the
// first, successful resize.
TEST(CpuRenderer, ResizingToAnImpossibleSizeIsAnErrorAndKeepsTheTarget) {
  auto renderer = renderer_of(8, 4);
  EXPECT_TRUE(renderer.resize(0, 4).is_err());
  EXPECT_TRUE(renderer.resize(20000, 4).is_err());
  EXPECT_EQ(renderer.target().width(), 8);
}

// Seeded random quads, glyphs and shadows, each under its own content mask, and one curved path.
struct RandomScene {
  // Shared with each renderer that draws the scene, since the sprites' tile lives in it.
  std::shared_ptr<CpuAtlas> atlas = std::make_shared<CpuAtlas>();
  Scene scene;
  // The mask of each round of random primitives, used to find the pixels nothing may touch.
  // rounded_scene() leaves it empty.
  std::vector<Bounds<ScaledPixels>> masks;
};

// The seed is fixed, so one build gets the same scene on each call. The tests compare renderings
// with one another and name no pixel of it, so the numbers may change, but the primitives must
// stay within the listed masks, apart from the curved path.
std::unique_ptr<RandomScene> random_scene(bool with_shadows_and_paths) {
  auto out = std::make_unique<RandomScene>();
  std::vector<std::uint8_t> coverage(16 * 16);
  // 37 is odd, so the 256 texels take each value from 0 to 255 exactly once, in a scattered order.
  for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<std::uint8_t>(i * 37 % 256);
  const auto tile = **out->atlas->get_or_insert_with(
      davi::scene::RenderGlyphParams{}, [&]() -> xstd::Result<std::optional<davi::platform::AtlasUpload>> {
        return std::optional<davi::platform::AtlasUpload>(
            davi::platform::AtlasUpload{{{16}, {16}}, coverage});
      });
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto between = [&](float lo, float hi) { return lo + (hi - lo) * unit(random); };
  for (int i = 0; i < 40; ++i) {
    const auto mask = rect(between(0, 100), between(0, 60), between(10, 60), between(10, 40));
    out->masks.push_back(mask);
    // Ten of the 40 rounds get a shadow. Blur is 0 in rounds 0, 8, 16, 24 and 32, and rounds 0,
    // 12, 24 and 36 are inset, so sharp and soft shadows both occur in both kinds.
    if (with_shadows_and_paths && i % 4 == 0) {
      davi::scene::Shadow shadow;
      shadow.blur_radius = i % 8 == 0 ? 0.0f : between(1, 6);
      shadow.inset = i % 12 == 0 ? 1 : 0;
      shadow.element_bounds = rect(between(0, 110), between(0, 70), between(8, 40), between(8, 30));
      shadow.bounds = shadow.element_bounds;
      shadow.bounds.origin.y += sp(2);
      shadow.element_corner_radii = shadow.corner_radii = Corners<ScaledPixels>::all(sp(4));
      shadow.content_mask = mask_of(mask);
      shadow.color = {0, 0, 0, 0.5f};
      out->scene.insert_primitive(shadow);
    }
    davi::scene::Quad quad;
    // May reach x = 160 and y = 110, past the 140×90 target, so clipping at its edge is exercised
    // too.
    quad.bounds = rect(between(0, 110), between(0, 70), between(2, 50), between(2, 40));
    quad.content_mask = mask_of(mask);
    quad.fill = Fill::solid({unit(random), unit(random), unit(random), between(0.3f, 1.0f)});
    quad.corner_radii = Corners<ScaledPixels>::all(sp(between(0, 10)));
    // Two rounds in three have no border, which gives plain fills and bordered quads in one scene.
    quad.border_widths = Edges<ScaledPixels>::all(sp(i % 3 == 0 ? between(0, 4) : 0.0f));
    if (i % 5 == 1) {  // lopsided: corners and border sides of their own
      quad.corner_radii.top_left = sp(0);
      quad.corner_radii.bottom_right = sp(between(0, 14));
      quad.border_widths.left = sp(between(0, 6));
    }
    quad.border_color = {unit(random), 1, 0.4f, 1};
    out->scene.insert_primitive(quad);
    davi::scene::MonochromeSprite sprite;
    // Rounded down to whole pixels, so the 16×16 tile maps one to one onto the target.
    sprite.bounds = rect(std::floor(between(0, 120)), std::floor(between(0, 70)), 16, 16);
    sprite.content_mask = mask_of(mask);
    sprite.color = {unit(random), 0.7f, 0.3f, 1};
    sprite.tile = tile;
    out->scene.insert_primitive(sprite);
  }
  if (with_shadows_and_paths) {
    auto path = davi::scene::Path::starting_at({sp(20), sp(80)});
    const auto all = mask_of(rect(0, 0, 140, 90));
    // A single curved triangle. The curve rises halfway to its control point at y = 0, that is to
    // y = 40, where the bounds below begin.
    path.vertices = {{{sp(20), sp(80)}, {0, 0}, all}, {{sp(70), sp(0)}, {0.5f, 0}, all},
                     {{sp(120), sp(80)}, {1, 1}, all}};
    path.bounds = rect(20, 40, 100, 40);
    // This mask covers the whole target and is not added to `masks`, so a scene with the path
    // cannot be used for the outside check.
    path.content_mask = all;
    path.fill = Fill::solid({0.3f, 0.8f, 0.4f, 0.7f});
    out->scene.insert_primitive(path);
  }
  out->scene.finish();
  return out;
}

// Large quads with wide, lopsided corners and thick fractional borders (opaque and
// translucent), and soft outer and inset shadows around them: long antialiased runs.
std::unique_ptr<RandomScene> rounded_scene() {
  // Three columns and two rows at fractional positions, so every straight edge falls inside a
  // pixel. The last quad ends at about (134, 85.5), within the 140×90 target.
  auto out = std::make_unique<RandomScene>();
  const auto all = mask_of(rect(0, 0, 140, 90));
  for (int i = 0; i < 6; ++i) {
    const float x = 3.3f + static_cast<float>(i % 3) * 45.1f;
    const float y = 2.6f + static_cast<float>(i / 3) * 44.2f;
    davi::scene::Shadow shadow;
    // Odd rounds have inset shadows, and their quads are translucent, so the shadow painted before
    // them shows through. Even rounds pair an outer shadow with an opaque fill.
    shadow.inset = static_cast<std::uint32_t>(i % 2);
    shadow.blur_radius = 2.5f + static_cast<float>(i);
    shadow.element_bounds = rect(x, y, 40.5f, 38.7f);
    shadow.bounds = rect(x + 1.5f, y + 2.25f, 40.5f, 38.7f);
    shadow.element_corner_radii = shadow.corner_radii = {sp(14), sp(3), sp(19.5f), sp(0)};
    shadow.content_mask = all;
    shadow.color = {0.6f, 0.5f, 0.2f, 0.8f};
    out->scene.insert_primitive(shadow);
    davi::scene::Quad quad;
    quad.bounds = shadow.element_bounds;
    quad.content_mask = all;
    quad.fill = Fill::solid({0.1f * static_cast<float>(i), 0.8f, 0.5f, i % 2 == 0 ? 1.0f : 0.6f});
    // The radii differ from the shadow's and include a square corner, so the outlines of the two
    // do not coincide.
    quad.corner_radii = {sp(18.5f), sp(4), sp(12.25f), sp(0)};
    // The first width grows from 1.5 to 6.5 over the six quads; the others stay fixed, one of them
    // thinner than a pixel.
    quad.border_widths = {sp(1.5f + static_cast<float>(i)), sp(2.75f), sp(7.3f), sp(0.6f)};
    quad.border_color = {0.9f, 0.7f, 0.3f, i % 3 == 0 ? 1.0f : 0.7f};
    out->scene.insert_primitive(quad);
  }
  out->scene.finish();
  return out;
}

// The fast paths against the per-pixel programs alone: the images are the same bit for bit,
// and no pixel outside every mask changes.
TEST(CpuRenderer, FastPathsMatchThePerPixelProgramsAndStayInsideTheirMasks) {
  const char* const names[] = {"quads and glyphs", "with shadows and a path", "rounded"};
  for (const int which : {0, 1, 2}) {
    SCOPED_TRACE(names[which]);
    // For the rounded scene the flag merely skips the mask check below; its list of masks is
    // empty, and every pixel would count as outside.
    const bool with_shadows_and_paths = which != 0;
    const auto random = which == 2 ? rounded_scene() : random_scene(with_shadows_and_paths);
    auto fast = renderer_of(140, 90, random->atlas);
    // The same atlas for both renderers: the sprites' tile is stored there and nowhere else.
    auto reference = renderer_of(140, 90, random->atlas);
    reference.set_fast_paths(false);
    ASSERT_TRUE(fast.draw(random->scene, false).is_ok());
    ASSERT_TRUE(reference.draw(random->scene, false).is_ok());
    const auto& a = fast.target().pixels();
    const auto& b = reference.target().pixels();
    // Differences are counted first and checked once, as one expectation per byte could print
    // 50,400 failures.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    if (with_shadows_and_paths) continue;  // masks of the whole target
    const auto& masks = random->masks;
    for (int y = 0; y < 90; ++y) {
      for (int x = 0; x < 140; ++x) {
        // A pixel is judged by its centre. Both ends of a mask count as inside, so a centre
        // exactly on an edge is left out of the check.
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        const bool inside_a_mask = std::any_of(masks.begin(), masks.end(), [&](const auto& m) {
          return cx >= m.origin.x.value && cx <= m.origin.x.value + m.size.width.value &&
                 cy >= m.origin.y.value && cy <= m.origin.y.value + m.size.height.value;
        });
        if (inside_a_mask) continue;
        const auto* p = pixel(fast.target(), x, y);
        // White is what the opaque clear left, so any other value means that something was drawn
        // here.
        ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255) << x << "," << y;
      }
    }
  }
}

TEST(CpuRenderer, DrawingInBandsGivesTheSameImageAsOneThread) {
  const auto random = random_scene(true);
  auto single = renderer_of(140, 90, random->atlas);
  ASSERT_TRUE(single.draw(random->scene, true).is_ok());
  // 90 rows do not divide evenly by 16, so the bands cannot all be equally high. Shadows and the
  // path cross band borders and must join without a seam.
  for (const std::size_t threads : {2u, 3u, 16u}) {
    auto banded = renderer_of(140, 90, random->atlas);
    banded.set_thread_count(threads);
    ASSERT_TRUE(banded.draw(random->scene, true).is_ok());
    EXPECT_TRUE(banded.target().pixels() == single.target().pixels()) << threads << " threads";
  }
}

TEST(CpuRenderer, BandThreadsKeptBetweenFramesDrawEachFrameWhole) {
  // One renderer through frames of more, fewer and again more bands, cleared to another colour
  // each time: a band left from the frame before, or one never drawn, shows in the image.
  const auto random = random_scene(true);
  // The references come from two renderers that draw one frame each, so nothing from an earlier
  // frame can be in them.
  auto transparent = renderer_of(140, 90, random->atlas);
  auto opaque = renderer_of(140, 90, random->atlas);
  ASSERT_TRUE(transparent.draw(random->scene, true).is_ok());
  ASSERT_TRUE(opaque.draw(random->scene, false).is_ok());
  auto banded = renderer_of(140, 90, random->atlas);
  // The order matters: the count falls from 3 to 2, jumps to 16, then falls to 3 and 1 and rises
  // again, so threads are both added and left over between frames.
  for (const std::size_t threads : {3u, 2u, 16u, 3u, 1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    banded.set_thread_count(threads);
    ASSERT_TRUE(banded.draw(random->scene, true).is_ok());
    EXPECT_TRUE(banded.target().pixels() == transparent.target().pixels());
    ASSERT_TRUE(banded.draw(random->scene, false).is_ok());
    EXPECT_TRUE(banded.target().pixels() == opaque.target().pixels());
  }
}

TEST(CpuRenderer, ASpriteBatchWhoseTextureIsGoneFailsTheFrameWithTheSceneSizes) {
  auto atlas = std::make_shared<CpuAtlas>();
  const davi::scene::AtlasKey key = davi::scene::RenderImageParams{1, 0};
  const auto tile = **atlas->get_or_insert_with(key, []() -> xstd::Result<std::optional<davi::platform::AtlasUpload>> {
    return std::optional<davi::platform::AtlasUpload>(
        davi::platform::AtlasUpload{{{2}, {2}}, std::vector<std::uint8_t>(16, 255)});
  });
  // The tile was copied out before, so the sprite below still names a texture that the atlas has
  // dropped.
  atlas->remove(key);
  Scene scene;
  davi::scene::PolychromeSprite sprite;
  sprite.bounds = rect(0, 0, 2, 2);
  sprite.content_mask = mask_of(rect(0, 0, 10, 10));
  sprite.tile = tile;
  sprite.opacity = 1;
  scene.insert_primitive(sprite);
  scene.finish();
  auto renderer = renderer_of(4, 4, atlas);
  const auto result = renderer.draw(scene, false);
  // The missing texture must surface as an error of draw(), not as a frame without the sprite. The
  // message counts each primitive kind; here the one sprite is all there is.
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().message(),
            "scene too large:0 paths, 0 shadows, 0 quads, 0 glasses, 0 underlines, 0 mono, "
            "0 subpixel, 1 poly, 0 surfaces");
}

// Records are drawn as given: overflowing transforms, NaN and infinite coordinates must neither
// read outside a texture nor touch pixels outside the target.
TEST(CpuRenderer, AbsurdCoordinatesAndTransformsDrawWithoutLeavingTheirTextures) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Finite and invertible, but m·p overflows to ∞ - ∞ for most pixels.
  davi::scene::TransformationMatrix overflowing;
  // The determinant is 6 - 3 = 3, so an inverse exists, and its first row is about (1e38, -1e38).
  // Taking the pixel centre (4.5, 4.5) back through it gives 4.5e38 - 4.5e38, and both terms
  // exceed the float maximum of 3.4e38.
  overflowing.rotation_scale[0][0] = 2e-38f;
  overflowing.rotation_scale[0][1] = 3e38f;
  overflowing.rotation_scale[1][0] = 1e-38f;
  overflowing.rotation_scale[1][1] = 3e38f;
  struct Case {
    Bounds<ScaledPixels> bounds;
    davi::scene::TransformationMatrix transformation;
  };
  const Case cases[] = {
      {rect(0, 0, 10, 10), overflowing},
      {rect(nan, 0, 10, 10), {}},
      {rect(-inf, -inf, inf, inf), {}},
      {rect(-1e30f, -1e30f, 2e30f, 2e30f), {}},
      {rect(0, 0, 1e-30f, 1e30f), {}},
  };
  // Shared by all cases, since the records change and the textures do not. Both are 2×2, the
  // picture with four bytes per texel and the glyph with one, so a wrong texel index leaves them
  // almost at once.
  auto atlas = std::make_shared<CpuAtlas>();
  const auto picture = **atlas->get_or_insert_with(
      davi::scene::RenderImageParams{1, 0}, []() -> xstd::Result<std::optional<davi::platform::AtlasUpload>> {
        return std::optional<davi::platform::AtlasUpload>(
            davi::platform::AtlasUpload{{{2}, {2}}, std::vector<std::uint8_t>(16, 200)});
      });
  const auto glyph = **atlas->get_or_insert_with(
      davi::scene::RenderGlyphParams{}, []() -> xstd::Result<std::optional<davi::platform::AtlasUpload>> {
        return std::optional<davi::platform::AtlasUpload>(
            davi::platform::AtlasUpload{{{2}, {2}}, std::vector<std::uint8_t>(4, 200)});
      });
  for (const Case& c : cases) {
    // Each case runs under a finite mask and under one that is NaN throughout, ten scenes in all.
    for (const auto& mask : {mask_of(rect(0, 0, 16, 16)), mask_of(rect(nan, nan, nan, nan))}) {
      Scene scene;
      davi::scene::Quad quad;
      quad.bounds = c.bounds;
      quad.content_mask = mask;
      quad.fill = Fill::solid({0.5f, 1, 0.5f, 1});
      quad.transformation = c.transformation;
      scene.insert_primitive(quad);
      davi::scene::PolychromeSprite poly;
      poly.bounds = c.bounds;
      poly.content_mask = mask;
      poly.tile = picture;
      poly.opacity = 1;
      poly.transformation = c.transformation;
      scene.insert_primitive(poly);
      davi::scene::MonochromeSprite mono;
      mono.bounds = c.bounds;
      mono.content_mask = mask;
      mono.tile = glyph;
      mono.color = {0, 0, 0, 1};
      mono.transformation = c.transformation;
      scene.insert_primitive(mono);
      // Glass reads the frame drawn so far, so it comes last, over the other three.
      davi::scene::Glass glass;
      glass.bounds = c.bounds;
      glass.content_mask = mask;
      // Glass has clip bounds besides its content mask; here they are set to the size of the
      // target.
      glass.clip_bounds[2] = 16;
      glass.clip_bounds[3] = 16;
      glass.saturation = glass.brightness = 1;
      glass.transformation = c.transformation;
      scene.insert_primitive(glass);
      scene.finish();
      auto renderer = renderer_of(16, 16, atlas);
      EXPECT_TRUE(renderer.draw(scene, false).is_ok());
      // Comparisons with NaN are false, so no pixel can pass as inside and the white of the clear
      // must remain.
      if (std::isnan(mask.bounds.origin.x.value)) {  // a NaN clip keeps nothing
        for (const auto byte : renderer.target().pixels()) ASSERT_EQ(byte, 255);
      }
    }
  }
}

// Thickness 0: no amplitude (every column alike) and no fully covered width; only the
// antialiasing fringe of the centre line remains, at most half covered.
TEST(CpuRenderer, AWavyUnderlineOfThicknessZeroIsFlatAndNeverFullyCovered) {
  Scene scene;
  davi::scene::Underline underline;
  underline.bounds = rect(0, 0, 20, 5);
  underline.content_mask = mask_of(rect(0, 0, 20, 5));
  // Pure red over white: the green channel then measures coverage, from 255 for none down to 0 for
  // full.
  underline.color = {0, 1, 0.5f, 1};
  underline.wavy = 1;
  scene.insert_primitive(underline);
  scene.finish();
  auto renderer = renderer_of(20, 5);
  ASSERT_TRUE(renderer.draw(scene, false).is_ok());
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 20; ++x) {
      const auto* p = pixel(renderer.target(), x, y);
      // Every column must equal column 0 of its row, which is what flat means here.
      EXPECT_EQ(p[1], pixel(renderer.target(), 0, y)[1]) << x << "," << y;
      // Half coverage leaves 127.5 of 255, so 127 allows for rounding either way.
      EXPECT_GE(p[1], 127) << x << "," << y;  // red at most half over white
    }
  }
}

// One NV12 frame, luma 0.25 and chroma (0.5, 1.0): only the red channel differs between the
// BT.601 (1.402) and BT.709 (1.5748) matrices.
TEST(CpuRenderer, SurfacesConvertWithTheirYuvMatrix) {
  // Both planes are uniform, so the place of a sample does not matter and one pixel can stand for
  // the whole surface. Chroma has half the size of luma in each direction and two bytes per
  // sample.
  auto luma = std::make_shared<davi_linux::render::SurfacePlane>(
      davi_linux::render::SurfacePlane{2, 2, 1, std::vector<std::uint8_t>(4, 64)});
  auto chroma = std::make_shared<davi_linux::render::SurfacePlane>(
      davi_linux::render::SurfacePlane{1, 1, 2, {128, 255}});
  for (const std::uint8_t matrix : {0, 1}) {
    Scene scene;
    davi::scene::Surface surface;
    surface.y_texture = luma;
    surface.uv_texture = chroma;
    surface.bounds = rect(0, 0, 4, 4);
    surface.content_mask = mask_of(rect(0, 0, 4, 4));
    surface.yuv_color_matrix_type = matrix;
    scene.insert_primitive(surface);
    scene.finish();
    auto renderer = renderer_of(4, 4);
    // Cleared to transparent, so the alpha of 255 checked below must come from the surface itself.
    ASSERT_TRUE(renderer.draw(scene, true).is_ok());
    const auto* p = pixel(renderer.target(), 1, 1);
    const float y = 64.0f / 255.0f, v = 255.0f / 255.0f - 0.5f, u = 128.0f / 255.0f - 0.5f;
    // In bytes, v is 127.5: BT.601 gives 64 + 178.8, about 243, while BT.709 gives 64 + 200.8,
    // over the top of the range. Blue has u = 0.5 in bytes and comes to 65 with either matrix.
    const float red = matrix == 0 ? y + 1.402f * v : y + 1.5748f * v;
    EXPECT_EQ(p[0], davi_linux::render::float_to_unorm(red)) << int{matrix};
    EXPECT_EQ(p[2], davi_linux::render::float_to_unorm(y + (matrix == 0 ? 1.772f : 1.8556f) * u));
    EXPECT_EQ(p[3], 255);
  }
}

// Glass over a red left half and a blue right half: inside its shape the blurred backdrop mixes
// the two near the seam; outside the shape nothing changes.
TEST(CpuRenderer, GlassBlursTheFrameBehindItInsideItsShapeOnly) {
  Scene scene;
  davi::scene::Quad left, right;
  left.bounds = rect(0, 0, 32, 32);
  right.bounds = rect(32, 0, 32, 32);
  left.content_mask = right.content_mask = mask_of(rect(0, 0, 64, 32));
  left.fill = Fill::solid({0, 1, 0.5f, 1});
  right.fill = Fill::solid({0.66f, 1, 0.5f, 1});
  scene.insert_primitive(left);
  scene.insert_primitive(right);
  davi::scene::Glass glass;
  // Centred on the seam at x = 32 and inserted after both quads, as it can blur only what is
  // already drawn. Radius 8 is half its height, so its ends are half circles.
  glass.bounds = rect(16, 8, 32, 16);
  glass.content_mask = mask_of(rect(0, 0, 64, 32));
  glass.corner_radii = Corners<ScaledPixels>::all(sp(8));
  glass.clip_bounds[2] = 64;
  glass.clip_bounds[3] = 32;
  glass.saturation = 1;
  glass.brightness = 1;
  scene.insert_primitive(glass);
  scene.finish();
  auto renderer = renderer_of(64, 32);
  ASSERT_TRUE(renderer.draw(scene, false).is_ok());
  // The last red column. Without a blur it would be 255 red and no blue, so the blue is what
  // proves the mixing.
  const auto* seam = pixel(renderer.target(), 31, 16);
  EXPECT_GT(seam[0], 40);  // some red
  EXPECT_GT(seam[2], 40);  // and some blue
  // The centre of this pixel is 7.5 from the corner's arc centre in x and in y, about 10.6 in all
  // and so beyond the radius of 8, though inside the bounds.
  const auto* corner = pixel(renderer.target(), 16, 8);  // cut by the rounded corner
  EXPECT_EQ(corner[0], 255);
  EXPECT_EQ(corner[2], 0);
  // Six rows above the glass in the same column, so it must keep the red of the quad.
  const auto* outside = pixel(renderer.target(), 31, 2);
  EXPECT_EQ(outside[0], 255);
  EXPECT_EQ(outside[2], 0);
}

TEST(RenderTarget, WritePngStoresStraightAlpha) {
  auto target = RenderTarget::create(2, 1).value();
  // The second pixel comes back divided by its alpha: 64 * 255 / 128 = 127.5 gives 128, and 32
  // gives 63.75, so 64. The opaque one must not change.
  target.pixels() = {255, 0, 0, 255, 64, 32, 0, 128};  // premultiplied
  // Named for this process alone: test processes run side by side.
  const std::string path =
      testing::TempDir() + "/render_target_roundtrip-" + std::to_string(std::random_device()()) + ".png";
  ASSERT_TRUE(target.write_png(path).is_ok());
  int w = 0, h = 0, n = 0;
  // stb allocates the pixels, so stbi_image_free has to release them; the smart pointer does that
  // even if the check below leaves the test early. The 4 asks for four channels whatever the file
  // holds.
  std::unique_ptr<stbi_uc, void (*)(void*)> read(stbi_load(path.c_str(), &w, &h, &n, 4),
                                                  stbi_image_free);
  ASSERT_NE(read, nullptr);
  // Two pixels of four bytes, copied so that the file can be removed before the comparison.
  const std::vector<std::uint8_t> got(read.get(), read.get() + 8);
  std::filesystem::remove(path);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{255, 0, 0, 255, 128, 64, 0, 128}));
  // A path that cannot be written must come back as an error.
  EXPECT_TRUE(target.write_png("/nonexistent-dir/x.png").is_err());
}

}  // namespace

// Redrawing only what changed: a frame drawn over the previous one through the damage of the
// two scenes must equal the new frame drawn whole.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "scene_helpers.h"

namespace {

using render_test::mask_of;
using render_test::rect;
using render_test::sp;
using davi::geometry::Bounds;
using davi::geometry::Corners;
using davi::geometry::ScaledPixels;
using davi::scene::ContentMask;
using davi::scene::Fill;
using davi::scene::Scene;
using davi_linux::render::CpuAtlas;
using davi_linux::render::CpuRenderer;
using davi_linux::render::PixelRect;
using davi_linux::render::scene_damage;

// The scenes, the damage calls and the renderers share this size, so pixels can be compared index
// by index.
constexpr int kWidth = 96;
constexpr int kHeight = 64;

const ContentMask<ScaledPixels> kAll = mask_of(rect(0, 0, kWidth, kHeight));

// What one test frame is made of; each case changes something.
struct Frame {
  // The half pixel at the left and right edges leaves columns that are only partly covered, so the
  // damage has to round outwards to take them in.
  Bounds<ScaledPixels> card = rect(10.5f, 8, 30, 20);
  davi::color::Hsla card_color{0.6f, 0.7f, 0.5f, 0.8f};
  float blur = 3;
  float turn = 0.3f;  // radians, of the small quad on the right
  int glyphs = 3;
  // The y of the triangle's tip; its base stays at 60, so a smaller value makes it taller.
  float path_top = 40;
  bool glass = false;
  std::shared_ptr<const void> luma, chroma;  // a video picture over the card's corner
};

// Builds the records in a fixed order from the frame alone. Equal frames therefore give equal
// scenes, which the cases that expect no damage rely on.
void paint(Scene& scene, const Frame& f, const davi::scene::AtlasTile& glyph) {
  davi::scene::Shadow shadow;
  shadow.blur_radius = f.blur;
  // The shadow has the card's own bounds, with no offset or spread, so only the blur carries it
  // past the card's edge.
  shadow.element_bounds = shadow.bounds = f.card;
  shadow.element_corner_radii = shadow.corner_radii = Corners<ScaledPixels>::all(sp(4));
  shadow.content_mask = kAll;
  shadow.color = {0, 0, 0, 0.4f};
  scene.insert_primitive(shadow);
  davi::scene::Quad card;
  card.bounds = f.card;
  card.content_mask = kAll;
  card.fill = Fill::solid(f.card_color);
  card.corner_radii = Corners<ScaledPixels>::all(sp(4));
  scene.insert_primitive(card);
  davi::scene::Quad turned;
  turned.bounds = rect(70, 10, 12, 12);
  turned.content_mask = kAll;
  turned.fill = Fill::solid({0.1f, 0.9f, 0.5f, 1});
  const float c = std::cos(f.turn), s = std::sin(f.turn);
  turned.transformation.rotation_scale[0][0] = c;
  turned.transformation.rotation_scale[0][1] = -s;
  turned.transformation.rotation_scale[1][0] = s;
  turned.transformation.rotation_scale[1][1] = c;
  // Turns the quad about its centre (76, 16): the translation is the centre minus the rotated
  // centre. At 0.3 radians the rotated centre is about (67.9, 37.7), so the translation is about
  // (8.1, -21.7) and the centre stays where it was.
  turned.transformation.translation[0] = 76 - (c * 76 - s * 16);
  turned.transformation.translation[1] = 16 - (s * 76 + c * 16);
  scene.insert_primitive(turned);
  for (int i = 0; i < f.glyphs; ++i) {
    davi::scene::MonochromeSprite sprite;
    // The glyphs start at x 12, 21 and 30, and a fourth at 39, each 8 wide with a column between
    // them.
    sprite.bounds = rect(static_cast<float>(12 + 9 * i), 34, 8, 8);
    sprite.content_mask = kAll;
    sprite.color = {0, 0, 0.1f, 1};
    sprite.tile = glyph;
    scene.insert_primitive(sprite);
  }
  auto path = davi::scene::Path::starting_at({sp(60), sp(60)});
  path.vertices = {{{sp(60), sp(60)}, {0, 1}, kAll},
                   {{sp(75), sp(f.path_top)}, {0, 1}, kAll},
                   {{sp(90), sp(60)}, {0, 1}, kAll}};
  // The bounds must follow the tip: 20 rows high for a top of 40, 30 for a top of 30. Bounds left
  // behind would hide the reshaped part from the damage.
  path.bounds = rect(60, f.path_top, 30, 60 - f.path_top);
  path.content_mask = kAll;
  path.fill = Fill::solid({0.8f, 0.6f, 0.5f, 0.7f});
  scene.insert_primitive(path);
  if (f.glass) {
    davi::scene::Glass glass;
    glass.bounds = rect(2, 2, 20, 10);
    glass.content_mask = kAll;
    glass.clip_bounds[2] = kWidth;
    glass.clip_bounds[3] = kHeight;
    glass.saturation = glass.brightness = 1;
    scene.insert_primitive(glass);
  }
  // Only the luma plane is tested, so a frame that sets it must set chroma too.
  if (f.luma) {
    davi::scene::Surface surface;
    surface.y_texture = f.luma;
    surface.uv_texture = f.chroma;
    surface.bounds = rect(36, 4, 24, 16);
    surface.content_mask = kAll;
    scene.insert_primitive(surface);
  }
  scene.finish();
}

// Holds the atlas that the scenes' glyph tile lives in; every renderer of a test must use this
// atlas, or the tile would point at nothing. The atlas is declared before the glyph because
// members are initialised in that order and the glyph is inserted into it.
struct Fixture {
  std::shared_ptr<CpuAtlas> atlas = std::make_shared<CpuAtlas>();
  davi::scene::AtlasTile glyph = **atlas->get_or_insert_with(
      davi::scene::RenderGlyphParams{}, []() -> xstd::Result<std::optional<davi::platform::AtlasUpload>> {
        std::vector<std::uint8_t> coverage(64);
        // Gives neighbouring pixels different coverage, so a glyph drawn a pixel off is noticed.
        // The cast wraps at 256: pixel 8 gets 232 and pixel 9 gets 5.
        for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<std::uint8_t>(i * 29);
        return std::optional<davi::platform::AtlasUpload>(davi::platform::AtlasUpload{{{8}, {8}}, coverage});
      });

  std::unique_ptr<Scene> scene(const Frame& f) {
    auto scene = std::make_unique<Scene>();
    paint(*scene, f, glyph);
    return scene;
  }
  // The reference picture: a new renderer has no last frame, so everything is drawn. EXPECT is
  // used because GoogleTest's ASSERT macros need a function that returns void.
  std::vector<std::uint8_t> whole(const Scene& scene) {
    CpuRenderer renderer(atlas);
    EXPECT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
    EXPECT_TRUE(renderer.draw(scene, false).is_ok());
    return renderer.target().pixels();
  }
};

struct Change {
  const char* name;
  std::function<void(Frame&)> apply;
};

// Each change is applied to a copy of the same base frame, so its damage is measured alone. The
// base is drawn first, the changed scene is drawn over it through the damage, and the result must
// match the reference exactly; no tolerance is needed, as both pictures come from the same
// rasteriser.
TEST(SceneDamage, RedrawingTheDamageOverTheLastFrameGivesTheWholeNewFrame) {
  const Change changes[] = {
      {"nothing", [](Frame&) {}},
      {"card moved", [](Frame& f) { f.card.origin.x = sp(14.25f); }},
      {"card colour", [](Frame& f) { f.card_color.l = 0.3f; }},
      {"shadow blur grows beyond the card", [](Frame& f) { f.blur = 7; }},
      {"turned quad turns", [](Frame& f) { f.turn = 0.9f; }},
      {"glyph added", [](Frame& f) { f.glyphs = 4; }},
      {"glyph removed", [](Frame& f) { f.glyphs = 2; }},
      {"path reshaped", [](Frame& f) { f.path_top = 30; }},
      {"glass and a change", [](Frame& f) { f.glass = true, f.card_color.h = 0.1f; }},
  };
  Fixture fixture;
  const Frame base;
  const auto before = fixture.scene(base);
  // Alternates between 1 and 3 from one case to the next, so drawing through damage is tried both
  // on a single thread and on several.
  std::size_t threads = 1;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Frame next = base;
    change.apply(next);
    const auto after = fixture.scene(next);
    const PixelRect damage = scene_damage(*before, *after, kWidth, kHeight);
    // The names are compared here and below, so renaming a case means changing these checks too.
    EXPECT_EQ(damage.empty(), std::string(change.name) == "nothing");
    if (next.glass) {
      // A glass pane in the new scene makes the whole target damage, although the pane itself is
      // only 20 by 10 pixels.
      EXPECT_EQ(damage, (PixelRect{0, 0, kWidth, kHeight}));
    }
    if (std::string(change.name) == "glyph added") {  // the new glyph and the path's batch
      // The fourth glyph starts at 12 + 27 = 39, and one pixel of margin gives 38. A smaller x0
      // would mean that glyphs which did not change are drawn again.
      EXPECT_GE(damage.x0, 12 + 27 - 1);
    }
    CpuRenderer renderer(fixture.atlas);
    renderer.set_thread_count(threads);
    threads = threads == 1 ? 3 : 1;
    ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
    // Must come before the damaged draw, which keeps these pixels wherever the damage does not
    // reach.
    ASSERT_TRUE(renderer.draw(*before, false).is_ok());
    ASSERT_TRUE(renderer.draw(*after, false, damage).is_ok());
    EXPECT_TRUE(renderer.target().pixels() == fixture.whole(*after));
  }
}

// A video's new picture: the same records but the planes of its surface. Only the surface is
// drawn again (the path's batch is untouched), the same picture draws nothing, and the frame
// drawn through either damage is the new frame drawn whole.
TEST(SceneDamage, ANewVideoPictureDamagesItsSurfaceAlone) {
  // Builds a frame whose picture differs only in `shade`. The luma plane is 4 by 2 with one byte
  // per pixel, 8 bytes; the chroma plane is half that size each way with two bytes per pixel, 4
  // bytes.
  const auto picture = [](std::uint8_t shade) {
    Frame f;
    f.luma = std::make_shared<davi_linux::render::SurfacePlane>(
        davi_linux::render::SurfacePlane{4, 2, 1, {shade, 30, 60, 90, 120, 150, 180, shade}});
    f.chroma = std::make_shared<davi_linux::render::SurfacePlane>(
        davi_linux::render::SurfacePlane{2, 1, 2, {shade, 200, 90, 40}});
    return f;
  };
  Fixture fixture;
  const Frame shown = picture(10);
  const auto before = fixture.scene(shown);
  // Painted from the same frame, so it shares the plane pointers of `before`; `after` gets new
  // planes with other bytes.
  const auto again = fixture.scene(shown);
  const auto after = fixture.scene(picture(240));
  // The surface covers x 36 to 60 and y 4 to 20, and the right and bottom edges of a PixelRect are
  // exclusive. The path starts at y 40, well clear of it.
  const PixelRect surface{35, 3, 61, 21};  // its pixels and one of margin
  EXPECT_TRUE(scene_damage(*before, *again, kWidth, kHeight).empty());
  EXPECT_TRUE(davi_linux::render::frame_damage(*before, *again, kWidth, kHeight).rects.empty());
  EXPECT_EQ(scene_damage(*before, *after, kWidth, kHeight), surface);
  const auto damage = davi_linux::render::frame_damage(*before, *after, kWidth, kHeight);
  EXPECT_EQ(damage.scroll_dy, 0);
  EXPECT_EQ(damage.rects, std::vector<PixelRect>{surface});
  CpuRenderer renderer(fixture.atlas);
  ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
  ASSERT_TRUE(renderer.draw(*before, false).is_ok());
  ASSERT_TRUE(renderer.draw(*after, false, damage).is_ok());
  EXPECT_TRUE(renderer.target().pixels() == fixture.whole(*after));
}

// The damage passed is all that is drawn: outside it the last frame stays. Without a last frame
// to build on (new size, other clear colour) the whole target is drawn.
TEST(SceneDamage, OnlyTheDamagedPixelsAreDrawnWhileTheLastFrameCanBeKept) {
  Fixture fixture;
  Frame moved;
  moved.card.origin.x = sp(50);
  const auto before = fixture.scene(Frame{});
  const auto after = fixture.scene(moved);
  const auto old_pixels = fixture.whole(*before);
  const auto new_pixels = fixture.whole(*after);
  // Chosen smaller than the real change, which also covers the card's new place from x 50 to 80.
  // The result must then be a mix: new pixels inside this rectangle, old ones everywhere else,
  // even where the two scenes differ.
  const PixelRect damage{8, 4, 30, 20};
  CpuRenderer renderer(fixture.atlas);
  ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
  ASSERT_TRUE(renderer.draw(*before, false).is_ok());
  ASSERT_TRUE(renderer.draw(*after, false, damage).is_ok());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= damage.x0 && x < damage.x1 && y >= damage.y0 && y < damage.y1;
      const std::size_t i = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
      for (std::size_t c = 0; c < 4; ++c) {
        ASSERT_EQ(renderer.target().pixels()[i + c], (inside ? new_pixels : old_pixels)[i + c])
            << x << "," << y << (inside ? " inside" : " outside");
      }
    }
  }
  // Another clear colour, then another size: nothing kept, whatever the damage says.
  ASSERT_TRUE(renderer.draw(*after, true, PixelRect{}).is_ok());
  // Draws the same scene on the other clear colour from nothing, to compare with the renderer that
  // was told nothing had changed.
  CpuRenderer transparent(fixture.atlas);
  ASSERT_TRUE(transparent.resize(kWidth, kHeight).is_ok());
  ASSERT_TRUE(transparent.draw(*after, true).is_ok());
  EXPECT_TRUE(renderer.target().pixels() == transparent.target().pixels());
  ASSERT_TRUE(renderer.resize(kWidth, kHeight + 1).is_ok());
  ASSERT_TRUE(renderer.draw(*after, true, PixelRect{0, 0, 1, 1}).is_ok());
  // Only the height changed, so kWidth is still the row length. Pixel (76, 16) is the centre of
  // the turned quad, far outside the 1 by 1 damage, and offset 3 is its alpha: 255 shows that the
  // damage was ignored.
  EXPECT_EQ(renderer.target().pixels()[(static_cast<std::size_t>(16) * kWidth + 76) * 4 + 3], 255)
      << "the turned quad is drawn";
}

// [Scroll]

// A list scrolled to `offset` inside a viewport below a fixed header: cards with shadows, text,
// an underline, a dithered gradient and a turned quad (which cannot move pixel for pixel), a
// clipped code block whose clip moves with it, a path, and a scrollbar thumb.
struct ListFrame {
  // Rows the content has moved up; a negative value moves it down.
  float offset = 0;
  int hovered = -1;  // the card drawn lighter
  // Applies to the third card only; the others keep three.
  int glyphs = 3;
};

constexpr float kViewTop = 10;
// Covers x 0 to 90 and y 10 to 64, leaving the last six columns to the scrollbar thumb, which must
// not move with the list.
const ContentMask<ScaledPixels> kViewport = mask_of(rect(0, kViewTop, kWidth - 6, kHeight - kViewTop));

// Everything in the list takes its y from the offset, while the header is fixed and the thumb
// moves the other way. A scroll therefore leaves some pixels to move, some to keep and some to
// draw again in one frame.
void paint_list(Scene& scene, const ListFrame& f, const davi::scene::AtlasTile& glyph) {
  davi::scene::Quad header;
  header.bounds = rect(0, 0, kWidth, kViewTop);
  header.content_mask = kAll;
  header.fill = Fill::solid({0.1f, 0.3f, 0.8f, 1});
  scene.insert_primitive(header);
  for (int i = 0; i < 6; ++i) {
    // Cards are 18 high and 22 apart: without an offset they start at 12, 34, 56, 78, 100 and 122.
    // The last three lie below the frame and come into view only as the list scrolls.
    const float top = kViewTop + 2 + 22.0f * static_cast<float>(i) - f.offset;
    davi::scene::Shadow shadow;
    shadow.blur_radius = 2;
    shadow.element_bounds = shadow.bounds = rect(4, top, 60, 18);
    shadow.element_corner_radii = shadow.corner_radii = Corners<ScaledPixels>::all(sp(3));
    shadow.content_mask = kViewport;
    shadow.color = {0, 0, 0, 0.3f};
    scene.insert_primitive(shadow);
    davi::scene::Quad card;
    card.bounds = shadow.bounds;
    card.content_mask = kViewport;
    card.fill = Fill::solid({0.6f, 0.5f, i == f.hovered ? 0.9f : 0.7f, 1});
    card.corner_radii = Corners<ScaledPixels>::all(sp(3));
    card.border_widths = davi::geometry::Edges<ScaledPixels>::all(sp(1));
    card.border_color = {0.6f, 0.2f, 0.4f, 1};
    scene.insert_primitive(card);
    for (int g = 0; g < (i == 2 ? f.glyphs : 3); ++g) {
      davi::scene::MonochromeSprite sprite;
      sprite.bounds = rect(static_cast<float>(8 + 9 * g), top + 5, 8, 8);
      sprite.content_mask = kViewport;
      sprite.color = {0, 0, 0.1f, 1};
      sprite.tile = glyph;
      scene.insert_primitive(sprite);
    }
    if (i == 1) {
      davi::scene::Underline underline;
      underline.bounds = rect(8, top + 14, 26, 2);
      underline.content_mask = kViewport;
      underline.color = {0, 0, 0.2f, 1};
      underline.thickness = 1;
      underline.wavy = 1;
      scene.insert_primitive(underline);
    }
  }
  // A code block clipped to itself, its clip moving with it.
  const float code_top = kViewTop + 30 - f.offset;
  davi::scene::Quad code;
  code.bounds = rect(66, code_top, 40, 12);
  code.content_mask = kViewport;
  // The block is 40 wide but only 22 of it shows. This clip replaces the viewport's, so at offsets
  // between 30 and 52 the block would reach into the header rows; the steps below stay out of that
  // range.
  code.content_mask.bounds = code.content_mask.sdf_bounds = rect(66, code_top, 22, 12);
  code.fill = Fill::solid({0.3f, 0.2f, 0.8f, 0.7f});
  scene.insert_primitive(code);
  davi::scene::Quad gradient;
  gradient.bounds = rect(66, kViewTop + 50 - f.offset, 20, 10);
  gradient.content_mask = kViewport;
  davi::style::LinearGradient linear;
  linear.angle = 90;
  linear.stop_count = 2;
  linear.color_stops[0] = {0, {0.0f, 0.8f, 0.5f, 1}};
  linear.color_stops[1] = {1, {0.5f, 0.8f, 0.5f, 1}};
  gradient.fill = Fill::linear(linear);
  scene.insert_primitive(gradient);
  davi::scene::Quad turned;
  turned.bounds = rect(70, kViewTop + 70 - f.offset, 10, 10);
  turned.content_mask = kViewport;
  turned.fill = Fill::solid({0.1f, 0.9f, 0.5f, 1});
  // 0.8 and 0.6 make a pure rotation, as 0.64 + 0.36 = 1. The offset is applied before the turn,
  // so 7 rows of scroll shift the quad by (4.2, -5.6) on screen, which is no whole-pixel move.
  turned.transformation.rotation_scale[0][0] = turned.transformation.rotation_scale[1][1] = 0.8f;
  turned.transformation.rotation_scale[0][1] = -0.6f;
  turned.transformation.rotation_scale[1][0] = 0.6f;
  scene.insert_primitive(turned);
  // The tip is at y 106 without an offset, so of the steps below only the one of 80 brings the
  // path into the frame, at 26 to 40.
  auto path = davi::scene::Path::starting_at({sp(70), sp(kViewTop + 110 - f.offset)});
  path.vertices = {{{sp(70), sp(kViewTop + 110 - f.offset)}, {0, 1}, kViewport},
                   {{sp(80), sp(kViewTop + 96 - f.offset)}, {0, 1}, kViewport},
                   {{sp(88), sp(kViewTop + 110 - f.offset)}, {0, 1}, kViewport}};
  path.bounds = rect(70, kViewTop + 96 - f.offset, 18, 14);
  path.content_mask = kViewport;
  path.fill = Fill::solid({0.8f, 0.6f, 0.5f, 0.7f});
  scene.insert_primitive(path);
  davi::scene::Quad thumb;
  // Moves down a third of a row for each row the content moves up, so its pixels can never be
  // taken along with the scroll.
  thumb.bounds = rect(kWidth - 5, kViewTop + f.offset / 3, 4, 20);
  thumb.content_mask = kAll;
  thumb.fill = Fill::solid({0, 0, 0.5f, 1});
  thumb.corner_radii = Corners<ScaledPixels>::all(sp(2));
  scene.insert_primitive(thumb);
  scene.finish();
}

// A scroll moves the pixels it can and draws the rest: the frame equals the new scene drawn
// whole, and for whole-row scrolls much less than the frame is drawn.
TEST(FrameDamage, AScrollStepMovesThePixelsItCanAndDrawsTheRest) {
  struct Step {
    const char* name;
    ListFrame to;
    int scrolls;  // 1 yes, 0 no, -1 either (identical cards can pass for moved ones)
  };
  // The values are offset, hovered card and glyph count. At an offset of 80, cards 4 and 5 land at
  // 20 and 42, just 14 rows above where cards 1 and 2 stood, so a scroll may be found there that
  // is not the real one.
  const Step steps[] = {
      {"nothing", {}, 0},
      {"down 7 rows", {7, -1, 3}, 1},
      {"up 5 rows", {-5, -1, 3}, 1},
      {"down 11 rows, a card hovered, a glyph added", {11, 1, 4}, 1},
      {"half a row: nothing moves whole", {2.5f, -1, 3}, 0},
      {"further than the viewport", {80, -1, 3}, -1},
  };
  Fixture fixture;
  const auto list_scene = [&](const ListFrame& f) {
    auto scene = std::make_unique<Scene>();
    paint_list(*scene, f, fixture.glyph);
    return scene;
  };
  const auto before = list_scene(ListFrame{});
  std::size_t threads = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const auto after = list_scene(step.to);
    const auto damage = davi_linux::render::frame_damage(*before, *after, kWidth, kHeight);
    if (step.scrolls >= 0) {
      EXPECT_EQ(damage.scroll_dy != 0, step.scrolls == 1);
    }
    if (step.scrolls == 1) {
      // Content moves against the offset: 7 gives a scroll of -7, and -5 gives 5.
      EXPECT_EQ(damage.scroll_dy, static_cast<int>(-step.to.offset));
      std::int64_t drawn = 0;
      // Adds up the area of the rectangles still to draw, which must stay under half the frame,
      // 3072 of 6144 pixels. Without this limit, a scroll that redrew everything would pass.
      for (const PixelRect& r : damage.rects) drawn += std::int64_t{r.x1 - r.x0} * (r.y1 - r.y0);
      EXPECT_LT(drawn, kWidth * kHeight / 2) << "most pixels are moved";
    }
    if (std::string(step.name) == "nothing") {
      EXPECT_TRUE(damage.rects.empty());
    }
    CpuRenderer renderer(fixture.atlas);
    renderer.set_thread_count(threads);
    threads = threads == 1 ? 3 : 1;
    ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
    ASSERT_TRUE(renderer.draw(*before, false).is_ok());
    ASSERT_TRUE(renderer.draw(*after, false, damage).is_ok());
    // Holds for every step, also the one whose scroll is left open: whichever way the damage was
    // found, the picture must be right.
    EXPECT_TRUE(renderer.target().pixels() == fixture.whole(*after));
  }
}

// Records that change their drawing order against an overlapping one keep no pixels: two cards
// overlap, and after the scroll the lower one is drawn on top.
TEST(FrameDamage, ARecordDrawnInAnotherOrderIsDrawnAgain) {
  Fixture fixture;
  // `swapped` changes only the order in which the two cards are inserted; their places and colours
  // stay the same, so nothing but the order tells the records apart from moved ones.
  const auto scene = [&](float offset, bool swapped) {
    auto s = std::make_unique<Scene>();
    davi::scene::Quad a;
    a.bounds = rect(10, 20 - offset, 30, 20);
    a.content_mask = kViewport;
    a.fill = Fill::solid({0.0f, 0.8f, 0.5f, 0.6f});
    // Both cards are 60% opaque and overlap in a block of 20 by 10 pixels, where the blended
    // colour depends on which one is on top.
    davi::scene::Quad b = a;
    b.bounds = rect(20, 30 - offset, 30, 20);
    b.fill = Fill::solid({0.6f, 0.8f, 0.5f, 0.6f});
    for (int i = 0; i < 6; ++i) {  // enough moved text to show the scroll
      davi::scene::MonochromeSprite sprite;
      sprite.bounds = rect(static_cast<float>(52 + 6 * i), static_cast<float>(14 + 9 * i) - offset, 8, 8);
      sprite.content_mask = kViewport;
      sprite.color = {0, 0, 0.1f, 1};
      sprite.tile = fixture.glyph;
      s->insert_primitive(sprite);
    }
    // Each card gets a layer of its own over the whole frame, so the one inserted later is drawn
    // on top.
    s->push_layer(rect(0, 0, kWidth, kHeight));
    s->insert_primitive(swapped ? b : a);
    s->pop_layer();
    s->push_layer(rect(0, 0, kWidth, kHeight));
    s->insert_primitive(swapped ? a : b);
    s->pop_layer();
    s->finish();
    return s;
  };
  const auto before = scene(0, false);
  const auto after = scene(4, true);
  const auto damage = davi_linux::render::frame_damage(*before, *after, kWidth, kHeight);
  // The scroll must be found in spite of the swap; otherwise the comparison below would not test
  // moved pixels.
  EXPECT_EQ(damage.scroll_dy, -4);
  CpuRenderer renderer(fixture.atlas);
  ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
  ASSERT_TRUE(renderer.draw(*before, false).is_ok());
  ASSERT_TRUE(renderer.draw(*after, false, damage).is_ok());
  // Fails if the overlap was moved along with the rest, since it would still show the old order's
  // blend.
  EXPECT_TRUE(renderer.target().pixels() == fixture.whole(*after));
}

}  // namespace

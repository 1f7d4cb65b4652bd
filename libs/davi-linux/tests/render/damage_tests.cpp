// Redrawing only what changed: a frame drawn over the previous one through the damage of the
// two scenes must equal the new frame drawn whole.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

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

constexpr int kWidth = 96;
constexpr int kHeight = 64;

const ContentMask<ScaledPixels> kAll = mask_of(rect(0, 0, kWidth, kHeight));

// What one test frame is made of; each case changes something.
struct Frame {
  Bounds<ScaledPixels> card = rect(10.5f, 8, 30, 20);
  davi::color::Hsla card_color{0.6f, 0.7f, 0.5f, 0.8f};
  float blur = 3;
  float turn = 0.3f;  // radians, of the small quad on the right
  int glyphs = 3;
  float path_top = 40;
  bool glass = false;
};

void paint(Scene& scene, const Frame& f, const davi::scene::AtlasTile& glyph) {
  davi::scene::Shadow shadow;
  shadow.blur_radius = f.blur;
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
  turned.transformation.translation[0] = 76 - (c * 76 - s * 16);
  turned.transformation.translation[1] = 16 - (s * 76 + c * 16);
  scene.insert_primitive(turned);
  for (int i = 0; i < f.glyphs; ++i) {
    davi::scene::MonochromeSprite sprite;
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
  scene.finish();
}

struct Fixture {
  std::shared_ptr<CpuAtlas> atlas = std::make_shared<CpuAtlas>();
  davi::scene::AtlasTile glyph = **atlas->get_or_insert_with(
      davi::scene::RenderGlyphParams{}, []() -> xstd::Result<std::optional<davi::platform::AtlasUpload>> {
        std::vector<std::uint8_t> coverage(64);
        for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<std::uint8_t>(i * 29);
        return std::optional<davi::platform::AtlasUpload>(davi::platform::AtlasUpload{{{8}, {8}}, coverage});
      });

  std::unique_ptr<Scene> scene(const Frame& f) {
    auto scene = std::make_unique<Scene>();
    paint(*scene, f, glyph);
    return scene;
  }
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
  std::size_t threads = 1;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Frame next = base;
    change.apply(next);
    const auto after = fixture.scene(next);
    const PixelRect damage = scene_damage(*before, *after, kWidth, kHeight);
    EXPECT_EQ(damage.empty(), std::string(change.name) == "nothing");
    if (next.glass) {
      EXPECT_EQ(damage, (PixelRect{0, 0, kWidth, kHeight}));
    }
    if (std::string(change.name) == "glyph added") {  // the new glyph and the path's batch
      EXPECT_GE(damage.x0, 12 + 27 - 1);
    }
    CpuRenderer renderer(fixture.atlas);
    renderer.set_thread_count(threads);
    threads = threads == 1 ? 3 : 1;
    ASSERT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
    ASSERT_TRUE(renderer.draw(*before, false).is_ok());
    ASSERT_TRUE(renderer.draw(*after, false, damage).is_ok());
    EXPECT_TRUE(renderer.target().pixels() == fixture.whole(*after));
  }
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
  CpuRenderer transparent(fixture.atlas);
  ASSERT_TRUE(transparent.resize(kWidth, kHeight).is_ok());
  ASSERT_TRUE(transparent.draw(*after, true).is_ok());
  EXPECT_TRUE(renderer.target().pixels() == transparent.target().pixels());
  ASSERT_TRUE(renderer.resize(kWidth, kHeight + 1).is_ok());
  ASSERT_TRUE(renderer.draw(*after, true, PixelRect{0, 0, 1, 1}).is_ok());
  EXPECT_EQ(renderer.target().pixels()[(static_cast<std::size_t>(16) * kWidth + 76) * 4 + 3], 255)
      << "the turned quad is drawn";
}

}  // namespace

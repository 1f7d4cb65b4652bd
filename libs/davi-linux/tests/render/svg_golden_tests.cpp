// Icons of the three embedded icon sets (a Radix gear: filled with holes; a Tabler speech
// bubble and a Lucide bell: round-capped strokes) painted as the Svg element paints them,
// through the renderer's atlas and rasteriser, at scale factors 1 and 2.
//
// Each image has three rows: the icons at 16 px in ink; at 24 px tinted orange; at 16 px in
// blue under an element opacity of 0.5.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "davi-linux/render/cpu_atlas.h"
#include "davi/svg/svg_paint.h"
#include "golden.h"

namespace {

using davi::geometry::Bounds;
using davi::geometry::Pixels;

// The icon sets' files, under the keys the application's asset source uses.
class IconFiles final : public davi::asset::AssetSource {
 public:
  // There are three outcomes: an unknown key succeeds with an empty optional, a known key whose
  // file can't be opened is an error, and otherwise the file's bytes come back. An icon package
  // that isn't installed therefore fails the test with the path in the message, and isn't mistaken
  // for an absent asset.
  xstd::Result<std::optional<davi::platform::Bytes>> load(std::string_view path) const override {
    const auto it = kFiles.find(std::string(path));
    if (it == kFiles.end()) return std::optional<davi::platform::Bytes>();
    std::ifstream in(std::string(VANTRY_SOURCE_DIR) + "/" + it->second, std::ios::binary);
    if (!in) return xstd::make_error("cannot read " + it->second);
    return std::optional<davi::platform::Bytes>(std::vector<std::uint8_t>(
        std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  xstd::Result<std::vector<xstd::SharedString>> list(std::string_view) const override {
    return std::vector<xstd::SharedString>();
  }

  // Maps each asset key to a path relative to the source tree; `load` puts the build's
  // VANTRY_SOURCE_DIR in front. The keys must match those in `kIcons`, or the golden images would
  // silently lose an icon.
  inline static const std::map<std::string, std::string> kFiles = {
      {"radix-icons/gear.svg", "assets/icons/radix-icons/gear.svg"},
      {"tabler-icons/message-circle.svg", "node_modules/@tabler/icons/icons/outline/message-circle.svg"},
      {"lucide-icons/bell.svg", "node_modules/lucide-static/icons/bell.svg"},
  };
};

const char* const kIcons[] = {"radix-icons/gear.svg", "tabler-icons/message-circle.svg",
                              "lucide-icons/bell.svg"};

Bounds<Pixels> square(float x, float y, float side) {
  return Bounds<Pixels>::from_xywh(Pixels(x), Pixels(y), Pixels(side), Pixels(side));
}

void paint_icon_rows(davi::window::PaintContext& paint, davi::platform::PlatformAtlas& atlas,
                     const davi::svg::SvgRenderer& renderer) {
  const davi::color::Hsla ink{0.0f, 0.0f, 0.1f, 1.0f};
  const davi::color::Hsla orange{0.08f, 0.9f, 0.5f, 1.0f};
  const davi::color::Hsla blue{0.6f, 0.8f, 0.45f, 1.0f};
  // ASSERT_TRUE returns from the function it stands in, so the lambda has to return void. A failed
  // icon ends its own row only; the rows after it are still painted.
  const auto paint_row = [&](float y, float side, davi::color::Hsla color) {
    for (std::size_t i = 0; i < std::size(kIcons); ++i) {
      // Columns start at x = 4, 36 and 68. The widest icon, 24, ends at 92 in the last column and
      // the last row ends at y = 76, so everything fits the 104 by 84 canvas.
      const auto bounds = square(4.0f + 32.0f * static_cast<float>(i), y, side);
      const auto painted = davi::svg::paint_svg(
          paint, atlas, renderer, bounds, xstd::SharedString::from_static(kIcons[i]),
          std::nullopt, davi::scene::TransformationMatrix::unit(), color);
      ASSERT_TRUE(painted.is_ok()) << kIcons[i] << ": " << painted.error().to_string();
    }
  };
  paint_row(4, 16, ink);
  paint_row(28, 24, orange);
  // The opacity is state of the paint context, not an argument of `paint_svg`. It must be set
  // before the row is painted and put back afterwards, so the context leaves this function at 1.
  paint.set_element_opacity(0.5f);
  paint_row(60, 16, blue);
  paint.set_element_opacity(1.0f);
}

TEST(SvgIconGolden, EmbeddedIconsAtScaleOneTwoAndTinted) {
  const davi::svg::SvgRenderer renderer(std::make_shared<IconFiles>());
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    // Atlas and scene are new for each scale, so the image at scale 2 can't pick up tiles
    // rasterised for scale 1.
    auto atlas = std::make_shared<davi_linux::render::CpuAtlas>();
    davi::scene::Scene scene;
    davi::window::PaintContext paint(scene, {Pixels(104), Pixels(84)}, scale, Pixels(16));
    paint_icon_rows(paint, *atlas, renderer);
    scene.finish();
    // The golden image is measured in device pixels: 104 by 84 at scale 1, 208 by 168 at scale 2.
    const auto side = [&](float v) { return static_cast<std::int32_t>(v * scale); };
    render_golden::expect_matches_golden(scene, atlas, side(104), side(84),
                                         scale == 1.0f ? "svg_icons_1x" : "svg_icons_2x");
  }
}

TEST(SvgIconPaint, ZeroSizeIsAnErrorAndAnAbsentAssetDrawsNothing) {
  const davi::svg::SvgRenderer renderer(std::make_shared<IconFiles>());
  davi_linux::render::CpuAtlas atlas;
  davi::scene::Scene scene;
  davi::window::PaintContext paint(scene, {Pixels(64), Pixels(64)}, 1.0f, Pixels(16));
  const auto paint_at = [&](Bounds<Pixels> bounds, const char* path) {
    return davi::svg::paint_svg(paint, atlas, renderer, bounds, xstd::SharedString::from_static(path),
                                std::nullopt, davi::scene::TransformationMatrix::unit(), {});
  };
  // A real icon in an empty box is reported as an error, whereas a path the asset source doesn't
  // know succeeds and paints nothing.
  auto zero = paint_at(square(0, 0, 0), "radix-icons/gear.svg");
  ASSERT_FALSE(zero.is_ok());
  EXPECT_EQ(zero.error().message(), "can't render at a zero size");
  EXPECT_TRUE(paint_at(square(0, 0, 16), "radix-icons/no-such-icon.svg").is_ok());
  const std::uint8_t not_svg[] = {'<', 'p', '>'};
  // The bytes are handed over directly. The path "inline" is unknown to the asset source, so a
  // call that ignored the bytes would succeed like the one for the absent icon; the error shows
  // that they were parsed.
  auto bad = davi::svg::paint_svg(paint, atlas, renderer, square(0, 0, 16),
                                  xstd::SharedString::from_static("inline"), std::span(not_svg),
                                  davi::scene::TransformationMatrix::unit(), {});
  EXPECT_FALSE(bad.is_ok());
  scene.finish();
  // None of the three calls may leave a sprite behind, the failed ones included.
  EXPECT_TRUE(scene.monochrome_sprites().empty());
}

TEST(SvgIconPaint, SpriteIsHalfTheMaskCentredInTheBounds) {
  // A 16 × 16 icon at scale 1.5 is rasterised 48 wide and drawn 24 wide in its 24 × 24 box.
  const davi::svg::SvgRenderer renderer(std::make_shared<IconFiles>());
  davi_linux::render::CpuAtlas atlas;
  davi::scene::Scene scene;
  davi::window::PaintContext paint(scene, {Pixels(64), Pixels(64)}, 1.5f, Pixels(16));
  ASSERT_TRUE(davi::svg::paint_svg(paint, atlas, renderer, square(10, 20, 16),
                                   xstd::SharedString::from_static("radix-icons/gear.svg"),
                                   std::nullopt, davi::scene::TransformationMatrix::unit(), {})
                  .is_ok());
  scene.finish();
  ASSERT_EQ(scene.monochrome_sprites().size(), 1u);
  const auto& sprite = scene.monochrome_sprites().front();
  // The 16 pixel box is 24 device pixels wide at scale 1.5, and the mask is rasterised at twice
  // that, 48.
  EXPECT_EQ(sprite.tile.bounds.size.width.value, 48);
  // The origin scales with the box: 10 × 1.5 = 15 and 20 × 1.5 = 30. The sprite fills the box
  // exactly, so centring adds no offset.
  EXPECT_EQ(sprite.bounds.origin.x.value, 15.0f);
  EXPECT_EQ(sprite.bounds.origin.y.value, 30.0f);
  EXPECT_EQ(sprite.bounds.size.width.value, 24.0f);
  EXPECT_EQ(sprite.bounds.size.height.value, 24.0f);
}

}  // namespace

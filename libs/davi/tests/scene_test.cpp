/*
 * Checks the memory layout of the draw records and how a scene clips, orders, replays, batches and
 * dumps them. The layout tests fill a record, write the expected bytes by hand at fixed offsets
 * and compare the whole memory. In the scene tests an insert either drops a primitive or files it
 * with an order and records a paint operation that can be replayed into another scene. An open
 * layer lends its single order to what is inserted inside it. Where records are batched or dumped,
 * finish() runs first, so the readers see them sorted.
 */
#include "davi/scene/scene.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace davi::scene {
namespace {

using geometry::DevicePixels;

Bounds<ScaledPixels> sb(float x, float y, float w, float h) {
  return Bounds<ScaledPixels>::from_xywh(ScaledPixels(x), ScaledPixels(y), ScaledPixels(w),
                                         ScaledPixels(h));
}

ContentMask<ScaledPixels> mask(float x, float y, float w, float h) {
  ContentMask<ScaledPixels> m;
  m.bounds = sb(x, y, w, h);
  // Both rectangles agree and the corner radii stay at their defaults, so this mask clips as a
  // plain rectangle.
  m.sdf_bounds = m.bounds;
  return m;
}

// Large enough to leave the primitives that use it unclipped. It must stay above quad(), which
// names it as a default argument.
const ContentMask<ScaledPixels> kScreen = mask(0, 0, 1000, 1000);

Quad quad(float x, float y, float w, float h, ContentMask<ScaledPixels> m = kScreen) {
  Quad q;
  q.bounds = sb(x, y, w, h);
  q.content_mask = m;
  // The components are hue, saturation, lightness and alpha as fractions; the dump test prints
  // this colour as hsla(0, 100%, 50%, 1).
  q.fill = Fill::solid({0, 1, 0.5f, 1});
  return q;
}

// Sprites differ only in x, tile id and texture index. The tile id decides the sort among equal
// orders, and the texture index decides where a batch ends.
MonochromeSprite mono(float x, std::uint32_t tile_id, std::uint32_t texture = 0) {
  MonochromeSprite s;
  s.bounds = sb(x, 0, 10, 10);
  s.content_mask = kScreen;
  s.color = {0, 0, 0, 1};
  s.tile.tile_id = tile_id;
  s.tile.texture_id.index = texture;
  return s;
}

// [Hardware records] Expected bytes are written from the offset tables, independently of the
// structs.

class Bytes {
 public:
  // Starts at zero, so whatever a test does not write, gaps between fields included, is expected
  // to be zero in the record.
  explicit Bytes(std::size_t size) : bytes_(size, 0) {}
  void u32(std::size_t offset, std::uint32_t v) {
    // Lowest byte first: 7 becomes 07 00 00 00. The records are copied raw, so the comparison
    // holds on a little-endian machine.
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void f32(std::size_t offset, float v) {
    std::uint32_t bits;
    // Copies the bit pattern; a cast to an integer would convert the value instead.
    std::memcpy(&bits, &v, 4);
    u32(offset, bits);
  }
  void f32s(std::size_t offset, std::initializer_list<float> values) {
    // The comma expression moves the offset on by 4 after each value, so the list lands in
    // adjacent words.
    for (float v : values) f32(offset, v), offset += 4;
  }
  const std::vector<std::uint8_t>& data() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

template <typename Record>
std::vector<std::uint8_t> bytes_of(const Record& record) {
  // Copies the full size of the record with its padding. A record that grows or shrinks fails the
  // comparison too, because the vectors then differ in length.
  std::vector<std::uint8_t> out(sizeof(Record));
  std::memcpy(out.data(), &record, sizeof(Record));
  return out;
}

// Thirteen different values, so two swapped fields cannot go unnoticed. As floats they take 52
// bytes, which is why a mask at 24 in the quad is followed by the fill at 76.
ContentMask<ScaledPixels> sample_mask() {
  ContentMask<ScaledPixels> m;
  m.bounds = sb(1, 2, 3, 4);
  m.sdf_bounds = sb(5, 6, 7, 8);
  m.corner_radii = {ScaledPixels(9), ScaledPixels(10), ScaledPixels(11), ScaledPixels(12)};
  m.corner_superellipse = 13;
  return m;
}

// The four matrix values are expected row by row, followed by the translation, 24 bytes in all.
TransformationMatrix sample_transform() {
  TransformationMatrix t;
  t.rotation_scale[0][0] = 21;
  t.rotation_scale[0][1] = 22;
  t.rotation_scale[1][0] = 23;
  t.rotation_scale[1][1] = 24;
  t.translation[0] = 25;
  t.translation[1] = 26;
  return t;
}

// Asserts nothing; it writes the bytes expected for sample_mask() and sample_transform(). Its
// numbers must change together with those two.
void expect_mask_and_transform(Bytes& b, std::size_t mask_at, std::size_t transform_at) {
  b.f32s(mask_at, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  b.f32s(transform_at, {21, 22, 23, 24, 25, 26});
}

TEST(HardwareRecords, QuadBytesFollowTheOffsetTable) {
  Quad q;
  q.order = 7;
  q.border_style = 1;
  q.bounds = sb(100, 200, 300, 400);
  q.content_mask = sample_mask();
  style::LinearGradient g;
  g.angle = 45;
  g.color_space = style::ColorSpace::Oklch;
  g.stop_count = 2;
  g.color_stops[0] = {0.25f, {0.1f, 0.2f, 0.3f, 0.4f}};
  // Lies past the stop count of 2, yet its bytes are still expected in the record: the stop array
  // has a fixed place and is copied whole.
  g.color_stops[7] = {0.75f, {0.5f, 0.6f, 0.7f, 0.8f}};
  q.fill = Fill::linear(g);
  q.border_color = {31, 32, 33, 34};
  q.corner_radii = {ScaledPixels(41), ScaledPixels(42), ScaledPixels(43), ScaledPixels(44)};
  q.border_widths = {ScaledPixels(51), ScaledPixels(52), ScaledPixels(53), ScaledPixels(54)};
  q.corner_superellipse = 61;
  q.transformation = sample_transform();

  // The fill runs from 76 to 480, the same 404 bytes the pattern test uses. The word at 532 is
  // never written and so must be zero, and the transform fills 536 to 560.
  Bytes b(560);
  b.u32(0, 7);
  b.u32(4, 1);
  b.f32s(8, {100, 200, 300, 400});
  expect_mask_and_transform(b, 24, 536);
  b.u32(76, 1);  // fill_type: linear gradient; the solid colour stays zero
  // The angle sits behind 4 bytes of type and 16 of solid colour.
  b.f32(76 + 20, 45);
  b.u32(76 + 24, 2);  // Oklch
  b.u32(76 + 28, 2);
  b.f32s(76 + 32, {0.25f, 0.1f, 0.2f, 0.3f, 0.4f});
  // Stops are 20 bytes each, a position and four colour components, so stop 7 starts 140 bytes
  // after stop 0.
  b.f32s(76 + 32 + 7 * 20, {0.75f, 0.5f, 0.6f, 0.7f, 0.8f});
  b.f32s(480, {31, 32, 33, 34});
  b.f32s(496, {41, 42, 43, 44});
  b.f32s(512, {51, 52, 53, 54});
  b.f32(528, 61);
  EXPECT_EQ(bytes_of(q), b.data());
}

TEST(HardwareRecords, PatternFillsCopyTheirColourIntoTheSolidColour) {
  Bytes b(404);
  b.u32(0, 4);
  b.f32s(4, {0.1f, 0.2f, 0.3f, 0.4f});
  // The colour appears twice, as the solid colour at 4 and inside the pattern's own block, where
  // the size 6 follows it at 400.
  b.f32s(384, {0.1f, 0.2f, 0.3f, 0.4f, 6});
  EXPECT_EQ(bytes_of(Fill::checkerboard({0.1f, 0.2f, 0.3f, 0.4f}, 6)), b.data());

  Bytes s(404);
  s.u32(0, 3);
  s.f32s(4, {0.1f, 0.2f, 0.3f, 0.4f});
  // The slash block takes the 20 bytes just before the checkerboard's, which have to stay zero
  // here.
  s.f32s(364, {0.1f, 0.2f, 0.3f, 0.4f, 9});
  EXPECT_EQ(bytes_of(Fill::slash({0.1f, 0.2f, 0.3f, 0.4f}, 9)), s.data());
}

TEST(HardwareRecords, ShadowBytesFollowTheOffsetTable) {
  Shadow s;
  s.order = 3;
  s.inset = 1;
  s.blur_radius = 2.5f;
  s.element_bounds = sb(10, 20, 30, 40);
  s.element_corner_radii = {ScaledPixels(1), ScaledPixels(2), ScaledPixels(3), ScaledPixels(4)};
  s.bounds = sb(50, 60, 70, 80);
  s.corner_radii = {ScaledPixels(5), ScaledPixels(6), ScaledPixels(7), ScaledPixels(8)};
  s.content_mask = sample_mask();
  s.color = {0.5f, 0.25f, 0.125f, 1};
  s.corner_superellipse = 2;
  s.transformation = sample_transform();

  // Bytes 12 to 16 and 152 to 156 are not written, so they must be zero. The sixteen floats from
  // 16 end at 80, where the mask begins.
  Bytes b(180);
  b.u32(0, 3);
  b.u32(4, 1);
  b.f32(8, 2.5f);
  b.f32s(16, {10, 20, 30, 40, 1, 2, 3, 4, 50, 60, 70, 80, 5, 6, 7, 8});
  expect_mask_and_transform(b, 80, 156);
  b.f32s(132, {0.5f, 0.25f, 0.125f, 1, 2});
  EXPECT_EQ(bytes_of(s), b.data());
}

TEST(HardwareRecords, PolychromeSpriteEndsWithAZeroWord) {
  PolychromeSprite p;
  p.order = 1;
  p.grayscale = 1;
  p.opacity = 0.5f;
  p.tile.texture_id = {4, AtlasTextureKind::Polychrome};
  p.tile.tile_id = 9;
  p.tile.bounds = {{DevicePixels{1}, DevicePixels{2}}, {DevicePixels{3}, DevicePixels{4}}};
  // Value-initialised, yet the bytes expected at 136 are 1, 0, 0, 1, 0, 0: the default
  // transformation is the identity, not zeros.
  p.transformation = {};
  // The transform ends at 160, which leaves the last four bytes as the zero word.
  Bytes b(164);
  b.u32(0, 1);
  b.u32(8, 1);
  b.f32(12, 0.5f);
  b.u32(100, 4);
  b.u32(104, 1);  // texture kind: 0 monochrome, 1 polychrome, 2 subpixel
  b.u32(108, 9);
  b.u32(116, 1);
  b.u32(120, 2);
  b.u32(124, 3);
  b.u32(128, 4);
  b.f32s(136, {1, 0, 0, 1, 0, 0});
  EXPECT_EQ(bytes_of(p), b.data());
}

// [Insertion and order]

TEST(Scene, PrimitivesOutsideTheirMaskAreNotFiledAnywhere) {
  Scene scene;
  // Mask and quad do not touch. The sprite below repeats this for a second kind, as each kind is
  // kept in its own list.
  scene.insert_primitive(quad(500, 500, 10, 10, mask(0, 0, 100, 100)));
  MonochromeSprite sprite = mono(500, 1);
  sprite.content_mask = mask(0, 0, 100, 100);
  scene.insert_primitive(sprite);
  EXPECT_TRUE(scene.quads().empty());
  EXPECT_TRUE(scene.monochrome_sprites().empty());
  EXPECT_TRUE(scene.paint_operations().empty());
  EXPECT_FALSE(scene.bounds_tree().root().has_value());  // took no order
}

TEST(Scene, QuadsClippedToNoAreaAreDropped) {
  Scene scene;
  scene.insert_primitive(quad(100, 0, 500, 500, mask(0, 0, 100, 100)));  // zero width inside
  scene.insert_primitive(quad(10, 10, 10, -5));                            // negative height
  // Negative zero compares equal to zero, so it counts as no width although its sign bit is set.
  scene.insert_primitive(quad(10, 10, -0.0f, 5));
  EXPECT_TRUE(scene.quads().empty());
}

TEST(Scene, OrdersStartAtOneAndNeverDecrease) {
  Scene scene;
  scene.insert_primitive(quad(0, 0, 10, 10));
  // The quads do not overlap, and the second still gets a new order instead of sharing order 1.
  scene.insert_primitive(quad(100, 100, 10, 10));
  ASSERT_EQ(scene.quads().size(), 2u);
  EXPECT_EQ(scene.quads()[0].order, 1u);
  EXPECT_EQ(scene.quads()[1].order, 2u);
}

TEST(Scene, AnOpenLayerGivesItsOrderToEveryPrimitive) {
  Scene scene;
  scene.insert_primitive(quad(0, 0, 10, 10));
  // The layer itself takes order 2. The quads and the sprite inside share it whether or not they
  // overlap, and the first insert after the pop gets 3.
  scene.push_layer(sb(0, 0, 100, 100));
  scene.insert_primitive(quad(0, 0, 10, 10));
  scene.insert_primitive(quad(50, 50, 10, 10));
  scene.insert_primitive(mono(5, 1));
  scene.pop_layer();
  scene.insert_primitive(quad(0, 0, 10, 10));
  EXPECT_EQ(scene.quads()[1].order, 2u);
  EXPECT_EQ(scene.quads()[2].order, 2u);
  EXPECT_EQ(scene.monochrome_sprites()[0].order, 2u);
  EXPECT_EQ(scene.quads()[3].order, 3u);
  EXPECT_TRUE(scene.layer_stack().empty());
}

TEST(Scene, PopLayerWithoutALayerStillRecordsEndLayer) {
  Scene scene;
  scene.pop_layer();
  ASSERT_EQ(scene.paint_operations().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<EndLayer>(scene.paint_operations()[0]));
}

TEST(Scene, FinishSortsSpritesByOrderThenTileAndKeepsEqualQuadsInInsertionOrder) {
  Scene scene;
  scene.push_layer(sb(0, 0, 100, 100));
  // The layer gives these three order 1, so their tile ids 9, 3, 5 decide and come out as 3, 5, 9.
  // Tile 1 has order 2 and stays last, because order is compared before tile.
  scene.insert_primitive(mono(0, 9));
  scene.insert_primitive(mono(1, 3));
  scene.insert_primitive(mono(2, 5));
  Quad first = quad(0, 0, 10, 10);
  // Used as a label only, to tell two otherwise equal quads apart after sorting.
  first.corner_superellipse = 1;
  Quad second = quad(0, 0, 10, 10);
  second.corner_superellipse = 2;
  scene.insert_primitive(first);
  scene.insert_primitive(second);
  scene.pop_layer();
  scene.insert_primitive(mono(3, 1));  // later order, lowest tile
  scene.finish();
  std::vector<std::uint32_t> tiles;
  for (const auto& s : scene.monochrome_sprites()) tiles.push_back(s.tile.tile_id);
  EXPECT_EQ(tiles, (std::vector<std::uint32_t>{3, 5, 9, 1}));
  EXPECT_EQ(scene.quads()[0].corner_superellipse, 1.0f);
  EXPECT_EQ(scene.quads()[1].corner_superellipse, 2.0f);
}

TEST(Scene, FinishIsStableOverManyEqualOrders) {
  Scene scene;
  for (int i = 0; i < 3; ++i) scene.insert_primitive(quad(float(i) * 20, 0, 10, 10));
  scene.push_layer(sb(0, 0, 1, 1));
  // Forty records share the layer's order. Some unstable sorts leave short runs in place, so a
  // handful could pass by luck.
  for (int i = 0; i < 40; ++i) {
    Quad q = quad(0, 0, 10, 10);
    q.corner_superellipse = float(i);
    scene.insert_primitive(q);
  }
  scene.pop_layer();
  scene.finish();
  // Starts at 3 to skip the quads inserted before the layer, which have lower orders and no label.
  for (std::size_t i = 3; i + 1 < scene.quads().size(); ++i)
    ASSERT_LT(scene.quads()[i].corner_superellipse, scene.quads()[i + 1].corner_superellipse);
}

TEST(Scene, ReplayGivesPathsTheirNewSceneIndexAsId) {
  Scene previous;
  Path path = Path::starting_at({ScaledPixels(1), ScaledPixels(1)});
  path.bounds = sb(0, 0, 20, 20);
  path.content_mask = kScreen;
  path.vertices.resize(3);
  previous.insert_primitive(quad(0, 0, 5, 5));
  previous.insert_primitive(path);
  ASSERT_EQ(previous.paths()[0].id, 0u);

  Scene next;
  Path other = path;
  // Takes ids 0 and 1 and orders 1 and 2 in the new scene. The replay then adds the quad as order
  // 3 and the path as order 4, and its old id 0 has to become 2.
  next.insert_primitive(other);
  next.insert_primitive(other);
  next.replay(previous.paint_operations());
  ASSERT_EQ(next.paths().size(), 3u);
  EXPECT_EQ(next.paths()[2].id, 2u);
  EXPECT_EQ(next.paths()[2].vertices.size(), 3u);
  EXPECT_EQ(next.paths()[2].order, 4u);
  EXPECT_EQ(previous.paths()[0].id, 0u);  // the old scene is untouched
}

TEST(Scene, ReplayReopensLayers) {
  Scene previous;
  previous.push_layer(sb(0, 0, 50, 50));
  previous.insert_primitive(quad(0, 0, 5, 5));
  previous.pop_layer();
  Scene next;
  next.insert_primitive(quad(0, 0, 5, 5));
  next.replay(previous.paint_operations());
  EXPECT_EQ(next.quads()[1].order, 2u);
  // The scene's own quad plus the three replayed operations: layer start, quad and layer end.
  // Replaying records them again, so this scene can be replayed in turn.
  EXPECT_EQ(next.paint_operations().size(), 4u);
  EXPECT_TRUE(next.layer_stack().empty());
}

TEST(Scene, ClearStartsOrdersAgainAtOne) {
  Scene scene;
  for (int i = 0; i < 5; ++i) scene.insert_primitive(quad(0, 0, 10, 10));
  // Left open on purpose: clear() has to drop it, or the next quad would take the layer's order
  // instead of 1.
  scene.push_layer(sb(0, 0, 1, 1));
  scene.clear();
  EXPECT_TRUE(scene.quads().empty());
  EXPECT_TRUE(scene.paint_operations().empty());
  EXPECT_TRUE(scene.layer_stack().empty());
  scene.insert_primitive(quad(0, 0, 10, 10));
  EXPECT_EQ(scene.quads()[0].order, 1u);
}

TEST(Scene, ShadowsAreClippedAndOrderedByTheirElementBounds) {
  Scene scene;
  Shadow inside;
  inside.element_bounds = sb(10, 10, 20, 20);
  inside.bounds = sb(-50, -50, 200, 200);  // the blur reaches out of the mask
  inside.content_mask = mask(0, 0, 100, 100);
  scene.insert_primitive(inside);
  Shadow outside = inside;
  // Only the element moves out of the mask while the blurred bounds still overlap it. A test
  // against the bounds would keep both shadows; the element test keeps just the first.
  outside.element_bounds = sb(150, 150, 20, 20);
  outside.bounds = sb(50, 50, 200, 200);  // reaches into the mask
  scene.insert_primitive(outside);
  EXPECT_EQ(scene.shadows().size(), 1u);
}

// [Batches]

TEST(Batches, FollowDrawOrderThenKindIndexAndBreakSpritesOnTextureChange) {
  Scene scene;
  // Orders are 1, 2, 3, ... in insertion order; layers give several records one order.
  scene.insert_primitive(quad(0, 0, 10, 10));  // 1
  scene.push_layer(sb(0, 0, 10, 10));          // 2
  scene.insert_primitive(mono(0, 1, 0));
  scene.insert_primitive(mono(1, 2, 0));
  scene.insert_primitive(mono(2, 3, 1));       // texture changes
  scene.insert_primitive(mono(3, 4, 1));
  Shadow shadow;
  shadow.element_bounds = sb(0, 0, 5, 5);
  shadow.content_mask = kScreen;
  scene.insert_primitive(shadow);              // order 2, kind 0 draws before the sprites
  scene.pop_layer();
  scene.insert_primitive(quad(0, 0, 10, 10));  // 3
  scene.insert_primitive(quad(0, 0, 10, 10));  // 4
  scene.insert_primitive(mono(4, 5, 1));       // 5
  scene.finish();

  std::vector<PrimitiveBatch> got;
  BatchIterator it(scene);
  while (auto batch = it.next()) got.push_back(*batch);
  const AtlasTextureId t0{0, AtlasTextureKind::Monochrome};
  const AtlasTextureId t1{1, AtlasTextureKind::Monochrome};
  // Each entry holds a half-open range into the sorted list of its kind. Quads 1 and 2 have orders
  // 3 and 4 but share a batch, since nothing of another kind lies between them. The last sprite
  // uses t1 again, yet needs its own batch because those quads are drawn in between.
  const std::vector<PrimitiveBatch> expected = {
      {PrimitiveKind::Quad, 0, 1, std::nullopt},
      {PrimitiveKind::Shadow, 0, 1, std::nullopt},
      {PrimitiveKind::MonochromeSprite, 0, 2, t0},
      {PrimitiveKind::MonochromeSprite, 2, 4, t1},
      {PrimitiveKind::Quad, 1, 3, std::nullopt},
      {PrimitiveKind::MonochromeSprite, 4, 5, t1},
  };
  EXPECT_EQ(got, expected);
}

TEST(Batches, TextureKindAlsoBreaksASpriteBatch) {
  Scene scene;
  scene.push_layer(sb(0, 0, 10, 10));
  MonochromeSprite a = mono(0, 1, 0);
  MonochromeSprite b = mono(1, 2, 0);
  // Both sprites keep texture index 0 and the layer's order, so only the kind can split them, into
  // the ranges 0 to 1 and 1 to 2.
  b.tile.texture_id.kind = AtlasTextureKind::Polychrome;
  scene.insert_primitive(a);
  scene.insert_primitive(b);
  scene.pop_layer();
  scene.finish();
  BatchIterator it(scene);
  EXPECT_EQ(it.next()->end, 1u);
  EXPECT_EQ(it.next()->start, 1u);
  EXPECT_FALSE(it.next().has_value());
}

TEST(Batches, AnEmptySceneHasNone) {
  Scene scene;
  EXPECT_FALSE(BatchIterator(scene).next().has_value());
}

// [Dump]

TEST(SceneDump, WritesOnePrimitivePerLineInDrawOrder) {
  Scene scene;
  Shadow shadow;
  shadow.element_bounds = sb(10, 10, 100, 50);
  shadow.content_mask = kScreen;
  shadow.color = {0, 0, 0, 0.25f};
  scene.insert_primitive(quad(10, 10, 100, 50));  // 1
  Quad bordered = quad(10, 10, 100, 50);
  bordered.fill = Fill::checkerboard({0, 0, 1, 1}, 4);
  // One side with a width is enough for the dump to print the border; the first quad sets no
  // border and its line has none.
  bordered.border_widths.left = ScaledPixels(1);
  bordered.border_color = {0.5f, 1, 0.5f, 1};
  scene.insert_primitive(shadow);               // 2
  scene.insert_primitive(bordered);             // 3
  scene.insert_primitive(mono(7.5f, 42, 1));    // 4
  scene.finish();
  // Hue is printed in degrees and saturation and lightness in percent, so 0.5, 1, 0.5 reads 180,
  // 100%, 50%, while alpha stays a fraction. Whole numbers appear without decimals, and 7.5 keeps
  // its one.
  EXPECT_EQ(scene_dump(scene),
            "quad order=1 bounds=(10, 10, 100, 50) color=hsla(0, 100%, 50%, 1)\n"
            "shadow order=2 bounds=(10, 10, 100, 50) color=hsla(0, 0%, 0%, 0.25)\n"
            "quad order=3 bounds=(10, 10, 100, 50) fill=checkerboard color=hsla(0, 0%, 100%, 1) "
            "border=hsla(180, 100%, 50%, 1)\n"
            "monochrome_sprite order=4 bounds=(7.5, 0, 10, 10) color=hsla(0, 0%, 0%, 1) tile=42 "
            "texture=1\n");
}

}  // namespace
}  // namespace davi::scene

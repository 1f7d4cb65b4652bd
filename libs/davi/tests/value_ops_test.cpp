/*
 * Pins down the value-type behaviour of several small, unrelated parts of the library: parsing of
 * file type filters, scroll offsets, draw ordering, pattern quads, fonts, glyph placement and
 * atlas keys. The filter and glyph tests run tables of cases and stream the case's input into each
 * failure, so a broken row names itself. The tests share no state beyond three small filter
 * helpers, so they can run in any order. Where sharing matters, they check it through use counts
 * and not only through equal contents.
 */
#include <limits>
#include <unordered_set>

#include <gtest/gtest.h>

#include "davi/components/scroll/scroll_offset.h"
#include "davi/platform/file_type_filter.h"
#include "davi/scene/atlas.h"
#include "davi/text_system/font.h"
#include "davi/window/paint_context.h"

namespace davi {
namespace {

using platform::FileTypeFilter;
using platform::FileTypeFilterReader;

// Drains the reader until next() answers nothing. The result holds just the segments it accepted,
// in text order; a rejected segment leaves no gap or marker.
std::vector<FileTypeFilter> read_all(std::string_view text) {
  std::vector<FileTypeFilter> out;
  FileTypeFilterReader reader(text);
  while (auto entry = reader.next()) out.push_back(*entry);
  return out;
}

// Expected entries differ only in the flag: false here for a bare extension, true in mime() for a
// type with a slash.
FileTypeFilter ext(std::string_view s) {
  return {xstd::SharedString::copy_of(s), false};
}
FileTypeFilter mime(std::string_view s) {
  return {xstd::SharedString::copy_of(s), true};
}

TEST(FileTypeFilter, ReadsExtensionsAndMimeTypesSkippingInvalidSegments) {
  struct Case {
    std::string_view text;
    std::vector<FileTypeFilter> expected;
  };
  // The rows cover trimming at the ends, lower-casing and rejection. White space inside a MIME
  // type stays, so "Image / PNG" becomes "image / png", while "tar.gz" is refused whole for its
  // inner dot and "..tar" only loses its leading ones.
  const Case cases[] = {
      {" .PNG, jpg ,, Image/JPEG ", {ext("png"), ext("jpg"), mime("image/jpeg")}},
      {"tar.gz", {}},
      {"..tar", {ext("tar")}},
      {"...,.", {}},
      {"image/,/png,a/b/c", {}},
      {"Image / PNG", {mime("image / png")}},
      {"\u00a0svg\u3000", {ext("svg")}},  // Unicode white space is trimmed
      {"c++,é,txt", {ext("txt")}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_all(c.text), c.expected) << c.text;
}

TEST(FileTypeFilter, EntriesAreCounted) {
  const auto entries = read_all("png");
  // ASSERT, not EXPECT: going on with an empty vector would make entries[0] below undefined
  // behaviour.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].text.is_static());
}

TEST(ScrollOffset, StartsAtTheOriginWithOneHolder) {
  const auto offset = components::scroll::new_scroll_offset();
  EXPECT_EQ(offset.use_count(), 1);
  EXPECT_EQ(*offset->borrow(), (geometry::Point<geometry::Pixels>{}));
}

TEST(DeferredDrawOrder, SortsByPriorityKeepingDeferOrderOnTies) {
  // Priorities 0 and 1 sit at indexes 1 and 3, and the two 2s at indexes 0 and 2 keep their
  // relative order, which gives {1, 3, 0, 2}.
  const std::uint64_t priorities[] = {2, 0, 2, 1};
  EXPECT_EQ(window::deferred_draw_order(priorities), (std::vector<std::size_t>{1, 3, 0, 2}));
}

TEST(PatternQuads, CarryThePatternAndASolidBorderStyle) {
  const auto bounds = geometry::Bounds<geometry::Pixels>::from_xywh(
      geometry::px(1), geometry::px(2), geometry::px(3), geometry::px(4));
  const color::Hsla c{0.2f, 0.5f, 0.5f, 1};
  const color::Hsla border{0, 0, 1, 0};
  const window::PaintQuad checker =
      window::checkerboard_quad(bounds, {}, c, 8, {}, border, 0.25f);
  EXPECT_EQ(checker.background, scene::Fill::checkerboard(c, 8));
  EXPECT_EQ(checker.border_style, style::BorderStyle::Solid);
  EXPECT_EQ(checker.corner_superellipse, 0.25f);
  EXPECT_EQ(checker.bounds, bounds);
  const window::PaintQuad slash = window::slash_quad(bounds, {}, c, 3, {}, border, 0);
  EXPECT_EQ(slash.background.fill_type, 3u);
  EXPECT_EQ(slash.background.slash_pattern.height, 3.0f);
}

TEST(Font, FromStaticFamilySharesTheFamilyAndTheEmptyFeatureList) {
  const text_system::FontFeatures shared;
  // The count is taken relative to this moment because the empty list may already have other
  // holders. One more afterwards means the font took a share and did not allocate a list of its
  // own.
  const long before = shared.use_count();
  const auto font = text_system::Font::from_static_family(xstd::SharedString::from_static("Inter"));
  EXPECT_TRUE(font.family.is_static());
  EXPECT_EQ(font.family.view(), "Inter");
  EXPECT_TRUE(font.features.shares_list_with(shared));
  EXPECT_EQ(shared.use_count(), before + 1);
  EXPECT_FALSE(font.fallbacks.has_value());
  EXPECT_EQ(font.weight.value, 400.0f);
  EXPECT_EQ(font.style, text_system::FontStyle::Normal);
}

TEST(GlyphPlacement, UsesAQuarterPixelGridHorizontallyAndWholePixelsVertically) {
  struct Case {
    float x;
    float scale;
    float whole;
    std::uint8_t variant;
  };
  // The scaled position goes to the nearest quarter pixel, and the variant counts the quarters.
  // 10.9 is nearest to 11.0, so it carries into the next whole pixel with variant 0; 5.125 at
  // scale 2 is 10.25, hence pixel 10, variant 1.
  const Case cases[] = {
      {10.0f, 1, 10, 0}, {10.25f, 1, 10, 1}, {10.5f, 1, 10, 2},
      {10.75f, 1, 10, 3}, {10.9f, 1, 11, 0}, {5.125f, 2, 10, 1},
  };
  for (const Case& c : cases) {
    const auto p = scene::place_glyph(c.x, 3.5f, c.scale);
    EXPECT_EQ(p.x, c.whole) << c.x;
    EXPECT_EQ(p.subpixel_variant_x, c.variant) << c.x;
  }
  EXPECT_EQ(scene::place_glyph(0, 3.5f, 1).y, 4.0f);  // halves away from zero
  EXPECT_EQ(scene::place_glyph(0, -3.5f, 1).y, -4.0f);
}

TEST(AtlasKey, EqualKeysHashAlikeAndVariantsNeverMatch) {
  scene::RenderGlyphParams glyph;
  glyph.font_id = {7};
  glyph.glyph_id = {42};
  glyph.font_size = 14;
  glyph.scale_factor = 2;
  // The two zeros compare equal as floats although their bits differ, so their hashes must agree
  // too, or a hash set could keep both.
  scene::RenderGlyphParams negative_zero = glyph;
  negative_zero.font_size = 0.0f;
  scene::RenderGlyphParams positive_zero = glyph;
  positive_zero.font_size = -0.0f;
  const scene::AtlasKey a = glyph;
  const scene::AtlasKey same = glyph;
  EXPECT_EQ(a, same);
  EXPECT_EQ(scene::hash_atlas_key(a), scene::hash_atlas_key(same));
  EXPECT_EQ(scene::hash_atlas_key(negative_zero), scene::hash_atlas_key(positive_zero));

  // NaN differs from itself, so a key holding one never equals even an identical copy, and a
  // lookup with it cannot hit.
  scene::RenderGlyphParams nan = glyph;
  nan.font_size = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(scene::AtlasKey(nan) == scene::AtlasKey(nan));

  // Built from the same numbers, 7 and 42, as the glyph's two ids, so that only the kind of key
  // can tell them apart.
  const scene::AtlasKey image = scene::RenderImageParams{7, 42};
  const scene::AtlasKey svg = scene::RenderSvgParams{xstd::SharedString::from_static("a.svg"),
                                                     {{16}, {16}}};
  EXPECT_NE(a, image);
  EXPECT_NE(image, svg);
  // Four keys go in, but `same` equals `a`, so three remain.
  std::unordered_set<scene::AtlasKey, scene::AtlasKeyHash> set{a, image, svg, same};
  EXPECT_EQ(set.size(), 3u);
}

}  // namespace
}  // namespace davi

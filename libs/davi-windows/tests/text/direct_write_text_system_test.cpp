/*
 * Tests the DirectWrite text system along the path text takes: a font becomes an id, the id gives
 * metrics and laid-out lines, and a glyph of a line becomes bounds and then a bitmap. Most tests
 * share one system that holds the embedded fonts and sits on one Direct3D device; without a device
 * they skip. Tests that add bad fonts or replace the device build a system of their own. Feature
 * tags, layer blending and gamma ratios are tested as plain functions, without the shared system.
 */
#include "text/direct_write_text_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>

#include "davi/testing/text_system_probe.h"
#include "tests/com_support.h"
#include "tests/text/line_cases.h"
#include "tests/text/text_fixture.h"
#include "text/text_gamma.h"
#include "text/text_state.h"

namespace davi_windows::text {
namespace {

using davi::platform::Bytes;
using davi::platform::Font;
using davi::platform::FontId;
using davi::platform::GlyphId;
using davi::platform::LineLayoutRun;
using davi::platform::RenderGlyphParams;
using davi::text_system::FontFallbacks;
using davi::text_system::FontFeatures;
using davi::text_system::GlyphRun;
using testing::font_of;

// The system outlives each test, so fonts resolved in one test are still cached in the next. A
// test here must not count on a fresh cache, nor change the font set or the device for those that
// follow.
class DirectWriteTextSystemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gpu_ = new testing::Gpu(testing::make_gpu());
    // Returning early leaves `system_` empty, and SetUp then skips every test of the fixture.
    if (!gpu_->device) return;
    auto created = DirectWriteTextSystem::create(gpu_->device.get(), gpu_->context.get());
    ASSERT_TRUE(created.is_ok()) << created.error().to_string();
    system_ = std::move(created).value();
    auto added = system_->add_fonts(testing::embedded_fonts());
    ASSERT_TRUE(added.is_ok()) << added.error().to_string();
  }
  static void TearDownTestSuite() {
    // The system was created over the device, so it goes before the Gpu that holds it.
    system_.reset();
    delete gpu_;
  }
  void SetUp() override {
    if (!system_) GTEST_SKIP() << "no Direct3D device outside a display session";
  }

  static FontId id(const Font& font) { return davi::testing::font_id_or_none(*system_, font); }
  static FontId id(std::string_view family) { return id(font_of(family)); }

  static std::vector<GlyphRun> runs_of(const davi::platform::Line& line) {
    return davi::testing::glyph_runs(line);
  }
  static RenderGlyphParams glyph_params(FontId font, char32_t c, float size, std::uint8_t variant = 0) {
    return davi::testing::glyph_params(*system_, font, c, size, variant);
  }
  static std::vector<std::uint8_t> rasterize(const RenderGlyphParams& params) {
    return davi::testing::rasterized_bytes(*system_, params);
  }

  static inline testing::Gpu* gpu_ = nullptr;
  static inline std::shared_ptr<DirectWriteTextSystem> system_;
};

// [Resolution]

TEST_F(DirectWriteTextSystemTest, EmbeddedFamiliesResolveFromBytesAndAliasesFindThem) {
  const auto names = system_->font_family_names();
  for (const char* family : {"IBM Plex Sans", "IBM Plex Serif", "Lilex"})
    EXPECT_NE(std::find(names.begin(), names.end(), family), names.end()) << family;
  const struct {
    const char* alias;
    const char* family;
  } cases[] = {
      {"IBM Plex Sans", "IBM Plex Sans"},  {".VantrySans", "IBM Plex Sans"}, {"Vantry Plex Sans", "IBM Plex Sans"},
      {".VantryMono", "Lilex"},            {"Vantry Plex Mono", "Lilex"},    {"Lilex", "Lilex"},
  };
  for (const auto& c : cases) {
    const FontId aliased = id(c.alias);
    EXPECT_EQ(system_->family_name(aliased), c.family) << c.alias;
    // The family name alone could hide a wrong weight or style, so the metrics of the two fonts
    // are compared as well.
    EXPECT_EQ(system_->font_metrics(aliased), system_->font_metrics(id(c.family))) << c.alias;
  }
}

TEST_F(DirectWriteTextSystemTest, SystemFontsResolveAndTheUiAliasFollowsTheSystemsChoice) {
  // wine lists the host's fonts in its system collection.
  EXPECT_EQ(system_->family_name(id("DejaVu Sans")), "DejaVu Sans");
  const std::string ui = system_->system_ui_font_name();
  ASSERT_FALSE(ui.empty());
  // The UI font is first resolved by its own name. If that fails there is nothing to compare the
  // alias with, and the test skips.
  auto direct = system_->font_id(font_of(ui));
  if (!direct.is_ok()) GTEST_SKIP() << "the system's UI font \"" << ui << "\" is not installed here";
  const FontId aliased = id(".SystemUIFont");
  EXPECT_EQ(system_->family_name(aliased), ui);
  EXPECT_EQ(system_->font_metrics(aliased), system_->font_metrics(direct.value()));
}

TEST_F(DirectWriteTextSystemTest, ResolutionIsCachedPerFontAndNaNWeightReadsAsRegular) {
  EXPECT_EQ(id("IBM Plex Sans"), id("IBM Plex Sans"));
  Font with_features = font_of("IBM Plex Sans");
  // Features are part of what identifies a font: switching "liga" off gives another id, though the
  // family is the same.
  with_features.features = FontFeatures({{"liga", 0}});
  EXPECT_NE(id(with_features), id("IBM Plex Sans"));
  // NaN is not equal to itself, so a cache that compared weights as plain floats would miss on
  // every lookup. The second request has to find the first one's id.
  const FontId nan = id(font_of("IBM Plex Sans", std::nanf("")));
  EXPECT_EQ(id(font_of("IBM Plex Sans", std::nanf(""))), nan);
  EXPECT_EQ(system_->font_metrics(nan), system_->font_metrics(id("IBM Plex Sans")));
}

TEST_F(DirectWriteTextSystemTest, WeightAndStylePickTheirFaces) {
  const FontId regular = id("IBM Plex Sans");
  // The glyph id comes from the regular face and is also used on the bold one, so the comparison
  // relies on both faces giving "m" the same number.
  const GlyphId m = *system_->glyph_for_char(regular, U'm');
  EXPECT_GT(system_->glyph_advance(id(font_of("IBM Plex Sans", 700)), m).value().width,
            system_->glyph_advance(regular, m).value().width);
  EXPECT_NE(system_->font_metrics(id(font_of("IBM Plex Sans", 400, davi::text_system::FontStyle::Italic))),
            system_->font_metrics(regular));
}

TEST_F(DirectWriteTextSystemTest, AnUnknownFamilyFailsWithTheFontInTheMessage) {
  auto result = system_->font_id(font_of("No Such Family"));
  ASSERT_FALSE(result.is_ok());
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(result.error().message().rfind("Failed to select font: ", 0), 0u);
  EXPECT_NE(result.error().message().find("No Such Family"), std::string::npos);
  // The font's whole record, closed.
  EXPECT_TRUE(result.error().message().ends_with(" }")) << result.error().message();
}

TEST(TextRenderer, AnswersAWorkingIInspectable) {
  const ComRef<IDWriteTextRenderer> renderer = make_text_renderer();
  davi_windows::testing::expect_working_inspectable(
      renderer.get(), {__uuidof(IDWriteTextRenderer), __uuidof(IDWritePixelSnapping),
                       __uuidof(IAgileObject)});
}

TEST(OpenTypeTag, ShortNamesArePaddedWithSpacesAndNeverReadPastTheirEnd) {
  // Each name is a view into a longer buffer: bytes after its end must not reach the tag.
  const std::string buffer = "ss01XYZW";
  // The first letter goes into the lowest byte: "ss01" gives 0x31307373. The array of five is four
  // letters and the closing NUL, so a literal of another length does not compile.
  auto tag = [](const char (&t)[5]) {
    return static_cast<DWRITE_FONT_FEATURE_TAG>(std::uint32_t(static_cast<unsigned char>(t[0])) |
                                                std::uint32_t(static_cast<unsigned char>(t[1])) << 8 |
                                                std::uint32_t(static_cast<unsigned char>(t[2])) << 16 |
                                                std::uint32_t(static_cast<unsigned char>(t[3])) << 24);
  };
  // Five characters are cut to four, so "ss01X" loses its X. Shorter names are filled up with
  // spaces, and an empty one becomes four spaces.
  const struct {
    std::string_view name;
    DWRITE_FONT_FEATURE_TAG tag;
  } cases[] = {
      {std::string_view(buffer).substr(0, 4), tag("ss01")}, {std::string_view(buffer).substr(0, 5), tag("ss01")},
      {std::string_view(buffer).substr(0, 2), tag("ss  ")}, {std::string_view(buffer).substr(0, 1), tag("s   ")},
      {std::string_view(buffer).substr(0, 0), tag("    ")},
  };
  for (const auto& c : cases) EXPECT_EQ(opentype_tag(c.name), c.tag) << c.name;
}

TEST_F(DirectWriteTextSystemTest, FontsWithShortFeatureNamesResolveAndShape) {
  Font f = font_of("IBM Plex Sans");
  // Names shorter than four letters, the empty one included, must neither make the font fail to
  // resolve nor disturb shaping: "hello" still gives one glyph for each letter.
  f.features = FontFeatures({{"", 1}, {"c", 1}, {"ss", 1}, {"ss01", 1}});
  const LineLayoutRun runs[] = {{5, id(f), 16, 20}};
  EXPECT_EQ(runs_of(system_->layout_line("hello", runs)).at(0).glyphs.size(), 5u);
}

TEST_F(DirectWriteTextSystemTest, BytesThatAreNotAFontFailButEarlierFontsReachTheNextCollection) {
  auto gpu = testing::make_gpu();
  // A system of its own, because the rejected bytes would otherwise be left with the one the other
  // tests use.
  auto system = DirectWriteTextSystem::create(gpu.device.get(), gpu.context.get()).value();
  std::vector<Bytes> fonts;
  fonts.emplace_back(testing::read_file(testing::kFontsDir / "lilex/Lilex-Regular.ttf"));
  fonts.emplace_back(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
  if (system->add_fonts(std::move(fonts)).is_ok())
    GTEST_SKIP() << "this DirectWrite takes any bytes as a font file";
  // The failed call made no new collection, so Lilex cannot be found yet although its file was
  // good. The next successful call picks it up together with the serif font.
  EXPECT_FALSE(system->font_id(font_of("Lilex")).is_ok());
  std::vector<Bytes> more;
  more.emplace_back(testing::read_file(testing::kFontsDir / "ibm-plex-serif/IBMPlexSerif-Regular.ttf"));
  ASSERT_TRUE(system->add_fonts(std::move(more)).is_ok());
  EXPECT_TRUE(system->font_id(font_of("Lilex")).is_ok());
  EXPECT_TRUE(system->font_id(font_of("IBM Plex Serif")).is_ok());
}

// [Metrics]

TEST_F(DirectWriteTextSystemTest, MetricsAreInDesignUnitsAndAgreeWithTheLaidOutAdvance) {
  const FontId plex = id("IBM Plex Sans");
  const auto m = system_->font_metrics(plex);
  EXPECT_EQ(m.units_per_em, 1000u);
  // Heights count upwards from the baseline, so the descent is negative.
  EXPECT_LT(m.descent, 0);
  EXPECT_GT(m.ascent, 0);
  EXPECT_GT(m.cap_height, m.x_height);
  EXPECT_GT(m.bounding_box.size.width, 0);
  const GlyphId a = *system_->glyph_for_char(plex, U'A');
  const auto bounds = system_->glyph_typographic_bounds(plex, a).value();
  EXPECT_GT(bounds.size.height, 0);
  EXPECT_NEAR(bounds.origin.y, 0, 1);  // "A" sits on the baseline
  const LineLayoutRun runs[] = {{2, plex, 16, 20}};
  const auto glyphs = runs_of(system_->layout_line("AA", runs)).at(0).glyphs;
  ASSERT_EQ(glyphs.size(), 2u);
  // Advances are in design units and positions in pixels: at size 16 with 1000 units to the em, an
  // advance of 600 units would be 9.6 pixels.
  EXPECT_NEAR(glyphs[1].position.x - glyphs[0].position.x,
              system_->glyph_advance(plex, a).value().width * 16 / static_cast<float>(m.units_per_em), 1e-3);
  // A character the face lacks is glyph 0, not none.
  EXPECT_EQ(system_->glyph_for_char(plex, U'世'), GlyphId{0});
}

// [Layout]

TEST_F(DirectWriteTextSystemTest, LinesSplitIntoTheRunsTheLinuxSystemGives) {
  // The font carries a fallback list, so characters that the base family lacks come back as runs
  // of other families.
  Font font = font_of(text_cases::kFamily);
  font.fallbacks = FontFallbacks(text_cases::kFallbacks);
  const FontId base = id(font);
  for (const auto& c : text_cases::line_cases()) {
    SCOPED_TRACE(c.name);
    if (!c.linux_only.empty()) continue;  // the reason is in the table
    const LineLayoutRun runs[] = {{c.text.size(), base, text_cases::kSize, 20}};
    const auto line = system_->layout_line(c.text, runs);
    auto seen = text_cases::runs_of(line, [&](FontId font_id) { return system_->family_name(font_id); });
    // A negative count in the table means the number of glyphs is not compared. The seen count is
    // set to -1 as well, so the whole records can still be compared at once.
    for (std::size_t i = 0; i < seen.size() && i < c.runs.size(); ++i)
      if (c.runs[i].glyphs < 0) seen[i].glyphs = -1;
    EXPECT_EQ(seen, c.runs);
    EXPECT_EQ(line.len, c.text.size());
    // Runs must join without gaps: each starts where the one before it ended, and the end of the
    // last is the width of the line.
    float x = 0;
    for (const GlyphRun& run : runs_of(line)) {
      EXPECT_FLOAT_EQ(run.x, x);
      x = run.x + run.width;
    }
    EXPECT_FLOAT_EQ(line.size.width, x);
  }
}

TEST_F(DirectWriteTextSystemTest, RunsKeepTheirOwnFontIdAndTextBeyondThemTheFirstRunsFont) {
  const FontId plex = id("IBM Plex Sans");
  // A later id over the same face must not take the runs' place.
  Font sibling = font_of("IBM Plex Sans");
  sibling.features = FontFeatures({{"ss02", 1}});
  ASSERT_NE(id(sibling), plex);
  // The run covers two of the four bytes. The rest is laid out with the first run's font, so all
  // four glyphs appear and the line's length is that of the whole text.
  const LineLayoutRun runs[] = {{2, plex, 16, 20}};
  const auto line = system_->layout_line("abcd", runs);
  std::size_t glyphs = 0;
  for (const auto& run : runs_of(line)) {
    EXPECT_EQ(run.font_id, plex);
    glyphs += run.glyphs.size();
  }
  EXPECT_EQ(glyphs, 4u);
  EXPECT_EQ(line.len, 4u);
}

TEST_F(DirectWriteTextSystemTest, LigaturesFollowTheFeatureList) {
  // Lilex draws "->" as an arrow through contextual alternates.
  const std::string text = "a -> b != c";
  // Collects the glyph ids of the line across all its runs, so a split into several runs does not
  // affect the comparison.
  auto ids = [&](const Font& font) {
    const LineLayoutRun runs[] = {{text.size(), id(font), 16, 20}};
    std::vector<std::uint32_t> out;
    for (const auto& run : runs_of(system_->layout_line(text, runs)))
      for (const auto& g : run.glyphs) out.push_back(g.id.value);
    return out;
  };
  Font off = font_of("Lilex");
  off.features = FontFeatures({{"calt", 0}, {"liga", 0}});
  Font liga_off = font_of("Lilex");
  liga_off.features = FontFeatures({{"liga", 0}});
  const auto with = ids(font_of("Lilex"));
  const auto without = ids(off);
  EXPECT_NE(with, without);
  EXPECT_EQ(ids(liga_off), with);  // "calt" stays on
  // With both features off, each character must give the glyph the font maps it to directly. Going
  // through the text byte by byte works because it is all ASCII.
  std::vector<std::uint32_t> nominal;
  for (char c : text) nominal.push_back(system_->glyph_for_char(id(off), static_cast<char32_t>(c))->value);
  EXPECT_EQ(without, nominal);
}

TEST_F(DirectWriteTextSystemTest, NoRunsGiveAnEmptyLine) {
  const auto line = system_->layout_line("text", {});
  // Without runs there is no font to lay the text out with, so the length is 0 although text was
  // passed.
  EXPECT_EQ(line.len, 0u);
  EXPECT_EQ(line.size.width, 0);
  EXPECT_TRUE(line.items.empty());
}

TEST_F(DirectWriteTextSystemTest, EveryRunCarriesTheFirstRunsSizeAndBaselineButAdvancesByItsOwn) {
  const FontId plex = id("IBM Plex Sans");
  const FontId lilex = id("Lilex");
  const std::string text = "xx xx";
  // The first three bytes are Plex at 16 and the last two Lilex at 32. Both runs report size 16
  // and line height 24, yet the Lilex glyphs are spaced for 32.
  const LineLayoutRun runs[] = {{3, plex, 16, 24}, {2, lilex, 32, 40}};
  const auto glyph_runs = runs_of(system_->layout_line(text, runs));
  ASSERT_EQ(glyph_runs.size(), 2u);
  const auto plex_metrics = system_->font_metrics(plex);
  for (const GlyphRun& run : glyph_runs) {
    EXPECT_EQ(run.font_size, 16);
    EXPECT_EQ(run.line_height, 24);
    EXPECT_NEAR(run.ascent, plex_metrics.ascent * 16 / plex_metrics.units_per_em, 0.5);
    EXPECT_EQ(run.descent, glyph_runs[0].descent);
  }
  EXPECT_EQ(glyph_runs[0].index, 0u);
  EXPECT_EQ(glyph_runs[1].index, 1u);
  EXPECT_EQ(system_->family_name(glyph_runs[1].font_id), "Lilex");
  EXPECT_FLOAT_EQ(glyph_runs[1].x, glyph_runs[0].x + glyph_runs[0].width);
  const GlyphId x = *system_->glyph_for_char(lilex, U'x');
  const auto lilex_metrics = system_->font_metrics(lilex);
  const auto& second = glyph_runs[1].glyphs;
  ASSERT_EQ(second.size(), 2u);
  // The gap between the two "x" is checked against size 32, not against the 16 that the run
  // reports.
  EXPECT_NEAR(second[1].position.x - second[0].position.x,
              system_->glyph_advance(lilex, x).value().width * 32 / static_cast<float>(lilex_metrics.units_per_em), 1e-3);
}

TEST_F(DirectWriteTextSystemTest, GlyphsCarryTheirClustersFirstByteAcrossMarksAndSurrogates) {
  const FontId plex = id("IBM Plex Sans");
  const std::string text = "e\u0301x";
  const LineLayoutRun runs[] = {{text.size(), plex, 16, 20}};
  const auto glyphs = runs_of(system_->layout_line(text, runs)).at(0).glyphs;
  ASSERT_FALSE(glyphs.empty());
  EXPECT_EQ(glyphs.front().utf8_ix, 0u);
  EXPECT_EQ(glyphs.back().utf8_ix, 3u);  // "x" after e and the two-byte accent
  // The accent belongs to the cluster of "e", so if the font draws it as a glyph of its own, that
  // glyph reports byte 0 too and never byte 1.
  for (const auto& g : glyphs) EXPECT_TRUE(g.utf8_ix == 0 || g.utf8_ix == 3) << g.utf8_ix;

  Font font = font_of(text_cases::kFamily);
  font.fallbacks = FontFallbacks(text_cases::kFallbacks);
  const std::string astral = "😀a";
  const LineLayoutRun astral_runs[] = {{astral.size(), id(font), 16, 20}};
  const auto astral_line = runs_of(system_->layout_line(astral, astral_runs));
  // The emoji comes from a fallback font, hence two runs. It is two units in UTF-16 but four bytes
  // in UTF-8, so "a" must start at 4; an index left in UTF-16 units would say 2.
  ASSERT_EQ(astral_line.size(), 2u);
  EXPECT_EQ(astral_line[1].utf8_start, 4u);
  EXPECT_EQ(astral_line[1].glyphs.at(0).utf8_ix, 4u);
}

TEST_F(DirectWriteTextSystemTest, RightToLeftGlyphsAreListedInVisualOrder) {
  Font font = font_of(text_cases::kFamily);
  font.fallbacks = FontFallbacks(text_cases::kFallbacks);
  const std::string text = "שלום";
  const LineLayoutRun runs[] = {{text.size(), id(font), 16, 20}};
  const auto glyph_runs = runs_of(system_->layout_line(text, runs));
  ASSERT_EQ(glyph_runs.size(), 1u);
  const auto& glyphs = glyph_runs[0].glyphs;
  ASSERT_EQ(glyphs.size(), 4u);
  // Each Hebrew letter takes two bytes, so from left to right the glyphs carry the byte indices 6,
  // 4, 2 and 0 while their positions grow.
  for (std::size_t i = 1; i < glyphs.size(); ++i) {
    EXPECT_LT(glyphs[i].utf8_ix, glyphs[i - 1].utf8_ix);
    EXPECT_GT(glyphs[i].position.x, glyphs[i - 1].position.x);
  }
  EXPECT_FLOAT_EQ(glyphs.front().position.x, 0);
}

TEST_F(DirectWriteTextSystemTest, LayoutRasterisationAndResolutionRunFromManyThreads) {
  EXPECT_EQ(davi::testing::failures_from_many_threads(*system_, id("IBM Plex Sans"),
                                                      font_of("IBM Plex Sans"),
                                                      "Threads share the caches"),
            0);
}

// [Raster]

TEST_F(DirectWriteTextSystemTest, GlyphInkLiesWithinAPixelOfFreeTypes) {
  for (const auto& c : text_cases::glyph_cases()) {
    SCOPED_TRACE(c.family);
    const auto params = glyph_params(id(c.family), c.character, c.size);
    const auto bounds = system_->glyph_raster_bounds(params).value();
    const auto bytes = rasterize(params);
    // A plain glyph has one coverage byte for each pixel of its bounds.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(bounds.size.width.value * bounds.size.height.value));
    // The origin of the bounds is passed along, so the ink is measured relative to the glyph's
    // origin and not to the corner of the bitmap.
    const auto ink = text_cases::ink_of(bytes, bounds.origin.x.value, bounds.origin.y.value, bounds.size.width.value,
                                        bounds.size.height.value);
    EXPECT_NEAR(ink.left, c.ink.left, 1);
    EXPECT_NEAR(ink.top, c.ink.top, 1);
    EXPECT_NEAR(ink.right, c.ink.right, 1);
    EXPECT_NEAR(ink.bottom, c.ink.bottom, 1);
  }
}

TEST_F(DirectWriteTextSystemTest, HalfAPixelVariantMovesTheInkByHalfAPixel) {
  const FontId plex = id("IBM Plex Sans");
  // Gives the horizontal centre of the ink, weighted by coverage. Each pixel counts at its middle:
  // a single inked pixel in column 3 of a bitmap whose origin is 1 gives 4.5.
  auto centre_x = [&](std::uint8_t variant) {
    const auto params = glyph_params(plex, U'A', 24, variant);
    const auto bounds = system_->glyph_raster_bounds(params).value();
    const auto bytes = rasterize(params);
    double ink = 0, moment = 0;
    for (int y = 0; y < bounds.size.height.value; ++y)
      for (int x = 0; x < bounds.size.width.value; ++x) {
        const double v = bytes[static_cast<std::size_t>(y * bounds.size.width.value + x)];
        ink += v;
        moment += v * (bounds.origin.x.value + x + 0.5);
      }
    return moment / ink;
  };
  const double moved = centre_x(2) - centre_x(0);
  // Only an exact zero under wine is excused; elsewhere a glyph that does not move fails the test.
  if (moved == 0 && testing::running_under_wine())
    GTEST_SKIP() << "wine's glyph-run analysis snaps the baseline origin to whole pixels";
  EXPECT_NEAR(moved, 0.5, 0.1);
}

TEST_F(DirectWriteTextSystemTest, ASpaceHasEmptyBoundsAndCannotBeRasterised) {
  const auto params = glyph_params(id("IBM Plex Sans"), U' ', 16);
  const auto bounds = system_->glyph_raster_bounds(params);
  ASSERT_TRUE(bounds.is_ok());
  EXPECT_EQ(bounds.value().size.width.value * bounds.value().size.height.value, 0);
  // Bounds of a space succeed and are empty, but drawing with them is an error. A caller therefore
  // has to look at the size before it rasterises.
  auto glyph = system_->rasterize_glyph(params, bounds.value());
  ASSERT_FALSE(glyph.is_ok());
  EXPECT_EQ(glyph.error().message(), "glyph bounds are empty");
}

TEST_F(DirectWriteTextSystemTest, SubpixelBitmapsHaveFourBytesPerPixelTheLastZero) {
  auto params = glyph_params(id("IBM Plex Sans"), U'W', 16);
  params.subpixel = true;
  const auto bounds = system_->glyph_raster_bounds(params).value();
  const auto bytes = rasterize(params);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(bounds.size.width.value * bounds.size.height.value * 4));
  int ink = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // Coverage is kept separately for the three colour channels, and the fourth byte carries
    // nothing.
    EXPECT_EQ(bytes[i + 3], 0);
    ink += bytes[i] + bytes[i + 1] + bytes[i + 2];
  }
  EXPECT_GT(ink, 0);
}

TEST_F(DirectWriteTextSystemTest, AnEmojiRequestWithoutColourLayersGivesBlackCarryingTheCoverage) {
  auto params = glyph_params(id("IBM Plex Sans"), U'A', 16);
  const auto coverage = rasterize(params);
  params.is_emoji = true;
  // The same glyph is drawn again as an emoji. With no colour layers to use, the coverage moves
  // into the alpha byte and the three colour bytes stay 0.
  const auto colour = rasterize(params);
  ASSERT_EQ(colour.size(), coverage.size() * 4);
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    EXPECT_EQ(colour[i * 4] | colour[i * 4 + 1] | colour[i * 4 + 2], 0);
    EXPECT_EQ(colour[i * 4 + 3], coverage[i]);
  }
}

TEST_F(DirectWriteTextSystemTest, ADeviceLossRebuildsTheGpuStateOverTheNewDevice) {
  auto first = testing::make_gpu();
  auto system = DirectWriteTextSystem::create(first.device.get(), first.context.get()).value();
  EXPECT_EQ(system->gpu_device(), first.device.get());
  // Release returns the count that remains, so this pair reads the number of references and leaves
  // it as it was.
  auto references = [](ID3D11Device* device) {
    device->AddRef();
    return device->Release();
  };
  // Taken while the system still uses the first device; `first` keeps its own reference
  // throughout, so the later count gets smaller but not zero.
  const ULONG held_before = references(first.device.get());
  auto second = testing::make_gpu();
  ASSERT_TRUE(system->handle_gpu_lost(second.device.get(), second.context.get()).is_ok());
  EXPECT_EQ(system->gpu_device(), second.device.get());
  // Everything made over the lost device is let go of.
  EXPECT_LT(references(first.device.get()), held_before);
  // The glyph id comes from the shared system, as this one was not given the embedded fonts. It
  // finds Plex only if the machine has it installed, so the drawing below depends on that.
  const auto params = glyph_params(id("IBM Plex Sans"), U'A', 16);
  auto plex = system->font_id(font_of("IBM Plex Sans"));
  if (plex.is_ok()) {
    auto bounds = system->glyph_raster_bounds({plex.value(), params.glyph_id, 16, 1, 0, 0, true, false});
    ASSERT_TRUE(bounds.is_ok());
    EXPECT_TRUE(system->rasterize_glyph({plex.value(), params.glyph_id, 16, 1, 0, 0, true, false}, bounds.value()).is_ok());
  }
}

TEST(ColourLayers, LayersBlendInOrderOverATransparentTargetAndComeOutStraight) {
  auto gpu = testing::make_gpu();
  if (!gpu.device) GTEST_SKIP() << "no Direct3D device outside a display session";
  auto state = create_gpu_state(gpu.device.get(), gpu.context.get());
  ASSERT_TRUE(state.is_ok()) << state.error().to_string();
  // The state can be created without its shaders, so success alone does not mean that layers can
  // be blended.
  if (!state.value().pixel_shader) GTEST_SKIP() << "this system's shader compiler cannot build the layer programs";
  // Full coverage everywhere: the contrast and gamma terms vanish (e = 1, c = 1), so the colours
  // are exact. Red over the left 2 × 2, then half-transparent green over the middle column pair.
  const std::vector<LayerCoverage> layers = {
      {std::vector<std::uint8_t>(4, 255), {1, 0, 0, 1}, RECT{0, 0, 2, 2}},
      {std::vector<std::uint8_t>(4, 255), {0, 1, 0, 0.5f}, RECT{1, 0, 3, 2}},
  };
  // The target is 4 × 2 pixels. In each row, column 0 has red alone, column 1 both layers, column
  // 2 green alone and column 3 nothing.
  auto bytes = composite_layers(state.value(), layers, 4, 2);
  ASSERT_TRUE(bytes.is_ok()) << bytes.error().to_string();
  ASSERT_EQ(bytes.value().size(), 4u * 2u * 4u);
  // Bytes are in the order blue, green, red, alpha. Green at half alpha over nothing is 0.5 while
  // blending with alpha multiplied in; dividing by the alpha of 0.5 brings it back to 255.
  const std::uint8_t expected_row[4][4] = {
      {0, 0, 255, 255},      // red
      {0, 128, 128, 255},    // green at half over red: (0.5, 0.5, 0) opaque
      {0, 255, 0, 128},      // green at half over nothing: straight green, half alpha
      {0, 0, 0, 0},          // untouched stays transparent, colour bytes 0
  };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 4; ++k) {
        const int seen = bytes.value()[static_cast<std::size_t>((y * 4 + x) * 4 + k)];
        // Half of 255 is 127.5, so a difference of one step is allowed for rounding.
        EXPECT_NEAR(seen, expected_row[x][k], 1) << "pixel " << x << "," << y << " byte " << k;
      }
}

// [Gamma]

TEST(TextGamma, TheSystemGammaSelectsTheNearestTenthsRowWithinOneToTwoPointTwo) {
  // The first and third ratio of a row are scaled by kN1, about 4.031, and the second and fourth
  // by kN2, about 4.016.
  constexpr float kN1 = 65536.0f / (255.0f * 255.0f) * 4.0f, kN2 = 256.0f / 255.0f * 4.0f;
  const std::array<float, 4> row18 = {0.036725f * kN1, -0.222775f * kN2, 0.366100f * kN1, -0.080850f * kN2};
  const std::array<float, 4> row22 = {0.050775f * kN1, -0.346600f * kN2, 0.496275f * kN1, -0.087525f * kN2};
  const std::array<float, 4> row10 = {0, 0, 0, 0};
  const std::array<float, 4> row19 = {0.040675f * kN1, -0.254250f * kN2, 0.401275f * kN1, -0.083675f * kN2};
  // The gamma is rounded to tenths and kept between 1.0 and 2.2: 1.84 uses the row for 1.8 and
  // 1.85 the one for 1.9, while 0.5 and -3 use the row for 1.0, which is all zeros, and 9 the one
  // for 2.2.
  const struct {
    float gamma;
    std::array<float, 4> ratios;
  } cases[] = {{1.8f, row18}, {1.84f, row18}, {1.85f, row19}, {0.5f, row10}, {-3.0f, row10}, {2.2f, row22}, {9.0f, row22}};
  for (const auto& c : cases) {
    const auto ratios = gamma_ratios_for(c.gamma);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(ratios[i], c.ratios[i]) << c.gamma << " [" << i << "]";
  }
  // Read once from the system and kept.
  EXPECT_EQ(&text_gamma_params(), &text_gamma_params());
  EXPECT_GT(text_gamma_params().grayscale_enhanced_contrast, 0);
}

}  // namespace
}  // namespace davi_windows::text

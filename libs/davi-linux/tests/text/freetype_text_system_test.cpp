/*
 * Tests FreeTypeTextSystem along the path a piece of text takes: a Font record resolves to a
 * FontId, runs of ids and sizes are laid out into a Line of glyph runs, and single glyphs are
 * turned into bitmaps. Tests written with TEST_F share one system that holds the project's bundled
 * fonts, so they also share its caches. Those written with TEST create their own, because they add
 * fonts or depend on what was resolved before. Several expectations name system families such as
 * DejaVu Sans, WenQuanYi Micro Hei and Noto Color Emoji, which must be installed.
 */
#include "davi-linux/text/freetype_text_system.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <thread>

#include "davi/testing/text_system_probe.h"

// HarfBuzz publishes what it builds lazily (its language list, shape plans) with atomics of its
// own; built without ThreadSanitizer, those stay invisible to it, so the copies and compares it
// makes through libc look unsynchronised when several threads shape at once. Its calls into libc
// are not checked; our own code still is.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libharfbuzz.so\n"; }

namespace {

using davi::platform::Bytes;
using davi::platform::Font;
using davi::platform::FontId;
using davi::platform::GlyphId;
using davi::platform::LineLayoutRun;
using davi::platform::RenderGlyphParams;
using davi::text_system::FontFeatures;
using davi::text_system::FontStyle;
using davi::text_system::GlyphRun;
using davi_linux::text::FreeTypeTextSystem;

const std::filesystem::path kFonts = VANTRY_FONTS_DIR;

// A file that can't be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns a record by value, so a test can change its features or style before resolving it.
Font font(std::string_view family, float weight = 400, FontStyle style = FontStyle::Normal) {
  Font f = Font::from_static_family(xstd::SharedString::copy_of(family));
  f.weight.value = weight;
  f.style = style;
  return f;
}

// Holds one text system for the whole suite, since loading every bundled font for each test would
// be wasteful. Ids and fallback faces found by one test stay known to the next, so a test here
// must not rely on a fresh cache or add fonts of its own.
class FreeTypeTextSystemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto created = FreeTypeTextSystem::create();
    ASSERT_TRUE(created.is_ok()) << created.error().message();
    system_ = std::move(created).value();
    std::vector<Bytes> fonts;
    // Takes in each .ttf below the fonts directory. At least three are needed because the tests
    // use three bundled families: IBM Plex Sans, IBM Plex Serif and Lilex.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kFonts))
      if (entry.path().extension() == ".ttf") fonts.emplace_back(read_file(entry.path()));
    ASSERT_GE(fonts.size(), 3u);
    ASSERT_TRUE(system_->add_fonts(std::move(fonts)).is_ok());
  }
  // Releases the system while the program is still running; left to the static pointer, it would
  // be destroyed only at exit, among other statics.
  static void TearDownTestSuite() { system_.reset(); }

  static FontId id(const Font& font) { return davi::testing::font_id_or_none(*system_, font); }
  static FontId id(std::string_view family) { return id(font(family)); }

  static std::vector<GlyphRun> runs_of(const davi::platform::Line& line) {
    return davi::testing::glyph_runs(line);
  }
  // `variant` counts quarter pixels to the right, from 0 to 3: variant 2 places the glyph half a
  // pixel further on.
  static RenderGlyphParams glyph_params(FontId font, char32_t c, float size, std::uint8_t variant = 0) {
    return davi::testing::glyph_params(*system_, font, c, size, variant);
  }
  static std::vector<std::uint8_t> rasterize(const RenderGlyphParams& params) {
    return davi::testing::rasterized_bytes(*system_, params);
  }

  static inline std::shared_ptr<FreeTypeTextSystem> system_;
};

// [Resolution]

TEST_F(FreeTypeTextSystemTest, FamiliesAddedFromBytesAreListedAndResolve) {
  const auto names = system_->font_family_names();
  for (const char* family : {"IBM Plex Sans", "IBM Plex Serif", "Lilex"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), family), names.end()) << family;
    // Goes the whole way round, from name to id and back to the name.
    EXPECT_EQ(system_->family_name(id(family)), family);
  }
}

TEST_F(FreeTypeTextSystemTest, AliasesResolveToTheirFamilies) {
  // The family is a std::string because the last row asks the system for its UI font at run time;
  // that name can differ between machines.
  const struct {
    const char* alias;
    std::string family;
  } cases[] = {
      {".VantrySans", "IBM Plex Sans"},
      {"Vantry Plex Sans", "IBM Plex Sans"},
      {".VantryMono", "Lilex"},
      {"Vantry Plex Mono", "Lilex"},
      {".SystemUIFont", system_->system_ui_font_name()},
  };
  for (const auto& c : cases) {
    const FontId aliased = id(c.alias);
    const FontId direct = id(c.family.c_str());
    EXPECT_EQ(system_->family_name(aliased), c.family) << c.alias;
    // Metrics and a glyph are compared, not the ids themselves: an alias may have an id of its own
    // as long as it leads to the same face.
    EXPECT_EQ(system_->font_metrics(aliased), system_->font_metrics(direct)) << c.alias;
    EXPECT_EQ(system_->glyph_for_char(aliased, U'g'), system_->glyph_for_char(direct, U'g')) << c.alias;
  }
}

TEST(FreeTypeTextSystem, FontsAddedFromBytesAreSearchedBeforeSystemFonts) {
  // Only the bold face of a system family is added from bytes: asking for the regular weight
  // finds that bold face, because the system's regular face is never consulted.
  const std::filesystem::path bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  // A system of its own, since adding a lone bold face would change how DejaVu Sans resolves for
  // every later test in the suite.
  auto system = FreeTypeTextSystem::create().value();
  // Must be resolved before the bold face is added; it is the regular face that the later result
  // is measured against.
  const FontId before = system->font_id(font("DejaVu Sans")).value();
  std::vector<Bytes> fonts;
  fonts.emplace_back(read_file(bold));
  ASSERT_TRUE(system->add_fonts(std::move(fonts)).is_ok());
  // The plain record was already resolved above and keeps its id, as the last check shows.
  // Changing the style makes a record that has to be searched for anew, now with the added face in
  // reach.
  Font other = font("DejaVu Sans");
  other.style = FontStyle::Oblique;  // a Font not resolved yet
  const FontId after = system->font_id(other).value();
  const GlyphId m = *system->glyph_for_char(before, U'm');
  // The same glyph number is asked of both faces, so this relies on them numbering the "m" alike.
  // The wider advance gives the bold face away.
  EXPECT_GT(system->glyph_advance(after, m).value().width, system->glyph_advance(before, m).value().width);
  // Ids already given stay valid.
  EXPECT_EQ(system->font_id(font("DejaVu Sans")).value(), before);
}

TEST(FreeTypeTextSystem, BytesThatAreNotAFontFailButEarlierFontsStayAdded) {
  auto system = FreeTypeTextSystem::create().value();
  std::vector<Bytes> fonts;
  // The good font must come first: the test is about what remains of a batch when a later entry
  // fails.
  fonts.emplace_back(read_file(kFonts / "lilex/Lilex-Regular.ttf"));
  fonts.emplace_back(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
  EXPECT_FALSE(system->add_fonts(std::move(fonts)).is_ok());
  EXPECT_TRUE(system->font_id(font("Lilex")).is_ok());
}

TEST_F(FreeTypeTextSystemTest, TheSameFontResolvesOnceAndOtherFeaturesGetTheirOwnId) {
  EXPECT_EQ(id("IBM Plex Sans"), id("IBM Plex Sans"));
  Font with_features = font("IBM Plex Sans");
  // Features are part of a font's identity. If both records shared an id, layout could not tell
  // which feature settings a run asks for.
  with_features.features = FontFeatures({{"liga", 0}});
  EXPECT_NE(id(with_features), id("IBM Plex Sans"));
}

TEST_F(FreeTypeTextSystemTest, ANanWeightReadsAsRegularAndIsCachedOnce) {
  // NaN is not equal to itself, so a lookup that compared weights as plain floats would miss each
  // time and hand out a new id for the same font.
  const FontId nan = id(font("IBM Plex Sans", std::nanf("")));
  EXPECT_EQ(id(font("IBM Plex Sans", std::nanf(""))), nan);
  EXPECT_EQ(system_->font_metrics(nan), system_->font_metrics(id("IBM Plex Sans")));
  // The glyph number itself doesn't matter; it only has to be the same on both sides.
  EXPECT_EQ(system_->glyph_advance(nan, GlyphId{36}).value(),
            system_->glyph_advance(id("IBM Plex Sans"), GlyphId{36}).value());
}

TEST_F(FreeTypeTextSystemTest, WeightAndStylePickTheNearestFace) {
  const FontId regular = id("IBM Plex Sans");
  const FontId bold = id(font("IBM Plex Sans", 700));
  const FontId italic = id(font("IBM Plex Sans", 400, FontStyle::Italic));
  const GlyphId m = *system_->glyph_for_char(regular, U'm');
  // Advances tell the weights apart without looking at file names: the bold "m" is wider than the
  // regular one.
  EXPECT_GT(system_->glyph_advance(bold, m).value().width, system_->glyph_advance(regular, m).value().width);
  // 650 is nearer to SemiBold (600) than to Bold (700).
  EXPECT_EQ(system_->glyph_advance(id(font("IBM Plex Sans", 650)), m).value(),
            system_->glyph_advance(id(font("IBM Plex Sans", 600)), m).value());
  EXPECT_NE(system_->font_metrics(italic), system_->font_metrics(regular));
}

TEST_F(FreeTypeTextSystemTest, AnUnknownFamilyFailsWithTheFontInTheMessage) {
  auto result = system_->font_id(font("No Such Family"));
  ASSERT_FALSE(result.is_ok());
  // Searching backwards from position 0 can match only at the very start, so this reads as "begins
  // with".
  EXPECT_EQ(result.error().message().rfind("Failed to select font: ", 0), 0u);
  EXPECT_NE(result.error().message().find("No Such Family"), std::string::npos);
  // The font's whole record, closed.
  EXPECT_TRUE(result.error().message().ends_with(" }")) << result.error().message();
}

TEST_F(FreeTypeTextSystemTest, ACharacterTheFontLacksAnswersGlyphZero) {
  // Glyph 0 is the font's own "missing" glyph. This lookup tries no other face; fallback happens
  // in `layout_line`, which does find a face for the same character.
  EXPECT_EQ(system_->glyph_for_char(id("IBM Plex Sans"), U'世'), GlyphId{0});
  EXPECT_NE(system_->glyph_for_char(id("IBM Plex Sans"), U'A'), GlyphId{0});
}

// [Metrics]

TEST_F(FreeTypeTextSystemTest, MetricsOfPlexSansMatchFreeTypesOwn) {
  // Opens the same font file through a second, independent FreeType library, so the expected
  // values don't pass through the code under test.
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, (kFonts / "ibm-plex-sans/IBMPlexSans-Regular.ttf").c_str(), 0, &face), 0);
  // Sets the size that the scaled metrics and the advance further down are read at. The
  // design-unit fields compared first don't depend on it.
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 16), 0);

  const FontId plex = id("IBM Plex Sans");
  const auto m = system_->font_metrics(plex);
  EXPECT_EQ(m.units_per_em, face->units_per_EM);
  EXPECT_EQ(m.ascent, face->ascender);
  EXPECT_EQ(m.descent, face->descender);
  EXPECT_LT(m.descent, 0);
  // The descender is negative, so adding it subtracts the depth. With a height of 1300, an
  // ascender of 1000 and a descender of -250, the gap would be 50.
  EXPECT_EQ(m.line_gap, face->height - face->ascender + face->descender);
  EXPECT_EQ(m.underline_position, face->underline_position);
  EXPECT_EQ(m.underline_thickness, face->underline_thickness);
  EXPECT_EQ(m.bounding_box.size.width, face->bbox.xMax - face->bbox.xMin);
  EXPECT_GT(m.cap_height, m.x_height);

  // At 16 px FreeType rounds its scaled metrics to whole pixels.
  const float px = 16.0f / static_cast<float>(m.units_per_em);
  EXPECT_NEAR(m.ascent * px, face->size->metrics.ascender / 64.0, 1.0);
  EXPECT_NEAR(m.descent * px, face->size->metrics.descender / 64.0, 1.0);
  const GlyphId a = *system_->glyph_for_char(plex, U'A');
  FT_Fixed advance = 0;
  // Hinting is switched off because it could round the advance to whole pixels, far outside the
  // tolerance of 0.001.
  ASSERT_EQ(FT_Get_Advance(face, a.value, FT_LOAD_NO_HINTING, &advance), 0);
  EXPECT_NEAR(system_->glyph_advance(plex, a).value().width * px, advance / 65536.0, 1e-3);

  // The face goes before the library: closing the library frees the faces still open in it, and
  // the handle would dangle.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// Noto Color Emoji holds bitmaps only, for which FreeType's face metrics stay zero: the metrics
// come from its tables, so a colour glyph's culling box is not empty.
TEST_F(FreeTypeTextSystemTest, AFontOfBitmapsOnlyReportsTheMetricsOfItsTables) {
  const FontId emoji = id("Noto Color Emoji");
  const auto m = system_->font_metrics(emoji);
  EXPECT_EQ(m.units_per_em, 2048u);
  EXPECT_GT(m.bounding_box.size.width, 0);
  EXPECT_GT(m.bounding_box.size.height, 0);
  EXPECT_GT(m.ascent, 0);
  EXPECT_LT(m.descent, 0);
  // Its em is about as tall as Plex's.
  const auto plex = system_->font_metrics(id("IBM Plex Sans"));
  // Descent is negative in font metrics, so subtracting it gives the full height. Dividing by the
  // units per em makes fonts with different grids comparable.
  const float emoji_em = (m.ascent - m.descent) / static_cast<float>(m.units_per_em);
  const float plex_em = (plex.ascent - plex.descent) / static_cast<float>(plex.units_per_em);
  EXPECT_NEAR(emoji_em, plex_em, 0.25f);
}

// [Layout]

TEST_F(FreeTypeTextSystemTest, NoRunsGiveAnEmptyLine) {
  // The runs decide how much is laid out, not the text: without any, the length is 0 although four
  // bytes were passed.
  const auto line = system_->layout_line("text", {});
  EXPECT_EQ(line.len, 0u);
  EXPECT_EQ(line.size.width, 0);
  EXPECT_TRUE(line.items.empty());
}

TEST_F(FreeTypeTextSystemTest, MixedScriptsShareOneBaselineAndFallBackPerCharacter) {
  const FontId plex = id("IBM Plex Sans");
  const std::string latin = "Hello ";
  const std::string rest = "世界 😀 e\u0301x שלום";
  const std::string text = latin + rest;
  // Run lengths count UTF-8 bytes, not characters. Together they cover the text exactly, and the
  // two sizes differ so that the checks below can tell which one was used.
  const LineLayoutRun runs[] = {{latin.size(), plex, 16, 24}, {rest.size(), plex, 20, 30}};
  const auto line = system_->layout_line(text, runs);
  const auto glyph_runs = runs_of(line);
  ASSERT_GE(glyph_runs.size(), 5u);
  EXPECT_EQ(line.len, text.size());

  const auto plex_metrics = system_->font_metrics(plex);
  std::vector<std::string> families;
  float x = 0;
  for (std::size_t i = 0; i < glyph_runs.size(); ++i) {
    const GlyphRun& run = glyph_runs[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(run.index, i);
    // One baseline: the first run's size, line height, ascent and descent everywhere.
    EXPECT_EQ(run.font_size, 16);
    EXPECT_EQ(run.line_height, 24);
    // The metrics are in font units; the run carries pixels, so ascent × 16 / units per em.
    // Fallback runs must report these same values, not those of their own face.
    EXPECT_FLOAT_EQ(run.ascent, plex_metrics.ascent * 16 / plex_metrics.units_per_em);
    EXPECT_EQ(run.descent, glyph_runs[0].descent);
    // In a run the descent is a positive distance, whereas `font_metrics` gives it as a negative
    // number.
    EXPECT_GT(run.descent, 0);
    // Each run starts where the one before it ended, with no gap or overlap; the sum must also be
    // the width of the line.
    EXPECT_FLOAT_EQ(run.x, x);
    EXPECT_GT(run.width, 0);
    x = run.x + run.width;
    families.push_back(system_->family_name(run.font_id));
    for (const auto& glyph : run.glyphs) {
      // Cluster starts only: never inside a UTF-8 sequence, never at the combining accent.
      ASSERT_LT(glyph.utf8_ix, text.size());
      // Continuation bytes of UTF-8 have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for
      // them and for no other byte.
      EXPECT_NE(static_cast<unsigned char>(text[glyph.utf8_ix]) & 0xC0, 0x80);
      // U+0301 takes two bytes in UTF-8, hence the length of 2.
      EXPECT_NE(text.compare(glyph.utf8_ix, 2, "\u0301"), 0);
      EXPECT_GE(glyph.utf8_ix, run.utf8_start);
      EXPECT_LT(glyph.utf8_ix, run.utf8_start + run.utf8_len);
    }
  }
  EXPECT_FLOAT_EQ(line.size.width, x);
  EXPECT_EQ(line.line_height, 24);

  // Finds the run whose byte range holds the first occurrence of the snippet. The reference points
  // into `glyph_runs`. When nothing matches, the failure is recorded and the first run is
  // returned, so the test can go on.
  auto run_at = [&](std::string_view snippet) -> const GlyphRun& {
    const std::size_t at = text.find(snippet);
    for (const auto& run : glyph_runs)
      if (at >= run.utf8_start && at < run.utf8_start + run.utf8_len) return run;
    ADD_FAILURE() << "no run covers " << snippet;
    return glyph_runs[0];
  };
  EXPECT_EQ(system_->family_name(run_at("Hello").font_id), "IBM Plex Sans");
  EXPECT_EQ(system_->family_name(run_at("世").font_id), "WenQuanYi Micro Hei");
  EXPECT_EQ(system_->family_name(run_at("😀").font_id), "Noto Color Emoji");
  EXPECT_EQ(system_->family_name(run_at("ש").font_id), "DejaVu Sans");
  EXPECT_NE(run_at("世").font_id, plex);

  // The emoji is a colour glyph; its neighbours are not.
  const GlyphRun& emoji = run_at("😀");
  ASSERT_EQ(emoji.glyphs.size(), 1u);
  EXPECT_TRUE(emoji.glyphs[0].is_emoji);
  EXPECT_FALSE(run_at("Hello").glyphs[0].is_emoji);

  // e + combining acute: every glyph of the cluster carries the offset of the "e".
  const std::size_t e = text.find("e\u0301");
  const GlyphRun& accented = run_at("e\u0301");
  const auto cluster_glyphs = std::count_if(accented.glyphs.begin(), accented.glyphs.end(),
                                            [&](const auto& g) { return g.utf8_ix == e; });
  // A font may draw the pair as one composed glyph or as a base and a mark, so one or more are
  // accepted.
  EXPECT_GE(cluster_glyphs, 1);

  // Hebrew is laid out right to left: visual order walks the text backwards, x forwards.
  const GlyphRun& hebrew = run_at("ש");
  ASSERT_GE(hebrew.glyphs.size(), 4u);
  for (std::size_t i = 1; i < hebrew.glyphs.size(); ++i) {
    EXPECT_LT(hebrew.glyphs[i].utf8_ix, hebrew.glyphs[i - 1].utf8_ix);
    EXPECT_GT(hebrew.glyphs[i].position.x, hebrew.glyphs[i - 1].position.x);
  }

  // The second run advances by its own size: "界" at 20 px is wider than "世" at… the same size,
  // so compare the Latin "x" of the second run with the Latin "H" spacing of the first.
  const GlyphRun& second_latin = run_at("x");
  const GlyphId x_glyph = *system_->glyph_for_char(plex, U'x');
  // Advances come in font units, so the second run's 20 px is applied here by hand. With the first
  // run's 16 the result would be a fifth smaller.
  const float x_advance = system_->glyph_advance(plex, x_glyph).value().width * 20 / plex_metrics.units_per_em;
  const auto x_it = std::find_if(second_latin.glyphs.begin(), second_latin.glyphs.end(),
                                 [&](const auto& g) { return g.id == x_glyph; });
  ASSERT_NE(x_it, second_latin.glyphs.end());
  // The distance to the next glyph is the advance as laid out. After the last glyph of a run, the
  // run's right edge takes that place.
  const float next_x = x_it + 1 != second_latin.glyphs.end() ? (x_it + 1)->position.x
                                                             : second_latin.x + second_latin.width;
  EXPECT_NEAR(next_x - x_it->position.x, x_advance, 1e-3);
}

TEST_F(FreeTypeTextSystemTest, OnlyGlyphsWithColourDataOfAColourFontAreEmoji) {
  const std::string text = "😀 😀";
  const LineLayoutRun runs[] = {{text.size(), id("Noto Color Emoji"), 16, 20}};
  const auto glyph_runs = runs_of(system_->layout_line(text, runs));
  ASSERT_EQ(glyph_runs.size(), 1u);
  std::vector<bool> emoji;
  for (const auto& glyph : glyph_runs[0].glyphs) emoji.push_back(glyph.is_emoji);
  // The space comes from the same colour font but has no colour data, so being an emoji is decided
  // for each glyph and not for the face.
  EXPECT_EQ(emoji, (std::vector<bool>{true, false, true}));
}

TEST_F(FreeTypeTextSystemTest, RightToLeftTextReadsInVisualOrderWithinALeftToRightLine) {
  // The text the glyphs spell from left to right, one character per glyph.
  auto visual = [&](std::string_view text, std::span<const LineLayoutRun> runs) {
    // Pairs each glyph's x with its byte offset; sorting by x gives the order a reader sees,
    // whatever order the runs are stored in.
    std::vector<std::pair<float, std::uint64_t>> glyphs;
    for (const auto& run : runs_of(system_->layout_line(text, runs)))
      for (const auto& g : run.glyphs) glyphs.emplace_back(g.position.x, g.utf8_ix);
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [x, ix] : glyphs) {
      // Widens the slice over the continuation bytes: a Hebrew letter ends up with 2 bytes, the
      // emoji with 4.
      std::size_t len = 1;
      while (ix + len < text.size() && (static_cast<unsigned char>(text[ix + len]) & 0xC0) == 0x80) ++len;
      out += text.substr(ix, len);
    }
    return out;
  };
  const struct {
    const char* family;
    std::string text;
    std::string seen;
  } cases[] = {
      // Words of a fallback face keep their right-to-left order across the spaces between them.
      {"IBM Plex Sans", "שלום עולם", "םלוע םולש"},
      {"IBM Plex Sans", "Hello שלום עולם!", "Hello םלוע םולש!"},
      {"IBM Plex Sans", "שלום 😀 עולם", "םלוע 😀 םולש"},
      // Numbers read left to right inside right-to-left text.
      {"DejaVu Sans", "שלום 2026", "2026 םולש"},
      {"DejaVu Sans", "מחיר 3.14 ש", "ש 3.14 ריחמ"},
      // Neutrals between right-to-left and left-to-right text go with the line's direction.
      {"DejaVu Sans", "שלום, world", "םולש, world"},
  };
  for (const auto& c : cases) {
    const LineLayoutRun runs[] = {{c.text.size(), id(c.family), 16, 20}};
    EXPECT_EQ(visual(c.text, runs), c.seen) << c.text << " in " << c.family;
  }
  // The order holds across runs of other fonts.
  const std::string two_runs = "שלום עולם";
  // Splits before the space: the first run has the 8 bytes of the first word, the second the space
  // and the other word, 9 bytes.
  const std::size_t split = two_runs.find(' ');
  const LineLayoutRun runs[] = {{split, id("DejaVu Sans"), 16, 20},
                                {two_runs.size() - split, id("IBM Plex Sans"), 16, 20}};
  EXPECT_EQ(visual(two_runs, runs), "םלוע םולש");
}

TEST(FreeTypeTextSystem, EmojiPresentationOfAFallbackDoesNotDependOnWhatWasLaidOutBefore) {
  // WenQuanYi lacks the heart: text presentation falls back to a plain face, the emoji
  // presentation (U+FE0F) to the colour face, whatever order the lines come in.
  const std::string heart = "\u2764", heart_emoji = "\u2764\uFE0F", grin = "😀";
  const std::vector<std::string> orders[] = {{heart, heart_emoji}, {heart_emoji, heart},
                                             {grin, heart, heart_emoji}};
  for (const auto& order : orders) {
    // A new system for each order, because the test is about caches: one left warm by an earlier
    // order would hide a dependence on it.
    auto system = FreeTypeTextSystem::create().value();
    const FontId wqy = system->font_id(font("WenQuanYi Micro Hei")).value();
    for (const std::string& text : order) {
      SCOPED_TRACE(text + " in the order starting with " + order.front());
      const LineLayoutRun runs[] = {{text.size(), wqy, 16, 20}};
      const auto line = system->layout_line(text, runs);
      // The whole text, variation selector included, must end up in a single run; one split off
      // for U+FE0F would add a second item.
      ASSERT_EQ(line.items.size(), 1u);
      const GlyphRun& run = std::get<GlyphRun>(line.items[0]);
      // Only the bare heart is expected in text presentation; the other two strings must come from
      // the colour face.
      const bool colour = text != heart;
      EXPECT_EQ(system->family_name(run.font_id) == "Noto Color Emoji", colour);
      EXPECT_EQ(run.glyphs.at(0).is_emoji, colour);
    }
  }
}

TEST_F(FreeTypeTextSystemTest, TextBeyondTheLastRunKeepsTheFirstRunsFont) {
  const FontId plex = id("IBM Plex Sans");
  // The run covers two of the four bytes; "cd" belongs to no run and must still be laid out, not
  // dropped.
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

TEST_F(FreeTypeTextSystemTest, LigaturesFollowTheFeatureList) {
  // Lilex draws "->" as an arrow through contextual alternates.
  const std::string text = "a -> b != c";
  const LineLayoutRun on_run[] = {{text.size(), id("Lilex"), 16, 20}};
  Font off = font("Lilex");
  // Both features have to go: the arrow comes from "calt", and with "liga" alone switched off it
  // is still drawn.
  off.features = FontFeatures({{"calt", 0}, {"liga", 0}});
  const LineLayoutRun off_run[] = {{text.size(), id(off), 16, 20}};

  // Collects glyph ids only, in the order they are laid out, since a substitution shows in the
  // ids.
  auto ids = [&](std::span<const LineLayoutRun> runs) {
    std::vector<std::uint32_t> out;
    for (const auto& run : runs_of(system_->layout_line(text, runs)))
      for (const auto& g : run.glyphs) out.push_back(g.id.value);
    return out;
  };
  const auto with = ids(on_run);
  const auto without = ids(off_run);
  EXPECT_NE(with, without);
  // Switching "liga" off alone leaves "calt" on: still the arrow.
  Font liga_off = font("Lilex");
  liga_off.features = FontFeatures({{"liga", 0}});
  const LineLayoutRun liga_off_run[] = {{text.size(), id(liga_off), 16, 20}};
  EXPECT_EQ(ids(liga_off_run), with);
  // Off: every character is its nominal glyph.
  std::vector<std::uint32_t> nominal;
  // The cast from char to code point holds because the text is plain ASCII. Comparing whole lists
  // also proves that there is one glyph for each of the 11 characters.
  for (char c : text) nominal.push_back(system_->glyph_for_char(id(off), static_cast<char32_t>(c))->value);
  EXPECT_EQ(without, nominal);
}

TEST_F(FreeTypeTextSystemTest, ShortFeatureNamesArePaddedNotOverread) {
  Font f = font("IBM Plex Sans");
  // OpenType feature tags are four bytes long. The empty name and "c" are shorter and "ss01" fits
  // exactly, so reading four bytes blindly would run past the first two.
  f.features = FontFeatures({{"", 1}, {"c", 1}, {"ss01", 1}});
  const FontId padded = id(f);
  const LineLayoutRun runs[] = {{5, padded, 16, 20}};
  EXPECT_EQ(runs_of(system_->layout_line("hello", runs)).at(0).glyphs.size(), 5u);
}

// [Raster]

TEST_F(FreeTypeTextSystemTest, CoverageOfAGrowsWithSizeAndShiftsWithQuarterPixels) {
  const FontId plex = id("IBM Plex Sans");
  auto sum = [](const std::vector<std::uint8_t>& bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), 0.0);
  };
  const auto at16 = rasterize(glyph_params(plex, U'A', 16));
  const auto at32 = rasterize(glyph_params(plex, U'A', 32));
  const auto at16_half = rasterize(glyph_params(plex, U'A', 16, 2));
  // Ink grows with the area: four times at twice the size.
  EXPECT_NEAR(sum(at32) / sum(at16), 4.0, 0.4);
  // Half a pixel to the right: the same ink, other pixels.
  EXPECT_NEAR(sum(at16_half) / sum(at16), 1.0, 0.03);
  EXPECT_NE(at16_half, at16);

  const auto bounds = system_->glyph_raster_bounds(glyph_params(plex, U'A', 16)).value();
  // A plain glyph has one byte per pixel and no padding at the end of its rows.
  EXPECT_EQ(at16.size(), static_cast<std::size_t>(bounds.size.width.value * bounds.size.height.value));
  EXPECT_LT(bounds.origin.y.value, 0);  // above the baseline
}

TEST_F(FreeTypeTextSystemTest, EachQuarterPixelVariantMovesTheInkByAQuarterPixel) {
  const FontId plex = id("IBM Plex Sans");
  // Coverage-weighted mean x of the glyph, in pixels from the pen position.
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
  const double base = centre_x(0);
  // Variant 3, for example, must lie 0.75 pixels to the right of variant 0, within 0.03.
  for (std::uint8_t variant = 1; variant < 4; ++variant)
    EXPECT_NEAR(centre_x(variant) - base, 0.25 * variant, 0.03) << int(variant);
}

TEST_F(FreeTypeTextSystemTest, AnEmojiRequestForAPlainGlyphGivesBlackCarryingTheCoverage) {
  auto params = glyph_params(id("IBM Plex Sans"), U'A', 16);
  const auto coverage = rasterize(params);
  // The flag changes the format, not the shape: the same glyph now takes four bytes per pixel,
  // with its coverage in the fourth.
  params.is_emoji = true;
  const auto colour = rasterize(params);
  ASSERT_EQ(colour.size(), coverage.size() * 4);
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    EXPECT_EQ(colour[i * 4] | colour[i * 4 + 1] | colour[i * 4 + 2], 0);
    EXPECT_EQ(colour[i * 4 + 3], coverage[i]);
  }
}

TEST_F(FreeTypeTextSystemTest, SubpixelBitmapsHaveFourBytesPerPixelTheLastZero) {
  auto params = glyph_params(id("IBM Plex Sans"), U'W', 16);
  params.subpixel = true;
  const auto bounds = system_->glyph_raster_bounds(params).value();
  const auto bytes = rasterize(params);
  // Four bytes per pixel, so the buffer is four times the area of the raster box.
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(bounds.size.width.value * bounds.size.height.value * 4));
  bool coloured_fringe = false;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    EXPECT_EQ(bytes[i + 3], 0);
    // The first and third channels sample the two sides of a pixel, so they differ at vertical
    // edges. If they agreed everywhere, the bitmap would be plain grey antialiasing.
    coloured_fringe |= bytes[i] != bytes[i + 2];
  }
  EXPECT_TRUE(coloured_fringe);
}

TEST_F(FreeTypeTextSystemTest, ASpaceHasEmptyBoundsAndCannotBeRasterised) {
  const auto params = glyph_params(id("IBM Plex Sans"), U' ', 16);
  // Having no ink is a normal answer for the bounds and an error for rasterising, so a caller has
  // to check for empty bounds before asking for the bitmap.
  const auto bounds = system_->glyph_raster_bounds(params);
  ASSERT_TRUE(bounds.is_ok());
  EXPECT_EQ(bounds.value(), (davi::geometry::Bounds<davi::geometry::DevicePixels>{}));
  auto glyph = system_->rasterize_glyph(params, bounds.value());
  ASSERT_FALSE(glyph.is_ok());
  EXPECT_EQ(glyph.error().message(), "glyph bounds are empty");
}

TEST_F(FreeTypeTextSystemTest, AnEmojiRasterisesAsStraightColour) {
  const FontId emoji = id("Noto Color Emoji");
  auto params = glyph_params(emoji, U'😀', 32);
  params.is_emoji = true;
  const auto bounds = system_->glyph_raster_bounds(params).value();
  // Scaled from the font's bitmap strike to about an em.
  EXPECT_NEAR(bounds.size.height.value, 32, 8);
  const auto bytes = rasterize(params);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(bounds.size.width.value * bounds.size.height.value * 4));
  bool colourful = false, opaque = false;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // A difference between the first and third channels in a fully opaque pixel rules out a grey
    // or black picture.
    colourful |= bytes[i + 3] == 255 && bytes[i] != bytes[i + 2];
    opaque |= bytes[i + 3] == 255;
    // Fully transparent pixels must carry no leftover colour.
    if (bytes[i + 3] == 0) {
      EXPECT_EQ(bytes[i] | bytes[i + 1] | bytes[i + 2], 0);
    }
  }
  EXPECT_TRUE(colourful);
  EXPECT_TRUE(opaque);
}

// Everything a line shows, with fallback faces named by family (their ids depend on the order
// they were first needed in).
std::string describe(FreeTypeTextSystem& system, const davi::platform::Line& line) {
  std::string out = "width " + std::to_string(line.size.width) + "\n";
  for (const auto& item : line.items) {
    const GlyphRun& run = std::get<GlyphRun>(item);
    out += system.family_name(run.font_id) + " [" + std::to_string(run.utf8_start) + "+" +
           std::to_string(run.utf8_len) + "] at " + std::to_string(run.x) + ":";
    for (const auto& g : run.glyphs)
      out += " " + std::to_string(g.id.value) + "@" + std::to_string(g.position.x) + (g.is_emoji ? "e" : "");
    out += "\n";
  }
  return out;
}

TEST(FreeTypeTextSystem, LinesLaidOutFromManyThreadsAtOnceMatchTheSameLinesLaidOutInTurn) {
  // Fresh systems, so the threads find the fallback faces while the others shape.
  const std::vector<std::string> lines = {
      "Hello 世界 and 日本語", "שלום 2026, world", "😀 👍🏽 e\u0301le\u0300ve",
      "mixed 世 שלום 😀 office", "plain Latin only, 3.14", "עברית 1,000 ש 世界"};
  auto plex_system = [] {
    auto system = FreeTypeTextSystem::create().value();
    std::vector<Bytes> fonts;
    fonts.emplace_back(read_file(kFonts / "ibm-plex-sans/IBMPlexSans-Regular.ttf"));
    EXPECT_TRUE(system->add_fonts(std::move(fonts)).is_ok());
    return system;
  };
  // Two separate systems: had the shared one laid out the lines in turn first, the fallback faces
  // would be cached and the threads would have nothing left to race for.
  auto in_turn = plex_system();
  auto shared = plex_system();
  // Ids belong to the system that gave them out, so each system resolves the font for itself.
  const FontId plex_in_turn = in_turn->font_id(font("IBM Plex Sans")).value();
  const FontId plex_shared = shared->font_id(font("IBM Plex Sans")).value();
  std::vector<std::string> expected;
  for (const std::string& text : lines) {
    const LineLayoutRun runs[] = {{text.size(), plex_in_turn, 16, 20}};
    expected.push_back(describe(*in_turn, in_turn->layout_line(text, runs)));
  }
  constexpr std::size_t kThreads = 4;
  // Sized before the threads start, and each thread appends only to its own entry, so the results
  // need no lock.
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread starts at another line, so different threads first need different faces.
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& text = lines[(i + t) % lines.size()];
        const LineLayoutRun runs[] = {{text.size(), plex_shared, 16, 20}};
        seen[t].push_back(describe(*shared, shared->layout_line(text, runs)));
      }
    });
  // All threads must have finished before `seen` is read.
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < kThreads; ++t)
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE("thread " + std::to_string(t) + ": " + lines[(i + t) % lines.size()]);
      EXPECT_EQ(seen[t][i], expected[(i + t) % lines.size()]);
    }
}

TEST_F(FreeTypeTextSystemTest, LayoutAndRasterisationRunFromManyThreads) {
  // The shared helper returns the number of failures it counted, so 0 means that every thread got
  // what it expected. The text mixes Latin and Chinese to bring a fallback face into play.
  EXPECT_EQ(davi::testing::failures_from_many_threads(*system_, id("IBM Plex Sans"),
                                                      font("IBM Plex Sans"),
                                                      "Threads 世界 share the caches"),
            0);
}

}  // namespace

// The shared line and glyph cases, checked against the Linux text system: the table's values are
// what FreeType and HarfBuzz answer, so the DirectWrite system is held to them, not to guesses.

#include "davi-linux/text/freetype_text_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/text/line_cases.h"

namespace {

using davi::platform::Bytes;
using davi::platform::Font;
using davi::platform::LineLayoutRun;
using davi::platform::RenderGlyphParams;
using davi::text_system::FontFallbacks;
using davi_linux::text::FreeTypeTextSystem;

// Reads the whole file through stream iterators; a path that cannot be opened yields an empty
// vector, not an error.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a fresh system for each test. The extension filter matters because the walk also returns
// directories and other files. A failed add is reported with EXPECT, since ASSERT cannot be used
// in a function that returns a value.
std::shared_ptr<FreeTypeTextSystem> text_system() {
  auto system = FreeTypeTextSystem::create().value();
  std::vector<Bytes> fonts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VANTRY_FONTS_DIR))
    if (entry.path().extension() == ".ttf") fonts.emplace_back(read_file(entry.path()));
  EXPECT_TRUE(system->add_fonts(std::move(fonts)).is_ok());
  return system;
}

TEST(FreeTypeLineCases, LinesSplitIntoTheTablesRuns) {
  auto system = text_system();
  Font font = Font::from_static_family(xstd::SharedString::copy_of(text_cases::kFamily));
  font.fallbacks = FontFallbacks(text_cases::kFallbacks);
  const auto id = system->font_id(font).value();
  for (const auto& c : text_cases::line_cases()) {
    SCOPED_TRACE(c.name);
    // One run covers the whole text, counted in bytes, so every split in the answer comes from
    // font fallback. "Hello 世界" goes in as 12 bytes and must come back as 0+6 and 6+6.
    const LineLayoutRun runs[] = {{c.text.size(), id, text_cases::kSize, 20}};
    const auto line = system->layout_line(c.text, runs);
    auto seen = text_cases::runs_of(line, [&](auto font_id) { return system->family_name(font_id); });
    // Copies the table's -1 over the seen count so that equality ignores it. Stopping at the
    // shorter list leaves a differing number of runs for EXPECT_EQ to report.
    for (std::size_t i = 0; i < seen.size() && i < c.runs.size(); ++i)
      if (c.runs[i].glyphs < 0) seen[i].glyphs = -1;
    EXPECT_EQ(seen, c.runs);
  }
}

TEST(FreeTypeLineCases, GlyphInkLiesWhereTheTableSays) {
  auto system = text_system();
  for (const auto& c : text_cases::glyph_cases()) {
    SCOPED_TRACE(c.family);
    const auto id = system->font_id(Font::from_static_family(xstd::SharedString::copy_of(c.family))).value();
    RenderGlyphParams params;
    params.font_id = id;
    params.glyph_id = *system->glyph_for_char(id, c.character);
    params.font_size = c.size;
    params.scale_factor = 1;
    const auto bounds = system->glyph_raster_bounds(params).value();
    const auto glyph = system->rasterize_glyph(params, bounds).value();
    // The bitmap's own coordinates start at 0, so the bounds' origin is added to make the ink
    // relative to the pen. For 'A' at 16 px the result must be 10 wide and reach 12 pixels above
    // the baseline.
    const auto ink = text_cases::ink_of(glyph.bytes, bounds.origin.x.value, bounds.origin.y.value,
                                        bounds.size.width.value, bounds.size.height.value);
    EXPECT_EQ(ink, c.ink) << "ink " << ink.left << " " << ink.top << " " << ink.right << " " << ink.bottom;
  }
}

}  // namespace

// Painting one shaped line in a test-platform window (every glyph half an em wide: 8 px at the
// default 16 px size, rows 26 px tall): alignment, the truncation marker and segment ranges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "davi/test/blocks.h"
#include "davi/text_system/text_shaper.h"

namespace davi::line {
namespace {

using element::AnyElement;
using element::testing::ViewWindow;
using geometry::px;
using style::TextAlign;

// Paints `text` (runs of the given byte lengths, each with its own underline colour) with
// LineBox::paint at (10, 5) in a 200 x 100 window.
struct PaintedLine {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  std::string text;
  // Lengths are in bytes and together should cover the text, as {2, 2} does for "abcd". Giving {4}
  // is not the same as leaving this empty: it makes one run that has an underline.
  std::vector<std::size_t> run_lengths;  // empty: one plain run over the whole text
  std::optional<float> wrap_width;
  // The width that alignment and truncation are measured against; it is separate from wrap_width,
  // which is applied earlier, during shaping.
  float available = 100;
  TextAlign align = TextAlign::Left;
  std::optional<xstd::SharedString> truncation;
  // The end is exclusive: {1, 3} paints rows 1 and 2. Unset paints every row.
  std::optional<SegmentRange> segments;

  std::optional<window::ElementId> id() const { return std::nullopt; }
  std::pair<xlayout::LayoutId, std::monostate> request_layout(const std::optional<window::UniqueElementId>&,
                                                              window::Window& window, app::App& app) {
    return {window.request_layout(element::testing::sized(200, 100), {}, app), {}};
  }
  std::monostate prepaint(const std::optional<window::UniqueElementId>&, geometry::Bounds<geometry::Pixels>,
                          std::monostate&, window::Window&, app::App&) {
    return {};
  }
  // Shapes and paints in one step, so the box never has to survive between phases. The void return
  // type is what allows ASSERT_EQ in here.
  void paint(const std::optional<window::UniqueElementId>&, geometry::Bounds<geometry::Pixels>, std::monostate&,
             std::monostate&, window::Window& window, app::App&) {
    text_system::WindowTextSystem& ts = window.text_system();
    const style::TextStyle base = window.text_style();
    std::vector<text_system::LineRun> runs;
    if (run_lengths.empty()) {
      runs.push_back(ts.text_system->base_line_run(base, text.size(), window.rem_size()));
    } else {
      // The two colours alternate, so neighbouring runs never have the same underline style and
      // the boundary between them stays visible in the dump.
      const color::Hsla colours[] = {color::red(), color::hsla(2.0f / 3, 1, 0.5f, 1)};
      for (std::size_t i = 0; i < run_lengths.size(); ++i) {
        text_system::LineRun run = ts.text_system->base_line_run(base, run_lengths[i], window.rem_size());
        run.underline = style::UnderlineStyle{px(1), colours[i % 2], false};
        runs.push_back(run);
      }
    }
    text_system::ShapeInput input;
    input.runs = runs;
    // front() is valid because the branch above adds a run when no lengths were given.
    input.base_line_height = runs.front().line_height;
    input.wrap_width = wrap_width;
    std::vector<LineBox> boxes = text_system::shape_text(ts, text, input);
    ASSERT_EQ(boxes.size(), 1u);
    // The origin (10, 5) is why expected x values in the tests start at 10.
    EXPECT_TRUE(boxes[0].paint({px(10), px(5)}, px(available), align, truncation, segments, window).is_ok());
  }
};

PaintedLine line_of(std::string text, std::vector<std::size_t> run_lengths = {}) {
  PaintedLine line;
  line.text = std::move(text);
  line.run_lengths = std::move(run_lengths);
  return line;
}

struct Box {
  float x, y, w, h;
};

// Picks the dump lines that contain `kind` anywhere and keeps their order, so indices follow the
// order of the dump. A matching line without four readable numbers after "bounds=(" is dropped,
// which shows up as a wrong count in the callers' size checks.
std::vector<Box> boxes_of_kind(const std::string& dump, std::string_view kind) {
  std::vector<Box> out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (line.find(kind) == std::string::npos) continue;
    Box b{};
    const auto at = line.find("bounds=(");
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, "bounds=(%f, %f, %f, %f)", &b.x, &b.y, &b.w, &b.h) == 4)
      out.push_back(b);
  }
  return out;
}

std::string paint(PaintedLine line) {
  // The lambda returns a copy of its captured line and leaves the capture intact, so the view can
  // be built more than once.
  ViewWindow w([line](window::Window&, app::App&) { return AnyElement::make(PaintedLine(line)); });
  return w.dump();
}

TEST(LineBoxPaint, AlignmentMovesGlyphsAndDecorationsByTheSpareWidth) {
  // "abcd" is 32 px wide in 100: centred moves everything by 34, right-aligned by 68.
  const std::string left = paint(line_of("abcd", {4}));
  const auto left_glyphs = boxes_of_kind(left, "monochrome_sprite");
  const auto left_lines = boxes_of_kind(left, "underline");
  ASSERT_EQ(left_glyphs.size(), 4u) << left;
  ASSERT_EQ(left_lines.size(), 1u) << left;
  // The underline starts at the paint origin and spans four glyphs of 8 px, which anchors the
  // shifted comparisons below to absolute numbers.
  EXPECT_EQ(left_lines[0].x, 10.0f);
  EXPECT_EQ(left_lines[0].w, 32.0f);
  for (auto [align, shift] : {std::pair{TextAlign::Center, 34.0f}, std::pair{TextAlign::Right, 68.0f}}) {
    SCOPED_TRACE(shift);
    PaintedLine line = line_of("abcd", {4});
    line.align = align;
    const std::string dump = paint(line);
    const auto glyphs = boxes_of_kind(dump, "monochrome_sprite");
    ASSERT_EQ(glyphs.size(), left_glyphs.size()) << dump;
    for (std::size_t i = 0; i < glyphs.size(); ++i) EXPECT_EQ(glyphs[i].x, left_glyphs[i].x + shift);
    const auto lines = boxes_of_kind(dump, "underline");
    ASSERT_EQ(lines.size(), 1u) << dump;
    EXPECT_EQ(lines[0].x, left_lines[0].x + shift);
    // Alignment moves the underline without stretching it into the spare width.
    EXPECT_EQ(lines[0].w, left_lines[0].w);
  }
}

TEST(LineBoxPaint, ARunBoundarySplitsTheUnderlineWhereTheRunsMeet) {
  const std::string dump = paint(line_of("abcd", {2, 2}));
  const auto lines = boxes_of_kind(dump, "underline");
  ASSERT_EQ(lines.size(), 2u) << dump;
  EXPECT_EQ(lines[0].x, 10.0f);
  EXPECT_EQ(lines[0].w, 16.0f);
  // The second underline starts where the first ends: 10 + 2 × 8 = 26.
  EXPECT_EQ(lines[1].x, 26.0f);
  EXPECT_EQ(lines[1].w, 16.0f);
}

TEST(LineBoxPaint, TheTruncationMarkerReplacesWhatDoesNotFit) {
  struct Case {
    const char* name;
    float available;
    std::size_t glyphs;  // painted glyphs, the marker included
    std::optional<float> marker_x;
  };
  // Fourteen glyphs, 112 px; the one-glyph marker is 8 px wide.
  const Case cases[] = {
      {"wide enough: no marker", 120, 14, std::nullopt},
      {"40 px: four glyphs, then the marker", 40, 5, 32},
      {"43 px: still four", 43, 5, 32},
      {"narrower than the marker", 6, 1, 0},
  };
  PaintedLine plain = line_of("abcdefghijklmn");
  // Painted without a marker, so all 14 glyphs appear although their 112 px exceed the default
  // 100; this gives the untruncated position of every glyph.
  const auto full = boxes_of_kind(paint(plain), "monochrome_sprite");
  ASSERT_EQ(full.size(), 14u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintedLine line = line_of("abcdefghijklmn");
    line.available = c.available;
    line.truncation = xstd::SharedString::from_static("\xE2\x80\xA6");
    const std::string dump = paint(line);
    const auto glyphs = boxes_of_kind(dump, "monochrome_sprite");
    ASSERT_EQ(glyphs.size(), c.glyphs) << dump;
    // Stops before the last glyph, which is the marker in the truncated cases. Writing i + 1 <
    // size keeps the unsigned arithmetic from wrapping. At 43 px the marker leaves 35, enough for
    // four glyphs (32) but not five (40).
    for (std::size_t i = 0; i + 1 < glyphs.size(); ++i) EXPECT_EQ(glyphs[i].x, full[i].x);
    // The marker sits where the first glyph it replaces would have been.
    if (c.marker_x) {
      // Subtracting the first glyph's x removes the paint origin, so marker_x is measured from the
      // line's start: 32 after four glyphs, 0 when the marker stands alone.
      EXPECT_EQ(glyphs.back().x - full[0].x, *c.marker_x);
    }
  }
}

TEST(LineBoxPaint, ATabAdvancesToTheNextStopOfEightSpacesAndDrawsNothing) {
  struct Case {
    const char* text;
    std::vector<float> glyph_x;  // the painted glyphs; a space is 8 px, a stop every 64 px
  };
  // Expected x values are the origin 10 plus the position in the line. In the last case b sits at
  // the stop at 64 and ends at 72, so the next tab goes to 128 and c lands at 138.
  const Case cases[] = {
      {"a\tb", {10, 74}},
      {"abcdefg\tb", {10, 18, 26, 34, 42, 50, 58, 74}},        // one space to the stop
      {"abcdefgh\tb", {10, 18, 26, 34, 42, 50, 58, 66, 138}},  // at a stop: the next one
      {"\tb\tc", {74, 138}},                                     // stops count along the line
  };
  for (const Case& c : cases) {
    // PrintToString escapes the tab, which keeps the trace readable.
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    const std::string dump = paint(line_of(c.text));
    std::vector<float> xs;
    for (const Box& b : boxes_of_kind(dump, "monochrome_sprite")) xs.push_back(b.x);
    // Sorting makes the comparison independent of the order in which the glyphs were painted.
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, c.glyph_x) << dump;
  }
}

TEST(LineBoxPaint, ASegmentRangePaintsOnlyThoseRowsWhereTheyWouldBe) {
  // Wrapped at 40 px: four rows "aaaa ", "bbbb ", "cccc ", "dddd", 26 px apart.
  PaintedLine all = line_of("aaaa bbbb cccc dddd");
  // 40 px holds five 8 px cells, just enough for four letters and the space after them.
  all.wrap_width = 40;
  const auto every = boxes_of_kind(paint(all), "monochrome_sprite");
  // The text has 19 characters, but the three spaces leave no sprite, so 16 remain.
  ASSERT_EQ(every.size(), 16u);
  PaintedLine middle = all;
  middle.segments = SegmentRange{1, 3};
  const std::string dump = paint(middle);
  const auto some = boxes_of_kind(dump, "monochrome_sprite");
  ASSERT_EQ(some.size(), 8u) << dump;
  for (std::size_t i = 0; i < some.size(); ++i) {
    // Index i + 4 skips row 0's four glyphs. Equal y values show that the chosen rows stay in
    // place instead of moving up to fill the gap.
    EXPECT_EQ(some[i].x, every[i + 4].x);
    EXPECT_EQ(some[i].y, every[i + 4].y);
  }
  // Glyphs 0 and 4 begin the two painted rows, so their distance is one row height.
  EXPECT_EQ(some[4].y - some[0].y, 26.0f);
}

}  // namespace
}  // namespace davi::line

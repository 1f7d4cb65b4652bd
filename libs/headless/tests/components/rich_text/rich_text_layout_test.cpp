// The rich text element's layout: a document with every block kind laid out at two widths and
// compared with its committed scene dumps, and the index between source and shown positions.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "davi/testing/goldens.h"
#include "tests/components/rich_text/kit.h"

namespace headless::testing {
namespace {

const std::string kFixtures = std::string(HEADLESS_TESTS_DIR) + "/components/rich_text/fixtures/";

void expect_matches_dump(const std::string& actual, const std::string& name) {
  const std::string path = kFixtures + name;
  if (davi::testing::updating_goldens()) {
    std::ofstream(path, std::ios::binary) << actual;
    GTEST_SKIP() << "wrote " << path;
  }
  const std::string expected = read_file(path);
  ASSERT_FALSE(expected.empty()) << "missing " << path;
  EXPECT_EQ(actual, expected) << "scene differs from " << path;
  if (actual != expected) std::ofstream(::testing::TempDir() + name + ".actual", std::ios::binary) << actual;
}

TEST(RichTextLayout, EveryBlockKindAtTwoWidthsDrawsTheCommittedScenes) {
  const std::string markdown = read_file(kFixtures + "every_block.md");
  ASSERT_FALSE(markdown.empty());
  for (const float width : {480.0f, 260.0f}) {
    SCOPED_TRACE(width);
    RichTextWindow w(markdown, width, 1000);
    expect_matches_dump(w.dump(), "every_block_" + std::to_string(static_cast<int>(width)) + ".scene");
  }
}

// Finished blocks replay from earlier frames; a new width lays them out again.
TEST(RichTextLayout, ReplayedBlocksDrawTheSameSceneAndFollowAResize) {
  const std::string markdown = read_file(kFixtures + "every_block.md");
  RichTextWindow w(markdown, 480, 1000);
  for (int frame = 0; frame < 3; ++frame) w.redraw();
  w.with_window([](davi::window::Window& window, davi::app::App& app) {
    app.notify(window.root_view()->entity_id());
  });
  expect_matches_dump(w.dump(), "every_block_480.scene");
  // The window reads its new size as after the platform's resize notice.
  w.native().set_content_size({px(260), px(1000)});
  w.with_window([](davi::window::Window& window, davi::app::App& app) { window.bounds_changed(app); });
  for (int frame = 0; frame < 3; ++frame) w.native().simulate_request_frame();
  expect_matches_dump(w.dump(), "every_block_260.scene");
}

}  // namespace
}  // namespace headless::testing

namespace headless::testing {
namespace {

TEST(RichTextLayout, ParagraphMadeOnlyOfInlineMathIsKept) {
  for (const bool with_math : {true, false}) {
    SCOPED_TRACE(with_math);
    RichTextWindow w("$x+y$", 300, 100);
    if (!with_math) *w.adjust = [](rt::RichTextProps<KitBox>& p) { p.inline_math = nullptr; };
    w.redraw();
    const std::string dump = w.dump();
    EXPECT_EQ(dump.find("monochrome_sprite") != std::string::npos, with_math) << dump;
  }
}

// "Hello " 0..6 shown at 0..6, "brave" 8..13 at 6..11, " world" 15..21 at 11..17; the end byte
// of the paragraph is 17; "Next" 23..27 at 18..22.
TEST(RichTextLayout, IndexMapsBetweenSourceAndShownPositionsAcrossRunGaps) {
  const std::string source = "Hello **brave** world\n\nNext";
  rt::RichTextLayout layout(
      std::make_shared<const std::vector<::rich_text::RichTextMarkupItem>>(::rich_text::markdown(source)), {}, {});
  ASSERT_EQ(layout.text_rich_text_ranges().size(), 4u);
  struct Case {
    std::size_t rich;
    std::size_t text_biased, text_unbiased, unclamped;
  };
  const Case to_text[] = {
      {0, 0, 0, 0},    {3, 3, 3, 3},   {6, 8, 8, 8},    {11, 15, 15, 15},
      {17, 21, 21, 21}, {18, 23, 23, 23}, {22, 27, 27, 27}, {40, 27, 27, 45},
  };
  for (const Case& c : to_text) {
    SCOPED_TRACE(c.rich);
    EXPECT_EQ(layout.text_utf8_ix(c.rich, true), c.text_biased);
    EXPECT_EQ(layout.text_utf8_ix(c.rich, false), c.text_unbiased);
    EXPECT_EQ(layout.text_utf8_ix_unclamped(c.rich), c.unclamped);
  }
  struct Back {
    std::size_t text;
    std::size_t biased, unbiased;
  };
  // Source bytes of markup between runs: with end bias the end of the run before, without the
  // start of the run after.
  const Back to_rich[] = {{0, 0, 0}, {7, 6, 6}, {10, 8, 8}, {14, 11, 11}, {22, 17, 18}, {27, 22, 22}, {99, 22, 22}};
  for (const Back& c : to_rich) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(layout.rich_text_utf8_ix(c.text, true), c.biased);
    EXPECT_EQ(layout.rich_text_utf8_ix(c.text, false), c.unbiased);
  }
  const rt::RichTextLayout empty;
  EXPECT_EQ(empty.text_utf8_ix(5, true), 0u);
  EXPECT_EQ(empty.rich_text_utf8_ix(5, false), 0u);
  EXPECT_EQ(empty.rich_text_utf8_ix_for_position({px(3), px(3)}), 0u);
  EXPECT_FALSE(empty.position_for_rich_text_utf8_ix(0).has_value());
  EXPECT_TRUE(empty.positioned_segments(0, 5, {}, {}, 16).empty());
}

}  // namespace
}  // namespace headless::testing

namespace headless::testing {
namespace {

// A row of 300 pixels with three cells: each is a third of it; a cell of a table without columns
// takes its content's width instead of an infinite one.
TEST(RichTextLayout, TableCellsShareTheirRowEqually) {
  for (const std::uint64_t columns : {3u, 0u}) {
    SCOPED_TRACE(columns);
    RichTextWindow w("x", 300, 100);
    *w.adjust = [columns](rt::RichTextProps<KitBox>& p) {
      p.root = [columns](auto&...) {
        rt::TableRowContainer row;
        row.style.size.width = davi::geometry::Length(len(300));
        for (int i = 0; i < 3; ++i) {
          rt::TableCellContainer cell;
          cell.column_count = columns;
          cell.style.size.height = davi::geometry::Length(len(10));
          cell.style.background = davi::style::Background(grey(0.1f * static_cast<float>(i + 1)));
          row.push_child(std::move(cell).into_any_element());
        }
        KitBox root = column();
        root.push_child(std::move(row).into_any_element());
        return root;
      };
    };
    w.redraw();
    const std::string dump = w.dump();
    for (const float x : {0.0f, 100.0f, 200.0f}) {
      const std::string bounds = "bounds=(" + std::to_string(static_cast<int>(x)) + ", 0, 100, 10)";
      EXPECT_EQ(dump.find(bounds) != std::string::npos, columns == 3) << dump;
    }
    EXPECT_EQ(dump.find("inf"), std::string::npos);
  }
}

}  // namespace
}  // namespace headless::testing

// The text input's renderer-free arithmetic: rows, caret scrolling, visible rows, paste text
// and the masked display of a secret.
#include <gtest/gtest.h>

#include <filesystem>

#include "headless/components/text_input/xhelper.h"

namespace headless::components::text_input::xhelper {
namespace {

TEST(TextInputRows, RowsWinElseVisualRowsBoundedThenAtLeastOne) {
  struct Case {
    std::optional<std::size_t> rows, max_rows, min_rows;
    std::size_t visual, expected;
  };
  // With rows unset, the maximum is applied before the minimum, so the minimum wins a conflict: 9
  // visual rows are cut to 2 and then raised to 3. An explicit 2 ignores a minimum of 3, and an
  // explicit 0 stays 0.
  const Case cases[] = {
      {{}, {}, {}, 4, 4},  {{}, 5, {}, 20, 5}, {{}, {}, 3, 1, 3}, {{}, 5, 3, 1, 3},
      {{}, {}, {}, 0, 1},  {0, {}, {}, 7, 0},  {2, 5, 3, 9, 2},   {{}, 2, 3, 9, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.visual << " -> " << c.expected);
    // The maximum comes before the minimum in this call. Both have the same type, so swapping them
    // would still compile.
    EXPECT_EQ(row_count(c.rows, c.max_rows, c.min_rows, c.visual), c.expected);
  }
}

TEST(TextInputScroll, CaretIsKeptInsideTheViewport) {
  // sx and sy are the scroll before, x and y the caret's place in the content, ex and ey the
  // scroll expected after.
  struct Case {
    float sx, sy, x, y;
    float ex, ey;
  };
  // Viewport 100 x 40, caret 20 high.
  const Case cases[] = {
      {0, 0, 50, 0, 0, 0},         // visible: unchanged
      {0, 0, 130, 0, -30, 0},      // past the right edge: right edge at the viewport's
      {-30, 0, 10, 0, -10, 0},     // left of the view: scrolled back to it
      {-30, 0, 0, 0, 0, 0},        // start of the text: back to 0
      {0, 0, 0, 60, 0, -40},       // below: bottom at the viewport's bottom
      {0, -40, 0, 20, 0, -20},     // above: top at the viewport's top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    // Scroll is zero or negative and is added to the content position. A caret at x 130 needs -30
    // to sit at the right edge, 100; one at y 60 ends at 80 and needs -40 to fit a height of 40.
    const davi::geometry::Point<float> s = scroll_caret_into_view({100, 40}, {c.sx, c.sy}, c.x, c.y, 20);
    EXPECT_FLOAT_EQ(s.x, c.ex);
    EXPECT_FLOAT_EQ(s.y, c.ey);
  }
}

TEST(TextInputScroll, VisibleRowsMeetTheViewport) {
  const float rows[] = {20, 20, 20, 20, 20};
  // Ranges are half open. Row 2 starts at 40, exactly on the lower edge, and is left out.
  EXPECT_EQ(visible_row_range(rows, 40, 0), (std::pair<std::size_t, std::size_t>{0, 2}));
  // Scrolled by -30, the view shows 30..70, which cuts through rows 1 and 3; partly visible rows
  // count.
  EXPECT_EQ(visible_row_range(rows, 40, -30), (std::pair<std::size_t, std::size_t>{1, 4}));
  EXPECT_EQ(visible_row_range(rows, 200, 0), (std::pair<std::size_t, std::size_t>{0, 5}));
  EXPECT_EQ(visible_row_range({}, 40, 0), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(TextInputPaste, LineEndsOfEveryKindBecomeOneSpace) {
  struct Case {
    const char* in;
    const char* out;
  };
  // "\r\n" is taken as a pair and gives one space, while "\n\r" is two line ends and gives two.
  const Case cases[] = {{"a\r\nb", "a b"}, {"a\rb", "a b"}, {"a\nb", "a b"}, {"a\r\n\r\nb", "a  b"},
                        {"a\n\rb", "a  b"}, {"\r", " "},      {"plain", "plain"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(paste_text(davi::platform::ClipboardItem::text(c.in)), c.out);
  }
}

TEST(TextInputPaste, TextEntriesJoinElseFilePaths) {
  using davi::platform::ClipboardItem;
  using davi::platform::ClipboardString;
  using davi::platform::ExternalPaths;
  // Nothing to paste is reported as nullopt, not as an empty string.
  EXPECT_EQ(paste_text(ClipboardItem{}), std::nullopt);
  ClipboardItem two;
  // Text entries are joined with no separator and the path between them is dropped: "ab" plus "c"
  // plus one space for the line end.
  two.entries = {ClipboardString{"ab", {}}, ExternalPaths({"/tmp/x"}), ClipboardString{"c\r\n", {}}};
  EXPECT_EQ(paste_text(two), "abc ");
  ClipboardItem files;
  // An empty text entry does not count as text, so the paths are used, also joined without a
  // separator.
  files.entries = {ClipboardString{"", {}}, ExternalPaths({"/a b", "/c"})};
  EXPECT_EQ(paste_text(files), "/a b/c");
}

TEST(TextInputMask, OneBulletPerCharacterWithOffsetsMappedBothWays) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a, é (2 bytes), 😀 (4 bytes), z
  EXPECT_EQ(masked_text(text), "\u2022\u2022\u2022\u2022");
  EXPECT_EQ(masked_text(""), "");
  struct Case {
    std::size_t real, display;
  };
  // A bullet is three bytes, so the display offset is three times the characters before it: byte 3
  // follows two characters and maps to 6.
  for (const Case& c : {Case{0, 0}, Case{1, 3}, Case{3, 6}, Case{7, 9}, Case{8, 12}}) {
    SCOPED_TRACE(c.real);
    EXPECT_EQ(to_display_offset(text, c.real), c.display);
    EXPECT_EQ(from_display_offset(text, c.display), c.real);
  }
  EXPECT_EQ(to_display_offset(text, 2), 6u) << "inside é counts it";
  // Display offset 4 is inside the second bullet, so it counts as two characters, which end at
  // byte 3.
  EXPECT_EQ(from_display_offset(text, 4), 3u) << "inside a bullet rounds up";
  EXPECT_EQ(from_display_offset(text, 99), text.size());
}

}  // namespace
}  // namespace headless::components::text_input::xhelper

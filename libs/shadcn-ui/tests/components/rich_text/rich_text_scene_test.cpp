// The Shadow UI rich-text defaults drawn on the test platform: a heading, a quote, a 2 x 2 table
// and a code block box composed as the rich text composes them, in both appearances.
#include <gtest/gtest.h>

#include <vector>

#include "shadcn-ui/components/rich_text/rich_text_components.h"
#include "shadcn-ui/typography/link.h"
#include "tests/kit_window.h"
#include "theme/theme_global.h"

namespace shadcn_ui::components::rich_text::defaults {
namespace {

using davi::element::AnyElement;
using davi::element::into_any_element;

// Replaces the whole style of a fresh div with the given refinement. Single fields, such as the
// code block's width below, therefore have to be set after this call, or they would be lost.
Div styled(StyleRefinement s) {
  Div d = davi::components::div();
  d.style() = std::move(s);
  return d;
}

// Used directly as the window's draw callback, so it builds the whole tree anew for each frame and
// reads the theme from the app, where the window has set the light or dark appearance.
AnyElement document(davi::window::Window&, davi::app::App& app) {
  const theme::Theme& t = theme::global_theme(app);
  Div doc = root();
  Div h = heading(2, t);
  h.push_child(into_any_element(xstd::SharedString::from_static("Heading")));
  doc.push_child(into_any_element(std::move(h)));
  Div q = quote(t);
  q.push_child(into_any_element(xstd::SharedString::from_static("Quoted")));
  doc.push_child(into_any_element(std::move(q)));

  // One entry per column. The list also tells table_cell how many columns there are, so it must
  // match the inner loop's bound of 2.
  const std::vector<::rich_text::Alignment> columns = {::rich_text::Alignment::Left, ::rich_text::Alignment::Right};
  StyleRefinement table_style = table(t);
  // The table refinement is laid out here as a flex column, which stacks the rows. Each row is
  // made a flex box in turn, which puts its cells side by side.
  table_style.display = davi::style::Display::Flex;
  table_style.flex_direction = davi::style::FlexDirection::Column;
  Div tab = styled(std::move(table_style));
  for (std::uint64_t r = 0; r < 2; ++r) {
    // Row 0 takes the head style, so table_row is called only for row 1 of 2, the last row, which
    // has no bottom border.
    StyleRefinement row_style = r == 0 ? table_head(t) : table_row(r, 2, t);
    row_style.display = davi::style::Display::Flex;
    Div row = styled(std::move(row_style));
    for (std::uint64_t c = 0; c < 2; ++c) {
      Div cell = styled(table_cell(c, columns, t));
      cell.push_child(into_any_element(xstd::SharedString::from_static("Cell")));
      row.push_child(into_any_element(std::move(cell)));
    }
    tab.push_child(into_any_element(std::move(row)));
  }
  doc.push_child(into_any_element(std::move(tab)));

  Div code = styled(code_block_style(t));
  // The fixed width is what makes the long line overflow, so that there is something to clip.
  code.style().size.width = davi::geometry::Length(davi::geometry::px(120));
  code.push_child(into_any_element(xstd::SharedString::from_static("let x = a_very_long_identifier;")));
  doc.push_child(into_any_element(std::move(code)));

  Div link = davi::components::div();
  link.style().text = typography::link::link({}, app);
  link.push_child(into_any_element(xstd::SharedString::from_static("Link")));
  doc.push_child(into_any_element(std::move(link)));
  return into_any_element(std::move(doc));
}

TEST(ShadcnRichTextScene, SampleBlocksInBothAppearances) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    shadcn_ui::testing::KitWindow w(300, 400, dark, document);
    w.redraw();
    const std::string dump = w.dump();
    shadcn_ui::testing::expect_scene_golden(dump, "components/rich_text", dark ? "sample_dark" : "sample_light");
    // The code block (y 208 to 234) keeps its line unwrapped and clips it: glyphs on one row,
    // none past its 120 px.
    std::size_t code_glyphs = 0;
    for (const std::string& line : shadcn_ui::testing::lines_with(dump, "monochrome_sprite")) {
      // Skips the 8 characters of "bounds=(" to reach x. std::stof stops at the comma, and y
      // starts two characters after it: "bounds=(12, 213, " gives 12 and 213.
      const std::size_t at = line.find("bounds=(") + 8;
      const float x = std::stof(line.substr(at));
      const float y = std::stof(line.substr(line.find(", ", at) + 2));
      // Leaves out the glyphs of the other blocks, which lie outside this band.
      if (y < 205 || y > 235) continue;
      ++code_glyphs;
      EXPECT_EQ(y, 213.0f) << line;
      // Adds 8 px to the glyph's left edge for its width, so a glyph may start at x = 112 but not
      // at 113.
      EXPECT_LE(x + 8, 120.0f) << line;
    }
    // Without this the loop would pass even if the code block drew no text at all.
    EXPECT_GT(code_glyphs, 5u);
    // The link is the only block that may draw an underline.
    EXPECT_EQ(shadcn_ui::testing::lines_with(dump, "underline").size(), 1u) << dump;
  }
}

}  // namespace
}  // namespace shadcn_ui::components::rich_text::defaults

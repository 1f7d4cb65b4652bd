// The Ruravav rich-text defaults: table rules at the edges, the span styles, and how image
// sources are read (local files, other hosts, addresses), with a table drawn in both
// appearances as a golden scene.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "davi/components/img.h"
#include "davi/platform/clipboard.h"
#include "radix-themes/rich_text/rich_text_components.h"
#include "tests/support/golden_scene.h"

namespace radix_themes::rich_text {
namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::Pixels;
using ::rich_text::Alignment;

// Checks the default styles that rich text uses for tables, spans, blocks and images. Most tests
// call a style function with a Theme and inspect the fields it sets or leaves unset. The image
// tests pass URLs through read_image_source and look at which kind of source comes back, or at the
// error; image_block then builds on that by turning an error into a placeholder. A table assembled
// from the table, row and cell styles is finally drawn in both appearances and compared with a
// golden file.
Theme theme_of(bool dark) {
  Theme t = Theme::build({});
  t.set_appearance(dark);
  return t;
}

TEST(RadixRichText, TableRulesStopAtTheLastRowAndColumn) {
  const Theme t = theme_of(false);
  const auto gray3 = t.radix.gray_palette().solid.step(3);
  const StyleRefinement table = table_style(t);
  EXPECT_EQ(table.border_widths.top, AbsoluteLength(Pixels(1)));
  EXPECT_EQ(table.border_widths.left, AbsoluteLength(Pixels(1)));
  EXPECT_EQ(table.border_color, gray3);
  EXPECT_EQ(table.text.font_size, AbsoluteLength(davi::geometry::rems(0.875f)));
  EXPECT_EQ(table.corner_radii.top_left, AbsoluteLength(davi::geometry::rems(0.25f)));

  // One row: no row rule; of three rows the last has none.
  EXPECT_FALSE(table_row_style(0, 1, t).border_widths.bottom);
  // Rows count from 0, so of three rows index 1 still gets a rule below it and index 2, the last,
  // does not. The table has a border of its own, and a rule on the last row would run along it.
  EXPECT_TRUE(table_row_style(1, 3, t).border_widths.bottom);
  EXPECT_FALSE(table_row_style(2, 3, t).border_widths.bottom);

  // One column: no vertical rule.
  const Alignment one[] = {Alignment::Right};
  // The number of columns comes from the length of the alignment list, and the index picks the
  // entry. With a single entry column 0 is also the last, hence no rule on its right.
  const StyleRefinement only = table_cell_style(0, one, t);
  EXPECT_FALSE(only.border_widths.right);
  EXPECT_EQ(only.text.text_align, davi::style::TextAlign::Right);
  EXPECT_EQ(only.padding.left, davi::geometry::DefiniteLength(Pixels(8)));

  const Alignment three[] = {Alignment::None, Alignment::Center, Alignment::Left};
  EXPECT_TRUE(table_cell_style(0, three, t).border_widths.right);
  // Alignment::None leaves the text alignment unset instead of forcing left, so the cell keeps
  // whatever applies around it.
  EXPECT_FALSE(table_cell_style(0, three, t).text.text_align);
  EXPECT_EQ(table_cell_style(1, three, t).text.text_align, davi::style::TextAlign::Center);
  EXPECT_FALSE(table_cell_style(2, three, t).border_widths.right);

  const StyleRefinement head = table_head_style(t);
  EXPECT_EQ(head.text.font_weight->value, 600);
  EXPECT_EQ(head.background, davi::style::Background(t.radix.gray_palette().solid.step(2)));
  // The head draws only the line below itself; its top edge is left to the table's border.
  EXPECT_TRUE(head.border_widths.bottom && !head.border_widths.top);
}

TEST(RadixRichText, SpanAndBlockStyles) {
  const Theme t = theme_of(true);
  const TextStyleRefinement code = inline_code_style(t);
  EXPECT_EQ(code.color, t.radix.gray_palette().alpha.step(11));
  EXPECT_EQ(code.background_color, t.radix.gray_palette().alpha.step(3));
  EXPECT_EQ(link_style(t).color, t.radix.primary_palette().alpha.step(11));
  EXPECT_TRUE(link_style(t).underline);

  EXPECT_EQ(emphasis_style().font_style, davi::text_system::FontStyle::Italic);
  EXPECT_EQ(strong_style().font_weight->value, 700);
  EXPECT_EQ(strikethrough_style().strikethrough, (davi::style::StrikethroughStyle{Pixels(1), std::nullopt}));
  // Once these three fields are cleared nothing may remain. A colour or size set by a span style
  // would override the text around it, for instance in bold words within a link or heading.
  for (const TextStyleRefinement& only_one : {emphasis_style(), strong_style(), strikethrough_style()}) {
    TextStyleRefinement cleared = only_one;
    cleared.font_style.reset();
    cleared.font_weight.reset();
    cleared.strikethrough.reset();
    EXPECT_EQ(cleared, TextStyleRefinement{});
  }

  const StyleRefinement block = code_block_style();
  EXPECT_EQ(block.text.white_space, davi::style::WhiteSpace::Nowrap);
  EXPECT_EQ(block.overflow.x, davi::style::Overflow::Hidden);
  EXPECT_EQ(block.overflow.y, davi::style::Overflow::Hidden);
  EXPECT_EQ(root_style().gap.height, davi::geometry::DefiniteLength(davi::geometry::rems(1)));
  EXPECT_EQ(display_math_style().justify_content, davi::style::AlignContent::Center);
  EXPECT_EQ(text_container_style().text.overflow_wrap, davi::style::OverflowWrap::WrapBreakWord);
  EXPECT_EQ(plain_container_style(), StyleRefinement{});
  const typography::TextProps quote = quote_props();
  // Unset, so that the defaults of the quote component apply.
  EXPECT_FALSE(quote.size || quote.weight);
  EXPECT_EQ(heading(3).size, 3);
}

class ImageSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of this process's own: test processes run side by side, and one removing a
    // shared folder would take another's files away.
    std::string pattern = (std::filesystem::temp_directory_path() / "radix-image-XXXXXX").string();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes files
    // without its folder.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the path is returned. Binary mode keeps the line-end bytes in the PNG data as they
    // are.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  std::filesystem::path dir_;
};

// The length is passed because the data contains zero bytes; without it the string would end at
// the first one. No pixel data follows the header, so reading a source has to work without
// decoding a picture.
const std::string kPngHead("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 29);

// Throws when the source is not an image held in memory, which makes it a check as well. The
// returned reference lives only as long as something still owns the image, so keep the source
// while using it.
const davi::platform::Image& in_memory(const davi::asset::ImageSource& s) {
  return *std::get<std::shared_ptr<const davi::platform::Image>>(s.value);
}

TEST_F(ImageSourceTest, LocalFileUrlsAreReadWithAStableId) {
  const auto path = write("a b.png", kPngHead);
  // relative_path drops the leading slash and one is put back, so the URL has exactly one before
  // the path. The file on disk has a space in its name, which the reader must recover from %20.
  const std::string encoded = "/" + (dir_.relative_path() / "a%20b.png").string();
  // An empty host and localhost in either case all mean this machine.
  for (const std::string& url : {"file://" + encoded, "file://localhost" + encoded, "file://LOCALHOST" + encoded}) {
    auto first = read_image_source(url);
    ASSERT_TRUE(first) << url << ": " << first.error().message();
    EXPECT_EQ(in_memory(*first).format, davi::platform::ImageFormat::Png);
    EXPECT_EQ(in_memory(*first).bytes.size(), kPngHead.size());
    auto second = read_image_source(url);
    // Two separate reads of one URL must agree on the id, so it can't be a counter or an address
    // of the loaded object.
    EXPECT_EQ(in_memory(*first).id, in_memory(*second).id);
  }
  // One more byte and another name: a different image has to get a different id.
  const auto other = write("b.png", kPngHead + "x");
  EXPECT_NE(in_memory(*read_image_source("file://" + other.string())).id,
            in_memory(*read_image_source("file://" + path.parent_path().string() + "/a%20b.png")).id);
}

TEST_F(ImageSourceTest, FailuresAreErrors) {
  const auto png = write("x.png", kPngHead);
  // The path is that of a file that exists, so only the foreign host can make this fail. The
  // message must quote the whole URL.
  const std::string remote = "file://example.com" + png.string();
  auto r = read_image_source(remote);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "failed to convert url to file path: " + remote);
  EXPECT_FALSE(read_image_source("file://" + (dir_ / "missing.png").string()));
  // This file can be read, but its content is no image, which is an error too.
  EXPECT_FALSE(read_image_source("file://" + write("t.txt", "plain text").string()));
  EXPECT_FALSE(read_image_source("file://" + dir_.string() + "/x%2.png"));
}

// An https address becomes a Uri resource and a name without a scheme an embedded asset. Neither
// case needs a file, so these tests do without the temporary folder.
TEST(RadixRichTextImage, AddressesAndAssetsAreHandedOnUnread) {
  auto web = read_image_source("https://example.com/a.png");
  ASSERT_TRUE(web);
  const auto& res = std::get<davi::image::Resource>(web->value);
  EXPECT_EQ(res.kind, davi::image::Resource::Kind::Uri);
  EXPECT_EQ(std::string_view(res.text), "https://example.com/a.png");
  auto asset = read_image_source("images/logo.png");
  ASSERT_TRUE(asset);
  EXPECT_EQ(std::get<davi::image::Resource>(asset->value).kind, davi::image::Resource::Kind::Embedded);
}

TEST(RadixRichTextImage, UnreadableImageShowsThePlaceholderInItsFrame) {
  const Theme t = theme_of(false);
  Div block = image_block("file://elsewhere/x.png", t);
  // The three widths work together: 60% of the parent, but at least 200 and at most 400. A parent
  // of 500 gives 300, one of 1000 gives 600 cut to 400, and one of 300 gives 180 raised to 200.
  EXPECT_EQ(block.style().size.width, davi::geometry::Length(davi::geometry::relative(0.6f)));
  EXPECT_EQ(block.style().min_size.width, davi::geometry::Length(AbsoluteLength(Pixels(200))));
  EXPECT_EQ(block.style().max_size.width, davi::geometry::Length(AbsoluteLength(Pixels(400))));
  ASSERT_EQ(block.children_.size(), 1u);
  // downcast yields null for another element type, so it is checked before the image is used.
  const auto* image = block.children_[0].downcast<davi::components::img::Img>();
  ASSERT_NE(image, nullptr);
  // The foreign host makes the read fail, and the block must answer with the placeholder image
  // instead of passing the error on.
  EXPECT_EQ(in_memory(image->source), in_memory(davi::asset::placeholder_png_image()));
  EXPECT_EQ(image->interactivity.base_style->corner_radii.top_left, AbsoluteLength(Pixels(6)));
}

// A 2 x 2 table with a head row, built from the styles as the rich text would.
davi::element::AnyElement table(const Theme& t) {
  const Alignment columns[] = {Alignment::Left, Alignment::Right};
  auto row = [&](std::size_t index, bool head) {
    Div r = davi::components::div();
    // The index matters to body rows only. The body row below is index 1 of 2, the last one, so it
    // draws no rule.
    r.style().refine(head ? table_head_style(t) : table_row_style(index, 2, t));
    // Set after the refinement so that the cells stand side by side.
    r.style().display = davi::style::Display::Flex;
    for (std::size_t c = 0; c < 2; ++c) {
      Div cell = davi::components::div();
      cell.style().refine(table_cell_style(c, columns, t));
      cell.push_child(davi::element::into_any_element(xstd::SharedString::from_static(c == 0 ? "ab" : "c")));
      r.push_child(davi::element::into_any_element(std::move(cell)));
    }
    return davi::element::into_any_element(std::move(r));
  };
  Div d = davi::components::div();
  d.style().refine(table_style(t));
  d.push_child(row(0, true));
  d.push_child(row(1, false));
  return davi::element::into_any_element(std::move(d));
}

TEST(RadixRichText, TableInBothAppearances) {
  std::string all;
  for (bool dark : {false, true}) {
    radix_themes::testing::ViewWindow w(
        [](davi::window::Window&, davi::app::App& app) { return table(theme::global_theme(app)); },
        [dark](davi::app::App& app) { radix_themes::testing::install_theme(app, dark); });
    // Both appearances go into one golden file, told apart by these headings.
    all += std::string("# ") + (dark ? "dark" : "light") + "\n" + w.dump();
  }
  radix_themes::testing::expect_scene_golden(all, "rich_text", "table");
}

}  // namespace
}  // namespace radix_themes::rich_text

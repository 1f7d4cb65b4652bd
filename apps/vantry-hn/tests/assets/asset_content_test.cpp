// Whole-set checks of the embedded contents: every SVG is well-formed XML with an <svg> root, and
// every font opens in FreeType with glyphs for plain text.
#include <expat.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "app/app_asset_manager.h"

namespace vantry_hn::app::app_asset_manager {
namespace {

// Filled in by the expat callbacks through the user data pointer; it must outlive the parse.
struct SvgParse {
  std::string root;
  int depth = 0;
};

void on_start(void* data, const XML_Char* name, const XML_Char**) {
  auto* parse = static_cast<SvgParse*>(data);
  // The depth is tested before it is raised, so only an element opened at depth 0 is recorded and
  // nested ones leave root alone.
  if (parse->depth++ == 0) parse->root = name;
}

void on_end(void* data, const XML_Char*) {
  // Expat reports an end for self-closing elements too, so the depth stays balanced.
  --static_cast<SvgParse*>(data)->depth;
}

// Empty when `bytes` is a well-formed document whose root is the SVG element, else what is wrong.
std::string svg_problem(std::span<const std::uint8_t> bytes) {
  // With namespace handling on, expat joins the namespace URI and the local name with this
  // separator. The root check below relies on it: an svg element without a namespace arrives as
  // plain "svg" and is refused.
  XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
  SvgParse parse;
  XML_SetUserData(parser, &parse);
  XML_SetElementHandler(parser, on_start, on_end);
  // The final flag tells expat that no more input follows, which turns empty or unclosed documents
  // into errors.
  const bool ok = XML_Parse(parser, reinterpret_cast<const char*>(bytes.data()),
                            static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
  std::string problem;
  if (!ok) {
    // The message and line have to be read while the parser still exists, before it is freed
    // below.
    problem = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(parser));
  } else if (parse.root != "http://www.w3.org/2000/svg svg") {
    problem = "root element is \"" + parse.root + "\"";
  }
  XML_ParserFree(parser);
  return problem;
}

TEST(EmbeddedAssets, EverySvgIsWellFormedXmlWithAnSvgRoot) {
  std::size_t parsed = 0;
  for (const auto& path : Assets{}.list("")) {
    if (!path.view().ends_with(".svg")) continue;
    auto bytes = Assets{}.load(path);
    ASSERT_TRUE(bytes.is_ok()) << bytes.error().message();
    EXPECT_EQ(svg_problem(*bytes), "") << path;
    ++parsed;
  }
  // Comparing with the declared counts of the non-font sets catches files the suffix filter
  // skipped, and an empty listing.
  std::size_t expected = 0;
  for (const auto& set : embedded_asset_sets()) {
    if (set.name != "fonts") expected += set.count;
  }
  EXPECT_EQ(parsed, expected);
}

// Proves that svg_problem can fail at all; otherwise the whole-set test above would mean little.
TEST(EmbeddedAssets, TheSvgCheckRejectsBrokenDocuments) {
  const auto check = [](std::string_view text) {
    return svg_problem({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  };
  EXPECT_EQ(check("<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0\"/></svg>"), "");
  EXPECT_NE(check("<svg xmlns=\"http://www.w3.org/2000/svg\"><path></svg>"), "");
  EXPECT_NE(check("<svg><path/></svg>"), "");  // no SVG namespace
  EXPECT_NE(check(""), "");
}

TEST(EmbeddedAssets, EveryFontOpensInFreeTypeWithGlyphsForText) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  std::size_t opened = 0;
  for (const auto& path : Assets{}.list("fonts/")) {
    SCOPED_TRACE(path.view());
    auto bytes = Assets{}.load(path);
    ASSERT_TRUE(bytes.is_ok()) << bytes.error().message();
    FT_Face face = nullptr;
    // FreeType does not copy the buffer, so bytes must stay valid until FT_Done_Face.
    ASSERT_EQ(
        FT_New_Memory_Face(library, bytes->data(), static_cast<FT_Long>(bytes->size()), 0, &face),
        0);
    EXPECT_TRUE(FT_IS_SCALABLE(face));
    EXPECT_NE(face->family_name, nullptr);
    for (char ch : std::string_view("Hacker News 0.4")) {
      const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(ch));
      // Index 0 is the missing-glyph entry, so the character has no glyph of its own.
      EXPECT_NE(glyph, 0u) << ch;
      // Unscaled loading works in font units, so no size has to be set on the face first.
      EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0) << ch;
    }
    FT_Done_Face(face);
    ++opened;
  }
  FT_Done_FreeType(library);
  // Relies on the fonts being the first set.
  EXPECT_EQ(opened, embedded_asset_sets()[0].count);
}

}  // namespace
}  // namespace vantry_hn::app::app_asset_manager

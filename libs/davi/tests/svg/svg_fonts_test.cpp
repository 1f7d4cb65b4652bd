// Text inside SVG documents: which face a font-family resolves to, seen by comparing renders.
// The font set-up is once per process, made by the first renderer: each test here runs its body in
// a freshly started child, which makes its renderer only after setting what it needs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "davi/svg/svg_renderer.h"
#include "xstd/string_utf.h"

namespace davi::svg {
namespace {

const std::filesystem::path kFonts =
    std::filesystem::path(DAVI_FIXTURES_DIR) / "../../../../assets/fonts";

// The two bundled fonts, under the keys the renderer asks for.
class BundledFonts final : public asset::AssetSource {
 public:
  xstd::Result<std::optional<platform::Bytes>> load(std::string_view path) const override {
    static const std::map<std::string, std::string> kFiles = {
        {"fonts/ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Regular.ttf"},
        {"fonts/lilex/Lilex-Regular.ttf", "lilex/Lilex-Regular.ttf"},
    };
    const auto it = kFiles.find(std::string(path));
    if (it == kFiles.end()) return std::optional<platform::Bytes>();
    std::ifstream in(kFonts / it->second, std::ios::binary);
    if (!in) return xstd::make_error("cannot read " + it->second);
    return std::optional<platform::Bytes>(std::vector<std::uint8_t>(
        std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  xstd::Result<std::vector<xstd::SharedString>> list(std::string_view) const override {
    return std::vector<xstd::SharedString>();
  }
};

std::vector<std::uint8_t> text_in(const SvgRenderer& renderer, const std::string& family,
                                  const std::string& text = "Hamburgefonstiv") {
  const std::string doc =
      "<svg xmlns='http://www.w3.org/2000/svg' width='240' height='40'><text x='2' y='30' "
      "font-size='24' "
      "font-family=\"" +
      family + "\">" + text + "</text></svg>";
  auto pixmap = renderer.render_pixmap(
      {reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()}, SvgSizeScale{1.0f});
  EXPECT_TRUE(pixmap.is_ok());
  return pixmap.is_ok() ? pixmap->rgba : std::vector<std::uint8_t>();
}

// Runs `body` in a freshly started copy of this program; a failed check there fails the test.
template <typename Body>
void in_fresh_process(Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

bool inked(const std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 0) return true;
  return false;
}

// This machine has DejaVu (LunaSVG's Linux names for sans-serif, serif and monospace) and none
// of Comic Sans MS or Impact (its names for cursive and fantasy).
TEST(SvgFonts, GenericFamiliesWithoutASystemFaceTakeTheBundledFonts) {
  in_fresh_process([] {
    const SvgRenderer renderer(std::make_shared<BundledFonts>());
    const auto plex = text_in(renderer, "IBM Plex Sans");
    ASSERT_TRUE(inked(plex));
    EXPECT_EQ(text_in(renderer, "cursive"), plex);
    EXPECT_EQ(text_in(renderer, "fantasy"), plex);
    // Those the system has keep their face.
    EXPECT_EQ(text_in(renderer, "sans-serif"), text_in(renderer, "DejaVu Sans"));
    EXPECT_NE(text_in(renderer, "sans-serif"), plex);
    // A list whose first family is missing takes the next.
    EXPECT_EQ(text_in(renderer, "No Such Family, cursive"), plex);
  });
}

TEST(SvgFonts, PerUserFontFoldersAreRead) {
  in_fresh_process([] {
    std::mt19937_64 random{std::random_device{}()};
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("svg-fonts-" + std::to_string(random()));
    const std::filesystem::path folder =
        home / "AppData" / "Local" / "Microsoft" / "Windows" / "Fonts";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kFonts / "ibm-plex-serif/IBMPlexSerif-Regular.ttf",
                               folder / "IBMPlexSerif-Regular.ttf");
    ASSERT_EQ(setenv("USERPROFILE", home.c_str(), 1), 0);
    const SvgRenderer renderer(std::make_shared<asset::NoAssets>());
    const auto serif = text_in(renderer, "IBM Plex Serif");
    EXPECT_TRUE(inked(serif));
    EXPECT_NE(serif, text_in(renderer, "No Such Family"));
    unsetenv("USERPROFILE");
    std::filesystem::remove_all(home);
  });
}

// IBM Plex Sans has no U+26A1 (high voltage, an emoji-presentation character); DejaVu Sans,
// standing in for the Windows emoji fonts, has it and U+2602 (text presentation), not U+1FA90.
TEST(SvgFonts, EmojiTheTextsFaceLacksDrawInTheFirstEmojiFamilyThatHasThem) {
  in_fresh_process([] {
    const std::vector<std::string> emoji = {"No Such Emoji Font", "DejaVu Sans"};
    const SvgRenderer renderer(std::make_shared<BundledFonts>(), emoji);
    const SvgRenderer without(std::make_shared<BundledFonts>(), {});
    const struct {
      char32_t ch;
      std::optional<std::string> family;
    } rows[] = {
        {U'\u26A1', "DejaVu Sans"},
        {U'\u2602', std::nullopt},       // no emoji presentation
        {U'a', std::nullopt},
        {U'\U0001FA90', std::nullopt},  // no emoji family has it
    };
    for (const auto& row : rows) {
      EXPECT_EQ(emoji_fallback_family(row.ch, emoji), row.family) << std::uint32_t(row.ch);
    }
    // The run splits at the emoji: drawn as if that character alone were set in DejaVu Sans.
    const std::string text = "a\u26A1b";
    const auto mixed = text_in(renderer, "IBM Plex Sans", text);
    EXPECT_EQ(mixed, text_in(renderer, "IBM Plex Sans",
                             "a<tspan font-family='DejaVu Sans'>\u26A1</tspan>b"));
    EXPECT_NE(mixed, text_in(without, "IBM Plex Sans", text));
    EXPECT_EQ(text_in(without, "IBM Plex Sans", "ab"), text_in(renderer, "IBM Plex Sans", "ab"));
  });
}

// Linux has no Segoe UI fonts, and its colour emoji font holds bitmaps only: with the default
// families an emoji the text's face lacks draws in Symbola's outlines, not as the face's notdef
// box.
TEST(SvgFonts, EmojiInTextDrawInSymbolaOnLinux) {
  in_fresh_process([] {
    const SvgRenderer renderer(std::make_shared<BundledFonts>());
    const SvgRenderer without(std::make_shared<BundledFonts>(), {});
    for (const char32_t ch : {U'\U0001F600', U'\u26A1', U'\U0001F680'}) {
      SCOPED_TRACE(std::uint32_t(ch));
      EXPECT_EQ(emoji_fallback_family(ch, default_emoji_families()), "Symbola");
      std::string emoji;
      xstd::append_utf8(emoji, ch);
      const auto drawn = text_in(renderer, "IBM Plex Sans", emoji);
      EXPECT_TRUE(inked(drawn));
      EXPECT_NE(drawn, text_in(without, "IBM Plex Sans", emoji));
      EXPECT_EQ(drawn, text_in(renderer, "Symbola", emoji));
    }
  });
}

}  // namespace
}  // namespace davi::svg

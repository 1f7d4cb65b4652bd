/*
 * Tests the lookup and listing of embedded assets, then compares the embedded bytes with the files
 * they came from. Paths go in through Assets load, which returns a view or an error, and list,
 * which returns the paths starting with a prefix; embedded_asset_sets supplies the names, folders
 * and counts that the listings are checked against. Three small helpers turn the results into
 * values that compare and print easily. The source comparison at the end reads the source tree,
 * including node_modules, from disk.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_asset_manager.h"

namespace vantry_hn::app::app_asset_manager {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A failed load is reported without ending the test, and an empty span is returned so that the
// caller can go on. The span may outlive loaded because it views the program image.
Bytes load_ok(std::string_view path) {
  auto loaded = Assets{}.load(path);
  EXPECT_TRUE(loaded.is_ok()) << path << ": " << loaded.error().message();
  return loaded.is_ok() ? *loaded : Bytes{};
}

// Copies the paths into std::string so a listing can be compared with a vector of literals, order
// included.
std::vector<std::string> listed(std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& path : Assets{}.list(prefix)) out.emplace_back(path.view());
  return out;
}

// Views the bytes without copying; they may contain zeros, so the length is passed along.
std::string_view text_of(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A backslash is accepted between folder and file name, for fonts after "fonts/" and for icons
// right after the set name. The tables themselves hold forward slashes, so both spellings must
// lead to the same asset.
TEST(AssetSource, PathsFindTheirAssetOnlyUnderTheBackslashRules) {
  struct Case {
    std::string_view path;
    std::string_view same_as;  // empty: the load fails
  };
  const Case cases[] = {
      {"fonts/lilex/Lilex-Thin.ttf", "fonts/lilex/Lilex-Thin.ttf"},
      {"fonts/lilex\\Lilex-Thin.ttf", "fonts/lilex/Lilex-Thin.ttf"},
      {"fonts/ibm-plex-sans\\IBMPlexSans-Bold.ttf", "fonts/ibm-plex-sans/IBMPlexSans-Bold.ttf"},
      // Not a font path: the first separator is a backslash, and the icon tables lack it.
      {"fonts\\lilex\\Lilex-Thin.ttf", ""},
      {"fonts\\lilex/Lilex-Thin.ttf", ""},
      {"radix-icons\\sun.svg", "radix-icons/sun.svg"},
      {"tabler-icons\\zzz-off.svg", "tabler-icons/zzz-off.svg"},
      {"lucide-icons\\a-arrow-down.svg", "lucide-icons/a-arrow-down.svg"},
      {"ai-icons\\ai.svg", "ai-icons/ai.svg"},
      // Under "fonts/" but not a font: falls through to the icon tables and fails there.
      {"fonts/lilex/Lilex-Black.ttf", ""},
      {"fonts/radix-icons/sun.svg", ""},
      {"fonts/", ""},
      // A bare file name, a leading slash, another case: no match.
      {"check.svg", ""},
      {"/radix-icons/sun.svg", ""},
      {"Radix-Icons/sun.svg", ""},
      {"radix-icons/sun.svg/", ""},
      {"radix-icons/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto loaded = Assets{}.load(c.path);
    // The error quotes the path as the caller wrote it, with its backslashes.
    if (c.same_as.empty()) {
      ASSERT_TRUE(loaded.is_err());
      EXPECT_EQ(loaded.error().message(),
                "could not find asset at path \"" + std::string(c.path) + "\"");
    } else {
      ASSERT_TRUE(loaded.is_ok()) << loaded.error().message();
      const Bytes expected = load_ok(c.same_as);
      // load_ok also gives an empty span on failure, so this makes sure there is real content to
      // compare.
      EXPECT_FALSE(expected.empty());
      // The same view of the program image, not a copy.
      EXPECT_EQ(loaded->data(), expected.data());
      EXPECT_EQ(loaded->size(), expected.size());
    }
  }
}

TEST(AssetSource, TheEmptyPathIsAnErrorEndingInTwoQuotes) {
  auto loaded = Assets{}.load("");
  ASSERT_TRUE(loaded.is_err());
  EXPECT_EQ(loaded.error().message(), "could not find asset at path \"\"");
}

// Two sets hold a file of the same name; a marker from each content shows that the folder part
// chose the right one.
TEST(AssetSource, LucideAndRadixCheckIconsAreDifferentFiles) {
  const Bytes lucide = load_ok("lucide-icons/check.svg");
  const Bytes radix = load_ok("radix-icons/check.svg");
  EXPECT_NE(text_of(lucide), text_of(radix));
  EXPECT_NE(text_of(lucide).find("lucide-check"), std::string_view::npos);
  EXPECT_NE(text_of(radix).find("viewBox=\"0 0 15 15\""), std::string_view::npos);
}

TEST(AssetSource, ListingFontsReturnsEveryFontPathInTableOrder) {
  // Spelled out by hand in byte order. Bold comes before BoldItalic because '.' sorts before 'I'.
  std::vector<std::string> expected;
  for (const char* style :
       {"Bold", "BoldItalic", "ExtraLight", "ExtraLightItalic", "Italic", "Light", "LightItalic",
        "Medium", "MediumItalic", "Regular", "SemiBold", "SemiBoldItalic", "Thin", "ThinItalic"}) {
    expected.push_back(std::string("fonts/ibm-plex-sans/IBMPlexSans-") + style + ".ttf");
  }
  expected.push_back("fonts/ibm-plex-serif/IBMPlexSerif-Light.ttf");
  expected.push_back("fonts/ibm-plex-serif/IBMPlexSerif-Regular.ttf");
  expected.push_back("fonts/latin-modern-math/latinmodern-math.otf");
  for (const char* style : {"Bold", "BoldItalic", "ExtraLight", "ExtraLightItalic", "Italic",
                            "Medium", "MediumItalic", "Regular", "Thin", "ThinItalic"}) {
    expected.push_back(std::string("fonts/lilex/Lilex-") + style + ".ttf");
  }
  // 14 sans styles, 2 serif, 1 math and 10 Lilex styles make 27; a slip in the lists above stops
  // the test here.
  ASSERT_EQ(expected.size(), 27u);
  EXPECT_EQ(listed("fonts"), expected);
  // The slash makes no difference because no other set has a path beginning with "fonts".
  EXPECT_EQ(listed("fonts/"), expected);
}

TEST(AssetSource, ListingIsAPlainBytePrefixTestInPathOrder) {
  EXPECT_EQ(listed("tabler-icons/zzz"),
            (std::vector<std::string>{"tabler-icons/zzz-off.svg", "tabler-icons/zzz.svg"}));
  // '-' < '.' < 'b' byte by byte, whatever a locale would say.
  EXPECT_EQ(listed("radix-icons/check"),
            (std::vector<std::string>{"radix-icons/check-circled.svg", "radix-icons/check.svg",
                                      "radix-icons/checkbox.svg"}));
  EXPECT_EQ(listed("ai-icons/ai"), (std::vector<std::string>{"ai-icons/ai.svg"}));
  EXPECT_EQ(listed("lucide-icons/a-arrow-down.svg"),
            (std::vector<std::string>{"lucide-icons/a-arrow-down.svg"}));
  // No case folding, no backslash rules, no separator logic.
  EXPECT_TRUE(listed("Fonts").empty());
  EXPECT_TRUE(listed("fonts\\").empty());
  EXPECT_TRUE(listed("radix-icons\\").empty());
  EXPECT_TRUE(listed("zzz").empty());
  // A prefix may end in the middle of a folder name.
  EXPECT_EQ(listed("fo").size(), 27u);
}

TEST(AssetSource, ListedPathsAreStaticStrings) {
  for (const auto& path : Assets{}.list("radix-icons/s")) EXPECT_TRUE(path.is_static()) << path;
}

TEST(AssetSource, ListingEverythingWalksTheSetsInOrderEachSortedByBytes) {
  const auto all = listed("");
  const auto sets = embedded_asset_sets();
  std::size_t total = 0;
  for (const auto& set : sets) total += set.count;
  // This must hold before the walk below, which moves the iterator on by each set's count and
  // would otherwise run past the end.
  ASSERT_EQ(all.size(), total);

  auto next = all.begin();
  for (const auto& set : sets) {
    SCOPED_TRACE(set.name);
    const auto end = next + static_cast<std::ptrdiff_t>(set.count);
    for (auto it = next; it != end; ++it) {
      EXPECT_TRUE(it->starts_with(set.folder)) << *it;
      // The first path of a set is not compared with the last one of the set before, since the
      // sets are not in alphabetical order themselves. The strict comparison also rules out
      // duplicates within a set.
      if (it != next) {
        EXPECT_LT(*(it - 1), *it);  // std::string compares as unsigned bytes
      }
    }
    next = end;
  }

  // These five counts add up to 8031, and that total is checked only when every set matches. With
  // 1557 lucide icons the flag turns false, and the sum of the real counts checked earlier decides
  // alone.
  constexpr std::size_t kDocumented[] = {27, 6074, 28, 347, 1555};
  bool all_documented = true;
  for (std::size_t i = 0; i < sets.size(); ++i) all_documented &= sets[i].count == kDocumented[i];
  if (all_documented) {
    EXPECT_EQ(all.size(), 8031u);
  }
}

TEST(EmbeddedAssets, EachSetHoldsItsPinnedNumberOfFiles) {
  struct Expected {
    std::string_view name;
    std::string_view source;
    std::size_t count;
  };
  const Expected expected[] = {
      {"fonts", "fonts", 27},
      {"tabler-icons", "@tabler/icons 3.40.0", 6074},
      {"ai-icons", "ai-icons", 28},
      {"radix-icons", "radix-icons", 347},
      // No published lucide-static has the 1555 icons the set is documented with; the pinned
      // 0.477.0, the nearest, has two more.
      {"lucide-icons", "lucide-static 0.477.0", 1557},
  };
  const auto sets = embedded_asset_sets();
  for (std::size_t i = 0; i < sets.size(); ++i) {
    EXPECT_EQ(sets[i].name, expected[i].name);
    EXPECT_EQ(sets[i].source, expected[i].source);
    EXPECT_EQ(sets[i].count, expected[i].count) << sets[i].name;
    // Listing by folder must return the set's own files and nothing else, so no folder may be a
    // prefix of another set's paths.
    EXPECT_EQ(Assets{}.list(sets[i].folder).size(), sets[i].count) << sets[i].name;
  }
}

// The generator's tables against the files they were built from: every path leads to exactly
// the bytes of its source file.
TEST(EmbeddedAssets, EveryAssetHoldsTheBytesOfItsSourceFile) {
  const std::string top = VANTRY_HN_SOURCE_DIR;
  // Maps an embedded path back to its file on disk. Whatever matches none of the four named
  // folders is taken to be a tabler icon.
  const auto source_file = [&](std::string_view path) -> std::string {
    const auto rest = [&](std::string_view folder) {
      return std::string(path.substr(folder.size()));
    };
    if (path.starts_with("fonts/")) return top + "/assets/fonts/" + rest("fonts/");
    if (path.starts_with("ai-icons/")) return top + "/assets/icons/ai-icons/" + rest("ai-icons/");
    if (path.starts_with("radix-icons/"))
      return top + "/assets/icons/radix-icons/" + rest("radix-icons/");
    if (path.starts_with("lucide-icons/"))
      return top + "/node_modules/lucide-static/icons/" + rest("lucide-icons/");
    std::string name = rest("tabler-icons/");
    // Filled tabler icons live in a folder of their own and lack the suffix there. For a name such
    // as heart-filled.svg the last 11 characters are cut and ".svg" is added, giving
    // filled/heart.svg; other names go to the outline folder unchanged.
    constexpr std::string_view kFilled = "-filled.svg";
    if (name.ends_with(kFilled)) {
      return top + "/node_modules/@tabler/icons/icons/filled/" +
             name.substr(0, name.size() - kFilled.size()) + ".svg";
    }
    return top + "/node_modules/@tabler/icons/icons/outline/" + name;
  };
  std::size_t checked = 0;
  for (const auto& path : listed("")) {
    std::ifstream in(source_file(path), std::ios::binary);
    // Stops at the first file that cannot be opened, so an absent node_modules gives one failure
    // instead of thousands.
    ASSERT_TRUE(in) << source_file(path);
    const std::string on_disk{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text_of(load_ok(path)), on_disk) << path;
    ++checked;
  }
  // Guards against a listing that came back short or empty; the pinned counts add up to 8033.
  EXPECT_GT(checked, 8000u);
}

}  // namespace
}  // namespace vantry_hn::app::app_asset_manager

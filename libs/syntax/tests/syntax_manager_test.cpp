// The manager's highlight cache and the text provider that tree-sitter reads through.
#include <gtest/gtest.h>

#include "syntax/highlighter.h"
#include "syntax/syntax_manager.h"
#include "syntax/text_provider.h"

namespace {

using syntax::SyntaxLanguage;
using syntax::SyntaxManager;
using xstd::SharedString;

// Uses highlights_computed() to tell a cache hit from new work: a hit leaves the count alone, a
// miss adds one.
TEST(SyntaxManager, AnUnchangedTextIsHighlightedOnceAndAThemeChangeStylesAgain) {
  SyntaxManager manager = SyntaxManager::bundled();
  syntax::HighlightStyle red;
  red.color = davi::color::Hsla{0, 1, 0.5f, 1};
  manager.syntax_theme.set("keyword", red);

  const auto first = manager.highlight(SyntaxLanguage::Rust, SharedString::copy_of("fn a() {}"));
  // Stops the test on null, because first is dereferenced below.
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(manager.highlights_computed(), 1u);
  // The same text in another string, many frames later: the cached result.
  for (int frame = 0; frame < 3; ++frame)
    EXPECT_EQ(manager.highlight(SyntaxLanguage::Rust, SharedString::copy_of("fn a() {}")), first);
  EXPECT_EQ(manager.highlights_computed(), 1u);
  ASSERT_FALSE(first->runs.empty());
  // The text opens with the keyword fn, so the first run carries the keyword style.
  EXPECT_EQ(first->runs[0].style, red);

  // Another text or language is highlighted anew.
  (void)manager.highlight(SyntaxLanguage::Rust, SharedString::copy_of("fn b() {}"));
  (void)manager.highlight(SyntaxLanguage::Go, SharedString::copy_of("fn a() {}"));
  // One earlier computation plus a new text and a new language makes 3.
  EXPECT_EQ(manager.highlights_computed(), 3u);

  // Copies share the cache; a new theme styles the text again.
  SyntaxManager copy = manager;
  syntax::HighlightStyle blue;
  blue.color = davi::color::Hsla{0.66f, 1, 0.5f, 1};
  copy.syntax_theme.set("keyword", blue);
  const auto restyled = copy.highlight(SyntaxLanguage::Rust, SharedString::copy_of("fn a() {}"));
  // The count continues from 3 to 4 in the copy, so the counter is shared along with the cache,
  // while the changed theme forces a miss.
  EXPECT_EQ(copy.highlights_computed(), 4u);
  // Equal records with different run styles show that the theme affects styling, not what was
  // recognised in the text.
  EXPECT_EQ(restyled->records, first->records);
  EXPECT_EQ(restyled->runs[0].style, blue);
}

TEST(SyntaxManager, LanguagesWithoutAConfigurationAreNotHighlighted) {
  const SyntaxManager bundled = SyntaxManager::bundled();
  EXPECT_EQ(bundled.highlight(SyntaxLanguage::Plain, SharedString::from_static("x")), nullptr);
  EXPECT_EQ(bundled.highlight(SyntaxLanguage::Graphql, SharedString::from_static("query { a }")), nullptr);
  // A default-constructed manager has no languages at all, so even Rust, which bundled() supports,
  // yields null.
  const SyntaxManager empty;
  EXPECT_TRUE(empty.highlighted_languages().empty());
  EXPECT_EQ(empty.highlight(SyntaxLanguage::Rust, SharedString::from_static("fn a() {}")), nullptr);
}

TEST(SyntaxManager, ConfigurationsCompiledInTheBackgroundAreTheOnesFoundLater) {
  const SyntaxManager manager = SyntaxManager::bundled();
  std::thread compiler([&] { manager.compile_configurations(); });
  // Runs while the other thread may still be compiling; whichever gets there first, both must end
  // up with one configuration object.
  const auto* rust = manager.configuration(SyntaxLanguage::Rust);
  // Joined before the ASSERT below: a failed ASSERT returns from the test, and destroying a
  // joinable std::thread terminates the program.
  compiler.join();
  EXPECT_EQ(manager.configuration(SyntaxLanguage::Rust), rust);
  ASSERT_NE(rust, nullptr);
  EXPECT_TRUE(rust->injection_configurations.contains(SyntaxLanguage::Rust));
  // The stored index must agree with a fresh lookup by name in the query.
  EXPECT_EQ(rust->injection_content_capture_index, rust->query->capture_index("injection.content"));
}

struct TwoChunks {
  std::vector<std::string> parts;
  const std::vector<std::string>& chunks() const { return parts; }
};

TEST(TextProvider, NodeTextIsAChunkSliceOrTheJoinedChunks) {
  // The chunks hold 5 and 7 bytes, so the boundary is at byte 5 and the length is 12. Range 3 to 7
  // crosses it and joins "ma" with "in"; an end of 50 is cut to 12, and the reversed range 7 to 3
  // is empty. chunk_from gives the rest of the chunk holding the offset, so 5 already belongs to
  // the second chunk and 12 gives nothing.
  const TwoChunks rope{{"fn ma", "in() {}"}};
  const syntax::TextProvider text(rope);
  EXPECT_EQ(text.len(), 12u);
  EXPECT_EQ(text.text(0, 2).view(), "fn");
  EXPECT_EQ(text.text(3, 7).view(), "main");
  EXPECT_EQ(text.text(5, 50).view(), "in() {}");
  EXPECT_EQ(text.text(7, 3).view(), "");
  EXPECT_EQ(text.chunk_from(3), "ma");
  EXPECT_EQ(text.chunk_from(5), "in() {}");
  EXPECT_EQ(text.chunk_from(12), "");
}

}  // namespace

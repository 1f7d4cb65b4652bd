/*
 * Pins down how a code block's info string becomes a SyntaxLanguage and how languages are named
 * back. A match needs the whole string to equal a known name, with only ASCII case ignored. The
 * first test uses hand-picked strings, the second walks the language table itself, and the third
 * fixes the exact display names.
 */
#include <gtest/gtest.h>

#include "syntax/syntax_language.h"

namespace {

using syntax::parse_syntax_language;
using syntax::SyntaxLanguage;
using syntax::syntax_language::display_name;

TEST(SyntaxLanguage, InfoStringsSelectByAnyNameIgnoringAsciiCase) {
  struct Case {
    // An absent info string and an empty one are separate inputs; both must give no language.
    std::optional<std::string_view> info;
    std::optional<SyntaxLanguage> expected;
  };
  const Case cases[] = {
      {"JSONC", SyntaxLanguage::Json},        {"Sh", SyntaxLanguage::Bash},
      {"c++", SyntaxLanguage::Cpp},           {"C++", SyntaxLanguage::Cpp},
      {"cs", SyntaxLanguage::CSharp},         {"scss", SyntaxLanguage::Css},
      {"MDX", SyntaxLanguage::Markdown},      {"markdown-inline", SyntaxLanguage::MarkdownInline},
      {"yml", SyntaxLanguage::Yaml},          {"Makefile", SyntaxLanguage::Make},
      {"ts", SyntaxLanguage::Typescript},     {"tsx", SyntaxLanguage::Tsx},
      {"zig", SyntaxLanguage::Zig},           {"plain", SyntaxLanguage::Plain},
      {"rust ignore", std::nullopt},          {"rsut", std::nullopt},
      {" rust", std::nullopt},                {"", std::nullopt},
      {std::nullopt, std::nullopt},           {"RUSТ", std::nullopt},  // Cyrillic capital Te
  };
  for (const Case& c : cases) {
    // The check comes first because dereferencing an empty optional is undefined.
    SCOPED_TRACE(c.info ? std::string(*c.info) : "<none>");
    EXPECT_EQ(parse_syntax_language(c.info), c.expected);
  }
}

TEST(SyntaxLanguage, EveryLanguageIsSelectedByEachOfItsNamesAndHasItsByte) {
  const auto all = syntax::syntax_language::all_syntax_languages();
  // Adding or removing a language means changing this count.
  ASSERT_EQ(all.size(), 33u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Enumerator values must follow list order from 0, without gaps.
    EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
    for (std::string_view name : syntax::syntax_language::syntax_language_names(all[i])) {
      SCOPED_TRACE(name);
      // A name listed under two languages fails here, since parsing can return just one of them.
      EXPECT_EQ(parse_syntax_language(name), all[i]);
    }
  }
}

TEST(SyntaxLanguage, HeadersShowTheTablesDisplayNames) {
  EXPECT_EQ(display_name(SyntaxLanguage::Plain), "Plain");
  EXPECT_EQ(display_name(SyntaxLanguage::CSharp), "csharp");
  EXPECT_EQ(display_name(SyntaxLanguage::Cmake), "cmake");
  EXPECT_EQ(display_name(SyntaxLanguage::Javascript), "javascript");
  EXPECT_EQ(display_name(SyntaxLanguage::Typescript), "typescript");
  EXPECT_EQ(display_name(SyntaxLanguage::Cpp), "Cpp");
  EXPECT_EQ(display_name(SyntaxLanguage::MarkdownInline), "MarkdownInline");
}

}  // namespace

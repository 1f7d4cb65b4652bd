#pragma once
// SyntaxLanguage: the languages a code block can name in its fence's info string, in their fixed
// byte order, with the names that select each and the name its header shows.
//
//   parse_syntax_language("Rust") == SyntaxLanguage::Rust; parse_syntax_language("rust ignore")
//   and an absent info string give none (stored as the byte kNoSyntaxLanguage).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace syntax::syntax_language {

enum class SyntaxLanguage : std::uint8_t {
  Json, Plain, Bash, C, Cmake, CSharp, Cpp, Css, Diff, Ejs, Elixir, Erb, Go, Graphql, Html, Java,
  Javascript, Jsdoc, Make, Markdown, MarkdownInline, Proto, Python, Ruby, Rust, Scala, Sql, Swift,
  Toml, Tsx, Typescript, Yaml, Zig,
};

inline constexpr std::size_t kSyntaxLanguageCount = 33;
// The byte that stands for "no language".
inline constexpr std::uint8_t kNoSyntaxLanguage = 33;

// Every language in byte order.
std::span<const SyntaxLanguage, kSyntaxLanguageCount> all_syntax_languages();

// The info string's language: its ASCII letters lower-cased, compared whole with each
// language's names in table order. Anything else, and no info string, gives none.
std::optional<SyntaxLanguage> parse_syntax_language(std::optional<std::string_view> info);

// The names that select the language, lower case ("rust", "rs").
std::span<const std::string_view> syntax_language_names(SyntaxLanguage language);

// The header's text: "Json", "csharp", "typescript", …
std::string_view display_name(SyntaxLanguage language);
void debug_fmt(std::string& out, SyntaxLanguage language);

constexpr std::size_t index_of(SyntaxLanguage language) { return static_cast<std::size_t>(language); }

}  // namespace syntax::syntax_language

namespace syntax {
using syntax_language::parse_syntax_language;
using syntax_language::SyntaxLanguage;
}  // namespace syntax

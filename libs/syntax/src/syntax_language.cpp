// The language table: names that select a language and the text its header shows.
#include "syntax/syntax_language.h"

namespace syntax::syntax_language {

namespace {

using namespace std::string_view_literals;

// Looks up languages by name and names by language in one constant table whose rows stand in the
// enum's index order. From a language to its row is a direct index through index_of; from a name
// to a language is a linear scan that stops at the first equal name. A static_assert checks the
// row order at compile time, because an out-of-place row would hand out another language's names.
// The list of all languages is copied from the same rows, so it follows their order.
struct Row {
  SyntaxLanguage language;
  // Three slots fit the longest list (Markdown's); shorter rows leave empty views at the end.
  std::array<std::string_view, 3> names;
  // Bounds every walk over names, so the empty slots are neither compared nor returned.
  std::size_t name_count;
  std::string_view display;
};

// Names must be written in lower case: the parser lowers its input, not the table, so a name with
// a capital here could not match.
constexpr Row kRows[kSyntaxLanguageCount] = {
    {SyntaxLanguage::Json, {"json"sv, "jsonc"sv}, 2, "Json"},
    {SyntaxLanguage::Plain, {"plain"sv}, 1, "Plain"},
    {SyntaxLanguage::Bash, {"bash"sv, "sh"sv}, 2, "Bash"},
    {SyntaxLanguage::C, {"c"sv}, 1, "C"},
    {SyntaxLanguage::Cmake, {"cmake"sv}, 1, "cmake"},
    {SyntaxLanguage::CSharp, {"csharp"sv, "cs"sv}, 2, "csharp"},
    {SyntaxLanguage::Cpp, {"cpp"sv, "c++"sv}, 2, "Cpp"},
    {SyntaxLanguage::Css, {"css"sv, "scss"sv}, 2, "Css"},
    {SyntaxLanguage::Diff, {"diff"sv}, 1, "Diff"},
    {SyntaxLanguage::Ejs, {"ejs"sv}, 1, "Ejs"},
    {SyntaxLanguage::Elixir, {"elixir"sv, "ex"sv}, 2, "Elixir"},
    {SyntaxLanguage::Erb, {"erb"sv}, 1, "Erb"},
    {SyntaxLanguage::Go, {"go"sv}, 1, "Go"},
    {SyntaxLanguage::Graphql, {"graphql"sv}, 1, "graphql"},
    {SyntaxLanguage::Html, {"html"sv}, 1, "Html"},
    {SyntaxLanguage::Java, {"java"sv}, 1, "Java"},
    {SyntaxLanguage::Javascript, {"javascript"sv, "js"sv}, 2, "javascript"},
    {SyntaxLanguage::Jsdoc, {"jsdoc"sv}, 1, "jsdoc"},
    {SyntaxLanguage::Make, {"make"sv, "makefile"sv}, 2, "Make"},
    {SyntaxLanguage::Markdown, {"markdown"sv, "md"sv, "mdx"sv}, 3, "Markdown"},
    {SyntaxLanguage::MarkdownInline, {"markdown_inline"sv, "markdown-inline"sv}, 2, "MarkdownInline"},
    {SyntaxLanguage::Proto, {"proto"sv, "protobuf"sv}, 2, "Proto"},
    {SyntaxLanguage::Python, {"python"sv, "py"sv}, 2, "Python"},
    {SyntaxLanguage::Ruby, {"ruby"sv, "rb"sv}, 2, "Ruby"},
    {SyntaxLanguage::Rust, {"rust"sv, "rs"sv}, 2, "Rust"},
    {SyntaxLanguage::Scala, {"scala"sv}, 1, "Scala"},
    {SyntaxLanguage::Sql, {"sql"sv}, 1, "Sql"},
    {SyntaxLanguage::Swift, {"swift"sv}, 1, "Swift"},
    {SyntaxLanguage::Toml, {"toml"sv}, 1, "Toml"},
    {SyntaxLanguage::Tsx, {"tsx"sv}, 1, "Tsx"},
    {SyntaxLanguage::Typescript, {"typescript"sv, "ts"sv}, 2, "typescript"},
    {SyntaxLanguage::Yaml, {"yaml"sv, "yml"sv}, 2, "Yaml"},
    {SyntaxLanguage::Zig, {"zig"sv}, 1, "Zig"},
};

constexpr bool rows_in_byte_order() {
  for (std::size_t i = 0; i < kSyntaxLanguageCount; ++i)
    if (index_of(kRows[i].language) != i) return false;
  return true;
}
static_assert(rows_in_byte_order());

// Filled at compile time and kept in static storage, so the span handed out below does not dangle.
constexpr std::array<SyntaxLanguage, kSyntaxLanguageCount> kAll = [] {
  std::array<SyntaxLanguage, kSyntaxLanguageCount> all{};
  for (std::size_t i = 0; i < kSyntaxLanguageCount; ++i) all[i] = kRows[i].language;
  return all;
}();

}  // namespace

std::span<const SyntaxLanguage, kSyntaxLanguageCount> all_syntax_languages() { return kAll; }

// Compares the whole string: "Rust" finds rust, while "rust,ignore" or " rust" finds nothing. An
// absent input and an unknown name both give nullopt.
std::optional<SyntaxLanguage> parse_syntax_language(std::optional<std::string_view> info) {
  if (!info) return std::nullopt;
  std::string lower(*info);
  // Only ASCII letters are lowered; other bytes pass unchanged and the locale plays no part.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Row& row : kRows)
    for (std::size_t i = 0; i < row.name_count; ++i)
      if (row.names[i] == lower) return row.language;
  return std::nullopt;
}

// The span points into the static table and covers name_count entries, two for Json.
std::span<const std::string_view> syntax_language_names(SyntaxLanguage language) {
  const Row& row = kRows[index_of(language)];
  return {row.names.data(), row.name_count};
}

std::string_view display_name(SyntaxLanguage language) { return kRows[index_of(language)].display; }

// Appends to out without clearing it. kVariants is indexed like kRows but lies outside the
// static_assert, so a new language needs its entry here at the same position.
void debug_fmt(std::string& out, SyntaxLanguage language) {
  // The variant's name: the display name with the identifier's spelling.
  static constexpr std::string_view kVariants[kSyntaxLanguageCount] = {
      "Json", "Plain", "Bash", "C", "Cmake", "CSharp", "Cpp", "Css", "Diff", "Ejs", "Elixir",
      "Erb", "Go", "Graphql", "Html", "Java", "Javascript", "Jsdoc", "Make", "Markdown",
      "MarkdownInline", "Proto", "Python", "Ruby", "Rust", "Scala", "Sql", "Swift", "Toml", "Tsx",
      "Typescript", "Yaml", "Zig"};
  out += kVariants[index_of(language)];
}

}  // namespace syntax::syntax_language

#pragma once
// SyntaxManager: the application's global that code blocks highlight through: the syntax theme,
// the code colours and font, and per language a highlight configuration and a grammar.
//
// [Configurations] A configuration holds one query (highlight patterns and injection patterns
//   together), the index of its "injection.content" capture, its own language, the language its
//   grammar is stored under (Erb shares the Ejs grammar), and per injectable language the
//   highlight-only query for text injected in that language.
// [Cache] highlight() keeps its results per language and code text, so an unchanged code block is
//   highlighted once, not every frame: a bounded least-recently-used cache shared by copies of
//   the manager. Results hold styles: a cache that finds the theme changed since it styled them
//   starts empty.
// [Bundled] bundled() knows every grammar at once but compiles a language's queries on first use
//   (some take a few hundred milliseconds); compile_configurations() compiles the rest, on any
//   thread, so start-up can do it in the background.
// [Empty] A default manager has no configurations: every code block is drawn plain.
//
// Main thread only (the cache is not locked), except compile_configurations and configuration,
// which may run on any thread.

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "davi/color.h"
#include "syntax/query.h"
#include "syntax/syntax_language.h"
#include "syntax/syntax_theme.h"
#include "xstd/shared_string.h"

struct TSLanguage;

namespace syntax::highlighter {
struct HighlightedText;
}

namespace syntax::syntax_manager {

using davi::color::Hsla;
using syntax_language::kSyntaxLanguageCount;

struct HighlightConfiguration {
  std::shared_ptr<const Query> query;  // none: the language is shown plain
  std::optional<std::uint32_t> injection_content_capture_index;
  SyntaxLanguage language = SyntaxLanguage::Plain;
  SyntaxLanguage grammar_language = SyntaxLanguage::Plain;
  std::map<SyntaxLanguage, std::shared_ptr<const Query>> injection_configurations;
};

class HighlightCache;
class BundledConfigurations;

class SyntaxManager {
 public:
  SyntaxTheme syntax_theme;
  std::optional<Hsla> color;       // unhighlighted code text
  std::optional<Hsla> background;  // the code body
  xstd::SharedString font_family = xstd::SharedString::from_static("Lilex");

  SyntaxManager();

  // Every bundled grammar with its queries (bundled.cpp). A query that fails to compile is
  // logged and leaves its language plain.
  static SyntaxManager bundled();
  // Compiles every bundled configuration not compiled yet; nothing for other managers.
  void compile_configurations() const;

  const HighlightConfiguration* configuration(SyntaxLanguage language) const;
  const TSLanguage* grammar(SyntaxLanguage language) const;
  // Replaces the language's configuration (a bundled one included); none leaves it plain.
  void set_configuration(SyntaxLanguage language, std::shared_ptr<const HighlightConfiguration> configuration);
  void set_grammar(SyntaxLanguage language, const TSLanguage* grammar);
  // Languages with a configuration that holds a query, in byte order.
  std::vector<SyntaxLanguage> highlighted_languages() const;

  // The highlight of `text` as `language` with the current theme, from the cache when this text
  // was highlighted before; none when the language has no configuration with a query.
  std::shared_ptr<const highlighter::HighlightedText> highlight(SyntaxLanguage language,
                                                                const xstd::SharedString& text) const;
  // How many highlights were computed rather than found in the cache.
  std::size_t highlights_computed() const;

 private:
  std::array<std::optional<std::shared_ptr<const HighlightConfiguration>>, kSyntaxLanguageCount> configurations_{};
  std::shared_ptr<BundledConfigurations> bundled_;
  std::array<const TSLanguage*, kSyntaxLanguageCount> grammars_{};
  std::shared_ptr<HighlightCache> cache_;
};

}  // namespace syntax::syntax_manager

namespace syntax {
using syntax_manager::HighlightConfiguration;
using syntax_manager::SyntaxManager;
}  // namespace syntax

// The bundled grammars: which languages get a configuration, from which grammar and queries.
// Languages without a grammar package (Cmake, Diff, Graphql, Proto) and Plain have none and are
// drawn plain.
#include <tree_sitter/api.h>

#include <array>
#include <mutex>
#include <optional>

#include "bundled_configurations.h"
#include "bundled_queries.h"
#include "syntax/syntax_manager.h"
#include "xlog/log.h"

extern "C" {
// Builds a SyntaxManager from compiled-in grammars and turns their query texts into highlight
// configurations on demand. SyntaxManager::bundled() stores the grammars first and then hands the
// manager to BundledConfigurations, which copies the grammar pointers out, so that order matters.
// A request for a language goes through configuration() to make_configuration(), which finds the
// query texts by variant name, compiles them and attaches the queries of the languages it can
// inject. Results stay in slots behind once flags, so concurrent callers share one result.
const TSLanguage* tree_sitter_json(void);
const TSLanguage* tree_sitter_bash(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_css(void);
const TSLanguage* tree_sitter_embedded_template(void);
const TSLanguage* tree_sitter_elixir(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_html(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_jsdoc(void);
const TSLanguage* tree_sitter_make(void);
const TSLanguage* tree_sitter_markdown(void);
const TSLanguage* tree_sitter_markdown_inline(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_scala(void);
const TSLanguage* tree_sitter_sql(void);
const TSLanguage* tree_sitter_swift(void);
const TSLanguage* tree_sitter_toml(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_yaml(void);
const TSLanguage* tree_sitter_zig(void);
}

namespace syntax::syntax_manager {

namespace {

constexpr xlog::Target kBundledLog{"syntax::bundled"};

using L = SyntaxLanguage;

// Separates the language a caller asks for from the language whose grammar parses it. Erb looks up
// queries under its own name but parses with the grammar stored for Ejs.
struct Bundled {
  SyntaxLanguage language;
  SyntaxLanguage grammar_language;
  const TSLanguage* (*grammar)(void);  // null: the grammar is stored under grammar_language
};

constexpr Bundled kBundled[] = {
    {L::Json, L::Json, tree_sitter_json},
    {L::Bash, L::Bash, tree_sitter_bash},
    {L::C, L::C, tree_sitter_c},
    {L::CSharp, L::CSharp, tree_sitter_c_sharp},
    {L::Cpp, L::Cpp, tree_sitter_cpp},
    {L::Css, L::Css, tree_sitter_css},
    {L::Ejs, L::Ejs, tree_sitter_embedded_template},
    {L::Elixir, L::Elixir, tree_sitter_elixir},
    {L::Erb, L::Ejs, nullptr},
    {L::Go, L::Go, tree_sitter_go},
    {L::Html, L::Html, tree_sitter_html},
    {L::Java, L::Java, tree_sitter_java},
    {L::Javascript, L::Javascript, tree_sitter_javascript},
    {L::Jsdoc, L::Jsdoc, tree_sitter_jsdoc},
    {L::Make, L::Make, tree_sitter_make},
    {L::Markdown, L::Markdown, tree_sitter_markdown},
    {L::MarkdownInline, L::MarkdownInline, tree_sitter_markdown_inline},
    {L::Python, L::Python, tree_sitter_python},
    {L::Ruby, L::Ruby, tree_sitter_ruby},
    {L::Rust, L::Rust, tree_sitter_rust},
    {L::Scala, L::Scala, tree_sitter_scala},
    {L::Sql, L::Sql, tree_sitter_sql},
    {L::Swift, L::Swift, tree_sitter_swift},
    {L::Toml, L::Toml, tree_sitter_toml},
    {L::Tsx, L::Tsx, tree_sitter_tsx},
    {L::Typescript, L::Typescript, tree_sitter_typescript},
    {L::Yaml, L::Yaml, tree_sitter_yaml},
    {L::Zig, L::Zig, tree_sitter_zig},
};

// Absence is nullopt, distinct from a text that is present but empty. The first entry with the
// name wins.
std::optional<std::string_view> query_text(std::string_view name) {
  for (const auto& q : bundled_queries::query_texts())
    if (q.name == name) return q.text;
  return std::nullopt;
}

// The debug form of the variant is the key into the query texts, so its spelling must match the
// names given there.
std::string variant_name(SyntaxLanguage language) {
  std::string out;
  syntax_language::debug_fmt(out, language);
  return out;
}

// A query that fails to compile is logged and becomes null instead of stopping the program;
// callers have to test the result.
std::shared_ptr<const Query> compile(const TSLanguage* grammar, SyntaxLanguage language, std::string_view source) {
  auto query = Query::create(grammar, source);
  if (!query) {
    kBundledLog.error("syntax query of {} does not compile: {}", variant_name(language), query.error().to_string());
    return nullptr;
  }
  return std::move(query).value();
}

}  // namespace

// One slot per language for its configuration and one for its highlight-only query (what text
// injected in it is highlighted with), each filled once under its own flag.
class BundledConfigurations {
 public:
  // Copies what it needs and keeps no reference to the manager. The manager must already hold its
  // grammars: for Erb the pointer is read from the Ejs entry.
  explicit BundledConfigurations(const SyntaxManager& grammars) {
    for (const Bundled& b : kBundled) {
      grammar_language_[syntax_language::index_of(b.language)] = b.grammar_language;
      grammar_[syntax_language::index_of(b.language)] = grammars.grammar(b.grammar_language);
    }
  }

  // The returned pointer is owned by the slot and stays valid as long as this object. It is null
  // for a language without a grammar, and that null is remembered too.
  const HighlightConfiguration* configuration(SyntaxLanguage language) {
    Slot<HighlightConfiguration>& slot = configurations_[syntax_language::index_of(language)];
    // The first caller builds the value while others asking for the same language wait, then all
    // read the finished slot.
    std::call_once(slot.once, [&] { slot.value = make_configuration(language); });
    return slot.value.get();
  }

 private:
  template <typename T>
  struct Slot {
    // A once_flag can be neither copied nor moved, which makes the enclosing class immovable as
    // well; the manager therefore holds it through a shared_ptr.
    std::once_flag once;
    std::shared_ptr<const T> value;
  };

  std::shared_ptr<const Query> highlights_only(SyntaxLanguage language) {
    const std::size_t i = syntax_language::index_of(language);
    Slot<Query>& slot = highlights_only_[i];
    // This runs inside the call_once of a configuration. It uses a separate flag and waits on no
    // other slot, so a language that injects itself, or two that inject each other, cannot
    // deadlock.
    std::call_once(slot.once, [&] {
      const auto text = query_text(variant_name(language));
      if (grammar_[i] != nullptr && text) slot.value = compile(grammar_[i], language, *text);
    });
    return slot.value;
  }

  // Returns null without a grammar, but a configuration with a null query when the grammar exists
  // and no query could be obtained.
  std::shared_ptr<const HighlightConfiguration> make_configuration(SyntaxLanguage language) {
    const std::size_t i = syntax_language::index_of(language);
    if (!grammar_language_[i] || grammar_[i] == nullptr) return nullptr;
    auto config = std::make_shared<HighlightConfiguration>();
    config->language = language;
    config->grammar_language = *grammar_language_[i];
    const std::string name = variant_name(language);
    const auto highlights = query_text(name);
    const auto injections = query_text(name + ".injections");
    if (highlights && injections) {
      // One query is compiled from both texts, so a single cursor pass finds highlights and
      // injections. Highlight patterns get the lower pattern indices, and an error in either text
      // loses both.
      config->query = compile(grammar_[i], language, std::string(*highlights) + std::string(*injections));
    } else if (highlights) {
      // Without injections the full query equals the highlight-only one, so the compiled object is
      // shared.
      config->query = highlights_only(language);
    }
    if (!config->query) return config;
    const Query& query = *config->query;
    config->injection_content_capture_index = query.capture_index("injection.content");
    const std::uint32_t patterns = ts_query_pattern_count(query.raw());
    for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
      for (const auto& setting : query.property_settings(pattern)) {
        // Collects the languages the patterns can inject. Two patterns that set the same
        // injection.language lead to one entry, because the second is skipped by the contains
        // test.
        std::optional<SyntaxLanguage> injected;
        if (setting.key == "injection.language" && setting.value) injected = parse_syntax_language(*setting.value);
        if (setting.key == "injection.self") injected = language;
        if (!injected || config->injection_configurations.contains(*injected)) continue;
        // The target is the highlight-only query, so injected text does not trigger further
        // injections. A null target is not stored, and the lookup during highlighting then finds
        // nothing.
        if (auto target = highlights_only(*injected)) config->injection_configurations.emplace(*injected, target);
      }
    }
    return config;
  }

  // All four arrays are indexed by index_of(language); languages missing from kBundled keep an
  // empty optional and a null grammar.
  std::array<std::optional<SyntaxLanguage>, kSyntaxLanguageCount> grammar_language_{};
  std::array<const TSLanguage*, kSyntaxLanguageCount> grammar_{};
  std::array<Slot<HighlightConfiguration>, kSyntaxLanguageCount> configurations_;
  std::array<Slot<Query>, kSyntaxLanguageCount> highlights_only_;
};

// Gives access to the class through a reference alone, as its definition is confined to this
// source.
const HighlightConfiguration* bundled_configuration(BundledConfigurations& bundled, SyntaxLanguage language) {
  return bundled.configuration(language);
}

SyntaxManager SyntaxManager::bundled() {
  SyntaxManager manager;
  // Erb is skipped here because its row has no grammar function; the Ejs row supplies the grammar.
  for (const Bundled& b : kBundled)
    if (b.grammar != nullptr) manager.set_grammar(b.grammar_language, b.grammar());
  manager.bundled_ = std::make_shared<BundledConfigurations>(manager);
  return manager;
}

// Pays the compile cost up front, including the highlight-only queries of injected languages. It
// does nothing for a manager without bundled configurations, and repeated calls find the slots
// filled.
void SyntaxManager::compile_configurations() const {
  if (!bundled_) return;
  for (const Bundled& b : kBundled) (void)bundled_->configuration(b.language);
}

}  // namespace syntax::syntax_manager

// The manager's tables and its highlight cache.
#include "syntax/syntax_manager.h"

#include <list>
#include <unordered_map>

#include "bundled_configurations.h"
#include "syntax/highlighter.h"
#include "xlog/log.h"

namespace syntax::syntax_manager {

namespace {
// Keeps a configuration and a grammar per language and turns text into highlighted runs through a
// bounded cache. A highlight call resolves the configuration, asks the cache, and on a miss
// computes records, then runs, and stores both as one shared result. The cache holds results of
// one theme at a time: find notes the theme and drops entries styled with another, so it has to be
// called before insert, which takes no theme.
constexpr xlog::Target kManagerLog{"syntax::syntax_manager"};
}  // namespace

// Least recently used first out. Bounded in entries and in code bytes: a long conversation's
// code blocks stay cached, a stream of growing texts (a block being typed out) does not pile up.
class HighlightCache {
 public:
  static constexpr std::size_t kMaxEntries = 512;
  // 8 << 20 is 8,388,608 bytes. Only the keys' texts are counted, not the records and runs.
  static constexpr std::size_t kMaxTextBytes = 8u << 20;

  std::shared_ptr<const highlighter::HighlightedText> find(SyntaxLanguage language, const xstd::SharedString& text,
                                                           const SyntaxTheme& theme) {
    // The first call lands here too, as no theme is noted yet. After the clear nothing can match,
    // so the miss is returned at once.
    if (!styled_with_ || *styled_with_ != theme) {
      clear();
      styled_with_ = theme;
      return nullptr;
    }
    const auto it = index_.find(Key{language, text});
    if (it == index_.end()) return nullptr;
    // Moves the hit to the front by relinking its node; iterators stay valid, so index_ needs no
    // update.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->value;
  }

  // Expects a key that find has just missed: an equal key already present would be listed and
  // counted twice.
  void insert(SyntaxLanguage language, const xstd::SharedString& text,
              std::shared_ptr<const highlighter::HighlightedText> value) {
    ++computed_;
    entries_.push_front(Entry{Key{language, text}, std::move(value)});
    index_[entries_.front().key] = entries_.begin();
    bytes_ += text.size();
    // The newest entry stays even when it alone is over the byte limit: a 9 MiB text pushes out
    // all others and goes itself at the next insert.
    while (entries_.size() > 1 && (entries_.size() > kMaxEntries || bytes_ > kMaxTextBytes)) {
      bytes_ -= entries_.back().key.text.size();
      // The key is read from the list node, so the node is popped last.
      index_.erase(entries_.back().key);
      entries_.pop_back();
    }
  }

  // Counts inserts over the cache's whole life; clear does not reset it.
  std::size_t computed() const { return computed_; }

 private:
  struct Key {
    SyntaxLanguage language;
    xstd::SharedString text;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      // Mixes in the language so that one text under two languages gets different hashes.
      return std::hash<std::string_view>{}(key.text.view()) * 31 + static_cast<std::size_t>(key.language);
    }
  };
  struct Entry {
    Key key;
    std::shared_ptr<const highlighter::HighlightedText> value;
  };

  void clear() {
    index_.clear();
    entries_.clear();
    bytes_ = 0;
  }

  std::list<Entry> entries_;
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
  std::size_t bytes_ = 0;
  std::size_t computed_ = 0;
  std::optional<SyntaxTheme> styled_with_;
};

SyntaxManager::SyntaxManager() : cache_(std::make_shared<HighlightCache>()) {}

// A configuration set on this manager wins over the bundled one.
const HighlightConfiguration* SyntaxManager::configuration(SyntaxLanguage language) const {
  const auto& set = configurations_[syntax_language::index_of(language)];
  if (set) return set->get();
  return bundled_ ? bundled_configuration(*bundled_, language) : nullptr;
}

const TSLanguage* SyntaxManager::grammar(SyntaxLanguage language) const {
  return grammars_[syntax_language::index_of(language)];
}

void SyntaxManager::set_configuration(SyntaxLanguage language,
                                      std::shared_ptr<const HighlightConfiguration> configuration) {
  configurations_[syntax_language::index_of(language)] = std::move(configuration);
}

void SyntaxManager::set_grammar(SyntaxLanguage language, const TSLanguage* grammar) {
  grammars_[syntax_language::index_of(language)] = grammar;
}

// Uses the same test as highlight and keeps the table's order.
std::vector<SyntaxLanguage> SyntaxManager::highlighted_languages() const {
  std::vector<SyntaxLanguage> out;
  for (SyntaxLanguage language : syntax_language::all_syntax_languages())
    if (const auto* c = configuration(language); c && c->query) out.push_back(language);
  return out;
}

std::shared_ptr<const highlighter::HighlightedText> SyntaxManager::highlight(SyntaxLanguage language,
                                                                             const xstd::SharedString& text) const {
  const HighlightConfiguration* config = configuration(language);
  // Null tells the caller there is no highlighting; such calls neither touch the cache nor count
  // as computed.
  if (config == nullptr || !config->query) return nullptr;
  if (auto cached = cache_->find(language, text, syntax_theme)) return cached;
  auto result = std::make_shared<highlighter::HighlightedText>();
  result->records = highlighter::highlight_records(*this, *config, text.view());
  result->runs = highlighter::highlight_runs(result->records, syntax_theme, text.size());
  kManagerLog.debug("highlighted language={} bytes={} records={} runs={}", syntax_language::display_name(language),
             text.size(), result->records.size(), result->runs.size());
  cache_->insert(language, text, result);
  return result;
}

std::size_t SyntaxManager::highlights_computed() const { return cache_->computed(); }

}  // namespace syntax::syntax_manager

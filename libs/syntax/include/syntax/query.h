#pragma once
// Query: a compiled tree-sitter query with what the C library leaves to its callers: the text
// predicates of each pattern (evaluated here against node text) and the property settings
// (`#set!`). Other predicates (`#is?`, `#offset!`, …) are kept by no one and always hold.
//
// [Text predicates] eq? not-eq? any-eq? any-not-eq? (a capture against a string or another
//   capture), match? not-match? any-match? any-not-match? (a regular expression, searched
//   anywhere in the text), any-of? not-any-of? (membership in a list of strings). The plain forms
//   need every node of the capture to agree, the any- forms one; a capture with no node passes
//   the plain forms and fails the any- forms.
//
// Immutable once made; shared between configurations (an injected language reuses its query).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/text_provider.h"
#include "xstd/result.h"

struct TSLanguage;
struct TSQuery;
struct TSQueryMatch;

namespace syntax::query {

class Regex;

struct TextPredicate {
  enum class Kind : std::uint8_t { EqString, EqCapture, Match, AnyOf };
  Kind kind = Kind::EqString;
  std::uint32_t capture = 0;
  std::uint32_t other_capture = 0;  // EqCapture
  std::string text;                 // EqString
  std::shared_ptr<const Regex> regex;  // Match
  std::vector<std::string> values;  // AnyOf
  bool positive = true;
  bool match_all_nodes = true;
};

// `#set! [@capture] key [value]`.
struct PropertySetting {
  std::string key;
  std::optional<std::string> value;
  std::optional<std::uint32_t> capture;
};

class Query {
 public:
  // Compiles `source` for `grammar`; errors name the offset and the kind of fault.
  static xstd::Result<std::shared_ptr<const Query>> create(const TSLanguage* grammar, std::string_view source);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  TSQuery* raw() const { return query_; }
  const TSLanguage* grammar() const { return grammar_; }
  // Capture names in capture-index order.
  const std::vector<std::string>& capture_names() const { return capture_names_; }
  std::optional<std::uint32_t> capture_index(std::string_view name) const;
  std::span<const PropertySetting> property_settings(std::uint32_t pattern) const;
  std::span<const TextPredicate> text_predicates(std::uint32_t pattern) const;

  // Whether the match's pattern's text predicates hold on its nodes' text.
  bool satisfies_text_predicates(const TSQueryMatch& match, const text_provider::TextProvider& text) const;

 private:
  Query(TSQuery* query, const TSLanguage* grammar) : query_(query), grammar_(grammar) {}

  TSQuery* query_;
  const TSLanguage* grammar_;
  std::vector<std::string> capture_names_;
  std::vector<std::vector<TextPredicate>> text_predicates_;
  std::vector<std::vector<PropertySetting>> property_settings_;
};

}  // namespace syntax::query

namespace syntax {
using query::Query;
}  // namespace syntax

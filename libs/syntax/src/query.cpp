// Query compilation and predicate parsing, after the rules of tree-sitter's own bindings: the
// argument checks and the semantics of each text predicate follow them, so queries written for
// other tree-sitter hosts behave the same here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "syntax/query.h"

#include <pcre2.h>
#include <tree_sitter/api.h>

#include <algorithm>

#include <fmt/format.h>

namespace syntax::query {

// Compiles tree-sitter query sources and evaluates the predicates that tree-sitter parses but
// leaves to its host. Query::create() builds the TSQuery, then translates each pattern's predicate
// steps into TextPredicate and PropertySetting lists indexed by pattern; regular expressions are
// compiled there too, so bad ones fail at creation. During matching, satisfies_text_predicates()
// takes a match's pattern index, fetches its list and tests the captured nodes' text. The finished
// Query is handed out as const and shared.
class Regex {
 public:
  static xstd::Result<std::shared_ptr<const Regex>> create(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Source text may hold malformed UTF-8, and PCRE2_MATCH_INVALID_UTF lets matching work around
    // such bytes instead of failing. PCRE2_UCP makes classes such as \w and \d follow Unicode
    // properties.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (code == nullptr) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(error, message, sizeof message);
      return xstd::make_error(fmt::format("syntax query: invalid regular expression {:?} at {}: {}", pattern,
                                          offset, reinterpret_cast<const char*>(message)));
    }
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // the interpreter serves when JIT is unavailable
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<const Regex>(new Regex(code));
  }
  ~Regex() { pcre2_code_free(code_); }
  // A copy would free the same compiled code twice.
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Searches anywhere in the text unless the pattern anchors itself: "b" matches "abc", "^b" does
  // not. The match data is created per call because matching writes to it, while the compiled code
  // is shared. A negative result covers no match as well as matching errors, and both count as
  // false.
  bool is_match(std::string_view text) const {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, nullptr);
    pcre2_match_data_free(data);
    return rc >= 0;
  }

 private:
  explicit Regex(pcre2_code* code) : code_(code) {}
  pcre2_code* code_;
};

namespace {

std::string_view error_kind(TSQueryError error) {
  switch (error) {
    case TSQueryErrorSyntax: return "syntax error";
    case TSQueryErrorNodeType: return "unknown node type";
    case TSQueryErrorField: return "unknown field";
    case TSQueryErrorCapture: return "unknown capture";
    case TSQueryErrorStructure: return "impossible pattern";
    case TSQueryErrorLanguage: return "incompatible language";
    default: return "error";
  }
}

// One predicate: its operator and arguments.
struct Step {
  bool is_capture = false;
  std::uint32_t capture = 0;
  // Points into strings owned by the TSQuery, so values kept in predicates are copied into
  // std::string.
  std::string_view text;
};

// The pattern number is the zero-based index of the pattern in the source.
xstd::Error predicate_error(std::uint32_t pattern, std::string_view message) {
  return xstd::make_error(fmt::format("syntax query: pattern {}: {}", pattern, message));
}

}  // namespace

Query::~Query() { ts_query_delete(query_); }

// Returns an error for a source tree-sitter rejects, for a malformed known predicate or for an
// invalid regular expression; no partly built Query gets out.
xstd::Result<std::shared_ptr<const Query>> Query::create(const TSLanguage* grammar, std::string_view source) {
  std::uint32_t error_offset = 0;
  TSQueryError error = TSQueryErrorNone;
  TSQuery* raw = ts_query_new(grammar, source.data(), static_cast<std::uint32_t>(source.size()), &error_offset, &error);
  if (raw == nullptr) {
    // The offset is clamped since substr throws past the end. The excerpt is at most 40 bytes and
    // stops at the first line break, to keep the message on one line.
    const std::string_view near = source.substr(std::min<std::size_t>(error_offset, source.size()), 40);
    return xstd::make_error(fmt::format("syntax query: {} at offset {} near {:?}", error_kind(error), error_offset,
                                        near.substr(0, near.find('\n'))));
  }
  // From here the Query owns raw, so the error returns below free it through the destructor.
  std::shared_ptr<Query> query(new Query(raw, grammar));

  const std::uint32_t capture_count = ts_query_capture_count(raw);
  for (std::uint32_t i = 0; i < capture_count; ++i) {
    std::uint32_t len = 0;
    const char* name = ts_query_capture_name_for_id(raw, i, &len);
    // Names are added in id order, so a capture id from a match is directly an index into this
    // list.
    query->capture_names_.emplace_back(name, len);
  }

  const std::uint32_t pattern_count = ts_query_pattern_count(raw);
  // Every pattern gets a list, empty if it has no predicates, so pattern indices need no mapping.
  query->text_predicates_.resize(pattern_count);
  query->property_settings_.resize(pattern_count);
  for (std::uint32_t pattern = 0; pattern < pattern_count; ++pattern) {
    std::uint32_t step_count = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(raw, pattern, &step_count);
    std::vector<Step> predicate;
    // The steps of all predicates of a pattern come as one flat list, each predicate closed by a
    // Done step. (#eq? @a "x") arrives as the string eq?, the capture a, the string x and Done;
    // the first three gather in predicate, and Done triggers the translation below.
    for (std::uint32_t s = 0; s < step_count; ++s) {
      const TSQueryPredicateStep& step = steps[s];
      if (step.type != TSQueryPredicateStepTypeDone) {
        Step one;
        if (step.type == TSQueryPredicateStepTypeCapture) {
          one.is_capture = true;
          one.capture = step.value_id;
        } else {
          std::uint32_t len = 0;
          const char* text = ts_query_string_value_for_id(raw, step.value_id, &len);
          one.text = std::string_view(text, len);
        }
        predicate.push_back(one);
        continue;
      }
      if (predicate.empty()) continue;
      if (predicate[0].is_capture) return predicate_error(pattern, "a predicate must begin with its operator");
      const std::string_view op = predicate[0].text;
      // Views predicate's storage without the operator, so it is valid only until the clear() at
      // the end of this pass.
      const std::span<const Step> args(predicate.data() + 1, predicate.size() - 1);

      if (op == "eq?" || op == "not-eq?" || op == "any-eq?" || op == "any-not-eq?") {
        if (args.size() != 2) return predicate_error(pattern, fmt::format("#{} takes two arguments", op));
        if (!args[0].is_capture) return predicate_error(pattern, fmt::format("#{} begins with a capture", op));
        TextPredicate p;
        // The operator name splits into two flags. For any-not-eq? positive is false and
        // match_all_nodes is false: one captured node with a different text is enough. For eq?
        // both are true: every node must be equal.
        p.positive = op == "eq?" || op == "any-eq?";
        p.match_all_nodes = !op.starts_with("any-");
        p.capture = args[0].capture;
        // The second argument decides the kind: a capture compares two nodes' texts, a string
        // compares against a constant.
        if (args[1].is_capture) {
          p.kind = TextPredicate::Kind::EqCapture;
          p.other_capture = args[1].capture;
        } else {
          p.kind = TextPredicate::Kind::EqString;
          p.text = std::string(args[1].text);
        }
        query->text_predicates_[pattern].push_back(std::move(p));
      } else if (op == "match?" || op == "not-match?" || op == "any-match?" || op == "any-not-match?") {
        if (args.size() != 2) return predicate_error(pattern, fmt::format("#{} takes two arguments", op));
        if (!args[0].is_capture || args[1].is_capture)
          return predicate_error(pattern, fmt::format("#{} takes a capture and a string", op));
        // Compiled once here and shared by pointer, since the predicate is tested on many matches.
        auto regex = Regex::create(args[1].text);
        if (!regex) return std::move(regex).error();
        TextPredicate p;
        p.kind = TextPredicate::Kind::Match;
        p.positive = op == "match?" || op == "any-match?";
        p.match_all_nodes = !op.starts_with("any-");
        p.capture = args[0].capture;
        p.regex = std::move(regex).value();
        query->text_predicates_[pattern].push_back(std::move(p));
      } else if (op == "any-of?" || op == "not-any-of?") {
        // At least one string must follow the capture, hence the minimum of two arguments.
        if (args.size() < 2 || !args[0].is_capture)
          return predicate_error(pattern, fmt::format("#{} takes a capture and strings", op));
        TextPredicate p;
        p.kind = TextPredicate::Kind::AnyOf;
        p.positive = op == "any-of?";
        p.capture = args[0].capture;
        for (const Step& value : args.subspan(1)) {
          if (value.is_capture) return predicate_error(pattern, fmt::format("#{} takes strings after its capture", op));
          p.values.emplace_back(value.text);
        }
        query->text_predicates_[pattern].push_back(std::move(p));
      } else if (op == "set!") {
        PropertySetting setting;
        std::span<const Step> rest = args;
        // An optional leading capture limits the setting to that capture; what remains must be a
        // key with or without a value. (#set! injection.language "json") has no capture, the key
        // injection.language and the value json.
        if (!rest.empty() && rest[0].is_capture) {
          setting.capture = rest[0].capture;
          rest = rest.subspan(1);
        }
        if (rest.empty() || rest.size() > 2 || rest[0].is_capture || (rest.size() == 2 && rest[1].is_capture))
          return predicate_error(pattern, "#set! takes an optional capture, a key and an optional value");
        setting.key = std::string(rest[0].text);
        if (rest.size() == 2) setting.value = std::string(rest[1].text);
        query->property_settings_[pattern].push_back(std::move(setting));
      }
      // Also reached for operators no branch handles: they are dropped without an error, and the
      // pattern matches as if they were not written.
      predicate.clear();
    }
  }
  return std::shared_ptr<const Query>(std::move(query));
}

// Returns the id that captures in a match carry, or nullopt if the source never uses the name.
std::optional<std::uint32_t> Query::capture_index(std::string_view name) const {
  const auto it = std::find(capture_names_.begin(), capture_names_.end(), name);
  if (it == capture_names_.end()) return std::nullopt;
  return static_cast<std::uint32_t>(it - capture_names_.begin());
}

// An index past the last pattern gives an empty span, not an error. The span points into this
// Query and must not outlive it.
std::span<const PropertySetting> Query::property_settings(std::uint32_t pattern) const {
  if (pattern >= property_settings_.size()) return {};
  return property_settings_[pattern];
}

std::span<const TextPredicate> Query::text_predicates(std::uint32_t pattern) const {
  if (pattern >= text_predicates_.size()) return {};
  return text_predicates_[pattern];
}

namespace {

// The node's byte offsets must refer to this same text, so callers pass the provider of the text
// the tree was parsed from.
text_provider::NodeText node_text(const TSQueryCapture& capture, const text_provider::TextProvider& text) {
  return text.text(ts_node_start_byte(capture.node), ts_node_end_byte(capture.node));
}

}  // namespace

// The predicates of a pattern are joined by and: the first that fails rejects the match, and a
// pattern without any accepts it.
bool Query::satisfies_text_predicates(const TSQueryMatch& match, const text_provider::TextProvider& text) const {
  const std::span<const TSQueryCapture> captures(match.captures, match.capture_count);
  // A quantified capture can hold several nodes in one match, so a list is returned, in match
  // order. The pointers lead into the match's capture array and are used only within this call.
  auto nodes_of = [&](std::uint32_t index) {
    std::vector<const TSQueryCapture*> nodes;
    for (const TSQueryCapture& c : captures)
      if (c.index == index) nodes.push_back(&c);
    return nodes;
  };
  for (const TextPredicate& p : text_predicates(match.pattern_index)) {
    bool holds = true;
    switch (p.kind) {
      case TextPredicate::Kind::EqString:
      case TextPredicate::Kind::Match: {
        // Start value for the case that no node decides: a plain form holds unless a node
        // contradicts it, an any- form fails unless a node confirms it. With no captured node, eq?
        // therefore holds and any-eq? does not.
        holds = p.match_all_nodes;
        for (const TSQueryCapture* node : nodes_of(p.capture)) {
          const auto t = node_text(*node, text);
          const bool is_match = p.kind == TextPredicate::Kind::EqString ? t.view() == p.text : p.regex->is_match(t.view());
          // For eq? "x" on nodes x and y, the first passes and the second differs, so the result
          // is false. any-eq? on the same nodes stops with true at the first.
          if (is_match != p.positive && p.match_all_nodes) {
            holds = false;
            break;
          }
          if (is_match == p.positive && !p.match_all_nodes) {
            holds = true;
            break;
          }
        }
        break;
      }
      case TextPredicate::Kind::EqCapture: {
        const auto left = nodes_of(p.capture);
        const auto right = nodes_of(p.other_capture);
        // Pairs in order; the plain form holds only when both lists run out together.
        holds = left.size() == right.size();
        const std::size_t pairs = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < pairs; ++i) {
          // Both temporaries live until the end of the full expression, so their views are valid
          // for the comparison even when the text was joined.
          const bool is_match = node_text(*left[i], text).view() == node_text(*right[i], text).view();
          if (is_match != p.positive && p.match_all_nodes) {
            holds = false;
            break;
          }
          if (is_match == p.positive && !p.match_all_nodes) {
            holds = true;
            break;
          }
        }
        break;
      }
      case TextPredicate::Kind::AnyOf: {
        // Each node is tested on its own: any-of? needs all of them in the list, not-any-of? needs
        // none there. Without a captured node both hold.
        for (const TSQueryCapture* node : nodes_of(p.capture)) {
          const auto t = node_text(*node, text);
          const bool found = std::find(p.values.begin(), p.values.end(), t.view()) != p.values.end();
          if (found != p.positive) {
            holds = false;
            break;
          }
        }
        break;
      }
    }
    if (!holds) return false;
  }
  return true;
}

}  // namespace syntax::query

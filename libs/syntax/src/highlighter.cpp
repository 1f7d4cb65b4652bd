// Highlighting: parse, query, injections, records, runs.
#include "syntax/highlighter.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <memory>
#include <set>

#include "davi/text_form.h"
#include <fmt/format.h>
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace syntax::highlighter {

namespace {

// Turns source text into styled spans in three stages. highlight_records() parses the text, runs
// the configuration's query and collects named byte ranges; a match that decides an injected
// language hands its content to add_injection(), which parses that slice separately and shifts the
// results back. highlight_runs() resolves overlapping records against a theme into sorted,
// disjoint runs, later records refining earlier ones. span_style_runs() fills the gaps with the
// base style and relies on that order. Record and run offsets are bytes of the full text.
constexpr xlog::Target kHighlighterLog{"syntax::highlighter"};

// These deleters tie tree-sitter's C handles to unique_ptr, so the early returns below release
// whatever was created so far.
struct ParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct TreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};
struct CursorDeleter {
  void operator()(TSQueryCursor* c) const { ts_query_cursor_delete(c); }
};
using Parser = std::unique_ptr<TSParser, ParserDeleter>;
using Tree = std::unique_ptr<TSTree, TreeDeleter>;
using Cursor = std::unique_ptr<TSQueryCursor, CursorDeleter>;

// Both ends of the range are inclusive: a grammar generated for an ABI older or newer than the
// linked library handles is rejected.
bool abi_supported(const TSLanguage* grammar) {
  const std::uint32_t abi = ts_language_abi_version(grammar);
  return abi >= TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION && abi <= TREE_SITTER_LANGUAGE_VERSION;
}

// Read callback for tree-sitter. It may return less than the rest of the text, and the parser asks
// again from the next byte; at the end chunk_from gives an empty view, and the zero length tells
// the parser to stop.
const char* read_chunk(void* payload, std::uint32_t byte_index, TSPoint, std::uint32_t* bytes_read) {
  const auto* text = static_cast<const text_provider::TextProvider*>(payload);
  const std::string_view chunk = text->chunk_from(byte_index);
  *bytes_read = static_cast<std::uint32_t>(chunk.size());
  return chunk.data();
}

// Parses the text as an edit of the empty text, the way an editor's buffer is first parsed.
Tree parse_rope(TSParser* parser, const text_provider::TextProvider& text) {
  // A tree of the empty text is needed first, because an edit can only be applied to an existing
  // tree.
  Tree empty(ts_parser_parse_string(parser, nullptr, "", 0));
  if (!empty) return nullptr;
  TSInputEdit edit{};
  edit.start_byte = 0;
  edit.old_end_byte = 0;
  // The edit inserts everything at byte 0: for a text of 120 bytes the range 0..0 becomes 0..120.
  edit.new_end_byte = static_cast<std::uint32_t>(text.len());
  edit.start_point = {0, 0};
  edit.old_end_point = {0, 0};
  edit.new_end_point = {0, 0};
  ts_tree_edit(empty.get(), &edit);
  TSInput input{};
  // The payload type is a plain void pointer, hence the const_cast; read_chunk casts it back to
  // const and does not modify it.
  input.payload = const_cast<text_provider::TextProvider*>(&text);
  input.read = read_chunk;
  input.encoding = TSInputEncodingUTF8;
  return Tree(ts_parser_parse(parser, empty.get(), input));
}

// The injected language a pattern decides: the first "injection.language" naming a language of
// the table, or the first "injection.self", whichever comes first.
std::optional<SyntaxLanguage> injection_language(const Query& query, std::uint32_t pattern,
                                                 SyntaxLanguage own_language) {
  // A language name that does not parse is passed over and the search goes on, so a later
  // injection.self can still decide.
  for (const query::PropertySetting& setting : query.property_settings(pattern)) {
    if (setting.key == "injection.language" && setting.value) {
      if (auto language = parse_syntax_language(*setting.value)) return language;
    } else if (setting.key == "injection.self") {
      return own_language;
    }
  }
  return std::nullopt;
}

// Highlights one injected range and appends its records. It leaves the records untouched if the
// configuration has no query for the language, the manager has no grammar for it, or parsing
// yields no tree.
void add_injection(const SyntaxManager& manager, const HighlightConfiguration& configuration,
                   SyntaxLanguage language, TSNode content, const text_provider::TextProvider& text,
                   std::vector<HighlightRecord>& records) {
  const auto found = configuration.injection_configurations.find(language);
  if (found == configuration.injection_configurations.end() || !found->second) return;
  const Query& injected = *found->second;
  const TSLanguage* grammar = manager.grammar(language);
  if (grammar == nullptr) return;
  Parser parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), grammar)) return;

  const std::uint32_t content_start = ts_node_start_byte(content);
  const std::uint32_t content_end = ts_node_end_byte(content);
  // source may own the joined bytes when the range crosses chunks, and code and injected_text are
  // views into it, so it has to stay alive until the loop ends.
  const auto source = text.text(content_start, content_end);
  const std::string_view code = source.view();
  Tree tree(ts_parser_parse_string(parser.get(), nullptr, code.data(), static_cast<std::uint32_t>(code.size())));
  if (!tree) return;
  // Node offsets of the injected tree count from the start of the slice, so predicates must read
  // this provider and not the full text.
  const text_provider::TextProvider injected_text(code);
  Cursor cursor(ts_query_cursor_new());
  ts_query_cursor_set_byte_range(cursor.get(), 0, static_cast<std::uint32_t>(code.size()));
  ts_query_cursor_exec(cursor.get(), injected.raw(), ts_tree_root_node(tree.get()));
  // End of the last record added. Captures starting before it are dropped, which keeps the records
  // of one injection in order and free of overlap.
  std::uint64_t bound = content_start;
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor.get(), &match)) {
    if (!injected.satisfies_text_predicates(match, injected_text)) continue;
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
      const TSQueryCapture& capture = match.captures[i];
      // With content starting at byte 100, a capture at 4..7 becomes 104..107 and moves bound to
      // 107; a later capture at 5..6 becomes 105..106 and is skipped.
      const std::uint64_t start = std::uint64_t{ts_node_start_byte(capture.node)} + content_start;
      const std::uint64_t end = std::uint64_t{ts_node_end_byte(capture.node)} + content_start;
      if (start < bound) continue;
      // Leaves the captures of this match only; the next match is still examined.
      if (end > content_end) break;
      if (capture.index >= injected.capture_names().size()) continue;
      records.push_back({injected.capture_names()[capture.index], start, end});
      bound = end;
    }
  }
}

}  // namespace

void debug_fmt(std::string& out, const HighlightRecord& record) {
  fmt::format_to(std::back_inserter(out), "{} {}..{}", record.name, record.start, record.end);
}

// A missing grammar, query or usable ABI is fatal, and this is checked before the empty-text
// return, so a broken setup shows even for empty code.
std::vector<HighlightRecord> highlight_records(const SyntaxManager& manager,
                                               const HighlightConfiguration& configuration, std::string_view code) {
  std::vector<HighlightRecord> records;
  const TSLanguage* grammar = manager.grammar(configuration.grammar_language);
  if (grammar == nullptr || !configuration.query)
    xstd::fatal("syntax highlighting needs both the configuration and the grammar of " +
                davi::debug_string(configuration.grammar_language));
  Parser parser(ts_parser_new());
  if (!abi_supported(grammar) || !ts_parser_set_language(parser.get(), grammar)) xstd::fatal("Error loading language");
  if (code.empty()) return records;

  const text_provider::TextProvider text(code);
  Tree tree = parse_rope(parser.get(), text);
  if (!tree) {
    kHighlighterLog.debug("parse produced no tree");
    return records;
  }
  const Query& query = *configuration.query;
  Cursor cursor(ts_query_cursor_new());
  ts_query_cursor_set_byte_range(cursor.get(), 0, static_cast<std::uint32_t>(code.size()));
  ts_query_cursor_exec(cursor.get(), query.raw(), ts_tree_root_node(tree.get()));
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor.get(), &match)) {
    if (!query.satisfies_text_predicates(match, text)) continue;
    const auto language = injection_language(query, match.pattern_index, configuration.language);
    // If the content capture occurs more than once in a match, the last node is used.
    std::optional<TSNode> content;
    if (configuration.injection_content_capture_index)
      for (std::uint16_t i = 0; i < match.capture_count; ++i)
        if (match.captures[i].index == *configuration.injection_content_capture_index) content = match.captures[i].node;
    if (language && content) {
      add_injection(manager, configuration, *language, *content, text, records);
      // The injection replaces the match's own captures, even when add_injection added nothing.
      continue;
    }
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
      const TSQueryCapture& capture = match.captures[i];
      if (capture.index >= query.capture_names().size()) continue;
      const std::string& name = query.capture_names()[capture.index];
      const std::uint64_t start = ts_node_start_byte(capture.node);
      const std::uint64_t end = ts_node_end_byte(capture.node);
      // Each capture is compared with the record added just before it, which may come from an
      // earlier match or an injection.
      if (!records.empty()) {
        const HighlightRecord& last = records.back();
        // A repeat of the same name further on starts at the previous record's start: after
        // comment 0..5, a comment at 6..10 adds 0..10, and the bytes between are covered as well.
        // The earlier record stays in the list.
        if (start >= last.end && name == last.name) {
          records.push_back({name, last.start, end});
          continue;
        }
        // For an identical range the earlier name wins. After function 3..7, a variable at 3..7 is
        // stored as function 3..7; otherwise the later record would refine the earlier style away.
        if (start == last.start && end == last.end) {
          records.push_back({last.name, start, end});
          continue;
        }
      }
      records.push_back({name, start, end});
    }
  }
  return records;
}

// For len 10 with A at 0..8 and B at 2..4, the bounds are 0, 2, 4, 8, 10. The runs are 0..2 in A,
// 2..4 in A refined by B, and 4..8 in A; 8..10 has no record and gets no run.
std::vector<HighlightRun> highlight_runs(std::span<const HighlightRecord> records, const SyntaxTheme& theme,
                                         std::uint64_t len) {
  struct Styled {
    std::uint64_t start, end;
    HighlightStyle style;
  };
  std::vector<Styled> styled;
  styled.reserve(records.size());
  std::vector<std::uint64_t> bounds{0, len};
  std::vector<std::uint64_t> ends;
  for (const HighlightRecord& r : records) {
    // Clamps the end to the text without letting it fall below the start, so a record starting
    // past len becomes empty instead of inverted.
    const std::uint64_t end = std::max(r.start, std::min(r.end, len));
    const HighlightStyle* style = theme.style_for(r.name);
    // A record whose name has no style still takes part with an empty style, so its range produces
    // runs.
    styled.push_back({r.start, end, style ? *style : HighlightStyle{}});
    bounds.push_back(r.start);
    bounds.push_back(end);
    ends.push_back(end);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  std::sort(ends.begin(), ends.end());

  // Sweep the boundaries: a record covers [a, b) exactly when start <= a < end, so the covering
  // set changes only at record starts and ends. Kept in list order, the first covers first.
  std::vector<std::size_t> by_start(styled.size());
  for (std::size_t i = 0; i < by_start.size(); ++i) by_start[i] = i;
  std::stable_sort(by_start.begin(), by_start.end(),
                   [&](std::size_t x, std::size_t y) { return styled[x].start < styled[y].start; });
  // Holds indices into styled. The set's ascending order is the record order, so refining from
  // first to last lets later records win.
  std::set<std::size_t> covering;
  std::size_t next = 0;
  std::vector<HighlightRun> runs;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const std::uint64_t a = bounds[k], b = bounds[k + 1];
    if (a >= len) break;
    while (next < by_start.size() && styled[by_start[next]].start <= a) covering.insert(by_start[next++]);
    // Ends are exclusive, so a record ending at a no longer covers it. Empty records inserted just
    // above are removed here at once.
    std::erase_if(covering, [&](std::size_t i) { return styled[i].end <= a; });
    if (covering.empty()) continue;
    HighlightStyle style = styled[*covering.begin()].style;
    for (auto it = std::next(covering.begin()); it != covering.end(); ++it) style.refine(styled[*it].style);
    // Equal neighbours are joined unless a record ends at their border. Two records 0..5 and 5..10
    // of one style stay two runs, while a start inside a record with the same style does not split
    // it.
    const bool a_ends_a_record = std::binary_search(ends.begin(), ends.end(), a);
    if (!runs.empty() && runs.back().end == a && runs.back().style == style && !a_ends_a_record) {
      runs.back().end = b;
    } else {
      runs.push_back({a, b, std::move(style)});
    }
  }
  return runs;
}

// Expects sorted, disjoint runs. For len 10 and one run 2..5 the output lengths are 2 base, 3
// styled and 5 base.
std::vector<davi::text_system::SpanStyleRun> span_style_runs(std::span<const HighlightRun> runs,
                                                             const davi::text_system::SpanStyle& base,
                                                             std::uint64_t len) {
  std::vector<davi::text_system::SpanStyleRun> out;
  std::uint64_t p = 0;
  for (const HighlightRun& run : runs) {
    if (run.start > p) out.push_back({base, run.start - p});
    out.push_back({run.style.refined(base), run.end - run.start});
    p = run.end;
  }
  // The out.empty() case yields one zero-length base run for empty text, so the result is never
  // empty. The min keeps the subtraction from wrapping if the runs reach past len.
  if (p < len || out.empty()) out.push_back({base, len - std::min(p, len)});
  return out;
}

}  // namespace syntax::highlighter

// The block pass: CommonMark's line-by-line algorithm over a tree of open blocks. Each line
// first continues the open containers it matches, then may open new blocks, and its rest is
// added to the deepest block (or lazily to an open paragraph).

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"

namespace markdown::detail {
namespace {

constexpr int kTabStop = 4;
constexpr int kCodeIndent = 4;
// Byte advances longer than this look for tabs with memchr rather than byte by byte.
constexpr int kLongAdvance = 16;
// Empty cells added to short table rows, beyond one per byte of the text.
constexpr std::size_t kPaddedCellsFloor = 1 << 16;

class BlockParser {
 public:
  explicit BlockParser(Document& doc) : doc_(doc), s_(doc.src) {}

  void run() {
    has_cr_ = s_.find('\r') != std::string_view::npos;
    // Sized for lines of about twenty bytes: growing the tables by copying costs more than the
    // parse, and room reserved but not used is never touched.
    doc_.lines.reserve(s_.size() / 20 + 16);
    doc_.blocks.reserve(s_.size() / 40 + 16);
    doc_.blocks.push_back(Block{});
    doc_.blocks[0].end = s_.size();
    tip_ = 0;
    std::size_t i = 0;
    while (i < s_.size()) {
      std::size_t e = has_cr_ ? line_end_from(i) : line_feed_from(i);
      std::size_t eol = e;
      if (eol < s_.size()) eol += (s_[eol] == '\r' && eol + 1 < s_.size() && s_[eol + 1] == '\n') ? 2 : 1;
      skip_to_ = 0;
      process_line(i, e, eol);
      i = std::max(eol, skip_to_);
    }
    while (tip_ != no_block) tip_ = finalize(tip_);
  }

 private:
  Block& b(std::uint32_t i) { return doc_.blocks[i]; }

  // The first '\n' at or after `i` (the text's size when none), sixteen bytes at a time where
  // the target has SSE2: lines are short, so this beats a call to memchr.
  std::size_t line_feed_from(std::size_t i) const {
    const char* d = s_.data();
    const std::size_t n = s_.size();
#if VANTRY_MARKDOWN_SSE2
    const __m128i feed = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, feed)));
      if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    const void* nl = std::memchr(d + i, '\n', n - i);
    return nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - d) : n;
  }

  // The end of the line at `i` (before "\n", "\r\n" or a lone "\r") in a text with carriage returns.
  std::size_t line_end_from(std::size_t i) const {
    const char* p = s_.data() + i;
    std::size_t left = s_.size() - i;
    const void* nl = std::memchr(p, '\n', left);
    std::size_t e = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - s_.data()) : s_.size();
    const void* cr = std::memchr(p, '\r', e - i);
    return cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - s_.data()) : e;
  }

  bool has_cr_ = false;  // most texts have none: lines then end at '\n' only

  std::uint32_t line_count() const { return static_cast<std::uint32_t>(doc_.lines.size()); }
  // Written in place: a whole Line copied from one filled field by field stalls the stores.
  void push_line(std::size_t start, std::size_t end, std::size_t eol, std::uint8_t spaces) {
    std::vector<Line>& v = doc_.lines;
    if (v.size() == v.capacity()) v.reserve(v.capacity() * 2 + 16);
    Line& l = v.emplace_back();
    l.start = start;
    l.end = end;
    l.ending = static_cast<std::uint8_t>(eol - end);
    l.spaces = spaces;
  }

  // ---- the current line ----
  std::size_t line_start_ = 0, line_end_ = 0, eol_ = 0;
  std::size_t pos_ = 0;
  int column_ = 0;
  bool partial_tab_ = false;
  std::size_t first_nonspace_ = 0;
  int first_nonspace_column_ = 0;
  int indent_ = 0;
  bool blank_ = false;
  std::uint32_t line_number_ = 0;

  char peek(std::size_t i) const { return i < line_end_ ? s_[i] : '\n'; }

  // The end of the run of `c` from `i` on the current line, eight bytes at a time.
  std::size_t run_end(std::size_t i, char c) const {
    const char* s = s_.data();
    const std::uint64_t all = 0x0101010101010101ull * static_cast<unsigned char>(c);
    while (i + 8 <= line_end_) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (w != all) break;
      i += 8;
    }
    while (i < line_end_ && s[i] == c) ++i;
    return i;
  }

  // Where the first non-space of the line was last looked for from (the same place gives the
  // same answer).
  std::size_t nonspace_from_ = 0;
  int nonspace_from_column_ = -1;

  void find_first_nonspace() {
    if (pos_ == nonspace_from_ && column_ == nonspace_from_column_) return;
    nonspace_from_ = pos_;
    nonspace_from_column_ = column_;
    std::size_t i = pos_;
    int col = column_;
    while (i < line_end_) {
      if (s_[i] == ' ') {
        ++i;
        ++col;
      } else if (s_[i] == '\t') {
        col += kTabStop - col % kTabStop;
        ++i;
      } else {
        break;
      }
    }
    first_nonspace_ = i;
    first_nonspace_column_ = col;
    indent_ = col - column_;
    blank_ = i >= line_end_;
  }

  void advance(int count, bool columns) {
    // Locals, so that the loop does not store the members back on every byte.
    std::size_t pos = pos_;
    int column = column_;
    bool partial = partial_tab_;
    const char* s = s_.data();
    if (!columns && count > kLongAdvance && pos < line_end_) {
      // By bytes: whole tab-free stretches at once.
      partial = false;
      const std::size_t end = pos + std::min(static_cast<std::size_t>(count), line_end_ - pos);
      while (pos < end) {
        const void* tab = std::memchr(s + pos, '\t', end - pos);
        const std::size_t stop = tab != nullptr ? static_cast<std::size_t>(static_cast<const char*>(tab) - s) : end;
        column += static_cast<int>(stop - pos);
        pos = stop;
        if (pos < end) {
          column += kTabStop - column % kTabStop;
          ++pos;
        }
      }
      count = 0;
    }
    while (count > 0 && pos < line_end_) {
      if (s[pos] == '\t') {
        int to_tab = kTabStop - column % kTabStop;
        if (columns) {
          partial = to_tab > count;
          int step = std::min(count, to_tab);
          column += step;
          if (!partial) ++pos;
          count -= step;
        } else {
          partial = false;
          column += to_tab;
          ++pos;
          --count;
        }
      } else {
        partial = false;
        ++pos;
        ++column;
        --count;
      }
    }
    pos_ = pos;
    column_ = column;
    partial_tab_ = partial;
  }
  void advance_to(std::size_t i) { advance(static_cast<int>(i - pos_), false); }

  // ---- tree ----
  std::uint32_t tip_ = 0;
  std::uint32_t last_matched_ = 0;
  bool unmatched_closed_ = false;
  bool line_done_ = false;
  std::size_t skip_to_ = 0;  // a block took the lines up to here  // the line opened a block and has nothing left to add

  std::uint32_t add_child(std::uint32_t parent, BlockType type, std::size_t start) {
    close_unmatched();
    // A leaf can't hold children: close it (and its parents) until one can.
    while (!can_contain(b(parent).type, type)) {
      // Closed by a block that starts on its own line: it ends where that one starts.
      b(parent).end = std::min(b(parent).end, start);
      parent = finalize(parent);
    }
    auto id = static_cast<std::uint32_t>(doc_.blocks.size());
    const std::uint32_t depth = b(parent).depth + 1;
    Block& blk = doc_.blocks.emplace_back();
    blk.type = type;
    blk.parent = parent;
    blk.start = start;
    blk.end = eol_;
    blk.start_line_number = line_number_;
    blk.depth = depth;
    Block& p = b(parent);
    if (p.last_child == no_block) {
      p.first_child = id;
    } else {
      b(p.last_child).next = id;
      b(id).prev = p.last_child;
    }
    p.last_child = id;
    tip_ = id;
    return id;
  }

  static bool can_contain(BlockType parent, BlockType child) {
    switch (parent) {
      case BlockType::footnote_definition:
        if (child == BlockType::footnote_definition) return false;
        [[fallthrough]];
      case BlockType::document:
      case BlockType::block_quote:
      case BlockType::item:
      case BlockType::definition_list_definition:
        return child != BlockType::item && child != BlockType::definition_list_title &&
               child != BlockType::definition_list_definition;
      case BlockType::list: return child == BlockType::item;
      case BlockType::definition_list:
        return child == BlockType::definition_list_title ||
               child == BlockType::definition_list_definition;
      default: return false;
    }
  }

  static bool accepts_lines(BlockType t) {
    return t == BlockType::paragraph || t == BlockType::code_block || t == BlockType::html_block ||
           t == BlockType::table || t == BlockType::metadata_block;
  }

  void close_unmatched() {
    if (unmatched_closed_) return;
    while (tip_ != last_matched_) tip_ = finalize(tip_);
    unmatched_closed_ = true;
  }

  void add_line(std::uint32_t id, std::size_t start, std::uint8_t spaces = 0) {
    Block& blk = b(id);
    if (blk.line_count == 0) blk.first_line = line_count();
    push_line(start, line_end_, eol_, spaces);
    ++blk.line_count;
  }

  // Tab columns left over from a partly consumed tab become spaces of the content.
  void add_line_here(std::uint32_t id) {
    std::uint8_t spaces = 0;
    std::size_t start = pos_;
    if (partial_tab_) {
      spaces = static_cast<std::uint8_t>(kTabStop - column_ % kTabStop);
      ++start;
    }
    add_line(id, start, spaces);
  }

  void extend_ends(std::uint32_t id) {
    // The document's own range is the whole text.
    for (std::uint32_t i = id; i != 0 && i != no_block; i = b(i).parent) b(i).end = eol_;
  }

  // ---- finalizing ----
  std::uint32_t finalize(std::uint32_t id) {
    Block& blk = b(id);
    std::uint32_t parent = blk.parent;
    blk.open = false;
    switch (blk.type) {
      case BlockType::paragraph: finalize_paragraph(id); break;
      case BlockType::code_block:
        if (!blk.fenced) {
          // Trailing blank lines are not part of an indented code block.
          while (blk.line_count > 0) {
            const Line& l = doc_.lines[blk.first_line + blk.line_count - 1];
            bool blank = true;
            for (std::size_t k = l.start; k < l.end; ++k)
              if (!is_space_or_tab(s_[k])) blank = false;
            if (!blank) break;
            --blk.line_count;
          }
          if (blk.line_count > 0) blk.end = doc_.lines[blk.first_line + blk.line_count - 1].eol();
        }
        break;
      case BlockType::list:
      case BlockType::definition_list: finalize_list(id); break;
      case BlockType::block_quote:
        if (doc_.on(Options::gfm)) alert(id);
        break;
      default: break;
    }
    return parent;
  }

  // `> [!NOTE]` (or TIP, IMPORTANT, WARNING, CAUTION, any case) alone on a block quote's first
  // line makes it an alert; the marker line is not content.
  void alert(std::uint32_t id) {
    Block& q = b(id);
    std::uint32_t p = q.first_child;
    if (p == no_block || b(p).type != BlockType::paragraph ||
        b(p).start_line_number != q.start_line_number || b(p).line_count == 0)
      return;
    const Line& l = doc_.lines[b(p).first_line];
    std::string_view t = s_.substr(l.start, l.end - l.start);
    while (!t.empty() && is_space_or_tab(t.back())) t.remove_suffix(1);
    if (t.size() < 4 || t.substr(0, 2) != "[!" || t.back() != ']') return;
    std::string kind(t.substr(2, t.size() - 3));
    for (char& c : kind) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    static constexpr std::pair<std::string_view, BlockQuoteKind> kinds[] = {
        {"NOTE", BlockQuoteKind::note},
        {"TIP", BlockQuoteKind::tip},
        {"IMPORTANT", BlockQuoteKind::important},
        {"WARNING", BlockQuoteKind::warning},
        {"CAUTION", BlockQuoteKind::caution}};
    for (const auto& [name, k] : kinds) {
      if (kind != name) continue;
      q.alert = k;
      Block& para = b(p);
      ++para.first_line;
      --para.line_count;
      if (para.line_count == 0) para.type = BlockType::removed;
      else para.start = doc_.lines[para.first_line].start;
      return;
    }
  }

  std::string joined_lines(const Block& blk) {
    std::string text;
    for (std::uint32_t k = 0; k < blk.line_count; ++k) {
      const Line& l = doc_.lines[blk.first_line + k];
      if (k > 0) text.push_back('\n');
      text.append(s_.substr(l.start, l.end - l.start));
    }
    return text;
  }

  // Link reference definitions at the start of a paragraph leave it; a paragraph of nothing
  // else is removed.
  void extract_link_definitions(std::uint32_t id) {
    Block& blk = b(id);
    if (blk.line_count == 0) return;
    if (s_[doc_.lines[blk.first_line].start] != '[') return;
    std::string text = joined_lines(blk);
    std::size_t used = parse_link_definitions(doc_, text);
    if (used == 0) return;
    std::uint32_t n = static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(used), '\n'));
    if (used == text.size() && (text.empty() || text.back() != '\n')) ++n;
    n = std::min(n, blk.line_count);
    blk.first_line += n;
    blk.line_count -= n;
    if (blk.line_count == 0) {
      blk.type = BlockType::removed;
    } else {
      blk.start = doc_.lines[blk.first_line].start;
    }
  }

  void finalize_paragraph(std::uint32_t id) {
    extract_link_definitions(id);
    Block& blk = b(id);
    if (blk.type == BlockType::paragraph && blk.line_count > 0)
      blk.end = doc_.lines[blk.first_line + blk.line_count - 1].eol();
  }

  bool ends_with_blank_line(std::uint32_t id) {
    while (id != no_block) {
      if (b(id).last_line_blank) return true;
      BlockType t = b(id).type;
      if (t == BlockType::list || t == BlockType::item || t == BlockType::definition_list ||
          t == BlockType::definition_list_definition)
        id = b(id).last_child;
      else
        id = no_block;
    }
    return false;
  }

  void finalize_list(std::uint32_t id) {
    bool tight = true;
    bool definitions = b(id).type == BlockType::definition_list;
    for (std::uint32_t item = b(id).first_child; item != no_block && tight; item = b(item).next) {
      // A blank line between a definition and the next term does not loosen the list.
      bool next_is_item = b(item).next != no_block &&
                          (!definitions || b(b(item).next).type == BlockType::definition_list_definition);
      if (b(item).last_line_blank && next_is_item) {
        tight = false;
        break;
      }
      for (std::uint32_t sub = b(item).first_child; sub != no_block; sub = b(sub).next) {
        if (ends_with_blank_line(sub) && (next_is_item || b(sub).next != no_block)) {
          tight = false;
          break;
        }
      }
    }
    b(id).tight = tight;
    // The list ends with its last item.
    if (b(id).last_child != no_block) b(id).end = b(b(id).last_child).end;
  }

  // ---- line processing ----
  void process_line(std::size_t start, std::size_t end, std::size_t eol) {
    ++line_number_;
    line_start_ = start;
    line_end_ = end;
    eol_ = eol;
    pos_ = start;
    column_ = 0;
    partial_tab_ = false;
    nonspace_from_column_ = -1;
    unmatched_closed_ = false;
    line_done_ = false;

    if (code_line()) return;
    bool all_matched = true;
    std::uint32_t container = check_open_blocks(all_matched);
    if (container == no_block) return;  // a closing fence took the line
    last_matched_ = container;
    const BlockType ct = b(container).type;
    if (!accepts_lines(ct) || ct == BlockType::paragraph || ct == BlockType::table)
      open_new_blocks(container, all_matched);
    if (!line_done_) add_text(container);
  }

  // A line inside a fenced code block at the top level, the commonest kind of line in many
  // texts, taken without the general walk: what that walk would do for it, short of a closing
  // fence (left to the walk) or a fence indented by some columns.
  bool code_line() {
    if (tip_ == 0 || b(0).last_child != tip_) return false;
    Block& c = b(tip_);
    if (c.type != BlockType::code_block || !c.fenced || c.fence_offset != 0) return false;
    find_first_nonspace();
    if (indent_ < kCodeIndent && peek(first_nonspace_) == c.fence_char) return false;
    last_matched_ = tip_;
    c.last_line_blank = false;
    add_line(tip_, pos_);
    if (!blank_) c.end = eol_;
    return true;
  }

  std::uint32_t check_open_blocks(bool& all_matched) {
    std::uint32_t container = 0;
    while (b(container).last_child != no_block && b(b(container).last_child).open) {
      container = b(container).last_child;
      Block& c = b(container);
      find_first_nonspace();
      bool matched = false;
      switch (c.type) {
        case BlockType::block_quote:
          if (indent_ < kCodeIndent && peek(first_nonspace_) == '>') {
            advance_to(first_nonspace_ + 1);
            if (is_space_or_tab(peek(pos_))) advance(1, true);
            matched = true;
          }
          break;
        case BlockType::item:
        case BlockType::definition_list_definition:
          if (indent_ >= c.marker_offset + c.padding) {
            advance(c.marker_offset + c.padding, true);
            matched = true;
          } else if (blank_ && c.first_child != no_block) {
            advance_to(first_nonspace_);
            matched = true;
          }
          break;
        case BlockType::footnote_definition: matched = continues_indented(); break;
        case BlockType::code_block:
          if (c.fenced) {
            if (indent_ < kCodeIndent && peek(first_nonspace_) == c.fence_char) {
              std::size_t k = run_end(first_nonspace_, c.fence_char);
              std::size_t run = k - first_nonspace_;
              while (k < line_end_ && is_space_or_tab(s_[k])) ++k;
              if (static_cast<int>(run) >= c.fence_length && k >= line_end_) {
                extend_ends(container);
                finalize(container);
                tip_ = c.parent;
                return no_block;
              }
            }
            for (int k = c.fence_offset; k > 0 && is_space_or_tab(peek(pos_)); --k) advance(1, true);
            matched = true;
          } else {
            matched = continues_indented();
          }
          break;
        case BlockType::html_block:
          matched = !(blank_ && c.html_kind >= 6);
          break;
        case BlockType::paragraph:
          matched = !blank_;
          break;
        case BlockType::table:
          // A row of nothing but a pipe ends the table.
          matched = !blank_ && !(peek(first_nonspace_) == '|' &&
                                 trim_end_of_line(first_nonspace_ + 1) == first_nonspace_ + 1);
          // So does a definition marker, as in the definition lists of other parsers.
          if (doc_.on(Options::definition_list) && peek(first_nonspace_) == ':' &&
              is_space_or_tab(peek(first_nonspace_ + 1)))
            matched = false;
          if (matched) matched = row_padding_fits(c);
          break;
        case BlockType::list:
        case BlockType::definition_list:
        case BlockType::metadata_block:
          matched = true;
          break;
        default: break;
      }
      if (!matched) {
        container = c.parent;
        all_matched = false;
        break;
      }
    }
    return container;
  }

  // Short rows are filled with empty cells: a wide table over many short lines would make events
  // quadratic in the text. Past a budget linear in the text, a short row ends the table.
  std::size_t padded_cells_ = 0;
  bool row_padding_fits(const Block& table) {
    std::size_t cells = count_cells(s_.substr(first_nonspace_, line_end_ - first_nonspace_));
    if (cells >= table.align_count) return true;
    padded_cells_ += table.align_count - cells;
    return padded_cells_ <= kPaddedCellsFloor + s_.size();
  }

  std::size_t trim_end_of_line(std::size_t from) const {
    std::size_t e = line_end_;
    while (e > from && is_space_or_tab(s_[e - 1])) --e;
    return e;
  }

  // Indented code and footnote definitions go on with four columns of indentation or a blank.
  bool continues_indented() {
    if (indent_ >= kCodeIndent) {
      advance(kCodeIndent, true);
      return true;
    }
    if (blank_) {
      advance_to(first_nonspace_);
      return true;
    }
    return false;
  }

  bool thematic_break(std::size_t i) const {
    char c = peek(i);
    if (c != '*' && c != '-' && c != '_') return false;
    int count = 0;
    for (; i < line_end_; ++i) {
      if (s_[i] == c) {
        ++count;
      } else if (!is_space_or_tab(s_[i])) {
        return false;
      }
    }
    return count >= 3;
  }

  int setext_level(std::size_t i) const {
    char c = peek(i);
    if (c != '=' && c != '-') return 0;
    while (i < line_end_ && s_[i] == c) ++i;
    while (i < line_end_ && is_space_or_tab(s_[i])) ++i;
    if (i < line_end_) return 0;
    return c == '=' ? 1 : 2;
  }

  struct ListMarker {
    bool ordered = false;
    char marker = 0;
    std::uint64_t number = 0;
    std::size_t width = 0;
  };

  bool list_marker(std::size_t i, bool interrupts_paragraph, ListMarker& m) const {
    char c = peek(i);
    std::size_t j = i;
    if (c == '*' || c == '+' || c == '-') {
      j = i + 1;
      m.marker = c;
      m.ordered = false;
    } else if (is_digit(c)) {
      std::uint64_t n = 0;
      while (j < line_end_ && is_digit(s_[j]) && j - i < 9) n = n * 10 + static_cast<std::uint64_t>(s_[j++] - '0');
      char d = peek(j);
      if (d != '.' && d != ')') return false;
      if (interrupts_paragraph && n != 1) return false;
      m.marker = d;
      m.ordered = true;
      m.number = n;
      ++j;
    } else {
      return false;
    }
    char after = peek(j);
    if (!is_space_or_tab(after) && !is_line_end(after)) return false;
    if (interrupts_paragraph) {
      std::size_t k = j;
      while (k < line_end_ && is_space_or_tab(s_[k])) ++k;
      if (k >= line_end_) return false;
    }
    m.width = j - i;
    return true;
  }

  bool fence_start(std::size_t i, char& ch, int& len, std::size_t& info_start) const {
    char c = peek(i);
    if (c != '`' && c != '~') return false;
    std::size_t j = run_end(i, c);
    if (j - i < 3) return false;
    if (c == '`' && std::memchr(s_.data() + j, '`', line_end_ - j) != nullptr) return false;
    ch = c;
    len = static_cast<int>(j - i);
    info_start = j;
    return true;
  }

  int atx_level(std::size_t i) const {
    std::size_t j = i;
    while (j < line_end_ && s_[j] == '#' && j - i < 7) ++j;
    std::size_t n = j - i;
    if (n == 0 || n > 6) return 0;
    char c = peek(j);
    if (!is_space_or_tab(c) && !is_line_end(c)) return 0;
    return static_cast<int>(n);
  }

  void open_new_blocks(std::uint32_t& container, bool all_matched) {
    bool maybe_lazy = b(tip_).type == BlockType::paragraph;
    while (!accepts_lines(b(container).type) || b(container).type == BlockType::paragraph ||
           b(container).type == BlockType::table) {
      BlockType ct = b(container).type;
      find_first_nonspace();
      bool indented = indent_ >= kCodeIndent;
      char c = peek(first_nonspace_);
      // No block opens on a blank line or with a letter.
      if (blank_ || (!indented && (is_ascii_alpha(c) || static_cast<unsigned char>(c) >= 0x80))) break;
      bool room = b(container).depth < max_nesting_depth;
      ListMarker lm;
      char fch = 0;
      int flen = 0;
      std::size_t info = 0;
      int level = 0;
      int html = 0;
      if (ct == BlockType::document && indent_ == 0 && (c == '-' || c == '+') &&
          metadata_block(container)) {
        break;
      } else if (!indented && c == '>' && room) {
        std::size_t at = first_nonspace_;
        advance_to(first_nonspace_ + 1);
        if (is_space_or_tab(peek(pos_))) advance(1, true);
        container = add_child(container, BlockType::block_quote, at);
      } else if (!indented && c == '[' && room && doc_.on(Options::footnotes) &&
                 footnote_start(container)) {
        // opened
      } else if (!indented && c == '#' && (level = atx_level(first_nonspace_)) > 0) {
        std::size_t at = first_nonspace_;
        advance_to(first_nonspace_ + static_cast<std::size_t>(level));
        container = add_child(container, BlockType::heading, at);
        b(container).level = static_cast<std::uint8_t>(level);
      } else if (!indented && fence_start(first_nonspace_, fch, flen, info)) {
        std::size_t at = first_nonspace_;
        container = add_child(container, BlockType::code_block, at);
        Block& cb = b(container);
        cb.fenced = true;
        cb.fence_char = fch;
        cb.fence_length = flen;
        cb.fence_offset = indent_;
        std::size_t is = info;
        while (is < line_end_ && is_space_or_tab(s_[is])) ++is;
        std::size_t ie = line_end_;
        while (ie > is && is_space_or_tab(s_[ie - 1])) --ie;
        cb.info = unescape(doc_.arena, s_.substr(is, ie - is));
        advance_to(line_end_);
      } else if (!indented && c == '<' &&
                 (html = html_block_start(s_.substr(0, line_end_), first_nonspace_,
                                          !(ct == BlockType::paragraph ||
                                            (maybe_lazy && !all_matched)))) > 0) {
        container = add_child(container, BlockType::html_block, first_nonspace_);
        b(container).html_kind = static_cast<std::uint8_t>(html);
        b(container).start = pos_;
      } else if (!indented && ct == BlockType::paragraph && doc_.on(Options::tables) &&
                 table_start(container)) {
        break;
      } else if (!indented && ct == BlockType::paragraph &&
                 (level = setext_level(first_nonspace_)) > 0 && setext(container, level)) {
        advance_to(line_end_);
      } else if (!indented && !(ct == BlockType::paragraph && !all_matched) &&
                 thematic_break(first_nonspace_)) {
        container = add_child(container, BlockType::thematic_break, first_nonspace_);
        advance_to(line_end_);
      } else if ((!indented || ct == BlockType::list) && indent_ < kCodeIndent && room &&
                 list_marker(first_nonspace_, ct == BlockType::paragraph, lm)) {
        std::size_t at = first_nonspace_;
        int marker_offset = indent_;
        int padding = marker_padding(lm.width);
        if (ct != BlockType::list || b(container).ordered != lm.ordered ||
            b(container).marker != lm.marker) {
          container = add_child(container, BlockType::list, at);
          b(container).ordered = lm.ordered;
          b(container).marker = lm.marker;
          b(container).number = lm.number;
        }
        container = add_child(container, BlockType::item, at);
        b(container).marker = lm.marker;
        b(container).marker_offset = marker_offset;
        b(container).padding = padding;
        bare_task_marker(container);
      } else if (!indented && c == ':' && room && doc_.on(Options::definition_list) &&
                 definition_start(container, all_matched)) {
        // opened
      } else if (indented && !maybe_lazy && !blank_ && ct != BlockType::table) {
        advance(kCodeIndent, true);
        container = add_child(container, BlockType::code_block, pos_);
      } else {
        break;
      }
      BlockType nt = b(container).type;
      if (accepts_lines(nt) || nt == BlockType::heading || nt == BlockType::thematic_break) break;
      maybe_lazy = false;
    }
  }

  // `[ ]`, `[x]` or `[X]` with only spaces after it on an item's first line is the item's task
  // marker, not a paragraph: the item starts empty, so a lazy line cannot join it.
  void bare_task_marker(std::uint32_t item) {
    if (!doc_.on(Options::tasklists) || partial_tab_) return;
    const std::size_t i = pos_;
    if (i + 3 >= line_end_ || s_[i] != '[' || s_[i + 2] != ']' || !is_space_or_tab(s_[i + 3])) return;
    const char mark = s_[i + 1];
    if (mark != ' ' && mark != '\t' && mark != 'x' && mark != 'X') return;
    if (trim_end_of_line(i + 3) != i + 3) return;
    b(item).task = mark == 'x' || mark == 'X' ? 2 : 1;
    b(item).task_at = i;
    advance_to(line_end_);
  }

  // A delimiter row under a paragraph whose last line has as many cells starts a table; the
  // paragraph keeps its earlier lines.
  bool table_start(std::uint32_t& container) {
    std::vector<Alignment> aligns;
    if (!delimiter_row(first_nonspace_, aligns)) return false;
    std::uint32_t para = container;
    Block& p = b(para);
    std::uint32_t header = p.first_line + p.line_count - 1;
    const Line& hl = doc_.lines[header];
    // Only a header that opens with a pipe splits a paragraph of several lines.
    if (p.line_count > 1 && s_[hl.start] != '|') return false;
    // A header ending in a backslash runs on into the next line: no table. An escaped
    // backslash (an even run) is text and ends nothing.
    std::size_t he = hl.end;
    while (he > hl.start && is_space_or_tab(s_[he - 1])) --he;
    std::size_t run = 0;
    while (he - run > hl.start && s_[he - run - 1] == '\\') ++run;
    if (run % 2 == 1) return false;
    if (count_cells(s_.substr(hl.start, hl.end - hl.start)) != aligns.size()) return false;
    std::uint32_t parent = p.parent;
    --p.line_count;
    if (p.line_count == 0) {
      p.type = BlockType::removed;
    } else {
      finalize_paragraph(para);
    }
    b(para).open = false;
    tip_ = parent;
    unmatched_closed_ = true;
    std::uint32_t table = add_child(parent, BlockType::table, hl.start);
    Block& t = b(table);
    t.first_line = header;
    t.line_count = 1;
    t.align_first = static_cast<std::uint32_t>(doc_.alignments.size());
    t.align_count = static_cast<std::uint32_t>(aligns.size());
    doc_.alignments.insert(doc_.alignments.end(), aligns.begin(), aligns.end());
    extend_ends(table);
    advance_to(line_end_);
    line_done_ = true;
    container = table;
    return true;
  }

  bool delimiter_row(std::size_t i, std::vector<Alignment>& aligns) const {
    bool pipe = false;
    if (i < line_end_ && s_[i] == '|') {
      pipe = true;
      ++i;
    }
    for (;;) {
      while (i < line_end_ && is_space_or_tab(s_[i])) ++i;
      if (i >= line_end_) break;
      bool left = false, right = false;
      if (s_[i] == ':') {
        left = true;
        ++i;
      }
      std::size_t dashes = i;
      while (i < line_end_ && s_[i] == '-') ++i;
      if (i == dashes) return false;
      if (i < line_end_ && s_[i] == ':') {
        right = true;
        ++i;
      }
      aligns.push_back(left && right ? Alignment::center
                       : left        ? Alignment::left
                       : right       ? Alignment::right
                                     : Alignment::none);
      while (i < line_end_ && is_space_or_tab(s_[i])) ++i;
      if (i >= line_end_) break;
      if (s_[i] != '|') return false;
      pipe = true;
      ++i;
    }
    return pipe && !aligns.empty();
  }

  static std::size_t count_cells(std::string_view row) {
    std::size_t i = 0, e = row.size();
    while (i < e && is_space_or_tab(row[i])) ++i;
    while (e > i && is_space_or_tab(row[e - 1])) --e;
    if (i < e && row[i] == '|') ++i;
    if (e > i && row[e - 1] == '|' && !(e - 1 > i && row[e - 2] == '\\')) --e;
    if (i >= e) return 0;  // a lone pipe has no cell
    std::size_t cells = 1;
    for (std::size_t k = i; k < e; ++k)
      if (row[k] == '|' && !(k > 0 && row[k - 1] == '\\')) ++cells;
    return cells;
  }

  // `[^label]:` opens a footnote definition; its content follows after any spaces.
  bool footnote_start(std::uint32_t& container) {
    std::string_view label;
    std::size_t e = scan_link_label(s_.substr(0, line_end_), first_nonspace_, label);
    if (e == std::string_view::npos || e >= line_end_ || s_[e] != ':') return false;
    if (label.size() < 2 || label[0] != '^' || label.find_first_of(" \t") != std::string_view::npos)
      return false;
    label.remove_prefix(1);
    std::size_t at = first_nonspace_;
    container = add_child(container, BlockType::footnote_definition, at);
    b(container).info = label;
    std::string_view key = normalize_label(label, doc_.label_key);
    if (!doc_.footnotes.contains(key)) doc_.footnotes.emplace(std::string(key), container);
    advance_to(e + 1);
    while (is_space_or_tab(peek(pos_))) advance(1, false);
    return true;
  }

  // Moves past a list or definition marker of `width` bytes at the first non-space and the
  // spaces after it; returns the item's content indent relative to the marker.
  int marker_padding(std::size_t width) {
    advance_to(first_nonspace_ + width);
    std::size_t save_pos = pos_;
    int save_column = column_;
    bool save_partial = partial_tab_;
    while (column_ - save_column <= 5 && is_space_or_tab(peek(pos_))) advance(1, true);
    int spaces = column_ - save_column;
    if (spaces >= 5 || spaces < 1 || is_line_end(peek(pos_))) {
      pos_ = save_pos;
      column_ = save_column;
      partial_tab_ = save_partial;
      if (spaces > 0) advance(1, true);
      return static_cast<int>(width) + 1;
    }
    return static_cast<int>(width) + spaces;
  }

  // `: definition` after a paragraph (its term), or after an earlier definition of a list.
  bool definition_start(std::uint32_t& container, bool all_matched) {
    char after = peek(first_nonspace_ + 1);
    if (!is_space_or_tab(after)) return false;
    std::uint32_t dl = no_block, title = no_block;
    const Block& c = b(container);
    if (c.type == BlockType::definition_list) {
      dl = container;
    } else if (c.type == BlockType::paragraph) {
      if (!all_matched) return false;
      title = container;
    } else if (c.last_child != no_block) {
      BlockType lt = b(c.last_child).type;
      if (lt == BlockType::paragraph) title = c.last_child;
      else if (lt == BlockType::definition_list) dl = c.last_child;
    }
    if (dl == no_block && title == no_block) return false;
    close_unmatched();
    if (title != no_block) {
      if (b(title).open) {
        finalize(title);
        if (tip_ == title) tip_ = b(title).parent;
      }
      if (b(title).type != BlockType::paragraph) return false;
      std::uint32_t parent = b(title).parent;
      std::uint32_t prev = b(title).prev;
      if (prev != no_block && b(prev).type == BlockType::definition_list) {
        dl = prev;
        b(prev).next = no_block;
        b(parent).last_child = prev;
        b(title).prev = b(prev).last_child;
        b(b(prev).last_child).next = title;
        b(prev).last_child = title;
      } else {
        Block list;
        list.type = BlockType::definition_list;
        list.parent = parent;
        list.prev = prev;
        list.start = b(title).start;
        list.start_line_number = b(title).start_line_number;
        list.depth = b(title).depth;
        list.first_child = list.last_child = title;
        dl = static_cast<std::uint32_t>(doc_.blocks.size());
        doc_.blocks.push_back(list);
        if (prev != no_block) b(prev).next = dl;
        else b(parent).first_child = dl;
        b(parent).last_child = dl;
        b(title).prev = no_block;
      }
      b(title).parent = dl;
      b(title).type = BlockType::definition_list_title;
      b(dl).open = true;
      tip_ = dl;
    } else if (!b(dl).open) {
      return false;
    }
    int offset = indent_;
    std::size_t at = first_nonspace_;
    int padding = marker_padding(1);
    container = add_child(dl, BlockType::definition_list_definition, at);
    b(container).marker_offset = offset;
    b(container).padding = padding;
    return true;
  }

  // Front matter: a `---` (YAML, closed by `---` or `...`) or `+++` line at the top level, a
  // non-blank next line, and a closing line further on. The whole block is taken at once.
  bool metadata_block(std::uint32_t& container) {
    char c = s_[first_nonspace_];
    MetadataBlockKind kind = c == '-' ? MetadataBlockKind::yaml_style : MetadataBlockKind::pluses_style;
    if (!doc_.on(kind == MetadataBlockKind::yaml_style ? Options::yaml_style_metadata_blocks
                                                       : Options::pluses_delimited_metadata_blocks))
      return false;
    auto fence = [&](std::size_t a, std::size_t e, bool closing) {
      std::string_view line = s_.substr(a, e - a);
      while (!line.empty() && is_space_or_tab(line.back())) line.remove_suffix(1);
      if (c == '+') return line == "+++";
      return line == "---" || (closing && line == "...");
    };
    if (!fence(first_nonspace_, line_end_, false)) return false;
    auto next_line = [&](std::size_t i, std::size_t& end, std::size_t& eol) {
      end = i;
      while (end < s_.size() && !is_line_end(s_[end])) ++end;
      eol = end;
      if (eol < s_.size()) eol += (s_[eol] == '\r' && eol + 1 < s_.size() && s_[eol + 1] == '\n') ? 2 : 1;
    };
    std::size_t first = eol_, end = 0, eol = 0;
    if (first >= s_.size()) return false;
    next_line(first, end, eol);
    bool blank = true;
    for (std::size_t k = first; k < end; ++k)
      if (!is_space_or_tab(s_[k])) blank = false;
    if (blank || fence(first, end, true)) return false;
    std::size_t close = first;
    for (;;) {
      if (close >= s_.size()) return false;
      next_line(close, end, eol);
      if (fence(close, end, true)) break;
      close = eol;
    }
    close_unmatched();
    container = add_child(container, BlockType::metadata_block, line_start_);
    Block& m = b(container);
    m.metadata = kind;
    for (std::size_t i = first; i < close;) {
      std::size_t e = 0, l = 0;
      next_line(i, e, l);
      if (m.line_count == 0) m.first_line = line_count();
      push_line(i, e, l, 0);
      ++m.line_count;
      i = l;
    }
    m.end = eol;
    m.open = false;
    tip_ = m.parent;
    skip_to_ = eol;
    line_done_ = true;
    return true;
  }

  bool setext(std::uint32_t para, int level) {
    extract_link_definitions(para);
    Block& p = b(para);
    if (p.type != BlockType::paragraph) {
      // Only definitions were there: the underline is read afresh as other content.
      p.type = BlockType::removed;
      return false;
    }
    p.type = BlockType::heading;
    p.setext = true;
    p.level = static_cast<std::uint8_t>(level);
    extend_ends(para);
    finalize(para);
    tip_ = p.parent;
    unmatched_closed_ = true;
    return true;
  }

  void add_text(std::uint32_t container) {
    find_first_nonspace();
    Block& c = b(container);
    if (blank_ && c.last_child != no_block) b(c.last_child).last_line_blank = true;
    bool last_line_blank =
        blank_ && c.type != BlockType::block_quote && c.type != BlockType::heading &&
        c.type != BlockType::thematic_break && !(c.type == BlockType::code_block && c.fenced) &&
        !(c.type == BlockType::item && c.first_child == no_block &&
          c.start_line_number == line_number_);
    c.last_line_blank = last_line_blank;
    for (std::uint32_t p = c.parent; p != 0 && p != no_block; p = b(p).parent)
      b(p).last_line_blank = false;

    if (tip_ != last_matched_ && container == last_matched_ && !blank_ &&
        b(tip_).type == BlockType::paragraph && !unmatched_closed_) {
      // Lazy continuation of a paragraph.
      add_line(tip_, first_nonspace_);
      extend_ends(tip_);
      return;
    }
    close_unmatched();
    switch (c.type) {
      case BlockType::code_block:
        if (c.fenced && c.line_count == 0 && b(container).start_line_number == line_number_) {
          // The opening fence line.
          extend_ends(container);
          return;
        }
        add_line_here(container);
        if (!blank_) extend_ends(container);
        return;
      case BlockType::html_block:
        add_line_here(container);
        extend_ends(container);
        if (c.html_kind <= 5 && html_block_ends(s_.substr(0, line_end_), pos_, c.html_kind)) {
          tip_ = finalize(container);
        }
        return;
      case BlockType::heading:
      case BlockType::thematic_break:
        if (c.type == BlockType::heading && !c.setext) add_line(container, pos_);
        extend_ends(container);
        tip_ = finalize(container);
        return;
      case BlockType::paragraph:
      case BlockType::table:
        if (!blank_) {
          add_line(container, first_nonspace_);
          extend_ends(container);
        }
        return;
      default:
        if (blank_) return;
        if (c.type == BlockType::metadata_block) return;
        {
          std::uint32_t p = add_child(container, BlockType::paragraph, first_nonspace_);
          add_line(p, first_nonspace_);
          extend_ends(p);
        }
        return;
    }
  }


  Document& doc_;
  std::string_view s_;
};

}  // namespace

void parse_blocks(Document& doc) { BlockParser(doc).run(); }

}  // namespace markdown::detail

// The inline pass, after CommonMark's reference algorithm: a flat doubly linked list of items
// (text pieces and start/end markers), a delimiter stack for emphasis, strikethrough and smart
// quotes, and a bracket stack for links. Matching a pair inserts start and end markers; the list
// is then read out in order as events.
//
// Linear time: code spans find their closer through per-length queues of backtick runs,
// emphasis keeps CommonMark's openers-bottom per delimiter class (with the rule of three in the
// class), a link spends every earlier link opener at once (one index), and the closers of
// comments, instructions, CDATA and declarations are each searched for once per text.

#include "inlines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <utf8proc.h>

namespace markdown::detail {
namespace {

constexpr std::uint32_t nil = 0xffffffffu;
// Braces deeper than this are not counted when pairing math delimiters.
constexpr int kMathBraceDepth = 25;

enum class ItemKind : std::uint8_t {
  text,
  code,
  html,
  soft_break,
  hard_break,
  start,
  end,
  footnote_reference,
  inline_math,
  display_math,
};

struct Item {
  ItemKind kind = ItemKind::text;
  TagKind tag = TagKind::emphasis;
  LinkType link_type = LinkType::inline_link;
  bool has_lit = false;
  std::uint32_t prev = nil, next = nil;
  std::size_t start = 0, end = 0;  // buffer range that produced the item
  std::size_t ts = 0, te = 0;      // text as a buffer range (when !has_lit)
  std::string_view lit;            // text made by the parser
  const TagDetails* details = nullptr;  // link, image
  std::uint32_t partner = nil;     // start <-> end
};

struct Delim {
  std::uint32_t item = nil;
  char c = 0;
  int count = 0;
  int length = 0;  // of the original run
  bool can_open = false, can_close = false;
  int prev = -1, next = -1;
};

struct Bracket {
  std::uint32_t item = nil;  // the "[" or "![" text item
  std::size_t pos = 0;       // buffer position of "["
  bool image = false;
  int delim_bottom = -1;     // last delimiter before the bracket
};

}  // namespace

// Working storage of the inline pass, kept from one block to the next.
struct InlineScratch {
  bool ready = false;
  std::array<bool, 256> special{};  // bytes that may start inline syntax, by option set
  std::vector<Item> items;
  std::vector<Delim> delims;
  std::vector<Bracket> brackets;
  std::vector<std::vector<std::size_t>> runs;
  std::size_t runs_used = 0;  // lengths [0, runs_used) may hold the last indexed block's runs
  std::vector<std::size_t> run_next;
  std::array<std::vector<std::size_t>, kMathBraceDepth + 1> dollars;
  std::array<std::vector<std::size_t>, kMathBraceDepth + 1> brace_drops;
  std::vector<std::pair<std::size_t, int>> dollar_depth;
};

namespace {

bool is_unicode_ws(std::int32_t cp) {
  if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f') return true;
  return cp > 0x7f && utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS;
}

bool is_unicode_punct(std::int32_t cp) {
  if (cp < 0x80) return cp >= 0 && is_ascii_punct(static_cast<char>(cp));
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO: return true;
    default: return false;
  }
}

// The code point ending just before `i` (a newline at the start).
std::int32_t char_before(std::string_view s, std::size_t i) {
  if (i == 0) return '\n';
  std::size_t j = i - 1;
  int back = 0;
  while (j > 0 && (static_cast<unsigned char>(s[j]) & 0xc0) == 0x80 && back < 3) {
    --j;
    ++back;
  }
  utf8proc_int32_t cp = 0;
  if (utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + j),
                       static_cast<utf8proc_ssize_t>(i - j), &cp) < 0)
    return 0xfffd;
  return cp;
}

std::int32_t char_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return '\n';
  utf8proc_int32_t cp = 0;
  if (utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                       static_cast<utf8proc_ssize_t>(std::min<std::size_t>(4, s.size() - i)), &cp) < 0)
    return 0xfffd;
  return cp;
}

constexpr std::string_view kLeftSingle = "\u2018", kRightSingle = "\u2019";
constexpr std::string_view kLeftDouble = "\u201c", kRightDouble = "\u201d";
constexpr std::string_view kEllipsis = "\u2026", kEnDash = "\u2013", kEmDash = "\u2014";

class InlineParser {
 public:
  InlineParser(Document& doc, InlineScratch& scratch, const InlineText& text, std::vector<Event>& out)
      : doc_(doc), b_(text.text), in_place_(text.in_place), base_(text.segments.front().src_start),
        segs_(text.segments), out_(out), special_(scratch.special),
        scratch_(scratch) {
    if (!scratch.ready) {
      const char* specials = "\n\\`*_[]!<&";
      for (const char* p = specials; *p; ++p) scratch.special[static_cast<unsigned char>(*p)] = true;
      if (doc.on(Options::strikethrough)) scratch.special['~'] = true;
      if (doc.on(Options::math)) scratch.special['$'] = true;
      if (doc.on(Options::smart_punctuation)) {
        scratch.special['"'] = scratch.special['\''] = scratch.special['.'] = scratch.special['-'] = true;
      }
      scratch.ready = true;
    }
    items_.clear();
    delims_.clear();
    brackets_.clear();
  }

  void run() {
    scan();
    process_emphasis(-1);
    emit();
  }

 private:
  // ---- item list ----
  // A new item at the tail, made in place (filling a copy field by field and then moving it
  // whole stalls the stores).
  Item& add_item() {
    auto id = static_cast<std::uint32_t>(items_.size());
    Item& it = items_.emplace_back();
    it.prev = tail_;
    if (tail_ != nil) items_[tail_].next = id;
    else head_ = id;
    tail_ = id;
    return it;
  }
  std::uint32_t last_id() const { return static_cast<std::uint32_t>(items_.size() - 1); }
  std::uint32_t append(const Item& it) {
    Item& n = add_item();
    const std::uint32_t prev = n.prev;
    n = it;
    n.prev = prev;
    n.next = nil;
    return last_id();
  }
  // A new blank item linked in after or before `at`.
  std::uint32_t insert_after(std::uint32_t at) {
    auto id = static_cast<std::uint32_t>(items_.size());
    const std::uint32_t next = items_[at].next;
    Item& it = items_.emplace_back();
    it.prev = at;
    it.next = next;
    if (next != nil) items_[next].prev = id;
    else tail_ = id;
    items_[at].next = id;
    return id;
  }
  std::uint32_t insert_before(std::uint32_t at) {
    std::uint32_t p = items_[at].prev;
    if (p != nil) return insert_after(p);
    auto id = static_cast<std::uint32_t>(items_.size());
    Item& it = items_.emplace_back();
    it.next = at;
    items_[at].prev = id;
    head_ = id;
    return id;
  }

  void text_item(std::size_t start, std::size_t end) {
    if (start >= end) return;
    Item& it = add_item();
    it.start = it.ts = start;
    it.end = it.te = end;
  }
  std::uint32_t lit_item(std::size_t start, std::size_t end, std::string_view lit) {
    Item& it = add_item();
    it.start = start;
    it.end = end;
    it.has_lit = true;
    it.lit = lit;
    return last_id();
  }

  void flush(std::size_t upto) {
    text_item(text_start_, upto);
    text_start_ = upto;
  }

  // ---- delimiters ----
  int push_delim(std::uint32_t item, char c, int count, bool can_open, bool can_close) {
    auto id = static_cast<int>(delims_.size());
    Delim& d = delims_.emplace_back();
    d.item = item;
    d.c = c;
    d.count = d.length = count;
    d.can_open = can_open;
    d.can_close = can_close;
    d.prev = last_delim_;
    if (last_delim_ >= 0) delims_[static_cast<std::size_t>(last_delim_)].next = id;
    last_delim_ = id;
    return id;
  }
  void remove_delim(int d) {
    Delim& x = delims_[static_cast<std::size_t>(d)];
    if (x.prev >= 0) delims_[static_cast<std::size_t>(x.prev)].next = x.next;
    if (x.next >= 0) delims_[static_cast<std::size_t>(x.next)].prev = x.prev;
    else last_delim_ = x.prev;
  }

  void delimiter_run(char c) {
    std::size_t start = pos_;
    while (pos_ < b_.size() && b_[pos_] == c) ++pos_;
    int count = static_cast<int>(pos_ - start);
    std::int32_t before = char_before(b_, start);
    std::int32_t after = char_at(b_, pos_);
    bool ws_after = is_unicode_ws(after), ws_before = is_unicode_ws(before);
    bool p_after = is_unicode_punct(after), p_before = is_unicode_punct(before);
    bool left = !ws_after && (!p_after || ws_before || p_before);
    bool right = !ws_before && (!p_before || ws_after || p_after);
    bool can_open = left, can_close = right;
    if (c == '_' || (c == '~' && count == 1)) {
      can_open = left && (!right || p_before);
      can_close = right && (!left || p_after);
    } else if (c == '~') {
      // A double tilde only needs a non-space on its inner side.
      can_open = !ws_after;
      can_close = !ws_before;
    } else if (c == '\'' || c == '"') {
      can_open = left && !right && before != ']' && before != ')';
      can_close = right;
    }
    if (c == '~' && count > 2) {
      // Runs of three or more tildes are plain text.
      return;
    }
    flush(start);
    std::uint32_t item;
    if (c == '\'' || c == '"') {
      // A quote that finds no partner is an apostrophe or a closing/opening double quote.
      std::string_view lit = c == '\'' ? kRightSingle : (can_open ? kLeftDouble : kRightDouble);
      for (int k = 0; k < count; ++k) {
        item = lit_item(start + static_cast<std::size_t>(k), start + static_cast<std::size_t>(k) + 1, lit);
        push_delim(item, c, 1, can_open, can_close);
      }
      text_start_ = pos_;
      return;
    }
    Item& it = add_item();
    it.start = it.ts = start;
    it.end = it.te = pos_;
    push_delim(last_id(), c, count, can_open, can_close);
    text_start_ = pos_;
  }

  int bottom_index(const Delim& d) const {
    switch (d.c) {
      case '"': return 0;
      case '\'': return 1;
      // Whether a closer of '*' or '_' may match an opener depends on the closer only through
      // these (the rule of three): closers alike share how far down openers were looked for.
      case '_': return 2 + (d.can_open ? 3 : 0) + d.length % 3;
      case '*': return 8 + (d.can_open ? 3 : 0) + d.length % 3;
      default: return 14 + std::min(d.length, 2);  // '~'
    }
  }

  void process_emphasis(int stack_bottom) {
    // The lowest delimiter still worth looking at, per closer class. Delimiter ids grow along
    // the text, so a bound stays a bound when the delimiter it came from is removed; compared
    // by identity instead, a removed bound is never met and the walk goes to the bottom again.
    std::array<int, 17> openers_bottom;
    openers_bottom.fill(stack_bottom + 1);
    int closer = stack_bottom >= 0 ? delims_[static_cast<std::size_t>(stack_bottom)].next
                                   : first_delim_after(-1);
    while (closer >= 0) {
      Delim& cl = delims_[static_cast<std::size_t>(closer)];
      if (!cl.can_close) {
        closer = cl.next;
        continue;
      }
      int bi = bottom_index(cl);
      int opener = cl.prev;
      bool found = false;
      while (opener >= openers_bottom[static_cast<std::size_t>(bi)]) {
        const Delim& op = delims_[static_cast<std::size_t>(opener)];
        if (op.can_open && op.c == cl.c) {
          if (cl.c == '~') {
            if (op.count == cl.count) {
              found = true;
              break;
            }
          } else if (cl.c == '*' || cl.c == '_') {
            bool odd = (cl.can_open || op.can_close) && cl.length % 3 != 0 &&
                       (op.length + cl.length) % 3 == 0;
            if (!odd) {
              found = true;
              break;
            }
          } else {
            found = true;
            break;
          }
        }
        opener = op.prev;
      }
      int old_closer = closer;
      if (cl.c == '*' || cl.c == '_' || cl.c == '~') {
        closer = found ? insert_emphasis(opener, closer) : cl.next;
      } else {
        int next = cl.next;
        if (found) {
          Delim& op = delims_[static_cast<std::size_t>(opener)];
          items_[op.item].lit = cl.c == '\'' ? kLeftSingle : kLeftDouble;
          items_[cl.item].lit = cl.c == '\'' ? kRightSingle : kRightDouble;
          remove_delim(opener);
          remove_delim(closer);
        }
        closer = next;
      }
      if (!found) {
        // Openers below this closer failed it, and so fail every later closer of its class.
        openers_bottom[static_cast<std::size_t>(bi)] = old_closer;
        if (!delims_[static_cast<std::size_t>(old_closer)].can_open) remove_delim(old_closer);
      }
    }
    while (last_delim_ >= 0 && last_delim_ != stack_bottom) remove_delim(last_delim_);
  }

  int first_delim_after(int bottom) const {
    // The first delimiter on the stack above `bottom` (-1: the whole stack).
    int d = last_delim_;
    int first = -1;
    while (d >= 0 && d != bottom) {
      first = d;
      d = delims_[static_cast<std::size_t>(d)].prev;
    }
    return first;
  }

  int insert_emphasis(int opener, int closer) {
    Delim& op = delims_[static_cast<std::size_t>(opener)];
    Delim& cl = delims_[static_cast<std::size_t>(closer)];
    int use = op.c == '~' ? cl.count : (cl.count >= 2 && op.count >= 2 ? 2 : 1);
    TagKind tag = op.c == '~' ? TagKind::strikethrough : (use == 2 ? TagKind::strong : TagKind::emphasis);
    op.count -= use;
    cl.count -= use;
    Item& oi = items_[op.item];
    oi.end -= static_cast<std::size_t>(use);
    oi.te = oi.end;
    std::size_t range_start = oi.end;
    Item& ci = items_[cl.item];
    std::size_t range_end = ci.start + static_cast<std::size_t>(use);
    ci.start = ci.ts = range_end;
    std::uint32_t si = insert_after(op.item);
    std::uint32_t ei = insert_before(cl.item);
    for (std::uint32_t k : {si, ei}) {
      Item& x = items_[k];
      x.kind = k == si ? ItemKind::start : ItemKind::end;
      x.tag = tag;
      x.start = range_start;
      x.end = range_end;
      x.partner = k == si ? ei : si;
    }
    // Delimiters between the pair can no longer match.
    int d = cl.prev;
    while (d >= 0 && d != opener) {
      int p = delims_[static_cast<std::size_t>(d)].prev;
      remove_delim(d);
      d = p;
    }
    if (delims_[static_cast<std::size_t>(opener)].count == 0) remove_delim(opener);
    if (delims_[static_cast<std::size_t>(closer)].count == 0) {
      int next = delims_[static_cast<std::size_t>(closer)].next;
      remove_delim(closer);
      return next;
    }
    return closer;
  }

  // ---- the scan ----
  // The first byte at or after `p` that may start inline syntax (`n` when none does).
  std::size_t skip_plain(const char* data, std::size_t p, const std::size_t n) const {
    const auto special = [&](std::size_t i) { return special_[static_cast<unsigned char>(data[i])]; };
#if VANTRY_MARKDOWN_SSE2
    // Sixteen bytes at a time: every byte that may be special lies in '\n', '!'..'.', '<',
    // '['..'`' or '~'; the few others in those ranges are dropped by the table.
    const __m128i feed = _mm_set1_epi8('\n'), lt = _mm_set1_epi8('<'), tilde = _mm_set1_epi8('~');
    const __m128i lo1 = _mm_set1_epi8('!' - 1), hi1 = _mm_set1_epi8('.' + 1);
    const __m128i lo2 = _mm_set1_epi8('[' - 1), hi2 = _mm_set1_epi8('`' + 1);
    for (; p + 16 <= n; p += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
      __m128i m = _mm_or_si128(_mm_cmpeq_epi8(x, feed), _mm_cmpeq_epi8(x, lt));
      m = _mm_or_si128(m, _mm_cmpeq_epi8(x, tilde));
      m = _mm_or_si128(m, _mm_and_si128(_mm_cmpgt_epi8(x, lo1), _mm_cmplt_epi8(x, hi1)));
      m = _mm_or_si128(m, _mm_and_si128(_mm_cmpgt_epi8(x, lo2), _mm_cmplt_epi8(x, hi2)));
      for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(m)); mask != 0; mask &= mask - 1) {
        const std::size_t at = p + static_cast<std::size_t>(std::countr_zero(mask));
        if (special(at)) return at;
      }
    }
#endif
    while (p + 4 <= n && !(special(p) | special(p + 1) | special(p + 2) | special(p + 3))) p += 4;
    while (p < n && !special(p)) ++p;
    return p;
  }

  void scan() {
    const std::size_t n = b_.size();
    const char* data = b_.data();
    while (pos_ < n) {
      // Most bytes are plain text: skip them without touching the parser's members.
      std::size_t p = skip_plain(data, pos_, n);
      pos_ = p;
      if (p == n) break;
      const auto c = static_cast<unsigned char>(data[p]);
      switch (c) {
        case '\n': line_break(); break;
        case '\\': backslash(); break;
        case '`': code_span(); break;
        case '*':
        case '_':
        case '~':
        case '"':
        case '\'': delimiter_run(static_cast<char>(c)); break;
        case '[': open_bracket(false); break;
        case '!':
          if (pos_ + 1 < n && b_[pos_ + 1] == '[') open_bracket(true);
          else ++pos_;
          break;
        case ']': close_bracket(); break;
        case '<': angle(); break;
        case '&': entity(); break;
        case '$': math(); break;
        case '.': ellipsis(); break;
        case '-': dashes(); break;
        default: ++pos_; break;
      }
    }
    flush(n);
  }

  void line_break() {
    std::size_t k = pos_;
    while (k > text_start_ && b_[k - 1] == ' ') --k;
    bool hard = pos_ - k >= 2;
    std::size_t t = k;
    while (t > text_start_ && b_[t - 1] == '\t') --t;
    flush(t);
    Item& it = add_item();
    it.kind = hard ? ItemKind::hard_break : ItemKind::soft_break;
    it.start = hard ? k : pos_;
    it.end = pos_ + 1;
    ++pos_;
    while (pos_ < b_.size() && is_space_or_tab(b_[pos_])) ++pos_;
    text_start_ = pos_;
  }

  void backslash() {
    std::size_t n = b_.size();
    if (pos_ + 1 < n && b_[pos_ + 1] == '\n') {
      flush(pos_);
      Item& it = add_item();
      it.kind = ItemKind::hard_break;
      it.start = pos_;
      it.end = pos_ + 2;
      pos_ += 2;
      while (pos_ < n && is_space_or_tab(b_[pos_])) ++pos_;
      text_start_ = pos_;
    } else if (pos_ + 1 < n && is_ascii_punct(b_[pos_ + 1])) {
      flush(pos_);
      Item& it = add_item();
      it.start = pos_;
      it.end = pos_ + 2;
      it.ts = pos_ + 1;
      it.te = pos_ + 2;
      pos_ += 2;
      text_start_ = pos_;
    } else {
      ++pos_;
    }
  }

  // Backtick runs of the whole text, found once, queued by length.
  // The queues keep their storage from block to block; the previous block's are emptied here
  // (at most as many as that block had bytes).
  void index_backticks() {
    indexed_ = true;
    for (std::size_t len = 0; len < scratch_.runs_used; ++len) runs_[len].clear();
    std::size_t used = 0;
    for (std::size_t i = b_.find('`'); i != std::string_view::npos; i = b_.find('`', i)) {
      std::size_t j = i;
      while (j < b_.size() && b_[j] == '`') ++j;
      std::size_t len = j - i;
      if (runs_.size() <= len) runs_.resize(len + 1);
      used = std::max(used, len + 1);
      runs_[len].push_back(i);
      i = j;
    }
    scratch_.runs_used = used;
    run_next_.assign(used, 0);
  }

  void code_span() {
    std::size_t start = pos_;
    while (pos_ < b_.size() && b_[pos_] == '`') ++pos_;
    std::size_t len = pos_ - start;
    if (!indexed_) index_backticks();
    std::size_t closer = std::string_view::npos;
    if (len < scratch_.runs_used) {
      auto& q = runs_[len];
      std::size_t& k = run_next_[len];
      while (k < q.size() && q[k] < pos_) ++k;
      if (k < q.size()) closer = q[k];
    }
    if (closer == std::string_view::npos) return;  // the run stays text
    flush(start);
    std::size_t cs = pos_, ce = closer;
    std::string_view content(b_.data() + cs, ce - cs);
    Item& it = add_item();
    it.kind = ItemKind::code;
    it.start = start;
    it.end = closer + len;
    bool newline = content.find('\n') != std::string_view::npos || !one_segment(cs, ce);
    bool strip = content.size() >= 2 && (content.front() == ' ' || content.front() == '\n') &&
                 (content.back() == ' ' || content.back() == '\n') &&
                 content.find_first_not_of(" \n") != std::string_view::npos;
    if (newline) {
      std::string t(content);
      std::replace(t.begin(), t.end(), '\n', ' ');
      if (strip) t = t.substr(1, t.size() - 2);
      it.has_lit = true;
      it.lit = doc_.arena.keep(std::move(t));
    } else {
      it.ts = cs + (strip ? 1 : 0);
      it.te = ce - (strip ? 1 : 0);
    }
    pos_ = closer + len;
    text_start_ = pos_;
  }

  void open_bracket(bool image) {
    flush(pos_);
    std::size_t w = image ? 2 : 1;
    Item& it = add_item();
    it.start = it.ts = pos_;
    it.end = it.te = pos_ + w;
    Bracket br;
    br.item = last_id();
    br.pos = pos_ + w - 1;
    br.image = image;
    br.delim_bottom = last_delim_;
    brackets_.push_back(br);
    pos_ += w;
    text_start_ = pos_;
  }

  void close_bracket() {
    if (brackets_.empty()) {
      ++pos_;
      return;
    }
    Bracket br = brackets_.back();
    if (!br.image && brackets_.size() - 1 < links_inactive_below_) {
      pop_bracket();
      ++pos_;
      return;
    }
    const std::size_t close = pos_;
    const std::size_t n = b_.size();
    constexpr auto npos = std::string_view::npos;

    // Footnote reference: [^label] with a known label.
    if (!br.image && doc_.on(Options::footnotes) && br.pos + 1 < close && b_[br.pos + 1] == '^') {
      std::string_view label(b_.data() + br.pos + 2, close - br.pos - 2);
      bool plain = !label.empty() && label.find_first_of(" \t\n[]") == npos;
      if (plain && doc_.footnotes.contains(normalize_label(label, doc_.label_key))) {
        flush(close);
        Item& oi = items_[br.item];
        oi.kind = ItemKind::footnote_reference;
        oi.end = close + 1;
        oi.has_lit = true;
        oi.lit = source_text(br.pos + 2, close);
        // Drop what the label's text made.
        oi.next = nil;
        tail_ = br.item;
        while (last_delim_ >= 0 && last_delim_ != br.delim_bottom) remove_delim(last_delim_);
        pop_bracket();
        pos_ = close + 1;
        text_start_ = pos_;
        return;
      }
    }

    std::size_t after = npos;
    std::string_view dest, title, id;
    LinkType type = LinkType::inline_link;
    bool found = false;
    if (close + 1 < n && b_[close + 1] == '(') {
      std::size_t i = skip_ws_nl(close + 2);
      std::string_view d;
      std::size_t j = i;
      if (i < n && b_[i] == ')') {
        j = i;
      } else {
        j = scan_link_destination(b_, i, d);
      }
      if (j != npos) {
        std::size_t k = skip_ws_nl(j);
        std::string_view t;
        std::size_t te = npos;
        if (k > j && k < n) te = scan_link_title(b_, k, t);
        if (te != npos) k = skip_ws_nl(te);
        else t = {};
        if (k < n && b_[k] == ')') {
          found = true;
          after = k + 1;
          dest = decoded(d);
          title = decoded(t);
        }
      }
    }
    if (!found) {
      // Reference forms.
      std::string_view label;
      std::size_t label_end = npos;
      if (close + 1 < n && b_[close + 1] == '[') {
        label_end = scan_link_label(b_, close + 1, label);
        if (label_end != npos && doc_.on(Options::footnotes) && label[0] == '^') {
          // A footnote reference follows: this bracket pair stands alone.
          label_end = npos;
          label = {};
        } else if (label_end != npos) {
          type = LinkType::reference;
        } else if (close + 2 < n && b_[close + 2] == ']') {
          type = LinkType::collapsed;
          label_end = close + 3;
        }
      }
      if (label_end == npos || type == LinkType::collapsed) {
        std::string_view inner;
        std::size_t e = scan_link_label(b_, br.pos, inner);
        if (e == close + 1) label = inner;
        else label = {};
        if (type != LinkType::collapsed) {
          type = LinkType::shortcut;
          label_end = close + 1;
        }
      }
      if (!label.empty()) {
        auto it = doc_.links.find(normalize_label(label, doc_.label_key));
        if (it != doc_.links.end()) {
          found = true;
          after = label_end;
          dest = it->second.dest;
          title = it->second.title;
          id = source_text_or_copy(label);
        }
      }
    }
    if (!found) {
      pop_bracket();
      ++pos_;
      return;
    }
    flush(close);
    Item& oi = items_[br.item];
    oi.kind = ItemKind::start;
    oi.tag = br.image ? TagKind::image : TagKind::link;
    oi.link_type = type;
    oi.details = link_details(dest, title, id);
    oi.end = after;
    Item e = oi;
    e.kind = ItemKind::end;
    e.start = oi.start;
    std::uint32_t ei = append(e);
    items_[br.item].partner = ei;
    items_[ei].partner = br.item;
    process_emphasis(br.delim_bottom);
    pop_bracket();
    // Links do not nest: every link opener before this one is spent.
    if (!br.image) links_inactive_below_ = brackets_.size();
    pos_ = after;
    text_start_ = pos_;
  }

  void pop_bracket() {
    brackets_.pop_back();
    links_inactive_below_ = std::min(links_inactive_below_, brackets_.size());
  }

  const TagDetails* link_details(std::string_view dest, std::string_view title = {},
                                 std::string_view id = {}) {
    TagDetails d;
    d.dest_url = dest;
    d.title = title;
    d.id = id;
    return doc_.keep(d);
  }

  std::size_t skip_ws_nl(std::size_t i) const {
    while (i < b_.size() && (is_space_or_tab(b_[i]) || b_[i] == '\n')) ++i;
    return i;
  }

  void angle() {
    bool email = false;
    std::size_t len = scan_autolink(b_, pos_, email);
    if (len > 0) {
      flush(pos_);
      std::string_view addr(b_.data() + pos_ + 1, len - 2);
      Item s;
      s.kind = ItemKind::start;
      s.tag = TagKind::link;
      s.link_type = email ? LinkType::email : LinkType::autolink;
      s.start = pos_;
      s.end = pos_ + len;
      s.details = link_details(email ? doc_.arena.keep("mailto:" + std::string(addr))
                                     : source_text(pos_ + 1, pos_ + len - 1));
      std::uint32_t si = append(s);
      text_item(pos_ + 1, pos_ + len - 1);
      Item e = s;
      e.kind = ItemKind::end;
      std::uint32_t ei = append(e);
      items_[si].partner = ei;
      items_[ei].partner = si;
      pos_ += len;
      text_start_ = pos_;
      return;
    }
    len = scan_inline_html(b_, pos_, html_closers_);
    if (len > 0) {
      flush(pos_);
      Item it;
      it.kind = ItemKind::html;
      it.start = it.ts = pos_;
      it.end = it.te = pos_ + len;
      if (std::string_view(b_.data() + pos_, len).find('\n') != std::string_view::npos) {
        it.has_lit = true;
        it.lit = doc_.arena.keep(std::string(b_.substr(pos_, len)));
      }
      append(it);
      pos_ += len;
      text_start_ = pos_;
      return;
    }
    ++pos_;
  }

  void entity() {
    std::string decoded;
    std::size_t len = scan_entity(b_, pos_, decoded);
    if (len == 0) {
      ++pos_;
      return;
    }
    flush(pos_);
    lit_item(pos_, pos_ + len, doc_.arena.keep(std::move(decoded)));
    pos_ += len;
    text_start_ = pos_;
  }

  void ellipsis() {
    if (!(pos_ + 2 < b_.size() && b_[pos_ + 1] == '.' && b_[pos_ + 2] == '.')) {
      ++pos_;
      return;
    }
    flush(pos_);
    lit_item(pos_, pos_ + 3, kEllipsis);
    pos_ += 3;
    text_start_ = pos_;
  }

  void dashes() {
    std::size_t start = pos_;
    while (pos_ < b_.size() && b_[pos_] == '-') ++pos_;
    std::size_t n = pos_ - start;
    if (n < 2) return;
    std::size_t ems, ens;
    if (n % 3 == 0) {
      ems = n / 3;
      ens = 0;
    } else if (n % 2 == 0) {
      ems = 0;
      ens = n / 2;
    } else if (n % 3 == 2) {
      ems = (n - 2) / 3;
      ens = 1;
    } else {
      ems = (n - 4) / 3;
      ens = 2;
    }
    flush(start);
    std::size_t p = start;
    for (std::size_t k = 0; k < ems; ++k, p += 3) lit_item(p, p + 3, kEmDash);
    for (std::size_t k = 0; k < ens; ++k, p += 2) lit_item(p, p + 2, kEnDash);
    text_start_ = pos_;
  }

  // Dollar signs of the whole text, queued by the brace depth they sit at (depth saturates at
  // kMathBraceDepth). A math span closes at the next unescaped `$` of its own depth, so a `$`
  // inside braces never closes it.
  void index_dollars() {
    dollars_indexed_ = true;
    for (auto& d : dollars_) d.clear();
    for (auto& d : brace_drops_) d.clear();
    dollar_depth_.clear();
    dollar_next_.fill(0);
    drop_next_.fill(0);
    int depth = 0;
    for (std::size_t i = 0; i < b_.size(); ++i) {
      char c = b_[i];
      if ((c == '{' || c == '}') && escaped(i)) continue;
      if (c == '{') {
        if (depth < kMathBraceDepth) ++depth;
      } else if (c == '}') {
        // A brace closing below a level ends any math opened at that level.
        brace_drops_[static_cast<std::size_t>(depth)].push_back(i);
        if (depth > 0) --depth;
      } else if (c == '$') {
        dollars_[static_cast<std::size_t>(depth)].push_back(i);
        dollar_depth_.emplace_back(i, depth);
      }
    }
  }

  int depth_of_dollar(std::size_t i) const {
    auto it = std::lower_bound(dollar_depth_.begin(), dollar_depth_.end(), std::make_pair(i, 0));
    return it->second;
  }

  bool escaped(std::size_t i) const {
    std::size_t n = 0;
    while (i > n && b_[i - 1 - n] == '\\') ++n;
    return n % 2 == 1;
  }

  void math() {
    std::size_t start = pos_;
    const std::size_t n = b_.size();
    bool display = start + 1 < n && b_[start + 1] == '$';
    std::size_t open = display ? 2 : 1;
    if (!display && (start + 1 >= n || is_unicode_ws(char_at(b_, start + 1)))) {
      ++pos_;
      return;
    }
    if (!dollars_indexed_) index_dollars();
    auto depth = static_cast<std::size_t>(depth_of_dollar(start));
    auto& q = dollars_[depth];
    std::size_t& k = dollar_next_[depth];
    while (k < q.size() && q[k] < start + open) ++k;
    std::size_t j = k;
    while (j < q.size() && escaped(q[j])) ++j;
    std::size_t close = std::string_view::npos;
    auto& drops = brace_drops_[depth];
    std::size_t& d = drop_next_[depth];
    while (d < drops.size() && drops[d] < start) ++d;
    bool saturated = depth == static_cast<std::size_t>(kMathBraceDepth);
    if (j < q.size() && (saturated || d >= drops.size() || drops[d] > q[j])) {
      std::size_t c = q[j];
      if (display) {
        if (c + 1 < n && b_[c + 1] == '$') close = c;
      } else if (!is_unicode_ws(char_before(b_, c))) {
        close = c;
      }
    }
    if (close == std::string_view::npos) {
      ++pos_;
      return;
    }
    flush(start);
    Item it;
    it.kind = display ? ItemKind::display_math : ItemKind::inline_math;
    it.start = start;
    it.end = close + open;
    it.ts = start + open;
    it.te = close;
    std::string_view content(b_.data() + it.ts, it.te - it.ts);
    if (content.find('\n') != std::string_view::npos || !one_segment(it.ts, it.te)) {
      it.has_lit = true;
      it.lit = doc_.arena.keep(std::string(content));
    }
    append(it);
    pos_ = close + open;
    text_start_ = pos_;
  }

  // ---- mapping to the source ----
  // Lookups mostly go forward through the text: the last segment found is tried first.
  const Segment& segment_of(std::size_t off) const {
    const std::size_t n = segs_.size();
    std::size_t h = seg_hint_;
    if (segs_[h].buf_start <= off && (h + 1 == n || off < segs_[h + 1].buf_start)) return segs_[h];
    if (h + 1 < n && segs_[h + 1].buf_start <= off && (h + 2 == n || off < segs_[h + 2].buf_start))
      return segs_[seg_hint_ = h + 1];
    auto it = std::upper_bound(segs_.begin(), segs_.end(), off,
                               [](std::size_t o, const Segment& s) { return o < s.buf_start; });
    seg_hint_ = static_cast<std::size_t>(it - 1 - segs_.begin());
    return *(it - 1);
  }
  std::size_t to_src(std::size_t off) const {
    if (in_place_) return base_ + off;
    const Segment& s = segment_of(off);
    std::size_t src = s.src_start + (off - s.buf_start);
    return std::min(src, s.src_end);
  }
  // End offsets map to the previous segment's line ending when they sit just after a '\n'.
  std::size_t to_src_end(std::size_t off) const {
    if (in_place_) return base_ + off;
    if (off > 0 && b_[off - 1] == '\n') {
      const Segment& s = segment_of(off - 1);
      return s.src_eol;
    }
    if (off == 0) return to_src(0);
    const Segment& s = segment_of(off - 1);
    return std::min(s.src_start + (off - s.buf_start), s.src_eol);
  }
  // A piece of the buffer with escapes and references decoded: a slice of the source when there
  // is nothing to decode, else a copy in the arena.
  std::string_view decoded(std::string_view piece) const {
    auto a = static_cast<std::size_t>(piece.data() - b_.data());
    if (!has_escapes(piece) && piece.find('\n') == std::string_view::npos && one_segment(a, a + piece.size()))
      return source_text(a, a + piece.size());
    return unescape_copy(doc_.arena, piece);
  }

  bool one_segment(std::size_t a, std::size_t e) const {
    if (segs_.size() == 1 || a >= e) return true;
    const Segment& s = segment_of(a);
    return &s == &segs_.back() || e - 1 < (&s + 1)->buf_start;
  }
  // The text of buffer bytes [a, e): a slice of the source when they are one stretch of it.
  std::string_view source_text(std::size_t a, std::size_t e) const {
    if (a >= e) return {};
    if (in_place_) return doc_.src.substr(base_ + a, e - a);
    if (!one_segment(a, e)) return doc_.arena.keep(std::string(b_.substr(a, e - a)));
    std::size_t sa = to_src(a);
    return doc_.src.substr(sa, e - a);
  }
  std::string_view source_text_or_copy(std::string_view piece) const {
    if (piece.find('\n') == std::string_view::npos)
      return source_text(static_cast<std::size_t>(piece.data() - b_.data()),
                         static_cast<std::size_t>(piece.data() - b_.data()) + piece.size());
    return doc_.arena.keep(std::string(piece));
  }

  void emit() {
    for (std::uint32_t i = head_; i != nil; i = items_[i].next) {
      const Item& it = items_[i];
      if (it.kind == ItemKind::text && !it.has_lit) {
        if (it.ts >= it.te) continue;
        // Neighbouring plain pieces of one stretch of source join into one event.
        if (last_plain_end_ == it.start && it.ts == it.start && last_plain_index_ + 1 == out_.size() &&
            one_segment(last_plain_start_, it.te)) {
          Event& prev = out_.back();
          prev.text = std::string_view(prev.text.data(), prev.text.size() + (it.te - it.ts));
          prev.range.end = to_src_end(it.end);
          last_plain_end_ = it.end;
          continue;
        }
      }
      Event& ev = out_.emplace_back();
      ev.range = Range{to_src(it.start), to_src_end(it.end)};
      last_plain_end_ = std::string_view::npos;
      switch (it.kind) {
        case ItemKind::text:
          ev.kind = EventKind::text;
          if (it.has_lit) {
            ev.text = it.lit;
          } else {
            ev.text = source_text(it.ts, it.te);
            if (it.ts == it.start && it.te == it.end) {
              last_plain_start_ = it.start;
              last_plain_end_ = it.end;
              last_plain_index_ = out_.size() - 1;
            }
          }
          break;
        case ItemKind::code:
          ev.kind = EventKind::code;
          ev.text = it.has_lit ? it.lit : source_text(it.ts, it.te);
          break;
        case ItemKind::html:
          ev.kind = EventKind::inline_html;
          ev.text = it.has_lit ? it.lit : source_text(it.ts, it.te);
          break;
        case ItemKind::inline_math:
        case ItemKind::display_math:
          ev.kind = it.kind == ItemKind::inline_math ? EventKind::inline_math : EventKind::display_math;
          ev.text = it.has_lit ? it.lit : source_text(it.ts, it.te);
          break;
        case ItemKind::soft_break: ev.kind = EventKind::soft_break; break;
        case ItemKind::hard_break: ev.kind = EventKind::hard_break; break;
        case ItemKind::footnote_reference:
          ev.kind = EventKind::footnote_reference;
          ev.text = it.lit;
          break;
        case ItemKind::start:
        case ItemKind::end: {
          ev.kind = it.kind == ItemKind::start ? EventKind::start : EventKind::end;
          const Item& st = it.kind == ItemKind::start ? it : items_[it.partner];
          ev.range = Range{to_src(st.start), to_src_end(st.end)};
          ev.tag.kind = it.tag;
          ev.tag.link_type = it.link_type;
          ev.tag.details = st.details;
          break;
        }
      }
    }
  }

  Document& doc_;
  const std::string_view b_;
  // The text is the source from base_ on: offsets map to the source by adding base_.
  const bool in_place_;
  const std::size_t base_;
  const std::vector<Segment>& segs_;
  std::vector<Event>& out_;
  const std::array<bool, 256>& special_;
  InlineScratch& scratch_;
  std::vector<Item>& items_ = scratch_.items;
  std::uint32_t head_ = nil, tail_ = nil;
  mutable std::size_t seg_hint_ = 0;
  std::vector<Delim>& delims_ = scratch_.delims;
  int last_delim_ = -1;
  std::vector<Bracket>& brackets_ = scratch_.brackets;
  // Link openers below this index are inactive: a link was made after them.
  std::size_t links_inactive_below_ = 0;
  HtmlCloserMemo html_closers_;
  std::size_t pos_ = 0;
  std::size_t text_start_ = 0;
  bool indexed_ = false;
  std::vector<std::vector<std::size_t>>& runs_ = scratch_.runs;
  std::vector<std::size_t>& run_next_ = scratch_.run_next;
  std::size_t last_plain_start_ = 0;
  std::size_t last_plain_end_ = std::string_view::npos;
  std::size_t last_plain_index_ = 0;
  bool dollars_indexed_ = false;
  std::array<std::vector<std::size_t>, kMathBraceDepth + 1>& dollars_ = scratch_.dollars;
  std::array<std::size_t, kMathBraceDepth + 1> dollar_next_;  // set by index_dollars
  std::array<std::vector<std::size_t>, kMathBraceDepth + 1>& brace_drops_ = scratch_.brace_drops;
  std::array<std::size_t, kMathBraceDepth + 1> drop_next_;
  std::vector<std::pair<std::size_t, int>>& dollar_depth_ = scratch_.dollar_depth;
};

}  // namespace

void parse_inlines(Document& doc, InlineScratch& scratch, const InlineText& text, std::vector<Event>& out) {
  InlineParser(doc, scratch, text, out).run();
}

std::unique_ptr<InlineScratch, void (*)(InlineScratch*)> make_inline_scratch() {
  return {new InlineScratch, [](InlineScratch* s) { delete s; }};
}

}  // namespace markdown::detail

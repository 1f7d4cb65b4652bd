// Scanners for the small grammars of CommonMark: references, raw HTML, autolinks, link parts.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include <utf8proc.h>

#include "internal.h"

namespace markdown::detail {
namespace {

// Recognizes the small pieces of Markdown syntax: character references, raw HTML, autolinks, HTML
// block conditions and the parts of links. Most scanners take a text and an offset; those for
// references, inline HTML and autolinks return a length, with 0 for no match, while the link
// scanners return the position after the piece, with npos for no match. Link pieces come back as
// raw views whose escapes are decoded later. parse_link_definitions chains the label, destination
// and title scans and stores the decoded result under the key that normalize_label makes.
struct Entity {
  const char* name;
  const char* text;
};
// lookup_entity does a binary search here, so entities.inc has to be sorted by name in byte order,
// capitals before small letters.
constexpr Entity kEntities[] = {
#include "entities.inc"
};

// Zero, surrogates and values above 0x10ffff become U+FFFD, so a numeric reference cannot put an
// invalid code point in the output. For 0xe9 the two-byte branch gives 0xc0 | 3 and 0x80 | 0x29,
// that is 0xc3 0xa9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// `word` must be in lower case, as only the bytes of s are folded. i may not exceed s.size(), or
// the unsigned subtraction would wrap and the loop read past the end.
bool lower_eq(std::string_view s, std::size_t i, std::string_view word) {
  if (s.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char c = s[i + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != word[k]) return false;
  }
  return true;
}

bool contains_ci(std::string_view s, std::size_t i, std::string_view word) {
  for (; i + word.size() <= s.size(); ++i)
    if (lower_eq(s, i, word)) return true;
  return false;
}

// Gives the index of the line ending itself, or s.size() on a last line without one.
std::size_t line_end(std::string_view s, std::size_t i) {
  while (i < s.size() && !is_line_end(s[i])) ++i;
  return i;
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Tag name: ASCII letter then letters, digits, '-'.
std::size_t scan_tag_name(std::string_view s, std::size_t i) {
  if (i >= s.size() || !is_ascii_alpha(s[i])) return 0;
  std::size_t j = i + 1;
  while (j < s.size() && (is_ascii_alnum(s[j]) || s[j] == '-')) ++j;
  return j - i;
}

// Whitespace with at most... any number of line endings (inline HTML may span lines).
std::size_t skip_ws(std::string_view s, std::size_t i) {
  while (i < s.size() && is_ws(s[i])) ++i;
  return i;
}

// Gives the tag's length from '<' to '>', or 0. In `<a href="x">` the name ends at 2, the
// attribute name at 7 and the quoted value at 11, where '>' is found, so the result is 12.
std::size_t scan_open_tag(std::string_view s, std::size_t i) {
  // s[i] == '<'
  std::size_t n = scan_tag_name(s, i + 1);
  if (n == 0) return 0;
  std::size_t j = i + 1 + n;
  for (;;) {
    std::size_t k = skip_ws(s, j);
    if (k < s.size() && s[k] == '>') return k + 1 - i;
    if (k + 1 < s.size() && s[k] == '/' && s[k + 1] == '>') return k + 2 - i;
    if (k == j) return 0;  // attributes need leading whitespace
    // attribute name
    if (k >= s.size() || !(is_ascii_alpha(s[k]) || s[k] == '_' || s[k] == ':')) return 0;
    std::size_t a = k + 1;
    while (a < s.size() && (is_ascii_alnum(s[a]) || s[a] == '_' || s[a] == '.' || s[a] == ':' ||
                            s[a] == '-'))
      ++a;
    // j stays right after the name when no '=' follows. The blanks skipped to look for one then
    // still count as the space the next attribute needs, as in `<a b c>`.
    j = a;
    std::size_t v = skip_ws(s, a);
    if (v < s.size() && s[v] == '=') {
      v = skip_ws(s, v + 1);
      if (v >= s.size()) return 0;
      char q = s[v];
      if (q == '"' || q == '\'') {
        // A quoted value runs to the next quote of the same kind, so it may hold '>' and line
        // endings. Without that quote there is no tag.
        std::size_t e = s.find(q, v + 1);
        if (e == std::string_view::npos) return 0;
        j = e + 1;
      } else {
        std::size_t e = v;
        while (e < s.size() && !is_ws(s[e]) && s[e] != '"' && s[e] != '\'' && s[e] != '=' &&
               s[e] != '<' && s[e] != '>' && s[e] != '`')
          ++e;
        // An unquoted value needs at least one character: `<a b=>` is not a tag.
        if (e == v) return 0;
        j = e;
      }
    }
  }
}

}  // namespace

// The match is exact, so case counts. lower_bound gives the first name not below `name`, which
// still has to be compared for equality.
std::string_view lookup_entity(std::string_view name) {
  auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                             [](const Entity& e, std::string_view n) { return e.name < n; });
  if (it != std::end(kEntities) && it->name == name) return it->text;
  return {};
}

// `out` is touched only on success, so a caller that gets 0 can add the '&' itself. `&#x41;` adds
// `A` and returns 6.
std::size_t scan_entity(std::string_view s, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    std::size_t d = j;
    std::uint32_t cp = 0;
    // Six hex or seven decimal digits at most keep cp far below the 32-bit limit. A longer run
    // stops here on a digit where ';' is needed, and the scan fails.
    while (j < s.size() && j - d < (hex ? 6u : 7u) &&
           (hex ? std::isxdigit(static_cast<unsigned char>(s[j])) != 0 : is_digit(s[j]))) {
      char c = s[j];
      cp = cp * (hex ? 16 : 10) +
           static_cast<std::uint32_t>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      ++j;
    }
    if (j == d || j >= s.size() || s[j] != ';') return 0;
    append_utf8(out, cp);
    return j + 1 - i;
  }
  std::size_t d = j;
  while (j < s.size() && j - d < 32 && is_ascii_alnum(s[j])) ++j;
  // The ';' is required: `&amp` stays as written, while `&amp;` gives 5.
  if (j == d || j >= s.size() || s[j] != ';') return 0;
  std::string_view text = lookup_entity(s.substr(d, j - d));
  if (text.empty()) return 0;
  out.append(text);
  return j + 1 - i;
}

// One pass over s, so decoded output is not decoded again: in `\&amp;` the backslash pair gives
// '&' and the rest is copied, which leaves `&amp;`. A backslash before anything but ASCII
// punctuation stays.
void unescape_into(std::string_view s, std::string& out) {
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) {
      out.push_back(s[i + 1]);
      i += 2;
    } else if (c == '&') {
      std::size_t n = scan_entity(s, i, out);
      if (n == 0) {
        out.push_back('&');
        n = 1;
      }
      i += n;
    } else {
      out.push_back(c);
      ++i;
    }
  }
}

// With nothing to decode the result is s itself and lives only as long as the storage behind s.
// Text from a reused buffer has to go through unescape_copy.
std::string_view unescape(Arena& arena, std::string_view s) {
  if (!has_escapes(s)) return s;
  std::string out;
  out.reserve(s.size());
  unescape_into(s, out);
  return arena.keep(std::move(out));
}

std::string_view unescape_copy(Arena& arena, std::string_view s) {
  if (s.empty()) return {};
  std::string out;
  out.reserve(s.size());
  unescape_into(s, out);
  return arena.keep(std::move(out));
}

std::string_view normalize_label(std::string_view label, std::string& out) {
  // Collapse whitespace runs to one space, trim, lower ASCII letters, then Unicode case fold
  // when there is more than ASCII.
  out.resize(label.size());
  // The output is written straight into `out`. The size set above is enough, because a whitespace
  // run adds at most one space. `  Foo\n BAR ` becomes `foo bar`.
  char* o = out.data();
  bool space = false;
  unsigned char high = 0;
  for (char c : label) {
    if (is_ws(c)) {
      space = true;
      continue;
    }
    // The space is written only when another character follows, which trims the end; the test
    // against the start trims the front.
    if (space && o != out.data()) *o++ = ' ';
    space = false;
    high |= static_cast<unsigned char>(c);
    *o++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  // `high` is the OR of the bytes kept, so below 0x80 all of them are ASCII and already folded.
  // The view returned here and below points into `out` and is good until `out` is written again.
  if (high < 0x80) return out;
  utf8proc_uint8_t* folded = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(out.data()),
                                    static_cast<utf8proc_ssize_t>(out.size()), &folded,
                                    static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD));
  if (n < 0) return out;  // invalid UTF-8: compare bytes as written
  out.assign(reinterpret_cast<char*>(folded), static_cast<std::size_t>(n));
  // utf8proc_map allocates its result with malloc, so it is released here after the copy.
  std::free(folded);
  return out;
}

std::size_t HtmlCloserMemo::find(std::string_view s, Closer kind, std::size_t from) {
  // The order must match the Closer enum, whose value is the index both here and in searches_.
  static constexpr std::string_view closers[] = {"-->", "?>", "]]>", ">"};
  Search& m = searches_[static_cast<std::size_t>(kind)];
  // The last answer still holds when the new start lies between the old start and the closer
  // found. After a search from 5 that found 20, a start of 9 gives 20 at once, while 25 searches
  // anew. A start before 5 does too, as a nearer closer could lie there. If nothing was found from
  // 5, no later start can find one.
  if (m.valid && m.from <= from && (m.at == std::string_view::npos || m.at >= from)) return m.at;
  m = Search{true, from, s.find(closers[static_cast<std::size_t>(kind)], from)};
  return m.at;
}

std::size_t scan_inline_html(std::string_view s, std::size_t i, HtmlCloserMemo& memo) {
  using Closer = HtmlCloserMemo::Closer;
  constexpr auto npos = std::string_view::npos;
  // This keeps i + 2 within s.size(), which the substr calls below need, since substr throws for a
  // start past the end. Each later offset follows a prefix that has already matched.
  if (i + 1 >= s.size()) return 0;
  char c = s[i + 1];
  if (is_ascii_alpha(c)) return scan_open_tag(s, i);
  if (c == '/') {
    std::size_t n = scan_tag_name(s, i + 2);
    if (n == 0) return 0;
    std::size_t j = skip_ws(s, i + 2 + n);
    if (j < s.size() && s[j] == '>') return j + 1 - i;
    return 0;
  }
  if (c == '?') {
    // The search starts after the opener, so the '?' of `<?>` cannot also serve as part of the
    // closer.
    std::size_t e = memo.find(s, Closer::instruction, i + 2);
    return e == npos ? 0 : e + 2 - i;
  }
  if (c == '!') {
    if (s.substr(i + 2, 2) == "--") {
      // <!--> and <!---> are complete comments too.
      if (s.substr(i + 4, 1) == ">") return 5;
      if (s.substr(i + 4, 2) == "->") return 6;
      std::size_t e = memo.find(s, Closer::comment, i + 4);
      return e == npos ? 0 : e + 3 - i;
    }
    if (s.substr(i + 2, 7) == "[CDATA[") {
      std::size_t e = memo.find(s, Closer::cdata, i + 9);
      return e == npos ? 0 : e + 3 - i;
    }
    if (i + 2 < s.size() && is_ascii_alpha(s[i + 2])) {
      std::size_t e = memo.find(s, Closer::declaration, i + 2);
      return e == npos ? 0 : e + 1 - i;
    }
  }
  return 0;
}

std::size_t scan_autolink(std::string_view s, std::size_t i, bool& email) {
  // URI: scheme of 2..32 chars [A-Za-z][A-Za-z0-9+.-]* ':' then no space, '<', '>'.
  std::size_t j = i + 1;
  if (j < s.size() && is_ascii_alpha(s[j])) {
    std::size_t k = j + 1;
    // The limit of 33 lets the loop take one character too many, so that a scheme of 33 fails the
    // length test below.
    while (k < s.size() && k - j < 33 &&
           (is_ascii_alnum(s[k]) || s[k] == '+' || s[k] == '.' || s[k] == '-'))
      ++k;
    if (k < s.size() && s[k] == ':' && k - j >= 2 && k - j <= 32) {
      std::size_t e = k + 1;
      // The cast to unsigned lets UTF-8 bytes through; with a signed char they would be negative
      // and end the link.
      while (e < s.size() && s[e] != '>' && s[e] != '<' &&
             static_cast<unsigned char>(s[e]) > 0x20)
        ++e;
      if (e < s.size() && s[e] == '>') {
        email = false;
        return e + 1 - i;
      }
    }
  }
  // E-mail.
  std::size_t k = j;
  // strchr also matches its terminating zero, so the loop below has to turn away a zero byte
  // before it calls this.
  auto local = [](char c) {
    return is_ascii_alnum(c) || std::strchr(".!#$%&'*+/=?^_`{|}~-", c) != nullptr;
  };
  while (k < s.size() && s[k] != 0 && local(s[k])) ++k;
  if (k == j || k >= s.size() || s[k] != '@') return 0;
  ++k;
  // Each round reads one label of the host: 1 to 63 letters, digits or '-', with no '-' at either
  // end. At a 64th character the loop stops on neither '.' nor '>' and the address fails. A dot is
  // not needed: `<a@b>` gives 5.
  for (;;) {
    std::size_t label = k;
    while (k < s.size() && k - label < 63 && (is_ascii_alnum(s[k]) || s[k] == '-')) ++k;
    if (k == label || s[label] == '-' || s[k - 1] == '-') return 0;
    if (k < s.size() && s[k] == '.') {
      ++k;
      continue;
    }
    if (k < s.size() && s[k] == '>') {
      email = true;
      return k + 1 - i;
    }
    return 0;
  }
}

int html_block_start(std::string_view s, std::size_t i, bool can_be_kind7) {
  if (i >= s.size() || s[i] != '<') return 0;
  std::size_t j = i + 1;
  // Without this test `<prefix>` would pass for `pre`, as lower_eq compares only the first
  // letters.
  auto ends_name = [&](std::size_t k) {
    return k >= s.size() || is_space_or_tab(s[k]) || is_line_end(s[k]) || s[k] == '>';
  };
  for (std::string_view w : {"script", "pre", "style", "textarea"})
    if (lower_eq(s, j, w) && ends_name(j + w.size())) return 1;
  if (s.substr(j, 3) == "!--") return 2;
  if (s.substr(j, 1) == "?") return 3;
  if (s.substr(j, 8) == "![CDATA[") return 5;
  if (j + 1 < s.size() && s[j] == '!' && is_ascii_alpha(s[j + 1])) return 4;
  std::size_t k = j;
  if (k < s.size() && s[k] == '/') ++k;
  std::size_t n = scan_tag_name(s, k);
  if (n > 0) {
    static constexpr std::string_view kBlockTags[] = {
        "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption",
        "center", "col", "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt",
        "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2",
        "h3", "h4", "h5", "h6", "head", "header", "hr", "html", "iframe", "legend", "li", "link",
        "main", "menu", "menuitem", "nav", "noframes", "ol", "optgroup", "option", "p", "param",
        "search", "section", "summary", "table", "tbody", "td", "tfoot", "th", "thead", "title",
        "tr", "track", "ul"};
    std::string name(s.substr(k, n));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    std::size_t e = k + n;
    // The name is enough for kind 6; the tag need not be complete. `<div` at the end of a line
    // counts, and so does `</div>`, since the slash was skipped before the name.
    bool ends = ends_name(e) || s.substr(e, 2) == "/>";
    if (ends && std::find(std::begin(kBlockTags), std::end(kBlockTags), name) != std::end(kBlockTags))
      return 6;
  }
  if (!can_be_kind7) return 0;
  std::size_t len = 0;
  if (s.substr(j, 1) == "/") {
    std::size_t m = scan_tag_name(s, j + 1);
    if (m == 0) return 0;
    std::size_t e = j + 1 + m;
    while (e < s.size() && is_space_or_tab(s[e])) ++e;
    if (e < s.size() && s[e] == '>') len = e + 1 - i;
  } else {
    // An open tag on one line (attributes may not span lines here).
    std::size_t le = line_end(s, i);
    // The text is cut at the line's end but not at its start, so i remains a valid offset and the
    // length still counts from '<'.
    len = scan_open_tag(s.substr(0, le), i);
    if (len > 0) {
      std::string name(s.substr(j, scan_tag_name(s, j)));
      for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      // These names can come this far without being kind 1: `<pre/>` fails ends_name at the '/',
      // yet it is a whole open tag. It must not become kind 7 either.
      if (name == "script" || name == "style" || name == "pre" || name == "textarea") return 0;
    }
  }
  if (len == 0) return 0;
  // Only blanks may follow the tag: `<span>` alone on its line gives 7, `<span> x` gives 0.
  for (std::size_t e = i + len; e < s.size() && !is_line_end(s[e]); ++e)
    if (!is_space_or_tab(s[e])) return 0;
  return 7;
}

// Looks at one line only. For kind 1 any of the four closing tags will do, whichever tag opened
// the block. Kinds 6 and 7 have no closer of their own and get false.
bool html_block_ends(std::string_view s, std::size_t i, int kind) {
  std::string_view line = s.substr(i, line_end(s, i) - i);
  switch (kind) {
    case 1:
      return contains_ci(line, 0, "</script>") || contains_ci(line, 0, "</pre>") ||
             contains_ci(line, 0, "</style>") || contains_ci(line, 0, "</textarea>");
    case 2: return line.find("-->") != std::string_view::npos;
    case 3: return line.find("?>") != std::string_view::npos;
    case 4: return line.find('>') != std::string_view::npos;
    case 5: return line.find("]]>") != std::string_view::npos;
    default: return false;
  }
}

std::size_t scan_link_label(std::string_view s, std::size_t i, std::string_view& inner) {
  // s[i] == '['
  std::size_t j = i + 1;
  bool nonblank = false;
  // The <= lets the loop still see a ']' right after 999 bytes; a longer label leaves the loop and
  // fails.
  while (j < s.size() && j - i - 1 <= max_label_length) {
    char c = s[j];
    if (c == '[') return std::string_view::npos;
    if (c == ']') {
      if (!nonblank || j - i - 1 > max_label_length) return std::string_view::npos;
      inner = s.substr(i + 1, j - i - 1);
      return j + 1;
    }
    // The pair is skipped whole, so `\]` does not end the label. `inner` keeps the backslash,
    // because nothing is decoded here.
    if (c == '\\' && j + 1 < s.size() && is_ascii_punct(s[j + 1])) {
      nonblank = true;
      j += 2;
      continue;
    }
    if (!is_ws(c)) nonblank = true;
    ++j;
  }
  return std::string_view::npos;
}

std::size_t scan_link_destination(std::string_view s, std::size_t i, std::string_view& dest) {
  if (i < s.size() && s[i] == '<') {
    std::size_t j = i + 1;
    while (j < s.size()) {
      char c = s[j];
      // `<>` is accepted and gives an empty destination; the bare form below has to hold at least
      // one character.
      if (c == '>') {
        dest = s.substr(i + 1, j - i - 1);
        return j + 1;
      }
      if (c == '<' || is_line_end(c)) return std::string_view::npos;
      if (c == '\\' && j + 1 < s.size() && is_ascii_punct(s[j + 1])) {
        j += 2;
        continue;
      }
      ++j;
    }
    return std::string_view::npos;
  }
  // Parentheses must balance, and the first ')' without a partner ends the destination. `a(b))`
  // gives `a(b)` and returns 4, leaving the last ')' to the caller.
  std::size_t j = i;
  int depth = 0;
  while (j < s.size()) {
    char c = s[j];
    if (c == '\\' && j + 1 < s.size() && is_ascii_punct(s[j + 1])) {
      j += 2;
      continue;
    }
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) break;
    if (c == '(') {
      // Nesting depth is bounded like other parsers, keeping the scan linear in practice.
      if (++depth > 32) return std::string_view::npos;
    } else if (c == ')') {
      if (depth == 0) break;
      --depth;
    }
    ++j;
  }
  // An unclosed '(' spoils the whole destination; it is not cut back to the part before it.
  if (depth != 0 || j == i) return std::string_view::npos;
  dest = s.substr(i, j - i);
  return j;
}

std::size_t scan_link_title(std::string_view s, std::size_t i, std::string_view& title) {
  if (i >= s.size()) return std::string_view::npos;
  char open = s[i];
  char close = open == '(' ? ')' : open;
  if (open != '"' && open != '\'' && open != '(') return std::string_view::npos;
  std::size_t j = i + 1;
  bool blank_line = false;
  while (j < s.size()) {
    char c = s[j];
    if (c == '\\' && j + 1 < s.size() && is_ascii_punct(s[j + 1])) {
      j += 2;
      continue;
    }
    if (c == close) {
      title = s.substr(i + 1, j - i - 1);
      return j + 1;
    }
    // A title in parentheses cannot hold another '(' unless it is escaped, while quoted titles may
    // hold either one.
    if (open == '(' && c == '(') return std::string_view::npos;
    if (c == '\n') {
      // A blank line ends the title's paragraph.
      std::size_t k = j + 1;
      while (k < s.size() && is_space_or_tab(s[k])) ++k;
      if (k >= s.size() || is_line_end(s[k])) blank_line = true;
      if (blank_line) return std::string_view::npos;
    }
    ++j;
  }
  return std::string_view::npos;
}

std::size_t skip_spaces_one_newline(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space_or_tab(s[i])) ++i;
  // A second line ending is left in place, so a blank line stops the caller's next scan instead of
  // being jumped over.
  if (i < s.size() && s[i] == '\n') {
    ++i;
    while (i < s.size() && is_space_or_tab(s[i])) ++i;
  }
  return i;
}

std::size_t parse_link_definitions(Document& doc, std::string_view text) {
  constexpr auto npos = std::string_view::npos;
  std::size_t consumed = 0;
  for (;;) {
    // `consumed` moves only after a complete definition, so a break anywhere below leaves the
    // failed one in the paragraph text. For `[a]: /u 'T'` and a '\n' the label ends at 3, the
    // destination is 5 to 7, the title ends at 11 and the definition at 12.
    std::size_t i = consumed;
    while (i < text.size() && is_space_or_tab(text[i]) && i - consumed < 3) ++i;
    if (i >= text.size() || text[i] != '[') break;
    std::string_view label;
    std::size_t j = scan_link_label(text, i, label);
    if (j == npos || j >= text.size() || text[j] != ':') break;
    // Footnote definitions are blocks of their own.
    if (doc.on(Options::footnotes) && label.size() > 1 && label[0] == '^' &&
        label.find_first_of(" \t\r\n") == std::string_view::npos)
      break;
    j = skip_spaces_one_newline(text, j + 1);
    std::string_view dest;
    std::size_t k = scan_link_destination(text, j, dest);
    if (k == npos) break;
    if (k - j == 0 && !(j < text.size() && text[j] == '<')) break;
    // After the destination: optional title, then end of line.
    std::size_t after_dest = k;
    std::string_view title;
    bool has_title = false;
    std::size_t t = skip_spaces_one_newline(text, k);
    std::size_t end = npos;
    // t > k demands a blank or line ending before the title: in `[a]: <b>(c)` there is none, so no
    // title is tried and the test below rejects the line.
    if (t > k && t < text.size()) {
      std::size_t te = scan_link_title(text, t, title);
      if (te != npos) {
        std::size_t e = te;
        while (e < text.size() && is_space_or_tab(text[e])) ++e;
        if (e >= text.size() || text[e] == '\n') {
          end = e < text.size() ? e + 1 : e;
          has_title = true;
        }
      }
    }
    // A bad title on a line of its own does not spoil the definition. `[a]: /u` followed by the
    // line `'T' x` is stored without a title and takes 8 bytes, and the second line stays text.
    // With `'T' x` on the same line nothing is stored.
    if (end == npos) {
      // No (valid) title: the destination must end its line.
      std::size_t e = after_dest;
      while (e < text.size() && is_space_or_tab(text[e])) ++e;
      if (e < text.size() && text[e] != '\n') break;
      end = e < text.size() ? e + 1 : e;
      title = {};
      has_title = false;
    }
    std::string_view key = normalize_label(label, doc.label_key);
    // The first definition of a label wins, but a repeated one is still consumed. The key views
    // doc.label_key and becomes a string of its own only when it is stored.
    if (!doc.links.contains(key)) {
      doc.links.emplace(std::string(key),
                        LinkDefinition{unescape_copy(doc.arena, dest),
                                       has_title ? unescape_copy(doc.arena, title) : std::string_view{}});
    }
    // `end` lies just after a '\n' or at the end of the text, so the next round begins at a line
    // start.
    consumed = end;
  }
  return consumed;
}

}  // namespace markdown::detail

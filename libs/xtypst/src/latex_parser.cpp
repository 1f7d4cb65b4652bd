// The LaTeX math reader: recursive descent over the source bytes, one atom at a time, scripts
// attached to the atom before them. Depth is counted on every nested list, so the recursion is
// bounded by kMaxDepth whatever the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "symbols.h"
#include "xtypst/math_list.h"

namespace xtypst {
namespace {

using detail::append_utf8;
using Kind = Node::Kind;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

Node symbol_node(char32_t c, MathClass cls) {
  Node n;
  n.kind = Kind::Symbol;
  n.cls = cls;
  append_utf8(n.text, c);
  return n;
}

Node list_node(Kind kind, List list) {
  Node n;
  n.kind = kind;
  n.lists.push_back(std::move(list));
  return n;
}

// Where a list ends.
enum class Stop { End, Brace, Bracket, Right, Env };

struct Color {
  std::string_view name;
  std::uint32_t rgba;
};
constexpr Color kColors[] = {
    {"black", 0x000000ff}, {"blue", 0x0000ffff},   {"brown", 0xbf8040ff}, {"cyan", 0x00ffffff},
    {"darkgray", 0x404040ff}, {"gray", 0x808080ff}, {"green", 0x00ff00ff}, {"lightgray", 0xbfbfbfff},
    {"lime", 0xbfff00ff}, {"magenta", 0xff00ffff}, {"olive", 0x808000ff}, {"orange", 0xff8000ff},
    {"pink", 0xffbfbfff}, {"purple", 0xbf0040ff}, {"red", 0xff0000ff},   {"teal", 0x008080ff},
    {"violet", 0x800080ff}, {"white", 0xffffffff}, {"yellow", 0xffff00ff},
};

bool keyword_at(std::string_view s, std::size_t i, std::string_view keyword) {
  if (s.size() - std::min(i, s.size()) < keyword.size()) return false;
  for (std::size_t k = 0; k < keyword.size(); ++k) {
    const char c = s[i + k];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != keyword[k]) return false;
  }
  return true;
}

// TeX's units in ems of the formula, at LaTeX's 10 pt (cmr10's em is 10 pt, its ex 4.3 pt, a mu
// 1/18 em); px is pdfTeX's, at 1 pt.
struct Unit {
  std::string_view name;
  double em;
};
constexpr Unit kUnits[] = {
    {"em", 1.0},
    {"ex", 0.43},
    {"mu", 1.0 / 18},
    {"pt", 0.1},
    {"pc", 1.2},
    {"in", 7.227},
    {"cm", 2.84528},
    {"mm", 0.284528},
    {"bp", 0.1 * 72.27 / 72},
    {"dd", 0.1 * 1238 / 1157},
    {"cc", 1.2 * 1238 / 1157},
    {"sp", 0.1 / 65536},
    {"px", 0.1},
};
// A longer length is refused: no formula wants a kern of a metre, and the layout should not be
// asked for one (a thousand ems is wider than any screen at any text size).
constexpr double kMaxLengthEm = 1000;
// The space between the column pairs of align and aligned: amsmath's \minalignsep, and MathJax's.
constexpr double kAlignSep = 2.0;
// A word space of the body font, in which \text is set.
constexpr double kWordSpace = 0.25;

// Where each formula inside a text ends, found in one pass over the text: the closing dollar of
// an opening one (or the \) of a \() is the next one of its own group (a \text inside the formula
// may hold dollars of its own, a group deeper), so a dollar without one ends with its group.
// Indexed by the opening's position; kNoEnd elsewhere and for a dollar that stays a dollar sign.
constexpr std::uint32_t kNoEnd = ~std::uint32_t{0};
std::vector<std::uint32_t> formula_ends(std::string_view raw) {
  std::vector<std::uint32_t> ends(raw.size(), kNoEnd);
  std::vector<std::uint32_t> open{kNoEnd};  // the pending opening of each enclosing group
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\\' && i + 1 < raw.size()) {
      // \( opens a formula that \) closes; any other escaped character opens nothing.
      const char e = raw[++i];
      if (e == '(' && open.back() == kNoEnd) {
        open.back() = static_cast<std::uint32_t>(i - 1);
      } else if (e == ')' && open.back() != kNoEnd && raw[open.back()] == '\\') {
        ends[open.back()] = static_cast<std::uint32_t>(i - 1);
        open.back() = kNoEnd;
      }
    } else if (c == '{') {
      open.push_back(kNoEnd);
    } else if (c == '}') {
      if (open.size() > 1) open.pop_back();
    } else if (c == '$') {
      if (open.back() == kNoEnd) {
        open.back() = static_cast<std::uint32_t>(i);
      } else if (raw[open.back()] == '$') {  // inside \( … \) a dollar is the formula's
        ends[open.back()] = static_cast<std::uint32_t>(i);
        open.back() = kNoEnd;
      }
    }
  }
  return ends;
}

// A text's style, as \textbf, \textit … and their switches set it (LaTeX's series, shape and
// family).
struct TextStyle {
  bool bold = false, italic = false;
  char family = 'r';  // roman, sans-serif (s) or monospace (t)
  // Upright roman is the body font; the others are the math font's letters of that style.
  Variant variant() const {
    if (family == 's') return Variant::Sans;
    if (family == 't') return Variant::Mono;
    if (bold) return italic ? Variant::BoldItalic : Variant::Bold;
    return italic ? Variant::Italic : Variant::Auto;
  }
};

// The style a text command gives its argument, from the style around it; nothing for other
// commands.
std::optional<TextStyle> text_command_style(std::string_view name, TextStyle s) {
  if (name == "text" || name == "mbox" || name == "hbox" || name == "fbox") return s;
  if (name == "textnormal") return TextStyle{};
  if (name == "textrm") {
    s.family = 'r';
  } else if (name == "textsf") {
    s.family = 's';
  } else if (name == "texttt") {
    s.family = 't';
  } else if (name == "textbf") {
    s.bold = true;
  } else if (name == "textmd") {
    s.bold = false;
  } else if (name == "textit" || name == "textsl") {
    s.italic = true;
  } else if (name == "textup") {
    s.italic = false;
  } else if (name == "emph") {
    s.italic = !s.italic;  // emphasis inside emphasis is upright
  } else {
    return std::nullopt;
  }
  return s;
}

// The style after a switch, to the end of its group; nothing for other commands.
std::optional<TextStyle> text_switch_style(std::string_view name, TextStyle s) {
  if (name == "bfseries") {
    s.bold = true;
  } else if (name == "mdseries") {
    s.bold = false;
  } else if (name == "itshape" || name == "slshape") {
    s.italic = true;
  } else if (name == "upshape") {
    s.italic = false;
  } else if (name == "rmfamily") {
    s.family = 'r';
  } else if (name == "sffamily") {
    s.family = 's';
  } else if (name == "ttfamily") {
    s.family = 't';
  } else if (name == "em") {
    s.italic = !s.italic;
  } else if (name == "normalfont" || name == "rm") {
    s = {};
  } else if (name == "bf" || name == "it" || name == "sf" || name == "tt") {
    // The old switches set one attribute and reset the others.
    s = {name == "bf", name == "it", name == "sf" ? 's' : name == "tt" ? 't' : 'r'};
  } else {
    return std::nullopt;
  }
  return s;
}

// The width of a space command in text (\quad, \, …, without the backslash), in ems; nothing
// for other commands.
std::optional<double> text_space(std::string_view name) {
  if (name == "quad") return 1.0;
  if (name == "qquad") return 2.0;
  if (name == "enspace" || name == "enskip") return 0.5;
  if (name == "thinspace") return 1.0 / 6.0;
  if (name == "medspace") return 2.0 / 9.0;
  if (name == "thickspace") return 5.0 / 18.0;
  if (name == "negthinspace") return -1.0 / 6.0;
  if (name == "negmedspace") return -2.0 / 9.0;
  if (name == "negthickspace") return -5.0 / 18.0;
  if (name == "space" || name == "nobreakspace" || name == " " || name == "\t" || name == "\n" ||
      name == "\r")
    return 0.25;
  if (name == ",") return 1.0 / 6.0;
  if (name == ":" || name == ">") return 2.0 / 9.0;
  if (name == ";") return 5.0 / 18.0;
  if (name == "!") return -1.0 / 6.0;
  return std::nullopt;
}

// Past the spaces (and line ends) at raw[i].
std::size_t skip_spaces(std::string_view raw, std::size_t i) {
  while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t' || raw[i] == '\n' || raw[i] == '\r'))
    ++i;
  return i;
}

struct ScannedLength {
  enum Status { Ok, NoNumber, BadUnit, TooLarge } status = Ok;
  double em = 0;
  std::size_t end = 0;  // past the length; where the fault is otherwise
};

// TeX's <dimen> at s[i]: signs and spaces, a decimal number (point or comma), optional spaces,
// an optional "true", a unit keyword in any case, and one optional space. `infinite` also takes
// the fil units of a glue's stretch (as 0: nothing is stretched).
ScannedLength scan_length(std::string_view s, std::size_t i, bool infinite = false) {
  auto skip = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  };
  double sign = 1;
  for (skip(); i < s.size() && (s[i] == '+' || s[i] == '-'); skip())
    if (s[i++] == '-') sign = -sign;
  const std::size_t number = i;
  double value = 0, scale = 1;
  bool digits = false, fraction = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      digits = true;
      if (fraction) scale /= 10;
      value = value * (fraction ? 1 : 10) + (s[i] - '0') * (fraction ? scale : 1);
    } else if ((s[i] == '.' || s[i] == ',') && !fraction) {
      fraction = true;
    } else {
      break;
    }
  }
  if (!digits) return {ScannedLength::NoNumber, 0, number};
  skip();
  if (keyword_at(s, i, "true")) {
    i += 4;
    skip();
  }
  const std::size_t unit = i;
  if (infinite && keyword_at(s, i, "fil")) {
    i += 3;
    while (i < s.size() && (s[i] == 'l' || s[i] == 'L') && i < unit + 5) ++i;
    if (i < s.size() && s[i] == ' ') ++i;
    return {ScannedLength::Ok, 0, i};
  }
  for (const Unit& u : kUnits) {
    if (!keyword_at(s, i, u.name)) continue;
    if (!(value * u.em < kMaxLengthEm)) return {ScannedLength::TooLarge, 0, number};
    i += 2;
    if (i < s.size() && s[i] == ' ') ++i;
    return {ScannedLength::Ok, sign * value * u.em, i};
  }
  return {ScannedLength::BadUnit, 0, unit};
}

class Parser {
 public:
  explicit Parser(std::string_view src) : src_(src) {}

  xstd::Result<List> run() {
    tags_.emplace_back();
    List list = parse_list(Stop::End);
    if (!error_.empty()) return xstd::make_error(error_);
    for (Node& tag : tags_.front()) list.push_back(std::move(tag));
    return list;
  }

 private:
  std::string_view src_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string error_;
  // The equation numbers (\tag) of the formula and of each numbered row read so far, innermost
  // last: a number stands after its equation wherever it was written.
  std::vector<List> tags_;

  bool failed() const { return !error_.empty(); }
  void fail(std::string message, std::size_t at) {
    if (failed()) return;
    error_ = std::move(message) + " at " + std::to_string(at);
    pos_ = src_.size();  // stop every loop above
  }
  bool at_end() const { return pos_ >= src_.size(); }
  char peek() const { return at_end() ? '\0' : src_[pos_]; }

  void skip_space() {
    while (!at_end() && (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\n' || src_[pos_] == '\r'))
      ++pos_;
  }

  // The next command name after a backslash (letters, or one other character).
  std::string_view read_command() {
    std::size_t start = pos_;
    if (at_end()) return {};
    if (is_letter(src_[pos_])) {
      while (!at_end() && is_letter(src_[pos_])) ++pos_;
    } else {
      ++pos_;
    }
    return src_.substr(start, pos_ - start);
  }

  // One UTF-8 character; 0 and an error when the bytes are not UTF-8.
  char32_t read_char() {
    const std::size_t at = pos_;
    const auto b = static_cast<unsigned char>(src_[pos_++]);
    if (b < 0x80) return b;
    int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
    if (b >= 0xF5 || extra < 0) return fail("invalid UTF-8", at), 0;
    char32_t c = b & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
      if (at_end() || (static_cast<unsigned char>(src_[pos_]) & 0xC0) != 0x80) return fail("invalid UTF-8", at), 0;
      c = (c << 6) | (static_cast<unsigned char>(src_[pos_++]) & 0x3F);
    }
    if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
      return fail("invalid UTF-8", at), 0;
    return c;
  }

  bool enter() {
    if (++depth_ > kMaxDepth) {
      fail("formula nested too deeply", pos_);
      return false;
    }
    return true;
  }

  // {…} or a single atom, as a list.
  List parse_arg(std::string_view what) {
    skip_space();
    if (at_end()) return fail("missing argument of " + std::string(what), pos_), List{};
    if (peek() == '{') {
      ++pos_;
      List list = parse_list(Stop::Brace);
      return list;
    }
    if (peek() == '}' || peek() == '&' || peek() == '^' || peek() == '_')
      return fail("missing argument of " + std::string(what), pos_), List{};
    if (!enter()) return {};
    List list;
    if (is_digit(peek())) {
      // One token: \frac12 is 1 over 2.
      list.push_back(symbol_node(static_cast<char32_t>(src_[pos_++]), MathClass::Normal));
    } else if (auto atom = parse_atom(list); atom) {
      // A switch (\bf, \displaystyle, \color) as the whole argument has nothing to switch.
      if ((atom->kind == Kind::Styled || atom->kind == Kind::Font || atom->kind == Kind::Color) &&
          atom->lists.empty())
        atom->lists.emplace_back();
      list.push_back(std::move(*atom));
    }
    --depth_;
    return list;
  }

  // A {…} argument taken as plain text (names, colours, environment names).
  std::string parse_text_arg(std::string_view what) {
    skip_space();
    if (peek() != '{') return fail("missing argument of " + std::string(what), pos_), std::string();
    const std::size_t start = ++pos_;
    int level = 1;
    while (!at_end()) {
      if (src_[pos_] == '\\' && pos_ + 1 < src_.size()) { pos_ += 2; continue; }
      if (src_[pos_] == '{') ++level;
      if (src_[pos_] == '}' && --level == 0) break;
      ++pos_;
    }
    if (at_end()) return fail("unbalanced braces", start - 1), std::string();
    std::string text(src_.substr(start, pos_ - start));
    ++pos_;
    return text;
  }

  std::optional<std::string> parse_optional_text() {
    skip_space();
    if (peek() != '[') return std::nullopt;
    const std::size_t start = ++pos_;
    while (!at_end() && src_[pos_] != ']') ++pos_;
    if (at_end()) return fail("missing ]", start - 1), std::nullopt;
    return std::string(src_.substr(start, pos_++ - start));
  }

  // A delimiter after \left, \right, \big…: a character or a delimiter command.
  std::optional<Node> parse_delimiter(std::string_view what) {
    skip_space();
    if (at_end()) return fail("missing delimiter after " + std::string(what), pos_), std::nullopt;
    const std::size_t at = pos_;
    if (peek() == '\\') {
      ++pos_;
      std::string_view name = read_command();
      if (name == "{") return symbol_node(U'{', MathClass::Opening);
      if (name == "}") return symbol_node(U'}', MathClass::Closing);
      if (name == "|") return symbol_node(U'‖', MathClass::Fence);
      if (auto s = detail::find_symbol(name); s && (s->cls == MathClass::Opening || s->cls == MathClass::Closing ||
                                                    s->cls == MathClass::Fence || s->c == U'∣' ||
                                                    s->c == U'\\' || s->c == U'↑' || s->c == U'↓' ||
                                                    s->c == U'⇑' || s->c == U'⇓'))
        return symbol_node(s->c == U'∣' ? U'|' : s->c, s->c == U'∣' ? MathClass::Fence : s->cls);
      return fail("not a delimiter: \\" + std::string(name), at), std::nullopt;
    }
    const char32_t c = read_char();
    if (c == '.') {
      Node n;
      n.kind = Kind::Space;  // no delimiter
      return n;
    }
    switch (c) {
      case '(': case '[': case '<': return symbol_node(c == '<' ? U'⟨' : c, MathClass::Opening);
      case ')': case ']': case '>': return symbol_node(c == '>' ? U'⟩' : c, MathClass::Closing);
      case '|': return symbol_node(c, MathClass::Fence);
      case '/': return symbol_node(c, MathClass::Normal);
      default: break;
    }
    return fail("not a delimiter", at), std::nullopt;
  }

  // Attaches ^ _ ' to the last atom of `list`.
  void parse_scripts(List& list) {
    for (;;) {
      skip_space();
      const char c = peek();
      if (c != '^' && c != '_' && c != '\'') return;
      if (list.empty() || list.back().kind != Kind::Scripts || list.back().lists.size() != 3) {
        Node s;
        s.kind = Kind::Scripts;
        s.lists.resize(3);
        if (!list.empty() && list.back().kind != Kind::Align && list.back().kind != Kind::Linebreak) {
          s.lists[0].push_back(std::move(list.back()));
          list.pop_back();
        }
        list.push_back(std::move(s));
      }
      Node& s = list.back();
      const std::size_t at = pos_++;
      if (c == '\'') {
        if (s.has_sup) return fail("prime after a superscript", at);
        ++s.primes;
        continue;
      }
      if (!enter()) return;
      List arg = parse_arg(c == '^' ? "^" : "_");
      --depth_;
      if (c == '^') {
        if (s.has_sup) return fail("double superscript", at);
        s.has_sup = true;
        s.lists[2] = std::move(arg);
      } else {
        if (s.has_sub) return fail("double subscript", at);
        s.has_sub = true;
        s.lists[1] = std::move(arg);
      }
    }
  }

  List parse_list(Stop stop) {
    if (!enter()) return {};
    List list;
    for (;;) {
      skip_space();
      if (failed()) break;
      if (at_end()) {
        if (stop == Stop::Brace) fail("unbalanced braces: missing }", pos_);
        if (stop == Stop::Right) fail("\\left without \\right", pos_);
        if (stop == Stop::Env) fail("missing \\end", pos_);
        break;
      }
      const char c = peek();
      if (c == '}') {
        if (stop != Stop::Brace) { fail("unbalanced braces: unexpected }", pos_); break; }
        ++pos_;
        break;
      }
      if (c == ']' && stop == Stop::Bracket) { ++pos_; break; }
      if (c == '&' || (c == '\\' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '\\')) {
        if (stop == Stop::Env) break;
        if (c == '&') { fail("& outside an environment", pos_); break; }
        // \\ outside an environment: a line break, as typst allows in any equation.
        pos_ += 2;
        Node n;
        n.kind = Kind::Linebreak;
        list.push_back(std::move(n));
        continue;
      }
      if (c == '\\') {
        const std::size_t save = pos_;
        ++pos_;
        const std::string_view name = read_command();
        if (name == "right" || name == "middle" || name == "end") {
          pos_ = save;
          if (stop == Stop::Right || (stop == Stop::Env && name == "end")) break;
          fail(name == "end" ? "\\end without \\begin" : "\\" + std::string(name) + " without \\left", save);
          break;
        }
        if (name == "choose" || name == "over" || name == "atop" || name == "brack" ||
            name == "brace") {
          // Infix: what came before in this group over what follows.
          Node f;
          f.kind = Kind::Frac;
          f.binom = name != "over";
          f.env = std::string(name);
          f.lists.push_back(std::move(list));
          f.lists.push_back(parse_rest(stop));
          list.clear();
          list.push_back(std::move(f));
          break;
        }
        pos_ = save;
      }
      const std::size_t at = pos_;
      std::optional<Node> atom = parse_atom(list);
      if (failed()) break;
      if (atom) {
        // A switch takes the rest of the list as its body.
        if ((atom->kind == Kind::Styled || atom->kind == Kind::Font || atom->kind == Kind::Color) &&
            atom->lists.empty()) {
          atom->lists.push_back(parse_rest(stop));
          list.push_back(std::move(*atom));
          break;
        }
        list.push_back(std::move(*atom));
      }
      (void)at;
      parse_scripts(list);
    }
    --depth_;
    return list;
  }

  // The rest of the enclosing list, for a switch such as \displaystyle; consumes the closer.
  List parse_rest(Stop stop) {
    ++depth_;
    List rest = parse_list(stop);
    --depth_;
    return rest;
  }

  std::optional<Node> parse_atom(List& list) {
    const std::size_t at = pos_;
    if (at_end()) return fail("unexpected end of formula", at), std::nullopt;
    const char c = peek();
    if (c == '{') {
      ++pos_;
      return list_node(Kind::Group, parse_list(Stop::Brace));
    }
    if (c == '\\') {
      ++pos_;
      return parse_command(read_command(), at, list);
    }
    if (is_digit(c)) {
      Node n;
      n.kind = Kind::Number;
      while (!at_end() && is_digit(peek())) n.text += src_[pos_++];
      if (peek() == '.' && pos_ + 1 < src_.size() && is_digit(src_[pos_ + 1])) {
        n.text += src_[pos_++];
        while (!at_end() && is_digit(peek())) n.text += src_[pos_++];
      }
      if (n.text.size() == 1) return symbol_node(static_cast<char32_t>(n.text[0]), MathClass::Normal);
      return n;
    }
    if (c == '~') {
      ++pos_;
      Node n;
      n.kind = Kind::Space;
      n.em = 1.0 / 3.0;
      return n;
    }
    if (c == '^' || c == '_' || c == '\'') return std::nullopt;  // scripts on an empty base
    if (c == '#' || c == '%' || c == '$') return fail(std::string("unexpected ") + c, at), std::nullopt;
    if (c == ']' ) { ++pos_; return symbol_node(U']', MathClass::Closing); }
    const char32_t ch = read_char();
    if (failed()) return std::nullopt;
    if (ch < 0x20 || ch == 0x7F) return fail("unexpected control character", at), std::nullopt;
    if (ch == '-') return symbol_node(U'−', MathClass::Vary);
    if (ch == '*') return symbol_node(U'∗', MathClass::Binary);
    return symbol_node(ch, detail::class_of(ch));
  }

  static Node text_node(std::string text, Variant variant = Variant::Auto) {
    Node n;
    n.kind = Kind::Text;
    n.variant = variant;
    n.text = std::move(text);
    return n;
  }

  // Reads the argument of a text command or \tag (found at src_[at]) as LaTeX reads text: runs
  // of characters in their style (the text commands and switches, nested in groups), spaces of
  // their widths, escaped characters as themselves, and each $…$ or \(…\) a formula of its
  // own. A $ or \( without its closing one is shown as a character, and a command the reader
  // does not know letter for letter, so nothing of the text is lost. Never empty.
  List text_nodes(std::string_view raw, std::size_t at, TextStyle style) {
    const std::vector<std::uint32_t> ends = formula_ends(raw);
    std::vector<TextStyle> styles{style};  // one a group, the innermost last
    List out;
    std::string plain;
    Variant plain_variant = style.variant();
    auto flush = [&](bool math_follows) {
      if (plain.empty()) return;
      // Spaces alone beside a formula are a word space (a text of spaces sets as nothing).
      if ((math_follows || !out.empty()) && plain.find_first_not_of(' ') == std::string::npos)
        out.push_back(space(kWordSpace));
      else
        out.push_back(text_node(std::move(plain), plain_variant));
      plain.clear();
    };
    auto put = [&](std::string_view text, const TextStyle& in) {
      if (!plain.empty() && in.variant() != plain_variant) flush(false);
      plain_variant = in.variant();
      plain += text;
    };
    auto put_space = [&](double em) {
      flush(false);
      out.push_back(space(em));
    };
    // The formula between raw[begin] and raw[end]; false when it fails.
    auto formula = [&](std::size_t begin, std::size_t end) {
      flush(true);
      List math = parse_span(at + begin, at + end);
      if (failed()) return false;
      if (!math.empty()) out.push_back(list_node(Kind::Formula, std::move(math)));
      return true;
    };
    for (std::size_t i = 0; i < raw.size();) {
      const char t = raw[i];
      if (t == '{') {
        styles.push_back(styles.back());
        ++i;
      } else if (t == '}') {
        if (styles.size() > 1) styles.pop_back();
        ++i;
      } else if (t == ' ' || t == '\t' || t == '\n' || t == '\r') {
        put(" ", styles.back());  // a run of spaces is one, as TeX reads it
        i = skip_spaces(raw, i);
      } else if (t == '~') {
        put_space(kWordSpace);
        ++i;
      } else if (t == '$' && ends[i] != kNoEnd) {
        if (!formula(i + 1, ends[i])) return {text_node("")};
        i = ends[i] + 1;
      } else if (t != '\\' || i + 1 == raw.size()) {
        put(raw.substr(i, 1), styles.back());
        ++i;
      } else if (!is_letter(raw[i + 1])) {
        const char e = raw[i + 1];
        if (e == '(' && ends[i] != kNoEnd) {
          if (!formula(i + 2, ends[i])) return {text_node("")};
          i = ends[i] + 2;
          continue;
        }
        i += 2;
        if (const auto em = text_space(std::string_view(&e, 1)))
          put_space(*em);
        else
          put(raw.substr(i - 1, 1), styles.back());  // \$ \% \& \# \_ \{ \} …
      } else {
        const std::size_t command = i++;
        while (i < raw.size() && is_letter(raw[i])) ++i;
        const std::string_view name = raw.substr(command + 1, i - command - 1);
        const std::size_t next = skip_spaces(raw, i);  // a command word ends at its spaces
        std::size_t arg = next;  // \hspace's braced length, after an optional star
        if (name == "hspace" && arg < raw.size() && raw[arg] == '*')
          arg = skip_spaces(raw, arg + 1);
        if (auto s = text_command_style(name, styles.back())) {
          if (next < raw.size() && raw[next] == '{') {
            styles.push_back(*s);  // the group's } ends it
            i = next + 1;
          } else if (next < raw.size() && raw[next] != '\\' && raw[next] != '}') {
            // Unbraced: the one character that follows.
            const auto b = static_cast<unsigned char>(raw[next]);
            const std::size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            put(raw.substr(next, length), *s);
            i = next + length;
          } else {
            i = next;
          }
        } else if (auto s = text_switch_style(name, styles.back())) {
          styles.back() = *s;
          i = next;
        } else if (auto em = text_space(name)) {
          put_space(*em);
          i = next;
        } else if (name == "hspace" && arg < raw.size() && raw[arg] == '{' &&
                   raw.find('}', arg) != std::string_view::npos) {
          const std::size_t close = raw.find('}', arg);
          put_space(parse_length(std::string(raw.substr(arg + 1, close - arg - 1)), at + command));
          if (failed()) return {text_node("")};
          i = close + 1;
        } else if (name == "hfill" || name == "hfil") {
          i = next;
        } else if (name == "textbackslash") {
          put("\\", styles.back());
          i = next;
        } else if (name == "ldots" || name == "dots" || name == "textellipsis") {
          put("\u2026", styles.back());
          i = next;
        } else {
          put(raw.substr(command, i - command), styles.back());  // letter for letter
        }
      }
    }
    flush(false);
    if (out.empty()) out.push_back(text_node("", style.variant()));
    return out;
  }

  // The source from begin to end read as a list of its own; reading goes on where it was.
  List parse_span(std::size_t begin, std::size_t end) {
    const std::string_view whole = src_;
    const std::size_t resume = pos_;
    src_ = whole.substr(0, end);
    pos_ = begin;
    List list = parse_list(Stop::End);
    src_ = whole;
    pos_ = failed() ? src_.size() : resume;
    return list;
  }

  Node space(double em) {
    Node n;
    n.kind = Kind::Space;
    n.em = em;
    return n;
  }

  std::optional<Node> parse_command(std::string_view name, std::size_t at, List& list) {
    if (name.empty()) return fail("lone backslash", at), std::nullopt;
    // Escaped characters and spaces.
    if (name.size() == 1 && !is_letter(name[0])) {
      switch (name[0]) {
        case ',': return space(1.0 / 6.0);
        case ':': case '>': return space(2.0 / 9.0);
        case ';': return space(5.0 / 18.0);
        case '!': return space(-1.0 / 6.0);
        case ' ': return space(1.0 / 3.0);
        case '{': return symbol_node(U'{', MathClass::Opening);
        case '}': return symbol_node(U'}', MathClass::Closing);
        case '|': return symbol_node(U'‖', MathClass::Fence);
        case '#': case '$': case '%': case '&': case '_':
          return symbol_node(static_cast<char32_t>(name[0]), MathClass::Normal);
        default: break;
      }
      return fail("unknown command \\" + std::string(name), at), std::nullopt;
    }
    if (auto s = detail::find_symbol(name)) {
      Node n = symbol_node(s->c, s->cls);
      // amsmath's \iff is \;\Longleftrightarrow\; (and so on): thick spaces beside the arrow.
      if (name == "iff" || name == "implies" || name == "impliedby") n.em = 5.0 / 18.0;
      return n;
    }
    if (auto f = detail::find_function(name)) {
      Node n;
      n.kind = Kind::Op;
      n.text = f->name;
      n.limits = f->limits ? 1 : 0;
      return n;
    }
    if (auto a = detail::find_accent(name)) {
      Node n;
      n.kind = Kind::Accent;
      append_utf8(n.text, *a);
      // \hat, \tilde … keep their size; \widehat and the arrows stretch over the base.
      n.size = name.starts_with("wide") || name.starts_with("over") ? 1 : 0;
      n.lists.push_back(parse_arg(name));
      return n;
    }
    if (name == "hline" || name == "displaylimits" || name == "nonscript" || name == "relax") return std::nullopt;
    if (name == "quad") return space(1.0);
    if (name == "qquad") return space(2.0);
    if (name == "thinspace") return space(1.0 / 6.0);
    if (name == "medspace") return space(2.0 / 9.0);
    if (name == "thickspace") return space(5.0 / 18.0);
    if (name == "negthinspace") return space(-1.0 / 6.0);
    if (name == "negmedspace") return space(-2.0 / 9.0);
    if (name == "negthickspace") return space(-5.0 / 18.0);
    if (name == "enspace" || name == "enskip") return space(0.5);
    if (name == "hfill" || name == "hfil" || name == "allowbreak" || name == "nobreak")
      return std::nullopt;
    if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac" || name == "binom" ||
        name == "dbinom" || name == "tbinom") {
      Node n;
      n.kind = Kind::Frac;
      n.binom = name.ends_with("binom");
      if (name[0] == 'd' || name[0] == 'c') { n.has_style = true; n.style = MathStyle::Display; }
      if (name[0] == 't') { n.has_style = true; n.style = MathStyle::Text; }
      n.lists.push_back(parse_arg(name));
      n.lists.push_back(parse_arg(name));
      return n;
    }
    if (name == "sqrt") {
      Node n;
      n.kind = Kind::Sqrt;
      n.lists.resize(2);
      skip_space();
      if (peek() == '[') {
        ++pos_;
        n.has_index = true;
        n.lists[1] = parse_list(Stop::Bracket);
      }
      n.lists[0] = parse_arg(name);
      return n;
    }
    if (name == "left") {
      auto open = parse_delimiter(name);
      if (!open) return std::nullopt;
      List body;
      body.push_back(std::move(*open));
      for (;;) {
        List part = parse_list(Stop::Right);
        if (failed()) return std::nullopt;
        for (Node& p : part) body.push_back(std::move(p));
        ++pos_;  // the backslash
        const std::string_view closer = read_command();
        auto delim = parse_delimiter(closer);
        if (!delim) return std::nullopt;
        if (closer == "middle") {
          delim->cls = MathClass::Fence;
          delim->has_style = true;  // a middle delimiter: stretched with the others
          body.push_back(std::move(*delim));
          continue;
        }
        body.push_back(std::move(*delim));
        break;
      }
      return list_node(Kind::Delimited, std::move(body));
    }
    if (name == "big" || name == "Big" || name == "bigg" || name == "Bigg" || name == "bigl" || name == "Bigl" ||
        name == "biggl" || name == "Biggl" || name == "bigr" || name == "Bigr" || name == "biggr" ||
        name == "Biggr" || name == "bigm" || name == "Bigm" || name == "biggm" || name == "Biggm") {
      auto d = parse_delimiter(name);
      if (!d) return std::nullopt;
      if (d->kind == Kind::Space) return space(0);
      d->kind = Kind::SizedDelim;
      const bool cap = name[0] == 'B';
      const bool gg = name.find("gg") != std::string_view::npos;
      d->size = (gg ? 3 : 1) + (cap ? 1 : 0);
      d->cls = MathClass::Normal;  // \big alone makes an ordinary atom, as in TeX
      if (name.ends_with('l')) d->cls = MathClass::Opening;
      if (name.ends_with('r')) d->cls = MathClass::Closing;
      if (name.ends_with('m')) d->cls = MathClass::Relation;
      return d;
    }
    if (name == "overline" || name == "underline") {
      return list_node(name == "overline" ? Kind::Overline : Kind::Underline, parse_arg(name));
    }
    if (name == "overbrace" || name == "underbrace" || name == "overbracket" || name == "underbracket") {
      Node n;
      n.kind = Kind::Brace;
      n.under = name.starts_with("under");
      const bool brace = name.ends_with("brace");
      append_utf8(n.text, brace ? (n.under ? U'⏟' : U'⏞') : (n.under ? U'⎵' : U'⎴'));
      n.lists.push_back(parse_arg(name));
      n.lists.emplace_back();
      skip_space();
      if (peek() == (n.under ? '_' : '^')) {
        ++pos_;
        n.has_index = true;
        n.lists[1] = parse_arg(name);
      }
      return n;
    }
    if (name == "overset" || name == "underset" || name == "stackrel") {
      Node n;
      n.kind = Kind::UnderOver;
      n.under = name == "underset";
      List annotation = parse_arg(name);
      n.lists.push_back(parse_arg(name));
      n.lists.push_back(std::move(annotation));
      n.cls = name == "stackrel" ? MathClass::Relation : MathClass::Normal;
      return n;
    }
    if (name == "displaystyle" || name == "textstyle" || name == "scriptstyle" || name == "scriptscriptstyle") {
      Node n;
      n.kind = Kind::Styled;
      n.style = name == "displaystyle" ? MathStyle::Display
                : name == "textstyle"  ? MathStyle::Text
                : name == "scriptstyle" ? MathStyle::Script
                                        : MathStyle::ScriptScript;
      return n;  // the caller gives it the rest of the list
    }
    if (auto v = font_variant(name)) {
      Node n;
      n.kind = Kind::Font;
      n.variant = *v;
      n.lists.push_back(parse_arg(name));
      return n;
    }
    if (name == "rm" || name == "bf" || name == "it" || name == "cal" || name == "sf" || name == "tt") {
      Node n;
      n.kind = Kind::Font;
      n.variant = name == "rm" ? Variant::Upright : name == "bf" ? Variant::Bold : name == "it" ? Variant::Italic
                  : name == "cal" ? Variant::Cal : name == "sf" ? Variant::Sans : Variant::Mono;
      return n;  // a switch
    }
    if (const auto style = text_command_style(name, TextStyle{})) {
      const std::string raw = parse_text_arg(name);
      if (failed()) return std::nullopt;
      List text = text_nodes(raw, pos_ - 1 - raw.size(), *style);
      if (name == "fbox") return list_node(Kind::Boxed, std::move(text));
      if (text.size() == 1) return std::move(text.front());
      return list_node(Kind::Group, std::move(text));
    }
    if (name == "operatorname" || name == "mathop") {
      Node n;
      n.kind = Kind::Op;
      skip_space();
      if (peek() == '*') { ++pos_; n.limits = 1; }
      n.text = parse_text_arg(name);
      // Spacing commands inside the name (arg\,max) become a thin space; other markup is dropped.
      std::string plain;
      for (std::size_t i = 0; i < n.text.size(); ++i) {
        const char t = n.text[i];
        if (t == '\\' && i + 1 < n.text.size() && !is_letter(n.text[i + 1])) {
          const char e = n.text[++i];
          if (e == ',' || e == ':' || e == ';' || e == ' ' || e == '>')
            plain += "\u2009";
          else if (e != '!')
            plain += e;
          continue;
        }
        if (t != '{' && t != '}' && t != '\\' && t != ' ') plain += t;
      }
      n.text = std::move(plain);
      if (n.text.empty()) return fail("empty operator name", at), std::nullopt;
      return n;
    }
    if (name == "limits" || name == "nolimits") {
      Node* target = list.empty() ? nullptr : &list.back();
      if (target && target->kind == Kind::Scripts && !target->lists[0].empty()) target = &target->lists[0].back();
      if (!target) return fail("\\" + std::string(name) + " without an operator", at), std::nullopt;
      target->limits = name == "limits" ? 2 : -1;
      return std::nullopt;
    }
    if (name == "color") {
      Node n;
      n.kind = Kind::Color;
      n.color = parse_color(parse_text_arg(name), at);
      return n;  // a switch
    }
    if (name == "textcolor") {
      Node n;
      n.kind = Kind::Color;
      n.color = parse_color(parse_text_arg(name), at);
      n.lists.push_back(parse_arg(name));
      return n;
    }
    if (name == "label" || name == "nonumber" || name == "notag") {
      if (name == "label") parse_text_arg(name);
      return std::nullopt;
    }
    if (name == "tag") {
      // The equation's number follows it after a gap: "(1)", or as written for \tag*.
      skip_space();
      const bool star = peek() == '*';
      if (star) ++pos_;
      const std::string raw = parse_text_arg(name);
      if (failed()) return std::nullopt;
      List label = text_nodes(raw, pos_ - 1 - raw.size(), TextStyle{});
      if (!star) {
        if (label.front().kind != Kind::Text) label.insert(label.begin(), text_node(""));
        label.front().text.insert(0, "(");
        if (label.back().kind != Kind::Text) label.push_back(text_node(""));
        label.back().text += ')';
      }
      label.insert(label.begin(), space(2.0));
      tags_.back().push_back(list_node(Kind::Group, std::move(label)));
      return std::nullopt;
    }
    if (name == "hspace" || name == "mspace" || name == "kern" || name == "mkern" ||
        name == "hskip" || name == "mskip") {
      skip_space();
      if (name == "hspace" && peek() == '*') ++pos_;
      if (peek() == '{' || name == "hspace" || name == "mspace")
        return space(parse_length(parse_text_arg(name), at));
      return space(read_length(name, name == "hskip" || name == "mskip"));
    }
    if (name == "boxed") {
      // Framed in display style, as amsmath's \fbox{$\displaystyle …$}.
      Node styled;
      styled.kind = Kind::Styled;
      styled.style = MathStyle::Display;
      styled.lists.push_back(parse_arg(name));
      return list_node(Kind::Boxed, List{std::move(styled)});
    }
    if (name == "phantom" || name == "hphantom" || name == "vphantom" || name == "smash" ||
        name == "mathrlap" || name == "mathllap" || name == "mathclap" || name == "rlap" ||
        name == "llap" || name == "clap") {
      Node n;
      n.kind = Kind::Phantom;
      n.size = name == "phantom"    ? Node::kKeepWidth | Node::kKeepHeight
               : name == "hphantom" ? Node::kKeepWidth
               : name == "vphantom" ? Node::kKeepHeight
               : name == "smash"    ? Node::kKeepWidth | Node::kVisible
                                    : Node::kKeepHeight | Node::kVisible;
      if (name.ends_with("lap")) n.text = std::string(1, name[name.size() - 4]);
      if (name == "smash") parse_optional_text();  // \smash[b]: both edges here
      n.lists.push_back(parse_arg(name));
      return n;
    }
    if (name == "mathstrut" || name == "strut") {
      Node n;
      n.kind = Kind::Phantom;
      n.size = Node::kKeepHeight;
      n.lists.push_back(List{symbol_node(U'(', MathClass::Normal)});
      return n;
    }
    if (name == "cancel" || name == "bcancel" || name == "xcancel" || name == "sout") {
      Node n = list_node(Kind::Cancel, parse_arg(name));
      n.size = name == "cancel" ? 1 : name == "bcancel" ? 2 : 3;
      return n;
    }
    if (name == "xrightarrow" || name == "xleftarrow" || name == "xRightarrow" ||
        name == "xLeftarrow" || name == "xleftrightarrow" || name == "xLeftrightarrow" ||
        name == "xmapsto" || name == "xhookrightarrow" || name == "xhookleftarrow") {
      Node n;
      n.kind = Kind::XArrow;
      n.cls = MathClass::Relation;
      const std::string_view arrow = name.substr(1);
      append_utf8(n.text, arrow == "rightarrow"       ? U'→'
                          : arrow == "leftarrow"      ? U'←'
                          : arrow == "Rightarrow"     ? U'⇒'
                          : arrow == "Leftarrow"      ? U'⇐'
                          : arrow == "leftrightarrow" ? U'↔'
                          : arrow == "Leftrightarrow" ? U'⇔'
                          : arrow == "mapsto"         ? U'↦'
                          : arrow == "hookrightarrow" ? U'↪'
                                                      : U'↩');
      n.lists.resize(2);
      skip_space();
      if (peek() == '[') {
        ++pos_;
        n.has_sub = true;
        n.lists[1] = parse_list(Stop::Bracket);
      }
      n.lists[0] = parse_arg(name);
      return n;
    }
    if (name == "substack") {
      // Rows of a subscript, centred: a one-column matrix of its \\-separated lines.
      Node n;
      n.kind = Kind::Matrix;
      n.env = "substack";
      List rows = parse_arg(name);
      n.rows.emplace_back(1);
      for (Node& node : rows) {
        if (node.kind == Kind::Linebreak)
          n.rows.emplace_back(1);
        else
          n.rows.back()[0].push_back(std::move(node));
      }
      if (n.rows.size() > 1 && n.rows.back()[0].empty()) n.rows.pop_back();
      return n;
    }
    if (name == "mathrel" || name == "mathbin" || name == "mathord" || name == "mathopen" ||
        name == "mathclose" || name == "mathpunct" || name == "mathinner") {
      Node n = list_node(Kind::Classed, parse_arg(name));
      n.cls = name == "mathrel"     ? MathClass::Relation
              : name == "mathbin"   ? MathClass::Binary
              : name == "mathopen"  ? MathClass::Opening
              : name == "mathclose" ? MathClass::Closing
              : name == "mathpunct" ? MathClass::Punctuation
              : name == "mathinner" ? MathClass::Inner
                                    : MathClass::Normal;
      return n;
    }
    if (name == "choose" || name == "over" || name == "atop" || name == "brack" ||
        name == "brace") {
      return fail("\\" + std::string(name) + " outside a group", at),
             std::nullopt;  // parse_list takes these
    }
    if (name == "not") {
      skip_space();
      List next;
      auto atom = parse_atom(next);
      if (failed()) return std::nullopt;
      if (!atom || atom->kind != Kind::Symbol) return fail("\\not needs a symbol", at), std::nullopt;
      char32_t c = 0;
      std::size_t i = 0;
      c = decode_first(atom->text, i);
      if (auto n = detail::negated(c)) return symbol_node(*n, MathClass::Relation);
      atom->text += "\u0338";
      return atom;
    }
    if (name == "pmod") {
      Node n;
      n.kind = Kind::Group;
      List inner;
      inner.push_back(space(8.0 / 18.0));  // amsmath's 8 mu in text style
      inner.push_back(symbol_node(U'(', MathClass::Opening));
      Node mod;
      mod.kind = Kind::Op;
      mod.text = "mod";
      inner.push_back(std::move(mod));
      inner.push_back(space(0.5));  // 6 mu, and the thin space an operator takes
      for (Node& a : parse_arg(name)) inner.push_back(std::move(a));
      inner.push_back(symbol_node(U')', MathClass::Closing));
      n.lists.push_back(std::move(inner));
      return n;
    }
    if (name == "bmod" || name == "mod") {
      Node n;
      n.kind = Kind::Op;
      n.text = "mod";
      return n;
    }
    if (name == "begin") return parse_environment(at);
    return fail("unknown command \\" + std::string(name), at), std::nullopt;
  }

  static char32_t decode_first(const std::string& s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return c;
  }

  static std::optional<Variant> font_variant(std::string_view name) {
    if (name == "mathbf" || name == "mathbfup" || name == "pmb" || name == "bold")
      return Variant::Bold;
    // The bm package's \bm is \boldsymbol: each symbol in its own shape, made bold.
    if (name == "boldsymbol" || name == "bm") return Variant::BoldSymbol;
    if (name == "mathbfit") return Variant::BoldItalic;
    if (name == "mathrm" || name == "mathup") return Variant::Upright;
    if (name == "mathnormal") return Variant::Auto;
    if (name == "mathit") return Variant::Italic;
    if (name == "mathsf") return Variant::Sans;
    if (name == "mathfrak") return Variant::Frak;
    if (name == "mathtt") return Variant::Mono;
    if (name == "mathcal" || name == "mathscr") return Variant::Cal;
    if (name == "mathbb" || name == "Bbb" || name == "mathds") return Variant::Bb;
    return std::nullopt;
  }

  std::uint32_t parse_color(const std::string& text, std::size_t at) {
    for (const Color& c : kColors)
      if (c.name == text) return c.rgba;
    std::string_view hex = text;
    if (hex.starts_with('#')) hex.remove_prefix(1);
    if (hex.size() == 6) {
      std::uint32_t v = 0;
      for (char h : hex) {
        int d = is_digit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
        if (d < 0) return fail("unknown color " + text, at), 0;
        v = v * 16 + static_cast<std::uint32_t>(d);
      }
      return (v << 8) | 0xFF;
    }
    return fail("unknown color " + text, at), 0;
  }

  // A braced length: one TeX dimension and nothing else but spaces.
  double parse_length(const std::string& text, std::size_t at) {
    if (failed()) return 0;
    const ScannedLength l = scan_length(text, 0);
    if (l.status != ScannedLength::Ok || text.find_first_not_of(' ', l.end) != std::string::npos)
      return fail("bad length " + text, at), 0;
    return l.em;
  }

  // An unbraced length, as TeX reads it after \kern or \hskip; glue may add a stretch and a
  // shrink ("plus 1fil minus 2pt"), read and dropped, since a formula is set at its natural width.
  double read_length(std::string_view command, bool glue) {
    const ScannedLength l = scan_length(src_, pos_);
    if (l.status == ScannedLength::NoNumber)
      return fail("missing length of " + std::string(command), l.end), 0;
    if (l.status == ScannedLength::BadUnit) return fail("bad unit of length", l.end), 0;
    if (l.status == ScannedLength::TooLarge) return fail("length too large", l.end), 0;
    pos_ = l.end;
    if (glue) {
      for (std::string_view keyword : {"plus", "minus"}) {
        std::size_t i = pos_;
        while (i < src_.size() && src_[i] == ' ') ++i;
        if (!keyword_at(src_, i, keyword)) continue;
        const ScannedLength stretch = scan_length(src_, i + keyword.size(), /*infinite=*/true);
        if (stretch.status == ScannedLength::Ok) pos_ = stretch.end;  // else the letters stay
      }
    }
    return l.em;
  }

  std::optional<Node> parse_environment(std::size_t at) {
    const std::string env = parse_text_arg("\\begin");
    if (failed()) return std::nullopt;
    static constexpr std::string_view kEnvs[] = {
        "matrix",    "pmatrix",   "bmatrix",   "Bmatrix",  "vmatrix",  "Vmatrix",  "smallmatrix",
        "cases",     "aligned",   "align",     "align*",   "gathered", "split",    "array",
        "gather*",   "gather",    "alignedat", "dcases",   "rcases",   "equation", "equation*",
        "multline",  "multline*", "flalign",   "flalign*", "alignat",  "alignat*", "eqnarray",
        "eqnarray*", "subarray",  "dcases*",   "cases*",   "drcases",  "darray",   "split*"};
    bool known = false;
    for (std::string_view e : kEnvs) known = known || e == env;
    if (!known) return fail("unknown environment " + env, at), std::nullopt;
    Node n;
    n.kind = Kind::Matrix;
    if (env == "array" || env == "darray" || env == "subarray")
      n.text = parse_text_arg(env);  // column alignments
    if (env.starts_with("alignat") || env == "alignedat") parse_text_arg(env);
    // Numbered and unnumbered displays alike are rows of the formula (numbers are dropped).
    n.env =
        env.starts_with("align") || env.starts_with("split") || env.starts_with("flalign") ||
                env.starts_with("eqnarray")
            ? "aligned"
        : env.starts_with("gather") || env.starts_with("equation") || env.starts_with("multline")
            ? "gathered"
        : env == "dcases" || env == "dcases*" || env == "cases*" ? "cases"
        : env == "drcases"                                       ? "rcases"
        : env == "darray"                                        ? "array"
        : env == "subarray"                                      ? "substack"
                                                                 : env;
    // The displays number each row (multline its last), so a \tag ends its own row; inside an
    // aligned block or a matrix it belongs to the enclosing equation.
    const bool align = env.starts_with("align") && !env.starts_with("aligned");
    const bool numbered_rows = align || env.starts_with("gather") || env.starts_with("equation") ||
                               env.starts_with("flalign") || env.starts_with("eqnarray");
    const bool numbered_last_row = env.starts_with("multline");
    if (numbered_rows || numbered_last_row) tags_.emplace_back();
    auto take_tags = [&](List& into) {
      for (Node& tag : tags_.back()) into.push_back(std::move(tag));
      tags_.back().clear();
    };
    if (!enter()) return std::nullopt;
    const bool aligned = n.env == "aligned" || n.env == "cases" || n.env == "rcases" || n.env == "gathered";
    // Each pair of columns (right-aligned, then left-aligned) stands kAlignSep from the next;
    // alignat leaves that space to the writer, and eqnarray spaces its three columns its own way.
    const bool pair_gap = n.env == "aligned" && !env.starts_with("alignat") &&
                          !env.starts_with("alignedat") && !env.starts_with("eqnarray");
    int ampersands = 0;  // in this row
    std::vector<List> row;
    List cell;
    for (;;) {
      List part = parse_list(Stop::Env);
      if (failed()) return std::nullopt;
      for (Node& p : part) cell.push_back(std::move(p));
      if (peek() == '&') {
        ++pos_;
        if (aligned) {
          Node a;
          a.kind = Kind::Align;
          cell.push_back(std::move(a));
          // The condition column of cases stands a quad from the values, as in LaTeX.
          if (n.env == "cases" || n.env == "rcases") cell.push_back(space(1.0));
          if (pair_gap && ++ampersands % 2 == 0) cell.push_back(space(kAlignSep));
        } else {
          row.push_back(std::move(cell));
          cell.clear();
        }
        continue;
      }
      if (peek() == '\\' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '\\') {
        pos_ += 2;
        parse_optional_text();  // \\[2pt]
        if (numbered_rows) take_tags(cell);
        ampersands = 0;
        row.push_back(std::move(cell));
        cell.clear();
        n.rows.push_back(std::move(row));
        row.clear();
        continue;
      }
      // \end
      const std::size_t end_at = pos_;
      ++pos_;
      read_command();
      const std::string closing = parse_text_arg("\\end");
      if (failed()) return std::nullopt;
      if (closing != env) return fail("\\begin{" + env + "} ended by \\end{" + closing + "}", end_at), std::nullopt;
      if (numbered_rows || numbered_last_row) {
        take_tags(cell);
        tags_.pop_back();
      }
      if (!cell.empty() || !row.empty()) {
        row.push_back(std::move(cell));
        n.rows.push_back(std::move(row));
      }
      break;
    }
    --depth_;
    // Drop \hline rows made empty; keep the grid rectangular.
    std::size_t cols = 0;
    for (const auto& r : n.rows) cols = std::max(cols, r.size());
    for (auto& r : n.rows) r.resize(cols);
    return n;
  }
};

}  // namespace

xstd::Result<List> parse_latex(std::string_view latex) {
  if (latex.size() > kMaxInputBytes)
    return xstd::make_error("formula too long: " + std::to_string(latex.size()) + " bytes (at most " +
                            std::to_string(kMaxInputBytes) + ")");
  return Parser(latex).run();
}

}  // namespace xtypst

// The typst markup of a math list. Every atom is printed apart from its neighbours by one space
// (typst ignores spaces in math except next to text), every character typst reads as markup is
// escaped, and constructs without a typst built-in call the prelude's functions.
#include <cstdio>
#include <string>

#include "symbols.h"
#include "xtypst/math_list.h"

namespace xtypst {
namespace {

using Kind = Node::Kind;

void print_list(std::string& out, const List& list);

// ASCII punctuation is escaped (typst reads most of it as markup); so are Unicode brackets and
// bars, which typst would pair into stretching groups.
void print_char_escaped(std::string& out, std::string_view ch) {
  // A one-byte character is ASCII: letters and digits go out as they are, the rest behind a
  // backslash, so '(' becomes \( and isn't read as syntax. ch must not be empty, since ch[0] is
  // read below.
  if (ch.size() == 1) {
    const char c = ch[0];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) out += '\\';
    out += c;
    return;
  }
  std::size_t i = 0;
  const auto b = static_cast<unsigned char>(ch[0]);
  // The lead byte gives the number of bytes that follow, and the mask 0x3F >> extra keeps its
  // payload bits. For ⟨ (E2 9F A8) extra is 2 and the mask 0x0F, so c goes 0x2, 0x9F, 0x27E8,
  // which class_of calls Opening.
  const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  char32_t c = b & (0x3F >> extra);
  for (i = 1; i < ch.size() && i <= static_cast<std::size_t>(extra); ++i) c = (c << 6) | (static_cast<unsigned char>(ch[i]) & 0x3F);
  const MathClass cls = detail::class_of(c);
  if (cls == MathClass::Opening || cls == MathClass::Closing || cls == MathClass::Fence) out += '\\';
  out += ch;
}

// Writes a typst string literal, escaping the quote, which would end it, and the backslash, which
// would start an escape: a"b\c becomes "a\"b\\c".
void print_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// An argument of a call: an empty list is empty content.
void print_arg(std::string& out, const List& list) {
  if (list.empty()) {
    out += "#[]";
    return;
  }
  print_list(out, list);
}

// Rounds to four decimals, then trims. 0.5 goes "0.5000", "0.5"; 1 goes "1.0000", "1.", "1". The
// zero loop stops at the point, so 10 doesn't shrink to 1.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// \bm prints as typst's bold, which has its letters and digits but no bold for other symbols.
constexpr const char* kVariantNames[] = {"",         "texrm(", "texit(",   "texbf(",
                                         "texbfit(", "texsf(", "texfrak(", "textt(",
                                         "texcal(",  "texbb(", "texbfit("};

// Writes one node as typst markup, in many cases a call whose arguments come from n.lists through
// print_arg. The fields that count depend on the kind: size, for one, is a step for SizedDelim, a
// shape for Cancel and a set of flags for Phantom.
void print_node(std::string& out, const Node& n) {
  switch (n.kind) {
    case Kind::Symbol:
      // A positive em puts that much space on both sides of the symbol, inside one relation atom.
      if (n.em > 0) out += "class(\"relation\", #h(" + number(n.em) + "em) ";
      print_char_escaped(out, n.text);
      if (n.em > 0) out += " #h(" + number(n.em) + "em))";
      return;
    // Written unescaped so that 3.14 stays one number; print_char_escaped would put a backslash
    // before the point.
    case Kind::Number: out += n.text; return;
    case Kind::Text: {
      // A styled text (\textbf …) is its letters in that style, as typst styles text in math.
      const bool styled = n.variant != Variant::Auto;
      if (styled) out += kVariantNames[static_cast<int>(n.variant)];
      // typst drops a trailing space of the text: it is printed as the word space it is.
      std::string_view text = n.text;
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      out += "#textext(";
      print_string(out, text);
      out += ')';
      if (text.size() < n.text.size() && !text.empty()) out += "#h(0.25em)";
      if (styled) out += ')';
      return;
    }
    case Kind::Op:
      out += "op(";
      print_string(out, n.text);
      // The # makes true a code value; without it the word would be read as math.
      if (n.limits > 0) out += ", limits: #true";
      out += ')';
      return;
    case Kind::Group:
      out += "texgroup(";
      print_arg(out, n.lists[0]);
      out += ')';
      return;
    case Kind::Frac: {
      if (n.has_style) out += n.style == MathStyle::Display ? "texdisplay(" : "texinline(";
      // env wins over binom, and its value is part of the function name: atop calls texatop, which
      // the prelude must define.
      out += n.env == "atop" || n.env == "brack" || n.env == "brace" ? "tex" + n.env + "("
             : n.binom                                               ? "binom("
                                                                     : "frac(";
      print_arg(out, n.lists[0]);
      out += ", ";
      print_arg(out, n.lists[1]);
      out += ')';
      if (n.has_style) out += ')';
      return;
    }
    case Kind::Sqrt:
      out += "texsqrt(";
      print_arg(out, n.lists[0]);
      if (n.has_index) {
        out += ", index: ";
        print_arg(out, n.lists[1]);
      }
      out += ')';
      return;
    case Kind::Scripts: {
      const List& base = n.lists[0];
      const bool plain_base = base.size() == 1 && base[0].kind == Kind::Op;
      // Only a single-atom base has limits of its own. 2 forces scripts above and below, -1 forces
      // them to the side, and 0 and 1 add no wrapper, as an Op with 1 asks for limits in its own
      // call. The closing test below must match the two wrapped values.
      const int limits = base.size() == 1 ? base[0].limits : 0;
      out += "attach(";
      if (limits == 2) out += "limits(";
      if (limits == -1) out += "scripts(";
      if (plain_base || !base.empty()) print_list(out, base);
      else out += "#[]";
      if (limits != 0 && limits != 1) out += ')';
      if (n.has_sub) {
        out += ", b: ";
        print_arg(out, n.lists[1]);
      }
      if (n.has_sup || n.primes > 0) {
        // Primes and the superscript form one script, as in TeX.
        out += ", t: ";
        // Primes are kept apart by spaces, with one more before a superscript: two primes give ′
        // ′, and two with a superscript 2 give ′ ′ 2.
        for (int i = 0; i < n.primes; ++i) out += i + 1 < n.primes || n.has_sup ? "′ " : "′";
        if (n.has_sup) print_arg(out, n.lists[2]);
      }
      out += ')';
      return;
    }
    case Kind::Delimited: {
      out += "lr(";
      // lists[0] holds the delimiters and the content in one flat sequence. has_style on a symbol
      // marks a middle delimiter, which goes into mid so that it stretches along with the outer
      // pair.
      for (std::size_t i = 0; i < n.lists[0].size(); ++i) {
        const Node& d = n.lists[0][i];
        if (i > 0) out += ' ';
        if (d.kind == Kind::Space && d.em == 0) continue;  // \left. or \right.
        if (d.kind == Kind::Symbol && d.has_style) {
          out += "mid(";
          print_char_escaped(out, d.text);
          out += ')';
          continue;
        }
        print_node(out, d);
      }
      out += ')';
      return;
    }
    case Kind::SizedDelim: {
      // n.size indexes this table and must be 0 to 4. An opening parenthesis of size 1 gives
      // class("opening", lr(\(, size: #1.2em)).
      static constexpr const char* kSizes[] = {"0", "1.2", "1.8", "2.4", "3"};
      const char* cls = n.cls == MathClass::Opening ? "opening" : n.cls == MathClass::Closing ? "closing"
                        : n.cls == MathClass::Relation ? "relation" : "normal";
      if (cls) out += std::string("class(\"") + cls + "\", ";
      out += "lr(";
      print_char_escaped(out, n.text);
      out += std::string(", size: #") + kSizes[n.size] + "em)";
      if (cls) out += ')';
      return;
    }
    case Kind::Accent:
      out += "accent(";
      print_arg(out, n.lists[0]);
      {
        std::size_t i = 0;
        const auto b = static_cast<unsigned char>(n.text[0]);
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0x80 ? 1 : 0;
        char32_t c = extra ? (b & (0x3F >> extra)) : b;
        for (i = 1; i < n.text.size(); ++i) c = (c << 6) | (static_cast<unsigned char>(n.text[i]) & 0x3F);
        char buf[32];
        std::snprintf(buf, sizeof buf, ", #\"\\u{%x}\")", static_cast<unsigned>(c));
        out += buf;
      }
      return;
    case Kind::Overline:
    case Kind::Underline:
      out += n.kind == Kind::Overline ? "overline(" : "underline(";
      print_arg(out, n.lists[0]);
      out += ')';
      return;
    case Kind::Brace: {
      const bool brace = n.text == "⏞" || n.text == "⏟";
      out += std::string("tex") + (n.under ? "under" : "over") + (brace ? "brace(" : "bracket(");
      print_arg(out, n.lists[0]);
      if (n.has_index) {
        out += ", ";
        print_arg(out, n.lists[1]);
      }
      out += ')';
      return;
    }
    case Kind::UnderOver:
      if (n.cls == MathClass::Relation) out += "class(\"relation\", ";
      // limits puts the second list above or below the base even in inline style, where scripts
      // could go to the side.
      out += "attach(limits(";
      print_arg(out, n.lists[0]);
      out += n.under ? "), b: " : "), t: ";
      print_arg(out, n.lists[1]);
      out += ')';
      if (n.cls == MathClass::Relation) out += ')';
      return;
    case Kind::Styled: {
      static constexpr const char* kNames[] = {"texdisplay(", "texinline(", "texscript(", "texsscript("};
      out += kNames[static_cast<int>(n.style)];
      print_arg(out, n.lists[0]);
      out += ')';
      return;
    }
    case Kind::Font: {
      out += kVariantNames[static_cast<int>(n.variant)];
      print_arg(out, n.lists[0]);
      out += ')';
      return;
    }
    case Kind::Color: {
      char hex[16];
      // All eight digits are written, because typst reads six as a colour without alpha:
      // 0x00ff00ff must stay #00ff00ff and not become #ff00ff.
      std::snprintf(hex, sizeof hex, "#%08x", n.color);
      out += "texcolor(#\"";
      out += hex;
      out += "\", ";
      print_arg(out, n.lists[0]);
      out += ')';
      return;
    }
    case Kind::Space:
      if (n.em == 0) return;
      out += "#h(" + number(n.em) + "em)";
      return;
    case Kind::Matrix: {
      const bool lines = n.env == "aligned" || n.env == "gathered";
      out += "tex" + n.env + "(";
      for (std::size_t r = 0; r < n.rows.size(); ++r) {
        // The semicolon makes typst pass each row as an array, which texcells then maps cell by
        // cell: texpmatrix(a, b; c, d). texaligned and texgathered take one body with line breaks
        // instead.
        if (r > 0) out += lines ? " \\ " : n.env == "cases" ? ", " : "; ";
        for (std::size_t c = 0; c < n.rows[r].size(); ++c) {
          if (c > 0) out += ", ";
          print_arg(out, n.rows[r][c]);
        }
      }
      out += ')';
      return;
    }
    case Kind::Align: out += '&'; return;
    // The space is needed, or the backslash would escape the character after it.
    case Kind::Linebreak: out += "\\ "; return;
    case Kind::Boxed:
      out += "texboxed(";
      print_arg(out, n.lists[0]);
      out += ')';
      return;
    case Kind::Phantom: {
      // Invisible content keeps the sizes its flags name: both give texphantom, width alone
      // texhphantom, otherwise texvphantom. Visible content is smashed or, with a letter in
      // n.text, overlapped: l gives texllap.
      const bool visible = n.size & Node::kVisible;
      out += !visible         ? (n.size == (Node::kKeepWidth | Node::kKeepHeight) ? "texphantom("
                                 : n.size & Node::kKeepWidth                      ? "texhphantom("
                                                                                  : "texvphantom(")
             : n.text.empty() ? "texsmash("
                              : "tex" + n.text + "lap(";
      print_arg(out, n.lists[0]);
      out += ')';
      return;
    }
    case Kind::Cancel:
      out += "cancel(";
      print_arg(out, n.lists[0]);
      out += n.size == 2 ? ", inverted: #true)" : n.size == 3 ? ", cross: #true)" : ")";
      return;
    case Kind::XArrow:
      // The list above the arrow is passed even when empty, since texxarrow takes it by position;
      // the one below is named and optional.
      out += "texxarrow(";
      print_char_escaped(out, n.text);
      out += ", ";
      print_arg(out, n.lists[0]);
      if (n.has_sub) {
        out += ", b: ";
        print_arg(out, n.lists[1]);
      }
      out += ')';
      return;
    case Kind::Formula:
      // A nested equation: class() would give every atom inside the one class.
      out += "texmath(";
      print_arg(out, n.lists[0]);
      out += ')';
      return;
    case Kind::Classed: {
      static constexpr const char* kClasses[] = {"normal",      "normal",  "binary",  "vary",
                                                 "relation",    "opening", "closing", "fence",
                                                 "punctuation", "large",   "normal",  "normal"};
      out += std::string("class(\"") + kClasses[static_cast<int>(n.cls)] + "\", ";
      print_arg(out, n.lists[0]);
      out += ')';
      return;
    }
  }
}

// Whether the node is printed without spaces around it: typst keeps a source space next to text
// and fences, and carries one across an alignment point.
bool spaced(const Node& n) {
  return n.kind == Kind::Text || n.kind == Kind::Align || (n.kind == Kind::Symbol && n.cls == MathClass::Fence);
}

// Joins nodes with single spaces, which keep letters apart: a and b give "a b", whereas "ab" would
// be read as one name.
void print_list(std::string& out, const List& list) {
  const Node* prev = nullptr;
  for (const Node& n : list) {
    // Skipped before prev is updated, so an empty space leaves neither a mark nor a doubled gap.
    if (n.kind == Kind::Space && n.em == 0) continue;
    // No space next to text or a fence: typst would show it.
    if (prev && !spaced(n) && !spaced(*prev)) out += ' ';
    print_node(out, n);
    prev = &n;
  }
}

// These definitions must be in scope before to_typst's markup is compiled. Some function names are
// built at run time ("tex" + n.env + "("), so renaming one here breaks calls that a search for the
// full name won't find. texstrut gives matrix rows a least height in place of a row gap: scale 1
// is 1.2em with 0.36em below the baseline, and the 0.5 of texsmallmatrix is half of each.
constexpr std::string_view kPrelude = R"(
#let textext(it) = text(it)
#let texgroup(it) = it
#let texsqrt(it, index: none) = if index == none { math.sqrt(it) } else { math.root(index, it) }
#let texdisplay(it) = math.display(it)
#let texinline(it) = math.inline(it)
#let texscript(it) = math.script(it)
#let texsscript(it) = math.sscript(it)
#let texrm(it) = math.upright(it)
#let texit(it) = math.italic(it)
#let texbf(it) = math.bold(math.upright(it))
#let texbfit(it) = math.bold(it)
#let texsf(it) = math.sans(math.upright(it))
#let texfrak(it) = math.frak(it)
#let textt(it) = math.mono(it)
#let texcal(it) = math.cal(it)
#let texbb(it) = math.bb(it)
#let texoverbrace(it, ..ann) = math.overbrace(it, ..ann)
#let texunderbrace(it, ..ann) = math.underbrace(it, ..ann)
#let texoverbracket(it, ..ann) = math.overbracket(it, ..ann)
#let texunderbracket(it, ..ann) = math.underbracket(it, ..ann)
#let texcolor(c, it) = text(fill: rgb(c), it)
#let texstrut(s) = box(width: 0pt, height: 1.2em * s, baseline: 0.36em * s)
#let texcell(s, style) = c => style(texstrut(s) + c)
#let texcells(rows, cell) = rows.pos().map(r => if type(r) == array { r.map(cell) } else { cell(r) })
#let texmat(delim, rows) = math.mat(delim: delim, row-gap: 0em, column-gap: 1em,
  ..texcells(rows, texcell(1, math.inline)))
#let texmatrix(..rows) = texmat(none, rows)
#let texpmatrix(..rows) = texmat("(", rows)
#let texbmatrix(..rows) = texmat("[", rows)
#let texBmatrix(..rows) = texmat("{", rows)
#let texvmatrix(..rows) = texmat("|", rows)
#let texVmatrix(..rows) = texmat("||", rows)
#let texsmallmatrix(..rows) = math.mat(delim: none, row-gap: 0em, column-gap: 0.2778em,
  ..texcells(rows, texcell(0.5, math.script)))
#let texarray(..rows) = texmat(none, rows)
#let texcases(..rows) = math.cases(gap: 0em, ..texcells(rows, texcell(1, math.inline)))
#let texrcases(..rows) = math.cases(reverse: true, gap: 0em, ..texcells(rows, texcell(1, math.inline)))
#let texsubstack(..rows) = math.mat(delim: none, row-gap: 0.1em, ..texcells(rows, math.script))
#let texatop(a, b) = math.vec(delim: none, a, b)
#let texbrack(a, b) = math.vec(delim: "[", a, b)
#let texbrace(a, b) = math.vec(delim: "{", a, b)
#let texboxed(it) = box(stroke: 0.04em, inset: 0.3em, $display(it)$)
#let texphantom(it) = hide(it)
#let texhphantom(it) = box(height: 0pt, hide(it))
#let texvphantom(it) = box(width: 0pt, hide(it))
#let texsmash(it) = box(height: 0pt, it)
#let texllap(it) = box(width: 0pt, place(right, it))
#let texclap(it) = box(width: 0pt, place(center, it))
#let texrlap(it) = box(width: 0pt, it)
#let texxarrow(a, t, b: none) = math.class("relation", math.attach(math.limits(a), t: t, b: b))
#let texaligned(it) = it
#let texgathered(it) = it
#let texmath(it) = box($it$)
)";

}  // namespace

// Returns the bare markup without dollar signs; an empty list gives an empty string.
std::string to_typst(const List& list) {
  std::string out;
  print_list(out, list);
  return out;
}

std::string_view typst_prelude() { return kPrelude; }

// Maps a plain character to its form in Unicode's math alphabets, and returns it unchanged where
// no rule for the variant applies. The usual form is a block start plus the letter's offset;
// letters that Unicode placed elsewhere are caught before that sum.
char32_t styled_char(char32_t c, Variant variant) {
  const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
  // Α to Ω has a gap at U+03A2, which is unassigned; the lower range takes in the final sigma ς.
  const bool greek_lower = c >= U'α' && c <= U'ω', greek_upper = c >= U'Α' && c <= U'Ω' && c != 0x3A2;
  // Valid only when upper or lower holds, as other input would take the small branch. 'C' with cap
  // 0x1D434 gives 0x1D436.
  auto latin = [&](char32_t cap, char32_t small) -> char32_t { return upper ? cap + (c - 'A') : small + (c - 'a'); };
  auto italic_greek_extra = [&](char32_t base) -> char32_t {
    switch (c) {
      // These variants follow the 25 places from α to ω in a math Greek block, hence base + 25
      // onward: ∂ in italic is 0x1D6FC + 25 = 0x1D715. Zero means c is none of them.
      case U'∂': return base + 25;
      case U'ϵ': return base + 26;
      case U'ϑ': return base + 27;
      case U'ϰ': return base + 28;
      case U'ϕ': return base + 29;
      case U'ϱ': return base + 30;
      case U'ϖ': return base + 31;
      default: return 0;
    }
  };
  const bool italic_by_default = upper || lower || greek_lower || c == U'∂' || c == U'ϵ' || c == U'ϑ' ||
                                 c == U'ϰ' || c == U'ϕ' || c == U'ϱ' || c == U'ϖ' || c == U'ı' || c == U'ȷ';
  switch (variant) {
    case Variant::Auto:
    case Variant::Italic:
      // Auto leaves digits and capital Greek upright; an explicit Italic goes on and slants Γ to
      // U+1D6E4.
      if (variant == Variant::Auto && !italic_by_default) return c;
      // The italic block has no h: its place, U+1D455, is reserved because ℎ is encoded elsewhere.
      if (c == 'h') return U'ℎ';
      if (upper || lower) return latin(0x1D434, 0x1D44E);
      if (greek_lower) return 0x1D6FC + (c - U'α');
      if (greek_upper) return 0x1D6E2 + (c - U'Α');
      if (c == U'ı') return 0x1D6A4;
      if (c == U'ȷ') return 0x1D6A5;
      if (char32_t e = italic_greek_extra(0x1D6FC)) return e;
      return c;
    case Variant::Upright: return c;
    case Variant::Bold:
      if (upper || lower) return latin(0x1D400, 0x1D41A);
      if (digit) return 0x1D7CE + (c - '0');
      if (greek_lower) return 0x1D6C2 + (c - U'α');
      if (greek_upper) return 0x1D6A8 + (c - U'Α');
      return c;
    case Variant::BoldItalic:
    case Variant::BoldSymbol:
      // A math italic letter (\varGamma, a typed 𝑥) takes its bold italic: the italic blocks'
      // letters stand in the same order.
      if (c >= 0x1D434 && c <= 0x1D467) return c + (0x1D468 - 0x1D434);
      if (c == U'ℎ') return 0x1D489;
      // The italic Greek run has 58 places, so the shift to bold italic is 0x3A: italic Γ,
      // U+1D6E4, becomes U+1D71E.
      if (c >= 0x1D6E2 && c <= 0x1D71B) return c + (0x1D71C - 0x1D6E2);
      if (upper || lower) return latin(0x1D468, 0x1D482);
      if (digit) return 0x1D7CE + (c - '0');
      if (greek_lower) return 0x1D736 + (c - U'α');
      // Capital Greek is upright in math, so its bold symbol is bold upright (as \boldsymbol and
      // \bm set it, and typst's bold).
      if (greek_upper) return 0x1D6A8 + (c - U'Α');
      if (char32_t e = italic_greek_extra(0x1D736)) return e;
      return c;
    case Variant::Sans:
      if (upper || lower) return latin(0x1D5A0, 0x1D5BA);
      if (digit) return 0x1D7E2 + (c - '0');
      return c;
    case Variant::Mono:
      if (upper || lower) return latin(0x1D670, 0x1D68A);
      if (digit) return 0x1D7F6 + (c - '0');
      return c;
    case Variant::Frak:
      // These capitals sit in the Letterlike Symbols block and their places in the Fraktur run are
      // reserved, so they must be caught before latin computes a gap.
      switch (c) {
        case 'C': return 0x212D;
        case 'H': return 0x210C;
        case 'I': return 0x2111;
        case 'R': return 0x211C;
        case 'Z': return 0x2128;
        default: break;
      }
      return upper || lower ? latin(0x1D504, 0x1D51E) : c;
    case Variant::Cal:
      // The script run has gaps among the small letters too: e would land on the reserved U+1D4BA.
      switch (c) {
        case 'B': return 0x212C;
        case 'E': return 0x2130;
        case 'F': return 0x2131;
        case 'H': return 0x210B;
        case 'I': return 0x2110;
        case 'L': return 0x2112;
        case 'M': return 0x2133;
        case 'R': return 0x211B;
        case 'e': return 0x212F;
        case 'g': return 0x210A;
        case 'o': return 0x2134;
        default: break;
      }
      return upper || lower ? latin(0x1D49C, 0x1D4B6) : c;
    case Variant::Bb:
      switch (c) {
        case 'C': return 0x2102;
        case 'H': return 0x210D;
        case 'N': return 0x2115;
        case 'P': return 0x2119;
        case 'Q': return 0x211A;
        case 'R': return 0x211D;
        case 'Z': return 0x2124;
        default: break;
      }
      // Double-struck has its own digits: '7' gives 0x1D7D8 + 7 = U+1D7DF.
      if (digit) return 0x1D7D8 + (c - '0');
      return upper || lower ? latin(0x1D538, 0x1D552) : c;
  }
  return c;
}

}  // namespace xtypst

#pragma once
// The math list: a LaTeX formula parsed into atoms, the first stage of the typesetter.
//
// [Parse]   parse_latex reads LaTeX math (no $ delimiters) into a List of Nodes. What it reads:
//           letters, digits (runs of digits with one decimal point make one number), symbol
//           commands (Greek, relations, operators, arrows, delimiters, big operators), groups,
//           ^ _ ' scripts, \frac \dfrac \tfrac \cfrac \binom \dbinom \tbinom, \sqrt[n]{},
//           \left \middle \right, \big… delimiters, accents, \overline \underline,
//           \overbrace \underbrace \overbracket \underbracket, \overset \underset \stackrel,
//           \mathbf … \mathcal \mathbb \boldsymbol, \text…, \operatorname, function names,
//           \displaystyle … \scriptscriptstyle, \color \textcolor, \label (dropped), \not,
//           spacing commands, \limits \nolimits, \boxed \phantom \smash \cancel \xrightarrow
//           \substack \choose \over \atop \mathrel …, and the environments matrix pmatrix bmatrix
//           Bmatrix vmatrix Vmatrix smallmatrix cases aligned align gather equation multline
//           split array (with their starred forms). The full list is in DESIGN.md.
// [Errors]  anything else (an unknown command or environment, a missing argument, an unbalanced
//           brace or \left, too deep nesting, too long input) is an error whose message names the
//           byte offset: "unknown command \foo at 3".
// [Limits]  kMaxInputBytes of source and kMaxDepth nested groups, so hostile input is rejected
//           before it can exhaust the stack or the layout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xstd/result.h"

namespace xtypst {

// A formula longer than this is refused: answers hold formulas of a few hundred bytes; this keeps
// parse, layout and paint of one formula within a frame.
inline constexpr std::size_t kMaxInputBytes = 16 * 1024;
// Deeper nesting than this is refused (TeX's own grouping is far shallower in practice); it
// bounds the recursion of every stage.
inline constexpr int kMaxDepth = 48;

// TeX's atom classes as typst names them.
enum class MathClass : std::uint8_t {
  Normal, Alphabetic, Binary, Vary, Relation, Opening, Closing, Fence, Punctuation, Large, Special,
  Inner  // TeX's inner atoms (\cdots, \ldots, \ddots): thin space against ordinary neighbours
};

enum class MathStyle : std::uint8_t { Display, Text, Script, ScriptScript };

// Letter variants of \mathbf, \mathrm … (Auto: italic single letters, the default).
// BoldSymbol (\bm, \boldsymbol) makes every symbol bold in the shape it has, letters and digits
// as BoldItalic does.
enum class Variant : std::uint8_t {
  Auto, Upright, Italic, Bold, BoldItalic, Sans, Frak, Mono, Cal, Bb, BoldSymbol
};

struct Node;
using List = std::vector<Node>;

struct Node {
  enum class Kind : std::uint8_t {
    Symbol,     // text: one character (UTF-8); cls
    Number,     // text: digits
    Text,       // text: \text content, upright in the text font; variant: \textbf, \textit …
    Op,         // text: operator name; limits: always (\lim) or never
    Group,      // lists[0]: a braced group (one atom)
    Frac,       // lists[0] numerator, lists[1] denominator; style: forced style or none; binom
    Sqrt,       // lists[0] radicand, lists[1] index (may be empty; has_index)
    Scripts,    // lists[0] base (one atom or empty), lists[1] sub, lists[2] sup; has_sub/has_sup;
                // primes; limits: 1 \limits, -1 \nolimits, 0 default
    Delimited,  // \left … \right: lists[0] body with the delimiters as its first and last nodes
    SizedDelim, // text: delimiter; size 1..4 (\big, \Big, \bigg, \Bigg); cls
    Accent,     // text: accent character; lists[0] base; size 1: wide (stretched over the base)
    Overline, Underline,        // lists[0]
    Brace,      // text: brace char (⏞ ⏟ ⎴ ⎵); under; lists[0] body, lists[1] annotation (optional)
    UnderOver,  // \overset / \underset: lists[0] base, lists[1] annotation; under
    Styled,     // style change to the end of the group: style; lists[0]
    Font,       // variant; lists[0]
    Color,      // color 0xRRGGBBAA; lists[0]
    Space,      // em: width in ems (negative for \!)
    Matrix,     // env: environment name; rows of cells; delims
    Align,      // & inside a row of aligned or cases
    Linebreak,  // \\ inside aligned
    Boxed,      // \boxed, \fbox: lists[0] framed
    Phantom,    // lists[0]; size: kKeepWidth | kKeepHeight | kVisible; text "l" "r" "c": a lap
    Cancel,     // lists[0] struck through; size 1 /, 2 \, 3 both
    XArrow,     // text: arrow; lists[0] above, lists[1] below (has_sub)
    Classed,    // \mathrel … \mathinner: lists[0] as one atom of class cls
    Formula,    // $…$ inside \text: lists[0], a formula of its own in text style; an ordinary atom
  };
  static constexpr int kKeepWidth = 1, kKeepHeight = 2, kVisible = 4;
  Kind kind = Kind::Symbol;
  MathClass cls = MathClass::Normal;
  std::string text;
  std::vector<List> lists;
  std::vector<std::vector<List>> rows;  // Matrix
  MathStyle style = MathStyle::Text;
  bool has_style = false;  // Frac: \dfrac, \tfrac; Styled
  bool binom = false;
  bool has_index = false, has_sub = false, has_sup = false, under = false;
  int primes = 0;
  int limits = 0;
  int size = 0;
  Variant variant = Variant::Auto;
  std::uint32_t color = 0;
  double em = 0;
  std::string env, open, close;  // Matrix
};

xstd::Result<List> parse_latex(std::string_view latex);

// The typst math markup of a parsed formula, calling the functions of typst_prelude().
std::string to_typst(const List& list);
// The functions converted formulas call, beginning with a line break.
std::string_view typst_prelude();

// Unicode math alphanumerics: c in the variant (c itself when the variant has no such letter).
char32_t styled_char(char32_t c, Variant variant);

}  // namespace xtypst

// The LaTeX reader and the typst printer: what each construct becomes, and how bad input fails.
#include <gtest/gtest.h>

#include <string>

#include "xtypst/math_list.h"

namespace xtypst {
namespace {

std::string typst(std::string_view latex) {
  auto list = parse_latex(latex);
  if (!list) return "error: " + list.error().to_string();
  return to_typst(*list);
}

TEST(LatexToTypst, EachConstructPrintsAsTypstMarkup) {
  struct Case {
    std::string_view latex, typst;
  };
  const Case cases[] = {
      {"x^2 + y_i", "attach(x, t: 2) \\+ attach(y, b: i)"},
      {"a-b*c", "a − b ∗ c"},
      {"3.14 x 12", "3.14 x 12"},
      {"\\frac{a}{b} \\dfrac12 \\tfrac{1}{2}", "frac(a, b) texdisplay(frac(1, 2)) texinline(frac(1, 2))"},
      {"\\binom{n}{k}", "binom(n, k)"},
      {"\\sqrt{x} \\sqrt[3]{y}", "texsqrt(x) texsqrt(y, index: 3)"},
      {"f''(x)", "attach(f, t: ′ ′) \\( x \\)"},
      {"f'^2", "attach(f, t: ′ 2)"},
      {"\\sum_{i=1}^n \\int\\limits_0^1 \\lim_{x\\to 0}",
       "attach(∑, b: i \\= 1, t: n) attach(limits(∫), b: 0, t: 1) attach(op(\"lim\", limits: #true), b: x → 0)"},
      {"\\sin x \\operatorname{rank} A", "op(\"sin\") x op(\"rank\") A"},
      {"\\left( \\frac{a}{b} \\right.", "lr(\\( frac(a, b) )"},
      {"\\left\\langle u \\middle| v \\right\\rangle", "lr(\\⟨ u mid(\\|) v \\⟩)"},
      {"\\big( x \\Bigr]", "class(\"normal\", lr(\\(, size: #0.85em)) x class(\"closing\", lr(\\], size: #1.15em))"},
      {"\\hat{x} \\vec v", "accent(x, #\"\\u{302}\") accent(v, #\"\\u{20d7}\")"},
      {"\\overline{ab} \\underline{c}", "overline(a b) underline(c)"},
      {"\\overbrace{a+b}^{2} \\underbracket{c}", "texoverbrace(a \\+ b, 2) texunderbracket(c)"},
      {"\\mathbf{v} \\mathbb{R} \\mathcal{L} \\mathfrak{g} \\mathsf{T} \\mathtt{x} \\mathrm{d} \\mathit{x}",
       "texbf(v) texbb(R) texcal(L) texfrak(g) texsf(T) textt(x) texrm(d) texit(x)"},
      {"\\displaystyle a \\scriptstyle b", "texdisplay(a texscript(b))"},
      {"\\color{red} x \\textcolor{#00ff00}{y}", "texcolor(#\"#ff0000ff\", x texcolor(#\"#00ff00ff\", y))"},
      {"x \\label{eq:1}", "x"},
      {"\\text{if } x", "#textext(\"if \")x"},
      {"\\text{say \"hi\"}", "#textext(\"say \\\"hi\\\"\")"},
      {"a\\,b\\quad c\\!d", "a #h(0.1667em) b #h(1em) c #h(-0.1667em) d"},
      {"\\not= \\not\\in \\not<", "≠ ∉ ≮"},
      {"|x| \\| y \\|", "\\|x\\|\\‖y\\‖"},
      {"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", "texpmatrix(a, b; c, d)"},
      {"\\begin{bmatrix} 1 \\end{bmatrix} \\begin{Vmatrix} x \\end{Vmatrix}", "texbmatrix(1) texVmatrix(x)"},
      {"\\begin{cases} 1 & x > 0 \\\\ 0 & \\text{else} \\end{cases}", "texcases(1&x \\> 0, 0&#textext(\"else\"))"},
      {"\\begin{aligned} a &= b \\\\ c &= d \\end{aligned}", "texaligned(a&\\= b \\ c&\\= d)"},
      {"\\begin{array}{cc} a & b \\end{array}", "texarray(a, b)"},
      {"\\begin{matrix} a & \\\\ c & d \\end{matrix}", "texmatrix(a, #[]; c, d)"},
      {"{}^{14}C", "attach(texgroup(#[]), t: 14) C"},
      {"\\{ a, b \\}", "\\{ a \\, b \\}"},
      {"\\alpha \\Gamma \\infty \\leq \\to", "α Γ ∞ ≤ →"},
      {"é", "é"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latex);
    EXPECT_EQ(typst(c.latex), c.typst);
  }
}

TEST(LatexToTypst, BadInputIsAnErrorWithItsPosition) {
  struct Case {
    std::string latex;
    std::string message;
  };
  const Case cases[] = {
      {"x + \\foo", "unknown command \\foo at 4"},
      {"\\begin{tabular}x\\end{tabular}", "unknown environment tabular at 0"},
      {"\\begin{pmatrix} a \\end{bmatrix}", "\\begin{pmatrix} ended by \\end{bmatrix} at 18"},
      {"{a", "unbalanced braces: missing } at 2"},
      {"a}", "unbalanced braces: unexpected } at 1"},
      {"\\left( x", "\\left without \\right at 8"},
      {"x \\right)", "\\right without \\left at 2"},
      {"x^", "missing argument of ^ at 2"},
      {"x^2^3", "double superscript at 3"},
      {"\\frac{a}", "missing argument of frac at 8"},
      {"a & b", "& outside an environment at 2"},
      {std::string("a\0b", 3), "unexpected control character at 1"},
      {"a\xff", "invalid UTF-8 at 1"},
      {"a\xe2\x82", "invalid UTF-8 at 1"},
      {"\\left\\foo x \\right)", "not a delimiter: \\foo at 5"},
      {"\\color{chartreuse} x", "unknown color chartreuse at 0"},
      {"\\not ", "unexpected end of formula at 5"},  // found by the fuzzer: read past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latex);
    EXPECT_EQ(typst(c.latex), "error: " + c.message);
  }
}

TEST(LatexToTypst, HostileSizesAreRefusedNotRecursedInto) {
  EXPECT_EQ(typst(std::string(10000, '{') + std::string(10000, '}')), "error: formula too long: 20000 bytes (at most 16384)");
  EXPECT_EQ(typst(std::string(8000, '{') + std::string(8000, '}')), "error: formula nested too deeply at 48");
  std::string fracs;
  for (int i = 0; i < 500; ++i) fracs += "\\frac{1}{";
  fracs += "x";
  for (int i = 0; i < 500; ++i) fracs += "}";
  EXPECT_TRUE(typst(fracs).starts_with("error: formula nested too deeply")) << typst(fracs).substr(0, 80);
  EXPECT_EQ(typst(std::string(1 << 20, 'x')), "error: formula too long: 1048576 bytes (at most 16384)");
  // Within the limits, a long flat formula and a deep one both convert.
  std::string flat;
  for (int i = 0; i < 2000; ++i) flat += "x+";
  EXPECT_FALSE(typst(flat).starts_with("error"));
  EXPECT_FALSE(typst(std::string(20, '{') + "x" + std::string(20, '}')).starts_with("error"));
}

TEST(StyledChar, MathAlphabetsFollowUnicodeWithTheirHoles) {
  EXPECT_EQ(styled_char('x', Variant::Auto), U'𝑥');
  EXPECT_EQ(styled_char('h', Variant::Auto), U'ℎ');
  EXPECT_EQ(styled_char(U'α', Variant::Auto), U'𝛼');
  EXPECT_EQ(styled_char(U'Γ', Variant::Auto), U'Γ');  // capital Greek stays upright
  EXPECT_EQ(styled_char('2', Variant::Auto), U'2');
  EXPECT_EQ(styled_char('R', Variant::Bb), U'ℝ');
  EXPECT_EQ(styled_char('A', Variant::Bb), U'𝔸');
  EXPECT_EQ(styled_char('L', Variant::Cal), U'ℒ');
  EXPECT_EQ(styled_char('a', Variant::Cal), U'𝒶');
  EXPECT_EQ(styled_char('H', Variant::Frak), U'ℌ');
  EXPECT_EQ(styled_char('v', Variant::Bold), U'𝐯');
  EXPECT_EQ(styled_char('3', Variant::Bold), U'𝟑');
  EXPECT_EQ(styled_char(U'μ', Variant::BoldItalic), U'𝝁');
  EXPECT_EQ(styled_char('T', Variant::Sans), U'𝖳');
  EXPECT_EQ(styled_char('x', Variant::Mono), U'𝚡');
  EXPECT_EQ(styled_char('x', Variant::Upright), U'x');
}

}  // namespace
}  // namespace xtypst

// The LaTeX reader and the typst printer: what each construct becomes, and how bad input fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "math_font_fixture.h"
#include "xtypst/math_layout.h"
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
      {"\\frac{a}{b} \\dfrac12 \\tfrac{1}{2}",
       "frac(a, b) texdisplay(frac(1, 2)) texinline(frac(1, 2))"},
      {"\\binom{n}{k}", "binom(n, k)"},
      {"\\sqrt{x} \\sqrt[3]{y}", "texsqrt(x) texsqrt(y, index: 3)"},
      {"f''(x)", "attach(f, t: ′ ′) \\( x \\)"},
      {"f'^2", "attach(f, t: ′ 2)"},
      {"\\sum_{i=1}^n \\int\\limits_0^1 \\lim_{x\\to 0}",
       "attach(∑, b: i \\= 1, t: n) attach(limits(∫), b: 0, t: 1) attach(op(\"lim\", limits: "
       "#true), b: x → 0)"},
      {"\\sin x \\operatorname{rank} A", "op(\"sin\") x op(\"rank\") A"},
      {"\\left( \\frac{a}{b} \\right.", "lr(\\( frac(a, b) )"},
      {"\\left\\langle u \\middle| v \\right\\rangle", "lr(\\⟨ u mid(\\|) v \\⟩)"},
      {"\\big( x \\Bigr]",
       "class(\"normal\", lr(\\(, size: #1.2em)) x class(\"closing\", lr(\\], size: #1.8em))"},
      {"\\hat{x} \\vec v", "accent(x, #\"\\u{302}\") accent(v, #\"\\u{20d7}\")"},
      {"\\overline{ab} \\underline{c}", "overline(a b) underline(c)"},
      {"\\overbrace{a+b}^{2} \\underbracket{c}", "texoverbrace(a \\+ b, 2) texunderbracket(c)"},
      {"\\mathbf{v} \\mathbb{R} \\mathcal{L} \\mathfrak{g} \\mathsf{T} \\mathtt{x} \\mathrm{d} "
       "\\mathit{x}",
       "texbf(v) texbb(R) texcal(L) texfrak(g) texsf(T) textt(x) texrm(d) texit(x)"},
      {"\\displaystyle a \\scriptstyle b", "texdisplay(a texscript(b))"},
      {"\\color{red} x \\textcolor{#00ff00}{y}",
       "texcolor(#\"#ff0000ff\", x texcolor(#\"#00ff00ff\", y))"},
      {"x \\label{eq:1}", "x"},
      {"\\text{if } x", "#textext(\"if\")#h(0.25em)x"},
      {"\\text{say \"hi\"}", "#textext(\"say \\\"hi\\\"\")"},
      {"a\\,b\\quad c\\!d", "a #h(0.1667em) b #h(1em) c #h(-0.1667em) d"},
      {"\\not= \\not\\in \\not<", "≠ ∉ ≮"},
      {"|x| \\| y \\|", "\\|x\\|\\‖y\\‖"},
      {"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", "texpmatrix(a, b; c, d)"},
      {"\\begin{bmatrix} 1 \\end{bmatrix} \\begin{Vmatrix} x \\end{Vmatrix}",
       "texbmatrix(1) texVmatrix(x)"},
      {"\\begin{cases} 1 & x > 0 \\\\ 0 & \\text{else} \\end{cases}",
       "texcases(1&#h(1em) x \\> 0, 0&#h(1em)#textext(\"else\"))"},
      {"\\begin{aligned} a &= b \\\\ c &= d \\end{aligned}", "texaligned(a&\\= b \\ c&\\= d)"},
      {"\\begin{array}{cc} a & b \\end{array}", "texarray(a, b)"},
      {"\\begin{matrix} a & \\\\ c & d \\end{matrix}", "texmatrix(a, #[]; c, d)"},
      {"{}^{14}C", "attach(texgroup(#[]), t: 14) C"},
      {"\\{ a, b \\}", "\\{ a \\, b \\}"},
      {"\\alpha \\Gamma \\infty \\leq \\to", "α Γ ∞ ≤ →"},
      {"é", "é"},
      {"\\textbf{ab} \\texttt{c}", "texbf(#textext(\"ab\"))textt(#textext(\"c\"))"},
      {"\\operatorname*{arg\\,max}", "op(\"arg\u2009max\", limits: #true)"},
      {"{n \\choose k} {a \\over b}", "texgroup(binom(n, k)) texgroup(frac(a, b))"},
      {"\\boxed{x} \\cancel{y} \\phantom{z}", "texboxed(texdisplay(x)) cancel(y) texphantom(z)"},
      {"a \\xrightarrow[b]{c} d", "a texxarrow(→, c, b: b) d"},
      {"\\sum_{\\substack{i \\\\ j}}", "attach(∑, b: texsubstack(i; j))"},
      {"x \\tag{1}", "x texgroup(#h(2em)#textext(\"(1)\"))"},
      {"\\tag{1} x = 1", "x \\= 1 texgroup(#h(2em)#textext(\"(1)\"))"},
      {"{\\tag*{A}} x", "texgroup(#[]) x texgroup(#h(2em)#textext(\"A\"))"},
      {"\\begin{align} \\tag{1} a &= b \\\\ c \\tag{2} &= d \\end{align}",
       "texaligned(a&\\= b texgroup(#h(2em)#textext(\"(1)\")) \\ c&\\= d "
       "texgroup(#h(2em)#textext(\"(2)\")))"},
      {"\\begin{cases} \\tag{3} 1 & x \\end{cases} y",
       "texcases(1&#h(1em) x) y texgroup(#h(2em)#textext(\"(3)\"))"},
      {"a\\kern1em b \\kern 0.5em c\\mkern9mu d\\mkern-3mu e\\hskip 1em f",
       "a #h(1em) b #h(0.5em) c #h(0.5em) d #h(-0.1667em) e #h(1em) f"},
      {"a\\hskip 2pt plus 1fil minus 1pt b \\kern{2pt} \\mkern2mu plus",
       "a #h(0.2em) b #h(0.2em) #h(0.1111em) p l u s"},
      {"\\bm{x} \\bm\\alpha", "texbfit(x) texbfit(α)"},
      {"\\mathrel{R} \\iff",
       "class(\"relation\", R) class(\"relation\", #h(0.2778em) ⟺ #h(0.2778em))"},
      {"\\begin{aligned} a &= b & c &= d \\\\ e &= f && g \\end{aligned}",
       "texaligned(a&\\= b&#h(2em) c&\\= d \\ e&\\= f&#h(2em)&g)"},
      {"\\begin{alignat*}{2} a &= b & c &= d \\end{alignat*}", "texaligned(a&\\= b&c&\\= d)"},
      {"\\text{for all $x > 0$}", "texgroup(#textext(\"for all\")#h(0.25em)texmath(x \\> 0))"},
      {"\\text{costs \\$5, $\\$6$}", "texgroup(#textext(\"costs $5,\")#h(0.25em)texmath(\\$ 6))"},
      {"\\text{a $ b}", "#textext(\"a $ b\")"},
      {"\\text{${$}}", "#textext(\"$$\")"},
      {"\\text{$\\text{$x$}$}", "texmath(texmath(x))"},
      {"\\textbf{if $n$ odd}",
       "texgroup(texbf(#textext(\"if\")#h(0.25em))texmath(n)texbf(#textext(\" odd\")))"},
      {"\\mbox{$a$ $b$}", "texgroup(texmath(a) #h(0.25em) texmath(b))"},
      {"x \\tag{$\\ast$}", "x texgroup(#h(2em)#textext(\"(\")texmath(∗)#textext(\")\"))"},
      {"\\text{a \\textbf{b} c}",
       "texgroup(#textext(\"a\")#h(0.25em)texbf(#textext(\"b\"))#textext(\" c\"))"},
      {"\\text{a\\,b}", "texgroup(#textext(\"a\")#h(0.1667em)#textext(\"b\"))"},
      {"\\text{for all \\(x\\)}", "texgroup(#textext(\"for all\")#h(0.25em)texmath(x))"},
      // A dollar pairs only inside its own group.
      {"\\text{{$a}{b$}}", "#textext(\"$ab$\")"},
      // A switch read as an argument switches nothing that follows.
      {"x^\\bf y \\frac\\color{red}2 \\sqrt\\displaystyle",
       "attach(x, t: texbf(#[])) y frac(texcolor(#\"#ff0000ff\", #[]), 2) "
       "texsqrt(texdisplay(#[]))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latex);
    EXPECT_EQ(typst(c.latex), c.typst);
  }
}

// What answers use and a LaTeX-math converter reads: each must parse and take space (a formula
// that fails is drawn as nothing at all).
TEST(LatexToTypst, CommonCommandsParseAndTakeSpace) {
  const std::string_view formulas[] = {
      "\\boxed{x = 1}",
      "\\sum_{\\substack{0 < i < m \\\\ 0 < j < n}} a_{ij}",
      "A \\xrightarrow{f} B",
      "A \\xleftarrow[g]{h} B",
      "\\xRightarrow{x} \\xleftrightarrow{y} \\xmapsto{z} \\xhookrightarrow{w}",
      "\\overrightarrow{AB} \\overleftarrow{CD} \\overleftrightarrow{EF}",
      "{n \\choose k}",
      "{a \\atop b}",
      "{a \\brack b} {a \\brace b}",
      "\\cancel{x} \\bcancel{y} \\xcancel{z}",
      "x \\phantom{y} \\hphantom{z} \\vphantom{w}",
      "\\smash{y} \\mathrlap{a} \\mathllap{b} \\mathclap{c}",
      "a \\hspace{1em} b \\hspace*{2mm} c \\hspace{0.5cm} d",
      "a \\lesssim b \\gtrsim c",
      "x \\coloneqq 1 \\eqqcolon y",
      "\\square \\blacksquare \\checkmark",
      "\\begin{equation} x \\end{equation}",
      "\\begin{equation*} x \\end{equation*}",
      "\\begin{align} x &= 1 \\\\ y &= 2 \\end{align}",
      "\\begin{align*} x &= 1 \\end{align*}",
      "\\begin{gather} x \\\\ y \\end{gather}",
      "\\begin{gather*} x \\end{gather*}",
      "\\begin{multline} a \\\\ b \\end{multline}",
      "\\begin{alignat*}{2} a &= b \\end{alignat*}",
      "x = 1 \\tag{1}",
      "x \\tag*{A}",
      "\\textbf{a} \\textit{b} \\textsf{c} \\texttt{d} \\emph{e}",
      "\\operatorname*{arg\\,max}_x",
      "\\mathrel{=} \\mathbin{+} \\mathord{x} \\mathop{x}",
      "\\dddot{x} \\widecheck{y}",
      "\\implies \\impliedby \\iff",
      "\\mathstrut x \\strut",
      "\\Bbb{R} \\pmb{x} \\mathnormal{y}",
      "\\leqq \\geqq \\lll \\ggg \\doteq \\triangleq \\approxeq \\precsim \\succsim",
      "\\twoheadrightarrow \\rightleftarrows \\leadsto \\nrightarrow \\Lsh \\curvearrowright",
      "\\boxplus \\boxtimes \\ltimes \\rtimes \\dotplus \\intercal \\veebar \\barwedge",
      "\\because \\complement \\hslash \\nexists \\varnothing \\measuredangle \\dag \\S",
      "\\iiiint \\oiint \\lvert x \\rvert \\ulcorner y \\urcorner",
      "\\varGamma \\digamma \\eth",
      "\\enspace \\negmedspace \\negthickspace x",
      "\\begin{subarray}{c} a \\\\ b \\end{subarray}",
      "\\begin{dcases} a & b \\end{dcases}",
      "\\lt \\gt \\ne",
      "a \\kern1em b \\kern 0.5em c",
      "a \\mkern9mu b \\mkern-3mu c",
      "a \\hskip 1em b",
      "\\tag{1} x = 1",
      "\\bm{x}",
  };
  LayoutOptions options;
  options.math_font = testing::math_font();
  options.size = 16;
  for (std::string_view latex : formulas) {
    SCOPED_TRACE(latex);
    auto list = parse_latex(latex);
    ASSERT_TRUE(list) << list.error().to_string();
    const Frame page = layout_math(*list, options);
    EXPECT_GT(page.width, 0);
    EXPECT_GT(page.height, 0);
  }
}

// The glyphs of a page in frame order: origin, advance and ink, in pixels at 16 px.
struct Placed {
  std::uint32_t id = 0;
  double x = 0, advance = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::vector<Placed> placed(std::string_view latex) {
  LayoutOptions options;
  options.math_font = testing::math_font();
  options.size = 16;
  // A formula that fails to parse fails the test that asked for it, not the whole program.
  auto parsed = parse_latex(latex);
  if (!parsed.is_ok()) {
    ADD_FAILURE() << latex << ": " << parsed.error().message();
    return {};
  }
  const Frame page = layout_math(std::move(parsed).value(), options);
  std::vector<Placed> out;
  for (const auto& [p, item] : page.items) {
    const auto* run = std::get_if<TextItem>(&item);
    if (!run) continue;
    const double size = run->size / kRawPerPoint, scale = size / run->font->units_per_em();
    double pen = p.x / kRawPerPoint;
    const double y = p.y / kRawPerPoint;
    for (const Glyph& g : run->glyphs) {
      const GlyphExtents e = run->font->extents(g.id);
      out.push_back({g.id, pen, g.x_advance * size, pen + e.x_min * scale, y - e.y_max * scale,
                     pen + e.x_max * scale, y - e.y_min * scale});
      pen += g.x_advance * size;
    }
  }
  return out;
}

std::uint32_t glyph_of(char32_t c) {
  return testing::math_font()->glyph(c).value();
}

// The formula is set as exactly the glyphs of `shown`, in order.
void expect_glyphs(std::string_view latex, std::u32string_view shown) {
  SCOPED_TRACE(latex);
  const auto glyphs = placed(latex);
  EXPECT_EQ(glyphs.size(), shown.size());
  for (std::size_t i = 0; i < std::min(glyphs.size(), shown.size()); ++i)
    EXPECT_EQ(glyphs[i].id, glyph_of(shown[i])) << i;
}

// What TeX does and a converted formula must keep: \hat keeps its size where \widehat stretches,
// \middle takes no space beside ordinary atoms, and a limit under an operator name clears its
// descender.
TEST(LatexLayout, AccentsMiddleBarsAndLimitsSitAsInTeX) {
  const auto hat_h = placed("\\hat{H}"), hat_x = placed("\\hat{x}");
  const auto wide_h = placed("\\widehat{H}"), wide_x = placed("\\widehat{x}");
  ASSERT_EQ(hat_h.size(), 2u);
  ASSERT_EQ(wide_h.size(), 2u);
  EXPECT_EQ(hat_h[0].id, hat_x[0].id);
  EXPECT_NE(wide_h[0].id, wide_x[0].id);
  EXPECT_GT(wide_h[0].x1 - wide_h[0].x0, hat_h[0].x1 - hat_h[0].x0);

  const auto mid = placed("\\left\\langle \\psi \\middle| \\phi \\right\\rangle");
  const auto psi =
      std::find_if(mid.begin(), mid.end(), [](const Placed& g) { return g.id == glyph_of(U'𝜓'); });
  ASSERT_NE(psi, mid.end());
  ASSERT_LT(psi + 2, mid.end());
  EXPECT_NEAR(psi[1].x, psi[0].x + psi[0].advance, 0.01);  // the bar
  EXPECT_NEAR(psi[2].x, psi[1].x + psi[1].advance, 0.01);  // phi

  const auto arg = placed("\\underset{x}{\\operatorname{argmax}}");
  const auto g =
      std::find_if(arg.begin(), arg.end(), [](const Placed& p) { return p.id == glyph_of(U'g'); });
  const std::uint32_t script_x =
      testing::math_font()->script_alternate(U'𝑥', 1).value_or(glyph_of(U'𝑥'));
  const auto x =
      std::find_if(arg.begin(), arg.end(), [&](const Placed& p) { return p.id == script_x; });
  ASSERT_NE(g, arg.end());
  ASSERT_NE(x, arg.end());
  EXPECT_GT(x->y0, g->y1 + 2);  // at least LowerLimitGapMin (2.7 px) below the descender
}

// A space read as TeX reads its length moves what follows by that length, in every unit.
TEST(LatexLayout, TeXLengthsMoveTheNextAtomByTheirWidth) {
  struct Case {
    std::string_view space;
    double em;
  };
  const Case cases[] = {
      {"\\kern1em", 1},
      {"\\kern 0.5em", 0.5},
      {"\\kern-.5EM", -0.5},
      {"\\kern 1,5 true em", 1.5},
      {"\\mkern9mu", 0.5},
      {"\\mkern-3mu", -1.0 / 6},
      {"\\mskip 18mu plus 2mu", 1},
      {"\\hskip 1em", 1},
      {"\\hskip 1em plus 1fill", 1},
      {"\\kern10pt", 1},
      {"\\kern1pc", 1.2},
      {"\\kern 1in", 7.227},
      {"\\kern1cm", 2.84528},
      {"\\kern10mm", 2.84528},
      {"\\kern 72bp", 7.227},
      {"\\kern 11.57dd", 1.238},
      {"\\kern1cc", 1.2 * 1238 / 1157},
      {"\\kern 65536sp", 0.1},
      {"\\kern 2ex", 0.86},
      {"\\kern{1em}", 1},
      {"\\hspace{1em}", 1},
      {"\\mspace{9mu}", 0.5},
  };
  const double plain = placed("ab")[1].x;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.space);
    const std::string latex = "a" + std::string(c.space) + " b";
    const auto glyphs = placed(latex);
    EXPECT_EQ(glyphs.size(), 2u);
    if (glyphs.size() == 2) {
      EXPECT_NEAR(glyphs[1].x - plain, c.em * 16, 0.01);
    }
  }
}

// LaTeX sets the number after its equation wherever \tag is written.
TEST(LatexLayout, TagStandsAfterTheEquationWhereverItIsWritten) {
  const auto before = placed("\\tag{1} x = 1"), after = placed("x = 1 \\tag{1}");
  ASSERT_EQ(before.size(), after.size());
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before[0].id, glyph_of(U'𝑥'));
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].id, after[i].id) << i;
    EXPECT_NEAR(before[i].x, after[i].x, 0.01) << i;
  }
}

// \bm is the bm package's bold symbol: bold italic letters, bold digits and upright capital Greek.
TEST(LatexLayout, BoldSymbolsAreBoldInTheirOwnShape) {
  for (std::string_view latex :
       {"\\bm{x 2 \\Gamma \\alpha}", "\\boldsymbol{x 2 \\Gamma \\alpha}"}) {
    SCOPED_TRACE(latex);
    const auto glyphs = placed(latex);
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[0].id, glyph_of(U'𝒙'));
    EXPECT_EQ(glyphs[1].id, glyph_of(U'𝟐'));
    EXPECT_EQ(glyphs[2].id, glyph_of(U'𝚪'));
    EXPECT_EQ(glyphs[3].id, glyph_of(U'𝜶'));
  }
}

// Where the font has no bold form (∞, ℓ, +), \bm overprints the symbol as \pmb does: three copies
// 0.4 mu apart, the middle one raised, on the symbol's own advance; other symbols take their bold
// code point.
TEST(LatexLayout, BoldSymbolsHaveABoldFormOrAreOverprinted) {
  struct Case {
    std::string_view latex;
    std::u32string shown;
  };
  const Case cases[] = {
      {"\\bm{\\nabla}", U"𝛁"},
      {"\\boldsymbol{\\mathrm{d}x}", U"𝐝𝒙"},
      {"\\bm{\\partial 12}", U"\U0001D74F𝟏𝟐"},
      {"\\bm{\\mathsf{A} \\mathcal{L}}", U"𝗔𝓛"},
      {"\\bm{\\sin}", U"𝐬𝐢𝐧"},
      {"\\bm{\\infty}", U"∞∞∞"},
      {"\\bm{\\ell}", U"ℓℓℓ"},
      {"\\bm{a+b}", U"𝒂+++𝒃"},
      {"\\bm{\\left( x \\right)}", U"(𝒙)"},  // the delimiters stretch, as they are
      {"\\mathbfit{\\nabla}", U"∇"},         // a letter alphabet: symbols stay as they are
      {"\\bm{\\varGamma \\varDelta \\varOmega}", U"𝜞𝜟𝜴"},
      {"\\boldsymbol{𝑥ℎ𝜃𝜕}", U"𝒙𝒉𝜽\U0001D74F"},    // every math italic has its bold italic
      {"\\bm{\\hat{x}}", U"\u0302\u0302\u0302𝒙"},  // accents have no bold: overprinted
      {"\\boldsymbol{\\vec{v}}", U"\u20D7\u20D7\u20D7𝒗"},
  };
  for (const Case& c : cases) expect_glyphs(c.latex, c.shown);

  const auto regular = placed("\\infty x"), bold = placed("\\bm{\\infty} x");
  ASSERT_EQ(regular.size(), 2u);
  ASSERT_EQ(bold.size(), 4u);
  const double step = 0.4 / 18 * 16;
  EXPECT_NEAR(bold[0].x, regular[0].x - step, 0.01);
  EXPECT_NEAR(bold[1].x, regular[0].x, 0.01);
  EXPECT_NEAR(bold[2].x, regular[0].x + step, 0.01);
  EXPECT_NEAR(bold[1].y0, regular[0].y0 - step, 0.01);
  EXPECT_NEAR(bold[0].y0, regular[0].y0, 0.01);
  EXPECT_NEAR(bold[3].x, regular[1].x, 0.01);  // what follows stands where it stood
}

// amsmath's align and aligned put 2 em between column pairs (alignat leaves it to the writer):
// "x = 2 + 3" and its note must not run together.
TEST(LatexLayout, ColumnPairsStandApartAsInAmsmath) {
  struct Case {
    std::string_view begin, end;
    double em;
  };
  const Case cases[] = {
      {"\\begin{aligned}", "\\end{aligned}", 2},
      {"\\begin{align}", "\\end{align}", 2},
      {"\\begin{align*}", "\\end{align*}", 2},
      {"\\begin{flalign*}", "\\end{flalign*}", 2},
      {"\\begin{alignat*}{2}", "\\end{alignat*}", 0},
      {"\\begin{alignedat}{2}", "\\end{alignedat}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.begin);
    // The note after && starts its pair's left column; 3 ends the first pair.
    const auto note =
        placed(std::string(c.begin) + " x &= 2+3 && \\text{by} " + std::string(c.end));
    const auto three = std::find_if(note.begin(), note.end(),
                                    [](const Placed& g) { return g.id == glyph_of(U'3'); });
    ASSERT_LT(three + 1, note.end());
    EXPECT_EQ(three[1].id, glyph_of(U'b'));
    EXPECT_NEAR(three[1].x - (three->x + three->advance), c.em * 16, 0.01);

    // Two equations side by side: the second pair's right column, right-aligned, takes the gap
    // from the widest entry of its column.
    const auto pairs = placed(std::string(c.begin) + " a &= b & cc &= d \\\\ a &= b & c &= d " +
                              std::string(c.end));
    std::vector<double> cs;
    for (const Placed& g : pairs)
      if (g.id == glyph_of(U'𝑐')) cs.push_back(g.x);
    const auto b = std::find_if(pairs.begin(), pairs.end(),
                                [](const Placed& g) { return g.id == glyph_of(U'𝑏'); });
    ASSERT_EQ(cs.size(), 3u);
    ASSERT_NE(b, pairs.end());
    EXPECT_NEAR(cs[0] - (b->x + b->advance), c.em * 16, 0.01);
  }
}

// Math inside \text and its kin is set as math: a math-italic x, no dollar signs; an escaped or
// unmatched $ is a dollar sign.
TEST(LatexLayout, DollarsInTextSetMath) {
  struct Case {
    std::string_view latex;
    std::u32string shown;
  };
  const Case cases[] = {
      {"\\text{for all $x > 0$}", U"for all𝑥>0"},
      {"\\textbf{if $n$}", U"𝐢𝐟𝑛"},
      {"\\mbox{$a$}", U"𝑎"},
      {"\\text{\\$5 $\\$x$}", U"$5$𝑥"},
      {"\\text{a $ b}", U"a $ b"},
      {"x \\tag{$\\ast$}", U"𝑥(∗)"},
      {"\\fbox{$y$}", U"𝑦"},
  };
  for (const Case& c : cases) expect_glyphs(c.latex, c.shown);
}

// Inside \text and its kin, commands are set as LaTeX sets them: the text styles (nested ones
// combine, \emph inside emphasis is upright), the escapes, and math between \( and \); a
// command the text reader does not know is shown letter for letter.
TEST(LatexLayout, CommandsInTextSetAsInLaTeX) {
  struct Case {
    std::string_view latex;
    std::u32string shown;
  };
  const Case cases[] = {
      {"\\text{a \\textbf{b} c}", U"a𝐛 c"},
      {"\\text{see \\emph{this}}", U"see𝑡ℎ𝑖𝑠"},
      {"\\text{\\textit{e.g.} x}", U"𝑒.𝑔. x"},
      {"\\text{$x$ \\textbf{and $y$}}", U"𝑥𝐚𝐧𝐝𝑦"},
      {"\\textit{a \\textbf{b}}", U"𝑎𝒃"},
      {"\\emph{a \\emph{b}}", U"𝑎b"},
      {"\\textbf{\\textrm{r}\\textmd{m}} \\textsf{\\texttt{t}\\textnormal{n}}", U"𝐫m𝚝n"},
      {"\\mbox{\\textbf x{\\bf y} z}", U"𝐱𝐲 z"},
      {"\\text{\\$ \\% \\& \\# \\_ \\{ \\} \\textbackslash}", U"$ % & # _ { } \\"},
      {"\\text{for all \\(x\\)}", U"for all𝑥"},
      {"\\text{a\\(}", U"a("},           // an unmatched \( is a parenthesis
      {"\\text{\\foo  x}", U"\\foo x"},  // unknown: letter for letter, one space
      {"x \\tag{\\textbf{A}}", U"𝑥(𝐀)"},
  };
  for (const Case& c : cases) expect_glyphs(c.latex, c.shown);
}

// Spaces inside \text are spaces, of their TeX widths, not punctuation.
TEST(LatexLayout, SpacesInTextHaveTheirWidths) {
  struct Case {
    std::string_view space;
    double em;
  };
  const Case cases[] = {
      {"\\,", 1.0 / 6},       {"\\:", 2.0 / 9},      {"\\;", 5.0 / 18},
      {"\\!", -1.0 / 6},      {"\\ ", 0.25},         {"~", 0.25},
      {"\\quad ", 1},         {"\\qquad ", 2},       {"\\enspace ", 0.5},
      {"\\hspace{3pt}", 0.3}, {"\\hspace*{1em}", 1}, {"\\thinspace ", 1.0 / 6},
  };
  for (const Case& c : cases) {
    const std::string latex = "\\text{a" + std::string(c.space) + "b}";
    SCOPED_TRACE(latex);
    const auto glyphs = placed(latex);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[1].id, glyph_of(U'b'));
    EXPECT_NEAR(glyphs[1].x - (glyphs[0].x + glyphs[0].advance), c.em * 16, 0.01);
  }
  // A word space and a quad: "a", its trailing space, the quad, then "b" (the space after a
  // command is TeX's delimiter, not a space).
  const auto quad = placed("\\text{a \\quad b}");
  ASSERT_EQ(quad.size(), 2u);
  EXPECT_NEAR(quad[1].x - (quad[0].x + quad[0].advance), 1.25 * 16, 0.01);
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
      {"a \\hspace{1e9em}", "bad length 1e9em at 2"},
      {"\\hspace{em}", "bad length em at 0"},
      {"\\hspace{2 furlongs}", "bad length 2 furlongs at 0"},
      {"\\xrightarrow[a", "missing argument of xrightarrow at 14"},
      {"\\tag*", "missing argument of tag at 5"},
      {"\\boxed", "missing argument of boxed at 6"},
      {"\\begin{equation} x", "missing \\end at 18"},
      {"a\\kern", "missing length of kern at 6"},
      {"a\\kern em", "missing length of kern at 7"},
      {"a\\mkern 3 furlongs", "bad unit of length at 10"},
      {"a\\hskip 1e9em", "bad unit of length at 9"},
      {"\\kern 2000em", "length too large at 6"},
      {"\\kern 99999999999999999999999999999999999pt", "length too large at 6"},
      {"\\hspace{1em plus 1fil}", "bad length 1em plus 1fil at 0"},
      {"\\text{a $x^$}", "missing argument of ^ at 11"},
      {"\\text{$}$}", "unexpected $ at 8"},
      {"\\text{$\\frac{1}$}", "missing argument of frac at 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latex);
    EXPECT_EQ(typst(c.latex), "error: " + c.message);
  }
}

TEST(LatexToTypst, HostileSizesAreRefusedNotRecursedInto) {
  EXPECT_EQ(typst(std::string(10000, '{') + std::string(10000, '}')),
            "error: formula too long: 20000 bytes (at most 16384)");
  EXPECT_EQ(typst(std::string(8000, '{') + std::string(8000, '}')),
            "error: formula nested too deeply at 48");
  std::string fracs;
  for (int i = 0; i < 500; ++i) fracs += "\\frac{1}{";
  fracs += "x";
  for (int i = 0; i < 500; ++i) fracs += "}";
  EXPECT_TRUE(typst(fracs).starts_with("error: formula nested too deeply"))
      << typst(fracs).substr(0, 80);
  EXPECT_EQ(typst(std::string(1 << 20, 'x')),
            "error: formula too long: 1048576 bytes (at most 16384)");
  // The largest text of unmatched dollars, each in a group of its own: every one a dollar sign.
  std::string dollars = "\\text{";
  const std::size_t n = (kMaxInputBytes - 7) / 3;
  for (std::size_t i = 0; i < n; ++i) dollars += "${";
  dollars += std::string(n, '}') + "}";
  EXPECT_EQ(typst(dollars), "#textext(\"" + std::string(n, '$') + "\")");
  std::string texts;  // math in text in math …, each level a group deeper
  for (int i = 0; i < 100; ++i) texts += "\\text{$";
  for (int i = 0; i < 100; ++i) texts += "$}";
  EXPECT_TRUE(typst(texts).starts_with("error: formula nested too deeply"))
      << typst(texts).substr(0, 80);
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

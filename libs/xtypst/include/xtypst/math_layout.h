#pragma once
// Math layout: a math list set as an inline equation, by TeX's rules (The TeXbook, Appendix G)
// as OpenType MATH states them and as typst applies them, so that a formula sets like typst's
// own math:
//   - styles and cramping: display, text, script, script-script; numerators and superscripts one
//     step smaller, denominators, subscripts, radicands and accent bases cramped;
//   - the atom spacing table (thin, medium, thick) with variable operators (+ −) binary only
//     after an operand, no spacing next to explicit spaces, none in script style but thin
//     around large operators;
//   - fractions and binomials, radicals with indices, scripts (rule 18 with the MATH constants),
//     limits above and below large operators in display style, primes;
//   - stretchy delimiters (\left \right, \big…, matrices, cases) by glyph variants and assemblies,
//     centred on the math axis; over and under braces and brackets; accents at their top-accent
//     attachment; over- and underlines; matrices, cases and aligned rows with alignment points.
// Left out: math kerning (cut-ins), \mathchoice, skewed fractions, line breaking inside a formula,
// and the dotless-i substitution under accents.

#include <memory>

#include "xtypst/frame.h"
#include "xtypst/math_font.h"
#include "xtypst/math_list.h"

namespace xtypst {

struct LayoutOptions {
  std::shared_ptr<const MathFont> math_font;  // must carry a MATH table
  std::shared_ptr<const MathFont> text_font;  // \text; the math font when null
  double size = 16;                           // points
  Rgba8 color;
};

// The page of an inline equation: its width and height, baseline at the text's cap height or
// below, content that reaches above or left of the page placed at negative coordinates.
Frame layout_math(const List& list, const LayoutOptions& options);

}  // namespace xtypst

// The typesetter against a second reference that reads the LaTeX itself: MathJax 3 (npm
// mathjax-full, test-only, run in node by reference/mathjax_reference.js) sets every formula of
// the corpus, and each of ours must match it in what a reader sees:
//   - the ink box: width and height within 0.3 em plus 12 % (the two fonts differ: MathJax's TeX
//     fonts against Latin Modern Math and IBM Plex Sans for \text, and MathJax spaces a few
//     constructs by its own rules), which a dropped column gap, a lost line or a script set one
//     size off exceeds;
//   - the glyphs, left to right: the same characters in the same style (bold, italic, sans, mono
//     are different code points; a symbol without a bold code point is bold when MathJax takes it
//     from a bold font and we overprint it), stretchy delimiters and radicals left out (MathJax
//     builds them of pieces), glyphs stacked within 0.3 em of each other allowed in either order.
// The typst oracle (oracle_test.cpp) checks our layout of our own markup; this checks that the
// markup says what the LaTeX said.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "ink_box.h"
#include "math_font_fixture.h"
#include "xtypst/math_layout.h"
#include "xtypst/math_list.h"

namespace xtypst {
namespace {

constexpr double kSize = 16;         // px; the reference works in ems
constexpr double kInkSlackEm = 0.3;  // absolute part of the ink tolerance
constexpr double kInkSlackRatio = 0.12;
constexpr double kStackedEm = 0.3;  // glyphs this close horizontally may come in either order
constexpr double kGapEm = 0.1;      // the space between neighbours: less than a thin space

struct Token {
  char32_t c = 0;
  bool bold = false;      // a symbol without a bold code point, made bold
  double x = 0;           // ink centre, ems
  double x0 = 0, x1 = 0;  // ink left and right, ems
  double y0 = 0, y1 = 0;  // ink top and bottom, ems
};

struct Seen {
  double width = 0, height = 0;  // ink, ems
  std::vector<Token> glyphs;     // sorted by x
  std::vector<Token> pieces;     // the stretchy glyphs left out of the comparison
};

// Delimiters, radicals, braces and rules stretch differently in each renderer (variants against
// pieces, some of them private-use glyphs or en dashes); glyphs without a character are pieces.
bool stretchy(char32_t c) {
  static const std::u32string kChars = U"()[]{}|/\\⟨⟩‖⌈⌉⌊⌋√∣∥–\u0338";
  return c == 0 || kChars.find(c) != std::u32string::npos || (c >= 0x2320 && c <= 0x23FF) ||
         (c >= 0xE000 && c <= 0xF8FF);
}

// Spacing accents as MathJax draws them, as the combining marks we draw.
char32_t normalized(char32_t c) {
  switch (c) {
    case 0x5E:
    case 0x2C6:
      return 0x302;
    case 0x7E:
    case 0x2DC:
      return 0x303;
    case 0xAF:
    case 0x2C9:
      return 0x304;
    case 0x2D9:
      return 0x307;
    case 0xA8:
      return 0x308;
    case 0x2C7:
      return 0x30C;
    case 0x2D8:
      return 0x306;
    case 0xB4:
    case 0x2CA:
      return 0x301;
    case 0x60:
    case 0x2CB:
      return 0x300;
    case 0x2DA:
      return 0x30A;
    default:
      return c;
  }
}

// Where MathJax is not the LaTeX reference: these may differ (they are still printed).
struct Known {
  std::string_view latex, why;
};
constexpr Known kKnown[] = {
    {"\\overbracket{a+b}", "MathJax draws no bracket"},
    {"\\underbracket{c+d}", "MathJax draws no bracket"},
    {"\\cdots \\ldots \\vdots \\ddots", "MathJax's dots are wider glyphs than Latin Modern's"},
    {"\\overrightarrow{AB} + \\overleftarrow{CD}",
     "MathJax builds the arrows of a minus and an arrowhead"},
    {"\\begin{equation} E = mc^2 \\tag{1} \\end{equation}",
     "MathJax sets a numbered line across the page"},
    {"\\cancel{x} + \\phantom{y} z \\hspace{1em} w", "MathJax pads a struck-out box"},
    {"\\operatorname*{arg\\,max}_{\\theta} L(\\theta)",
     "MathJax reads \\, in an operator name as a word space"},
    {"\\displaystyle \\prod_{p} \\frac{1}{1-p^{-s}}",
     "the numerator's place follows its denominator's width, which the fonts set apart"},
};

bool known(std::string_view latex) {
  return std::any_of(std::begin(kKnown), std::end(kKnown),
                     [&](const Known& k) { return k.latex == latex; });
}

std::optional<char32_t> negation(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kPairs[] = {
      {U'=', U'≠'}, {U'<', U'≮'}, {U'>', U'≯'}, {U'∈', U'∉'}, {U'⊂', U'⊄'},
      {U'⊃', U'⊅'}, {U'⊆', U'⊈'}, {U'⊇', U'⊉'}, {U'≤', U'≰'}, {U'≥', U'≱'},
      {U'∼', U'≁'}, {U'≡', U'≢'}, {U'≈', U'≉'}, {U'≅', U'≇'}};
  for (const auto& [plain, negated] : kPairs)
    if (plain == c) return negated;
  return std::nullopt;
}

void sort_tokens(std::vector<Token>& tokens) {
  std::stable_sort(tokens.begin(), tokens.end(),
                   [](const Token& a, const Token& b) { return a.x < b.x; });
}

// Glyph → character of a font: its character map, then the MATH variants and script alternates
// of every mapped character.
class CharOf {
 public:
  char32_t operator()(const MathFont& font, std::uint32_t glyph) {
    auto& map = maps_[&font];
    if (map.empty()) {
      std::vector<std::pair<std::uint32_t, char32_t>> base;
      for (char32_t c = 0x20; c < 0x20000; ++c) {
        if (auto g = font.glyph(c); g && *g != 0 && map.emplace(*g, c).second)
          base.emplace_back(*g, c);
      }
      for (const auto& [g, c] : base) {
        for (bool horizontal : {false, true})
          for (const GlyphVariant& v : font.variants(g, horizontal)) map.emplace(v.glyph, c);
        for (int level : {1, 2})
          if (auto alt = font.script_alternate(c, level)) map.emplace(*alt, c);
      }
    }
    auto it = map.find(glyph);
    return it == map.end() ? 0 : it->second;
  }

 private:
  std::map<const MathFont*, std::unordered_map<std::uint32_t, char32_t>> maps_;
};

void collect(const Frame& frame, double ox, double oy, CharOf& char_of, std::vector<Token>& out,
             std::vector<Token>& pieces) {
  for (const auto& [p, item] : frame.items) {
    const double x = ox + p.x / kRawPerPoint, y = oy + p.y / kRawPerPoint;
    if (const auto* g = std::get_if<GroupItem>(&item)) {
      if (g->frame)
        collect(*g->frame, x + g->transform.tx / kRawPerPoint, y + g->transform.ty / kRawPerPoint,
                char_of, out, pieces);
    } else if (const auto* t = std::get_if<TextItem>(&item)) {
      const double size = t->size / kRawPerPoint, scale = size / t->font->units_per_em();
      double pen = x;
      for (const Glyph& glyph : t->glyphs) {
        const GlyphExtents e = t->font->extents(glyph.id);
        if (e.x_max > e.x_min) {
          const char32_t c = char_of(*t->font, glyph.id);
          const double centre = pen + glyph.x_offset * size + (e.x_min + e.x_max) / 2 * scale;
          const double gy = y - glyph.y_offset * size;
          (stretchy(c) ? pieces : out)
              .push_back(Token{c, false, centre / kSize,
                               (pen + glyph.x_offset * size + e.x_min * scale) / kSize,
                               (pen + glyph.x_offset * size + e.x_max * scale) / kSize,
                               (gy - e.y_max * scale) / kSize, (gy - e.y_min * scale) / kSize});
        }
        pen += glyph.x_advance * size;
      }
    }
  }
}

// A symbol overprinted as \pmb does (three copies 0.4 mu, 0.022 em, apart) is one bold glyph.
void merge_overprints(std::vector<Token>& tokens) {
  constexpr double kNear = 0.05;  // ems
  std::vector<Token> out;
  std::vector<bool> used(tokens.size(), false);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (used[i]) continue;
    std::vector<std::size_t> copies{i};
    for (std::size_t j = i + 1; j < tokens.size() && copies.size() < 3; ++j) {
      if (!used[j] && tokens[j].c == tokens[i].c && std::abs(tokens[j].x - tokens[i].x) < kNear &&
          std::abs(tokens[j].y1 - tokens[i].y1) < kNear)
        copies.push_back(j);
    }
    Token t = tokens[i];
    if (copies.size() == 3) {
      t.bold = true;
      for (std::size_t k : copies) {
        used[k] = true;
        t.x0 = std::min(t.x0, tokens[k].x0);
        t.x1 = std::max(t.x1, tokens[k].x1);
        t.y0 = std::min(t.y0, tokens[k].y0);
        t.y1 = std::max(t.y1, tokens[k].y1);
      }
      t.x = (t.x0 + t.x1) / 2;
    }
    out.push_back(t);
  }
  tokens = std::move(out);
}

std::string show(const std::vector<Token>& tokens) {
  std::string s;
  for (const Token& t : tokens) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%X%s", s.empty() ? "" : " ", static_cast<unsigned>(t.c),
                  t.bold ? "*" : "");
    s += buf;
  }
  return s;
}

// Whether both sequences read the same left to right. Glyphs stacked above each other (a column,
// a fraction) come in either order: each of ours takes the first unused reference glyph of its
// character, and every unused one it passes must stand within kStackedEm of it.
// Returns, for each of ours, the index of its reference glyph; nothing when they differ.
std::optional<std::vector<std::size_t>> same_order(const std::vector<Token>& ours,
                                                   const std::vector<Token>& theirs) {
  if (ours.size() != theirs.size()) return std::nullopt;
  std::vector<bool> used(theirs.size(), false);
  std::vector<std::size_t> match;
  for (const Token& t : ours) {
    std::size_t k = 0;
    while (k < theirs.size() && (used[k] || theirs[k].c != t.c || theirs[k].bold != t.bold)) ++k;
    if (k == theirs.size()) return std::nullopt;
    for (std::size_t j = 0; j < k; ++j)
      if (!used[j] && theirs[k].x - theirs[j].x >= kStackedEm) return std::nullopt;
    used[k] = true;
    match.push_back(k);
  }
  return match;
}

// The widest difference between the gaps that separate neighbouring glyphs set side by side on
// one line, where both renderings have them so (the fonts are both Computer Modern's, so the
// space between two glyphs is what the spacing rules put there).
double gap_difference(const std::vector<Token>& ours, const std::vector<Token>& theirs,
                      const std::vector<Token>& our_pieces, const std::vector<Token>& their_pieces,
                      const std::vector<std::size_t>& match, std::string& where) {
  // A delimiter between the two (left out, as its width differs) leaves no gap to compare.
  auto apart = [](const Token& l, const Token& r, const std::vector<Token>& pieces) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const Token& p) { return p.x > l.x1 && p.x < r.x0; });
  };
  double worst = 0;
  for (std::size_t i = 0; i + 1 < ours.size(); ++i) {
    const Token &a = ours[i], &b = ours[i + 1], &ta = theirs[match[i]], &tb = theirs[match[i + 1]];
    auto beside = [](const Token& l, const Token& r) {
      const double overlap = std::min(l.y1, r.y1) - std::max(l.y0, r.y0);
      return r.x0 >= l.x1 && overlap > 0.5 * std::min(l.y1 - l.y0, r.y1 - r.y0);
    };
    if (!beside(a, b) || !beside(ta, tb)) continue;  // stacked, raised or overlapping
    if (apart(a, b, our_pieces) || apart(ta, tb, their_pieces)) continue;
    const double d = (b.x0 - a.x1) - (tb.x0 - ta.x1);
    if (std::abs(d) > std::abs(worst)) {
      worst = d;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%X|%X", static_cast<unsigned>(a.c),
                    static_cast<unsigned>(b.c));
      where = buf;
    }
  }
  return worst;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What MathJax made of each corpus line, by index; an absent index is a formula it rejected.
std::map<std::size_t, Seen> reference(const std::string& corpus, std::string& errors) {
  const std::string command = std::string("cd ") + VANTRY_SOURCE_DIR + " && node " +
                              XTYPST_TESTS_DIR + "/reference/mathjax_reference.js " + corpus;
  std::map<std::size_t, Seen> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  pclose(pipe);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream row(line);
    std::size_t index = 0;
    std::string kind;
    row >> index >> kind;
    if (kind != "ink") {
      errors += "  " + line + "\n";
      continue;
    }
    Seen seen;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string word;
    row >> x0 >> y0 >> x1 >> y1 >> word;
    seen.width = x1 - x0;
    seen.height = y1 - y0;
    while (row >> word) {
      std::replace(word.begin(), word.end(), ':', ' ');
      std::istringstream fields(word);
      std::string code, bold;
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      fields >> code >> x0 >> y0 >> x1 >> y1 >> bold;
      const auto c = static_cast<char32_t>(std::stoul(code, nullptr, 16));
      seen.glyphs.push_back(Token{normalized(c), bold == "b", (x0 + x1) / 2, x0, x1, y0, y1});
    }
    // A negation MathJax overstrikes (\not\subset) is the precomposed character we set.
    for (std::size_t i = 0; i < seen.glyphs.size(); ++i) {
      if (seen.glyphs[i].c != 0x338) continue;
      for (Token& t : seen.glyphs) {
        if (std::abs(t.x - seen.glyphs[i].x) < kStackedEm && t.c != 0x338) {
          if (auto n = negation(t.c)) t.c = *n;
        }
      }
    }
    for (const Token& t : seen.glyphs)
      if (stretchy(t.c)) seen.pieces.push_back(t);
    std::erase_if(seen.glyphs, [](const Token& t) { return stretchy(t.c); });
    // MathJax's \square is the medium square, its \coloneqq a colon and an equals sign.
    for (Token& t : seen.glyphs)
      if (t.c == 0x25FB) t.c = 0x25A1;
    for (std::size_t i = 0; i + 1 < seen.glyphs.size(); ++i) {
      if (seen.glyphs[i].c == ':' && seen.glyphs[i + 1].c == '=' &&
          seen.glyphs[i + 1].x - seen.glyphs[i].x < 0.6) {
        seen.glyphs[i].c = 0x2254;
        seen.glyphs[i].x1 = seen.glyphs[i + 1].x1;
        seen.glyphs.erase(seen.glyphs.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      }
    }
    sort_tokens(seen.glyphs);
    out.emplace(index, std::move(seen));
  }
  return out;
}

TEST(MathJaxReference, CorpusReadsAsTheLatexSays) {
  const std::string corpus_path = std::string(XTYPST_TESTS_DIR) + "/oracle/corpus.tex";
  const auto corpus = read_lines(corpus_path);
  std::string errors;
  const auto expected = reference(corpus_path, errors);
  ASSERT_FALSE(expected.empty() && errors.empty())
      << "node or node_modules/mathjax-full missing: run scripts/setup";
  EXPECT_TRUE(errors.empty()) << "MathJax rejects corpus formulas:\n" << errors;

  LayoutOptions options;
  options.math_font = testing::math_font();
  options.text_font = testing::text_font();
  options.size = kSize;
  CharOf char_of;
  std::size_t matched = 0, excused = 0;
  std::string misses;
  for (const auto& [index, seen] : expected) {
    ASSERT_LT(index, corpus.size());
    const std::string& latex = corpus[index];
    auto list = parse_latex(latex);
    if (!list) {
      misses += "  " + latex + ": " + list.error().to_string() + "\n";
      continue;
    }
    const Frame page = layout_math(*list, options);
    const testing::InkBox ink = testing::ink_box(page);
    const double width = ink.empty() ? 0 : (ink.x1 - ink.x0) / kSize;
    const double height = ink.empty() ? 0 : (ink.y1 - ink.y0) / kSize;
    std::vector<Token> ours, our_pieces;
    collect(page, 0, 0, char_of, ours, our_pieces);
    sort_tokens(ours);
    merge_overprints(ours);
    sort_tokens(ours);
    std::string why;
    auto off = [](double a, double b) {
      return std::abs(a - b) > kInkSlackEm + kInkSlackRatio * std::max(a, b);
    };
    if (off(width, seen.width) || off(height, seen.height)) {
      char buf[120];
      std::snprintf(buf, sizeof buf, " ink %.2f×%.2f em, MathJax %.2f×%.2f;", width, height,
                    seen.width, seen.height);
      why += buf;
    }
    const auto match = same_order(ours, seen.glyphs);
    if (!match) why += " glyphs " + show(ours) + ", MathJax " + show(seen.glyphs) + ";";
    std::string where;
    if (match) {
      const double d = gap_difference(ours, seen.glyphs, our_pieces, seen.pieces, *match, where);
      if (std::abs(d) > kGapEm) {
        char buf[96];
        std::snprintf(buf, sizeof buf, " gap %s %+.2f em;", where.c_str(), d);
        why += buf;
      }
    }
    if (why.empty()) {
      ++matched;
    } else if (known(latex)) {
      ++excused;
      misses += "  (known) " + latex + ":" + why + "\n";
    } else {
      misses += "  " + latex + ":" + why + "\n";
    }
  }
  if (!misses.empty()) std::printf("Formulas that differ from MathJax:\n%s", misses.c_str());
  EXPECT_EQ(matched + excused, corpus.size())
      << matched << " of " << corpus.size() << " read as MathJax reads them";
}

}  // namespace
}  // namespace xtypst

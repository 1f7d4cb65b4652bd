// Math layout. Section index:
//   [Fragments]  what a list becomes before it is set in a row: glyphs, boxes, spacing
//   [Context]    style, font size and the scaled MATH constants
//   [Glyphs]     glyph fragments, stretching by variants and assemblies
//   [Rows]       spacing between atoms, alignment points, single and multi-line rows
//   [Atoms]      fractions, radicals, scripts and limits, delimiters, accents, braces, matrices
//   [Equation]   the inline equation's page
// Lengths are raw units (127 per point), y grows downwards, a box's origin is its top-left corner.
#include "xtypst/math_layout.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "symbols.h"

namespace xtypst {
namespace {

using Kind = Node::Kind;
using enum MathClass;

// typst's fixed measures, in ems of the current size.
constexpr double kThin = 1.0 / 6.0, kMedium = 2.0 / 9.0, kThick = 5.0 / 18.0;
// How much shorter than its target a stretched delimiter may be: stretch accepts the first variant
// that reaches the target less 0.1 em.
constexpr double kDelimShortFall = 0.1;
// Space added on each side of a fraction; the rule does not extend into it.
constexpr double kFracAround = 0.1;
constexpr double kAccentShortFall = 0.5;
constexpr double kBraceGap = 0.25;
constexpr double kMatColumnGap = 1.0;  // twice LaTeX's \arraycolsep
constexpr double kSubstackGap = 0.1;
constexpr double kTextSpace = 0.25;                 // a word space of the body font
constexpr double kFboxSep = 0.3, kFboxRule = 0.04;  // LaTeX's 3 pt and 0.4 pt at 10 pt
constexpr double kCancelRule = 0.04;
constexpr double kXArrowPad = 0.5;  // amsmath's extensible arrows: the label plus 5 + 4 mu
// A share of the body's height, not of the em: a body 2000 high asks for delimiters of 2200.
constexpr double kMatVerticalPadding = 0.1;
constexpr double kLeading = 0.65;
constexpr double kTightLeading = 0.25;
// With kLeading this lets a tall inline equation overhang its line by 0.65 * 0.7 = 0.455 em at the
// top and again at the bottom.
constexpr double kInlineSlack = 0.7;  // of the leading, allowed to overhang the line
// Ends the search in assemble when adding extenders cannot reach the target.
constexpr int kMaxRepeats = 1024;

// The bold form of c in a variant, as LaTeX's bold math version sets it (letters in their shape
// made bold, upright symbols bold upright), or 0 where Unicode has none.
char32_t bold_char(char32_t c, Variant variant) {
  // Nabla is neither a letter nor a digit, so it is mapped by hand, to the same bold character
  // whatever the variant.
  if (c == U'∇') return 0x1D6C1;
  const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z',
             digit = c >= '0' && c <= '9';
  // Maps a letter by its distance from A or a into a contiguous alphabet, given the code points of
  // its first capital and first small letter. Anything else gives 0.
  auto latin = [&](char32_t cap, char32_t small) -> char32_t {
    return upper ? cap + (c - 'A') : lower ? small + (c - 'a') : 0;
  };
  char32_t b = 0;
  switch (variant) {
    case Variant::Auto:
    case Variant::Italic:
    case Variant::BoldItalic:
    case Variant::BoldSymbol:
      b = styled_char(c, Variant::BoldItalic);
      break;
    case Variant::Upright:
    case Variant::Bold:
      b = styled_char(c, Variant::Bold);
      break;
    case Variant::Sans:
      // Sans is the one alphabet in this switch that handles digits by hand: '3' becomes 0x1D7EC +
      // 3 = 0x1D7EF, and 'B' becomes 0x1D5D4 + 1 = 0x1D5D5.
      b = digit ? 0x1D7EC + (c - '0') : latin(0x1D5D4, 0x1D5EE);
      break;
    case Variant::Frak:
      b = latin(0x1D56C, 0x1D586);
      break;
    case Variant::Cal:
      b = latin(0x1D4D0, 0x1D4EA);
      break;
    case Variant::Mono:
    case Variant::Bb:
      break;
  }
  // A styled_char that hands c back unchanged had no bold form to offer, and that has to read as 0
  // so that the caller can embolden the symbol another way.
  return b == c ? 0 : b;
}

// [Fragments]

struct Box {
  // The measured unit of the layout: extents around a baseline that lies ascent below the top, and
  // drawing items placed from the top-left corner. Either extent may be negative, as for a glyph
  // whose ink lies wholly above the baseline.
  double width = 0, ascent = 0, descent = 0;
  std::vector<std::pair<RawPoint, FrameItem>> items;

  double height() const { return ascent + descent; }
  // Copies the child's items with the offset added, so boxes stay flat lists. The parent's extents
  // are not touched; whoever pushes must set them.
  void push(RawPoint at, const Box& child) {
    for (const auto& [p, item] : child.items) items.emplace_back(RawPoint{at.x + p.x, at.y + p.y}, item);
  }
  void push(RawPoint at, FrameItem item) { items.emplace_back(at, std::move(item)); }
  // The baseline is the ascent; moving it shifts the items so the ink stays put.
  void set_baseline(double baseline) {
    // Only the split between ascent and descent changes. The total height is kept, so a height of
    // 1000 with a baseline of 750 leaves a descent of 250, and a baseline below the box gives a
    // negative descent.
    const double h = height();
    ascent = baseline;
    descent = h - baseline;
  }
};

// The style handed down the recursion. The with_ methods return changed copies, so a nested list
// can never alter the style of its surroundings.
struct St {
  MathStyle size = MathStyle::Text;
  bool cramped = false;
  Variant variant = Variant::Auto;
  bool bold = false;  // \bm, \boldsymbol
  Paint fill;

  St with_size(MathStyle s) const { St o = *this; o.size = s; return o; }
  St with_cramped(bool c) const { St o = *this; o.cramped = c; return o; }
  // Display and text both go to script size, and anything smaller goes to scriptscript, which is
  // the floor.
  St superscript() const {
    return with_size(size == MathStyle::Display || size == MathStyle::Text ? MathStyle::Script : MathStyle::ScriptScript);
  }
  St subscript() const { return superscript().with_cramped(true); }
  // One step down from the current size, so unlike a superscript, a fraction in display style
  // still gets a text-size numerator.
  St numerator() const {
    return with_size(size == MathStyle::Display ? MathStyle::Text
                     : size == MathStyle::Text  ? MathStyle::Script
                                                : MathStyle::ScriptScript);
  }
  St denominator() const { return numerator().with_cramped(true); }
  bool script() const { return size == MathStyle::Script || size == MathStyle::ScriptScript; }
};

// One element of a row before and after spacing. Only glyphs and boxes carry ink; spacing uses
// just the box's width, and alignment marks and line breaks serve as markers that line_box and
// split_rows consume.
struct Frag {
  enum class Type : std::uint8_t { Glyph, Box, Spacing, Space, Align, Linebreak };
  Type type = Type::Box;
  MathClass cls = Normal;
  Box box;
  // The italics correction. It is already part of the box's width unless the glyph is an extended
  // shape, and attach_scripts takes it back for the subscript.
  double italics = 0;
  // The x position, from the box's left edge, over which an accent is centred.
  double accent_attach = 0;
  double base_ascent = -1;  // set for accented boxes: the ascent scripts measure from
  double font_size = 0;
  St style;
  // Set for glyphs, numbers and operator names. attach_scripts then uses the font's plain script
  // shifts instead of also measuring from the box's edges.
  bool char_box = false;
  // True for text of more than one character.
  bool spaced = false;
  bool stretchable = false;  // a glyph or variant that \left and matrices may stretch
  int limits = 0;            // 0 never, 1 in display style, 2 always
  char32_t c = 0;

  double width() const { return box.width; }
  double ascent() const { return box.ascent; }
  double descent() const { return box.descent; }
  double height() const { return box.height(); }
};

// [Context]

class Layout {
 public:
  // The math font must not be null, as it is dereferenced at once; a missing text font falls back
  // to it. The stored pointer keeps the font behind the reference alive. A size of 10 pt becomes a
  // base of 1270 raw units.
  explicit Layout(const LayoutOptions& o)
      : font_(*o.math_font), text_font_(o.text_font ? o.text_font : o.math_font), math_font_ptr_(o.math_font),
        base_size_(o.size * kRawPerPoint) {
    fill_.color = o.color;
  }

  // Runs the whole pipeline: nodes become fragments, build_row spaces them, row_box places them,
  // and the result is trimmed to the height that the surrounding line should see.
  Frame equation(const List& list) {
    St st;
    st.size = MathStyle::Text;
    st.fill = fill_;
    std::vector<Frag> frags = layout_list(list, st, 0);
    Box content = row_box(build_row(std::move(frags)), st, /*center=*/true);
    const double size = base_size_;
    const double slack = kLeading * size * kInlineSlack;
    const double cap = font_.cap_height() / font_.units_per_em() * size;
    // The page gives up the slack but never shrinks below the cap height. At size 1270 the slack
    // is 577.85: an ascent of 1500 becomes 922.15, while one of 900 would fall to 322.15 and is
    // held at a cap height of, say, 889.
    const double ascent = std::max(cap, content.ascent - slack);
    const double descent = std::max(0.0, content.descent - slack);
    Frame page;
    page.width = content.width;
    page.height = ascent + descent;
    page.baseline = ascent;
    // Moves the content so that its baseline meets the page's. After trimming dy is negative, and
    // tall ink lies above the page's top edge by design.
    const double dy = ascent - content.ascent;
    page.items.reserve(content.items.size());
    for (auto& [p, item] : content.items) page.items.emplace_back(RawPoint{p.x, p.y + dy}, std::move(item));
    return page;
  }

 private:
  const MathFont& font_;
  std::shared_ptr<const MathFont> text_font_;
  std::shared_ptr<const MathFont> math_font_ptr_;
  double base_size_;
  Paint fill_;

  // Script sizes are percentages of the base size, not of the size around them, so deeper nesting
  // does not shrink further: with 70 percent, a script at base 1270 is 889 at any depth.
  double size_of(const St& st) const {
    switch (st.size) {
      case MathStyle::Script: return base_size_ * font_.constant(MathConstant::ScriptPercentScaleDown) / 100.0;
      case MathStyle::ScriptScript:
        return base_size_ * font_.constant(MathConstant::ScriptScriptPercentScaleDown) / 100.0;
      default: return base_size_;
    }
  }
  // Converts font units to raw units at the style's size: 250 units in a font of 1000 per em give
  // 317.5 at size 1270.
  double units(double font_units, const St& st) const { return font_units / font_.units_per_em() * size_of(st); }
  // For constants that are lengths. Percentage constants must be read from the font directly, as
  // size_of and root do.
  double k(MathConstant c, const St& st) const { return units(font_.constant(c), st); }
  double em(double v, const St& st) const { return v * size_of(st); }

  // [Glyphs]

  Frag glyph_frag(std::uint32_t id, char32_t c, MathClass cls, const St& st) const {
    Frag f;
    f.type = Frag::Type::Glyph;
    f.cls = cls;
    f.c = c;
    f.style = st;
    f.font_size = size_of(st);
    f.char_box = true;
    f.stretchable = true;
    // Comes last because set_glyph reads the fragment's font size and fill.
    set_glyph(f, id);
    return f;
  }

  // Swaps the glyph of a fragment and recomputes everything that depends on it: box, italics and
  // accent position. Class, character and style stay, which is what lets stretch turn a base glyph
  // into one of its variants.
  void set_glyph(Frag& f, std::uint32_t id) const {
    const double s = f.font_size / font_.units_per_em();
    const GlyphExtents e = font_.extents(id);
    const double advance = font_.advance(id) * s;
    const double italics = font_.italics_correction(id) * s;
    const bool extended = font_.is_extended_shape(id);
    f.italics = italics;
    f.box = Box{};
    // Ordinary glyphs are widened by their italics correction so that a superscript clears the
    // slant; extended shapes such as integrals keep the bare advance.
    f.box.width = advance + (extended ? 0 : italics);
    f.box.ascent = e.y_max * s;
    // The font measures upwards and descent downwards, hence the sign. A glyph that floats above
    // the baseline has a positive y_min and so a negative descent.
    f.box.descent = -e.y_min * s;
    const auto attach = font_.top_accent_attachment(id);
    // Without an entry in the font, the accent goes over the middle of the advance plus the
    // italics correction.
    f.accent_attach = attach ? *attach * s : (advance + italics) / 2;
    TextItem run;
    run.font = math_font_ptr_;
    run.size = f.font_size;
    run.fill = f.style.fill;
    // Advances inside a run are stored in ems, so the width is divided by the font size.
    run.glyphs.push_back(Glyph{id, f.box.width / f.font_size, 0, 0, 0});
    // A run is placed by its baseline, which is ascent below the top of the box.
    f.box.push(RawPoint{0, f.box.ascent}, FrameItem(std::move(run)));
  }

  // What c is set as in the style: its variant's character and, in a bold symbol, that
  // character's bold form where the font has one (`faux` is set where it has none).
  char32_t styled(char32_t c, const St& st, bool* faux = nullptr) const {
    // A bold character counts only if the font has a glyph for it. Otherwise faux is raised and
    // the ordinary styled character is returned; faux is never cleared here, so the caller must
    // start it at false.
    if (st.bold) {
      const char32_t b = bold_char(c, st.variant);
      if (b && font_.glyph(b)) return b;
      if (faux) *faux = true;
    }
    return styled_char(c, st.variant);
  }

  // Tries, in order, the script alternate at small sizes, the styled character, the plain
  // character, and finally glyph 0, so there is always something to set. The fragment keeps the
  // unstyled c, from which delimited can build the glyph afresh.
  Frag char_frag(char32_t c, MathClass cls, const St& st, bool* faux = nullptr) const {
    const char32_t styled = this->styled(c, st, faux);
    std::optional<std::uint32_t> id;
    if (st.size == MathStyle::Script || st.size == MathStyle::ScriptScript)
      id = font_.script_alternate(styled, st.size == MathStyle::Script ? 1 : 2);
    if (!id) id = font_.glyph(styled);
    if (!id && styled != c) id = font_.glyph(c);
    return glyph_frag(id.value_or(0), c, cls, st);
  }

  // Stretches a glyph to `target` along one axis (typst's stretch_glyph).
  Frag stretch(Frag base, double target, double short_fall, bool horizontal) const {
    // Only an untouched glyph can be stretched. Assemblies, overprinted symbols and symbols
    // carrying a combining mark are boxes and come back as they are.
    if (base.type != Frag::Type::Glyph) return base;
    const std::uint32_t base_id = base.box.items.empty() ? 0
        : std::get<TextItem>(base.box.items[0].second).glyphs[0].id;
    const double short_target = target - short_fall;
    const double s = base.font_size / font_.units_per_em();
    const double advance = horizontal ? base.width() : base.height();
    // The natural size is enough once it comes within the short fall of the target.
    if (short_target <= advance) return base;
    std::uint32_t best_id = base_id;
    double best_advance = base.width();
    // Takes the first variant that is long enough, relying on the font listing them from small to
    // large. With a shortened target of 1873 and variants of 1200, 1800 and 2400 it stops at 2400;
    // if none suffices, the last one remains selected.
    for (const GlyphVariant& v : font_.variants(base_id, horizontal)) {
      best_id = v.glyph;
      best_advance = v.advance * s;
      if (short_target <= best_advance) break;
    }
    const std::vector<GlyphPart> parts = font_.assembly(base_id, horizontal);
    // An assembly is built only when the variants fall short and the font provides parts. Without
    // parts the last variant is used, although it is too small.
    if (short_target <= best_advance || parts.empty()) {
      set_glyph(base, best_id);
      return base;
    }
    // The assembly aims at the full target: its length can be adjusted, so it needs no short fall.
    return assemble(base, parts, target, horizontal);
  }

  // Builds a long glyph from parts that overlap at their connectors. It first finds the fewest
  // repeats of the extenders that can reach the target, then spreads the remaining length evenly
  // over the joints, and finally places the pieces along the chosen axis.
  Frag assemble(const Frag& base, const std::vector<GlyphPart>& assembly, double target, bool horizontal) const {
    const double s = base.font_size / font_.units_per_em();
    const double min_overlap = font_.min_connector_overlap(horizontal) * s;
    // Lists the parts for a given number of repeats: fixed parts once, extenders as often as
    // asked, so that 0 leaves the extenders out. The pointers refer to the caller's assembly
    // vector.
    auto parts = [&](int repeat) {
      std::vector<const GlyphPart*> out;
      for (const GlyphPart& p : assembly) {
        const int count = p.extender ? repeat : 1;
        for (int i = 0; i < count; ++i) out.push_back(&p);
      }
      return out;
    };
    double full = 0, ratio = 0;
    int repeat = 0;
    std::vector<const GlyphPart*> selected;
    for (;;) {
      selected = parts(repeat);
      // full is the length with the joints overlapping as far as they can, and growable is what is
      // gained by reducing the overlap to the minimum.
      full = 0;
      ratio = 0;
      double growable = 0;
      for (std::size_t i = 0; i < selected.size(); ++i) {
        double adv = selected[i]->full_advance * s;
        if (i + 1 < selected.size()) {
          const double max_overlap = std::min(selected[i]->end_connector, selected[i + 1]->start_connector) * s;
          adv -= max_overlap;
          growable += max_overlap - min_overlap;
        }
        full += adv;
      }
      // Three parts of 500 with connectors of 100 and a minimum overlap of 20 give full 1300 and
      // growable 160. A target of 1400 needs a ratio of 0.625; a target of 1500 caps the ratio at
      // 1 and reaches only 1460, so another repeat is tried.
      if (full < target && growable > 0) {
        ratio = std::min((target - full) / growable, 1.0);
        full += ratio * growable;
      }
      // The cap matters for an assembly without extenders, whose length is the same on every pass
      // and would otherwise keep the loop running.
      if (target <= full || repeat >= kMaxRepeats) break;
      ++repeat;
    }
    Frag out = base;
    out.type = Frag::Type::Box;
    // The result is a box from here on, so it carries no italics correction and cannot be
    // stretched again.
    out.italics = 0;
    out.box = Box{};
    std::vector<std::pair<Frag, double>> pieces;
    double max_width = 0;
    for (std::size_t i = 0; i < selected.size(); ++i) {
      double adv = selected[i]->full_advance * s;
      if (i + 1 < selected.size()) {
        const double max_overlap = std::min(selected[i]->end_connector, selected[i + 1]->start_connector) * s;
        adv -= max_overlap;
        // Repeats the overlap sum of the search with the final ratio, so the advances of the
        // pieces add up to full. The two loops must stay in step.
        adv += ratio * (max_overlap - min_overlap);
      }
      // Copying the base gives each piece its font size and fill before set_glyph measures it.
      Frag piece = base;
      set_glyph(piece, selected[i]->glyph);
      max_width = std::max(max_width, piece.width());
      pieces.emplace_back(std::move(piece), adv);
    }
    double offset = 0;
    if (horizontal) {
      out.box.width = full;
      out.box.ascent = base.ascent();
      out.box.descent = base.descent();
      for (auto& [piece, adv] : pieces) {
        // Horizontal pieces share one baseline, and the box keeps the extents of the base glyph.
        out.box.push(RawPoint{offset, out.box.ascent - piece.ascent()}, piece.box);
        offset += adv;
      }
    } else {
      const double axis = k(MathConstant::AxisHeight, base.style);
      out.box.width = max_width;
      // Centres the assembly on the math axis: with full 2000 and the axis at 300 the ascent is
      // 1300 and the descent 700.
      out.box.ascent = full / 2 + axis;
      out.box.descent = full - out.box.ascent;
      for (auto& [piece, adv] : pieces) {
        // The parts run from bottom to top while y grows downwards, so the offset is counted up
        // from the bottom edge: with full 1400, a first piece 500 high starts at y 900.
        out.box.push(RawPoint{0, full - offset - piece.height()}, piece.box);
        offset += adv;
      }
    }
    out.accent_attach = out.box.width / 2;
    return out;
  }

  // A symbol the font has no bold form of, made bold as LaTeX's \pmb makes one: three copies
  // 0.4 mu apart, the middle one raised 0.4 mu, centred on the symbol's own advance.
  Frag poor_mans_bold(Frag f) const {
    const double step = em(0.4 / 18, f.style);
    Box b;
    // The width stays that of the symbol, so the outer copies overhang it by one step on each side
    // without disturbing the spacing. Only the ascent grows, for the raised copy.
    b.width = f.width();
    b.ascent = f.ascent() + step;
    b.descent = f.descent();
    b.push(RawPoint{-step, step}, f.box);
    b.push(RawPoint{0, 0}, f.box);
    b.push(RawPoint{step, step}, f.box);
    f.box = std::move(b);
    // Marked as a box because stretch would otherwise replace the three copies with a single
    // glyph.
    f.type = Frag::Type::Box;
    f.stretchable = false;
    return f;
  }

  // Splits the height evenly around the math axis: a height of 1000 with the axis at 250 gives an
  // ascent of 750 and a descent of 250. It must follow any stretching, since set_glyph resets the
  // extents.
  void center_on_axis(Frag& f) const {
    const double axis = k(MathConstant::AxisHeight, f.style);
    f.box.set_baseline(f.height() / 2 + axis);
  }

  // [Rows]

  Frag spacing_frag(double amount) const {
    Frag f;
    f.type = Frag::Type::Spacing;
    f.box.width = amount;
    return f;
  }

  // Chooses the space between two neighbouring atoms by class. The rules are tried from top to
  // bottom and the first match decides, so their order is part of the result.
  std::optional<Frag> spacing(const Frag& l, const std::optional<Frag>& space, const Frag& r) const {
    auto script = [](const Frag& f) { return f.style.script(); };
    // The amount is in ems of the fragment that causes the space, so a small atom beside a large
    // one brings a small space.
    auto resolve = [&](double v, const Frag& f) { return spacing_frag(v * f.font_size); };
    const MathClass a = l.cls, b = r.cls;
    if (a == Inner && b == Punctuation)
      return script(l) ? std::nullopt : std::optional(resolve(kThin, l));
    if (b == Punctuation) return std::nullopt;
    if (a == Punctuation) return script(l) ? std::nullopt : std::optional(resolve(kThin, l));
    if (a == Opening || b == Closing) return std::nullopt;
    // Adjacent relations close up and read as one sign; this must be tested before the two rules
    // that put a thick space beside a relation.
    if (a == Relation && b == Relation) return std::nullopt;
    // Around relations and binaries the space is dropped at script sizes. The test does not return
    // there but falls through, so a neighbouring large operator can still add its thin space.
    if (a == Relation && !script(l)) return resolve(kThick, l);
    if (b == Relation && !script(r)) return resolve(kThick, r);
    // In a + b at size 1270 the sign gets 2/9 em, about 282, on each side: this rule sets the
    // space after it and the next one the space before it.
    if (a == Binary && !script(l)) return resolve(kMedium, l);
    if (b == Binary && !script(r)) return resolve(kMedium, r);
    if (a == Inner || b == Inner) {
      const Frag& inner = a == Inner ? l : r;
      return script(inner) ? std::nullopt : std::optional(resolve(kThin, inner));
    }
    // Keeps an operator name tight against its argument's parenthesis, as in sin(x); before other
    // atoms the next rule adds a thin space.
    if (a == Large && (b == Opening || b == Fence)) return std::nullopt;
    if (a == Large) return resolve(kThin, l);
    if (b == Large) return resolve(kThin, r);
    if ((l.spaced || r.spaced) && space) return space;
    return std::nullopt;
  }

  // Turns raw fragments into a spaced row: it settles whether a sign of class Vary is binary, then
  // inserts the automatic spacing between neighbouring atoms.
  std::vector<Frag> build_row(std::vector<Frag> frags) const {
    std::vector<Frag> resolved;
    // Each fragment brings at most one inserted space, so twice the count is enough.
    resolved.reserve(frags.size() * 2);
    // Index in resolved of the latest atom that can still interact with the next one; empty at the
    // start of a line and after explicit spacing.
    std::optional<std::size_t> last;
    std::optional<Frag> space;
    for (Frag& f : frags) {
      switch (f.type) {
        case Frag::Type::Space:
          if (last) space = std::move(f);
          continue;
        case Frag::Type::Spacing:
          // Explicit spacing replaces the automatic kind: with last cleared, the next atom gets no
          // class spacing, and a Vary sign after it is not made binary.
          last.reset();
          space.reset();
          resolved.push_back(std::move(f));
          continue;
        // An alignment mark leaves last alone, so atoms on its two sides are still spaced as
        // neighbours.
        case Frag::Type::Align: resolved.push_back(std::move(f)); continue;
        case Frag::Type::Linebreak:
          resolved.push_back(std::move(f));
          space.reset();
          last.reset();
          continue;
        default: break;
      }
      // A sign such as minus is binary only after something it can operate on. In a - b it becomes
      // Binary and gets medium spaces; at the start of a line, or after a relation or an opening
      // delimiter, it stays Vary and sits close to its operand.
      if (f.cls == Vary && last) {
        const MathClass p = resolved[*last].cls;
        if (p == Normal || p == Alphabetic || p == Closing || p == Fence || p == Inner)
          f.cls = Binary;
      }
      if (last) {
        std::optional<Frag> s = spacing(resolved[*last], space, f);
        space.reset();
        // Inserted directly behind the previous atom, ahead of any alignment mark in between, so
        // the space belongs to the segment on the left of the mark. last is set only afterwards,
        // which keeps the index correct.
        if (s) resolved.insert(resolved.begin() + static_cast<std::ptrdiff_t>(*last) + 1, std::move(*s));
      }
      last = resolved.size();
      resolved.push_back(std::move(f));
    }
    return resolved;
  }

  // The first measured fragment replaces the initial 0 instead of being compared with it, so a row
  // holding only a glyph with a negative ascent keeps that value. Spacing and markers have no ink
  // and are skipped; an empty row gives 0.
  static double row_ascent(const std::vector<Frag>& row) {
    double a = 0;
    bool any = false;
    for (const Frag& f : row) {
      if (f.type == Frag::Type::Spacing || f.type == Frag::Type::Align || f.type == Frag::Type::Linebreak) continue;
      a = any ? std::max(a, f.ascent()) : f.ascent();
      any = true;
    }
    return any ? a : 0;
  }
  // The counterpart of row_ascent, with the same treatment of markers, empty rows and negative
  // values. A lone minus sign therefore has a row box that ends above the baseline.
  static double row_descent(const std::vector<Frag>& row) {
    double d = 0;
    bool any = false;
    for (const Frag& f : row) {
      if (f.type == Frag::Type::Spacing || f.type == Frag::Type::Align || f.type == Frag::Type::Linebreak) continue;
      d = any ? std::max(d, f.descent()) : f.descent();
      any = true;
    }
    return any ? d : 0;
  }

  // points holds the x positions at which the segments end, counted from the left edge, and width
  // is the extent of the widest arrangement. Without alignment marks points is empty and width is
  // the widest row.
  struct Alignment {
    std::vector<double> points;
    double width = 0;
  };

  // Measures each segment between alignment marks across all rows and keeps the widest. Rows with
  // segments of 30 and 50 and of 40 and 20 give widths of 40 and 50, hence points of 40 and 90 and
  // a width of 90.
  static Alignment alignments(const std::vector<std::vector<Frag>>& rows) {
    std::vector<double> widths;
    // The widest row met before any row had an alignment mark; it is held back until there is a
    // column to count it in.
    double pending = 0;
    for (const auto& row : rows) {
      double width = 0;
      std::size_t index = 0;
      for (const Frag& f : row) {
        if (f.type == Frag::Type::Align) {
          if (index < widths.size()) widths[index] = std::max(widths[index], width);
          else widths.push_back(std::max(width, pending));
          width = 0;
          ++index;
        } else {
          width += f.width();
        }
      }
      if (widths.empty()) pending = std::max(pending, width);
      else if (index < widths.size()) widths[index] = std::max(widths[index], width);
      else widths.push_back(std::max(width, pending));
    }
    // Turns the column widths into positions by summing from the left.
    for (std::size_t i = 1; i < widths.size(); ++i) widths[i] += widths[i - 1];
    Alignment a;
    a.width = widths.empty() ? pending : widths.back();
    a.points = std::move(widths);
    return a;
  }

  enum class Align { Start, Center };

  // Places one line's fragments on a common baseline. It consumes the alignment marks and adds no
  // spacing of its own, so the row must already have been through build_row where spacing is
  // wanted.
  Box line_box(std::vector<Frag> row, const std::vector<double>& points, Align align) const {
    Box b;
    b.ascent = row_ascent(row);
    b.descent = row_descent(row);
    // Alignment: segments alternate right- and left-aligned at the points (centred rows), or
    // each starts at its point (Start).
    std::vector<double> widths;
    // Right-aligned segments start at their point less their own width, so the widths have to be
    // known before anything is placed.
    if (!points.empty() && align != Align::Start) {
      double w = 0;
      for (const Frag& f : row) {
        if (f.type == Frag::Type::Align) { widths.push_back(w); w = 0; }
        else w += f.width();
      }
      widths.push_back(w);
    }
    std::size_t next = 0;
    bool right = true;
    auto next_x = [&]() -> std::optional<double> {
      // In Start mode the first segment begins at 0 and each later one at the point before it,
      // whatever its width.
      if (align == Align::Start) {
        if (next > points.size()) return std::nullopt;
        const double x = next == 0 ? 0 : points[next - 1];
        ++next;
        return x;
      }
      if (next >= points.size() || next >= widths.size()) return std::nullopt;
      const double prev = next == 0 ? 0 : points[next - 1];
      // With points of 40 and 90, a first segment 30 wide starts at 10 and ends on the point at
      // 40, and the second starts there at 40. The sides then alternate for further segments.
      const double x = right ? points[next] - widths[next] : prev;
      right = !right;
      ++next;
      return x;
    };
    // Without points this yields nothing and the line starts at 0.
    double x = next_x().value_or(0);
    for (Frag& f : row) {
      if (f.type == Frag::Type::Align) {
        // A mark beyond the known points does not move the pen; the content simply runs on.
        x = next_x().value_or(x);
        continue;
      }
      if (f.type == Frag::Type::Linebreak) continue;
      // Fragments hang from the top of the line, so the difference in ascent brings their
      // baselines together.
      b.push(RawPoint{x, b.ascent - f.ascent()}, f.box);
      x += f.width();
    }
    // The width runs from the left edge to the end of the last fragment, including the shift that
    // alignment put in front of the first one.
    b.width = x;
    return b;
  }

  static std::vector<std::vector<Frag>> split_rows(std::vector<Frag> row) {
    // Starts with one row, so a row with n breaks gives n + 1 lines and empty input still gives
    // one empty line.
    std::vector<std::vector<Frag>> rows(1);
    for (Frag& f : row) {
      if (f.type == Frag::Type::Linebreak) {
        rows.emplace_back();
        continue;
      }
      rows.back().push_back(std::move(f));
    }
    return rows;
  }

  static bool has_linebreak(const std::vector<Frag>& row) {
    return std::any_of(row.begin(), row.end(), [](const Frag& f) { return f.type == Frag::Type::Linebreak; });
  }

  // A row as one box (typst's MathRow::into_frame), lines stacked with the leading.
  Box row_box(std::vector<Frag> row, const St& st, bool center) const {
    if (!has_linebreak(row)) return line_box(std::move(row), {}, Align::Center);
    auto rows = split_rows(std::move(row));
    // The points are found over all lines together, before any is placed, so that the alignment
    // marks fall under each other.
    const Alignment al = alignments(rows);
    // Display and text sizes use the normal leading, script sizes the tight one: at 1270 that is
    // 825.5 between lines.
    const double leading = st.size == MathStyle::Display || st.size == MathStyle::Text ? em(kLeading, st)
                                                                                        : em(kTightLeading, st);
    Box out;
    double y = 0;
    std::vector<std::pair<double, Box>> lines;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Box line = line_box(std::move(rows[i]), al.points, Align::Center);
      if (i > 0) y += leading;
      lines.emplace_back(y, std::move(line));
      y += lines.back().second.height();
      out.width = std::max(out.width, lines.back().second.width);
    }
    for (auto& [ly, line] : lines) {
      // Lines with alignment points were already positioned by line_box and must all start at the
      // same x; only lines without points are centred in the widest.
      const double x = al.points.empty() && center ? (al.width - line.width) / 2 : 0;
      out.push(RawPoint{x, ly}, line);
    }
    out.ascent = y;  // a multi-line box stands on its last line's bottom
    out.descent = 0;
    return out;
  }

  // A list as one fragment (typst's layout_fragment).
  Frag fragment_of(const List& list, const St& st, int depth) {
    std::vector<Frag> row = build_row(layout_list(list, st, depth));
    std::size_t real = 0;
    // Breaks and alignment marks count double, so the sum is 1 only for a row of exactly one
    // ordinary fragment. An empty row sums to 0 and becomes an empty box.
    for (const Frag& f : row) real += f.type == Frag::Type::Linebreak || f.type == Frag::Type::Align ? 2 : 1;
    // A single fragment is passed on whole: its class, italics, limits and character flag are what
    // scripts, accents and spacing go by, and boxing it would erase them.
    if (real == 1) return std::move(row[0]);
    return box_frag(row_box(std::move(row), st, true), st);
  }

  // Wraps finished content as one atom. Italics, limits and the character flag take their
  // defaults, and the accent position is the middle of the box.
  Frag box_frag(Box b, const St& st, MathClass cls = Normal) const {
    Frag f;
    f.type = Frag::Type::Box;
    f.cls = cls;
    f.style = st;
    f.font_size = size_of(st);
    f.box = std::move(b);
    f.accent_attach = f.box.width / 2;
    return f;
  }

  Box box_of(const List& list, const St& st, int depth) { return fragment_of(list, st, depth).box; }

  // [Atoms]

  std::vector<Frag> layout_list(const List& list, const St& st, int depth) {
    std::vector<Frag> out;
    if (depth > 4 * kMaxDepth) return out;  // the parser bounds depth; this guards the layout alone
    for (const Node& n : list) layout_node(n, st, depth + 1, out);
    return out;
  }

  // Appends the fragments of one node to the row being built. Groups, styles, fonts and colours
  // recurse into the same row, so spacing between atoms works across their borders, while most
  // other constructs add a single fragment.
  void layout_node(const Node& n, const St& st, int depth, std::vector<Frag>& out) {
    switch (n.kind) {
      case Kind::Symbol: {
        std::size_t i = 0;
        const char32_t c = decode(n.text, i);
        bool faux = false;
        Frag f = char_frag(c, n.cls, st, &faux);
        if (i < n.text.size()) {  // a combining mark (\not): drawn over the symbol
          const char32_t mark = decode(n.text, i);
          Frag m = char_frag(mark, n.cls, st);
          // The mark is centred on the symbol with their baselines aligned, and the symbol's own
          // extents are kept.
          f.box.push(RawPoint{(f.width() - m.width()) / 2, f.ascent() - m.ascent()}, m.box);
          // As a box the pair can no longer be stretched, which would replace the symbol's box and
          // lose the mark.
          f.type = Frag::Type::Box;
        }
        if (n.em > 0) {  // \iff, \implies: a thick space either side inside the relation
          const double pad = em(n.em, st);
          Box b;
          // The padding lies inside the atom and adds to the relation's own spacing outside. The
          // class is handed on so that build_row still sees a relation.
          b.width = f.width() + 2 * pad;
          b.ascent = f.ascent();
          b.descent = f.descent();
          b.push(RawPoint{pad, 0}, f.box);
          Frag padded = box_frag(std::move(b), st, f.cls);
          f = std::move(padded);
        }
        // Delimiters and large operators stretch, and stay regular as TeX's extension font does.
        if (faux && n.cls != Large && n.cls != Opening && n.cls != Closing && n.cls != Fence)
          f = poor_mans_bold(std::move(f));
        // Large operators take limits above and below in display style only, and the integral
        // signs listed here never do by themselves. The scripts node can still override either.
        f.limits = n.cls == Large ? (c == U'∫' || c == U'∬' || c == U'∭' || c == U'∮' ? 0 : 1) : 0;
        if (n.cls == Large) {
          if (st.size == MathStyle::Display) {
            // In display style an operator grows to the font's minimum height or to the square
            // root of 2 times its natural height, whichever is more: 1000 asks for at least about
            // 1414.
            const double h = std::max(k(MathConstant::DisplayOperatorMinHeight, st), std::sqrt(2.0) * f.height());
            f = stretch(std::move(f), h, 0, false);
          }
          // Centred after the stretch, because choosing a variant recomputes ascent and descent.
          center_on_axis(f);
          f.type = f.type == Frag::Type::Glyph ? Frag::Type::Glyph : f.type;
        }
        out.push_back(std::move(f));
        return;
      }
      case Kind::Number: {
        std::vector<Frag> digits;
        // A number is set from the plain digits, without script alternates, and counts as a
        // character for scripts (typst's numbers).
        for (char d : n.text) {
          // Digits are taken byte by byte and each gets class Normal, so build_row finds no
          // spacing rule between them.
          const char32_t c = styled(static_cast<char32_t>(d), st);
          digits.push_back(glyph_frag(font_.glyph(c).value_or(font_.glyph(static_cast<char32_t>(d)).value_or(0)), c, Normal, st));
        }
        Frag f = box_frag(line_box(build_row(std::move(digits)), {}, Align::Center), st);
        // Wrapping the digits in a box cleared this flag; with it set, scripts on 12 sit as they
        // would on a single character.
        f.char_box = true;
        out.push_back(std::move(f));
        return;
      }
      case Kind::Text: {
        if (n.variant == Variant::Auto) {
          out.push_back(text_frag(n.text, st, Alphabetic));
          return;
        }
        // \textbf, \textit, \textsf, \texttt: the math font's letters of that style.
        std::string styled;
        // The letters are mapped to the variant's mathematical characters, and the resulting
        // string is shaped by the math font, not by the text font.
        for (std::size_t i = 0; i < n.text.size();)
          detail::append_utf8(styled, styled_char(decode(n.text, i), n.variant));
        out.push_back(text_frag(std::move(styled), st, Alphabetic, &font_));
        return;
      }
      case Kind::Op: {
        // An operator's box is its ink, as TeX boxes it: limits under "argmax" clear the g. A
        // thin space in the name (arg\,max) is TeX's thin space, not the font's U+2009.
        std::string name = n.text;
        if (st.bold) {  // the bold math version's operator names: bold upright letters
          name.clear();
          for (std::size_t i = 0; i < n.text.size();) {
            const char32_t c = decode(n.text, i);
            const char32_t b = bold_char(c, Variant::Upright);
            // A letter without a bold glyph in this font keeps its plain form, so the name stays
            // complete.
            detail::append_utf8(name, b && font_.glyph(b) ? b : c);
          }
        }
        Frag f = text_frag(name, st, Large, &font_, /*ink=*/true);
        if (const auto thin = name.find("\u2009"); thin != std::string::npos) {
          std::vector<Frag> parts;
          parts.push_back(text_frag(name.substr(0, thin), st, Large, &font_, true));
          parts.push_back(spacing_frag(em(kThin, st)));
          // U+2009 takes three bytes in UTF-8, hence the 3 that skips it.
          parts.push_back(text_frag(name.substr(thin + 3), st, Large, &font_, true));
          f = box_frag(line_box(std::move(parts), {}, Align::Center), st, Large);
        }
        // text_frag marks names of several letters as spaced; an operator is spaced by its class
        // Large alone.
        f.spaced = false;
        // Scripts on an operator name use the plain shifts, as on a letter, although the name is a
        // box.
        f.char_box = true;
        f.limits = n.limits > 0 ? 1 : 0;
        out.push_back(std::move(f));
        return;
      }
      case Kind::Group:
        // typst has no group: its content joins the row.
        for (const Node& c : n.lists[0]) layout_node(c, st, depth + 1, out);
        return;
      // A fraction that carries a style of its own is set in that one; its numerator and
      // denominator then step down from there.
      case Kind::Frac: out.push_back(frac(n, n.has_style ? st.with_size(n.style) : st, depth)); return;
      case Kind::Sqrt: out.push_back(root(n, st, depth)); return;
      case Kind::Scripts: out.push_back(scripts(n, st, depth)); return;
      case Kind::Delimited: delimited(n, st, depth, out); return;
      case Kind::SizedDelim: {
        std::size_t i = 0;
        Frag f = char_frag(decode(n.text, i), n.cls, st);
        static constexpr double kSizes[] = {0, 1.2, 1.8, 2.4, 3.0};  // LaTeX's, at 10 pt
        // Here n.size is an index from 0 to 4. Size 2 at 1270 asks for 1.8 em, which is 2286, and
        // accepts a variant from 2159 upwards because of the short fall.
        f = stretch(std::move(f), em(kSizes[n.size], st), em(kDelimShortFall, st), false);
        center_on_axis(f);
        f.cls = n.cls;
        out.push_back(std::move(f));
        return;
      }
      case Kind::Accent: out.push_back(accent(n, st, depth)); return;
      case Kind::Overline: out.push_back(overline(n, st, depth)); return;
      case Kind::Underline: out.push_back(underline(n, st, depth)); return;
      case Kind::Brace: out.push_back(brace(n, st, depth)); return;
      case Kind::UnderOver: {
        // Reuses the script code through a temporary node whose lists are base, subscript and
        // superscript in that order. Only the slot on the wanted side is filled, and forced limits
        // stack it in any style.
        Node s;
        s.kind = Kind::Scripts;
        s.lists = {n.lists[0], {}, {}};
        (n.under ? s.has_sub : s.has_sup) = true;
        s.lists[n.under ? 1 : 2] = n.lists[1];
        Frag f = scripts(s, st, depth, /*force_limits=*/true);
        // Only a relation overrides the class; otherwise the construct is spaced as its base is.
        if (n.cls == Relation) f.cls = Relation;
        out.push_back(std::move(f));
        return;
      }
      case Kind::Styled: {
        const St inner = st.with_size(n.style);
        for (const Node& c : n.lists[0]) layout_node(c, inner, depth + 1, out);
        return;
      }
      case Kind::Font: {
        St inner = st;
        if (n.variant == Variant::BoldSymbol)
          inner.bold = true;  // each symbol keeps its shape
        else
          inner.variant = n.variant;
        for (const Node& c : n.lists[0]) layout_node(c, inner, depth + 1, out);
        return;
      }
      case Kind::Color: {
        St inner = st;
        inner.fill.kind = Paint::Kind::Solid;
        // The colour is packed with its first component in the highest byte: 0x11223344 yields
        // 0x11, 0x22, 0x33 and 0x44. Fraction rules and strokes take the same fill, so they change
        // colour with the text.
        inner.fill.color = Rgba8{static_cast<std::uint8_t>(n.color >> 24), static_cast<std::uint8_t>(n.color >> 16),
                                 static_cast<std::uint8_t>(n.color >> 8), static_cast<std::uint8_t>(n.color)};
        for (const Node& c : n.lists[0]) layout_node(c, inner, depth + 1, out);
        return;
      }
      case Kind::Space:
        // A space of zero adds no fragment and so cannot interrupt the automatic spacing around
        // it; a negative one is kept and pulls its neighbours together.
        if (n.em != 0) out.push_back(spacing_frag(em(n.em, st)));
        return;
      case Kind::Matrix: matrix(n, st, depth, out); return;
      case Kind::Align: {
        Frag f;
        f.type = Frag::Type::Align;
        out.push_back(std::move(f));
        return;
      }
      case Kind::Linebreak: {
        Frag f;
        f.type = Frag::Type::Linebreak;
        out.push_back(std::move(f));
        return;
      }
      case Kind::Boxed:
        out.push_back(boxed(n, st, depth));
        return;
      case Kind::Phantom:
        out.push_back(phantom(n, st, depth));
        return;
      case Kind::Cancel:
        out.push_back(cancel(n, st, depth));
        return;
      case Kind::XArrow:
        out.push_back(xarrow(n, st, depth));
        return;
      case Kind::Formula: {
        // Math inside text: in text style, spaced within itself only, one ordinary atom.
        const St inner = st.size == MathStyle::Display ? st.with_size(MathStyle::Text) : st;
        Frag f = fragment_of(n.lists[0], inner, depth);
        f.cls = Normal;
        out.push_back(std::move(f));
        return;
      }
      case Kind::Classed: {
        Frag f = fragment_of(n.lists[0], st, depth);
        // Only the class is replaced, so the neighbours are spaced by the requested class while
        // the content keeps its layout.
        f.cls = n.cls;
        out.push_back(std::move(f));
        return;
      }
    }
  }

  Shape stroke_line(RawPoint to, double thickness, const St& st) const {
    Shape shape;
    // The end point is relative to the place where the shape is pushed, so a falling line is {w,
    // h} from the top-left corner and a rising one {w, -h} from the bottom-left.
    shape.geometry = Shape::Line{to};
    shape.stroke = FixedStroke{st.fill, thickness};
    return shape;
  }

  Frag boxed(const Node& n, const St& st, int depth) {
    const Frag content = fragment_of(n.lists[0], st, depth);
    // The inset covers separation and rule together, 0.34 em in all, or 431.8 at size 1270.
    const double rule = em(kFboxRule, st), inset = em(kFboxSep, st) + rule;
    Box b;
    b.width = content.width() + 2 * inset;
    b.ascent = content.ascent() + inset;
    b.descent = content.descent() + inset;
    const double w = b.width, h = b.height();
    b.push(RawPoint{inset, inset}, content.box);
    // A stroke is centred on its line, so each line is moved inwards by half the rule and the
    // frame stays within the box.
    b.push(RawPoint{0, rule / 2}, FrameItem(stroke_line({w, 0}, rule, st)));
    b.push(RawPoint{0, h - rule / 2}, FrameItem(stroke_line({w, 0}, rule, st)));
    b.push(RawPoint{rule / 2, 0}, FrameItem(stroke_line({0, h}, rule, st)));
    b.push(RawPoint{w - rule / 2, 0}, FrameItem(stroke_line({0, h}, rule, st)));
    return box_frag(std::move(b), st);
  }

  Frag phantom(const Node& n, const St& st, int depth) {
    const Frag content = fragment_of(n.lists[0], st, depth);
    Box b;
    // The size field holds flags that independently decide which extents the result keeps and
    // whether the content is drawn.
    if (n.size & Node::kKeepWidth) b.width = content.width();
    if (n.size & Node::kKeepHeight) {
      b.ascent = content.ascent();
      b.descent = content.descent();
    }
    if (n.size & Node::kVisible) {
      // A lap sets its content beside a point of no width: to the left, centred or to the right.
      const double x = n.text == "l" ? -content.width() : n.text == "c" ? -content.width() / 2 : 0;
      // When the height is not kept the ascent is 0 and the content gets a negative y, which still
      // leaves its baseline on the row's.
      b.push(RawPoint{x, b.ascent - content.ascent()}, content.box);
    }
    return box_frag(std::move(b), st);
  }

  Frag cancel(const Node& n, const St& st, int depth) {
    Frag content = fragment_of(n.lists[0], st, depth);
    Box b = content.box;
    const double w = b.width, h = b.height(), rule = em(kCancelRule, st);
    // Bit 1 draws the rising diagonal and bit 2 the falling one, so 3 makes a cross. They are
    // pushed after the content and lie over it; the extents and class stay those of the content.
    if (n.size & 1) b.push(RawPoint{0, h}, FrameItem(stroke_line({w, -h}, rule, st)));
    if (n.size & 2) b.push(RawPoint{0, 0}, FrameItem(stroke_line({w, h}, rule, st)));
    return box_frag(std::move(b), st, content.cls);
  }

  Frag xarrow(const Node& n, const St& st, int depth) {
    Frag above = fragment_of(n.lists[0], st.superscript(), depth);
    std::optional<Frag> below;
    if (n.has_sub) below = fragment_of(n.lists[1], st.subscript(), depth);
    // The arrow must cover the wider of the two labels, so both are laid out before it. Its target
    // adds half an em of padding and allows no short fall.
    const double label = std::max(above.width(), below ? below->width() : 0.0);
    std::size_t i = 0;
    Frag arrow =
        stretch(char_frag(decode(n.text, i), Relation, st), label + em(kXArrowPad, st), 0, true);
    std::optional<Frag> top;
    // An empty upper label is left out altogether, because attach_limits would reserve a gap above
    // the arrow even for an empty box.
    if (!n.lists[0].empty()) top = std::move(above);
    Frag f = attach_limits(std::move(arrow), std::move(top), std::move(below), st);
    f.cls = Relation;
    return f;
  }

  // Reads one UTF-8 character at i and moves i past it; i must lie inside the string. A sequence
  // cut off by the end of the string stops there.
  static char32_t decode(const std::string& s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    // The mask keeps the payload of the lead byte. For U+222B, the bytes E2 88 AB: E2 & 0x0F is 2,
    // adding 08 gives 0x88, and adding 2B gives 0x222B.
    char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
    ++i;
    for (int j = 0; j < extra && i < s.size(); ++j) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return c;
  }

  // Upright text shaped in the text font: a line whose top is the font's cap height and whose
  // bottom is the baseline, as typst sets text inside math.
  Frag text_frag(std::string text, const St& st, MathClass cls, const MathFont* font = nullptr,
                 bool ink = false) const {
    // Trailing spaces would hang past the line's end in typst's paragraphs; they are one word
    // space (kTextSpace) here, as LaTeX keeps them.
    bool trailing = false;
    // Trailing spaces are counted as one however many there are, and their width is added at the
    // end without a glyph.
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
      trailing = !text.empty();
    }
    const MathFont& tf = font ? *font : *text_font_;
    // The run must record the font it was shaped with. Any font passed in is recorded as the math
    // font, so callers may pass only font_ or nothing.
    const std::shared_ptr<const MathFont>& tf_ptr = font ? math_font_ptr_ : text_font_;
    const double size = size_of(st);
    const double s = size / tf.units_per_em();
    Box b;
    b.ascent = tf.cap_height() * s;
    b.descent = 0;
    TextItem run;
    run.font = tf_ptr;
    run.size = size;
    run.fill = st.fill;
    double width = 0;
    for (const ShapedGlyph& g : tf.shape(text)) {
      // The run stores advances and offsets in ems, while the box's width is summed in raw units
      // alongside.
      run.glyphs.push_back(Glyph{g.glyph, g.x_advance / tf.units_per_em(), 0, g.x_offset / tf.units_per_em(),
                                 g.y_offset / tf.units_per_em()});
      width += g.x_advance * s;
      // With ink set, the box grows to the real extents of the glyphs. Cap height remains the
      // least ascent and the baseline the least descent, so a g pushes the bottom down but an o
      // does not lower the top.
      if (ink) {
        const GlyphExtents e = tf.extents(g.glyph);
        b.ascent = std::max(b.ascent, (e.y_max + g.y_offset) * s);
        b.descent = std::max(b.descent, -(e.y_min + g.y_offset) * s);
      }
    }
    b.width = width + (trailing ? em(kTextSpace, st) : 0);
    if (!run.glyphs.empty()) b.push(RawPoint{0, b.ascent}, FrameItem(std::move(run)));
    Frag f = box_frag(std::move(b), st, cls);
    std::size_t graphemes = 0;
    // Counts the bytes that do not continue a UTF-8 sequence, which is one per code point: an é
    // encoded in two bytes counts once.
    for (unsigned char c : text) graphemes += (c & 0xC0) != 0x80;
    f.spaced = graphemes > 1;
    return f;
  }

  Shape rule(double width, double thickness, const St& st) const {
    Shape shape;
    shape.geometry = Shape::Line{RawPoint{width, 0}};
    shape.stroke = FixedStroke{st.fill, thickness};
    return shape;
  }

  Frag frac(const Node& n, const St& st, int depth) {
    const bool display = st.size == MathStyle::Display;
    const double short_fall = em(kDelimShortFall, st);
    const double axis = k(MathConstant::AxisHeight, st);
    // A binomial has no rule, and a thickness of 0 lets the same gap formulas serve both.
    const double thickness = n.binom ? 0 : k(MathConstant::FractionRuleThickness, st);
    const double shift_up = k(display ? MathConstant::FractionNumeratorDisplayStyleShiftUp
                                      : MathConstant::FractionNumeratorShiftUp, st);
    const double shift_down = k(display ? MathConstant::FractionDenominatorDisplayStyleShiftDown
                                        : MathConstant::FractionDenominatorShiftDown, st);
    const double num_min = k(display ? MathConstant::FractionNumDisplayStyleGapMin
                                     : MathConstant::FractionNumeratorGapMin, st);
    const double denom_min = k(display ? MathConstant::FractionDenomDisplayStyleGapMin
                                       : MathConstant::FractionDenominatorGapMin, st);
    Box num = box_of(n.lists[0], st.numerator(), depth);
    Box denom = box_of(n.lists[1], st.denominator(), depth);
    const double around = em(kFracAround, st);
    // The font's shift places the numerator's baseline, and what remains between its bottom and
    // the axis is the gap, but never less than the minimum. With a shift of 700, the axis at 250,
    // a descent of 100, a minimum of 60 and a rule of 40, that is 350 against 80.
    const double num_gap = std::max(shift_up - axis - num.descent, num_min + thickness / 2);
    // The mirror image below the axis: the denominator's baseline lies shift_down under the main
    // baseline, and its ascent uses up part of the distance.
    const double denom_gap = std::max(shift_down + axis - denom.ascent, denom_min + thickness / 2);
    const double line_width = std::max(num.width, denom.width);
    const double width = line_width + 2 * around;
    const double height = num.height() + num_gap + thickness + denom_gap + denom.height();
    Box b;
    b.width = width;
    const double line_y = num.height() + num_gap + thickness / 2;
    // Puts the middle of the rule exactly on the math axis, where binary signs and stretched
    // delimiters are centred too.
    b.ascent = line_y + axis;
    b.descent = height - b.ascent;
    b.push(RawPoint{(width - num.width) / 2, 0}, num);
    b.push(RawPoint{(width - denom.width) / 2, height - denom.height()}, denom);
    if (!n.binom) {
      // The rule is as wide as the wider part and leaves the side space free, which keeps the
      // rules of neighbouring fractions from touching.
      b.push(RawPoint{(width - line_width) / 2, line_y}, FrameItem(rule(line_width, thickness, st)));
      return box_frag(std::move(b), st);
    }
    // A binomial: the stack between parentheses stretched to its height.
    // \atop has no delimiters, \brack brackets, \brace braces.
    if (n.env == "atop") return box_frag(std::move(b), st);
    const char32_t left = n.env == "brack" ? U'[' : n.env == "brace" ? U'{' : U'(';
    const char32_t right = n.env == "brack" ? U']' : n.env == "brace" ? U'}' : U')';
    // The delimiters must cover the whole stack and are then centred on the axis, as the stack
    // itself is aligned to it.
    Frag open = stretch(char_frag(left, Opening, st), height, short_fall, false);
    Frag close = stretch(char_frag(right, Closing, st), height, short_fall, false);
    center_on_axis(open);
    center_on_axis(close);
    std::vector<Frag> row;
    row.push_back(std::move(open));
    row.push_back(box_frag(std::move(b), st));
    row.push_back(std::move(close));
    return box_frag(line_box(build_row(std::move(row)), {}, Align::Center), st);
  }

  Frag root(const Node& n, const St& st, int depth) {
    const bool display = st.size == MathStyle::Display;
    double gap = k(display ? MathConstant::RadicalDisplayStyleVerticalGap : MathConstant::RadicalVerticalGap, st);
    const double thickness = k(MathConstant::RadicalRuleThickness, st);
    const double extra_ascender = k(MathConstant::RadicalExtraAscender, st);
    const double kern_before = k(MathConstant::RadicalKernBeforeDegree, st);
    const double kern_after = k(MathConstant::RadicalKernAfterDegree, st);
    const double raise = font_.constant(MathConstant::RadicalDegreeBottomRaisePercent) / 100.0;

    Box radicand = box_of(n.lists[0], st.with_cramped(true), depth);
    // The sign has to cover radicand, rule and gap without any short fall, or the rule would not
    // meet its top.
    const double target = radicand.height() + thickness + gap;
    Frag sqrt = stretch(char_frag(U'√', Normal, st), target, 0, false);
    std::optional<Box> index;
    // The degree is set at the smallest size whatever the style around it.
    if (n.has_index) index = box_of(n.lists[1], st.with_size(MathStyle::ScriptScript), depth);

    // A sign taller than needed shares its surplus between top and bottom. With a radicand of
    // 1000, a rule of 50, a gap of 100 and a sign of 1350, the gap becomes 200 and another 100 is
    // left below the radicand.
    gap = std::max(gap, (sqrt.height() - thickness - radicand.height() + gap) / 2);
    const double sqrt_ascent = radicand.ascent + gap + thickness;
    const double descent = sqrt.height() - sqrt_ascent;
    const double inner_ascent = sqrt_ascent + extra_ascender;
    double sqrt_offset = 0, shift_up = 0, ascent = inner_ascent;
    if (index) {
      // A negative kern after the degree draws the radical sign back beneath it.
      sqrt_offset = kern_before + index->width + kern_after;
      // The font gives the degree's height as a percentage of the radical's size; adding the
      // degree's own descent makes this the shift of its baseline.
      shift_up = raise * (inner_ascent - descent) + index->descent;
      // A tall degree can rise above the radical, and then the whole box must grow, which moves
      // the radicand down with it.
      ascent = std::max(ascent, shift_up + index->ascent);
    }
    const double radicand_x = sqrt_offset + sqrt.width();
    const double radicand_y = ascent - radicand.ascent;
    Box b;
    b.width = radicand_x + radicand.width;
    b.ascent = ascent;
    b.descent = descent;
    if (index) b.push(RawPoint{kern_before, ascent - index->ascent - shift_up}, *index);
    b.push(RawPoint{sqrt_offset, radicand_y - gap - thickness}, sqrt.box);
    // The rule is centred half its thickness below the top of the sign, so the upper edges of the
    // two coincide.
    b.push(RawPoint{radicand_x, radicand_y - gap - thickness / 2}, FrameItem(rule(radicand.width, thickness, st)));
    b.push(RawPoint{radicand_x, radicand_y}, radicand);
    return box_frag(std::move(b), st);
  }

  Frag scripts(const Node& n, const St& st, int depth, bool force_limits = false) {
    // Scripts without a base attach to an empty box. The node must have three lists: base,
    // subscript and superscript.
    Frag base = n.lists[0].empty() ? box_frag(Box{}, st) : fragment_of(n.lists[0], st, depth);
    int limits_rule = base.limits;
    if (!n.lists[0].empty() && n.lists[0].size() == 1) {
      // A setting on the base node itself, 2 for always and -1 for never, beats the operator's
      // default; it is consulted only when the base is a single node.
      if (n.lists[0][0].limits == 2) limits_rule = 2;
      if (n.lists[0][0].limits == -1) limits_rule = 0;
    }
    if (force_limits) limits_rule = 2;
    const bool limits = limits_rule == 2 || (limits_rule == 1 && st.size == MathStyle::Display);

    std::optional<Frag> sup, sub;
    if (n.has_sup || n.primes > 0) {
      List sup_list;
      // Primes come first in the same list as the superscript, so a primed symbol with an exponent
      // gets one superscript with the prime before the exponent.
      for (int i = 0; i < n.primes; ++i) {
        Node p;
        p.kind = Kind::Symbol;
        p.cls = Normal;
        detail::append_utf8(p.text, U'′');
        sup_list.push_back(std::move(p));
      }
      for (const Node& c : n.lists[2]) sup_list.push_back(c);
      sup = fragment_of(sup_list, st.superscript(), depth);
    }
    if (n.has_sub) sub = fragment_of(n.lists[1], st.subscript(), depth);
    if (limits) return attach_limits(std::move(base), std::move(sup), std::move(sub), st);
    return attach_scripts(std::move(base), std::move(sup), std::move(sub), st);
  }

  Frag attach_limits(Frag base, std::optional<Frag> top, std::optional<Frag> bottom, const St& st) const {
    const double upper_gap_min = k(MathConstant::UpperLimitGapMin, st);
    const double upper_rise_min = k(MathConstant::UpperLimitBaselineRiseMin, st);
    const double lower_gap_min = k(MathConstant::LowerLimitGapMin, st);
    const double lower_drop_min = k(MathConstant::LowerLimitBaselineDropMin, st);
    double base_offset = 0, width = base.width(), height = base.height();
    if (top) {
      // The limit keeps at least the minimum gap, and its baseline at least the minimum rise above
      // the base: with a gap of 100, a rise of 150 and a descent of 20, the gap is 130.
      const double top_gap = std::max(upper_gap_min, upper_rise_min - top->descent());
      width = std::max(width, top->width());
      height += top->height() + top_gap;
      base_offset = top_gap + top->height();
    }
    if (bottom) {
      const double bottom_gap = std::max(lower_gap_min, lower_drop_min - bottom->ascent());
      width = std::max(width, bottom->width());
      height += bottom->height() + bottom_gap;
    }
    // Slanted operators have their limits moved by half the italics correction, the upper one to
    // the right and the lower one to the left.
    const double delta = base.italics / 2;
    Box b;
    b.width = width;
    // The baseline stays that of the base, pushed down by whatever stands above it.
    b.ascent = base_offset + base.ascent();
    b.descent = height - b.ascent;
    b.push(RawPoint{(width - base.width()) / 2, base_offset}, base.box);
    if (top) b.push(RawPoint{(width - top->width()) / 2 + delta, 0}, top->box);
    if (bottom) b.push(RawPoint{(width - bottom->width()) / 2 - delta, height - bottom->height()}, bottom->box);
    Frag f = box_frag(std::move(b), st, base.cls);
    return f;
  }

  Frag attach_scripts(Frag base, std::optional<Frag> sup, std::optional<Frag> sub, const St& st) const {
    double shift_up = 0, shift_down = 0;
    if (sup || sub) {
      const double sup_shift_up = k(st.cramped ? MathConstant::SuperscriptShiftUpCramped
                                               : MathConstant::SuperscriptShiftUp, st);
      const double sup_bottom_min = k(MathConstant::SuperscriptBottomMin, st);
      const double sup_bottom_max_with_sub = k(MathConstant::SuperscriptBottomMaxWithSubscript, st);
      const double sup_drop_max = k(MathConstant::SuperscriptBaselineDropMax, st);
      const double gap_min = k(MathConstant::SubSuperscriptGapMin, st);
      const double sub_shift_down = k(MathConstant::SubscriptShiftDown, st);
      const double sub_top_max = k(MathConstant::SubscriptTopMax, st);
      const double sub_drop_min = k(MathConstant::SubscriptBaselineDropMin, st);
      // Large operators are measured by their box, as TeX does for non-character bases.
      const bool char_box = base.char_box && !(base.type == Frag::Type::Glyph && base.cls == Large);
      if (sup) {
        // For an accented base the height without the accent is used, so the accent does not lift
        // the superscript.
        const double ascent = base.base_ascent >= 0 ? base.base_ascent : base.ascent();
        // The largest demand wins: the font's standard shift, a limit on how far the script may
        // sit below the top of a tall box, and a minimum height for its bottom edge.
        shift_up = std::max({sup_shift_up, char_box ? 0.0 : ascent - sup_drop_max, sup_bottom_min + sup->descent()});
      }
      if (sub) {
        // The same idea downwards: the standard shift, a minimum drop below the bottom of a box,
        // and a limit on how high the subscript's top may reach.
        shift_down = std::max({sub_shift_down, char_box ? 0.0 : base.descent() + sub_drop_min,
                               sub->ascent() - sub_top_max});
      }
      if (sup && sub) {
        const double sup_bottom = shift_up - sup->descent();
        const double sub_top = sub->ascent() - shift_down;
        // Measured upwards from the baseline: the space between the bottom of the superscript and
        // the top of the subscript, negative if they overlap.
        const double gap = sup_bottom - sub_top;
        if (gap < gap_min) {
          const double increase = gap_min - gap;
          // The superscript moves first, up to the font's limit, and the rest is shared. With a
          // gap of 50 where 200 is needed, a bottom of 300 and a limit of 400, it rises by 100,
          // and then each script moves another 25.
          const double sup_only = std::clamp(sup_bottom_max_with_sub - sup_bottom, 0.0, increase);
          const double rest = (increase - sup_only) / 2;
          shift_up += sup_only + rest;
          shift_down += rest;
        }
      }
    }
    const double sup_delta = 0;
    // The base's width includes its italics correction for ordinary glyphs, so the subscript is
    // drawn back under the slant while the superscript stays clear of it.
    const double sub_delta = -base.italics;
    double ascent = base.ascent(), descent = base.descent();
    if (sup) ascent = std::max(ascent, shift_up + sup->ascent());
    if (sub) descent = std::max(descent, shift_down + sub->descent());
    // Starting from 0 means that a subscript narrower than the italics correction cannot make the
    // result narrower than its base.
    double post = 0;
    if (sup) post = std::max(post, sup_delta + sup->width());
    if (sub) post = std::max(post, sub_delta + sub->width());
    if (sup || sub) post += k(MathConstant::SpaceAfterScript, st);
    Box b;
    b.width = base.width() + post;
    b.ascent = ascent;
    b.descent = descent;
    b.push(RawPoint{0, ascent - base.ascent()}, base.box);
    if (sup) b.push(RawPoint{sup_delta + base.width(), ascent - shift_up - sup->ascent()}, sup->box);
    if (sub) b.push(RawPoint{sub_delta + base.width(), ascent + shift_down - sub->ascent()}, sub->box);
    Frag f = box_frag(std::move(b), st, base.cls);
    return f;
  }

  // Lays out the content, measures it about the math axis, stretches the delimiters to match and
  // appends everything to the caller's row.
  void delimited(const Node& n, const St& st, int depth, std::vector<Frag>& out) {
    std::vector<Frag> frags = layout_list(n.lists[0], st, depth);
    const double axis = k(MathConstant::AxisHeight, st);
    double max_extent = 0;
    std::size_t first = 0, last = frags.size();
    // \left. and \right. leave no fragment (zero spacing is dropped), so the ends are the nodes.
    const bool open_present = !n.lists[0].empty() && n.lists[0].front().kind == Kind::Symbol;
    const bool close_present = n.lists[0].size() > 1 && n.lists[0].back().kind == Kind::Symbol;
    for (std::size_t i = 0; i < frags.size(); ++i) {
      // The end delimiters are left out of the measurement, since it decides how tall they become.
      if ((i == 0 && open_present) || (i + 1 == frags.size() && close_present)) continue;
      // Takes the greatest reach from the axis in either direction. With the axis at 250, an
      // ascent of 900 and a descent of 200 reach 650 and 450, so the height is 1300 and delimiters
      // centred on the axis cover the taller side.
      max_extent = std::max(max_extent, std::max(frags[i].ascent() - axis, frags[i].descent() + axis));
    }
    const double height = 2 * max_extent;
    const double short_fall = em(kDelimShortFall, st);
    auto scale = [&](Frag& f, std::optional<MathClass> cls) {
      if (f.cls != Opening && f.cls != Closing && f.cls != Fence) return;
      if (!f.stretchable) return;
      const std::uint32_t id = f.type == Frag::Type::Glyph ? 0 : 0;
      (void)id;
      // Starts again from the plain glyph of the stored character, so the result does not depend
      // on any earlier choice of size.
      Frag fresh = char_frag(f.c, f.cls, f.style);
      f = stretch(std::move(fresh), height, short_fall, false);
      center_on_axis(f);
      if (cls) f.cls = *cls;
    };
    if (frags.size() == 1) {
      scale(frags[0], std::nullopt);
    } else if (frags.size() > 1) {
      // The class is set by position, so a bar, which has no side of its own, is spaced as an
      // opening or closing delimiter.
      if (open_present) scale(frags[first], Opening);
      if (close_present) scale(frags[last - 1], Closing);
    }
    // \middle delimiters stretch as the ends do, and space as TeX's: a closing delimiter to what
    // precedes, an opening one to what follows (no space either side next to ordinary atoms).
    std::size_t node_ix = 0;
    std::vector<std::size_t> middles;
    for (std::size_t i = 0; i < frags.size() && node_ix < n.lists[0].size(); ++i, ++node_ix) {
      const Node& src = n.lists[0][node_ix];
      if (src.kind == Kind::Symbol && src.has_style) {
        Frag fresh = char_frag(frags[i].c, Fence, st);
        frags[i] = stretch(std::move(fresh), height, short_fall, false);
        center_on_axis(frags[i]);
        frags[i].cls = Closing;
        middles.push_back(i);
      }
    }
    // Inserting from the back keeps the earlier indices valid. The empty opening box is what makes
    // the following atom see an opening delimiter on its left.
    for (auto it = middles.rbegin(); it != middles.rend(); ++it)
      frags.insert(frags.begin() + static_cast<std::ptrdiff_t>(*it) + 1,
                   box_frag(Box{}, st, Opening));
    // typst's lr is its own row: its spacing is settled inside, then it joins the outer row.
    for (Frag& f : frags) out.push_back(std::move(f));
  }

  Frag accent(const Node& n, const St& st, int depth) {
    // The base is cramped, which keeps superscripts under the accent lower.
    Frag base = fragment_of(n.lists[0], st.with_cramped(true), depth);
    const MathClass base_class = base.cls;
    const double base_attach = base.accent_attach;
    std::size_t i = 0;
    bool faux = false;
    Frag glyph = char_frag(decode(n.text, i), Normal, st, &faux);
    // In a bold symbol the accent is bold as well (overprinted: the font has no bold accents),
    // except a stretched one, which stays regular as TeX's extension font does.
    Frag acc = n.size ? stretch(std::move(glyph), base.width(), em(kAccentShortFall, st), true)
               : faux ? poor_mans_bold(std::move(glyph))
                      : std::move(glyph);
    const double accent_base_height = k(MathConstant::AccentBaseHeight, st);
    // An accent glyph is drawn high above its baseline, so its descent is negative. With a bottom
    // at 500 and an accent base height of 450, a base 700 high gets a gap of 50, and one 300 high
    // gets 200, leaving the accent at its natural height.
    const double gap = -acc.descent() - std::min(base.height(), accent_base_height);
    Box b;
    b.width = base.width();
    const double base_y = acc.height() + gap;
    b.ascent = base_y + base.ascent();
    b.descent = base.descent();
    // Brings the two attachment points together. The accent may overhang on either side, but the
    // width stays that of the base, so spacing is not affected.
    b.push(RawPoint{base_attach - acc.accent_attach, 0}, acc.box);
    b.push(RawPoint{0, base_y}, base.box);
    // Height: accent.height + gap + base.height; the box's top is the accent's top.
    Frag f = box_frag(std::move(b), st, base_class);
    // Records the height without the accent for attach_scripts.
    f.base_ascent = base.ascent();
    return f;
  }

  Frag overline(const Node& n, const St& st, int depth) {
    const double sep = k(MathConstant::OverbarExtraAscender, st);
    const double bar = k(MathConstant::OverbarRuleThickness, st);
    const double gap = k(MathConstant::OverbarVerticalGap, st);
    // From the top down the box holds clear space, the bar, a gap and then the content, which is
    // therefore pushed down by this sum.
    const double extra = sep + bar + gap;
    Frag content = fragment_of(n.lists[0], st.with_cramped(true), depth);
    Box b;
    b.width = content.width();
    b.ascent = content.ascent() + extra;
    b.descent = content.descent();
    b.push(RawPoint{0, extra}, content.box);
    // The stroke is centred on its line, so half the bar's thickness places its upper edge right
    // below the clear space.
    b.push(RawPoint{0, sep + bar / 2}, FrameItem(rule(content.width(), bar, st)));
    return box_frag(std::move(b), st, content.cls);
  }

  Frag underline(const Node& n, const St& st, int depth) {
    const double sep = k(MathConstant::UnderbarExtraDescender, st);
    const double bar = k(MathConstant::UnderbarRuleThickness, st);
    const double gap = k(MathConstant::UnderbarVerticalGap, st);
    const double extra = sep + bar + gap;
    Frag content = fragment_of(n.lists[0], st, depth);
    Box b;
    b.width = content.width();
    b.ascent = content.ascent();
    // Only the descent grows, so the content keeps its position and its baseline.
    b.descent = content.descent() + extra;
    b.push(RawPoint{0, 0}, content.box);
    b.push(RawPoint{0, content.height() + gap + bar / 2}, FrameItem(rule(content.width(), bar, st)));
    return box_frag(std::move(b), st, content.cls);
  }

  // Rows stacked with a gap, centred, the baseline on row `baseline` (typst's stack).
  Box stack(std::vector<std::vector<Frag>> rows, Align align, double gap, std::size_t baseline) const {
    const Alignment al = alignments(rows);
    std::vector<Box> boxes;
    for (auto& r : rows) boxes.push_back(line_box(std::move(r), al.points, align));
    Box b;
    b.width = al.width;
    double y = 0;
    double total = 0;
    for (const Box& r : boxes) total += r.height();
    // Gaps lie only between rows, so there is one fewer than there are rows; the test keeps the
    // unsigned count from wrapping when there are none.
    total += boxes.empty() ? 0 : gap * static_cast<double>(boxes.size() - 1);
    double base_y = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const double x = align == Align::Center ? (al.width - boxes[i].width) / 2 : 0;
      // The chosen row's baseline becomes that of the whole box, and the extents follow from it.
      if (i == baseline) base_y = y + boxes[i].ascent;
      b.push(RawPoint{x, y}, boxes[i]);
      y += boxes[i].height() + gap;
    }
    b.ascent = base_y;
    b.descent = total - base_y;
    return b;
  }

  Frag brace(const Node& n, const St& st, int depth) {
    const double gap = em(kBraceGap, st);
    Frag body = fragment_of(n.lists[0], st, depth);
    const MathClass body_class = body.cls;
    std::size_t i = 0;
    Frag glyph = char_frag(decode(n.text, i), Normal, st);
    Frag stretched = stretch(std::move(glyph), body.width(), 0, true);
    std::vector<std::vector<Frag>> rows;
    rows.emplace_back();
    rows.back().push_back(std::move(body));
    rows.emplace_back();
    rows.back().push_back(std::move(stretched));
    if (n.has_index) rows.push_back(build_row(layout_list(n.lists[1], n.under ? st.subscript() : st.superscript(), depth)));
    std::size_t baseline = 0;
    // The rows were collected as for a brace below: body, brace, label. Reversing them puts the
    // label on top, and the baseline index follows the body to the last row.
    if (!n.under) {
      std::reverse(rows.begin(), rows.end());
      baseline = rows.size() - 1;
    }
    return box_frag(stack(std::move(rows), Align::Center, gap, baseline), st, body_class);
  }

  void delimiters(Box body, char32_t open, char32_t close, const St& st, std::vector<Frag>& out) const {
    const double axis = k(MathConstant::AxisHeight, st);
    const double short_fall = em(kDelimShortFall, st);
    const double height = body.height();
    const double target = height + kMatVerticalPadding * height;
    // The body is centred on the axis to match the delimiters, so whatever baseline the caller
    // gave it is replaced here.
    body.set_baseline(height / 2 + axis);
    // A code point of 0 means no delimiter on that side, as cases and plain matrices need.
    if (open) {
      Frag l = stretch(char_frag(open, Opening, st), target, short_fall, false);
      center_on_axis(l);
      out.push_back(std::move(l));
    }
    out.push_back(box_frag(std::move(body), st));
    if (close) {
      Frag r = stretch(char_frag(close, Closing, st), target, short_fall, false);
      center_on_axis(r);
      out.push_back(std::move(r));
    }
  }

  // The strut of an array row: rows stand on LaTeX's baseline skip (1.2 em) times the stretch,
  // 70 % above the baseline and 30 % below, and grow only for taller cells.
  Frag strut(double stretch, const St& st) const {
    Box b;
    // The two parts add up to 1.2 em. A stretch of 0.5 gives 0.42 and 0.18, the 0.6 em rows of a
    // small matrix. The width is 0, so a strut only holds the row open.
    b.ascent = em(0.84 * stretch, st);
    b.descent = em(0.36 * stretch, st);
    return box_frag(std::move(b), st);
  }

  void matrix(const Node& n, const St& st, int depth, std::vector<Frag>& out) {
    // Cells are set in text style (LaTeX's arrays), one size down only inside scripts.
    // smallmatrix: script-style cells on amsmath's tighter grid (rows 0.6 em apart, columns a
    // thick space apart).
    const bool small = n.env == "smallmatrix";
    const St cell_style =
        st.with_cramped(false).with_size(small                           ? MathStyle::Script
                                         : st.size == MathStyle::Display ? MathStyle::Text
                                                                         : st.size);
    if (n.env == "substack") {
      // Substack lines are set in script size when they stand in normal text, but inside scripts
      // they keep the size they are given.
      const St sub = st.script() ? st : st.with_size(MathStyle::Script);
      std::vector<std::vector<Frag>> rows;
      for (const auto& row : n.rows) rows.push_back(build_row(layout_list(row[0], sub, depth)));
      Frag f = box_frag(stack(std::move(rows), Align::Center, em(kSubstackGap, sub), 0), st);
      center_on_axis(f);
      out.push_back(std::move(f));
      return;
    }
    if (n.env == "aligned" || n.env == "gathered") {
      // Rows joined by line breaks in the enclosing row, as the markup prints them.
      for (std::size_t r = 0; r < n.rows.size(); ++r) {
        // Breaks go between rows only, so the last row does not open an empty line.
        if (r > 0) {
          Frag br;
          br.type = Frag::Type::Linebreak;
          out.push_back(std::move(br));
        }
        for (const List& cell : n.rows[r])
          for (const Node& c : cell) layout_node(c, st, depth + 1, out);
      }
      return;
    }
    if (n.env == "cases" || n.env == "rcases") {
      std::vector<std::vector<Frag>> rows;
      for (const auto& row : n.rows) {
        List cell;
        // The cells of a row are joined into one list, so atoms on both sides of a cell border are
        // spaced as neighbours.
        for (const List& c : row) cell.insert(cell.end(), c.begin(), c.end());
        rows.push_back(build_row(layout_list(cell, cell_style, depth)));
        // Added after build_row, so the strut takes no part in the spacing and only guarantees the
        // row's height.
        rows.back().push_back(strut(1.0, cell_style));
      }
      Box body = stack(std::move(rows), Align::Start, 0, 0);
      if (n.env == "cases") delimiters(std::move(body), U'{', 0, st, out);
      else delimiters(std::move(body), 0, U'}', st, out);
      return;
    }
    // The column count comes from the first row, and the loops below index every row by it, so no
    // row may have fewer cells.
    const std::size_t nrows = n.rows.size(), ncols = nrows ? n.rows[0].size() : 0;
    // array's column letters: l, c, r per column (rules and @{…} are not drawn).
    std::string column_align;
    // Letters count only outside braces: l|c@{\quad r}r yields lcr, since the r inside the braces
    // sits at level 1.
    for (std::size_t i = 0, level = 0; i < n.text.size(); ++i) {
      const char ch = n.text[i];
      if (ch == '{') ++level;
      if (ch == '}' && level > 0) --level;
      if (level == 0 && (ch == 'l' || ch == 'c' || ch == 'r')) column_align += ch;
    }
    Box body;
    if (nrows && ncols) {
      // The greatest ascent and descent of each row over all columns. Both must be known before
      // anything is placed, so that the cells of a row share a baseline.
      std::vector<std::pair<double, double>> heights(nrows, {0.0, 0.0});
      std::vector<std::vector<std::vector<Frag>>> cols(ncols);
      for (std::size_t r = 0; r < nrows; ++r) {
        for (std::size_t c = 0; c < ncols; ++c) {
          std::vector<Frag> cell = build_row(layout_list(n.rows[r][c], cell_style, depth));
          // Even an empty cell gets a strut, so empty rows keep their height. Small matrices
          // measure it in the outer size, not in the script size of their cells.
          cell.push_back(small ? strut(0.5, st) : strut(1.0, cell_style));
          heights[r].first = std::max(heights[r].first, row_ascent(cell));
          heights[r].second = std::max(heights[r].second, row_descent(cell));
          cols[c].push_back(std::move(cell));
        }
      }
      double total = 0;
      for (const auto& [a, d] : heights) total += a + d;
      const double column_gap = small ? em(kThick, st) : em(kMatColumnGap, st);
      double x = 0;
      for (std::size_t c = 0; c < ncols; ++c) {
        auto& col = cols[c];
        // Alignment is worked out for each column separately, so marks in one column do not shift
        // another.
        const Alignment al = alignments(col);
        double y = 0;
        for (std::size_t r = 0; r < nrows; ++r) {
          Box cell = line_box(std::move(col[r]), al.points, Align::Center);
          const char a = c < column_align.size() ? column_align[c] : 'c';
          const double free = al.width - cell.width;
          // Cells with alignment points were already placed by line_box. Otherwise the free width
          // decides: a cell of 100 in a column of 300 moves by 200 for r and by 100 for c, the
          // default where no letter is given.
          const double cx = !al.points.empty() ? x
                            : a == 'l'         ? x
                            : a == 'r'         ? x + free
                                               : x + free / 2;
          body.push(RawPoint{cx, y + heights[r].first - cell.ascent}, cell);
          y += heights[r].first + heights[r].second;
        }
        x += al.width + column_gap;
      }
      // The loop adds a gap after the last column as well, and it is taken off here.
      body.width = x - column_gap;
      // The baseline at the bottom is provisional; delimiters centres the body on the axis and
      // needs only the total height.
      body.ascent = total;
      body.descent = 0;
    }
    // Environments not listed below keep 0 on both sides and are set without delimiters.
    char32_t open = 0, close = 0;
    if (n.env == "pmatrix") open = U'(', close = U')';
    if (n.env == "bmatrix") open = U'[', close = U']';
    if (n.env == "Bmatrix") open = U'{', close = U'}';
    if (n.env == "vmatrix") open = U'|', close = U'|';
    if (n.env == "Vmatrix") open = U'‖', close = U'‖';
    delimiters(std::move(body), open, close, st, out);
  }
};

}  // namespace

// Creates a Layout for this one call. The options must hold a math font; the runs in the returned
// frame carry their font pointers with them.
Frame layout_math(const List& list, const LayoutOptions& options) {
  return Layout(options).equation(list);
}

}  // namespace xtypst

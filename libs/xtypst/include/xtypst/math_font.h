#pragma once
// MathFont: one OpenType face read through HarfBuzz's own OpenType functions (no FreeType), so
// the same code serves Windows and Linux: character map, advances, ink extents, the MATH table
// (constants, italics correction, top-accent attachment, extended shapes, glyph variants and
// assemblies), the ssty script alternates, text shaping for \text, and glyph outlines.
//
// All metrics are in font units; the typesetter scales them. A MathFont is immutable after
// creation and may be read from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "xstd/result.h"

namespace xtypst {

// Mirrors HarfBuzz's MATH constants, in its order (hb_ot_math_constant_t).
enum class MathConstant : int {
  ScriptPercentScaleDown, ScriptScriptPercentScaleDown, DelimitedSubFormulaMinHeight,
  DisplayOperatorMinHeight, MathLeading, AxisHeight, AccentBaseHeight, FlattenedAccentBaseHeight,
  SubscriptShiftDown, SubscriptTopMax, SubscriptBaselineDropMin, SuperscriptShiftUp,
  SuperscriptShiftUpCramped, SuperscriptBottomMin, SuperscriptBaselineDropMax, SubSuperscriptGapMin,
  SuperscriptBottomMaxWithSubscript, SpaceAfterScript, UpperLimitGapMin, UpperLimitBaselineRiseMin,
  LowerLimitGapMin, LowerLimitBaselineDropMin, StackTopShiftUp, StackTopDisplayStyleShiftUp,
  StackBottomShiftDown, StackBottomDisplayStyleShiftDown, StackGapMin, StackDisplayStyleGapMin,
  StretchStackTopShiftUp, StretchStackBottomShiftDown, StretchStackGapAboveMin, StretchStackGapBelowMin,
  FractionNumeratorShiftUp, FractionNumeratorDisplayStyleShiftUp, FractionDenominatorShiftDown,
  FractionDenominatorDisplayStyleShiftDown, FractionNumeratorGapMin, FractionNumDisplayStyleGapMin,
  FractionRuleThickness, FractionDenominatorGapMin, FractionDenomDisplayStyleGapMin,
  SkewedFractionHorizontalGap, SkewedFractionVerticalGap, OverbarVerticalGap, OverbarRuleThickness,
  OverbarExtraAscender, UnderbarVerticalGap, UnderbarRuleThickness, UnderbarExtraDescender,
  RadicalVerticalGap, RadicalDisplayStyleVerticalGap, RadicalRuleThickness, RadicalExtraAscender,
  RadicalKernBeforeDegree, RadicalKernAfterDegree, RadicalDegreeBottomRaisePercent,
};

struct GlyphExtents {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // font units, y up
};

struct GlyphVariant {
  std::uint32_t glyph = 0;
  double advance = 0;  // along the stretch direction
};

struct GlyphPart {
  std::uint32_t glyph = 0;
  double start_connector = 0, end_connector = 0, full_advance = 0;
  bool extender = false;
};

struct ShapedGlyph {
  std::uint32_t glyph = 0;
  double x_advance = 0, x_offset = 0, y_offset = 0;  // font units
};

// Receives a glyph outline in font units, y up.
class OutlineSink {
 public:
  virtual ~OutlineSink() = default;
  virtual void move_to(double x, double y) = 0;
  virtual void line_to(double x, double y) = 0;
  virtual void quad_to(double cx, double cy, double x, double y) = 0;
  virtual void cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;
  virtual void close() = 0;
};

class MathFont {
 public:
  // The bytes are shared, not copied. Fails when they are not an OpenType face.
  static xstd::Result<std::shared_ptr<const MathFont>> load(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                            unsigned face_index = 0);
  ~MathFont();
  MathFont(const MathFont&) = delete;
  MathFont& operator=(const MathFont&) = delete;

  double units_per_em() const { return upem_; }
  bool has_math_table() const;
  std::optional<std::uint32_t> glyph(char32_t c) const;
  double advance(std::uint32_t glyph) const;
  GlyphExtents extents(std::uint32_t glyph) const;
  double cap_height() const { return cap_height_; }

  double constant(MathConstant c) const;  // font units, or a percentage for the two scale-downs
  double italics_correction(std::uint32_t glyph) const;
  std::optional<double> top_accent_attachment(std::uint32_t glyph) const;
  bool is_extended_shape(std::uint32_t glyph) const;
  double min_connector_overlap(bool horizontal) const;
  std::vector<GlyphVariant> variants(std::uint32_t glyph, bool horizontal) const;
  std::vector<GlyphPart> assembly(std::uint32_t glyph, bool horizontal) const;
  // The ssty alternate of c for script (level 1) or script-script (level 2) style, if any.
  std::optional<std::uint32_t> script_alternate(char32_t c, int level) const;
  // Shapes a run of text (left to right, default features).
  std::vector<ShapedGlyph> shape(std::string_view utf8) const;
  // False when the glyph has no outline (a space).
  bool outline(std::uint32_t glyph, OutlineSink& sink) const;

 private:
  struct Hb;
  MathFont() = default;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::unique_ptr<Hb> hb_;
  double upem_ = 1000;
  double cap_height_ = 0;
};

}  // namespace xtypst

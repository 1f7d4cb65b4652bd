#pragma once
// The frame painter: a typeset page drawn into the window's scene as vector geometry. Glyphs
// become filled paths built from their outlines, lines become stroked paths, rectangles quads,
// curves filled paths; groups are walked with their translation only (scale, rotation, skew and
// clip are not applied). Raw lengths are divided by 127 (one point is one pixel); a non-finite
// glyph advance or offset counts as 0. Solid paints keep their colour; gradients and tilings
// draw opaque black; a missing fill is transparent.
//
// GlyphPathSink maps a glyph outline (font units, y up) onto a PathBuilder at the glyph origin
// (pixels, y on the baseline) with the scale from font units to pixels.

#include "davi/color.h"
#include "davi/scene/path_builder.h"
#include "davi/window/window.h"
#include "xtypst/frame.h"
#include "xtypst/math_font.h"

namespace xtypst::xwindow {

class GlyphPathSink final : public OutlineSink {
 public:
  GlyphPathSink(davi::scene::PathBuilder& builder, double x, double y, double scale)
      : builder_(builder), x_(x), y_(y), scale_(scale) {}
  void move_to(double x, double y) override;
  void line_to(double x, double y) override;
  void quad_to(double cx, double cy, double x, double y) override;
  void cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) override;
  void close() override;

 private:
  davi::scene::PathBuilder::Point map(double x, double y) const;
  davi::scene::PathBuilder& builder_;
  double x_, y_, scale_;
};

davi::color::Hsla paint_color(const Paint& paint);

void paint_frame(davi::window::Window& window, const Frame& frame, double x, double y);
// Paints every page of the document at (x, y), as paint_frame does, but tessellates its glyphs
// and shapes once per document and only moves the triangles on later frames.
void paint_document(davi::window::Window& window, const PagedDocument& document, double x, double y);
void paint_text_item(davi::window::Window& window, const TextItem& run, double x, double y);
void paint_shape(davi::window::Window& window, const Shape& shape, double x, double y);

}  // namespace xtypst::xwindow

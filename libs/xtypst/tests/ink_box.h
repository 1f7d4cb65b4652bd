/*
 * Walks a laid-out frame recursively and grows one box around what it draws. The entry function
 * starts from an empty box and passes it by reference down the recursion, where each item's
 * position is added to its enclosing frame's origin and converted from raw units to points.
 */
#pragma once
// The ink box of a page: the union of every glyph's outline bounds and every rule's stroke, in
// points, measured the way scripts/gen/math_oracle.py measures typst's SVG.
#include <algorithm>
#include <limits>

#include "xtypst/frame.h"

namespace xtypst::testing {

struct InkBox {
  // Inverted infinities let the first add set all four edges; until then x0 > x1, which empty()
  // tests.
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -std::numeric_limits<double>::infinity(), y1 = x1;
  void add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  bool empty() const { return x0 > x1; }
};

inline void add_ink(const Frame& frame, double ox, double oy, InkBox& box) {
  for (const auto& [p, item] : frame.items) {
    const double x = ox + p.x / kRawPerPoint, y = oy + p.y / kRawPerPoint;
    if (const auto* g = std::get_if<GroupItem>(&item)) {
      if (g->frame) add_ink(*g->frame, x + g->transform.tx / kRawPerPoint, y + g->transform.ty / kRawPerPoint, box);
    } else if (const auto* t = std::get_if<TextItem>(&item)) {
      const double size = t->size / kRawPerPoint;
      // Extents are in font units: at 10 pt and 1000 units per em, 500 units become 5 pt.
      const double scale = size / t->font->units_per_em();
      double pen = x;
      for (const Glyph& glyph : t->glyphs) {
        const GlyphExtents e = t->font->extents(glyph.id);
        // A glyph with no outline adds no ink but still advances the pen.
        if (e.x_max > e.x_min || e.y_max > e.y_min) {
          const double gx = pen + glyph.x_offset * size, gy = y - glyph.y_offset * size;
          // Font y points up and page y down, so y_max gives the top edge.
          box.add(gx + e.x_min * scale, gy - e.y_max * scale);
          box.add(gx + e.x_max * scale, gy - e.y_min * scale);
        }
        pen += glyph.x_advance * size;
      }
    } else if (const auto* s = std::get_if<Shape>(&item)) {
      if (const auto* l = std::get_if<Shape::Line>(&s->geometry)) {
        // A horizontal rule 1 pt thick at y = 10 covers 9.5 to 10.5.
        const double half = s->stroke ? s->stroke->thickness / kRawPerPoint / 2 : 0;
        box.add(x, y - half);
        box.add(x + l->to.x / kRawPerPoint, y + l->to.y / kRawPerPoint + half);
      } else if (const auto* r = std::get_if<Shape::Rect>(&s->geometry)) {
        box.add(x, y);
        box.add(x + r->width / kRawPerPoint, y + r->height / kRawPerPoint);
      }
    }
  }
}

inline InkBox ink_box(const Frame& frame) {
  InkBox box;
  add_ink(frame, 0, 0, box);
  return box;
}

}  // namespace xtypst::testing

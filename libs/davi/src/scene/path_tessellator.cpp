#include "path_tessellator.h"

// A slab sweep. Every ring edge that is not horizontal spans a range of y. The distinct end-point
// ys cut the plane into horizontal slabs; inside a slab each active edge is a straight line from
// its x at the slab's top to its x at the bottom. Where two edges cross inside a slab, the slab
// is cut again at the crossing, so within every piece the edges keep one left-to-right order.
// Walking that order with the winding count gives the spans inside the fill rule; each span is a
// trapezoid, emitted as two triangles.
//
// Positions are computed in doubles by one function of (edge, y), so the trapezoids either side
// of an edge, and those above and below a cut, meet at bit-identical coordinates.

#include <algorithm>
#include <cmath>
#include <numeric>

namespace davi::scene::tessellator {

namespace {

struct Edge {
  double x0, y0, x1, y1;  // y0 < y1
  int winding;            // +1 downwards in the ring, -1 upwards
};

double x_at(const Edge& e, double y) noexcept {
  if (y <= e.y0) return e.x0;
  if (y >= e.y1) return e.x1;
  return e.x0 + (y - e.y0) * ((e.x1 - e.x0) / (e.y1 - e.y0));
}

class Sweep {
 public:
  Sweep(FillRule rule, Output& out) : rule_(rule), out_(out) {}

  std::optional<TessellationError> run(std::vector<Edge> edges) {
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    std::vector<double> ys;
    ys.reserve(edges.size() * 2);
    for (const Edge& e : edges) ys.push_back(e.y0), ys.push_back(e.y1);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    edges_ = std::move(edges);
    std::size_t next = 0;
    for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
      const double top = ys[k];
      while (next < edges_.size() && edges_[next].y0 <= top) active_.push_back(next++);
      std::erase_if(active_, [&](std::size_t e) { return edges_[e].y1 <= top; });
      if (auto error = slab(top, ys[k + 1])) return error;
    }
    return std::nullopt;
  }

 private:
  // One slab, cut at every crossing of its edges.
  std::optional<TessellationError> slab(double top, double bottom) {
    // Each cut removes at least one crossing pair, so this bounds a well-behaved slab; more
    // means rounding keeps finding the same crossing, and the rest is drawn uncut.
    std::size_t cuts_left = active_.size() * active_.size() + 4;
    while (top < bottom) {
      double cut = bottom;
      if (cuts_left > 0) {
        --cuts_left;
        sort_at(top, bottom);
        for (std::size_t i = 0; i + 1 < active_.size(); ++i) {
          const Edge& a = edges_[active_[i]];
          const Edge& b = edges_[active_[i + 1]];
          const double gap_top = x_at(b, top) - x_at(a, top);
          const double gap_bottom = x_at(b, bottom) - x_at(a, bottom);
          if (!(gap_bottom < 0)) continue;
          const double t = gap_top / (gap_top - gap_bottom);
          const double y = top + t * (bottom - top);
          if (y > top && y < cut) cut = y;
        }
      }
      // Between two cuts the order at the middle is the order everywhere.
      sort_at((top + cut) * 0.5, (top + cut) * 0.5);
      if (auto error = emit(top, cut)) return error;
      top = cut;
    }
    return std::nullopt;
  }

  // Sorts the active edges by x at `y`, ties by x at `then`.
  void sort_at(double y, double then) {
    std::sort(active_.begin(), active_.end(), [&](std::size_t a, std::size_t b) {
      const double xa = x_at(edges_[a], y), xb = x_at(edges_[b], y);
      if (xa != xb) return xa < xb;
      return x_at(edges_[a], then) < x_at(edges_[b], then);
    });
  }

  bool inside(int winding) const noexcept {
    return rule_ == FillRule::NonZero ? winding != 0 : (winding & 1) != 0;
  }

  std::optional<TessellationError> emit(double top, double bottom) {
    int winding = 0;
    for (std::size_t i = 0; i + 1 < active_.size(); ++i) {
      winding += edges_[active_[i]].winding;
      if (!inside(winding)) continue;
      const Edge& l = edges_[active_[i]];
      const Edge& r = edges_[active_[i + 1]];
      const Vec tl{x_at(l, top), top}, tr{x_at(r, top), top};
      const Vec bl{x_at(l, bottom), bottom}, br{x_at(r, bottom), bottom};
      const bool top_wide = tr.x > tl.x;
      const bool bottom_wide = br.x > bl.x;
      if (top_wide && bottom_wide) {
        if (auto error = quad(tl, tr, br, bl)) return error;
      } else if (top_wide) {
        if (auto error = triangle(tl, tr, bl)) return error;
      } else if (bottom_wide) {
        if (auto error = triangle(tl, br, bl)) return error;
      }
    }
    return std::nullopt;
  }

  std::optional<std::uint16_t> vertex(Vec v) {
    if (out_.vertices.size() >= kMaxVertices) return std::nullopt;
    out_.vertices.push_back({static_cast<float>(v.x), static_cast<float>(v.y)});
    return static_cast<std::uint16_t>(out_.vertices.size() - 1);
  }

  std::optional<TessellationError> triangle(Vec a, Vec b, Vec c) {
    const auto ia = vertex(a), ib = vertex(b), ic = vertex(c);
    if (!ia || !ib || !ic) return TessellationError::TooManyVertices;
    out_.indices.insert(out_.indices.end(), {*ia, *ib, *ic});
    return std::nullopt;
  }

  std::optional<TessellationError> quad(Vec tl, Vec tr, Vec br, Vec bl) {
    const auto a = vertex(tl), b = vertex(tr), c = vertex(br), d = vertex(bl);
    if (!a || !b || !c || !d) return TessellationError::TooManyVertices;
    out_.indices.insert(out_.indices.end(), {*a, *b, *c, *a, *c, *d});
    return std::nullopt;
  }

  FillRule rule_;
  Output& out_;
  std::vector<Edge> edges_;
  std::vector<std::size_t> active_;
};

}  // namespace

std::optional<TessellationError> fill(std::span<const std::vector<Vec>> rings, FillRule rule,
                                      Output& out) {
  std::vector<Edge> edges;
  for (const auto& ring : rings) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Vec a = ring[i];
      const Vec b = ring[(i + 1) % ring.size()];
      if (!std::isfinite(a.x) || !std::isfinite(a.y)) return TessellationError::InvalidInput;
      if (a.y == b.y) continue;  // horizontal edges never change the winding of a span
      edges.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y, 1} : Edge{b.x, b.y, a.x, a.y, -1});
    }
  }
  return Sweep(rule, out).run(std::move(edges));
}

}  // namespace davi::scene::tessellator

#pragma once
// The fill tessellator behind PathBuilder (see path_builder.h for the method).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "davi/scene/path_builder.h"

namespace davi::scene::tessellator {

struct Vec {
  double x = 0;
  double y = 0;
};

// The tessellator's two buffers: positions and 16-bit triangle indices.
struct Output {
  std::vector<geometry::Point<float>> vertices;
  std::vector<std::uint16_t> indices;
};

// 16-bit indices: the vertex that would make the count 65,536 is refused.
inline constexpr std::size_t kMaxVertices = 65535;

// Fills the closed rings (the last point joins the first) under `rule`, appending triangles.
std::optional<TessellationError> fill(std::span<const std::vector<Vec>> rings, FillRule rule,
                                      Output& out);

}  // namespace davi::scene::tessellator

#pragma once
// Pieces of the scenes that the shader tests draw both through the programs and through the
// Linux rasteriser: rectangles, masks, a glyph-like ring, a rotation and a "D"-shaped path.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "davi-linux/render/shading.h"
#include "davi/scene/scene.h"

namespace shader_scenes {

using davi::color::Hsla;
using davi::geometry::Bounds;
using davi::geometry::Corners;
using davi::geometry::ScaledPixels;
using davi::scene::ContentMask;
using davi::scene::Fill;

inline ScaledPixels sp(float v) { return ScaledPixels(v); }
inline Bounds<ScaledPixels> rect(float x, float y, float w, float h) {
  return Bounds<ScaledPixels>::from_xywh(sp(x), sp(y), sp(w), sp(h));
}
inline ContentMask<ScaledPixels> mask_of(Bounds<ScaledPixels> bounds, float radius = 0) {
  ContentMask<ScaledPixels> mask;
  mask.bounds = mask.sdf_bounds = bounds;
  mask.corner_radii = Corners<ScaledPixels>::all(sp(radius));
  return mask;
}
inline const ContentMask<ScaledPixels> kEverything = mask_of(rect(0, 0, 4096, 4096));
inline constexpr Hsla kOrange{0.08f, 0.9f, 0.55f, 1.0f};

// A ring: antialiased coverage from its distance, in one byte (glyphs) or per channel.
inline std::vector<std::uint8_t> ring(std::int32_t size, std::size_t channels) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size * size) * channels);
  const float c = static_cast<float>(size) / 2.0f;
  for (std::int32_t y = 0; y < size; ++y) {
    for (std::int32_t x = 0; x < size; ++x) {
      for (std::size_t k = 0; k < channels; ++k) {
        const float shift = channels == 1 ? 0.0f : (static_cast<float>(k) - 1.0f) / 3.0f;
        const float dx = static_cast<float>(x) + 0.5f - c + shift;
        const float dy = static_cast<float>(y) + 0.5f - c;
        const float d = std::fabs(std::sqrt(dx * dx + dy * dy) - c * 0.6f) - c * 0.15f;
        bytes[static_cast<std::size_t>(y * size + x) * channels + k] =
            channels == 4 && k == 3
                ? static_cast<std::uint8_t>(255 * x / size)
                : davi_linux::render::float_to_unorm(std::clamp(0.5f - d, 0.0f, 1.0f));
      }
    }
  }
  return bytes;
}

inline davi::scene::TransformationMatrix rotation_about(float cx, float cy, float angle,
                                                        float scale = 1) {
  davi::scene::TransformationMatrix m;
  const float c = std::cos(angle) * scale, n = std::sin(angle) * scale;
  m.rotation_scale[0][0] = c;
  m.rotation_scale[0][1] = -n;
  m.rotation_scale[1][0] = n;
  m.rotation_scale[1][1] = c;
  m.translation[0] = cx - (c * cx - n * cy);
  m.translation[1] = cy - (n * cx + c * cy);
  return m;
}

inline davi::scene::PathVertex vertex(float x, float y, float s, float t) {
  return davi::scene::PathVertex{{sp(x), sp(y)}, {s, t}, kEverything};
}

// A "D": a square of two plain triangles, a convex curve on its right and a bulge on its top.
inline davi::scene::Path letter_d(float dx, Fill fill) {
  auto path = davi::scene::Path::starting_at({sp(10 + dx), sp(16)});
  path.vertices = {vertex(10 + dx, 16, 0, 1), vertex(50 + dx, 16, 0, 1), vertex(10 + dx, 56, 0, 1),
                   vertex(50 + dx, 16, 0, 1), vertex(50 + dx, 56, 0, 1), vertex(10 + dx, 56, 0, 1),
                   vertex(50 + dx, 16, 0, 0), vertex(90 + dx, 36, 0.5f, 0), vertex(50 + dx, 56, 1, 1),
                   vertex(10 + dx, 16, 0, 0), vertex(30 + dx, 0, 0.5f, 0), vertex(50 + dx, 16, 1, 1)};
  path.bounds = rect(10 + dx, 8, 60, 48);
  path.content_mask = kEverything;
  path.fill = fill;
  return path;
}

}  // namespace shader_scenes

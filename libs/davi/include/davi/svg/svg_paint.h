#pragma once
// Painting an SVG icon: the document is rasterised once per (path, device size) into the
// window's atlas as an alpha mask at twice the device resolution, and drawn as a monochrome
// sprite in the current text colour, centred in the element's bounds.

#include <cstdint>
#include <optional>
#include <span>

#include "davi/color.h"
#include "davi/geometry.h"
#include "davi/platform/atlas.h"
#include "davi/scene/content_mask.h"
#include "davi/svg/svg_renderer.h"
#include "davi/window/paint_context.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace davi::svg {

// An icon's own transformation: scale about the bounds' centre, rotation, then translation in
// logical pixels.
struct Transformation {
  geometry::Size<float> scale{1.0f, 1.0f};
  geometry::Point<geometry::Pixels> translate{};
  geometry::Radians rotate{0.0f};

  // In device pixels: a point is moved so that `centre` is the origin, scaled, rotated, and
  // moved back and by the translation.
  scene::TransformationMatrix into_matrix(geometry::Point<geometry::Pixels> centre,
                                          float scale_factor) const noexcept;
};

// The rasterisation size of an icon in `bounds` at `scale_factor`: each side × scale × 2,
// rounded up and saturated to 32 bits (NaN gives 0).
geometry::Size<geometry::DevicePixels> svg_device_size(geometry::Bounds<geometry::Pixels> bounds,
                                                       float scale_factor) noexcept;

// Inserts the icon's sprite into the paint context's scene. `bytes` are the document when
// given; otherwise `path` is loaded from the renderer's asset source (an absent asset draws
// nothing). Errors: "can't render at a zero size", parse and asset errors.
xstd::Result<void> paint_svg(window::PaintContext& paint, platform::PlatformAtlas& atlas,
                             const SvgRenderer& renderer, geometry::Bounds<geometry::Pixels> bounds,
                             const xstd::SharedString& path,
                             std::optional<std::span<const std::uint8_t>> bytes,
                             const scene::TransformationMatrix& matrix, color::Hsla color);

}  // namespace davi::svg

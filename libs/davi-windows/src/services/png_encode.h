#pragma once
// Image bytes re-encoded as PNG, for the clipboard's PNG format.

#include <cstdint>
#include <span>
#include <vector>

#include "xstd/result.h"

namespace davi_windows::services {

// Decodes `bytes` (any raster format the framework decodes; the first frame of an animation)
// and encodes the pixels as an 8-bit RGBA PNG.
xstd::Result<std::vector<std::uint8_t>> convert_to_png(std::span<const std::uint8_t> bytes);

}  // namespace davi_windows::services

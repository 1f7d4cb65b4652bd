#include "davi/platform/atlas_slots.h"

#include <fmt/format.h>

namespace davi::platform {

xstd::Result<void> check_atlas_tile(std::int32_t width, std::int32_t height, std::size_t bytes,
                                    std::uint8_t bytes_per_pixel) {
  if (width < 1 || height < 1 || width > kAtlasMaxTextureSide || height > kAtlasMaxTextureSide) {
    return xstd::make_error("failed to allocate");
  }
  // The builder is outside code: the upload reads exactly the rows it claims.
  const std::size_t expected =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytes_per_pixel;
  if (bytes != expected) {
    return xstd::make_error(fmt::format("atlas: {} bytes for a {}x{} tile of {} bytes per pixel",
                                        bytes, width, height, bytes_per_pixel));
  }
  return xstd::ok();
}

}  // namespace davi::platform

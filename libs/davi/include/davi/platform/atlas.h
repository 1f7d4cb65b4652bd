#pragma once
// PlatformAtlas: a window's texture atlas. The framework asks for a key's tile and rasterises in
// the builder only when the key is new.

#include <optional>
#include <utility>

#include "davi/geometry.h"
#include "davi/platform/bytes.h"
#include "davi/scene/atlas.h"
#include "xstd/result.h"
#include "xstd/unique_function.h"

namespace davi::platform {

using scene::AtlasKey;
using scene::AtlasTextureId;
using scene::AtlasTextureKind;
using scene::AtlasTile;

// What a builder rasterised: the pixel size and the pixels.
struct AtlasUpload {
  geometry::Size<geometry::DevicePixels> size;
  Bytes bytes;
};

// Answers an error, nothing (nothing to draw: no tile is made), or the pixels of a new tile.
using AtlasBuilder = xstd::UniqueFunction<xstd::Result<std::optional<AtlasUpload>>()>;

class PlatformAtlas {
 public:
  virtual ~PlatformAtlas() = default;
  // The stored tile of `key`; else calls `build` once and stores what it answers. Builder errors
  // are answered; a builder answering nothing answers nothing and stores nothing.
  virtual xstd::Result<std::optional<AtlasTile>> get_or_insert_with(const AtlasKey& key,
                                                                   AtlasBuilder build) = 0;
  virtual void remove(const AtlasKey& key) = 0;
};

}  // namespace davi::platform

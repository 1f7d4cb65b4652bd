#pragma once
// DirectXAtlas: a window's sprite atlas in Direct3D 11 textures. Three texture lists, one per
// kind (monochrome R8, polychrome B8G8R8A8, subpixel R8G8B8A8); tiles are packed into shelves
// (`RectPacker`); a new texture is 1024 × 1024 or grown to fit its first tile (at most 16384 per
// side); the slots of released textures are reused through a free list, so a texture id can name a
// new texture once the old one is gone. Space inside a texture is reclaimed only when all of its
// tiles are removed. Tiles are checked and placed as davi/platform/atlas_slots.h lays down.
//
// Threads: shared by the renderer and the window's atlas users; one mutex is held for a whole
// operation, the builder call and the upload included (a builder must not call back into the
// atlas).

#include "win32.h"
#include <d3d11.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "davi/platform/atlas.h"
#include "davi/platform/atlas_slots.h"
#include "directx/portable/rect_packer.h"
#include "services/win_util.h"

namespace davi_windows {

struct DirectXAtlasTexture {
  RectPacker allocator;
  davi::scene::AtlasTextureId id;
  services::ComRef<ID3D11Texture2D> texture;
  services::ComRef<ID3D11ShaderResourceView> view;
  std::uint8_t bytes_per_pixel = 1;
  std::uint32_t live_tiles = 0;  // allocated and not yet removed
};

class DirectXAtlas final : public davi::platform::PlatformAtlas {
 public:
  // Makes the view of a new texture; empty = the device's CreateShaderResourceView over the whole
  // texture. Tests pass one that fails.
  using ViewMaker =
      std::function<HRESULT(ID3D11Device*, ID3D11Texture2D*, ID3D11ShaderResourceView**)>;

  // Holds its own references to the device and the context.
  static std::shared_ptr<DirectXAtlas> create(ID3D11Device* device, ID3D11DeviceContext* context,
                                              ViewMaker make_view = {});

  // Errors: the builder's; the texture's or view's HRESULT; "failed to allocate" for a side
  // outside 1..16384; a pixel buffer that is not exactly width × height × bytes per pixel.
  // Nothing is stored on any error.
  xstd::Result<std::optional<davi::scene::AtlasTile>> get_or_insert_with(
      const davi::scene::AtlasKey& key, davi::platform::AtlasBuilder build) override;
  // No effect for a key the atlas does not hold.
  void remove(const davi::scene::AtlasKey& key) override;

  // A new reference to the view of a tile's texture. An id naming no live texture is fatal: tiles
  // handed out always name live textures.
  services::ComRef<ID3D11ShaderResourceView> texture_view(davi::scene::AtlasTextureId id) const;

  // Takes the new device and context, releases every texture and forgets every tile: each key is
  // rasterised again when next drawn.
  void handle_device_lost(ID3D11Device* device, ID3D11DeviceContext* context);

 private:
  DirectXAtlas(ID3D11Device* device, ID3D11DeviceContext* context, ViewMaker make_view);
  xstd::Result<std::unique_ptr<DirectXAtlasTexture>> make_texture(
      davi::scene::AtlasTextureKind kind, std::int32_t width, std::int32_t height);

  mutable std::mutex mutex_;
  davi::platform::AtlasStore<DirectXAtlasTexture> store_;
  services::ComRef<ID3D11Device> device_;
  services::ComRef<ID3D11DeviceContext> context_;
  ViewMaker make_view_;
};

using davi::platform::atlas_kind_of;

}  // namespace davi_windows

#include "directx/atlas.h"

#include <algorithm>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace davi_windows {

namespace {

using davi::scene::AtlasTextureKind;

constexpr std::size_t kKinds = 3;

template <typename T>
services::ComRef<T> add_ref(T* raw) {
  if (raw != nullptr) raw->AddRef();
  return services::ComRef<T>(raw);
}

std::uint8_t bytes_per_pixel(AtlasTextureKind kind) noexcept {
  return kind == AtlasTextureKind::Monochrome ? 1 : 4;
}

DXGI_FORMAT format_of(AtlasTextureKind kind) noexcept {
  switch (kind) {
    case AtlasTextureKind::Polychrome: return DXGI_FORMAT_B8G8R8A8_UNORM;
    case AtlasTextureKind::Subpixel: return DXGI_FORMAT_R8G8B8A8_UNORM;
    case AtlasTextureKind::Monochrome: break;
  }
  return DXGI_FORMAT_R8_UNORM;
}

}  // namespace

AtlasTextureKind atlas_kind_of(const davi::scene::AtlasKey& key) noexcept {
  if (const auto* glyph = std::get_if<davi::scene::RenderGlyphParams>(&key)) {
    if (glyph->is_emoji) return AtlasTextureKind::Polychrome;
    return glyph->subpixel ? AtlasTextureKind::Subpixel : AtlasTextureKind::Monochrome;
  }
  return std::holds_alternative<davi::scene::RenderSvgParams>(key) ? AtlasTextureKind::Monochrome
                                                                   : AtlasTextureKind::Polychrome;
}

std::shared_ptr<DirectXAtlas> DirectXAtlas::create(ID3D11Device* device,
                                                   ID3D11DeviceContext* context,
                                                   ViewMaker make_view) {
  return std::shared_ptr<DirectXAtlas>(new DirectXAtlas(device, context, std::move(make_view)));
}

DirectXAtlas::DirectXAtlas(ID3D11Device* device, ID3D11DeviceContext* context, ViewMaker make_view)
    : device_(add_ref(device)), context_(add_ref(context)), make_view_(std::move(make_view)) {}

xstd::Result<std::unique_ptr<DirectXAtlasTexture>> DirectXAtlas::make_texture(
    AtlasTextureKind kind, std::int32_t width, std::int32_t height) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format_of(kind);
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  // Until the texture sits in a slot only these references hold it: any failure below releases
  // it instead of leaving a texture no slot names.
  auto texture = std::make_unique<DirectXAtlasTexture>(
      DirectXAtlasTexture{RectPacker(width, height), {0, kind}, {}, {}, bytes_per_pixel(kind), 0});
  HRESULT hr = device_->CreateTexture2D(&desc, nullptr, texture->texture.put());
  if (FAILED(hr)) {
    return services::hresult_error(fmt::format("creating a {}x{} atlas texture", width, height),
                                   hr);
  }
  if (!texture->texture) return xstd::make_error("creating an atlas texture: no texture returned");
  hr = make_view_ ? make_view_(device_.get(), texture->texture.get(), texture->view.put())
                  : device_->CreateShaderResourceView(texture->texture.get(), nullptr,
                                                      texture->view.put());
  if (FAILED(hr)) return services::hresult_error("creating an atlas texture's view", hr);
  if (!texture->view) return xstd::make_error("creating an atlas texture's view: no view returned");
  return texture;
}

xstd::Result<std::optional<davi::scene::AtlasTile>> DirectXAtlas::get_or_insert_with(
    const davi::scene::AtlasKey& key, davi::platform::AtlasBuilder build) {
  std::lock_guard lock(mutex_);
  if (const auto found = tiles_.find(key); found != tiles_.end()) return found->second;

  auto built = build();
  if (built.is_err()) return std::move(built).error();
  if (!built->has_value()) return std::optional<davi::scene::AtlasTile>{};
  const davi::platform::AtlasUpload& upload = **built;
  const std::int32_t width = upload.size.width.value;
  const std::int32_t height = upload.size.height.value;
  const AtlasTextureKind kind = atlas_kind_of(key);
  const std::uint8_t bpp = bytes_per_pixel(kind);

  if (auto checked = davi::platform::check_atlas_tile(width, height, upload.bytes.size(), bpp); !checked) {
    return std::move(checked).error();
  }
  auto placed = list(kind).place(width, height, kind, [&](std::int32_t texture_width,
                                                           std::int32_t texture_height) {
    return make_texture(kind, texture_width, texture_height);
  });
  if (!placed) return std::move(placed).error();
  DirectXAtlasTexture* const texture = placed->texture;
  const RectPacker::Allocation& allocation = placed->allocation;

  // The rows go into the tile's box.
  D3D11_BOX box{};
  box.left = static_cast<UINT>(allocation.x);
  box.top = static_cast<UINT>(allocation.y);
  box.front = 0;
  box.right = static_cast<UINT>(allocation.x + width);
  box.bottom = static_cast<UINT>(allocation.y + height);
  box.back = 1;
  context_->UpdateSubresource(texture->texture.get(), 0, &box, upload.bytes.view().data(),
                              static_cast<UINT>(static_cast<std::size_t>(width) * bpp), 0);

  davi::scene::AtlasTile tile;
  tile.texture_id = texture->id;
  tile.tile_id = allocation.id;
  tile.bounds = {{{allocation.x}, {allocation.y}}, {{width}, {height}}};
  tiles_.emplace(key, tile);
  return std::optional<davi::scene::AtlasTile>(tile);
}

void DirectXAtlas::remove(const davi::scene::AtlasKey& key) {
  std::lock_guard lock(mutex_);
  const auto found = tiles_.find(key);
  if (found == tiles_.end()) return;
  const davi::scene::AtlasTextureId id = found->second.texture_id;
  tiles_.erase(found);
  list(id.kind).release_tile(id.index);
}

services::ComRef<ID3D11ShaderResourceView> DirectXAtlas::texture_view(
    davi::scene::AtlasTextureId id) const {
  std::lock_guard lock(mutex_);
  const auto kind = static_cast<std::size_t>(id.kind);
  if (kind >= kKinds || id.index >= lists_[kind].slots.size() || !lists_[kind].slots[id.index]) {
    xstd::fatal(fmt::format("atlas texture view: no live texture {} of kind {}", id.index, kind));
  }
  return add_ref(lists_[kind].slots[id.index]->view.get());
}

void DirectXAtlas::handle_device_lost(ID3D11Device* device, ID3D11DeviceContext* context) {
  std::lock_guard lock(mutex_);
  for (TextureList& textures : lists_) textures = {};
  tiles_.clear();
  device_ = add_ref(device);
  context_ = add_ref(context);
}

}  // namespace davi_windows

/*
 * Keeps sprite pixels in Direct3D 11 textures and gives the renderer shader views of them. A
 * lookup runs through store_, which receives two callbacks: one makes a texture of a given kind
 * and size, the other copies a tile's pixels into its allotted rectangle. The texture id of a tile
 * is later turned into a view by texture_view. Lookup, removal, view access and device replacement
 * all lock mutex_, so tiles, textures and the device pair change together.
 */
#include "directx/atlas.h"

#include <utility>

#include <fmt/format.h>

namespace davi_windows {

namespace {

using davi::scene::AtlasTextureKind;

template <typename T>
services::ComRef<T> add_ref(T* raw) {
  // This reference pays for the Release that the returned ComRef owes, so the caller's own
  // reference stays untouched.
  if (raw != nullptr) raw->AddRef();
  return services::ComRef<T>(raw);
}

// The texel size must agree with atlas_bytes_per_pixel, because uploads compute their row pitch
// from that value. Monochrome leaves the switch and shares the final return with values outside
// the enum.
DXGI_FORMAT format_of(AtlasTextureKind kind) noexcept {
  switch (kind) {
    case AtlasTextureKind::Polychrome: return DXGI_FORMAT_B8G8R8A8_UNORM;
    case AtlasTextureKind::Subpixel: return DXGI_FORMAT_R8G8B8A8_UNORM;
    case AtlasTextureKind::Monochrome: break;
  }
  return DXGI_FORMAT_R8_UNORM;
}

}  // namespace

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
  // UpdateSubresource, which fills the tiles later, cannot write to immutable or dynamic textures,
  // so the usage has to be default.
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  // Until the texture sits in a slot only these references hold it: any failure below releases
  // it instead of leaving a texture no slot names.
  auto texture = std::make_unique<DirectXAtlasTexture>(
      DirectXAtlasTexture{RectPacker(width, height), {0, kind}, {}, {}, davi::platform::atlas_bytes_per_pixel(kind), 0});
  HRESULT hr = device_->CreateTexture2D(&desc, nullptr, texture->texture.put());
  if (FAILED(hr)) {
    return services::hresult_error(fmt::format("creating a {}x{} atlas texture", width, height),
                                   hr);
  }
  // A success without an object is caught here, before the null texture would reach the view
  // creation.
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
  // The mutex is not recursive, and make_texture runs under this lock through the callback, so it
  // must not lock again.
  std::lock_guard lock(mutex_);
  const auto make = [this](AtlasTextureKind kind, std::int32_t width, std::int32_t height) {
    return make_texture(kind, width, height);
  };
  const auto write = [this](DirectXAtlasTexture& texture, const RectPacker::Allocation& at,
                            const davi::platform::AtlasUpload& upload) {
    const std::int32_t width = upload.size.width.value;
    D3D11_BOX box{};
    box.left = static_cast<UINT>(at.x);
    box.top = static_cast<UINT>(at.y);
    box.front = 0;
    // Right and bottom are exclusive: a 10 by 20 tile at (32, 64) gives left 32, top 64, right 42,
    // bottom 84.
    box.right = static_cast<UINT>(at.x + width);
    box.bottom = static_cast<UINT>(at.y + upload.size.height.value);
    box.back = 1;
    // Rows are read tightly packed, with no padding: at 4 bytes per pixel a 10 pixel wide tile has
    // a pitch of 40. The depth pitch of 0 has no meaning for a 2D texture.
    context_->UpdateSubresource(texture.texture.get(), 0, &box, upload.bytes.view().data(),
                                static_cast<UINT>(static_cast<std::size_t>(width) * texture.bytes_per_pixel), 0);
  };
  return store_.get_or_insert_with(key, build, make, write);
}

void DirectXAtlas::remove(const davi::scene::AtlasKey& key) {
  std::lock_guard lock(mutex_);
  (void)store_.remove(key);
}

services::ComRef<ID3D11ShaderResourceView> DirectXAtlas::texture_view(
    davi::scene::AtlasTextureId id) const {
  std::lock_guard lock(mutex_);
  const DirectXAtlasTexture* texture = store_.texture(id);
  if (texture == nullptr) {
    xstd::fatal(fmt::format("atlas texture view: no live texture {} of kind {}", id.index,
                            static_cast<std::size_t>(id.kind)));
  }
  // The extra reference is taken under the lock, so the view stays valid even if its texture is
  // dropped from the store afterwards.
  return add_ref(texture->view.get());
}

void DirectXAtlas::handle_device_lost(ID3D11Device* device, ID3D11DeviceContext* context) {
  std::lock_guard lock(mutex_);
  // Textures belong to the device that made them, so the old ones go before the new pair is
  // stored. Doing it all under one lock keeps a lookup from mixing an old texture with the new
  // context.
  store_.clear();
  device_ = add_ref(device);
  context_ = add_ref(context);
}

}  // namespace davi_windows

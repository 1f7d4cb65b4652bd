#pragma once
// A window's swap chain and every GPU object whose size follows the window: the back buffer and
// its target view, the path textures (4× MSAA and its resolved copy), the glass backdrop and the
// quarter-size blur texture.

#include "directx/devices.h"

#include <algorithm>
#include <cstdint>

namespace davi_windows {

// The blur texture covers a quarter of the window on each axis, at least one texel.
struct BlurSize {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  friend bool operator==(const BlurSize&, const BlurSize&) = default;
};
constexpr BlurSize blur_size(std::uint32_t width, std::uint32_t height) {
  return {std::max<std::uint32_t>(width / 4, 1), std::max<std::uint32_t>(height / 4, 1)};
}

// The back buffer's format where the device can store to it through an unordered-access view,
// else RGBA.
DXGI_FORMAT blur_texture_format(ID3D11Device* device);

struct RenderTargets {
  ComRef<ID3D11Texture2D> back_buffer;
  ComRef<ID3D11RenderTargetView> render_target_view;
  ComRef<ID3D11Texture2D> path_intermediate_texture;
  ComRef<ID3D11ShaderResourceView> path_intermediate_view;
  ComRef<ID3D11Texture2D> path_msaa_texture;
  ComRef<ID3D11RenderTargetView> path_msaa_view;
  D3D11_VIEWPORT viewport{};
};

struct DirectXResources {
  ComRef<IDXGISwapChain1> swap_chain;
  ComRef<ID3D11Texture2D> back_buffer;
  ComRef<ID3D11RenderTargetView> render_target_view;
  ComRef<ID3D11Texture2D> path_intermediate_texture;
  ComRef<ID3D11ShaderResourceView> path_intermediate_view;
  ComRef<ID3D11Texture2D> path_msaa_texture;
  ComRef<ID3D11RenderTargetView> path_msaa_view;
  ComRef<ID3D11Texture2D> backdrop_texture;
  ComRef<ID3D11ShaderResourceView> backdrop_view;
  ComRef<ID3D11Texture2D> blur_texture;
  ComRef<ID3D11ShaderResourceView> blur_view;
  ComRef<ID3D11UnorderedAccessView> blur_unordered_access_view;
  D3D11_VIEWPORT viewport{};

  // A composition swap chain (premultiplied alpha) unless DirectComposition is disabled, then
  // one owned by the window (alpha ignored, Alt+Enter left alone).
  static xstd::Result<DirectXResources> create(const DirectXRendererDevices& devices,
                                               std::uint32_t width, std::uint32_t height, HWND hwnd,
                                               bool disable_direct_composition);

  // Resizes the swap chain's buffers and makes every size-dependent object anew.
  xstd::Result<void> resize(ID3D11Device* device, ID3D11DeviceContext* context,
                            std::uint32_t width, std::uint32_t height);

  void install(RenderTargets targets);
};

xstd::Result<RenderTargets> create_render_targets(IDXGISwapChain1* swap_chain, ID3D11Device* device,
                                                  ID3D11DeviceContext* context, std::uint32_t width,
                                                  std::uint32_t height);

}  // namespace davi_windows

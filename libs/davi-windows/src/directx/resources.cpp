/*
 * Builds and rebuilds the size-dependent GPU objects of one window: its swap chain, the views of
 * the back buffer, and the textures used for paths, backdrop and blur. Creation picks a swap chain
 * for the window or for composition, makes the textures from it and ends by setting the rasterizer
 * state. Resizing keeps the swap chain and that state and replaces the rest. Both paths share the
 * same helpers, which also change the device context (viewport, rasterizer state), so they must
 * run on the thread that owns the context. The first failed step ends the work and its error goes
 * to the caller.
 */
#include "directx/resources.h"

namespace davi_windows {

namespace {

// The swap chain, ResizeBuffers and the textures use this one format, which lets Direct3D copy or
// resolve between them without conversion. The blur texture alone may differ.
constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
// Used both at creation and in ResizeBuffers, so a resize keeps the number of buffers. Flip-model
// swap chains need at least two.
constexpr UINT kBufferCount = 3;

// Describes a single-sampled texture with one mip level; a MipLevels of 0 would ask for the full
// chain instead. Callers override single fields afterwards, as the MSAA and blur textures do.
// Width and height must be at least 1, or texture creation fails.
D3D11_TEXTURE2D_DESC texture_desc(std::uint32_t width, std::uint32_t height, UINT bind) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = kFormat;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = bind;
  return desc;
}

struct Backdrop {
  ComRef<ID3D11Texture2D> texture;
  ComRef<ID3D11ShaderResourceView> view;
};

// Bound as a shader resource only, so it cannot be drawn into; its pixels have to arrive by a
// copy. Its size and format equal the back buffer's, as a whole-resource copy requires.
xstd::Result<Backdrop> create_backdrop_texture(ID3D11Device* device, std::uint32_t width,
                                               std::uint32_t height) {
  Backdrop out;
  const auto desc = texture_desc(width, height, D3D11_BIND_SHADER_RESOURCE);
  if (auto r = made(device->CreateTexture2D(&desc, nullptr, out.texture.put()), out.texture,
                    "Creating backdrop texture");
      r.is_err())
    return std::move(r).error();
  if (auto r = made(device->CreateShaderResourceView(out.texture.get(), nullptr, out.view.put()),
                    out.view, "Creating backdrop view");
      r.is_err())
    return std::move(r).error();
  return out;
}

// One texture with two views: a compute shader writes through the unordered-access view, and later
// passes sample through the other. Direct3D does not allow both to be bound at the same time.
struct Blur {
  ComRef<ID3D11Texture2D> texture;
  ComRef<ID3D11ShaderResourceView> view;
  ComRef<ID3D11UnorderedAccessView> unordered_access_view;
};

}  // namespace

// Typed stores to BGRA through an unordered-access view are optional at feature level 11_0, and
// a device without them would refuse every window; RGBA stores are always there. The programs
// read and write colours by channel name, so the layout in memory is invisible to them.
DXGI_FORMAT blur_texture_format(ID3D11Device* device) {
  // Stays 0 unless the query fills it in. A failed query and a missing support bit both lead to
  // the RGBA fallback.
  UINT support = 0;
  if (SUCCEEDED(device->CheckFormatSupport(kFormat, &support)) &&
      (support & D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW) != 0)
    return kFormat;
  return DXGI_FORMAT_R8G8B8A8_UNORM;
}

namespace {

xstd::Result<Blur> create_blur_texture(ID3D11Device* device, BlurSize size) {
  Blur out;
  auto desc = texture_desc(size.width, size.height,
                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS);
  // The null view descriptions below make both views take the texture's own format, so this is the
  // only place where the choice has to be applied.
  desc.Format = blur_texture_format(device);
  if (auto r = made(device->CreateTexture2D(&desc, nullptr, out.texture.put()), out.texture,
                    "Creating blur texture");
      r.is_err())
    return std::move(r).error();
  if (auto r = made(device->CreateShaderResourceView(out.texture.get(), nullptr, out.view.put()),
                    out.view, "Creating blur view");
      r.is_err())
    return std::move(r).error();
  if (auto r = made(device->CreateUnorderedAccessView(out.texture.get(), nullptr,
                                                      out.unordered_access_view.put()),
                    out.unordered_access_view, "Creating blur unordered-access view");
      r.is_err())
    return std::move(r).error();
  return out;
}

// This state does not depend on the window size, so it is set once at creation and resize leaves
// it alone.
xstd::Result<void> set_rasterizer_state(ID3D11Device* device, ID3D11DeviceContext* context) {
  D3D11_RASTERIZER_DESC desc{};
  desc.FillMode = D3D11_FILL_SOLID;
  // Triangles are drawn whichever way they wind, so vertex order does not matter to callers.
  desc.CullMode = D3D11_CULL_NONE;
  desc.FrontCounterClockwise = FALSE;
  desc.DepthBias = 0;
  desc.DepthBiasClamp = 0.0f;
  desc.SlopeScaledDepthBias = 0.0f;
  desc.DepthClipEnable = TRUE;
  // Scissor rectangles have no effect under this state; clipping has to happen in some other way.
  desc.ScissorEnable = FALSE;
  desc.MultisampleEnable = TRUE;
  desc.AntialiasedLineEnable = FALSE;
  ComRef<ID3D11RasterizerState> state;
  if (auto r = made(device->CreateRasterizerState(&desc, state.put()), state,
                    "Creating rasterizer state");
      r.is_err())
    return r;
  context->RSSetState(state.get());  // the context keeps its own reference
  return {};
}

}  // namespace

xstd::Result<RenderTargets> create_render_targets(IDXGISwapChain1* swap_chain, ID3D11Device* device,
                                                  ID3D11DeviceContext* context, std::uint32_t width,
                                                  std::uint32_t height) {
  RenderTargets out;
  // Under the flip model, Direct3D 11 lets buffer 0 stand for the current back buffer after each
  // present, so one view serves all three buffers.
  if (auto r = made(swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), out.back_buffer.put_void()),
                    out.back_buffer, "Getting back buffer");
      r.is_err())
    return std::move(r).error();
  if (auto r = made(device->CreateRenderTargetView(out.back_buffer.get(), nullptr,
                                                   out.render_target_view.put()),
                    out.render_target_view, "Creating render target view");
      r.is_err())
    return std::move(r).error();

  const auto intermediate =
      texture_desc(width, height, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  if (auto r = made(device->CreateTexture2D(&intermediate, nullptr,
                                            out.path_intermediate_texture.put()),
                    out.path_intermediate_texture, "Creating path intermediate texture");
      r.is_err())
    return std::move(r).error();
  if (auto r = made(device->CreateShaderResourceView(out.path_intermediate_texture.get(), nullptr,
                                                     out.path_intermediate_view.put()),
                    out.path_intermediate_view, "Creating path intermediate view");
      r.is_err())
    return std::move(r).error();

  // Flip-model swap chains cannot be multisampled, so antialiased paths need a target of their
  // own. Without a shader-resource binding it cannot be sampled directly; having the size and
  // format of the intermediate texture, it can be resolved into that one.
  auto msaa = texture_desc(width, height, D3D11_BIND_RENDER_TARGET);
  // Four samples per pixel in the standard pattern. That constant is passed in the unsigned
  // quality field, hence the cast.
  msaa.SampleDesc = {4, static_cast<UINT>(D3D11_STANDARD_MULTISAMPLE_PATTERN)};
  if (auto r = made(device->CreateTexture2D(&msaa, nullptr, out.path_msaa_texture.put()),
                    out.path_msaa_texture, "Creating path MSAA texture");
      r.is_err())
    return std::move(r).error();
  if (auto r = made(device->CreateRenderTargetView(out.path_msaa_texture.get(), nullptr,
                                                   out.path_msaa_view.put()),
                    out.path_msaa_view, "Creating path MSAA view");
      r.is_err())
    return std::move(r).error();

  // Covers the whole target with the full depth range: at 800 × 600 it runs from (0, 0) to (800,
  // 600), depth 0 to 1.
  out.viewport = D3D11_VIEWPORT{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height),
                                0.0f, 1.0f};
  context->RSSetViewports(1, &out.viewport);
  return out;
}

// Takes over a complete set of targets; each assignment drops the reference to the object it
// replaces. Called only once creation of the set has succeeded.
void DirectXResources::install(RenderTargets targets) {
  back_buffer = std::move(targets.back_buffer);
  render_target_view = std::move(targets.render_target_view);
  path_intermediate_texture = std::move(targets.path_intermediate_texture);
  path_intermediate_view = std::move(targets.path_intermediate_view);
  path_msaa_texture = std::move(targets.path_msaa_texture);
  path_msaa_view = std::move(targets.path_msaa_view);
  viewport = targets.viewport;
}

xstd::Result<DirectXResources> DirectXResources::create(const DirectXRendererDevices& devices,
                                                        std::uint32_t width, std::uint32_t height,
                                                        HWND hwnd, bool disable_direct_composition) {
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = width;
  desc.Height = height;
  desc.Format = kFormat;
  desc.Stereo = FALSE;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = kBufferCount;
  // The flip model requires the single-sampled description above, and swap chains for composition
  // accept only this sequential effect.
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  desc.Flags = 0;

  DirectXResources out;
  // The window branch presents opaque pixels straight to `hwnd`. The composition branch ignores
  // `hwnd`: its swap chain shows up only once it is made the content of a composition visual.
  if (disable_direct_composition) {
    desc.Scaling = DXGI_SCALING_NONE;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    if (auto r = made(devices.dxgi_factory->CreateSwapChainForHwnd(devices.device.get(), hwnd, &desc,
                                                                   nullptr, nullptr,
                                                                   out.swap_chain.put()),
                      out.swap_chain, "Creating swap chain for window");
        r.is_err())
      return std::move(r).error();
    // Stops DXGI from answering Alt+Enter with a switch to full screen. The call has to go to the
    // factory that created the swap chain.
    if (auto r = hresult_context(
            devices.dxgi_factory->MakeWindowAssociation(hwnd, DXGI_MWA_NO_ALT_ENTER),
            "Associating swap chain with window");
        r.is_err())
      return std::move(r).error();
  } else {
    // Composition swap chains must use stretch scaling. Premultiplied alpha means that colours
    // written to the back buffer must already be multiplied by their alpha; half-transparent white
    // is (0.5, 0.5, 0.5, 0.5).
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED;
    if (auto r = made(devices.dxgi_factory->CreateSwapChainForComposition(
                          devices.device.get(), &desc, nullptr, out.swap_chain.put()),
                      out.swap_chain, "Creating swap chain for composition");
        r.is_err())
      return std::move(r).error();
  }

  auto targets = create_render_targets(out.swap_chain.get(), devices.device.get(),
                                       devices.device_context.get(), width, height);
  if (targets.is_err()) return std::move(targets).error();
  out.install(std::move(*targets));

  auto backdrop = create_backdrop_texture(devices.device.get(), width, height);
  if (backdrop.is_err()) return std::move(backdrop).error();
  out.backdrop_texture = std::move(backdrop->texture);
  out.backdrop_view = std::move(backdrop->view);
  auto blur = create_blur_texture(devices.device.get(), blur_size(width, height));
  if (blur.is_err()) return std::move(blur).error();
  out.blur_texture = std::move(blur->texture);
  out.blur_view = std::move(blur->view);
  out.blur_unordered_access_view = std::move(blur->unordered_access_view);

  if (auto r = set_rasterizer_state(devices.device.get(), devices.device_context.get()); r.is_err())
    return std::move(r).error();
  return out;
}

xstd::Result<void> DirectXResources::resize(ID3D11Device* device, ID3D11DeviceContext* context,
                                            std::uint32_t width, std::uint32_t height) {
  // The swap chain's buffers can only be resized once no view of them is left.
  back_buffer.reset();
  render_target_view.reset();
  // Count, format and flags repeat those of creation; a flag added there must be added here too.
  if (auto r = hresult_context(swap_chain->ResizeBuffers(kBufferCount, width, height, kFormat, 0),
                               "Failed to resize swap chain");
      r.is_err())
    return r;
  // The new objects gather in locals and reach the members only after all of them exist. If one
  // fails, the path, backdrop and blur members keep their old textures, while the back buffer and
  // its view are already empty.
  auto targets = create_render_targets(swap_chain.get(), device, context, width, height);
  if (targets.is_err()) return std::move(targets).error();
  auto backdrop = create_backdrop_texture(device, width, height);
  if (backdrop.is_err()) return std::move(backdrop).error();
  auto blur = create_blur_texture(device, blur_size(width, height));
  if (blur.is_err()) return std::move(blur).error();

  install(std::move(*targets));
  backdrop_texture = std::move(backdrop->texture);
  backdrop_view = std::move(backdrop->view);
  blur_texture = std::move(blur->texture);
  blur_view = std::move(blur->view);
  blur_unordered_access_view = std::move(blur->unordered_access_view);
  // The previous view is gone, so the new one is bound here, without a depth buffer.
  ID3D11RenderTargetView* views[] = {render_target_view.get()};
  context->OMSetRenderTargets(1, views, nullptr);
  return {};
}

}  // namespace davi_windows

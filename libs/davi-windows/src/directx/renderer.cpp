/*
 * Draws a scene into a window's back buffer with Direct3D 11 and presents it. Creation starts with
 * the devices, since the atlas, resources, shared elements and pipelines are all made from them.
 * For a frame, render writes the global constants, clears, uploads the records and then draws the
 * batches in turn, with paths and surfaces uploading their own records when they are reached. The
 * steps share one device context, so a step that changes the render target has to put the frame's
 * back. After a device loss, handle_device_lost rebuilds the same parts on new devices.
 */
#include "directx/renderer.h"

#include <cmath>
#include <limits>

#include <algorithm>
#include <cstring>

#include "text/text_gamma.h"
#include "logs.h"
#include "xlog/log.h"

namespace davi_windows {

namespace {


using davi::scene::PrimitiveBatch;
using davi::scene::PrimitiveKind;
using davi::scene::Scene;

xstd::Error devices_missing() { return xstd::make_error("devices missing"); }
xstd::Error resources_missing() { return xstd::make_error("resources missing"); }

// Text contrast and gamma correction are the system's, as DirectWrite reads them once per process.
GlobalParams global_params(const D3D11_VIEWPORT& viewport) {
  GlobalParams params;
  const text::TextGammaParams& gamma = text::text_gamma_params();
  std::copy(gamma.gamma_ratios.begin(), gamma.gamma_ratios.end(), params.gamma_ratios);
  params.global_viewport_size[0] = viewport.Width;
  params.global_viewport_size[1] = viewport.Height;
  params.grayscale_enhanced_contrast = gamma.grayscale_enhanced_contrast;
  params.subpixel_enhanced_contrast = gamma.subpixel_enhanced_contrast;
  return params;
}

// The buffer must be dynamic and at least sizeof(T) bytes long. Discarding gives it new memory, so
// draws queued earlier in the frame still see the values they were issued with.
template <typename T>
xstd::Result<void> write_constant(ID3D11DeviceContext* context, ID3D11Buffer* buffer,
                                  const T& value) {
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (auto r = hresult_context(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped),
                               "Mapping constant buffer");
      r.is_err())
    return r;
  std::memcpy(mapped.pData, &value, sizeof(T));
  context->Unmap(buffer, 0);
  return {};
}

// A float viewport side as a whole number of texels: negative and NaN give 0.
std::uint32_t saturate_u32(float value) {
  // Written as a negated test because NaN fails every comparison. The upper limit is 2^32, since
  // converting a float outside the integer type's range is undefined. A side of 1919.9 becomes
  // 1919.
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

template <typename Record>
xstd::Result<void> upload_all(ID3D11Device* device, ID3D11DeviceContext* context,
                              RenderPipeline& pipeline, const std::vector<Record>& records) {
  static_assert(std::is_trivially_copyable_v<Record>);
  if (records.empty()) return {};
  return pipeline.instances.upload(device, context, records.data(), records.size());
}

}  // namespace

// The first step to fail returns its error with a context naming the step, and the unfinished
// renderer releases what it had. The resources start at 1 × 1 and resize gives them another size.
xstd::Result<DirectXRenderer> DirectXRenderer::create(const DirectXDevices& devices, HWND hwnd,
                                                      bool disable_direct_composition) {
  if (disable_direct_composition) kRendererLog.debug(std::string_view("Direct Composition is disabled."));
  DirectXRenderer out;
  out.hwnd_ = hwnd;
  auto renderer_devices = DirectXRendererDevices::create(devices, disable_direct_composition);
  if (renderer_devices.is_err())
    return std::move(renderer_devices).error().context("Creating DirectX devices");
  out.devices_ = std::move(*renderer_devices);
  const DirectXRendererDevices& d = *out.devices_;

  out.atlas_ = DirectXAtlas::create(d.device.get(), d.device_context.get());

  auto resources = DirectXResources::create(d, 1, 1, hwnd, disable_direct_composition);
  if (resources.is_err()) return std::move(resources).error().context("Creating DirectX resources");
  out.resources_ = std::move(*resources);

  auto globals = DirectXGlobalElements::create(d.device.get());
  if (globals.is_err()) return std::move(globals).error().context("Creating DirectX global elements");
  out.global_elements_ = std::move(*globals);

  // Waits for the background shader compilation if it is still running. An empty optional is not
  // an error: the renderer is then created without pipelines and render only clears.
  auto pipelines = DirectXRenderPipelines::create(d.device.get());
  if (pipelines.is_err())
    return std::move(pipelines).error().context("Creating DirectX render pipelines");
  out.pipelines_ = std::move(*pipelines);

  // Composition needs the swap chain, so it comes after the resources. Whether direct_composition_
  // holds a value later tells handle_device_lost which mode to rebuild.
  if (!disable_direct_composition) {
    auto composition = DirectCompositionState::create(d.dxgi_device.get(), hwnd);
    if (composition.is_err()) return std::move(composition).error().context("Creating DirectComposition");
    if (auto set = composition->set_swap_chain(out.resources_->swap_chain.get()); set.is_err())
      return std::move(set).error().context("Setting swap chain for DirectComposition");
    out.direct_composition_ = std::move(*composition);
  }
  return out;
}

xstd::Result<void> DirectXRenderer::use_programs_for_testing(
    std::shared_ptr<const CompiledPrograms> programs) {
  if (!devices_) return devices_missing();
  // Stored before the pipelines are built, and used again by handle_device_lost. A null pointer
  // goes back to the programs compiled for the process.
  programs_for_testing_ = std::move(programs);
  auto pipelines = create_pipelines(devices_->device.get());
  if (pipelines.is_err())
    return std::move(pipelines).error().context("Creating DirectX render pipelines");
  pipelines_ = std::move(*pipelines);
  return {};
}

xstd::Result<std::optional<DirectXRenderPipelines>> DirectXRenderer::create_pipelines(
    ID3D11Device* device) const {
  if (programs_for_testing_) return DirectXRenderPipelines::create(device, *programs_for_testing_);
  return DirectXRenderPipelines::create(device);
}

// devices_ goes before the resources and pipelines made from it, which works because Direct3D
// objects are reference counted and keep their device alive.
DirectXRenderer::~DirectXRenderer() {
  atlas_.reset();
  devices_.reset();
  resources_.reset();
  global_elements_ = {};
  pipelines_.reset();
  direct_composition_.reset();
}

ComRef<ID3D11Device> DirectXRenderer::gpu_device() const {
  return devices_ ? devices_->device.copy() : ComRef<ID3D11Device>();
}

// [Frames]

xstd::Result<void> DirectXRenderer::draw(const Scene& scene, bool transparent) {
  // Answers success without rendering or presenting. handle_device_lost sets the flag.
  if (skip_draws) return {};
  if (auto rendered = render(scene, transparent); rendered.is_err()) return rendered;
  return present();
}

xstd::Result<void> DirectXRenderer::render(const Scene& scene, bool transparent) {
  if (!devices_) return devices_missing();
  if (!resources_) return resources_missing();
  ID3D11DeviceContext* context = devices_->device_context.get();
  ID3D11Device* device = devices_->device.get();
  const float clear[4] = {transparent ? 0.0f : 1.0f, transparent ? 0.0f : 1.0f,
                          transparent ? 0.0f : 1.0f, transparent ? 0.0f : 1.0f};

  if (auto r = write_constant(context, global_elements_.global_params_buffer.get(),
                              global_params(resources_->viewport));
      r.is_err())
    return r;
  if (!resources_->render_target_view) return xstd::make_error("missing render target view");
  ID3D11RenderTargetView* target = resources_->render_target_view.get();
  context->ClearRenderTargetView(target, clear);
  context->OMSetRenderTargets(1, &target, nullptr);
  context->RSSetViewports(1, &resources_->viewport);

  // Without programs (a compiler that cannot build them) the frame is the clear colour alone.
  if (!pipelines_) return {};
  DirectXRenderPipelines& p = *pipelines_;
  // Whole lists go up before any drawing, so a batch's start index is enough to find its records.
  // The first failure skips the remaining uploads. Path and surface records are built while
  // drawing instead.
  xstd::Result<void> uploaded = upload_all(device, context, p.shadow, scene.shadows());
  if (uploaded.is_ok()) uploaded = upload_all(device, context, p.quad, scene.quads());
  if (uploaded.is_ok()) uploaded = upload_all(device, context, p.glass, scene.glasses());
  if (uploaded.is_ok()) uploaded = upload_all(device, context, p.underline, scene.underlines());
  if (uploaded.is_ok())
    uploaded = upload_all(device, context, p.monochrome_sprite, scene.monochrome_sprites());
  if (uploaded.is_ok())
    uploaded = upload_all(device, context, p.subpixel_sprite, scene.subpixel_sprites());
  if (uploaded.is_ok())
    uploaded = upload_all(device, context, p.polychrome_sprite, scene.polychrome_sprites());
  if (uploaded.is_err()) return uploaded;

  auto batches = davi::scene::batches(scene);
  while (auto batch = batches.next()) {
    // The sizes are unsigned, so a range from 5 to 3 would give a huge count, and an empty range
    // has no records to view.
    if (batch->end <= batch->start) continue;
    if (auto drawn = draw_batch(scene, *batch); drawn.is_err()) {
      return std::move(drawn).error().context(fmt::format(
          "scene too large:{} paths, {} shadows, {} quads, {} glasses, {} underlines, {} mono, "
          "{} subpixel, {} poly, {} surfaces",
          scene.paths().size(), scene.shadows().size(), scene.quads().size(),
          scene.glasses().size(), scene.underlines().size(), scene.monochrome_sprites().size(),
          scene.subpixel_sprites().size(), scene.polychrome_sprites().size(),
          scene.surfaces().size()));
    }
  }
  return {};
}

xstd::Result<void> DirectXRenderer::present() {
  if (!resources_) return resources_missing();
  // Interval 0 presents without waiting for the vertical blank. A lost device can show up here as
  // a failed HRESULT, which goes back to the caller.
  return hresult_context(resources_->swap_chain->Present(0, 0), "Presenting swap chain failed");
}

xstd::Result<void> DirectXRenderer::draw_batch(const Scene& scene, const PrimitiveBatch& batch) {
  DirectXRenderPipelines& p = *pipelines_;
  const std::size_t count = batch.end - batch.start;
  switch (batch.kind) {
    case PrimitiveKind::Shadow: return draw_instances(p.shadow, batch.start, count, nullptr);
    case PrimitiveKind::Quad: return draw_instances(p.quad, batch.start, count, nullptr);
    case PrimitiveKind::Underline: return draw_instances(p.underline, batch.start, count, nullptr);
    case PrimitiveKind::Glass: return draw_glass(batch.start, count);
    case PrimitiveKind::Path:
      return draw_paths(std::span(scene.paths()).subspan(batch.start, count));
    case PrimitiveKind::Surface:
      return draw_surfaces(std::span(scene.surfaces()).subspan(batch.start, count));
    case PrimitiveKind::MonochromeSprite:
    case PrimitiveKind::SubpixelSprite:
    case PrimitiveKind::PolychromeSprite: {
      // Without a texture the sprites have nothing to sample, so the batch is skipped and counts
      // as drawn.
      if (!batch.texture_id) return {};
      ComRef<ID3D11ShaderResourceView> texture = atlas_->texture_view(*batch.texture_id);
      RenderPipeline& pipeline = batch.kind == PrimitiveKind::MonochromeSprite ? p.monochrome_sprite
                                 : batch.kind == PrimitiveKind::SubpixelSprite ? p.subpixel_sprite
                                                                               : p.polychrome_sprite;
      return draw_instances(pipeline, batch.start, count, texture.get());
    }
  }
  return {};
}

// A view limited to the batch lets the shader count instances from 0: with start 10 and count 3,
// instance 0 reads record 10. A start offset in DrawInstanced would not do, as Direct3D does not
// add it to SV_InstanceID.
xstd::Result<void> DirectXRenderer::draw_instances(RenderPipeline& pipeline, std::size_t start,
                                                   std::size_t count,
                                                   ID3D11ShaderResourceView* texture) {
  if (!devices_) return devices_missing();
  if (!resources_) return resources_missing();
  ID3D11DeviceContext* context = devices_->device_context.get();
  auto view = create_buffer_range_view(devices_->device.get(), pipeline.instances.buffer.get(),
                                       static_cast<UINT>(start), static_cast<UINT>(count));
  if (view.is_err()) return std::move(view).error();
  set_pipeline_state(context, view->get(), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
                     resources_->viewport, pipeline, global_elements_.global_params_buffer.get());
  // Comes on top of set_pipeline_state, which fills slot 1 only. Kinds without a texture leave
  // slot 0 and the sampler as they were.
  if (texture != nullptr) {
    ID3D11SamplerState* sampler = global_elements_.sampler.get();
    context->PSSetSamplers(0, 1, &sampler);
    context->VSSetShaderResources(0, 1, &texture);
    context->PSSetShaderResources(0, 1, &texture);
  }
  context->DrawInstanced(4, static_cast<UINT>(count), 0, 0);
  return {};
}

// Blurs a copy of the frame as drawn so far, then draws the glass over the original. The copy is
// taken anew for each batch, so glass also shows earlier glass beneath it.
xstd::Result<void> DirectXRenderer::draw_glass(std::size_t start, std::size_t count) {
  if (!devices_) return devices_missing();
  if (!resources_) return resources_missing();
  ID3D11DeviceContext* context = devices_->device_context.get();
  DirectXResources& r = *resources_;
  if (r.backdrop_texture && r.back_buffer) context->CopyResource(r.backdrop_texture.get(), r.back_buffer.get());
  if (r.backdrop_view && r.blur_unordered_access_view && global_elements_.blur_params_buffer) {
    ID3D11Buffer* params = global_elements_.blur_params_buffer.get();
    // Only the sigma of 5 carries a value; the zeros pad the block to 16 bytes, the unit in which
    // constant buffers are sized.
    if (auto written = write_constant(context, params, BlurComputeParams{5.0f, 0, 0, 0});
        written.is_err())
      return written;
    // The blur covers a quarter of the viewport on each side: 1920 × 1080 gives 480 × 270, and the
    // rounded-up division below dispatches 30 × 17 groups. A side of 3 shifts to 0 and is raised
    // to 1, so at least one group runs.
    const std::uint32_t w = std::max<std::uint32_t>(saturate_u32(r.viewport.Width) >> 2, 1);
    const std::uint32_t h = std::max<std::uint32_t>(saturate_u32(r.viewport.Height) >> 2, 1);
    context->OMSetRenderTargets(0, nullptr, nullptr);
    context->CSSetShader(pipelines_->blur.get(), nullptr, 0);
    ID3D11ShaderResourceView* source = r.backdrop_view.get();
    context->CSSetShaderResources(0, 1, &source);
    ID3D11UnorderedAccessView* output = r.blur_unordered_access_view.get();
    context->CSSetUnorderedAccessViews(0, 1, &output, nullptr);
    context->CSSetConstantBuffers(0, 1, &params);
    ID3D11SamplerState* sampler = global_elements_.sampler.get();
    context->CSSetSamplers(0, 1, &sampler);
    context->Dispatch((w + 15) / 16, (h + 15) / 16, 1);
    // Direct3D 11 does not let a resource be shader input while it is bound for output, so the
    // compute slots are emptied before the blurred result is bound for drawing.
    ID3D11ShaderResourceView* no_view = nullptr;
    ID3D11UnorderedAccessView* no_output = nullptr;
    context->CSSetShaderResources(0, 1, &no_view);
    context->CSSetUnorderedAccessViews(0, 1, &no_output, nullptr);
    // The target was unbound for the compute pass and set_pipeline_state does not bind one, so
    // without this the glass and the batches after it would have nowhere to draw.
    ID3D11RenderTargetView* target = r.render_target_view.get();
    context->OMSetRenderTargets(1, &target, nullptr);
  }
  // With no blurred view the glass is left out and the rest of the frame goes on.
  if (!r.blur_view) return {};
  return draw_instances(pipelines_->glass, start, count, r.blur_view.get());
}

// Each pass is rasterised and laid on the frame before the next one starts. Ends are exclusive:
// ends of 2 and 5 give paths 0 to 1, then 2 to 4. Glyphs are looked for once, so all passes of a
// batch are treated alike.
xstd::Result<void> DirectXRenderer::draw_paths(std::span<const davi::scene::Path> paths) {
  const bool glyph_batch = davi::scene::holds_glyphs(paths);
  std::size_t start = 0;
  for (const std::size_t end : davi::scene::path_pass_ends(paths)) {
    if (auto drawn = draw_path_pass(paths.subspan(start, end - start), glyph_batch); drawn.is_err())
      return drawn;
    start = end;
  }
  return {};
}

xstd::Result<void> DirectXRenderer::draw_path_pass(std::span<const davi::scene::Path> paths,
                                                   bool glyph_batch) {
  if (!devices_) return devices_missing();
  if (!resources_) return resources_missing();
  ID3D11Device* device = devices_->device.get();
  ID3D11DeviceContext* context = devices_->device_context.get();
  DirectXResources& r = *resources_;
  DirectXRenderPipelines& p = *pipelines_;

  const float clear[4] = {0, 0, 0, 0};
  context->ClearRenderTargetView(r.path_msaa_view.get(), clear);
  ID3D11RenderTargetView* msaa = r.path_msaa_view.get();
  context->OMSetRenderTargets(1, &msaa, nullptr);

  path_vertices_.clear();
  for (const davi::scene::Path& path : paths) {
    // Worked out once per path and repeated in each of its vertices, since the triangle list has
    // no record per path.
    const Bounds<ScaledPixels> clipped = clipped_path_bounds(path);
    for (const davi::scene::PathVertex& vertex : path.triangles())
      path_vertices_.push_back({path.position(vertex), vertex.st_position, path.fill, clipped});
  }
  if (auto up = p.path_rasterization.instances.upload(device, context, path_vertices_.data(),
                                                      path_vertices_.size());
      up.is_err())
    return up;
  set_pipeline_state(context, p.path_rasterization.instances.view.get(),
                     D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, r.viewport, p.path_rasterization,
                     global_elements_.global_params_buffer.get());
  // One instance with a record per vertex, unlike the sprite draws, where each instance is a
  // record.
  context->DrawInstanced(static_cast<UINT>(path_vertices_.size()), 1, 0, 0);

  // The sprites read a single-sampled texture, so the samples of the multisampled target are first
  // combined into one value per texel.
  context->ResolveSubresource(r.path_intermediate_texture.get(), 0, r.path_msaa_texture.get(), 0,
                              DXGI_FORMAT_B8G8R8A8_UNORM);
  // From here on drawing goes to the frame again, both for the sprites and for the batches that
  // follow.
  ID3D11RenderTargetView* target = r.render_target_view.get();
  context->OMSetRenderTargets(1, &target, nullptr);

  const std::vector<PathSprite> sprites = path_sprites(paths, glyph_batch);
  // This replaces the sprites of the previous pass. Its draw may still be queued, but it keeps the
  // memory it was issued with, because the upload discards instead of overwriting.
  if (auto up = p.path_sprite.instances.upload(device, context, sprites.data(), sprites.size());
      up.is_err())
    return up;
  set_pipeline_state(context, p.path_sprite.instances.view.get(),
                     D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, r.viewport, p.path_sprite,
                     global_elements_.global_params_buffer.get());
  ID3D11SamplerState* sampler = global_elements_.sampler.get();
  context->PSSetSamplers(0, 1, &sampler);
  ID3D11ShaderResourceView* texture = r.path_intermediate_view.get();
  context->VSSetShaderResources(0, 1, &texture);
  context->PSSetShaderResources(0, 1, &texture);
  context->DrawInstanced(4, static_cast<UINT>(sprites.size()), 0, 0);
  return {};
}

// The records go up together, but each surface is drawn on its own because it brings its own pair
// of plane textures.
xstd::Result<void> DirectXRenderer::draw_surfaces(std::span<const davi::scene::Surface> surfaces) {
  if (!devices_) return devices_missing();
  if (!resources_) return resources_missing();
  ID3D11Device* device = devices_->device.get();
  ID3D11DeviceContext* context = devices_->device_context.get();
  RenderPipeline& pipeline = pipelines_->surface;
  surface_sprites_.clear();
  for (const davi::scene::Surface& surface : surfaces)
    surface_sprites_.push_back({surface.bounds, surface.content_mask, surface.yuv_color_matrix_type});
  if (auto up = pipeline.instances.upload(device, context, surface_sprites_.data(),
                                          surface_sprites_.size());
      up.is_err())
    return up;
  ID3D11SamplerState* sampler = global_elements_.sampler.get();
  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    auto view = create_buffer_range_view(device, pipeline.instances.buffer.get(),
                                         static_cast<UINT>(i), 1);
    if (view.is_err()) return std::move(view).error();
    set_pipeline_state(context, view->get(), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
                       resources_->viewport, pipeline, global_elements_.global_params_buffer.get());
    context->PSSetSamplers(0, 1, &sampler);
    // A surface's planes are shader resource views of the producer's device.
    auto* luma = static_cast<ID3D11ShaderResourceView*>(const_cast<void*>(surfaces[i].y_texture.get()));
    auto* chroma =
        static_cast<ID3D11ShaderResourceView*>(const_cast<void*>(surfaces[i].uv_texture.get()));
    // The planes take slots 2 and 3, since set_pipeline_state uses slot 1 for the records.
    context->PSSetShaderResources(2, 1, &luma);
    context->PSSetShaderResources(3, 1, &chroma);
    context->DrawInstanced(4, 1, 0, 0);
  }
  return {};
}

// [Size and device loss]

xstd::Result<void> DirectXRenderer::resize(std::int32_t width, std::int32_t height) {
  // A minimised window can report 0 × 0, and a texture cannot have a side of 0.
  const auto w = static_cast<std::uint32_t>(std::max(width, 1));
  const auto h = static_cast<std::uint32_t>(std::max(height, 1));
  if (w == width_ && h == height_) return {};
  // Recorded before the device checks, so a later device rebuild uses the latest size even when
  // there are no devices now.
  width_ = w;
  height_ = h;
  if (!devices_) return devices_missing();
  // DXGI cannot resize a swap chain's buffers while the context still holds a reference to one as
  // its render target.
  devices_->device_context->OMSetRenderTargets(0, nullptr, nullptr);
  if (!resources_) return resources_missing();
  ++resizes_;
  return resources_->resize(devices_->device.get(), devices_->device_context.get(), w, h);
}

// Releases the old swap chain and devices first, then builds the replacements in locals and moves
// them into the members only once all have succeeded. After a failure devices_ and resources_ are
// empty, so render and present answer errors.
xstd::Result<void> DirectXRenderer::handle_device_lost(const DirectXDevices& devices) {
  // Read before the reset below, so that the rebuild uses the same mode.
  const bool composed = direct_composition_.has_value();
  resources_.reset();
  if (devices_) {
    ID3D11DeviceContext* old_context = devices_->device_context.get();
    old_context->OMSetRenderTargets(0, nullptr, nullptr);
    // The context still references what is bound to it, and Direct3D 11 may put off destroying
    // released objects. Clearing and flushing lets the old swap chain give up the window before a
    // new one is created for it.
    old_context->ClearState();
    old_context->Flush();
  }
  direct_composition_.reset();
  devices_.reset();

  auto renderer_devices = DirectXRendererDevices::create(devices, !composed);
  if (renderer_devices.is_err())
    return std::move(renderer_devices).error().context("Recreating DirectX devices");
  auto resources = DirectXResources::create(*renderer_devices, width_, height_, hwnd_, !composed);
  if (resources.is_err()) return std::move(resources).error().context("Creating DirectX resources");
  auto globals = DirectXGlobalElements::create(renderer_devices->device.get());
  if (globals.is_err()) return std::move(globals).error().context("Creating DirectXGlobalElements");
  auto pipelines = create_pipelines(renderer_devices->device.get());
  if (pipelines.is_err()) return std::move(pipelines).error().context("Creating DirectXRenderPipelines");
  std::optional<DirectCompositionState> composition;
  if (composed) {
    auto made = DirectCompositionState::create(renderer_devices->dxgi_device.get(), hwnd_);
    if (made.is_err()) return std::move(made).error().context("Creating DirectComposition");
    if (auto set = made->set_swap_chain(resources->swap_chain.get()); set.is_err())
      return std::move(set).error().context("Setting swap chain for DirectComposition");
    composition = std::move(*made);
  }
  // Every tile was a texture of the lost device: the atlas starts empty on the new one.
  atlas_->handle_device_lost(renderer_devices->device.get(), renderer_devices->device_context.get());

  ID3D11RenderTargetView* target = resources->render_target_view.get();
  renderer_devices->device_context->OMSetRenderTargets(1, &target, nullptr);
  devices_ = std::move(*renderer_devices);
  resources_ = std::move(*resources);
  global_elements_ = std::move(*globals);
  pipelines_ = std::move(*pipelines);
  direct_composition_ = std::move(composition);
  // The atlas is empty by now, so a scene built before the loss would name textures it no longer
  // holds. draw does nothing while this is set.
  skip_draws = true;
  return {};
}

}  // namespace davi_windows

#pragma once
// DirectXRenderer: draws one window's scenes into its swap chain and presents them; resized with
// the window and rebuilt on a new device set after a device loss. Main thread only.

#include "directx/atlas.h"
#include "directx/composition.h"
#include "directx/devices.h"
#include "directx/pipelines.h"
#include "directx/resources.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "davi/platform/atlas.h"
#include "davi/scene/scene.h"

namespace davi_windows {

class DirectXRenderer {
 public:
  // The renderer of `hwnd` at 1 × 1 pixels; the window resizes it once it knows its size.
  static xstd::Result<DirectXRenderer> create(const DirectXDevices& devices, HWND hwnd,
                                              bool disable_direct_composition);

  DirectXRenderer(DirectXRenderer&&) noexcept = default;
  DirectXRenderer& operator=(DirectXRenderer&&) noexcept = default;
  ~DirectXRenderer();

  // Clears to white (opaque) or transparent black, draws the scene's batches and presents; does
  // nothing while `skip_draws` is set.
  xstd::Result<void> draw(const davi::scene::Scene& scene, bool transparent);
  // Everything of draw but the presentation: the frame stays in the back buffer.
  xstd::Result<void> render(const davi::scene::Scene& scene, bool transparent);
  xstd::Result<void> present();

  // Device pixels; 0 counts as 1. The current size leaves everything untouched.
  xstd::Result<void> resize(std::int32_t width, std::int32_t height);
  // One rebuild attempt on a new device set; drawing stays off until the next forced frame.
  xstd::Result<void> handle_device_lost(const DirectXDevices& devices);

  std::int32_t width() const { return static_cast<std::int32_t>(width_); }
  std::int32_t height() const { return static_cast<std::int32_t>(height_); }
  // Swap-chain resizes so far.
  std::uint64_t resizes() const { return resizes_; }
  std::shared_ptr<DirectXAtlas> atlas() const { return atlas_; }
  // A new reference to the device, for renderers outside the framework (video surfaces).
  ComRef<ID3D11Device> gpu_device() const;

  const std::optional<DirectXRendererDevices>& devices() const { return devices_; }
  const std::optional<DirectXResources>& resources() const { return resources_; }
  const DirectXGlobalElements& global_elements() const { return global_elements_; }
  const std::optional<DirectXRenderPipelines>& pipelines() const { return pipelines_; }
  bool uses_direct_composition() const { return direct_composition_.has_value(); }

  // Test use only: pipelines built from `programs` in place of the embedded ones, now and on
  // every device-loss rebuild, so that drawing through pipelines runs where the embedded programs
  // do not compile.
  xstd::Result<void> use_programs_for_testing(std::shared_ptr<const CompiledPrograms> programs);

  bool skip_draws = false;

 private:
  DirectXRenderer() = default;

  xstd::Result<std::optional<DirectXRenderPipelines>> create_pipelines(ID3D11Device* device) const;
  xstd::Result<void> draw_batch(const davi::scene::Scene& scene,
                                const davi::scene::PrimitiveBatch& batch);
  xstd::Result<void> draw_instances(RenderPipeline& pipeline, std::size_t start, std::size_t count,
                                    ID3D11ShaderResourceView* texture);
  xstd::Result<void> draw_glass(std::size_t start, std::size_t count);
  xstd::Result<void> draw_paths(std::span<const davi::scene::Path> paths);
  xstd::Result<void> draw_path_pass(std::span<const davi::scene::Path> paths, bool glyph_batch);
  xstd::Result<void> draw_surfaces(std::span<const davi::scene::Surface> surfaces);

  std::shared_ptr<DirectXAtlas> atlas_;
  std::optional<DirectXRendererDevices> devices_;
  std::optional<DirectXResources> resources_;
  DirectXGlobalElements global_elements_;
  std::optional<DirectXRenderPipelines> pipelines_;
  std::shared_ptr<const CompiledPrograms> programs_for_testing_;
  std::optional<DirectCompositionState> direct_composition_;
  HWND hwnd_ = nullptr;
  std::uint32_t width_ = 1;
  std::uint32_t height_ = 1;
  std::uint64_t resizes_ = 0;
  // Per-frame scratch, kept so that steady frames do not allocate.
  std::vector<PathRasterizationVertex> path_vertices_;
  std::vector<SurfaceSprite> surface_sprites_;
};

}  // namespace davi_windows

#pragma once
// One pipeline per primitive kind: vertex and pixel programs, a blend state and a structured
// buffer of instance records the programs index themselves (no input layout, no vertex buffer).
// The programs come from the embedded HLSL, compiled once per process; where the compiler
// cannot build them (wine's), there are no pipelines and the renderer only clears and presents.

#include "directx/devices.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "davi/scene/primitives.h"

namespace davi_windows {

using davi::geometry::Bounds;
using davi::geometry::ScaledPixels;

// [Records the renderer builds] (the other kinds upload the scene's records unchanged)

struct PathRasterizationVertex {
  davi::geometry::Point<ScaledPixels> xy_position;
  davi::geometry::Point<float> st_position;
  davi::scene::Fill fill;
  Bounds<ScaledPixels> bounds;  // the path's bounds clipped to its content mask
};

struct PathSprite {
  Bounds<ScaledPixels> bounds;
  // A glyph's colour, for correcting its coverage like text's; transparent for other paths.
  davi::color::Hsla glyph_color;
  friend bool operator==(const PathSprite&, const PathSprite&) = default;
};

struct SurfaceSprite {
  Bounds<ScaledPixels> bounds;
  davi::scene::ContentMask<ScaledPixels> content_mask;
  std::uint32_t yuv_color_matrix_type = 0;
};

struct GlobalParams {
  float gamma_ratios[4] = {0, 0, 0, 0};
  float global_viewport_size[2] = {0, 0};
  float grayscale_enhanced_contrast = 0;
  float subpixel_enhanced_contrast = 0;
};

struct BlurComputeParams {
  float blur_compute_sigma = 0;
  float blur_compute_pad0 = 0;
  float blur_compute_pad1 = 0;
  float blur_compute_pad2 = 0;
};

static_assert(sizeof(PathRasterizationVertex) == 436);
static_assert(offsetof(PathRasterizationVertex, st_position) == 8);
static_assert(offsetof(PathRasterizationVertex, fill) == 16);
static_assert(offsetof(PathRasterizationVertex, bounds) == 420);
static_assert(sizeof(PathSprite) == 32);
static_assert(offsetof(PathSprite, glyph_color) == 16);
static_assert(sizeof(SurfaceSprite) == 72);
static_assert(offsetof(SurfaceSprite, content_mask) == 16);
static_assert(offsetof(SurfaceSprite, yuv_color_matrix_type) == 68);
static_assert(sizeof(GlobalParams) == 32);
static_assert(offsetof(GlobalParams, global_viewport_size) == 16);
static_assert(offsetof(GlobalParams, grayscale_enhanced_contrast) == 24);
static_assert(offsetof(GlobalParams, subpixel_enhanced_contrast) == 28);
static_assert(sizeof(BlurComputeParams) == 16);

// The path's bounds clipped to its content mask: what it may cover.
Bounds<ScaledPixels> clipped_path_bounds(const davi::scene::Path& path);
// The sprites that carry a pass of rasterised paths onto the frame: one per path when the first
// and the last share a draw order, else one over the union (drawing them apart would blend the
// overlaps of differently ordered paths twice). A pass of a batch holding glyphs has one sprite
// over its whole pixels, carrying its glyph colour (davi::scene::path_pass_ends).
std::vector<PathSprite> path_sprites(std::span<const davi::scene::Path> paths,
                                     bool glyph_batch = false);

// [Instance buffers]

// A structured buffer of `element_size`-byte records, grown to powers of two, never shrunk.
struct InstanceBuffer {
  const char* label = "";
  UINT element_size = 0;
  UINT capacity = 0;
  ComRef<ID3D11Buffer> buffer;
  ComRef<ID3D11ShaderResourceView> view;  // over the whole buffer

  static xstd::Result<InstanceBuffer> create(ID3D11Device* device, const char* label,
                                             UINT element_size, UINT capacity);
  // Writes `count` records (discarding what the buffer held), growing it first when needed.
  xstd::Result<void> upload(ID3D11Device* device, ID3D11DeviceContext* context, const void* records,
                            std::size_t count);
};

// The smallest power of two not below `count` (1 for 0 and 1).
std::size_t grown_capacity(std::size_t count);

xstd::Result<ComRef<ID3D11Buffer>> create_instance_buffer(ID3D11Device* device, UINT element_size,
                                                          UINT capacity);
xstd::Result<ComRef<ID3D11ShaderResourceView>> create_buffer_view(ID3D11Device* device,
                                                                  ID3D11Buffer* buffer);
// A view of `count` records from `first`: instance 0 of a draw through it is record `first`.
xstd::Result<ComRef<ID3D11ShaderResourceView>> create_buffer_range_view(ID3D11Device* device,
                                                                        ID3D11Buffer* buffer,
                                                                        UINT first, UINT count);

// [Pipelines]

struct RenderPipeline {
  ComRef<ID3D11VertexShader> vertex_shader;
  ComRef<ID3D11PixelShader> pixel_shader;
  InstanceBuffer instances;
  ComRef<ID3D11BlendState> blend_state;
};

// The bytecode of every entry point the pipelines use, or none at all.
struct CompiledPrograms {
  std::vector<ComRef<ID3DBlob>> blobs;  // by program; empty when compilation failed
  bool empty() const { return blobs.empty(); }
};

// Compiles every entry point of an HLSL text; a failure answers no programs and logs the
// compiler's message at error level.
CompiledPrograms compile_programs(std::string_view source);

struct DirectXRenderPipelines {
  RenderPipeline shadow;
  RenderPipeline quad;
  RenderPipeline glass;
  ComRef<ID3D11ComputeShader> blur;
  RenderPipeline path_rasterization;
  RenderPipeline path_sprite;
  RenderPipeline underline;
  RenderPipeline monochrome_sprite;
  RenderPipeline subpixel_sprite;
  RenderPipeline polychrome_sprite;
  RenderPipeline surface;

  // None when the programs could not be compiled in this process (logged once).
  static xstd::Result<std::optional<DirectXRenderPipelines>> create(ID3D11Device* device);
  // From the given programs; none when there are none.
  static xstd::Result<std::optional<DirectXRenderPipelines>> create(
      ID3D11Device* device, const CompiledPrograms& programs);
};

// Starts compiling the embedded HLSL (once per process, in the background).
void start_compiling_shader_programs();
// Waits for the programs; false when they cannot be compiled here.
bool shader_programs_available();

void set_pipeline_state(ID3D11DeviceContext* context, ID3D11ShaderResourceView* view,
                        D3D11_PRIMITIVE_TOPOLOGY topology, const D3D11_VIEWPORT& viewport,
                        const RenderPipeline& pipeline, ID3D11Buffer* global_params);

}  // namespace davi_windows

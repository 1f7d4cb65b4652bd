/*
 * Compiles an HLSL text into bytecode and builds from it the Direct3D pipelines for the primitive
 * kinds, with the growing GPU buffers that carry their records. Compilation runs once on a
 * background thread; whoever first needs the result waits for it, and one failed program leaves an
 * empty set. DirectXRenderPipelines::create then joins two programs, an instance buffer and a
 * blend state for each row of its table. Before a draw, set_pipeline_state binds one such pipeline
 * with a view of its records.
 */
#include "directx/pipelines.h"

#include <d3dcompiler.h>

#include <bit>
#include <cstring>
#include <future>
#include <string>

#include "davi/scene/scene.h"
#include "directx/shader_source.h"
#include "logs.h"
#include "xlog/log.h"

namespace davi_windows {

namespace {


using davi::scene::Path;

// [Programs]

enum class Program : std::size_t {
  // Each value is the index of its program in kEntryPoints and in CompiledPrograms::blobs, so a
  // new program goes at the same position in the enum and the table. The assertion below checks
  // only the count, not the order.
  ShadowVertex, ShadowFragment, QuadVertex, QuadFragment, GlassVertex, GlassFragment, BlurCompute,
  PathRasterizationVertex, PathRasterizationFragment, PathSpriteVertex, PathSpriteFragment,
  UnderlineVertex, UnderlineFragment, MonochromeSpriteVertex, MonochromeSpriteFragment,
  SubpixelSpriteFragment, PolychromeSpriteVertex, PolychromeSpriteFragment, SurfaceVertex,
  SurfaceFragment, Count
};

struct EntryPoint {
  const char* name;
  const char* target;
};

constexpr EntryPoint kEntryPoints[] = {
    {"shadow_vertex", "vs_4_1"},
    {"shadow_fragment", "ps_4_1"},
    {"quad_vertex", "vs_4_1"},
    {"quad_fragment", "ps_4_1"},
    {"glass_vertex", "vs_4_1"},
    {"glass_fragment", "ps_4_1"},
    {"blur_compute", "cs_5_0"},
    {"path_rasterization_vertex", "vs_4_1"},
    {"path_rasterization_fragment", "ps_4_1"},
    {"path_sprite_vertex", "vs_4_1"},
    {"path_sprite_fragment", "ps_4_1"},
    {"underline_vertex", "vs_4_1"},
    {"underline_fragment", "ps_4_1"},
    {"monochrome_sprite_vertex", "vs_4_1"},
    {"monochrome_sprite_fragment", "ps_4_1"},
    {"subpixel_sprite_fragment", "ps_4_1"},
    {"polychrome_sprite_vertex", "vs_4_1"},
    {"polychrome_sprite_fragment", "ps_4_1"},
    {"surface_vertex", "vs_4_1"},
    {"surface_fragment", "ps_4_1"},
};
static_assert(std::size(kEntryPoints) == static_cast<std::size_t>(Program::Count));

}  // namespace

// All or nothing: the first failure drops the programs already built, so callers only test for an
// empty set. On success the blobs stand in table order.
CompiledPrograms compile_programs(std::string_view source) {
  CompiledPrograms out;
  for (const EntryPoint& entry : kEntryPoints) {
    ComRef<ID3DBlob> code, errors;
    const HRESULT hr = D3DCompile(source.data(), source.size(), "shaders.hlsl", nullptr, nullptr,
                                  entry.name, entry.target, D3DCOMPILE_OPTIMIZATION_LEVEL3, 0,
                                  code.put(), errors.put());
    if (FAILED(hr) || !code) {
      std::string message = errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                                 errors->GetBufferSize())
                                   : services::hresult_description(FAILED(hr) ? hr : E_POINTER);
      // The compiler's blob counts its closing NUL, which would end up in the log. A 4-byte blob
      // of "abc" and a NUL is cut to 3; with no NUL, find gives npos and min keeps the full size.
      message.resize(std::min(message.size(), message.find('\0')));
      while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
      kRendererLog.error("Compiling shader program {} ({}) failed; drawing only clears the window: {}",
                 entry.name, entry.target, message);
      out.blobs.clear();
      return out;
    }
    out.blobs.push_back(std::move(code));
  }
  return out;
}

namespace {

// Compiled once per process, on a thread of its own from the first request on, so that the
// platform can start it before the first window needs it. Every window and every device rebuild
// shares the bytecode, and a failure is logged once.
const std::shared_future<CompiledPrograms>& programs_in_progress() {
  // Initialising a function's static is thread-safe, so callers racing on the first request still
  // start one compilation. The shared future lets several threads read the one result.
  static const std::shared_future<CompiledPrograms> programs =
      std::async(std::launch::async, [] { return compile_programs(shader_source()); }).share();
  return programs;
}

const CompiledPrograms& compiled_programs() { return programs_in_progress().get(); }

// Indexes without a bounds check, so the set has to be complete; DirectXRenderPipelines::create
// verifies that first. The set keeps ownership of the blob.
ID3DBlob* blob(const CompiledPrograms& programs, Program program) {
  return programs.blobs[static_cast<std::size_t>(program)].get();
}

enum class Blend { Default, PathRasterization, PathSprite, Subpixel };

// Every mode adds source and destination after scaling them. Filling in RenderTarget[0] is enough,
// because with independent blending off it governs all targets.
xstd::Result<ComRef<ID3D11BlendState>> create_blend_state(ID3D11Device* device, Blend blend) {
  D3D11_BLEND_DESC desc{};
  desc.AlphaToCoverageEnable = FALSE;
  desc.IndependentBlendEnable = FALSE;
  D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
  target.BlendEnable = TRUE;
  target.BlendOp = D3D11_BLEND_OP_ADD;
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  switch (blend) {
    case Blend::Default:
      // The source colour is scaled by its alpha here: 0.8 at alpha 0.5 over 0.4 gives 0.8 × 0.5 +
      // 0.4 × 0.5 = 0.6. Alphas are added, so 0.5 over 0.25 gives 0.75.
      target.SrcBlend = D3D11_BLEND_SRC_ALPHA;
      target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
      target.SrcBlendAlpha = D3D11_BLEND_ONE;
      target.DestBlendAlpha = D3D11_BLEND_ONE;
      break;
    case Blend::PathRasterization:
      // Takes colour as already multiplied by alpha, and treats alpha by the same rule, so
      // overlapping coverage builds up without passing 1: 0.5 over 0.5 gives 0.5 + 0.5 × 0.5 =
      // 0.75.
      target.SrcBlend = D3D11_BLEND_ONE;
      target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
      target.SrcBlendAlpha = D3D11_BLEND_ONE;
      target.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
      break;
    case Blend::PathSprite:
      // The source colour counts as premultiplied, matching what PathRasterization blending leaves
      // behind; scaling it by alpha again would darken soft edges.
      target.SrcBlend = D3D11_BLEND_ONE;
      target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
      target.SrcBlendAlpha = D3D11_BLEND_ONE;
      target.DestBlendAlpha = D3D11_BLEND_ONE;
      break;
    case Blend::Subpixel:
      // Dual-source blending: the pixel shader's second output weights each colour channel
      // separately. A red weight of 0.25 takes a quarter of the source's red and three quarters of
      // the target's.
      target.SrcBlend = D3D11_BLEND_SRC1_COLOR;
      target.DestBlend = D3D11_BLEND_INV_SRC1_COLOR;
      target.SrcBlendAlpha = D3D11_BLEND_ONE;
      target.DestBlendAlpha = D3D11_BLEND_ZERO;
      // Alpha is left out of the mask, so the target keeps its own and the two alpha factors above
      // have no effect.
      target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_GREEN |
                                     D3D11_COLOR_WRITE_ENABLE_BLUE;
      break;
  }
  ComRef<ID3D11BlendState> state;
  if (auto r = made(device->CreateBlendState(&desc, state.put()), state, "Creating blend state");
      r.is_err())
    return std::move(r).error();
  return state;
}

// One row of the pipeline table; capacity counts records, not bytes. The InstanceBuffer keeps
// label as a bare pointer, so it has to outlive the pipeline, as a string literal does.
struct PipelineDesc {
  const char* label;
  Program vertex;
  Program fragment;
  UINT element_size;
  UINT capacity;
  Blend blend;
};

xstd::Result<RenderPipeline> create_pipeline(ID3D11Device* device, const CompiledPrograms& programs,
                                             const PipelineDesc& desc) {
  RenderPipeline out;
  ID3DBlob* vertex = blob(programs, desc.vertex);
  if (auto r = made(device->CreateVertexShader(vertex->GetBufferPointer(), vertex->GetBufferSize(),
                                               nullptr, out.vertex_shader.put()),
                    out.vertex_shader, "Creating vertex shader");
      r.is_err())
    return std::move(r).error();
  ID3DBlob* pixel = blob(programs, desc.fragment);
  if (auto r = made(device->CreatePixelShader(pixel->GetBufferPointer(), pixel->GetBufferSize(),
                                              nullptr, out.pixel_shader.put()),
                    out.pixel_shader, "Creating pixel shader");
      r.is_err())
    return std::move(r).error();
  auto instances = InstanceBuffer::create(device, desc.label, desc.element_size, desc.capacity);
  if (instances.is_err()) return std::move(instances).error();
  out.instances = std::move(*instances);
  auto blend = create_blend_state(device, desc.blend);
  if (blend.is_err()) return std::move(blend).error();
  out.blend_state = std::move(*blend);
  return out;
}

}  // namespace

// [Paths]

Bounds<ScaledPixels> clipped_path_bounds(const Path& path) {
  return path.bounds.intersect(path.content_mask.bounds);
}

std::vector<PathSprite> path_sprites(std::span<const Path> paths, bool glyph_batch) {
  std::vector<PathSprite> out;
  if (paths.empty()) return out;
  // One colour serves the whole glyph pass, taken from its first path, so a pass must not mix
  // glyph colours.
  if (glyph_batch) {
    out.push_back(
        {davi::scene::whole_pixel_bounds(paths), davi::scene::glyph_sprite_color(paths.front())});
    return out;
  }
  // Comparing only the two ends relies on the paths being sorted by draw order. Orders 3, 3, 3
  // give three sprites; orders 3, 3, 4 give one over the union of all three.
  if (paths.front().order == paths.back().order) {
    out.reserve(paths.size());
    for (const Path& path : paths) out.push_back({clipped_path_bounds(path), {}});
    return out;
  }
  Bounds<ScaledPixels> all = clipped_path_bounds(paths.front());
  for (const Path& path : paths.subspan(1)) all = all.union_(clipped_path_bounds(path));
  out.push_back({all, {}});
  return out;
}

// [Instance buffers]

std::size_t grown_capacity(std::size_t count) { return std::bit_ceil(std::max<std::size_t>(count, 1)); }

// Dynamic usage with CPU write access is what lets upload map the buffer with WRITE_DISCARD. The
// size is a 32-bit product, so callers must keep it in range: 32 records of 436 bytes take 13,952
// bytes.
xstd::Result<ComRef<ID3D11Buffer>> create_instance_buffer(ID3D11Device* device, UINT element_size,
                                                          UINT capacity) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = element_size * capacity;
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
  desc.StructureByteStride = element_size;
  ComRef<ID3D11Buffer> buffer;
  if (auto r = made(device->CreateBuffer(&desc, nullptr, buffer.put()), buffer,
                    "Creating instance buffer");
      r.is_err())
    return std::move(r).error();
  return buffer;
}

xstd::Result<ComRef<ID3D11ShaderResourceView>> create_buffer_view(ID3D11Device* device,
                                                                  ID3D11Buffer* buffer) {
  ComRef<ID3D11ShaderResourceView> view;
  if (auto r = made(device->CreateShaderResourceView(buffer, nullptr, view.put()), view,
                    "Creating buffer view");
      r.is_err())
    return std::move(r).error();
  return view;
}

xstd::Result<ComRef<ID3D11ShaderResourceView>> create_buffer_range_view(ID3D11Device* device,
                                                                        ID3D11Buffer* buffer,
                                                                        UINT first, UINT count) {
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  // A structured buffer's view takes no format. The range counts records, not bytes: first 10 and
  // count 3 expose records 10 to 12.
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
  desc.Buffer.FirstElement = first;
  desc.Buffer.NumElements = count;
  ComRef<ID3D11ShaderResourceView> view;
  if (auto r = made(device->CreateShaderResourceView(buffer, &desc, view.put()), view,
                    "Creating buffer range view");
      r.is_err())
    return std::move(r).error();
  return view;
}

xstd::Result<InstanceBuffer> InstanceBuffer::create(ID3D11Device* device, const char* label,
                                                    UINT element_size, UINT capacity) {
  InstanceBuffer out;
  out.label = label;
  out.element_size = element_size;
  out.capacity = capacity;
  auto buffer = create_instance_buffer(device, element_size, capacity);
  if (buffer.is_err()) return std::move(buffer).error();
  out.buffer = std::move(*buffer);
  auto view = create_buffer_view(device, out.buffer.get());
  if (view.is_err()) return std::move(view).error();
  out.view = std::move(*view);
  return out;
}

// A failed growth returns before any member changes, so buffer, view and capacity still match.
// Growth replaces buffer and view, so callers fetch them after this call.
xstd::Result<void> InstanceBuffer::upload(ID3D11Device* device, ID3D11DeviceContext* context,
                                          const void* records, std::size_t count) {
  if (capacity < count) {
    const std::size_t grown = grown_capacity(count);
    // Dividing avoids overflow in the byte size. For 436-byte records the limit is 9,850,842, so a
    // capacity of 8,388,608 passes and the next power of two, 16,777,216, is refused.
    if (grown > UINT32_MAX / element_size)
      return xstd::make_error(fmt::format("{} records do not fit one {} buffer", count, label));
    const UINT new_capacity = static_cast<UINT>(grown);
    kRendererLog.debug("Updating {} buffer size from {} to {}", label, capacity, new_capacity);
    auto grown_buffer = create_instance_buffer(device, element_size, new_capacity);
    if (grown_buffer.is_err()) return std::move(grown_buffer).error();
    auto grown_view = create_buffer_view(device, grown_buffer->get());
    if (grown_view.is_err()) return std::move(grown_view).error();
    buffer = std::move(*grown_buffer);
    view = std::move(*grown_view);
    capacity = new_capacity;
  }
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Discarding hands back fresh memory, so draws already queued keep reading the old records and
  // the CPU need not wait for the GPU.
  if (auto r = hresult_context(context->Map(buffer.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped),
                               "Mapping instance buffer");
      r.is_err())
    return r;
  // An empty vector may pass a null pointer, which memcpy does not accept even for zero bytes.
  if (count > 0) std::memcpy(mapped.pData, records, count * element_size);
  context->Unmap(buffer.get(), 0);
  return {};
}

// [Pipelines]

void start_compiling_shader_programs() { programs_in_progress(); }

bool shader_programs_available() { return !compiled_programs().empty(); }

xstd::Result<std::optional<DirectXRenderPipelines>> DirectXRenderPipelines::create(
    ID3D11Device* device) {
  return create(device, compiled_programs());
}

// An empty set answers nullopt, so the renderer can go on without pipelines. A set of another size
// is an error, because blob could then read past its end.
xstd::Result<std::optional<DirectXRenderPipelines>> DirectXRenderPipelines::create(
    ID3D11Device* device, const CompiledPrograms& programs) {
  if (programs.empty()) return std::optional<DirectXRenderPipelines>();
  if (programs.blobs.size() != std::size(kEntryPoints))
    return xstd::make_error(fmt::format("{} compiled programs for {} entry points",
                                        programs.blobs.size(), std::size(kEntryPoints)));

  using davi::scene::MonochromeSprite;
  using davi::scene::PolychromeSprite;
  using davi::scene::SubpixelSprite;
  // Capacities are starting sizes in records, and upload grows them. The monochrome and subpixel
  // rows share a vertex program, so both record types must have the layout it reads.
  const PipelineDesc kPipelines[] = {
      {"shadow_pipeline", Program::ShadowVertex, Program::ShadowFragment,
       sizeof(davi::scene::Shadow), 4, Blend::Default},
      {"quad_pipeline", Program::QuadVertex, Program::QuadFragment, sizeof(davi::scene::Quad), 64,
       Blend::Default},
      {"glass_pipeline", Program::GlassVertex, Program::GlassFragment, sizeof(davi::scene::Glass), 16,
       Blend::Default},
      {"path_rasterization_pipeline", Program::PathRasterizationVertex,
       Program::PathRasterizationFragment, sizeof(PathRasterizationVertex), 32,
       Blend::PathRasterization},
      {"path_sprite_pipeline", Program::PathSpriteVertex, Program::PathSpriteFragment,
       sizeof(PathSprite), 4, Blend::PathSprite},
      {"underline_pipeline", Program::UnderlineVertex, Program::UnderlineFragment,
       sizeof(davi::scene::Underline), 4, Blend::Default},
      {"monochrome_sprite_pipeline", Program::MonochromeSpriteVertex,
       Program::MonochromeSpriteFragment, sizeof(MonochromeSprite), 512, Blend::Default},
      {"subpixel_sprite_pipeline", Program::MonochromeSpriteVertex, Program::SubpixelSpriteFragment,
       sizeof(SubpixelSprite), 512, Blend::Subpixel},
      {"polychrome_sprite_pipeline", Program::PolychromeSpriteVertex,
       Program::PolychromeSpriteFragment, sizeof(PolychromeSprite), 16, Blend::Default},
      {"surface_pipeline", Program::SurfaceVertex, Program::SurfaceFragment, sizeof(SurfaceSprite), 4,
       Blend::Default},
  };

  DirectXRenderPipelines out;
  // Entry i receives the pipeline of row i in kPipelines, so the two lists have to change together
  // and keep the same length.
  RenderPipeline* const targets[] = {&out.shadow,    &out.quad,     &out.glass,
                                     &out.path_rasterization, &out.path_sprite, &out.underline,
                                     &out.monochrome_sprite,  &out.subpixel_sprite,
                                     &out.polychrome_sprite,  &out.surface};
  for (std::size_t i = 0; i < std::size(kPipelines); ++i) {
    auto pipeline = create_pipeline(device, programs, kPipelines[i]);
    if (pipeline.is_err()) return std::move(pipeline).error().context(kPipelines[i].label);
    *targets[i] = std::move(*pipeline);
    if (targets[i] == &out.glass) {  // the blur program comes between glass and paths
      ID3DBlob* code = blob(programs, Program::BlurCompute);
      if (auto r = made(device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(),
                                                    nullptr, out.blur.put()),
                        out.blur, "Creating blur compute shader");
          r.is_err())
        return std::move(r).error();
    }
  }
  return std::optional<DirectXRenderPipelines>(std::move(out));
}

// Slot 1 carries the records in both stages; slot 0 is left to the caller for a texture. Render
// target and samplers are not touched, so they stay as the context last had them.
void set_pipeline_state(ID3D11DeviceContext* context, ID3D11ShaderResourceView* view,
                        D3D11_PRIMITIVE_TOPOLOGY topology, const D3D11_VIEWPORT& viewport,
                        const RenderPipeline& pipeline, ID3D11Buffer* global_params) {
  context->VSSetShaderResources(1, 1, &view);
  context->PSSetShaderResources(1, 1, &view);
  context->IASetPrimitiveTopology(topology);
  context->RSSetViewports(1, &viewport);
  context->VSSetShader(pipeline.vertex_shader.get(), nullptr, 0);
  context->PSSetShader(pipeline.pixel_shader.get(), nullptr, 0);
  context->VSSetConstantBuffers(0, 1, &global_params);
  context->PSSetConstantBuffers(0, 1, &global_params);
  // A null blend factor stands for ones, and no blend mode here reads it. The full mask lets every
  // sample of a multisampled target be written.
  context->OMSetBlendState(pipeline.blend_state.get(), nullptr, 0xFFFFFFFFu);
}

}  // namespace davi_windows

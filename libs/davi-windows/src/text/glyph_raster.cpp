// Glyph bitmaps: raster bounds, coverage (grayscale or ClearType) from DirectWrite's glyph-run
// analysis, and colour (COLR) glyphs composited layer by layer on the GPU.

#include "win32.h"

#include <d3dcompiler.h>
#include <dwrite_3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "text/text_gamma.h"
#include "text/text_state.h"

namespace davi_windows::text {

using davi::geometry::Bounds;
using davi::geometry::DevicePixels;
using davi::platform::RasterizedGlyph;
using davi::platform::RenderGlyphParams;

namespace {

// The layer compositing programs: a strip of four vertices covering the viewport, and the
// coverage of one layer turned into premultiplied colour with the system's text gamma.
constexpr std::string_view kLayerShaders = R"hlsl(
cbuffer GlyphLayerTextureParams : register(b0) {
  int2 bounds_origin;
  int2 bounds_size;
  float4 run_color;
  float4 gamma_ratios;
  float grayscale_enhanced_contrast;
  float3 _pad;
};

Texture2D<float4> t_layer : register(t0);
SamplerState s_layer : register(s0);

struct LayerVertex {
  float4 position : SV_Position;
  float2 texcoord : TEXCOORD0;
};

LayerVertex layer_vertex(uint vertex_id : SV_VertexID) {
  float u = (float)((vertex_id * 2) & 2);
  float w = (float)(vertex_id & 2);
  LayerVertex output;
  output.position = float4(u * 2.0 - 1.0, -(w * 2.0 - 1.0), 0.0, 1.0);
  output.texcoord = float2(u, w);
  return output;
}

float4 layer_fragment(LayerVertex input) : SV_Target {
  float f = dot(run_color.rgb, float3(0.3, 0.59, 0.11));
  float k = grayscale_enhanced_contrast * saturate((0.75 - f) * 4.0);
  float a = t_layer.Sample(s_layer, input.texcoord).r;
  float e = a * (k + 1.0) / (a * k + 1.0);
  float c = e + e * (1.0 - e) * ((gamma_ratios.x * f + gamma_ratios.y) * e + (gamma_ratios.z * f + gamma_ratios.w));
  c = c * run_color.a;
  return float4(run_color.rgb * c, c);
}
)hlsl";

// CPU copy of the shader's constant block, so field order and padding must match the HLSL. HLSL
// packs into 16-byte registers: origin and size fill the first, run_color the second, gamma_ratios
// the third, and the contrast with its three padding floats the fourth, 64 bytes together.
struct GlyphLayerTextureParams {
  std::int32_t origin[2];
  std::int32_t size[2];
  float run_color[4];
  float gamma_ratios[4];
  float grayscale_enhanced_contrast;
  float pad[3];
};
// Direct3D 11 wants constant buffer sizes in multiples of 16, and composite_layers uses this size
// both to create the buffer and to copy into it.
static_assert(sizeof(GlyphLayerTextureParams) == 64);

// The two programs as bytecode, compiled once per process.
struct LayerPrograms {
  ComRef<ID3DBlob> vertex;
  ComRef<ID3DBlob> pixel;
  std::string error;  // empty when both compiled
};

// The function-local static is initialised under the language's own once-only guarantee, so
// threads arriving together wait for one compilation. A failure is kept as text and not retried;
// create_gpu_state looks at `error` before touching the blobs.
const LayerPrograms& layer_programs() {
  static const LayerPrograms programs = [] {
    LayerPrograms out;
    auto compile = [&](const char* entry, const char* target, ComRef<ID3DBlob>& blob) {
      ComRef<ID3DBlob> errors;
      const HRESULT hr = D3DCompile(kLayerShaders.data(), kLayerShaders.size(), "glyph_layers.hlsl", nullptr,
                                    nullptr, entry, target, D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, blob.put(),
                                    errors.put());
      // On success the message blob is ignored, so warnings do not count as an error and `error`
      // stays empty.
      if (SUCCEEDED(hr) && blob) return;
      // The compiler may fail without giving a message blob; the HRESULT's own text stands in
      // then, so `error` is non-empty after a failure.
      std::string message = errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                                 errors->GetBufferSize())
                                   : services::hresult_error("D3DCompile", hr).message();
      out.error += fmt::format("{}: {}", entry, message);
    };
    compile("layer_vertex", "vs_4_0", out.vertex);
    compile("layer_fragment", "ps_4_0", out.pixel);
    return out;
  }();
  return programs;
}

xstd::Error gpu_error(std::string_view what, HRESULT hr) { return services::hresult_error(what, hr); }

}  // namespace

// Builds everything in a local GpuState and returns it by value, so a failure halfway leaves the
// caller's existing state untouched. A result without shaders still counts as success:
// composite_layers and colour_glyph test for them and report an error, which rasterize_glyph turns
// into plain coverage.
xstd::Result<GpuState> create_gpu_state(ID3D11Device* device, ID3D11DeviceContext* context) {
  if (!device || !context) return xstd::make_error("DirectWrite GPU state: no device");
  GpuState gpu;
  gpu.device = share(device);
  gpu.context = share(context);

  // Source-over for premultiplied colour: result = source + destination × (1 − source alpha), for
  // colour and alpha alike. It matches layer_fragment, which already multiplies the colour by its
  // coverage; a SRC_ALPHA source factor would apply the coverage twice and darken the edges.
  D3D11_BLEND_DESC blend{};
  blend.RenderTarget[0].BlendEnable = TRUE;
  blend.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
  blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
  blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
  blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
  blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
  blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  if (HRESULT hr = device->CreateBlendState(&blend, gpu.blend.put()); FAILED(hr) || !gpu.blend)
    return gpu_error("CreateBlendState", FAILED(hr) ? hr : E_POINTER);

  D3D11_SAMPLER_DESC sampler{};
  // Point sampling suits layers drawn at one texel per pixel, where filtering could only blur the
  // coverage. Outside the texture the border colour, zero here, reads as no coverage.
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_BORDER;
  sampler.MipLODBias = 0;
  sampler.MaxAnisotropy = 1;
  sampler.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  sampler.MinLOD = 0;
  sampler.MaxLOD = 0;
  if (HRESULT hr = device->CreateSamplerState(&sampler, gpu.sampler.put()); FAILED(hr))
    return gpu_error("CreateSamplerState", hr);

  // Without programs (a system whose compiler cannot build them) colour glyphs fall back to
  // their coverage; text itself is unaffected.
  const LayerPrograms& programs = layer_programs();
  if (!programs.error.empty()) {
    // Creating the GPU state again would find the same cached compile error, so the message is
    // logged once per process.
    static std::once_flag logged;
    std::call_once(logged, [&] {
      kTextLog.error("colour glyph programs do not compile; emoji draw as coverage: {}", programs.error);
    });
    return gpu;
  }
  if (HRESULT hr = device->CreateVertexShader(programs.vertex->GetBufferPointer(), programs.vertex->GetBufferSize(),
                                              nullptr, gpu.vertex_shader.put());
      FAILED(hr) || !gpu.vertex_shader)
    return gpu_error("CreateVertexShader", FAILED(hr) ? hr : E_POINTER);
  if (HRESULT hr = device->CreatePixelShader(programs.pixel->GetBufferPointer(), programs.pixel->GetBufferSize(),
                                             nullptr, gpu.pixel_shader.put());
      FAILED(hr) || !gpu.pixel_shader)
    return gpu_error("CreatePixelShader", FAILED(hr) ? hr : E_POINTER);
  return gpu;
}

namespace {

// Scales without moving: the translation terms are zero. Font sizes stay in layout units and this
// matrix takes them to device pixels.
DWRITE_MATRIX scale_transform(float scale) { return DWRITE_MATRIX{scale, 0, 0, scale, 0, 0}; }

// Sets up the analysis of a single glyph. glyph_raster_bounds and coverage both go through here,
// so the measured box and the pixels come from the same mode, grid fit and placement; changing one
// path alone would clip or shift glyphs. The advance is zero because nothing follows the glyph.
xstd::Result<ComRef<IDWriteGlyphRunAnalysis>> analyse(IDWriteFactory5& factory, const ResolvedFont& font,
                                                      const RenderGlyphParams& params) {
  const UINT16 glyph = static_cast<UINT16>(params.glyph_id.value);
  const FLOAT advance = 0;
  const DWRITE_GLYPH_OFFSET offset{};
  const DWRITE_GLYPH_RUN run{font.face.get(), params.font_size, 1, &glyph, &advance, &offset, FALSE, 0};
  const DWRITE_MATRIX transform = scale_transform(params.scale_factor);
  DWRITE_RENDERING_MODE1 mode = DWRITE_RENDERING_MODE1_NATURAL_SYMMETRIC;
  DWRITE_GRID_FIT_MODE grid_fit = DWRITE_GRID_FIT_MODE_DEFAULT;
  HRESULT hr = font.face->GetRecommendedRenderingMode(params.font_size, 96, 96, &transform, FALSE,
                                                      DWRITE_OUTLINE_THRESHOLD_ANTIALIASED,
                                                      DWRITE_MEASURING_MODE_NATURAL, nullptr, &mode, &grid_fit);
  if (FAILED(hr)) return services::hresult_error("GetRecommendedRenderingMode", hr);
  // DirectWrite recommends outline mode for very large glyphs, expecting the caller to draw the
  // path itself. CreateGlyphRunAnalysis does not accept that mode, so those glyphs are rasterised
  // with symmetric antialiasing as well.
  if (mode == DWRITE_RENDERING_MODE1_OUTLINE) mode = DWRITE_RENDERING_MODE1_NATURAL_SYMMETRIC;
  ComRef<IDWriteGlyphRunAnalysis> analysis;
  hr = factory.CreateGlyphRunAnalysis(
      &run, &transform, mode, DWRITE_MEASURING_MODE_NATURAL, grid_fit,
      params.subpixel ? DWRITE_TEXT_ANTIALIAS_MODE_CLEARTYPE : DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE,
      static_cast<float>(params.subpixel_variant_x) * 0.25f / params.scale_factor,
      static_cast<float>(params.subpixel_variant_y) / params.scale_factor, analysis.put());
  if (FAILED(hr) || !analysis) return services::hresult_error("CreateGlyphRunAnalysis", FAILED(hr) ? hr : E_POINTER);
  return analysis;
}

// Must agree with the antialias mode chosen in analyse: ClearType analyses yield three bytes a
// pixel, grayscale ones a single byte through the 1x1 type, despite its name.
DWRITE_TEXTURE_TYPE texture_type(bool subpixel) {
  return subpixel ? DWRITE_TEXTURE_CLEARTYPE_3x1 : DWRITE_TEXTURE_ALIASED_1x1;
}

// Looks up the font and checks the final pixel size before DirectWrite sees it. The pointer leads
// into the state's font list, so it may be used only while the caller holds the state lock.
xstd::Result<const ResolvedFont*> font_of(const DirectWriteTextSystem::State& state, const RenderGlyphParams& params) {
  const ResolvedFont* font = state.resolved(params.font_id);
  if (!font) return xstd::make_error(fmt::format("text system: unknown font id {}", params.font_id.value));
  const float pixels = params.font_size * params.scale_factor;
  // The finite test comes first because NaN would slip through both comparisons. Size 16 at scale
  // 2 gives 32 and passes; 4096 is still accepted, while 3000 at scale 2 is refused.
  if (!std::isfinite(pixels) || pixels <= 0 || pixels > DirectWriteTextSystem::kMaxGlyphTexels)
    return xstd::make_error(fmt::format("text system: glyph size {} is out of range", pixels));
  return font;
}

// Coverage of the glyph over `rect`: one byte per pixel, or R, G, B, 0 when `subpixel`.
xstd::Result<std::vector<std::uint8_t>> coverage(IDWriteFactory5& factory, const ResolvedFont& font,
                                                 const RenderGlyphParams& params, const RECT& rect) {
  auto analysis = TRY(analyse(factory, font, params));
  // The sides are cast to an unsigned type, so a reversed rectangle would become a huge count.
  // rasterize_glyph rejects empty and negative sizes before it gets here.
  const std::size_t pixels = static_cast<std::size_t>(rect.right - rect.left) * static_cast<std::size_t>(rect.bottom - rect.top);
  // For subpixel output the buffer already has its final four bytes a pixel, although DirectWrite
  // is told of three. Two pixels give an 8-byte buffer of which 6 are filled at first.
  std::vector<std::uint8_t> bytes(pixels * (params.subpixel ? 4 : 1));
  const UINT32 size = static_cast<UINT32>(pixels * (params.subpixel ? 3 : 1));
  if (HRESULT hr = analysis->CreateAlphaTexture(texture_type(params.subpixel), &rect, bytes.data(), size); FAILED(hr))
    return services::hresult_error("CreateAlphaTexture", hr);
  if (params.subpixel) {
    // Widened in place from three bytes a pixel to four, last pixel first.
    for (std::size_t i = pixels; i-- > 0;) {
      // All three values are read before any is written because source and destination overlap.
      // With two pixels, the last reads bytes 3 to 5 and writes 4 to 7, then the first reads 0 to
      // 2 and writes 0 to 3. Going forwards, the first pixel's zero would land on byte 3, the
      // second one's red.
      const std::uint8_t r = bytes[i * 3], g = bytes[i * 3 + 1], b = bytes[i * 3 + 2];
      bytes[i * 4] = r;
      bytes[i * 4 + 1] = g;
      bytes[i * 4 + 2] = b;
      bytes[i * 4 + 3] = 0;
    }
  }
  return bytes;
}

// One layer uploaded to the GPU: its coverage texture with the view the shader reads, its colour,
// and its rectangle in pixels of the target.
struct ColourLayer {
  ComRef<ID3D11ShaderResourceView> view;
  ComRef<ID3D11Texture2D> texture;
  float color[4];
  RECT bounds;
};

}  // namespace

namespace {

// The glyph's COLR layers composited over a transparent texture of the bounds' size; B, G, R, A
// with straight alpha.
xstd::Result<std::vector<std::uint8_t>> colour_glyph(IDWriteFactory5& factory, const GpuState& gpu,
                                                     const ResolvedFont& font, const RenderGlyphParams& params,
                                                     Bounds<DevicePixels> bounds) {
  if (!gpu.vertex_shader || !gpu.pixel_shader) return xstd::make_error("no colour glyph programs");
  const float scale = params.scale_factor;
  // Quarter-pixel steps, divided by the scale because the transform multiplies them again. Variant
  // 3 at scale 1.5 becomes 0.75 / 1.5 = 0.5 layout units, which lands at 0.75 device pixels.
  const D2D1_POINT_2F origin{static_cast<float>(params.subpixel_variant_x) * 0.25f / scale,
                             static_cast<float>(params.subpixel_variant_y) * 0.25f / scale};
  const UINT16 glyph = static_cast<UINT16>(params.glyph_id.value);
  const FLOAT advance = static_cast<float>(bounds.size.width.value);
  // Offsets that bring the layers out relative to the bounds' top-left corner.
  const DWRITE_GLYPH_OFFSET offset{-static_cast<float>(bounds.origin.x.value) / scale,
                                   static_cast<float>(bounds.origin.y.value) / scale};
  const DWRITE_GLYPH_RUN run{font.face.get(), params.font_size, 1, &glyph, &advance, &offset, FALSE, 0};
  const DWRITE_MATRIX transform = scale_transform(scale);
  ComRef<IDWriteColorGlyphRunEnumerator1> layers;
  HRESULT hr = factory.TranslateColorGlyphRun(origin, &run, nullptr, DWRITE_GLYPH_IMAGE_FORMATS_COLR,
                                              DWRITE_MEASURING_MODE_NATURAL, &transform, 0, layers.put());
  // A glyph without colour layers also ends here, since DirectWrite reports that as a failure
  // code. rasterize_glyph answers it with the grayscale fallback.
  if (FAILED(hr) || !layers) return services::hresult_error("TranslateColorGlyphRun", FAILED(hr) ? hr : E_POINTER);

  std::vector<LayerCoverage> kept;
  for (;;) {
    BOOL more = FALSE;
    if (hr = layers->MoveNext(&more); FAILED(hr)) return services::hresult_error("MoveNext", hr);
    if (!more) break;
    const DWRITE_COLOR_GLYPH_RUN1* layer = nullptr;
    if (hr = layers->GetCurrentRun(&layer); FAILED(hr) || !layer)
      return services::hresult_error("GetCurrentRun", FAILED(hr) ? hr : E_POINTER);
    // The TrueType bit is masked off before comparing, so a layer marked COLR passes with or
    // without it. A run marked TrueType alone leaves zero and is skipped.
    if ((layer->glyphImageFormat & ~DWRITE_GLYPH_IMAGE_FORMATS_TRUETYPE) != DWRITE_GLYPH_IMAGE_FORMATS_COLR) continue;
    ComRef<IDWriteGlyphRunAnalysis> analysis;
    hr = factory.CreateGlyphRunAnalysis(&layer->glyphRun, &transform, DWRITE_RENDERING_MODE1_NATURAL_SYMMETRIC,
                                        DWRITE_MEASURING_MODE_NATURAL, DWRITE_GRID_FIT_MODE_DEFAULT,
                                        DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE, origin.x, origin.y, analysis.put());
    if (FAILED(hr) || !analysis) return services::hresult_error("CreateGlyphRunAnalysis", FAILED(hr) ? hr : E_POINTER);
    RECT rect{};
    if (hr = analysis->GetAlphaTextureBounds(DWRITE_TEXTURE_ALIASED_1x1, &rect); FAILED(hr))
      return services::hresult_error("GetAlphaTextureBounds", hr);
    const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
    // Layers without ink are dropped here because composite_layers treats an empty rectangle as an
    // error, and one blank layer would then cost the glyph all its colour.
    if (width < 1 || height < 1) continue;
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (hr = analysis->CreateAlphaTexture(DWRITE_TEXTURE_ALIASED_1x1, &rect, alpha.data(), static_cast<UINT32>(alpha.size()));
        FAILED(hr))
      return services::hresult_error("CreateAlphaTexture", hr);
    // The colour and rectangle are stored by value: the run description belongs to the enumerator
    // and does not outlast its next step. Append order is paint order, bottom layer first.
    kept.push_back({std::move(alpha), {layer->runColor.r, layer->runColor.g, layer->runColor.b, layer->runColor.a}, rect});
  }

  // With no layer left this still succeeds and gives a fully transparent bitmap, so
  // rasterize_glyph does not fall back to coverage in that case.
  return composite_layers(gpu, kept, bounds.size.width.value, bounds.size.height.value);
}

}  // namespace

// Uploads the layers, draws them in order onto a cleared target, copies the result to a
// CPU-readable texture and converts it to straight alpha. It takes no lock itself: it drives the
// immediate context, which must not be used by two threads at once, so rasterize_glyph calls in
// with gpu_mutex held. Both target sides must be positive.
xstd::Result<std::vector<std::uint8_t>> composite_layers(const GpuState& gpu, std::span<const LayerCoverage> layers,
                                                         int target_width, int target_height) {
  if (!gpu.vertex_shader || !gpu.pixel_shader) return xstd::make_error("no colour glyph programs");
  HRESULT hr = S_OK;
  std::vector<ColourLayer> kept;
  for (const LayerCoverage& layer : layers) {
    const LONG width = layer.bounds.right - layer.bounds.left, height = layer.bounds.bottom - layer.bounds.top;
    // UpdateSubresource reads width × height bytes through a bare pointer, so a shorter vector
    // would be read past its end.
    if (width < 1 || height < 1 || layer.alpha.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
      return xstd::make_error("colour glyph: a layer's coverage does not fill its bounds");
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ColourLayer kept_layer{};
    if (hr = gpu.device->CreateTexture2D(&desc, nullptr, kept_layer.texture.put()); FAILED(hr) || !kept_layer.texture)
      return gpu_error("CreateTexture2D", FAILED(hr) ? hr : E_POINTER);
    if (hr = gpu.device->CreateShaderResourceView(kept_layer.texture.get(), nullptr, kept_layer.view.put());
        FAILED(hr) || !kept_layer.view)
      return gpu_error("CreateShaderResourceView", FAILED(hr) ? hr : E_POINTER);
    // The coverage rows are tightly packed at one byte a pixel, so the row pitch equals the width.
    gpu.context->UpdateSubresource(kept_layer.texture.get(), 0, nullptr, layer.alpha.data(), static_cast<UINT>(width), 0);
    std::copy(std::begin(layer.color), std::end(layer.color), kept_layer.color);
    kept_layer.bounds = layer.bounds;
    kept.push_back(std::move(kept_layer));
  }

  const UINT width = static_cast<UINT>(target_width), height = static_cast<UINT>(target_height);
  D3D11_BUFFER_DESC buffer_desc{};
  buffer_desc.ByteWidth = sizeof(GlyphLayerTextureParams);
  // Dynamic with CPU write access, because the layer loop refills this one buffer before each
  // draw.
  buffer_desc.Usage = D3D11_USAGE_DYNAMIC;
  buffer_desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  buffer_desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  ComRef<ID3D11Buffer> constants;
  if (hr = gpu.device->CreateBuffer(&buffer_desc, nullptr, constants.put()); FAILED(hr) || !constants)
    return gpu_error("CreateBuffer", FAILED(hr) ? hr : E_POINTER);
  D3D11_TEXTURE2D_DESC target_desc{};
  target_desc.Width = width;
  target_desc.Height = height;
  target_desc.MipLevels = 1;
  target_desc.ArraySize = 1;
  // The shader writes red, green, blue, alpha, and this format stores them in memory as B, G, R,
  // A. That is the order promised for colour glyphs, so the readback needs no swizzle.
  target_desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  target_desc.SampleDesc.Count = 1;
  target_desc.Usage = D3D11_USAGE_DEFAULT;
  target_desc.BindFlags = D3D11_BIND_RENDER_TARGET;
  ComRef<ID3D11Texture2D> target;
  ComRef<ID3D11RenderTargetView> target_view;
  if (hr = gpu.device->CreateTexture2D(&target_desc, nullptr, target.put()); FAILED(hr) || !target)
    return gpu_error("CreateTexture2D", FAILED(hr) ? hr : E_POINTER);
  if (hr = gpu.device->CreateRenderTargetView(target.get(), nullptr, target_view.put()); FAILED(hr) || !target_view)
    return gpu_error("CreateRenderTargetView", FAILED(hr) ? hr : E_POINTER);
  const float transparent[4] = {0, 0, 0, 0};
  // A new texture's contents are undefined and the first layer blends with whatever is there, so
  // the clear is what makes uncovered pixels transparent.
  gpu.context->ClearRenderTargetView(target_view.get(), transparent);
  // The CPU cannot map the render target directly. The staging texture copies the target's
  // description because CopyResource needs equal dimensions and compatible formats.
  D3D11_TEXTURE2D_DESC staging_desc = target_desc;
  staging_desc.Usage = D3D11_USAGE_STAGING;
  staging_desc.BindFlags = 0;
  staging_desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ComRef<ID3D11Texture2D> staging;
  if (hr = gpu.device->CreateTexture2D(&staging_desc, nullptr, staging.put()); FAILED(hr) || !staging)
    return gpu_error("CreateTexture2D", FAILED(hr) ? hr : E_POINTER);

  ID3D11DeviceContext& context = *gpu.context.get();
  // The pipeline state bound from here on is not saved or put back, so other drawing on this
  // context has to bind its own.
  context.IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // No vertex buffer or input layout is needed: layer_vertex derives the corners from the vertex
  // number.
  context.IASetInputLayout(nullptr);
  context.VSSetShader(gpu.vertex_shader.get(), nullptr, 0);
  context.PSSetShader(gpu.pixel_shader.get(), nullptr, 0);
  ID3D11Buffer* constant_buffers[] = {constants.get()};
  context.VSSetConstantBuffers(0, 1, constant_buffers);
  context.PSSetConstantBuffers(0, 1, constant_buffers);
  ID3D11RenderTargetView* targets[] = {target_view.get()};
  context.OMSetRenderTargets(1, targets, nullptr);
  ID3D11SamplerState* samplers[] = {gpu.sampler.get()};
  context.PSSetSamplers(0, 1, samplers);
  context.OMSetBlendState(gpu.blend.get(), nullptr, 0xFFFFFFFFu);
  const TextGammaParams& gamma = text_gamma_params();

  for (ColourLayer& layer : kept) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discarding hands out fresh memory while earlier draws keep the values they were issued with.
    // Without it, the loop would have to wait for the GPU or overwrite constants still in use.
    if (hr = context.Map(constants.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped); FAILED(hr))
      return gpu_error("Map", hr);
    GlyphLayerTextureParams values{};
    values.origin[0] = layer.bounds.left;
    values.origin[1] = layer.bounds.top;
    values.size[0] = layer.bounds.right - layer.bounds.left;
    values.size[1] = layer.bounds.bottom - layer.bounds.top;
    std::copy(std::begin(layer.color), std::end(layer.color), values.run_color);
    std::copy(gamma.gamma_ratios.begin(), gamma.gamma_ratios.end(), values.gamma_ratios);
    values.grayscale_enhanced_contrast = gamma.grayscale_enhanced_contrast;
    std::memcpy(mapped.pData, &values, sizeof(values));
    context.Unmap(constants.get(), 0);
    ID3D11ShaderResourceView* views[] = {layer.view.get()};
    context.PSSetShaderResources(0, 1, views);
    // The viewport puts the layer at its place in the target and cuts off what lies outside it. A
    // layer with bounds (2, 3)-(12, 9) gets a 10 × 6 viewport at (2, 3), one pixel per texel.
    const D3D11_VIEWPORT viewport{static_cast<float>(layer.bounds.left), static_cast<float>(layer.bounds.top),
                                  static_cast<float>(values.size[0]), static_cast<float>(values.size[1]), 0, 1};
    context.RSSetViewports(1, &viewport);
    // The strip reaches from -1 to 3 in clip space with texture coordinates 0 to 2, twice the
    // viewport in each direction. The visible part is therefore exactly coordinates 0 to 1, the
    // whole layer.
    context.Draw(4, 0);
    // These references can go right after the draw: Direct3D 11 keeps resources alive while they
    // are bound or queued work still needs them.
    layer.view.reset();
    layer.texture.reset();
  }
  // Unbinding stops the context from holding on to the last layer and the target after this
  // function returns.
  ID3D11ShaderResourceView* no_view[] = {nullptr};
  context.PSSetShaderResources(0, 1, no_view);
  context.OMSetRenderTargets(0, nullptr, nullptr);

  context.CopyResource(staging.get(), target.get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // A read map without the do-not-wait flag blocks until the GPU has finished the draws and the
  // copy, so the bytes below are complete.
  if (hr = context.Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped); FAILED(hr)) return gpu_error("Map", hr);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
  // Copied row by row because the driver may pad rows. At width 10, row 3 goes to byte 120 of the
  // result, whatever RowPitch the source uses.
  for (UINT y = 0; y < height; ++y)
    std::memcpy(&bytes[static_cast<std::size_t>(y) * width * 4],
                static_cast<const std::uint8_t*>(mapped.pData) + static_cast<std::size_t>(y) * mapped.RowPitch,
                static_cast<std::size_t>(width) * 4);
  context.Unmap(staging.get(), 0);

  // Straight alpha: c × 255 / a, truncated; transparent pixels stay as they are.
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    // The target holds colour already multiplied by alpha. A channel of 64 under alpha 128 becomes
    // 64 × 255 / 128 = 127. The skip for zero avoids a division by zero, and the cap at 255
    // catches a channel that rounding left above its alpha, such as 5 over 4.
    const unsigned a = bytes[i + 3];
    if (a == 0) continue;
    for (int k = 0; k < 3; ++k) bytes[i + k] = static_cast<std::uint8_t>(std::min(255u, bytes[i + k] * 255u / a));
  }
  return bytes;
}


// Measures the box in device pixels relative to the glyph's origin on the baseline, so parts above
// the baseline have negative y. The shared lock keeps the font pointer valid during the analysis.
xstd::Result<Bounds<DevicePixels>> DirectWriteTextSystem::glyph_raster_bounds(const RenderGlyphParams& params) {
  std::shared_lock lock(state_->lock);
  const ResolvedFont* font = TRY(font_of(*state_, params));
  auto analysis = TRY(analyse(*state_->factory.get(), *font, params));
  RECT rect{};
  if (HRESULT hr = analysis->GetAlphaTextureBounds(texture_type(params.subpixel), &rect); FAILED(hr))
    return services::hresult_error("GetAlphaTextureBounds", hr);
  if (rect.right < rect.left) return Bounds<DevicePixels>{};
  // A glyph without ink, such as a space, gives a zero size here. rasterize_glyph refuses such
  // bounds, so callers have to skip those glyphs.
  return Bounds<DevicePixels>::from_xywh({rect.left}, {rect.top}, {rect.right - rect.left}, {rect.bottom - rect.top});
}

// Takes the box that glyph_raster_bounds gave for the same parameters. Plain glyphs return their
// coverage; emoji try the colour path first and turn any failure there into black with grayscale
// alpha. The size checks come before locking and allocating.
xstd::Result<RasterizedGlyph> DirectWriteTextSystem::rasterize_glyph(const RenderGlyphParams& params,
                                                                     Bounds<DevicePixels> bounds) {
  if (bounds.size.width.value <= 0 || bounds.size.height.value <= 0) return xstd::make_error("glyph bounds are empty");
  if (bounds.size.width.value > kMaxGlyphTexels || bounds.size.height.value > kMaxGlyphTexels)
    return xstd::make_error("text system: glyph bounds exceed the limit");
  std::shared_lock lock(state_->lock);
  const ResolvedFont* font = TRY(font_of(*state_, params));
  const RECT rect{bounds.origin.x.value, bounds.origin.y.value, bounds.origin.x.value + bounds.size.width.value,
                  bounds.origin.y.value + bounds.size.height.value};
  if (!params.is_emoji) {
    auto bytes = TRY(coverage(*state_->factory.get(), *font, params, rect));
    return RasterizedGlyph{bounds.size, std::move(bytes)};
  }
  auto colour = [&] {
    // The shared lock lets several threads rasterise at once, but they share one immediate
    // context, so the colour path is serialised. The lambda's scope releases the mutex before the
    // fallback runs.
    std::lock_guard gpu_lock(state_->gpu_mutex);
    return colour_glyph(*state_->factory.get(), state_->gpu, *font, params, bounds);
  }();
  if (colour.is_ok()) return RasterizedGlyph{bounds.size, std::move(colour).value()};
  // No colour for it: black carrying the grayscale coverage.
  RenderGlyphParams grayscale = params;
  // The fallback bitmap has room for one alpha per pixel, so three-channel coverage would not fit
  // the loop below.
  grayscale.subpixel = false;
  const auto alpha = TRY(coverage(*state_->factory.get(), *font, grayscale, rect));
  // Zero-initialised, which already makes the colour channels black; the loop fills in alpha
  // alone. Coverage byte 5 goes to byte 23.
  std::vector<std::uint8_t> bytes(alpha.size() * 4);
  for (std::size_t i = 0; i < alpha.size(); ++i) bytes[i * 4 + 3] = alpha[i];
  return RasterizedGlyph{bounds.size, std::move(bytes)};
}

}  // namespace davi_windows::text

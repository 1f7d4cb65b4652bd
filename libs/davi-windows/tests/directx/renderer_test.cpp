/*
 * Checks the Direct3D 11 renderer on a real device and window: clearing, resizing, growing
 * instance buffers, merging path sprites, pipeline settings, full frames and recovery from a lost
 * device. RendererTest creates the devices and a plain window, makes the renderer on first use and
 * reads results back through staging copies or device queries. The window tests at the end reach
 * the renderer through messages sent to a real application window. The lost-device tests build a
 * second device set and hand it over while the old one is still held, so old and new objects can
 * be told apart by pointer.
 */
#include "directx/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "tests/directx/stand_in_programs.h"
#include "tests/window_fixture.h"
#include "text/text_gamma.h"
#include "util.h"
#include "xlog/capture_logger.h"

namespace davi_windows {
namespace {

using davi::geometry::Bounds;
using davi::geometry::ScaledPixels;
using davi::scene::Path;
using davi::scene::Scene;

Bounds<ScaledPixels> rect(float x, float y, float w, float h) {
  return Bounds<ScaledPixels>::from_xywh(ScaledPixels(x), ScaledPixels(y), ScaledPixels(w),
                                         ScaledPixels(h));
}

davi::scene::ContentMask<ScaledPixels> mask(float x, float y, float w, float h) {
  davi::scene::ContentMask<ScaledPixels> m;
  m.bounds = m.sdf_bounds = rect(x, y, w, h);
  return m;
}

// Puts a 2 × 2 tile of `key` into `atlas` (`bytes_per_pixel` as its kind takes); counts the
// rasteriser's calls.
davi::scene::AtlasTile atlas_tile(davi::platform::PlatformAtlas& atlas,
                                  const davi::scene::AtlasKey& key, std::size_t bytes_per_pixel,
                                  int* rasterised) {
  // The builder runs only when the atlas does not hold the key, so the counter counts misses, not
  // calls of this function.
  auto tile = atlas.get_or_insert_with(
      key, [=]() -> xstd::Result<std::optional<davi::platform::AtlasUpload>> {
        ++*rasterised;
        std::vector<std::uint8_t> bytes(4 * bytes_per_pixel);
        // Gives each byte of a tile a different value. The sequence starts 255, 195, 135, 75, 15
        // and then wraps: byte 5 would be -45 and is stored as 211.
        for (std::size_t i = 0; i < bytes.size(); ++i)
          bytes[i] = static_cast<std::uint8_t>(255 - 60 * i);
        return davi::platform::AtlasUpload{
            {davi::geometry::DevicePixels(2), davi::geometry::DevicePixels(2)}, std::move(bytes)};
      });
  EXPECT_TRUE(tile.is_ok() && tile->has_value());
  return tile.is_ok() && tile->has_value() ? **tile : davi::scene::AtlasTile{};
}

// A 2 × 2 monochrome glyph.
davi::scene::AtlasTile glyph_tile(davi::platform::PlatformAtlas& atlas, int* rasterised) {
  // The default key is the same on every call, so a second call on the same atlas finds the first
  // tile. The device loss test depends on this to see whether the atlas forgot it.
  return atlas_tile(atlas, davi::scene::RenderGlyphParams{}, 1, rasterised);
}

// The pipelines in the order they are made, the blur program coming after glass.
std::array<const RenderPipeline*, 10> pipelines_in_order(const DirectXRenderPipelines& p) {
  // Tests pair this order by index with their own tables and with buffers saved earlier, so a
  // changed order here must be changed there too. The pointers refer into the given set and are
  // valid only as long as it is; fetch them again after a rebuild.
  return {&p.shadow,
          &p.quad,
          &p.glass,
          &p.path_rasterization,
          &p.path_sprite,
          &p.underline,
          &p.monochrome_sprite,
          &p.subpixel_sprite,
          &p.polychrome_sprite,
          &p.surface};
}

// GetDevice adds a reference, which the returned holder releases. Callers compare only the
// pointer, to learn which device made an object.
ComRef<ID3D11Device> owner_of(ID3D11DeviceChild* child) {
  ComRef<ID3D11Device> device;
  child->GetDevice(device.put());
  return device;
}

// A device set and a plain window to present into; skipped where DXGI has no display.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto devices = create_directx_devices();
    if (devices.is_err()) GTEST_SKIP() << "no Direct3D device here: " << devices.error().to_string();
    devices_ = std::move(devices).value();
    // wine has no DirectComposition; there the window owns its swap chain.
    composition_ = probe_direct_composition(devices_).is_ok();
    // STATIC is a window class that Windows registers itself, so no class or window procedure is
    // needed here.
    hwnd_ = CreateWindowExW(0, L"STATIC", L"renderer test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                            120, 90, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    // The renderer goes first because its swap chain may be bound to the window. TearDown also
    // runs after a skipped SetUp, when there is no window, hence the check below.
    renderer_.reset();
    if (hwnd_) DestroyWindow(hwnd_);
  }

  // Creates the renderer on the first call and returns the same one afterwards, so a test can
  // change it step by step. The last argument of create switches composition off, so it is the
  // opposite of what the probe found.
  DirectXRenderer& renderer() {
    if (!renderer_) {
      auto made = DirectXRenderer::create(devices_, hwnd_, !composition_);
      EXPECT_TRUE(made.is_ok()) << made.error().report();
      renderer_.emplace(std::move(made).value());
    }
    return *renderer_;
  }

  // The back buffer's pixels as BGRA words, through a staging copy.
  std::vector<std::uint32_t> read_back_buffer() {
    const DirectXResources& r = *renderer().resources();
    D3D11_TEXTURE2D_DESC desc{};
    r.back_buffer->GetDesc(&desc);
    // The description is reused so that size and format match for CopyResource. Usage, bind,
    // access and misc flags are replaced because a staging texture cannot be bound and must be
    // readable by the CPU.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ComRef<ID3D11Texture2D> staging;
    EXPECT_TRUE(SUCCEEDED(devices_.device->CreateTexture2D(&desc, nullptr, staging.put())));
    devices_.device_context->CopyResource(staging.get(), r.back_buffer.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_TRUE(SUCCEEDED(devices_.device_context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped)));
    std::vector<std::uint32_t> pixels(desc.Width * desc.Height);
    // Copied row by row because the mapped rows are RowPitch bytes apart, which may be more than
    // Width * 4; the vector has no such padding.
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(&pixels[y * desc.Width], static_cast<const char*>(mapped.pData) + y * mapped.RowPitch,
                  desc.Width * 4);
    devices_.device_context->Unmap(staging.get(), 0);
    return pixels;
  }

  // Pipelines to test: the renderer's own where this system's compiler builds the embedded
  // programs, else ones made from the stand-in programs (what the tests check of pipelines does
  // not depend on the programs' bodies).
  void use_programs_that_compile() {
    // An ASSERT in a helper returns only from the helper, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE. Otherwise they would go on and dereference pipelines that do not
    // exist.
    if (shader_programs_available()) {
      ASSERT_TRUE(renderer().pipelines().has_value());
      return;
    }
    // Left alone, the renderer runs without pipelines.
    EXPECT_FALSE(renderer().pipelines().has_value());
    auto stand_ins = std::make_shared<const CompiledPrograms>(compile_programs(kStandInPrograms));
    ASSERT_FALSE(stand_ins->empty()) << "this system's compiler cannot build the stand-in programs";
    auto used = renderer().use_programs_for_testing(std::move(stand_ins));
    ASSERT_TRUE(used.is_ok()) << used.error().report();
    ASSERT_TRUE(renderer().pipelines().has_value());
  }

  static D3D11_TEXTURE2D_DESC desc_of(ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    return desc;
  }

  // The set the tests use for staging resources and queries. It has to be the one the renderer
  // draws with, as resources of two devices cannot be mixed; after a loss the renderer moves to
  // other devices and this set is only the old one.
  DirectXDevices devices_;
  // Whether the probe found DirectComposition. It decides how the renderer is made and what the
  // tests expect of it.
  bool composition_ = false;
  HWND hwnd_ = nullptr;
  std::optional<DirectXRenderer> renderer_;
};

// Opaque, transparent and opaque again: the third frame shows that the transparent clear does not
// carry over. An opaque background is white, and a transparent one is zero in all four channels.
TEST_F(RendererTest, AnEmptySceneClearsToTheBackgroundAndPresents) {
  ASSERT_TRUE(renderer().resize(6, 4).is_ok());
  EXPECT_EQ(renderer().uses_direct_composition(), composition_);
  Scene scene;
  scene.finish();
  struct Case {
    bool transparent;
    std::uint32_t pixel;  // BGRA
  };
  for (const Case c : {Case{false, 0xFFFFFFFFu}, Case{true, 0x00000000u}, Case{false, 0xFFFFFFFFu}}) {
    ASSERT_TRUE(renderer().render(scene, c.transparent).is_ok());
    // render draws without presenting, so the back buffer still holds this frame. The 24 pixels
    // are the 6 × 4 set by the resize.
    const auto pixels = read_back_buffer();
    ASSERT_EQ(pixels.size(), 24u);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [&](std::uint32_t p) { return p == c.pixel; }))
        << "transparent=" << c.transparent << " first pixel " << std::hex << pixels[0];
    auto presented = renderer().present();
    EXPECT_TRUE(presented.is_ok()) << presented.error().report();
  }

  // The programs' constants: the viewport in device pixels, the system's text gamma and contrast.
  D3D11_BUFFER_DESC desc{};
  // The constants are read through a staging buffer of exactly the same size, since CopyResource
  // needs both buffers to be equally long.
  desc.ByteWidth = sizeof(GlobalParams);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ComRef<ID3D11Buffer> staging;
  ASSERT_TRUE(SUCCEEDED(devices_.device->CreateBuffer(&desc, nullptr, staging.put())));
  devices_.device_context->CopyResource(staging.get(),
                                        renderer().global_elements().global_params_buffer.get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_TRUE(SUCCEEDED(devices_.device_context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped)));
  float params[8];
  std::memcpy(params, mapped.pData, sizeof(params));
  devices_.device_context->Unmap(staging.get(), 0);
  const text::TextGammaParams& gamma = text::text_gamma_params();
  // The order of the eight floats is part of the contract with the shader programs: four gamma
  // ratios, viewport width and height, then the grayscale and the subpixel contrast.
  EXPECT_EQ(std::vector<float>(params, params + 8),
            (std::vector<float>{gamma.gamma_ratios[0], gamma.gamma_ratios[1], gamma.gamma_ratios[2],
                                gamma.gamma_ratios[3], 6, 4, gamma.grayscale_enhanced_contrast,
                                gamma.subpixel_enhanced_contrast}));
}

// Sides below 1 are raised to 1, because a texture cannot be empty. The blur texture takes a
// quarter of each side, rounded down and at least 1: 9 gives 2, 3 gives 0 and so 1, and 40 gives
// 10.
TEST_F(RendererTest, ResizingFollowsTheWindowAndKeepsTheBlurAtAQuarter) {
  struct Case {
    std::int32_t width, height;
    std::uint32_t buffer_width, buffer_height;
    BlurSize blur;
  };
  const Case cases[] = {
      {0, 0, 1, 1, {1, 1}},
      {3, 2, 3, 2, {1, 1}},
      {9, 9, 9, 9, {2, 2}},
      {-5, 40, 1, 40, {1, 10}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(renderer().resize(c.width, c.height).is_ok());
    const DirectXResources& r = *renderer().resources();
    // The textures are looked up again after each resize and must all follow the same clamped
    // size, with the multisampled path texture at four samples per pixel.
    const auto back = desc_of(r.back_buffer.get());
    EXPECT_EQ(back.Width, c.buffer_width) << c.width << "x" << c.height;
    EXPECT_EQ(back.Height, c.buffer_height);
    EXPECT_EQ(desc_of(r.backdrop_texture.get()).Width, c.buffer_width);
    EXPECT_EQ(desc_of(r.path_msaa_texture.get()).SampleDesc.Count, 4u);
    EXPECT_EQ(desc_of(r.path_intermediate_texture.get()).Height, c.buffer_height);
    const auto blur = desc_of(r.blur_texture.get());
    EXPECT_EQ((BlurSize{blur.Width, blur.Height}), c.blur) << c.width << "x" << c.height;
    // The compute blur stores into it: a format without typed stores would refuse the window.
    UINT support = 0;
    ASSERT_TRUE(SUCCEEDED(devices_.device->CheckFormatSupport(blur.Format, &support)));
    EXPECT_NE(support & D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW, 0u) << blur.Format;
    EXPECT_FLOAT_EQ(r.viewport.Width, static_cast<float>(c.buffer_width));
    EXPECT_FLOAT_EQ(r.viewport.Height, static_cast<float>(c.buffer_height));
  }

  // The same size again touches nothing: no swap-chain resize, the same views.
  const auto resizes = renderer().resizes();
  ID3D11RenderTargetView* view = renderer().resources()->render_target_view.get();
  // The last case asked for -5 × 40 and ended as 1 × 40, so asking for 1 × 40 now is a request for
  // the size already in place.
  ASSERT_TRUE(renderer().resize(1, 40).is_ok());
  EXPECT_EQ(renderer().resizes(), resizes);
  EXPECT_EQ(renderer().resources()->render_target_view.get(), view);
}

// Starts with room for 4 records of 16 bytes. Uploading 5 must grow the buffer to the next power
// of two, 8 records or 128 bytes, and a later upload of 3 must leave it at that size.
TEST_F(RendererTest, InstanceBuffersGrowToPowersOfTwoAndNeverShrink) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::debug);
  log->take();

  auto buffer = InstanceBuffer::create(devices_.device.get(), "test_pipeline", 16, 4);
  ASSERT_TRUE(buffer.is_ok()) << buffer.error().report();
  // Four 32-bit words make one 16-byte record, so this is 5 records or 80 bytes. The words all
  // differ, so misplaced data would not compare equal.
  std::vector<std::uint32_t> records(4 * 5);
  for (std::size_t i = 0; i < records.size(); ++i) records[i] = static_cast<std::uint32_t>(i * 7 + 1);
  ID3D11DeviceContext* context = devices_.device_context.get();

  ASSERT_TRUE(buffer->upload(devices_.device.get(), context, records.data(), 5).is_ok());
  EXPECT_EQ(buffer->capacity, 8u);
  D3D11_BUFFER_DESC desc{};
  buffer->buffer->GetDesc(&desc);
  EXPECT_EQ(desc.ByteWidth, 128u);
  EXPECT_EQ(desc.StructureByteStride, 16u);
  EXPECT_EQ(desc.MiscFlags, static_cast<UINT>(D3D11_RESOURCE_MISC_BUFFER_STRUCTURED));

  // What the programs will read: the five records, byte for byte.
  D3D11_BUFFER_DESC staging_desc{};
  staging_desc.ByteWidth = 80;
  staging_desc.Usage = D3D11_USAGE_STAGING;
  staging_desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ComRef<ID3D11Buffer> staging;
  ASSERT_TRUE(SUCCEEDED(devices_.device->CreateBuffer(&staging_desc, nullptr, staging.put())));
  // For a buffer the box counts bytes from left to right, and its other two dimensions are 0 to 1.
  // Only the 80 bytes written are copied, as the remaining 48 of the 128 were never filled;
  // CopyResource would not do, since the two buffers differ in size.
  const D3D11_BOX box{0, 0, 0, 80, 1, 1};
  context->CopySubresourceRegion(staging.get(), 0, 0, 0, 0, buffer->buffer.get(), 0, &box);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_TRUE(SUCCEEDED(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped)));
  EXPECT_EQ(std::memcmp(mapped.pData, records.data(), 80), 0);
  context->Unmap(staging.get(), 0);

  ASSERT_TRUE(buffer->upload(devices_.device.get(), context, records.data(), 3).is_ok());
  EXPECT_EQ(buffer->capacity, 8u);
  std::vector<std::string> updates;
  // Collects the messages of both uploads. One message in the list means that the second upload,
  // which fitted, did not resize anything.
  for (const auto& record : log->take())
    if (record.target == "davi_windows::directx_renderer") updates.push_back(record.message);
  EXPECT_EQ(updates, std::vector<std::string>{"Updating test_pipeline buffer size from 4 to 8"});

  // An exact power of two stays as it is (64 gives 64) and the next count doubles it (65 gives
  // 128). A count of 0 still gives 1, so a buffer is never asked for with no size.
  for (const auto& [count, capacity] :
       std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 1}, {2, 2}, {5, 8}, {64, 64}, {65, 128}})
    EXPECT_EQ(grown_capacity(count), capacity) << count;
}

// Plain data in and out, so no device is needed. Each case gives paths and the sprites expected
// from them; the second value of a sprite is a colour, which is set only for glyph passes and
// stays at its default otherwise.
TEST(PathSprites, DistinctOrdersShareOneUnionSpriteAndEqualOrdersGetOneEach) {
  auto path = [](std::uint32_t order, Bounds<ScaledPixels> bounds,
                 davi::scene::ContentMask<ScaledPixels> clip) {
    Path p;
    p.order = order;
    p.bounds = bounds;
    p.content_mask = clip;
    return p;
  };
  const davi::color::Hsla kInk = davi::color::hsla(0.6f, 0.5f, 0.2f, 1);
  auto glyph = [&](Path p) {
    p.glyph = true;
    p.fill = davi::scene::Fill::solid(kInk);
    return p;
  };
  const auto screen = mask(0, 0, 100, 100);
  struct Case {
    std::vector<Path> paths;
    std::vector<PathSprite> sprites;
  };
  // The second path covers 50 to 130 on both axes and its mask ends at 60 and 70, which leaves 10
  // × 20 at (50, 50); the union with the others is then 60 × 70. In the glyph case the union runs
  // from 0.5 to 25 across and from 0 to 10.25 down, and rounding outwards to whole pixels gives 25
  // × 11.
  const Case cases[] = {
      {{}, {}},
      // One order: one sprite per path, each clipped to its own mask.
      {{path(3, rect(0, 0, 10, 10), screen), path(3, rect(50, 50, 80, 80), mask(0, 0, 60, 70)),
        path(3, rect(20, 0, 5, 5), screen)},
       {{rect(0, 0, 10, 10), {}}, {rect(50, 50, 10, 20), {}}, {rect(20, 0, 5, 5), {}}}},
      // Distinct orders: one sprite over the union of the clipped bounds.
      {{path(1, rect(0, 0, 10, 10), screen), path(2, rect(50, 50, 80, 80), mask(0, 0, 60, 70)),
        path(3, rect(20, 0, 5, 5), screen)},
       {{rect(0, 0, 60, 70), {}}}},
      // Only the first and the last order count.
      {{path(4, rect(0, 0, 1, 1), screen), path(5, rect(9, 9, 1, 1), screen),
        path(4, rect(2, 2, 1, 1), screen)},
       {{rect(0, 0, 1, 1), {}}, {rect(9, 9, 1, 1), {}}, {rect(2, 2, 1, 1), {}}}},
      // A pass of glyphs: one sprite over its whole pixels, in the glyphs' colour.
      {{glyph(path(3, rect(0.5f, 0.25f, 10, 10), screen)),
        glyph(path(4, rect(20, 0, 5, 5.5f), screen))},
       {{rect(0, 0, 25, 11), kInk}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_sprites(c.paths, davi::scene::holds_glyphs(c.paths)), c.sprites)
        << c.paths.size() << " paths";
  }
}

// Reads each pipeline's settings back from Direct3D and not from the renderer's own records, so
// the table below states what the device was really given.
TEST_F(RendererTest, PipelinesFollowTheirKindsWhenTheProgramsCompile) {
  ASSERT_NO_FATAL_FAILURE(use_programs_that_compile());
  const DirectXRenderPipelines& p = *renderer().pipelines();
  struct Blend {
    D3D11_BLEND source, destination, source_alpha, destination_alpha;
    UINT8 write_mask;
  };
  // Ordinary blending for colours not multiplied by their alpha: source times alpha plus target
  // times one minus alpha. The alpha channel simply adds source and target.
  constexpr Blend kDefault{D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_ONE,
                           D3D11_BLEND_ONE, 0xF};
  // The source factor is ONE because the colour already contains its alpha. Alpha is blended like
  // colour here, so overlapping paths build up a correct coverage in the intermediate texture.
  constexpr Blend kPathRasterization{D3D11_BLEND_ONE, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_ONE,
                                     D3D11_BLEND_INV_SRC_ALPHA, 0xF};
  constexpr Blend kPathSprite{D3D11_BLEND_ONE, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_ONE,
                              D3D11_BLEND_ONE, 0xF};
  // The SRC1 factors take a weight for each channel from the pixel shader's second output, so red,
  // green and blue can be covered by different amounts. The write mask 0x7 covers those three
  // channels only and leaves the target's alpha untouched.
  constexpr Blend kSubpixel{D3D11_BLEND_SRC1_COLOR, D3D11_BLEND_INV_SRC1_COLOR, D3D11_BLEND_ONE,
                            D3D11_BLEND_ZERO, 0x7};
  struct Case {
    const char* label;
    UINT element_size, capacity;
    Blend blend;
  };
  // In the order the pipelines are made.
  const Case cases[] = {
      {"shadow_pipeline", 180, 4, kDefault},
      {"quad_pipeline", 560, 64, kDefault},
      {"glass_pipeline", 208, 16, kDefault},
      {"path_rasterization_pipeline", 436, 32, kPathRasterization},
      {"path_sprite_pipeline", 32, 4, kPathSprite},
      {"underline_pipeline", 100, 4, kDefault},
      {"monochrome_sprite_pipeline", 148, 512, kDefault},
      {"subpixel_sprite_pipeline", 148, 512, kSubpixel},
      {"polychrome_sprite_pipeline", 164, 16, kDefault},
      {"surface_pipeline", 72, 4, kDefault},
  };
  const auto pipelines = pipelines_in_order(p);
  // Table and pipelines are paired by index, so a difference in length must stop the build and not
  // shift or cut short the comparison.
  static_assert(std::size(cases) == pipelines.size());
  for (std::size_t i = 0; i < pipelines.size(); ++i) {
    const RenderPipeline& pipeline = *pipelines[i];
    const Case& c = cases[i];
    EXPECT_STREQ(pipeline.instances.label, c.label);
    // Fatal, unlike the checks around it, because the buffer, the view and the blend state are
    // dereferenced below.
    ASSERT_TRUE(pipeline.vertex_shader && pipeline.pixel_shader && pipeline.instances.buffer &&
                pipeline.instances.view && pipeline.blend_state)
        << c.label;
    EXPECT_EQ(pipeline.instances.element_size, c.element_size) << c.label;
    EXPECT_EQ(pipeline.instances.capacity, c.capacity) << c.label;
    D3D11_BUFFER_DESC buffer{};
    pipeline.instances.buffer->GetDesc(&buffer);
    EXPECT_EQ(buffer.StructureByteStride, c.element_size) << c.label;
    // The first buffer must hold exactly the starting capacity: for quads, 560 bytes times 64 is
    // 35840. Dynamic usage with CPU write access, checked next, is what lets new records be
    // written into it by mapping.
    EXPECT_EQ(buffer.ByteWidth, c.element_size * c.capacity) << c.label;
    EXPECT_EQ(buffer.Usage, D3D11_USAGE_DYNAMIC) << c.label;
    EXPECT_EQ(buffer.BindFlags, static_cast<UINT>(D3D11_BIND_SHADER_RESOURCE)) << c.label;
    EXPECT_EQ(buffer.CPUAccessFlags, static_cast<UINT>(D3D11_CPU_ACCESS_WRITE)) << c.label;
    EXPECT_EQ(buffer.MiscFlags, static_cast<UINT>(D3D11_RESOURCE_MISC_BUFFER_STRUCTURED))
        << c.label;
    // The view spans the whole buffer.
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    pipeline.instances.view->GetDesc(&view);
    EXPECT_EQ(view.ViewDimension, D3D11_SRV_DIMENSION_BUFFER) << c.label;
    EXPECT_EQ(view.Buffer.FirstElement, 0u) << c.label;
    // A view shorter than the buffer would make the shader read zeros for the instances past its
    // end, with no error reported.
    EXPECT_EQ(view.Buffer.NumElements, c.capacity) << c.label;

    D3D11_BLEND_DESC blend{};
    pipeline.blend_state->GetDesc(&blend);
    // With independent blending off, Direct3D applies the settings of target 0 to every render
    // target, so checking RenderTarget[0] is enough.
    EXPECT_FALSE(blend.AlphaToCoverageEnable) << c.label;
    EXPECT_FALSE(blend.IndependentBlendEnable) << c.label;
    const D3D11_RENDER_TARGET_BLEND_DESC& target = blend.RenderTarget[0];
    EXPECT_TRUE(target.BlendEnable) << c.label;
    EXPECT_EQ(target.SrcBlend, c.blend.source) << c.label;
    EXPECT_EQ(target.DestBlend, c.blend.destination) << c.label;
    EXPECT_EQ(target.BlendOp, D3D11_BLEND_OP_ADD) << c.label;
    EXPECT_EQ(target.SrcBlendAlpha, c.blend.source_alpha) << c.label;
    EXPECT_EQ(target.DestBlendAlpha, c.blend.destination_alpha) << c.label;
    EXPECT_EQ(target.BlendOpAlpha, D3D11_BLEND_OP_ADD) << c.label;
    EXPECT_EQ(target.RenderTargetWriteMask, c.blend.write_mask) << c.label;
  }
  EXPECT_TRUE(p.blur);
}

// Draws one scene with every primitive kind and compares the GPU's own counts with counts worked
// out from the scene's batches. A batch that was dropped, drawn twice or cut short would change
// the vertex total.
TEST_F(RendererTest, EveryBatchKindGoesThroughItsPipeline) {
  ASSERT_NO_FATAL_FAILURE(use_programs_that_compile());
  ASSERT_TRUE(renderer().resize(64, 48).is_ok());
  Scene scene;
  const auto screen = mask(0, 0, 64, 48);
  // Each kind in numbers past its pipeline's first capacity, where that is small enough.
  auto place = [&](auto primitive, int i) {
    // Lays the primitives out in rows of 8, one pixel apart and 4 × 4 in size, so neighbours
    // overlap: number 9 sits at (1, 1). All of them stay inside the 64 × 48 mask.
    primitive.bounds = rect(static_cast<float>(i % 8), static_cast<float>(i / 8), 4, 4);
    // Decided at compile time for each primitive type, so one lambda serves types with and without
    // element_bounds.
    if constexpr (requires { primitive.element_bounds; })
      primitive.element_bounds = primitive.bounds;
    primitive.content_mask = screen;
    scene.insert_primitive(primitive);
  };
  // Five shadows exceed the first capacity of 4; likewise 70 quads exceed 64, 17 glass panes
  // exceed 16 and 5 underlines exceed 4. Each of these loops makes its pipeline's buffer grow
  // during the first frame.
  for (int i = 0; i < 5; ++i) place(davi::scene::Shadow{}, i);
  for (int i = 0; i < 70; ++i) place(davi::scene::Quad{}, i);
  for (int i = 0; i < 17; ++i) place(davi::scene::Glass{}, i);
  for (int i = 0; i < 5; ++i) place(davi::scene::Underline{}, i);
  // Three paths of 14 triangles with 3 vertices give 126 vertices, well past the 32 the path
  // buffer starts with.
  for (int i = 0; i < 3; ++i) {  // 14 triangles each
    Path path;
    path.bounds = rect(10.0f * i, 0, 10, 10);
    path.content_mask = screen;
    for (int t = 0; t < 14; ++t)
      for (const auto& [x, y] : {std::pair{0.f, 0.f}, {10.f, 0.f}, {0.f, 10.f}})
        path.vertices.push_back({{ScaledPixels(x + 10.0f * i), ScaledPixels(y)}, {0, 1}, screen});
    scene.insert_primitive(std::move(path));
  }
  int rasterised = 0;
  davi::platform::PlatformAtlas& atlas = *renderer().atlas();
  davi::scene::MonochromeSprite glyph;
  glyph.tile = glyph_tile(atlas, &rasterised);
  place(glyph, 0);
  davi::scene::RenderGlyphParams subpixel_key;
  subpixel_key.subpixel = true;
  davi::scene::SubpixelSprite subpixel;
  subpixel.tile = atlas_tile(atlas, subpixel_key, 4, &rasterised);
  place(subpixel, 1);
  davi::scene::PolychromeSprite image;
  image.tile = atlas_tile(atlas, davi::scene::RenderImageParams{7, 0}, 4, &rasterised);
  // All 17 sprites use the one tile, so they share a texture. That lets them form one batch large
  // enough to outgrow the 16 records of the first buffer.
  for (int i = 0; i < 17; ++i) place(image, i);
  for (int i = 0; i < 5; ++i) place(davi::scene::Surface{}, i);
  scene.finish();
  ASSERT_EQ(rasterised, 3);

  // Every kind reaches at least one batch. What the draws must read: four vertices per
  // instance, each path vertex once and four per path sprite; and a blur per glass batch.
  std::vector<davi::scene::PrimitiveKind> kinds;
  UINT64 vertices = 0, glass_batches = 0;
  auto batches = davi::scene::batches(scene);
  // Adds up the expected vertices by the batches the scene itself yields. For a path batch start
  // and end index paths, not vertices, so the vertices are summed path by path; the sprites that
  // put the result on screen add four each.
  while (auto batch = batches.next()) {
    if (std::find(kinds.begin(), kinds.end(), batch->kind) == kinds.end())
      kinds.push_back(batch->kind);
    const std::size_t count = batch->end - batch->start;
    if (batch->kind == davi::scene::PrimitiveKind::Path) {
      const auto paths = std::span(scene.paths()).subspan(batch->start, count);
      for (const Path& path : paths) vertices += path.vertices.size();
      vertices += 4 * path_sprites(paths).size();
    } else {
      vertices += 4 * count;
    }
    if (batch->kind == davi::scene::PrimitiveKind::Glass) ++glass_batches;
  }
  EXPECT_EQ(kinds.size(), 9u);

  ID3D11DeviceContext* context = devices_.device_context.get();
  // This query counts the work done between Begin and End on the context, so nothing but the
  // render call may stand between them.
  const D3D11_QUERY_DESC query_desc{D3D11_QUERY_PIPELINE_STATISTICS, 0};
  for (int frame = 0; frame < 2; ++frame) {  // the second frame fits the grown buffers
    ComRef<ID3D11Query> statistics;
    ASSERT_TRUE(SUCCEEDED(devices_.device->CreateQuery(&query_desc, statistics.put())));
    context->Begin(statistics.get());
    auto drawn = renderer().render(scene, false);
    context->End(statistics.get());
    ASSERT_TRUE(drawn.is_ok()) << drawn.error().report();
    // The compute count is in threads, not groups: the 64 × 48 window gives a 16 × 12 blur, and
    // one group of 16 × 16 is 256 invocations for each glass batch.
    D3D11_QUERY_DATA_PIPELINE_STATISTICS counted{};
    HRESULT hr = S_FALSE;
    // GetData returns S_FALSE until the GPU has finished. The loop gives up after 5000 tries with
    // a sleep in each, so a stuck GPU fails the assertion below and does not hang the test.
    for (int wait = 0; wait < 5000 && hr == S_FALSE; ++wait) {
      hr = context->GetData(statistics.get(), &counted, sizeof(counted), 0);
      if (hr == S_FALSE) Sleep(1);
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(counted.IAVertices, vertices) << "frame " << frame;
    // One 16 × 16 group covers the 16 × 12 quarter-size blur.
    EXPECT_EQ(counted.CSInvocations, 256 * glass_batches) << "frame " << frame;
    EXPECT_TRUE(renderer().present().is_ok());
  }
  EXPECT_EQ(devices_.device->GetDeviceRemovedReason(), S_OK);

  const DirectXRenderPipelines& p = *renderer().pipelines();
  struct Case {
    const RenderPipeline* pipeline;
    UINT capacity;
  };
  // A pipeline that received more than it could hold has grown to the next power of two: 5 gives
  // 8, 70 gives 128 and 17 gives 32. Those that received less keep their first capacity, such as
  // 512 for the glyph sprites. The second frame must not have raised the numbers further.
  const Case cases[] = {
      {&p.shadow, 8},
      {&p.quad, 128},
      {&p.glass, 32},
      {&p.path_rasterization, 128},  // 126 vertices
      {&p.path_sprite, 4},
      {&p.underline, 8},
      {&p.monochrome_sprite, 512},
      {&p.subpixel_sprite, 512},
      {&p.polychrome_sprite, 32},
      {&p.surface, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.pipeline->instances.capacity, c.capacity) << c.pipeline->instances.label;
    D3D11_BUFFER_DESC buffer{};
    c.pipeline->instances.buffer->GetDesc(&buffer);
    EXPECT_EQ(buffer.ByteWidth, c.capacity * c.pipeline->instances.element_size)
        << c.pipeline->instances.label;
  }
}

// draw renders and presents in one call, so the swap chain's present count rises by one. With
// skip_draws set it still reports success but the count stays the same, so callers do not take a
// skipped frame for an error.
TEST_F(RendererTest, AFrameWhileDrawsAreSkippedPresentsNothing) {
  ASSERT_TRUE(renderer().resize(4, 4).is_ok());
  Scene scene;
  scene.finish();
  UINT before = 0;
  if (FAILED(renderer().resources()->swap_chain->GetLastPresentCount(&before)))
    GTEST_SKIP() << "this DXGI does not count presentations";
  ASSERT_TRUE(renderer().draw(scene, false).is_ok());
  UINT after_draw = 0;
  renderer().resources()->swap_chain->GetLastPresentCount(&after_draw);
  EXPECT_EQ(after_draw, before + 1);

  renderer().skip_draws = true;
  ASSERT_TRUE(renderer().draw(scene, true).is_ok());
  UINT after_skip = 0;
  renderer().resources()->swap_chain->GetLastPresentCount(&after_skip);
  EXPECT_EQ(after_skip, after_draw);
}

// The state that has to survive is set up first: a size, a cached glyph and a set of pipelines.
// After the handover the size and the programs must be kept, the glyph forgotten, and each object
// must belong to the new device. The old set is still alive in devices_, so its device cannot have
// the same address as the new one.
TEST_F(RendererTest, ADeviceLossRebuildsEveryObjectOnTheNewDevicesAndSkipsUntilForced) {
  ASSERT_TRUE(renderer().resize(10, 7).is_ok());
  int rasterised = 0;
  glyph_tile(*renderer().atlas(), &rasterised);
  glyph_tile(*renderer().atlas(), &rasterised);
  ASSERT_EQ(rasterised, 1);
  // Done before the loss, so the rebuild has programs to make pipelines from even where the
  // embedded ones do not compile.
  ASSERT_NO_FATAL_FAILURE(use_programs_that_compile());
  // The old buffers are held while compared: a released object's address can come back for the
  // object made in its place. The swap chain cannot be (a window has one at a time): its device
  // tells it is new.
  std::vector<ComRef<ID3D11Buffer>> old_pipeline_objects;
  for (const RenderPipeline* pipeline : pipelines_in_order(*renderer().pipelines()))
    old_pipeline_objects.push_back(pipeline->instances.buffer.copy());
  const ComRef<ID3D11Buffer> old_params = renderer().global_elements().global_params_buffer.copy();
  auto fresh = create_directx_devices();
  ASSERT_TRUE(fresh.is_ok());
  ASSERT_NE(fresh->device.get(), devices_.device.get());

  // The new set is passed while the renderer still holds objects of the old one, so the call must
  // release the old swap chain before it can make another for the same window.
  ASSERT_TRUE(renderer().handle_device_lost(*fresh).is_ok());
  DirectXRenderer& r = renderer();
  EXPECT_EQ(r.devices()->device.get(), fresh->device.get());
  EXPECT_EQ(r.devices()->device_context.get(), fresh->device_context.get());
  // The renderer keeps a DXGI device only when it composes, so its presence must match the mode
  // the renderer was created with.
  EXPECT_EQ(static_cast<bool>(r.devices()->dxgi_device), composition_);
  EXPECT_EQ(r.uses_direct_composition(), composition_);
  ComRef<ID3D11Device> chain_device;
  ASSERT_TRUE(SUCCEEDED(r.resources()->swap_chain->GetDevice(__uuidof(ID3D11Device), chain_device.put_void())));
  EXPECT_EQ(chain_device.get(), fresh->device.get());
  EXPECT_NE(r.global_elements().global_params_buffer.get(), old_params.get());
  // Every pipeline made again, from the same programs, on the new device.
  ASSERT_TRUE(r.pipelines().has_value());
  const auto pipelines = pipelines_in_order(*r.pipelines());
  for (std::size_t i = 0; i < pipelines.size(); ++i) {
    const RenderPipeline& pipeline = *pipelines[i];
    EXPECT_NE(pipeline.instances.buffer.get(), old_pipeline_objects[i].get()) << pipeline.instances.label;
    // The five objects have different interface types; the casts to their common base let one loop
    // ask each for its device.
    for (ID3D11DeviceChild* child :
         {static_cast<ID3D11DeviceChild*>(pipeline.vertex_shader.get()),
          static_cast<ID3D11DeviceChild*>(pipeline.pixel_shader.get()),
          static_cast<ID3D11DeviceChild*>(pipeline.instances.buffer.get()),
          static_cast<ID3D11DeviceChild*>(pipeline.instances.view.get()),
          static_cast<ID3D11DeviceChild*>(pipeline.blend_state.get())}) {
      ASSERT_NE(child, nullptr) << pipeline.instances.label;
      EXPECT_EQ(owner_of(child).get(), fresh->device.get()) << pipeline.instances.label;
    }
  }
  ASSERT_TRUE(r.pipelines()->blur);
  EXPECT_EQ(owner_of(r.pipelines()->blur.get()).get(), fresh->device.get());
  ComRef<ID3D11Device> owner;
  r.resources()->back_buffer->GetDevice(owner.put());
  EXPECT_EQ(owner.get(), fresh->device.get());
  EXPECT_EQ(desc_of(r.resources()->back_buffer.get()).Width, 10u);
  EXPECT_EQ(desc_of(r.resources()->back_buffer.get()).Height, 7u);
  // Drawing stays off after a rebuild until a forced frame turns it on again, because the scene at
  // hand may still refer to tiles the atlas no longer has.
  EXPECT_TRUE(r.skip_draws);
  ComRef<ID3D11Device> gpu = r.gpu_device();
  EXPECT_EQ(gpu.get(), fresh->device.get());
  // The atlas forgot its tiles: the glyph is rasterised again, into a texture of the new device.
  const davi::scene::AtlasTile tile = glyph_tile(*r.atlas(), &rasterised);
  // The first two calls counted one build between them. A 2 now means that the same key missed, so
  // the tile was not carried over from the lost device.
  EXPECT_EQ(rasterised, 2);
  ComRef<ID3D11Resource> texture;
  r.atlas()->texture_view(tile.texture_id)->GetResource(texture.put());
  owner.reset();
  texture->GetDevice(owner.put());
  EXPECT_EQ(owner.get(), fresh->device.get());
}

}  // namespace

namespace testing {

// Follows the whole path through the window: one message replaces the devices and leaves drawing
// switched off, a second one forces a frame and switches it on again.
TEST_F(WindowTest, NewDevicesRebuildTheRendererAndTheForcedFrameDrawsAgain) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  auto fresh = create_directx_devices();
  ASSERT_TRUE(fresh.is_ok());
  ASSERT_NE(state().renderer.borrow()->gpu_device().get(), fresh->device.get());
  // SendMessageW returns only after the window has handled the message. That keeps the pointer to
  // the local device set valid for as long as it is used, and lets the checks below see the
  // finished rebuild.
  SendMessageW(hwnd(), kDevicesRecreated, 0, reinterpret_cast<LPARAM>(&fresh.value()));
  EXPECT_EQ(window_->gpu_device().get(), fresh->device.get());
  EXPECT_TRUE(state().renderer.borrow()->skip_draws);
  // The renderer keeps the window's size across the rebuild.
  RECT client{};
  ASSERT_TRUE(GetClientRect(hwnd(), &client));
  EXPECT_EQ(state().renderer.borrow()->width(), client.right);

  SendMessageW(hwnd(), kForcedFrame, 0, 0);
  EXPECT_FALSE(state().renderer.borrow()->skip_draws);
  Scene scene;
  scene.finish();
  window_->draw(scene);  // logs nothing: a draw error would reach the platform's logger
}

// Opens a window twice, first with the switch unset and then with it set to 1. Composition is
// expected only in the first round, and only if the probe succeeded.
TEST_F(WindowTest, WindowsComposeOnlyWhereTheSystemHasDirectCompositionAndItIsNotSwitchedOff) {
  auto devices = create_directx_devices();
  ASSERT_TRUE(devices.is_ok());
  const bool available = probe_direct_composition(*devices).is_ok();
  for (const wchar_t* setting : {L"", L"1"}) {
    // A null value deletes the variable, so the empty entry stands for a switch that is not set at
    // all. This has to happen before the window is opened, since the mode is fixed when its
    // renderer is made.
    SetEnvironmentVariableW(L"ZARE_DISABLE_DIRECT_COMPOSITION", *setting ? setting : nullptr);
    // The window of the round before is closed, and its remaining messages are handled, before the
    // next one opens under the new setting.
    if (window_) {
      window_.reset();
      pump_for(20ms);
    }
    ASSERT_NO_FATAL_FAILURE(open_default());
    const bool composed = available && *setting == L'\0';
    EXPECT_EQ(state().renderer.borrow()->uses_direct_composition(), composed);
    const bool no_redirection =
        (GetWindowLongPtrW(hwnd(), GWL_EXSTYLE) & WS_EX_NOREDIRECTIONBITMAP) != 0;
    // The style means that Windows keeps no redirection surface for the window. It has to go
    // together with composition: a window with the style but no composed content would have
    // nothing to show.
    EXPECT_EQ(no_redirection, composed);
    // Either way the window's frames reach the screen.
    Scene scene;
    scene.finish();
    EXPECT_TRUE(state().renderer.borrow_mut()->draw(scene, false).is_ok());
  }
  // The environment belongs to the whole process, so the switch is removed again for the tests
  // that run after this one.
  SetEnvironmentVariableW(L"ZARE_DISABLE_DIRECT_COMPOSITION", nullptr);
}

}  // namespace testing
}  // namespace davi_windows

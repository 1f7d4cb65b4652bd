/*
 * Runs the DirectX texture atlas on a real Direct3D 11 device and checks which texture a key lands
 * in, how large textures are made, when a slot is reused and what a failed build leaves behind.
 * The fixture gives each test a fresh device and atlas; tests then ask for tiles with builders
 * that return known bytes, and judge the result by the texture's description or by texels copied
 * back to the CPU. A counter passed to the builder tells a cached answer from a new build. Where
 * no device can be created, the tests are skipped.
 */
#include "directx/atlas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace davi_windows {
namespace {

using davi::platform::AtlasBuilder;
using davi::platform::AtlasUpload;
using davi::scene::AtlasKey;
using davi::scene::AtlasTextureId;
using davi::scene::AtlasTextureKind;
using davi::scene::AtlasTile;
using davi::scene::RenderGlyphParams;
using davi::scene::RenderImageParams;
using davi::scene::RenderSvgParams;
using services::ComRef;

// Font size and scale factor are fixed, so two keys differ only by id and the two flags, and the
// same arguments name the same atlas entry again.
AtlasKey glyph(std::uint32_t id, bool emoji = false, bool subpixel = false) {
  RenderGlyphParams params;
  params.glyph_id.value = id;
  params.font_size = 16;
  params.scale_factor = 1;
  params.is_emoji = emoji;
  params.subpixel = subpixel;
  return params;
}
AtlasKey image(std::uint64_t id) { return RenderImageParams{id, 0}; }

// Derived from the key's kind, so a buffer sized with it matches the texture format: an 8 × 8
// monochrome glyph takes 64 bytes, an 8 × 8 image 256.
std::size_t bpp_of(const AtlasKey& key) {
  return atlas_kind_of(key) == AtlasTextureKind::Monochrome ? 1 : 4;
}

// Pixels whose every byte tells its tile (`seed`), row and column apart.
std::vector<std::uint8_t> pattern(std::int32_t width, std::int32_t height, std::size_t bpp,
                                  std::uint8_t seed) {
  // The cast comes first so that the whole product is computed in size_t and not in 32-bit int.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * bpp);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The value wraps modulo 256. Seed 1 starts 31, 38, 45 and seed 2 starts 62, 69, 76. As 7 is
    // odd, a value recurs only after 256 bytes, so texels shifted by a column or a short row do
    // not compare equal.
    bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
  }
  return bytes;
}

// A builder answering `bytes` as a width × height tile, counting its calls.
AtlasBuilder tile_of(std::int32_t width, std::int32_t height, std::vector<std::uint8_t> bytes,
                     int* calls = nullptr) {
  // Everything is captured by value, so the builder carries its own copy of the bytes and may run
  // after this function has returned. Only the pointer to the counter is copied, so the counter
  // itself must outlive the builder.
  return [=]() -> xstd::Result<std::optional<AtlasUpload>> {
    if (calls != nullptr) ++*calls;
    return std::optional<AtlasUpload>(AtlasUpload{{{width}, {height}}, bytes});
  };
}

struct Gpu {
  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> context;
};

// Tries the hardware driver first and WARP, the software rasteriser, second, and returns the first
// attempt that yields both a device and a context. An empty result means neither driver worked,
// which SetUp turns into a skip.
std::optional<Gpu> make_gpu() {
  Gpu gpu;
  // Listed from highest to lowest because D3D11CreateDevice takes the first level the driver
  // supports; 10.1 is the least that is accepted here.
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                      D3D_FEATURE_LEVEL_10_1};
  for (const D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    D3D_FEATURE_LEVEL level{};
    const HRESULT hr = D3D11CreateDevice(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                         levels, static_cast<UINT>(std::size(levels)),
                                         D3D11_SDK_VERSION, gpu.device.put(), &level,
                                         gpu.context.put());
    if (SUCCEEDED(hr) && gpu.device && gpu.context) return gpu;
  }
  return std::nullopt;
}

// A view only hands out the base resource, so the texture interface has to be queried from it. The
// result holds a reference of its own and is empty if the resource is not a 2D texture. The view
// is dereferenced unchecked and must not be null.
ComRef<ID3D11Texture2D> texture_of(ID3D11ShaderResourceView* view) {
  ComRef<ID3D11Resource> resource;
  view->GetResource(resource.put());
  ComRef<ID3D11Texture2D> texture;
  if (resource) resource->QueryInterface(__uuidof(ID3D11Texture2D), texture.put_void());
  return texture;
}

// Keeps one device and the atlas made on it. Tests may put a new atlas in atlas_, but gpu_ has to
// stay the device that atlas uses: read_back copies with gpu_'s context, and Direct3D does not
// copy between resources of different devices.
class DirectXAtlasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto gpu = make_gpu();
    // The skip returns from SetUp at once, leaving gpu_ and atlas_ empty; GoogleTest then does not
    // run the test body, so no test meets a null atlas_.
    if (!gpu) GTEST_SKIP() << "no Direct3D 11 device here (no display for wine's wined3d)";
    gpu_ = std::move(*gpu);
    atlas_ = DirectXAtlas::create(gpu_.device.get(), gpu_.context.get());
  }

  // The seed and the counter matter only when the atlas calls the builder; on a hit both go
  // unused. A failure is recorded without ending the test, and a default tile is returned so that
  // the caller can go on to its own checks.
  AtlasTile insert(const AtlasKey& key, std::int32_t width, std::int32_t height,
                   std::uint8_t seed = 1, int* calls = nullptr) {
    auto tile = atlas_->get_or_insert_with(
        key, tile_of(width, height, pattern(width, height, bpp_of(key), seed), calls));
    EXPECT_TRUE(tile.is_ok()) << (tile.is_ok() ? "" : tile.error().to_string());
    EXPECT_TRUE(tile.is_ok() && tile->has_value());
    return tile.is_ok() && tile->has_value() ? **tile : AtlasTile{};
  }

  // The description stays all zero if no 2D texture is found, so the caller's comparisons fail
  // instead of a null pointer being used.
  D3D11_TEXTURE2D_DESC desc_of(AtlasTextureId id) {
    D3D11_TEXTURE2D_DESC desc{};
    const auto texture = texture_of(atlas_->texture_view(id).get());
    if (texture) texture->GetDesc(&desc);
    return desc;
  }

  // The tile's texels, copied out of its texture through a staging texture.
  std::vector<std::uint8_t> read_back(const AtlasTile& tile, std::size_t bpp) {
    const auto texture = texture_of(atlas_->texture_view(tile.texture_id).get());
    if (!texture) return {};
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // A texture of default usage cannot be mapped by the CPU, so the texels pass through a staging
    // copy. Staging resources may have no bind flags. Size, format and mip count stay as they were
    // because CopyResource needs them to match.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComRef<ID3D11Texture2D> staging;
    if (FAILED(gpu_.device->CreateTexture2D(&desc, nullptr, staging.put()))) return {};
    gpu_.context->CopyResource(staging.get(), texture.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without the do-not-wait flag, Map blocks until the GPU has finished the copy, so the texels
    // are complete when it returns.
    if (FAILED(gpu_.context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) return {};
    const auto& bounds = tile.bounds;
    const std::size_t row = static_cast<std::size_t>(bounds.size.width.value) * bpp;
    std::vector<std::uint8_t> texels;
    for (std::int32_t y = 0; y < bounds.size.height.value; ++y) {
      // Rows are RowPitch bytes apart, which may be more than width times bpp. For a tile at (13,
      // 0) with 4 bytes per pixel, row 2 starts at 2 * RowPitch + 52. The rows are appended
      // without padding, so the result compares directly with pattern().
      const auto* start = static_cast<const std::uint8_t*>(mapped.pData) +
                          static_cast<std::size_t>(bounds.origin.y.value + y) * mapped.RowPitch +
                          static_cast<std::size_t>(bounds.origin.x.value) * bpp;
      texels.insert(texels.end(), start, start + row);
    }
    gpu_.context->Unmap(staging.get(), 0);
    return texels;
  }

  Gpu gpu_;
  std::shared_ptr<DirectXAtlas> atlas_;
};

// The cases share one atlas, so later keys of a kind join the texture an earlier one made. The row
// with both flags set fixes the precedence: emoji wins over subpixel and the key goes to the
// polychrome texture.
TEST_F(DirectXAtlasTest, KeysGoToTheTextureOfTheirKind) {
  struct Case {
    const char* what;
    AtlasKey key;
    AtlasTextureKind kind;
    DXGI_FORMAT format;
  };
  const Case cases[] = {
      {"glyph", glyph(1), AtlasTextureKind::Monochrome, DXGI_FORMAT_R8_UNORM},
      {"subpixel glyph", glyph(2, false, true), AtlasTextureKind::Subpixel,
       DXGI_FORMAT_R8G8B8A8_UNORM},
      {"emoji", glyph(3, true), AtlasTextureKind::Polychrome, DXGI_FORMAT_B8G8R8A8_UNORM},
      {"emoji drawn subpixel", glyph(4, true, true), AtlasTextureKind::Polychrome,
       DXGI_FORMAT_B8G8R8A8_UNORM},
      {"svg", RenderSvgParams{xstd::SharedString::copy_of("icons/x.svg"), {{8}, {8}}},
       AtlasTextureKind::Monochrome, DXGI_FORMAT_R8_UNORM},
      {"image", image(5), AtlasTextureKind::Polychrome, DXGI_FORMAT_B8G8R8A8_UNORM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AtlasTile tile = insert(c.key, 8, 8);
    EXPECT_EQ(tile.texture_id.kind, c.kind);
    EXPECT_EQ(tile.padding, 0u);
    const D3D11_TEXTURE2D_DESC desc = desc_of(tile.texture_id);
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 1024u);
    EXPECT_EQ(desc.MipLevels, 1u);
    EXPECT_EQ(desc.ArraySize, 1u);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(desc.BindFlags, static_cast<UINT>(D3D11_BIND_SHADER_RESOURCE));
    EXPECT_EQ(desc.CPUAccessFlags, 0u);
  }
}

// The second insert offers other bytes (seed 2) and the same counter. Had its builder run, the
// count would be 2. A different key of the same size must still get a tile id of its own.
TEST_F(DirectXAtlasTest, InsertingAKeyTwiceCallsTheBuilderOnceAndAnswersTheSameTile) {
  int calls = 0;
  const AtlasTile first = insert(glyph(1), 10, 12, 1, &calls);
  const AtlasTile second = insert(glyph(1), 10, 12, 2, &calls);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.bounds.size.width.value, 10);
  EXPECT_EQ(first.bounds.size.height.value, 12);
  EXPECT_NE(insert(glyph(2), 10, 12).tile_id, first.tile_id);
}

// Each side is the larger of 1024 and the tile's side, taken separately: 2000 × 100 gives 2000 ×
// 1024, and 100 × 3000 gives 1024 × 3000. The last case uses 16384, the longest 2D texture side at
// feature level 11.
TEST_F(DirectXAtlasTest, ANewTextureIsRaisedTo1024AndGrownToItsFirstTile) {
  struct Case {
    std::int32_t width, height;
    UINT texture_width, texture_height;
  };
  for (const Case c : {Case{1, 1, 1024, 1024}, Case{1024, 1024, 1024, 1024},
                       Case{2000, 100, 2000, 1024}, Case{100, 3000, 1024, 3000},
                       Case{16384, 1, 16384, 1024}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    // A new atlas for each case makes its tile the first one. In a shared atlas the second case
    // could not tell a newly sized texture from an existing one.
    atlas_ = DirectXAtlas::create(gpu_.device.get(), gpu_.context.get());
    const AtlasTile tile = insert(glyph(1), c.width, c.height);
    EXPECT_EQ(tile.bounds.origin.x.value, 0);
    EXPECT_EQ(tile.bounds.origin.y.value, 0);
    const D3D11_TEXTURE2D_DESC desc = desc_of(tile.texture_id);
    EXPECT_EQ(desc.Width, c.texture_width);
    EXPECT_EQ(desc.Height, c.texture_height);
  }
}

// Two 1000 × 600 tiles cannot share a 1024 × 1024 texture: side by side they need 2000 columns,
// stacked they need 1200 rows. The 10 × 10 tile does fit in the 24 columns left beside the first,
// so texture 0 starts with two keys and texture 1 with one.
TEST_F(DirectXAtlasTest, RemovingEveryKeyOfATextureFreesItsSlotForTheNextTexture) {
  // Each of these fills the width of a texture, so each makes a texture of its own.
  const AtlasTile a = insert(glyph(1), 1000, 600);
  const AtlasTile a2 = insert(glyph(2), 10, 10);  // beside it, in the same texture
  const AtlasTile b = insert(glyph(3), 1000, 600);
  ASSERT_EQ(a.texture_id.index, 0u);
  ASSERT_EQ(a2.texture_id, a.texture_id);
  ASSERT_EQ(b.texture_id.index, 1u);
  // Holding the old view keeps its address in use, so the later pointer comparison cannot find the
  // new view at the same address by chance.
  const ComRef<ID3D11ShaderResourceView> old_view = atlas_->texture_view(a.texture_id);

  atlas_->remove(glyph(1));
  atlas_->remove(glyph(99));  // never held: no effect
  // One tile is left: the texture stays, and its space is not given back.
  EXPECT_EQ(insert(glyph(4), 1000, 600).texture_id.index, 2u);
  atlas_->remove(glyph(2));

  // Texture 0 lost its last key just above, so this tile takes index 0 instead of a new index 3.
  // Textures 1 and 2 each still hold a 1000 × 600 tile and have no room for it.
  const AtlasTile c = insert(glyph(5), 1000, 600);
  EXPECT_EQ(c.texture_id.index, 0u) << "the freed slot is reused";
  EXPECT_NE(atlas_->texture_view(c.texture_id).get(), old_view.get()) << "in a new texture";
  EXPECT_EQ(c.bounds.origin.x.value, 0);
  EXPECT_EQ(c.bounds.origin.y.value, 0);

  int calls = 0;
  insert(glyph(1), 1000, 600, 1, &calls);
  EXPECT_EQ(calls, 1) << "a removed key is built again";
}

// Runs once with one byte per pixel and once with four. The removed tile sits in the same texture
// as the kept one, and another tile is written after the removal, so both the removal and the
// later upload get a chance to disturb the kept texels.
TEST_F(DirectXAtlasTest, RemovingAKeyKeepsTheTexelsOfTheOtherTiles) {
  for (const AtlasKey& first : {glyph(1), image(1)}) {
    const AtlasKey second = std::holds_alternative<RenderGlyphParams>(first) ? glyph(2) : image(2);
    const AtlasKey third = std::holds_alternative<RenderGlyphParams>(first) ? glyph(3) : image(3);
    const std::size_t bpp = bpp_of(first);
    SCOPED_TRACE(::testing::Message() << bpp << " bytes per pixel");
    atlas_ = DirectXAtlas::create(gpu_.device.get(), gpu_.context.get());
    const AtlasTile kept = insert(first, 13, 7, 1);
    const AtlasTile gone = insert(second, 9, 5, 2);
    ASSERT_EQ(gone.texture_id, kept.texture_id);
    atlas_->remove(second);
    const AtlasTile later = insert(third, 9, 5, 3);
    EXPECT_EQ(later.texture_id, kept.texture_id);
    EXPECT_EQ(read_back(kept, bpp), pattern(13, 7, bpp, 1));
    EXPECT_EQ(read_back(later, bpp), pattern(9, 5, bpp, 3));
  }
}

// The keys cover two kinds, and the 2000-wide glyph needs a second monochrome texture because the
// first is 1024 wide. That way the reset is checked for more than one list and for a list longer
// than one.
TEST_F(DirectXAtlasTest, AfterADeviceLossEveryLookupCallsItsBuilderAgain) {
  const AtlasTile before = insert(glyph(1), 10, 10);
  insert(image(1), 10, 10);
  insert(glyph(2), 2000, 10);

  auto replacement = make_gpu();
  ASSERT_TRUE(replacement.has_value());
  // The loss is simulated by calling the handler with a second working device. The old device is
  // still held by gpu_, so the two cannot have the same address and the owner check below is
  // meaningful.
  atlas_->handle_device_lost(replacement->device.get(), replacement->context.get());

  int calls = 0;
  const AtlasTile after = insert(glyph(1), 10, 10, 1, &calls);
  insert(image(1), 10, 10, 1, &calls);
  insert(glyph(2), 10, 10, 1, &calls);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(after.texture_id.index, 0u) << "the lists start empty";
  EXPECT_EQ(after.texture_id, before.texture_id);
  ComRef<ID3D11Device> owner;
  atlas_->texture_view(after.texture_id)->GetDevice(owner.put());
  EXPECT_EQ(owner.get(), replacement->device.get()) << "textures come from the new device";
  gpu_ = std::move(*replacement);  // the fixture's read-backs follow the atlas
}

// The same key is asked for after an error, an empty answer and a short buffer, since any of them
// being cached would keep a later builder from running. The count of 3 is the two lambdas plus the
// last insert; the 15-byte builder, one short of the 16 that 4 × 4 needs, has no counter.
TEST_F(DirectXAtlasTest, BuilderErrorsAndEmptyAnswersStoreNothing) {
  int calls = 0;
  using Built = xstd::Result<std::optional<AtlasUpload>>;
  const auto failed = atlas_->get_or_insert_with(glyph(1), [&]() -> Built {
    ++calls;
    return xstd::make_error("rasteriser: no outline");
  });
  ASSERT_TRUE(failed.is_err());
  EXPECT_EQ(failed.error().message(), "rasteriser: no outline");
  const auto nothing = atlas_->get_or_insert_with(glyph(1), [&]() -> Built {
    ++calls;
    return std::nullopt;
  });
  ASSERT_TRUE(nothing.is_ok());
  EXPECT_FALSE(nothing->has_value());
  // Fewer bytes than the size claims: refused, not read past their end.
  const auto short_bytes =
      atlas_->get_or_insert_with(glyph(1), tile_of(4, 4, std::vector<std::uint8_t>(15)));
  EXPECT_TRUE(short_bytes.is_err());
  insert(glyph(1), 4, 4, 1, &calls);
  EXPECT_EQ(calls, 3) << "each failed lookup left the key unbuilt";
}

TEST_F(DirectXAtlasTest, TilesNoTextureCanHoldFailToAllocateAndMakeNoTexture) {
  struct Case {
    std::int32_t width, height;
  };
  // 16385 is one past the longest side Direct3D 11 allows, tried on each axis; the others are far
  // too large, empty or negative.
  for (const Case c : {Case{16385, 1}, Case{1, 16385}, Case{70000, 70000}, Case{0, 5}, Case{5, 0},
                       Case{-1, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    // The single-row and single-column cases get as many bytes as they claim, so only their size
    // can be the reason for refusal. 70000 × 70000 would need 4.9 billion bytes, and zero or
    // negative sides have no valid count, so those get an empty buffer.
    const std::size_t size = c.width > 0 && c.height > 0 && c.width <= 16385 && c.height <= 16385
                                 ? static_cast<std::size_t>(c.width) * c.height
                                 : 0;
    const auto refused = atlas_->get_or_insert_with(
        glyph(1), tile_of(c.width, c.height, std::vector<std::uint8_t>(size)));
    ASSERT_TRUE(refused.is_err());
    EXPECT_EQ(refused.error().message(), "failed to allocate");
  }
  // Had a texture been made for any of them, this tile would sit in it.
  const AtlasTile tile = insert(glyph(1), 4, 4);
  EXPECT_EQ(tile.texture_id.index, 0u);
  EXPECT_EQ(desc_of(tile.texture_id).Width, 1024u);
}

// The third argument of create takes over the making of views. This one fails once and then
// forwards to the device, so the same atlas shows both the clean-up and the recovery.
TEST_F(DirectXAtlasTest, ATextureWhoseViewFailsIsReleasedAndTakesNoSlot) {
  ID3D11Texture2D* seen = nullptr;
  int failures_left = 1;
  atlas_ = DirectXAtlas::create(
      gpu_.device.get(), gpu_.context.get(),
      [&](ID3D11Device* device, ID3D11Texture2D* texture, ID3D11ShaderResourceView** view) {
        if (failures_left > 0) {
          --failures_left;
          // The extra reference keeps the texture alive after the atlas lets go of it. Release
          // returns the count that remains, so the 0 expected below means that this was the last
          // reference.
          texture->AddRef();
          seen = texture;
          return E_OUTOFMEMORY;
        }
        return device->CreateShaderResourceView(texture, nullptr, view);
      });
  const auto failed = atlas_->get_or_insert_with(glyph(1), tile_of(8, 8, pattern(8, 8, 1, 1)));
  ASSERT_TRUE(failed.is_err());
  const std::string message = failed.error().to_string();
  EXPECT_NE(message.find("view"), std::string::npos) << message;
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->Release(), 0u) << "the atlas still holds the texture it could not use";

  const AtlasTile tile = insert(glyph(1), 8, 8);
  EXPECT_EQ(tile.texture_id.index, 0u) << "the failed texture left no slot behind";
  EXPECT_EQ(read_back(tile, 1), pattern(8, 8, 1, 1));
}

using DirectXAtlasDeathTest = DirectXAtlasTest;

// Index 0 was used and emptied, while polychrome index 5 was never made; both must stop the
// process with the index in the message. Each EXPECT_DEATH statement runs in a child process, so
// the first death leaves the atlas here intact for the second.
TEST_F(DirectXAtlasDeathTest, AViewOfNoLiveTextureIsFatal) {
  insert(glyph(1), 8, 8);
  atlas_->remove(glyph(1));
  EXPECT_DEATH(atlas_->texture_view({0, AtlasTextureKind::Monochrome}), "no live texture 0");
  EXPECT_DEATH(atlas_->texture_view({5, AtlasTextureKind::Polychrome}), "no live texture 5");
}

}  // namespace
}  // namespace davi_windows

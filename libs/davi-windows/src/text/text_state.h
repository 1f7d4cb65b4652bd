#pragma once
// The inside of DirectWriteTextSystem, shared by its three files: fonts and resolution
// (direct_write_text_system.cpp), line layout (line_layout.cpp), glyph bitmaps
// (glyph_raster.cpp).

#include "win32.h"

#include <d3d11.h>
#include <dwrite_3.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <source_location>
#include <span>
#include <vector>
#include <string>
#include <string_view>
#include <unordered_map>

#include "davi/platform/text_system.h"
#include "davi/text_system/text_system.h"
#include "logs.h"
#include "services/win_util.h"
#include "text/direct_write_text_system.h"
#include "xlog/log.h"

namespace davi_windows::text {

using services::ComRef;

// A counted reference of its own to `raw` (which may be null).
template <typename T>
ComRef<T> share(T* raw) {
  if (raw) raw->AddRef();
  return ComRef<T>(raw);
}

// Publishes a failure the text renderer hands back to DirectWrite (RoOriginateErrorW, looked up
// in combase at run time: older systems and wine may lack it) and answers `hr`.
HRESULT originate_error(HRESULT hr, std::wstring_view message);

// A feature name as an OpenType tag: its first four bytes, little-endian, a shorter name padded
// with spaces (never read past its end).
DWRITE_FONT_FEATURE_TAG opentype_tag(std::string_view name);

struct ResolvedFont {
  std::wstring family;  // after alias mapping
  ComRef<IDWriteFontFace3> face;
  ComRef<IDWriteTypography> typography;
  ComRef<IDWriteFontFallback> fallback;  // only when the Font listed fallback families
  ComRef<IDWriteFontCollection1> collection;
};

// Direct3D objects of the colour-glyph compositing.
struct GpuState {
  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> context;
  ComRef<ID3D11SamplerState> sampler;
  ComRef<ID3D11BlendState> blend;
  ComRef<ID3D11VertexShader> vertex_shader;
  ComRef<ID3D11PixelShader> pixel_shader;
};
xstd::Result<GpuState> create_gpu_state(ID3D11Device* device, ID3D11DeviceContext* context);

// One COLR layer of a colour glyph: its coverage, colour and place in the output.
struct LayerCoverage {
  std::vector<std::uint8_t> alpha;  // one byte a pixel over `bounds`
  float color[4];                   // r, g, b, a
  RECT bounds;
};
// The layers drawn in order over a transparent target of the given size with the text gamma;
// B, G, R, A with straight alpha. Runs on the GPU state's (immediate) device context.
xstd::Result<std::vector<std::uint8_t>> composite_layers(const GpuState& gpu, std::span<const LayerCoverage> layers,
                                                         int target_width, int target_height);


struct DirectWriteTextSystem::State {
  ~State();

  // Fixed at creation.
  std::wstring locale;
  ComRef<IDWriteFactory5> factory;
  ComRef<IDWriteInMemoryFontFileLoader> memory_loader;
  ComRef<IDWriteFontSetBuilder1> font_set_builder;
  ComRef<IDWriteTextRenderer> text_renderer;
  std::string system_ui_font;
  ComRef<IDWriteFontFallback> system_fallback;
  bool use_cleartype = true;

  std::shared_mutex lock;
  // The one upgradable holder of `lock`: font_id searches only while it holds this.
  std::mutex upgrade;

  // Behind `lock`. The device context takes one caller at a time: readers rasterise in
  // parallel, so colour glyphs also hold `gpu_mutex` (after `lock`).
  GpuState gpu;
  std::mutex gpu_mutex;
  ComRef<IDWriteFontCollection1> system_collection;
  ComRef<IDWriteFontCollection1> custom_collection;
  std::deque<ResolvedFont> fonts;  // index = FontId; entries stay put as it grows
  std::unordered_map<davi::platform::Font, davi::platform::FontId, davi::text_system::FontHash>
      font_ids;
  std::unordered_map<std::uintptr_t, davi::platform::FontId> face_ids;  // face identity → newest id

  const ResolvedFont* resolved(davi::platform::FontId id) const {
    return id.value < fonts.size() ? &fonts[id.value] : nullptr;
  }

  // Under the write lock: the cache, else the search with one refresh of the system collection.
  xstd::Result<davi::platform::FontId> font_id_locked(const davi::platform::Font& font);
  // Under the write lock: custom collection, then system collection; appends on success.
  std::optional<davi::platform::FontId> search(const davi::platform::Font& font);
  // The localised family names of a face's family ("No localised string for …" when neither the
  // locale nor "en-US" is there).
  xstd::Result<std::string> localized(IDWriteLocalizedStrings* strings) const;
};

// Makes the text renderer object (the glyph-run sink of layout_line). Fallback faces it meets are
// named in the text system's locale.
ComRef<IDWriteTextRenderer> make_text_renderer();

// A DirectWrite call's failure, logged where it was made.
inline void log_failure(std::string_view what, HRESULT hr,
                        std::source_location where = std::source_location::current()) {
  xlog::log_error_at_location(services::hresult_error(what, hr), where);
}

// A COM object's identity: its IUnknown pointer, 0 when it gives none.
inline std::uintptr_t identity_of(IUnknown* object) {
  ComRef<IUnknown> unknown;
  if (FAILED(object->QueryInterface(__uuidof(IUnknown), unknown.put_void()))) return 0;
  return reinterpret_cast<std::uintptr_t>(unknown.get());
}

}  // namespace davi_windows::text

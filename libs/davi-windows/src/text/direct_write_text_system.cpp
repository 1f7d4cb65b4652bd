// DirectWriteTextSystem: creation, fonts and their resolution, metrics.
//
// [creation]    factory, in-memory loader, locale, GPU state, system settings and collections
// [resolution]  aliases, typography, fallback, the search and the font id cache
// [fonts]       add_fonts, family names
// [metrics]     font and glyph metrics
//
// Line layout lives in line_layout.cpp, glyph bitmaps in glyph_raster.cpp.

#include "win32.h"

#include <dwrite_3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <source_location>

#include <fmt/format.h>

#include "davi/text_system/text_system.h"
#include "text/text_state.h"

namespace davi_windows::text {

using davi::geometry::Bounds;
using davi::geometry::Size;
using davi::platform::Bytes;
using davi::platform::Font;
using davi::platform::FontId;
using davi::platform::FontMetrics;
using davi::platform::GlyphId;
using davi::platform::TextRenderingMode;
using davi::text_system::FontStyle;

namespace {

// Font buffers beyond this size are refused (DirectWrite takes 32-bit sizes).
constexpr std::size_t kMaxFontBytes = std::size_t{256} << 20;

std::wstring wide_of(std::string_view text) { return services::wide(text); }
std::string narrow_of(std::wstring_view text) { return services::narrow_lossy(text); }

DWRITE_FONT_STYLE dwrite_style(FontStyle style) {
  switch (style) {
    case FontStyle::Italic: return DWRITE_FONT_STYLE_ITALIC;
    case FontStyle::Oblique: return DWRITE_FONT_STYLE_OBLIQUE;
    case FontStyle::Normal: break;
  }
  return DWRITE_FONT_STYLE_NORMAL;
}

// Truncated towards zero and kept to the range DirectWrite accepts (1-999); NaN never arrives
// here (the cache key reads it as 400).
DWRITE_FONT_WEIGHT dwrite_weight(float weight) {
  // Clamping comes before the conversion, so 0 becomes 1, 1200 becomes 999 and 450.7 becomes 450.
  const float clamped = std::clamp(weight, 1.0f, 999.0f);
  return static_cast<DWRITE_FONT_WEIGHT>(static_cast<int>(clamped));
}

// The faces of `family` in `collection` that match weight and style, best first, each handed to
// `accept` until it answers true. The font-set match is the system's own; where the system lacks
// it (wine), the family's first matching font stands in.
template <typename Accept>
bool for_matching_faces(IDWriteFontCollection1* collection, const std::wstring& family, DWRITE_FONT_WEIGHT weight,
                        DWRITE_FONT_STYLE style, Accept&& accept) {
  // The result is true only when `accept` took a face. A non-empty match from the font set is
  // final: if it holds three faces and all are refused or cannot be created, the answer is false
  // and the family lookup further down is not tried.
  ComRef<IDWriteFontSet> set;
  ComRef<IDWriteFontSet> filtered;
  HRESULT hr = collection->GetFontSet(set.put());
  if (SUCCEEDED(hr)) hr = set->GetMatchingFonts_(family.c_str(), weight, DWRITE_FONT_STRETCH_NORMAL, style, filtered.put());
  if (SUCCEEDED(hr) && filtered) {
    const UINT32 count = filtered->GetFontCount();
    for (UINT32 i = 0; i < count; ++i) {
      ComRef<IDWriteFontFaceReference> reference;
      ComRef<IDWriteFontFace3> face;
      if (HRESULT got = filtered->GetFontFaceReference(i, reference.put()); FAILED(got)) {
        log_failure("GetFontFaceReference", got);
        // A face that cannot be opened is logged and passed over, so it does not hide the next
        // best one.
        continue;
      }
      if (HRESULT made = reference->CreateFontFace(face.put()); FAILED(made) || !face) {
        log_failure("CreateFontFace", FAILED(made) ? made : E_POINTER);
        continue;
      }
      if (accept(std::move(face))) return true;
    }
    if (count > 0) return false;
  }
  // Font-set matching missing or empty: the family's own matching.
  UINT32 index = 0;
  BOOL exists = FALSE;
  // An unknown family is not a failure: the call succeeds and clears `exists`, so both must be
  // tested before `index` means anything.
  if (FAILED(collection->FindFamilyName(family.c_str(), &index, &exists)) || !exists) return false;
  ComRef<IDWriteFontFamily1> font_family;
  ComRef<IDWriteFont> font;
  ComRef<IDWriteFontFace> face;
  ComRef<IDWriteFontFace3> face3;
  if (FAILED(collection->GetFontFamily(index, font_family.put())) ||
      FAILED(font_family->GetFirstMatchingFont(weight, DWRITE_FONT_STRETCH_NORMAL, style, font.put())) ||
      FAILED(font->CreateFontFace(face.put())) ||
      FAILED(face->QueryInterface(__uuidof(IDWriteFontFace3), face3.put_void())) || !face3) {
    return false;
  }
  // Only one candidate exists on this path, so a refusal by `accept` ends the search in this
  // collection.
  return accept(std::move(face3));
}

}  // namespace

// Attaches a message to an error code for the calling thread and returns the code unchanged, so it
// can stand directly in a return statement. The function is looked up at run time, once per
// process; where it is absent the message is dropped and the code still comes back.
HRESULT originate_error(HRESULT hr, std::wstring_view message) {
  using Originate = BOOL(WINAPI*)(HRESULT, UINT, const WCHAR*);
  static const Originate originate = [] {
    HMODULE combase = GetModuleHandleW(L"combase.dll");
    if (!combase) combase = LoadLibraryW(L"combase.dll");
    return combase ? reinterpret_cast<Originate>(reinterpret_cast<void*>(GetProcAddress(combase, "RoOriginateErrorW")))
                   : nullptr;
  }();
  if (originate) originate(hr, static_cast<UINT>(message.size()), message.data());
  return hr;
}

// Packs the first character into the lowest byte, as DirectWrite expects: "liga" gives 0x6167696C.
// Names shorter than four characters are padded with spaces, so "ab" gives 0x20206261, and longer
// ones are cut after the fourth.
DWRITE_FONT_FEATURE_TAG opentype_tag(std::string_view name) {
  unsigned char tag[4] = {' ', ' ', ' ', ' '};
  std::memcpy(tag, name.data(), std::min<std::size_t>(name.size(), 4));
  return static_cast<DWRITE_FONT_FEATURE_TAG>(std::uint32_t{tag[0]} | std::uint32_t{tag[1]} << 8 |
                                              std::uint32_t{tag[2]} << 16 | std::uint32_t{tag[3]} << 24);
}

// ---------------------------------------------------------------------------------------------
// [creation]

DirectWriteTextSystem::State::~State() {
  // The factory is the shared one and may outlive this object, so the loader must not stay
  // registered with it. This also runs when create() gives up halfway, possibly before the loader
  // was registered, which is why a failure here means nothing.
  if (factory && memory_loader) factory->UnregisterFontFileLoader(memory_loader.get());  // result ignored
}

DirectWriteTextSystem::DirectWriteTextSystem(std::unique_ptr<State> state) : state_(std::move(state)) {}
DirectWriteTextSystem::~DirectWriteTextSystem() = default;

// Builds the whole state before the object exists: any step that fails returns its error, and the
// unique_ptr tears down what was made so far. The loader has to be registered before add_fonts can
// create file references through it.
xstd::Result<std::shared_ptr<DirectWriteTextSystem>> DirectWriteTextSystem::create(ID3D11Device* device,
                                                                                   ID3D11DeviceContext* context) {
  auto state = std::make_unique<State>();
  HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory5),
                                   reinterpret_cast<IUnknown**>(state->factory.put()));
  if (FAILED(hr) || !state->factory) return services::hresult_error("DWriteCreateFactory", FAILED(hr) ? hr : E_POINTER);
  IDWriteFactory5& factory = *state->factory.get();
  hr = factory.CreateInMemoryFontFileLoader(state->memory_loader.put());
  if (FAILED(hr) || !state->memory_loader)
    return services::hresult_error("CreateInMemoryFontFileLoader", FAILED(hr) ? hr : E_POINTER);
  if (hr = factory.RegisterFontFileLoader(state->memory_loader.get()); FAILED(hr))
    return services::hresult_error("RegisterFontFileLoader", hr);
  hr = factory.CreateFontSetBuilder(state->font_set_builder.put());
  if (FAILED(hr) || !state->font_set_builder)
    return services::hresult_error("CreateFontSetBuilder", FAILED(hr) ? hr : E_POINTER);

  // Zeroed first, so that a failed call leaves an empty name and not stray characters.
  WCHAR locale[LOCALE_NAME_MAX_LENGTH] = {};
  GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
  state->locale.assign(locale, wcsnlen(locale, LOCALE_NAME_MAX_LENGTH));
  state->text_renderer = make_text_renderer();
  state->gpu = TRY(create_gpu_state(device, context));

  UINT smoothing = 0;
  // A setting that cannot be read counts as ClearType; one that can be read must name it
  // explicitly.
  state->use_cleartype = !SystemParametersInfoW(SPI_GETFONTSMOOTHINGTYPE, 0, &smoothing, 0) ||
                         smoothing == FE_FONTSMOOTHINGCLEARTYPE;
  LOGFONTW icon_font{};
  // This default stands only when the icon title font cannot be read. The face name is a fixed
  // array, so its length is searched within LF_FACESIZE.
  state->system_ui_font = "Segoe UI";
  if (SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(icon_font), &icon_font, 0))
    state->system_ui_font = narrow_of({icon_font.lfFaceName, wcsnlen(icon_font.lfFaceName, LF_FACESIZE)});
  kTextLog.debug("Use {} as UI font.", state->system_ui_font);

  hr = factory.GetSystemFontFallback(state->system_fallback.put());
  if (FAILED(hr) || !state->system_fallback)
    return services::hresult_error("GetSystemFontFallback", FAILED(hr) ? hr : E_POINTER);
  // The first argument leaves out downloadable fonts; the last asks DirectWrite to check for font
  // changes before answering.
  hr = factory.GetSystemFontCollection(FALSE, state->system_collection.put(), TRUE);
  if (FAILED(hr) || !state->system_collection)
    return services::hresult_error("Failed to get system font collection", FAILED(hr) ? hr : E_POINTER);
  // An empty collection is made up front so that custom_collection is never null: the search and
  // the family listing use it without a test, even before the first add_fonts.
  ComRef<IDWriteFontSet> empty_set;
  hr = state->font_set_builder->CreateFontSet(empty_set.put());
  if (SUCCEEDED(hr)) hr = factory.CreateFontCollectionFromFontSet(empty_set.get(), state->custom_collection.put());
  if (FAILED(hr) || !state->custom_collection)
    return services::hresult_error("Creating the custom font collection", FAILED(hr) ? hr : E_POINTER);
  return std::shared_ptr<DirectWriteTextSystem>(new DirectWriteTextSystem(std::move(state)));
}

xstd::Result<void> DirectWriteTextSystem::handle_gpu_lost(ID3D11Device* device, ID3D11DeviceContext* context) {
  // The new state is built before the lock is taken, so readers are not held up by device work,
  // and a failure leaves the previous GPU state in place.
  auto rebuilt = create_gpu_state(device, context);
  if (!rebuilt.is_ok()) return std::move(rebuilt).error().context("Recreating GPU state for DirectWrite");
  std::unique_lock lock(state_->lock);
  state_->gpu = std::move(rebuilt).value();
  return xstd::ok();
}

// The lock covers only the read. The pointer is borrowed from the GPU state, which handle_gpu_lost
// replaces, so a caller should ask again and not keep it.
ID3D11Device* DirectWriteTextSystem::gpu_device() {
  std::shared_lock lock(state_->lock);
  return state_->gpu.device.get();
}

// Needs no lock, because create() sets the name before the object is shared.
const std::string& DirectWriteTextSystem::system_ui_font_name() const { return state_->system_ui_font; }

// Gives the family the font was searched under, after aliasing, not the localised name in the font
// file: a request for ".SystemUIFont" reports the system UI font's name. An unknown id gives an
// empty string.
std::string DirectWriteTextSystem::family_name(FontId font) {
  std::shared_lock lock(state_->lock);
  const ResolvedFont* resolved = state_->resolved(font);
  return resolved ? narrow_of(resolved->family) : std::string();
}

TextRenderingMode DirectWriteTextSystem::recommended_rendering_mode() {
  return state_->use_cleartype ? TextRenderingMode::Subpixel : TextRenderingMode::Grayscale;
}

// ---------------------------------------------------------------------------------------------
// [resolution]

namespace {

// Matches are exact and case-sensitive, and the result is not looked up again; any other name
// passes through unchanged.
std::string alias(std::string_view family, const std::string& system_ui_font) {
  if (family == ".SystemUIFont") return system_ui_font;
  if (family == ".VantrySans" || family == "Vantry Plex Sans") return "IBM Plex Sans";
  if (family == ".VantryMono" || family == "Vantry Plex Mono") return "Lilex";
  return std::string(family);
}

// The listed features, then "liga", "clig" and "calt" (on unless listed with 0). An empty list
// adds nothing. A feature DirectWrite refuses fails the typography.
xstd::Result<ComRef<IDWriteTypography>> typography_of(IDWriteFactory5& factory, const Font& font) {
  ComRef<IDWriteTypography> typography;
  HRESULT hr = factory.CreateTypography(typography.put());
  if (FAILED(hr) || !typography) return services::hresult_error("CreateTypography", FAILED(hr) ? hr : E_POINTER);
  const auto& entries = font.features.entries();
  if (entries.empty()) return typography;
  static constexpr std::string_view kAppended[] = {"liga", "clig", "calt"};
  bool on[3] = {true, true, true};
  // Takes {calt: 0, ss01: 1} as follows: calt is only noted as off, ss01 is added with 1, and the
  // closing loop adds liga 1, clig 1 and calt 0.
  for (const auto& [name, value] : entries) {
    const auto it = std::find(std::begin(kAppended), std::end(kAppended), name);
    if (it != std::end(kAppended) && value == 0) {
      on[it - std::begin(kAppended)] = false;
      continue;
    }
    if (name.empty()) continue;  // no tag to give it
    if (hr = typography->AddFontFeature({opentype_tag(name), value}); FAILED(hr))
      return services::hresult_error("AddFontFeature", hr);
  }
  for (int i = 0; i < 3; ++i)
    if (hr = typography->AddFontFeature({opentype_tag(kAppended[i]), on[i] ? 1u : 0u}); FAILED(hr))
      return services::hresult_error("AddFontFeature", hr);
  return typography;
}

// The Font's own fallback families (system faces only, each over the Unicode ranges its face
// covers), then the system's fallback. Any failure but a missing family abandons the whole
// fallback: logged, and the font has none of its own.
ComRef<IDWriteFontFallback> fallback_of(IDWriteFactory5& factory, IDWriteFontCollection1* system,
                                        const std::vector<std::string>& families) {
  // Mappings are appended in list order, so the font's own families come ahead of the system's,
  // which are added last.
  ComRef<IDWriteFontFallbackBuilder> builder;
  HRESULT hr = factory.CreateFontFallbackBuilder(builder.put());
  if (FAILED(hr) || !builder) {
    log_failure("CreateFontFallbackBuilder", FAILED(hr) ? hr : E_POINTER);
    return {};
  }
  for (const std::string& family : families) {
    const std::wstring name = wide_of(family);
    ComRef<IDWriteFontFace3> face;
    for_matching_faces(system, name, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                       [&](ComRef<IDWriteFontFace3> found) {
                         // Accepting the first face offered stops the search, so just the best
                         // regular face of each family supplies the ranges.
                         face = std::move(found);
                         return true;
                       });
    if (!face) continue;  // no such family: skipped without a word
    UINT32 count = 0;
    // Asks for the count alone. With no room given the call reports an error even when it works,
    // so the count is tested and not the result.
    face->GetUnicodeRanges(0, nullptr, &count);
    if (count == 0) continue;
    std::vector<DWRITE_UNICODE_RANGE> ranges(count);
    if (hr = face->GetUnicodeRanges(count, ranges.data(), &count); FAILED(hr)) {
      log_failure("GetUnicodeRanges", hr);
      // Only this family is skipped here: the mappings added before it stay and later families are
      // still tried.
      continue;
    }
    const WCHAR* target = name.c_str();
    // The null collection means the system's, the same one the face was found in. The other nulls
    // leave the mapping free of any locale or base family, and 1.0 keeps the glyphs at their size.
    if (hr = builder->AddMapping(ranges.data(), count, &target, 1, nullptr, nullptr, nullptr, 1.0f); FAILED(hr)) {
      log_failure("AddMapping", hr);
      return {};
    }
  }
  ComRef<IDWriteFontFallback> system_fallback;
  ComRef<IDWriteFontFallback> fallback;
  hr = factory.GetSystemFontFallback(system_fallback.put());
  if (SUCCEEDED(hr)) hr = builder->AddMappings(system_fallback.get());
  if (hr == E_NOTIMPL) {
    // wine cannot append the system's mappings: the font's own families still serve.
    static std::once_flag logged;
    std::call_once(logged, [] { kTextLog.warn("font fallback: the system's mappings cannot be appended"); });
    // Clearing the error lets the builder still produce a fallback from the mappings it already
    // has.
    hr = S_OK;
  }
  if (SUCCEEDED(hr)) hr = builder->CreateFontFallback(fallback.put());
  if (FAILED(hr) || !fallback) {
    log_failure("Building the font's fallback", FAILED(hr) ? hr : E_POINTER);
    return {};
  }
  return fallback;
}

}  // namespace

// Resolves a font from scratch and appends it to the table. The caller must hold the lock
// exclusively, since `fonts` and `face_ids` change here. Added fonts are searched before the
// system's, so an added family shadows an installed one of the same name.
std::optional<FontId> DirectWriteTextSystem::State::search(const Font& font) {
  const std::wstring family = wide_of(alias(font.family.view(), system_ui_font));
  const DWRITE_FONT_WEIGHT weight = dwrite_weight(font.weight.value);
  const DWRITE_FONT_STYLE style = dwrite_style(font.style);
  std::optional<FontId> found;
  for (IDWriteFontCollection1* collection : {custom_collection.get(), system_collection.get()}) {
    for_matching_faces(collection, family, weight, style, [&](ComRef<IDWriteFontFace3> face) {
      auto typography = typography_of(*factory.get(), font);
      if (!typography.is_ok()) {
        xlog::log_error_at_location(typography.error(), std::source_location::current());
        // Refusing the face makes the matcher offer the next one; nothing has been stored yet, so
        // no half-built entry remains.
        return false;
      }
      ComRef<IDWriteFontFallback> fallback;
      if (font.fallbacks && !font.fallbacks->families().empty())
        fallback = fallback_of(*factory.get(), system_collection.get(), font.fallbacks->families());
      // The id is the position the entry is about to take, so it must be read before the
      // push_back. With 5 fonts resolved, the next one gets id 5. Ids stay valid only while
      // entries are neither removed nor reordered.
      const FontId id{fonts.size()};
      // Done while `face` still holds the pointer, which moves into the entry below. If another
      // request already resolved to the same identity, the map now leads to the newer id.
      face_ids[identity_of(face.get())] = id;
      ResolvedFont entry;
      entry.family = family;
      entry.face = std::move(face);
      entry.typography = std::move(typography).value();
      entry.fallback = std::move(fallback);
      // The entry remembers the collection it was found in, because add_fonts and a later refresh
      // may put another one in the state.
      entry.collection = share(collection);
      fonts.push_back(std::move(entry));
      found = id;
      return true;
    });
    if (found) return found;
  }
  return std::nullopt;
}

// Needs the exclusive lock, as it may extend the tables and replace the system collection.
// Failures are not cached: a missing family is searched for again at every request, which is how a
// font installed later gets found.
xstd::Result<FontId> DirectWriteTextSystem::State::font_id_locked(const Font& font) {
  // Looked up again although font_id has just missed: another thread may have resolved the same
  // font between the two locks, and a second search would append a duplicate entry.
  if (auto it = font_ids.find(font); it != font_ids.end()) return it->second;
  std::optional<FontId> id = search(font);
  if (!id) {
    // A family installed since start-up: look at the system's fonts again.
    ComRef<IDWriteFontCollection1> fresh;
    if (HRESULT hr = factory->GetSystemFontCollection(FALSE, fresh.put(), TRUE); FAILED(hr) || !fresh) {
      log_failure("GetSystemFontCollection", FAILED(hr) ? hr : E_POINTER);
    } else {
      // The refreshed collection stays even if the second search fails too. Fonts resolved earlier
      // are untouched, as their entries hold their own collection.
      system_collection = std::move(fresh);
      id = search(font);
    }
  }
  if (!id) return xstd::make_error("Failed to select font: " + davi::debug_string(font));
  font_ids.emplace(font, *id);
  return *id;
}

// Cached fonts are answered under the shared lock, so threads asking for known fonts do not block
// one another. A miss gives that lock up before taking the exclusive one, because a shared_mutex
// cannot be upgraded in place.
xstd::Result<FontId> DirectWriteTextSystem::font_id(const Font& requested) {
  State& s = *state_;
  Font font = requested;
  // Must come before the lookup and the search: clamping lets NaN through, and converting it to an
  // integer is undefined.
  if (std::isnan(font.weight.value)) font.weight.value = 400;
  {
    std::shared_lock lock(s.lock);
    if (auto it = s.font_ids.find(font); it != s.font_ids.end()) return it->second;
  }
  // Taken before the main lock, and that order has to hold wherever both are used, or two threads
  // could wait for each other. It also means that at most one miss at a time queues here for the
  // exclusive lock.
  std::lock_guard upgrade(s.upgrade);
  std::unique_lock lock(s.lock);
  auto id = s.font_id_locked(font);
  // The message shows the font as the caller gave it, before the weight was replaced.
  if (!id.is_ok()) return xstd::make_error("Failed to select font: " + davi::debug_string(requested));
  return id;
}

// Tries the user's locale, then "en-US", and reports an error when neither is present. A missing
// locale is a successful call with `exists` cleared, so the second lookup depends on both values.
xstd::Result<std::string> DirectWriteTextSystem::State::localized(IDWriteLocalizedStrings* strings) const {
  UINT32 index = 0;
  BOOL exists = FALSE;
  HRESULT hr = strings->FindLocaleName(locale.c_str(), &index, &exists);
  if (SUCCEEDED(hr) && !exists) hr = strings->FindLocaleName(L"en-US", &index, &exists);
  if (FAILED(hr)) return services::hresult_error("FindLocaleName", hr);
  if (!exists) return xstd::make_error(fmt::format("No localised string for {}", narrow_of(locale)));
  UINT32 length = 0;
  if (hr = strings->GetStringLength(index, &length); FAILED(hr)) return services::hresult_error("GetStringLength", hr);
  // The reported length leaves out the terminator, but GetString needs room for it: "Lilex" has
  // length 5, is read into 6 characters and is cut back to 5.
  std::wstring name(length + 1, L'\0');
  if (hr = strings->GetString(index, name.data(), length + 1); FAILED(hr))
    return services::hresult_error("GetString", hr);
  name.resize(length);
  return narrow_of(name);
}

// ---------------------------------------------------------------------------------------------
// [fonts]

xstd::Result<void> DirectWriteTextSystem::add_fonts(std::vector<Bytes> fonts) {
  // The builder keeps what it is given, so each call rebuilds the collection from all fonts added
  // so far, not only the new ones. When a font fails, the current collection stays in use; the
  // fonts accepted before it remain in the builder and appear after the next successful call.
  State& s = *state_;
  std::unique_lock lock(s.lock);
  for (Bytes& bytes : fonts) {
    const auto view = bytes.view();
    // The limit is 268,435,456 bytes: a font of exactly that size passes. It also keeps the 32-bit
    // conversion of the size below lossless.
    if (view.size() > kMaxFontBytes)
      return xstd::make_error(fmt::format("text system: font of {} bytes exceeds the limit", view.size()));
    // No owner object: DirectWrite keeps a copy of its own, so the buffer may go afterwards.
    ComRef<IDWriteFontFile> file;
    HRESULT hr = s.memory_loader->CreateInMemoryFontFileReference(
        s.factory.get(), view.data(), static_cast<UINT32>(view.size()), nullptr, file.put());
    if (FAILED(hr) || !file) return services::hresult_error("CreateInMemoryFontFileReference", FAILED(hr) ? hr : E_POINTER);
    if (hr = s.font_set_builder->AddFontFile(file.get()); FAILED(hr)) return services::hresult_error("AddFontFile", hr);
  }
  ComRef<IDWriteFontSet> set;
  ComRef<IDWriteFontCollection1> collection;
  HRESULT hr = s.font_set_builder->CreateFontSet(set.put());
  if (FAILED(hr)) return services::hresult_error("CreateFontSet", hr);
  hr = s.factory->CreateFontCollectionFromFontSet(set.get(), collection.put());
  if (FAILED(hr) || !collection)
    return services::hresult_error("CreateFontCollectionFromFontSet", FAILED(hr) ? hr : E_POINTER);
  // Replaced only once the new collection is complete. Requests already in font_ids keep the face
  // they resolved to; the new fonts serve requests not yet cached.
  s.custom_collection = std::move(collection);
  return xstd::ok();
}

// Lists the system's families first and then the added ones, named in the user's language where
// the font offers it. A family present in both collections appears twice, and one whose name
// cannot be read is logged and left out.
std::vector<std::string> DirectWriteTextSystem::font_family_names() {
  State& s = *state_;
  std::shared_lock lock(s.lock);
  std::vector<std::string> names;
  for (IDWriteFontCollection1* collection : {s.system_collection.get(), s.custom_collection.get()}) {
    const UINT32 count = collection->GetFontFamilyCount();
    for (UINT32 i = 0; i < count; ++i) {
      ComRef<IDWriteFontFamily1> family;
      ComRef<IDWriteLocalizedStrings> strings;
      HRESULT hr = collection->GetFontFamily(i, family.put());
      if (SUCCEEDED(hr)) hr = family->GetFamilyNames(strings.put());
      if (FAILED(hr)) {
        log_failure("Listing a font family", hr);
        continue;
      }
      auto name = s.localized(strings.get());
      if (!name.is_ok()) {
        xlog::log_error_at_location(name.error(), std::source_location::current());
        continue;
      }
      names.push_back(std::move(name).value());
    }
  }
  return names;
}

// ---------------------------------------------------------------------------------------------
// [metrics]

FontMetrics DirectWriteTextSystem::font_metrics(FontId font) {
  std::shared_lock lock(state_->lock);
  const ResolvedFont* resolved = state_->resolved(font);
  if (!resolved) {
    kTextLog.error("font_metrics: unknown font id {}", font.value);
    return {};
  }
  DWRITE_FONT_METRICS1 m{};
  resolved->face->GetMetrics(&m);
  FontMetrics out;
  // Differences in the table's own 16-bit arithmetic.
  out.bounding_box = Bounds<float>::from_xywh(static_cast<float>(m.glyphBoxLeft), static_cast<float>(m.glyphBoxBottom),
                                              static_cast<float>(static_cast<std::int16_t>(m.glyphBoxRight - m.glyphBoxLeft)),
                                              static_cast<float>(static_cast<std::int16_t>(m.glyphBoxTop - m.glyphBoxBottom)));
  out.units_per_em = m.designUnitsPerEm;
  out.ascent = m.ascent;
  // DirectWrite gives the descent as a positive distance below the baseline; here it becomes a
  // coordinate with y pointing up, so 250 turns into -250.
  out.descent = -static_cast<float>(m.descent);
  out.line_gap = m.lineGap;
  out.underline_position = m.underlinePosition;
  out.underline_thickness = m.underlineThickness;
  out.cap_height = m.capHeight;
  out.x_height = m.xHeight;
  return out;
}

namespace {

xstd::Result<DWRITE_GLYPH_METRICS> design_metrics(const ResolvedFont& font, GlyphId glyph) {
  // DirectWrite's glyph indices are 16 bits wide, so only the low 16 bits of the id take part.
  const UINT16 index = static_cast<UINT16>(glyph.value);
  DWRITE_GLYPH_METRICS metrics{};
  // The final FALSE asks for upright metrics, not those of sideways text.
  if (HRESULT hr = font.face->GetDesignGlyphMetrics(&index, 1, &metrics, FALSE); FAILED(hr))
    return services::hresult_error("GetDesignGlyphMetrics", hr);
  return metrics;
}

}  // namespace

// The glyph's ink box in design units, with its origin at the lower left and y pointing up from
// the baseline. With bearings left 50, right 40, top 200 and bottom 300, advances 600 by 1200 and
// a vertical origin of 900, x is 50, y is 300 - 1200 + 900 = 0, the width is 510 and the height
// 700.
xstd::Result<Bounds<float>> DirectWriteTextSystem::glyph_typographic_bounds(FontId font, GlyphId glyph) {
  std::shared_lock lock(state_->lock);
  const ResolvedFont* resolved = state_->resolved(font);
  if (!resolved) return xstd::make_error(fmt::format("text system: unknown font id {}", font.value));
  const DWRITE_GLYPH_METRICS m = TRY(design_metrics(*resolved, glyph));
  const float x = static_cast<float>(m.leftSideBearing);
  const float y = static_cast<float>(m.bottomSideBearing) - static_cast<float>(m.advanceHeight) +
                  static_cast<float>(m.verticalOriginY);
  // Each value becomes a float before the subtraction: the advances are unsigned and the bearings
  // signed, so integer arithmetic would wrap around wherever the result is negative.
  const float width = static_cast<float>(m.advanceWidth) - static_cast<float>(m.leftSideBearing) -
                      static_cast<float>(m.rightSideBearing);
  const float height = static_cast<float>(m.advanceHeight) - static_cast<float>(m.topSideBearing) -
                       static_cast<float>(m.bottomSideBearing);
  return Bounds<float>::from_xywh(x, y, width, height);
}

xstd::Result<Size<float>> DirectWriteTextSystem::glyph_advance(FontId font, GlyphId glyph) {
  std::shared_lock lock(state_->lock);
  const ResolvedFont* resolved = state_->resolved(font);
  if (!resolved) return xstd::make_error(fmt::format("text system: unknown font id {}", font.value));
  const DWRITE_GLYPH_METRICS m = TRY(design_metrics(*resolved, glyph));
  // Only the horizontal advance is given, in design units; the height is always 0.
  return Size<float>{static_cast<float>(m.advanceWidth), 0};
}

// An empty result means an unknown font or a failed call. A character the font does not cover
// still succeeds and gives glyph 0, the font's "missing" glyph, so callers looking for coverage
// must test for 0.
std::optional<GlyphId> DirectWriteTextSystem::glyph_for_char(FontId font, char32_t character) {
  std::shared_lock lock(state_->lock);
  const ResolvedFont* resolved = state_->resolved(font);
  if (!resolved) {
    kTextLog.error("glyph_for_char: unknown font id {}", font.value);
    return std::nullopt;
  }
  // DirectWrite takes whole code points here, so characters beyond U+FFFF need no surrogate pair.
  const UINT32 code_point = character;
  UINT16 glyph = 0;
  if (HRESULT hr = resolved->face->GetGlyphIndices(&code_point, 1, &glyph); FAILED(hr)) {
    log_failure("GetGlyphIndices", hr);
    return std::nullopt;
  }
  return GlyphId{glyph};
}

}  // namespace davi_windows::text

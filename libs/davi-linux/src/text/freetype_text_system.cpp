// FreeTypeTextSystem.
//
// [faces]       one Face per (source, face index): FreeType for bitmaps, HarfBuzz for shaping
// [resolution]  family aliases, the candidate list, weight and style matching, features
// [fallback]    per-character fallback faces; the order they are chosen in, sorted in the
//               background at start-up with the faces of common scripts opened
// [metrics]     font and glyph metrics
// [layout]      layout_line
// [raster]      glyph bitmaps
//
// Locking: `lock` (reader-writer) guards the font lists and caches; a face's FreeType object is
// stateful (size, transform, glyph slot), so it is used under the face's own mutex, always taken
// after `lock`. HarfBuzz fonts are immutable once made and shared without a lock; HarfBuzz buffers
// are not, so each thread shapes into its own. Faces and resolved fonts are never moved nor freed
// while the system lives, so a pointer read under the lock stays good after it is released.
// The start-up thread ([fallback]) takes `lock` like any caller, one character at a time.

#include "davi-linux/text/freetype_text_system.h"

#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_LCD_FILTER_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "davi/text_system/text_system.h"
#include "text/bidi.h"
#include "xlog/log.h"
#include "xstd/string_utf.h"

namespace davi_linux::text {

using davi::geometry::Bounds;
using davi::geometry::DevicePixels;
using davi::geometry::Size;
using davi::platform::Bytes;
using davi::platform::Font;
using davi::platform::FontId;
using davi::platform::FontMetrics;
using davi::platform::GlyphId;
using davi::platform::Line;
using davi::platform::LineLayoutRun;
using davi::platform::RasterizedGlyph;
using davi::platform::RenderGlyphParams;
using davi::platform::TextRenderingMode;
using davi::text_system::FontStyle;
using davi::text_system::GlyphRun;

namespace {

constexpr xlog::Target kLog{"davi_linux::text"};

// ---------------------------------------------------------------------------------------------
// [faces]

// A face to open: a file of the system or a buffer added from bytes.
struct Candidate {
  std::string file;                        // empty for a buffer
  const Bytes* buffer = nullptr;           // set for a buffer
  int index = 0;
  std::vector<std::string> families;
  double weight = 400;
  FontStyle style = FontStyle::Normal;
};

struct FaceKey {
  std::string file;
  const Bytes* buffer = nullptr;
  int index = 0;
  friend bool operator<(const FaceKey& a, const FaceKey& b) {
    return std::tie(a.file, a.buffer, a.index) < std::tie(b.file, b.buffer, b.index);
  }
};

struct Face {
  FT_Face ft = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;  // scale = units per em: shaping answers font units
  std::mutex ft_mutex;
  std::string family;
  float weight = 400;
  FontStyle style = FontStyle::Normal;
  unsigned upem = 1000;
  bool has_color = false;
  bool has_png = false;     // CBDT/sbix bitmaps
  bool has_layers = false;  // COLR layers
  std::bitset<128> ascii;    // which ASCII characters the face maps, read once

  ~Face() {
    if (hb_font) hb_font_destroy(hb_font);
    if (hb_face) hb_face_destroy(hb_face);
    if (ft) FT_Done_Face(ft);
  }
};

struct ResolvedFont {
  std::string family;  // after alias mapping
  Face* face = nullptr;
  std::vector<hb_feature_t> features;
  std::vector<Face*> fallbacks;  // the Font's own fallback families, in order
};

// Style distance: the requested style first, then its slanted sibling, then upright.
int style_distance(FontStyle want, FontStyle have) {
  if (want == have) return 0;
  const bool want_slanted = want != FontStyle::Normal;
  const bool have_slanted = have != FontStyle::Normal;
  return want_slanted == have_slanted ? 1 : 2;
}

bool same_family(const std::string& a, const std::string& b) {
  return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a.c_str()),
                            reinterpret_cast<const FcChar8*>(b.c_str())) == 0;
}

const Candidate* best_candidate(const std::vector<Candidate>& candidates, const std::string& family,
                                float weight, FontStyle style) {
  const Candidate* best = nullptr;
  double best_score = 0;
  for (const Candidate& c : candidates) {
    if (std::none_of(c.families.begin(), c.families.end(),
                     [&](const std::string& f) { return same_family(f, family); }))
      continue;
    const double score = style_distance(style, c.style) * 10000.0 + std::abs(c.weight - weight);
    if (!best || score < best_score) {
      best = &c;
      best_score = score;
    }
  }
  return best;
}

FontStyle style_of(FcPattern* pattern) {
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
  if (slant == FC_SLANT_ITALIC) return FontStyle::Italic;
  if (slant == FC_SLANT_OBLIQUE) return FontStyle::Oblique;
  return FontStyle::Normal;
}

std::vector<std::string> families_of(FcPattern* pattern) {
  std::vector<std::string> families;
  FcChar8* value = nullptr;
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i)
    families.emplace_back(reinterpret_cast<const char*>(value));
  return families;
}

Candidate candidate_of(FcPattern* pattern) {
  Candidate c;
  FcChar8* file = nullptr;
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch)
    c.file = reinterpret_cast<const char*>(file);
  FcPatternGetInteger(pattern, FC_INDEX, 0, &c.index);
  c.families = families_of(pattern);
  double weight = FC_WEIGHT_REGULAR;
  FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight);
  c.weight = FcWeightToOpenTypeDouble(weight);
  c.style = style_of(pattern);
  return c;
}

// Weight as matched: a NaN reads as 400 (see the header).
float weight_of(const Font& font) {
  return std::isnan(font.weight.value) ? 400.0f : font.weight.value;
}

hb_tag_t feature_tag(std::string_view name) {
  // OpenType tags are four bytes, space padded: a shorter name never reads past its end.
  char tag[4] = {' ', ' ', ' ', ' '};
  std::memcpy(tag, name.data(), std::min<std::size_t>(name.size(), 4));
  return HB_TAG(tag[0], tag[1], tag[2], tag[3]);
}

// The listed features, then "liga", "clig" and "calt" (on unless listed with 0). An empty list
// leaves the face's defaults.
std::vector<hb_feature_t> features_of(const Font& font) {
  std::vector<hb_feature_t> features;
  const auto& entries = font.features.entries();
  if (entries.empty()) return features;
  static constexpr std::string_view kAppended[] = {"liga", "clig", "calt"};
  bool on[3] = {true, true, true};
  for (const auto& [name, value] : entries) {
    const auto it = std::find(std::begin(kAppended), std::end(kAppended), name);
    if (it != std::end(kAppended) && value == 0) {
      on[it - std::begin(kAppended)] = false;
      continue;
    }
    if (name.empty()) continue;
    features.push_back({feature_tag(name), value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  }
  for (int i = 0; i < 3; ++i)
    features.push_back({feature_tag(kAppended[i]), on[i] ? 1u : 0u, HB_FEATURE_GLOBAL_START,
                        HB_FEATURE_GLOBAL_END});
  return features;
}

// Characters that stay with the face of the character before them.
bool continues_cluster(char32_t c) {
  if (c < 0x300) return false;  // below the combining marks: the common case, no table look-up
  if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
      (c >= 0xE0020 && c <= 0xE007F) || (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0x20E3)
    return true;
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
      return true;
    default:
      return false;
  }
}

// Pictographs that want a colour face when one is there.
bool wants_emoji_presentation(char32_t c, char32_t next) {
  return next == 0xFE0F || (c >= 0x1F000 && c <= 0x1FAFF);
}

enum class Direction : std::uint8_t { Neutral, Ltr, Rtl };

Direction direction_of(char32_t c) {
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? Direction::Ltr : Direction::Neutral;
  const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), c);
  if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN)
    return Direction::Neutral;
  return hb_script_get_horizontal_direction(script) == HB_DIRECTION_RTL ? Direction::Rtl
                                                                         : Direction::Ltr;
}

// One HarfBuzz buffer per thread, reused across lines.
hb_buffer_t* thread_buffer() {
  struct Holder {
    hb_buffer_t* buffer = hb_buffer_create();
    ~Holder() { hb_buffer_destroy(buffer); }
  };
  thread_local Holder holder;
  return holder.buffer;
}

// Bidi levels by byte (at each character's first byte), or none when the line holds nothing
// that could read right to left (nothing from U+0590 up), which then reads left to right.
std::vector<std::uint8_t> bidi_levels(std::string_view text) {
  std::vector<std::uint8_t> by_byte;
  if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xD6; }))
    return by_byte;
  std::u32string chars;
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size();) {
    const xstd::Utf8Char c = xstd::decode_utf8(text, at);
    chars.push_back(c.code_point);
    starts.push_back(at);
    at += c.length;
  }
  const BidiLine line = resolve_bidi(chars, BidiBase::Ltr);
  if (std::all_of(line.levels.begin(), line.levels.end(), [](std::uint8_t l) { return l == 0; })) return by_byte;
  by_byte.assign(text.size(), 0);
  for (std::size_t i = 0; i < chars.size(); ++i) by_byte[starts[i]] = line.levels[i];
  return by_byte;
}

// A piece of a line that one face shapes in one direction.
struct Stretch {
  const ResolvedFont* font;
  Face* face;
  const LineLayoutRun* run;
  std::size_t start, end;
  bool rtl;
  std::uint8_t level;  // the bidi embedding level; odd is right to left
  FontId font_id{};  // the run's, or the fallback face's own
};

// Everything shaping needs, read from the caches under the lock.
struct LinePlan {
  // One baseline: the first run's face and size measure the whole line.
  float font_size = 0, line_height = 0, ascent = 0, descent = 0;
  std::vector<Stretch> stretches;  // in visual order
};

}  // namespace

// ---------------------------------------------------------------------------------------------

struct FreeTypeTextSystem::State {
  FT_Library library = nullptr;
  FcConfig* config = nullptr;
  std::string system_ui_font;
  TextRenderingMode rendering_mode = TextRenderingMode::Grayscale;

  std::shared_mutex lock;
  std::deque<Bytes> buffers;                // every font buffer ever added; addresses stable
  std::vector<Candidate> custom;            // faces of the buffers, in order added
  std::map<FaceKey, std::unique_ptr<Face>> faces;
  std::deque<ResolvedFont> fonts;           // index = FontId; references stay valid as it grows
  std::unordered_map<Font, FontId, davi::text_system::FontHash> font_ids;
  std::unordered_map<const Face*, FontId> face_ids;  // the newest FontId over each face
  // Keyed by the character and the presentation asked for (kEmojiKey set); null: no system face
  // has it.
  std::unordered_map<char32_t, Face*> system_fallback;
  // Every system face in the order fontconfig prefers them for text, and for emoji: a
  // character's fallback is the first in the order that has it. Null until sorted.
  FcFontSet* text_order = nullptr;
  FcFontSet* emoji_order = nullptr;
  std::thread warm_up;
  std::atomic<bool> stopping{false};

  ~State() {
    stopping = true;
    if (warm_up.joinable()) warm_up.join();
    drop_orders();
    font_ids.clear();
    fonts.clear();
    faces.clear();
    if (library) FT_Done_FreeType(library);
    if (config) FcConfigDestroy(config);
  }

  xstd::Result<Face*> open_face(const Candidate& c) {
    FaceKey key{c.file, c.buffer, c.index};
    if (auto it = faces.find(key); it != faces.end()) return it->second.get();
    auto face = std::make_unique<Face>();
    FT_Error error;
    if (c.buffer) {
      const auto bytes = c.buffer->view();
      error = FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), c.index,
                                 &face->ft);
    } else {
      error = FT_New_Face(library, c.file.c_str(), c.index, &face->ft);
    }
    if (error || !face->ft)
      return xstd::make_error(fmt::format("text system: FreeType cannot open face {} of {}: {}",
                                          c.index, c.buffer ? "a font buffer" : c.file,
                                          FT_Error_String(error) ? FT_Error_String(error) : "error"));
    hb_blob_t* blob = nullptr;
    if (c.buffer) {
      const auto bytes = c.buffer->view();
      blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                            nullptr);
    } else {
      blob = hb_blob_create_from_file(c.file.c_str());
    }
    face->hb_face = hb_face_create(blob, static_cast<unsigned>(c.index) & 0xFFFFu);
    hb_blob_destroy(blob);
    face->upem = face->ft->units_per_EM ? face->ft->units_per_EM : hb_face_get_upem(face->hb_face);
    face->hb_font = hb_font_create(face->hb_face);
    // A named instance of a variable font (fontconfig lists them as index bits above 16):
    // shaping must see the same instance FreeType draws.
    if (const unsigned instance = static_cast<unsigned>(c.index) >> 16; instance > 0)
      hb_font_set_var_named_instance(face->hb_font, instance - 1);
    hb_font_set_scale(face->hb_font, static_cast<int>(face->upem), static_cast<int>(face->upem));
    hb_font_make_immutable(face->hb_font);
    face->family = c.families.empty() ? std::string(face->ft->family_name ? face->ft->family_name : "")
                                      : c.families.front();
    face->weight = static_cast<float>(c.weight);
    face->style = c.style;
    face->has_color = FT_HAS_COLOR(face->ft);
    face->has_png = hb_ot_color_has_png(face->hb_face);
    face->has_layers = hb_ot_color_has_layers(face->hb_face);
    for (char32_t c = 0; c < 128; ++c) {
      hb_codepoint_t glyph = 0;
      face->ascii[c] = hb_font_get_nominal_glyph(face->hb_font, c, &glyph) && glyph != 0;
    }
    Face* raw = face.get();
    faces.emplace(std::move(key), std::move(face));
    return raw;
  }

  // Every system face of a family (fontconfig matches family names without case).
  std::vector<Candidate> system_candidates(const std::string& family) {
    std::vector<Candidate> out;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, nullptr);
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
      for (int i = 0; i < set->nfont; ++i) out.push_back(candidate_of(set->fonts[i]));
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return out;
  }

  // ------------------------------------------------------------------------------------------
  // [resolution]

  std::string alias(std::string_view family) const {
    if (family == ".SystemUIFont") return system_ui_font;
    if (family == ".VantrySans" || family == "Vantry Plex Sans") return "IBM Plex Sans";
    if (family == ".VantryMono" || family == "Vantry Plex Mono") return "Lilex";
    return std::string(family);
  }

  // Fonts added from bytes first, then the system's.
  Face* find_face(const std::string& family, float weight, FontStyle style) {
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<Candidate> system;
      if (pass == 1) system = system_candidates(family);
      const Candidate* best = best_candidate(pass == 0 ? custom : system, family, weight, style);
      if (!best) continue;
      auto face = open_face(*best);
      if (face.is_ok()) return face.value();
      xlog::log_error_at_location(face.error(), std::source_location::current());
    }
    return nullptr;
  }

  std::optional<FontId> search(const Font& font) {
    const std::string family = alias(font.family.view());
    Face* face = find_face(family, weight_of(font), font.style);
    if (!face) return std::nullopt;
    ResolvedFont resolved{family, face, features_of(font), {}};
    if (font.fallbacks) {
      for (const std::string& fallback : font.fallbacks->families()) {
        // Fallback targets are system faces only.
        std::vector<Candidate> system = system_candidates(fallback);
        const Candidate* best = best_candidate(system, fallback, 400, FontStyle::Normal);
        if (!best) continue;
        if (auto opened = open_face(*best); opened.is_ok())
          resolved.fallbacks.push_back(opened.value());
      }
    }
    return append(std::move(resolved));
  }

  FontId append(ResolvedFont resolved) {
    const FontId id{fonts.size()};
    face_ids[resolved.face] = id;
    fonts.push_back(std::move(resolved));
    return id;
  }

  const ResolvedFont* resolved(FontId id) const {
    return id.value < fonts.size() ? &fonts[id.value] : nullptr;
  }

  // ------------------------------------------------------------------------------------------
  // [fallback]

  static bool has_glyph(const Face* face, char32_t c) {
    if (c < 128) return face->ascii[c];
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(face->hb_font, c, &glyph) && glyph != 0;
  }

  static constexpr char32_t kEmojiKey = 0x80000000u;  // above every code point

  // Whether a look-up may add fallback faces and ids (exclusive lock held) or only read what is
  // there (shared lock held).
  enum class Lookup : std::uint8_t { ReadOnly, MayAdd };

  // The system's face for `c`, null when it has none; nullopt when that was never looked up and
  // `lookup` is ReadOnly. The answer depends on the character alone, never on what was looked up
  // before, so the start-up thread changes how soon it comes, not what it is.
  std::optional<Face*> system_fallback_for(char32_t c, bool emoji, Lookup lookup) {
    const char32_t key = emoji ? (c | kEmojiKey) : c;
    if (auto it = system_fallback.find(key); it != system_fallback.end()) return it->second;
    if (lookup == Lookup::ReadOnly) return std::nullopt;
    Face* found = first_face_with(c, emoji);
    if (!found && emoji) found = first_face_with(c, false);
    system_fallback.emplace(key, found);
    return found;
  }

  // The system's faces for text (or emoji) from the most preferred, as fontconfig sorts them for
  // the default family; null when fontconfig has none.
  static FcFontSet* sort_faces(FcConfig* config, bool emoji) {
    FcPattern* pattern = FcPatternCreate();
    if (emoji) {
      FcPatternAddBool(pattern, FC_COLOR, FcTrue);
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("emoji"));
    }
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    return set;
  }

  void drop_orders() {
    if (text_order) FcFontSetDestroy(std::exchange(text_order, nullptr));
    if (emoji_order) FcFontSetDestroy(std::exchange(emoji_order, nullptr));
  }

  // The first face of the order that draws `c` (a colour one for an emoji).
  Face* first_face_with(char32_t c, bool emoji) {
    FcFontSet*& order = emoji ? emoji_order : text_order;
    if (!order) order = sort_faces(config, emoji);
    if (!order) return nullptr;
    for (int i = 0; i < order->nfont; ++i) {
      FcCharSet* has = nullptr;
      if (FcPatternGetCharSet(order->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
          !FcCharSetHasChar(has, c))
        continue;
      FcBool color = FcFalse;
      FcPatternGetBool(order->fonts[i], FC_COLOR, 0, &color);
      if (emoji && !color) continue;
      auto face = open_face(candidate_of(order->fonts[i]));
      if (face.is_ok() && has_glyph(face.value(), c)) return face.value();
    }
    return nullptr;
  }

  // Characters of the scripts and symbols a reader meets most, looked up at start-up: each opens
  // the face that draws its script and readies its shaping tables.
  static constexpr std::pair<char32_t, bool> kWarmCharacters[] = {
      {0x2009, false},   // thin space; the punctuation block follows
      {0x200A, false},  {0x2013, false}, {0x2014, false}, {0x2018, false},  {0x2019, false},
      {0x201C, false},  {0x201D, false}, {0x2022, false}, {0x2026, false},  {0x2192, false},
      {0x20AC, false},  {0x2713, false}, {0x00E9, false}, {0x0151, false},  {0x03B1, false},
      {0x0434, false},  {0x05D0, false}, {0x0628, false}, {0x0915, false},  {0x0E01, false},
      {0x3042, false},  {0x30A2, false}, {0x4E16, false}, {0xAC00, false},  {0x1F600, true},
  };

  // The start-up thread: sorts the orders without the lock (fontconfig is thread-safe), then
  // looks up the characters above one at a time, so a caller waits at most one look-up.
  void warm_fallbacks() {
    FcConfig* sorting = nullptr;
    {
      std::unique_lock hold(lock);
      sorting = FcConfigReference(config);
    }
    FcFontSet* text = sort_faces(sorting, false);
    FcFontSet* emoji = stopping ? nullptr : sort_faces(sorting, true);
    {
      std::unique_lock hold(lock);
      // Kept unless a caller sorted first or the configuration was reloaded meanwhile.
      const bool current = sorting == config;
      if (current && !text_order) text_order = std::exchange(text, nullptr);
      if (current && !emoji_order) emoji_order = std::exchange(emoji, nullptr);
    }
    if (text) FcFontSetDestroy(text);
    if (emoji) FcFontSetDestroy(emoji);
    FcConfigDestroy(sorting);
    hb_buffer_t* buffer = hb_buffer_create();
    for (const auto& [c, as_emoji] : kWarmCharacters) {
      if (stopping) break;
      Face* face = nullptr;
      {
        std::unique_lock hold(lock);
        face = system_fallback_for(c, as_emoji, Lookup::MayAdd).value_or(nullptr);
      }
      if (!face) continue;
      // HarfBuzz reads a face's tables on its first shaping (its lazy loading is thread-safe).
      hb_buffer_clear_contents(buffer);
      const std::uint32_t code = c;
      hb_buffer_add_utf32(buffer, &code, 1, 0, 1);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(face->hb_font, buffer, nullptr, 0);
    }
    hb_buffer_destroy(buffer);
  }

  // The id a fallback face is drawn under: its family, default features, its weight and style;
  // nullopt when it has none yet and `lookup` is ReadOnly.
  std::optional<FontId> id_of_fallback(Face* face, Lookup lookup) {
    if (auto it = face_ids.find(face); it != face_ids.end()) return it->second;
    if (lookup == Lookup::ReadOnly) return std::nullopt;
    Font font{xstd::SharedString::copy_of(face->family), {}, std::nullopt, {face->weight}, face->style};
    if (auto it = font_ids.find(font); it != font_ids.end() && fonts[it->second.value].face == face)
      return it->second;
    const FontId id = append(ResolvedFont{face->family, face, {}, {}});
    font_ids.emplace(std::move(font), id);  // an earlier resolution of the family keeps its face
    return id;
  }

  // The face that draws `c` (followed by `next`); nullopt as for system_fallback_for.
  std::optional<Face*> face_for(const ResolvedFont& font, char32_t c, char32_t next, Lookup lookup) {
    const bool emoji = wants_emoji_presentation(c, next);
    if (!(emoji && !font.face->has_color) && has_glyph(font.face, c)) return font.face;
    for (Face* face : font.fallbacks)
      if (has_glyph(face, c)) return face;
    const std::optional<Face*> system = system_fallback_for(c, emoji, lookup);
    if (!system) return std::nullopt;
    return *system ? *system : font.face;
  }

  // ------------------------------------------------------------------------------------------
  // [layout] planning: everything that reads the caches

  enum class Plan : std::uint8_t { Ready, NeedsFallback, UnknownFont };

  // Measures the line, splits it into stretches, orders them visually and gives each its FontId.
  // With Lookup::MayAdd it never answers NeedsFallback.
  Plan plan_line(std::string_view text, std::span<const LineLayoutRun> runs, Lookup lookup,
                 LinePlan& plan) {
    const LineLayoutRun& first = runs.front();
    const ResolvedFont* first_font = resolved(first.font_id);
    if (!first_font) {
      kLog.error("layout_line: unknown font id {}", first.font_id.value);
      return Plan::UnknownFont;
    }
    const FT_Face first_ft = first_font->face->ft;
    const float first_scale = first.font_size / static_cast<float>(first_font->face->upem);
    plan.font_size = first.font_size;
    plan.line_height = first.line_height;
    plan.ascent = static_cast<float>(first_ft->ascender) * first_scale;
    plan.descent = static_cast<float>(first_ft->height - first_ft->ascender) * first_scale;
    plan.stretches.clear();
    if (const Plan split = split_into_stretches(text, runs, lookup, plan.stretches); split != Plan::Ready)
      return split;
    order_visually(plan.stretches);
    return assign_font_ids(plan.stretches, lookup);
  }

  // The line in reading order, cut where the run, the face or the direction changes. Text
  // beyond the last run keeps the first run's font and size.
  Plan split_into_stretches(std::string_view text, std::span<const LineLayoutRun> runs, Lookup lookup,
                            std::vector<Stretch>& out) {
    const std::vector<std::uint8_t> levels = bidi_levels(text);
    std::size_t start = 0;
    for (const LineLayoutRun& run : runs) {
      if (start >= text.size()) break;
      const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(start + run.len, text.size()));
      if (const Plan split = split_run(text, run, start, end, levels, lookup, out); split != Plan::Ready)
        return split;
      start = end;
    }
    if (start < text.size()) return split_run(text, runs.front(), start, text.size(), levels, lookup, out);
    return Plan::Ready;
  }

  Plan split_run(std::string_view text, const LineLayoutRun& run, std::size_t start, std::size_t end,
                 const std::vector<std::uint8_t>& levels, Lookup lookup, std::vector<Stretch>& out) {
    const ResolvedFont* font = resolved(run.font_id);
    if (!font) {
      kLog.error("layout_line: unknown font id {}", run.font_id.value);
      return Plan::UnknownFont;
    }
    std::size_t stretch_start = start;
    Face* stretch_face = nullptr;
    std::uint8_t stretch_level = 0;
    std::size_t at = start;
    while (at < end) {
      const xstd::Utf8Char c = xstd::decode_utf8(text, at);
      const std::size_t next_at = at + c.length;
      const char32_t next = next_at < end ? xstd::decode_utf8(text, next_at).code_point : 0;
      const bool mark = stretch_face && continues_cluster(c.code_point);
      const std::uint8_t level = mark || levels.empty() ? (levels.empty() ? 0 : stretch_level) : levels[at];
      const bool rtl = (level & 1) != 0;
      Face* face = nullptr;
      if (mark) {
        face = stretch_face;
      } else if (stretch_face && rtl && level == stretch_level &&
                 direction_of(c.code_point) == Direction::Neutral &&
                 !wants_emoji_presentation(c.code_point, next) && has_glyph(stretch_face, c.code_point)) {
        face = stretch_face;  // a space or number between right-to-left words keeps their face
      } else {
        const std::optional<Face*> found = face_for(*font, c.code_point, next, lookup);
        if (!found) return Plan::NeedsFallback;
        face = *found;
      }
      if (stretch_face && (face != stretch_face || level != stretch_level)) {
        out.push_back({font, stretch_face, &run, stretch_start, at, (stretch_level & 1) != 0, stretch_level});
        stretch_start = at;
      }
      stretch_face = face;
      stretch_level = level;
      at = next_at;
    }
    if (stretch_face)
      out.push_back({font, stretch_face, &run, stretch_start, end, (stretch_level & 1) != 0, stretch_level});
    return Plan::Ready;
  }

  // Rule L2 over stretches (each has one level): from the highest level down to the lowest odd
  // one, every sequence of stretches at that level or above is reversed.
  static void order_visually(std::vector<Stretch>& stretches) {
    std::uint8_t highest = 0, lowest_odd = 255;
    for (const Stretch& s : stretches) {
      highest = std::max(highest, s.level);
      if (s.level & 1) lowest_odd = std::min(lowest_odd, s.level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
      for (auto it = stretches.begin(); it != stretches.end();) {
        if (it->level < level) {
          ++it;
          continue;
        }
        const auto end = std::find_if(it, stretches.end(), [&](const Stretch& s) { return s.level < level; });
        std::reverse(it, end);
        it = end;
      }
    }
  }

  // In visual order, so fallback faces get their ids in the order they are drawn.
  Plan assign_font_ids(std::vector<Stretch>& stretches, Lookup lookup) {
    for (Stretch& stretch : stretches) {
      if (stretch.face == stretch.font->face) {
        stretch.font_id = stretch.run->font_id;
        continue;
      }
      const std::optional<FontId> id = id_of_fallback(stretch.face, lookup);
      if (!id) return Plan::NeedsFallback;
      stretch.font_id = *id;
    }
    return Plan::Ready;
  }
};

// ---------------------------------------------------------------------------------------------

FreeTypeTextSystem::FreeTypeTextSystem(std::unique_ptr<State> state) : state_(std::move(state)) {}
FreeTypeTextSystem::~FreeTypeTextSystem() = default;

xstd::Result<std::shared_ptr<FreeTypeTextSystem>> FreeTypeTextSystem::create() {
  auto state = std::make_unique<State>();
  if (FT_Init_FreeType(&state->library))
    return xstd::make_error("text system: FreeType cannot be initialised");
  // Not every FreeType build has a filter; Harmony LCD rendering works without one.
  FT_Library_SetLcdFilter(state->library, FT_LCD_FILTER_DEFAULT);
  state->config = FcInitLoadConfigAndFonts();
  if (!state->config) return xstd::make_error("text system: fontconfig cannot be initialised");

  // The system UI family: what fontconfig picks for "sans-serif"; its LCD order decides the
  // rendering mode.
  state->system_ui_font = "DejaVu Sans";
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcConfigSubstitute(state->config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  if (FcPattern* match = FcFontMatch(state->config, pattern, &result)) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
      state->system_ui_font = reinterpret_cast<const char*>(family);
    int rgba = FC_RGBA_UNKNOWN;
    if (FcPatternGetInteger(match, FC_RGBA, 0, &rgba) == FcResultMatch && rgba == FC_RGBA_RGB)
      state->rendering_mode = TextRenderingMode::Subpixel;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  kLog.debug("Use {} as UI font.", state->system_ui_font);
  state->warm_up = std::thread([s = state.get()] { s->warm_fallbacks(); });
  return std::shared_ptr<FreeTypeTextSystem>(new FreeTypeTextSystem(std::move(state)));
}

const std::string& FreeTypeTextSystem::system_ui_font_name() const { return state_->system_ui_font; }

std::string FreeTypeTextSystem::family_name(FontId font) {
  std::shared_lock lock(state_->lock);
  const ResolvedFont* resolved = state_->resolved(font);
  return resolved ? resolved->family : std::string();
}

xstd::Result<void> FreeTypeTextSystem::add_fonts(std::vector<Bytes> fonts) {
  State& s = *state_;
  std::unique_lock lock(s.lock);
  for (Bytes& bytes : fonts) {
    if (bytes.size() > kMaxFontBytes)
      return xstd::make_error(fmt::format("text system: font of {} bytes exceeds the limit", bytes.size()));
    s.buffers.push_back(std::move(bytes));
    const Bytes& stored = s.buffers.back();
    const auto view = stored.view();
    FT_Face probe = nullptr;
    const FT_Error error = FT_New_Memory_Face(s.library, view.data(), static_cast<FT_Long>(view.size()),
                                              -1, &probe);
    if (error || !probe) {
      s.buffers.pop_back();
      return xstd::make_error(fmt::format("text system: not a font: {}",
                                          FT_Error_String(error) ? FT_Error_String(error) : "error"));
    }
    // A collection names its own face count: bounded so a bad file cannot make us loop long.
    const FT_Long count = std::min<FT_Long>(probe->num_faces, kMaxFacesPerFont);
    FT_Done_Face(probe);
    for (FT_Long index = 0; index < count; ++index) {
      FT_Face face = nullptr;
      if (FT_New_Memory_Face(s.library, view.data(), static_cast<FT_Long>(view.size()), index, &face))
        continue;
      if (FcPattern* pattern = FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(""),
                                                   static_cast<unsigned>(index), nullptr)) {
        Candidate c = candidate_of(pattern);
        c.file.clear();
        c.buffer = &stored;
        c.index = static_cast<int>(index);
        if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
          c.weight = os2->usWeightClass;
        s.custom.push_back(std::move(c));
        FcPatternDestroy(pattern);
      }
      FT_Done_Face(face);
    }
  }
  return xstd::ok();
}

std::vector<std::string> FreeTypeTextSystem::font_family_names() {
  State& s = *state_;
  std::shared_lock lock(s.lock);
  std::vector<std::string> names;
  auto add_unique = [&names](std::vector<std::string>& seen, const std::string& name) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) return;
    seen.push_back(name);
    names.push_back(name);
  };
  std::vector<std::string> seen;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet* set = FcFontList(s.config, pattern, objects)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
        add_unique(seen, reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  seen.clear();
  for (const Candidate& c : s.custom)
    if (!c.families.empty()) add_unique(seen, c.families.front());
  return names;
}

xstd::Result<FontId> FreeTypeTextSystem::font_id(const Font& requested) {
  State& s = *state_;
  Font font = requested;
  font.weight.value = weight_of(requested);
  {
    std::shared_lock lock(s.lock);
    if (auto it = s.font_ids.find(font); it != s.font_ids.end()) return it->second;
  }
  std::unique_lock lock(s.lock);
  if (auto it = s.font_ids.find(font); it != s.font_ids.end()) return it->second;
  std::optional<FontId> id = s.search(font);
  if (!id && !FcConfigUptoDate(s.config)) {
    // Fonts were installed since start-up: read the system's fonts again.
    if (FcConfig* fresh = FcInitLoadConfigAndFonts()) {
      FcConfigDestroy(s.config);
      s.config = fresh;
      s.drop_orders();
      id = s.search(font);
    }
  }
  if (!id) return xstd::make_error("Failed to select font: " + davi::debug_string(requested));
  s.font_ids.emplace(std::move(font), *id);
  return *id;
}

// ---------------------------------------------------------------------------------------------
// [metrics]

FontMetrics FreeTypeTextSystem::font_metrics(FontId font) {
  std::shared_lock lock(state_->lock);
  const ResolvedFont* resolved = state_->resolved(font);
  if (!resolved) {
    kLog.error("font_metrics: unknown font id {}", font.value);
    return {};
  }
  const FT_Face ft = resolved->face->ft;
  FontMetrics m;
  const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HEAD));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
  if (!FT_IS_SCALABLE(ft) && head != nullptr && hhea != nullptr) {
    // FreeType leaves a face's design metrics at zero when the font holds bitmaps only (Noto
    // Color Emoji); the empty box would cull its colour glyphs under any content mask that starts
    // at the line's top. Its tables hold them, as DirectWrite reports them.
    m.bounding_box = Bounds<float>::from_xywh(
        static_cast<float>(head->xMin), static_cast<float>(head->yMin),
        static_cast<float>(head->xMax - head->xMin), static_cast<float>(head->yMax - head->yMin));
    m.units_per_em = head->Units_Per_EM;
    m.ascent = hhea->Ascender;
    m.descent = hhea->Descender;
    m.line_gap = hhea->Line_Gap;
    if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST))) {
      m.underline_position = static_cast<float>(post->underlinePosition);
      m.underline_thickness = static_cast<float>(post->underlineThickness);
    }
  } else {
    m.bounding_box = Bounds<float>::from_xywh(static_cast<float>(ft->bbox.xMin),
                                              static_cast<float>(ft->bbox.yMin),
                                              static_cast<float>(ft->bbox.xMax - ft->bbox.xMin),
                                              static_cast<float>(ft->bbox.yMax - ft->bbox.yMin));
    m.units_per_em = ft->units_per_EM;
    m.ascent = ft->ascender;
    m.descent = ft->descender;  // FreeType's is already negative below the baseline
    m.line_gap = static_cast<float>(ft->height - (ft->ascender - ft->descender));
    m.underline_position = ft->underline_position;
    m.underline_thickness = ft->underline_thickness;
  }
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
      os2 && os2->version >= 2 && os2->version != 0xFFFF) {
    m.cap_height = os2->sCapHeight;
    m.x_height = os2->sxHeight;
  }
  return m;
}

xstd::Result<Bounds<float>> FreeTypeTextSystem::glyph_typographic_bounds(FontId font, GlyphId glyph) {
  std::shared_lock lock(state_->lock);
  const ResolvedFont* resolved = state_->resolved(font);
  if (!resolved) return xstd::make_error(fmt::format("text system: unknown font id {}", font.value));
  hb_glyph_extents_t extents{};
  if (!hb_font_get_glyph_extents(resolved->face->hb_font, glyph.value, &extents))
    return xstd::make_error(fmt::format("text system: no extents for glyph {}", glyph.value));
  // HarfBuzz answers the top-left corner and a downward height; the bounds are y-up.
  return Bounds<float>::from_xywh(static_cast<float>(extents.x_bearing),
                                  static_cast<float>(extents.y_bearing + extents.height),
                                  static_cast<float>(extents.width), static_cast<float>(-extents.height));
}

xstd::Result<Size<float>> FreeTypeTextSystem::glyph_advance(FontId font, GlyphId glyph) {
  std::shared_lock lock(state_->lock);
  const ResolvedFont* resolved = state_->resolved(font);
  if (!resolved) return xstd::make_error(fmt::format("text system: unknown font id {}", font.value));
  if (glyph.value >= static_cast<std::uint32_t>(resolved->face->ft->num_glyphs))
    return xstd::make_error(fmt::format("text system: no glyph {}", glyph.value));
  return Size<float>{static_cast<float>(hb_font_get_glyph_h_advance(resolved->face->hb_font, glyph.value)), 0};
}

std::optional<GlyphId> FreeTypeTextSystem::glyph_for_char(FontId font, char32_t character) {
  std::shared_lock lock(state_->lock);
  const ResolvedFont* resolved = state_->resolved(font);
  if (!resolved) {
    kLog.error("glyph_for_char: unknown font id {}", font.value);
    return std::nullopt;
  }
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(resolved->face->hb_font, character, &glyph)) glyph = 0;
  return GlyphId{glyph};
}

TextRenderingMode FreeTypeTextSystem::recommended_rendering_mode() { return state_->rendering_mode; }

// ---------------------------------------------------------------------------------------------
// [layout]

namespace {

// Whether a glyph of the face has colour data (layers or a bitmap) to draw it with.
bool is_colour_glyph(const Face& face, hb_codepoint_t glyph) {
  if (face.has_layers && hb_ot_color_glyph_get_layers(face.hb_face, glyph, 0, nullptr, nullptr) > 0)
    return true;
  if (!face.has_png) return false;
  hb_blob_t* png = hb_ot_color_glyph_reference_png(face.hb_font, glyph);
  const bool has_png = hb_blob_get_length(png) > 0;
  hb_blob_destroy(png);
  return has_png;
}

// Shapes one stretch into `buffer` and appends its glyph run at the pen.
void shape_stretch(std::string_view text, const LinePlan& plan, const Stretch& stretch, hb_buffer_t* buffer,
                   float& pen, Line& line) {
  const Face& face = *stretch.face;
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(stretch.start),
                     static_cast<int>(stretch.end - stretch.start));
  hb_buffer_set_direction(buffer, stretch.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);
  const std::vector<hb_feature_t>& features = stretch.font->features;
  hb_shape(face.hb_font, buffer, features.data(), static_cast<unsigned>(features.size()));
  unsigned count = 0;
  hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  if (count == 0) return;

  GlyphRun glyph_run;
  glyph_run.index = line.items.size();
  glyph_run.font_id = stretch.font_id;
  glyph_run.utf8_start = stretch.start;
  glyph_run.utf8_len = stretch.end - stretch.start;
  glyph_run.font_size = plan.font_size;
  glyph_run.ascent = plan.ascent;
  glyph_run.descent = plan.descent;
  glyph_run.line_height = plan.line_height;
  glyph_run.x = pen;
  glyph_run.glyphs.reserve(count);
  const float scale = stretch.run->font_size / static_cast<float>(face.upem);
  const bool colour_face = face.has_png || face.has_layers;
  for (unsigned i = 0; i < count; ++i) {
    glyph_run.glyphs.push_back({GlyphId{infos[i].codepoint},
                                {pen + static_cast<float>(positions[i].x_offset) * scale,
                                 0.0f - static_cast<float>(positions[i].y_offset) * scale},
                                infos[i].cluster,
                                colour_face && is_colour_glyph(face, infos[i].codepoint)});
    pen += static_cast<float>(positions[i].x_advance) * scale;
  }
  glyph_run.width = pen - glyph_run.x;
  line.line_height = plan.line_height;
  line.size.height = plan.line_height;
  line.items.emplace_back(std::move(glyph_run));
}

}  // namespace

// Plans under the shared lock; only a line that needs a fallback face or id not known yet takes
// the exclusive lock, and plans again there (another thread may have added it meanwhile).
// Shaping reads only faces and resolved fonts, which stay put, so it runs with no lock held.
Line FreeTypeTextSystem::layout_line(std::string_view text, std::span<const LineLayoutRun> runs) {
  State& s = *state_;
  if (runs.empty()) return {};
  if (text.size() > kMaxLineBytes) {
    kLog.error("layout_line: a line of {} bytes exceeds the limit", text.size());
    return {};
  }
  kLog.debug("text={}", text);
  LinePlan plan;
  State::Plan planned;
  {
    std::shared_lock lock(s.lock);
    planned = s.plan_line(text, runs, State::Lookup::ReadOnly, plan);
  }
  if (planned == State::Plan::NeedsFallback) {
    std::unique_lock lock(s.lock);
    planned = s.plan_line(text, runs, State::Lookup::MayAdd, plan);
  }
  if (planned != State::Plan::Ready) return {};

  Line line;
  line.len = text.size();
  float pen = 0;
  hb_buffer_t* buffer = thread_buffer();
  for (const Stretch& stretch : plan.stretches) shape_stretch(text, plan, stretch, buffer, pen, line);
  line.size.width = pen;
  kLog.debug("glyph_runs.len={}, font_size={}, line_height={}", line.items.size(), plan.font_size,
             plan.line_height);
  return line;
}

// ---------------------------------------------------------------------------------------------
// [raster]

namespace {

enum class BitmapKind : std::uint8_t { Monochrome, Subpixel, Colour };

struct Rendered {
  Bounds<DevicePixels> bounds;  // relative to the glyph's baseline origin
  std::vector<std::uint8_t> bytes;
  int bytes_per_pixel = 1;
};

Rendered empty_rendered(BitmapKind kind) {
  return {Bounds<DevicePixels>{}, {}, kind == BitmapKind::Monochrome ? 1 : 4};
}

// Box-filters a premultiplied BGRA bitmap to `scale` of its size.
std::vector<std::uint8_t> scale_bgra(const FT_Bitmap& bitmap, int width, int height, double scale) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  const int sw = static_cast<int>(bitmap.width), sh = static_cast<int>(bitmap.rows);
  for (int y = 0; y < height; ++y) {
    const int y0 = std::min(sh - 1, static_cast<int>(y / scale));
    const int y1 = std::clamp(static_cast<int>((y + 1) / scale), y0 + 1, sh);
    for (int x = 0; x < width; ++x) {
      const int x0 = std::min(sw - 1, static_cast<int>(x / scale));
      const int x1 = std::clamp(static_cast<int>((x + 1) / scale), x0 + 1, sw);
      unsigned sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = bitmap.buffer + static_cast<std::ptrdiff_t>(sy) * bitmap.pitch;
        for (int sx = x0; sx < x1; ++sx)
          for (int k = 0; k < 4; ++k) sum[k] += row[sx * 4 + k];
      }
      const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      for (int k = 0; k < 4; ++k)
        out[(static_cast<std::size_t>(y) * width + x) * 4 + k] = static_cast<std::uint8_t>(sum[k] / n);
    }
  }
  return out;
}

// Straight alpha from premultiplied: c × 255 / a, truncated; transparent pixels stay.
void unpremultiply(std::vector<std::uint8_t>& bgra) {
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const unsigned a = bgra[i + 3];
    if (a == 0) continue;
    for (int k = 0; k < 3; ++k) bgra[i + k] = static_cast<std::uint8_t>(std::min(255u, bgra[i + k] * 255u / a));
  }
}

xstd::Result<Rendered> render_glyph(Face& face, const RenderGlyphParams& params) {
  const float pixels = params.font_size * params.scale_factor;
  if (!std::isfinite(pixels) || pixels <= 0 || pixels > FreeTypeTextSystem::kMaxGlyphTexels)
    return xstd::make_error(fmt::format("text system: glyph size {} is out of range", pixels));
  const BitmapKind kind = params.is_emoji   ? BitmapKind::Colour
                          : params.subpixel ? BitmapKind::Subpixel
                                            : BitmapKind::Monochrome;
  const FT_Face ft = face.ft;
  std::lock_guard face_lock(face.ft_mutex);
  double bitmap_scale = 1;
  if (FT_IS_SCALABLE(ft)) {
    if (FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(std::lround(pixels * 64)), 72, 72))
      return xstd::make_error("text system: FreeType cannot set the glyph size");
  } else if (ft->num_fixed_sizes > 0) {
    // Bitmap strikes: the smallest at least as large as asked, else the largest; scaled after.
    int best = 0;
    for (int i = 0; i < ft->num_fixed_sizes; ++i) {
      const double have = ft->available_sizes[i].y_ppem / 64.0;
      const double best_have = ft->available_sizes[best].y_ppem / 64.0;
      if ((best_have < pixels && have > best_have) || (have >= pixels && have < best_have)) best = i;
    }
    if (FT_Select_Size(ft, best)) return xstd::make_error("text system: FreeType cannot select a strike");
    bitmap_scale = pixels / (ft->available_sizes[best].y_ppem / 64.0);
  } else {
    return xstd::make_error("text system: face has neither outlines nor bitmaps");
  }
  // Quarter-pixel variants shift the outline before it is rendered (26.6 units: 16 = ¼ px).
  FT_Vector delta{static_cast<FT_Pos>(std::min<int>(params.subpixel_variant_x, 3)) * 16, 0};
  FT_Set_Transform(ft, nullptr, &delta);
  FT_Int32 flags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
  if (kind == BitmapKind::Colour || !FT_IS_SCALABLE(ft)) flags = FT_LOAD_NO_HINTING | FT_LOAD_COLOR;
  if (kind == BitmapKind::Subpixel) flags |= FT_LOAD_TARGET_LCD;
  FT_Error error = FT_Load_Glyph(ft, params.glyph_id.value, flags);
  if (!error && ft->glyph->format != FT_GLYPH_FORMAT_BITMAP)
    error = FT_Render_Glyph(ft->glyph, kind == BitmapKind::Subpixel ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_NORMAL);
  FT_Set_Transform(ft, nullptr, nullptr);
  if (error)
    return xstd::make_error(fmt::format("text system: FreeType cannot render glyph {}: {}", params.glyph_id.value,
                                        FT_Error_String(error) ? FT_Error_String(error) : "error"));
  const FT_GlyphSlot slot = ft->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.width == 0 || bitmap.rows == 0 || !bitmap.buffer) return empty_rendered(kind);

  Rendered out;
  const int sw = static_cast<int>(bitmap.width), sh = static_cast<int>(bitmap.rows);
  const int limit = FreeTypeTextSystem::kMaxGlyphTexels;
  if (sw > 3 * limit || sh > limit || std::ceil(sw * bitmap_scale) > limit || std::ceil(sh * bitmap_scale) > limit)
    return xstd::make_error("text system: glyph bitmap exceeds the limit");
  if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
    int width = sw, height = sh;
    int left = slot->bitmap_left, top = slot->bitmap_top;
    std::vector<std::uint8_t> bgra;
    if (bitmap_scale != 1) {
      width = std::max(1, static_cast<int>(std::ceil(sw * bitmap_scale)));
      height = std::max(1, static_cast<int>(std::ceil(sh * bitmap_scale)));
      left = static_cast<int>(std::floor(left * bitmap_scale));
      top = static_cast<int>(std::ceil(top * bitmap_scale));
      bgra = scale_bgra(bitmap, width, height, bitmap_scale);
    } else {
      bgra.resize(static_cast<std::size_t>(sw) * sh * 4);
      for (int y = 0; y < sh; ++y)
        std::memcpy(&bgra[static_cast<std::size_t>(y) * sw * 4], bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch,
                    static_cast<std::size_t>(sw) * 4);
    }
    out.bounds = Bounds<DevicePixels>::from_xywh({left}, {-top}, {width}, {height});
    if (kind == BitmapKind::Colour) {
      unpremultiply(bgra);
      out.bytes = std::move(bgra);
      out.bytes_per_pixel = 4;
    } else {
      // A colour glyph asked for as coverage: its alpha.
      out.bytes_per_pixel = kind == BitmapKind::Subpixel ? 4 : 1;
      out.bytes.resize(static_cast<std::size_t>(width) * height * out.bytes_per_pixel);
      for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        const std::uint8_t a = bgra[i * 4 + 3];
        if (out.bytes_per_pixel == 1) {
          out.bytes[i] = a;
        } else {
          out.bytes[i * 4] = out.bytes[i * 4 + 1] = out.bytes[i * 4 + 2] = a;
        }
      }
    }
    return out;
  }

  if (bitmap.pixel_mode == FT_PIXEL_MODE_LCD) {
    const int width = sw / 3;
    out.bounds = Bounds<DevicePixels>::from_xywh({slot->bitmap_left}, {-slot->bitmap_top}, {width}, {sh});
    out.bytes_per_pixel = 4;
    out.bytes.resize(static_cast<std::size_t>(width) * sh * 4);
    for (int y = 0; y < sh; ++y) {
      const std::uint8_t* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
      for (int x = 0; x < width; ++x)
        for (int k = 0; k < 3; ++k) out.bytes[(static_cast<std::size_t>(y) * width + x) * 4 + k] = row[x * 3 + k];
    }
    return out;
  }

  // Coverage (grey or 1-bit), answered as the kind asked for.
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(sw) * sh);
  for (int y = 0; y < sh; ++y) {
    const std::uint8_t* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    for (int x = 0; x < sw; ++x) {
      std::uint8_t v = 0;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
        v = row[x];
      coverage[static_cast<std::size_t>(y) * sw + x] = v;
    }
  }
  out.bounds = Bounds<DevicePixels>::from_xywh({slot->bitmap_left}, {-slot->bitmap_top}, {sw}, {sh});
  if (kind == BitmapKind::Monochrome) {
    out.bytes = std::move(coverage);
    return out;
  }
  out.bytes_per_pixel = 4;
  out.bytes.resize(coverage.size() * 4);
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    if (kind == BitmapKind::Colour) {
      out.bytes[i * 4 + 3] = coverage[i];  // no colour data: black carrying the coverage
    } else {
      out.bytes[i * 4] = out.bytes[i * 4 + 1] = out.bytes[i * 4 + 2] = coverage[i];
    }
  }
  return out;
}

}  // namespace

xstd::Result<Bounds<DevicePixels>> FreeTypeTextSystem::glyph_raster_bounds(const RenderGlyphParams& params) {
  std::shared_lock lock(state_->lock);
  const ResolvedFont* resolved = state_->resolved(params.font_id);
  if (!resolved) return xstd::make_error(fmt::format("text system: unknown font id {}", params.font_id.value));
  Rendered rendered = TRY(render_glyph(*resolved->face, params));
  return rendered.bounds;
}

xstd::Result<RasterizedGlyph> FreeTypeTextSystem::rasterize_glyph(const RenderGlyphParams& params,
                                                                  Bounds<DevicePixels> bounds) {
  if (bounds.size.width.value <= 0 || bounds.size.height.value <= 0)
    return xstd::make_error("glyph bounds are empty");
  if (bounds.size.width.value > kMaxGlyphTexels || bounds.size.height.value > kMaxGlyphTexels)
    return xstd::make_error("text system: glyph bounds exceed the limit");
  std::shared_lock lock(state_->lock);
  const ResolvedFont* resolved = state_->resolved(params.font_id);
  if (!resolved) return xstd::make_error(fmt::format("text system: unknown font id {}", params.font_id.value));
  Rendered rendered = TRY(render_glyph(*resolved->face, params));
  // Copied into the bounds asked for (they are normally the ones glyph_raster_bounds answered).
  const int bpp = rendered.bytes_per_pixel;
  const int w = bounds.size.width.value, h = bounds.size.height.value;
  RasterizedGlyph out{bounds.size, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * bpp)};
  const int rw = rendered.bounds.size.width.value, rh = rendered.bounds.size.height.value;
  const int dx = rendered.bounds.origin.x.value - bounds.origin.x.value;
  const int dy = rendered.bounds.origin.y.value - bounds.origin.y.value;
  for (int y = std::max(0, -dy); y < rh && y + dy < h; ++y) {
    const int x0 = std::max(0, -dx);
    const int x1 = std::min(rw, w - dx);
    if (x1 <= x0) continue;
    std::memcpy(&out.bytes[(static_cast<std::size_t>(y + dy) * w + x0 + dx) * bpp],
                &rendered.bytes[(static_cast<std::size_t>(y) * rw + x0) * bpp],
                static_cast<std::size_t>(x1 - x0) * bpp);
  }
  return out;
}

}  // namespace davi_linux::text

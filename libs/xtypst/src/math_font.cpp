// MathFont over HarfBuzz's OpenType functions (hb-ot), scale = units per em, so every value
// HarfBuzz answers is in font units.
#include "xtypst/math_font.h"

#include <hb-ot.h>
#include <hb.h>

namespace xtypst {

// Owns the three HarfBuzz handles of one font. They are reference counted, and the destroy
// functions accept null, so a load that fails halfway still releases what it had created. Release
// runs in the reverse order of creation: font, face, blob.
struct MathFont::Hb {
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  ~Hb() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
};

// Defaulted here rather than in the header because deleting the Hb object needs its complete type,
// which only this source file defines.
MathFont::~MathFont() = default;

// Builds blob, face and font in that order and returns an error at the first step that finds the
// data unusable. It does not ask for a MATH table; has_math_table answers that separately.
xstd::Result<std::shared_ptr<const MathFont>> MathFont::load(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                             unsigned face_index) {
  if (!bytes || bytes->empty()) return xstd::make_error("math font: no font data");
  std::shared_ptr<MathFont> f(new MathFont());
  f->bytes_ = std::move(bytes);
  f->hb_ = std::make_unique<Hb>();
  // The blob points straight into the vector's buffer without copying it, so bytes_ must hold its
  // share of the data for as long as the blob is used.
  f->hb_->blob = hb_blob_create(reinterpret_cast<const char*>(f->bytes_->data()),
                                static_cast<unsigned>(f->bytes_->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  // HarfBuzz counts 0 faces in data it does not recognise, so this test rejects such data and an
  // index past the end alike: a file with one face accepts only index 0.
  if (face_index >= hb_face_count(f->hb_->blob)) return xstd::make_error("math font: not an OpenType font");
  f->hb_->face = hb_face_create(f->hb_->blob, face_index);
  const unsigned upem = hb_face_get_upem(f->hb_->face);
  // hb_face_create does not return null on bad data but an empty face, so the glyph count is what
  // reveals the failure. A zero em would also break the callers' divisions by units per em.
  if (hb_face_get_glyph_count(f->hb_->face) == 0 || upem == 0)
    return xstd::make_error("math font: not an OpenType font");
  f->hb_->font = hb_font_create(f->hb_->face);
  hb_ot_font_set_funcs(f->hb_->font);
  hb_font_set_scale(f->hb_->font, static_cast<int>(upem), static_cast<int>(upem));
  // From here on HarfBuzz ignores attempts to change the font, which suits an object handed out as
  // shared and const.
  hb_font_make_immutable(f->hb_->font);
  f->upem_ = upem;
  hb_position_t cap = 0;
  // Fonts without a cap height get 0.7 em, for example 700 units in a font of 1000 units per em.
  if (hb_ot_metrics_get_position(f->hb_->font, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap)) f->cap_height_ = cap;
  else f->cap_height_ = 0.7 * upem;
  return std::shared_ptr<const MathFont>(std::move(f));
}

bool MathFont::has_math_table() const { return hb_ot_math_has_data(hb_->face); }

// Looks the character up without any substitution. A missing character gives nullopt, so callers
// choose the fallback themselves.
std::optional<std::uint32_t> MathFont::glyph(char32_t c) const {
  hb_codepoint_t g = 0;
  if (!hb_font_get_nominal_glyph(hb_->font, c, &g)) return std::nullopt;
  return g;
}

double MathFont::advance(std::uint32_t glyph) const { return hb_font_get_glyph_h_advance(hb_->font, glyph); }

GlyphExtents MathFont::extents(std::uint32_t glyph) const {
  hb_glyph_extents_t e{};
  if (!hb_font_get_glyph_extents(hb_->font, glyph, &e)) return {};
  // HarfBuzz measures upwards from the baseline and gives a height that runs down from the top,
  // normally negative: a y_bearing of 700 and a height of -710 become y_min -10 and y_max 700.
  return {static_cast<double>(e.x_bearing), static_cast<double>(e.y_bearing + e.height),
          static_cast<double>(e.x_bearing + e.width), static_cast<double>(e.y_bearing)};
}

double MathFont::constant(MathConstant c) const {
  // The cast needs MathConstant to number its values as HarfBuzz does. Percentage constants come
  // back as plain percentages, not as lengths.
  return hb_ot_math_get_constant(hb_->font, static_cast<hb_ot_math_constant_t>(c));
}

double MathFont::italics_correction(std::uint32_t glyph) const {
  return hb_ot_math_get_glyph_italics_correction(hb_->font, glyph);
}

std::optional<double> MathFont::top_accent_attachment(std::uint32_t glyph) const {
  // HarfBuzz answers half the advance when the table has no entry; tell the two apart.
  const hb_position_t v = hb_ot_math_get_glyph_top_accent_attachment(hb_->font, glyph);
  // Integer division on purpose: HarfBuzz halves the same integer advance, so an advance of 501
  // must give 250 here to compare equal.
  const hb_position_t half = hb_font_get_glyph_h_advance(hb_->font, glyph) / 2;
  if (v == half) return std::nullopt;
  return static_cast<double>(v);
}

bool MathFont::is_extended_shape(std::uint32_t glyph) const { return hb_ot_math_is_glyph_extended_shape(hb_->face, glyph); }

double MathFont::min_connector_overlap(bool horizontal) const {
  return hb_ot_math_get_min_connector_overlap(hb_->font, horizontal ? HB_DIRECTION_LTR : HB_DIRECTION_TTB);
}

std::vector<GlyphVariant> MathFont::variants(std::uint32_t glyph, bool horizontal) const {
  const hb_direction_t dir = horizontal ? HB_DIRECTION_LTR : HB_DIRECTION_TTB;
  hb_ot_math_glyph_variant_t buf[64];
  // count goes in as the buffer's capacity and comes back as the number of entries written, so at
  // most 64 variants are reported and a glyph without variants gives an empty vector.
  unsigned count = 64;
  hb_ot_math_get_glyph_variants(hb_->font, glyph, dir, 0, &count, buf);
  std::vector<GlyphVariant> out;
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i) out.push_back({buf[i].glyph, static_cast<double>(buf[i].advance)});
  return out;
}

std::vector<GlyphPart> MathFont::assembly(std::uint32_t glyph, bool horizontal) const {
  const hb_direction_t dir = horizontal ? HB_DIRECTION_LTR : HB_DIRECTION_TTB;
  hb_ot_math_glyph_part_t buf[32];
  // As in variants, count is capacity and then result. The parts keep the font's order, which for
  // vertical assemblies runs from bottom to top; Layout::assemble relies on it.
  unsigned count = 32;
  hb_ot_math_get_glyph_assembly(hb_->font, glyph, dir, 0, &count, buf, nullptr);
  std::vector<GlyphPart> out;
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i)
    out.push_back({buf[i].glyph, static_cast<double>(buf[i].start_connector_length),
                   static_cast<double>(buf[i].end_connector_length), static_cast<double>(buf[i].full_advance),
                   (buf[i].flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0});
  return out;
}

std::optional<std::uint32_t> MathFont::script_alternate(char32_t c, int level) const {
  auto base = glyph(c);
  if (!base) return std::nullopt;
  hb_buffer_t* buf = hb_buffer_create();
  const std::uint32_t text[1] = {static_cast<std::uint32_t>(c)};
  hb_buffer_add_utf32(buf, text, 1, 0, 1);
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  // Math fonts register the ssty feature under the math script, so the script has to be set for
  // the substitution to be found.
  hb_buffer_set_script(buf, HB_SCRIPT_MATH);
  // The level is the number of the alternate to take, 1 for scripts and 2 for scripts of scripts;
  // the range 0 to ~0u covers the whole buffer.
  hb_feature_t features[1] = {{HB_TAG('s', 's', 't', 'y'), static_cast<std::uint32_t>(level), 0, ~0u}};
  hb_shape(hb_->font, buf, features, 1);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  std::optional<std::uint32_t> out;
  // After shaping, codepoint holds a glyph index. An unchanged glyph means the font has no
  // alternate, and the caller then falls back to its own lookup.
  if (n == 1 && info[0].codepoint != *base) out = info[0].codepoint;
  hb_buffer_destroy(buf);
  return out;
}

std::vector<ShapedGlyph> MathFont::shape(std::string_view utf8) const {
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, utf8.data(), static_cast<int>(utf8.size()), 0, static_cast<int>(utf8.size()));
  hb_buffer_guess_segment_properties(buf);
  // Set after the guess so that it overrides the guessed direction: script and language come from
  // the text, but the run is laid out left to right.
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  hb_shape(hb_->font, buf, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  std::vector<ShapedGlyph> out;
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i)
    out.push_back({info[i].codepoint, static_cast<double>(pos[i].x_advance), static_cast<double>(pos[i].x_offset),
                   static_cast<double>(pos[i].y_offset)});
  // The info and position arrays belong to the buffer, so it can be released only once they have
  // been copied out.
  hb_buffer_destroy(buf);
  return out;
}

namespace {

// Travels through HarfBuzz's untyped data pointer to the callbacks. The flag is raised by move_to
// alone, which opens each contour.
struct DrawState {
  OutlineSink* sink;
  bool any = false;
};

hb_draw_funcs_t* draw_funcs() {
  // Built once, on first use, and shared by later calls; the callbacks capture nothing and find
  // their sink through the data pointer.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
          auto* s = static_cast<DrawState*>(d);
          s->any = true;
          s->sink->move_to(x, y);
        }, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
          static_cast<DrawState*>(d)->sink->line_to(x, y);
        }, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
          static_cast<DrawState*>(d)->sink->quad_to(cx, cy, x, y);
        }, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
              float y, void*) { static_cast<DrawState*>(d)->sink->cubic_to(c1x, c1y, c2x, c2y, x, y); },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) { static_cast<DrawState*>(d)->sink->close(); },
        nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

}  // namespace

// Sends the contours to the sink in font units with y upwards and returns false for a glyph that
// draws nothing, such as a space. The sink is used only during the call.
bool MathFont::outline(std::uint32_t glyph, OutlineSink& sink) const {
  DrawState state{&sink};
  hb_font_get_glyph_shape(hb_->font, glyph, draw_funcs(), &state);
  return state.any;
}

}  // namespace xtypst

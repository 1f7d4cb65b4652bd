// layout_line: one DirectWrite text layout per line, drawn into a text renderer of our own that
// records glyph runs instead of pixels.

#include "win32.h"

#include <dwrite_3.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <source_location>

#include <fmt/format.h>

#include "com_inspectable.h"
#include "text/text_state.h"
#include "xstd/string_utf.h"

namespace davi_windows::text {

using davi::platform::Font;
using davi::platform::FontId;
using davi::platform::GlyphId;
using davi::platform::Line;
using davi::platform::LineLayoutRun;
using davi::text_system::FontStyle;
using davi::text_system::GlyphRun;

namespace {

// The line's text in both encodings, with the UTF-8 offset of every UTF-16 position.
struct LineText {
  // A view of the caller's text, not a copy, so this object must not outlive the layout_line call.
  std::string_view utf8;
  std::wstring utf16;
  // utf8_at[i]: byte offset of the character at UTF-16 unit i (the next character's for the
  // second half of a pair); utf8_at[size] is the text length.
  std::vector<std::uint32_t> utf8_at;

  // Decodes once and fills both arrays in step, one offset per UTF-16 unit plus a final one. For
  // "a", U+1F600, "b" the text is 6 bytes and 4 units, and utf8_at becomes 0, 1, 5, 5, 6.
  explicit LineText(std::string_view text) : utf8(text) {
    utf16.reserve(text.size());
    // No character takes more UTF-16 units than UTF-8 bytes, so the byte length is enough room for
    // both arrays.
    utf8_at.reserve(text.size() + 1);
    for (std::size_t at = 0; at < text.size();) {
      const xstd::Utf8Char c = xstd::decode_utf8(text, at);
      const std::size_t next = at + c.length;
      if (c.code_point > 0xFFFF) {
        // Surrogate pair: U+1F600 less 0x10000 is 0xF600; its top bits 0x3D give 0xD83D and its
        // low ten bits 0x200 give 0xDE00.
        const char32_t v = c.code_point - 0x10000;
        utf16.push_back(static_cast<wchar_t>(0xD800 + (v >> 10)));
        utf16.push_back(static_cast<wchar_t>(0xDC00 + (v & 0x3FF)));
        utf8_at.push_back(static_cast<std::uint32_t>(at));
        utf8_at.push_back(static_cast<std::uint32_t>(next));
      } else {
        utf16.push_back(static_cast<wchar_t>(c.code_point));
        utf8_at.push_back(static_cast<std::uint32_t>(at));
      }
      at = next;
    }
    utf8_at.push_back(static_cast<std::uint32_t>(text.size()));
  }

  // Positions past the end are clamped to the last entry, the byte length of the text.
  std::uint64_t utf8_offset(std::size_t utf16_position) const {
    return utf8_at[std::min(utf16_position, utf16.size())];
  }
  // UTF-16 units of the bytes [from, to).
  std::uint32_t utf16_length(std::size_t from, std::size_t to) const {
    // Both ends should lie on character boundaries: a character that starts before `to` is counted
    // whole even when its bytes reach beyond it.
    std::uint32_t units = 0;
    for (std::size_t at = from; at < to;) {
      const xstd::Utf8Char c = xstd::decode_utf8(utf8, at);
      units += c.code_point > 0xFFFF ? 2 : 1;
      at += c.length;
    }
    return units;
  }
};

// What Draw hands back to the renderer.
struct DrawingContext {
  // Passed through DirectWrite as an untyped pointer. layout_line must hold the state's lock alone
  // while this is in use, since resolving a fallback face may add to the font list.
  DirectWriteTextSystem::State* state;
  const LineText* text;
  // Where each layout run starts (UTF-16) and its font, in order.
  std::vector<std::pair<UINT32, FontId>> layout_runs;
  std::vector<GlyphRun> runs;
  // Where the next glyph run starts, in layout units. It grows by each run's width and ends up as
  // the line's width.
  float pen = 0;

  // The scan does not stop at the first match, so the last run starting at or before the position
  // wins. With starts 0:A, 5:B, 5:C, 9:A, position 5 gives C: an empty run B never owns text. The
  // list must not be empty.
  FontId layout_font_at(UINT32 position) const {
    FontId font = layout_runs.front().second;
    for (const auto& [start, id] : layout_runs)
      if (start <= position) font = id;
    return font;
  }
};

FontStyle style_of(DWRITE_FONT_STYLE style) {
  switch (style) {
    case DWRITE_FONT_STYLE_ITALIC: return FontStyle::Italic;
    case DWRITE_FONT_STYLE_OBLIQUE: return FontStyle::Oblique;
    default: return FontStyle::Normal;
  }
}

// Whether DirectWrite has colour data to draw `glyph` of a colour face with.
bool is_colour_glyph(IDWriteFactory5& factory, IDWriteFontFace3* face, UINT16 glyph) {
  const FLOAT advance = 0;
  const DWRITE_GLYPH_OFFSET offset{};
  // Only the success of the translation matters, so the size is a placeholder and no layer is
  // read. DirectWrite fails the call for glyphs without colour data.
  DWRITE_GLYPH_RUN run{face, 14.0f, 1, &glyph, &advance, &offset, FALSE, 0};
  ComRef<IDWriteColorGlyphRunEnumerator1> layers;
  const auto formats = static_cast<DWRITE_GLYPH_IMAGE_FORMATS>(
      DWRITE_GLYPH_IMAGE_FORMATS_COLR | DWRITE_GLYPH_IMAGE_FORMATS_SVG | DWRITE_GLYPH_IMAGE_FORMATS_PNG |
      DWRITE_GLYPH_IMAGE_FORMATS_JPEG | DWRITE_GLYPH_IMAGE_FORMATS_PREMULTIPLIED_B8G8R8A8);
  return SUCCEEDED(factory.TranslateColorGlyphRun(D2D1_POINT_2F{0, 0}, &run, nullptr, formats,
                                                  DWRITE_MEASURING_MODE_NATURAL, nullptr, 0, layers.put()));
}

// The FontId a face DirectWrite drew with: the layout run's own when it drew with that run's face
// (several FontIds share a face when only features or fallbacks differ: the run keeps the one it
// asked for), ours when we made it, else (a fallback face chosen by DirectWrite) its family with
// default features at its weight and style.
xstd::Result<FontId> font_id_of_face(DirectWriteTextSystem::State& state, IDWriteFontFace3* face, FontId layout_font) {
  const auto identity = identity_of(face);
  if (identity == 0) return xstd::make_error("Failed to create font");
  // Tested before the cache because face_ids holds a single id per face and could return one with
  // other features than this run asked for.
  if (const ResolvedFont* own = state.resolved(layout_font); own && identity_of(own->face.get()) == identity)
    return layout_font;
  if (auto it = state.face_ids.find(identity); it != state.face_ids.end()) return it->second;
  ComRef<IDWriteLocalizedStrings> names;
  if (HRESULT hr = face->GetFamilyNames(names.put()); FAILED(hr) || !names)
    return xstd::make_error("Failed to create font");
  auto family = state.localized(names.get());
  if (!family.is_ok()) {
    xlog::log_error_at_location(family.error(), std::source_location::current());
    return xstd::make_error("Failed to create font");
  }
  Font font{xstd::SharedString::copy_of(family.value()), {}, std::nullopt,
            {static_cast<float>(face->GetWeight())}, style_of(face->GetStyle())};
  // The variant for callers already holding the lock. font_id takes that lock itself and would
  // deadlock under layout_line.
  auto id = state.font_id_locked(font);
  if (!id.is_ok()) return xstd::make_error("Failed to create font");
  // Later runs drawn with this face find the id above and skip the name lookup.
  state.face_ids[identity] = id.value();
  return id;
}

// The glyph-run sink. Agile (it keeps no thread affinity and no apartment state).
class TextRenderer final : public IDWriteTextRenderer, public IInspectable {
 public:
  TextRenderer() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown is always the renderer pointer: the object's identity.
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDWriteTextRenderer) ||
        iid == __uuidof(IDWritePixelSnapping) || iid == __uuidof(IAgileObject)) {
      *out = static_cast<IDWriteTextRenderer*>(this);
    } else if (iid == __uuidof(IInspectable)) {
      *out = static_cast<IInspectable*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    return answer_iids({__uuidof(IDWriteTextRenderer), __uuidof(IDWritePixelSnapping),
                        __uuidof(IAgileObject)},
                       count, iids);
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    return answer_no_class_name(name);
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    return answer_base_trust(level);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because the object, count included, may be gone after the delete.
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, BOOL* disabled) override {
    *disabled = FALSE;
    return S_OK;
  }
  // The identity transform together with one pixel per DIP below keeps positions in layout units.
  // Device scale comes in later, when glyphs are rasterised.
  HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* transform) override {
    *transform = DWRITE_MATRIX{1, 0, 0, 1, 0, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* pixels) override {
    *pixels = 1.0f;
    return S_OK;
  }
  // layout_line sets no underline, strikethrough or inline object, so its layouts do not ask for
  // these three. If one did, the error would end Draw and the line would come out empty.
  HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) override {
    return originate_error(E_NOTIMPL, L"DrawUnderline unimplemented");
  }
  HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) override {
    return originate_error(E_NOTIMPL, L"DrawStrikethrough unimplemented");
  }
  HRESULT STDMETHODCALLTYPE DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, BOOL, BOOL,
                                             IUnknown*) override {
    return originate_error(E_NOTIMPL, L"DrawInlineObject unimplemented");
  }

  // Turns one DirectWrite run into a GlyphRun. The baseline origin is ignored; runs are set side
  // by side at the pen in the order they arrive. An error returned here aborts Draw, and
  // layout_line then gives the empty line.
  HRESULT STDMETHODCALLTYPE DrawGlyphRun(void* context, FLOAT, FLOAT, DWRITE_MEASURING_MODE,
                                         const DWRITE_GLYPH_RUN* run,
                                         const DWRITE_GLYPH_RUN_DESCRIPTION* description, IUnknown*) override {
    if (!run || run->glyphCount == 0 || !run->fontFace) return S_OK;
    auto& drawing = *static_cast<DrawingContext*>(context);
    DirectWriteTextSystem::State& state = *drawing.state;
    ComRef<IDWriteFontFace3> face;
    if (FAILED(run->fontFace->QueryInterface(__uuidof(IDWriteFontFace3), face.put_void())) || !face)
      return originate_error(DWRITE_E_UNSUPPORTEDOPERATION, L"Failed to cast font face");
    // Without a description the position is taken as 0, so the line's first font is assumed.
    const FontId layout_font = drawing.layout_font_at(description ? description->textPosition : 0);
    auto font_id = font_id_of_face(state, face.get(), layout_font);
    if (!font_id.is_ok()) return originate_error(DWRITE_E_NOFONT, L"Failed to create font");
    const bool colour_font = face->IsColorFont();

    const UINT32 count = run->glyphCount;
    const bool right_to_left = (run->bidiLevel & 1) != 0;
    // Summed before placing glyphs because a right-to-left run is laid out from its far end.
    float width = 0;
    for (UINT32 i = 0; i < count; ++i) width += run->glyphAdvances ? run->glyphAdvances[i] : 0;

    GlyphRun out;
    out.font_id = font_id.value();
    out.x = drawing.pen;
    out.width = width;
    out.glyphs.resize(count);
    const LineText& text = *drawing.text;
    const UINT32 start = description ? description->textPosition : 0;
    const UINT32 length = description ? description->stringLength : 0;
    out.utf8_start = text.utf8_offset(start);

    // Cluster of each glyph from the cluster map: a cluster is a stretch of text positions with
    // one map value; its glyphs run from that value to the next cluster's.
    std::vector<std::uint64_t> utf8_ix(count, out.utf8_start);
    if (description && description->clusterMap && length > 0) {
      UINT32 position = 0;
      while (position < length) {
        // With map 0, 0, 1, 3 and four glyphs, units 0 and 1 share glyph 0, unit 2 owns glyphs 1
        // and 2, and unit 3 owns glyph 3. Each glyph gets the byte offset of its cluster's first
        // unit.
        const UINT16 first_glyph = description->clusterMap[position];
        UINT32 end = position + 1;
        while (end < length && description->clusterMap[end] == first_glyph) ++end;
        const UINT32 last_glyph = end < length ? description->clusterMap[end] : count;
        const std::uint64_t ix = text.utf8_offset(start + position);
        for (UINT32 g = first_glyph; g < last_glyph && g < count; ++g) utf8_ix[g] = ix;
        position = end;
      }
    }

    // Right to left, the pen walks leftwards from the run's end and an advance offset moves the
    // glyph left; glyphs are listed in visual order either way.
    float logical_pen = 0;
    for (UINT32 i = 0; i < count; ++i) {
      const float advance = run->glyphAdvances ? run->glyphAdvances[i] : 0;
      const DWRITE_GLYPH_OFFSET offset = run->glyphOffsets ? run->glyphOffsets[i] : DWRITE_GLYPH_OFFSET{};
      float x;
      if (right_to_left) {
        // With the pen at 10 and advances 5 and 3, the width is 8: the first glyph lands at 10 + 8
        // - 0 - 5 = 13, the second at 10 + 8 - 5 - 3 = 10. Stored back to front, they read 10, 13
        // from left to right.
        x = drawing.pen + width - logical_pen - advance - offset.advanceOffset;
      } else {
        x = drawing.pen + logical_pen + offset.advanceOffset;
      }
      logical_pen += advance;
      const UINT16 glyph = run->glyphIndices[i];
      auto& slot = out.glyphs[right_to_left ? count - 1 - i : i];
      slot.id = GlyphId{glyph};
      // DirectWrite's ascender offset points up while y grows downwards here, hence the minus.
      slot.position = {x, -offset.ascenderOffset};
      slot.utf8_ix = utf8_ix[i];
      // The face test comes first and spares ordinary fonts a translation per glyph. A colour
      // font's glyph without colour data is not marked as emoji.
      slot.is_emoji = colour_font && is_colour_glyph(*state.factory.get(), face.get(), glyph);
    }
    drawing.pen += width;
    const std::uint64_t end = text.utf8_offset(start + length);
    // The lengths are unsigned, so the comparison keeps a run without text from wrapping round to
    // a huge value.
    out.utf8_len = end > out.utf8_start ? end - out.utf8_start : 0;
    drawing.runs.push_back(std::move(out));
    return S_OK;
  }

 private:
  // Starts at one: the reference that belongs to whoever created the object.
  std::atomic<ULONG> count_{1};
};

Line empty_line() { return Line{}; }

// The line is as high as its tallest run, while line_height comes from the last one. Heights are
// read before the second loop moves the runs away. Without runs both stay at their defaults.
Line make_line(std::vector<GlyphRun> runs, std::uint64_t len, float width) {
  Line line;
  line.len = len;
  line.size.width = width;
  for (const GlyphRun& run : runs) line.size.height = std::max(line.size.height, run.line_height);
  if (!runs.empty()) line.line_height = runs.back().line_height;
  line.items.reserve(runs.size());
  for (GlyphRun& run : runs) line.items.emplace_back(std::move(run));
  return line;
}

// A typography without features is the same as none; wine's layout loops forever over an empty
// one on text that changes direction, so it is left off.
HRESULT apply_typography(IDWriteTextLayout& layout, IDWriteTypography* typography, DWRITE_TEXT_RANGE range) {
  if (typography->GetFontFeatureCount() == 0) return S_OK;
  return layout.SetTypography(typography, range);
}

}  // namespace

// One renderer can serve line after line, because each Draw brings its own DrawingContext.
ComRef<IDWriteTextRenderer> make_text_renderer() {
  return ComRef<IDWriteTextRenderer>(new TextRenderer());
}

// Builds the layout with the first run's font for the whole text, reads ascent and descent,
// overrides the ranges of later runs, then draws into the renderer to collect glyph runs. A
// failure at any step is logged and gives the empty line, never a partial one.
Line DirectWriteTextSystem::layout_line(std::string_view text, std::span<const LineLayoutRun> runs) {
  State& s = *state_;
  std::unique_lock lock(s.lock);
  kTextLog.debug("text={}", text);
  // The level is checked first so that the list is not formatted for nothing on every line.
  if (xlog::level_enabled(xlog::Level::debug)) {
    std::string listed;
    for (const LineLayoutRun& run : runs)
      listed += fmt::format("{}LineLayoutRun {{ len: {}, font_id: FontId({}), font_size: {}, line_height: {} }}",
                            listed.empty() ? "" : ", ", run.len, run.font_id.value, run.font_size, run.line_height);
    kTextLog.debug("line_layout_runs=[{}]", listed);
  }
  if (runs.empty()) return empty_line();
  const LineText line_text(text);
  if (line_text.utf16.size() > kMaxLineUnits) {
    kTextLog.error("layout_line: a line of {} UTF-16 units exceeds the limit", line_text.utf16.size());
    return empty_line();
  }
  const LineLayoutRun& first = runs.front();
  const ResolvedFont* r0 = s.resolved(first.font_id);
  if (!r0) {
    kTextLog.error("layout_line: unknown font id {}", first.font_id.value);
    return empty_line();
  }
  // Copies: drawing may append to the font list.
  const ResolvedFont font0{r0->family, share(r0->face.get()), share(r0->typography.get()), share(r0->fallback.get()),
                           share(r0->collection.get())};

  ComRef<IDWriteTextFormat> format;
  HRESULT hr = s.factory->CreateTextFormat(font0.family.c_str(), font0.collection.get(), font0.face->GetWeight(),
                                           font0.face->GetStyle(), DWRITE_FONT_STRETCH_NORMAL, first.font_size,
                                           s.locale.c_str(), format.put());
  if (FAILED(hr) || !format) {
    log_failure("CreateTextFormat", FAILED(hr) ? hr : E_POINTER);
    return empty_line();
  }
  ComRef<IDWriteTextFormat1> format1;
  hr = format->QueryInterface(__uuidof(IDWriteTextFormat1), format1.put_void());
  // Fallback is set on the format, not on a range, so the first run's choice serves the whole
  // line; the system's is used when that font has none of its own.
  if (SUCCEEDED(hr)) hr = format1->SetFontFallback(font0.fallback ? font0.fallback.get() : s.system_fallback.get());
  if (FAILED(hr)) {
    log_failure("SetFontFallback", hr);
    return empty_line();
  }
  ComRef<IDWriteTextLayout> layout;
  // An infinite width keeps DirectWrite from wrapping, so only breaks in the text itself can start
  // a new line.
  const float unbounded = std::numeric_limits<float>::infinity();
  hr = s.factory->CreateTextLayout(line_text.utf16.data(), static_cast<UINT32>(line_text.utf16.size()),
                                   format.get(), unbounded, unbounded, layout.put());
  if (FAILED(hr) || !layout) {
    log_failure("CreateTextLayout", FAILED(hr) ? hr : E_POINTER);
    return empty_line();
  }

  // Run lengths are in UTF-8 bytes and may claim more than the text has, so they are clamped here
  // and in the loop. DirectWrite's ranges count UTF-16 units, hence the conversion.
  std::size_t offset = std::min<std::uint64_t>(first.len, text.size());
  DWRITE_TEXT_RANGE range{0, line_text.utf16_length(0, offset)};
  if (hr = apply_typography(*layout.get(), font0.typography.get(), range); FAILED(hr)) {
    log_failure("SetTypography", hr);
    return empty_line();
  }
  // The line's ascent and descent, while the whole text still has the first run's font.
  DWRITE_LINE_METRICS line_metrics[4] = {};
  UINT32 line_count = 0;
  // There is room for four lines; text with breaks into more makes the call fail and the result is
  // the empty line.
  if (hr = layout->GetLineMetrics(line_metrics, 4, &line_count); FAILED(hr)) {
    log_failure("GetLineMetrics", hr);
    return empty_line();
  }
  std::vector<std::pair<UINT32, FontId>> layout_runs = {{0, first.font_id}};
  const float ascent = line_metrics[0].baseline;
  // DirectWrite gives the baseline as a distance from the line's top: baseline 12 in a height of
  // 15 means ascent 12 and descent 3.
  const float descent = line_metrics[0].height - line_metrics[0].baseline;

  for (const LineLayoutRun& run : runs.subspan(1)) {
    // The pointer may be used without a copy because nothing in this loop draws, so the font list
    // does not grow meanwhile.
    const ResolvedFont* rk = s.resolved(run.font_id);
    if (!rk) {
      kTextLog.error("layout_line: unknown font id {}", run.font_id.value);
      return empty_line();
    }
    const std::size_t end = std::min<std::uint64_t>(offset + run.len, text.size());
    kTextLog.debug("utf8_offset={}, run.len={}, font_id={}", offset, run.len, run.font_id.value);
    kTextLog.debug("current_text={}", text.substr(offset, end - offset));
    // Each range begins where the last one ended. For "añb" with runs of 3 and 1 bytes, the first
    // range is 0 with length 2 and the second 2 with length 1.
    range = {range.startPosition + range.length, line_text.utf16_length(offset, end)};
    offset = end;
    layout_runs.emplace_back(range.startPosition, run.font_id);
    // The collection goes along with the family name because the name is looked up in it; an added
    // font would not be found in another collection. The chain stops at the first failure and
    // leaves its code in hr.
    if (FAILED(hr = layout->SetFontCollection(rk->collection.get(), range)) ||
        FAILED(hr = layout->SetFontFamilyName(rk->family.c_str(), range)) ||
        FAILED(hr = layout->SetFontSize(run.font_size, range)) ||
        FAILED(hr = layout->SetFontStyle(rk->face->GetStyle(), range)) ||
        FAILED(hr = layout->SetFontWeight(rk->face->GetWeight(), range)) ||
        FAILED(hr = apply_typography(*layout.get(), rk->typography.get(), range))) {
      log_failure("Applying a run to the layout", hr);
      return empty_line();
    }
  }

  // Closes the last run's stretch: text after it still has the format's font, so its glyphs must
  // be matched against the first run's id.
  layout_runs.emplace_back(range.startPosition + range.length, first.font_id);  // text beyond the runs
  DrawingContext drawing{&s, &line_text, std::move(layout_runs), {}, 0};
  // Draw calls back into DrawGlyphRun before it returns, so the context can live on the stack.
  if (hr = layout->Draw(&drawing, s.text_renderer.get(), 0, 0); FAILED(hr)) {
    log_failure("Drawing the text layout", hr);
    return empty_line();
  }
  kTextLog.debug("glyph_runs.len={}, font_size={}, line_height={}", drawing.runs.size(), first.font_size,
                 first.line_height);
  // DrawGlyphRun leaves these fields unset, as it knows neither the first run nor the line
  // metrics. The index follows drawing order.
  for (std::size_t i = 0; i < drawing.runs.size(); ++i) {
    GlyphRun& run = drawing.runs[i];
    run.index = i;
    run.font_size = first.font_size;
    run.line_height = first.line_height;
    run.ascent = ascent;
    run.descent = descent;
  }
  const float width = drawing.pen;
  // The length is that of the whole text in bytes, even where the runs covered less of it.
  return make_line(std::move(drawing.runs), text.size(), width);
}

}  // namespace davi_windows::text

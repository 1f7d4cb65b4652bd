// Computing a line box state (inline elements, wrapping), its position queries, and the
// two-generation line cache.
//
// Sections: [elements] [tabs] [wrapping] [queries] [cache] [text forms]

#include "davi/line/line_box_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "xlog/log.h"
#include "xstd/fatal.h"
#include "xstd/float.h"
#include "xstd/string_utf.h"

namespace davi::line {

namespace {

constexpr xlog::Target kStateLog{"davi::line::line_box_state"};
constexpr xlog::Target kCacheLog{"davi::line::line_box_state_cache"};
constexpr xlog::Target kLineLog{"davi::line::line"};

bool state_debug_on() { return xlog::level_enabled(xlog::Level::debug); }

bool total_less(float a, float b) { return xstd::total_order_compare(a, b) < 0; }
bool total_greater(float a, float b) { return xstd::total_order_compare(a, b) > 0; }

// ---------------------------------------------------------------------------------------------
// [elements]

// Shifts a run right by `dx` (its x and every glyph's).
GlyphRun shifted(GlyphRun run, float dx) {
  if (dx != 0) {
    run.x += dx;
    for (Glyph& g : run.glyphs) g.position.x += dx;
  }
  return run;
}

// Inserts the element layouts (ascending byte order expected) among the line's runs. An element
// whose byte index lies before the run being examined (unordered or out-of-line indices) is
// dropped rather than ending the walk, so later runs are kept.
std::vector<SpanElementLayout> insert_elements(Line& line, std::span<const SpanElementLayout> elements) {
  float added_width = 0, tallest = 0;
  for (const auto& e : elements) {
    added_width += e.bounds.size.width;
    tallest = std::max(tallest, e.bounds.size.height);
  }
  const float original_width = line.size.width;
  line.size.width += added_width;
  line.size.height = std::max(line.size.height, tallest);

  std::vector<LineItem> items;
  items.reserve(line.items.size() + elements.size());
  std::vector<SpanElementLayout> placed;
  std::size_t next = 0;
  float shift = 0;
  auto place = [&](float x, std::uint64_t utf8_ix) {
    const SpanElementLayout& e = elements[next++];
    SpanElementLayout layout{{{x, e.bounds.origin.y}, e.bounds.size}, utf8_ix, e.baseline};
    items.emplace_back(layout);
    placed.push_back(layout);
    shift += e.bounds.size.width;
  };
  for (LineItem& item : line.items) {
    GlyphRun* run_ptr = std::get_if<GlyphRun>(&item);
    if (run_ptr == nullptr) continue;  // elements from the platform are dropped
    GlyphRun run = std::move(*run_ptr);
    while (true) {
      while (next < elements.size() && elements[next].utf8_ix < run.utf8_start) ++next;  // out of order
      const std::uint64_t run_end = run.utf8_start + run.utf8_len;
      if (next == elements.size() || run_end <= elements[next].utf8_ix) {
        items.emplace_back(shifted(std::move(run), shift));
        break;
      }
      const std::uint64_t at = elements[next].utf8_ix;
      if (at == run.utf8_start) {
        place(run.x + shift, at);
        continue;
      }
      // The element sits inside the run: split it there.
      GlyphRun first = run, second = std::move(run);
      const auto split = std::find_if(second.glyphs.begin(), second.glyphs.end(),
                                      [&](const Glyph& g) { return g.utf8_ix >= at; });
      first.glyphs.assign(second.glyphs.begin(), split);
      second.glyphs.erase(second.glyphs.begin(), split);
      const float second_x = second.glyphs.empty() ? first.x + first.width : second.glyphs.front().position.x;
      first.utf8_len = at - first.utf8_start;
      first.width = second_x - first.x;
      second.index = first.index + 1;
      second.utf8_len = run_end - at;
      second.utf8_start = at;
      second.width = second.x + second.width - second_x;
      second.x = second_x;
      items.emplace_back(shifted(std::move(first), shift));
      run = std::move(second);
    }
  }
  while (next < elements.size()) {
    if (elements[next].utf8_ix == line.len) {
      place(original_width + shift, line.len);
    } else {
      ++next;
    }
  }
  line.items = std::move(items);
  return placed;
}

// ---------------------------------------------------------------------------------------------
// [tabs]

// A tab advances to the next multiple of kTabColumns spaces of the font asked for at its byte
// (a face without a glyph for it would draw a box): the terminal's and the browser's tab stop,
// so tables typed with tabs line up in code as they did where they were written. Stops count
// from the start of the hard line; the glyph becomes that font's space.
constexpr int kTabColumns = 8;

void expand_tabs(Line& line, std::string_view text, std::span<const LineLayoutRun> runs,
                 platform::PlatformTextSystem& platform) {
  if (text.find('\t') == std::string_view::npos || runs.empty()) return;
  const auto space_width = [&](const LineLayoutRun& run) -> std::optional<float> {
    const std::optional<text_system::GlyphId> space = platform.glyph_for_char(run.font_id, U' ');
    if (!space) return std::nullopt;
    const xstd::Result<geometry::Size<float>> advance = platform.glyph_advance(run.font_id, *space);
    const std::uint32_t per_em = platform.font_metrics(run.font_id).units_per_em;
    if (!advance.is_ok() || per_em == 0) return std::nullopt;
    return advance.value().width * run.font_size / static_cast<float>(per_em);
  };
  const auto run_at = [&](std::uint64_t ix) -> const LineLayoutRun& {
    std::uint64_t end = 0;
    for (const LineLayoutRun& run : runs) {
      end += run.len;
      if (ix < end) return run;
    }
    return runs.front();  // bytes past the runs are laid out in the first run's font
  };
  float shift = 0;
  for (LineItem& item : line.items) {
    auto* run = std::get_if<GlyphRun>(&item);
    if (run == nullptr) continue;
    const float run_end = run->x + run->width;
    run->x += shift;
    for (std::size_t k = 0; k < run->glyphs.size(); ++k) {
      Glyph& g = run->glyphs[k];
      const float next = k + 1 < run->glyphs.size() ? run->glyphs[k + 1].position.x : run_end;
      const float advance = next - g.position.x;
      g.position.x += shift;
      if (g.utf8_ix >= text.size() || text[g.utf8_ix] != '\t') continue;
      const std::optional<float> column = space_width(run_at(g.utf8_ix));
      if (!column || !(*column > 0)) continue;
      const float stop_width = *column * kTabColumns;
      float stop = (std::floor(g.position.x / stop_width) + 1) * stop_width;
      if (stop - g.position.x < *column * 0.5f) stop += stop_width;  // no tab narrower than half a space
      const float delta = (stop - g.position.x) - advance;
      shift += delta;
      run->width += delta;
      if (const auto space = platform.glyph_for_char(run->font_id, U' ')) g.id = *space;
    }
  }
  line.size.width += shift;
}

// ---------------------------------------------------------------------------------------------
// [wrapping]

struct SegmentGlyph {
  bool is_element = false;
  SpanElementLayout element;
  std::size_t item_ix = 0;
  std::size_t glyph_ix = 0;
  std::uint64_t utf8_ix = 0;
  float height = 0;
  float width = 0;
  float x = 0;
  char32_t ch = 0;
};

std::vector<SegmentGlyph> segment_glyphs(const Line& line, std::string_view text) {
  std::vector<SegmentGlyph> out;
  for (std::size_t i = 0; i < line.items.size(); ++i) {
    if (const auto* e = std::get_if<SpanElementLayout>(&line.items[i])) {
      SegmentGlyph g;
      g.is_element = true;
      g.element = *e;
      out.push_back(g);
      continue;
    }
    const GlyphRun& run = std::get<GlyphRun>(line.items[i]);
    for (std::size_t k = 0; k < run.glyphs.size(); ++k) {
      const Glyph& glyph = run.glyphs[k];
      const float next_x = k + 1 < run.glyphs.size() ? run.glyphs[k + 1].position.x : run.x + run.width;
      if (glyph.utf8_ix >= text.size() ||
          (static_cast<unsigned char>(text[glyph.utf8_ix]) & 0xC0) == 0x80) [[unlikely]]
        xstd::fatal("byte index " + std::to_string(glyph.utf8_ix) + " is not a char boundary");
      SegmentGlyph g;
      g.item_ix = i;
      g.glyph_ix = k;
      g.utf8_ix = glyph.utf8_ix;
      g.height = run.line_height;
      g.width = next_x - glyph.position.x;
      g.x = glyph.position.x;
      g.ch = xstd::decode_utf8(text, glyph.utf8_ix).code_point;
      out.push_back(g);
    }
  }
  return out;
}

// Where a row may start: at a grapheme cluster boundary. Empty when every byte offset qualifies
// (ASCII text).
std::vector<bool> break_positions(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
  if (ascii) return {};
  std::vector<bool> allowed(text.size() + 1, false);
  // One cluster at a time: each search starts at a boundary and stops at the next.
  for (std::size_t at = 0; at < text.size();) {
    allowed[at] = true;
    at += xstd::next_grapheme_boundary(text.substr(at), 0);
  }
  allowed[text.size()] = true;
  return allowed;
}

// Where a run's text sits in a row of its line height: its baseline below the row's top, as
// the line box paints it.
float baseline_in_row(const GlyphRun& run) {
  return (run.line_height - run.ascent - run.descent) * 0.5f + run.ascent;
}

// The text's baseline in segment `s` of `line`: that of the first glyph run the row shows, else
// the line's first run; none for a line without runs.
std::optional<float> row_baseline(const Line& line, const Segment& s) {
  const GlyphRun* first = nullptr;
  for (std::size_t i = 0; i < line.items.size(); ++i) {
    const auto* run = std::get_if<GlyphRun>(&line.items[i]);
    if (run == nullptr) continue;
    if (first == nullptr) first = run;
    if (i >= s.segment_line_ix.line_item_ix && run->utf8_start + run->utf8_len > s.utf8_ix)
      return baseline_in_row(*run);
  }
  if (first == nullptr) return std::nullopt;
  return baseline_in_row(*first);
}

// Puts the elements in their rows (the segments' heights are those of their text): an element
// belongs to the row holding its byte index (the last row also takes the line's end); its x
// becomes relative to the row; one with a baseline is set on the row's text baseline, else it
// sits at the row's top. An element reaching above the text moves the text down (text_top); the
// row grows to hold both.
void place_elements(const Line& line, std::vector<Segment>& segments,
                    std::optional<std::vector<SpanElementLayout>>& placed) {
  if (!placed) return;
  auto& layouts = *placed;
  float y = 0;
  std::size_t e = 0;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    Segment& row = segments[s];
    const bool last = s + 1 == segments.size();
    const std::uint64_t end = last ? line.len : segments[s + 1].utf8_ix;
    const std::size_t first = e;
    while (e < layouts.size() && layouts[e].utf8_ix >= row.utf8_ix &&
           (layouts[e].utf8_ix < end || (last && layouts[e].utf8_ix == line.len)))
      ++e;
    const std::optional<float> text_baseline = row_baseline(line, row);
    float lift = 0;
    if (text_baseline)
      for (std::size_t k = first; k < e; ++k)
        if (layouts[k].baseline) lift = std::max(lift, *layouts[k].baseline - *text_baseline);
    float height = row.height + lift;
    for (std::size_t k = first; k < e; ++k) {
      SpanElementLayout& el = layouts[k];
      float top = el.bounds.origin.y;
      if (text_baseline && el.baseline) top += lift + *text_baseline - *el.baseline;
      height = std::max(height, top + el.bounds.size.height);
      el.bounds.origin.x -= row.position_x_in_line;
      el.bounds.origin.y = top + y;
    }
    row.text_top = lift;
    row.height = height;
    y += height;
  }
}

void wrap(LineBoxState& state, const LineBoxState::Key& key) {
  const float wrap_width = *key.wrap_width;
  const OverflowWrap overflow = key.overflow_wrap.value_or(OverflowWrap::WrapNormal);
  if (state_debug_on())
    kStateLog.debug("wrap_width={}, line_clamp={}, overflow_wrap={}", debug_string(key.wrap_width),
                    debug_string(key.line_clamp), debug_string(key.overflow_wrap));
  const std::vector<SegmentGlyph> entries = segment_glyphs(state.line, key.text);
  const Line& line = state.line;
  const std::vector<bool> allowed = break_positions(key.text);
  auto may_start_row = [&](std::uint64_t ix) { return allowed.empty() || (ix < allowed.size() && allowed[ix]); };
  const bool break_words = overflow == OverflowWrap::WrapAnywhere || overflow == OverflowWrap::WrapBreakWord;
  std::optional<std::size_t> last_allowed;  // the last entry of the current row that may start a row

  std::vector<Segment> segments;
  std::vector<SpanElementLayout> elements;
  bool saw_element = false;
  std::vector<std::pair<std::uint64_t, float>> element_starts;  // byte index, x; ascending
  for (const SegmentGlyph& g : entries)
    if (g.is_element && (element_starts.empty() || element_starts.back().first < g.element.utf8_ix))
      element_starts.emplace_back(g.element.utf8_ix, g.element.bounds.origin.x);
  float start_x = 0;
  std::optional<char32_t> previous;
  std::optional<Segment> opportunity;
  auto segment_at = [](const SegmentGlyph& g) {
    Segment s;
    s.segment_line_ix = {g.item_ix, g.glyph_ix};
    s.utf8_ix = g.utf8_ix;
    s.position_x_in_line = g.x;
    return s;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SegmentGlyph& g = entries[i];
    if (g.is_element) {
      elements.push_back(g.element);
      saw_element = true;
      continue;
    }
    if (segments.empty()) segments.push_back(Segment{});
    if (g.ch == U'\n') continue;
    const bool word = xstd::is_word_char(g.ch);
    const bool space = g.ch == U' ';
    if (state_debug_on())
      kStateLog.debug("segment_glyph.char={}, utf8_ix={}, is_word_char={}", std::uint32_t(g.ch), g.utf8_ix, word);
    if (((!word && !space) || (word && previous == U' ') || (word && overflow == OverflowWrap::WrapAnywhere)) &&
        may_start_row(g.utf8_ix))
      opportunity = segment_at(g);
    if (state_debug_on())
      kStateLog.debug("segment_glyph.char={}, word_utf8_ix= {}", std::uint32_t(g.ch),
                      opportunity ? opportunity->utf8_ix : 0);
    if (break_words && g.utf8_ix > segments.back().utf8_ix && may_start_row(g.utf8_ix)) last_allowed = i;
    const float width = g.x + g.width - start_x;
    bool do_break;
    if (overflow == OverflowWrap::WrapAnywhere || overflow == OverflowWrap::WrapBreakWord) {
      do_break = total_greater(width, wrap_width);
    } else {
      const SegmentGlyph* ahead = i + 1 < entries.size() && !entries[i + 1].is_element ? &entries[i + 1] : nullptr;
      if (ahead != nullptr && !xstd::is_word_char(ahead->ch) && total_greater(width + ahead->width, wrap_width)) {
        do_break = total_greater(width, wrap_width);
      } else {
        const bool last = g.utf8_ix + xstd::decode_utf8(key.text, g.utf8_ix).length >= line.len;
        do_break = total_greater(width, wrap_width) && (space || !word || last);
      }
    }
    if (do_break) {
      if (state_debug_on())
        kStateLog.debug("width={}, segment_glyph.char={}, segment_glyph.utf8_ix={}", width, std::uint32_t(g.ch),
                        g.utf8_ix);
      std::optional<Segment> chosen = opportunity;
      if (break_words && (!chosen || chosen->utf8_ix == segments.back().utf8_ix)) {
        // Inside a word: the overflowing glyph starts the next row, or the nearest glyph before
        // it that may; when none may since the row began, the row runs on to the next that may.
        if (!last_allowed) {
          previous = g.ch;
          continue;
        }
        chosen = segment_at(entries[*last_allowed]);
      }
      if (!chosen && !may_start_row(g.utf8_ix)) {
        previous = g.ch;
        continue;
      }
      Segment next = chosen ? *chosen : segment_at(g);
      // Elements at the row's first byte stand before its first glyph: the row starts with them.
      const auto at =
          std::lower_bound(element_starts.begin(), element_starts.end(), next.utf8_ix,
                           [](const auto& e, std::uint64_t ix) { return e.first < ix; });
      if (at != element_starts.end() && at->first == next.utf8_ix)
        next.position_x_in_line = std::min(next.position_x_in_line, at->second);
      if (last_allowed && entries[*last_allowed].utf8_ix <= next.utf8_ix) last_allowed.reset();
      start_x = next.position_x_in_line;
      opportunity.reset();
      if (key.line_clamp && segments.size() >= *key.line_clamp) break;
      // A break at the row's own start would make an empty row: the row keeps this glyph.
      if (next.utf8_ix != segments.back().utf8_ix) segments.push_back(next);
    }
    previous = g.ch;
  }
  if (saw_element) state.span_element_layouts = std::move(elements);

  // Close the segments.
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const bool last = s + 1 == segments.size();
    const std::uint64_t end = last ? line.len : segments[s + 1].utf8_ix;
    const float end_x = last ? line.size.width : segments[s + 1].position_x_in_line;
    segments[s].len = end - segments[s].utf8_ix;
    segments[s].width = end_x - segments[s].position_x_in_line;
    segments[s].height = 0;
  }
  // Each glyph raises the height of the row holding its byte index. Rows in byte order (always
  // so for left-to-right text) are found by binary search, so a word wrapped into thousands of
  // rows stays linear; other orders take the slow walk over every row.
  const bool ordered = std::is_sorted(segments.begin(), segments.end(),
                                      [](const Segment& a, const Segment& b) { return a.utf8_ix < b.utf8_ix; });
  for (const SegmentGlyph& g : entries) {
    if (g.is_element) continue;
    if (ordered) {
      auto row = std::upper_bound(segments.begin(), segments.end(), g.utf8_ix,
                                  [](std::uint64_t ix, const Segment& s) { return ix < s.utf8_ix; });
      if (row == segments.begin()) continue;
      --row;
      if (g.utf8_ix < row->utf8_ix + row->len) row->height = std::max(row->height, g.height);
    } else {
      for (Segment& row : segments)
        if (g.utf8_ix >= row.utf8_ix && g.utf8_ix < row.utf8_ix + row.len) row.height = std::max(row.height, g.height);
    }
  }
  state.size.width = total_less(line.size.width, wrap_width) ? line.size.width : wrap_width;
  state.wrap_width = key.wrap_width;

  place_elements(line, segments, state.span_element_layouts);
  float height = 0;
  for (const Segment& s : segments) height += s.height;
  state.size.height = height;
  state.segments = std::move(segments);
}

}  // namespace

LineBoxState LineBoxState::compute(platform::PlatformTextSystem& platform, const Key& key) {
  LineBoxState state;
  state.line = platform.layout_line(key.text, key.runs);
  expand_tabs(state.line, key.text, key.runs, platform);
  const float text_height = state.line.size.height;
  std::optional<std::vector<SpanElementLayout>> inserted;
  if (key.span_element_layouts && !key.span_element_layouts->empty()) {
    auto placed = insert_elements(state.line, *key.span_element_layouts);
    if (!placed.empty()) inserted = std::move(placed);
  }
  state.size = state.line.size;
  Segment whole;
  whole.len = state.line.len;
  whole.height = state.line.size.height;
  whole.width = state.line.size.width;
  state.segments.push_back(whole);
  state.span_element_layouts = std::move(inserted);
  if (key.wrap_width) {
    state.segments.clear();
    wrap(state, key);
  } else if (state.span_element_layouts) {
    state.segments.front().height = text_height;
    place_elements(state.line, state.segments, state.span_element_layouts);
    state.size.height = state.segments.front().height;
  }
  return state;
}

// ---------------------------------------------------------------------------------------------
// [queries]

float alignment_offset(style::TextAlign align, float available, float row_width) {
  switch (align) {
    case style::TextAlign::Center: return (available - row_width) * 0.5f;
    case style::TextAlign::Right: return available - row_width;
    case style::TextAlign::Left: break;
  }
  return 0;
}

std::optional<std::uint64_t> index_for_x(const Line& line, float x) {
  if (std::signbit(x)) return std::nullopt;
  if (total_greater(x, line.size.width)) return line.len;
  for (const LineItem& item : line.items) {
    const auto* run = std::get_if<GlyphRun>(&item);
    if (run == nullptr) continue;
    for (std::size_t k = 0; k < run->glyphs.size(); ++k) {
      const float right = k + 1 < run->glyphs.size() ? run->glyphs[k + 1].position.x : run->x + run->width;
      if (total_greater(right, x)) return run->glyphs[k].utf8_ix;
    }
  }
  return line.len;
}

float x_for_utf8_ix(const Line& line, std::uint64_t ix) {
  if (state_debug_on()) kLineLog.debug("utf8_ix={}", ix);
  for (const LineItem& item : line.items) {
    const auto* run = std::get_if<GlyphRun>(&item);
    if (run == nullptr) continue;
    for (const Glyph& g : run->glyphs)
      if (g.utf8_ix == ix) return g.position.x;
  }
  if (state_debug_on()) kLineLog.debug("size.width={}", line.size.width);
  return line.size.width;
}

namespace {

// The row holding y: the first whose running height total passes y, else the last.
const Segment* row_at(const LineBoxState& state, float y) {
  if (state.segments.empty()) return nullptr;
  float total = 0;
  for (const Segment& s : state.segments) {
    total += s.height;
    if (total_greater(total, y)) return &s;
  }
  return &state.segments.back();
}

float row_x(const Segment& row, float x, float width, style::TextAlign align) {
  const float in_row = x - alignment_offset(align, width, row.width);
  return xstd::total_min(in_row, row.width) + row.position_x_in_line;
}

std::uint64_t segment_end(const LineBoxState& state, std::size_t s) {
  return s + 1 < state.segments.size() ? state.segments[s + 1].utf8_ix : state.line.len;
}

}  // namespace

std::optional<std::uint64_t> LineBoxState::index_for_position(float x, float y, float width,
                                                              style::TextAlign align) const {
  const Segment* row = row_at(*this, y);
  if (row == nullptr) return std::nullopt;
  return index_for_x(line, row_x(*row, x, width, align));
}

std::optional<std::pair<std::uint64_t, bool>> LineBoxState::index_with_affinity_for_position(
    float x, float y, float width, style::TextAlign align) const {
  const Segment* row = row_at(*this, y);
  if (row == nullptr) return std::nullopt;
  const auto ix = index_for_x(line, row_x(*row, x, width, align));
  if (!ix) return std::nullopt;
  return std::pair{*ix, row != &segments.front() && *ix == row->utf8_ix};
}

LineBoxState::Caret LineBoxState::caret_for_utf8_ix(std::uint64_t ix, float width, style::TextAlign align,
                                                    bool prefer_next_segment) const {
  float y = 0;
  std::size_t s = 0;
  for (; s < segments.size(); ++s) {
    if (segment_end(*this, s) >= ix) break;
    y += segments[s].height;
  }
  if (s == segments.size()) return {0, y, last_segment_height()};
  if (segments[s].len == 0) return {alignment_offset(align, width, segments[s].width), y, segments[s].height};
  float x;
  if (prefer_next_segment && s + 1 < segments.size() && ix == segment_end(*this, s)) {
    y += segments[s].height;
    ++s;
    x = x_for_utf8_ix(line, ix) - x_for_utf8_ix(line, segments[s].utf8_ix);
    if (state_debug_on()) kLineLog.debug("next segment, x={}", x_for_utf8_ix(line, ix));
  } else {
    const float at = x_for_utf8_ix(line, ix), start = x_for_utf8_ix(line, segments[s].utf8_ix);
    x = at - start;
    if (state_debug_on()) kLineLog.debug("segment, utf8_ix={}, x={}, segment_position_x={}", ix, at, start);
  }
  return {x + alignment_offset(align, width, segments[s].width), y, segments[s].height};
}

float LineBoxState::last_segment_height() const {
  return segments.empty() ? size.height : segments.back().height;
}

std::optional<float> LineBoxState::first_row_baseline() const {
  if (segments.empty()) return std::nullopt;
  const std::optional<float> baseline = row_baseline(line, segments.front());
  if (!baseline) return std::nullopt;
  return segments.front().text_top + *baseline;
}

// ---------------------------------------------------------------------------------------------
// [cache]

LineBoxState::Key LineBoxStateCache::KeyRef::view() const {
  if (borrowed != nullptr) return *borrowed;
  LineBoxState::Key key{owned->text.view(), owned->runs, std::nullopt, owned->wrap_width, owned->line_clamp,
                        owned->overflow_wrap};
  if (owned->span_element_layouts) key.span_element_layouts = std::span<const SpanElementLayout>(*owned->span_element_layouts);
  return key;
}

std::size_t LineBoxStateCache::KeyHash::operator()(const KeyRef& ref) const noexcept {
  const LineBoxState::Key key = ref.view();
  std::uint64_t h = 0;
  auto add = [&](std::uint64_t v) { h = (std::rotl(h, 5) ^ v) * 0x517cc1b727220a95ull; };
  auto add_f = [&](float f) { add(std::bit_cast<std::uint32_t>(f)); };
  add(std::hash<std::string_view>{}(key.text));
  add(key.runs.size());
  for (const LineLayoutRun& r : key.runs) {
    add(r.len);
    add(r.font_id.value);
    add_f(r.font_size);
    add_f(r.line_height);
  }
  add(key.span_element_layouts.has_value());
  if (key.span_element_layouts) {
    add(key.span_element_layouts->size());
    for (const SpanElementLayout& e : *key.span_element_layouts) {
      add_f(e.bounds.origin.x);
      add_f(e.bounds.origin.y);
      add_f(e.bounds.size.width);
      add_f(e.bounds.size.height);
      add(e.utf8_ix);
      add(e.baseline.has_value());
      if (e.baseline) add_f(*e.baseline);
    }
  }
  add(key.wrap_width.has_value());
  if (key.wrap_width) add_f(*key.wrap_width);
  add(key.line_clamp.has_value());
  if (key.line_clamp) add(*key.line_clamp);
  add(key.overflow_wrap.has_value());
  if (key.overflow_wrap) add(static_cast<std::uint64_t>(*key.overflow_wrap));
  return h;
}

bool LineBoxStateCache::KeyEq::operator()(const KeyRef& ra, const KeyRef& rb) const noexcept {
  const LineBoxState::Key a = ra.view(), b = rb.view();
  auto runs_equal = [](std::span<const LineLayoutRun> x, std::span<const LineLayoutRun> y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const LineLayoutRun& p, const LineLayoutRun& q) {
      return p.len == q.len && p.font_id == q.font_id && p.font_size == q.font_size && p.line_height == q.line_height;
    });
  };
  auto elements_equal = [](const auto& x, const auto& y) {
    if (x.has_value() != y.has_value()) return false;
    return !x || std::equal(x->begin(), x->end(), y->begin(), y->end());
  };
  return a.text == b.text && runs_equal(a.runs, b.runs) && elements_equal(a.span_element_layouts, b.span_element_layouts) &&
         a.wrap_width == b.wrap_width && a.line_clamp == b.line_clamp && a.overflow_wrap == b.overflow_wrap;
}

LineBoxStateCache::LineBoxStateCache(std::shared_ptr<platform::PlatformTextSystem> platform)
    : platform_(std::move(platform)) {}

void LineBoxStateCache::insert(FrameCache& frame, std::shared_ptr<const OwnedKey> key,
                               std::shared_ptr<const LineBoxState> state) {
  const KeyRef ref{key.get(), nullptr};
  frame.states.erase(ref);
  const std::size_t joined_at = frame.used.size();
  frame.used.push_back(key);
  frame.states.emplace(ref, Cached{std::move(key), std::move(state), joined_at});
}

std::shared_ptr<const LineBoxState> LineBoxStateCache::line_box_state(const LineBoxState::Key& key) {
  const KeyRef ref{nullptr, &key};
  {
    std::shared_lock lock(current_lock_);
    if (auto it = current_.states.find(ref); it != current_.states.end()) return it->second.state;
  }
  std::optional<Cached> found;
  {
    std::lock_guard lock(previous_lock_);
    if (auto it = previous_.states.find(ref); it != previous_.states.end()) {
      found = std::move(it->second);
      previous_.states.erase(it);
    }
  }
  if (found) {
    std::unique_lock lock(current_lock_);
    auto state = found->state;
    insert(current_, std::move(found->key), std::move(found->state));
    return state;
  }
  if (state_debug_on()) kCacheLog.debug("compute line box state, line_cacke_key={}", debug_string(key));
  auto state = std::make_shared<const LineBoxState>(LineBoxState::compute(*platform_, key));
  auto owned = std::make_shared<OwnedKey>();
  owned->text = xstd::SharedString::copy_of(key.text);
  owned->runs.assign(key.runs.begin(), key.runs.end());
  if (key.span_element_layouts)
    owned->span_element_layouts.emplace(key.span_element_layouts->begin(), key.span_element_layouts->end());
  owned->wrap_width = key.wrap_width;
  owned->line_clamp = key.line_clamp;
  owned->overflow_wrap = key.overflow_wrap;
  std::unique_lock lock(current_lock_);
  insert(current_, std::move(owned), state);
  return state;
}

std::size_t LineBoxStateCache::layout_index() const {
  std::shared_lock lock(current_lock_);
  return current_.used.size();
}

void LineBoxStateCache::reuse_range(std::size_t start, std::size_t end) {
  std::lock_guard previous_guard(previous_lock_);
  std::unique_lock current_guard(current_lock_);
  if (start > end || end > previous_.used.size()) [[unlikely]]
    xstd::fatal("range end index " + std::to_string(end) + " out of range for slice of length " +
                std::to_string(previous_.used.size()));
  for (std::size_t i = start; i < end; ++i) {
    const std::shared_ptr<const OwnedKey>& key = previous_.used[i];
    auto node = previous_.states.extract(KeyRef{key.get(), nullptr});
    if (!node.empty()) {
      node.mapped().joined_at = current_.used.size();
      if (auto it = current_.states.find(node.key()); it != current_.states.end()) {
        node.mapped().joined_at = it->second.joined_at;
        current_.states.erase(it);
      }
      current_.states.insert(std::move(node));
    }
    current_.used.push_back(key);
  }
}

void LineBoxStateCache::truncate_layouts(std::size_t index) {
  std::lock_guard previous_guard(previous_lock_);
  std::unique_lock current_guard(current_lock_);
  for (std::size_t i = index; i < current_.used.size(); ++i) {
    auto it = current_.states.find(KeyRef{current_.used[i].get(), nullptr});
    // A key also used before `index` stays; so does one already handed back (used twice).
    if (it == current_.states.end() || it->second.joined_at < index) continue;
    auto node = current_.states.extract(it);
    previous_.states.erase(node.key());
    previous_.states.insert(std::move(node));
  }
  if (index < current_.used.size()) current_.used.resize(index);
}

void LineBoxStateCache::finish_frame() {
  std::lock_guard previous_guard(previous_lock_);
  std::unique_lock current_guard(current_lock_);
  std::swap(previous_, current_);
  current_.states.clear();
  current_.used.clear();
}

// ---------------------------------------------------------------------------------------------
// [text forms]

void debug_fmt(std::string& out, const Segment& s) {
  DebugStruct(out, "Segment")
      .field_text("segment_line_ix", fmt::format("SegmentLineIx {{ line_item_ix: {}, glyph_ix: {} }}",
                                                 s.segment_line_ix.line_item_ix, s.segment_line_ix.glyph_ix))
      .field("utf8_ix", s.utf8_ix)
      .field("position_x_in_line", s.position_x_in_line)
      .field("height", s.height)
      .field("width", s.width)
      .field("len", s.len)
      .finish();
}

void debug_fmt(std::string& out, const LineBoxState& state) {
  DebugStruct(out, "LineBoxState")
      .field("size", state.size)
      .field("wrap_width", state.wrap_width)
      .field("segments", state.segments)
      .finish_non_exhaustive();
}

void debug_fmt(std::string& out, const LineBoxState::Key& key) {
  DebugStruct(out, "LineCacheKey")
      .field("text", key.text)
      .field("runs", key.runs.size())
      .field("wrap_width", key.wrap_width)
      .field("line_clamp", key.line_clamp)
      .field("overflow_wrap", key.overflow_wrap)
      .finish();
}

}  // namespace davi::line

namespace davi::text_system {

void debug_fmt(std::string& out, const Glyph& glyph) {
  DebugStruct(out, "ShapedGlyph")
      .field_text("id", fmt::format("GlyphId({})", glyph.id.value))
      .field("position", glyph.position)
      .field("index", glyph.utf8_ix)
      .field("is_emoji", glyph.is_emoji)
      .finish();
}

}  // namespace davi::text_system

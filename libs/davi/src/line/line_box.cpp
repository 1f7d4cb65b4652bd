// Painting a line box (glyphs, decorations, alignment, truncation) and the position queries over
// lists of line boxes.

#include "davi/line/line_box.h"

#include <algorithm>

#include "davi/scene/scene.h"
#include "davi/text_system/text_system.h"
#include "davi/window/window.h"
#include "xlog/log.h"
#include "xstd/float.h"

namespace davi::line {

namespace {

constexpr xlog::Target kLog{"davi::line::line_box::line_box"};

using geometry::Pixels;
using geometry::ScaledPixels;

bool debug_on() { return xlog::level_enabled(xlog::Level::debug); }

geometry::Bounds<ScaledPixels> scaled(float x, float y, float w, float h, float k) {
  return {{ScaledPixels(x * k), ScaledPixels(y * k)}, {ScaledPixels(w * k), ScaledPixels(h * k)}};
}

bool outside(const geometry::Bounds<Pixels>& mask, float x, float y, float w, float h) {
  auto ge = [](float a, float b) { return xstd::total_order_compare(a, b) >= 0; };
  const float left = mask.origin.x.value, top = mask.origin.y.value;
  const float right = left + mask.size.width.value, bottom = top + mask.size.height.value;
  return ge(x, right) || ge(left, x + w) || ge(y, bottom) || ge(top, y + h);
}

struct Decoration {
  LineStyleRun run;
  float start_x = 0;             // line coordinates
  float start_x_in_segment = 0;  // alignment included
  float origin_x = 0;
  float top = 0;
  float underline_y = 0;
  float strikethrough_y = 0;
};

class Painter {
 public:
  Painter(const LineBox& box, geometry::Point<Pixels> origin, float available, style::TextAlign align,
          const std::optional<xstd::SharedString>& truncation, window::Window& window)
      : box_(box), state_(*box.state), origin_(origin), available_(available), align_(align),
        truncation_(truncation), window_(window), scale_(window.scale_factor()) {}

  xstd::Result<void> paint_segments(std::optional<SegmentRange> range) {
    if (debug_on()) kLog.debug("line_style_runs={}", debug_string(box_.line_style_runs));
    // Rows wholly above or below the content mask draw nothing: a text wrapped into thousands
    // of rows costs only its visible ones.
    const auto& mask = window_.content_mask().bounds;
    const float mask_top = mask.origin.y.value, mask_bottom = mask_top + mask.size.height.value;
    float y = 0;
    for (std::size_t i = 0; i < state_.segments.size(); ++i) {
      if (debug_on()) kLog.debug("segment_ix={}", i);
      const Segment& segment = state_.segments[i];
      const float top = y + origin_.y.value;
      if (xstd::total_order_compare(top, mask_bottom) >= 0) break;
      const bool visible = xstd::total_order_compare(top + segment.height, mask_top) > 0;
      if (!visible) {
        // The next painted row finds its style run afresh rather than closing a decoration
        // begun rows away.
        decoration_.reset();
        current_run_.reset();
        run_end_ = 0;
      } else if (!range || (i >= range->start && i < range->end)) {
        auto painted = paint_segment(i, top);
        if (!painted) return painted;
      }
      y += segment.height;
    }
    return {};
  }

 private:
  xstd::Result<void> paint_segment(std::size_t i, float top) {
    const Segment& segment = state_.segments[i];
    top += segment.text_top;
    const Segment* next = i + 1 < state_.segments.size() ? &state_.segments[i + 1] : nullptr;
    const auto& items = state_.line.items;
    const std::size_t first_item = segment.segment_line_ix.line_item_ix;
    const std::size_t last_item = next ? next->segment_line_ix.line_item_ix : items.size() - 1;
    if (debug_on())
      kLog.debug("segment_line_item_ix={}, next_segment_line_item_ix={}", first_item, last_item);
    const float align_dx = alignment_offset(align_, available_, segment.width);
    for (std::size_t it = first_item; it <= last_item && it < items.size(); ++it) {
      const auto* run = std::get_if<GlyphRun>(&items[it]);
      if (run == nullptr) continue;
      float truncation_width = 0;
      std::shared_ptr<const LineBoxState> truncation_state;
      if (truncation_) {
        // An emoji face has no "…" of its own: the marker takes the text's font around it.
        const GlyphRun& marker_run = marker_font_run(*run);
        const LineLayoutRun layout_run{truncation_->size(), marker_run.font_id, run->font_size, run->line_height};
        truncation_state = window_.text_system().line_layout_cache.line_box_state(
            {truncation_->view(), std::span(&layout_run, 1), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        truncation_width = truncation_state->size.width;
      }
      const std::size_t start = it == first_item ? segment.segment_line_ix.glyph_ix : 0;
      const std::size_t end = next && it == next->segment_line_ix.line_item_ix ? next->segment_line_ix.glyph_ix
                                                                               : run->glyphs.size();
      if (debug_on()) {
        kLog.debug("start_glyph_ix={}", start);
        kLog.debug("end_glyph_ix={}", end);
      }
      const float baseline_offset = (run->line_height - run->ascent - run->descent) * 0.5f + run->ascent;
      const float baseline_y = top + baseline_offset;
      top_ = top;
      current_line_height_ = run->line_height;
      underline_y_ = baseline_y + 0.618f * run->descent;
      strikethrough_y_ = top + (baseline_offset + 0.5f * run->ascent) * 0.5f;
      for (std::size_t k = start; k < end && k < run->glyphs.size(); ++k) {
        const Glyph& glyph = run->glyphs[k];
        if (debug_on()) {
          kLog.debug("glyph_ix={}", k);
          kLog.debug("glyph={}", debug_string(glyph));
        }
        const float x_in_segment = glyph.position.x - segment.position_x_in_line + align_dx;
        apply_style_runs(glyph, x_in_segment, k == start);
        const float window_x = x_in_segment + origin_.x.value;
        // A cluster (a ZWJ family, a flag, a letter and its marks) is kept or cut whole, colour
        // glyphs like any other: it is measured to its end where it starts.
        const bool starts_cluster = k == start || run->glyphs[k - 1].utf8_ix != glyph.utf8_ix;
        std::size_t after = k + 1;
        while (after < run->glyphs.size() && run->glyphs[after].utf8_ix == glyph.utf8_ix) ++after;
        const float next_x = after < run->glyphs.size() ? run->glyphs[after].position.x : run->x + run->width;
        if (truncation_ && starts_cluster && xstd::total_order_compare(segment.width, available_) > 0 &&
            xstd::total_order_compare(next_x - segment.position_x_in_line + truncation_width, available_) > 0) {
          TRY(paint_truncation(*truncation_state, window_x, baseline_y + glyph.position.y));
          decoration_.reset();
          return {};
        }
        TRY(paint_glyph(*run, glyph, window_x, top, baseline_y));
        if (k + 1 == end && decoration_) {
          const float end_x = end < run->glyphs.size() ? run->glyphs[end].position.x : run->x + run->width;
          paint_decoration(run->line_height, end_x - decoration_->start_x);
        }
      }
    }
    return {};
  }

  void start_decoration(const LineStyleRun& run, const Glyph& glyph, float x_in_segment) {
    decoration_ = Decoration{run, glyph.position.x, x_in_segment, origin_.x.value, top_, underline_y_,
                             strikethrough_y_};
  }

  void apply_style_runs(const Glyph& glyph, float x_in_segment, bool first_in_range) {
    if (glyph.utf8_ix >= run_end_) {
      if (decoration_) paint_decoration(current_line_height_, glyph.position.x - decoration_->start_x);
      current_run_.reset();
      std::uint64_t end = 0;
      for (const LineStyleRun& run : box_.line_style_runs) {
        end += run.len;
        if (end > glyph.utf8_ix) {
          current_run_ = run;
          break;
        }
      }
      run_end_ = current_run_ ? end : UINT64_MAX;
      if (!current_run_) {
        color_ = color::black();
        return;
      }
      color_ = current_run_->color;
      start_decoration(*current_run_, glyph, x_in_segment);
    } else if (!decoration_ && current_run_) {
      start_decoration(*current_run_, glyph, x_in_segment);
    } else if (decoration_ && first_in_range) {
      decoration_->start_x = glyph.position.x;
      decoration_->start_x_in_segment = x_in_segment;
    }
  }

  void paint_decoration(float height, float width) {
    const Decoration d = *std::exchange(decoration_, std::nullopt);
    const float x = d.start_x_in_segment + d.origin_x;
    if (d.run.background_color)
      window_.paint_context().paint_quad(window::fill_quad(
          {{Pixels(x), Pixels(d.top)}, {Pixels(width), Pixels(height)}}, *d.run.background_color));
    const auto mask = scene::scale_content_mask(window_.content_mask(), scale_);
    const float opacity = window_.paint_context().alpha_factor();
    if (d.run.underline) {
      const auto& u = *d.run.underline;
      scene::Underline line;
      line.bounds = scaled(x, d.underline_y, width, u.thickness.value * (u.wavy ? 3.0f : 1.0f), scale_);
      line.content_mask = mask;
      line.color = u.color.value_or(d.run.color).shift_alpha(opacity);
      line.thickness = u.thickness.value * scale_;
      line.wavy = u.wavy ? 1 : 0;
      window_.paint_context().scene().insert_primitive(line);
    }
    if (d.run.strikethrough) {
      const auto& s = *d.run.strikethrough;
      scene::Underline line;
      line.bounds = scaled(x, d.strikethrough_y, width, s.thickness.value, scale_);
      line.content_mask = mask;
      line.color = s.color.value_or(d.run.color).shift_alpha(opacity);
      line.thickness = s.thickness.value * scale_;
      window_.paint_context().scene().insert_primitive(line);
    }
  }

  xstd::Result<void> paint_glyph(const GlyphRun& run, const Glyph& glyph, float window_x, float top, float baseline_y) {
    auto& text = *window_.text_system().text_system;
    const FontMetricsBox box = metrics_box(text, run);
    if (outside(window_.content_mask().bounds, window_x, top, box.width, box.height)) return {};
    const geometry::Point<Pixels> at{Pixels(window_x), Pixels(baseline_y + glyph.position.y)};
    if (glyph.is_emoji) return window_.paint_emoji(at, run.font_id, glyph.id, Pixels(run.font_size));
    return window_.paint_glyph(at, run.font_id, glyph.id, Pixels(run.font_size), color_);
  }

  xstd::Result<void> paint_truncation(const LineBoxState& marker, float window_x, float baseline_y) {
    for (const LineItem& item : marker.line.items) {
      const auto* run = std::get_if<GlyphRun>(&item);
      if (run == nullptr) continue;
      for (const Glyph& g : run->glyphs) {
        if (g.is_emoji) continue;
        TRY(window_.paint_glyph({Pixels(g.position.x + window_x), Pixels(baseline_y)}, run->font_id, g.id,
                                Pixels(run->font_size), color_));
      }
    }
    return {};
  }

  // The run whose font lays out the truncation marker for glyphs of `run`: the run itself, or,
  // for a run of colour glyphs, the nearest run before it without any (else after it).
  const GlyphRun& marker_font_run(const GlyphRun& run) const {
    const auto has_emoji = [](const GlyphRun& r) {
      return std::any_of(r.glyphs.begin(), r.glyphs.end(), [](const Glyph& g) { return g.is_emoji; });
    };
    if (!has_emoji(run)) return run;
    const GlyphRun* before = nullptr;
    const GlyphRun* after = nullptr;
    bool passed = false;
    for (const LineItem& item : state_.line.items) {
      const auto* r = std::get_if<GlyphRun>(&item);
      if (r == nullptr) continue;
      if (r == &run) {
        passed = true;
      } else if (!has_emoji(*r)) {
        if (!passed) before = r;
        else if (after == nullptr) after = r;
      }
    }
    return before ? *before : after ? *after : run;
  }

  struct FontMetricsBox {
    float width, height;
  };
  static FontMetricsBox metrics_box(text_system::TextSystem& text, const GlyphRun& run) {
    const auto metrics = text.font_metrics(run.font_id);
    const float k = metrics.units_per_em == 0 ? 0 : run.font_size / static_cast<float>(metrics.units_per_em);
    return {metrics.bounding_box.size.width * k, metrics.bounding_box.size.height * k};
  }

  const LineBox& box_;
  const LineBoxState& state_;
  geometry::Point<Pixels> origin_;
  float available_;
  style::TextAlign align_;
  const std::optional<xstd::SharedString>& truncation_;
  window::Window& window_;
  float scale_;
  color::Hsla color_ = color::black();
  std::optional<LineStyleRun> current_run_;
  std::uint64_t run_end_ = 0;
  std::optional<Decoration> decoration_;
  float current_line_height_ = 0;
  float top_ = 0, underline_y_ = 0, strikethrough_y_ = 0;
};

}  // namespace

xstd::Result<void> LineBox::paint(geometry::Point<Pixels> origin, Pixels available_width, style::TextAlign align,
                                  const std::optional<xstd::SharedString>& truncation,
                                  std::optional<SegmentRange> segments, window::Window& window) const {
  const geometry::Bounds<Pixels> bounds{origin, {Pixels(state->size.width), Pixels(state->size.height)}};
  const auto visible = bounds.intersect(window.content_mask().bounds);
  const bool layer = visible.size.width.value > 0 && visible.size.height.value > 0;
  const float k = window.scale_factor();
  if (layer) {
    window.paint_context().scene().push_layer(scaled(visible.origin.x.value, visible.origin.y.value,
                                                     visible.size.width.value, visible.size.height.value, k));
  }
  xstd::Result<void> result;
  if (!state->line.items.empty()) {
    Painter painter(*this, origin, available_width.value, align, truncation, window);
    result = painter.paint_segments(segments);
  }
  if (layer) window.paint_context().scene().pop_layer();
  return result;
}

std::optional<geometry::Point<float>> LineBox::position_for_utf8_ix(std::uint64_t ix) const {
  if (debug_on()) kLog.debug("position_from_utf8_ix, len={}, utf8_ix={}", len(), ix);
  if (ix > len()) return std::nullopt;
  float y = 0;
  for (std::size_t s = 0; s < state->segments.size(); ++s) {
    const Segment& segment = state->segments[s];
    const std::uint64_t end = s + 1 < state->segments.size() ? state->segments[s + 1].utf8_ix : state->line.len;
    if (end >= ix) {
      const geometry::Point<float> point{x_for_utf8_ix(state->line, ix) - segment.position_x_in_line, y};
      if (debug_on()) kLog.debug("segment, position={}", debug_string(point));
      return point;
    }
    y += segment.height;
  }
  if (debug_on()) kLog.debug("position=(0, 0)");
  return geometry::Point<float>{0, 0};
}

const LineBox* find_line_box_for_offset(std::span<const LineBox> boxes, std::uint64_t offset) {
  std::uint64_t end = 0;
  for (const LineBox& box : boxes) {
    end += box.len() + 1;
    if (offset < end) return &box;
  }
  return nullptr;
}

std::uint64_t line_boxes_index_for_position(std::span<const LineBox> boxes, float x, float y, float width,
                                            style::TextAlign align) {
  if (boxes.empty()) return 0;
  for (const LineBox& box : boxes) {
    if (xstd::total_order_compare(y, box.height()) < 0)
      return box.utf8_ix + box.state->index_for_position(x, y, width, align).value_or(0);
    y -= box.height();
  }
  const LineBox& last = boxes.back();
  return last.utf8_ix + last.state->index_for_position(x, y, width, align).value_or(0);
}

std::optional<CaretPosition> position_for_offset_in_line_boxes(std::span<const LineBox> boxes, std::uint64_t offset,
                                                               float width, style::TextAlign align,
                                                               bool prefer_next_segment) {
  std::uint64_t total = 0;
  for (const LineBox& box : boxes) total += box.len();
  if (!boxes.empty()) total += boxes.size() - 1;
  if (offset > total) return std::nullopt;
  std::uint64_t start = 0;
  float y = 0;
  for (const LineBox& box : boxes) {
    if (offset < start + box.len() + 1) {
      const auto caret = box.state->caret_for_utf8_ix(offset - start, width, align, prefer_next_segment);
      return CaretPosition{{caret.x, y + caret.y}, caret.height};
    }
    y += box.height();
    start += box.len() + 1;
  }
  return CaretPosition{{0, 0}, 0};
}

bool is_offset_at_soft_wrap(std::span<const LineBox> boxes, std::uint64_t offset, float width, style::TextAlign align) {
  const auto upper = position_for_offset_in_line_boxes(boxes, offset, width, align, false);
  const auto lower = position_for_offset_in_line_boxes(boxes, offset, width, align, true);
  return upper && lower && upper->point.y != lower->point.y;
}

void debug_fmt(std::string& out, const LineStyleRun& run) {
  DebugStruct(out, "LineStyleRun")
      .field("len", run.len)
      .field("color", run.color)
      .field("background_color", run.background_color)
      .field("underline", run.underline)
      .field("strikethrough", run.strikethrough)
      .finish();
}

void debug_fmt(std::string& out, const LineBox& box) {
  DebugStruct(out, "LineBox")
      .field("len", box.len())
      .field("segment_len", box.state->segments.size())
      .field("utf8_ix", box.utf8_ix)
      .field("size", box.state->size)
      .finish();
}

}  // namespace davi::line

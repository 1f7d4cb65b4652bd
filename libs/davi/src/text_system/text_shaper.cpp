// Splitting a span's text into hard lines and shaping each through the window's line cache.

#include "davi/text_system/text_shaper.h"

#include <algorithm>
#include <limits>

#include "xlog/log.h"

namespace davi::text_system {

namespace {

constexpr xlog::Target kLog{"davi::text_system::text_shaper"};

// Walks the style runs in step with the lines, so shape_line must be called once per line, in text
// order.
class Shaper {
 public:
  Shaper(WindowTextSystem& text_system, const ShapeInput& input)
      : text_system_(text_system), input_(input),
        budget_(input.line_clamp.value_or(std::numeric_limits<std::size_t>::max())) {
    skip_empty_runs();
  }

  void shape_line(std::uint64_t line_start, std::string_view line_text, std::vector<line::LineBox>& out) {
    // The clamp is used up. The run position is left behind, which does no harm because
    // `segments_used_` never falls and later lines return here too.
    if (budget_ <= segments_used_) return;
    std::vector<LineLayoutRun> layout_runs;
    std::vector<line::LineStyleRun> style_runs;
    std::uint64_t start = position_;
    const std::uint64_t end = start + line_text.size();
    while (start < end && run_ix_ < input_.runs.size()) {
      const LineRun& run = input_.runs[run_ix_];
      const std::uint64_t piece = std::min(remaining_, end - start);
      // Layout runs are merged by font and size alone, apart from the style runs. Runs of 3 and 4
      // bytes that differ only in colour give one layout run of 7 and two style runs, so a
      // recolouring keeps the same layout key.
      if (!layout_runs.empty() && layout_runs.back().font_id == run.font_id &&
          layout_runs.back().font_size == run.font_size && layout_runs.back().line_height == run.line_height) {
        layout_runs.back().len += piece;
      } else {
        layout_runs.push_back({piece, run.font_id, run.font_size, run.line_height});
      }
      const line::LineStyleRun style{piece, run.color, run.background_color, run.underline, run.strikethrough};
      if (!style_runs.empty() && style_runs.back().color == style.color &&
          style_runs.back().background_color == style.background_color &&
          style_runs.back().underline == style.underline && style_runs.back().strikethrough == style.strikethrough) {
        style_runs.back().len += piece;
      } else {
        style_runs.push_back(style);
      }
      take(piece);
      start += piece;
    }

    // The elements of this line, rebased to its start.
    std::vector<SpanElementLayout> elements;
    for (const SpanElementLayout& e : input_.span_element_layouts) {
      // Both ends count, so an element at the end of a line belongs to it. In "ab\ncd" the lines
      // cover 0 to 2 and 3 to 5, and no element lands on both.
      if (e.utf8_ix >= line_start && e.utf8_ix <= line_start + line_text.size())
        elements.push_back({e.bounds, e.utf8_ix - line_start, e.baseline});
    }

    std::shared_ptr<const line::LineBoxState> state;
    if (!line_text.empty()) {
      // The segment limit in the key is at least 1 because of the check at the top.
      line::LineBoxState::Key key{line_text, layout_runs, std::nullopt, input_.wrap_width,
                                  budget_ - segments_used_, input_.overflow_wrap};
      // Tests the whole input, not this line: a line without elements of its own passes an empty
      // list, not an absent one.
      if (!input_.span_element_layouts.empty()) key.span_element_layouts = std::span<const SpanElementLayout>(elements);
      state = text_system_.line_layout_cache.line_box_state(key);
    } else {
      state = empty_line_state(elements);
    }
    if (xlog::level_enabled(xlog::Level::debug)) {
      kLog.debug("line_style_runs={}", debug_string(style_runs));
      kLog.debug("line_box_state={}", debug_string(*state));
    }
    // Has to come before the push below, which moves `state` away.
    segments_used_ += state->segments.size();
    out.push_back({std::move(state), line_start, std::move(style_runs)});
    position_ = end + 1;
    // The feed is a byte of the text and is covered by a run. Without this step the styles would
    // slip by one byte per line.
    take(1);  // the line feed
  }

 private:
  // An empty line bypasses the cache and gets one segment of zero width, at least the base line
  // height tall. Its elements are set side by side from x = 0, and a taller one raises the line.
  std::shared_ptr<const line::LineBoxState> empty_line_state(const std::vector<SpanElementLayout>& elements) const {
    auto state = std::make_shared<line::LineBoxState>();
    float height = input_.base_line_height;
    if (!input_.span_element_layouts.empty()) {
      std::vector<SpanElementLayout> placed;
      float x = 0;
      for (const SpanElementLayout& e : elements) {
        height = std::max(height, e.bounds.size.height);
        placed.push_back({{{x, e.bounds.origin.y}, e.bounds.size}, e.utf8_ix, e.baseline});
        x += e.bounds.size.width;
      }
      state->span_element_layouts = std::move(placed);
    }
    line::Segment segment;
    segment.height = height;
    state->segments.push_back(segment);
    state->size = {0, height};
    return state;
  }

  // Uses up `n` bytes of the current run (runs of length 0 are never current).
  void take(std::uint64_t n) {
    if (run_ix_ >= input_.runs.size()) return;
    // Capped, so a take never reaches into the next run or wraps below zero.
    remaining_ -= std::min(n, remaining_);
    if (remaining_ == 0) {
      ++run_ix_;
      skip_empty_runs();
    }
  }
  void skip_empty_runs() {
    while (run_ix_ < input_.runs.size() && input_.runs[run_ix_].len == 0) ++run_ix_;
    // Zero remaining bytes therefore means that the runs are used up.
    remaining_ = run_ix_ < input_.runs.size() ? input_.runs[run_ix_].len : 0;
  }

  WindowTextSystem& text_system_;
  // Held by reference, so the input must outlive the shaper.
  const ShapeInput& input_;
  std::size_t budget_;
  std::size_t segments_used_ = 0;
  std::uint64_t position_ = 0;
  std::size_t run_ix_ = 0;
  std::uint64_t remaining_ = 0;
};

}  // namespace

// Splits at '\n' only. Text ending in a feed gives a final empty line, and empty text gives one
// empty line, as long as the clamp allows.
std::vector<line::LineBox> shape_text(WindowTextSystem& text_system, std::string_view text, const ShapeInput& input) {
  std::vector<line::LineBox> boxes;
  Shaper shaper(text_system, input);
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    shaper.shape_line(start, text.substr(start, end - start), boxes);
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return boxes;
}

}  // namespace davi::text_system

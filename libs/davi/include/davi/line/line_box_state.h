#pragma once
// LineBoxState: one hard line laid out by the platform, with inline elements inserted and
// wrapped into segments (visual rows); and the window's two-generation cache of them.
//
// [Wrapping] A break opportunity is a character that is neither a word character
//   (xstd::is_word_char) nor a space, a word character after a space, or any word character
//   under WrapAnywhere. A row breaks when its width passes the wrap width; under WrapNormal a
//   word that overflows runs on to its end and the break falls at the opportunity before it.
// [Cache] The current frame's generation and the previous one. A state computed, found in the
//   previous generation or carried over by reuse_range joins the current one; finish_frame
//   turns current into previous and empties the new current, so a state lives while some frame
//   uses it. truncate_layouts rolls the current generation back to an earlier layout_index: the
//   states that joined after it go back to the previous generation, where the same frame finds
//   them again without laying them out, and the next finish_frame drops those it did not use.
//   Lock order: previous (mutex) before current (reader-writer lock).
//
// States are immutable once built and shared between the cache and the line boxes showing them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "davi/geometry.h"
#include "davi/platform/text_system.h"
#include "davi/style/text_style.h"
#include "davi/text_system/line_layout.h"
#include "xstd/shared_string.h"

namespace davi::line {

using style::OverflowWrap;
using text_system::Glyph;
using text_system::GlyphRun;
using text_system::Line;
using text_system::LineItem;
using text_system::LineLayoutRun;
using text_system::SpanElementLayout;

// Where a segment starts in the line's items.
struct SegmentLineIx {
  std::size_t line_item_ix = 0;
  std::size_t glyph_ix = 0;
  friend bool operator==(const SegmentLineIx&, const SegmentLineIx&) = default;
};

// One visual row of a wrapped line.
struct Segment {
  SegmentLineIx segment_line_ix;
  std::uint64_t utf8_ix = 0;       // first byte of the row in the line
  float position_x_in_line = 0;    // where the row starts in the unwrapped line
  float height = 0;
  float width = 0;
  std::uint64_t len = 0;
  // How far the row's text sits below its top: an inline element set on the text's baseline
  // that reaches above the text pushes the text down.
  float text_top = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
};

struct LineBoxState {
  Line line;
  geometry::Size<float> size;
  std::optional<float> wrap_width;
  std::vector<Segment> segments;
  // In the line's coordinates, y from the top of the first segment.
  std::optional<std::vector<SpanElementLayout>> span_element_layouts;

  struct Key;
  static LineBoxState compute(platform::PlatformTextSystem& platform, const Key& key);

  // [Queries] Coordinates relative to the box's top-left corner; `width` is the available
  // width alignment uses.
  std::optional<std::uint64_t> index_for_position(float x, float y, float width, style::TextAlign align) const;
  // The offset and whether it sits at the start of a wrapped row after the first.
  std::optional<std::pair<std::uint64_t, bool>> index_with_affinity_for_position(float x, float y, float width,
                                                                                style::TextAlign align) const;
  struct Caret {
    float x = 0, y = 0, height = 0;
  };
  Caret caret_for_utf8_ix(std::uint64_t ix, float width, style::TextAlign align, bool prefer_next_segment) const;
  float last_segment_height() const;
  // The text baseline of the first row below the box's top, as the row sets its text (below a
  // taller inline element before it); none for a line without text.
  std::optional<float> first_row_baseline() const;
};

// The key a state is looked up by; it borrows its data.
struct LineBoxState::Key {
  std::string_view text;
  std::span<const LineLayoutRun> runs;
  std::optional<std::span<const SpanElementLayout>> span_element_layouts;
  std::optional<float> wrap_width;
  std::optional<std::size_t> line_clamp;
  std::optional<OverflowWrap> overflow_wrap;
};

void debug_fmt(std::string& out, const Segment& segment);
void debug_fmt(std::string& out, const LineBoxState& state);
void debug_fmt(std::string& out, const LineBoxState::Key& key);

// [Line queries]
// The byte offset of the first glyph whose right boundary lies past x; the line's length past
// the end; nothing for a negative x (negative zero too).
std::optional<std::uint64_t> index_for_x(const Line& line, float x);
// The x of the glyph starting exactly at ix; else the line's width.
float x_for_utf8_ix(const Line& line, std::uint64_t ix);
// (W - w) * 0.5 for Center, W - w for Right, 0 for Left.
float alignment_offset(style::TextAlign align, float available, float row_width);

class LineBoxStateCache {
 public:
  explicit LineBoxStateCache(std::shared_ptr<platform::PlatformTextSystem> platform);

  std::shared_ptr<const LineBoxState> line_box_state(const LineBoxState::Key& key);
  // Keys the current frame has used so far.
  std::size_t layout_index() const;
  // Carries the states the previous frame used at positions [start, end) into this one.
  void reuse_range(std::size_t start, std::size_t end);
  // Forgets the keys used since `index` (a layout_index() of this frame): a pass that lays out
  // again undoes its first attempt.
  void truncate_layouts(std::size_t index);
  void finish_frame();

 private:
  struct OwnedKey {
    xstd::SharedString text;
    std::vector<LineLayoutRun> runs;
    std::optional<std::vector<SpanElementLayout>> span_element_layouts;
    std::optional<float> wrap_width;
    std::optional<std::size_t> line_clamp;
    std::optional<OverflowWrap> overflow_wrap;
  };
  struct KeyRef {
    const OwnedKey* owned = nullptr;
    const LineBoxState::Key* borrowed = nullptr;
    LineBoxState::Key view() const;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const KeyRef& key) const noexcept;
  };
  struct KeyEq {
    using is_transparent = void;
    bool operator()(const KeyRef& a, const KeyRef& b) const noexcept;
  };
  struct Cached {
    std::shared_ptr<const OwnedKey> key;
    std::shared_ptr<const LineBoxState> state;
    std::size_t joined_at = 0;  // its first position in `used` of the current generation
  };
  struct FrameCache {
    std::vector<std::shared_ptr<const OwnedKey>> used;
    std::unordered_map<KeyRef, Cached, KeyHash, KeyEq> states;
  };
  static void insert(FrameCache& frame, std::shared_ptr<const OwnedKey> key, std::shared_ptr<const LineBoxState> state);

  std::shared_ptr<platform::PlatformTextSystem> platform_;
  std::mutex previous_lock_;
  FrameCache previous_;
  mutable std::shared_mutex current_lock_;
  FrameCache current_;
};

}  // namespace davi::line

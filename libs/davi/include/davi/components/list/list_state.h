#pragma once
// ListState: the shared state of one virtualised list. The entries with their measured sizes
// sit in a summary sequence (Fenwick trees over height and measured count), so the entry at a
// pixel position and the height above an entry are found in O(log n); the scroll position is
// an anchor (entry index, offset into it), so entries above it that change height or are
// spliced in do not move what is shown. The List element (list.h) reads and updates it every
// frame; wheel and scrollbar scroll it. Heights are summed in double precision: a float sum
// drifts by whole pixels past a few hundred thousand entries.
//
// Every operation borrows the state cell for its own duration; a callback that touches the
// same ListState while one runs (render_entry, on_scroll) stops the program.
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <utility>
#include <vector>

#include "davi/app/entity.h"
#include "davi/element/any_element.h"
#include "davi/geometry.h"
#include "davi/window/focus.h"
#include "xstd/cell.h"
#include "xstd/unique_function.h"

namespace davi::components::list {

using geometry::Bounds;
using geometry::Edges;
using geometry::Pixels;
using geometry::Point;
using geometry::Size;

struct ListOffset {
  std::uint64_t item_ix = 0;  // may equal the entry count: just past the last entry
  Pixels offset_in_item;      // from the entry's top down to the viewport's top
  friend bool operator==(const ListOffset&, const ListOffset&) = default;
};

struct ListItemSummary {
  std::uint64_t count = 0;
  std::uint64_t measured_count = 0;
  std::uint64_t unmeasured_count = 0;
  Pixels height;
  bool has_focusable = false;
  void add_summary(const ListItemSummary& other);
  friend bool operator==(const ListItemSummary&, const ListItemSummary&) = default;
};

struct ListEntry {
  std::optional<Size<Pixels>> measured_size;
  std::optional<window::FocusHandle> focus_handle;
  ListItemSummary summary() const;
  // The focused element is this entry's or lies inside it (last drawn frame).
  bool contains_focused(const window::Window& window) const;
};

enum class ListAnchor : std::uint8_t { Top = 0, Bottom = 1 };
enum class ListMeasureMode : std::uint8_t { AllPending = 0, AllDone = 1, Visible = 2 };
enum class TailFollow : std::uint8_t { Detached = 0, Following = 1, Off = 2 };

struct PendingAnchor {
  std::uint64_t item_ix = 0;
  float fraction = 0;
};

struct ListScrollNotice {
  std::uint64_t visible_start = 0;
  std::uint64_t visible_end = 0;  // half-open; entry count + 1 when the content ends above
  std::uint64_t entry_count = 0;
  bool has_anchor = false;
  bool following_tail = false;
};

// The entries in order with their cached sums. Point updates and prefix queries are
// O(log n); building is O(n).
class EntrySequence {
 public:
  void assign(std::vector<std::optional<Size<Pixels>>> sizes,
              std::map<std::uint64_t, window::FocusHandle> focus);
  std::uint64_t size() const { return sizes_.size(); }
  ListEntry entry(std::uint64_t ix) const;
  const std::optional<Size<Pixels>>& measured_size(std::uint64_t ix) const { return sizes_[ix]; }
  void set_measured_size(std::uint64_t ix, std::optional<Size<Pixels>> size);
  // Every entry unmeasured again; count and focus handles stay.
  void forget_sizes();
  // Summary of entries [0, ix), ix clamped to the count.
  ListItemSummary summary_before(std::uint64_t ix) const;
  ListItemSummary total() const { return summary_before(size()); }
  double height_before(std::uint64_t ix) const;
  double total_height() const { return height_before(size()); }
  // The number of entries passed seeking to y: entries ending before y, and those ending at y
  // when `pass_ending_at_y` (then it is the index of the entry whose span holds y, or the
  // count at or past the end).
  std::uint64_t index_at_height(double y, bool pass_ending_at_y = true) const;
  const std::map<std::uint64_t, window::FocusHandle>& focus_handles() const { return focus_; }
  // For rebuilding through assign.
  std::vector<std::optional<Size<Pixels>>>& sizes() { return sizes_; }
  std::map<std::uint64_t, window::FocusHandle>& focus() { return focus_; }

 private:
  std::vector<std::optional<Size<Pixels>>> sizes_;
  std::map<std::uint64_t, window::FocusHandle> focus_;  // sparse: few entries carry one
  std::vector<double> height_tree_;                     // Fenwick, 1-based
  std::vector<std::uint64_t> measured_tree_;            // Fenwick, 1-based
};

using RenderEntry = std::function<element::AnyElement(std::uint64_t, window::Window&, app::App&)>;
using OnScroll = xstd::UniqueFunction<void(const ListScrollNotice&, window::Window&, app::App&)>;

struct EntryLayout {
  std::uint64_t item_ix = 0;
  element::AnyElement element;
  Size<Pixels> size;
};

struct ListLayoutOutcome {
  std::vector<EntryLayout> entry_layouts;  // index order
  ListOffset placed_at;                    // offset may be negative: a short Bottom list
  Pixels widest_entry;
};

struct ListStateRecord {
  std::optional<ListOffset> anchor;
  std::optional<PendingAnchor> pending_anchor;
  std::optional<Pixels> drag_base_height;
  EntrySequence entries;
  std::optional<OnScroll> on_scroll;
  std::optional<Bounds<Pixels>> last_bounds;
  std::optional<Edges<Pixels>> last_padding;
  Pixels overscan;
  ListAnchor anchor_edge = ListAnchor::Top;
  bool reset_pending = false;
  ListMeasureMode measure_mode = ListMeasureMode::Visible;
  TailFollow tail_follow = TailFollow::Off;
};

class ListState {
 public:
  ListState(std::uint64_t entry_count, ListAnchor anchor_edge, Pixels overscan);

  std::uint64_t entry_count() const;
  ListOffset resolved_anchor() const;
  // Entries [0, end) become `count` unmeasured entries; the anchor follows what it showed.
  void replace_leading(std::uint64_t end, std::uint64_t count);
  void reset_entries(std::uint64_t entry_count);
  void jump_to(ListOffset offset);
  Pixels offset_to_pixels(ListOffset offset) const;
  std::pair<ListItemSummary, std::optional<ListEntry>> offset_at_pixels(Pixels y) const;

  // [Passes] list.cpp. The state must not be borrowed by `render_entry`.
  ListLayoutOutcome lay_out_entries(std::optional<Pixels> available_width, Pixels available_height,
                                    Pixels padding_top, Pixels padding_bottom,
                                    const RenderEntry& render_entry, window::Window& window,
                                    app::App& app);
  // Places and prepaints the rendered entries inside `bounds`. With `autoscroll`, an entry that
  // asks the window to bring a rectangle into view makes the pass stop and answer the anchor
  // that would show it; everything the pass recorded in the window is undone then.
  std::variant<ListLayoutOutcome, ListOffset> prepaint_entries(Bounds<Pixels> bounds,
                                                               Edges<Pixels> padding, bool autoscroll,
                                                               const RenderEntry& render_entry,
                                                               window::Window& window, app::App& app);

  // [Scrolling]
  void scroll_by_wheel(ListOffset scroll_top, Pixels height, Pixels delta_y, app::EntityId view,
                       window::Window& window, app::App& app);
  Size<Pixels> scrollbar_max_offset() const;
  Point<Pixels> scrollbar_offset() const;
  Bounds<Pixels> scrollbar_viewport() const;
  void begin_scrollbar_drag();
  void end_scrollbar_drag();
  void scroll_from_scrollbar(Point<Pixels> point);

  // The record itself: for the List element, and for setting what no operation sets
  // (on_scroll, pending_anchor, measure_mode, tail_follow).
  const std::shared_ptr<xstd::RefCell<ListStateRecord>>& cell() const { return state_; }
  friend bool operator==(const ListState& a, const ListState& b) { return a.state_ == b.state_; }

 private:
  std::shared_ptr<xstd::RefCell<ListStateRecord>> state_;
};

// The anchor, or the edge an absent anchor stands for.
ListOffset resolved_anchor_of(const ListStateRecord& state);
// Pixels to an offset as callers of offset_at_pixels build it.
ListOffset offset_at(const EntrySequence& entries, Pixels y);

}  // namespace davi::components::list

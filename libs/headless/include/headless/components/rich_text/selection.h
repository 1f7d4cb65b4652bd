#pragma once
// The selection of a rich text: its two ends (rich text indices with the caret geometry of each),
// which end is the head, whether a pointer drag is running, and the rows the owner computed for
// drawing. Shared between the rich text's renderer and its highlight element through a checked
// cell; the owner rewrites the geometry and rows before every paint.
//
// The anchor is the end that stays while extending: `start` unless `is_reversed`. `start` never
// passes `end`: extending past the anchor swaps the roles and keeps the anchor's offset.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "davi/color.h"
#include "davi/element/element.h"
#include "headless/components/rich_text/rich_text_layout.h"
#include "xstd/cell.h"

namespace headless::components::rich_text {

struct TextSelectionIx {
  std::size_t utf8_ix = 0;
  Point<Pixels> position;
  float height = 0;
};

struct TextSelectionRange {
  TextSelectionIx start;
  TextSelectionIx end;
};

struct TextSelectionState {
  std::optional<TextSelectionRange> range;
  std::vector<PositionedSegment> lines;  // top to bottom
  // rgba 0x0044FF2D
  davi::color::Hsla color = davi::color::hsla((4.0f - 0x44 / 255.0f) / 6.0f, 1.0f, 0.5f, 0x2D / 255.0f);
  bool is_reversed = false;
  bool is_mouse_selecting = false;

  // (start, end) offsets, when a selection exists.
  std::optional<std::pair<std::size_t, std::size_t>> selection_range() const;
  // Moves the head; nothing without a selection.
  void extend_selection(TextSelectionIx head);
  void clear_selection() {
    range.reset();
    is_reversed = false;
  }
};

using SharedTextSelectionState = std::shared_ptr<xstd::RefCell<TextSelectionState>>;

// Paints the selection rows of the state: one rectangle per row, the start row from the start's
// caret, the end row up to the end's caret, an empty row as a 6-pixel mark. Lays out as an empty
// box; every coordinate comes from the state.
class TextSelectionHighlight {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  explicit TextSelectionHighlight(SharedTextSelectionState state) : state_(std::move(state)) {}

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, std::monostate> request_layout(const std::optional<davi::window::UniqueElementId>&,
                                                                    davi::window::Window& window, davi::app::App& app);
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&, davi::geometry::Bounds<Pixels>,
                          std::monostate&, davi::window::Window&, davi::app::App&) {
    return {};
  }
  void paint(const std::optional<davi::window::UniqueElementId>&, davi::geometry::Bounds<Pixels>, std::monostate&,
             std::monostate&, davi::window::Window& window, davi::app::App& app);

 private:
  SharedTextSelectionState state_;
};

}  // namespace headless::components::rich_text

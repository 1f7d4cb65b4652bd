#pragma once
// TextSelectionElement: paints a TextSelectionState as one filled shape per connected run of
// lines: the union of the per-line rectangles, outlined as a polygon whose right-angle corners
// are rounded with a radius of at most 3 px. It takes no space of its own; all geometry comes
// from the state, which it only reads.
//
// The geometry is split into steps so each can be checked alone:
//   selection_rects      one rectangle per line, from the ends' positions (empty ones 6 px wide)
//   selection_runs       consecutive rectangles grouped into connected runs
//   run_polygon          the clockwise outline of one run
//   compute_selection_path  the outline commands of every run, corners rounded

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "davi/element/element.h"
#include "text/text_selection/xstate.h"

namespace text::text_selection::xelement {

inline constexpr float kCornerRadius = 3.0f;
inline constexpr float kEmptyLineMarkWidth = 6.0f;

struct SelectionRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const SelectionRect&, const SelectionRect&) = default;
};

struct OutlinePoint {
  float x = 0, y = 0;
  friend bool operator==(const OutlinePoint&, const OutlinePoint&) = default;
};

// One command of the outline, as a path builder takes it. Arcs are circular quarter turns of
// `radius`, small, sweeping clockwise on screen when `sweep` is set.
struct OutlineCommand {
  enum class Kind { MoveTo, LineTo, ArcTo, Close };
  Kind kind = Kind::MoveTo;
  OutlinePoint to;
  float radius = 0;
  bool sweep = false;
  friend bool operator==(const OutlineCommand&, const OutlineCommand&) = default;
};

std::vector<SelectionRect> selection_rects(const TextSelectionState& state);
std::vector<std::vector<SelectionRect>> selection_runs(const std::vector<SelectionRect>& rects);
std::vector<OutlinePoint> run_polygon(const std::vector<SelectionRect>& run);
// Empty when nothing is to be drawn: no range, identical ends, or no lines.
std::vector<OutlineCommand> compute_selection_path(const TextSelectionState& state);

class TextSelectionElement {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  explicit TextSelectionElement(SharedTextSelectionState state) : state_(std::move(state)) {}

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<davi::window::UniqueElementId>& id, davi::window::Window& window, davi::app::App& app);
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>& id,
                          davi::geometry::Bounds<davi::geometry::Pixels> bounds, std::monostate&,
                          davi::window::Window& window, davi::app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>& id,
             davi::geometry::Bounds<davi::geometry::Pixels> bounds, std::monostate&, std::monostate&,
             davi::window::Window& window, davi::app::App& app);

 private:
  SharedTextSelectionState state_;
};

}  // namespace text::text_selection::xelement

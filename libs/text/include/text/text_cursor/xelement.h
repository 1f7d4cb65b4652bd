#pragma once
// TextCursorElement: paints the caret of a TextCursorState as a 2 px bar. It takes no space of
// its own (default style, no children); all geometry comes from the state, which it only reads.

#include <optional>
#include <utility>
#include <variant>

#include "davi/element/element.h"
#include "text/text_cursor/xstate.h"

namespace text::text_cursor::xelement {

inline constexpr float kCaretWidth = 2.0f;

class TextCursorElement {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  explicit TextCursorElement(SharedTextCursorState state) : state_(std::move(state)) {}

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
  SharedTextCursorState state_;
};

// The bar for a state, in window pixels: right-aligned text draws it left of the caret so a
// caret at the right edge stays inside the text. Nothing when hidden, unfocused or disabled.
std::optional<davi::geometry::Bounds<davi::geometry::Pixels>> caret_bounds(const TextCursorState& state);

}  // namespace text::text_cursor::xelement

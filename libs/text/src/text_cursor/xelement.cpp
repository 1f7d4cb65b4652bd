/*
 * Draws the caret as a filled quad from the shared cursor state. The geometry is worked out in
 * caret_bounds, apart from any window, and paint only borrows the state, asks for the bar and
 * fills it. The bounds that layout hands to the element are ignored, so the state must hold
 * current positions by the time paint runs.
 */
#include "text/text_cursor/xelement.h"

#include "davi/text_form.h"
#include "davi/window/window.h"
#include "xlog/log.h"

namespace text::text_cursor::xelement {

using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::px;

namespace {
inline constexpr xlog::Target kLog{"text::text_cursor::xelement"};
}

std::optional<Bounds<Pixels>> caret_bounds(const TextCursorState& s) {
  // Focus and enabled state are tested here too, so a caret left visible by the blink disappears
  // at the next paint after focus is lost.
  if (!s.is_visible || s.is_parent_disabled || !s.is_parent_focused) return std::nullopt;
  float x = s.parent_position.x.value + s.position_height.position.x.value;
  // With a parent x of 10 and a caret x of 90, the bar spans 98 to 100 when right-aligned,
  // otherwise 100 to 102.
  if (s.text_align == TextAlign::Right) x -= kCaretWidth;
  const float y = s.parent_position.y.value + s.position_height.position.y.value;
  return Bounds<Pixels>{{px(x), px(y)}, {px(kCaretWidth), px(s.position_height.height)}};
}

std::pair<davi::xlayout::LayoutId, std::monostate> TextCursorElement::request_layout(
    const std::optional<davi::window::UniqueElementId>&, davi::window::Window& window, davi::app::App& app) {
  return {window.request_layout(davi::style::Style{}, {}, app), {}};
}

std::monostate TextCursorElement::prepaint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>,
                                           std::monostate&, davi::window::Window&, davi::app::App&) {
  return {};
}

void TextCursorElement::paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>, std::monostate&,
                              std::monostate&, davi::window::Window& window, davi::app::App&) {
  // This shared borrow lasts until paint returns, so nothing called from here may borrow the state
  // mutably.
  const xstd::Ref<TextCursorState> s = state_->borrow();
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("is_visible={} is_parent_disabled={} is_parent_focused={}", s->is_visible, s->is_parent_disabled,
               s->is_parent_focused);
  const std::optional<Bounds<Pixels>> bar = caret_bounds(*s);
  if (!bar) return;
  // Checking the level first avoids building the debug strings on every paint.
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("parent_position={} position_height=({}, {}) text_align={}", davi::debug_string(s->parent_position),
               davi::debug_string(s->position_height.position), s->position_height.height,
               static_cast<int>(s->text_align));
  window.paint_context().paint_quad(davi::window::fill_quad(*bar, s->color));
}

}  // namespace text::text_cursor::xelement

#pragma once
// The text input's action and mouse handlers, registered on its container every frame: each
// acts in the bubble phase, logs its name, and works on the renderer under one lease. Movement
// and selection restart the caret blink and notify; edits go through replace_text_in_range.
//
// Masked inputs copy and cut nothing: a secret never reaches the clipboard.

#include "davi/components/div.h"
#include "headless/components/text_input/text_input_state.h"

namespace headless::components::text_input::xaction {

// Registers ShowCharacterPalette, the selection, deletion, clipboard, history and movement
// handlers, then the left button's mouse down and up, in that order.
davi::components::Div register_text_input_actions(
    davi::components::Div container,
    const davi::app::Entity<xrenderer::TextInputRenderer>& renderer);

// The window-wide mouse-move listener that extends a mouse selection while the button is held.
void register_drag_move(const davi::app::Entity<xrenderer::TextInputRenderer>& renderer, davi::window::Window& window);

}  // namespace headless::components::text_input::xaction

#pragma once
// Queries the kits make of a Button while they style it.

#include "headless/components/button/button.h"

namespace headless::components::button::xstate {

// True when the look's second flag is set, else when the button holds exactly one child and
// that child is an Svg. Stops the program with "default option value must be present" when
// the children were already taken.
bool is_icon_button(const Button& button);

}  // namespace headless::components::button::xstate

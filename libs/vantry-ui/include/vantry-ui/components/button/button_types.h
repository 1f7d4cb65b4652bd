#pragma once
// The Button property types of the application's kit. They live with the Ruravav look, the
// lowest library both looks see, and are named here for the windows.

#include "radix-themes/components/button/button_props.h"

namespace vantry_ui::components::button {
using radix_themes::components::button::props::ButtonProps;
using radix_themes::components::button::props::ButtonRadius;
using radix_themes::components::button::props::ButtonSize;
using radix_themes::components::button::props::ButtonVariant;
using radix_themes::components::button::props::link_variant;
using radix_themes::components::button::props::LinkUnderline;
}  // namespace vantry_ui::components::button

namespace vantry_ui {
using components::button::ButtonProps;
using components::button::ButtonRadius;
using components::button::ButtonSize;
using components::button::ButtonVariant;
using components::button::LinkUnderline;
}  // namespace vantry_ui

#pragma once
// The application's toasts: an unstyled toast (headless toast.h) given the look of the kit that
// the Theme's variant names at the moment it is made. The look is fixed then: a later change of
// variant, appearance or palette does not restyle a toast already made.
//
//   field            "Ruravav"                          "Shadow UI"
//   width            20 rem                             20 rem
//   padding          0.5 rem / 1 rem                    0.5 rem / 1 rem
//   borders          1 px, colour unset                 1 px, polychromy gray solid step 6
//   radii            radii step 4 (8 px x scale)        the same, superellipse 0.5
//   background       RadixTheme::panel_background       muted solid step 2
//   shadows          the Radix shadow preset of depth 3 (0,10) blur 15 spread -3 and (0,4)
//                                                       blur 6 spread -4, black at alpha 0.1
//   close button     "radix-icons/cross-2.svg"          "lucide-icons/x.svg"
//
// Raising one: Toast::create, set the content (and, if wanted, a duration) on its state, then
// Toaster::add_toast with `view`. A toast without a duration shows its close button and stays
// until it is clicked. Main thread only; a missing Theme stops the program.

#include <array>
#include <cstdint>

#include "davi/app/app.h"
#include "headless/components/button/button.h"
#include "headless/components/toaster/toaster.h"
#include "theme/theme.h"
#include "xstd/shared_string.h"

namespace vantry_ui::components::toaster::toast::toast {

using headless::components::toaster::ToastStateCell;

struct Toast {
  ToastStateCell state;
  // The unstyled toast's view over `state`: what the toaster takes.
  davi::app::Entity<headless::components::toaster::Toast> view;
  theme::ThemeVariant look = theme::ThemeVariant::Ruravav;

  // Toast::new: a new id, no content, no duration, the kit look and close button of now.
  static davi::app::Entity<Toast> create(davi::app::App& app);
};

// The toast's style refinement in the kit of the Theme's variant.
davi::style::StyleRefinement toast_look(const theme::Theme& theme);
// The kit's close button: Ghost, Size2, one icon child, a fixed element id.
headless::components::button::Button toast_close_button(theme::ThemeVariant variant, davi::app::App& app);

// A random RFC 4122 version 4 UUID from the system's random source.
std::array<std::uint8_t, 16> new_toast_uuid();

// Sets the toast's content to one line of text.
void set_text_content(const ToastStateCell& state, xstd::SharedString text);

}  // namespace vantry_ui::components::toaster::toast::toast

namespace vantry_ui::components::toaster {
using toast::toast::Toast;
}  // namespace vantry_ui::components::toaster

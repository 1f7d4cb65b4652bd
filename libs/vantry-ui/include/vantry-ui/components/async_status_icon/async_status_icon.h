#pragma once
// AsyncStatusIcon: the outcome of a background request beside the control that started it: a
// check mark in the theme's success colour once it succeeded, an alert mark in its danger colour
// once it failed, and an invisible alert mark (its place kept, so the row does not move) before
// and while it runs. One look for both theme variants: only the Theme's scales are read.
//
//   div_child_async_status_icon(div().flex(), AsyncStatusIcon(state.status))
//
// The icon's own size is the kit icon's (1 rem). Main thread only.

#include <optional>

#include "davi/app/async_status.h"
#include "davi/components/div.h"
#include "davi/element/element.h"

namespace vantry_ui::components::async_status_icon::async_status_icon {

struct AsyncStatusIcon {
  std::optional<davi::app::AsyncStatus> status;

  explicit AsyncStatusIcon(davi::app::AsyncStatus s) : status(std::move(s)) {}
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

// The icon asset each status shows: "tabler-icons/check.svg" for Succeeded, else
// "tabler-icons/alert-circle.svg".
std::string_view status_icon_path(const davi::app::AsyncStatus& status);

davi::components::Div div_child_async_status_icon(davi::components::Div div, AsyncStatusIcon icon);

}  // namespace vantry_ui::components::async_status_icon::async_status_icon

namespace vantry_ui::components::async_status_icon {
using async_status_icon::AsyncStatusIcon;
using async_status_icon::div_child_async_status_icon;
}  // namespace vantry_ui::components::async_status_icon

#pragma once
// Tooltip: the small view the framework shows when the pointer rests on an element that has a
// tooltip. When to show it (the framework's hover delay), where and when to hide it are the
// framework's business; this view only builds the content inside the theme's tooltip look
// (Theme::tooltip_builder, which the kits build on tooltip_box_style).
//
//   div().id("settings").tooltip([](Window&, App& app) { return tooltip_view("Settings", app); })
//
// Every builder call makes a new Tooltip entity. Rendering needs the Theme global. Main thread.

#include <functional>
#include <memory>
#include <vector>

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "xstd/shared_string.h"

namespace headless::components::tooltip::tooltip::tooltip {

using davi::app::App;
using davi::element::AnyElement;
using davi::window::Window;

using TooltipContent = std::shared_ptr<const std::function<std::vector<AnyElement>(Window&, App&)>>;

struct Tooltip {
  TooltipContent content;  // none: the styled box stays empty

  // Tooltip::new: a tooltip showing `label` as one text element.
  static davi::app::Entity<Tooltip> create(xstd::SharedString label, App& app);

  // An outer Div holding the theme's styled box with the content inside.
  AnyElement render(Window& window, davi::app::Context<Tooltip>& cx);
};

// The tooltip view for a fixed label, what tooltip builders return.
davi::element::AnyView tooltip_view(xstd::SharedString label, App& app);
inline davi::element::AnyView tooltip_view(const char* label, App& app) {
  return tooltip_view(xstd::SharedString::from_static(label), app);
}

// The plain tooltip box over the div's base style: white, a flex row with items centred and
// space between, 0.75 rem margin, 0.125 rem / 0.5 rem padding, two soft shadows, 0.875 rem
// text on one line. Other fields are kept.
davi::components::Div tooltip_box_style(davi::components::Div div);

}  // namespace headless::components::tooltip::tooltip::tooltip

namespace headless::components::tooltip {
using tooltip::tooltip::Tooltip;
using tooltip::tooltip::tooltip_box_style;
using tooltip::tooltip::tooltip_view;
}  // namespace headless::components::tooltip

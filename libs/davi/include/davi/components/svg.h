#pragma once
// Svg: an icon element. It paints its document (an asset path, else an external file read once
// per process in the background) as an alpha mask tinted with the current text colour, centred
// in its bounds, under its own transformation and the window's. Errors are logged with the
// element's source location; nothing is drawn then and painting goes on.
//
//   svg().with_path("icons/bell.svg").size(px(16)).hover([](StyleBuilder s) { ... })

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <source_location>
#include <variant>
#include <vector>

#include "davi/components/div.h"
#include "davi/layout/layout_engine.h"
#include "davi/style/style.h"
#include "davi/svg/svg_paint.h"
#include "davi/window/element_id.h"
#include "scheduler/executor.h"
#include "scheduler/task.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace davi::app {
class App;
}
namespace davi::window {
class Window;
}

namespace davi::components::svg {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The whole file in one buffer, read on the background executor; dropping the task before it
// finishes cancels the read.
scheduler::Task<xstd::Result<SharedBytes>> read_file_in_background(
    std::filesystem::path path, const scheduler::BackgroundExecutor& executor);

// The element carries an Interactivity as a Div does: its style, id, hover and press styles,
// click listeners and tooltip. Hover and press styles reach the tint through the text colour.
struct Svg : Styled<Svg>, InteractiveBuilders<Svg> {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::optional<davi::window::Hitbox>;

  Interactivity interactivity = init_interactivity();
  std::optional<xstd::SharedString> path;           // in the application's asset source
  std::optional<xstd::SharedString> external_path;  // a file
  std::optional<davi::svg::Transformation> transformation;
  std::source_location location = std::source_location::current();

  // Builder access.
  StyleRefinement& style() { return *interactivity.base_style; }
  Interactivity& interactivity_mut() { return interactivity; }

  Svg&& with_path(std::string_view asset_path) && {
    path = xstd::SharedString::copy_of(asset_path);
    return std::move(*this);
  }

  std::optional<davi::window::ElementId> id() const { return interactivity.element_id; }
  std::pair<xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<davi::window::UniqueElementId>& uid, davi::window::Window& window, davi::app::App& app);
  PrepaintState prepaint(const std::optional<davi::window::UniqueElementId>& uid,
                         geometry::Bounds<geometry::Pixels> bounds, std::monostate&, davi::window::Window& window,
                         davi::app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>& uid, geometry::Bounds<geometry::Pixels> bounds,
             std::monostate&, PrepaintState& hitbox, davi::window::Window& window, davi::app::App& app);

 private:
  void paint_document(geometry::Bounds<geometry::Pixels> bounds, davi::window::Window& window, davi::app::App& app);
};

inline Svg svg(std::source_location location = std::source_location::current()) {
  Svg element;
  element.location = location;
  return element;
}

}  // namespace davi::components::svg

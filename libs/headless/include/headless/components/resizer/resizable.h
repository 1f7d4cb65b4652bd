#pragma once
// Resizable: one panel of a Resizer (resizer.h), rebuilt by its caller every frame. Its size
// along the group's axis lives in its ResizableRenderer (an entity), which the group keeps by the
// panel's element id; a panel's last child is its drag handle (resizable_handle.h).
//
// [Size] absent until set, in order of precedence: by a drag, by the group's fit, by the caller
//   writing the renderer's `size`, or on first render from `default_size`. A flexible panel takes
//   the size as its flex basis and grows and shrinks; any other keeps exactly that size.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>
#include <vector>

#include "davi/components/div.h"
#include "headless/axis.h"

namespace headless::components::resizer::resizable {

using HandleBuilder = std::shared_ptr<const std::function<davi::components::Div(
    davi::components::Div, davi::window::Window&, davi::app::App&)>>;
using BeginResize = std::shared_ptr<const std::function<void(const davi::window::ElementId&, davi::app::App&)>>;

struct ResizableSettings {
  davi::components::Interactivity interactivity = davi::components::init_interactivity();
  std::optional<float> min_size = 100.0f;
  std::optional<float> max_size;
  std::optional<float> default_size;
  std::vector<davi::element::AnyElement> children;
  BeginResize begin_resize;       // set by the group every frame
  HandleBuilder handle_builder;   // overrides the ResizerComponents builder
  bool flexible = false;
  Axis axis = Axis::Vertical;     // the group's, copied every frame
};

namespace xrenderer {

struct ResizableRenderer {
  std::optional<ResizableSettings> settings;
  std::optional<float> size;
  std::size_t index = 0;  // position in the group's list, rewritten every frame

  davi::element::AnyElement render(davi::window::Window& window, davi::app::Context<ResizableRenderer>& cx);
};

}  // namespace xrenderer

using xrenderer::ResizableRenderer;

namespace resizable {

class Resizable {
 public:
  // Keyed by the caller's source location until `id` names it.
  explicit Resizable(std::source_location where = std::source_location::current());

  Resizable&& id(davi::window::ElementId id) && {
    settings_.interactivity.element_id = std::move(id);
    return std::move(*this);
  }
  Resizable&& min_size(std::optional<float> v) && {
    settings_.min_size = v;
    return std::move(*this);
  }
  Resizable&& max_size(std::optional<float> v) && {
    settings_.max_size = v;
    return std::move(*this);
  }
  Resizable&& default_size(float v) && {
    settings_.default_size = v;
    return std::move(*this);
  }
  Resizable&& flexible(bool v) && {
    settings_.flexible = v;
    return std::move(*this);
  }
  Resizable&& handle_builder(HandleBuilder builder) && {
    settings_.handle_builder = std::move(builder);
    return std::move(*this);
  }
  template <typename C>
  Resizable&& child(C&& c) && {
    settings_.children.push_back(davi::element::into_any_element(std::forward<C>(c)));
    return std::move(*this);
  }

  ResizableSettings& settings() { return settings_; }
  std::optional<davi::app::Entity<ResizableRenderer>>& renderer() { return renderer_; }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  ResizableSettings settings_;
  std::optional<davi::app::Entity<ResizableRenderer>> renderer_;
};

}  // namespace resizable

}  // namespace headless::components::resizer::resizable

namespace headless::components::resizer {
using resizable::BeginResize;
using resizable::HandleBuilder;
using resizable::ResizableRenderer;
using resizable::ResizableSettings;
using resizable::resizable::Resizable;
}  // namespace headless::components::resizer

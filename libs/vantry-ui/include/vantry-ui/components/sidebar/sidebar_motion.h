#pragma once
// SidebarMotion: the main window's side panel that slides open and closed. It lays the sidebar
// content and the main area side by side in a horizontal Resizer (the sidebar's panel first, so
// its handle resizes it) and drives the sidebar panel's width with a MotionValue (0.25 s,
// quadratic ease-in-out). Its state is a SidebarMotionRenderer kept as element state under the
// component's id; the resizer's renderer is kept under "resizer_renderer".
//
//   state       entered by                                 each frame
//   open        settled at the width                       panel at its own (dragged) size
//   closing     toggle while open; a release below 100 px  panel size = animated width
//   collapsed   closing settled                            panel 0; width back to last width
//   opening     toggle while collapsed                     panel size = animated width
//
// A toggle while moving turns back from the current value; a toggle toward the target already
// set is ignored. A drag records the panel's size as the width (and last width); a release
// below 100 px collapses, and the next opening returns to that released width. The caller's
// resize-end listeners run before the component's own. Main thread only.

#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

#include "davi/app/app.h"
#include "davi/element/element.h"
#include "headless/components/button/button.h"
#include "headless/components/motion/motion_value.h"
#include "headless/components/resizer/resizer.h"

namespace vantry_ui::components::sidebar::sidebar_motion {

using davi::app::App;
using davi::app::Entity;
using davi::element::AnyElement;
using davi::window::ElementId;
using davi::window::Window;
using headless::components::resizer::ResizeCallback;
using headless::components::resizer::ResizerRenderer;

// A released width below this collapses the sidebar.
inline constexpr float kCollapseBelow = 100;
// How long opening and closing take, in seconds.
inline constexpr float kSlideSeconds = 0.25f;

namespace xrenderer {

struct SidebarMotionRenderer {
  ElementId id = ElementId::integer(0);
  std::optional<AnyElement> sidebar_element;  // taken by each render
  std::optional<AnyElement> main_element;
  bool default_collapsed = false;
  std::optional<bool> collapsed;  // none: default_collapsed applies
  std::optional<float> width;
  float last_width = 0;
  std::optional<Entity<headless::components::motion::MotionValue>> animated_width;
  std::optional<Entity<ResizerRenderer>> resizer_renderer;
  std::vector<ResizeCallback> on_resize;      // the caller's, run before the component's own
  std::vector<ResizeCallback> on_resize_end;

  bool is_collapsed() const { return collapsed.value_or(default_collapsed); }
  // Flips open and collapsed and animates toward the new width (see the header table).
  void toggle(App& app);
  // Stops the program with "resizer_renderer_entity must be initialized by init" when no
  // resizer renderer was handed over.
  AnyElement render(Window& window, davi::app::Context<SidebarMotionRenderer>& cx);
};

}  // namespace xrenderer

using xrenderer::SidebarMotionRenderer;

class SidebarMotion {
 public:
  explicit SidebarMotion(ElementId id) : id_(std::move(id)) {}

  template <typename C>
  SidebarMotion&& sidebar(C&& content) && {
    sidebar_ = davi::element::into_any_element(std::forward<C>(content));
    return std::move(*this);
  }
  template <typename C>
  SidebarMotion&& main(C&& content) && {
    main_ = davi::element::into_any_element(std::forward<C>(content));
    return std::move(*this);
  }
  SidebarMotion&& default_collapsed(bool value) && {
    default_collapsed_ = value;
    return std::move(*this);
  }
  // Taken on the first render only; later renders keep the renderer's own width.
  SidebarMotion&& width(std::optional<float> value) && {
    width_ = value;
    return std::move(*this);
  }
  SidebarMotion&& renderer(Entity<SidebarMotionRenderer> value) && {
    renderer_ = std::move(value);
    return std::move(*this);
  }
  SidebarMotion&& on_resize(ResizeCallback f) && {
    on_resize_.push_back(std::move(f));
    return std::move(*this);
  }
  SidebarMotion&& on_resize_end(ResizeCallback f) && {
    on_resize_end_.push_back(std::move(f));
    return std::move(*this);
  }

  AnyElement render(Window& window, App& app) &&;

 private:
  ElementId id_;
  std::optional<AnyElement> sidebar_;
  std::optional<AnyElement> main_;
  bool default_collapsed_ = false;
  std::optional<float> width_;
  std::optional<Entity<SidebarMotionRenderer>> renderer_;
  std::vector<ResizeCallback> on_resize_;
  std::vector<ResizeCallback> on_resize_end_;
};

// The renderer kept for `id` in the window being drawn (created on first use).
Entity<SidebarMotionRenderer> sidebar_motion_renderer(const ElementId& id, Window& window, App& app);

// The title bar's square toggles: Ghost, Size4, Muted, blocking the pointer for what lies behind.
headless::components::button::Button icon_toggle_button(headless::components::button::Button button);
// Appends the icon of the embedded asset `icon_path` as the Button's child.
headless::components::button::Button button_icon(headless::components::button::Button button,
                                                 std::string_view icon_path);
// The "Toggle sidebar" behaviour: the tooltip, and a click that toggles `renderer` and stops there.
headless::components::button::Button sidebar_toggle(headless::components::button::Button button,
                                                    Entity<SidebarMotionRenderer> renderer);

}  // namespace vantry_ui::components::sidebar::sidebar_motion

namespace vantry_ui::components::sidebar {
using sidebar_motion::SidebarMotion;
using sidebar_motion::SidebarMotionRenderer;
}  // namespace vantry_ui::components::sidebar

#pragma once
// Img: the element that shows an image source. It sizes its box from the image's aspect ratio,
// steps through an animation's frames by their delays while the window is active, shows a
// loading element once loading has taken longer than LOADING_DELAY and a fallback element when
// loading failed, and paints the current frame from the window's atlas as a polychrome sprite.
//
// State per element id (an element without an id never animates and never shows its loading
// element):
//   frame index       frame shown
//   started loading   (instant first found loading, the timer task that redraws at 200 ms)
//   last frame time   instant the current frame began to show (cleared in inactive windows)
//
// Defaults: ObjectFit::Contain, colour (not greyscale), no loading or fallback element, no
// image cache of its own. A stored frame index beyond a new source's frame count is taken
// modulo that count.
//
// The element carries an Interactivity as a Div does: its style, id, hover and press styles,
// hit testing, listeners and tooltip. Its corner radii round the picture and hidden overflow cuts
// a fit that spills over the box.
//
//   img(source).size(px(64)).rounded(px(4)).on_click([](const ClickEvent&, Window&, App&) { ... })

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "davi/asset/image_source.h"
#include "davi/components/div.h"
#include "davi/element/any_element.h"
#include "davi/image/render_image.h"
#include "davi/style/style.h"
#include "scheduler/scheduler.h"
#include "scheduler/task.h"

namespace davi::components::img {

using element::AnyElement;
using geometry::Bounds;
using geometry::Pixels;

inline constexpr scheduler::Duration LOADING_DELAY = std::chrono::milliseconds(200);

enum class ObjectFit : std::uint8_t { Fill = 0, Contain = 1, Cover = 2, ScaleDown = 3, None = 4 };

// Where an image of `image_size` pixels lands in `bounds` under `fit`.
Bounds<Pixels> object_fit_bounds(ObjectFit fit, Bounds<Pixels> bounds,
                                 std::pair<std::uint32_t, std::uint32_t> image_size) noexcept;

struct ElementState {
  std::size_t frame_index = 0;
  std::optional<std::pair<scheduler::Instant, scheduler::Task<void>>> started_loading;
  std::optional<scheduler::Instant> last_frame_time;
};

// A frame's delay as a duration: whole milliseconds plus the remainder in nanoseconds.
scheduler::Duration frame_delay(image::FrameDelay delay) noexcept;

// Steps `state` for an image shown at `now`: in an active window, once the current frame's
// delay has passed, to the next frame, carrying lateness into the next wait; in an inactive
// one the timing restarts.
void advance_animation(ElementState& state, const image::RenderImage& image,
                       scheduler::Instant now, bool window_active);

// Fills auto sizes from the image's logical size (w, h): a width from an absolute height and
// the aspect ratio, else w; then a height from an absolute width, else h. Sets the ratio.
void size_for_image(style::Style& style, float w, float h, Pixels rem_size);

struct Img : Styled<Img>, InteractiveBuilders<Img> {
  struct RequestLayoutState {
    std::size_t frame_index = 0;
    std::optional<AnyElement> replacement;  // the loading or fallback element, for one frame
  };
  using PrepaintState = std::optional<davi::window::Hitbox>;

  Interactivity interactivity = init_interactivity();
  asset::ImageSource source;
  std::shared_ptr<asset::ImageCache> image_cache;  // else the window's cache in force, if any
  std::function<AnyElement()> loading;
  std::function<AnyElement()> fallback;
  bool grayscale = false;
  ObjectFit object_fit = ObjectFit::Contain;

  // Builder access.
  StyleRefinement& style() { return *interactivity.base_style; }
  Interactivity& interactivity_mut() { return interactivity; }

  std::shared_ptr<asset::ImageCache> cache_in_force(const davi::window::Window& window) const;

  std::optional<davi::window::ElementId> id() const { return interactivity.element_id; }
  std::pair<xlayout::LayoutId, RequestLayoutState> request_layout(
      const std::optional<davi::window::UniqueElementId>& uid, davi::window::Window& window, app::App& app);
  PrepaintState prepaint(const std::optional<davi::window::UniqueElementId>& uid, Bounds<Pixels> bounds,
                         RequestLayoutState& state, davi::window::Window& window, app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>& uid, Bounds<Pixels> bounds,
             RequestLayoutState& state, PrepaintState& hitbox, davi::window::Window& window,
             app::App& app);

 private:
  std::pair<xlayout::LayoutId, RequestLayoutState> request_image_layout(
      const std::optional<davi::window::UniqueElementId>& uid, const style::Style& style,
      davi::window::Window& window, app::App& app);
  void paint_image(const style::Style& style, Bounds<Pixels> bounds, RequestLayoutState& state,
                   davi::window::Window& window, app::App& app);
};

inline Img img(asset::ImageSource source) {
  Img element;
  element.source = std::move(source);
  return element;
}

}  // namespace davi::components::img

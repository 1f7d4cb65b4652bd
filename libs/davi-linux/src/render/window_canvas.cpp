// WindowCanvas: a window's frames drawn over each other through their damage.
#include "davi-linux/render/window_canvas.h"

namespace davi_linux::render {

xstd::Result<void> WindowCanvas::resize(std::int32_t width, std::int32_t height) {
  // Forgotten before the resize is tried, so even a failed one makes the next draw a full one.
  drawn_.reset();
  return renderer_.resize(width, height);
}

xstd::Result<void> WindowCanvas::draw(const davi::scene::Scene& scene, bool transparent) {
  const RenderTarget& t = renderer_.target();
  xstd::Result<void> drawn = drawn_ ? renderer_.draw(scene, transparent, frame_damage(*drawn_, scene, t.width(), t.height()))
                                    : renderer_.draw(scene, transparent);
  if (drawn.is_err()) {
    // With no scene left to compare against, the next call draws everything instead of a damage
    // area.
    drawn_.reset();
    return drawn;
  }
  drawn_ = scene;
  return {};
}

}  // namespace davi_linux::render

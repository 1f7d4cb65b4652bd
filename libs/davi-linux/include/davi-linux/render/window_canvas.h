#pragma once
// WindowCanvas: the pixels of one window drawn on the CPU. Each scene is drawn over the frame
// before it, only where the two can differ (frame_damage: changed records, a scroll moved by
// whole rows), so a hover, a wheel step or a new video picture costs its changed pixels; the
// whole target is drawn after a resize or a failed frame. X11 windows present its target;
// offscreen windows keep it for tests and benchmarks. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "davi-linux/render/cpu_renderer.h"
#include "davi/scene/scene.h"
#include "xstd/result.h"

namespace davi_linux::render {

class WindowCanvas {
 public:
  explicit WindowCanvas(std::shared_ptr<CpuAtlas> atlas) : renderer_(std::move(atlas)) {}

  // A new size: the next frame is drawn whole.
  xstd::Result<void> resize(std::int32_t width, std::int32_t height);
  // Draws `scene` over the last frame; on failure the next frame is drawn whole.
  xstd::Result<void> draw(const davi::scene::Scene& scene, bool transparent);

  const RenderTarget& target() const noexcept { return renderer_.target(); }
  CpuRenderer& renderer() noexcept { return renderer_; }

 private:
  CpuRenderer renderer_;
  // The scene of the frame in the target, which the next frame is compared with.
  std::optional<davi::scene::Scene> drawn_;
};

}  // namespace davi_linux::render

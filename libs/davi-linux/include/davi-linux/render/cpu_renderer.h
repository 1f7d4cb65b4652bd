#pragma once
// CpuRenderer: draws a finished `Scene` into a premultiplied RGBA8 target on the CPU, batch by
// batch in the scene's batch order, with the per-primitive maths and blend states of the
// Direct3D pipelines. Offscreen windows and screenshot tests use it; an X11 window blits its
// target. Output is deterministic: no contraction, no fast-math, and the same image in any
// number of bands.
//
// Each primitive touches only the pixels of its bounds (grown by 3σ for outer shadows, through
// its transformation) clipped to its content mask's bounds and the target.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "davi/scene/scene.h"
#include "davi-linux/render/cpu_atlas.h"
#include "davi-linux/render/render_target.h"
#include "davi-linux/render/shading.h"
#include "xstd/result.h"

namespace davi_linux::render {

// What a Surface's `y_texture` and `uv_texture` point at on this platform: one 8-bit plane of
// `channels` bytes per texel (1 for luma, 2 for interleaved chroma).
struct SurfacePlane {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t channels = 1;
  std::vector<std::uint8_t> bytes;
};

// A rectangle of device pixels: columns [x0, x1), rows [y0, y1).
struct PixelRect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The pixels of a width × height target where drawing `after` may give another image than
// drawing `before`: the union of the pixel areas of the records that differ between the two
// scenes, compared index by index in each kind list (both scenes' areas count). When the only
// difference is the planes some video surfaces show (a new picture), it is those surfaces' area;
// otherwise surfaces always count, and when anything differs, so do all paths (a change can split
// or join their batches) or, in a scene with glass, the whole target. Empty when the scenes draw
// the same image. Pass it to `CpuRenderer::draw`.
PixelRect scene_damage(const davi::scene::Scene& before, const davi::scene::Scene& after,
                       std::int32_t width, std::int32_t height);

// What a frame must draw over the one before it when part of it scrolled: first the pixels of
// `scroll_area` move `scroll_dy` rows down (up when negative), then every rectangle of `rects` is
// drawn afresh. No scroll: `scroll_dy` is 0 and `rects` alone say what to draw (nothing when
// empty).
struct FrameDamage {
  PixelRect scroll_area;
  std::int32_t scroll_dy = 0;
  std::vector<PixelRect> rects;
};

// scene_damage that recognises a vertical scroll: records of `after` that are records of
// `before` moved by one whole number of rows (the scroll found by their vote) keep their pixels,
// moved in the target; the exposed strip and every record that is new, gone, not moved alike
// or drawn in another order against an overlapping one are drawn. A record only counts as moved
// when its pixels are bound to move with it: plain transformation, no dithered gradient, a clip
// that moved with it or holds the whole scroll area, coordinates on a 1/128 pixel grid (so
// shading positions relative to it are exact). Paths, surfaces and glass count as in
// scene_damage. Pass it to `CpuRenderer::draw`.
FrameDamage frame_damage(const davi::scene::Scene& before, const davi::scene::Scene& after,
                         std::int32_t width, std::int32_t height);

class BandPool;

class CpuRenderer {
 public:
  explicit CpuRenderer(std::shared_ptr<CpuAtlas> atlas, TextGamma gamma = default_text_gamma());
  CpuRenderer(CpuRenderer&&) noexcept;
  CpuRenderer& operator=(CpuRenderer&&) noexcept;
  ~CpuRenderer();  // joins the band threads

  // The target's size in device pixels; 1 × 1 until the first resize. Out-of-range sizes are
  // an error and keep the current target.
  xstd::Result<void> resize(std::int32_t width, std::int32_t height);

  // Clears to transparent black (transparent) or opaque white, then draws every batch.
  // A batch whose sprites name no live atlas texture fails the frame.
  xstd::Result<void> draw(const davi::scene::Scene& scene, bool transparent);
  // Redraws only `damage` (clipped to the target): clears it and replays every batch cut to it,
  // keeping the rest of the frame drawn before. The whole target is drawn instead when there is
  // no earlier frame of this size and clear colour, when the atlas released a texture since, or
  // when the scene has glass (it reads the whole frame behind it).
  xstd::Result<void> draw(const davi::scene::Scene& scene, bool transparent, PixelRect damage);
  // The same with a scroll: the pixels of the scroll area are moved, then the rectangles drawn.
  xstd::Result<void> draw(const davi::scene::Scene& scene, bool transparent,
                          const FrameDamage& damage);

  const RenderTarget& target() const noexcept { return target_; }
  const std::shared_ptr<CpuAtlas>& atlas() const noexcept { return atlas_; }
  // The pixels the last draw may have changed, which are all a window must present again: the
  // rectangles drawn (the whole target for a full draw) and the scroll area moved. Empty when
  // the draw changed nothing.
  std::span<const PixelRect> changed() const noexcept { return changed_; }

  // Shortcuts (quads in runs of one shade, shadows four pixels at a time, glyphs through a
  // table per colour) that give the same bytes as the per-pixel programs; on by default.
  // Turning them off draws everything through the per-pixel programs (the reference).
  void set_fast_paths(bool enabled) noexcept { fast_paths_ = enabled; }

  // Draws in up to `count` horizontal bands at once (1 to 16; 1 by default). The image does not
  // depend on the count: each band replays every batch on its own rows. Frames with glass are
  // drawn in one band, because glass reads the whole frame behind it. The threads start with the
  // first frame that needs them and are kept for later frames; a band whose thread cannot start
  // is drawn on the calling thread.
  void set_thread_count(std::size_t count) noexcept;

 private:
  static constexpr std::size_t kMaxThreads = 16;

  // Clears `regions` (inside the target) and draws every batch cut to each of them.
  xstd::Result<void> draw_regions(const davi::scene::Scene& scene, bool transparent,
                                  std::span<const PixelRect> regions);

  static constexpr std::int32_t kMinBandRows = 32;

  // Whether the pixels of the last frame can be kept under `scene`.
  bool keeps_last_frame(const davi::scene::Scene& scene, bool transparent) const;

  std::shared_ptr<CpuAtlas> atlas_;
  TextGamma gamma_;
  std::vector<PixelRect> changed_;
  RenderTarget target_;
  bool fast_paths_ = true;
  std::size_t thread_count_ = 1;
  // Per band: the multisampled path texture and its resolved copy, reused between frames.
  std::vector<std::vector<float>> path_samples_;
  std::vector<std::vector<std::uint8_t>> path_textures_;
  std::unique_ptr<BandPool> band_pool_;  // made by the first frame drawn in bands
  // What the pixels kept from the last frame were drawn with.
  struct LastFrame {
    bool transparent = false;
    std::uint64_t atlas_releases = 0;
  };
  std::optional<LastFrame> last_frame_;
};

}  // namespace davi_linux::render

#pragma once
// Scene: everything one frame of one window paints, in the form the renderer consumes.
//
// Painters build primitive records in scaled pixels and hand them to `insert_primitive`, which
// clips them by their content mask (dropping those with no area left), gives them a draw order
// (the open layer's, else one from the bounds tree) and files each twice: in its kind's list
// (uploaded to the GPU) and in `paint_operations` (replayed when a later frame reuses a cached
// view's painting). `finish` sorts the kind lists; `batches` walks them in draw order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bounds-tree/bounds_tree.h"
#include "davi/scene/primitives.h"

namespace davi::scene {

class Scene {
 public:
  // Clips, orders and files one primitive; a primitive clipped away is dropped silently.
  // Glyph, icon and image sprites come through here too.
  void insert_primitive(Primitive primitive);

  // Opens a layer: every primitive inserted until the matching pop shares the layer's order.
  void push_layer(Bounds<ScaledPixels> bounds);
  // Closes the innermost layer (nothing when none is open); always records EndLayer.
  void pop_layer();
  void push_paint_operation(PaintOperation operation);

  // Inserts again the given operations of an earlier frame: primitives are clipped and
  // ordered anew (paths get a new id), layers are opened and closed again.
  void replay(std::span<const PaintOperation> operations);

  // Puts `y` and `uv` into every surface showing the luma plane `shown`, in its kind list and its
  // paint operation (a later replay shows them too); nothing else changes. The number replaced.
  std::size_t replace_surface_planes(const TextureView& shown, const TextureView& y,
                                     const TextureView& uv);

  // Empties everything; orders start again at 1.
  void clear();
  // Sorts every kind list by draw order (sprites then by tile id); stable.
  void finish();

  const std::vector<PaintOperation>& paint_operations() const noexcept { return paint_operations_; }
  const std::vector<DrawOrder>& layer_stack() const noexcept { return layer_stack_; }
  const bounds_tree::BoundsTree& bounds_tree() const noexcept { return bounds_tree_; }
  const std::vector<Shadow>& shadows() const noexcept { return shadows_; }
  const std::vector<Quad>& quads() const noexcept { return quads_; }
  const std::vector<Glass>& glasses() const noexcept { return glasses_; }
  const std::vector<Path>& paths() const noexcept { return paths_; }
  const std::vector<Underline>& underlines() const noexcept { return underlines_; }
  const std::vector<MonochromeSprite>& monochrome_sprites() const noexcept {
    return monochrome_sprites_;
  }
  const std::vector<SubpixelSprite>& subpixel_sprites() const noexcept { return subpixel_sprites_; }
  const std::vector<PolychromeSprite>& polychrome_sprites() const noexcept {
    return polychrome_sprites_;
  }
  const std::vector<Surface>& surfaces() const noexcept { return surfaces_; }

  // Number of records in one kind list.
  std::size_t kind_len(PrimitiveKind kind) const noexcept;
  // Draw order of record `index` of a kind list.
  DrawOrder order_at(PrimitiveKind kind, std::size_t index) const noexcept;

  // finish()'s sorting scratch, kept so that a steady frame sorts without allocating.
  struct SortEntry {
    std::uint64_t key;
    std::size_t position;
  };

 private:
  std::vector<SortEntry> sort_scratch_;
  bounds_tree::BoundsTree bounds_tree_;
  std::vector<PaintOperation> paint_operations_;
  std::vector<DrawOrder> layer_stack_;
  std::vector<Shadow> shadows_;
  std::vector<Quad> quads_;
  std::vector<Glass> glasses_;
  std::vector<Path> paths_;
  std::vector<Underline> underlines_;
  std::vector<MonochromeSprite> monochrome_sprites_;
  std::vector<SubpixelSprite> subpixel_sprites_;
  std::vector<PolychromeSprite> polychrome_sprites_;
  std::vector<Surface> surfaces_;
};

// One draw call's worth: a kind and a range [start, end) of that kind's list; sprite batches
// also carry the atlas texture all their sprites share.
struct PrimitiveBatch {
  PrimitiveKind kind = PrimitiveKind::Shadow;
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<AtlasTextureId> texture_id;
  friend bool operator==(const PrimitiveBatch&, const PrimitiveBatch&) = default;
};

// The renderer's batch sequence over a finished scene. Each step takes, among the next
// unconsumed record of every kind list, the lowest (draw order, kind index) - an exhausted
// list ranks last - and extends the batch over following records of that kind while their
// (order, kind) stays below the runner-up's; a sprite batch also ends where the texture changes.
class BatchIterator {
 public:
  explicit BatchIterator(const Scene& scene) : scene_(&scene) {}
  std::optional<PrimitiveBatch> next();

 private:
  const Scene* scene_;
  std::size_t cursor_[kPrimitiveKindCount] = {};
};

inline BatchIterator batches(const Scene& scene) {
  return BatchIterator(scene);
}

// The straight colour a path's sprite corrects its coverage for: the fill's colour for a glyph
// filled with one colour, else transparent (no correction).
Hsla glyph_sprite_color(const Path& path) noexcept;

// True when a batch of paths holds a glyph (see glyph_sprite_color).
bool holds_glyphs(std::span<const Path> paths) noexcept;

// Where the passes of one batch of paths end (each pass: its paths rasterised together, then
// composited). One pass for the batch, unless it holds glyphs: then one pass per run of paths of
// one glyph colour (other paths count as transparent), each composited through one sprite over
// the run (whole_pixel_bounds) whose colour corrects the coverage like text's.
std::vector<std::size_t> path_pass_ends(std::span<const Path> paths);

// The union of the paths' bounds clipped to their masks, grown to whole pixels, so that the
// sprite of a pass reaches every pixel its edges touch.
Bounds<ScaledPixels> whole_pixel_bounds(std::span<const Path> paths) noexcept;

// Text dump of a scene, one line per primitive in drawing order (the batch sequence):
//   quad order=2 bounds=(10, 10, 100, 50) color=hsla(0, 100%, 50%, 1)
// For comparing scenes in tests; the exact line forms are documented in scene.cpp.
std::string scene_dump(const Scene& scene);

}  // namespace davi::scene

/*
 * Inserts paths into the scene with the current content mask and an opacity-adjusted fill, scaled
 * to device pixels either in place or after a move.
 */
#include "davi/window/paint_path.h"

namespace davi::window {

void paint_path(PaintContext& paint, scene::Path path, const scene::Fill& fill) {
  // The mask is taken in logical pixels and scaled with the rest of the path.
  const ContentMask<Pixels> mask = paint.content_mask();
  path.content_mask = scene::scale_content_mask(mask, 1.0f);
  path.fill = fill.with_opacity(paint.alpha_factor());
  paint.scene().insert_primitive(scene::scale_path(path, paint.scale_factor()));
}

void paint_path_at(PaintContext& paint, const scene::Path& path,
                   geometry::Point<geometry::Pixels> offset, const scene::Fill& fill) {
  scene::Path moved =
      scene::move_and_scale_path(path, offset.x.value, offset.y.value, paint.scale_factor());
  // Set after the path was scaled, so the mask needs the real scale factor here, not 1 as in
  // paint_path.
  moved.content_mask = scene::scale_content_mask(paint.content_mask(), paint.scale_factor());
  moved.fill = fill.with_opacity(paint.alpha_factor());
  paint.scene().insert_primitive(std::move(moved));
}

}  // namespace davi::window

#include "davi/window/paint_path.h"

namespace davi::window {

void paint_path(PaintContext& paint, scene::Path path, const scene::Fill& fill) {
  // The mask is taken in logical pixels and scaled with the rest of the path.
  const ContentMask<Pixels> mask = paint.content_mask();
  path.content_mask = scene::scale_content_mask(mask, 1.0f);
  path.fill = fill.with_opacity(paint.alpha_factor());
  paint.scene().insert_primitive(scene::scale_path(path, paint.scale_factor()));
}

}  // namespace davi::window

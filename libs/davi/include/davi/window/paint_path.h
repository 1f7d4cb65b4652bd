#pragma once
// Painting a built Path: the current content mask and the fill (under the element opacity) are
// set, the path is scaled to device pixels and inserted into the frame's scene.

#include "davi/scene/path_builder.h"
#include "davi/window/paint_context.h"

namespace davi::window {

void paint_path(PaintContext& paint, scene::Path path, const scene::Fill& fill);
// paint_path of `path` moved by `offset`, without copying it first: a shape built once, at the
// origin, and painted each frame where it is shown.
void paint_path_at(PaintContext& paint, const scene::Path& path,
                   geometry::Point<geometry::Pixels> offset, const scene::Fill& fill);

}  // namespace davi::window

#pragma once
// Painting a built Path: the current content mask and the fill (under the element opacity) are
// set, the path is scaled to device pixels and inserted into the frame's scene.

#include "davi/scene/path_builder.h"
#include "davi/window/paint_context.h"

namespace davi::window {

void paint_path(PaintContext& paint, scene::Path path, const scene::Fill& fill);

}  // namespace davi::window

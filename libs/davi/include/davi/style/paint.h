#pragma once
// Painting a resolved Style: see Style::paint. This header adds the helpers around it.

#include <functional>

#include "davi/style/style.h"
#include "davi/window/paint_context.h"

namespace davi::style {

// The transform an element's rotation, scale and translate ask for, in scaled pixels, about
// its transform origin (fractions of the bounds; anything else means the centre). The identity
// when the style asks for none.
scene::TransformationMatrix element_transform(const Style& style, Bounds<Pixels> bounds,
                                              float scale_factor);

// The scope a Div's content is painted in: the style's text refinement on the text-style stack
// (when any of it is set) and its overflow mask intersected with the current mask on the
// content-mask stack (when it has one), both popped afterwards. Tab groups and listeners are
// the Div's own business around `children`.
void paint_div_content(const Style& style, Bounds<Pixels> bounds, window::PaintContext& cx,
                       const std::function<void(window::PaintContext&)>& children);

}  // namespace davi::style

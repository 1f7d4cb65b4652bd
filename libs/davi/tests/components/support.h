#pragma once
// Colours and points shared by the Div tests.

#include "davi/color.h"
#include "davi/geometry.h"

namespace davi::components::testing {

inline const color::Hsla kRed = color::hsla(0, 1, 0.5f, 1);
inline const color::Hsla kGreen = color::hsla(1.0f / 3, 1, 0.5f, 1);
inline const color::Hsla kBlue = color::hsla(2.0f / 3, 1, 0.5f, 1);

inline geometry::Point<geometry::Pixels> at(float x, float y) { return {geometry::px(x), geometry::px(y)}; }

}  // namespace davi::components::testing

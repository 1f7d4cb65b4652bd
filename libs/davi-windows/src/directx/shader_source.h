#pragma once
// The HLSL text of every pipeline program, embedded at build time (shaders.hlsl with the maths
// it includes spliced in, so the compiler needs no include handler).

#include <string_view>

namespace davi_windows {

std::string_view shader_source();

}  // namespace davi_windows

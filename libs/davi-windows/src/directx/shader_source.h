#pragma once
// The HLSL text of every GPU program, embedded in the executable and compiled at start-up.

#include <string_view>

namespace davi_windows {

std::string_view shader_source();

}  // namespace davi_windows

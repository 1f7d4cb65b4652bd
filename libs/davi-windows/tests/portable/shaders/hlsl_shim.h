#pragma once
// The HLSL the shared shader maths is written in, as C++: vector types with constructors and
// members, and the intrinsics it calls, evaluated in 32-bit float as the rasteriser evaluates
// them (its own min/max/clamp forms, so NaN and ties go the same way). The maths file is then
// compiled inside namespace `davi_hlsl`, where these names hide the C library's.

#include <algorithm>
#include <cmath>
#include <cstdint>

#define DAVI_UNROLL
// One thread group's shared memory: the test runs the groups one after another.
#define DAVI_GROUPSHARED static

namespace davi_hlsl {

using uint = std::uint32_t;

struct float2 {
  float x = 0, y = 0;
  float2() = default;
  float2(float a, float b) : x(a), y(b) {}
};
struct float3 {
  float x = 0, y = 0, z = 0;
  float3() = default;
  float3(float a, float b, float c) : x(a), y(b), z(c) {}
};
struct float4 {
  float x = 0, y = 0, z = 0, w = 0;
  float4() = default;
  float4(float a, float b, float c, float d) : x(a), y(b), z(c), w(d) {}
};

struct int2 {
  int x = 0, y = 0;
  int2() = default;
  int2(int a, int b) : x(a), y(b) {}
};

inline float abs(float v) { return std::fabs(v); }
inline float min(float a, float b) { return std::min(a, b); }
inline float max(float a, float b) { return std::max(a, b); }
inline uint min(uint a, uint b) { return std::min(a, b); }
inline float saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float fmod(float a, float b) { return std::fmod(a, b); }
inline float floor(float v) { return std::floor(v); }
inline float frac(float v) { return v - std::floor(v); }
inline float sqrt(float v) { return std::sqrt(v); }
inline float pow(float a, float b) { return std::pow(a, b); }
inline float exp(float v) { return std::exp(v); }
inline float exp2(float v) { return std::exp2(v); }
inline float sin(float v) { return std::sin(v); }
inline float cos(float v) { return std::cos(v); }

// The blur's source: the test defines it over the frame it blurs.
float4 blur_source(float2 uv);

#include "directx/shader_maths.hlsli"

}  // namespace davi_hlsl

// Stand-in programs with the real entry points, used until the embedded HLSL of the shading
// programs is in the tree (CMake drops this file then). They draw nothing: every vertex lands
// outside the viewport, the blur writes nothing. They compile with wine's compiler, so pipeline
// creation runs there.

#include "directx/shader_source.h"

namespace davi_windows {

std::string_view shader_source() {
  return R"hlsl(
struct Fragment {
  float4 position : SV_Position;
};
#define OFFSCREEN { Fragment f; f.position = float4(2.0, 2.0, 0.0, 1.0); return f; }
#define TRANSPARENT { return float4(0.0, 0.0, 0.0, 0.0); }

Fragment shadow_vertex(uint v : SV_VertexID) OFFSCREEN
Fragment quad_vertex(uint v : SV_VertexID) OFFSCREEN
Fragment glass_vertex(uint v : SV_VertexID) OFFSCREEN
Fragment path_rasterization_vertex(uint v : SV_VertexID) OFFSCREEN
Fragment path_sprite_vertex(uint v : SV_VertexID) OFFSCREEN
Fragment underline_vertex(uint v : SV_VertexID) OFFSCREEN
Fragment monochrome_sprite_vertex(uint v : SV_VertexID) OFFSCREEN
Fragment polychrome_sprite_vertex(uint v : SV_VertexID) OFFSCREEN
Fragment surface_vertex(uint v : SV_VertexID) OFFSCREEN

float4 shadow_fragment(Fragment f) : SV_Target TRANSPARENT
float4 quad_fragment(Fragment f) : SV_Target TRANSPARENT
float4 glass_fragment(Fragment f) : SV_Target TRANSPARENT
float4 path_rasterization_fragment(Fragment f) : SV_Target TRANSPARENT
float4 path_sprite_fragment(Fragment f) : SV_Target TRANSPARENT
float4 underline_fragment(Fragment f) : SV_Target TRANSPARENT
float4 monochrome_sprite_fragment(Fragment f) : SV_Target TRANSPARENT
float4 polychrome_sprite_fragment(Fragment f) : SV_Target TRANSPARENT
float4 surface_fragment(Fragment f) : SV_Target TRANSPARENT

struct SubpixelOutput {
  float4 foreground : SV_Target0;
  float4 alpha : SV_Target1;
};
SubpixelOutput subpixel_sprite_fragment(Fragment f) {
  SubpixelOutput o;
  o.foreground = float4(0.0, 0.0, 0.0, 0.0);
  o.alpha = float4(0.0, 0.0, 0.0, 0.0);
  return o;
}

RWTexture2D<float4> blur_output_texture : register(u0);
[numthreads(16, 16, 1)]
void blur_compute() {}
)hlsl";
}

}  // namespace davi_windows

// Stand-in programs with the real entry points, used until the embedded HLSL of the shading
// programs is in the tree (CMake drops this file then). They draw nothing: every vertex lands
// outside the viewport. They compile with wine's compiler, so pipeline creation runs there.

#include "directx/shader_source.h"

namespace davi_windows {

std::string_view shader_source() {
  return R"hlsl(
struct Fragment {
  float4 position : SV_Position;
};
Fragment offscreen(uint vertex_id) {
  Fragment f;
  f.position = float4(2.0 + (float)(vertex_id & 1u), 2.0, 0.0, 1.0);
  return f;
}
float4 transparent() { return float4(0.0, 0.0, 0.0, 0.0); }

Fragment shadow_vertex(uint v : SV_VertexID) { return offscreen(v); }
Fragment quad_vertex(uint v : SV_VertexID) { return offscreen(v); }
Fragment glass_vertex(uint v : SV_VertexID) { return offscreen(v); }
Fragment path_rasterization_vertex(uint v : SV_VertexID) { return offscreen(v); }
Fragment path_sprite_vertex(uint v : SV_VertexID) { return offscreen(v); }
Fragment underline_vertex(uint v : SV_VertexID) { return offscreen(v); }
Fragment monochrome_sprite_vertex(uint v : SV_VertexID) { return offscreen(v); }
Fragment polychrome_sprite_vertex(uint v : SV_VertexID) { return offscreen(v); }
Fragment surface_vertex(uint v : SV_VertexID) { return offscreen(v); }

float4 shadow_fragment(Fragment f) : SV_Target { return transparent(); }
float4 quad_fragment(Fragment f) : SV_Target { return transparent(); }
float4 glass_fragment(Fragment f) : SV_Target { return transparent(); }
float4 path_rasterization_fragment(Fragment f) : SV_Target { return transparent(); }
float4 path_sprite_fragment(Fragment f) : SV_Target { return transparent(); }
float4 underline_fragment(Fragment f) : SV_Target { return transparent(); }
float4 monochrome_sprite_fragment(Fragment f) : SV_Target { return transparent(); }
float4 polychrome_sprite_fragment(Fragment f) : SV_Target { return transparent(); }
float4 surface_fragment(Fragment f) : SV_Target { return transparent(); }

struct SubpixelOutput {
  float4 foreground : SV_Target0;
  float4 alpha : SV_Target1;
};
SubpixelOutput subpixel_sprite_fragment(Fragment f) {
  SubpixelOutput o;
  o.foreground = transparent();
  o.alpha = transparent();
  return o;
}

RWTexture2D<float4> blur_output_texture : register(u0);
[numthreads(16, 16, 1)]
void blur_compute(uint3 id : SV_DispatchThreadID) {
  blur_output_texture[id.xy] = float4(0.0, 0.0, 0.0, 0.0);
}
)hlsl";
}

}  // namespace davi_windows

// The programs of the renderer's pipelines: vertex programs for vs_4_1, pixel programs for
// ps_4_1, the glass backdrop blur for cs_5_0. There is no input layout: vertex programs read
// their instance records from the structured buffer in t1 by SV_InstanceID, and pixel programs
// read the same record through the instance index they are handed.
//
// The per-pixel maths lives in shader_maths.hlsli (shared with a Linux test); the build embeds
// both files as one text.

// The blur's resources come first: its portable passes read the source through blur_source.
cbuffer BlurComputeParams : register(b0) {
  float blur_compute_sigma;
  float blur_compute_pad0;
  float blur_compute_pad1;
  float blur_compute_pad2;
};

Texture2D<float4> blur_source_texture : register(t0);
RWTexture2D<float4> blur_output_texture : register(u0);
SamplerState blur_bilinear : register(s0);

float4 blur_source(float2 uv) { return blur_source_texture.SampleLevel(blur_bilinear, uv, 0.0f); }

#include "shader_maths.hlsli"

cbuffer GlobalParams : register(b0) {
  float4 gamma_ratios;
  float2 global_viewport_size;
  float grayscale_enhanced_contrast;
  float subpixel_enhanced_contrast;
};

Texture2D<float4> t_sprite : register(t0);
SamplerState s_sprite : register(s0);
Texture2D<float4> y_texture : register(t2);
Texture2D<float4> uv_texture : register(t3);

StructuredBuffer<Shadow> shadows : register(t1);
StructuredBuffer<Quad> quads : register(t1);
StructuredBuffer<Glass> glasses : register(t1);
StructuredBuffer<PathRasterizationVertex> path_rasterization_sprites : register(t1);
StructuredBuffer<PathSprite> path_sprites : register(t1);
StructuredBuffer<Underline> underlines : register(t1);
StructuredBuffer<MonochromeSprite> mono_sprites : register(t1);
StructuredBuffer<PolychromeSprite> poly_sprites : register(t1);
StructuredBuffer<SurfaceSprite> surfaces : register(t1);

float4 clip_position(float2 q) { return to_clip_space(q, global_viewport_size); }

// [Shadows]

struct ShadowVarying {
  float4 position : SV_Position;
  float4 clip_distance : SV_ClipDistance0;
  float2 local : TEXCOORD0;
  nointerpolation float4 color : COLOR0;
  nointerpolation uint instance : INSTANCE;
};

ShadowVarying shadow_vertex(uint vertex_id : SV_VertexID, uint instance_id : SV_InstanceID) {
  const Shadow shadow = shadows[instance_id];
  const Bounds area = shadow_area(shadow);
  const float2 p = bounds_origin(area) + unit_corner(vertex_id) * bounds_size(area);
  const float2 q = apply_transformation(shadow.transformation, p, false);
  ShadowVarying output;
  output.position = clip_position(q);
  output.clip_distance = clip_distances(q, shadow.content_mask.bounds);
  output.local = p;
  output.color = hsla_to_clamped_rgba(shadow.color);
  output.instance = instance_id;
  return output;
}

float4 shadow_fragment(ShadowVarying input) : SV_Target {
  return shadow_color(shadows[input.instance], input.local, input.color);
}

// [Quads]

struct QuadVarying {
  float4 position : SV_Position;
  float4 clip_distance : SV_ClipDistance0;
  float2 local : TEXCOORD0;
  nointerpolation float4 fill_color : COLOR0;
  nointerpolation float4 border_color : COLOR1;
  nointerpolation uint instance : INSTANCE;
};

QuadVarying quad_vertex(uint vertex_id : SV_VertexID, uint instance_id : SV_InstanceID) {
  const Quad quad = quads[instance_id];
  const float2 p = bounds_origin(quad.bounds) + unit_corner(vertex_id) * bounds_size(quad.bounds);
  const float2 q = apply_transformation(quad.transformation, p, false);
  QuadVarying output;
  output.position = clip_position(q);
  output.clip_distance = clip_distances(q, quad.content_mask.bounds);
  output.local = p;
  output.fill_color = hsla_to_clamped_rgba(quad.fill.color);
  output.border_color = hsla_to_clamped_rgba(quad.border_color);
  output.instance = instance_id;
  return output;
}

float4 quad_fragment(QuadVarying input) : SV_Target {
  return quad_color(quads[input.instance], input.local, input.border_color, input.fill_color);
}

// [Glass]

struct GlassVarying {
  float4 position : SV_Position;
  float2 local : TEXCOORD0;
  nointerpolation float4 tint : COLOR0;
  nointerpolation uint instance : INSTANCE;
};

GlassVarying glass_vertex(uint vertex_id : SV_VertexID, uint instance_id : SV_InstanceID) {
  const Glass glass = glasses[instance_id];
  const float2 p =
      bounds_origin(glass.bounds) + unit_corner(vertex_id) * bounds_size(glass.bounds);
  GlassVarying output;
  output.position = clip_position(apply_transformation(glass.transformation, p, true));
  output.local = p;
  output.tint = hsla_to_clamped_rgba(glass.tint_color);
  output.instance = instance_id;
  return output;
}

// The blurred backdrop has one level: read without derivatives, so that reading it under the
// branches below needs no gradients.
float4 sample_backdrop(float2 q) {
  return t_sprite.SampleLevel(s_sprite, q / global_viewport_size, 0.0f);
}

float4 glass_fragment(GlassVarying input) : SV_Target {
  const Glass glass = glasses[input.instance];
  const float2 q = input.position.xy;
  if (q.x < glass.clip_bounds[0] || q.x > glass.clip_bounds[0] + glass.clip_bounds[2] ||
      q.y < glass.clip_bounds[1] || q.y > glass.clip_bounds[1] + glass.clip_bounds[3]) {
    discard;
  }
  const float rim_distance = corner_distance(input.local, glass.bounds,
                                             corners_vector(glass.corner_radii),
                                             glass.corner_superellipse);
  const float shape = saturate(0.5f - rim_distance);
  if (shape <= 0.0f) discard;
  const float edge = saturate(1.0f + rim_distance / max(glass.thickness_px, 1.0f));

  // Liquid glass bends the backdrop toward its centre near the rim; a zoom above 1 magnifies.
  const float2 centre = float2(glass.bounds.origin[0] + glass.bounds.size[0] * 0.5f,
                               glass.bounds.origin[1] + glass.bounds.size[1] * 0.5f);
  const float2 from_centre = input.local - centre;
  const float zoom = glass.background_zoom > 0.0f ? glass.background_zoom : 1.0f;
  float2 offset = from_centre / zoom - from_centre;
  const float from_length = length(from_centre);
  const float2 outward = from_length > 0.0f ? from_centre / from_length : float2(0.0f, 0.0f);
  if (glass.glass_type == 0u && glass.thickness_px > 0.0f) {
    const float bend = max(glass.refractive_index - 1.0f, 0.0f) * glass.thickness_px;
    offset -= outward * bend * edge * edge;
  }

  float4 behind = sample_backdrop(q + offset);
  if (glass.chromatic_aberration > 0.0f) {
    // Five samples across the fringe: red from the outer two, blue from the inner two.
    const float2 spread = outward * glass.chromatic_aberration * edge;
    const float4 outer_far = sample_backdrop(q + offset + 2.0f * spread);
    const float4 outer_near = sample_backdrop(q + offset + spread);
    const float4 inner_near = sample_backdrop(q + offset - spread);
    const float4 inner_far = sample_backdrop(q + offset - 2.0f * spread);
    behind = float4((outer_far.x + outer_near.x) * 0.5f, behind.y,
                    (inner_near.z + inner_far.z) * 0.5f, behind.w);
  }
  return glass_color(glass, input.local, behind, input.tint, shape, edge);
}

// [Glass backdrop blur]

[numthreads(16, 16, 1)]
void blur_compute(uint3 group_id : SV_GroupID, uint3 thread_id : SV_GroupThreadID,
                  uint thread_index : SV_GroupIndex) {
  uint out_width;
  uint out_height;
  blur_output_texture.GetDimensions(out_width, out_height);
  const int2 size = int2(int(out_width), int(out_height));
  const int2 group = int2(group_id.xy);
  const float sigma = max(blur_compute_sigma, 0.0001f);
  blur_load_samples(group, int(thread_index), size);
  GroupMemoryBarrierWithGroupSync();
  blur_pass_rows(group, int(thread_index), size, sigma);
  GroupMemoryBarrierWithGroupSync();
  const int2 target = int2(group.x * kBlurBlock + int(thread_id.x),
                           group.y * kBlurBlock + int(thread_id.y));
  if (target.x >= size.x || target.y >= size.y) return;
  blur_output_texture[uint2(target)] =
      blur_pass_columns(int2(int(thread_id.x), int(thread_id.y)), target, size, sigma);
}

// [Paths]

struct PathRasterizationVarying {
  float4 position : SV_Position;
  float4 clip_distance : SV_ClipDistance0;
  float2 st_position : TEXCOORD0;
  nointerpolation float4 color : COLOR0;
  nointerpolation uint vertex_index : INSTANCE;
};

PathRasterizationVarying path_rasterization_vertex(uint vertex_id : SV_VertexID) {
  const PathRasterizationVertex v = path_rasterization_sprites[vertex_id];
  const float2 q = float2(v.xy_position[0], v.xy_position[1]);
  PathRasterizationVarying output;
  output.position = clip_position(q);
  output.clip_distance = clip_distances(q, v.bounds);
  output.st_position = float2(v.st_position[0], v.st_position[1]);
  output.color = hsla_to_clamped_rgba(v.fill.color);
  output.vertex_index = vertex_id;
  return output;
}

float4 path_rasterization_fragment(PathRasterizationVarying input) : SV_Target {
  const PathRasterizationVertex v = path_rasterization_sprites[input.vertex_index];
  const float s = input.st_position.x;
  const float t = input.st_position.y;
  const float coverage =
      path_coverage(s, t, float2(ddx(s), ddy(s)), float2(ddx(t), ddy(t)));
  return path_color(fill_color(v.fill, input.position.xy, v.bounds, input.color), coverage);
}

struct PathSpriteVarying {
  float4 position : SV_Position;
  float2 texture_coordinate : TEXCOORD0;
  nointerpolation float4 glyph_color : COLOR0;
};

PathSpriteVarying path_sprite_vertex(uint vertex_id : SV_VertexID,
                                     uint instance_id : SV_InstanceID) {
  const PathSprite sprite = path_sprites[instance_id];
  const float2 q =
      bounds_origin(sprite.bounds) + unit_corner(vertex_id) * bounds_size(sprite.bounds);
  PathSpriteVarying output;
  output.position = clip_position(q);
  output.texture_coordinate = q / global_viewport_size;
  output.glyph_color = hsla_to_clamped_rgba(sprite.glyph_color);
  return output;
}

float4 path_sprite_fragment(PathSpriteVarying input) : SV_Target {
  return path_sprite_color(t_sprite.Sample(s_sprite, input.texture_coordinate), input.glyph_color,
                           grayscale_enhanced_contrast, gamma_ratios);
}

// [Underlines]

struct UnderlineVarying {
  float4 position : SV_Position;
  float4 clip_distance : SV_ClipDistance0;
  float2 local : TEXCOORD0;
  nointerpolation float4 color : COLOR0;
  nointerpolation uint instance : INSTANCE;
};

UnderlineVarying underline_vertex(uint vertex_id : SV_VertexID, uint instance_id : SV_InstanceID) {
  const Underline underline = underlines[instance_id];
  const float2 q =
      bounds_origin(underline.bounds) + unit_corner(vertex_id) * bounds_size(underline.bounds);
  UnderlineVarying output;
  output.position = clip_position(q);
  output.clip_distance = clip_distances(q, underline.content_mask.bounds);
  output.local = q;
  output.color = hsla_to_clamped_rgba(underline.color);
  output.instance = instance_id;
  return output;
}

float4 underline_fragment(UnderlineVarying input) : SV_Target {
  const float coverage = underline_coverage(underlines[input.instance], input.local);
  return float4(input.color.xyz, input.color.w * coverage);
}

// [Sprites]

struct SpriteVarying {
  float4 position : SV_Position;
  float4 clip_distance : SV_ClipDistance0;
  float2 local : TEXCOORD0;
  float2 texture_coordinate : TEXCOORD1;
  nointerpolation float4 color : COLOR0;
  nointerpolation uint instance : INSTANCE;
};

float2 atlas_coordinate(AtlasTile tile, float2 corner) {
  uint width;
  uint height;
  t_sprite.GetDimensions(width, height);
  const float2 origin = float2(float(tile.bounds.origin[0]), float(tile.bounds.origin[1]));
  const float2 size = float2(float(tile.bounds.size[0]), float(tile.bounds.size[1]));
  return (origin + corner * size) / float2(float(width), float(height));
}

// Monochrome and subpixel sprites.
SpriteVarying monochrome_sprite_vertex(uint vertex_id : SV_VertexID,
                                       uint instance_id : SV_InstanceID) {
  const MonochromeSprite sprite = mono_sprites[instance_id];
  const float2 corner = unit_corner(vertex_id);
  const float2 p = bounds_origin(sprite.bounds) + corner * bounds_size(sprite.bounds);
  const float2 q = apply_transformation(sprite.transformation, p, false);
  SpriteVarying output;
  output.position = clip_position(q);
  output.clip_distance = clip_distances(q, sprite.content_mask.bounds);
  output.local = p;
  output.texture_coordinate = atlas_coordinate(sprite.tile, corner);
  output.color = hsla_to_clamped_rgba(sprite.color);
  output.instance = instance_id;
  return output;
}

float4 monochrome_sprite_fragment(SpriteVarying input) : SV_Target {
  // Sampled before any branch: the sampler takes its gradients from neighbouring pixels.
  const float coverage = t_sprite.Sample(s_sprite, input.texture_coordinate).x;
  const float mask = content_mask_coverage(input.local, mono_sprites[input.instance].content_mask);
  if (mask < kMaskDiscard) return float4(0.0f, 0.0f, 0.0f, 0.0f);
  return monochrome_color(input.color, coverage, mask, grayscale_enhanced_contrast, gamma_ratios);
}

struct SubpixelOutput {
  float4 foreground : SV_Target0;
  float4 weights : SV_Target1;
};

SubpixelOutput subpixel_sprite_fragment(SpriteVarying input) {
  const float3 coverage = t_sprite.Sample(s_sprite, input.texture_coordinate).xyz;
  SubpixelOutput output;
  output.foreground = float4(input.color.xyz, 1.0f);
  output.weights =
      subpixel_weights(input.color, coverage, subpixel_enhanced_contrast, gamma_ratios);
  return output;
}

SpriteVarying polychrome_sprite_vertex(uint vertex_id : SV_VertexID,
                                       uint instance_id : SV_InstanceID) {
  const PolychromeSprite sprite = poly_sprites[instance_id];
  const float2 corner = unit_corner(vertex_id);
  const float2 p = bounds_origin(sprite.bounds) + corner * bounds_size(sprite.bounds);
  const float2 q = apply_transformation(sprite.transformation, p, false);
  SpriteVarying output;
  output.position = clip_position(q);
  output.clip_distance = clip_distances(q, sprite.content_mask.bounds);
  output.local = p;
  output.texture_coordinate = atlas_coordinate(sprite.tile, corner);
  output.color = float4(1.0f, 1.0f, 1.0f, 1.0f);
  output.instance = instance_id;
  return output;
}

float4 polychrome_sprite_fragment(SpriteVarying input) : SV_Target {
  const float4 texel = t_sprite.Sample(s_sprite, input.texture_coordinate);
  return polychrome_color(poly_sprites[input.instance], input.local, texel);
}

// [Surfaces]

struct SurfaceVarying {
  float4 position : SV_Position;
  float4 clip_distance : SV_ClipDistance0;
  float2 texture_coordinate : TEXCOORD0;
  nointerpolation uint instance : INSTANCE;
};

SurfaceVarying surface_vertex(uint vertex_id : SV_VertexID, uint instance_id : SV_InstanceID) {
  const SurfaceSprite surface = surfaces[instance_id];
  const float2 corner = unit_corner(vertex_id);
  const float2 q = bounds_origin(surface.bounds) + corner * bounds_size(surface.bounds);
  SurfaceVarying output;
  output.position = clip_position(q);
  output.clip_distance = clip_distances(q, surface.content_mask.bounds);
  output.texture_coordinate = corner;
  output.instance = instance_id;
  return output;
}

float4 surface_fragment(SurfaceVarying input) : SV_Target {
  const float y = y_texture.Sample(s_sprite, input.texture_coordinate).x;
  const float2 uv = uv_texture.Sample(s_sprite, input.texture_coordinate).xy;
  return yuv_to_rgba(y, uv.x, uv.y, surfaces[input.instance].yuv_color_matrix_type);
}

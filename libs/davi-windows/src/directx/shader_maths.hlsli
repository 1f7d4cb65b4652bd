// The instance records and the per-pixel maths of the Direct3D programs.
//
// Written in the subset of HLSL that also compiles as C++ over a small vector shim, so a Linux
// test can run these very functions against the CPU rasteriser's: scalar and vector types with
// their constructors and member access (no swizzles or vector operators), `f`-suffixed
// literals, no out parameters, no semantics. Resources, derivatives and the programs' entry
// points live in shaders.hlsl; the one resource read here is the blur's source, through
// blur_source(), which shaders.hlsl defines before including this file.
//
// Records are declared with 4-byte fields only (sub-records of scalars and scalar arrays), so
// every field sits at the same offset under any packing rule: structured buffers pack tightly,
// and a float2 or float4 at an offset that is not a multiple of its size would move elsewhere
// under the storage-buffer rules some tools apply.

#ifndef DAVI_UNROLL
#define DAVI_UNROLL [unroll]
#endif
#ifndef DAVI_GROUPSHARED
#define DAVI_GROUPSHARED groupshared
#endif

static const float kPi = 3.14159265358979f;
static const float kMaskDiscard = 0.001f;

struct Bounds {
  float origin[2];
  float size[2];
};

struct Corners {
  float top_left;
  float top_right;
  float bottom_right;
  float bottom_left;
};

struct Edges {
  float top;
  float right;
  float bottom;
  float left;
};

struct Hsla {
  float h;
  float s;
  float l;
  float a;
};

struct ContentMask {
  Bounds bounds;
  Bounds sdf_bounds;
  Corners corner_radii;
  float corner_superellipse;
};

// rotation_scale holds m0, m1, m2, m3 in memory order.
struct TransformationMatrix {
  float rotation_scale[4];
  float translation[2];
};

struct AtlasTextureId {
  uint index;
  uint kind;
};

struct AtlasBounds {
  int origin[2];
  int size[2];
};

struct AtlasTile {
  AtlasTextureId texture_id;
  uint tile_id;
  uint padding;
  AtlasBounds bounds;
};

struct ColorStop {
  float position;
  Hsla color;
};

struct LinearColorGradient {
  float angle;
  uint color_space;
  uint stop_count;
  ColorStop color_stops[8];
};

struct RadialColorGradient {
  uint color_space;
  uint stop_count;
  ColorStop color_stops[8];
  uint shape;
};

struct SlashPattern {
  Hsla color;
  float height;
};

struct CheckerboardPattern {
  Hsla color;
  float size;
};

struct Fill {
  uint fill_type;
  Hsla color;
  LinearColorGradient linear_gradient;
  RadialColorGradient radial_gradient;
  SlashPattern slash_pattern;
  CheckerboardPattern checkerboard_pattern;
};

struct Shadow {
  uint order;
  uint inset;
  float blur_radius;
  uint pad;
  Bounds element_bounds;
  Corners element_corner_radii;
  Bounds bounds;
  Corners corner_radii;
  ContentMask content_mask;
  Hsla color;
  float corner_superellipse;
  uint pad_1;
  TransformationMatrix transformation;
};

struct Quad {
  uint order;
  uint border_style;
  Bounds bounds;
  ContentMask content_mask;
  Fill fill;
  Hsla border_color;
  Corners corner_radii;
  Edges border_widths;
  float corner_superellipse;
  uint pad;
  TransformationMatrix transformation;
};

struct Glass {
  uint order;
  uint glass_type;
  Bounds bounds;
  ContentMask content_mask;
  Corners corner_radii;
  float clip_bounds[4];
  Hsla tint_color;
  float blur_radius;
  float saturation;
  float brightness;
  float noise_amount;
  float light_angle;
  float tint_opacity;
  float chromatic_aberration;
  float thickness_px;
  float refractive_index;
  float light_intensity;
  float outline_intensity;
  float ambient_strength;
  float white_overlay;
  float corner_superellipse;
  float background_zoom;
  TransformationMatrix transformation;
};

struct Underline {
  uint order;
  uint pad;
  Bounds bounds;
  ContentMask content_mask;
  Hsla color;
  float thickness;
  uint wavy;
};

// Monochrome and subpixel sprites share this record.
struct MonochromeSprite {
  uint order;
  uint pad;
  Bounds bounds;
  ContentMask content_mask;
  Hsla color;
  AtlasTile tile;
  TransformationMatrix transformation;
};

// The trailing word is the scene's and is not read; declaring it makes the programs' element
// size the buffer's 164-byte stride.
struct PolychromeSprite {
  uint order;
  uint pad;
  uint grayscale;
  float opacity;
  Bounds bounds;
  ContentMask content_mask;
  Corners corner_radii;
  AtlasTile tile;
  float corner_superellipse;
  TransformationMatrix transformation;
  uint trailing;
};

struct PathRasterizationVertex {
  float xy_position[2];
  float st_position[2];
  Fill fill;
  Bounds bounds;
};

struct PathSprite {
  Bounds bounds;
  Hsla glyph_color;
};

struct SurfaceSprite {
  Bounds bounds;
  ContentMask content_mask;
  uint yuv_color_matrix_type;
};

// [Vectors of records]

float2 bounds_origin(Bounds b) { return float2(b.origin[0], b.origin[1]); }
float2 bounds_size(Bounds b) { return float2(b.size[0], b.size[1]); }
float4 corners_vector(Corners c) {
  return float4(c.top_left, c.top_right, c.bottom_right, c.bottom_left);
}
float4 saturate4(float4 c) {
  return float4(saturate(c.x), saturate(c.y), saturate(c.z), saturate(c.w));
}

// The unit square corner of vertex 0..3 of a triangle strip: (0,0), (1,0), (0,1), (1,1).
float2 unit_corner(uint vertex_id) {
  return float2(float(vertex_id & 1u), float((vertex_id & 2u) >> 1));
}

// x' = m0 x + m1 y + tx, y' = m2 x + m3 y + ty; `transposed` swaps m1 and m2 (glass records).
float2 apply_transformation(TransformationMatrix m, float2 p, bool transposed) {
  const float m1 = transposed ? m.rotation_scale[2] : m.rotation_scale[1];
  const float m2 = transposed ? m.rotation_scale[1] : m.rotation_scale[2];
  return float2(m.translation[0] + (m.rotation_scale[0] * p.x + m1 * p.y),
                m.translation[1] + (m2 * p.x + m.rotation_scale[3] * p.y));
}

// Device pixels to clip space for a viewport of `viewport` pixels.
float4 to_clip_space(float2 q, float2 viewport) {
  return float4(2.0f * q.x / viewport.x - 1.0f, 1.0f - 2.0f * q.y / viewport.y, 0.0f, 1.0f);
}

// The four clip distances of a rectangle: inside where all are >= 0.
float4 clip_distances(float2 q, Bounds clip) {
  return float4(q.x - clip.origin[0], clip.origin[0] + clip.size[0] - q.x,
                q.y - clip.origin[1], clip.origin[1] + clip.size[1] - q.y);
}

// [Colour]

// HSLA (hue a fraction of a turn) to straight RGBA.
float4 hsla_to_rgba(Hsla color) {
  const float h = color.h;
  const float c = (1.0f - abs(2.0f * color.l - 1.0f)) * color.s;
  const float f = fmod(3.0f * h, 1.0f);
  const float x = c * (1.0f - abs(2.0f * f - 1.0f));
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  if (h >= 0.0f && h < 1.0f / 6.0f) {
    r = c;
    g = x;
  } else if (h >= 1.0f / 6.0f && h < 2.0f / 6.0f) {
    r = x;
    g = c;
  } else if (h >= 2.0f / 6.0f && h < 3.0f / 6.0f) {
    g = c;
    b = x;
  } else if (h >= 3.0f / 6.0f && h < 4.0f / 6.0f) {
    g = x;
    b = c;
  } else if (h >= 4.0f / 6.0f && h < 5.0f / 6.0f) {
    r = x;
    b = c;
  } else {
    r = c;
    b = x;
  }
  const float m = color.l - c / 2.0f;
  return float4(r + m, g + m, b + m, color.a);
}

// The colour as the output merger takes it: every channel clamped to 0..1.
float4 hsla_to_clamped_rgba(Hsla color) { return saturate4(hsla_to_rgba(color)); }

float safe_pow(float v, float e) { return pow(max(v, 0.0f), e); }

float cube_root(float v) { return v < 0.0f ? -pow(-v, 1.0f / 3.0f) : pow(v, 1.0f / 3.0f); }

// Ottosson's published linear-sRGB to Oklab matrices.
float3 linear_to_oklab(float3 c) {
  const float l = 0.4122214708f * c.x + 0.5363325363f * c.y + 0.0514459929f * c.z;
  const float m = 0.2119034982f * c.x + 0.6806995451f * c.y + 0.1073969566f * c.z;
  const float s = 0.0883024619f * c.x + 0.2817188376f * c.y + 0.6299787005f * c.z;
  const float l_ = cube_root(l);
  const float m_ = cube_root(m);
  const float s_ = cube_root(s);
  return float3(0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_,
                1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_,
                0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_);
}

float3 oklab_to_linear(float3 lab) {
  const float l_ = lab.x + 0.3963377774f * lab.y + 0.2158037573f * lab.z;
  const float m_ = lab.x - 0.1055613458f * lab.y - 0.0638541728f * lab.z;
  const float s_ = lab.x - 0.0894841775f * lab.y - 1.2914855480f * lab.z;
  const float l = l_ * l_ * l_;
  const float m = m_ * m_ * m_;
  const float s = s_ * s_ * s_;
  return float3(4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
                -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
                -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s);
}

float4 lerp4(float4 a, float4 b, float t) {
  return float4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                a.w + (b.w - a.w) * t);
}

// Colour space 1 mixes in Oklab, every other value mixes the RGBA components. Oklab works on
// linear light: the stops are decoded with gamma 2.2 first and the mix encoded again after.
float4 mix_in_color_space(float4 a, float4 b, float t, uint color_space) {
  if (color_space != 1u) return lerp4(a, b, t);
  const float decode = 2.2f;
  const float encode = 1.0f / 2.2f;
  const float3 la = linear_to_oklab(
      float3(safe_pow(a.x, decode), safe_pow(a.y, decode), safe_pow(a.z, decode)));
  const float3 lb = linear_to_oklab(
      float3(safe_pow(b.x, decode), safe_pow(b.y, decode), safe_pow(b.z, decode)));
  const float3 mixed = float3(la.x + (lb.x - la.x) * t, la.y + (lb.y - la.y) * t,
                              la.z + (lb.z - la.z) * t);
  const float3 back = oklab_to_linear(mixed);
  return float4(safe_pow(back.x, encode), safe_pow(back.y, encode), safe_pow(back.z, encode),
                a.w + (b.w - a.w) * t);
}

// The colour at parameter t between the first `stop_count` (at most 8) stops. The loop is
// unrolled so that every stop is read at a constant index.
float4 gradient_color(uint stop_count, uint color_space, ColorStop stops[8], float t) {
  const uint count = min(stop_count, 8u);
  if (count == 0u) return float4(0.0f, 0.0f, 0.0f, 0.0f);
  if (count == 1u || !(t > stops[0].position)) return hsla_to_rgba(stops[0].color);
  Hsla last = stops[0].color;
  float4 result = float4(0.0f, 0.0f, 0.0f, 0.0f);
  bool found = false;
  DAVI_UNROLL for (uint i = 0u; i < 7u; ++i) {
    if (i + 1u < count) {
      last = stops[i + 1u].color;
      if (!found && t <= stops[i + 1u].position) {
        const float p0 = stops[i].position;
        const float span = stops[i + 1u].position - p0;
        const float local = span > 0.0f ? saturate((t - p0) / span) : 1.0f;
        result = mix_in_color_space(hsla_to_rgba(stops[i].color),
                                    hsla_to_rgba(stops[i + 1u].color), local, color_space);
        found = true;
      }
    }
  }
  return found ? result : hsla_to_rgba(last);
}

// Gradients are dithered against banding by up to 2/255 either way in colour and 3/255 in alpha.
float4 dither(float4 c, float2 p) {
  const float vx = p.x * 0.618034f;
  const float vy = p.y * 0.618034f;
  const float grain = frac(sin(vx * 12.9898f + vy * 78.233f) * 43758.5f) +
                      frac(sin(vx * 39.346f + vy * 11.135f) * 24634.6f) - 1.0f;
  return float4(saturate(c.x + grain * (2.0f / 255.0f)), saturate(c.y + grain * (2.0f / 255.0f)),
                saturate(c.z + grain * (2.0f / 255.0f)), saturate(c.w + grain * (3.0f / 255.0f)));
}

// The fill's straight colour at local position p inside `bounds`; `solid` is the fill colour
// already converted (the vertex program's).
float4 fill_color(Fill fill, float2 p, Bounds bounds, float4 solid) {
  const float w = bounds.size[0];
  const float h = bounds.size[1];
  const float ox = p.x - bounds.origin[0];
  const float oy = p.y - bounds.origin[1];
  if (fill.fill_type == 1u) {
    float degrees = fmod(fill.linear_gradient.angle, 360.0f);
    if (degrees < 0.0f) degrees += 360.0f;
    const float theta = (degrees - 90.0f) * (kPi / 180.0f);
    float dir_x = cos(theta);
    float dir_y = sin(theta);
    if (h < w) {
      dir_y *= h / w;
    } else {
      dir_x *= w / h;
    }
    const float len = sqrt(dir_x * dir_x + dir_y * dir_y);
    const float ux = len > 0.0f ? dir_x / len : 0.0f;
    const float uy = len > 0.0f ? dir_y / len : 0.0f;
    const float proj = (ox - w / 2.0f) * ux + (oy - h / 2.0f) * uy;
    const float span = abs(dir_x) > abs(dir_y) ? w : h;
    const float t = span > 0.0f ? (proj + span / 2.0f) / span : 0.0f;
    return dither(gradient_color(fill.linear_gradient.stop_count,
                                 fill.linear_gradient.color_space,
                                 fill.linear_gradient.color_stops, t),
                  p);
  }
  if (fill.fill_type == 2u) {
    // Reaches 1 at the farthest corner: of the circle round the box, or of the box's ellipse.
    const float dx = ox - w / 2.0f;
    const float dy = oy - h / 2.0f;
    float t = 0.0f;
    if (fill.radial_gradient.shape == 1u) {
      const float radius = sqrt(w * w + h * h) / 2.0f;
      t = radius > 0.0f ? sqrt(dx * dx + dy * dy) / radius : 0.0f;
    } else {
      const float nx = w > 0.0f ? dx / (w / 2.0f) : 0.0f;
      const float ny = h > 0.0f ? dy / (h / 2.0f) : 0.0f;
      t = sqrt(nx * nx + ny * ny) / sqrt(2.0f);
    }
    return dither(gradient_color(fill.radial_gradient.stop_count,
                                 fill.radial_gradient.color_space,
                                 fill.radial_gradient.color_stops, t),
                  p);
  }
  if (fill.fill_type == 3u) {
    // 45 degree stripes `height` thick with equal gaps.
    const float stripe = fill.slash_pattern.height;
    if (!(stripe > 0.0f)) return float4(0.0f, 0.0f, 0.0f, 0.0f);
    const float along = (ox + oy) / sqrt(2.0f);
    return frac(along / (2.0f * stripe)) < 0.5f ? hsla_to_rgba(fill.slash_pattern.color)
                                                : float4(0.0f, 0.0f, 0.0f, 0.0f);
  }
  if (fill.fill_type == 4u) {
    // Squares of `size`, the top-left one filled; parity in float, which cannot overflow.
    const float size = fill.checkerboard_pattern.size;
    if (!(size > 0.0f)) return float4(0.0f, 0.0f, 0.0f, 0.0f);
    const float cells = floor(ox / size) + floor(oy / size);
    return fmod(abs(cells), 2.0f) == 0.0f ? hsla_to_rgba(fill.checkerboard_pattern.color)
                                          : float4(0.0f, 0.0f, 0.0f, 0.0f);
  }
  return solid;
}

bool is_solid_fill(Fill fill) { return fill.fill_type == 0u || fill.fill_type > 4u; }

// [Corner distances]

// Signed distance from p to the rectangle with corner radii (top-left, top-right,
// bottom-right, bottom-left; negative inside). A positive `superellipse` s turns the corners
// into superellipses of power 2^(2s + 1).
float corner_distance(float2 p, Bounds bounds, float4 radii, float superellipse) {
  const float ex = bounds.size[0] / 2.0f;
  const float ey = bounds.size[1] / 2.0f;
  const float dx = p.x - (bounds.origin[0] + ex);
  const float dy = p.y - (bounds.origin[1] + ey);
  float r = 0.0f;
  if (dy < 0.0f) {
    r = dx < 0.0f ? radii.x : radii.y;
  } else {
    r = dx < 0.0f ? radii.w : radii.z;
  }
  const float qx = abs(dx) - ex;
  const float qy = abs(dy) - ey;
  if (superellipse > 0.0f) {
    if (r == 0.0f) return max(qx, qy);
    const float n = exp2(2.0f * superellipse + 1.0f);
    const float sx = max(qx + r, 0.0f);
    const float sy = max(qy + r, 0.0f);
    return pow(pow(sx, n) + pow(sy, n), 1.0f / n) + min(max(qx + r, qy + r), 0.0f) - r;
  }
  const float ux = qx + r;
  const float uy = qy + r;
  const float mx = max(ux, 0.0f);
  const float my = max(uy, 0.0f);
  return sqrt(mx * mx + my * my) + min(max(ux, uy), 0.0f) - r;
}

bool has_positive_radius(Corners c) {
  return c.top_left > 0.0f || c.top_right > 0.0f || c.bottom_right > 0.0f ||
         c.bottom_left > 0.0f;
}

// 1 when no radius of the mask is positive (the clip distances cut the rectangle), else the
// coverage of its rounded rectangle.
float content_mask_coverage(float2 p, ContentMask mask) {
  if (!has_positive_radius(mask.corner_radii)) return 1.0f;
  return saturate(0.5f - corner_distance(p, mask.sdf_bounds, corners_vector(mask.corner_radii),
                                         mask.corner_superellipse));
}

// [Quads]

// The quad's rectangle inside its border, with radii shrunk by the adjoining widths.
Bounds border_inner_bounds(Quad quad) {
  const float top = max(quad.border_widths.top, 0.0f);
  const float right = max(quad.border_widths.right, 0.0f);
  const float bottom = max(quad.border_widths.bottom, 0.0f);
  const float left = max(quad.border_widths.left, 0.0f);
  Bounds inner;
  inner.origin[0] = quad.bounds.origin[0] + left;
  inner.origin[1] = quad.bounds.origin[1] + top;
  inner.size[0] = quad.bounds.size[0] - (left + right);
  inner.size[1] = quad.bounds.size[1] - (top + bottom);
  return inner;
}

float4 border_inner_radii(Quad quad) {
  const float top = max(quad.border_widths.top, 0.0f);
  const float right = max(quad.border_widths.right, 0.0f);
  const float bottom = max(quad.border_widths.bottom, 0.0f);
  const float left = max(quad.border_widths.left, 0.0f);
  return float4(max(quad.corner_radii.top_left - max(top, left), 0.0f),
                max(quad.corner_radii.top_right - max(top, right), 0.0f),
                max(quad.corner_radii.bottom_right - max(bottom, right), 0.0f),
                max(quad.corner_radii.bottom_left - max(bottom, left), 0.0f));
}

// Dashes along each side, two widths long with gaps of two widths, starting after the corner
// square; corners stay solid so that dashes never meet at odd angles.
float dash_coverage(Quad quad, float2 p) {
  const float left = quad.bounds.origin[0];
  const float top = quad.bounds.origin[1];
  const float right = left + quad.bounds.size[0];
  const float bottom = top + quad.bounds.size[1];
  const Edges w = quad.border_widths;
  const Corners r = quad.corner_radii;
  const float ext_left = max(max(w.left, r.top_left), r.bottom_left);
  const float ext_right = max(max(w.right, r.top_right), r.bottom_right);
  const float ext_top = max(max(w.top, r.top_left), r.top_right);
  const float ext_bottom = max(max(w.bottom, r.bottom_left), r.bottom_right);
  const bool in_x_band = p.x >= left + ext_left && p.x <= right - ext_right;
  const bool in_y_band = p.y >= top + ext_top && p.y <= bottom - ext_bottom;
  float along = 0.0f;
  float width = 0.0f;
  if (in_x_band && !in_y_band) {
    along = p.x - (left + ext_left);
    width = p.y < top + ext_top ? w.top : w.bottom;
  } else if (in_y_band && !in_x_band) {
    along = p.y - (top + ext_top);
    width = p.x < left + ext_left ? w.left : w.right;
  } else {
    return 1.0f;
  }
  if (!(width > 0.0f)) return 1.0f;
  const float dash = 2.0f * width;
  const float phase = along - floor(along / (2.0f * dash)) * (2.0f * dash);
  return saturate(min(phase, dash - phase) + 0.5f);
}

// The quad's straight colour at local position p: the border over the fill, faded by the
// outer edge and the content mask. `border_rgba` and `solid_rgba` are the converted colours.
float4 quad_color(Quad quad, float2 p, float4 border_rgba, float4 solid_rgba) {
  const float mask = content_mask_coverage(p, quad.content_mask);
  if (mask < kMaskDiscard) return float4(0.0f, 0.0f, 0.0f, 0.0f);
  const float outer = saturate(0.5f - corner_distance(p, quad.bounds,
                                                      corners_vector(quad.corner_radii),
                                                      quad.corner_superellipse));
  if (outer <= 0.0f) return float4(0.0f, 0.0f, 0.0f, 0.0f);
  const float4 fill = saturate4(fill_color(quad.fill, p, quad.bounds, solid_rgba));
  const Edges w = quad.border_widths;
  float border_amount = 0.0f;
  if (w.top > 0.0f || w.right > 0.0f || w.bottom > 0.0f || w.left > 0.0f) {
    const Bounds inner = border_inner_bounds(quad);
    if (inner.size[0] <= 0.0f || inner.size[1] <= 0.0f) {
      border_amount = 1.0f;
    } else {
      border_amount = saturate(0.5f + corner_distance(p, inner, border_inner_radii(quad),
                                                      quad.corner_superellipse));
    }
    if (border_amount > 0.0f && quad.border_style == 1u) {
      border_amount *= dash_coverage(quad, p);
    }
  }
  const float ba = border_rgba.w * border_amount;
  const float fa = fill.w * (1.0f - ba);
  const float alpha = ba + fa;
  float4 result = float4(0.0f, 0.0f, 0.0f, 0.0f);
  if (alpha > 0.0f) {
    result.x = (border_rgba.x * ba + fill.x * fa) / alpha;
    result.y = (border_rgba.y * ba + fill.y * fa) / alpha;
    result.z = (border_rgba.z * ba + fill.z * fa) / alpha;
  }
  result.w = alpha * outer * mask;
  return result;
}

// [Shadows]

// erf(x) ~ 1 - 1/(1 + 0.278393|x| + 0.230389x^2 + 0.000972|x|^3 + 0.078108x^4)^4, signed.
float erf_approx(float x) {
  const float ax = abs(x);
  const float d = 1.0f + 0.278393f * ax + 0.230389f * ax * ax + 0.000972f * ax * ax * ax +
                  0.078108f * ax * ax * ax * ax;
  const float d2 = d * d;
  const float e = 1.0f - 1.0f / (d2 * d2);
  return x < 0.0f ? -e : e;
}

float smooth_step_unit(float x) { return x * x * (3.0f - 2.0f * x); }

// The rectangle a shadow shades: its element (inset) or its shape grown by 3 sigma (outer).
Bounds shadow_area(Shadow shadow) {
  if (shadow.inset != 0u) return shadow.element_bounds;
  const float grow = 3.0f * max(shadow.blur_radius, 0.0f);
  Bounds area;
  area.origin[0] = shadow.bounds.origin[0] - grow;
  area.origin[1] = shadow.bounds.origin[1] - grow;
  area.size[0] = shadow.bounds.size[0] + 2.0f * grow;
  area.size[1] = shadow.bounds.size[1] + 2.0f * grow;
  return area;
}

// Half the shape's horizontal extent at height y from its centre, shortened inside a corner.
float shadow_row_extent(float y, float radius, float hx, float hy) {
  const float r = max(radius, 0.0f);
  const float delta = min(hy - r - abs(y), 0.0f);
  return hx - r + sqrt(max(0.0f, r * r - delta * delta));
}

// The blurred shape integrated over four rows spread evenly across [-3 sigma, +3 sigma] around p,
// clipped to the shape; each row's horizontal coverage through erf, weighted by a Gaussian of
// standard deviation `deviation` and the step length.
float shadow_integral(Shadow shadow, float2 p, float deviation, float scale, float row_factor) {
  const float hx = shadow.bounds.size[0] / 2.0f;
  const float hy = shadow.bounds.size[1] / 2.0f;
  const float y = p.y - (shadow.bounds.origin[1] + hy);
  const float x = p.x - (shadow.bounds.origin[0] + hx);
  const float sigma = shadow.blur_radius;
  const float low = max(y - 3.0f * sigma, -hy);
  const float high = min(y + 3.0f * sigma, hy);
  if (!(high > low)) return 0.0f;
  const float row_step = (high - low) / 4.0f;
  const float normaliser = sqrt(2.0f * kPi) * deviation;
  const Corners r = shadow.corner_radii;
  float sum = 0.0f;
  DAVI_UNROLL for (int i = 0; i < 4; ++i) {
    const float row_y = low + (float(i) + 0.5f) * row_step;
    const float dy = y - row_y;
    const float weight = exp(-(dy * dy) / (2.0f * deviation * deviation)) / normaliser;
    float radius = 0.0f;
    if (x < 0.0f) {
      radius = row_y < 0.0f ? r.top_left : r.bottom_left;
    } else {
      radius = row_y < 0.0f ? r.top_right : r.bottom_right;
    }
    const float extent = shadow_row_extent(row_y, radius, hx, hy);
    const float blur = 0.5f * (erf_approx((x + extent) * scale) - erf_approx((x - extent) * scale));
    sum += blur * weight * row_step * row_factor;
  }
  return sum;
}

// The shadow's straight colour at local position p; `rgba` is its converted colour.
float4 shadow_color(Shadow shadow, float2 p, float4 rgba) {
  const float mask = content_mask_coverage(p, shadow.content_mask);
  if (mask < kMaskDiscard) return float4(0.0f, 0.0f, 0.0f, 0.0f);
  const float se = shadow.corner_superellipse;
  const float d_e = corner_distance(p, shadow.element_bounds,
                                    corners_vector(shadow.element_corner_radii), se);
  const bool inset = shadow.inset != 0u;
  const float sigma = shadow.blur_radius;
  float alpha = 0.0f;
  if (!(sigma > 0.0f)) {
    const float d_s = corner_distance(p, shadow.bounds, corners_vector(shadow.corner_radii), se);
    alpha = inset ? min(smooth_step_unit(saturate((1.0f - d_e) / 2.0f)),
                        smooth_step_unit(saturate((1.0f + d_s) / 2.0f)))
                  : min(smooth_step_unit(saturate((1.0f + d_e) / 2.0f)),
                        smooth_step_unit(saturate((1.0f - d_s) / 2.0f)));
  } else if (inset) {
    const float integral = shadow_integral(shadow, p, sigma, sqrt(0.5f) / sigma, 1.2f);
    alpha = min(smooth_step_unit(saturate((1.0f - d_e) / 2.0f)), 1.0f - integral);
  } else {
    const float integral =
        shadow_integral(shadow, p, 0.6f * sigma, sqrt(0.5f) / (0.5f * sigma), 1.0f);
    alpha = min(integral, smooth_step_unit(saturate((1.0f + d_e) / 2.0f)));
  }
  // The element's own area (outer) or what lies outside it (inset) is never shadowed.
  if (inset ? d_e >= 1.0f : d_e <= -1.0f) alpha = 0.0f;
  return float4(rgba.x, rgba.y, rgba.z, rgba.w * saturate(alpha) * mask);
}

// [Underlines]

// The underline's coverage at local position p: 1 for a straight one, a band of `thickness`
// around a sine wave for a wavy one.
float underline_coverage(Underline underline, float2 p) {
  if (underline.wavy == 0u) return 1.0f;
  const float h = underline.bounds.size[1];
  if (!(h > 0.0f)) return 0.0f;
  const float t = underline.thickness;
  const float omega = 2.0f * kPi * t / h;
  const float amplitude = 0.8f * t / h;
  const float u = (p.x - underline.bounds.origin[0]) / h;
  const float v = (p.y - underline.bounds.origin[1]) / h - 0.5f;
  const float slope = amplitude * omega * cos(u * omega);
  const float dist = (v - amplitude * sin(u * omega)) / sqrt(1.0f + slope * slope);
  return saturate(0.5f - (abs(dist * h) - t / 2.0f));
}

// [Glyphs]

// Brightness of a glyph colour for the contrast correction.
float glyph_brightness(float4 rgba) { return rgba.x * 0.3f + rgba.y * 0.59f + rgba.z * 0.11f; }

// Coverage after enhanced contrast and the gamma ratios g: the contrast k fades out for light
// colours (brightness b); the gamma term uses `channel` (b itself for one-channel glyphs).
float corrected_coverage(float coverage, float brightness, float channel, float contrast,
                         float4 g) {
  const float k = contrast * saturate(4.0f * (0.75f - brightness));
  const float e = coverage * (k + 1.0f) / (coverage * k + 1.0f);
  return e + e * (1.0f - e) * ((g.x * channel + g.y) * e + (g.z * channel + g.w));
}

// A monochrome glyph's straight colour for sampled coverage `coverage`.
float4 monochrome_color(float4 rgba, float coverage, float mask, float contrast, float4 gamma) {
  const float b = glyph_brightness(rgba);
  const float corrected = corrected_coverage(coverage, b, b, contrast, gamma);
  return float4(rgba.x, rgba.y, rgba.z, rgba.w * corrected * mask);
}

// Per-channel weights of a subpixel glyph (the second output of the dual-source blend).
float4 subpixel_weights(float4 rgba, float3 coverage, float contrast, float4 gamma) {
  const float b = glyph_brightness(rgba);
  return float4(saturate(rgba.w * corrected_coverage(coverage.x, b, rgba.x, contrast, gamma)),
                saturate(rgba.w * corrected_coverage(coverage.y, b, rgba.y, contrast, gamma)),
                saturate(rgba.w * corrected_coverage(coverage.z, b, rgba.z, contrast, gamma)),
                1.0f);
}

// A polychrome sprite's straight colour for the sampled texel (RGBA).
float4 polychrome_color(PolychromeSprite sprite, float2 p, float4 texel) {
  const float mask = content_mask_coverage(p, sprite.content_mask);
  if (mask < kMaskDiscard) return float4(0.0f, 0.0f, 0.0f, 0.0f);
  float4 color = texel;
  if ((sprite.grayscale & 0xFFu) != 0u) {
    const float grey = color.x * 0.2126f + color.y * 0.7152f + color.z * 0.0722f;
    color = float4(grey, grey, grey, color.w);
  }
  const float corners = saturate(0.5f - corner_distance(p, sprite.bounds,
                                                        corners_vector(sprite.corner_radii),
                                                        sprite.corner_superellipse));
  color.w *= mask * corners * sprite.opacity;
  return color;
}

// [Paths]

// Coverage of a curve triangle at curve coordinates (s, t) with their screen derivatives:
// 1 for a plain triangle, else the signed distance to s^2 = t in pixels.
float path_coverage(float s, float t, float2 ds, float2 dt) {
  if (sqrt(ds.x * ds.x + ds.y * ds.y) < 0.001f) return 1.0f;
  const float f = s * s - t;
  const float gx = 2.0f * s * ds.x - dt.x;
  const float gy = 2.0f * s * ds.y - dt.y;
  return saturate(0.5f - f / sqrt(gx * gx + gy * gy));
}

// A resolved path texel (premultiplied) as its sprite draws it: a glyph's texel in the glyph's
// straight colour `glyph`, its coverage corrected as a monochrome glyph's; others unchanged.
float4 path_sprite_color(float4 texel, float4 glyph, float contrast, float4 gamma) {
  if (!(glyph.w > 0.0f)) return texel;
  const float b = glyph_brightness(glyph);
  const float coverage = saturate(texel.w / glyph.w);
  const float a = saturate(glyph.w * corrected_coverage(coverage, b, b, contrast, gamma));
  return float4(glyph.x * a, glyph.y * a, glyph.z * a, a);
}

// Premultiplied path colour from the fill's straight colour and the curve coverage.
float4 path_color(float4 fill, float coverage) {
  const float4 c = saturate4(fill);
  const float a = c.w * coverage;
  return saturate4(float4(c.x * a, c.y * a, c.z * a, a));
}

// [Surfaces]

// Video YUV to RGB: BT.709 when `matrix_type` is nonzero, else BT.601; full range.
float4 yuv_to_rgba(float y, float u, float v, uint matrix_type) {
  const float cu = u - 0.5f;
  const float cv = v - 0.5f;
  if (matrix_type != 0u) {
    return float4(y + 1.5748f * cv, y - 0.1873f * cu - 0.4681f * cv, y + 1.8556f * cu, 1.0f);
  }
  return float4(y + 1.402f * cv, y - 0.3441f * cu - 0.7141f * cv, y + 1.772f * cu, 1.0f);
}

// [Glass]

// Glass over the blurred backdrop sample `behind` at local position p: saturation and
// brightness, a tint, a white overlay, then the effects that only draw when their amounts are
// nonzero (grain, directional light with ambient, rim outline). `shape` is the coverage of the
// glass's rounded shape, `edge` how close p is to its rim (1 on it, 0 from `thickness_px` in).
float4 glass_color(Glass glass, float2 p, float4 behind, float4 tint, float shape, float edge) {
  float3 c = float3(behind.x, behind.y, behind.z);
  const float grey = c.x * 0.2126f + c.y * 0.7152f + c.z * 0.0722f;
  c = float3((grey + (c.x - grey) * glass.saturation) * glass.brightness,
             (grey + (c.y - grey) * glass.saturation) * glass.brightness,
             (grey + (c.z - grey) * glass.saturation) * glass.brightness);
  const float tint_amount = saturate(glass.tint_opacity * tint.w);
  c = float3(c.x + (tint.x - c.x) * tint_amount, c.y + (tint.y - c.y) * tint_amount,
             c.z + (tint.z - c.z) * tint_amount);
  const float white = saturate(glass.white_overlay);
  c = float3(c.x + (1.0f - c.x) * white, c.y + (1.0f - c.y) * white, c.z + (1.0f - c.z) * white);
  if (glass.noise_amount > 0.0f) {
    const float speckle = frac(sin(p.x * 12.9898f + p.y * 78.233f) * 43758.5f) - 0.5f;
    const float n = speckle * glass.noise_amount * (glass.glass_type == 1u ? 0.2f : 0.1f);
    c = float3(c.x + n, c.y + n, c.z + n);
  }
  if (glass.light_intensity > 0.0f || glass.ambient_strength > 0.0f) {
    // Light from `light_angle` brightens the rim that faces it.
    const float cx = glass.bounds.origin[0] + glass.bounds.size[0] / 2.0f;
    const float cy = glass.bounds.origin[1] + glass.bounds.size[1] / 2.0f;
    const float dx = (p.x - cx) / max(glass.bounds.size[0] / 2.0f, 1.0f);
    const float dy = (p.y - cy) / max(glass.bounds.size[1] / 2.0f, 1.0f);
    const float facing = saturate(dx * cos(glass.light_angle) + dy * sin(glass.light_angle));
    const float light = glass.light_intensity * facing * edge + glass.ambient_strength * 0.1f;
    c = float3(c.x + light, c.y + light, c.z + light);
  }
  if (glass.outline_intensity > 0.0f) {
    const float rim = glass.outline_intensity * saturate((edge - 0.8f) * 5.0f);
    c = float3(c.x + (1.0f - c.x) * rim, c.y + (1.0f - c.y) * rim, c.z + (1.0f - c.z) * rim);
  }
  return float4(c.x, c.y, c.z, shape);
}

// [Glass backdrop blur]

// The compute program's passes; between them every thread of the group waits for the others.
// `blur_source(uv)` is the bilinear sample of the frame at normalised coordinates uv.

static const int kBlurRadius = 13;
static const int kBlurBlock = 16;
static const int kBlurTile = 42;  // the block and kBlurRadius texels on every side
static const int kBlurThreads = 256;

// Source samples at the output grid's texel centres, as 8-bit RGBA.
DAVI_GROUPSHARED uint blur_samples[kBlurTile * kBlurTile];
// The horizontal pass over the tile's rows, for the block's columns only.
DAVI_GROUPSHARED float4 blur_rows[kBlurTile * kBlurBlock];

uint unorm8(float v) { return uint(saturate(v) * 255.0f + 0.5f); }

uint pack_rgba8(float4 c) {
  return unorm8(c.x) | (unorm8(c.y) << 8) | (unorm8(c.z) << 16) | (unorm8(c.w) << 24);
}

float4 unpack_rgba8(uint v) {
  return float4(float(v & 0xFFu) / 255.0f, float((v >> 8) & 0xFFu) / 255.0f,
                float((v >> 16) & 0xFFu) / 255.0f, float(v >> 24) / 255.0f);
}

float blur_weight(int d, float sigma) { return exp(-float(d * d) / (2.0f * sigma * sigma)); }

// The tile's first texel in the output grid.
int2 blur_tile_origin(int2 group) {
  return int2(group.x * kBlurBlock - kBlurRadius, group.y * kBlurBlock - kBlurRadius);
}

// Loads the group's 42 x 42 samples, 256 at a time (thread `thread_index` loads every 256th).
void blur_load_samples(int2 group, int thread_index, int2 size) {
  const int2 origin = blur_tile_origin(group);
  for (int i = thread_index; i < kBlurTile * kBlurTile; i += kBlurThreads) {
    const float u = (float(origin.x + i % kBlurTile) + 0.5f) / float(size.x);
    const float v = (float(origin.y + i / kBlurTile) + 0.5f) / float(size.y);
    blur_samples[i] = pack_rgba8(blur_source(float2(u, v)));
  }
}

// Horizontal pass over every row of the tile for the block's columns. Texels outside the output
// grid take no part: the weights are summed over those inside.
void blur_pass_rows(int2 group, int thread_index, int2 size, float sigma) {
  const int2 origin = blur_tile_origin(group);
  for (int j = thread_index; j < kBlurTile * kBlurBlock; j += kBlurThreads) {
    const int row = j / kBlurBlock;
    const int column = j % kBlurBlock + kBlurRadius;
    float4 sum = float4(0.0f, 0.0f, 0.0f, 0.0f);
    float total = 0.0f;
    for (int d = -kBlurRadius; d <= kBlurRadius; ++d) {
      const int x = origin.x + column + d;
      if (x < 0 || x >= size.x) continue;
      const float weight = blur_weight(d, sigma);
      const float4 c = unpack_rgba8(blur_samples[row * kBlurTile + column + d]);
      sum = float4(sum.x + c.x * weight, sum.y + c.y * weight, sum.z + c.z * weight,
                   sum.w + c.w * weight);
      total += weight;
    }
    blur_rows[j] = total > 0.0f ? float4(sum.x / total, sum.y / total, sum.z / total, sum.w / total)
                                : float4(0.0f, 0.0f, 0.0f, 0.0f);
  }
}

// Vertical pass for the thread's texel (`thread` within the block, `target` in the grid).
float4 blur_pass_columns(int2 thread, int2 target, int2 size, float sigma) {
  float4 sum = float4(0.0f, 0.0f, 0.0f, 0.0f);
  float total = 0.0f;
  for (int d = -kBlurRadius; d <= kBlurRadius; ++d) {
    const int y = target.y + d;
    if (y < 0 || y >= size.y) continue;
    const float weight = blur_weight(d, sigma);
    const float4 c = blur_rows[(thread.y + kBlurRadius + d) * kBlurBlock + thread.x];
    sum = float4(sum.x + c.x * weight, sum.y + c.y * weight, sum.z + c.z * weight,
                 sum.w + c.w * weight);
    total += weight;
  }
  return float4(sum.x / total, sum.y / total, sum.z / total, sum.w / total);
}

#pragma once
// The primitive records of a Scene.
//
// Shadow, Quad, Glass, Underline and the three sprite records are a hardware format: the
// renderer uploads the kind lists to GPU structured buffers byte for byte, so every size and
// offset below is asserted (little-endian, 4-byte aligned, field names as the shaders have them).
// Path and Surface hold resources and are converted by the renderer; they are never uploaded.
//
// All coordinates, lengths and radii are scaled pixels (logical pixels times the scale factor).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "davi/color.h"
#include "davi/geometry.h"
#include "davi/scene/atlas.h"
#include "davi/scene/content_mask.h"
#include "davi/style/background.h"

namespace davi::scene {

using color::Hsla;
using geometry::Edges;
using geometry::Point;

using DrawOrder = std::uint32_t;

// The paint of a quad or a path. Members that do not belong to `fill_type` are zero, except
// that the pattern kinds also copy their colour into `color`.
struct Fill {
  std::uint32_t fill_type = 0;  // the Background kind number
  Hsla color;
  style::LinearGradient linear_gradient;
  style::RadialGradient radial_gradient;
  style::SlashPattern slash_pattern;
  style::CheckerboardPattern checkerboard_pattern;

  static Fill solid(Hsla color);
  static Fill linear(const style::LinearGradient& gradient);
  static Fill radial(const style::RadialGradient& gradient);
  static Fill slash(Hsla color, float height);
  static Fill checkerboard(Hsla color, float size);
  static Fill from_background(const style::Background& background);

  // Alpha factor f (see Hsla::shift_alpha) applied to `color`, to all 8 stops of both gradients
  // whatever their stop counts, and to both pattern colours; everything else copied.
  Fill with_opacity(float factor) const;

  friend bool operator==(const Fill&, const Fill&) = default;
};

struct Quad {
  DrawOrder order = 0;
  std::uint32_t border_style = 0;  // 0 Solid, 1 Dashed
  Bounds<ScaledPixels> bounds;
  ContentMask<ScaledPixels> content_mask;
  Fill fill;
  Hsla border_color;
  Corners<ScaledPixels> corner_radii;
  Edges<ScaledPixels> border_widths;
  float corner_superellipse = 0;
  std::uint32_t pad = 0;
  TransformationMatrix transformation;
};

struct Shadow {
  DrawOrder order = 0;
  std::uint32_t inset = 0;  // 1 for an inset shadow
  float blur_radius = 0;
  std::uint32_t pad = 0;
  Bounds<ScaledPixels> element_bounds;  // what clips and orders the shadow
  Corners<ScaledPixels> element_corner_radii;
  Bounds<ScaledPixels> bounds;  // the shadow shape: offset, grown or shrunk by the spread
  Corners<ScaledPixels> corner_radii;
  ContentMask<ScaledPixels> content_mask;
  Hsla color;
  float corner_superellipse = 0;
  std::uint32_t pad_1 = 0;
  TransformationMatrix transformation;
};

struct Glass {
  DrawOrder order = 0;
  std::uint32_t glass_type = 0;  // 0 Liquid, 1 Frosted
  Bounds<ScaledPixels> bounds;
  ContentMask<ScaledPixels> content_mask;
  Corners<ScaledPixels> corner_radii;
  float clip_bounds[4] = {0, 0, 0, 0};  // the content mask's bounds: x, y, width, height
  Hsla tint_color;
  float blur_radius = 0;
  float saturation = 0;
  float brightness = 0;
  float noise_amount = 0;
  float light_angle = 0;  // radians
  float tint_opacity = 0;
  float chromatic_aberration = 0;
  float thickness_px = 0;
  float refractive_index = 0;
  float light_intensity = 0;
  float outline_intensity = 0;
  float ambient_strength = 0;
  float white_overlay = 0;
  float corner_superellipse = 0;
  float background_zoom = 0;
  TransformationMatrix transformation;
};

struct Underline {
  DrawOrder order = 0;
  std::uint32_t pad = 0;
  Bounds<ScaledPixels> bounds;
  ContentMask<ScaledPixels> content_mask;
  Hsla color;
  float thickness = 0;
  std::uint32_t wavy = 0;  // 1 wavy, 0 straight
};

// A glyph or icon from the atlas, tinted with one colour.
struct MonochromeSprite {
  DrawOrder order = 0;
  std::uint32_t pad = 0;
  Bounds<ScaledPixels> bounds;
  ContentMask<ScaledPixels> content_mask;
  Hsla color;
  AtlasTile tile;
  TransformationMatrix transformation;
};

// The same layout as MonochromeSprite, antialiased per colour channel.
struct SubpixelSprite {
  DrawOrder order = 0;
  std::uint32_t pad = 0;
  Bounds<ScaledPixels> bounds;
  ContentMask<ScaledPixels> content_mask;
  Hsla color;
  AtlasTile tile;
  TransformationMatrix transformation;
};

// A coloured image or emoji from the atlas. The shaders read the first 160 bytes; the trailing
// word makes the list stride 164.
struct PolychromeSprite {
  DrawOrder order = 0;
  std::uint32_t pad = 0;
  std::uint32_t grayscale = 0;  // a whole word: 1 grey, 0 colour
  float opacity = 0;
  Bounds<ScaledPixels> bounds;
  ContentMask<ScaledPixels> content_mask;
  Corners<ScaledPixels> corner_radii;
  AtlasTile tile;
  float corner_superellipse = 0;
  TransformationMatrix transformation;
  std::uint32_t trailing = 0;
};

struct PathVertex {
  Point<ScaledPixels> xy_position;
  Point<float> st_position;  // curve parameters; (0, 1) for plain triangles
  ContentMask<ScaledPixels> content_mask;
};

// A filled vector shape: tessellated triangles, three vertices each.
struct Path {
  std::vector<PathVertex> vertices;
  // A shape built once and painted again each frame: its triangles, shared instead of copied, and
  // drawn at (p + shared_offset) * shared_scale; `vertices` is then empty.
  std::shared_ptr<const std::vector<PathVertex>> shared_vertices;
  Point<ScaledPixels> shared_offset;
  float shared_scale = 1;
  std::uint64_t id = 0;  // set on insertion: the number of paths already in the scene
  Bounds<ScaledPixels> bounds;
  Point<ScaledPixels> builder_start;    // kept from construction, scaled with the path
  Point<ScaledPixels> builder_current;
  std::uint64_t builder_count = 0;
  Fill fill;
  DrawOrder order = 0;
  ContentMask<ScaledPixels> content_mask;
  // Text ink (a glyph outline, or a rule set with glyphs): its edge coverage is corrected as the
  // text rasteriser corrects glyph coverage, so that it reads as dark as the text beside it.
  bool glyph = false;

  // A path with both builder points at `start`, zero-size bounds there and no vertex.
  static Path starting_at(Point<ScaledPixels> start);

  // The triangles' vertices, own or shared; positions as stored (see position()).
  std::span<const PathVertex> triangles() const noexcept {
    return shared_vertices ? std::span<const PathVertex>(*shared_vertices)
                           : std::span<const PathVertex>(vertices);
  }
  // Where vertex `v` of triangles() lies in the scene.
  Point<ScaledPixels> position(const PathVertex& v) const noexcept {
    if (!shared_vertices) return v.xy_position;
    return {ScaledPixels{(v.xy_position.x.value + shared_offset.x.value) * shared_scale},
            ScaledPixels{(v.xy_position.y.value + shared_offset.y.value) * shared_scale}};
  }
};

// A counted GPU texture view; the platform decides what it points at.
using TextureView = std::shared_ptr<const void>;

// An externally produced video frame (luma and chroma planes).
struct Surface {
  TextureView y_texture;
  TextureView uv_texture;
  Bounds<ScaledPixels> bounds;
  DrawOrder order = 0;
  ContentMask<ScaledPixels> content_mask;
  std::uint8_t yuv_color_matrix_type = 0;  // 0 or 1
};

// [Hardware layouts]

#define DAVI_RECORD_FIELD(record, field, offset) \
  static_assert(offsetof(record, field) == (offset), #record "." #field)

static_assert(sizeof(Bounds<ScaledPixels>) == 16);
DAVI_RECORD_FIELD(Bounds<ScaledPixels>, origin, 0);
DAVI_RECORD_FIELD(Bounds<ScaledPixels>, size, 8);
static_assert(sizeof(Corners<ScaledPixels>) == 16);
DAVI_RECORD_FIELD(Corners<ScaledPixels>, top_left, 0);
DAVI_RECORD_FIELD(Corners<ScaledPixels>, top_right, 4);
DAVI_RECORD_FIELD(Corners<ScaledPixels>, bottom_right, 8);
DAVI_RECORD_FIELD(Corners<ScaledPixels>, bottom_left, 12);
static_assert(sizeof(Edges<ScaledPixels>) == 16);
DAVI_RECORD_FIELD(Edges<ScaledPixels>, top, 0);
DAVI_RECORD_FIELD(Edges<ScaledPixels>, right, 4);
DAVI_RECORD_FIELD(Edges<ScaledPixels>, bottom, 8);
DAVI_RECORD_FIELD(Edges<ScaledPixels>, left, 12);
static_assert(sizeof(Hsla) == 16);
DAVI_RECORD_FIELD(Hsla, h, 0);
DAVI_RECORD_FIELD(Hsla, s, 4);
DAVI_RECORD_FIELD(Hsla, l, 8);
DAVI_RECORD_FIELD(Hsla, a, 12);

static_assert(sizeof(ContentMask<ScaledPixels>) == 52);
DAVI_RECORD_FIELD(ContentMask<ScaledPixels>, bounds, 0);
DAVI_RECORD_FIELD(ContentMask<ScaledPixels>, sdf_bounds, 16);
DAVI_RECORD_FIELD(ContentMask<ScaledPixels>, corner_radii, 32);
DAVI_RECORD_FIELD(ContentMask<ScaledPixels>, corner_superellipse, 48);

static_assert(sizeof(TransformationMatrix) == 24);
DAVI_RECORD_FIELD(TransformationMatrix, rotation_scale, 0);
DAVI_RECORD_FIELD(TransformationMatrix, translation, 16);

static_assert(sizeof(style::ColorStop) == 20);
DAVI_RECORD_FIELD(style::ColorStop, position, 0);
DAVI_RECORD_FIELD(style::ColorStop, color, 4);

static_assert(sizeof(Fill) == 404);
DAVI_RECORD_FIELD(Fill, fill_type, 0);
DAVI_RECORD_FIELD(Fill, color, 4);
DAVI_RECORD_FIELD(Fill, linear_gradient.angle, 20);
DAVI_RECORD_FIELD(Fill, linear_gradient.color_space, 24);
DAVI_RECORD_FIELD(Fill, linear_gradient.stop_count, 28);
DAVI_RECORD_FIELD(Fill, linear_gradient.color_stops, 32);
DAVI_RECORD_FIELD(Fill, radial_gradient.color_space, 192);
DAVI_RECORD_FIELD(Fill, radial_gradient.stop_count, 196);
DAVI_RECORD_FIELD(Fill, radial_gradient.color_stops, 200);
DAVI_RECORD_FIELD(Fill, radial_gradient.shape, 360);
DAVI_RECORD_FIELD(Fill, slash_pattern.color, 364);
DAVI_RECORD_FIELD(Fill, slash_pattern.height, 380);
DAVI_RECORD_FIELD(Fill, checkerboard_pattern.color, 384);
DAVI_RECORD_FIELD(Fill, checkerboard_pattern.size, 400);

static_assert(sizeof(Quad) == 560);
DAVI_RECORD_FIELD(Quad, order, 0);
DAVI_RECORD_FIELD(Quad, border_style, 4);
DAVI_RECORD_FIELD(Quad, bounds, 8);
DAVI_RECORD_FIELD(Quad, content_mask, 24);
DAVI_RECORD_FIELD(Quad, fill, 76);
DAVI_RECORD_FIELD(Quad, border_color, 480);
DAVI_RECORD_FIELD(Quad, corner_radii, 496);
DAVI_RECORD_FIELD(Quad, border_widths, 512);
DAVI_RECORD_FIELD(Quad, corner_superellipse, 528);
DAVI_RECORD_FIELD(Quad, pad, 532);
DAVI_RECORD_FIELD(Quad, transformation, 536);

static_assert(sizeof(Shadow) == 180);
DAVI_RECORD_FIELD(Shadow, order, 0);
DAVI_RECORD_FIELD(Shadow, inset, 4);
DAVI_RECORD_FIELD(Shadow, blur_radius, 8);
DAVI_RECORD_FIELD(Shadow, pad, 12);
DAVI_RECORD_FIELD(Shadow, element_bounds, 16);
DAVI_RECORD_FIELD(Shadow, element_corner_radii, 32);
DAVI_RECORD_FIELD(Shadow, bounds, 48);
DAVI_RECORD_FIELD(Shadow, corner_radii, 64);
DAVI_RECORD_FIELD(Shadow, content_mask, 80);
DAVI_RECORD_FIELD(Shadow, color, 132);
DAVI_RECORD_FIELD(Shadow, corner_superellipse, 148);
DAVI_RECORD_FIELD(Shadow, pad_1, 152);
DAVI_RECORD_FIELD(Shadow, transformation, 156);

static_assert(sizeof(Glass) == 208);
DAVI_RECORD_FIELD(Glass, order, 0);
DAVI_RECORD_FIELD(Glass, glass_type, 4);
DAVI_RECORD_FIELD(Glass, bounds, 8);
DAVI_RECORD_FIELD(Glass, content_mask, 24);
DAVI_RECORD_FIELD(Glass, corner_radii, 76);
DAVI_RECORD_FIELD(Glass, clip_bounds, 92);
DAVI_RECORD_FIELD(Glass, tint_color, 108);
DAVI_RECORD_FIELD(Glass, blur_radius, 124);
DAVI_RECORD_FIELD(Glass, saturation, 128);
DAVI_RECORD_FIELD(Glass, brightness, 132);
DAVI_RECORD_FIELD(Glass, noise_amount, 136);
DAVI_RECORD_FIELD(Glass, light_angle, 140);
DAVI_RECORD_FIELD(Glass, tint_opacity, 144);
DAVI_RECORD_FIELD(Glass, chromatic_aberration, 148);
DAVI_RECORD_FIELD(Glass, thickness_px, 152);
DAVI_RECORD_FIELD(Glass, refractive_index, 156);
DAVI_RECORD_FIELD(Glass, light_intensity, 160);
DAVI_RECORD_FIELD(Glass, outline_intensity, 164);
DAVI_RECORD_FIELD(Glass, ambient_strength, 168);
DAVI_RECORD_FIELD(Glass, white_overlay, 172);
DAVI_RECORD_FIELD(Glass, corner_superellipse, 176);
DAVI_RECORD_FIELD(Glass, background_zoom, 180);
DAVI_RECORD_FIELD(Glass, transformation, 184);

static_assert(sizeof(Underline) == 100);
DAVI_RECORD_FIELD(Underline, order, 0);
DAVI_RECORD_FIELD(Underline, pad, 4);
DAVI_RECORD_FIELD(Underline, bounds, 8);
DAVI_RECORD_FIELD(Underline, content_mask, 24);
DAVI_RECORD_FIELD(Underline, color, 76);
DAVI_RECORD_FIELD(Underline, thickness, 92);
DAVI_RECORD_FIELD(Underline, wavy, 96);

static_assert(sizeof(MonochromeSprite) == 148);
DAVI_RECORD_FIELD(MonochromeSprite, order, 0);
DAVI_RECORD_FIELD(MonochromeSprite, pad, 4);
DAVI_RECORD_FIELD(MonochromeSprite, bounds, 8);
DAVI_RECORD_FIELD(MonochromeSprite, content_mask, 24);
DAVI_RECORD_FIELD(MonochromeSprite, color, 76);
DAVI_RECORD_FIELD(MonochromeSprite, tile, 92);
DAVI_RECORD_FIELD(MonochromeSprite, transformation, 124);

static_assert(sizeof(SubpixelSprite) == 148);
DAVI_RECORD_FIELD(SubpixelSprite, order, 0);
DAVI_RECORD_FIELD(SubpixelSprite, pad, 4);
DAVI_RECORD_FIELD(SubpixelSprite, bounds, 8);
DAVI_RECORD_FIELD(SubpixelSprite, content_mask, 24);
DAVI_RECORD_FIELD(SubpixelSprite, color, 76);
DAVI_RECORD_FIELD(SubpixelSprite, tile, 92);
DAVI_RECORD_FIELD(SubpixelSprite, transformation, 124);

static_assert(sizeof(PolychromeSprite) == 164);
DAVI_RECORD_FIELD(PolychromeSprite, order, 0);
DAVI_RECORD_FIELD(PolychromeSprite, pad, 4);
DAVI_RECORD_FIELD(PolychromeSprite, grayscale, 8);
DAVI_RECORD_FIELD(PolychromeSprite, opacity, 12);
DAVI_RECORD_FIELD(PolychromeSprite, bounds, 16);
DAVI_RECORD_FIELD(PolychromeSprite, content_mask, 32);
DAVI_RECORD_FIELD(PolychromeSprite, corner_radii, 84);
DAVI_RECORD_FIELD(PolychromeSprite, tile, 100);
DAVI_RECORD_FIELD(PolychromeSprite, corner_superellipse, 132);
DAVI_RECORD_FIELD(PolychromeSprite, transformation, 136);
DAVI_RECORD_FIELD(PolychromeSprite, trailing, 160);

static_assert(sizeof(PathVertex) == 68);
DAVI_RECORD_FIELD(PathVertex, xy_position, 0);
DAVI_RECORD_FIELD(PathVertex, st_position, 8);
DAVI_RECORD_FIELD(PathVertex, content_mask, 16);

#undef DAVI_RECORD_FIELD

static_assert(std::is_trivially_copyable_v<Quad> && std::is_trivially_copyable_v<Shadow> &&
              std::is_trivially_copyable_v<Glass> && std::is_trivially_copyable_v<Underline> &&
              std::is_trivially_copyable_v<MonochromeSprite> &&
              std::is_trivially_copyable_v<SubpixelSprite> &&
              std::is_trivially_copyable_v<PolychromeSprite> &&
              std::is_trivially_copyable_v<PathVertex>);

// [Primitive]

// Kind index 0..8: the tie-break between kinds at equal draw order.
enum class PrimitiveKind : std::uint8_t {
  Shadow, Quad, Glass, Path, Underline, MonochromeSprite, SubpixelSprite, PolychromeSprite,
  Surface
};
inline constexpr std::size_t kPrimitiveKindCount = 9;

class Primitive {
 public:
  using Variant = std::variant<Shadow, Quad, Glass, Path, Underline, MonochromeSprite,
                               SubpixelSprite, PolychromeSprite, Surface>;

  template <typename Record>
    requires std::is_constructible_v<Variant, Record&&>
  Primitive(Record&& record) : value_(std::forward<Record>(record)) {}  // NOLINT

  PrimitiveKind kind() const noexcept { return static_cast<PrimitiveKind>(value_.index()); }
  // The record's bounds (a shadow's element bounds) and content mask.
  Bounds<ScaledPixels> bounds() const noexcept;
  const ContentMask<ScaledPixels>& content_mask() const noexcept;
  DrawOrder order() const noexcept;
  void set_order(DrawOrder order) noexcept;

  const Variant& value() const noexcept { return value_; }
  Variant& value() noexcept { return value_; }

 private:
  Variant value_;
};

struct StartLayer {
  Bounds<ScaledPixels> bounds;
};
struct EndLayer {};

using PaintOperation = std::variant<Primitive, StartLayer, EndLayer>;

}  // namespace davi::scene

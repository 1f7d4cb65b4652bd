#pragma once
// PaintContext: the window state that painting reads and the painting operations that turn
// requests in logical pixels into scene records in scaled pixels.
//
// It holds the paint stacks (content mask, transform, text style), the element opacity, the
// scale factor, the rem size and the viewport, and writes into the scene of the frame being
// drawn. The window owns one and forwards its paint operations to it; the stacks are empty
// between elements at the root, since every push is undone by the element that made it.

#include <cstdint>
#include <span>
#include <vector>

#include "davi/color.h"
#include "davi/geometry.h"
#include "davi/scene/scene.h"
#include "davi/style/style.h"
#include "davi/style/text_style.h"

namespace davi::window {

using color::Hsla;
using geometry::Bounds;
using geometry::Corners;
using geometry::Edges;
using geometry::Pixels;
using geometry::Size;
using scene::ContentMask;
using scene::Fill;
using scene::TransformationMatrix;

// A request to paint one quad, in logical pixels.
struct PaintQuad {
  Bounds<Pixels> bounds;
  Corners<Pixels> corner_radii;
  Fill background;
  Edges<Pixels> border_widths;  // drawn inside `bounds`
  Hsla border_color;
  style::BorderStyle border_style = style::BorderStyle::Solid;
  float corner_superellipse = 0;  // passed to the quad unchanged
};

// A quad with a solid background, no border and no corner radii.
PaintQuad fill_quad(Bounds<Pixels> bounds, Hsla background);
// Pattern quads: border style Solid and the pattern built from the colour and its parameter.
PaintQuad checkerboard_quad(Bounds<Pixels> bounds, Corners<Pixels> corner_radii, Hsla color,
                            float size, Edges<Pixels> border_widths, Hsla border_color,
                            float corner_superellipse);
PaintQuad slash_quad(Bounds<Pixels> bounds, Corners<Pixels> corner_radii, Hsla color,
                     float height, Edges<Pixels> border_widths, Hsla border_color,
                     float corner_superellipse);

// A request to paint glass behind an element, in logical pixels.
struct PaintGlass {
  style::GlassType glass_type = style::GlassType::Liquid;
  std::optional<style::LiquidGlassStyle> liquid_style;
  Bounds<Pixels> bounds;
  Corners<Pixels> corner_radii;
  Hsla tint;  // all zero when the style has none
  float blur_radius = 5.0f;
  float saturation = 1.0f;
  float brightness = 1.0f;
  float noise_amount = 0.0f;
  float light_angle = 2.3561945f;  // 3π/4
  float corner_superellipse = 0;
  float background_zoom = 1.0f;
};

class PaintContext {
 public:
  PaintContext(scene::Scene& scene, Size<Pixels> viewport_size, float scale_factor,
               Pixels rem_size)
      : scene_(&scene), viewport_size_(viewport_size), scale_factor_(scale_factor),
        rem_size_(rem_size) {}

  scene::Scene& scene() noexcept { return *scene_; }
  void set_scene(scene::Scene& scene) noexcept { scene_ = &scene; }

  float scale_factor() const noexcept { return scale_factor_; }
  void set_scale_factor(float k) noexcept { scale_factor_ = k; }
  Pixels rem_size() const noexcept { return rem_size_; }
  void set_rem_size(Pixels rem_size) noexcept { rem_size_ = rem_size; }
  Size<Pixels> viewport_size() const noexcept { return viewport_size_; }
  void set_viewport_size(Size<Pixels> size) noexcept { viewport_size_ = size; }

  // 1 unless an element changed it; elements multiply it by their style's opacity around their
  // own painting.
  float element_opacity() const noexcept { return element_opacity_; }
  void set_element_opacity(float opacity) noexcept { element_opacity_ = opacity; }
  // min(1, max(0, opacity)) - 1: the Hsla::shift_alpha factor painters apply to colours.
  float alpha_factor() const noexcept;

  // The top of the content-mask stack, else the whole viewport with no rounding.
  ContentMask<Pixels> content_mask() const noexcept;
  void push_content_mask(const ContentMask<Pixels>& mask) { content_masks_.push_back(mask); }
  void pop_content_mask() noexcept {
    if (!content_masks_.empty()) content_masks_.pop_back();
  }

  // The top of the transform stack, else the identity.
  TransformationMatrix transformation() const noexcept;
  void push_transformation(const TransformationMatrix& m) { transforms_.push_back(m); }
  void pop_transformation() noexcept {
    if (!transforms_.empty()) transforms_.pop_back();
  }
  std::size_t transform_depth() const noexcept { return transforms_.size(); }

  // The text-style stack, first pushed at the bottom.
  void push_text_style(style::TextStyleRefinement refinement) {
    text_styles_.push_back(std::move(refinement));
  }
  void pop_text_style() noexcept {
    if (!text_styles_.empty()) text_styles_.pop_back();
  }
  void replace_text_style_stack(std::span<const style::TextStyleRefinement> stack) {
    text_styles_.assign(stack.begin(), stack.end());
  }
  std::span<const style::TextStyleRefinement> text_style_stack() const noexcept {
    return text_styles_;
  }
  // The default text style refined by every entry of the stack.
  style::TextStyle text_style() const { return style::resolve_text_style(text_styles_); }

  // Inserts one Quad (nothing when clipped away).
  void paint_quad(const PaintQuad& quad);
  // Inserts one Shadow per shadow, the last of the list first, so the first draws on top.
  void paint_shadows(Bounds<Pixels> bounds, Corners<Pixels> corner_radii,
                     std::span<const style::BoxShadow> shadows, float corner_superellipse);
  // Inserts one Glass. The element opacity does not apply to glass.
  void paint_glass(const PaintGlass& glass);

 private:
  scene::Scene* scene_;
  Size<Pixels> viewport_size_;
  float scale_factor_ = 1;
  Pixels rem_size_{16};
  float element_opacity_ = 1;
  std::vector<ContentMask<Pixels>> content_masks_;
  std::vector<TransformationMatrix> transforms_;
  std::vector<style::TextStyleRefinement> text_styles_;
};

// Positions 0..n-1 of a frame's deferred draws sorted by priority, ascending and stable, so
// draws of equal priority keep the order they were deferred in.
std::vector<std::size_t> deferred_draw_order(std::span<const std::uint64_t> priorities);

}  // namespace davi::window

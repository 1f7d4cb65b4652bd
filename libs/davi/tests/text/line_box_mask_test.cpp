// A line box painted under a content mask: the box's part inside the mask gets a layer; a box
// wholly outside (touching edges included) opens none and leaves nothing in the scene.
// Test-platform metrics: every glyph half an em wide (8 px at 16 px), rows 26 px tall.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "davi/test/blocks.h"
#include "davi/text_system/text_shaper.h"

namespace davi::line {
namespace {

using element::AnyElement;
using element::testing::ViewWindow;
using geometry::Bounds;
using geometry::Pixels;
using geometry::px;

// The mask: x from 50 to 110, y from 40 to 70.
const Bounds<Pixels> kMask{{px(50), px(40)}, {px(60), px(30)}};

// Paints "abcd" (32 x 26 px, underlined and on a background) with its top-left corner at
// `origin`, inside kMask, in a 200 x 100 window.
struct MaskedLine {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  geometry::Point<Pixels> origin;

  std::optional<window::ElementId> id() const { return std::nullopt; }
  std::pair<xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<window::UniqueElementId>&, window::Window& window, app::App& app) {
    return {window.request_layout(element::testing::sized(200, 100), {}, app), {}};
  }
  std::monostate prepaint(const std::optional<window::UniqueElementId>&, Bounds<Pixels>,
                          std::monostate&, window::Window&, app::App&) {
    return {};
  }
  void paint(const std::optional<window::UniqueElementId>&, Bounds<Pixels>, std::monostate&,
             std::monostate&, window::Window& window, app::App&) {
    text_system::WindowTextSystem& ts = window.text_system();
    const std::string text = "abcd";
    text_system::LineRun run =
        ts.text_system->base_line_run(window.text_style(), text.size(), window.rem_size());
    run.underline = style::UnderlineStyle{px(1), color::red(), false};
    run.background_color = color::red();
    text_system::ShapeInput input;
    input.runs = {run};
    input.base_line_height = run.line_height;
    std::vector<LineBox> boxes = text_system::shape_text(ts, text, input);
    ASSERT_EQ(boxes.size(), 1u);
    window.push_content_mask(
        scene::ContentMask<Pixels>{kMask, kMask, {}, 0}.intersect(window.content_mask()));
    EXPECT_TRUE(
        boxes[0]
            .paint(origin, px(100), style::TextAlign::Left, std::nullopt, std::nullopt, window)
            .is_ok());
    window.pop_content_mask();
  }
};

struct Painted {
  std::size_t layers = 0;
  std::size_t glyphs = 0;
  std::size_t primitives = 0;
};

Painted paint_at(float x, float y) {
  ViewWindow w([x, y](window::Window&, app::App&) {
    return AnyElement::make(MaskedLine{{px(x), px(y)}});
  });
  return w.with_window([](window::Window& window, app::App&) {
    const scene::Scene& scene = window.rendered_frame().scene;
    Painted painted;
    for (const scene::PaintOperation& op : scene.paint_operations()) {
      if (std::holds_alternative<scene::StartLayer>(op)) ++painted.layers;
      if (std::holds_alternative<scene::Primitive>(op)) ++painted.primitives;
    }
    painted.glyphs = scene.monochrome_sprites().size() + scene.polychrome_sprites().size();
    return painted;
  });
}

TEST(LineBoxMask, ALineBoxWhollyOutsideTheContentMaskOpensNoLayerAndPaintsNothing) {
  struct Case {
    const char* name;
    float x, y;
  };
  const Case outside[] = {
      {"above, its bottom on the mask's top", 60, 14},
      {"below, its top on the mask's bottom", 60, 70},
      {"left, its right on the mask's left", 18, 45},
      {"right, its left on the mask's right", 110, 45},
      {"beyond a corner", 150, 80},
      {"far above and left", -100, -100},
  };
  for (const Case& c : outside) {
    SCOPED_TRACE(c.name);
    const Painted painted = paint_at(c.x, c.y);
    EXPECT_EQ(painted.layers, 0u);
    EXPECT_EQ(painted.glyphs, 0u);
    EXPECT_EQ(painted.primitives, 0u);
  }
  // Inside, the same line has its layer, its four glyphs, its background and its underline.
  const Painted inside = paint_at(60, 42);
  EXPECT_EQ(inside.layers, 1u);
  EXPECT_EQ(inside.glyphs, 4u);
  EXPECT_EQ(inside.primitives, 6u);
}

}  // namespace
}  // namespace davi::line

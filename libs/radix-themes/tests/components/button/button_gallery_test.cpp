// A small picture of the Ruravav Button: every variant (columns) in every state (rows), light
// on the left and dark on the right, drawn by the Linux rasteriser and compared with the
// committed PNG (tolerance 2 per channel). The buttons are icon-only squares without a drawn
// icon, so the picture shows fills, shadows and focus rings only. VANTRY_UPDATE_GOLDENS=1
// writes the image instead; look at it before committing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "davi-linux/render/cpu_atlas.h"
#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/render/render_target.h"
#include "davi-linux/testing/png_golden.h"
#include "davi/components/svg.h"
#include "radix-themes/components/button/button.h"
#include "tests/support/golden_scene.h"

namespace radix_themes::components::button {
namespace {

using davi::app::App;
using davi::geometry::px;
using davi::window::Window;
using props::ButtonVariant;

constexpr int kCell = 48;
constexpr int kVariants = 9;
constexpr int kStates = 6;  // rest, hover, pressed, focused, selected, disabled

// One cell: the button on the appearance's background, driven into `state`.
davi_linux::render::RenderTarget cell(bool dark, ButtonVariant variant, int state) {
  const bool disabled = state == 5, selected = state == 4;
  radix_themes::testing::ViewWindow win(
      [=](Window&, App& app) {
        headless::components::button::Button b =
            headless::components::button::Button::with_id(davi::window::ElementId::name(xstd::SharedString::from_static("b")));
        ButtonProps p;
        p.variant = variant;
        p.intent = theme::ColorIntent::Primary;
        p.icon_only = true;
        props::set_props(b, p);
        b.disabled = disabled;
        b.selected = selected;
        b.interactivity_mut().focusable = true;
        davi::components::Div d = davi::components::div();
        d.style().size = {davi::geometry::Length(davi::geometry::AbsoluteLength(px(kCell))),
                          davi::geometry::Length(davi::geometry::AbsoluteLength(px(kCell)))};
        d.style().padding = {px(8), px(8), px(8), px(8)};
        d.style().background = davi::style::Background(theme::global_theme(app).radix.app_background());
        d.push_child(button::Button(std::move(b)).into_any_element());
        return davi::element::into_any_element(std::move(d));
      },
      [dark](App& app) { radix_themes::testing::install_theme(app, dark); });
  const davi::geometry::Point<davi::geometry::Pixels> at{px(24), px(24)};
  win.native().simulate_mouse_move({px(190), px(90)});
  win.redraw();
  if (state >= 1) {
    win.native().simulate_mouse_move(at);
    win.redraw();
  }
  if (state >= 2) {
    win.native().simulate_mouse_down(at);
    win.redraw();
  }
  if (state == 3) {
    win.native().simulate_mouse_up(at);
    win.native().simulate_mouse_move({px(190), px(90)});
    win.redraw();
  }
  davi_linux::render::CpuRenderer renderer(std::make_shared<davi_linux::render::CpuAtlas>());
  EXPECT_TRUE(renderer.resize(kCell, kCell).is_ok());
  win.with_window([&](Window& w, App&) { EXPECT_TRUE(renderer.draw(w.rendered_frame().scene, false).is_ok()); });
  return renderer.target();
}

TEST(RadixButtonGallery, VariantsByStateInBothAppearances) {
  const int width = 2 * kVariants * kCell, height = kStates * kCell;
  auto made = davi_linux::render::RenderTarget::create(width, height);
  ASSERT_TRUE(made.is_ok());
  davi_linux::render::RenderTarget picture = std::move(*made);
  for (int dark = 0; dark < 2; ++dark) {
    for (int v = 0; v < kVariants; ++v) {
      for (int s = 0; s < kStates; ++s) {
        const davi_linux::render::RenderTarget c = cell(dark == 1, static_cast<ButtonVariant>(v), s);
        const int x0 = (dark * kVariants + v) * kCell, y0 = s * kCell;
        for (int y = 0; y < kCell; ++y) std::memcpy(picture.row(y0 + y) + x0 * 4, c.row(y), kCell * 4);
      }
    }
  }
  const std::string path = std::string(RADIX_THEMES_TESTS_DIR) + "/components/button/golden/gallery.png";
  davi_linux::testing::expect_png_golden(picture, path, "radix_button_gallery");
}

}  // namespace
}  // namespace radix_themes::components::button

// The Shadow UI button drawn on the test platform: every variant at rest, disabled, selected and
// focused in both appearances (golden scene dumps), and one button's hover and press frames.
#include <gtest/gtest.h>

#include <string>

#include "color/color.h"
#include "davi/components/div.h"
#include "shadcn-ui/components/button/button.h"
#include "shadcn-ui/tokens.h"
#include "tests/kit_window.h"

namespace shadcn_ui::components::button {
namespace {

using davi::components::div;
using davi::element::AnyElement;
using davi::geometry::px;
using davi::window::ElementId;
using shadcn_ui::testing::KitWindow;
namespace props = radix_themes::components::button::props;

// The order here sets the row order in the gallery and the index that ends each id: Classic is 0,
// Surface is 3 and the link variant is 6. Adding or moving an entry changes both golden dumps, and
// may also move the focus ring to another variant.
const ButtonVariant kVariants[] = {ButtonVariant::Classic, ButtonVariant::Solid,   ButtonVariant::Soft,
                                   ButtonVariant::Surface, ButtonVariant::Outline, ButtonVariant::Ghost,
                                   props::link_variant(LinkUnderline::Always)};

// Fills in one button labelled "Button" from the given look and state, so the gallery and the
// pointer test draw buttons built in the same way. A null focus leaves the button's focus settings
// as they come.
AnyElement kit_button(std::string id, ButtonVariant v, ColorIntent intent, ButtonSize size, bool disabled,
                      bool selected, const davi::window::FocusHandle* focus = nullptr) {
  Button b = Button::with_id(ElementId::name(xstd::SharedString::copy_of(id))).child("Button");
  props::set_variant(b, v);
  props::set_intent(b, intent);
  props::set_size(b, size);
  b.disabled = disabled;
  b.selected = selected;
  // The caller's handle is copied onto the button, so that the later win.focus call on the same
  // handle reaches this very button.
  if (focus != nullptr) {
    b.interactivity_mut().focusable = true;
    b.interactivity_mut().focus_handle = *focus;
  }
  return davi::element::into_any_element(button::Button(std::move(b)));
}

// One row per variant: Primary at rest, disabled, selected, Muted at rest and focused.
AnyElement gallery(const davi::window::FocusHandle* focus) {
  davi::components::Div column = div();
  column.style().display = davi::style::Display::Flex;
  column.style().flex_direction = davi::style::FlexDirection::Column;
  column.style().gap = {px(4), px(4)};
  // Away from the origin, where the test pointer rests.
  column.style().padding = {px(8), px(8), px(8), px(8)};
  int n = 0;
  for (ButtonVariant v : kVariants) {
    davi::components::Div row = div();
    row.style().display = davi::style::Display::Flex;
    row.style().gap = {px(8), px(8)};
    // The post-increment leaves n one past the index used in the ids. While the ids end in "3", n
    // is already 4, so the test for 4 below picks the fourth row, Surface.
    const std::string k = std::to_string(n++);
    row.push_child(kit_button("rest" + k, v, ColorIntent::Primary, ButtonSize::Size2, false, false));
    row.push_child(kit_button("off" + k, v, ColorIntent::Primary, ButtonSize::Size2, true, false));
    row.push_child(kit_button("sel" + k, v, ColorIntent::Primary, ButtonSize::Size2, false, true));
    // Only this one button in the whole gallery receives the handle, as a window has one focused
    // element at a time.
    row.push_child(kit_button("muted" + k, v, ColorIntent::Muted, ButtonSize::Size2, false, false,
                              n == 4 ? focus : nullptr));
    column.push_child(davi::element::into_any_element(std::move(row)));
  }
  return davi::element::into_any_element(std::move(column));
}

TEST(ShadcnButtonScene, EveryVariantAndStateInBothAppearances) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    // Starts empty because a handle can come only from the app inside the window. The draw
    // callback captures it by reference, so frames drawn after it is set pick it up, and it must
    // be declared before the window.
    std::optional<davi::window::FocusHandle> focus;
    KitWindow w(420, 240, dark, [&](davi::window::Window&, davi::app::App&) { return gallery(focus ? &*focus : nullptr); });
    w.with_window([&](davi::window::Window&, davi::app::App& app) {
      focus = app.focus_handle();
    });
    // This frame is the first that is sure to draw the button with the handle.
    w.redraw();
    // Focus moves only to a handle the last frame drew.
    w.with_window([&](davi::window::Window& win, davi::app::App& app) { win.focus(*focus, app); });
    // The dump must come from a frame drawn after the focus moved.
    w.redraw();
    shadcn_ui::testing::expect_scene_golden(w.dump(), "components/button", dark ? "gallery_dark" : "gallery_light");
  }
}

TEST(ShadcnButtonScene, HoverAndPressFollowThePointerAndTheClassicShadowStays) {
  KitWindow w(200, 100, false, [](davi::window::Window&, davi::app::App&) {
    return kit_button("one", ButtonVariant::Classic, ColorIntent::Primary, ButtonSize::Size3, false, false);
  });
  // The explicit return type keeps this a reference to the app's own theme. Without it the lambda
  // would return a copy.
  const theme::PolychromyTheme& p = w.app.update([](davi::app::App& app) -> const theme::PolychromyTheme& {
    return theme::global_theme(app).active_polychromy();
  });
  // Looks in a fresh dump for the button's own quad, 80 x 32 at the origin, in the given colour. A
  // change of label, size or padding alters these bounds and makes each fill check fail, even when
  // the colour is right.
  auto has_fill = [&](const theme::Hsla& c) {
    const std::string needle = "quad order=1 bounds=(0, 0, 80, 32) color=" + davi::color::display_string(c);
    return !shadcn_ui::testing::lines_with(w.dump(), needle).empty();
  };
  // The pointer is first moved outside the 80 x 32 button, since its resting place at the origin
  // would lie over it.
  w.move_to({px(150), px(80)});
  const std::string rest = w.dump();
  EXPECT_TRUE(has_fill(p.primary)) << rest;
  const std::size_t shadows_at_rest = shadcn_ui::testing::lines_with(rest, "shadow").size();
  // Sets the baseline of one shadow, which hover and press must neither drop nor double.
  EXPECT_EQ(shadows_at_rest, 1u) << rest;

  w.move_to({px(10), px(10)});
  EXPECT_TRUE(has_fill(p.primary_hover)) << w.dump();
  EXPECT_EQ(shadcn_ui::testing::lines_with(w.dump(), "shadow").size(), 1u);

  w.press({px(10), px(10)});
  EXPECT_TRUE(has_fill(p.primary_active)) << w.dump();
  EXPECT_EQ(shadcn_ui::testing::lines_with(w.dump(), "shadow").size(), 1u);

  // The pointer is still inside at release, so the fill goes back to the hover colour and not to
  // the resting one.
  w.release({px(10), px(10)});
  EXPECT_TRUE(has_fill(p.primary_hover)) << w.dump();
}

}  // namespace
}  // namespace shadcn_ui::components::button

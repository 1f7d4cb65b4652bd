// The application's Button: its look comes from the Theme at render time, its properties and
// identity from the unstyled record, and the settings styles from the Theme's scales.
#include <gtest/gtest.h>

#include <string>

#include "davi/test/blocks.h"
#include "radix-themes/components/button/button.h"
#include "shadcn-ui/components/button/button.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/button/button.h"
#include "vantry-ui/style/theme_style.h"

namespace vantry_ui::components::button::button {
namespace {

using davi::app::App;
using davi::element::testing::ViewWindow;
using davi::geometry::px;
using davi::window::Window;

// Draws `make` in a window of its own and returns that window's dump, so two calls share no window
// state. `make` runs inside the view callback and has to build its element there.
std::string drawn(std::function<AnyElement()> make, bool dark) {
  ViewWindow w([make](Window&, App&) { return make(); },
               [dark](App& app) {
                 theme::install_theme(app, {});
                 // Runs in the set-up callback, before the first frame, so the dump shows the
                 // wanted appearance without a redraw.
                 theme::global_theme_mut(app).set_appearance(dark);
               });
  return w.dump();
}

// The default argument is evaluated where sample() is called, and is handed on to create().
// Buttons made by calls on different lines therefore get different source locations, although
// create() is written once here.
Button sample(std::source_location where = std::source_location::current()) {
  return button_label(Button::create(where)
                          .variant(ButtonVariant::Surface)
                          .size(ButtonSize::Size2)
                          .intent(ColorIntent::Primary)
                          .radius(ButtonRadius{theme::RadiusSize::Full, 0}),
                      "Save");
}

// Our button and the kit's are made from equal samples, the kit's by moving out the unstyled
// record. Equal dumps in both appearances mean that the wrapper adds nothing to the Radix look and
// loses nothing of it.
TEST(VantryButton, RuravavDrawsTheRadixLook) {
  for (bool dark : {false, true}) {
    const std::string ours = drawn([] { return sample().into_any_element(); }, dark);
    const std::string kit = drawn(
        [] { return radix_themes::components::button::button::Button(std::move(sample().record)).into_any_element(); },
        dark);
    EXPECT_EQ(ours, kit);
    // Guards against two equal but empty dumps: the Surface look has to have drawn a shadow.
    EXPECT_NE(ours.find("shadow"), std::string::npos) << ours;
  }
}

// Switches the variant under a window that has already drawn, then compares its next frame with a
// window that had the Shadow UI variant from the start.
TEST(VantryButton, ShadowUiDrawsTheShadcnLookFromTheNextFrame) {
  ViewWindow w([](Window&, App&) { return sample().into_any_element(); },
               [](App& app) { theme::install_theme(app, {}); });
  const std::string ruravav = w.dump();
  // Changes the global theme alone. The view closure is untouched, so a different frame can come
  // only from the theme being read again.
  w.app.update([](App& app) { theme::set_theme_variant(app, theme::ThemeVariant::ShadowUI); });
  w.redraw();
  const std::string shadow = w.dump();
  EXPECT_NE(shadow, ruravav);
  ViewWindow kit(
      [](Window&, App& app) {
        // The kit function takes the theme as an argument while the element is being built,
        // whereas our button finds it by itself when rendered.
        return shadcn_ui::components::button::shadcn_button_style(std::move(sample().record), theme::global_theme(app))
            .into_any_element();
      },
      [](App& app) {
        theme::install_theme(app, {});
        theme::set_theme_variant(app, theme::ThemeVariant::ShadowUI);
      });
  // Equality with a fresh window also shows that nothing of the Ruravav look is left behind after
  // the switch.
  EXPECT_EQ(shadow, kit.dump());
}

// The same idea for the appearance: the redrawn window has to differ from its light frame and
// match a window that was dark from its first frame.
TEST(VantryButton, ThemeIsReadAtRenderNotAtBuild) {
  ViewWindow w([](Window&, App&) { return sample().into_any_element(); },
               [](App& app) { theme::install_theme(app, {}); });
  const std::string light = w.dump();
  w.app.update([](App& app) { theme::set_theme_appearance(app, true); });
  w.redraw();
  EXPECT_NE(w.dump(), light);
  EXPECT_EQ(w.dump(), drawn([] { return sample().into_any_element(); }, true));
}

// Sets each property to a value and reads it back, so a setter that writes to the wrong place
// shows up here.
TEST(VantryButton, PropertiesRoundTripThroughTheRecord) {
  const Button b = Button::create()
                       .variant(link_variant(LinkUnderline::Never))
                       .size(ButtonSize::Size4)
                       .radius(ButtonRadius::custom(3))
                       .intent(ColorIntent::Danger)
                       .color(RadixColor::Mint)
                       .high_contrast(true)
                       .icon_only(true)
                       .disabled(true)
                       .selected(true);
  const ButtonProps p = b.props();
  EXPECT_EQ(p.variant, link_variant(LinkUnderline::Never));
  EXPECT_EQ(p.size, ButtonSize::Size4);
  EXPECT_EQ(p.radius, ButtonRadius::custom(3));
  EXPECT_EQ(p.intent, ColorIntent::Danger);
  EXPECT_EQ(p.color, RadixColor::Mint);
  // `disabled` and `selected` are read from the record itself, the other properties through
  // props().
  EXPECT_TRUE(p.high_contrast && p.icon_only && b.record.disabled && b.record.selected);
  // A button with no setters called has to give back the default properties.
  EXPECT_EQ(Button::create().props(), ButtonProps{});
}

// The id comes from the source location, so one create() call run twice in a loop gives two
// buttons with one id. Code that makes buttons in a loop has to tell them apart in some other way
// if their ids must differ.
TEST(VantryButton, SameSourceLocationSharesTheElementId) {
  std::vector<Button> made;
  for (int i = 0; i < 2; ++i) made.push_back(Button::create());
  // On a line of its own, so its source location, and with it the id, differs from that of the
  // loop above.
  Button other = Button::create();
  EXPECT_EQ(button_base_element(made[0]).element_id, button_base_element(made[1]).element_id);
  EXPECT_NE(button_base_element(made[0]).element_id, other.record.interactivity->element_id);
}

// A single tab_index() call has to set three things: focusable, tab stop and the index itself.
TEST(VantryButton, TabIndexMakesItAFocusableTabStop) {
  Button b = Button::create().tab_index(10);
  const Interactivity& i = button_base_element(b);
  EXPECT_TRUE(i.focusable);
  EXPECT_TRUE(i.tab_stop);
  EXPECT_EQ(i.tab_index, 10);
}

TEST(VantryButton, StatefulWrapperKeepsTheIdAndGivesTheButtonBack) {
  Button b = Button::create();
  // Copied before the button is moved into the wrapper on the next line, after which `b` must not
  // be asked for it.
  const auto id = button_base_element(b).element_id;
  auto wrapped = stateful_button(std::move(b));
  EXPECT_EQ(wrapped.id(), id);
  // Written through the wrapper and read from the button taken back out, which shows that the
  // wrapper changes the button it holds.
  button_base_element_checked(wrapped).tab_index = 3;
  Button back = std::move(wrapped.expect_element());
  EXPECT_EQ(button_base_element(back).tab_index, 3);
}

TEST(VantryButton, LoneIconIsSquareIconWithLabelIsNot) {
  // Draws the button and keeps the first line of the dump, where the outer box has its bounds. The
  // closure moves the button out, so it serves for one drawing only.
  auto box = [](Button b) {
    const std::string dump = drawn([&b] { return std::move(b).into_any_element(); }, false);
    return dump.substr(0, dump.find('\n'));
  };
  const std::string icon = box(Button::create().size(ButtonSize::Size2).child(icon_element("tabler-icons/check.svg")));
  // Without a label, a Size2 button is a 24 by 24 px square at the window's origin.
  EXPECT_NE(icon.find("bounds=(0, 0, 24, 24)"), std::string::npos) << icon;
  const std::string both =
      box(button_label(Button::create().size(ButtonSize::Size2).child(icon_element("tabler-icons/check.svg")), "Go"));
  // Checks just that the square is gone once there is a label; the actual width depends on the
  // text and is left open.
  EXPECT_EQ(both.find("bounds=(0, 0, 24, 24)"), std::string::npos) << both;
}

using ButtonDeathTest = ::testing::Test;
// into_any_element() takes the record out of the button, so asking for the base element afterwards
// ends the process with the message given. Each block runs in a child process, which lets the test
// carry on with the second one.
TEST_F(ButtonDeathTest, BaseElementAfterTheRecordWasTaken) {
  EXPECT_DEATH(
      {
        Button b = Button::create();
        (void)std::move(b).into_any_element();
        (void)button_base_element(b);
      },
      "default option value must be present");
  // The checked accessor of the stateful wrapper has to stop in the same way once its button has
  // been turned into an element.
  EXPECT_DEATH(
      {
        auto wrapped = stateful_button(Button::create());
        (void)std::move(wrapped).into_any_element();
        (void)button_base_element_checked(wrapped);
      },
      "default option value must be present");
}

}  // namespace
}  // namespace vantry_ui::components::button::button

namespace vantry_ui::style {
namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Pixels;

// The default theme has a UI scale of 1, so the pixel values are the unscaled ones: 16 above and
// below, 32 at the sides, 8 between children. The maximum width is given in rems instead of
// pixels.
TEST(ThemeStyle, FlexColumnAtUiScaleOne) {
  const theme::Theme t = theme::Theme::build({});
  Div d = theme_flex_column(davi::components::div(), t);
  const auto& s = d.style();
  EXPECT_EQ(s.padding.top, DefiniteLength(Pixels(16)));
  EXPECT_EQ(s.padding.bottom, DefiniteLength(Pixels(16)));
  EXPECT_EQ(s.padding.left, DefiniteLength(Pixels(32)));
  EXPECT_EQ(s.padding.right, DefiniteLength(Pixels(32)));
  EXPECT_EQ(s.gap.width, DefiniteLength(Pixels(8)));
  EXPECT_EQ(s.gap.height, DefiniteLength(Pixels(8)));
  EXPECT_EQ(s.max_size.width, davi::geometry::Length(AbsoluteLength(davi::geometry::rems(64))));
  EXPECT_EQ(s.flex_direction, davi::style::FlexDirection::Column);
}

TEST(ThemeStyle, BorderedBoxDrawsOnlyTheBottomEdgeAtHalfAlpha) {
  for (auto variant : {theme::ThemeVariant::Ruravav, theme::ThemeVariant::ShadowUI}) {
    theme::Theme t = theme::Theme::build({});
    // The variant is set on the built theme, so both passes share the same scales and the
    // expectations hold for either look.
    t.variant = variant;
    Div d = theme_bordered_box(davi::components::div(), t);
    const auto& s = d.style();
    EXPECT_EQ(s.border_widths.bottom, AbsoluteLength(Pixels(1)));
    // The other three widths have to be unset, not zero, so the box leaves whatever the element
    // had there.
    EXPECT_FALSE(s.border_widths.top || s.border_widths.left || s.border_widths.right);
    EXPECT_FLOAT_EQ(s.border_color->a, t.border_color().a / 2);
    // Setting alpha to 0 on both sides compares the colour alone; the halved alpha was checked one
    // line above.
    EXPECT_EQ(s.border_color->with_alpha(0), t.border_color().with_alpha(0));
    EXPECT_EQ(s.gap.width, DefiniteLength(Pixels(12)));
  }
}

// Runs at 1 and 1.5. At 1.5 the border is 1.5 px, the top padding 16 * 1.5 = 24 px and the panel's
// minimum width 450 * 1.5 = 675 px.
TEST(ThemeStyle, TheBorderAndThePanelsMinimumWidthFollowTheUiScale) {
  for (float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    theme::ThemeChoices choices;
    choices.scale = scale;
    const theme::Theme t = theme::Theme::build(choices);
    Div d = theme_bordered_box(davi::components::div(), t);
    EXPECT_EQ(d.style().border_widths.bottom, AbsoluteLength(Pixels(scale)));
    EXPECT_EQ(d.style().padding.top, DefiniteLength(Pixels(16 * scale)));
    SectionedScrollArea a = theme_section_panel(SectionedScrollArea(), t);
    EXPECT_EQ(a.style().min_size.width, davi::geometry::Length(AbsoluteLength(Pixels(450 * scale))));
  }
}

TEST(ThemeStyle, SectionPanelTakesTheAppBackgroundOfTheLook) {
  for (bool dark : {false, true}) {
    theme::Theme t = theme::Theme::build({});
    t.set_appearance(dark);
    SectionedScrollArea a = theme_section_panel(SectionedScrollArea(), t);
    // The light background is plain white, written as Hsla with lightness 1, while the dark one is
    // step 1 of the gray scale.
    EXPECT_EQ(a.style().background, davi::style::Background(dark ? t.radix.gray_palette().solid.step(1)
                                                                  : davi::color::Hsla{0, 0, 1, 1}));
    // Stops the test here if no shadow is set, since the next lines look inside it.
    ASSERT_TRUE(a.style().box_shadow);
    EXPECT_EQ(a.style().box_shadow->size(), 2u);
    EXPECT_FALSE((*a.style().box_shadow)[0].inset);
    // Changes only the variant on the same theme, so the appearance of this pass stays and the
    // Shadow UI background is checked for light and dark alike.
    t.variant = theme::ThemeVariant::ShadowUI;
    SectionedScrollArea b = theme_section_panel(SectionedScrollArea(), t);
    EXPECT_EQ(b.style().background, davi::style::Background(t.active_polychromy().background));
  }
}

}  // namespace
}  // namespace vantry_ui::style

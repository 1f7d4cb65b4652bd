// Toasts: the kit look fixed when a toast is made, the close button, ids, and the update toast.
#include "vantry-ui/components/toaster/toast.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "davi/components/div.h"
#include "davi/test/test_platform.h"
#include "tests/kit_fixture.h"
#include "vantry-ui/components/toaster/update_toast.h"
#include "vantry-ui/xinit.h"
#include "radix-themes/components/button/button_props.h"

namespace vantry_ui::components::toaster {
namespace {

using davi::app::App;
using davi::app::Entity;
using davi::components::div;
using davi::window::Window;
using testing::all_looks;
using testing::install_look;
using testing::Look;
using testing::ViewWindow;
using theme::ThemeVariant;
namespace hl = headless::components;

// Hosts a toaster in a styled root together with an observed update state. raise() adds a plain
// toast by hand, while set_status() goes through the observer, as a real update would. Both let
// the entering animation finish before returning.
struct ToastWindow {
  // Optional because entities can be made only once the App exists, in the setup callback; the
  // view then dereferences it at every render.
  std::optional<Entity<hl::toaster::Toaster>> toaster;
  std::optional<Entity<xupdate::UpdateState>> update;
  std::optional<davi::app::Subscription> watching;
  ViewWindow w;
  explicit ToastWindow(const Look& look)
      : w([this](Window&, App& app) {
            // As in a window root: the toasts inherit its text colour and font.
            davi::components::Div root = div().size_full();
            root.style().refine(components::window::window_root_style(theme::global_theme(app)));
            return davi::element::into_any_element(std::move(root).child(davi::element::view_of(*toaster)));
          },
          [&](App& app) {
            // The look goes in first, since a toast takes its look from the theme at creation. The
            // observer comes last because it needs both entities.
            install_look(app, look);
            toaster = hl::toaster::Toaster::create(app);
            update = app.new_entity_value(xupdate::UpdateState{});
            watching = xtoaster::app::observe_app_update(*update, *toaster, app);
          }) {
    w.redraw();
  }
  // The members above the window would be destroyed after it. Resetting them here releases the
  // subscription first, then the entities it joins, while the App still exists.
  ~ToastWindow() {
    watching.reset();
    update.reset();
    toaster.reset();
  }
  void raise(const char* text) {
    w.app.update([&](App& app) {
      const Entity<Toast> toast = Toast::create(app);
      // The text is set before the toast joins the list, so the first frame that shows it already
      // has its content.
      toast::toast::set_text_content(toast.read(app).state, xstd::SharedString::from_static(text));
      toaster->update(app, [&](hl::toaster::Toaster& t, davi::app::Context<hl::toaster::Toaster>& cx) {
        t.add_toast(toast.read(app).view, cx);
      });
    });
    settle();
  }
  void set_status(xupdate::UpdateStatus status) {
    w.app.update([&](App& app) {
      update->update(app, [&](xupdate::UpdateState& s, davi::app::Context<xupdate::UpdateState>& cx) {
        s.status = status;
        // The notification is what reaches the observer, and it is sent even if the status equals
        // the one before; the repeated-update test relies on this.
        cx.notify();
      });
    });
    settle();
  }
  // Lets the entering animation finish on virtual time.
  void settle() {
    // Four steps of 100 ms, each with its own frame, so the animation advances by drawing instead
    // of jumping 400 ms at once.
    for (int i = 0; i < 4; ++i) {
      w.platform->run_until_parked();
      w.platform->advance_clock(std::chrono::milliseconds(100));
      w.redraw();
    }
  }
  // Counts the entries of the toaster's list and not what is drawn, so it does not depend on the
  // window's size.
  std::size_t toasts() {
    return w.app.update([&](App& app) { return toaster->read(app).toasts.read(app).toasts.size(); });
  }
};

xupdate::semver::Version version(const char* text) { return xupdate::semver::Version::parse(text).value(); }

TEST(Toast, TakesTheLookOfTheKitOfTheMomentInEveryLook) {
  for (const Look& look : all_looks()) {
    SCOPED_TRACE(look.name);
    ToastWindow f(look);
    f.raise("Story is not loaded yet");
    testing::expect_scene_golden(f.w.dump(), std::string("toast_") + look.name);
  }
}

TEST(Toast, KeepsItsLookWhenTheVariantChangesAfterwards) {
  ToastWindow f(all_looks()[2]);  // Shadow UI, light
  f.raise("Story is not loaded yet");
  // The card, its shadows and border (the text colour is the window root's, which follows).
  const auto card = [&] { return testing::lines_with(f.w.dump(), "bounds=(-128, 8, 320, 44) "); };
  const std::vector<std::string> before = card();
  // Fixes the number of lines first, so that the later comparison cannot pass on two empty lists.
  EXPECT_EQ(before.size(), 4u);
  f.w.with_window([](Window&, App& app) { theme::set_theme_variant(app, ThemeVariant::Ruravav); });
  f.settle();
  EXPECT_EQ(card(), before);
  // A toast made now takes the Ruravav look.
  f.w.app.update([](App& app) {
    // Shows that the variant is read at creation: the toast already on screen kept the old look
    // while this one takes the new.
    EXPECT_EQ(Toast::create(app).read(app).look, ThemeVariant::Ruravav);
  });
}

// Checks toast_look as a plain function of the theme, which needs an App but no window. The looks
// carry an empty name because no golden or trace uses it.
TEST(Toast, LookTableOfBothKits) {
  auto platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
  app.update([](App& app) {
    install_look(app, {ThemeVariant::Ruravav, true, ""});
    const theme::Theme& t = theme::global_theme(app);
    davi::style::StyleRefinement r = toast::toast::toast_look(t);
    EXPECT_EQ(r.size.width, davi::geometry::Length(davi::geometry::AbsoluteLength(davi::geometry::rems(20))));
    EXPECT_EQ(r.corner_radii.top_left, davi::geometry::AbsoluteLength(davi::geometry::px(8)));
    EXPECT_EQ(r.border_widths.left, davi::geometry::AbsoluteLength(davi::geometry::px(1)));
    // The border has a width but no colour of its own under Ruravav; Shadow UI sets both a colour
    // and a superellipse corner.
    EXPECT_FALSE(r.border_color.has_value());
    EXPECT_FALSE(r.corner_superellipse.has_value());
    EXPECT_EQ(r.background, davi::style::Background(t.radix.gray_palette().solid.step(2)));
    EXPECT_EQ(r.box_shadow->size(), 4u);
    install_look(app, {ThemeVariant::ShadowUI, false, ""});
    // The theme is read again after the second look is installed, so the expected colours come
    // from the theme that toast_look is given.
    const theme::Theme& s = theme::global_theme(app);
    r = toast::toast::toast_look(s);
    EXPECT_EQ(r.border_color, s.light_polychromy.gray_solid_scale.step(6));
    EXPECT_EQ(r.corner_superellipse, 0.5f);
    EXPECT_EQ(r.background, davi::style::Background(s.light_polychromy.muted_solid_scale.step(2)));
    // An assertion and not an expectation, because the next lines index both shadows.
    ASSERT_EQ(r.box_shadow->size(), 2u);
    EXPECT_EQ((*r.box_shadow)[0].blur_radius, davi::geometry::px(15));
    EXPECT_EQ((*r.box_shadow)[1].spread_radius, davi::geometry::px(-4));
  });
}

TEST(Toast, CloseButtonsAreGhostIconButtonsInTheirKitsLook) {
  ViewWindow w([](Window&, App&) { return davi::element::into_any_element(div()); },
               [](App& app) { install_look(app, all_looks()[0]); });
  w.app.update([](App& app) {
    for (ThemeVariant kit : {ThemeVariant::Ruravav, ThemeVariant::ShadowUI}) {
      // The kit is passed in while the installed look stays the same for both rounds, so the
      // button must follow its argument and not the theme's current variant.
      hl::button::Button b = toast::toast::toast_close_button(kit, app);
      EXPECT_EQ(b.children_ref().size(), 1u);
      const radix_themes::ButtonProps props = radix_themes::components::button::props::props(b);
      EXPECT_EQ(props.variant, radix_themes::ButtonVariant::Ghost);
      EXPECT_EQ(props.size, radix_themes::ButtonSize::Size2);
      const std::optional<davi::style::StyleRefinement> base = davi::style::fold_style_refinements(b.base_style);
      // The style refinements are folded into one before they are read; the result is empty if
      // there were none, so it is checked before use.
      ASSERT_TRUE(base.has_value());
      const davi::geometry::Length side(davi::geometry::AbsoluteLength(davi::geometry::px(24)));
      EXPECT_EQ(base->min_size.width, side);
      EXPECT_EQ(base->max_size.height, side);
      // The kit's Ghost states: a background under the pointer and while pressed, a focus ring.
      const auto hover = davi::style::fold_style_refinements(b.hover_style);
      const auto active = davi::style::fold_style_refinements(b.active_style);
      const auto focus = davi::style::fold_style_refinements(b.focus_style);
      ASSERT_TRUE(hover && active && focus);
      EXPECT_TRUE(hover->background.has_value());
      EXPECT_TRUE(active->background.has_value());
      // Pressing must look different from hovering, not just have some background.
      EXPECT_NE(hover->background, active->background);
      EXPECT_TRUE(focus->outline_width.has_value());
    }
  });
}

TEST(Toast, IdsAreDistinctVersion4Uuids) {
  std::set<std::array<std::uint8_t, 16>> seen;
  for (int i = 0; i < 64; ++i) {
    const auto id = toast::toast::new_toast_uuid();
    // The high four bits of byte 6 hold the version.
    EXPECT_EQ(id[6] >> 4, 4);
    // The top two bits of byte 8 must be 1 and 0, the standard UUID variant: 0xa7 & 0xc0 gives
    // 0x80, while 0xc7 would give 0xc0 and fail.
    EXPECT_EQ(id[8] & 0xc0, 0x80);
    seen.insert(id);
  }
  // The set drops duplicates, so a single repeated id would leave fewer than 64.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(UpdateToast, OnlyTheUpdatedStatusRaisesOneToastPerNotification) {
  ToastWindow f(all_looks()[0]);
  f.set_status(xupdate::update_state::Downloading{});
  f.set_status(xupdate::update_state::Installing{});
  f.set_status(xupdate::update_state::Idle{});
  EXPECT_EQ(f.toasts(), 0u);
  f.set_status(xupdate::update_state::Updated{version("1.4.0-beta.2+build.7")});
  EXPECT_EQ(f.toasts(), 1u);
  // The same version again still adds a toast: the observer answers each notification and does not
  // compare versions.
  f.set_status(xupdate::update_state::Updated{version("1.4.0-beta.2+build.7")});
  EXPECT_EQ(f.toasts(), 2u);
  // They never go by themselves.
  f.w.platform->advance_clock(std::chrono::hours(1));
  f.settle();
  EXPECT_EQ(f.toasts(), 2u);
  f.w.app.update([&](App& app) {
    const hl::toaster::ToastList& list = f.toaster->read(app).toasts.read(app);
    // The hour above shows that none left in that time; an unset duration shows that no timer was
    // asked for at all.
    for (const auto& t : list.toasts) EXPECT_FALSE(t.read(app).state->borrow()->duration.has_value());
  });
}

TEST(UpdateToast, SaysTheVersionAndAClickRestartsTheProgram) {
  ToastWindow f(all_looks()[0]);
  f.set_status(xupdate::update_state::Updated{version("2.0.1-rc.1+b5")});
  const std::string dump = f.w.dump();
  testing::expect_scene_golden(dump, "update_toast");
  // Raising the toast must not restart anything, so the one restart counted at the end comes from
  // the click.
  EXPECT_TRUE(f.w.platform->restarts().empty());
  // The toast's card (the first quad) is wider than the window: click its visible part.
  const std::string card = testing::lines_with(dump, "quad order=1").front();
  float x = 0, y = 0, w = 0, h = 0;
  // All four numbers must be read, since the click's height is worked out from y and h.
  ASSERT_EQ(std::sscanf(card.c_str() + card.find("bounds=(") + 8, "%f, %f, %f, %f", &x, &y, &w, &h), 4) << card;
  // x is fixed at 20 because the card's own centre may lie outside the window; the vertical middle
  // comes from the measured card.
  f.w.native().simulate_click({davi::geometry::px(20), davi::geometry::px(y + h / 2)});
  // Work queued by the click runs here, before the restarts are counted.
  f.w.platform->run_until_parked();
  EXPECT_EQ(f.w.platform->restarts().size(), 1u);
}

}  // namespace
}  // namespace vantry_ui::components::toaster

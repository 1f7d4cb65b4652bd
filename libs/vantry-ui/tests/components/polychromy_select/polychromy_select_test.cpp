// The palette picker's candidates, selected row and choice against the built-in polychromies.
#include <gtest/gtest.h>

#include "davi/components/div.h"
#include "davi/components/window_root.h"
#include "davi/test/blocks.h"
#include "headless/xinit.h"
#include "headless/components/select/select_content.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/polychromy_select/polychromy_select.h"
#include "xlog/capture_logger.h"

namespace vantry_ui::components::polychromy_select {
namespace {

using davi::app::App;
using davi::window::Window;
using xstd::ThemeMode;

// The comparison is between pointers, not names: candidates() has to return addresses inside the
// theme it was given, in the order of `polychromy_themes`. The list is thus valid only as long as
// that theme lives unchanged.
TEST(PolychromySelect, CandidatesOfOneModeInLoadOrder) {
  const theme::Theme t = theme::Theme::build(theme::ThemeChoices{theme::ThemeVariant::ShadowUI});
  for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
    std::vector<const theme::PolychromyTheme*> expected;
    for (const theme::PolychromyTheme& p : t.polychromy_themes)
      if (p.theme_mode == mode) expected.push_back(&p);
    // Without this, two empty lists would compare equal and the test would prove nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(candidates(t, mode), expected);
    // Start-up palettes are among them.
    const auto at = selected_position(t, mode);
    // The position is used as an index into `expected` next, so a missing one has to stop the
    // test.
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(expected[*at]->name, (mode == ThemeMode::Light ? t.light_polychromy : t.dark_polychromy).name);
  }
  // Works on a copy whose current palette has a name that no candidate carries. The position is
  // looked up by name, so the result is no selection rather than a fallback to the first row.
  theme::Theme renamed = t;
  renamed.light_polychromy.name = xstd::SharedString::from_static("No such palette");
  EXPECT_EQ(selected_position(renamed, ThemeMode::Light), std::nullopt);
}

// A window that counts its renders, so the refresh after a choice shows.
struct PickerWindow {
  // The content is an empty Div, since the window is here only to be redrawn.
  davi::element::testing::ViewWindow w{
      std::function<davi::element::AnyElement(Window&, App&)>(
          [](Window&, App&) { return davi::element::into_any_element(davi::components::Div{}); }),
      [](App& app) { theme::install_theme(app, theme::ThemeChoices{theme::ThemeVariant::ShadowUI}); }};
  // Shared with the callback below, which copies this pointer when it is made, so the names can be
  // read here after a choice. It has to be declared before the callback.
  std::shared_ptr<std::vector<std::string>> named = std::make_shared<std::vector<std::string>>();
  PolychromyCallback callback = std::make_shared<const std::function<void(App&, std::string_view)>>(
      [named = named](App&, std::string_view name) { named->emplace_back(name); });

  // Returns how many frames the choice caused. The redraw has happened by the time update()
  // returns, so the difference in the count can be read at once.
  int choose_at(ThemeMode mode, std::size_t position) {
    const int before = w.renders();
    w.app.update([&](App& app) { choose(app, mode, position, callback); });
    return w.renders() - before;
  }
  // Returns a copy, so a theme taken before a choice keeps its old palettes for comparison.
  theme::Theme theme() {
    return w.app.update([](App& app) { return theme::global_theme(app); });
  }
};

// Follows three choices through one window: another palette, the same one again, and a position
// outside the list. The list of names grows across the steps, so its expected sizes depend on
// their order.
TEST(PolychromySelect, ChoosingReplacesTheModesPaletteAndRefreshes) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  xlog::set_max_level(xlog::LevelFilter::debug);
  PickerWindow p;
  const theme::Theme before = p.theme();
  // These pointers lead into the local copy `before`, not the global theme, so they stay valid
  // while choose() replaces the palette there.
  const auto dark = candidates(before, ThemeMode::Dark);
  ASSERT_GE(dark.size(), 2u);
  // Picks a row that is not the current one: 1 if the current position is 0, otherwise 0. That is
  // why at least two candidates are required above.
  const std::size_t other = selected_position(before, ThemeMode::Dark) == 0 ? 1 : 0;
  (void)log->take();
  EXPECT_EQ(p.choose_at(ThemeMode::Dark, other), 1);
  EXPECT_EQ(p.theme().dark_polychromy.name, dark[other]->name);
  // The other mode's palette has to stay as it was; a choice made for Dark touches Dark alone.
  EXPECT_EQ(p.theme().light_polychromy.name, before.light_polychromy.name);
  EXPECT_EQ(*p.named, std::vector<std::string>{std::string(dark[other]->name.view())});
  bool logged = false;
  // Both target and text are matched in full, so changing either in the picker means changing them
  // here.
  for (const xlog::CapturedRecord& r : log->take())
    if (r.target == "shadcn_ui::xcomponents::shadcn_ui_polychromy_select::shadcn_ui_polychromy_select" &&
        r.message == "shadcn_ui_polychromy_name=" + std::string(dark[other]->name.view()) + " theme_mode=Dark")
      logged = true;
  EXPECT_TRUE(logged);
  // The current one again: an equal copy, and the callback once more.
  EXPECT_EQ(p.choose_at(ThemeMode::Dark, other), 1);
  // Two names now: choosing the current palette is not skipped as a change of nothing.
  EXPECT_EQ(p.named->size(), 2u);
  // Outside the candidates: nothing changes but the windows still redraw.
  EXPECT_EQ(p.choose_at(ThemeMode::Light, 10'000), 1);
  // Still two, so the callback is left out when the position has no candidate.
  EXPECT_EQ(p.named->size(), 2u);
  EXPECT_EQ(p.theme().light_polychromy.name, before.light_polychromy.name);
  xlog::set_max_level(xlog::LevelFilter::error);
}

}  // namespace
}  // namespace vantry_ui::components::polychromy_select

namespace vantry_ui::components::polychromy_select {
namespace {

// The trigger shows the current palette's name, whole when it fits, and the same after the
// variant turns to Ruravav: the picker is always drawn in the Shadow UI look.
TEST(PolychromySelect, TriggerShowsTheCurrentNameInEitherVariant) {
  davi::element::testing::ViewWindow w(
      [](Window&, App&) {
        return davi::element::into_any_element(
            davi::components::Div{}.w(davi::geometry::px(400)).child(PolychromySelect(ThemeMode::Light, {})));
      },
      [](App& app) {
        theme::install_theme(app, theme::ThemeChoices{theme::ThemeVariant::ShadowUI});
        headless::xinit(app);
      });
  // The window is made wider than the 400 px picker, so the name has room and none of its letters
  // are cut.
  w.native().simulate_resize({davi::geometry::px(420), davi::geometry::px(100)});
  w.redraw();
  // Counts the characters other than spaces, as a space leaves no sprite. It goes byte by byte,
  // which equals the number of glyphs for names in ASCII.
  const std::size_t letters = w.app.update([](App& app) {
    std::size_t n = 0;
    for (char c : theme::global_theme(app).light_polychromy.name.view()) n += c != ' ';
    return n;
  });
  const auto glyphs = [&] {
    return w.with_window([](Window& win, App&) { return win.rendered_frame().scene.monochrome_sprites().size(); });
  };
  // An exact count works both ways: a shortened name gives fewer sprites, and another glyph or
  // icon in the trigger gives more.
  EXPECT_EQ(glyphs(), letters);
  const std::string shadow = w.dump();
  w.app.update([](App& app) { theme::set_theme_variant(app, theme::ThemeVariant::Ruravav); });
  w.redraw();
  // The whole frame is compared, not just the name, so the variant must not alter borders or
  // colours either.
  EXPECT_EQ(w.dump(), shadow);
}

}  // namespace
}  // namespace vantry_ui::components::polychromy_select

namespace vantry_ui::components::polychromy_select {
namespace {

// The picker in a window whose root can hold overlays, its trigger away from the window's
// corner: a press opens the list under the trigger, a click on a row chooses it and closes the
// list.
TEST(PolychromySelect, OpensUnderItsTriggerAndChoosesWithThePointer) {
  using davi::components::window::window_root::window_root::new_window_root;
  using davi::components::window::window_root::window_root::window_root_from_window;
  using davi::geometry::Bounds;
  using davi::geometry::Pixels;
  using davi::geometry::px;
  // Platform, application and window are put together by hand, because the list needs a WindowRoot
  // at the top to hold its overlay and the test needs the native window for pointer input.
  auto platform = davi::test::TestPlatform::create();
  davi::app::Application application = davi::app::Application::create(platform);
  auto named = std::make_shared<std::vector<std::string>>();
  // Kept outside the update below so that the entity can be released at the end of the test.
  davi::app::Entity<davi::element::testing::Scripted> content;
  const davi::window::WindowHandle handle = application.update([&](App& app) {
    headless::xinit(app);
    theme::install_theme(app, theme::ThemeChoices{theme::ThemeVariant::ShadowUI});
    // Padding of 120 px and 150 px moves the trigger away from the origin. A list placed at the
    // window's corner would otherwise pass for one placed under its trigger.
    content = app.new_entity_value(davi::element::testing::Scripted{[named](Window&, App&) {
      return davi::element::into_any_element(davi::components::Div{}.pl(px(120)).pt(px(150)).child(
          davi::components::Div{}.w(px(200)).child(PolychromySelect(
              ThemeMode::Light, [named](App&, std::string_view name) { named->emplace_back(name); }))));
    }});
    davi::platform::WindowParams params;
    params.bounds = {{px(0), px(0)}, {px(500), px(600)}};
    return app
        .open_native_window(davi::app::type_id<davi::components::window::window_root::window_root::WindowRoot>(), params,
                            [&](Window& w, App& a) {
                              // The scripted content is wrapped in a WindowRoot, the type that
                              // overlays() later asks the window for.
                              w.set_root_view(davi::element::view_of(new_window_root(davi::element::view_of(content), a)));
                            })
        .value();
  });
  davi::test::TestWindow& native = *platform->window(handle);
  // Number of overlays the window root holds: 0 with the list closed, 1 with it open.
  const auto overlays = [&] {
    return application.update([&](App& app) {
      return window_root_from_window(*app.window(handle.id)).update(app, [](auto& root, auto&) {
        return root.overlays().size();
      });
    });
  };
  // The last place `text` was painted (the list is drawn above the window's content).
  const auto painted = [&](std::string_view text) {
    // Refreshes first, so that the search sees the present state and not the frame before the last
    // input. Text that was not painted gives an empty optional, which the callers check before
    // clicking.
    return application.update([&](App& app) {
      app.window(handle.id)->refresh();
      const auto at = davi::element::testing::painted_text(*app.window(handle.id), std::string(text));
      return at.empty() ? std::optional<Bounds<Pixels>>() : std::optional(at.back());
    });
  };
  // A full click at the centre of the given bounds: the pointer moves there, presses and releases.
  // The refresh after it lets the overlay count and the painted text reflect what the click did.
  const auto click = [&](Bounds<Pixels> b) {
    const davi::geometry::Point<Pixels> at{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    native.simulate_mouse_move(at);
    native.simulate_mouse_down(at);
    native.simulate_mouse_up(at);
    application.update([&](App& app) { app.window(handle.id)->refresh(); });
  };
  const auto light = [&] {
    return application.update([](App& app) { return theme::global_theme(app).light_polychromy.name; });
  };
  const theme::Theme start = application.update([](App& app) { return theme::global_theme(app); });
  // These pointers lead into `start`, a copy of the theme, so the names stay readable after the
  // global palette changes.
  const auto list = candidates(start, ThemeMode::Light);
  // Rows 1 and 2 are chosen below, which takes at least three candidates.
  ASSERT_GE(list.size(), 3u);

  EXPECT_EQ(overlays(), 0u);
  // The second round opens the list again after a choice and finds the trigger by its new name: in
  // round two that is the palette chosen in round one.
  for (const std::size_t choice : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(choice);
    const std::optional<Bounds<Pixels>> trigger = painted(light().view());
    ASSERT_TRUE(trigger.has_value());
    click(*trigger);
    EXPECT_EQ(overlays(), 1u);
    // With the list open, the last painting of this name is its row, so that is what gets clicked.
    const std::optional<Bounds<Pixels>> row = painted(list[choice]->name.view());
    ASSERT_TRUE(row.has_value());
    // Under the trigger, not over it or at the window's corner; the list's left edge is the
    // trigger's, so their texts start close together.
    const float trigger_bottom = (trigger->origin.y + trigger->size.height).value;
    EXPECT_GT(row->origin.y.value, trigger_bottom);
    // An upper limit for the rows used here: 5 + 8 + 32 * 3 = 109 px below the trigger's bottom
    // edge.
    EXPECT_LT(row->origin.y.value, trigger_bottom + 5 + 8 + 32 * 3);
    EXPECT_LT(std::abs(row->origin.x.value - trigger->origin.x.value), 32.0f);
    click(*row);
    // The choice has to close the list by itself, without a second click elsewhere.
    EXPECT_EQ(overlays(), 0u);
    EXPECT_EQ(light(), list[choice]->name);
  }
  // One name per click on a row, in the order chosen; opening the list reports nothing.
  EXPECT_EQ(*named, (std::vector<std::string>{std::string(list[1]->name.view()), std::string(list[2]->name.view())}));
  // Releases the scripted content inside an update, while the application is still running.
  application.update([&](App&) { content = {}; });
}

}  // namespace
}  // namespace vantry_ui::components::polychromy_select

/*
 * Checks the contents of the theme mode and theme selects against a headless window: the row
 * labels, the preselected row and the effect of a click. Selects owns the window and the mode
 * state; rows() reads a list and choose() runs a row's own click handler, with no mouse input
 * simulated. Entity handles are emptied inside an update while the App is still alive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "davi/components/div.h"
#include "davi/test/blocks.h"
#include "headless/xinit.h"
#include "app/app_state/theme_mode_state.h"
#include "theme/theme_global.h"
#include "windows/theme_selects.h"

namespace {

using davi::app::App;
using davi::window::Window;
using vantry_hn::app::app_state::theme_mode_state::ThemeModeState;
namespace ts = vantry_hn::windows::theme_selects;

// Passes the expected labels through the same ElementId and to_string steps as the real rows, so
// the comparison doesn't depend on how an id is printed.
std::vector<std::string> named(std::vector<std::string_view> texts) {
  std::vector<std::string> out;
  for (std::string_view t : texts) out.push_back(to_string(davi::window::ElementId::name(xstd::SharedString::copy_of(t))));
  return out;
}

struct Selects {
  davi::element::testing::ViewWindow w{
      std::function<davi::element::AnyElement(Window&, App&)>(
          [](Window&, App&) { return davi::element::into_any_element(davi::components::Div{}); }),
      [](App& app) {
        theme::install_theme(app, theme::ThemeChoices{});
        headless::xinit(app);
      }};
  // Declared after w because its initializer runs an update on w.app.
  davi::app::Entity<ThemeModeState> state =
      w.app.update([](App& app) { return app.new_entity_value(ThemeModeState{}); });

  // The list's row ids (their labels) and selected row.
  std::pair<std::vector<std::string>, std::optional<std::size_t>> rows(const davi::app::Entity<ts::KitSelectContent>& list) {
    return w.app.update([&](App& app) {
      auto st = list.read(app).state()->borrow();
      std::vector<std::string> ids;
      for (const auto& item : st->items) ids.push_back(to_string(item.row()->id));
      return std::make_pair(ids, st->selected_ix);
    });
  }
  void choose(const davi::app::Entity<ts::KitSelectContent>& list, std::size_t i) {
    w.app.update([&](App& app) {
      // The inner lambda returns the handler by value, so the borrow of the list state ends before
      // the click runs and the handler doesn't meet it.
      const auto on_click = [&] { return list.read(app).state()->borrow()->items[i].row()->on_click; }();
      davi::components::ClickEvent click{};
      (*on_click)(click, *app.window(w.handle.id), app);
    });
  }
  // Runs before the members are destroyed, so the handle is dropped inside an update while w still
  // exists.
  ~Selects() {
    w.app.update([&](App&) { state = {}; });
  }
};

TEST(ThemeSelects, ListTheValuesInOrderWithTheCurrentOneSelected) {
  Selects s;
  EXPECT_EQ(s.w.app.update([&](App& app) { return std::string(ts::theme_mode_select_text(s.state.read(app))); }),
            "System");
  auto modes = s.w.app.update([&](App& app) { return ts::theme_mode_select_content(app, s.state); });
  const auto [mode_rows, mode_selected] = s.rows(modes);
  EXPECT_EQ(mode_rows, named({"Light", "Dark", "System"}));
  // Index 2 is System, the mode of a default ThemeModeState.
  EXPECT_EQ(mode_selected, 2u);
  s.choose(modes, 1);
  // One click has to change both the mode state and the installed global theme.
  EXPECT_EQ(s.w.app.update([&](App& app) { return s.state.read(app).app_theme_mode; }), xstd::AppThemeMode::Dark);
  EXPECT_TRUE(s.w.app.update([](App& app) { return theme::global_theme(app).dark; }));

  // Shared, so the callback kept by the select and the test look at the same vector.
  auto chosen = std::make_shared<std::vector<theme::ThemeVariant>>();
  auto variants = s.w.app.update([&](App& app) {
    return ts::theme_select_content(app, [chosen](theme::ThemeVariant v, App&) { chosen->push_back(v); });
  });
  const auto [variant_rows, variant_selected] = s.rows(variants);
  EXPECT_EQ(variant_rows, named({"Ruravav", "Shadow UI"}));
  EXPECT_EQ(variant_selected, 0u);
  // Counted just before the click, so the rise checked below can't come from the earlier mode
  // change.
  const int before = s.w.renders();
  s.choose(variants, 1);
  EXPECT_EQ(*chosen, std::vector<theme::ThemeVariant>{theme::ThemeVariant::ShadowUI});
  // The callback above only records the variant, so the new text shows that the select applies the
  // theme itself.
  EXPECT_EQ(s.w.app.update([](App& app) { return std::string(ts::theme_select_text(app)); }), "Shadow UI");
  EXPECT_GT(s.w.renders(), before);  // every window redraws with the new look
  // Both locals would otherwise be destroyed at the end of the test, outside an update.
  s.w.app.update([&](App&) {
    modes = {};
    variants = {};
  });
}

}  // namespace

#pragma once
// A platform's menus check, run by each platform's tests: the menus are kept in their owned form,
// every title in a counted block (a counted one shared, a static one copied), action labels
// copied, and setting them again drops the kept tree.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "davi/action/action.h"
#include "davi/keymap/keymap.h"
#include "davi/platform/menu.h"
#include "davi/platform/platform.h"

namespace davi::testing {

// Counts its live copies, to tell which menu tree still holds it.
struct CountedMenuAction final : action::ActionBase<CountedMenuAction> {
  static constexpr std::string_view kName = "davi_testing::CountedMenuAction";
  explicit CountedMenuAction(int* live) : live(live) { ++*live; }
  CountedMenuAction(const CountedMenuAction& other) : ActionBase(), live(other.live) { ++*live; }
  ~CountedMenuAction() override { --*live; }
  int* live;
};

inline void expect_menus_kept_in_owned_form(platform::Platform& platform) {
  using platform::Menu;
  using platform::MenuItem;
  int live = 0;
  const auto counted = xstd::SharedString::copy_of("Edit");
  Menu recent{xstd::SharedString::from_static("Recent"), {}, false};
  recent.items.emplace_back(MenuItem::ActionItem{
      counted, std::make_unique<CountedMenuAction>(&live), std::nullopt, false, false});
  Menu file{xstd::SharedString::from_static("File"), {}, true};
  file.items.emplace_back(MenuItem::Separator{});
  file.items.emplace_back(std::move(recent));
  file.items.emplace_back(MenuItem::SystemMenu{counted});
  std::vector<Menu> menus;
  menus.push_back(std::move(file));
  const keymap::Keymap keymap;
  platform.set_menus(std::move(menus), keymap);

  auto kept = platform.get_menus();
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 1u);
  const Menu& got = kept->front();
  EXPECT_EQ(got.name, "File");
  EXPECT_FALSE(got.name.is_static());
  EXPECT_TRUE(got.disabled);
  ASSERT_EQ(got.items.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<MenuItem::Separator>(got.items[0].value));
  const Menu& got_recent = *std::get<std::unique_ptr<Menu>>(got.items[1].value);
  EXPECT_FALSE(got_recent.name.is_static());
  const auto& action = std::get<MenuItem::ActionItem>(got_recent.items[0].value);
  EXPECT_EQ(action.name, "Edit");
  EXPECT_FALSE(action.name.block().shares_block_with(counted.block()));
  const auto& system = std::get<MenuItem::SystemMenu>(got.items[2].value);
  EXPECT_TRUE(system.name.block().shares_block_with(counted.block()));
  EXPECT_EQ(live, 2);  // the kept action and the answered copy

  kept.reset();
  platform.set_menus({}, keymap);
  EXPECT_EQ(live, 0);
  const auto after = platform.get_menus();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->empty());
}

}  // namespace davi::testing

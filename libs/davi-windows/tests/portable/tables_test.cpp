/*
 * Fixed input and output pairs for the lookups between the framework's values and Windows ones:
 * prompt buttons, cursors, the light or dark theme, dock menu entries and credential names. Prompt
 * identifiers are tested in both directions, since the answer comes back as an identifier and must
 * lead to the button's position.
 */
#include "services/portable/tables.h"

#include <gtest/gtest.h>

#include "davi/action/action.h"

namespace davi_windows::services {
namespace {

using davi::platform::PromptAnswer;
using namespace xstd::literals;

TEST(PromptButtons, IdentifiersFollowKindAndPosition) {
  const PromptAnswer mixed[] = {PromptAnswer::confirm("Save"_ss), PromptAnswer::custom("Later"_ss),
                                PromptAnswer::cancel("Cancel"_ss)};
  // Confirm maps to 1 and cancel to 2, the Win32 IDOK and IDCANCEL, while the custom button at
  // index 1 gets a negative number, clear of both.
  const auto ids = prompt_button_ids(mixed);
  EXPECT_EQ(ids, (std::vector<int>{1, -2, 2}));
  EXPECT_EQ(prompt_answer_for(ids, -2), 1u);
  EXPECT_EQ(prompt_answer_for(ids, 2), 2u);

  const PromptAnswer twice[] = {PromptAnswer::confirm("Yes"_ss), PromptAnswer::confirm("Also yes"_ss)};
  const auto same = prompt_button_ids(twice);
  EXPECT_EQ(same, (std::vector<int>{1, 1}));
  // With two buttons sharing identifier 1, the first position wins.
  EXPECT_EQ(prompt_answer_for(same, 1), 0u);
  // Closed without an answer of that identifier (or the dialog failed: 0).
  EXPECT_EQ(prompt_answer_for(same, 2), std::nullopt);
  EXPECT_EQ(prompt_answer_for(same, 0), std::nullopt);
}

TEST(SystemCursor, StylesMapByPositionAndTheLastHidesIt) {
  EXPECT_EQ(system_cursor_id(0), 32512);   // arrow
  EXPECT_EQ(system_cursor_id(1), 32513);   // I-beam
  EXPECT_EQ(system_cursor_id(5), 32649);   // hand
  EXPECT_EQ(system_cursor_id(8), 32644);   // west-east
  EXPECT_EQ(system_cursor_id(15), 32645);  // north-south
  EXPECT_EQ(system_cursor_id(17), 32648);  // no
  EXPECT_EQ(system_cursor_id(20), 32512);
  // Index 21 has no cursor to load, which means hidden; 40, beyond it, falls back to the arrow
  // instead.
  EXPECT_EQ(system_cursor_id(21), std::nullopt);
  EXPECT_EQ(system_cursor_id(40), 32512);
}

TEST(SystemAppearance, LightTextMeansADarkTheme) {
  EXPECT_TRUE(is_dark_foreground(255, 255, 255));
  EXPECT_FALSE(is_dark_foreground(0, 0, 0));
  EXPECT_FALSE(is_dark_foreground(128, 128, 128));  // 5*128 + 2*128 + 128 = 1024: not above
  // One step more in the last channel gives 640 + 256 + 129 = 1025, just over the limit.
  EXPECT_TRUE(is_dark_foreground(128, 128, 129));
}

TEST(DockMenu, KeepsOnlyActionsAndNewWindowGetsItsOwnDescription) {
  using davi::platform::MenuItem;
  std::vector<MenuItem> items;
  // The separator yields no entry, so three items become two.
  items.emplace_back(MenuItem::Separator{});
  for (const auto& name : {"New Window"_ss, "Open Recent"_ss}) {
    MenuItem::ActionItem action;
    action.name = name;
    action.action = std::make_unique<davi::no_action::NoAction>();
    items.emplace_back(std::move(action));
  }
  const auto entries = dock_menu_items(std::move(items));
  // Stops the test here on a wrong count, before the entries are indexed.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].title, "New Window");
  EXPECT_EQ(entries[0].description, "Opens a new window");
  EXPECT_NE(entries[0].action, nullptr);
  EXPECT_EQ(entries[1].title, "Open Recent");
  // Other actions repeat their title as the description.
  EXPECT_EQ(entries[1].description, "Open Recent");
  EXPECT_EQ(credential_target("https://api.example.com"), "zur:aru=https://api.example.com");
}

}  // namespace
}  // namespace davi_windows::services

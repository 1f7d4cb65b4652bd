/*
 * Pins down the state a window is built with: its starting values, the sidebar width taken from
 * the saved configuration, and the routing from a story type to its list. The tests work inside
 * app_.update, because creating the state and reading its entities both need the App. The routing
 * test compares entity ids, so it fixes the order in which create makes the entities as well as
 * the mapping itself.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "davi/app/app.h"
#include "davi/test/test_platform.h"
#include "windows/hn_window/xstate/hn_window_state.h"

namespace {

using davi::app::App;
using davi::app::AsyncStatus;
using vantry_hn::app::app_config_state::AppConfigState;
using vantry_hn::windows::hn_window::xstate::HNContentTab;
using vantry_hn::windows::hn_window::xstate::HNWindowState;
using vantry_hn::models::hn::story_preview::StoryType;

class WindowState : public ::testing::Test {
 protected:
  // Must stay above app_, whose initializer uses it: members are initialized in declaration order.
  std::shared_ptr<davi::test::TestPlatform> platform_ = davi::test::TestPlatform::create();
  davi::app::Application app_ = davi::app::Application::create(platform_);
};

TEST_F(WindowState, ANewWindowStartsEmptyOnTheNewsList) {
  app_.update([](App& app) {
    const HNWindowState s = HNWindowState::create(app, AppConfigState{});
    EXPECT_EQ(s.story_type.read(app), StoryType::News);
    for (const auto& list : s.previews) EXPECT_TRUE(list.read(app).empty());
    EXPECT_FALSE(s.story.read(app).has_value());
    EXPECT_FALSE(s.user.read(app).has_value());
    EXPECT_EQ(s.content_tab.read(app), HNContentTab::Empty);
    EXPECT_EQ(s.list_status.read(app), AsyncStatus::initial());
    EXPECT_EQ(s.story_status.read(app), AsyncStatus::initial());
    EXPECT_TRUE(s.toaster.read(app).toasts.empty());
    EXPECT_FALSE(s.is_conversation_open);
    EXPECT_FALSE(s.is_auto_refresh_enabled);
    EXPECT_EQ(s.title_bar_height, 48.0F);
  });
}

TEST_F(WindowState, SidebarWidthIsTheSavedOneElseTheDefault) {
  struct Row {
    std::optional<float> saved;
    float expected;
  };
  // Nothing saved gives 300, and a saved 412.5 passes through. A saved 0 stays 0, so the default
  // is picked by absence, not by a zero value.
  for (const Row& row : {Row{std::nullopt, 300.0F}, Row{412.5F, 412.5F}, Row{0.0F, 0.0F}}) {
    app_.update([&](App& app) {
      AppConfigState config;
      config.hn_sidebar_width = row.saved;
      const HNWindowState s = HNWindowState::create(app, config);
      // ASSERT returns from this lambda only: it guards the dereference below, and the loop still
      // goes on to the next row.
      ASSERT_NE(s.sidebar_width, nullptr);
      EXPECT_EQ(*s.sidebar_width, row.expected);
    });
  }
}

// The lists are created News, Top, New, Show, Ask, Jobs but looked up by the story type's own
// numbering (Ask 3, Show 4): each type must still reach its own list.
TEST_F(WindowState, EachStoryTypeReachesItsOwnList) {
  app_.update([](App& app) {
    const HNWindowState s = HNWindowState::create(app, AppConfigState{});
    const std::vector<StoryType> creation = {StoryType::News, StoryType::Top, StoryType::New,
                                             StoryType::Show, StoryType::Ask, StoryType::Jobs};
    for (std::size_t i = 1; i < creation.size(); ++i) {
      EXPECT_LT(s.previews_of(creation[i - 1]).id(), s.previews_of(creation[i]).id()) << i;
    }
    // Together with the loop above this forms one strict chain of ids, from story_type through the
    // six lists to story_status.
    EXPECT_LT(s.story_type.id(), s.previews_of(StoryType::News).id());
    EXPECT_LT(s.previews_of(StoryType::Jobs).id(), s.story.id());
    EXPECT_LT(s.story.id(), s.user.id());
    EXPECT_LT(s.user.id(), s.toaster.id());
    EXPECT_LT(s.toaster.id(), s.content_tab.id());
    EXPECT_LT(s.content_tab.id(), s.list_status.id());
    EXPECT_LT(s.list_status.id(), s.story_status.id());
    // Filling one list shows in that type's list only.
    s.previews_of(StoryType::Show).update(app, [&](auto& list, auto&) {
      list.push_back(app.new_entity_value(vantry_hn::models::hn::story_preview::AlgoliaStoryPreview{}));
    });
    for (std::size_t t = 0; t < creation.size(); ++t) {
      // Here t follows the enum's numbering, and creation only supplies the count of six. Were Ask
      // and Show swapped, the entry would turn up at 3 instead of 4 and both of those checks would
      // fail.
      const auto type = static_cast<StoryType>(t);
      EXPECT_EQ(s.previews_of(type).read(app).size(), type == StoryType::Show ? 1u : 0u) << t;
    }
  });
}

}  // namespace

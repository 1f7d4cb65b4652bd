// The main window's title bar: the story-list buttons, auto-refresh, the conversation pane,
// light and dark, settings and the sidebar toggle, each stopping its click there.

#include "theme/theme_global.h"
#include "tests/views/sidebar/sidebar_fixture.h"

namespace sidebar_test {
namespace {

using namespace std::chrono_literals;
using Tools = std::vector<std::size_t>;

// Positions in title_bar_buttons(), counted from the left: 0 is the sidebar toggle and 1 to 6 are
// the story lists. click_tool and selected_tools use the same numbering, so moving a button in the
// bar shifts these values too.
constexpr std::size_t kRefresh = 7, kConversation = 8, kThemeMode = 9, kSettings = 10;

TEST_F(Views, StoryListButtonsRetitleSelectAndReloadTheirList) {
  open();
  ASSERT_TRUE(list_loaded());
  EXPECT_TRUE(shows("Vantry HN - News"));
  EXPECT_EQ(selected_tools(), Tools{1});

  const std::string search = hn_test::fixture("search.query-javascript.title-only.hits5.json");
  const std::string news = hn_test::fixture("news.page1.json");
  // `body` is a reference, so `search` and `news` must outlive the table.
  const struct {
    std::size_t button;
    StoryType type;
    const char* title;
    const char* path;
    const std::string& body;
    const char* first_story;
  } rows[] = {
      {2, StoryType::Top, "Vantry HN - Top", "/api/v1/search", search, "Yarn – A new package manager for JavaScript"},
      {3, StoryType::New, "Vantry HN - New", "/api/v1/search_by_date", search, "Yarn – A new package manager for JavaScript"},
      {4, StoryType::Show, "Vantry HN - Show", "/api/v1/search", search, "Yarn – A new package manager for JavaScript"},
      {5, StoryType::Ask, "Vantry HN - Ask", "/api/v1/search", search, "Yarn – A new package manager for JavaScript"},
      {6, StoryType::Jobs, "Vantry HN - Jobs", "/api/v1/search_by_date", search, "Yarn – A new package manager for JavaScript"},
      // The list on show is asked for again.
      {1, StoryType::News, "Vantry HN - News", "/news", news, "Snopes asks community for donations"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    // The gate holds the answer back, which keeps the loading state on screen for the checks
    // below. Several rows share a path, so each needs a gate of its own that is still closed.
    auto gate = hold(row.path, row.body);
    // Counted before the click, so that reaching before + 1 means this click's request has arrived
    // and targets().back() is that request.
    const std::size_t before = targets().size();
    click_tool(row.button);
    ASSERT_TRUE(flows_test::dt::eventually([&] { return targets().size() == before + 1; }));
    EXPECT_EQ(targets().back(), row.path);
    redraw();
    EXPECT_TRUE(shows(row.title));
    EXPECT_EQ(selected_tools(), Tools{row.button});
    EXPECT_EQ(list_status(), AsyncStatus::awaiting());
    EXPECT_FALSE(shows("by")) << "the sidebar shows its loader";
    // Top, Show and Ask all request /api/v1/search, so the path alone cannot tell them apart; the
    // stored type does.
    with_app([&](App& app) { EXPECT_EQ(window(app).story_type.read(app), row.type); });
    gate->open();
    ASSERT_TRUE(list_loaded());
    EXPECT_TRUE(shows(row.first_story));
  }
  // The root div under the bar counts each click that reaches it, so zero means the buttons kept
  // theirs.
  EXPECT_EQ(*clicks_below, 0);
}

TEST_F(Views, RefreshAndTheConversationButtonFlipTheirFlagsAndShowThemSelected) {
  open();
  ASSERT_TRUE(list_loaded());
  // The pair is (auto-refresh, conversation pane), read from the window's state rather than from
  // what was drawn.
  const auto flags = [&] {
    return with_app([&](App& app) {
      return std::pair{window(app).is_auto_refresh_enabled, window(app).is_conversation_open};
    });
  };
  std::size_t before = targets().size();

  // Turning auto-refresh on reloads the list at once; turning it off asks for nothing.
  click_tool(kRefresh);
  EXPECT_EQ(flags(), std::pair(true, false));
  // News stays selected beside the flag's button: selected_tools lists positions in ascending
  // order, here 1 and then 7.
  EXPECT_EQ(selected_tools(), (Tools{1, kRefresh}));
  ASSERT_TRUE(flows_test::dt::eventually([&] { return targets().size() == before + 1; }));
  EXPECT_EQ(targets().back(), "/news");
  ASSERT_TRUE(list_loaded());
  // Taken again once the reload has finished. The final count is compared with this one, so it
  // covers switching off, both conversation clicks and the hourly pass.
  before = targets().size();
  click_tool(kRefresh);
  EXPECT_EQ(flags(), std::pair(false, false));
  EXPECT_EQ(selected_tools(), Tools{1});

  click_tool(kConversation);
  EXPECT_EQ(flags(), std::pair(false, true));
  EXPECT_EQ(selected_tools(), (Tools{1, kConversation}));
  click_tool(kConversation);
  EXPECT_EQ(flags(), std::pair(false, false));
  EXPECT_EQ(selected_tools(), Tools{1});

  // The hourly pass finds auto-refresh off again.
  platform_->advance_clock(3601s);
  redraw();
  EXPECT_EQ(targets().size(), before);
  EXPECT_EQ(*clicks_below, 0);
}

TEST_F(Views, ThemeSettingsAndSidebarButtonsActWithoutPassingTheClickOn) {
  open();
  ASSERT_TRUE(list_loaded());
  // Pairs the stored mode with the dark flag of the theme in force, so a toggle that changed only
  // one of them would show.
  const auto mode = [&] {
    return with_app([&](App& app) {
      const auto& m = state_.read(app).theme_mode_state.read(app);
      return std::pair{m.app_theme_mode, theme::global_theme(app).dark};
    });
  };
  // System while the system is light: the toggle goes dark, then light.
  EXPECT_EQ(mode(), std::pair(xstd::AppThemeMode::System, false));
  click_tool(kThemeMode);
  EXPECT_EQ(mode(), std::pair(xstd::AppThemeMode::Dark, true));
  click_tool(kThemeMode);
  EXPECT_EQ(mode(), std::pair(xstd::AppThemeMode::Light, false));

  click_tool(kSettings);
  EXPECT_EQ(*settings_opened, 1);

  // renderer_ is filled in by build(), so it can be read only after open(). The title bar and the
  // sliding panel are given this same entity, which is how the button's effect shows here.
  EXPECT_FALSE(with_app([&](App& app) { return renderer_->read(app).is_collapsed(); }));
  click_tool(0);
  EXPECT_TRUE(with_app([&](App& app) { return renderer_->read(app).is_collapsed(); }));
  EXPECT_EQ(*clicks_below, 0);
  // The theme, settings and sidebar buttons take no selected look after their clicks; just the
  // News list has it.
  EXPECT_TRUE(selected_tools() == Tools{1});
}

TEST_F(Views, EachButtonShowsItsIconAndNamesItselfInATooltip) {
  open();
  ASSERT_TRUE(list_loaded());
  const char* tips[] = {"Toggle sidebar", "News", "Top stories", "New stories", "Show HN", "Ask", "Jobs",
                        "Refresh", "Toggle AI conversation", "Dark mode", "Settings"};
  const auto buttons = title_bar_buttons();
  // Stops the test on a mismatch, since the loop below indexes `tips` by button position.
  ASSERT_EQ(buttons.size(), std::size(tips));
  // Each shows its 20 px icon in its middle.
  std::vector<std::string> sprites;
  std::istringstream scene(dump());
  for (std::string line; std::getline(scene, line);)
    if (line.find("sprite") != std::string::npos) sprites.push_back(line);
  for (const auto& b : buttons) {
    std::ostringstream icon;
    // A 20 px icon centred in a 40 px button starts 10 px in from each edge: a button at (100, 4)
    // needs a sprite with "bounds=(110, 14, 20, 20)".
    icon << "bounds=(" << b.origin.x.value + 10 << ", " << b.origin.y.value + 10 << ", 20, 20)";
    EXPECT_TRUE(std::any_of(sprites.begin(), sprites.end(), [&](const auto& l) { return l.find(icon.str()) != std::string::npos; }))
        << icon.str();
  }
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(tips[i]);
    native().simulate_mouse_move(buttons[i].center());
    platform_->run_until_parked();
    // The tooltip appears after a delay on the test clock, so the hover has to be handled before
    // the time is advanced.
    platform_->advance_clock(600ms);
    redraw();
    EXPECT_TRUE(shows(tips[i]));
    // Leaves the button and lets time pass again, so the next hover starts afresh.
    native().simulate_mouse_move(kRestingPoint);
    platform_->advance_clock(600ms);
    redraw();
  }
}

}  // namespace
}  // namespace sidebar_test

// The content pane: the loading view, the story section, the user section or the placeholder,
// by the open story's load status and the content tab; the conversation pane beside it.

#include "app/app_state/xhelper/request_story.h"
#include "views/content/hn_content.h"
#include "tests/views/views_fixture.h"

namespace views_test {
namespace {

using davi::app::AsyncStatus;
using vantry_hn::models::hn::story::Story;
using vantry_hn::models::hn::user::User;
using vantry_hn::views::content::HNContent;
using vantry_hn::views::content::HNContentTab;
namespace xhelper = vantry_hn::app::app_state::xhelper;
namespace dt = flows_test::dt;

// Shared by set(), which gives it to the story, and shown(), which recognises the story section by
// it.
constexpr const char* kTitle = "A story of the content pane";

// The values index kNames in name(), so both must keep the same order.
enum class Shown { Placeholder, Loading, Story, User };
const char* name(Shown s) {
  constexpr const char* kNames[] = {"placeholder", "loading", "story", "user"};
  return kNames[static_cast<int>(s)];
}

class ContentPane : public Views {
 protected:
  void open_pane() {
    open([this](Window&, App&) { return davi::element::into_any_element(HNContent{window_, state_}); });
  }
  // Puts the window into one combination of status, tab and user, then draws once after all four
  // entities have changed. A story is present in every combination, so a placeholder never results
  // from a missing story; leaving out the user clears the one from the previous case.
  void set(const AsyncStatus& status, HNContentTab tab, std::optional<User> user = std::nullopt) {
    with_app([&](App& app) {
      const auto& w = window(app);
      w.story.update(app, [&](std::optional<Story>& s, auto& cx) {
        s = Story{};
        s->id = 1;
        s->title = xstd::SharedString::from_static(kTitle);
        cx.notify();
      });
      w.story_status.update(app, [&](AsyncStatus& s, auto& cx) {
        s = status;
        cx.notify();
      });
      w.content_tab.update(app, [&](HNContentTab& t, auto& cx) {
        t = tab;
        cx.notify();
      });
      w.user.update(app, [&](std::optional<User>& u, auto& cx) {
        u = user;
        cx.notify();
      });
    });
    draw();
  }
  // The hatched view with one icon is the placeholder, or the loading view when its icon keeps
  // asking for frames; the user section shows the karma line, the story section the title.
  Shown shown() {
    // The sections with text are told apart first, as they need no further drawing. What remains
    // looks alike in a single frame, so it takes two more draws and a look at the render count.
    if (shows("Karma: 42")) return Shown::User;
    if (shows(kTitle)) return Shown::Story;
    const std::string scene = dump();
    const bool hatched_icon =
        lines_with(scene, "fill=slash").size() == 1 && lines_with(scene, "monochrome_sprite").size() == 1;
    EXPECT_TRUE(hatched_icon) << scene;
    // A still view leaves renders() unchanged over both draws; an animated icon asks for new
    // frames and raises it.
    const int before = renders();
    draw();
    draw();
    const bool animating = renders() > before;
    return animating ? Shown::Loading : Shown::Placeholder;
  }
};

// The karma must stay 42, because shown() looks for exactly "Karma: 42".
User user_without_about() { return User{xstd::SharedString::from_static("pg"), 42, std::nullopt}; }

TEST_F(ContentPane, ShowsTheViewOfTheStatusAndTab) {
  // The status outranks the tab: while awaiting, the loader shows even on the user tab with a user
  // at hand, and before a load or after a failure the story tab shows the placeholder. Once
  // succeeded, the tab decides, and the user tab without a user falls back to the placeholder.
  const struct {
    AsyncStatus status;
    HNContentTab tab;
    std::optional<User> user;
    Shown expected;
  } rows[] = {
      {AsyncStatus::initial(), HNContentTab::Empty, std::nullopt, Shown::Placeholder},
      {AsyncStatus::initial(), HNContentTab::Story, std::nullopt, Shown::Placeholder},
      {AsyncStatus::awaiting(), HNContentTab::Story, std::nullopt, Shown::Loading},
      {AsyncStatus::awaiting(), HNContentTab::User, user_without_about(), Shown::Loading},
      {AsyncStatus::succeeded(), HNContentTab::Story, std::nullopt, Shown::Story},
      {AsyncStatus::succeeded(), HNContentTab::User, user_without_about(), Shown::User},
      {AsyncStatus::succeeded(), HNContentTab::User, std::nullopt, Shown::Placeholder},
      {AsyncStatus::succeeded(), HNContentTab::Empty, user_without_about(), Shown::Placeholder},
      {AsyncStatus::errored(xstd::SharedString::from_static("boom")), HNContentTab::Story, std::nullopt,
       Shown::Placeholder},
  };
  open_pane();
  EXPECT_EQ(shown(), Shown::Placeholder);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(davi::app::to_string(row.status)) + " " +
                 std::string(vantry_hn::views::content::content_tab_name(row.tab)) + (row.user ? " user" : ""));
    set(row.status, row.tab, row.user);
    // Compared by name so that a failure prints "loading" or "story" instead of a number.
    EXPECT_STREQ(name(shown()), name(row.expected));
    // A failure is the request's to report: the pane shows no text of it.
    if (row.status.kind() == AsyncStatus::Kind::Errored) {
      EXPECT_TRUE(texts().empty());
    }
  }
}

TEST_F(ContentPane, OpeningAStoryShowsTheLoaderAtOnceThenTheStory) {
  open_pane();
  // Holds back the server's answer so that the loading state can be observed. The handler captures
  // it by reference, so it has to outlive the request.
  dt::Gate reply;
  route("/api/v1/items/8863", [&](dt::Connection& c, const dt::ReceivedRequest&) {
    reply.wait();
    c.send(dt::response(200, hn_test::fixture("item.story-tree.json")));
  });
  with_app([&](App& app) {
    vantry_hn::app::detach_and_log_err(app, xhelper::request_story::request_story(8863, window_, app));
  });
  draw();
  // EXPECT rather than ASSERT: the test must go on to reply.open(), or the handler would stay
  // blocked in wait().
  EXPECT_STREQ(name(shown()), name(Shown::Loading));
  reply.open();
  // The answer arrives asynchronously, so the test waits for the story to be stored before drawing
  // and looking for its title.
  ASSERT_TRUE(settle([&](App& app) { return window(app).story.read(app).has_value(); }));
  draw();
  EXPECT_TRUE(shows("My YC app: Dropbox - Throw away your USB drive"));
}

TEST_F(ContentPane, TheUserSectionShowsTheUserAndOpensTheirPagesOnTheSite) {
  const struct {
    // With no about text the line is still drawn, as the bare label "About: ".
    const char* about;  // none: absent
    const char* about_line;
  } abouts[] = {{nullptr, "About: "}, {"Bug fixer.", "About: Bug fixer."}};
  open_pane();
  for (const auto& a : abouts) {
    SCOPED_TRACE(a.about_line);
    User user = user_without_about();
    if (a.about) user.about = xstd::SharedString::from_static(a.about);
    set(AsyncStatus::succeeded(), HNContentTab::User, user);
    for (const char* line : {"pg", "Karma: 42", a.about_line, "submissions", "|", "comments"})
      EXPECT_TRUE(shows(line)) << line;
  }
  // Taken after the loop, so the golden holds the last case, the user with "Bug fixer.".
  expect_scene_golden(dump(), "user_section");
  // The user's name as stored, percent-encoded where it could change the address.
  const struct {
    const char* username;
    const char* link;
    const char* expected;
  } clicks[] = {
      {"pg", "submissions", "https://news.ycombinator.com/submitted?id=pg"},
      {"pg", "comments", "https://news.ycombinator.com/threads?id=pg"},
      {"dang_2-x", "comments", "https://news.ycombinator.com/threads?id=dang_2-x"},
      {"a&b=c d", "submissions", "https://news.ycombinator.com/submitted?id=a%26b%3Dc%20d"},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.expected);
    set(AsyncStatus::succeeded(), HNContentTab::User,
        User{xstd::SharedString::from_static(c.username), 42, std::nullopt});
    // Looked up again for each case, after the redraw, since another name may move the links. The
    // click goes to the middle of the text.
    const Bounds<Pixels> b = texts().at(c.link).front();
    // The list of opened addresses grows over all the cases, so each click is judged by one more
    // entry and by the last one. The ASSERT on the count keeps back() from reading an older
    // address.
    const std::size_t before = platform_->opened_urls().size();
    platform_->window(handle_)->simulate_click({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
    platform_->run_until_parked();
    ASSERT_EQ(platform_->opened_urls().size(), before + 1);
    EXPECT_EQ(platform_->opened_urls().back(), c.expected);
  }
}

}  // namespace
}  // namespace views_test

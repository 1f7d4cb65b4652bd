// The area beside the sidebar: the content column, and the conversation pane while it is on.

#include "views/content/hn_content.h"
#include "views/conversation/conversation_section.h"
#include "tests/views/views_fixture.h"

namespace views_test {
namespace {

namespace conversation = vantry_hn::models::ai::conversation;
using vantry_hn::models::ai::message::Message;
using vantry_hn::views::conversation::kPlaceholderLines;

class MainArea : public Views {
 protected:
  void open_area() {
    open([this](Window&, App& app) {
      return davi::element::into_any_element(vantry_hn::views::content::main_area(window_, state_, app));
    });
  }
  // The flag carries no notification of its own: whoever flips it redraws the window.
  void show_conversation(bool on) {
    with_window([&](Window& w, App& app) {
      window_.update(app, [&](auto& s, auto&) { s.is_conversation_open = on; });
      w.refresh();
    });
    draw();
  }
  // The records "markdown=…" logged since the last call.
  std::vector<std::string> reparses() {
    std::vector<std::string> out;
    for (const xlog::CapturedRecord& r : logger_->take())
      if (r.message.starts_with("markdown=")) out.push_back(r.message);
    return out;
  }
};

TEST_F(MainArea, TheConversationPaneTakesHalfTheAreaWhileOnAndTheColumnKeepsItsBorder) {
  open_area();
  for (const bool on : {false, true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    show_conversation(on);
    const auto shown = texts();
    EXPECT_EQ(shown.contains(kPlaceholderLines[0]), on);
    if (on) {
      EXPECT_GT(shown.at(kPlaceholderLines[0]).front().origin.x.value, 400.0F);
    }
    // The inbox placeholder centred in the column, whose right border stays.
    const std::string scene = dump();
    const std::vector<std::string> icon = lines_with(scene, ", 48, 48)");
    ASSERT_EQ(icon.size(), 1u) << scene;
    EXPECT_NE(icon.front().find(on ? "bounds=(176, 276," : "bounds=(376, 276,"), std::string::npos) << icon.front();
    const std::vector<std::string> border = lines_with(scene, " border=");
    ASSERT_EQ(border.size(), 1u) << scene;
    float x = 0, y = 0, w = 0;
    std::sscanf(border.front().c_str() + border.front().find("bounds=(") + 8, "%f, %f, %f", &x, &y, &w);
    EXPECT_NEAR(w, on ? 400 : 800, 1.0);
  }
}

TEST_F(MainArea, AnAnswerIsReparsedOncePerPieceAndOnlyWhileThePaneShowsIt) {
  ASSERT_NE(logger_, nullptr);
  xlog::set_max_level(xlog::LevelFilter::debug);
  open_area();
  show_conversation(true);
  const Entity<Message> answer = with_app([&](App& app) {
    const auto c = state_.read(app).conversation;
    return *conversation::find_message(app, c, conversation::add_exchange(app, c, xstd::SharedString::from_static("Q")));
  });
  draw();
  reparses();

  with_app([&](App& app) { conversation::append_text(app, answer, "a"); });
  draw();
  draw();
  EXPECT_EQ(reparses(), (std::vector<std::string>{"markdown=a"}));

  // Off: the observation went with the pane.
  show_conversation(false);
  with_app([&](App& app) { conversation::append_text(app, answer, "b"); });
  draw();
  EXPECT_TRUE(reparses().empty());

  // On again: a new renderer parses the whole answer, and one new observation follows it.
  show_conversation(true);
  // The answer is the first line below the request's bubble.
  EXPECT_EQ(glyph_lines(100).begin()->second, 2);
  with_app([&](App& app) { conversation::append_text(app, answer, "c"); });
  draw();
  EXPECT_EQ(reparses(), (std::vector<std::string>{"markdown=abc"}));
  EXPECT_EQ(glyph_lines(100).begin()->second, 3);
}

}  // namespace
}  // namespace views_test

// The conversation pane: the hint of an empty conversation, the request bubbles, and answers
// that grow as rich text while a summary streams in from the AI provider.

#include <algorithm>
#include <array>
#include <cstdio>

#include "davi/keymap/keystroke.h"
#include "app/app_state/xhelper/summarize.h"
#include "views/content/hn_content.h"
#include "views/conversation/conversation_section.h"
#include "tests/views/views_fixture.h"

namespace views_test {
namespace {

namespace conversation = vantry_hn::models::ai::conversation;
using vantry_hn::models::ai::message::Message;
using vantry_hn::views::conversation::ConversationSection;
using vantry_hn::views::conversation::kPlaceholderLines;

class ConversationPane : public Views {
 protected:
  void open_pane() {
    open([this](Window&, App& app) {
      return davi::element::into_any_element(ConversationSection(state_.read(app).conversation).w_full().h_full());
    });
  }
  Entity<conversation::Conversation> conversation(App& app) { return state_.read(app).conversation; }
  // A request with its (empty) answer; answers the answer's entity.
  Entity<Message> exchange(const char* label) {
    return with_app([&](App& app) {
      const std::uint64_t id = conversation::add_exchange(app, conversation(app), xstd::SharedString::from_static(label));
      return *conversation::find_message(app, conversation(app), id);
    });
  }
  void append(const Entity<Message>& answer, std::string_view piece) {
    with_app([&](App& app) { conversation::append_text(app, answer, piece); });
  }
};

TEST_F(ConversationPane, AnEmptyConversationShowsOnlyTheCentredHintAtHalfOpacity) {
  open_pane();
  const auto shown = texts();
  ASSERT_EQ(shown.size(), 2u);
  for (const char* line : kPlaceholderLines) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(shown.contains(line));
    const Bounds<Pixels> b = shown.at(line).front();
    EXPECT_NEAR(b.origin.x.value + b.size.width.value / 2, 400.0, 1.0);
  }
  // Every glyph at half the alpha of the text colour (opaque in this look).
  const std::vector<std::string> glyphs = lines_with(dump(), "monochrome_sprite");
  ASSERT_FALSE(glyphs.empty());
  for (const std::string& g : glyphs) EXPECT_NE(g.find(", 0.5) tile="), std::string::npos) << g;
}

TEST_F(ConversationPane, AnAnswerGrowsWithEachPieceAndEndsAsRichText) {
  open_pane();
  const Entity<Message> answer = exchange("Summarize \"Markdown\"");
  draw();
  // The request is a bubble at the right; the empty answer draws no text at all.
  auto shown = texts();
  ASSERT_EQ(shown.size(), 1u);
  const Bounds<Pixels> bubble = shown.at("Summarize \"Markdown\"").front();
  EXPECT_NEAR(bubble.origin.x.value + bubble.size.width.value, 800 - 12 - 16, 1.0);

  // Each piece shows at the next frame, without any other event. Mid-stream the unfinished
  // emphasis is drawn as typed; once closed, its markers go and the list items get lines of
  // their own.
  const float top = bubble.origin.y.value + bubble.size.height.value;
  const struct {
    const char* piece;
    std::vector<int> glyphs_per_line;
  } steps[] = {
      {"The **main", {9}},                             // the markers drawn as typed
      {" point** stands.", {19}},                      // "The main point stands."
      {"\n\n- first\n- second", {19, 6, 7}},           // a bullet and its item per line
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.piece);
    append(answer, step.piece);
    draw();
    std::vector<int> counts;
    for (const auto& [y, n] : glyph_lines(top)) counts.push_back(n);
    EXPECT_EQ(counts, step.glyphs_per_line);
  }
}

TEST_F(ConversationPane, DrawsARequestBubbleAndARichAnswer) {
  open_pane();
  append(exchange("Summarize \"Golden\""), "A **bold** answer with `code`.\n\n> quoted");
  draw();
  expect_scene_golden(dump(), "conversation_pane");
}

TEST_F(ConversationPane, AnAnswerCanBeSelectedAndCopiedAsItsMarkdown) {
  open_pane();
  const Entity<Message> answer = exchange("Q");
  append(answer, "A **bold** ");
  append(answer, "answer.");
  draw();
  const float line = glyph_lines(100).begin()->first;
  auto& native = *platform_->window(handle_);
  // From one pixel into the answer's text (0.75 rem column and 1 rem body padding) past its end.
  const davi::geometry::Point<Pixels> from{davi::geometry::px(29), davi::geometry::px(line + 4)};
  const davi::geometry::Point<Pixels> to{davi::geometry::px(790), davi::geometry::px(line + 8)};
  native.simulate_mouse_move(from);
  native.simulate_mouse_down(from);
  draw();
  native.simulate_mouse_move(to, davi::platform::MouseButton::left());
  draw();
  native.simulate_mouse_up(to);
  draw();
  platform_->write_to_clipboard(davi::platform::ClipboardItem::text("<nothing>"));
  with_window([&](Window& window, App& app) {
    window.dispatch_keyboard_event(davi::platform::KeyDownEvent{*davi::keymap::parse_keystroke("ctrl-c"), false, false},
                                   app);
  });
  EXPECT_EQ(platform_->read_from_clipboard().value().first_text().value_or(""), "A **bold** answer.");
}

TEST_F(ConversationPane, AnAnswerCompleteBeforeThePaneOpensShowsWholeAtOnce) {
  start();
  const Entity<Message> answer = exchange("Summarize comments");
  append(answer, "Done *at once*.");
  open_pane();
  // The request's 17 glyphs, then "Done at once." without its emphasis markers.
  std::vector<int> counts;
  for (const auto& [y, n] : glyph_lines()) counts.push_back(n);
  EXPECT_EQ(counts, (std::vector<int>{17, 11}));
}

TEST_F(ConversationPane, ALongRequestIsCutAtTheBubblesWidth) {
  open_pane();
  const std::string label =
      "Summarize \"An extraordinarily long story title that goes on and on well past the edge of any bubble\"";
  exchange(label.c_str());
  draw();
  // 70 % of the 776 px column; its text one line, cut before the 16 px right padding.
  const auto shown = texts();
  ASSERT_EQ(shown.size(), 1u);
  const Bounds<Pixels> text = shown.begin()->second.front();
  EXPECT_NEAR(text.size.width.value, 0.7F * 776 - 32, 1.0);
  const std::map<float, int> lines = glyph_lines();
  ASSERT_EQ(lines.size(), 1u);
  const auto non_space = std::count_if(label.begin(), label.end(), [](char c) { return c != ' '; });
  EXPECT_LT(lines.begin()->second, non_space);
  float right = 0;
  for (const std::string& g : lines_with(dump(), "monochrome_sprite")) {
    float x = 0, y = 0, w = 0;
    std::sscanf(g.c_str() + g.find("bounds=(") + 8, "%f, %f, %f", &x, &y, &w);
    right = std::max(right, x + w);
  }
  EXPECT_LE(right, text.origin.x.value + text.size.width.value);
}

using Box = std::array<float, 4>;  // x, y, width, height

// The bounds of every primitive of `kind` at or below `top`, left to right.
std::vector<Box> boxes(const std::string& dump, const std::string& kind, float top) {
  std::vector<Box> out;
  for (const std::string& line : lines_with(dump, kind + " order=")) {
    Box b{};
    std::sscanf(line.c_str() + line.find("bounds=(") + 8, "%f, %f, %f, %f", &b[0], &b[1], &b[2],
                &b[3]);
    if (b[1] >= top) out.push_back(b);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(ConversationPane, AFormulaInAnAnswerIsTypesetBetweenItsWordsOnTheirBaseline) {
  open_pane();
  append(exchange("Summarize \"Math\""), "Area $x^2$ here.");
  draw();
  const Bounds<Pixels> bubble = texts().at("Summarize \"Math\"").front();
  const float top = bubble.origin.y.value + bubble.size.height.value;
  // "Area" and "here." only: none of the formula's source is set as text.
  const std::vector<Box> glyphs = boxes(dump(), "monochrome_sprite", top);
  ASSERT_EQ(glyphs.size(), 9u) << dump();
  for (const Box& g : glyphs) EXPECT_EQ(g[1], glyphs[0][1]) << "one line";
  // The test text system's glyph boxes reach 0.75 em above the baseline and 0.25 em below it.
  const float baseline = glyphs[0][1] + 0.75f * glyphs[0][3];
  // The formula is drawn as outlines of the math font: x, then its raised 2.
  const std::vector<Box> formula = boxes(dump(), "path", top);
  ASSERT_EQ(formula.size(), 2u) << dump();
  const Box x = formula[0], two = formula[1];
  EXPECT_GT(x[0], glyphs[3][0] + glyphs[3][2]) << "after \"Area\"";
  EXPECT_LT(two[0] + two[2], glyphs[4][0]) << "before \"here.\"";
  EXPECT_NEAR(x[1] + x[3], baseline, 1.0f) << dump();
  EXPECT_LT(two[1] + two[3], baseline - 2) << "the exponent sits above the baseline";
}

// Hostile answers: quotes and lists nested 2,000 deep on one line (the parser reads the levels
// past its nesting limit as text) lay out, paint and go without exhausting the stack.
TEST_F(ConversationPane, AnswersNestedTwoThousandDeepDrawAndDrop) {
  open_pane();
  for (const char* marker : {"> ", "- ", "> - "}) {
    std::string markdown;
    for (int level = 0; level < 2000; level += marker[2] == '-' ? 2 : 1) markdown += marker;
    append(exchange(marker), markdown + "deep");
  }
  draw();
  EXPECT_TRUE(shows("> ") && shows("- ") && shows("> - "));
  // The quotes' borders paint level by level (their text, squeezed to a glyph a line, lies below).
  EXPECT_GT(lines_with(dump(), "border=").size(), 40u);
  // Once more, now from the cached answers; each frame's elements went with its arena clear.
  append(exchange("again"), "> - > - deep");
  draw();
  EXPECT_TRUE(shows("again"));
}

}  // namespace
}  // namespace views_test

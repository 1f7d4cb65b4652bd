// Comment text with links: which runs are styled as links, what each link opens, and which
// presses count as a click on a link.
#include <gtest/gtest.h>

#include "tests/windows/hn_window/story_fixture.h"
#include "windows/hn_window/comment_section/linkified_text.h"

namespace story_test {
namespace {

using vantry_hn::windows::hn_window::comment_section::code_font_family;
using vantry_hn::windows::hn_window::comment_section::linkify;
using vantry_hn::windows::hn_window::comment_section::TextRange;

struct TextRun {
  std::string text;
  bool link;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};
void PrintTo(const TextRun& r, std::ostream* os) { *os << (r.link ? "link:" : "") << '"' << r.text << '"'; }

TEST(LinkifiedText, LinksAreStyledRunsWithTheirTargets) {
  struct Case {
    std::string text;
    std::vector<TextRun> runs;
    std::vector<std::string> targets;
  };
  const std::vector<Case> cases = {
      {"no links at all", {{"no links at all", false}}, {}},
      {"see https://a.example/x?y=1 or write to bob@example.com.",
       {{"see ", false}, {"https://a.example/x?y=1", true}, {" or write to ", false}, {"bob@example.com", true}, {".", false}},
       {"https://a.example/x?y=1", "mailto:bob@example.com"}},
      {"www.example.com/path has no scheme", {{"www.example.com/path has no scheme", false}}, {}},
      {"http://a.example", {{"http://a.example", true}}, {"http://a.example"}},
      // Shown as links; the opener's allow-list refuses them.
      {"file:///etc/passwd javascript://x", {{"file:///etc/passwd", true}, {" ", false}, {"javascript://x", true}},
       {"file:///etc/passwd", "javascript://x"}},
  };
  davi::style::TextStyleRefinement link_style;
  link_style.color = davi::color::Hsla{0.5F, 1, 0.5F, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto l = linkify(xstd::SharedString::copy_of(c.text), link_style);
    ASSERT_TRUE(l.span.style_runs());
    std::vector<TextRun> runs;
    std::size_t at = 0;
    for (const auto& run : *l.span.style_runs()) {
      runs.push_back({c.text.substr(at, run.len), run.span_style.has_value()});
      if (run.span_style) {
        EXPECT_EQ(run.span_style->color, link_style.color);
      }
      at += run.len;
    }
    EXPECT_EQ(at, c.text.size()) << "every byte in exactly one run";
    EXPECT_EQ(runs, c.runs);
    std::vector<std::string> targets;
    for (const auto& t : l.targets) targets.emplace_back(t.view());
    EXPECT_EQ(targets, c.targets);
    ASSERT_EQ(l.ranges.size(), c.targets.size());
    EXPECT_EQ(l.span.text().view(), c.text) << "the text is shown unchanged";
  }
}

// One comment whose text is `text`; answers the window point of byte `i` on its first line.
struct OneComment {
  StoryWindow w;
  explicit OneComment(const std::string& text) : w(story_with(text)) {}
  static Story story_with(const std::string& text) {
    Story s;
    s.id = 1;
    s.title = xstd::SharedString::from_static("T");
    s.author = xstd::SharedString::from_static("op");
    s.children = {comment(7, 1, text)};
    return s;
  }
  Point<Pixels> at(std::size_t i) {
    // The text sits a body gap (space 16) under the meta row; 1 rem text, glyphs half an em wide.
    const Bounds<Pixels> meta = w.text_bounds("user7").at(0);
    return {px(16 + 8 * static_cast<float>(i) + 4), px(meta.origin.y.value + meta.size.height.value + 16 + 8)};
  }
};

TEST(LinkifiedText, CodeBlocksTakeTheCodeFontAndKeepTheirLinks) {
  const std::string text = "run\n  make https://a.example/x\ndone";
  const std::vector<TextRange> code = {{4, 30}, {40, 50}};  // the second lies past the end
  davi::style::TextStyleRefinement link_style;
  link_style.color = davi::color::Hsla{0.5F, 1, 0.5F, 1};
  const xstd::SharedString family = xstd::SharedString::from_static("Lilex");
  const auto l = linkify(xstd::SharedString::copy_of(text), link_style, code, family);
  ASSERT_TRUE(l.span.style_runs());
  std::vector<std::string> runs;
  std::size_t at = 0;
  for (const auto& run : *l.span.style_runs()) {
    std::string kind = "plain";
    if (run.span_style) {
      kind = run.span_style->font_family == family ? "code" : "other";
      if (run.span_style->color) kind += "+link";
    }
    runs.push_back(kind + ":" + text.substr(at, run.len));
    at += run.len;
  }
  EXPECT_EQ(runs, (std::vector<std::string>{"plain:run\n", "code:  make ", "code+link:https://a.example/x",
                                            "plain:\ndone"}));
  ASSERT_EQ(l.targets.size(), 1u);
}

// The story view hands each comment's code blocks to its row: the block's glyphs come from the
// code font, the rest of the comment's from the text font.
TEST(LinkifiedText, TheStoryViewDrawsACommentsCodeBlockInTheCodeFont) {
  Story s = OneComment::story_with("see\nint x;\nok");
  s.children[0].code = {{4, 10}};
  StoryWindow w(std::move(s));
  const float meta_bottom = [&] {
    const Bounds<Pixels> meta = w.text_bounds("user7").at(0);
    return meta.origin.y.value + meta.size.height.value;
  }();
  std::vector<std::vector<std::string>> comment_rows;
  for (const auto& [top, families] : w.glyph_families())
    if (top > meta_bottom) comment_rows.push_back(families);
  const std::string code_font =
      w.with_window([](Window&, App& app) { return std::string(code_font_family(app).view()); });
  ASSERT_GE(comment_rows.size(), 3u);
  const std::string text_font = comment_rows[0].at(0);
  EXPECT_NE(text_font, code_font);
  EXPECT_EQ(comment_rows[0], std::vector<std::string>(3, text_font));  // "see"
  EXPECT_EQ(comment_rows[1], std::vector<std::string>(5, code_font));  // "int x;", the space unpainted
  EXPECT_EQ(comment_rows[2], std::vector<std::string>(2, text_font));  // "ok"
}

TEST(LinkifiedText, AClickOpensTheLinkItBeganAndEndedIn) {
  const std::string text = "go https://a.example/x and mail bob@example.com now";
  OneComment c(text);
  const std::size_t url = text.find("https"), mail = text.find("bob@");
  c.w.click(c.at(url + 3));
  c.w.click(c.at(mail + 2));
  c.w.click(c.at(0));                                  // plain text
  c.w.drag(c.at(url + 1), c.at(text.find(" and")));    // pressed in the link, released outside
  c.w.drag(c.at(text.find("go")), c.at(url + 2));      // pressed outside, released in the link
  EXPECT_EQ(c.w.opened(), (std::vector<std::string>{"https://a.example/x", "mailto:bob@example.com"}));
}

TEST(LinkifiedText, LinksOutsideTheAllowListOpenNothing) {
  const std::string text = "x file:///etc/passwd https://ok.example y";
  OneComment c(text);
  c.w.click(c.at(text.find("file") + 4));
  c.w.click(c.at(text.find("https") + 4));
  EXPECT_EQ(c.w.opened(), (std::vector<std::string>{"https://ok.example"}));
}

}  // namespace
}  // namespace story_test

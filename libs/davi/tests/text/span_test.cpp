// Spans in a window of the test platform (every glyph half an em wide: 8 px at the default
// 16 px size), the position queries over hand-built lines, and the span builder.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "davi/test/blocks.h"
#include "davi/components/span/span.h"

namespace davi::components::span {
namespace {

using element::testing::Block;
using element::testing::ViewWindow;
using geometry::px;
using line::LineBox;
using line::LineBoxState;
using line::Segment;
using style::TextAlign;
using xlayout::AvailableSpace;

// The match is a plain substring search over whole lines, so a kind also counts where its word
// appears elsewhere in a line, and the lines keep the order of the dump.
std::vector<std::string> dump_lines_of_kind(const std::string& dump, std::string_view kind) {
  std::vector<std::string> out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);)
    if (line.find(kind) != std::string::npos) out.push_back(line);
  return out;
}

// A box of fixed width and 100 px height gives the child a definite width to lay out in, which is
// what makes text wrap at a known place.
AnyElement in_box(float width, AnyElement child) {
  Block block;
  block.style = element::testing::sized(width, 100);
  block.style.display = style::Display::Flex;
  block.children.push_back(std::move(child));
  return AnyElement::make(std::move(block));
}

// The three pushes join into one row, "ab cdef". At 8 px a character it takes 56 of the 200 px, so
// nothing wraps and each x below is a character index times 8.
TEST(SpanPaint, StyleRunsBecomeSpritesUnderlinesStrikethroughsAndBackgrounds) {
  ViewWindow w([](window::Window&, app::App&) {
    SpanStyle link;
    link.color = color::red();
    link.underline = style::UnderlineStyle{px(1), std::nullopt, true};
    SpanStyle marked;
    marked.background_color = color::hsla(0.2f, 1, 0.5f, 1);
    marked.strikethrough = style::StrikethroughStyle{px(2), color::black()};
    SpanBuilder b;
    b.push_text("ab ");
    b.push(SpanItem(std::pair{xstd::SharedString::from_static("cd"), std::optional(link)}));
    b.push(SpanItem(std::pair{xstd::SharedString::from_static("ef"), std::optional(marked)}));
    return in_box(200, AnyElement::make(std::move(b).build()));
  });
  const std::string dump = w.dump();
  // Six visible glyphs (the space has no pixels); one wavy underline three times its thickness
  // under "cd" from x 24 to 40, one strikethrough and one background quad over "ef".
  EXPECT_EQ(dump_lines_of_kind(dump, "monochrome_sprite").size(), 6u) << dump;
  // The strikethrough is dumped under the underline kind too, so two lines are expected from one
  // underline and one strikethrough.
  const auto underlines = dump_lines_of_kind(dump, "underline");
  ASSERT_EQ(underlines.size(), 2u) << dump;
  EXPECT_NE(underlines[0].find("wavy"), std::string::npos) << underlines[0];
  const auto quads = dump_lines_of_kind(dump, "quad");
  ASSERT_EQ(quads.size(), 1u) << dump;
  // The quad covers only "ef": it starts after five characters, 5 x 8 = 40, is 2 x 8 = 16 wide and
  // as tall as the line, 26 px.
  EXPECT_NE(quads[0].find("bounds=(40, 0, 16, 26)"), std::string::npos) << quads[0];
}

TEST(SpanLayoutMeasure, WrapsAtADefiniteWidthUnlessNowrap) {
  struct Case {
    const char* name;
    float width;
    std::optional<style::WhiteSpace> white_space;
    std::optional<std::size_t> clamp;
    std::size_t rows;
  };
  // 60 px holds seven characters, so the text breaks after both spaces into three rows. With a
  // clamp of 2, wrapping stops at the second row, which keeps all that is left, "world again".
  const std::vector<Case> cases = {
      {"fits", 200, {}, {}, 1},
      {"wraps at the box width", 60, {}, {}, 3},
      {"nowrap never wraps", 60, style::WhiteSpace::Nowrap, {}, 1},
      {"a clamp wraps even under nowrap", 60, style::WhiteSpace::Nowrap, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handle lives outside the view callback because the span is moved into the window there;
    // it is the only way left to read the laid-out lines afterwards.
    SharedSpanLayout layout;
    ViewWindow w([&](window::Window& window, app::App&) {
      style::TextStyleRefinement r;
      r.white_space = c.white_space;
      r.line_clamp = c.clamp;
      // The span sets no style of its own, so white space and clamp have to reach it through the
      // window's text style stack, replaced before the span is laid out.
      window.paint_context().replace_text_style_stack(std::vector{r});
      // 136 px in one row; "hello ", "world " and "again" at 60 px.
      Span s = span(xstd::SharedString::from_static("hello world again"));
      // Take the handle before the span is moved from on the next line.
      layout = s.layout();
      return in_box(c.width, AnyElement::make(std::move(s)));
    });
    const auto l = layout->borrow();
    ASSERT_EQ(l->line_boxes.size(), 1u);
    EXPECT_EQ(l->line_boxes[0].state->segments.size(), c.rows);
    EXPECT_EQ(l->line_height, 26.0f);  // 16 px x 1.618, rounded
  }
}

// Both axes ask for the smallest size the content can take, so no definite width is on offer to
// wrap at.
Size<AvailableSpace> min_content() {
  return {AvailableSpace::min_content(), AvailableSpace::min_content()};
}

TEST(SpanLayoutMeasure, MinContentIsOneEmptyLineWithoutShapingWhereTheTextMayWrapOrBeCut) {
  struct Case {
    const char* name;
    std::optional<style::WhiteSpace> white_space;
    bool overflow_marker;
    Size<Pixels> size;
    bool shapes;
  };
  // Where the text may wrap or be cut, the answer is zero width and one line height, known without
  // any glyphs. Plain nowrap text cannot shrink, so it has to be shaped to learn its 11 x 8 = 88
  // px.
  const Case cases[] = {
      {"wrapping text", {}, false, {px(0), px(26)}, false},
      {"nowrap text is its whole line", style::WhiteSpace::Nowrap, false, {px(88), px(26)}, true},
      {"nowrap with an overflow marker", style::WhiteSpace::Nowrap, true, {px(0), px(26)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view itself is empty; the span is measured by hand inside the window, outside the normal
    // frame.
    ViewWindow w([](window::Window&, app::App&) { return AnyElement::make(element::Empty{}); });
    const auto& text = *w.platform->test_text_system();
    w.with_window([&](window::Window& window, app::App& app) {
      style::TextStyleRefinement r;
      r.white_space = c.white_space;
      if (c.overflow_marker)
        r.text_overflow = style::TextOverflow{style::TextOverflow::Kind::Truncate,
                                              xstd::SharedString::from_static("…")};
      window.paint_context().replace_text_style_stack(std::vector{r});
      Span s = span(xstd::SharedString::from_static("hello world"));
      const SharedSpanLayout layout = s.layout();
      AnyElement element = AnyElement::make(std::move(s));
      // The platform's counter is cumulative, so only its growth across the measure call tells
      // whether that call shaped text.
      const std::size_t before = text.layout_line_calls();
      EXPECT_EQ(element.measure(min_content(), window, app), c.size);
      EXPECT_EQ(text.layout_line_calls() > before, c.shapes);
      // Lines are stored only when shaping happened, so a later step can't take a min-content
      // answer for a finished layout.
      EXPECT_EQ(layout->borrow()->line_boxes.empty(), !c.shapes);
    });
  }
}

// The layout steps are driven by hand in their required order: request, compute, prepaint. The 88
// px text fits one row at 200 px and needs two at 60 px, "hello " and "world".
TEST(SpanLayoutMeasure, PrepaintAfterAMinContentMeasureShapesAtTheGivenWidth) {
  for (const auto& [width, rows] : {std::pair{200.0f, 1u}, std::pair{60.0f, 2u}}) {
    SCOPED_TRACE(width);
    ViewWindow w([](window::Window&, app::App&) { return AnyElement::make(element::Empty{}); });
    w.with_window([&](window::Window& window, app::App& app) {
      Span s = span(xstd::SharedString::from_static("hello world"));
      const SharedSpanLayout layout = s.layout();
      const xlayout::LayoutId id = s.request_layout(window, app);
      window.compute_layout(id, min_content(), app);
      // Nothing is shaped yet, so the lines found after prepaint must come from prepaint itself.
      // This borrow ends with the statement and is not held while prepaint fills the layout.
      ASSERT_TRUE(layout->borrow()->line_boxes.empty());
      const Bounds<Pixels> bounds{{px(5), px(7)}, {px(width), px(52)}};
      s.prepaint(bounds, window, app);
      const auto l = layout->borrow();
      ASSERT_EQ(l->line_boxes.size(), 1u);
      EXPECT_EQ(l->line_boxes[0].state->segments.size(), rows);
      EXPECT_EQ(l->bounds, std::optional(bounds));
    });
  }
}

// Two lines "ab" and "cd", each glyph 10 px wide, 20 px tall, no wrapping.
std::vector<LineBox> two_lines() {
  std::vector<LineBox> boxes;
  // The starts are byte offsets in "ab\ncd": the line feed takes byte 2, so the second line begins
  // at 3 and the text ends at 5. Glyph indices inside each line count from 0 again.
  for (std::uint64_t start : {0u, 3u}) {
    auto state = std::make_shared<LineBoxState>();
    text_system::GlyphRun run;
    run.glyphs = {{{1}, {0, 0}, 0, false}, {{2}, {10, 0}, 1, false}};
    run.utf8_len = 2;
    run.width = 20;
    run.line_height = 20;
    state->line.len = 2;
    state->line.size = {20, 20};
    state->line.items.emplace_back(run);
    state->size = {20, 20};
    state->segments.push_back(Segment{{}, 0, 0, 20, 20, 2});
    boxes.push_back({state, start, {}});
  }
  return boxes;
}

TEST(SpanQueries, PointsAndOffsetsAcrossLinesRowsAndEnds) {
  const auto boxes = two_lines();
  // A y of 25 falls in the second 20 px row, and x 0 is that line's first glyph, giving 3 + 0.
  EXPECT_EQ(line::line_boxes_index_for_position(boxes, 0, 25, 100, TextAlign::Left), 3u);
  EXPECT_EQ(line::line_boxes_index_for_position(boxes, 14, 5, 100, TextAlign::Left), 1u);  // halfway: that glyph
  // A point past both edges clamps to the end of the last line, 3 + 2 = 5.
  EXPECT_EQ(line::line_boxes_index_for_position(boxes, 500, 500, 100, TextAlign::Left), 5u);
  // Offset 2 is the end of the first line, just before the line feed, and still belongs to it; 6
  // lies beyond the text and finds no line.
  EXPECT_EQ(line::find_line_box_for_offset(boxes, 2), &boxes[0]);
  EXPECT_EQ(line::find_line_box_for_offset(boxes, 3), &boxes[1]);
  EXPECT_EQ(line::find_line_box_for_offset(boxes, 5), &boxes[1]);
  EXPECT_EQ(line::find_line_box_for_offset(boxes, 6), nullptr);
  EXPECT_EQ(line::x_for_utf8_ix(boxes[0].state->line, 2), 20.0f);
  EXPECT_FALSE(line::index_for_x(boxes[0].state->line, -0.0f));

  // Centring a 20 px line in 100 px shifts it by 40. Offset 4 is the second glyph of the second
  // line, 10 px in, and one 20 px row lies above it.
  const auto caret = line::position_for_offset_in_line_boxes(boxes, 4, 100, TextAlign::Center, false);
  ASSERT_TRUE(caret);
  EXPECT_EQ(caret->point.x, 10 + 40);
  EXPECT_EQ(caret->point.y, 20);
  EXPECT_FALSE(line::position_for_offset_in_line_boxes(boxes, 6, 100, TextAlign::Left, false));
  EXPECT_FALSE(line::position_for_offset_in_line_boxes({}, 1, 100, TextAlign::Left, false));

  // A soft wrap after "ab" of "abcd": the upper row's end, or the lower row's start.
  auto wrapped = std::make_shared<LineBoxState>(*boxes[0].state);
  auto& run = std::get<text_system::GlyphRun>(wrapped->line.items[0]);
  run.glyphs.push_back({{3}, {20, 0}, 2, false});
  run.glyphs.push_back({{4}, {30, 0}, 3, false});
  run.width = 40;
  wrapped->line.len = 4;
  wrapped->line.size.width = 40;
  // The second row starts at glyph 2, byte 2, 20 px into the unwrapped line; glyph positions stay
  // those of the whole line.
  wrapped->segments = {Segment{{0, 0}, 0, 0, 20, 20, 2}, Segment{{0, 2}, 2, 20, 20, 20, 2}};
  const std::vector<LineBox> soft = {{wrapped, 0, {}}};
  // Offset 2 has two places, the end of the upper row and the start of the lower. This query
  // settles on the upper one.
  EXPECT_EQ(soft[0].position_for_utf8_ix(2)->y, 0.0f);
  EXPECT_TRUE(line::is_offset_at_soft_wrap(soft, 2, 100, TextAlign::Left));
  EXPECT_FALSE(line::is_offset_at_soft_wrap(soft, 1, 100, TextAlign::Left));
  EXPECT_EQ(line::line_boxes_index_for_position(soft, 0, 100, 100, TextAlign::Left), 2u);  // below: last row
  // The point is in the lower row, so the flag comes back true beside offset 2; the offset alone
  // could not tell which row was hit.
  const auto affinity = wrapped->index_with_affinity_for_position(0, 25, 100, TextAlign::Left);
  ASSERT_TRUE(affinity);
  EXPECT_EQ(*affinity, (std::pair<std::uint64_t, bool>{2, true}));
}

TEST(SpanQueries, SpanLayoutAnswersNothingAboveAndTheEndBelow) {
  SharedSpanLayout layout = std::make_shared<xstd::RefCell<SpanLayout>>();
  // A layout with no lines and no bounds answers 0 for a position instead of nothing.
  EXPECT_EQ(index_for_position(layout, {px(5), px(5)}), std::optional<std::uint64_t>(0));
  layout->borrow_mut()->line_boxes = two_lines();
  layout->borrow_mut()->bounds = geometry::Bounds<geometry::Pixels>{{px(10), px(10)}, {px(100), px(40)}};
  EXPECT_FALSE(index_for_position(layout, {px(15), px(5)}));
  // Positions are in window coordinates: taking off the origin leaves (0, 21), which is the start
  // of the second line.
  EXPECT_EQ(index_for_position(layout, {px(10), px(31)}), std::optional<std::uint64_t>(3));
  EXPECT_EQ(index_for_position(layout, {px(10), px(300)}), std::optional<std::uint64_t>(5));
}

TEST(SpanBuilderRuns, LevelsCascadeAndStyledTextIgnoresThem) {
  style::TextStyleRefinement a;
  a.color = color::red();
  style::TextStyleRefinement b;
  b.font_weight = text_system::FontWeight{700};
  SpanBuilder builder;
  // Empty text still records a run, of length 0, which is why the run for "x" is at index 1 below.
  builder.push_text("");
  builder.push_text_style(a).push_text("x").push_text_style(b).push_text("y").pop_text_style().push_text("z");
  // Only one level is left here, so the second pop meets an empty stack and must do nothing.
  builder.pop_text_style().pop_text_style();
  builder.push(SpanItem(std::pair{xstd::SharedString::from_static("w"), std::optional<SpanStyle>()}));
  builder.push(SpanItem(AnyElement::make(element::Empty{})));
  // This refers into the builder, so it must not be read once the builder is moved into the build
  // below.
  const auto& runs = builder.style_runs();
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].len, 0u);
  EXPECT_EQ(runs[1].span_style->color, color::red());
  EXPECT_FALSE(runs[1].span_style->font_weight);
  EXPECT_EQ(runs[2].span_style->color, color::red());
  EXPECT_EQ(runs[2].span_style->font_weight, text_system::FontWeight{700});
  EXPECT_EQ(runs[3].span_style, runs[1].span_style);
  EXPECT_FALSE(runs[4].span_style);
  EXPECT_FALSE(SpanStyle::from_text_style_refinement({}).color);
  auto built = std::move(builder).build_with_links();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->first.text().view(), "xyzw");
  EXPECT_EQ(built->first.child_count(), 1u);
  // A builder that was given nothing yields no span, so callers have to check the result.
  EXPECT_FALSE(SpanBuilder().build_with_links());
}

TEST(SpanPaint, PaintingBeforePrepaintStops) {
  // The window is created inside the death statement, so it exists only in the process that is
  // expected to die.
  EXPECT_DEATH(
      {
        ViewWindow w([](window::Window&, app::App&) { return AnyElement::make(element::Empty{}); });
        w.with_window([](window::Window& window, app::App& app) {
          Span s = span(xstd::SharedString::from_static("x"));
          s.paint(window, app);
        });
      },
      "prepaint should be completed for span layout");
}

TEST(TextElementRecord, SharedStringsDrawAsSpansAndRecordWhereTheyWerePainted) {
  ViewWindow w([](window::Window&, app::App&) {
    Block block;
    block.style = element::testing::row();
    block.children.push_back(element::into_any_element(xstd::SharedString::from_static("hi")));
    block.children.push_back(element::into_any_element("hi"));
    return AnyElement::make(std::move(block));
  });
  // The lambda returns by value, so the bounds are a copy that does not depend on the frame they
  // came from.
  const auto bounds = w.with_window([](window::Window& window, app::App&) {
    return window.rendered_frame().rendered_texts.at("hi");
  });
  ASSERT_EQ(bounds.size(), 2u);
  // Equal texts share one entry, listed in paint order; the second starts after the first's two
  // characters, 2 x 8 = 16.
  EXPECT_EQ(bounds[1].origin.x, px(16));
  EXPECT_EQ(dump_lines_of_kind(w.dump(), "monochrome_sprite").size(), 4u);
}

}  // namespace
}  // namespace davi::components::span

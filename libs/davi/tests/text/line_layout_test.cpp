// Line layout on the test text system, whose glyphs are all half an em wide: at 10 px every
// character advances 5 px, so wrap widths below are counted in characters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "davi/test/test_text_system.h"
#include "davi/text_system/text_shaper.h"
#include "davi/text_system/text_system.h"

namespace davi::text_system {
namespace {

using line::LineBoxState;
using line::LineBoxStateCache;
using style::OverflowWrap;

constexpr float kSize = 10, kLineHeight = 16, kAdvance = 5;

struct Fixture {
  std::shared_ptr<test::TestTextSystem> platform = std::make_shared<test::TestTextSystem>();
  std::shared_ptr<TextSystem> text = std::make_shared<TextSystem>(platform);
  WindowTextSystem window{text};
  FontId font = text->resolve_font(Font::from_static_family(xstd::SharedString::from_static("Plex")));

  LineBoxState compute(std::string_view s, std::optional<float> wrap, std::optional<OverflowWrap> overflow = {},
                       std::optional<std::size_t> clamp = {}) {
    const LineLayoutRun run{s.size(), font, kSize, kLineHeight};
    return LineBoxState::compute(*platform, {s, std::span(&run, 1), std::nullopt, wrap, clamp, overflow});
  }
};

// The rows of a state as their texts.
std::vector<std::string> rows(const LineBoxState& state, std::string_view text) {
  std::vector<std::string> out;
  for (const auto& s : state.segments) out.emplace_back(text.substr(s.utf8_ix, s.len));
  return out;
}

TEST(LineWrapping, BreaksFollowWordsSpacesAndOverflowRules) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<float> wrap_chars;
    std::optional<OverflowWrap> overflow;
    std::optional<std::size_t> clamp;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"no wrap width: one row", "hello world", std::nullopt, {}, {}, {"hello world"}},
      {"break before the word that overflows", "hello world", 8.5f, {}, {}, {"hello ", "world"}},
      {"break-word splits a long word where it overflows", "hello world", 3.5f, OverflowWrap::WrapBreakWord, {},
       {"hel", "lo ", "wor", "ld"}},
      {"anywhere: every word character is an opportunity", "hello world", 8.5f, OverflowWrap::WrapAnywhere, {},
       {"hello wo", "rld"}},
      {"an opening bracket is itself an opportunity", "ab (cd)", 5.5f, {}, {}, {"ab ", "(cd)"}},
      {"ideographs break between each other", "\u6f22\u5b57\u6f22\u5b57", 2.5f, {}, {},
       {"\u6f22\u5b57", "\u6f22\u5b57"}},
      {"a line clamp keeps the rest in the last row", "aa bb cc dd ee", 3.5f, {}, 2, {"aa ", "bb cc dd ee"}},
      // The tab runs from 2 to 8 characters (its stop): "ab\t" would hang a space.
      {"a tab is neither a word character nor a space", "ab\tcd", 9.5f, {}, {}, {"ab", "\tcd"}},
      {"hard line feeds inside a line are skipped", "ab\ncd", 10.0f, {}, {}, {"ab\ncd"}},
      {"break-word leaves words that fit to the usual breaks", "hello world", 8.5f, OverflowWrap::WrapBreakWord, {},
       {"hello ", "world"}},
      {"break-word never splits a grapheme cluster", "ae\u0301e\u0301e\u0301", 2.5f, OverflowWrap::WrapBreakWord, {},
       {"a", "e\u0301", "e\u0301", "e\u0301"}},
      {"no break opportunity inside a cluster", "x \u261D\U0001F3FD", 3.5f, {}, {}, {"x ", "\u261D\U0001F3FD"}},
      {"an address breaks at its punctuation like other text", "https://ab", 6.5f, {}, {}, {"https:", "//ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::optional<float> wrap = c.wrap_chars ? std::optional(*c.wrap_chars * kAdvance) : std::nullopt;
    const LineBoxState state = f.compute(c.text, wrap, c.overflow, c.clamp);
    EXPECT_EQ(rows(state, c.text), c.rows);
    float height = 0;
    for (const auto& s : state.segments) height += s.height;
    EXPECT_EQ(state.size.height, height);
    if (wrap) {
      EXPECT_LE(state.size.width, *wrap);
    }
  }
}

// An address has no rule of its own: its "/" are break opportunities like any character that is
// not a word character, so where its words fit, its rows keep within the wrap width under every
// overflow wrap, and no byte is lost.
TEST(LineWrapping, AddressRowsKeepWithinTheWrapWidth) {
  struct Case {
    std::string text;
    float wrap_chars;
    std::optional<OverflowWrap> overflow;
  };
  const Case cases[] = {
      {"https://ab", 6.5f, {}},
      {"see https://ex.com/a/b", 8.5f, {}},
      {"https://example.com", 6.5f, OverflowWrap::WrapBreakWord},
      {"go https://ab", 4.5f, OverflowWrap::WrapAnywhere},
      {"x https://h", 3.5f, OverflowWrap::WrapBreakWord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Fixture f;
    const float wrap = c.wrap_chars * kAdvance;
    const LineBoxState state = f.compute(c.text, wrap, c.overflow);
    std::string joined;
    for (const auto& s : state.segments) {
      EXPECT_LE(s.width, wrap) << c.text.substr(s.utf8_ix, s.len);
      joined += c.text.substr(s.utf8_ix, s.len);
    }
    EXPECT_EQ(joined, c.text);
  }
}

TEST(LineWrapping, BreakWordFitsAHugeWordIntoRowsOfTheWidth) {
  const std::string word(10000, 'w');
  const float wrap = 37.5f * kAdvance;
  Fixture f;
  const LineBoxState state = f.compute(word, wrap, OverflowWrap::WrapBreakWord);
  ASSERT_EQ(state.segments.size(), 271u);  // 270 rows of 37 characters and one of 10
  std::string joined;
  for (const auto& row : rows(state, word)) {
    EXPECT_LE(row.size(), 37u);
    joined += row;
  }
  EXPECT_EQ(joined, word);
  EXPECT_EQ(state.size.height, 271 * kLineHeight);
  EXPECT_EQ(state.segments.back().height, kLineHeight);
  // Without break-word the word is not broken where it overflows.
  EXPECT_GT(f.compute(word, wrap).segments.front().len, 9000u);
}

TEST(LineWrapping, AnUnbreakableWordReportsTheWrapWidthAndRowsKeepTheirPlaceInTheLine) {
  Fixture f;
  const LineBoxState state = f.compute("abcdefghij", 20.0f);
  EXPECT_EQ(state.size.width, 20.0f);
  const LineBoxState wrapped = f.compute("hello world", 8.5f * kAdvance);
  ASSERT_EQ(wrapped.segments.size(), 2u);
  EXPECT_EQ(wrapped.segments[1].position_x_in_line, 6 * kAdvance);
  EXPECT_EQ(wrapped.segments[1].width, 5 * kAdvance);
  EXPECT_EQ(wrapped.segments[1].segment_line_ix.glyph_ix, 6u);
}

TEST(LineWrapping, InlineElementsWidenTheLineAndSitInTheirRows) {
  Fixture f;
  const std::string text = "ab cd";
  const LineLayoutRun run{text.size(), f.font, kSize, kLineHeight};
  const std::vector<SpanElementLayout> elements = {{{{0, 0}, {7, 30}}, 3}, {{{0, 0}, {4, 4}}, 5}};
  const LineBoxState unwrapped =
      LineBoxState::compute(*f.platform, {text, std::span(&run, 1), elements, std::nullopt, std::nullopt, {}});
  EXPECT_EQ(unwrapped.line.size.width, 5 * kAdvance + 11);
  EXPECT_EQ(unwrapped.line.size.height, 30);
  ASSERT_TRUE(unwrapped.span_element_layouts);
  EXPECT_EQ((*unwrapped.span_element_layouts)[0].bounds.origin.x, 3 * kAdvance);
  EXPECT_EQ((*unwrapped.span_element_layouts)[1].bounds.origin.x, 5 * kAdvance + 7);

  const LineBoxState wrapped =
      LineBoxState::compute(*f.platform, {text, std::span(&run, 1), elements, 4 * kAdvance, std::nullopt, {}});
  ASSERT_EQ(wrapped.segments.size(), 2u);
  ASSERT_TRUE(wrapped.span_element_layouts);
  // The element at "cd" opens the second row, which grows to its height.
  EXPECT_EQ((*wrapped.span_element_layouts)[0].bounds.origin.y, kLineHeight);
  EXPECT_EQ(wrapped.segments[1].height, 30);
  EXPECT_EQ(wrapped.size.height, kLineHeight + 30);
}

TEST(LineWrapping, AnElementWithABaselineSitsOnTheTextsBaselineInItsRow) {
  // The text's baseline in a 16 px row of 10 px text: half the leading plus the ascent.
  constexpr float kTextBaseline = (kLineHeight - kSize) * 0.5f + 0.75f * kSize;
  struct Case {
    const char* name;
    float height;
    std::optional<float> baseline;
    float top, text_top, row_height;  // element top and text offset within the row, row height
  };
  const std::vector<Case> cases = {
      {"no baseline: at the row's top", 30, std::nullopt, 0, 0, 30},
      {"a short one is lowered onto the baseline", 6, 4, kTextBaseline - 4, 0, kLineHeight},
      {"one deep below the baseline deepens the row", 20, 8, kTextBaseline - 8, 0,
       kTextBaseline - 8 + 20},
      {"one tall above the text moves the text down", 30, 20, 0, 20 - kTextBaseline, 30},
      {"tall above and deep below: the row holds both", 40, 20, 0, 20 - kTextBaseline, 40},
  };
  Fixture f;
  const std::string text = "ab cd";
  const LineLayoutRun run{text.size(), f.font, kSize, kLineHeight};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SpanElementLayout> elements = {{{{0, 0}, {7, c.height}}, 3, c.baseline}};
    // Unwrapped, then wrapped so that the element opens the second row.
    for (const std::optional<float> wrap :
         {std::optional<float>(), std::optional<float>(4 * kAdvance)}) {
      SCOPED_TRACE(wrap ? "wrapped" : "unwrapped");
      const LineBoxState state = LineBoxState::compute(
          *f.platform, {text, std::span(&run, 1), elements, wrap, std::nullopt, {}});
      ASSERT_TRUE(state.span_element_layouts);
      const auto& e = state.span_element_layouts->front();
      const std::size_t row = wrap ? 1 : 0;
      ASSERT_EQ(state.segments.size(), row + 1);
      const float row_top = wrap ? kLineHeight : 0;
      EXPECT_FLOAT_EQ(e.bounds.origin.y, row_top + c.top);
      EXPECT_FLOAT_EQ(state.segments[row].text_top, c.text_top);
      EXPECT_FLOAT_EQ(state.segments[row].height, c.row_height);
      EXPECT_FLOAT_EQ(state.size.height, row_top + c.row_height);
      if (c.baseline) {
        EXPECT_FLOAT_EQ(e.bounds.origin.y - row_top + *c.baseline,
                        state.segments[row].text_top + kTextBaseline);
      }
    }
  }
}

TEST(LineWrapping, AnElementThatOpensARowStartsAtTheRowsEdge) {
  // "ab " then an element then ",cd": the comma after the element is where the row breaks, and
  // the element before it goes down with it.
  Fixture f;
  const std::string text = "ab ,cd";
  const LineLayoutRun run{text.size(), f.font, kSize, kLineHeight};
  const std::vector<SpanElementLayout> elements = {{{{0, 0}, {12, 10}}, 3}};
  const LineBoxState state = LineBoxState::compute(
      *f.platform, {text, std::span(&run, 1), elements, 4 * kAdvance, std::nullopt, {}});
  ASSERT_EQ(rows(state, text), (std::vector<std::string>{"ab ", ",cd"}));
  ASSERT_TRUE(state.span_element_layouts);
  EXPECT_EQ(state.span_element_layouts->front().bounds.origin.x, 0);
  EXPECT_EQ(state.segments[0].width, 3 * kAdvance);
  EXPECT_EQ(state.segments[1].position_x_in_line, 3 * kAdvance);
  EXPECT_EQ(state.segments[1].width, 12 + 3 * kAdvance);
}

TEST(TextShaping, HardLinesRunsAndClamps) {
  Fixture f;
  auto runs = [&](std::uint64_t n) {
    LineRun red{n, f.font, kSize, kLineHeight, color::red(), std::nullopt, std::nullopt, std::nullopt};
    LineRun black = red;
    black.color = color::black();
    black.len = 0;
    LineRun zero = black;
    return std::vector<LineRun>{red, zero, black};
  };
  const auto three = runs(2);
  std::vector<LineRun> colours = {three[0], three[2]};
  colours[1].len = 2;
  ShapeInput input;
  input.runs = colours;
  input.base_line_height = 20;
  auto boxes = shape_text(f.window, "a\n\nb", input);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].utf8_ix, 0u);
  EXPECT_EQ(boxes[1].utf8_ix, 2u);
  EXPECT_EQ(boxes[2].utf8_ix, 3u);
  EXPECT_EQ(boxes[1].height(), 20);
  EXPECT_EQ(boxes[2].line_style_runs.size(), 1u);
  EXPECT_EQ(boxes[2].line_style_runs[0].color, color::black());

  // Two runs differing only in colour: one layout run (one glyph run), two style runs.
  colours = {three[0], three[2]};
  colours[0].len = 2;
  colours[1].len = 2;
  input.runs = colours;
  boxes = shape_text(f.window, "abcd", input);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].line_style_runs.size(), 2u);
  EXPECT_EQ(boxes[0].state->line.items.size(), 1u);

  EXPECT_EQ(shape_text(f.window, "ab\n", input).size(), 2u);
  input.line_clamp = 0;
  EXPECT_TRUE(shape_text(f.window, "ab", input).empty());
  input.line_clamp = 2;
  input.wrap_width = 2.5f * kAdvance;
  EXPECT_EQ(shape_text(f.window, "aa bb\ncc", input).size(), 1u);  // the first line's two rows use it up
}

TEST(LineCache, HitsOnTheNextFrameAndForgetsWhatAFrameDidNotUse) {
  Fixture f;
  LineBoxStateCache& cache = f.window.line_layout_cache;
  auto lookup = [&](std::string_view s, float size, std::optional<float> wrap) {
    const LineLayoutRun run{s.size(), f.font, size, kLineHeight};
    return cache.line_box_state({s, std::span(&run, 1), std::nullopt, wrap, std::nullopt, std::nullopt});
  };
  const auto first = lookup("hello", kSize, 100.0f);
  EXPECT_EQ(lookup("hello", kSize, 100.0f), first);  // same frame
  EXPECT_EQ(cache.layout_index(), 1u);
  cache.finish_frame();
  EXPECT_EQ(lookup("hello", kSize, 100.0f), first);  // next frame
  EXPECT_NE(lookup("hello", 12, 100.0f), first);     // size changed
  EXPECT_NE(lookup("hello", kSize, 90.0f), first);   // width changed
  cache.finish_frame();
  lookup("other", kSize, 100.0f);
  cache.finish_frame();
  cache.finish_frame();  // two frames without "hello": gone
  EXPECT_NE(lookup("hello", kSize, 100.0f), first);

  // Reuse carries a range of the previous frame's states over without laying them out.
  cache.finish_frame();
  const auto a = lookup("a", kSize, std::nullopt);
  const auto b = lookup("b", kSize, std::nullopt);
  cache.finish_frame();
  cache.reuse_range(1, 2);
  EXPECT_EQ(cache.layout_index(), 1u);
  cache.finish_frame();
  EXPECT_EQ(lookup("b", kSize, std::nullopt), b);
  EXPECT_NE(lookup("a", kSize, std::nullopt), a);
}

// Truncating rolls the frame back to an earlier index: what joined later is found again
// without being laid out, and is gone after a frame that did not use it again.
TEST(LineCache, TruncationKeepsEarlierLinesAndHandsLaterOnesBack) {
  Fixture f;
  LineBoxStateCache& cache = f.window.line_layout_cache;
  auto lookup = [&](std::string_view s) {
    const LineLayoutRun run{s.size(), f.font, kSize, kLineHeight};
    return cache.line_box_state(
        {s, std::span(&run, 1), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  };
  const auto kept = lookup("kept");
  cache.finish_frame();
  EXPECT_EQ(lookup("kept"), kept);
  cache.reuse_range(0, 1);  // used again past the index below, and before it
  const auto retried = lookup("retried");
  const auto dropped = lookup("dropped");
  cache.truncate_layouts(1);
  EXPECT_EQ(cache.layout_index(), 1u);
  EXPECT_EQ(lookup("kept"), kept);
  EXPECT_EQ(cache.layout_index(), 1u);  // still this frame's
  EXPECT_EQ(lookup("retried"), retried);
  EXPECT_EQ(cache.layout_index(), 2u);
  cache.finish_frame();
  EXPECT_EQ(lookup("kept"), kept);
  EXPECT_EQ(lookup("retried"), retried);
  EXPECT_NE(lookup("dropped"), dropped);
}

TEST(TextSystemRuns, SpanRunsResolveAgainstTheBaseStyle) {
  Fixture f;
  style::TextStyle base;
  base.color = color::hsla(0.5f, 1, 0.5f, 0.8f);
  const geometry::Pixels rem(16);
  auto styled = [](std::uint64_t len, SpanStyle s) { return SpanStyleRun{s, len}; };

  EXPECT_TRUE(f.text->line_runs(std::vector{SpanStyleRun{std::nullopt, 3}}, base, 0, rem).empty());

  SpanStyle transparent;
  transparent.color = color::transparent_black();
  SpanStyle faded;
  faded.fade_out = 1.0f;
  SpanStyle over_faded;
  over_faded.fade_out = -3.0f;
  SpanStyle bold;
  bold.font_weight = FontWeight{700};
  bold.font_size = geometry::Pixels(20);
  const auto runs = f.text->line_runs(
      std::vector{styled(2, transparent), styled(2, faded), styled(2, over_faded), styled(20, bold), styled(5, {})},
      base, 10, rem);
  ASSERT_EQ(runs.size(), 4u);  // cut at the text's end; the run after it is dropped
  EXPECT_EQ(runs[0].color, base.color);
  EXPECT_EQ(runs[1].color.a, 0.0f);
  EXPECT_EQ(runs[2].color, base.color);
  EXPECT_EQ(runs[3].len, 4u);
  EXPECT_EQ(runs[3].font_size, 20.0f);
  EXPECT_NE(runs[3].font_id, runs[0].font_id);

  const auto rest = f.text->line_runs(std::vector{SpanStyleRun{std::nullopt, 2}}, base, 5, rem);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1].len, 3u);
  EXPECT_EQ(rest[1].font_size, 16.0f);
}

TEST(TextSystemFonts, FailuresAreCachedAndFallBackThroughTheStack) {
  Fixture f;
  f.platform->mark_family_missing("Gone");
  const Font gone = Font::from_static_family(xstd::SharedString::from_static("Gone"));
  const auto first = f.text->font_id(gone);
  ASSERT_TRUE(first.is_err());
  const auto again = f.text->font_id(gone);
  ASSERT_TRUE(again.is_err());
  EXPECT_EQ(again.error().message(), first.error().message());
  // The stack's first family resolves on the test system.
  EXPECT_EQ(f.text->resolve_font(gone), f.text->font_id(f.text->fallback_stack().front()).value());

  Font nan = Font::from_static_family(xstd::SharedString::from_static("Plex"));
  nan.weight.value = std::numeric_limits<float>::quiet_NaN();
  // Never found in the cache: each lookup asks the platform, which makes a new font each time.
  EXPECT_NE(f.text->font_id(nan).value(), f.text->font_id(nan).value());

  auto resolve_with_nothing_installed = [&] {
    Fixture fresh;
    fresh.platform->mark_family_missing("Gone");
    for (const Font& font : fresh.text->fallback_stack())
      fresh.platform->mark_family_missing(std::string(font.family.view()));
    (void)fresh.text->resolve_font(gone);
  };
  EXPECT_DEATH(resolve_with_nothing_installed(),
               "failed to resolve font 'Gone' or any of the fallbacks: Zev Plex Mono, Helvetica, Segoe UI, Ubuntu, "
               "Adwaita Sans, Cantarell, Noto Sans, DejaVu Sans, Arial");
}

}  // namespace
}  // namespace davi::text_system

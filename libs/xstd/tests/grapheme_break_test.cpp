// Runs the Unicode 15.0 GraphemeBreakTest.txt through the grapheme stepping functions.

#include "xstd/string_utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace xstd {
namespace {

// The fixture marks a boundary with ÷ and its absence with ×; both are compared as whole words.
constexpr std::string_view kBreak = "\u00F7";     // ÷
constexpr std::string_view kNoBreak = "\u00D7";   // ×
// The number of lines with test data. It has to change together with the fixture.
constexpr std::size_t kFixtureLines = 602;

// One fixture line: the text as one chunk per code point, and the expected boundaries.
struct BreakCase {
  // With one chunk per code point, a cluster of several code points must be put together across
  // chunk borders.
  std::vector<std::string> segments;
  std::vector<std::size_t> boundaries;
  const std::vector<std::string>& chunks() const { return segments; }
  std::string text() const {
    std::string out;
    for (const auto& p : segments) out += p;
    return out;
  }
};

// "÷ 0020 × 0308 ÷" gives segments of 1 and 2 bytes and the boundaries 0 and 3.
std::optional<BreakCase> parse_line(std::string line) {
  line = line.substr(0, line.find('#'));
  std::istringstream words(line);
  BreakCase c;
  std::size_t length = 0;
  for (std::string word; words >> word;) {
    if (word == kBreak) {
      // `length` is the number of UTF-8 bytes so far, so boundaries are byte offsets and not code
      // point counts.
      c.boundaries.push_back(length);
    } else if (word != kNoBreak) {
      std::string segment;
      append_utf8(segment, static_cast<char32_t>(std::stoul(word, nullptr, 16)));
      length += segment.size();
      c.segments.push_back(std::move(segment));
    }
  }
  // Blank lines and lines that hold only a comment have no code points and are not counted as
  // cases.
  if (c.segments.empty()) return std::nullopt;
  return c;
}

template <typename R>
std::vector<std::size_t> step_forward(const R& rope, std::size_t length) {
  // Offset 0 is put in by hand because each step returns a later boundary.
  std::vector<std::size_t> out{0};
  for (std::size_t at = 0; at < length;) {
    const std::size_t next = next_grapheme_boundary(rope, at);
    // Stopping here also keeps a step that stands still from looping forever.
    if (next <= at) break;  // no progress: reported as a mismatch
    out.push_back(at = next);
  }
  return out;
}

template <typename R>
std::vector<std::size_t> step_backward(const R& rope, std::size_t length) {
  // Collects from the end down to 0, then reverses, so the result can be compared with the same
  // expected list.
  std::vector<std::size_t> out{length};
  for (std::size_t at = length; at > 0;) {
    const std::size_t previous = previous_grapheme_boundary(rope, at);
    if (previous >= at) break;
    out.push_back(at = previous);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

TEST(GraphemeBreak, EveryLineOfTheUnicodeTestFileStepsForwardAndBackward) {
  std::ifstream file(XSTD_GRAPHEME_BREAK_TEST);
  ASSERT_TRUE(file) << "missing fixture " << XSTD_GRAPHEME_BREAK_TEST;
  std::size_t lines = 0, passed = 0, number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    const auto c = parse_line(line);
    if (!c) continue;
    ++lines;
    const std::string text = c->text();
    // Each line is stepped as one string and as chunks, in both directions; all four walks must
    // give the fixture's boundaries.
    const bool ok = step_forward(text, text.size()) == c->boundaries &&
                    step_forward(*c, text.size()) == c->boundaries &&
                    step_backward(text, text.size()) == c->boundaries &&
                    step_backward(*c, text.size()) == c->boundaries;
    // A failure does not stop the loop, so one run lists all the failing lines.
    EXPECT_TRUE(ok) << "line " << number << ": " << line;
    passed += ok;
  }
  std::printf("GraphemeBreakTest.txt: %zu of %zu lines pass\n", passed, lines);
  RecordProperty("lines_passed", static_cast<int>(passed));
  // Without this check an empty fixture would pass with 0 of 0 lines.
  EXPECT_EQ(lines, kFixtureLines);
  EXPECT_EQ(passed, lines);
}

}  // namespace
}  // namespace xstd

// Reordering against Unicode's own BidiCharacterTest.txt (Debian's unicode-data): for every line
// the visual order of the characters the algorithm keeps. Levels are not compared.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <string>
#include <vector>

#include "text/bidi.h"

namespace davi_linux::text {
namespace {

// Comes from a system package, so the test is skipped, not failed, on machines without it.
constexpr const char* kTestFile = "/usr/share/unicode/BidiCharacterTest.txt";

// The numbers of a field, in `base`: hexadecimal code points or decimal indices.
template <typename T>
void numbers(std::string_view field, int base, std::vector<T>& out) {
  // `out` is reused from line to line and must be emptied first. The field holds nothing but
  // digits of `base` and spaces.
  out.clear();
  const char* p = field.data();
  const char* end = p + field.size();
  while (p < end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    unsigned long value = 0;
    p = std::from_chars(p, end, value, base).ptr;
    out.push_back(static_cast<T>(value));
  }
}

TEST(BidiReordering, FollowsTheUnicodeCharacterTests) {
  std::ifstream file(kTestFile);
  if (!file) GTEST_SKIP() << kTestFile << " is missing (Debian package unicode-data)";
  std::size_t total = 0, passed = 0;
  std::vector<char32_t> chars;
  std::vector<std::size_t> expected, visual;
  std::string first_failure;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::string_view fields[5];
    std::size_t count = 0, from = 0;
    // Runs one step past the end so that the last field, which no ';' follows, is closed too. The
    // views point into `line` and last only until the next one is read.
    for (std::size_t i = 0; i <= line.size() && count < 5; ++i) {
      if (i == line.size() || line[i] == ';') {
        fields[count++] = std::string_view(line).substr(from, i - from);
        from = i + 1;
      }
    }
    if (count < 5) continue;
    numbers(fields[0], 16, chars);
    const BidiBase base = fields[1] == "0" ? BidiBase::Ltr : fields[1] == "1" ? BidiBase::Rtl : BidiBase::Auto;
    numbers(fields[4], 10, expected);

    const BidiLine resolved = resolve_bidi(chars, base);
    visual.clear();
    // `visual` lists logical indices from left to right, including characters the algorithm drops.
    // The file's expected order leaves those out, so they are filtered here.
    for (std::size_t ix : resolved.visual)
      if (!resolved.removed[ix]) visual.push_back(ix);
    ++total;
    if (visual == expected) {
      ++passed;
    } else if (first_failure.empty()) {
      // Keeps the first failing line only, so the final message stays readable however many lines
      // fail.
      first_failure = line;
    }
  }
  // Guards against a truncated or differently laid out file, where a handful of lines, or none,
  // would pass as a full run. It also keeps the division below away from zero.
  ASSERT_GT(total, 90000u);
  const double rate = 100.0 * static_cast<double>(passed) / static_cast<double>(total);
  std::printf("bidi reordering: %zu of %zu lines (%.3f%%)\n", passed, total, rate);
  EXPECT_EQ(passed, total) << "first failing line: " << first_failure;
}

}  // namespace
}  // namespace davi_linux::text

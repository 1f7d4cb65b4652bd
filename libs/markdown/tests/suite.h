#pragma once
// Reader of the CommonMark example-file layout: examples fenced by 32 backticks and "example",
// the Markdown and the expected HTML split by a line holding ".", "→" standing for a tab.

#include <string>
#include <vector>

namespace markdown::test {

struct Example {
  int number = 0;  // 1-based, in file order
  std::string section;
  std::string extension;  // the word after "example", when the suite names one
  std::string markdown;
  std::string html;
};

std::vector<Example> read_suite(const std::string& path);

}  // namespace markdown::test

#include <gtest/gtest.h>

#include "rich-text/convert.h"

namespace {

std::vector<std::string> lines_of(const std::vector<rich_text::RichTextMarkupItem>& items) {
  std::vector<std::string> lines;
  for (const auto& item : items) {
    std::string line;
    rich_text::debug_fmt(line, item);
    lines.push_back(std::move(line));
  }
  return lines;
}

TEST(Markdown, Dump) {
  for (const char* text : {"hello", "a **b** c", "see https://x.com/a, ok"}) {
    for (const auto& line : lines_of(rich_text::markdown(text))) std::cout << line << "\n";
  }
}

}  // namespace

#pragma once
// Item lists compared through their debug forms, one item a line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rich-text/markup.h"

namespace rich_text_test {

inline std::string lines_of(const std::vector<rich_text::RichTextMarkupItem>& items) {
  std::string out;
  for (const auto& item : items) {
    rich_text::debug_fmt(out, item);
    out += '\n';
  }
  return out;
}

}  // namespace rich_text_test

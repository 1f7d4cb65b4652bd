// A summary arrives token by token and is converted again as a whole at each step: every prefix
// must convert to a well-formed list, and blocks already complete must not change. (A forward
// footnote or link reference is the exception by nature: it is text until its definition
// arrives, so the fixture has none.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expect.h"
#include "rich-text/convert.h"

namespace {

using namespace rich_text;

constexpr std::string_view kSummary = R"(---
title: Weekly summary
---

# Top stories {#top}

The **front page** was about *compilers*, ~~crypto~~ and `std::expected`; see
https://news.ycombinator.com/item?id=1 or write to editor@example.com.

> [!NOTE]
> Scores are from Friday.\
> Comments &amp; votes counted once.

1. First story [link](https://example.com "Example") with $e^{i\pi}+1=0$
2. Second story
   - nested point
   - [x] done item

| Story | Points | Comments |
|:------|-------:|:--------:|
| A     | 120    | 45       |
| B     | 98     | 12       |

```python
def score(p, c):
    return p + c
```

$$
\sum_{i=1}^{n} i
$$

Term
: Its definition

A footnote and an image ![chart](chart.png "Chart").

<div class="flex gap-2"><img src="a.png" class="object-cover"></div>

---

Done.
)";

// Positions of the rich text never go back and text items neither overlap nor leave the source;
// starts and ends nest, except for a list end left out after a non-item.
void expect_well_formed(std::string_view text, const std::vector<RichTextMarkupItem>& items) {
  std::size_t last_source = 0, last_rich = 0;
  std::vector<std::string> open;
  auto kind_of = [](const auto& variant_item) {
    std::string name;
    debug_fmt(name, variant_item);
    return name.substr(0, name.find('('));
  };
  for (const auto& item : items) {
    if (const auto* t = std::get_if<Text>(&item)) {
      const auto& r = t->rich_text_range;
      if (r.start.utf8_ix == 0 && r.end.utf8_ix == 0 && r.start.rich_text_utf8_ix == 0) continue;
      ASSERT_LE(r.start.utf8_ix, r.end.utf8_ix);
      ASSERT_LE(r.end.utf8_ix, text.size());
      ASSERT_EQ(r.end.utf8_ix - r.start.utf8_ix, r.end.rich_text_utf8_ix - r.start.rich_text_utf8_ix);
      ASSERT_GE(r.start.utf8_ix, last_source);
      ASSERT_GE(r.start.rich_text_utf8_ix, last_rich);
      last_source = r.end.utf8_ix;
      last_rich = r.end.rich_text_utf8_ix;
    } else if (const auto* tag = std::get_if<RichTextTag>(&item)) {
      open.push_back("Tag " + kind_of(*tag));
    } else if (const auto* span = std::get_if<RichTextSpan>(&item)) {
      open.push_back("Span " + kind_of(*span));
    } else if (const auto* end = std::get_if<RichTextTagEnd>(&item)) {
      const std::string want = "Tag " + kind_of(*end);
      if (!open.empty() && open.back() == "Tag List" && want != "Tag List") open.pop_back();
      ASSERT_FALSE(open.empty());
      ASSERT_EQ(open.back(), want);
      open.pop_back();
    } else if (const auto* span_end = std::get_if<RichTextSpanEnd>(&item)) {
      ASSERT_FALSE(open.empty());
      ASSERT_EQ(open.back(), "Span " + kind_of(*span_end));
      open.pop_back();
    }
  }
  while (!open.empty() && open.back() == "Tag List") open.pop_back();
  EXPECT_TRUE(open.empty()) << open.back();
}

TEST(Streaming, EveryPrefixConvertsToAWellFormedList) {
  for (std::size_t n = 0; n <= kSummary.size(); ++n) {
    // Tokens end at spaces and line ends; every seventh byte cuts inside one as well.
    if (n != kSummary.size() && kSummary[n] != ' ' && kSummary[n] != '\n' && n % 7 != 0) continue;
    SCOPED_TRACE(n);
    const std::string_view prefix = kSummary.substr(0, n);
    expect_well_formed(prefix, markdown(prefix));
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(Streaming, CompletedBlocksKeepTheirItemsAsTextArrives) {
  const std::string full = rich_text_test::lines_of(markdown(kSummary));
  std::size_t checked = 0;
  // A cut after a blank line that a top-level block follows leaves every earlier block complete.
  for (std::size_t cut = kSummary.find("\n\n"); cut != std::string_view::npos;
       cut = kSummary.find("\n\n", cut + 1)) {
    const std::size_t next = cut + 2;
    if (next >= kSummary.size() || kSummary[next] == ' ' || kSummary[next] == '\n') continue;
    SCOPED_TRACE(kSummary.substr(0, next));
    const std::string prefix = rich_text_test::lines_of(markdown(kSummary.substr(0, next)));
    EXPECT_EQ(full.substr(0, prefix.size()), prefix);
    ++checked;
  }
  EXPECT_GE(checked, 12u);
}

}  // namespace

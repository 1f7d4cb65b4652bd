/*
 * Checks how Hacker News comment HTML becomes display text, how ages are worded, how site links
 * are built and which links may be opened. The tests are largely tables: each row goes through one
 * function, and the input is streamed into the failure message so a bad row can be found. xtext
 * does the plain conversion; display_text also handles code blocks and reports where they lie, and
 * has to agree with xtext when there is no block. shown_text takes finished text and strips
 * direction controls. The tests share no state, so their order does not matter.
 */
#include "app/xhelper/xtext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vantry_hn::app::xhelper::is_openable_link;
using vantry_hn::app::xhelper::item_link;
using vantry_hn::app::xhelper::time_ago_text;
using vantry_hn::app::xhelper::user_link;
using vantry_hn::app::xhelper::xtext::xtext;

// The shown_text table reuses this pair, and there html holds plain text rather than markup.
struct TextCase {
  std::string_view html;
  std::string_view display;
};

TEST(Xtext, ConvertsTheServicesHtmlIntoDisplayText) {
  // References are decoded before tags are matched, so escaped italics around hi still give plain
  // hi, and a fully escaped anchor still gives its address. An accepted anchor is replaced by its
  // href, not by its text. It needs a non-empty href as first attribute, then either nothing or
  // rel="nofollow" alone, and a text of one or more characters without a line break. Anything else
  // stays as written. With two openings and one close, the first opening wins and swallows the
  // second, hence "u".
  const TextCase cases[] = {
      // Character references: named, numeric, legacy names without ";", non-references.
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&lt;b&gt;", "<b>"},
      {"it&#39;s", "it's"},
      {"it&#x27;s", "it's"},
      {"caf&eacute", "caf\u00e9"},
      {"caf&eacute;s", "caf\u00e9s"},
      {"&notit; vs &notin;", "\u00acit; vs \u2209"},  // the longest legacy name wins
      {"&nosuchname; AT&T a & b &#; &", "&nosuchname; AT&T a & b &#; &"},
      {"&#128; &#x80; &#0; &#xD800; &#x110000;", "\u20ac \u20ac \ufffd \ufffd \ufffd"},
      {"&#x1F600 &#128512;", "\U0001F600 \U0001F600"},
      {"plain text, no ampersand", "plain text, no ampersand"},
      // Paragraphs and italics: exact lowercase tags only.
      {"one<p>two", "one\n\ntwo"},
      {"one</p>two", "one</p>two"},
      {"<i>word</i>", "word"},
      {"<I>word</I>", "<I>word</I>"},
      {"<pre><code>x</code></pre>", "<pre><code>x</code></pre>"},
      {"&lt;i&gt;hi&lt;/i&gt;", "hi"},
      // Anchors.
      {"<a href=\"https://x.com/a\" rel=\"nofollow\">any text</a>", "https://x.com/a"},
      {"<a href=\"https://x.com/a\">https://x.com/a</a>", "https://x.com/a"},
      {"<a href=\"https://x.com\" rel=\"ugc\">x</a>", "<a href=\"https://x.com\" rel=\"ugc\">x</a>"},
      {"<a class=\"c\" href=\"https://x.com\">x</a>", "<a class=\"c\" href=\"https://x.com\">x</a>"},
      {"<a href=\"u\" rel=\"nofollow\" target=\"_blank\">t</a>",
       "<a href=\"u\" rel=\"nofollow\" target=\"_blank\">t</a>"},
      {"see <a href=\"a\">A</a> and <a href=\"b\" rel=\"nofollow\">B</a>!", "see a and b!"},
      {"<a href=\"u\">li\nnk</a>", "<a href=\"u\">li\nnk</a>"},
      {"<a href=\"u\"></a>", "<a href=\"u\"></a>"},
      {"<a href=\"\">x</a>", "<a href=\"\">x</a>"},
      {"<a href=\"u\"></a></a>", "u"},  // the shortest text of at least one character
      {"<a href=\"u\">a <a href=\"v\">b</a>", "u"},
      {"<a href=\"http:&#x2F;&#x2F;x.org&#x2F;a\" rel=\"nofollow\">x</a>", "http://x.org/a"},
      {"&lt;a href=&quot;https:&#x2F;&#x2F;x.org&quot; rel=&quot;nofollow&quot;&gt;x&lt;&#x2F;a&gt;",
       "https://x.org"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(xtext(c.html).view(), c.display) << "html: " << c.html;
  }
}

TEST(Xtext, AMegabyteCommentIsConvertedWithoutDeepRecursion) {
  // Many candidate anchors that never close, on one line, then one that does.
  std::string open_only;
  while (open_only.size() < (std::size_t{1} << 20)) open_only += "<a href=\"x\">y ";
  // Without a closing tag nothing may change. Each unit is 14 characters, so there are about
  // 75,000 openings on one line; a matcher that rescans the rest of the line for each would need
  // quadratic time.
  EXPECT_EQ(xtext(open_only).view(), open_only);

  // One anchor whose text is 1,048,576 characters long: a matcher that recursed once per character
  // could exhaust the stack here.
  const std::string long_text = "<a href=\"u\">" + std::string(std::size_t{1} << 20, 'a') + "</a>!";
  EXPECT_EQ(xtext(long_text).view(), "u!");

  std::string many;
  std::string expected;
  // Whole units are appended until the size reaches 1 MiB, so no tag is cut in half and expected
  // stays in step with the input.
  while (many.size() < (std::size_t{1} << 20)) {
    many += "<i>w</i> &amp; <a href=\"h\">t</a><p>";
    expected += "w & h\n\n";
  }
  EXPECT_EQ(xtext(many).view(), expected);
}

TEST(TimeAgoText, WritesTheAgeInTheLargestWholeUnitWithoutASingularForm) {
  // A fixed present keeps the results independent of the clock.
  constexpr std::int64_t kNow = 1'700'000'000;
  const struct {
    // Seconds from the tested time to kNow; negative means the time lies in the future. Division
    // drops the remainder: 2 days and 5 hours is 190800 seconds, and 190800 / 86400 gives 2. A
    // negative age is below 60, so it stays in seconds however large it is.
    std::int64_t age;
    std::string_view text;
  } cases[] = {
      {0, "0 seconds ago"},
      {59, "59 seconds ago"},
      {60, "1 minutes ago"},
      {119, "1 minutes ago"},
      {3599, "59 minutes ago"},
      {3600, "1 hours ago"},
      {86399, "23 hours ago"},
      {86400, "1 days ago"},
      {172799, "1 days ago"},
      {2 * 86400 + 5 * 3600, "2 days ago"},
      {-30, "-30 seconds ago"},
      {-7200, "-7200 seconds ago"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_ago_text(kNow - c.age, kNow), c.text) << "age " << c.age;
  }
}

// The bound is the 64-bit maximum divided by 1000, 9223372036854775 seconds, on either side of
// zero. Divided by 86400 that is 106751991167 whole days. The first two differences would overflow
// a 64-bit integer if simply subtracted; the third, -1 - kMax, still fits but lies beyond the
// bound and is clamped too.
TEST(TimeAgoText, AnAgeBeyondTheTimeDifferenceRangeIsTakenAsItsBound) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(time_ago_text(kMin, 0), "106751991167 days ago");
  EXPECT_EQ(time_ago_text(kMin, kMax), "106751991167 days ago");
  EXPECT_EQ(time_ago_text(kMax, -1), "-9223372036854775 seconds ago");
}

TEST(HackerNewsLinks, ItemAndUserLinksPointAtTheSiteAndEncodeTheName) {
  EXPECT_EQ(item_link(8863), "https://news.ycombinator.com/item?id=8863");
  // The id is written as given, with no range check.
  EXPECT_EQ(item_link(-1), "https://news.ycombinator.com/item?id=-1");
  EXPECT_EQ(user_link("pg"), "https://news.ycombinator.com/user?id=pg");
  EXPECT_EQ(user_link("Some_user-1.~"), "https://news.ycombinator.com/user?id=Some_user-1.~");
  // Letters, digits and - _ . ~ pass through; other bytes become percent escapes. A space turns
  // into %20, not a plus sign, and the accented letter is encoded per UTF-8 byte, C3 then A9.
  EXPECT_EQ(user_link("a&b=c d/\u00e9#"),
            "https://news.ycombinator.com/user?id=a%26b%3Dc%20d%2F%C3%A9%23");
}

// The scheme is compared without regard to case and must be on the list, so unknown schemes fail
// by default. A web link needs both slashes and something after them, a mail link something after
// the colon. White space inside or in front of the address rejects it, including a line break that
// would start a second address.
TEST(HackerNewsLinks, OnlyWebAndMailLinksMayBeOpened) {
  const struct {
    std::string_view url;
    bool openable;
  } cases[] = {
      {"https://example.com/a?b=c", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:jobs@justin.tv", true},
      {"MailTo:a@b.c", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<script>", false},
      {"vbscript:msgbox", false},
      {"ftp://example.com", false},
      {"https:example.com", false},
      {"https://", false},
      {"mailto:", false},
      {" https://example.com", false},
      {"https://example.com/\nfile:///x", false},
      {"https://exa mple.com", false},
      {"relative/path", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_link(c.url), c.openable) << c.url;
}

}  // namespace

namespace {

using vantry_hn::app::xhelper::shown_text;
using vantry_hn::app::xhelper::xtext::display_text;
using vantry_hn::app::xhelper::xtext::TextRange;

// The ranges are half-open offsets into display, not into html. In the first row the five
// characters before the block give the start 5, and its 13 and 9 character lines bring the end to
// 27.
struct CodeCase {
  std::string_view html;
  std::string_view display;
  std::vector<TextRange> code;
};

TEST(DisplayText, CodeBlocksLoseTheirTagsAndKeepTheirLayout) {
  // Blocks are found in the raw html, before references are decoded, so an escaped pre and code
  // pair is no block. Inside a block references are decoded but tags and anchors are kept.
  // Adjacent blocks keep separate ranges, and an empty block yields none.
  const CodeCase cases[] = {
      {"see<p><pre><code>  if (a &lt; b)\n    f();\n</code></pre>done",
       "see\n\n  if (a < b)\n    f();\ndone",
       {{5, 27}}},
      // Quoted markup inside a block is left alone; outside it the usual rules apply.
      {"<i>x</i><pre><code>&lt;p&gt;<i>y</i> <a href=\"u\">t</a></code></pre><p>z",
       "x<p><i>y</i> <a href=\"u\">t</a>\n\nz",
       {{1, 30}}},
      {"<pre><code>a</code></pre><pre><code>b</code></pre>", "ab", {{0, 1}, {1, 2}}},
      {"<pre><code></code></pre>x", "x", {}},
      // Nesting: the first closing pair ends the block; the rest stays as text.
      {"<pre><code>a<pre><code>b</code></pre>c</code></pre>", "a<pre><code>bc</code></pre>", {{0, 13}}},
      // Unclosed, half pairs and other cases are not blocks.
      {"<pre><code>never closed", "<pre><code>never closed", {}},
      {"<pre>x</pre> <code>y</code>", "<pre>x</pre> <code>y</code>", {}},
      {"<PRE><CODE>x</CODE></PRE>", "<PRE><CODE>x</CODE></PRE>", {}},
      {"&lt;pre&gt;&lt;code&gt;x&lt;/code&gt;&lt;/pre&gt;", "<pre><code>x</code></pre>", {}},
      {"<b>bold</b> <span>s</span>", "<b>bold</b> <span>s</span>", {}},
      {"", "", {}},
  };
  for (const CodeCase& c : cases) {
    const auto shown = display_text(c.html);
    EXPECT_EQ(shown.text.view(), c.display) << "html: " << c.html;
    EXPECT_EQ(shown.code, c.code) << "html: " << c.html;
  }
}

TEST(DisplayText, TextWithoutCodeBlocksIsXtext) {
  // The unclosed block is included because it must fall back to the ordinary conversion.
  for (std::string_view html : {"a<p>b <i>c</i> &amp; <a href=\"h\">t</a>", "<pre><code>x", "plain"}) {
    EXPECT_EQ(display_text(html).text.view(), xtext(html).view()) << html;
  }
}

TEST(ShownText, DropsDirectionControlsOnly) {
  // The dropped code points are U+202A to U+202E and U+2066 to U+2069. The kept row probes both
  // edges of these ranges, such as U+2029 and U+202F, as well as the direction marks, which are
  // not dropped.
  const TextCase cases[] = {
      {"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", "abcdef"},
      {"\u2066x\u2067y\u2068z\u2069", "xyz"},
      {"\u202E\u202E", ""},
      // Neighbours of the controls, marks and other format characters stay.
      {"\u2029\u202F\u2065\u206A\u200E\u200F\u061C", "\u2029\u202F\u2065\u206A\u200E\u200F\u061C"},
      {"e\u0301 \u05D0\u05D1 \U0001F600", "e\u0301 \u05D0\u05D1 \U0001F600"},
      // Malformed bytes are kept; a truncated control is not a control.
      {"\xE2\x80", "\xE2\x80"},
      {"\xE2\x80\xAEok\xFF", "ok\xFF"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(shown_text(c.html), c.display) << "text: " << c.html;
    // The overload taking a SharedString must give the same result as the one taking a view.
    const xstd::SharedString shared = xstd::SharedString::copy_of(c.html);
    EXPECT_EQ(shown_text(shared).view(), c.display);
  }
}

}  // namespace

/*
 * Runs the link finder over short texts and compares all matches of a text, in order, as one
 * bracketed string.
 */
#include <gtest/gtest.h>

#include <string>

#include "link_finder.h"

namespace {

// The matches of `text`, each as "[match]".
std::string found_in(std::string_view text) {
  std::string out;
  for (const auto& m : rich_text::detail::find_links(text)) {
    out += '[';
    out += text.substr(m.start, m.end - m.start);
    out += ']';
  }
  return out;
}

TEST(LinkFinder, FindsUrlsWithASchemeAndEmailAddressesWithADottedDomain) {
  const std::pair<const char*, const char*> rows[] = {
      {"go to https://example.com/a?b=c#d now", "[https://example.com/a?b=c#d]"},
      {"(see https://en.wikipedia.org/wiki/Foo_(bar))", "[https://en.wikipedia.org/wiki/Foo_(bar)]"},
      {"end: http://a.io/x.", "[http://a.io/x]"},
      {"quoted \"https://a.io\" and <https://b.io>", "[https://a.io][https://b.io]"},
      {"two: ftp://a.io,https://b.io", "[ftp://a.io,https://b.io]"},
      {"1abc://no .abc://yes", "[abc://yes]"},
      {"http:// alone, www.example.com without scheme", ""},
      {"mail me@example.com, a.b+c@sub.example.org.", "[me@example.com][a.b+c@sub.example.org]"},
      {"no dot: me@localhost, no local: @example.com", ""},
      {"unicode: josé@exämple.de https://例子.测试/路径", "[josé@exämple.de][https://例子.测试/路径]"},
      {"https://user@example.com/ is one URL", "[https://user@example.com/]"},
      {"bad labels: a@-x.com a@x-.com", ""},
  };
  for (const auto& [text, found] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(found_in(text), found);
  }
}

}  // namespace

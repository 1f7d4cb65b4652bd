/*
 * Checks the redirect rules as plain function calls, with no network. A table drives plan_redirect
 * from a URL, method, status and Location to either a refusal or the next request's URL, method,
 * body and origin flags. A second test covers which headers count as credentials.
 */
#include <gtest/gtest.h>

#include "redirect.h"

namespace default_http_client::detail {
namespace {

TEST(PlanRedirect, ResolvesTheLocationAndDecidesWhatTheNextRequestCarries) {
  struct Case {
    const char* from;
    const char* method;
    int status;
    const char* location;
    const char* url;  // null: refused
    // The defaults describe a redirect that keeps its body and origin, so a row spells out only
    // what differs. Refused rows leave them alone, since they are not compared.
    const char* next_method = "";
    bool drop_body = false;
    bool cross_origin = false;
  };
  // A POST answered with 301 or 302 turns into a GET without its body, while 307 and 308 keep
  // both; after 303 a PUT becomes GET but HEAD stays HEAD. Another host, port or scheme is a new
  // origin, yet A.TEST:80 equals a.test because case and the default port do not count. User info
  // is dropped from the URL.
  const Case cases[] = {
      {"http://a.test/x/y", "GET", 302, "z", "http://a.test/x/z", "GET"},
      {"http://a.test/x/y", "GET", 301, "/root?q=1#frag", "http://a.test/root?q=1", "GET"},
      {"http://a.test/", "POST", 302, "/next", "http://a.test/next", "GET", true},
      {"http://a.test/", "POST", 301, "/next", "http://a.test/next", "GET", true},
      {"http://a.test/", "PUT", 303, "/next", "http://a.test/next", "GET", true},
      {"http://a.test/", "HEAD", 303, "/next", "http://a.test/next", "HEAD"},
      {"http://a.test/", "POST", 307, "/next", "http://a.test/next", "POST"},
      {"http://a.test/", "POST", 308, "/next", "http://a.test/next", "POST"},
      {"http://a.test/", "GET", 302, "http://b.test/", "http://b.test/", "GET", false, true},
      {"http://a.test/", "GET", 302, "http://a.test:8080/", "http://a.test:8080/", "GET", false, true},
      {"http://a.test/", "GET", 302, "https://a.test/", "https://a.test/", "GET", false, true},
      {"http://a.test/", "GET", 302, "http://A.TEST:80/p", "http://A.TEST:80/p", "GET"},
      {"http://a.test/", "GET", 302, "http://user:pw@b.test/", "http://b.test/", "GET", false, true},
      {"https://a.test/", "GET", 302, "https://b.test/", "https://b.test/", "GET", false, true},
      {"https://a.test/", "GET", 302, "http://a.test/", nullptr},  // downgrade
      {"https://a.test/", "GET", 302, "//b.test/", "https://b.test/", "GET", false, true},
      {"http://a.test/", "GET", 302, "ftp://a.test/file", nullptr},
      {"http://a.test/", "GET", 302, "file:///etc/passwd", nullptr},
      {"http://a.test/", "GET", 302, "http://bad host/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
    auto plan = plan_redirect(c.from, c.method, c.status, c.location);
    // A refusal carries no plan, so the row ends here before the fields are read.
    if (c.url == nullptr) {
      EXPECT_TRUE(plan.is_err());
      continue;
    }
    ASSERT_TRUE(plan.is_ok()) << plan.error().to_string();
    EXPECT_EQ(plan->url, c.url);
    EXPECT_EQ(plan->method, c.next_method);
    EXPECT_EQ(plan->drop_body, c.drop_body);
    EXPECT_EQ(plan->cross_origin, c.cross_origin);
  }
}

// The mixed spellings show that names match whatever their case. The X-Anything row has no listed
// name and counts only through the second HeaderValue argument.
TEST(PlanRedirect, CountsEveryCredentialHeaderAsOne) {
  using http_client::Header;
  using http_client::HeaderValue;
  EXPECT_TRUE(is_credential_header(Header{"authorization", HeaderValue{"x"}}));
  EXPECT_TRUE(is_credential_header(Header{"X-API-KEY", HeaderValue{"x"}}));
  EXPECT_TRUE(is_credential_header(Header{"x-goog-api-key", HeaderValue{"x"}}));
  EXPECT_TRUE(is_credential_header(Header{"Cookie", HeaderValue{"x"}}));
  EXPECT_TRUE(is_credential_header(Header{"Proxy-Authorization", HeaderValue{"x"}}));
  EXPECT_TRUE(is_credential_header(Header{"X-Anything", HeaderValue{"x", true}}));
  EXPECT_FALSE(is_credential_header(Header{"Accept", HeaderValue{"x"}}));
}

}  // namespace
}  // namespace default_http_client::detail

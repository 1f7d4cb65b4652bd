/*
 * Tests version parsing, writing and ordering through the public interface. The v helper turns
 * text into a Version for the tests that expect valid input, while the refusal test calls parse
 * directly to see the error. The ordering table covers numbers, pre-releases and build metadata in
 * one ascending list.
 */
#include "xupdate/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using xupdate::semver::Version;

Version v(std::string_view text) {
  auto parsed = Version::parse(text);
  // The message is built only when the expectation fails, so error() is not called on a good
  // result. The test then continues with a default Version.
  EXPECT_TRUE(parsed.is_ok()) << text << ": " << parsed.error().message();
  return parsed.is_ok() ? std::move(parsed).value() : Version{};
}

TEST(Semver, ParsesTheTextFormAndWritesItBack) {
  // Includes the largest 64-bit number, a build identifier with leading zeros, and a pre-release
  // that itself holds a hyphen.
  for (const char* text : {"0.4.0", "1.0.0-alpha.1", "1.0.0-x-y.7.z.92", "1.0.0+20130313144700",
                           "1.0.0-beta+exp.sha.5114f85", "18446744073709551615.0.0", "1.0.0+001"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(v(text).to_string(), text);
  }
  const Version full = v("2.13.4-rc.1+build.7");
  EXPECT_EQ(full.major, 2u);
  EXPECT_EQ(full.minor, 13u);
  EXPECT_EQ(full.patch, 4u);
  EXPECT_EQ(full.pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(full.build, (std::vector<std::string>{"build", "7"}));
}

TEST(Semver, RefusesWhatIsNotASemanticVersion) {
  // In 1.2.-3 the hyphen starts a pre-release, which leaves an empty patch number.
  for (const char* text : {"", "v1.2.3", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                           "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ",
                           "18446744073709551616.0.0", "1.2.-3", "a.b.c"}) {
    SCOPED_TRACE(text);
    auto parsed = Version::parse(text);
    ASSERT_TRUE(parsed.is_err());
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // reason open.
    EXPECT_EQ(parsed.error().message().rfind("invalid semantic version `" + std::string(text) + "`: ", 0), 0u);
  }
}

// Each row strictly lower than the next.
TEST(Semver, OrdersByPrecedenceThenBuildMetadata) {
  // 0.4.0+9 stands before 0.4.0+010 because numeric identifiers compare by value, 9 against 10.
  const char* ascending[] = {
      "0.4.0",           "0.4.0+1",         "0.4.0+01",   "0.4.0+2",        "0.4.0+9",
      "0.4.0+010",       "0.4.0+a",         "0.4.0+a.1",  "0.4.1-beta.1",   "0.4.1",
      "0.5.0-beta.2",    "0.5.0-rc.1",      "0.5.0",      "1.0.0-alpha",    "1.0.0-alpha.1",
      "1.0.0-alpha.beta", "1.0.0-beta",     "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",           "2.0.0",           "2.1.0",      "2.1.1",          "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
    // Comparing neighbours in both directions catches an ordering that calls two different
    // versions equal.
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1]));
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
    EXPECT_FALSE(v(ascending[i]) == v(ascending[i + 1]));
  }
  EXPECT_EQ(v("1.0.0-rc.1+x"), v("1.0.0-rc.1+x"));
}

TEST(Semver, PrecedenceIgnoresBuildMetadata) {
  EXPECT_EQ(precedence(v("1.0.0+a"), v("1.0.0+b")), std::strong_ordering::equal);
  // The pre-release decides here, 1 before 2, although only the left side has build metadata.
  EXPECT_EQ(precedence(v("1.0.0-1+z"), v("1.0.0-2")), std::strong_ordering::less);
}

}  // namespace

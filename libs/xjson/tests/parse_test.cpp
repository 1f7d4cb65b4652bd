/*
 * Tests xjson::parse on its own: which texts it accepts, the exact message and position it reports
 * for the rest, and the tree it builds. A directory of sample files gives broad coverage, while
 * the tables pin down particular rules such as the depth limit, number kinds and string scanning.
 * Most tests check is_ok() or is_err() first and only then read the tree or the error, since a
 * result holds just one of them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xjson/xjson.h"

namespace {

// Binary mode keeps line endings and invalid bytes as they are on disk. An empty file sets the
// fail bit on bytes, because nothing was inserted, but str() still returns the empty text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// JSONTestSuite: y_ must be accepted, n_ rejected, i_ either (but neither crash nor hang, which
// the sanitizer build and the test timeout watch).
TEST(JsonTestSuite, AcceptsEveryYesFileAndRejectsEveryNoFile) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(XJSON_TEST_PARSING_DIR)) {
    const std::string name = entry.path().filename().string();
    const std::string text = read_file(entry.path());
    const auto tree = xjson::parse(text);
    // The same text read as "any JSON value" must agree with the reader.
    const auto value = xjson::decode<xjson::Value>(text);
    EXPECT_EQ(tree.is_ok(), value.is_ok()) << name;
    if (name.starts_with("y_")) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(tree.is_ok()) << name << ": " << tree.error().message();
    } else if (name.starts_with("n_")) {
      EXPECT_TRUE(tree.is_err()) << name;
    }
    ++seen;
  }
  // Guards the loop itself: with an empty or incomplete directory, the checks above would pass
  // without having tested much.
  EXPECT_EQ(seen, 318);
}

struct SyntaxCase {
  const char* text;
  const char* message;
};

TEST(Reader, ReportsMalformedTextWithItsLineAndColumn) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"{}\n\n {}", "trailing characters at line 3 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:1}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
  };
  for (const SyntaxCase& c : cases) {
    const auto tree = xjson::parse(c.text);
    // Stops the test here on unexpected success, because the next line reads the error.
    ASSERT_TRUE(tree.is_err()) << c.text;
    EXPECT_EQ(tree.error().message(), c.message) << c.text;
  }
}

TEST(Reader, ReadsAtMostTheDepthLimitAndFailsAtTheBracketOneLevelBeyond) {
  // Builds balanced text of the given depth. In the object form the last brace stands bare, so the
  // innermost object is empty and needs no value.
  const auto nested = [](int levels, char open, char close) {
    std::string text(levels, open);
    if (open == '{') {
      // Objects nest through a member: {"":{"":{}}}.
      text.clear();
      for (int i = 0; i < levels; ++i) text += i + 1 < levels ? "{\"\":" : "{";
    }
    return text + std::string(levels, close);
  };
  // Empty options keep the default limit, which the rows for 127 and 128 levels fix at 127. Each
  // limit is tried at its last allowed depth or one beyond, and 200 levels under a limit of 500
  // show that it can also be raised.
  const struct {
    int levels;
    char open, close;
    xjson::ReadOptions options;
    const char* error;  // empty: reads
  } cases[] = {
      {127, '[', ']', {}, ""},
      {128, '[', ']', {}, "recursion limit exceeded at line 1 column 128"},
      {127, '{', '}', {}, ""},
      // The 128th brace follows 127 openings of 4 bytes each.
      {128, '{', '}', {}, "recursion limit exceeded at line 1 column 509"},
      {3, '[', ']', {.max_depth = 3}, ""},
      {4, '[', ']', {.max_depth = 3}, "recursion limit exceeded at line 1 column 4"},
      {1, '[', ']', {.max_depth = 0}, "recursion limit exceeded at line 1 column 1"},
      {200, '[', ']', {.max_depth = 500}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.levels << " levels of " << c.open << ", limit "
                                    << c.options.max_depth);
    const auto tree = xjson::parse(nested(c.levels, c.open, c.close), c.options);
    if (*c.error == '\0') {
      EXPECT_TRUE(tree.is_ok()) << tree.error().message();
    } else {
      ASSERT_TRUE(tree.is_err());
      EXPECT_EQ(tree.error().message(), c.error);
    }
  }
  // A scalar opens no level, so it reads even under a limit of 0, where a single bracket already
  // fails.
  EXPECT_TRUE(xjson::parse("1", {.max_depth = 0}).is_ok());
  // A hostile depth fails without exhausting the stack.
  EXPECT_TRUE(xjson::parse(std::string(200000, '{')).is_err());
}

TEST(Reader, AllowsWhiteSpaceAroundTheValueOnly) {
  EXPECT_TRUE(xjson::parse(" \t\r\n{} \n\t\r ").is_ok());
  // A form feed counts as white space for C's isspace but not in JSON, so it is trailing text
  // here.
  EXPECT_TRUE(xjson::parse("{}\f").is_err());
}

TEST(Reader, KeepsNumbersInTheKindTheirTextGives) {
  struct NumberCase {
    const char* text;
    xjson::Kind kind;
  };
  // A number without sign, fraction or exponent is Unsigned while it fits 64 bits, and a negative
  // one is Signed down to -9223372036854775808. One step beyond either range gives Float instead
  // of an error. A fraction or exponent gives Float even for a whole value such as 3.0, and -0 is
  // Float because an integer cannot hold its sign.
  const NumberCase cases[] = {
      {"0", xjson::Kind::Unsigned},
      {"18446744073709551615", xjson::Kind::Unsigned},
      {"18446744073709551616", xjson::Kind::Float},
      {"-1", xjson::Kind::Signed},
      {"-9223372036854775808", xjson::Kind::Signed},
      {"-9223372036854775809", xjson::Kind::Float},
      {"-0", xjson::Kind::Float},
      {"3.0", xjson::Kind::Float},
      {"3e0", xjson::Kind::Float},
      {"1e-400", xjson::Kind::Float},
      {"99999999999999999999", xjson::Kind::Float},
      {"100000000000000000000", xjson::Kind::Float},
  };
  for (const NumberCase& c : cases) {
    const auto tree = xjson::parse(c.text);
    ASSERT_TRUE(tree.is_ok()) << c.text;
    EXPECT_EQ(tree->root().kind(), c.kind) << c.text;
  }
  // Values at the digit counts where overflow becomes possible, and numbers ending the text.
  const auto list = xjson::parse("[9999999999999999999,10000000000000000000,18446744073709551615,7]");
  ASSERT_TRUE(list.is_ok());
  std::vector<std::uint64_t> read;
  // Siblings are visited with next() until the index reaches the end stored in the list's own
  // node; that comparison alone stops the walk.
  for (xjson::NodeRef e = list->root().first_child(); e.index() < list->root().node().end; e = e.next())
    read.push_back(e.node().u);
  EXPECT_EQ(read, (std::vector<std::uint64_t>{9999999999999999999u, 10000000000000000000u,
                                              18446744073709551615u, 7u}));
  const auto last = xjson::parse("12345");
  ASSERT_TRUE(last.is_ok());
  EXPECT_EQ(last->root().node().u, 12345u);
  EXPECT_EQ(xjson::parse("-12.5e1")->root().node().f, -125.0);
}

// Strings are scanned in blocks: a quotation mark, escape, control character or non-UTF-8 byte
// must be found at every offset, before, across and after a block's end, and at the text's end.
TEST(Reader, FindsWhatEndsAPlainRunAtEveryOffset) {
  for (std::size_t at = 0; at < 40; ++at) {
    SCOPED_TRACE(testing::Message() << "offset " << at);
    const std::string plain(at, 'a');
    const std::string accented = std::string(at, 'b') + "\xC3\xA9";
    // The opening quotation mark is column 1 and the run fills columns 2 to at + 1, so a control
    // character after it stands at at + 2. The byte 0xFF is reported one column later, and
    // unclosed text at its last byte, at + 1. The zero byte is added as a std::string of length 1,
    // because a literal would end before it.
    const struct {
      std::string text;
      std::string decoded;  // empty with an error
      std::string error;
    } cases[] = {
        {"\"" + plain + "\"", plain, ""},
        {"\"" + plain + "\\n" + plain + "\"", plain + "\n" + plain, ""},
        {"\"" + accented + "\"", accented, ""},
        {"\"" + plain + "\t\"", "",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
             std::to_string(at + 2)},
        {"\"" + plain + std::string(1, '\0') + "\"", "",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
             std::to_string(at + 2)},
        {"\"" + plain + "\xFF\"", "",
         "invalid unicode code point at line 1 column " + std::to_string(at + 3)},
        {"\"" + plain, "", "EOF while parsing a string at line 1 column " + std::to_string(at + 1)},
    };
    for (const auto& c : cases) {
      const auto tree = xjson::parse(c.text);
      // The error decides which outcome is expected. The decoded text cannot, since it is rightly
      // empty at offset 0.
      if (c.error.empty()) {
        ASSERT_TRUE(tree.is_ok()) << tree.error().message();
        EXPECT_EQ(tree->root().string(), c.decoded);
      } else {
        ASSERT_TRUE(tree.is_err());
        EXPECT_EQ(tree.error().message(), c.error);
      }
    }
  }
}

TEST(Reader, JudgesAnOutOfRangeNumberByItsDigitsAndExponentTogether) {
  // Long digit runs move the magnitude far from what the exponent alone says.
  const std::string tiny = "1" + std::string(150000, '0') + "e-200000";   // 1e-50000
  // The zeros after the point put the 1 at 1e-150001, and the exponent lifts it to 1e399, above
  // the largest double of about 1.8e308.
  const std::string huge = "0." + std::string(150000, '0') + "1e150400";  // 1e399
  const auto zero = xjson::parse(tiny);
  ASSERT_TRUE(zero.is_ok()) << zero.error().message();
  // Underflow is not an error: a value too small for a double reads as zero, whereas one too large
  // is refused.
  EXPECT_EQ(zero->root().node().f, 0.0);
  const auto out_of_range = xjson::parse(huge);
  ASSERT_TRUE(out_of_range.is_err());
  // The column is the length of the whole number: 2 for "0.", 150000 zeros and 8 for "1e150400".
  EXPECT_EQ(out_of_range.error().message(), "number out of range at line 1 column 150010");
}

TEST(Reader, DecodesEscapesAndSurrogatePairs) {
  const auto tree = xjson::parse(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\ud834\udd1e\u0000"])");
  ASSERT_TRUE(tree.is_ok());
  const xjson::NodeRef first = tree->root().first_child();
  EXPECT_EQ(first.string(), "a\"\\/\b\f\n\r\t");
  EXPECT_EQ(first.next().string(), std::string_view("\xC3\xA9\xF0\x9D\x84\x9E\0", 7));
}

}  // namespace

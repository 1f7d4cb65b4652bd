/*
 * Compares the text that xjson::encode produces, character for character, for records, variants,
 * strings and numbers, mostly using the declarations in model.h. Member order, the treatment of
 * absent members and the form of each number therefore all count as results. The last test closes
 * the circle: it encodes a filled record, decodes that text and encodes the result again,
 * expecting the same text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model.h"

namespace {

using xstd::SharedString;

TEST(Encode, WritesRecordsInDeclarationOrderWithEachAbsentKind) {
  struct Case {
    model::Request request;
    const char* json;
  };
  std::vector<model::Item> tools;
  tools.emplace_back(std::monostate{});
  tools.emplace_back(model::Call{SharedString::from_static("f"), std::nullopt});
  // Each row fills Request by position: model, user, temperature, tools, stream. An empty {}
  // leaves an optional absent, and only temperature then still appears, as null, because its field
  // lacks omit_if_absent().
  const Case cases[] = {
      // Left-out fields vanish, null fields stay as null.
      {{SharedString::from_static("m"), {}, {}, {}, {}}, R"({"model":"m","temperature":null})"},
      {{SharedString::from_static("m"), SharedString::from_static("u"), 2.0, tools, true},
       R"({"model":"m","user":"u","temperature":2.0,"tools":[{"type":"local_shell"},)"
       R"({"type":"call","name":"f"}],"stream":true})"},
      // A present empty list is [].
      {{SharedString::from_static("m"), {}, 0.1, std::vector<model::Item>{}, {}},
       R"({"model":"m","temperature":0.1,"tools":[]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(xjson::encode(c.request), c.json);
  // Only left-out optional members, all absent: the required ones alone; none required: {}.
  EXPECT_EQ(xjson::encode(model::Call{SharedString::from_static("f"), std::nullopt}),
            R"({"name":"f"})");
  EXPECT_EQ(xjson::encode(model::Empty{}), "{}");
}

TEST(Encode, WritesATaggedVariantAsTagThenItsMembers) {
  EXPECT_EQ(xjson::encode(model::Item(std::monostate{})), R"({"type":"local_shell"})");
  EXPECT_EQ(xjson::encode(model::Item(model::Message{SharedString::from_static("hi"),
                                                     model::Status::InProgress})),
            R"({"type":"message","text":"hi","status":"in_progress"})");
  EXPECT_EQ(xjson::encode(model::Container(SharedString::from_static("c"))), R"("c")");
  // The "type" here is an ordinary string member of ContainerAuto, not a tag added by the union,
  // so its text comes from the value itself.
  EXPECT_EQ(xjson::encode(model::Container(model::ContainerAuto{SharedString::from_static("auto"),
                                                                std::nullopt})),
            R"({"type":"auto","file_ids":null})");
}

TEST(Encode, EscapesStringsAsRfc8259Asks) {
  struct Case {
    std::string_view text;
    const char* json;
  };
  // Only the quotation mark, the backslash and characters below 0x20 are escaped. The slash, 0x7F
  // and UTF-8 sequences such as U+2028 pass through unchanged. The row with a zero byte gives its
  // length, since a plain literal would end there.
  const Case cases[] = {
      {"\t\"\xC3\xA9", "\"\\t\\\"\xC3\xA9\""},
      {"\\/", "\"\\\\/\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {std::string_view("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
  };
  for (const Case& c : cases) EXPECT_EQ(xjson::encode(SharedString::copy_of(c.text)), c.json);
}

TEST(Encode, WritesShortestRoundTripNumbers) {
  struct DoubleCase {
    double value;
    const char* json;
  };
  // Whole values keep a ".0", and the sign of zero survives. Plain notation runs from 1e-5 up to
  // 1e15 in these rows; 1e-6 and 1e16 switch to an exponent. JSON has no NaN or infinity, so both
  // become null.
  const DoubleCase doubles[] = {
      {2.0, "2.0"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {300.0, "300.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {123.456, "123.456"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const DoubleCase& c : doubles) EXPECT_EQ(xjson::encode(c.value), c.json) << c.json;

  struct FloatCase {
    float value;
    const char* json;
  };
  // A float needs its own shortest digits: widened to double first, 0.1f would come out as
  // 0.10000000149011612. The switch to an exponent also falls elsewhere than for double, since
  // 1e-6f stays plain.
  const FloatCase floats[] = {
      {0.1f, "0.1"},
      {300.0f, "300.0"},
      {16777216.0f, "16777216.0"},
      {1e13f, "1e13"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {3.4028235e38f, "3.4028235e38"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const FloatCase& c : floats) EXPECT_EQ(xjson::encode(c.value), c.json) << c.json;

  EXPECT_EQ(xjson::encode(std::int64_t{INT64_MIN}), "-9223372036854775808");
  EXPECT_EQ(xjson::encode(std::uint64_t{UINT64_MAX}), "18446744073709551615");
}

TEST(Encode, ReadsBackWhatItWrote) {
  model::Sample s;
  s.name = SharedString::from_static("n\"\x01");
  s.created = -5;
  s.count = 7;
  s.ratio = 0.3f;
  s.status = model::Status::Incomplete;
  s.details = model::Details{9};
  s.metadata = std::map<SharedString, SharedString>{
      {SharedString::from_static("k"), SharedString::from_static("v")}};
  s.extra = xjson::decode<xjson::Value>(R"({"z":[1,-1,1.5,null]})").value();
  const std::string text = xjson::encode(s);
  EXPECT_EQ(text,
            R"({"name":"n\"\u0001","label":null,"created":-5,"count":7,"ratio":0.3,"byte":null,)"
            R"("status":"incomplete","details":{"cached_tokens":9},"metadata":{"k":"v"},)"
            R"("extra":{"z":[1,-1,1.5,null]}})");
  const auto back = xjson::decode<model::Sample>(text);
  ASSERT_TRUE(back.is_ok()) << back.error().message();
  // Sample defines no equality operator, so a second encoding stands in for a member-by-member
  // comparison.
  EXPECT_EQ(xjson::encode(*back), text);
  EXPECT_EQ(back->ratio, 0.3f);
}

}  // namespace

/*
 * Checks decoding from JSON text into the model types, and in a few places encoding back. Each
 * test decodes a literal, asserts success or failure, and then compares fields or the exact error
 * message. Failure tables run through one shared helper, so the wording of messages is part of
 * what is fixed here. The tests cover records, enumerations, tagged and untagged unions, custom
 * forms, maps and free-form values, and they share no mutable state.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "model.h"

namespace {

using model::Sample;

// The message is compared whole, so any change of wording, quoting or position breaks the case.
struct FailCase {
  const char* text;
  const char* message;
};

// T has to be named by the caller, since nothing in the arguments reveals it. The failed input is
// streamed into each assertion to tell the cases of a table apart.
template <typename T>
void expect_failures(std::span<const FailCase> cases) {
  for (const FailCase& c : cases) {
    const auto result = xjson::decode<T>(c.text);
    // This has to be fatal because the next line reads the error. It leaves only this helper:
    // later cases in the table are skipped, but the calling test goes on.
    ASSERT_TRUE(result.is_err()) << c.text;
    EXPECT_EQ(result.error().message(), c.message) << c.text;
  }
}

constexpr const char* kMinimal = R"({"name":"n","created":1,"count":2,"ratio":0.5})";

// The undeclared member comes last, first and in the middle. The nested "name":7 must not be taken
// for the record's own name, and "Name" must not match it either, as names are case-sensitive.
TEST(Record, SkipsMembersItDoesNotDeclareWhateverTheirKind) {
  for (const char* text : {
           R"({"name":"n","created":1,"count":2,"ratio":0.5,"x":1})",
           R"({"x":{"name":7,"y":[1,{}]},"name":"n","created":1,"count":2,"ratio":0.5})",
           R"({"name":"n","x":[null,"a"],"created":1,"count":2,"ratio":0.5,"Name":false})",
       }) {
    const auto s = xjson::decode<Sample>(text);
    ASSERT_TRUE(s.is_ok()) << text << ": " << s.error().message();
    EXPECT_EQ(s->name, "n");
    EXPECT_EQ(s->count, 2u);
  }
}

TEST(Record, ReadsOptionalMembersAbsentOrNullAsNoValue) {
  const auto absent = xjson::decode<Sample>(kMinimal);
  ASSERT_TRUE(absent.is_ok());
  EXPECT_FALSE(absent->label.has_value());
  // An explicit null has to give the same result as leaving the member out.
  const auto null = xjson::decode<Sample>(
      R"({"name":"n","label":null,"created":1,"count":2,"ratio":0.5,"status":null,"extra":null})");
  ASSERT_TRUE(null.is_ok());
  EXPECT_FALSE(null->label.has_value());
  EXPECT_FALSE(null->status.has_value());
  EXPECT_FALSE(null->extra.has_value());
}

// The reader keeps -9223372036854775808 as a signed integer, its significand being exactly 2^63,
// and 18446744073709551615 as an unsigned one although it has twenty digits. The ratio 3 shows
// that an integer is accepted where a float is wanted.
TEST(Record, AcceptsTheEdgesOfEachNumberType) {
  const auto s = xjson::decode<Sample>(
      R"({"name":"","created":-9223372036854775808,"count":18446744073709551615,"ratio":3,"byte":255})");
  ASSERT_TRUE(s.is_ok()) << s.error().message();
  EXPECT_EQ(s->created, INT64_MIN);
  EXPECT_EQ(s->count, UINT64_MAX);
  EXPECT_EQ(s->ratio, 3.0f);
  EXPECT_EQ(s->byte, 255);
}

// Going through a double would round twice. The first case lies just above 1 + 2^-24; its nearest
// double is that tie itself, which would then round to even and give 1 instead of the next float.
// nearest_float avoids this by rereading the digits from the text.
TEST(Record, RoundsA32BitFloatOnceFromTheNumbersText) {
  struct FloatCase {
    const char* number;
    float value;
  };
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Too large a magnitude becomes a signed infinity, not an error. At the small end, 8e-46 is over
  // half the smallest denormal, about 1.4e-45, and rounds up to it, while 1e-50 falls to zero.
  // 16777217 is 2^24 + 1, a tie between two floats that goes to the even one.
  const FloatCase cases[] = {
      // Just above the tie between 1 and the next float, though the nearest double is the tie.
      {"1.0000000596046447755", 1.00000011920928955078125f},
      // Just below the tie between the largest float and infinity; the nearest double is on it.
      {"3.4028235677973366e38", std::numeric_limits<float>::max()},
      {"3.4028235677973367e38", kInf},
      {"-1e39", -kInf},
      {"1e300", kInf},
      {"8e-46", std::numeric_limits<float>::denorm_min()},
      {"1e-50", 0.0f},
      {"16777217", 16777216.0f},
      {"0.3", 0.3f},
  };
  for (const FloatCase& c : cases) {
    const std::string text =
        std::string(R"({"name":"","created":0,"count":0,"ratio":)") + c.number + "}";
    const auto s = xjson::decode<Sample>(text);
    ASSERT_TRUE(s.is_ok()) << c.number << ": " << s.error().message();
    // The comparison is exact on purpose: a tolerance would hide the one-step rounding errors this
    // test looks for.
    EXPECT_EQ(s->ratio, c.value) << c.number;
  }
}

// An integer outside the field's range is an "invalid value"; a token of the wrong kind is an
// "invalid type". A repeated declared field fails even when both occurrences are null, unlike a
// repeated name in a map.
TEST(Record, FailsWithTheMessageOfTheFirstFault) {
  // Floats are quoted from the parsed double, not from the source, so 3e0 is reported as 3.0.
  // 18446744073709551616 is one more than 64 bits can hold and -0 has no integer form, so the
  // reader makes both floats and integer fields refuse them by type.
  const FailCase cases[] = {
      {R"({"name":null,"created":1,"count":2,"ratio":0.5})",
       "invalid type: null, expected a string"},
      {R"({"created":1,"count":2,"ratio":0.5})", "missing field `name`"},
      {R"({"name":"n","count":2})", "missing field `created`"},
      {R"({"name":"n","created":9223372036854775808,"count":2,"ratio":0.5})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"name":"n","created":1,"count":-1,"ratio":0.5})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"name":"n","created":1,"count":3.0,"ratio":0.5})",
       "invalid type: floating point `3.0`, expected u64"},
      {R"({"name":"n","created":1,"count":3e0,"ratio":0.5})",
       "invalid type: floating point `3.0`, expected u64"},
      {R"({"name":"n","created":1,"count":18446744073709551616,"ratio":0.5})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"name":"n","created":-0,"count":1,"ratio":0.5})",
       "invalid type: floating point `-0.0`, expected i64"},
      {R"({"name":"n","created":1,"count":2,"ratio":"1"})",
       "invalid type: string \"1\", expected f32"},
      {R"({"name":"n","created":1,"count":2,"ratio":0.5,"byte":256})",
       "invalid value: integer `256`, expected u8"},
      {R"({"name":"n","created":1,"count":2,"ratio":0.5,"byte":-1})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"name":"n","name":"n","created":1,"count":2,"ratio":0.5})", "duplicate field `name`"},
      {R"({"name":"n","label":null,"label":null,"created":1,"count":2,"ratio":0.5})",
       "duplicate field `label`"},
      {R"({"name":"n","created":true,"count":2,"ratio":0.5})",
       "invalid type: boolean `true`, expected i64"},
      {R"({"name":"n","created":1,"count":2,"ratio":0.5,"details":{}})",
       "missing field `cached_tokens`"},
      {R"({"name":"n","created":1,"count":2,"ratio":0.5,"details":7})",
       "invalid type: integer `7`, expected struct Details"},
      {R"({"name":"n","created":1,"count":2,"ratio":0.5,"metadata":{"k":1}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"name":"n","created":1,"count":2,"ratio":0.5,"metadata":[]})",
       "invalid type: sequence, expected a map"},
      {R"("text")", "invalid type: string \"text\", expected struct Sample"},
      {R"({"name":"a\"b\n","created":1,"count":2,"ratio":0.5,"details":"a\"b\n"})",
       "invalid type: string \"a\\\"b\\n\", expected struct Details"},
  };
  expect_failures<Sample>(cases);
}

// Elements are matched by position, so an optional member needs a null to hold its place. The
// nested details may take the array form too: [4] sets cached_tokens.
TEST(Record, ReadsTheArrayFormByPositionWithEveryMember) {
  const auto s = xjson::decode<Sample>(R"(["n",null,1,2,0.5,null,"completed",[4],null,null])");
  ASSERT_TRUE(s.is_ok()) << s.error().message();
  EXPECT_EQ(s->name, "n");
  EXPECT_EQ(s->status, model::Status::Completed);
  EXPECT_EQ(s->details->cached_tokens, 4u);

  // Too few and too many elements give different messages: the short form names the struct, the
  // long one only the count. With a single member the wording changes to "1 element".
  const FailCase cases[] = {
      {R"(["n",null,1,2,0.5,null,null,null,null])",
       "invalid length 9, expected struct Sample with 10 elements"},
      {R"([])", "invalid length 0, expected struct Sample with 10 elements"},
      {R"(["n",null,1,2,0.5,null,null,null,null,null,1])",
       "invalid length 11, expected 10 elements in sequence"},
      {R"({"name":"n","created":1,"count":2,"ratio":0.5,"details":[1,2]})",
       "invalid length 2, expected 1 element in sequence"},
      {R"({"name":"n","created":1,"count":2,"ratio":0.5,"details":[]})",
       "invalid length 0, expected struct Details with 1 element"},
  };
  expect_failures<Sample>(cases);
}

// Absent and null differ here: a missing children gives an empty list, but null is refused as not
// being a sequence. Only members that are themselves optional, such as points, may lack a value.
TEST(Record, KeepsDefaultsForAbsentMembersButFailsOnNull) {
  const auto story = xjson::decode<model::Story>(R"({"children":[{"id":-1,"title":"t"}]})");
  ASSERT_TRUE(story.is_ok()) << story.error().message();
  // The outer object gives no id, so this is the default and not a value read from the child.
  EXPECT_EQ(story->id, 0);
  EXPECT_EQ(story->children.at(0).id, -1);
  EXPECT_FALSE(story->points.has_value());
  // Unlike Sample, an array shorter than the member list is accepted here.
  EXPECT_TRUE(xjson::decode<model::Story>(R"([7])").is_ok());  // trailing members defaulted

  const FailCase cases[] = {
      {R"({"children":null})", "invalid type: null, expected a sequence"},
      {R"({"points":12.5})", "invalid type: floating point `12.5`, expected i64"},
      {R"({"id":1,"children":[{"title":null}]})", "invalid type: null, expected a string"},
      {R"([1,"t",null,[],5])", "invalid length 5, expected 4 elements in sequence"},
  };
  expect_failures<model::Story>(cases);
}

TEST(Record, DecodesATreeAsDeepAsTheReaderAllows) {
  // Each reply level adds an object and its "children" array: 63 replies below the story make
  // 127 levels, as deep as the reader goes; with 64 the 128th level is the 64th "children".
  const auto nested = [](int replies) {
    std::string text;
    // Each round adds twenty bytes and two levels; the innermost {} adds one more level.
    for (int i = 0; i < replies; ++i) text += R"({"id":1,"children":[)";
    text += "{}";
    for (int i = 0; i < replies; ++i) text += "]}";
    return text;
  };
  const auto deepest = xjson::decode<model::Story>(nested(63));
  ASSERT_TRUE(deepest.is_ok()) << deepest.error().message();
  int depth = 0;
  // Follows the first child at each level, so the count equals the number of replies that survived
  // decoding.
  for (const model::Story* s = &*deepest; !s->children.empty(); s = &s->children[0]) ++depth;
  EXPECT_EQ(depth, 63);
  const auto too_deep = xjson::decode<model::Story>(nested(64));
  ASSERT_TRUE(too_deep.is_err());
  // The 64th opening bracket is byte 64 × 20 = 1280, and the limit error counts the byte it
  // stopped at.
  EXPECT_EQ(too_deep.error().message(), "recursion limit exceeded at line 1 column 1280");
  // A caller's own limit: 2 replies make 5 levels.
  EXPECT_TRUE(xjson::decode<model::Story>(nested(2), {.max_depth = 5}).is_ok());
  // Levels run object, array, object, array, object. The fifth is the inner {}, which starts after
  // 2 × 20 bytes, hence column 41.
  const auto beyond = xjson::decode<model::Story>(nested(2), {.max_depth = 4});
  ASSERT_TRUE(beyond.is_err());
  EXPECT_EQ(beyond.error().message(), "recursion limit exceeded at line 1 column 41");
}

// The object form must have exactly one key, the variant's name, and its value must be empty: null
// or {}.
TEST(Enumeration, ReadsANameOrAnObjectNamingOneWithNoValue) {
  for (const char* text : {R"("completed")", R"({"completed":null})", R"({"completed":{}})"}) {
    const auto s = xjson::decode<model::Status>(text);
    ASSERT_TRUE(s.is_ok()) << text << ": " << s.error().message();
    EXPECT_EQ(*s, model::Status::Completed);
  }
  // An object with no key and one with two fail alike, while {"completed":1} gets past the name
  // and fails on its value. Variant names are case-sensitive.
  const FailCase cases[] = {
      {R"("failed")",
       "unknown variant `failed`, expected one of `in_progress`, `completed`, `incomplete`"},
      {R"("Completed")",
       "unknown variant `Completed`, expected one of `in_progress`, `completed`, `incomplete`"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"completed":null,"incomplete":null})",
       "invalid value: map, expected map with a single key"},
      {R"({"completed":1})", "invalid type: integer `1`, expected unit"},
      {R"(1)", "invalid type: integer `1`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
  };
  expect_failures<model::Status>(cases);
}

// The tag decides how the other members are read, so it has to be found even when it comes last.
// In the array form it is the first element, with the variant's members after it.
TEST(TaggedUnion, FindsTheTagAnywhereAmongTheMembers) {
  for (const char* text : {R"({"type":"message","text":"hi","role":"x"})",
                           R"({"text":"hi","role":"x","type":"message"})",
                           R"(["message","hi",null])"}) {
    const auto item = xjson::decode<model::Item>(text);
    ASSERT_TRUE(item.is_ok()) << text << ": " << item.error().message();
    // Fatal because std::get throws when another alternative is held.
    ASSERT_EQ(item->index(), 0u) << text;
    EXPECT_EQ(std::get<model::Message>(*item).text, "hi");
  }
  // This variant declares no members, so the number under "text" is skipped rather than checked.
  const auto shell = xjson::decode<model::Item>(R"({"type":"local_shell","text":1})");
  ASSERT_TRUE(shell.is_ok());
  EXPECT_EQ(shell->index(), 2u);
}

// Lengths in the array messages leave out the tag: ["message","hi"] counts as 1 of 2 elements, and
// ["local_shell",1] as 1 where none is expected. A repeated tag fails even if both values agree.
TEST(TaggedUnion, FailsOnAMissingRepeatedOrUnknownTag) {
  const FailCase cases[] = {
      {R"({"text":"hi"})", "missing field `type`"},
      {R"([])", "missing field `type`"},
      {R"({"type":"message","type":"message","text":"hi"})", "duplicate field `type`"},
      {R"({"type":"Message","text":"hi"})",
       "unknown variant `Message`, expected one of `message`, `call`, `local_shell`"},
      {R"({"type":"messages","text":"hi"})",
       "unknown variant `messages`, expected one of `message`, `call`, `local_shell`"},
      {R"({"type":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"(null)", "invalid type: null, expected internally tagged enum Item"},
      {R"({"type":"message"})", "missing field `text`"},
      {R"(["message","hi"])",
       "invalid length 1, expected struct variant Item::Message with 2 elements"},
      {R"(["local_shell",1])", "invalid length 1, expected 0 elements in sequence"},
      // At the root, read straight from text, tags are names only.
      {R"({"type":0,"text":"hi"})", "invalid type: integer `0`, expected variant identifier"},
  };
  expect_failures<model::Item>(cases);
}

// Below the root an unsigned integer may stand for the variant's name, counted from 0 in the order
// message, call, local_shell. At the root of a text the same integer is refused.
TEST(TaggedUnion, NestedTakesTheVariantIndexAsTag) {
  const auto event = xjson::decode<model::Event>(
      R"({"sequence_number":1,"item":{"type":0,"text":"hi"}})");
  ASSERT_TRUE(event.is_ok()) << event.error().message();
  EXPECT_EQ(event->item.index(), 0u);
  const auto call = xjson::decode<model::Event>(R"({"sequence_number":1,"item":[1,"f",null]})");
  ASSERT_TRUE(call.is_ok()) << call.error().message();
  EXPECT_EQ(std::get<model::Call>(call->item).name, "f");

  // A value decoded out of a tree is nested by definition.
  const auto tree = xjson::parse(R"({"type":1,"name":"g"})");
  ASSERT_TRUE(tree.is_ok());
  // The same object given directly as text would fail on its integer tag; reached through a node
  // it is accepted.
  const auto item = xjson::decode<model::Item>(tree->root());
  ASSERT_TRUE(item.is_ok()) << item.error().message();
  EXPECT_EQ(std::get<model::Call>(*item).name, "g");

  // 3 is one past the last index and fails by value. The reader makes -1 a signed number and 1.0 a
  // float, so both fail by type, even though 1.0 equals a valid index.
  const FailCase cases[] = {
      {R"({"sequence_number":1,"item":{"type":3}})",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"sequence_number":1,"item":{"type":-1}})",
       "invalid type: integer `-1`, expected variant identifier"},
      {R"({"sequence_number":1,"item":{"type":1.0}})",
       "invalid type: floating point `1.0`, expected variant identifier"},
  };
  expect_failures<model::Event>(cases);
}

// Elements of one array may be different variants, each chosen by its own tag. One bad element
// fails the whole array, and the message is that element's own, with no index.
TEST(TaggedUnion, AnArrayFailsAtItsFirstBadElement) {
  const auto items = xjson::decode<std::vector<model::Item>>(
      R"([{"type":"call","name":"a"},{"type":"message","text":"b"},{"type":"local_shell"}])");
  ASSERT_TRUE(items.is_ok());
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].index(), 1u);
  EXPECT_EQ((*items)[1].index(), 0u);
  EXPECT_EQ((*items)[2].index(), 2u);
  const FailCase cases[] = {
      {R"([{"type":"call","name":"a"},null])",
       "invalid type: null, expected internally tagged enum Item"},
      {R"({"type":"call"})", "invalid type: map, expected a sequence"},
  };
  expect_failures<std::vector<model::Item>>(cases);
}

// A string gives the first alternative and an object with a type the other. When no candidate
// fits, one general message replaces their individual errors, so even a missing type is not named.
TEST(UntaggedUnion, TakesTheFirstCandidateThatDecodes) {
  const auto id = xjson::decode<model::Container>(R"("cntr_1")");
  ASSERT_TRUE(id.is_ok());
  EXPECT_EQ(std::get<xstd::SharedString>(*id), "cntr_1");
  const auto auto_ = xjson::decode<model::Container>(R"({"type":"auto","file_ids":["a"]})");
  ASSERT_TRUE(auto_.is_ok());
  EXPECT_EQ(std::get<model::ContainerAuto>(*auto_).file_ids->at(0), "a");
  const FailCase cases[] = {
      {R"({"file_ids":["a"]})", "data did not match any variant of untagged enum Container"},
      {R"(null)", "data did not match any variant of untagged enum Container"},
      {R"(1)", "data did not match any variant of untagged enum Container"},
  };
  expect_failures<model::Container>(cases);
}

// The custom form has to hold inside both a vector and an optional, in each direction. The null
// belongs to the optional and comes back out as null.
TEST(CustomForm, IsUsedWhereverTheTypeAppears) {
  const auto colours = xjson::decode<std::vector<std::optional<model::Rgb>>>(R"(["#ff0080",null])");
  ASSERT_TRUE(colours.is_ok()) << colours.error().message();
  EXPECT_EQ((*colours)[0]->value, 0xff0080u);
  EXPECT_EQ(xjson::encode(*colours), R"(["#ff0080",null])");
  const auto bad = xjson::decode<model::Rgb>("12");
  ASSERT_TRUE(bad.is_err());
  EXPECT_EQ(bad.error().message(), "invalid type: integer `12`, expected a colour \"#rrggbb\"");
}

// A map takes a repeated name as an overwrite, where a record reports a duplicate field.
TEST(Map, KeepsTheLaterValueOfARepeatedName) {
  const auto m = xjson::decode<std::map<xstd::SharedString, xstd::SharedString>>(
      R"({"a":"1","b":"2","a":"3"})");
  ASSERT_TRUE(m.is_ok());
  EXPECT_EQ(m->size(), 2u);
  EXPECT_EQ(m->at(xstd::SharedString::from_static("a")), "3");
}

// "b" stays ahead of "a" although its final value is read last. Encoding back to text checks order
// and values together, and also that -2 and 0.5 keep their spelling.
TEST(AnyValue, KeepsFirstPlaceAndLaterValueOfARepeatedName) {
  const auto v = xjson::decode<xjson::Value>(R"({"b":1,"a":[true,null,-2,0.5,"s"],"b":{"c":2}})");
  ASSERT_TRUE(v.is_ok());
  EXPECT_EQ(xjson::encode(*v), R"({"b":{"c":2},"a":[true,null,-2,0.5,"s"]})");
}

}  // namespace

/*
 * Checks how a JSON pack document is read into a pack of themes, and the exact text and position
 * of the errors. Builders make one-line documents that are valid except for the part a case
 * replaces, so a failure comes from that part. An error case names the text after which reading
 * must stop, and the expected column is worked out from the document, so added keys do not upset
 * hand-counted numbers. Documents with line breaks and deep nesting have tests of their own.
 */
#include "theme/polychromy_pack.h"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace theme::polychromy_pack_test {
namespace {

using color::hsla_eq;

Hsla hex(std::string_view text) { return color::rgba_to_hsla(color::parse_hex_color(text).value()); }

// A complete polychromy object on one line, every colour `colour` except `primary` (key order
// of the documents). `extra` is inserted after "theme_mode"; `skip` leaves a key out.
std::string polychromy(std::string_view name = "P", std::string_view mode = "\"DARK\"",
                       std::string_view extra = "", std::string_view skip = "",
                       std::string_view primary = "\"#0060deff\"") {
  // The mode and the primary colour go in as raw JSON, so callers bring the quotes and can also
  // pass a number, an array or an object; the name gets its quotes here. Doubled braces are fmt's
  // escape for a single one.
  std::string out = fmt::format("{{\"name\": \"{}\", \"theme_mode\": {}", name, mode);
  // The extra text must start with its own comma, since the keys that follow bring theirs.
  out += extra;
  for (const PolychromyTokenKey& k : kPolychromyTokenKeys) {
    if (k.key == skip) continue;
    out += fmt::format(", \"{}\": {}", k.key, k.key == "primary" ? primary : "\"#101010ff\"");
  }
  out += "}";
  return out;
}

// The first argument is the raw inside of the array, so several objects need commas between them,
// and a head that is not empty has to end in a comma.
std::string pack(std::string_view polychromies, std::string_view head = "\"name\": \"Pack\", ") {
  return fmt::format("{{{}\"polychromies\": [{}]}}", head, polychromies);
}

TEST(PolychromyPack, ReadsAPackWithOptionalCreditsAndEveryColourForm) {
  struct Case {
    std::string text;
    std::string_view primary;
  };
  // Covers null credits, the short #abc form, a colour without alpha, blanks around the colour
  // text, and line ends after the document. #0060de80 has alpha 128/255, about 0.5.
  const Case cases[] = {
      {pack(polychromy(), "\"name\": \"Pack\", \"author\": null, \"url\": null, "), "#0060deff"},
      {pack(polychromy("P", "\"DARK\"", "", "", "\"#abc\"")), "#abc"},
      {pack(polychromy("P", "\"DARK\"", "", "", "\"#0060de\"")), "#0060de"},
      {pack(polychromy("P", "\"DARK\"", "", "", "\" #0060de80 \"")), "#0060de80"},
      {pack(polychromy()) + "\r\n  \r\n", "#0060deff"},
  };
  for (const Case& c : cases) {
    auto read = parse_polychromy_pack(c.text);
    ASSERT_TRUE(read.is_ok()) << read.error().message();
    const ShadcnUIPolychromyPack& p = read.value();
    EXPECT_EQ(p.name, "Pack");
    EXPECT_FALSE(p.author.has_value());
    EXPECT_FALSE(p.url.has_value());
    ASSERT_EQ(p.polychromies.size(), 1u);
    EXPECT_EQ(p.polychromies[0].theme_mode, ThemeMode::Dark);
    EXPECT_TRUE(hsla_eq(p.polychromies[0].primary, hex(c.primary))) << c.primary;
    EXPECT_TRUE(hsla_eq(p.polychromies[0].cyan_light, hex("#101010ff")));
  }
}

TEST(PolychromyPack, ReadsModesCreditsUnknownKeysAndPositionalForms) {
  const std::string light = polychromy("L", "\"LIGHT\"");
  // A mode may also be an object with the variant as its one key and null as the value. The
  // unknown key holds a nested value, which has to be skipped whole.
  const std::string unit_dark = polychromy("D", "{\"DARK\": null}", ", \"extra\": [1, {\"x\": null}]");
  const std::string text = pack(light + ", " + unit_dark,
                                "\"name\": \"Pack\", \"author\": \"A\", \"url\": \"U\", \"x\": {}, ");
  auto read = parse_polychromy_pack(text);
  ASSERT_TRUE(read.is_ok()) << read.error().message();
  EXPECT_EQ(read.value().author, "A");
  EXPECT_EQ(read.value().url, "U");
  ASSERT_EQ(read.value().polychromies.size(), 2u);
  EXPECT_EQ(read.value().polychromies[0].theme_mode, ThemeMode::Light);
  EXPECT_EQ(read.value().polychromies[1].theme_mode, ThemeMode::Dark);
  EXPECT_EQ(read.value().polychromies[1].name.view(), "D");

  // Arrays carry the fields by position, without keys: name and mode, then the 104 colours, 106
  // elements in all. The pack around it has four: name, author, url and the list.
  std::string positional = "[\"P\", \"LIGHT\"";
  for (std::size_t i = 0; i < kPolychromyTokenCount; ++i) positional += ", \"#123\"";
  positional += "]";
  auto array_form = parse_polychromy_pack("[\"Pack\", null, null, [" + positional + "]]");
  ASSERT_TRUE(array_form.is_ok()) << array_form.error().message();
  EXPECT_TRUE(hsla_eq(array_form.value().polychromies[0].cyan_light, hex("#123")));

  // A pack without themes is valid; it is the missing key that is an error, not the empty list.
  auto empty = parse_polychromy_pack("{\"name\": \"E\", \"polychromies\": []}");
  ASSERT_TRUE(empty.is_ok());
  EXPECT_TRUE(empty.value().polychromies.empty());
}

// The column just after the last occurrence of `needle` (columns count bytes from 1).
std::size_t column_after(std::string_view text, std::string_view needle) {
  // rfind counts from 0, so index plus length is the 1-based column of the needle's last byte: in
  // the document 5, the needle 5 gives 0 + 1 = 1. The needle must occur in the text, as npos would
  // wrap round to a small number that means nothing.
  return text.rfind(needle) + needle.size();
}

TEST(PolychromyPack, ErrorsGiveTheReaderMessageWithLineAndColumn) {
  struct Case {
    std::string text;
    std::string message;
    std::string_view stop_after;  // reading stops just after the last occurrence of this
  };
  // The last occurrence matters: for the repeated key it is the second primary, and the closing
  // quote in the needle keeps longer key names from matching. An array that is too short is found
  // out only at its closing bracket, while a fifth element in the pack is reported at that
  // element.
  const Case cases[] = {
      // Mode: the debug form is not the document form.
      {pack(polychromy("P", "\"Dark\"")), "unknown variant `Dark`, expected `LIGHT` or `DARK`",
       "\"Dark\""},
      {pack(polychromy("P", "3")), "invalid type: integer `3`, expected enum ThemeMode", ": 3"},
      // Colours: not a string, or a string the hex reader rejects (its own message).
      {pack(polychromy("P", "\"DARK\"", "", "", "12")),
       "invalid type: integer `12`, expected a string in the format #rrggbb or #rrggbbaa", ": 12"},
      {pack(polychromy("P", "\"DARK\"", "", "", "\"#ggg\"")), "invalid digit found in string",
       "\"#ggg\""},
      {pack(polychromy("P", "\"DARK\"", "", "", "\"#0060d\"")),
       "invalid RGBA hex color: '#0060d'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa", "\"#0060d\""},
      // Missing keys stop at the object's closing brace; keys compare byte for byte.
      {pack(polychromy("P", "\"DARK\"", "", "cyan_light")), "missing field `cyan_light`", "\"#101010ff\"}"},
      {pack(polychromy("P", "\"DARK\"", ", \"Primary\": \"#fff\"", "primary")),
       "missing field `primary`", "\"#101010ff\"}"},
      {"{\"polychromies\": []}", "missing field `name`", "}"},
      // A repeated key stops just after the repeat.
      {pack(polychromy("P", "\"DARK\"", ", \"primary\": \"#fff\"")), "duplicate field `primary`",
       "\"primary\""},
      {pack(polychromy(), "\"name\": null, "), "invalid type: null, expected a string", "null"},
      // A container of the wrong kind stops before its opening byte.
      {"{\"name\": \"x\", \"polychromies\": {}}", "invalid type: map, expected a sequence", ": "},
      {pack(polychromy("P", "\"DARK\"", "", "", "[1]")),
       "invalid type: sequence, expected a string in the format #rrggbb or #rrggbbaa", "\"primary\": "},
      {"[\"x\", null]", "invalid length 2, expected struct ShadcnUIPolychromyPack with 4 elements",
       "]"},
      {"[\"x\", null, null, [], 5]", "trailing characters", "5"},
      {"{\"name\": \"x\", \"polychromies\": [[\"P\", \"DARK\"]]}",
       "invalid length 2, expected struct ShadcnUIPolychromyBase with 106 elements", "\"DARK\"]"},
      {"{\"name\": \"x\", \"polychromies\": [true]}",
       "invalid type: boolean `true`, expected struct ShadcnUIPolychromyBase", "true"},
      {"5", "invalid type: integer `5`, expected struct ShadcnUIPolychromyPack", "5"},
      {"{\"name\": \"x\", \"polychromies\": []} x", "trailing characters", "x"},
  };
  for (const Case& c : cases) {
    auto read = parse_polychromy_pack(c.text);
    ASSERT_FALSE(read.is_ok()) << c.text;
    // Each document here is a single line, so the line is 1 throughout and only the column varies.
    EXPECT_EQ(read.error().message(),
              fmt::format("{} at line 1 column {}", c.message, column_after(c.text, c.stop_after)))
        << c.text;
  }
}

TEST(PolychromyPack, PositionsCountLinesAcrossCrLf) {
  const std::string text = "{\r\n  \"name\": \"x\",\r\n  \"polychromies\": [],\r\n  \"name\": \"y\"\r\n}";
  auto read = parse_polychromy_pack(text);
  ASSERT_FALSE(read.is_ok());
  EXPECT_EQ(read.error().message(), "duplicate field `name` at line 4 column 8");

  auto container = parse_polychromy_pack("{\r\n  \"name\": \"x\",\r\n  \"polychromies\":\r\n{}\r\n}");
  ASSERT_FALSE(container.is_ok());
  EXPECT_EQ(container.error().message(),
            "invalid type: map, expected a sequence at line 4 column 0");
}

TEST(PolychromyPack, NestingBeyondTheReaderLimitFails) {
  // The brackets balance and the required keys come first, so depth is the one reason to fail. The
  // key is an unknown one: the limit also holds for values that are read only to be dropped.
  const std::string deep = "{\"name\": \"x\", \"polychromies\": [], \"skip\": " +
                           std::string(200, '[') + std::string(200, ']') + "}";
  auto read = parse_polychromy_pack(deep);
  ASSERT_FALSE(read.is_ok());
  // The position is left out of the check, as it depends on the depth at which the reader gives
  // up.
  EXPECT_NE(read.error().message().find("recursion limit exceeded"), std::string::npos)
      << read.error().message();
}

}  // namespace
}  // namespace theme::polychromy_pack_test

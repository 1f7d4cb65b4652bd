/*
 * Pins the exact text that Layout::format() builds: level column, colour, elapsed seconds,
 * shortened path, fields and escapes. The formatting tests take one base record, change the part
 * under test and compare the whole line, so an extra or missing byte fails too. Time comes from a
 * clock that moves only when the test moves it. A layout takes its start time from its first
 * format() call, so a test that needs a fresh zero builds a new clock.
 */
#include "xlog/layout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using xlog::Colour;
using xlog::Layout;
using xlog::Record;
using xlog::Severity;

using Time = std::chrono::system_clock::time_point;
// Only the distance from this instant reaches the output, so the value itself does not matter.
const Time kEpoch = Time(std::chrono::seconds(1'700'000'000));

// The record refers to the caller's text, which must stay alive until the record has been
// formatted.
Record error_record(std::string_view message) {
  return Record{.severity = Severity::error,
                .target = "t",
                .file = "f.cpp",
                .line = 7,
                .message = message,
                .fields = {}};
}

// A layout whose clock stays wherever the test put it.
struct FakeClock {
  Time now = kEpoch;
  // The lambda reads now through this, so a FakeClock must stay where it was built: the layout of
  // a copy would go on reading the original's time.
  Layout layout{[this] { return now; }};
};

TEST(Layout, EveryLevelNameIsRightAlignedInSixColumnsWithThePaddingInsideTheColour) {
  struct Case {
    Severity severity;
    std::string_view plain;
    std::string_view coloured;
  };
  // The padding is 6 minus the length of the name: two spaces for INFO, one for ERROR, none for
  // ERROR2. The colour changes after every fourth severity.
  const Case cases[] = {
      {Severity::trace, " TRACE", "\x1b[35m TRACE\x1b[0m"},
      {Severity::trace2, "TRACE2", "\x1b[35mTRACE2\x1b[0m"},
      {Severity::trace3, "TRACE3", "\x1b[35mTRACE3\x1b[0m"},
      {Severity::trace4, "TRACE4", "\x1b[35mTRACE4\x1b[0m"},
      {Severity::debug, " DEBUG", "\x1b[34m DEBUG\x1b[0m"},
      {Severity::debug2, "DEBUG2", "\x1b[34mDEBUG2\x1b[0m"},
      {Severity::debug3, "DEBUG3", "\x1b[34mDEBUG3\x1b[0m"},
      {Severity::debug4, "DEBUG4", "\x1b[34mDEBUG4\x1b[0m"},
      {Severity::info, "  INFO", "\x1b[32m  INFO\x1b[0m"},
      {Severity::info2, " INFO2", "\x1b[32m INFO2\x1b[0m"},
      {Severity::info3, " INFO3", "\x1b[32m INFO3\x1b[0m"},
      {Severity::info4, " INFO4", "\x1b[32m INFO4\x1b[0m"},
      {Severity::warn, "  WARN", "\x1b[33m  WARN\x1b[0m"},
      {Severity::warn2, " WARN2", "\x1b[33m WARN2\x1b[0m"},
      {Severity::warn3, " WARN3", "\x1b[33m WARN3\x1b[0m"},
      {Severity::warn4, " WARN4", "\x1b[33m WARN4\x1b[0m"},
      {Severity::error, " ERROR", "\x1b[31m ERROR\x1b[0m"},
      {Severity::error2, "ERROR2", "\x1b[31mERROR2\x1b[0m"},
      {Severity::error3, "ERROR3", "\x1b[31mERROR3\x1b[0m"},
      {Severity::error4, "ERROR4", "\x1b[31mERROR4\x1b[0m"},
      {Severity::fatal, " FATAL", "\x1b[91m FATAL\x1b[0m"},
      {Severity::fatal2, "FATAL2", "\x1b[91mFATAL2\x1b[0m"},
      {Severity::fatal3, "FATAL3", "\x1b[91mFATAL3\x1b[0m"},
      {Severity::fatal4, "FATAL4", "\x1b[91mFATAL4\x1b[0m"},
  };
  // Severities run from 1 to 24, so a row left out of the table stops the build.
  static_assert(std::size(cases) == 24);
  FakeClock clock;
  for (const Case& c : cases) {
    Record record = error_record("m");
    record.severity = c.severity;
    EXPECT_EQ(clock.layout.format(record, Colour::off), std::string(c.plain) + " f.cpp:7 [0] m");
    // The colour sequences enclose the level alone; the rest of the line is the same as without
    // colour.
    EXPECT_EQ(clock.layout.format(record, Colour::on), std::string(c.coloured) + " f.cpp:7 [0] m");
  }
}

TEST(Layout, SecondsCountWholeSecondsFromTheFirstLineAndAClockSetBackShowsZero) {
  FakeClock clock;
  const Record record = error_record("m");
  // This first call fixes the start at kEpoch, and the times below are measured from there.
  EXPECT_EQ(clock.layout.format(record, Colour::off), " ERROR f.cpp:7 [0] m");
  // 61.9 seconds are cut to 61, not rounded to 62.
  clock.now = kEpoch + 61900ms;
  EXPECT_EQ(clock.layout.format(record, Colour::off), " ERROR f.cpp:7 [61] m");
  // Five seconds before the start would give a negative count, which is shown as 0.
  clock.now = kEpoch - 5s;
  EXPECT_EQ(clock.layout.format(record, Colour::off), " ERROR f.cpp:7 [0] m");
  // A copy keeps the start time; a fresh layout takes its own.
  clock.now = kEpoch + 2s;
  EXPECT_EQ(Layout(clock.layout).format(record, Colour::off), " ERROR f.cpp:7 [2] m");
  EXPECT_EQ(Layout([&] { return clock.now; }).format(record, Colour::off), " ERROR f.cpp:7 [0] m");
}

TEST(Layout, FileIsCutAfterTheFirstCratesDirectoryAndAbsentFileAndLineShowEmptyAndZero) {
  struct Case {
    std::optional<std::string_view> file;
    std::optional<std::uint32_t> line;
    std::string_view expected;
  };
  // The second row has "/crates/" twice and is cut after the first only. The third starts with
  // "crates/" but has no slash before it, and the fourth uses backslashes, so neither contains the
  // searched text and both stay whole.
  const Case cases[] = {
      {std::nullopt, std::nullopt, " ERROR :0 [0] m"},
      {"/home/u/vantry/crates/xlog/src/crates/x.cpp", 12, " ERROR xlog/src/crates/x.cpp:12 [0] m"},
      {"crates/xlog/src/x.cpp", 12, " ERROR crates/xlog/src/x.cpp:12 [0] m"},
      {"C:\\work\\crates\\xlog\\x.cpp", 3, " ERROR C:\\work\\crates\\xlog\\x.cpp:3 [0] m"},
      {"a.cpp", std::nullopt, " ERROR a.cpp:0 [0] m"},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    Record record = error_record("m");
    record.file = c.file;
    record.line = c.line;
    EXPECT_EQ(clock.layout.format(record, Colour::off), c.expected) << c.expected;
  }
}

TEST(Layout, FieldsFollowTheMessageInOrder) {
  FakeClock clock;
  // Values are written without quotes: the space inside the first one stays as it is, and the
  // empty one leaves nothing after its equals sign.
  const xlog::Field fields[] = {{"api_url", "https://x.test/a b"}, {"status", "503"}, {"e", ""}};
  Record record = error_record("request_failed");
  record.fields = fields;
  EXPECT_EQ(clock.layout.format(record, Colour::on),
            "\x1b[31m ERROR\x1b[0m f.cpp:7 [0] request_failed api_url=https://x.test/a b status=503 e=");
}

// Remote text must neither start a new line nor reach the terminal as a control sequence.
TEST(Layout, ControlCharactersInMessageKeysAndValuesAreEscaped) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  const Case cases[] = {
      {"ok\x1b[31m\nFATAL4 forged:1 [0] x", "ok\\x1b[31m\\nFATAL4 forged:1 [0] x"},
      {"a\rb\tc\x01\x1f\x7f", "a\\rb\\tc\\x01\\x1f\\x7f"},
      {std::string_view("nul\0!", 5), "nul\\x00!"},
      {"c1 \xc2\x9b" "31m \xc2\x80", "c1 \\u{9b}31m \\u{80}"},  // C1 CSI as UTF-8
      {"kept: \\n \xc2\xa0 \xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "kept: \\n \xc2\xa0 \xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
      {"raw \x9b and \xff", "raw \\x9b and \\xff"},  // bytes that are not UTF-8
      {"overlong \xc0\x9b, cut \xe6\x97", "overlong \\xc0\\x9b, cut \\xe6\\x97"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    // The same text serves as message, key and value, so one expected form, repeated three times,
    // covers all three places.
    const xlog::Field fields[] = {{c.text, c.text}};
    Record record = error_record(c.text);
    record.fields = fields;
    const std::string expected =
        fmt::format(" ERROR f.cpp:7 [0] {0} {0}={0}", c.written);
    EXPECT_EQ(clock.layout.format(record, Colour::off), expected);
  }
}

}  // namespace

TEST(Layout, DebugTextIsItsName) { EXPECT_EQ(fmt::format("{}", xlog::Layout()), "Layout"); }

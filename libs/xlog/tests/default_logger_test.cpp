/*
 * Tests the default logger at two levels: the installed logger's real output in a child process,
 * then severity parsing, line integrity across threads and colour choice within the test process.
 * The install tests need a child because a logger can be set only once per process and because
 * they change environment variables and redirect standard output. The child points standard output
 * at standard error, which is the stream the death test matches. The other tests install nothing.
 */
#include "xlog/default_logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#ifdef _WIN32
// The C runtime removes a variable that is set to nothing.
static int unsetenv(const char* name) { return ::_putenv_s(name, ""); }
// The unnamed parameter is the overwrite flag of the POSIX function; _putenv_s replaces an
// existing value in any case.
static int setenv(const char* name, const char* value, int) { return ::_putenv_s(name, value); }
// GoogleTest's own regular expressions on Windows have no brackets.
#define LINE_NUMBER_RE "\\d+"
#else
// A string literal, so that it joins with the pattern pieces on either side of it.
#define LINE_NUMBER_RE "[0-9]+"
#endif

namespace {

using xlog::Colour;
using xlog::Severity;

inline constexpr xlog::Target kLog{"xlog::tests::default_logger"};

// Runs in a fresh process: nothing is installed there yet.
TEST(InstallDefaultDeathTest, TheProgramLoggerWritesErrorsToStandardOutputAndOpensEveryLevel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        kLog.error("before install: goes nowhere");
        ::unsetenv("CLICOLOR_FORCE");
        ::unsetenv("FORCE_COLOR");
        ::unsetenv(xlog::kLevelVariable);
        std::fflush(stdout);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);  // the death test matches standard error
        xlog::install_default();
        if (xlog::max_level() != xlog::LevelFilter::trace) std::_Exit(2);
        kLog.warn("below the filter");
        kLog.error("shown", {{"n", 1}});
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^ ERROR crates/xlog/tests/default_logger_test\\.cpp:" LINE_NUMBER_RE " \\[0\\] shown n=1\n$");
}

// The mixed-case "Debug" must be accepted. The global filter is fully open after the install, so
// it is the logger's own minimum that drops the trace call and keeps the debug call.
TEST(InstallDefaultDeathTest, TheDiagnosticsVariableLowersTheFilter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("CLICOLOR_FORCE");
        ::unsetenv("FORCE_COLOR");
        ::setenv(xlog::kLevelVariable, "Debug", 1);
        std::fflush(stdout);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        xlog::install_default();
        kLog.trace("below the filter");
        kLog.debug("shown");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^ DEBUG crates/xlog/tests/default_logger_test\\.cpp:" LINE_NUMBER_RE " \\[0\\] shown\n$");
}

// "debug " with a trailing space is not trimmed and falls back to error, as does "off".
TEST(DefaultMinSeverity, OnlyAKnownMoreVerboseLevelLowersTheFilter) {
  const struct {
    const char* value;
    Severity expected;
  } rows[] = {
      {nullptr, Severity::error}, {"", Severity::error},     {"error", Severity::error},
      {"warn", Severity::warn},   {"INFO", Severity::info},   {"debug", Severity::debug},
      {"Trace", Severity::trace}, {"debug ", Severity::error}, {"off", Severity::error},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(xlog::default_min_severity(row.value), row.expected) << (row.value ? row.value : "(unset)");
  }
}

// Eight threads write 200 lines each to one stream. Thread t uses line number t and a payload of
// its own letter, 50 characters long for t = 0 and 2150 for t = 7, so a line mixed from two
// threads matches no expected one.
TEST(LineLogger, LinesFromManyThreadsArriveWhole) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The fixed clock keeps every line at [0], however long the threads run.
  xlog::LineLogger logger(Severity::error, xlog::file_output(file, Colour::off),
                          xlog::Layout([] { return std::chrono::system_clock::time_point(); }));

  constexpr int kThreads = 8;
  constexpr int kRecords = 200;
  std::vector<std::string> expected;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    const std::string payload(50 + 300 * t, static_cast<char>('a' + t));
    for (int i = 0; i < kRecords; ++i)
      expected.push_back(fmt::format(" ERROR f.cpp:{} [0] {} i={}", t, payload, i));
    // The payload is copied because the loop variable dies at the end of each pass; the logger is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&logger, t, payload] {
      for (int i = 0; i < kRecords; ++i) {
        const std::string index = std::to_string(i);
        const xlog::Field fields[] = {{"i", index}};
        logger.log({.severity = Severity::error,
                    .target = "t",
                    .file = "f.cpp",
                    .line = static_cast<std::uint32_t>(t),
                    .message = payload,
                    .fields = fields});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // A stream that was just written must be repositioned or flushed before it is read.
  std::rewind(file);
  std::vector<std::string> lines;
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  std::fclose(file);
  // With a newline at the very end, the loop below splits the text without leaving a tail
  // unchecked.
  ASSERT_TRUE(text.ends_with('\n'));
  for (std::size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
    lines.push_back(text.substr(begin, end - begin));

  // The threads finish their lines in no fixed order, so both lists are sorted; a lost, doubled or
  // altered line still makes them differ.
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(lines == expected) << "lines were torn or lost";
}

TEST(ChooseColour, NoColorWinsThenForcingThenTheTerminal) {
  struct Case {
    bool terminal;
    xlog::ColourEnv env;
    Colour expected;
  };
  // Counting from 0 as the failure message does: case 5 shows that an empty NO_COLOR is ignored,
  // case 6 that a set one beats forcing, case 8 that forcing beats both a missing terminal and
  // TERM=dumb, and case 9 that "0" and an empty value do not force, which leaves the missing
  // terminal to decide.
  const Case cases[] = {
      {true, {.term = "xterm-256color"}, Colour::on},
      {false, {.term = "xterm-256color"}, Colour::off},
      {true, {.term = "dumb"}, Colour::off},
      {true, {}, Colour::off},
      {true, {.no_color = "1", .term = "xterm"}, Colour::off},
      {true, {.no_color = "", .term = "xterm"}, Colour::on},
      {false, {.no_color = "1", .clicolor_force = "1"}, Colour::off},
      {false, {.clicolor_force = "1"}, Colour::on},
      {false, {.force_color = "3", .term = "dumb"}, Colour::on},
      {false, {.clicolor_force = "0", .force_color = ""}, Colour::off},
      {true, {.clicolor = "0", .term = "xterm"}, Colour::off},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(xlog::choose_colour(cases[i].terminal, cases[i].env), cases[i].expected)
        << "case " << i;
  }
}

}  // namespace

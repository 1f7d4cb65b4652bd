// The child's command line: each argument must come back whole, as the child's C runtime and
// CommandLineToArgvW split it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

TEST(WindowsCommandLine, EveryArgumentComesBackWhole) {
  struct Case {
    std::vector<std::string> arguments;
    const char* line;
  };
  const Case cases[] = {
      {{"/verysilent", "/update=true", "!desktopicon", "!quicklaunchicon"},
       R"("C:\A B\Vantry HN Setup.exe" /verysilent /update=true !desktopicon !quicklaunchicon)"},
      {{"--open", "false"}, R"("C:\A B\Vantry HN Setup.exe" --open false)"},
      {{""}, R"("C:\A B\Vantry HN Setup.exe" "")"},
      {{"two words", "tab\there"}, "\"C:\\A B\\Vantry HN Setup.exe\" \"two words\" \"tab\there\""},
      // Backslashes are literal except before a quote, including the closing one.
      {{R"(C:\dir\)"}, R"("C:\A B\Vantry HN Setup.exe" C:\dir\)"},
      {{R"(C:\my dir\)"}, R"("C:\A B\Vantry HN Setup.exe" "C:\my dir\\")"},
      {{R"(say "hi")"}, R"("C:\A B\Vantry HN Setup.exe" "say \"hi\"")"},
      {{R"(a\"b)"}, R"("C:\A B\Vantry HN Setup.exe" "a\\\"b")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(xupdate::windows_command_line(R"(C:\A B\Vantry HN Setup.exe)", c.arguments), c.line);
  }
}

}  // namespace

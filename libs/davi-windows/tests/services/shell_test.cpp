/*
 * Checks what the shell service agrees to open, how it finds the running program and restarts it,
 * how it shortens verbatim paths, and what the jump list shows. Links are tried with an opener
 * that fails the test when called, so a refusal has to come before the shell is reached. The last
 * test changes the real taskbar list of the session.
 */
#include "services/shell.h"

#include <gtest/gtest.h>

#include "services/jump_list.h"
#include "services/win_util.h"

namespace davi_windows::services {
namespace {

HINSTANCE WINAPI never_asked(HWND, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
  ADD_FAILURE() << "the shell was asked to open " << narrow_lossy(file);
  // ShellExecute reports success with values above 32, so the caller would take this for an opened
  // link.
  return reinterpret_cast<HINSTANCE>(42);
}

// Refused before the shell is asked: nothing starts.
TEST(Shell, OnlyAllowedLinksAndLocalFilesAreHandedToTheShell) {
  for (const char* url : {"file:///C:/Windows/System32/calc.exe", "ms-settings:privacy",
                          "C:\\Windows\\System32\\calc.exe", "\\\\server\\share\\x.exe"}) {
    auto opened = run_system_opener(url, &never_asked);
    ASSERT_FALSE(opened.is_ok()) << url;
    EXPECT_EQ(opened.error().to_string(),
              "Io(refusing to open a link that is not http, https or mailto)");
    auto platform_opened = open_url(url, &never_asked);
    ASSERT_FALSE(platform_opened.is_ok()) << url;
    EXPECT_EQ(platform_opened.error().to_string(),
              std::string("Opening url: ") + url +
                  ": refusing to open a link that is not http, https or mailto");
  }
  // The length is given because a plain C string would end at the NUL: 20 characters, the NUL and
  // 8 more make 29.
  const std::string_view with_nul("https://example.com/\0calc.exe", 29);
  auto opened = run_system_opener(with_nul, &never_asked);
  ASSERT_FALSE(opened.is_ok());
  EXPECT_EQ(opened.error().to_string(), "Io(path contains NUL byte(s))");
  auto platform_opened = open_url(with_nul, &never_asked);
  ASSERT_FALSE(platform_opened.is_ok());
  EXPECT_EQ(platform_opened.error().root_cause().message(), "path contains NUL byte(s)");
  // A relative path, a network share and a URL: none of them is an absolute path on a local drive.
  for (const wchar_t* path : {L"notes.txt", L"\\\\server\\share\\x.exe", L"https://example.com"})
    EXPECT_FALSE(open_with_system(path).is_ok());
}

TEST(Shell, AppPathIsTheRunningExecutable) {
  auto path = app_path();
  ASSERT_TRUE(path.is_ok());
  EXPECT_TRUE(path.value().is_absolute());
  EXPECT_EQ(path.value().extension(), ".exe");
  EXPECT_TRUE(std::filesystem::exists(path.value()));
}

TEST(Shell, ARestartNeedsAPowerShellThatStarts) {
  for (const char* shell : {"C:\\no\\such\\pwsh.exe", "cmd.exe"}) {
    auto started = start_restart_script(shell, L"C:\\app.exe");
    ASSERT_FALSE(started.is_ok()) << shell;
    EXPECT_NE(started.error().to_string().find("failed to spawn restart script"), std::string::npos);
  }
}

TEST(Shell, VerbatimPathsArePlainWhenThatNamesTheSamePath) {
  // The prefix stays where Windows would read the plain path differently: device names, even with
  // an extension, and parts ending in a dot or a space. "console" merely begins like a device
  // name, so it is shortened.
  struct Case {
    std::wstring_view in, out;
  } cases[] = {
      {L"\\\\?\\C:\\Users\\me", L"C:\\Users\\me"},
      {L"C:\\already\\plain", L"C:\\already\\plain"},
      {L"\\\\?\\C:\\dir\\NUL", L"\\\\?\\C:\\dir\\NUL"},
      {L"\\\\?\\C:\\dir\\com1.txt", L"\\\\?\\C:\\dir\\com1.txt"},
      {L"\\\\?\\C:\\trailing.\\x", L"\\\\?\\C:\\trailing.\\x"},
      {L"\\\\?\\C:\\sp \\x", L"\\\\?\\C:\\sp \\x"},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {L"\\\\?\\C:\\a\\console", L"C:\\a\\console"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_path(c.in), c.out);
  // Without its prefix the path would have 303 characters, above the usual limit of 260.
  const std::wstring long_path = L"\\\\?\\C:\\" + std::wstring(300, L'a');
  EXPECT_EQ(plain_path(long_path), long_path);
}

TEST(JumpList, ARecentEntrysLinkQuotesItsPathsAndNamesThem) {
  const auto text = recent_link_text({L"C:\\a", L"D:\\b c"});
  EXPECT_EQ(text.arguments, L"\"C:\\a\" \"D:\\b c\"");
  EXPECT_EQ(text.description, L"C:\\a\nD:\\b c");
  EXPECT_EQ(text.title, L"a, b c");
  // A drive root has no last part to show, so the whole path is the title.
  EXPECT_EQ(recent_link_text({L"C:\\"}).title, L"C:\\");
}

TEST(JumpList, RebuildsWithRecentFoldersAndDockTasks) {
  auto removed = rebuild_jump_list({{L"C:\\a"}}, {{"New Window", "Opens a new window"}});
  // 0x80004001 is E_NOTIMPL; other errors still fail the test.
  if (!removed.is_ok() && removed.error().to_string().find("0x80004001") != std::string::npos)
    GTEST_SKIP() << "wine does not implement taskbar destination lists: " << removed.error().to_string();
  ASSERT_TRUE(removed.is_ok()) << removed.error().to_string();
  EXPECT_TRUE(removed.value().empty());
}

}  // namespace
}  // namespace davi_windows::services

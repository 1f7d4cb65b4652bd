/*
 * Builds small folder trees under the temporary directory and runs the shell search on them with a
 * made-up environment, so programs installed on the test computer play no part. A Machine creates
 * the files, makes its variables point into its own tree and hands out a lookup for the finders.
 * The tests then compare what was found with a path in the same tree. They cover the order of the
 * places, folder names, links, missing variables, PATH handling and the log.
 */
#include "xstd-shell/shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "xlog/capture_logger.h"
#include "xlog/log.h"

namespace {

namespace fs = std::filesystem;
namespace shell = xstd::shell;

// A fake machine: files under a temporary root, environment variables naming folders in it.
class Machine {
 public:
  // Entries in `files` are relative to the root and must not be empty, since the last character is
  // read: a closing "/" makes a folder, anything else a file with its parent folders. Values in
  // `env` are relative as well.
  explicit Machine(const std::vector<std::string>& files,
                   std::map<std::string, std::string, std::less<>> env = default_env()) {
    // The process id separates test processes running side by side, and the counter separates
    // machines within one process.
    root_ = fs::temp_directory_path() / ("xstd-shell-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter_++));
    // Clears what an earlier process with the same id may have left behind; stray version folders
    // would change the result.
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const std::string& file : files) {
      const fs::path path = root_ / file;
      if (file.back() == '/') {
        fs::create_directories(path);
        continue;
      }
      fs::create_directories(path.parent_path());
      std::ofstream(path) << "x";
    }
    // An empty value stays empty, because joining it to the root would name the root itself.
    for (auto& [name, value] : env) env_[name] = value.empty() ? value : (root_ / value).string();
  }
  ~Machine() { fs::remove_all(root_); }

  static std::map<std::string, std::string, std::less<>> default_env() {
    return {{"ProgramFiles", "pf"}, {"ProgramFiles(x86)", "pf86"}, {"LOCALAPPDATA", "local"},
            {"USERPROFILE", "home"}, {"PATH", "bin"}};
  }
  shell::EnvLookup env() const {
    // Holds `this`, so the machine must outlive the lookup and stay where it is. An unknown name
    // gives nullopt, the same answer as an unset variable.
    return [this](std::string_view name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
  }
  // In the platform's own separators, as the finder builds its paths.
  std::string path(std::string_view relative) const {
    return (root_ / fs::path(relative).make_preferred()).string();
  }
  void link(std::string_view target, std::string_view at) const {
    // The target is given as a full path because a relative one would be resolved from the folder
    // that holds the link. The parent folder of `at` must already exist.
    fs::create_directory_symlink(root_ / target, root_ / at);
  }

 private:
  static inline int counter_ = 0;
  fs::path root_;
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> env_;
};

// Most rows set two places against each other, so a wrong order shows up as the wrong path. In the
// row of names that are not versions, "latest", "7.4", "-1" and 4294967296 are all refused, the
// first place yields nothing, and version 5 in the x86 folder answers.
TEST(SystemShell, TakesTheFirstStepThatFindsAProgram) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    const char* expected;  // relative to the root; "cmd.exe" as is
  } rows[] = {
      {"highest version", {"pf/PowerShell/6/pwsh.exe", "pf/PowerShell/7/pwsh.exe"}, "pf/PowerShell/7/pwsh.exe"},
      {"numbers, not text order", {"pf/PowerShell/10/pwsh.exe", "pf/PowerShell/9/pwsh.exe"}, "pf/PowerShell/10/pwsh.exe"},
      {"a plus sign is a number", {"pf/PowerShell/+8/pwsh.exe", "pf/PowerShell/7/pwsh.exe"}, "pf/PowerShell/+8/pwsh.exe"},
      {"a version without pwsh is no candidate", {"pf/PowerShell/7/", "pf/PowerShell/6/pwsh.exe"}, "pf/PowerShell/6/pwsh.exe"},
      {"names that are not versions", {"pf/PowerShell/latest/pwsh.exe", "pf/PowerShell/7.4/pwsh.exe", "pf/PowerShell/-1/pwsh.exe", "pf/PowerShell/4294967296/pwsh.exe", "pf86/PowerShell/5/pwsh.exe"}, "pf86/PowerShell/5/pwsh.exe"},
      {"store before preview", {"pf/PowerShell/7-preview/pwsh.exe", "local/Microsoft/WindowsApps/Microsoft.PowerShell_8wekyb/pwsh.exe"}, "local/Microsoft/WindowsApps/Microsoft.PowerShell_8wekyb/pwsh.exe"},
      {"preview when nothing else", {"pf/PowerShell/7-preview/pwsh.exe", "home/scoop/shims/pwsh.exe"}, "pf/PowerShell/7-preview/pwsh.exe"},
      {"the suffix must be exactly preview", {"pf/PowerShell/7-preview.1/pwsh.exe", "pf86/PowerShell/6-preview/pwsh.exe"}, "pf86/PowerShell/6-preview/pwsh.exe"},
      {"store preview before x86 preview", {"pf86/PowerShell/6-preview/pwsh.exe", "local/Microsoft/WindowsApps/Microsoft.PowerShellPreview_8/pwsh.exe"}, "local/Microsoft/WindowsApps/Microsoft.PowerShellPreview_8/pwsh.exe"},
      {"scoop", {"home/scoop/shims/pwsh.exe", "bin/pwsh.exe"}, "home/scoop/shims/pwsh.exe"},
      {"pwsh on the path", {"bin/powershell.exe", "bin/pwsh.exe"}, "bin/pwsh.exe"},
      {"windows powershell on the path", {"bin/powershell.exe", "bin/pwsh.exe/"}, "bin/powershell.exe"},
      {"nothing", {"pf/PowerShell/", "local/Microsoft/WindowsApps/Other_1/pwsh.exe"}, "cmd.exe"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Machine machine(row.files);
    // The fallback is a bare name, not a file in the tree, so it must not be joined to the root.
    const std::string expected = std::string(row.expected) == "cmd.exe" ? "cmd.exe" : machine.path(row.expected);
    EXPECT_EQ(shell::find_system_shell(machine.env()), expected);
  }
}

TEST(SystemShell, ALinkToAVersionFolderDoesNotCount) {
#ifdef _WIN32
  GTEST_SKIP() << "the mingw-w64 standard library cannot create symbolic links";
#endif
  Machine machine({"elsewhere/9/pwsh.exe", "pf/PowerShell/7/pwsh.exe"});
  // If links counted, 9 would beat the real folder 7.
  machine.link("elsewhere/9", "pf/PowerShell/9");
  EXPECT_EQ(shell::find_installed_powershell(machine.env(), false, false), machine.path("pf/PowerShell/7/pwsh.exe"));
}

TEST(SystemShell, MissingVariablesFindNothing) {
  // The programs exist but the environment is empty, so each finder gives up at its first
  // variable, PATH included.
  Machine machine({"pf/PowerShell/7/pwsh.exe", "bin/pwsh.exe"}, {});
  EXPECT_EQ(shell::find_system_shell(machine.env()), "cmd.exe");
}

TEST(SystemShell, PathSearchSkipsFoldersAndExpandsTheProfile) {
  // The entry in "a" is a folder with the program's name, which the search must pass over to reach
  // "b". HOME and USERPROFILE are both set because the finder reads one or the other, depending on
  // the platform.
  Machine machine({"a/pwsh.exe/", "b/pwsh.exe", "home/tools/pwsh.exe"},
                  {{"PATH", ""}, {"HOME", "home"}, {"USERPROFILE", "home"}});
  const auto lookup = [&](std::string path) {
    // Replaces PATH alone and passes other names on to the machine. `path` is captured by value
    // because the outer parameter is gone once this lookup is returned.
    return [&, path](std::string_view name) -> std::optional<std::string> {
      if (name == "PATH") return path;
      return machine.env()(name);
    };
  };
#ifdef _WIN32
  const char sep = ';';
#else
  const char sep = ':';
#endif
  EXPECT_EQ(shell::find_executable(lookup(machine.path("a") + sep + machine.path("b")), "pwsh.exe"),
            machine.path("b") + "/pwsh.exe");
  EXPECT_EQ(shell::find_executable(lookup(std::string("~/tools")), "pwsh.exe"),
            fs::path(machine.path("home")) / "tools" / "pwsh.exe");
  // With no directory after "a", passing over the folder leaves nothing to return.
  EXPECT_EQ(shell::find_executable(lookup(machine.path("a")), "pwsh.exe"), std::nullopt);
}

TEST(SystemShell, LogsWhatItFound) {
  xlog::CaptureLogger* logger = xlog::capture_logger();
  if (logger == nullptr) GTEST_SKIP() << "another logger was installed first";
  logger->take();
  // The finder logs at debug, so this level is set before the searches run.
  xlog::set_max_level(xlog::LevelFilter::debug);
  Machine found({"bin/pwsh.exe"});
  (void)shell::find_system_shell(found.env());
  // The variables are set, but none of the folders they name exist, so the search goes through all
  // its places to the fallback.
  Machine none({});
  (void)shell::find_system_shell(none.env());
  xlog::set_max_level(xlog::LevelFilter::error);
  std::vector<std::string> messages;
  for (const auto& r : logger->take()) {
    // Messages from other targets are left out; those that remain must match in number and order,
    // first the program found, then the fallback.
    if (r.target == "xstd::shell") messages.push_back(r.message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"Found powershell in: " + found.path("bin/pwsh.exe"),
                                                "Powershell not found, falling back to `cmd`"}));
}

}  // namespace

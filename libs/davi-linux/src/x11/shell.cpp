#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

#include "davi-linux/x11/x11_platform.h"
#include "x11/services.h"

extern char** environ;

namespace davi_linux::x11 {

bool is_openable_url(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

xstd::Result<void> spawn_detached(std::vector<std::string> argv) {
  if (argv.empty()) return xstd::make_error("nothing to start");
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
      error != 0) {
    return xstd::make_error("cannot start " + argv[0] + ": " + std::strerror(error));
  }
  // Reaped in the background so that no zombie is left.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

std::vector<std::string> restart_command(const std::filesystem::path& binary, pid_t pid) {
  // The path and the pid are arguments of the script, never part of its text.
  return {"/bin/sh", "-c", "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$0\"",
          binary.string(), std::to_string(pid)};
}

}  // namespace davi_linux::x11

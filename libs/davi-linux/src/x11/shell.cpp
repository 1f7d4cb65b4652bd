#include <fmt/format.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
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

xstd::Result<scheduler::OneshotReceiver<ProgramEnd>> spawn_watched(std::vector<std::string> argv) {
  if (argv.empty()) return xstd::make_error("nothing to start");
  // A file, not a pipe: a browser that the program leaves running inherits the descriptor, and
  // would wait on (or be killed by writing to) a pipe nobody reads once the program has ended.
  const int error_file = memfd_create("opener-stderr", MFD_CLOEXEC);
  if (error_file < 0)
    return xstd::make_error(std::string("cannot keep the standard error of ") + argv[0] + ": " +
                            std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy, so the child keeps it as its standard error.
  posix_spawn_file_actions_adddup2(&actions, error_file, STDERR_FILENO);
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    close(error_file);
    return xstd::make_error("cannot start " + argv[0] + ": " + std::strerror(error));
  }
  auto [sender, receiver] = scheduler::oneshot_channel<ProgramEnd>();
  std::thread([pid, error_file, sender = std::move(sender)]() mutable {
    ProgramEnd end;
    while (waitpid(pid, &end.wait_status, 0) < 0 && errno == EINTR) {
    }
    end.error_output.resize(kErrorOutputLimit);
    const ssize_t read = pread(error_file, end.error_output.data(), kErrorOutputLimit, 0);
    end.error_output.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    close(error_file);
    std::move(sender).send(std::move(end));
  }).detach();
  return std::move(receiver);
}

std::optional<std::string> opener_failure(std::string_view command, const ProgramEnd& end) {
  const int status = end.wait_status;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  const std::string how = WIFEXITED(status) ? fmt::format("exit status: {}", WEXITSTATUS(status))
                          : WIFSIGNALED(status) ? fmt::format("signal: {}", WTERMSIG(status))
                                                : fmt::format("wait status: {}", status);
  return fmt::format("ExitStatus {{ cmd: {:?}, status: {}, stderr: {:?} }}", command, how,
                     end.error_output);
}

std::vector<std::string> restart_command(const std::filesystem::path& binary, pid_t pid) {
  // The path and the pid are arguments of the script, never part of its text.
  return {"/bin/sh", "-c", "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$0\"",
          binary.string(), std::to_string(pid)};
}

}  // namespace davi_linux::x11

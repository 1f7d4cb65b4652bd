// A private Xvfb for benchmarks that need an X display of their own.
#pragma once

#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <optional>
#include <string>

extern char** environ;

namespace bench_support {

// Starts Xvfb on a free display with one screen of `screen` ("800x600x24"), sets DISPLAY to it
// and gives its pid; none when it did not start within 20 s.
inline std::optional<pid_t> start_xvfb(const char* screen) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                  const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>(screen),
                  const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string display;
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&p, 1, 20'000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') display += c;
  close(fds[0]);
  if (display.empty()) return std::nullopt;
  setenv("DISPLAY", (":" + display).c_str(), 1);
  return pid;
}

}  // namespace bench_support

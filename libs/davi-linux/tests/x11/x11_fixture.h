#pragma once
// Tests on the private Xvfb that CTest starts: a platform connected to it, windows that record
// what reaches their callbacks, and other X clients (xdotool, xclip, setxkbmap) run beside it.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi-linux/x11/x11_platform.h"
#include "x11/connection.h"

namespace x11_test {

// For test clients of their own: an atom, and a 32-bit client message about `about` sent to `to`.
std::uint32_t intern(xcb_connection_t* c, const char* name);
inline void send_message(xcb_connection_t* c, std::uint32_t to, std::uint32_t about,
                         std::uint32_t type, std::array<std::uint32_t, 5> data) {
  davi_linux::x11::send_client_message(c, to, about, 0, type, data);
}

using namespace std::chrono_literals;

// Another program, its output collected while the platform keeps answering the server.
struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
  std::string output;
  std::optional<int> status;
};

struct Recorded {
  std::vector<davi::platform::InputEvent> events;
  std::vector<std::string> typed;
  std::vector<std::pair<davi::platform::Size<davi::platform::Pixels>, float>> resizes;
  int moves = 0;
  int frames = 0;
  int closes = 0;
  std::vector<bool> active;
  bool allow_close = true;
  int close_requests = 0;
};

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A platform of its own options; SetUp's uses the defaults. Programs it starts are recorded in
  // `launched_` unless `real_programs`.
  void make_platform(bool shared_memory, std::chrono::milliseconds clipboard_stall = 5s,
                     bool real_programs = false);

  // Opens a shown, focused window whose callbacks write into `recorded`.
  std::unique_ptr<davi::platform::NativeWindow> open(Recorded& recorded, float x, float y,
                                                     float width, float height, bool focus = true);
  // Pumps the platform until `done`, or a minute (a bound for a hang, not a guess at how long the
  // X server takes on a loaded machine).
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s);
  // Starts a program on the test display; `input` goes to its standard input.
  Child start(std::vector<std::string> argv, const std::string& input = "");
  // Waits (pumping the platform) until the program ended; answers its exit status.
  int finish(Child& child);
  int run(std::vector<std::string> argv) {
    Child child = start(std::move(argv));
    return finish(child);
  }
  std::string window_id(const davi::platform::NativeWindow& window) const;

  std::string display_;
  std::shared_ptr<davi_linux::x11::X11Platform> platform_;
  std::vector<std::vector<std::string>> launched_;
  // When set, the recording launcher fails with this message (and records nothing).
  std::optional<std::string> launch_failure_;
};

}  // namespace x11_test

/*
 * Each test gets a new platform connected to the display named in a file under VANTRY_XVFB_DIR,
 * and TearDown drops it again. Windows made by `open` write what reaches their callbacks into the
 * test's own `Recorded`, while `start` runs other programs against the same display. Waiting goes
 * through `wait_for`, which runs the platform's loop, so the platform can still answer X requests
 * while a test waits for a window or a child. A child from `start` has to be passed to `finish`,
 * which collects its output and reaps it.
 */
#include "x11_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace x11_test {

// Blocks for one round trip to the server. The 0 argument asks for the atom to be created when it
// does not exist yet, so XCB_NONE comes back only when there was no usable reply. The reply is
// malloc memory owned by the caller, hence `std::free`, which accepts null.
std::uint32_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

void X11Test::SetUp() {
  const char* dir = std::getenv("VANTRY_XVFB_DIR");
  ASSERT_NE(dir, nullptr) << "run through ctest: it starts the Xvfb these tests use";
  std::ifstream file(std::string(dir) + "/display");
  ASSERT_TRUE(std::getline(file, display_)) << "no Xvfb display in " << dir;
  // Children inherit `environ`, so this is what points them at the same server as the platform.
  setenv("DISPLAY", display_.c_str(), 1);
  make_platform(true);
}

void X11Test::make_platform(bool shared_memory, std::chrono::milliseconds clipboard_stall,
                            bool real_programs) {
  // The fixture lets go of the old platform before the new one is made. If creation then fails,
  // `platform_` stays null.
  platform_.reset();
  davi_linux::x11::X11PlatformOptions options;
  options.shared_memory = shared_memory;
  options.clipboard_stall = clipboard_stall;
  options.display = display_;
  if (!real_programs) {
    // The lambda captures the fixture and reads `launch_failure_` at each call, so a test can set
    // or clear the failure after the platform was made.
    options.launcher = [this](std::vector<std::string> argv) -> xstd::Result<void> {
      if (launch_failure_) return xstd::make_error(*launch_failure_);
      launched_.push_back(std::move(argv));
      return {};
    };
    // Recorded, and ended at once with status 0.
    options.opener = [this](std::vector<std::string> argv)
        -> xstd::Result<scheduler::OneshotReceiver<davi_linux::x11::ProgramEnd>> {
      if (launch_failure_) return xstd::make_error(*launch_failure_);
      launched_.push_back(std::move(argv));
      auto [sender, receiver] = scheduler::oneshot_channel<davi_linux::x11::ProgramEnd>();
      // Sent before the receiver is handed out, so whoever waits on it finds the program already
      // ended.
      std::move(sender).send({});
      return std::move(receiver);
    };
  }
  auto platform = davi_linux::x11::X11Platform::create(std::move(options));
  ASSERT_TRUE(platform.is_ok()) << platform.error().message();
  platform_ = std::move(platform).value();
}

void X11Test::TearDown() {
  platform_.reset();
}

// The callbacks hold `recorded` by reference, so it must outlive the returned window. Returns
// null, with the test marked failed, when the platform cannot open the window.
std::unique_ptr<davi::platform::NativeWindow> X11Test::open(Recorded& recorded, float x, float y,
                                                            float width, float height, bool focus) {
  using davi::platform::Pixels;
  davi::platform::WindowParams params;
  params.bounds = {{Pixels(x), Pixels(y)}, {Pixels(width), Pixels(height)}};
  params.focus = focus;
  params.app_id = "vantry-test";
  auto opened = platform_->open_window({}, params);
  EXPECT_TRUE(opened.is_ok());
  if (opened.is_err()) return nullptr;
  auto window = std::move(opened).value();
  window->set_input_callback([&recorded](davi::platform::InputEvent event) {
    recorded.events.push_back(std::move(event));
    return davi::platform::InputDispatchResult{};
  });
  window->set_resize_callback([&recorded](davi::platform::Size<Pixels> size, float scale) {
    recorded.resizes.emplace_back(size, scale);
  });
  window->set_moved_callback([&recorded] { ++recorded.moves; });
  window->set_request_frame_callback(
      [&recorded](davi::platform::RequestFrameOptions) { ++recorded.frames; });
  window->set_active_status_callback(
      [&recorded](bool active) { recorded.active.push_back(active); });
  window->set_should_close_callback([&recorded] {
    ++recorded.close_requests;
    return recorded.allow_close;
  });
  window->set_close_callback([&recorded] { ++recorded.closes; });
  // Shown once the first frame tick came.
  EXPECT_TRUE(wait_for([&] { return recorded.frames > 0 && (!focus || window->is_active()); }));
  return window;
}

bool X11Test::wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return platform_->run_until(done, timeout);
}

Child X11Test::start(std::vector<std::string> argv, const std::string& input) {
  std::array<int, 2> out{};
  std::array<int, 2> in{};
  // Close-on-exec keeps the pipe ends themselves out of the child. The copies that dup2 makes on
  // descriptors 0 and 1 do not carry the flag and survive; standard error stays the test's own.
  EXPECT_EQ(pipe2(out.data(), O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(in.data(), O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  // The pointers refer to the strings inside `argv`, which must stay unchanged until the spawn;
  // the list has to end with a null pointer.
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  Child child;
  EXPECT_EQ(posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), environ), 0)
      << argv[0];
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end of the output pipe, `finish` would never read its end.
  close(out[1]);
  close(in[0]);
  if (!input.empty()) {
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  }
  // Gives the child end of file on its standard input, even when `input` is empty.
  close(in[1]);
  child.out = out[0];
  return child;
}

// Done only when the child has been reaped and its output has reached the end. A descendant that
// keeps the standard output open therefore prolongs the wait.
int X11Test::finish(Child& child) {
  const bool ended = wait_for(
      [&] {
        // Drain its output so that it never blocks on a full pipe.
        pollfd fd{child.out, POLLIN, 0};
        // The zero timeout keeps the loop from blocking. A hang-up also makes poll return more
        // than 0; read then gives 0 and the descriptor is closed.
        while (child.out >= 0 && poll(&fd, 1, 0) > 0) {
          std::array<char, 4096> buffer{};
          const ssize_t n = read(child.out, buffer.data(), buffer.size());
          if (n <= 0) {
            close(child.out);
            child.out = -1;
            break;
          }
          child.output.append(buffer.data(), static_cast<std::size_t>(n));
        }
        int status = 0;
        // Once a status is stored, waitpid is not called again: the process is reaped and its
        // number may be reused.
        if (!child.status && waitpid(child.pid, &status, WNOHANG) == child.pid)
          child.status = status;
        return child.status.has_value() && child.out < 0;
      },
      60s);
  EXPECT_TRUE(ended) << "a child program did not end";
  // SIGKILL cannot be caught, so the blocking waitpid that follows can reap the child.
  if (!ended) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    return -1;
  }
  // An exit with code 3 answers 3; a child ended by a signal answers -1.
  return WIFEXITED(*child.status) ? WEXITSTATUS(*child.status) : -1;
}

std::string X11Test::window_id(const davi::platform::NativeWindow& window) const {
  return std::to_string(platform_->x_window_of(window));
}

}  // namespace x11_test

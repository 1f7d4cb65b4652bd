// The platform's services: clipboard shared with other programs, URLs and files handed to the
// desktop, quitting and restarting, and counting clicks.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "davi-linux/x11/click_counter.h"
#include "davi/testing/menus_probe.h"
#include "x11/services.h"
#include "x11/xsettings.h"
#include "x11_fixture.h"
#include "xlog/capture_logger.h"
#include "xlog/log.h"

namespace x11_test {
namespace {

using PlatformTest = X11Test;

// The text mixes two- and three-byte characters with a line break, so a lost encoding or a cut at
// the first line would show.
TEST_F(PlatformTest, ClipboardTextTravelsBothWaysWithAnotherProgram) {
  const std::string ours = "h\u00e9llo \u2192 clipboard\nsecond line";
  platform_->write_to_clipboard(davi::platform::ClipboardItem::text(ours));
  EXPECT_EQ(platform_->read_from_clipboard(), davi::platform::ClipboardItem::text(ours))
      << "our own item";
  Child reader = start({"xclip", "-selection", "clipboard", "-o"});
  ASSERT_EQ(finish(reader), 0);
  EXPECT_EQ(reader.output, ours);

  // xclip stays in the foreground (-quiet) and owns the clipboard until someone else takes it.
  const std::string theirs = "from xclip \u00fc";
  Child writer = start({"xclip", "-quiet", "-selection", "clipboard", "-i"}, theirs);
  std::optional<davi::platform::ClipboardItem> read;
  // Until xclip has taken the clipboard over, a read still answers with our own text, so the loop
  // waits for something different.
  ASSERT_TRUE(wait_for([&] {
    read = platform_->read_from_clipboard();
    return read && read->first_text() != ours;
  }));
  EXPECT_EQ(read, davi::platform::ClipboardItem::text(theirs));

  // Taking the clipboard back ends xclip.
  platform_->write_to_clipboard(davi::platform::ClipboardItem::text("mine again"));
  // xclip ends by itself on losing the selection, which shows that the ownership moved on the
  // server and not just inside the platform.
  EXPECT_EQ(finish(writer), 0);
}

// Past the largest request, contents travel in increments (INCR): xclip sends 10 MB that way,
// and reads ours that way.
TEST_F(PlatformTest, TenMegabytesOfClipboardTextTravelBothWaysInIncrements) {
  // The numbered lines make a part that is missing, doubled or out of order change the text, and
  // the multi-byte characters can fall across the border between two parts.
  std::string theirs;
  for (int line = 0; theirs.size() < 10'000'000; ++line)
    theirs += "line " + std::to_string(line) + " of their text, \u00e9\u2192\n";
  Child writer = start({"xclip", "-quiet", "-selection", "clipboard", "-i"}, theirs);
  std::optional<davi::platform::ClipboardItem> read;
  ASSERT_TRUE(wait_for([&] {
    read = platform_->read_from_clipboard();
    return read.has_value();
  }));
  // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not ten megabytes of
  // text.
  EXPECT_TRUE(read->first_text() == theirs) << "read " << read->first_text().value_or("").size()
                                            << " of " << theirs.size() << " bytes";

  std::string ours = theirs;
  // Reversed, the text has the same length but other contents, so it can't be mistaken for what
  // xclip offered. It also breaks up the multi-byte characters, so the bytes have to pass through
  // unchanged.
  std::reverse(ours.begin(), ours.end());
  platform_->write_to_clipboard(davi::platform::ClipboardItem::text(ours));
  EXPECT_EQ(finish(writer), 0);
  Child reader = start({"xclip", "-selection", "clipboard", "-o"});
  ASSERT_EQ(finish(reader), 0);
  EXPECT_TRUE(reader.output == ours) << "xclip read " << reader.output.size() << " of "
                                     << ours.size() << " bytes";
}

// The warnings the platform logged since the last call.
std::vector<std::string> warnings(xlog::CaptureLogger& log) {
  std::vector<std::string> out;
  // Taking the records empties the logger: those of other severities are discarded here, and a
  // second call sees just what was logged in between.
  for (const xlog::CapturedRecord& r : log.take()) {
    if (r.severity == xlog::Severity::warn) out.push_back(r.message);
  }
  return out;
}

// Another program on the display, with a window of its own.
struct RawClient {
  // The window serves as owner or requestor of a selection. Disconnecting destroys it on the
  // server, which also gives up a selection it owned, so the next case starts without this owner.
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;
  explicit RawClient(const std::string& display) {
    c = xcb_connect(display.c_str(), nullptr);
    window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_flush(c);
  }
  ~RawClient() { xcb_disconnect(c); }
};

TEST_F(PlatformTest, AClipboardOwnerThatStallsOrOffersTooMuchIsRefusedWithAWarning) {
  // The short limit keeps the wait for a silent owner to a fraction of a second.
  make_platform(true, 300ms);
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  // The first owner announces an acceptable size and then stalls, so the read ends by time. The
  // second announces 67,108,865 bytes, one more than 64 MiB, and is refused for the announcement
  // itself, with a different warning.
  const struct {
    std::uint32_t announced;  // the size its INCR answer announces; then it sends nothing
    std::string warning;
  } cases[] = {
      {100'000, "the clipboard's owner stopped sending its contents (0 bytes read); dropped"},
      {(64u << 20) + 1, "clipboard contents larger than 64 MiB are refused"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.warning);
    log->take();
    RawClient owner(display_);
    const xcb_atom_t clipboard = intern(owner.c, "CLIPBOARD");
    const xcb_atom_t targets = intern(owner.c, "TARGETS");
    const xcb_atom_t incr = intern(owner.c, "INCR");
    const xcb_atom_t utf8 = intern(owner.c, "UTF8_STRING");
    xcb_set_selection_owner(owner.c, owner.window, clipboard, XCB_CURRENT_TIME);
    // A round trip: the server has made it the owner before the platform asks.
    std::free(xcb_get_selection_owner_reply(owner.c, xcb_get_selection_owner(owner.c, clipboard),
                                            nullptr));
    // The platform's read waits on its own thread's connection; the owner answers on this one.
    std::atomic<bool> stop = false;
    // Plays the owner until told to stop. The poll gives up after 20 ms so that the flag is looked
    // at regularly, and the queue is drained even after a timeout, since xcb may already have read
    // events off the socket.
    std::thread answering([&] {
      while (!stop) {
        pollfd fd{xcb_get_file_descriptor(owner.c), POLLIN, 0};
        poll(&fd, 1, 20);
        while (xcb_generic_event_t* event = xcb_poll_for_event(owner.c)) {
          if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
            const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event);
            // A request for the list of formats is answered properly, so that the platform goes on
            // to ask for the text. That request gets an INCR property with the announced size,
            // which promises parts that do not follow.
            if (request.target == targets) {
              const std::array<xcb_atom_t, 2> offered = {targets, utf8};
              xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, request.requestor,
                                  request.property, XCB_ATOM_ATOM, 32, 2, offered.data());
            } else {
              xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, request.requestor,
                                  request.property, incr, 32, 1, &row.announced);
            }
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.requestor = request.requestor;
            notify.selection = request.selection;
            notify.target = request.target;
            notify.property = request.property;
            // Sent after the property has been written, because the requestor reads the property
            // as soon as it is notified.
            xcb_send_event(owner.c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&notify));
            xcb_flush(owner.c);
          }
          std::free(event);
        }
      }
    });
    EXPECT_EQ(platform_->read_from_clipboard(), std::nullopt);
    // The thread uses the owner, the row and the flag by reference, so it must have ended before
    // this round's variables go away.
    stop = true;
    answering.join();
    EXPECT_EQ(warnings(*log), std::vector<std::string>{row.warning});
  }
  // The level is shared by the whole process, so it is set back for the tests that follow.
  xlog::set_max_level(xlog::LevelFilter::error);
}

TEST_F(PlatformTest, AProgramThatStopsTakingOurIncrementsLosesItsTransferWithAWarning) {
  make_platform(true, 300ms);
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  log->take();
  // 4 << 20 is 4,194,304 bytes, the total named in the warning below and the size the INCR answer
  // must announce.
  const std::string ours(4 << 20, 'x');
  platform_->write_to_clipboard(davi::platform::ClipboardItem::text(ours));

  RawClient requestor(display_);
  const xcb_atom_t property = intern(requestor.c, "VANTRY_PASTE");
  xcb_convert_selection(requestor.c, requestor.window, intern(requestor.c, "CLIPBOARD"),
                        intern(requestor.c, "UTF8_STRING"), property, XCB_CURRENT_TIME);
  xcb_flush(requestor.c);
  bool notified = false;
  ASSERT_TRUE(wait_for([&] {
    // Drains the queue on each try and remembers the notification, which may come among other
    // events such as property changes.
    while (xcb_generic_event_t* event = xcb_poll_for_event(requestor.c)) {
      notified = notified || (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
      std::free(event);
    }
    return notified;
  }));
  // It learns the size to come, and never deletes the property to ask for the first part.
  auto* reply = xcb_get_property_reply(
      requestor.c,
      xcb_get_property(requestor.c, 0, requestor.window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
      nullptr);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->type, intern(requestor.c, "INCR"));
  // Asserted before the value is read as a 32-bit number, since a shorter one would not hold four
  // bytes.
  ASSERT_EQ(xcb_get_property_value_length(reply), 4);
  EXPECT_EQ(*static_cast<const std::uint32_t*>(xcb_get_property_value(reply)), ours.size());
  std::free(reply);
  // warnings() empties the log at each call, so what it returns is gathered here across the tries
  // of the wait.
  std::vector<std::string> seen;
  ASSERT_TRUE(wait_for([&] {
    for (std::string& w : warnings(*log)) seen.push_back(std::move(w));
    return !seen.empty();
  }, 10s));
  EXPECT_EQ(seen, std::vector<std::string>{
                      "a program stopped taking our clipboard contents (0 of 4194304 bytes sent); "
                      "dropped"});
  xlog::set_max_level(xlog::LevelFilter::error);

  // Others are still served (a short text: a loaded machine may pause xclip itself longer than
  // this test's short stall between parts).
  platform_->write_to_clipboard(davi::platform::ClipboardItem::text("after the stall"));
  Child reader = start({"xclip", "-selection", "clipboard", "-o"});
  ASSERT_EQ(finish(reader), 0);
  EXPECT_EQ(reader.output, "after the stall");
}

// Paths become percent-encoded file URLs, each ended by a carriage return and line feed, the last
// one included. Bytes outside ASCII are encoded one by one: "ä" is two bytes in UTF-8 and becomes
// %C3%A4.
TEST_F(PlatformTest, ClipboardPathsAreOfferedAsAUriList) {
  davi::platform::ClipboardItem item;
  item.entries.emplace_back(davi::platform::ExternalPaths({"/tmp/a b.txt", "/tmp/\u00e4.png"}));
  platform_->write_to_clipboard(item);
  Child reader = start({"xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list"});
  ASSERT_EQ(finish(reader), 0);
  EXPECT_EQ(reader.output, "file:///tmp/a%20b.txt\r\nfile:///tmp/%C3%A4.png\r\n");
}

TEST_F(PlatformTest, OnlyWebAndMailUrlsAreHandedToTheDesktop) {
  struct Case {
    std::string url;
    bool opened;
  };
  // The scheme is matched without regard to case, but from the very first character: a leading
  // space is enough for a refusal, as is an empty string, a bare path or something that looks like
  // an option.
  const std::vector<Case> cases = {
      {"https://news.ycombinator.com/item?id=1", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:someone@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"vantry://open", false},
      {"/usr/bin/xterm", false},
      {"--help", false},
      {" https://example.com", false},
      {"", false},
  };
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  (void)log->take();
  // The opener's answer, once its task has run.
  const auto opened = [&](std::string_view url) {
    scheduler::Task<xstd::Result<void>> task = platform_->run_system_opener(url);
    std::optional<xstd::Result<void>> answer;
    EXPECT_TRUE(wait_for([&] {
      scheduler::Waker waker;
      scheduler::Context cx(waker);
      auto poll = task.poll(cx);
      if (poll.is_ready()) answer = poll.take();
      return answer.has_value();
    }));
    return answer.value_or(xstd::make_error("no answer"));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    launched_.clear();
    const xstd::Result<void> answer = opened(c.url);
    if (c.opened) {
      EXPECT_TRUE(answer.is_ok());
      // The URL is one argument of its own, handed on as it was written: the upper-case one is not
      // normalised.
      EXPECT_EQ(launched_, (std::vector<std::vector<std::string>>{{"xdg-open", c.url}}));
    } else {
      ASSERT_FALSE(answer.is_ok());
      EXPECT_EQ(answer.error().to_string(),
                "Io(refusing to open a URL that is not http, https or mailto)");
      EXPECT_TRUE(launched_.empty());
    }
  }
  // A NUL would end the argument early; a desktop without xdg-open fails to start it. Both come
  // back to the caller, who logs them: the platform does not.
  launched_.clear();
  // The length is given because a view made from the bare literal would end at the NUL. The 18
  // characters of the URL, the NUL and the 6 of "--help" make 25.
  const xstd::Result<void> with_nul = opened(std::string_view("https://a.example/\0--help", 25));
  ASSERT_FALSE(with_nul.is_ok());
  EXPECT_EQ(with_nul.error().to_string(), "Io(path contains NUL byte(s))");
  EXPECT_TRUE(launched_.empty());
  launch_failure_ = "cannot start xdg-open: No such file or directory";
  const xstd::Result<void> unstarted = opened("https://example.com");
  ASSERT_FALSE(unstarted.is_ok());
  EXPECT_EQ(unstarted.error().to_string(),
            "Io(cannot start xdg-open: No such file or directory)");
  launch_failure_.reset();
  // The log was last emptied before the first case, so this covers the refused URLs as well as the
  // two failures above.
  EXPECT_TRUE(log->take().empty());
  launched_.clear();
  platform_->open_with_system("relative/file.txt");
  ASSERT_EQ(launched_.size(), 1u);
  EXPECT_EQ(launched_[0][1], (std::filesystem::current_path() / "relative/file.txt").string())
      << "absolute, so never read as an option";
}

// Children of this process that have ended and were never reaped.
int zombie_children() {
  // Reads the state and parent of each process from /proc. Entries without a readable stat file
  // are passed over, which covers those that are not processes and processes that end during the
  // scan.
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid …": the name may hold spaces and parentheses, its last ")" ends it.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && state == 'Z') ++zombies;
  }
  return zombies;
}

// xdg-open's end is read off the main thread: one that fails is logged in the opener's debug
// form (its status and what it wrote to standard error), one that succeeds leaves nothing. The
// caller returns while xdg-open still runs (it waits for the test's go-ahead), and every xdg-open
// is reaped.
TEST_F(PlatformTest, AnXdgOpenThatFailsIsLoggedOnceItEndsWithoutHoldingUpTheCaller) {
  // Here xdg-open is really started, found through PATH, where the other tests look at the command
  // collected in launched_.
  make_platform(true, 5s, true);
  // The process id in the name keeps test processes running side by side out of each other's
  // directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vantry-xdg-open-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    std::ofstream script(dir / "xdg-open");
    // The script reports its start, waits for the file "go", writes to standard error and ends
    // with the status found in a file. Its wait is bounded to 1200 rounds of 0.05 s, about a
    // minute, so it ends even if the test gives up before letting it go.
    script << "#!/bin/sh\n"
           << "cd '" << dir.string() << "'\n"
           << ": > started\n"
           << "i=0; while [ ! -e go ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
           << "echo \"no handler for $1\" >&2\n"
           << "status=$(cat status); : > ended; exit $status\n";
  }
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  // Copied into a string before PATH is changed, because the pointer from getenv may not survive
  // setenv. The script's directory goes in front so that it is found before an installed xdg-open.
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.string() + ":" + saved_path).c_str(), 1);
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  (void)log->take();
  const std::string url = "https://news.ycombinator.com/item?id=1";
  // Status 4 must give one error record whose text shows the trailing line break escaped, as \n.
  // Status 0 must give none, although the script writes the same line to standard error.
  const struct {
    int status;
    std::vector<xlog::CapturedRecord> logged;
  } cases[] = {
      {4,
       {{"davi-linux", xlog::Severity::error,
         "ExitStatus { cmd: \"xdg-open\", status: exit status: 4, stderr: \"no handler for " + url +
             "\\n\" }"}}},
      {0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Markers left from the previous case would let the script run straight through and satisfy
    // the waits below too early.
    for (const char* marker : {"started", "go", "ended"}) std::filesystem::remove(dir / marker);
    // The temporary stream is closed at the end of the statement, so the status is on disk before
    // the script can read it.
    std::ofstream(dir / "status") << c.status;
    platform_->open_url(url);
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir / "started"); }));
    // The call has returned and xdg-open runs on, waiting: nothing is known yet.
    EXPECT_TRUE(log->take().empty());
    std::ofstream(dir / "go").flush();
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir / "ended"); }));
    std::vector<xlog::CapturedRecord> records;
    // Long enough for the reaper and the logging task to follow the end.
    wait_for(
        [&] {
          // Taking empties the log, so the records are collected over the tries. When none is
          // expected the condition stays false and the wait runs its full 300 ms, long enough for
          // an unwanted record to turn up.
          for (auto& record : log->take()) records.push_back(std::move(record));
          return !c.logged.empty() && records.size() >= c.logged.size();
        },
        c.logged.empty() ? 300ms : 60s);
    // Goes on for another 100 ms after the expected record, to catch one logged twice.
    wait_for([] { return false; }, 100ms);
    for (auto& record : log->take()) records.push_back(std::move(record));
    EXPECT_EQ(records, c.logged);
    // The script creates "ended" just before it exits, so its process may still be waiting to be
    // reaped for a moment.
    EXPECT_TRUE(wait_for([] { return zombie_children() == 0; }, 10s));
  }
  setenv("PATH", saved_path.c_str(), 1);
  std::filesystem::remove_all(dir);
}

// The platform keeps menus in their owned form.
TEST_F(PlatformTest, MenusAreKeptInTheirOwnedForm) {
  davi::testing::expect_menus_kept_in_owned_form(*platform_);
}

TEST_F(PlatformTest, QuitEndsTheLoopAfterQueuedWorkAndCallsTheQuitHandlerOnce) {
  int quit_calls = 0;
  bool queued_ran = false;
  platform_->set_quit_handler([&] { ++quit_calls; });
  // A task that is ready at its first poll and sets the flag then, so the flag tells whether the
  // loop got round to polling it.
  struct SetFlag {
    using Output = scheduler::Unit;
    bool* flag;
    scheduler::Poll<scheduler::Unit> poll(scheduler::Context&) {
      *flag = true;
      return scheduler::Unit{};
    }
  };
  // Spawning just queues the task, and quit() returns to this callback with the flag still unset.
  // The loop then works off what was queued before run() returns, which is why the flag is set
  // afterwards.
  platform_->run([&] {
    platform_->foreground_executor().spawn(SetFlag{&queued_ran}).detach();
    platform_->quit();
    EXPECT_FALSE(queued_ran) << "quit returns at once";
  });
  EXPECT_TRUE(queued_ran);
  EXPECT_EQ(quit_calls, 1);
}

TEST_F(PlatformTest, RestartStartsTheProgramAgainOnceTheOldOneEndedThenQuits) {
  int quit_calls = 0;
  platform_->set_quit_handler([&] { ++quit_calls; });
  // The space in the path would split it in two if it were pasted into a shell command.
  platform_->run([&] { platform_->restart(std::filesystem::path("/opt/vantry hn/vantry-hn")); });
  EXPECT_EQ(quit_calls, 1);
  ASSERT_EQ(launched_.size(), 1u);
  const auto& command = launched_[0];
  // Asserted first because the path and the process id are then read by position, as the last two
  // arguments.
  ASSERT_EQ(command.size(), 5u);
  EXPECT_EQ(command[3], "/opt/vantry hn/vantry-hn") << "the path is an argument, not script text";
  EXPECT_EQ(command[4], std::to_string(getpid()));

  // The command itself: nothing starts while the process lives, the program starts once it ended.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("restart-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path program = dir / "program";
  const std::filesystem::path marker = dir / "started";
  {
    std::ofstream script(program);
    script << "#!/bin/sh\necho started > '" << marker.string() << "'\n";
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  // Stands in for the old program: a process whose end the test controls, with an id to wait for.
  Child waiting = start({"sleep", "30"});
  auto restart = davi_linux::x11::restart_command(program, waiting.pid);
  Child restarter = start(restart);
  // Expects the wait to fail: for 300 ms, while the old process lives, the marker must not appear.
  EXPECT_FALSE(
      wait_for([&] { return std::filesystem::exists(marker); }, std::chrono::milliseconds(300)));
  kill(waiting.pid, SIGTERM);
  // A killed child keeps its process id until its parent reaps it, so without this the restarter
  // could go on finding the old process.
  waitpid(waiting.pid, nullptr, 0);
  EXPECT_EQ(finish(restarter), 0);
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove_all(dir);
}

// The cases pin down both limits. A press 399 ms after the last one continues the series and one
// at 400 ms starts anew; 4 pixels away still counts and 5 do not. After left, right, left the
// count is 1 again, so a series that was interrupted is not resumed.
TEST(ClickCounter, CountsPressesOfOneButtonCloseInTimeAndPlace) {
  using davi::platform::MouseButton;
  using namespace std::chrono_literals;
  struct Press {
    MouseButton button;
    std::int32_t x;
    std::chrono::milliseconds at;
    std::size_t count;
  };
  // An arbitrary origin: the counter is given its instants, so the test neither sleeps nor depends
  // on the machine's speed.
  const std::chrono::steady_clock::time_point start{};
  const std::vector<std::pair<const char*, std::vector<Press>>> cases = {
      {"double and triple",
       {{MouseButton::left(), 0, 0ms, 1},
        {MouseButton::left(), 0, 1ms, 2},
        {MouseButton::left(), 0, 2ms, 3}}},
      {"another button resets",
       {{MouseButton::left(), 0, 0ms, 1},
        {MouseButton::right(), 0, 1ms, 1},
        {MouseButton::left(), 0, 2ms, 1}}},
      {"exactly the time apart is too late",
       {{MouseButton::left(), 0, 0ms, 1}, {MouseButton::left(), 0, 400ms, 1}}},
      {"just within the time",
       {{MouseButton::left(), 0, 0ms, 1}, {MouseButton::left(), 0, 399ms, 2}}},
      {"the distance still counts",
       {{MouseButton::left(), 0, 0ms, 1}, {MouseButton::left(), 4, 1ms, 2}}},
      {"one pixel more does not",
       {{MouseButton::left(), 0, 0ms, 1}, {MouseButton::left(), 5, 1ms, 1}}},
  };
  for (const auto& [name, presses] : cases) {
    SCOPED_TRACE(name);
    // A fresh counter for each case, so that no series carries over from the one before.
    davi_linux::x11::ClickCounter counter;
    for (const Press& press : presses)
      EXPECT_EQ(counter.press(press.button, press.x, 0, start + press.at), press.count);
  }
}

}  // namespace
}  // namespace x11_test

namespace x11_test {
namespace {

// One setting as a settings manager writes it, least significant byte first.
std::string le32(std::uint32_t v) {
  // Built from a list of four characters, so zero bytes are kept: 250 becomes fa 00 00 00, while
  // 500 the other way round is 00 00 01 f4.
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Names and strings are padded to a multiple of four bytes, so a reader that miscounts one setting
// loses its place in all that follow. The settings that are not integers come first and have to be
// stepped over exactly for the two integers to be found.
TEST(XSettings, IntegersAreReadInEitherByteOrderPastStringsAndColours) {
  // Little endian: a string, a colour, then two integers.
  std::string little = std::string("\0\0\0\0", 4) + le32(7) + le32(4);
  // The name has 12 characters and needs no padding, whereas the value has 5 and gets three zero
  // bytes, so both situations occur in one setting.
  little += std::string("\x01\0", 2) + std::string("\x0c\0", 2) + "Net/ThemeNam" + le32(1) +
            le32(5) + "Adwai" + std::string(3, '\0');
  little += std::string("\x02\0", 2) + std::string("\x05\0", 2) + "Color" + std::string(3, '\0') +
            le32(1) + std::string(8, '\x7f');
  // The name is 19 characters long, 0x13, and one zero byte brings it to 20. The literals with
  // zero bytes are given their lengths, since a plain one would end at the first zero.
  little += std::string("\0\0", 2) + std::string("\x13\0", 2) + "Net/DoubleClickTime" +
            std::string(1, '\0') + le32(2) + le32(250);
  // 23 characters and one byte of padding. The value is written as an unsigned number with all
  // bits set and must come back as -1.
  little += std::string("\0\0", 2) + std::string("\x17\0", 2) + "Net/DoubleClickDistance" +
            std::string(1, '\0') + le32(2) + le32(static_cast<std::uint32_t>(-1));
  const auto read = davi_linux::x11::parse_xsettings_integers(little);
  EXPECT_EQ(read, (std::map<std::string, std::int32_t>{{"Net/DoubleClickTime", 250},
                                                       {"Net/DoubleClickDistance", -1}}));

  // The first byte now announces the other byte order, which applies to the two-byte name length
  // as well as to the 32-bit numbers.
  std::string big = std::string("\x01\0\0\0", 4) + be32(1) + be32(1);
  big += std::string("\0\0", 2) + std::string("\0\x13", 2) + "Net/DoubleClickTime" +
         std::string(1, '\0') + be32(0) + be32(500);
  EXPECT_EQ(davi_linux::x11::parse_xsettings_integers(big),
            (std::map<std::string, std::int32_t>{{"Net/DoubleClickTime", 500}}));

  // Cut anywhere, nothing is read beyond the data: the settings before the cut stay.
  for (std::size_t length = 0; length < little.size(); ++length) {
    SCOPED_TRACE(length);
    const auto partial =
        davi_linux::x11::parse_xsettings_integers(std::string_view(little).substr(0, length));
    // The whole list holds two integers, so a larger result would mean that something was made up
    // from beyond the cut.
    EXPECT_LE(partial.size(), 2u);
  }
  // A count larger than the list ends with the list.
  std::string lying = std::string("\0\0\0\0", 4) + le32(1) + le32(1000000);
  // A million settings are announced and none follows, so it has to be the end of the data that
  // stops the reading.
  EXPECT_TRUE(davi_linux::x11::parse_xsettings_integers(lying).empty());
}

}  // namespace
}  // namespace x11_test

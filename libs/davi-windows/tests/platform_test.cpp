// The platform object and its run loop: main-thread tasks by priority and in bursts, timers,
// private messages and their validation number, quitting.

#include "platform_state.h"
#include "util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <shlobj.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "davi/action/action.h"
#include "davi/testing/menus_probe.h"
#include "services/portable/shell_text.h"
#include "services/portable/utf16.h"
#include "services/win_util.h"
#include "scheduler/task.h"
#include "tests/support.h"
#include "tests/threads.h"
#include "xlog/capture_logger.h"

namespace davi_windows {
namespace {

using namespace std::chrono_literals;
using scheduler::Priority;

using testing::poll_once;
using testing::runnable_of;

// The process has one logger. This program's tests run several to a process, and a platform
// installs the program's own logger when none is there: the capturing one goes first, before
// any test, so that every test that reads the log finds it.
[[maybe_unused]] const bool kCaptureLoggerFirst = xlog::capture_logger() != nullptr;

// Makes a platform for one test. A failure to create it is recorded with its error text before the
// value is taken.
std::shared_ptr<WindowsPlatform> make_platform() {
  auto platform = WindowsPlatform::create();
  EXPECT_TRUE(platform.is_ok()) << (platform.is_ok() ? "" : platform.error().to_string());
  return std::move(platform).value();
}

// The platform gives its window as an untyped handle. The tests need it to send private messages
// and to look into its queue.
HWND platform_hwnd(const WindowsPlatform& platform) { return static_cast<HWND>(platform.platform_window()); }

// Removes the queued "run main-thread tasks" messages; answers how many there were.
int take_task_messages(HWND hwnd, std::vector<MSG>* taken = nullptr) {
  int count = 0;
  MSG message{};
  // The range holds a single message number, so other messages stay queued. Removing a message
  // does not run its tasks; they wait until the caller dispatches it.
  while (PeekMessageW(&message, hwnd, kRunMainThreadTasks, kRunMainThreadTasks, PM_REMOVE)) {
    ++count;
    if (taken) taken->push_back(message);
  }
  return count;
}

TEST(WindowsPlatform, MainThreadTasksOfABurstRunByPriorityFromOneMessage) {
  auto platform = make_platform();
  auto dispatcher = platform->dispatcher();
  ASSERT_TRUE(dispatcher->is_main_thread());
  std::vector<int> order;
  // Dispatched from the lowest priority to the highest, so running in order of arrival would give
  // 3, 2, 1 and fail the test.
  dispatcher->dispatch_on_main_thread(runnable_of([&] { order.push_back(3); }), Priority::Low);
  dispatcher->dispatch_on_main_thread(runnable_of([&] { order.push_back(2); }), Priority::Medium);
  // Dispatched from another thread too: still the same burst.
  std::thread([&] {
    dispatcher->dispatch_on_main_thread(runnable_of([&] { order.push_back(1); }), Priority::High);
  }).join();
  std::vector<MSG> messages;
  // Three dispatches, one message: the first posts it and the others find it still on its way.
  ASSERT_EQ(take_task_messages(platform_hwnd(*platform), &messages), 1);
  EXPECT_EQ(messages[0].wParam, static_cast<WPARAM>(platform->validation_number()));
  // Neither dispatching a task nor taking its message out of the queue runs anything; that happens
  // in the window procedure.
  EXPECT_TRUE(order.empty());
  DispatchMessageW(&messages[0]);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  // Drained: the next dispatch posts again.
  dispatcher->dispatch_on_main_thread(runnable_of([&] { order.push_back(4); }), Priority::Low);
  EXPECT_EQ(take_task_messages(platform_hwnd(*platform)), 1);
}

// Kept outside the test because the window procedure is a plain function and cannot capture.
int g_tasks_run = 0;
// How many tasks had started when the first input was handled; -1 means that none has been handled
// yet.
int g_tasks_run_at_input = -1;

// Notes the task count at the first key release. Later ones leave it alone, because the value is
// no longer negative.
LRESULT CALLBACK input_sink_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYUP && g_tasks_run_at_input < 0) g_tasks_run_at_input = g_tasks_run;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST(WindowsPlatform, ALongRunOfTasksYieldsToInputBetweenBatches) {
  auto platform = make_platform();
  auto dispatcher = platform->dispatcher();
  WNDCLASSW sink{};
  sink.lpfnWndProc = input_sink_proc;
  sink.lpszClassName = L"davi_windows.tests.InputSink";
  RegisterClassW(&sink);
  // A message-only window of its own: it is not shown, and its input is handled when the loop
  // dispatches messages and not by the task runner.
  HWND target = CreateWindowExW(0, sink.lpszClassName, L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(target, nullptr);
  // 20 tasks of 3 ms: a batch stops after its 10 ms budget, and input that arrived meanwhile is
  // handled before the next batch.
  for (int i = 0; i < 20; ++i)
    dispatcher->dispatch_on_main_thread(runnable_of([&] {
      // The first task posts the input, so it arrives while the first batch is running. The count
      // is raised before that, so the sink sees at least 1.
      if (g_tasks_run++ == 0) PostMessageW(target, WM_KEYUP, 'A', 0);
      // At 3 ms or more each, a budget of 10 ms is used up after about four tasks, so twenty need
      // several batches.
      Sleep(3);
    }), Priority::Medium);
  EXPECT_TRUE(platform->run_until([&] { return g_tasks_run == 20; }, 5s));
  EXPECT_GT(g_tasks_run_at_input, 0);
  // Twenty would mean that the input had to wait until all the tasks were done.
  EXPECT_LT(g_tasks_run_at_input, 20);
  DestroyWindow(target);
}

TEST(WindowsPlatform, PrivateMessagesWithoutTheValidationNumberAreIgnored) {
  auto platform = make_platform();
  HWND hwnd = platform_hwnd(*platform);
  bool ran = false;
  platform->dispatcher()->dispatch_on_main_thread(runnable_of([&] { ran = true; }), Priority::High);
  // The genuine message is taken away, so just the messages sent by hand below can run the task.
  ASSERT_EQ(take_task_messages(hwnd), 1);
  const auto wrong = static_cast<WPARAM>(platform->validation_number() + 1);
  SendMessageW(hwnd, kRunMainThreadTasks, wrong, 0);
  EXPECT_FALSE(ran);
  // The right number on a different private message must not run the tasks either.
  SendMessageW(hwnd, kForcedFrame, static_cast<WPARAM>(platform->validation_number()), 0);
  EXPECT_FALSE(ran);
  // The earlier messages left the task queued: it still runs once the message and the number both
  // fit.
  SendMessageW(hwnd, kRunMainThreadTasks, static_cast<WPARAM>(platform->validation_number()), 0);
  EXPECT_TRUE(ran);
}

TEST(WindowsPlatform, DelayedAndBackgroundWorkComesBackToTheMainThread) {
  auto platform = make_platform();
  auto foreground = platform->foreground_executor();
  auto background = platform->background_executor();
  std::atomic<bool> timer_done = false;
  // Taken before the timer is set, so the measured wait cannot come out shorter than the delay.
  const auto started = std::chrono::steady_clock::now();
  // A plain variable is enough: it is written before the main-thread task is dispatched, and read
  // after that task has set the flag.
  std::chrono::steady_clock::duration waited{};
  bool on_main = false;
  auto dispatcher = platform->dispatcher();
  dispatcher->dispatch_after(30ms, runnable_of([&] {
    waited = std::chrono::steady_clock::now() - started;
    // The timer's callback hands the last step on to the main thread, so the flag is set there and
    // the test can check which thread ran it.
    dispatcher->dispatch_on_main_thread(runnable_of([&] {
      on_main = dispatcher->is_main_thread();
      timer_done = true;
    }), Priority::Medium);
  }));
  ASSERT_TRUE(platform->run_until([&] { return timer_done.load(); }, 5s));
  EXPECT_GE(waited, 30ms);
  EXPECT_TRUE(on_main);
}

TEST(WindowsPlatform, QuitEndsTheLoopAndCallsTheQuitHandlerOnce) {
  auto platform = make_platform();
  int quits = 0;
  bool launched = false;
  platform->set_quit_handler([&] { ++quits; });
  // The callback quits at once, so run() returns as soon as the loop sees the quit. Without that
  // the test would stay in the loop.
  platform->run([&] {
    launched = true;
    platform->quit();
  });
  EXPECT_TRUE(launched);
  EXPECT_EQ(quits, 1);
  // The run started the vsync thread (it names itself once running); it ends once the platform
  // is gone.
  EXPECT_TRUE(
      platform->run_until([] { return testing::thread_named_alive(L"VSyncProvider"); }, 5s));
  // Lets go of the test's reference to the platform, which the vsync thread's end depends on.
  platform.reset();
  EXPECT_TRUE(testing::wait_for_thread_end(L"VSyncProvider", 5s));
}

// The loop takes its message source as a function, so a failure that GetMessage rarely gives can
// be played here.
TEST(WindowsPlatform, AFailingGetMessageEndsTheLoopWithoutDispatching) {
  int calls = 0;
  const bool normal = run_message_loop([&](MSG* message) -> BOOL {
    *message = MSG{};
    message->message = WM_NULL;
    // One normal message, then -1. As a truth value -1 looks like another message, so a loop that
    // merely tested for zero would go on with it. Two calls in all show that the first failure
    // ends the loop.
    return ++calls == 1 ? TRUE : -1;
  });
  EXPECT_FALSE(normal);
  EXPECT_EQ(calls, 2);
  // Zero is GetMessage's answer to a quit message, and so a normal end.
  EXPECT_TRUE(run_message_loop([](MSG*) -> BOOL { return 0; }));
}

TEST(WindowsPlatform, KeyboardLayoutChangesAndDockActionsReachTheirHandlers) {
  auto platform = make_platform();
  HWND hwnd = platform_hwnd(*platform);
  // Private messages are ignored without this number, so both sends below need it.
  const auto valid = static_cast<WPARAM>(platform->validation_number());
  int layout_changes = 0;
  platform->set_keyboard_layout_handler([&] { ++layout_changes; });
  SendMessageW(hwnd, kKeyboardLayoutChanged, valid, 0);
  EXPECT_EQ(layout_changes, 1);
  // No dock menu entry at index 0.
  EXPECT_EQ(SendMessageW(hwnd, kDockMenuAction, valid, 0), 1);
}

TEST(WindowsPlatform, ADockMenuKeepsItsActionsAndRebuildsTheJumpList) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  auto platform = make_platform();
  // Just errors are of interest here, and the records left by earlier tests are thrown away, since
  // the process shares one logger.
  xlog::set_max_level(xlog::LevelFilter::error);
  log->take();
  std::vector<std::string> ran;
  platform->set_menu_action_handler([&](const davi::action::Action& action) { ran.emplace_back(action.name()); });
  std::vector<davi::platform::MenuItem> items;
  items.emplace_back(davi::platform::MenuItem::Separator{});
  davi::platform::MenuItem::ActionItem new_window;
  new_window.name = xstd::SharedString::copy_of("New Window");
  new_window.action = std::make_unique<davi::no_action::NoAction>();
  items.emplace_back(std::move(new_window));
  platform->set_dock_menu(std::move(items));

  platform->dock_menu_action(0);  // the separator was left out: the action is the first entry
  // The action reaches its handler through the loop and not inside the call above, so it is waited
  // for.
  ASSERT_TRUE(platform->run_until([&] { return !ran.empty(); }, 2s));
  EXPECT_EQ(ran, std::vector<std::string>{"no_action::NoAction"});

  // Wine answers the jump list's rebuild with E_NOTIMPL, which shows that one was attempted.
  std::vector<std::string> errors;
  // Each take() empties the log, so the messages are gathered in a list across the rounds and the
  // whole list is searched.
  const bool logged = platform->run_until(
      [&] {
        for (auto& record : log->take()) errors.push_back(record.message);
        for (const auto& error : errors)
          if (error.find("0x80004001") != std::string::npos) return true;
        return false;
      },
      3s);
  if (!logged) GTEST_SKIP() << "no rebuild failure to see: the system keeps jump lists";
}

// The task's answer once the platform window has run its pending main-thread tasks: exactly one
// batch is waiting, and nothing else runs the task.
template <typename T>
std::optional<T> answer_from_main_thread(HWND platform_window, scheduler::Task<T> task) {
  std::vector<MSG> messages;
  // Two messages would mean that the operation dispatched more than one batch, none that it did
  // not go through the main thread.
  EXPECT_EQ(take_task_messages(platform_window, &messages), 1);
  for (const MSG& message : messages) DispatchMessageW(&message);
  // Polled a single time: an operation that is not finished after its batch answers nothing, and
  // the caller's has_value() check fails.
  return poll_once(task);
}

TEST(WindowsPlatform, CredentialsAreStoredReadAndDeletedOnTheMainThread) {
  auto platform = make_platform();
  HWND hwnd = platform_hwnd(*platform);
  constexpr std::string_view kUrl = "https://main-thread.example/v1";
  (void)answer_from_main_thread(hwnd, platform->delete_credentials(kUrl));

  auto absent = answer_from_main_thread(hwnd, platform->read_credentials(kUrl));
  ASSERT_TRUE(absent.has_value());
  ASSERT_TRUE(absent->is_ok()) << absent->error().to_string();
  // A missing entry is a success without a value, not an error.
  EXPECT_FALSE(absent->value().has_value());

  // The zero byte and 0xFE, which cannot occur in UTF-8, show that the password is stored as bytes
  // with a length and not as text.
  const std::vector<std::uint8_t> password = {'p', 0, 0xFE};
  auto written = answer_from_main_thread(hwnd, platform->write_credentials(kUrl, "me", password));
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->is_ok()) << written->error().to_string();

  auto read = answer_from_main_thread(hwnd, platform->read_credentials(kUrl));
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->is_ok() && read->value().has_value());
  EXPECT_EQ(read->value()->username, "me");
  EXPECT_EQ(read->value()->password, password);

  auto deleted = answer_from_main_thread(hwnd, platform->delete_credentials(kUrl));
  ASSERT_TRUE(deleted.has_value());
  EXPECT_TRUE(deleted->is_ok());
  // Deleting an entry that is not there is an error. That is why the answer of the first deletion,
  // which just removes leftovers, is ignored.
  auto again = answer_from_main_thread(hwnd, platform->delete_credentials(kUrl));
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->is_ok());
}

// The platform keeps menus in their owned form.
TEST(WindowsPlatform, MenusAreKeptInTheirOwnedForm) {
  auto platform = make_platform();
  davi::testing::expect_menus_kept_in_owned_form(*platform);
}

TEST(WindowsPlatform, OnlyTrueOrOneInTheEnvironmentTurnsDirectCompositionOff) {
  constexpr const wchar_t* kName = L"ZARE_DISABLE_DIRECT_COMPOSITION";
  wchar_t saved[64] = {};
  // The length is 0 when the variable is missing and 64 or more when the value does not fit. In
  // both cases there is no usable copy, and the variable is removed at the end.
  const DWORD saved_length = GetEnvironmentVariableW(kName, saved, 64);
  // The value is compared exactly: other capitals, a trailing space or a longer text do not count.
  // The lone surrogate shows that a value which is not valid Unicode counts as not disabled.
  const struct {
    const wchar_t* value;  // null: not set
    bool disabled;
  } cases[] = {
      {nullptr, false}, {L"true", true},   {L"1", true},   {L"TRUE", false},  {L"yes", false},
      {L"0", false},    {L"True", false},  {L"", false},   {L"true ", false}, {L"11", false},
      {L"\xD800", false}, {L"1234567true", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? from_wide_lossy(c.value) : "(not set)");
    // A null value removes the variable, which is the first row's case.
    ASSERT_TRUE(SetEnvironmentVariableW(kName, c.value));
    EXPECT_EQ(direct_composition_disabled_by_environment(), c.disabled);
  }
  SetEnvironmentVariableW(kName, saved_length > 0 && saved_length < 64 ? saved : nullptr);
}

// The shell calls of the fire-and-forget operations, recorded. ShellExecuteW answers `answer`
// with `last_error` as the thread's error; the folder selection answers `select_answer`; a
// process start fails with `process_error` unless it is 0. `journal` holds every call, one line
// each, in order.
struct FakeShell {
  // One ShellExecuteW call. The texts are copied, because the caller's pointers need not outlive
  // the call; of the owner, parameters and directory just their presence is kept.
  struct Call {
    bool owner, parameters, directory;
    std::wstring verb, file;
    INT show;
  };
  // Guards the lists and answers below. They are static because the shell calls are plain function
  // pointers without an object, and locked because a call may come from another thread than the
  // test's.
  static inline std::mutex mutex;
  static inline std::vector<Call> calls;
  static inline std::vector<std::string> journal;
  // ShellExecuteW reports success by a value above 32, so 42 is a success and SE_ERR_NOASSOC,
  // which is 31, a failure.
  static inline INT_PTR answer = 42;
  static inline DWORD last_error = 0;
  static inline HRESULT select_answer = S_OK;
  static inline DWORD process_error = 0;

  // Sets the answers and forgets the earlier calls in one locked step, so a call sees either the
  // old set or the new one.
  static void reset(INT_PTR with_answer, DWORD with_last_error, HRESULT with_select_answer = S_OK,
                    DWORD with_process_error = 0) {
    std::lock_guard lock(mutex);
    calls.clear();
    journal.clear();
    answer = with_answer;
    last_error = with_last_error;
    select_answer = with_select_answer;
    process_error = with_process_error;
  }
  // Hands over the recorded ShellExecuteW calls and leaves the list empty. The journal is kept
  // apart and still holds its lines.
  static std::vector<Call> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
  static std::vector<std::string> journal_taken() {
    std::lock_guard lock(mutex);
    return std::exchange(journal, {});
  }
  // Reads without emptying, so a wait can ask again and again and the lines are still there to
  // compare.
  static std::size_t journal_size() {
    std::lock_guard lock(mutex);
    return journal.size();
  }
  static HINSTANCE WINAPI execute(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                  LPCWSTR directory, INT show) {
    std::lock_guard lock(mutex);
    calls.push_back({owner != nullptr, parameters != nullptr, directory != nullptr,
                     verb ? verb : L"(none)", file ? file : L"(none)", show});
    journal.push_back(fmt::format("{} {} show={}", from_wide_lossy(calls.back().verb),
                                  from_wide_lossy(calls.back().file), show));
    // Set after the recording, whose own calls could change the thread's error.
    SetLastError(last_error);
    return reinterpret_cast<HINSTANCE>(answer);
  }
  static HRESULT WINAPI open_folder_and_select(PCIDLIST_ABSOLUTE folder, UINT count,
                                               PCUITEMID_CHILD_ARRAY items, DWORD flags) {
    // The text "(none)" stays in the buffer when the list is null or has no path. The item is read
    // as a list from the desktop, so the file's whole path comes out when the caller passes such a
    // list.
    const auto path_of = [](LPCITEMIDLIST list) {
      wchar_t path[MAX_PATH] = L"(none)";
      if (list) SHGetPathFromIDListW(list, path);
      return from_wide_lossy(path);
    };
    std::lock_guard lock(mutex);
    journal.push_back(fmt::format("select in {}: {} (of {}) flags={}", path_of(folder),
                                  count > 0 ? path_of(items[0]) : "", count, flags));
    return select_answer;
  }
  static BOOL WINAPI create_process(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES,
                                    LPSECURITY_ATTRIBUTES, BOOL inherit, DWORD flags, LPVOID,
                                    LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION process) {
    std::lock_guard lock(mutex);
    journal.push_back(
        fmt::format("start{} {} inherit={} flags={:#x}", application ? " (named)" : "",
                    command_line ? from_wide_lossy(command_line) : "(none)", inherit, flags));
    if (process_error != 0) {
      SetLastError(process_error);
      return FALSE;
    }
    // Handles the caller owns and closes, as it would a child's.
    process->hProcess = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A second handle, so that a caller closing both does not close the same one twice.
    process->hThread = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return TRUE;
  }
  static const std::string& powershell() {
    // Static, because the function returns a reference and the tests build their expected command
    // lines from the same path.
    static const std::string path =
        "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
    return path;
  }
};

// A platform whose shell answers "no association"; the log holds warnings and above from now.
std::shared_ptr<WindowsPlatform> platform_with_failing_shell(xlog::CaptureLogger& log) {
  auto platform = make_platform();
  // A reference into the platform's own state, so the assignments below redirect that platform's
  // later calls.
  services::ShellCalls& shell = platform->state_for_testing().shell;
  shell.execute = &FakeShell::execute;
  shell.open_folder_and_select = &FakeShell::open_folder_and_select;
  shell.create_process = &FakeShell::create_process;
  shell.system_shell = &FakeShell::powershell;
  xlog::set_max_level(xlog::LevelFilter::warn);
  (void)log.take();
  // With these values ShellExecuteW fails for want of an association, while folder selection and
  // process start would still succeed.
  FakeShell::reset(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
  return platform;
}

// Fire and forget: the shell's failure is the platform's own ERROR record, the link's context
// over the system's error, and nothing reaches the caller. An empty link asks the shell nothing.
TEST(WindowsPlatform, ALinkThatCannotOpenIsLoggedByThePlatformAndAnEmptyOneAsksNothing) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  auto platform = platform_with_failing_shell(*log);
  // Sent before the real link, so a record or shell call caused by the empty one would show up in
  // the counts below.
  platform->open_url("");
  platform->open_url("https://news.ycombinator.com/item?id=1");
  std::vector<xlog::CapturedRecord> records;
  ASSERT_TRUE(platform->run_until(
      [&] {
        // take() empties the log, so each round's records are kept in the test's own list.
        for (auto& record : log->take()) records.push_back(std::move(record));
        return !records.empty();
      },
      5s));
  // Time for a stray second record or shell call to show.
  platform->run_until([] { return false; }, 200ms);
  for (auto& record : log->take()) records.push_back(std::move(record));
  // The whole text is compared: the operation's context first, then the causes, ending with the
  // system's words for the error.
  const std::vector<xlog::CapturedRecord> expected = {
      {"davi_windows::platform", xlog::Severity::error,
       "Opening url: https://news.ycombinator.com/item?id=1\n\nCaused by:\n    Unable to open "
       "target: " +
           services::win32_description(ERROR_NO_ASSOCIATION)}};
  EXPECT_EQ(records, expected);
  const auto calls = FakeShell::taken();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].owner);
  EXPECT_EQ(calls[0].verb, L"open");
  EXPECT_EQ(calls[0].file, L"https://news.ycombinator.com/item?id=1");
  EXPECT_FALSE(calls[0].parameters);
  EXPECT_FALSE(calls[0].directory);
  EXPECT_EQ(calls[0].show, SW_SHOWDEFAULT);

  // A link the shell opens leaves no record.
  FakeShell::reset(42, 0);
  platform->open_url("mailto:someone@example.com");
  // taken() empties the list as it looks, which suits a wait that ends at the first call seen.
  ASSERT_TRUE(platform->run_until([] { return !FakeShell::taken().empty(); }, 5s));
  platform->run_until([] { return false; }, 200ms);
  EXPECT_TRUE(log->take().empty());
}

// Each fire-and-forget operation with nothing to do, with a failing shell and with a working
// one: an empty path asks nothing and logs nothing; a failure is one ERROR record of the platform
// carrying the operation's contexts over the system's error; a success logs nothing.
TEST(WindowsPlatform, FireAndForgetShellOperationsLogTheirFailuresAsThePlatform) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  auto platform = platform_with_failing_shell(*log);
  // The process number in the name keeps test programs running at the same time out of each
  // other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / fmt::format("davi-reveal-{}", GetCurrentProcessId());
  std::filesystem::create_directories(folder);
  // The space in the name shows that the path reaches the shell whole, neither split nor put in
  // quotes.
  const std::filesystem::path file = folder / L"story notes.txt";
  CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(std::filesystem::exists(file));
  const std::string folder_text = from_wide_lossy(folder.native());
  const std::string file_text = from_wide_lossy(file.native());
  const std::string link = "https://news.ycombinator.com/item?id=1";
  const std::filesystem::path app = L"C:\\Program Files\\Vantry HN\\vantry-hn.exe";
  // An empty restart path means the running program, so the expected script names this test's own
  // executable.
  const std::string running = from_wide_lossy(platform->app_path().value().native());

  const std::string no_program = services::win32_description(ERROR_NO_ASSOCIATION);
  const auto opened = [](const std::string& target) {
    return fmt::format("open {} show={}", target, SW_SHOWDEFAULT);
  };
  const std::string selected =
      fmt::format("select in {}: {} (of 1) flags=0", folder_text, file_text);
  // The expected command line is built with the same quoting and encoding functions that the
  // services offer. The rows therefore check which program and process number go into the script,
  // not the encoding itself.
  const auto started = [](const std::string& executable) {
    const std::u16string line =
        services::quote_argument(services::to_utf16(FakeShell::powershell())) +
        u" -EncodedCommand " +
        services::to_utf16(
            services::encoded_command(services::restart_script(GetCurrentProcessId(), executable)));
    // Copied unit by unit, as both string types hold 16-bit units on Windows. The line has no
    // "(named)", so the program must be given in the command line and not as a separate name.
    return fmt::format("start {} inherit=0 flags={:#x}",
                       from_wide_lossy(std::wstring(line.begin(), line.end())), CREATE_NO_WINDOW);
  };
  // The one selection error here that makes reveal_path open the parent folder; access denied is
  // reported without that second try.
  const HRESULT gone = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

  // One operation with the shell's answers and what must follow. The selection's answer is apart
  // from shell_fails, so that the selection can fail while opening the parent folder works, which
  // leaves two shell calls and no record.
  const struct Row {
    std::string name;
    std::function<void()> call;
    bool shell_fails;
    HRESULT select_answer;
    std::vector<std::string> journal;
    std::vector<std::string> errors;  // whole texts of the records
  } rows[] = {
      {"open_url, empty", [&] { platform->open_url(""); }, true, S_OK, {}, {}},
      {"open_url, failing",
       [&] { platform->open_url(link); },
       true,
       S_OK,
       {opened(link)},
       {"Opening url: " + link + "\n\nCaused by:\n    Unable to open target: " + no_program}},
      {"open_url, working", [&] { platform->open_url(link); }, false, S_OK, {opened(link)}, {}},
      {"open_with_system, empty", [&] { platform->open_with_system({}); }, true, S_OK, {}, {}},
      {"open_with_system, failing",
       [&] { platform->open_with_system(file); },
       true,
       S_OK,
       {opened(file_text)},
       {"Opening " + file_text +
        " with system\n\nCaused by:\n    Unable to open target: " + no_program}},
      {"open_with_system, working",
       [&] { platform->open_with_system(file); },
       false,
       S_OK,
       {opened(file_text)},
       {}},
      {"reveal_path, empty", [&] { platform->reveal_path({}); }, true, S_OK, {}, {}},
      {"reveal_path, selection failing",
       [&] { platform->reveal_path(file); },
       true,
       E_ACCESSDENIED,
       {selected},
       {"Revealing path " + file_text +
        " in explorer\n\nCaused by:\n    Can not open target path: " +
        services::hresult_description(E_ACCESSDENIED)}},
      {"reveal_path, file gone and its folder failing",
       [&] { platform->reveal_path(file); },
       true,
       gone,
       {selected, opened(folder_text)},
       {"Revealing path " + file_text +
        " in explorer\n\nCaused by:\n    0: Opening target parent folder\n    1: Unable to open "
        "target: " +
        no_program}},
      {"reveal_path, file gone and its folder opening",
       [&] { platform->reveal_path(file); },
       false,
       gone,
       {selected, opened(folder_text)},
       {}},
      {"reveal_path, working", [&] { platform->reveal_path(file); }, false, S_OK, {selected}, {}},
      {"restart, empty path",
       [&] { platform->restart(std::filesystem::path()); },
       false,
       S_OK,
       {started(running)},
       {}},
      {"restart, failing",
       [&] { platform->restart(app); },
       true,
       S_OK,
       {started(from_wide_lossy(app.native()))},
       {"failed to spawn restart script: " + services::win32_description(ERROR_ACCESS_DENIED)}},
      {"restart, working",
       [&] { platform->restart(app); },
       false,
       S_OK,
       {started(from_wide_lossy(app.native()))},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Failing covers ShellExecuteW and the process start alike; the selection takes the row's own
    // answer in both cases.
    if (row.shell_fails)
      FakeShell::reset(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION, row.select_answer,
                       ERROR_ACCESS_DENIED);
    else
      FakeShell::reset(42, 0, row.select_answer, 0);
    row.call();
    // Level, target and whole text of each record.
    std::vector<std::string> records;
    // Adds to the list, since the log is emptied by each look. A record that is not an error keeps
    // its level as a number, so it shows up as a difference.
    const auto take_records = [&] {
      for (const xlog::CapturedRecord& record : log->take())
        records.push_back(
            fmt::format("{} {}: {}",
                        record.severity == xlog::Severity::error
                            ? "ERROR"
                            : fmt::format("severity {}", static_cast<int>(record.severity)),
                        record.target, record.message));
    };
    platform->run_until(
        [&] {
          take_records();
          // At least as many and not exactly as many, so extra ones do not turn into a timeout.
          // Rows that expect nothing pass at once, and the wait after this gives strays their
          // time.
          return records.size() >= row.errors.size() &&
                 FakeShell::journal_size() >= row.journal.size();
        },
        5s);
    // Time for a stray record or call to show.
    platform->run_until([] { return false; }, 200ms);
    take_records();
    std::vector<std::string> expected;
    for (const std::string& text : row.errors)
      expected.push_back("ERROR davi_windows::platform: " + text);
    EXPECT_EQ(records, expected);
    // The order counts too: for a missing file the selection must come before the opening of its
    // folder. Taking the journal also empties it for the next row.
    EXPECT_EQ(FakeShell::journal_taken(), row.journal);
  }
  // The restart script starts from a main-thread task: the caller returns before it.
  FakeShell::reset(42, 0, S_OK, 0);
  platform->restart(app);
  // The loop has not run since the call, so nothing may have been started yet.
  EXPECT_EQ(FakeShell::journal_size(), 0u);
  platform->run_until([] { return FakeShell::journal_size() >= 1; }, 5s);
  EXPECT_EQ(FakeShell::journal_taken(),
            std::vector<std::string>{started(from_wide_lossy(app.native()))});
  std::filesystem::remove_all(folder);
}

// The application's opener answers the shell's failure, or its refusal, in the opener's debug
// form to its caller (davi::app::open_file logs it); the platform logs nothing itself.
TEST(WindowsPlatform, TheSystemOpenerAnswersItsFailureToTheCaller) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  auto platform = platform_with_failing_shell(*log);
  // Starts the opener and polls it while the loop runs, because the answer may need the loop to
  // make progress.
  const auto answer_of = [&](std::string_view text) {
    auto opening = platform->run_system_opener(text);
    std::optional<xstd::Result<void>> answer;
    EXPECT_TRUE(platform->run_until(
        [&] {
          answer = poll_once(opening);
          return answer.has_value();
        },
        5s));
    // A missing answer becomes an error with its own text, so it cannot pass for the opener's
    // error in the comparisons below.
    return answer.value_or(xstd::make_error("no answer"));
  };
  const xstd::Result<void> refused = answer_of("ms-settings:privacy");
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.error().to_string(),
            "Io(refusing to open a link that is not http, https or mailto)");
  // The refusal comes before the shell is asked.
  EXPECT_TRUE(FakeShell::taken().empty());
  const xstd::Result<void> failed = answer_of("https://example.com");
  ASSERT_FALSE(failed.is_ok());
  // Just the system's error in the opener's form, without the "Opening url" context that open_url
  // puts in its record.
  EXPECT_EQ(failed.error().to_string(),
            "Io(" + services::win32_description(ERROR_NO_ASSOCIATION) + ")");
  const auto calls = FakeShell::taken();
  ASSERT_EQ(calls.size(), 1u);
  // Differs from open_url, which passes SW_SHOWDEFAULT.
  EXPECT_EQ(calls[0].show, SW_SHOWNORMAL);
  EXPECT_TRUE(log->take().empty());
}

TEST(WindowsPlatform, FixedAnswersOfTheOperationSet) {
  auto platform = make_platform();
  auto menus = platform->get_menus();
  ASSERT_TRUE(menus.has_value());
  // Before any menus are set the answer is an empty list, not a missing one.
  EXPECT_TRUE(menus->empty());
  auto scheme = platform->register_url_scheme("vantry");
  // A single poll without running the loop: the refusal is ready at once.
  auto scheme_answer = poll_once(scheme);
  ASSERT_TRUE(scheme_answer.has_value());
  EXPECT_EQ(scheme_answer->error().message(), "register_url_scheme unimplemented");
  EXPECT_EQ(platform->unsupported_c().error().message(), "not yet implemented");
  auto sources = platform->screen_capture_sources();
  auto capture = poll_once(sources);
  // The outer value says that the task has finished, the inner one that it brought an answer; both
  // are needed before the error is read.
  ASSERT_TRUE(capture.has_value() && capture->has_value());
  EXPECT_EQ((*capture)->error().message(), "zare was compiled without the screen-capture feature");
  auto path = platform->app_path();
  ASSERT_TRUE(path.is_ok());
  EXPECT_EQ(path.value().extension(), ".exe");
  // The system's own answer: wine reports the build of the Windows it imitates.
  EXPECT_GT(platform->os_build_number().value_or(0), 0u);
}

}  // namespace
}  // namespace davi_windows

namespace davi_windows {
namespace {

TEST(WindowsDispatcher, RealtimeWorkRunsOnATimeCriticalThread) {
  auto platform = WindowsPlatform::create();
  ASSERT_TRUE(platform.is_ok()) << platform.error().to_string();
  // Atomic, because the work writes both values on its own thread while the test reads them here.
  std::atomic<int> priority = 0;
  std::atomic<bool> done = false;
  platform.value()->dispatcher()->spawn_realtime([&] {
    // Asked inside the work, since the priority belongs to the thread that runs it.
    priority = GetThreadPriority(GetCurrentThread());
    // Set after the priority, so the test cannot see the flag and still read the old value.
    done = true;
  });
  ASSERT_TRUE(platform.value()->run_until([&] { return done.load(); }, std::chrono::seconds(5)));
  EXPECT_EQ(priority.load(), THREAD_PRIORITY_TIME_CRITICAL);
}

}  // namespace
}  // namespace davi_windows

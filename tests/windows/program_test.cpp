// The program itself under wine: started against a loopback fake of Hacker News and of the
// release service, it opens its main window at the first-run size, asks for the News list, and
// ends cleanly when the window is closed. Windows draw nothing yet, so the test looks at the
// window through the Win32 API and at what the program asked the fake.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Answers every request on 127.0.0.1 with 200 and the body that `answer` gives for its target,
// one request per connection, and keeps each request line.
class LoopbackFake {
 public:
  explicit LoopbackFake(std::function<std::string(std::string_view target)> answer)
      : answer_(std::move(answer)) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    started_ = true;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener_ == INVALID_SOCKET ||
        // The program started later must not inherit it.
        !SetHandleInformation(reinterpret_cast<HANDLE>(listener_), HANDLE_FLAG_INHERIT, 0) ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackFake() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    if (started_) WSACleanup();
  }
  LoopbackFake(const LoopbackFake&) = delete;
  LoopbackFake& operator=(const LoopbackFake&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> request_lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void serve() {
    while (!stop_) {
      WSAPOLLFD waiting{listener_, POLLRDNORM, 0};
      if (WSAPoll(&waiting, 1, 50) <= 0) continue;
      const SOCKET connection = accept(listener_, nullptr, nullptr);
      if (connection == INVALID_SOCKET) continue;
      const DWORD receive_limit_ms = 5000;  // a connection that never sends cannot hold the test
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive_limit_ms),
                 sizeof receive_limit_ms);
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      const std::string line = request.substr(0, request.find("\r\n"));
      {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
      }
      const std::size_t target_at = line.find(' ') + 1;
      const std::string body = answer_(std::string_view(line).substr(
          target_at, line.find(' ', target_at) - target_at));
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      send(connection, reply.data(), static_cast<int>(reply.size()), 0);
      shutdown(connection, SD_SEND);
      closesocket(connection);
    }
  }

  std::function<std::string(std::string_view)> answer_;
  std::atomic<bool> stop_ = false;
  bool started_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The program as a child process with extra environment variables; its standard output and
// error go to a file beside it (a pipe would need a reader that a stuck program could block).
class Program {
 public:
  Program(const std::wstring& path, const std::vector<std::wstring>& extra_environment)
      : output_path_(path + L".test-output.txt") {
    std::wstring environment;
    for (const auto& entry : extra_environment) environment += entry + L'\0';
    if (wchar_t* own = GetEnvironmentStringsW()) {
      for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1)
        environment += std::wstring(entry) + L'\0';
      FreeEnvironmentStringsW(own);
    }
    environment += L'\0';

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE output = CreateFileW(output_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::wstring command_line = L"\"" + path + L"\"";
    PROCESS_INFORMATION process{};
    if (CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process)) {
      process_ = process.hProcess;
      id_ = process.dwProcessId;
      CloseHandle(process.hThread);
    }
    CloseHandle(output);
  }
  ~Program() {
    if (process_ == nullptr) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }
  // The exit code, or none while it still runs after `limit`.
  std::optional<DWORD> wait(std::chrono::milliseconds limit) const {
    if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }
  // What it has written so far.
  std::string output() const {
    std::string text;
    const HANDLE file = CreateFileW(output_path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
  }

 private:
  std::wstring output_path_;
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// The program's visible top-level application window, once it has one.
HWND wait_for_window(DWORD process, std::chrono::milliseconds limit) {
  struct Search {
    DWORD process;
    HWND found;
  };
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    Search search{process, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM context) -> BOOL {
          auto* s = reinterpret_cast<Search*>(context);
          DWORD owner = 0;
          GetWindowThreadProcessId(hwnd, &owner);
          wchar_t name[64] = {};
          GetClassNameW(hwnd, name, 64);
          if (owner != s->process || std::wstring_view(name) != L"Zev::Window" || !IsWindowVisible(hwnd))
            return TRUE;
          s->found = hwnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return nullptr;
}

template <typename Done>
bool wait_until(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// vantry-hn.exe lies beside this test program.
std::wstring program_path() {
  wchar_t own[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring path(own, length);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"vantry-hn.exe";
}

// Every service the program calls, pointed at the fake.
std::vector<std::wstring> environment_for(const LoopbackFake& fake) {
  std::vector<std::wstring> environment;
  const std::string base = fake.base_url();
  for (const char* name : {"VANTRY_HN_SEARCH_URL", "VANTRY_HN_FRONT_PAGE_URL", "VANTRY_HN_ITEMS_URL",
                           "VANTRY_RELEASE_URL", "VANTRY_OPENAI_URL"})
    environment.push_back(std::wstring(name, name + strlen(name)) + L"=" + std::wstring(base.begin(), base.end()));
  return environment;
}

bool asked_for(const LoopbackFake& fake, std::string_view start) {
  for (const auto& line : fake.request_lines())
    if (line.starts_with(start)) return true;
  return false;
}

constexpr std::string_view kNewsPage = R"([{"id":1,"title":"A story from the loopback fake","points":1,
"user":"someone","time":1500914531,"time_ago":"now","comments_count":0,"type":"link",
"url":"http://127.0.0.1/","domain":"127.0.0.1"}])";
constexpr std::string_view kCurrentRelease = R"({"appVersion":"0.4.0","url":"http://127.0.0.1/none"})";

// The fake's answers: the News page, the current release (after `release_delay`), no hits.
std::function<std::string(std::string_view)> answers(std::chrono::milliseconds release_delay = 0ms) {
  return [release_delay](std::string_view target) {
    if (target.starts_with("/news")) return std::string(kNewsPage);
    if (target.starts_with("/release")) {
      std::this_thread::sleep_for(release_delay);
      return std::string(kCurrentRelease);
    }
    return std::string(R"({"hits":[]})");
  };
}

void expect_clean_exit_after_close(HWND window, const Program& program) {
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  const std::optional<DWORD> exit_code = program.wait(30s);
  ASSERT_TRUE(exit_code.has_value()) << "still running after its window closed; it said:\n" << program.output();
  EXPECT_EQ(*exit_code, 0u) << program.output();
}

TEST(Program, OpensItsMainWindowAsksForTheNewsAndEndsWhenTheWindowCloses) {
  LoopbackFake fake(answers());
  ASSERT_NE(fake.port(), 0);
  Program program(program_path(), environment_for(fake));
  ASSERT_TRUE(program.started()) << "cannot start vantry-hn.exe: error " << GetLastError();

  const HWND window = wait_for_window(program.id(), 60s);
  ASSERT_NE(window, nullptr) << "no main window; the program said:\n" << program.output();
  // First run: no saved bounds, so the first-run size (96 DPI here: logical = device pixels).
  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right - client.left, 850);
  EXPECT_EQ(client.bottom - client.top, 576);

  EXPECT_TRUE(wait_until([&] { return asked_for(fake, "GET /news?page=1 "); }, 30s))
      << "the News list was not requested; the program said:\n" << program.output();
  EXPECT_TRUE(wait_until([&] { return asked_for(fake, "GET /release?"); }, 30s))
      << "no update check; the program said:\n" << program.output();
  // Closed once what start-up asked for has been answered and taken in, as a user would.
  std::this_thread::sleep_for(500ms);
  expect_clean_exit_after_close(window, program);
}

// Closed while the update check waits for its answer: the answer then reaches a program that is
// quitting, which must still end cleanly.
TEST(Program, EndsCleanlyWhenClosedWhileTheUpdateCheckIsUnanswered) {
  LoopbackFake fake(answers(1500ms));
  ASSERT_NE(fake.port(), 0);
  Program program(program_path(), environment_for(fake));
  ASSERT_TRUE(program.started()) << "cannot start vantry-hn.exe: error " << GetLastError();
  const HWND window = wait_for_window(program.id(), 60s);
  ASSERT_NE(window, nullptr) << "no main window; the program said:\n" << program.output();
  ASSERT_TRUE(wait_until([&] { return asked_for(fake, "GET /release?"); }, 30s)) << program.output();
  expect_clean_exit_after_close(window, program);
}

TEST(Program, CarriesItsIconAndManifest) {
  const HMODULE image = LoadLibraryExW(program_path().c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << "error " << GetLastError();
  // The icon the platform gives its windows, loaded as it loads it.
  EXPECT_NE(LoadImageW(image, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE), nullptr);
  // The manifest the loader reads as the process starts (common controls 6 for task dialogs).
  const HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(manifest, nullptr);
  const auto* text = static_cast<const char*>(LockResource(LoadResource(image, manifest)));
  const std::string_view manifest_text(text, SizeofResource(image, manifest));
  EXPECT_NE(manifest_text.find("Microsoft.Windows.Common-Controls"), std::string_view::npos);
  FreeLibrary(image);
}

}  // namespace

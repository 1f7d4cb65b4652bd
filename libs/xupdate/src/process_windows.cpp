// The installer and the update helper as Windows child processes.
#ifdef _WIN32

#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "scheduler/async.h"
#include "scheduler/oneshot.h"
#include "xfile/xfile.h"
#include "xstd/string_utf.h"
#include "xupdate/update_manager.h"

// Last: its near and far macros would break the framework's geometry header.
#include <windows.h>

namespace xupdate {

namespace fs = std::filesystem;

namespace {

// Installers write little to standard error; past this it is read and dropped.
constexpr std::size_t kMaxErrorText = 64 * 1024;

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

xstd::Error system_error(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return xstd::make_error("Windows error " + std::to_string(code));
  return xstd::make_error(to_utf8(text));
}

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Starts `program` with `arguments` and the given standard handles (null: none), which the child
// inherits alone: they are duplicated as inheritable and named in the attribute list, so handles
// another thread makes inheritable at the same moment never leak into this child.
xstd::Result<Handle> start_process(const fs::path& program, std::span<const std::string> arguments,
                                   std::array<HANDLE, 3> standard) {
  std::array<Handle, 3> inherited;
  std::vector<HANDLE> list;
  for (std::size_t i = 0; i < standard.size(); ++i) {
    HANDLE copy = nullptr;
    if (standard[i] == nullptr || standard[i] == INVALID_HANDLE_VALUE) continue;
    if (!DuplicateHandle(GetCurrentProcess(), standard[i], GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
      continue;  // a standard handle that cannot be shared is left out
    inherited[i].reset(copy);
    list.push_back(copy);
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inherited[0].get();
  startup.StartupInfo.hStdOutput = inherited[1].get();
  startup.StartupInfo.hStdError = inherited[2].get();
  std::vector<char> attributes_storage;
  DWORD flags = 0;
  if (!list.empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes_storage.resize(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return system_error(GetLastError());
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list.data(),
                                   list.size() * sizeof(HANDLE), nullptr, nullptr)) {
      const DWORD code = GetLastError();
      DeleteProcThreadAttributeList(attributes);
      return system_error(code);
    }
    startup.lpAttributeList = attributes;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  std::wstring command = to_wide(windows_command_line(xfile::utf8(program), arguments));
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, list.empty() ? FALSE : TRUE,
                                      flags, nullptr, nullptr, &startup.StartupInfo, &process);
  const DWORD code = GetLastError();
  if (startup.lpAttributeList != nullptr) DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (!started) return system_error(code);
  CloseHandle(process.hThread);
  return Handle(process.hProcess);
}

// Everything the pipe yields until the writer closes it; bytes past `keep` are dropped.
std::string drain(HANDLE pipe, std::size_t keep) {
  std::string out;
  std::array<char, 4096> buffer;
  DWORD got = 0;
  while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0)
    if (out.size() < keep) out.append(buffer.data(), std::min<std::size_t>(got, keep - out.size()));
  return out;
}

// The bytes as UTF-8, each invalid byte replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const xstd::Utf8Char c = xstd::decode_utf8(bytes, at);
    if (c.valid) {
      out.append(bytes.substr(at, c.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    at += c.length;
  }
  return out;
}

}  // namespace

bool can_install_updates() { return true; }

xstd::Result<void> install(const fs::path& installer) {
  static const std::vector<std::string> kArguments = {"/verysilent", "/update=true", "!desktopicon",
                                                      "!quicklaunchicon"};
  Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, nullptr, 0)) return system_error(GetLastError());
  Handle output(out_read), output_writer(out_write);
  if (!CreatePipe(&err_read, &err_write, nullptr, 0)) return system_error(GetLastError());
  Handle error(err_read), error_writer(err_write);

  xstd::Result<Handle> process = start_process(installer, kArguments, {null_input.get(), out_write, err_write});
  // Only the child holds the writing ends now, so the reads below end when it exits.
  output_writer.reset();
  error_writer.reset();
  if (process.is_err()) return std::move(process).error();

  // Both pipes are read to their end at once: a child filling one while this side waits on the
  // other would never finish.
  std::thread discard([pipe = output.get()] { (void)drain(pipe, 0); });
  const std::string error_text = drain(error.get(), kMaxErrorText);
  discard.join();
  WaitForSingleObject(process->get(), INFINITE);
  DWORD exit_code = 1;
  if (!GetExitCodeProcess(process->get(), &exit_code)) return system_error(GetLastError());
  if (exit_code != 0) return xstd::make_error("failed to start installer: " + valid_utf8(error_text));
  return {};
}

scheduler::BoxFuture<void> start_update_helper(const HelperLaunch& launch) {
  xstd::Result<Handle> process =
      start_process(launch.program, launch.arguments,
                    {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)});
  // A helper that cannot start is ignored, as is its exit status.
  if (process.is_err()) return scheduler::Ready<void>(scheduler::Unit{});
  // The exit is awaited on a thread of its own; the helper outlives the application if need be.
  auto [exited, on_exit] = scheduler::oneshot_channel<bool>();
  std::thread([process = std::move(process).value(), exited = std::move(exited)]() mutable {
    WaitForSingleObject(process.get(), INFINITE);
    std::move(exited).send(true);
  }).detach();
  return [](scheduler::OneshotReceiver<bool> exit) -> scheduler::Async<void> {
    (void)co_await std::move(exit);
  }(std::move(on_exit));
}

}  // namespace xupdate

#endif  // _WIN32

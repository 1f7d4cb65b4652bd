#pragma once
// Waiting for the end of a named thread of this process, for tests that start a detached one.

#include "win32.h"

#include <tlhelp32.h>

#include <chrono>
#include <string_view>
#include <thread>

namespace davi_windows::testing {

// Whether a live thread of this process carries `name`. False where the system keeps no thread
// names: nothing could have been named then either.
inline bool thread_named_alive(std::wstring_view name) {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto get = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (!get) return false;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  bool alive = false;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more && !alive;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (!thread) continue;
    DWORD exit_code = 0;
    PWSTR description = nullptr;
    if (GetExitCodeThread(thread, &exit_code) && exit_code == STILL_ACTIVE &&
        SUCCEEDED(get(thread, &description)) && description) {
      alive = name == description;
    }
    if (description) LocalFree(description);
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return alive;
}

// Waits until no live thread carries `name`; answers whether that happened within `timeout`. A
// detached thread still inside the GPU driver when the process exits can crash wine's exit.
inline bool wait_for_thread_end(std::wstring_view name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (thread_named_alive(name)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace davi_windows::testing

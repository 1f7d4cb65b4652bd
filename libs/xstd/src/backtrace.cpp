/*
 * Turns the current call stack into text, one line per frame, innermost first, leaving out
 * capture_backtrace itself and the `skip` frames above it. noinline keeps that own frame real, so
 * the skip count holds.
 */
#include "xstd/backtrace.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <execinfo.h>
#endif

#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

namespace xstd {

#if defined(_WIN32)

// "module.exe(+0x1a2b) [0x7ff6…]", close to what glibc prints; symbol names need DbgHelp and a
// PDB, which a user's machine does not have.
[[gnu::noinline]] std::string capture_backtrace(std::size_t skip) {
  void* frames[kMaxBacktraceFrames];
  const USHORT count = RtlCaptureStackBackTrace(static_cast<DWORD>(skip + 1), kMaxBacktraceFrames,
                                                frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < count; ++i) {
    HMODULE module = nullptr;
    char name[MAX_PATH];
    const bool named =
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(frames[i]), &module) &&
        GetModuleFileNameA(module, name, MAX_PATH) != 0;
    const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
    if (named) {
      // The offset from the load base does not depend on where the module was loaded: base 0x1000
      // and address 0x1a2b give +0xa2b.
      out += fmt::format("{}(+{:#x}) [{:#x}]\n", name,
                         address - reinterpret_cast<std::uintptr_t>(module), address);
    } else {
      out += "?\n";
    }
  }
  return out;
}

#else

[[gnu::noinline]] std::string capture_backtrace(std::size_t skip) {
  void* frames[kMaxBacktraceFrames];
  // Skipped frames use up part of kMaxBacktraceFrames here, as they are dropped only after
  // capture.
  const int count = ::backtrace(frames, static_cast<int>(kMaxBacktraceFrames));
  char** symbols = ::backtrace_symbols(frames, count);
  std::string out;
  // Frame 0 is this function.
  for (std::size_t i = skip + 1; i < static_cast<std::size_t>(count); ++i) {
    out += symbols != nullptr ? symbols[i] : "?";
    out += '\n';
  }
  // The strings live in the same block as the array, so one free releases both, after the copying.
  std::free(static_cast<void*>(symbols));
  return out;
}

#endif

}  // namespace xstd

#include "xstd/stack.h"

#include <cstdint>
#include <exception>

#include "xstd/fatal.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define XSTD_ASAN_FIBERS 1
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define XSTD_TSAN_FIBERS 1
#endif

namespace xstd {

namespace {

// The low end of the stack the thread runs on now: its own, or the segment it is on. Zero until
// read; plain values, as thread-locals with destructors are unsafe on every target.
thread_local std::uintptr_t stack_low = 0;
thread_local bool stack_known = false;

std::uintptr_t frame_address() {
  // The frame, not a local: under the address sanitizer locals may live on a fake stack.
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

bool read_thread_stack(std::uintptr_t& low) {
#if defined(_WIN32)
  ULONG_PTR lo = 0, hi = 0;
  GetCurrentThreadStackLimits(&lo, &hi);
  if (lo == 0 || hi <= lo) return false;
  // The last pages hold the guard and the overflow reserve that Windows keeps for itself.
  low = static_cast<std::uintptr_t>(lo) + 64 * 1024;
  return true;
#else
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* addr = nullptr;
  std::size_t size = 0;
  const bool ok = pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr;
  std::size_t guard = 0;
  pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  low = reinterpret_cast<std::uintptr_t>(addr) + guard;
  return true;
#endif
}

struct Segment {
  void (*call)(void*) = nullptr;
  void* context = nullptr;
  std::exception_ptr error;
  std::uintptr_t low = 0;  // usable low end of the segment
#if defined(_WIN32)
  void* caller = nullptr;
#else
  ucontext_t caller;
  ucontext_t callee;
  void* base = nullptr;
  std::size_t size = 0;
#if XSTD_ASAN_FIBERS
  const void* caller_bottom = nullptr;
  std::size_t caller_size = 0;
#endif
#if XSTD_TSAN_FIBERS
  void* caller_fiber = nullptr;
  void* callee_fiber = nullptr;
#endif
#endif
};

void run_segment(Segment& s) {
  const std::uintptr_t saved_low = stack_low;
  const bool saved_known = stack_known;
  stack_low = s.low;
  stack_known = true;
  try {
    s.call(s.context);
  } catch (...) {
    s.error = std::current_exception();
  }
  stack_low = saved_low;
  stack_known = saved_known;
}

#if defined(_WIN32)

void CALLBACK fiber_main(void* p) {
  auto& s = *static_cast<Segment*>(p);
  ULONG_PTR lo = 0, hi = 0;
  GetCurrentThreadStackLimits(&lo, &hi);
  const auto here = frame_address();
  // Trust the limits only when they describe the stack this frame is on.
  s.low = (lo != 0 && here > lo && here < hi) ? static_cast<std::uintptr_t>(lo) + 64 * 1024
                                               : here - kStackSegmentSize / 2;
  run_segment(s);
  SwitchToFiber(s.caller);
}

#else

void context_main(unsigned int hi, unsigned int lo) {
  auto& s = *reinterpret_cast<Segment*>(
      static_cast<std::uintptr_t>((std::uint64_t{hi} << 32) | std::uint64_t{lo}));
#if XSTD_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &s.caller_bottom, &s.caller_size);
#endif
  run_segment(s);
#if XSTD_ASAN_FIBERS
  // This stack is gone once we leave it: no fake-stack save.
  __sanitizer_start_switch_fiber(nullptr, s.caller_bottom, s.caller_size);
#endif
#if XSTD_TSAN_FIBERS
  __tsan_switch_to_fiber(s.caller_fiber, 0);
#endif
  swapcontext(&s.callee, &s.caller);
  fatal("a finished stack segment was resumed");
}

#endif

}  // namespace

std::optional<std::size_t> remaining_stack() {
  if (!stack_known) {
    std::uintptr_t low = 0;
    if (!read_thread_stack(low)) return std::nullopt;
    stack_low = low;
    stack_known = true;
  }
  const std::uintptr_t here = frame_address();
  return here > stack_low ? here - stack_low : 0;
}

void run_on_new_stack(std::size_t size, void (*call)(void*), void* context) {
  Segment s;
  s.call = call;
  s.context = context;
#if defined(_WIN32)
  const bool converted = !IsThreadAFiber();
  if (converted && ConvertThreadToFiberEx(nullptr, FIBER_FLAG_FLOAT_SWITCH) == nullptr)
    fatal("cannot turn the thread into a fiber for a stack segment");
  // mingw's inline GetCurrentFiber reads the TEB through gs, which GCC takes for an array read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  s.caller = GetCurrentFiber();
#pragma GCC diagnostic pop
  void* fiber = CreateFiberEx(64 * 1024, size, FIBER_FLAG_FLOAT_SWITCH, fiber_main, &s);
  if (fiber == nullptr) fatal("cannot allocate a stack segment");
  SwitchToFiber(fiber);
  DeleteFiber(fiber);
  if (converted) ConvertFiberToThread();
#else
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t total = size + page;  // one guard page below the segment
  void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                    -1, 0);
  if (base == MAP_FAILED) fatal("cannot allocate a stack segment");
  mprotect(base, page, PROT_NONE);
  s.base = static_cast<char*>(base) + page;
  s.size = size;
  s.low = reinterpret_cast<std::uintptr_t>(s.base);
  if (getcontext(&s.callee) != 0) fatal("getcontext failed for a stack segment");
  s.callee.uc_stack.ss_sp = s.base;
  s.callee.uc_stack.ss_size = size;
  s.callee.uc_link = nullptr;
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&s));
  makecontext(&s.callee, reinterpret_cast<void (*)()>(&context_main), 2,
              static_cast<unsigned int>(address >> 32), static_cast<unsigned int>(address));
#if XSTD_TSAN_FIBERS
  s.caller_fiber = __tsan_get_current_fiber();
  s.callee_fiber = __tsan_create_fiber(0);
  __tsan_switch_to_fiber(s.callee_fiber, 0);
#endif
#if XSTD_ASAN_FIBERS
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, s.base, size);
#endif
  if (swapcontext(&s.caller, &s.callee) != 0) fatal("swapcontext failed for a stack segment");
#if XSTD_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
#if XSTD_TSAN_FIBERS
  __tsan_destroy_fiber(s.callee_fiber);
#endif
#if XSTD_ASAN_FIBERS
  // The entry frame never returned: its red zones would still be poisoned when the pages come
  // back in another mapping.
  __asan_unpoison_memory_region(s.base, size);
#endif
  munmap(base, total);
#endif
  if (s.error) std::rethrow_exception(s.error);
}

}  // namespace xstd

#pragma once
// Stack growth for code that recurses once per level of a tree it does not bound (element
// trees, layout trees): such code calls maybe_grow_stack around its recursive step. With at
// least kStackRedZone bytes left on the current stack the callback runs in place; otherwise (or
// when the stack's extent cannot be told) it runs on a freshly allocated segment of
// kStackSegmentSize bytes, released when it returns. Segments nest: a callback that recurses
// deeply enough on one segment moves to another.
//
// A segment is a ucontext stack on POSIX (announced to the address and thread sanitizers as a
// fiber) and a fiber on Windows. An exception that leaves the callback is carried back and
// rethrown on the caller's stack.
//
// Per thread; a thread's extent is read once and kept in a plain thread-local value.

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace xstd {

inline constexpr std::size_t kStackRedZone = 128 * 1024;
inline constexpr std::size_t kStackSegmentSize = 2 * 1024 * 1024;

// Bytes between the caller's frame and the low end of the stack it runs on; nullopt when the
// thread's stack bounds cannot be read.
std::optional<std::size_t> remaining_stack();

// Runs `call(context)` on a new stack segment of `size` bytes.
void run_on_new_stack(std::size_t size, void (*call)(void*), void* context);

// Runs `f` where at least `red_zone` bytes of stack are free: here or on a new segment.
template <class F>
std::invoke_result_t<F> maybe_grow_stack(F&& f, std::size_t red_zone = kStackRedZone,
                                         std::size_t segment = kStackSegmentSize) {
  using R = std::invoke_result_t<F>;
  static_assert(!std::is_reference_v<R>, "results are returned by value");
  const std::optional<std::size_t> left = remaining_stack();
  if (left && *left >= red_zone) return std::forward<F>(f)();
  if constexpr (std::is_void_v<R>) {
    run_on_new_stack(
        segment, [](void* p) { std::forward<F>(*static_cast<std::remove_reference_t<F>*>(p))(); },
        &f);
  } else {
    struct Frame {
      std::remove_reference_t<F>* f;
      std::optional<R> result;
    } frame{&f, std::nullopt};
    run_on_new_stack(
        segment,
        [](void* p) {
          auto& fr = *static_cast<Frame*>(p);
          fr.result.emplace(std::forward<F>(*fr.f)());
        },
        &frame);
    return std::move(*frame.result);
  }
}

}  // namespace xstd

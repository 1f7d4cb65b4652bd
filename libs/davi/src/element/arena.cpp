#include "davi/element/arena.h"

#ifndef _WIN32
#include <execinfo.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

#include "xlog/log.h"
#include "xstd/backtrace.h"

namespace davi::element {

namespace {
constexpr xlog::Target kArenaLog{"davi::arena::arena"};

thread_local Arena* selected_arena = nullptr;

// The thread's default arena. Destroying it marks the thread as past its arena, so that a
// destructor running later on the thread cannot make it again.
struct DefaultArena {
  std::unique_ptr<Arena> arena;
  bool destroyed = false;
  ~DefaultArena() {
    destroyed = true;
    arena.reset();
  }
};
thread_local DefaultArena default_element_arena;
}  // namespace

namespace detail {
void arena_handle_invalid() {
  // Captured whatever the environment says about backtraces: this is a use after free caught.
#ifdef _WIN32
  const std::string trace = xstd::capture_backtrace();
  std::fputs("Invalid access detected. Stacktrace:\n", stdout);
  std::fputs(trace.c_str(), stdout);
#else
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  std::fputs("Invalid access detected. Stacktrace:\n", stdout);
  std::fflush(stdout);
  ::backtrace_symbols_fd(frames, count, /*stdout*/ 1);
#endif
  std::fputs("\n", stdout);
  std::fflush(stdout);
  xstd::fatal("attempted to dereference an ArenaRef after its Arena was cleared");
}
}  // namespace detail

Arena::Arena(std::size_t chunk_size) : flag_(ValidityFlag::make()), chunk_size_(chunk_size) {
  chunks_.push_back(make_chunk(chunk_size_));
}

Arena::~Arena() {
  clear();
  flag_->release();
}

Arena::Borrow::Borrow(Arena& a) : arena(a) {
  if (arena.borrowed_) [[unlikely]]
    xstd::fatal("already borrowed: davi::element::Arena");
  arena.borrowed_ = true;
}

Arena::Chunk Arena::make_chunk(std::size_t size) {
  Chunk chunk;
  chunk.memory.reset(new (std::nothrow) std::byte[size]);
  if (!chunk.memory) xstd::fatal("memory allocation of " + std::to_string(size) + " bytes failed");
  chunk.start = chunk.memory.get();
  chunk.end = chunk.start + size;
  chunk.offset = chunk.start;
  return chunk;
}

void* Arena::reserve(std::size_t size, std::size_t align) {
  auto try_chunk = [&](Chunk& chunk) -> void* {
    const auto at = reinterpret_cast<std::uintptr_t>(chunk.offset);
    const std::uintptr_t aligned = (at + align - 1) & ~(std::uintptr_t{align} - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(chunk.end);
    if (aligned > end || end - aligned < size) return nullptr;
    chunk.offset = reinterpret_cast<std::byte*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
  };
  if (void* p = try_chunk(chunks_[current_chunk_])) return p;
  // The rest of the current chunk stays unused until the next clear.
  ++current_chunk_;
  if (current_chunk_ == chunks_.size()) {
    chunks_.push_back(make_chunk(chunk_size_));
    kArenaLog.trace("increased element arena capacity to {}kb",
                    chunks_.size() * chunk_size_ / 1024);
  }
  if (void* p = try_chunk(chunks_[current_chunk_])) return p;
  xstd::fatal("Arena chunk_size of " + std::to_string(chunk_size_) + " is too small to allocate " +
              std::to_string(size) + " bytes");
}

void Arena::clear() {
  Borrow borrow(*this);
  // Invalid while the values go, so a destructor cannot reach a destroyed neighbour.
  flag_->invalidate();
  // Destroy in allocation order; the list keeps its storage for the next frame.
  for (const Value& value : values_) value.destroy(value.address);
  values_.clear();
  // The handles inside the values are gone with them: a flag nobody else holds now serves the
  // next cycle; otherwise outstanding handles keep the old one and the arena starts a new one.
  if (flag_->unshared()) {
    flag_->revalidate();
  } else {
    flag_->release();
    flag_ = ValidityFlag::make();
  }
  for (std::size_t i = 0; i <= current_chunk_ && i < chunks_.size(); ++i)
    chunks_[i].offset = chunks_[i].start;
  current_chunk_ = 0;
}

Arena& current_arena() {
  if (selected_arena != nullptr) return *selected_arena;
  DefaultArena& slot = default_element_arena;
  if (slot.destroyed) [[unlikely]]
    xstd::fatal("cannot access a Thread Local Storage value during or after destruction");
  if (!slot.arena) slot.arena = std::make_unique<Arena>();
  return *slot.arena;
}

Arena* default_arena_if_made() {
  DefaultArena& slot = default_element_arena;
  return slot.destroyed ? nullptr : slot.arena.get();
}

ArenaScope::ArenaScope(Arena& arena) : previous_(std::exchange(selected_arena, &arena)) {}
ArenaScope::~ArenaScope() { selected_arena = previous_; }

void ArenaClearNeeded::clear() {
  arena_->clear();
  // Elements built outside a draw would otherwise pile up for the life of the thread.
  if (Arena* fallback = default_arena_if_made(); fallback != nullptr && fallback != arena_)
    fallback->clear();
}

}  // namespace davi::element

#pragma once
// Arena: the bump allocator every element of a frame lives in.
//
// Values are moved into 1 MiB chunks filled from the front and destroyed together by clear(),
// in allocation order. A handle (ArenaBox) carries the validity flag of the clear cycle it was
// made in: using it after that cycle's clear stops the program instead of reading freed memory;
// dropping it releases only its flag reference.
//
// [Selection] AnyElement::make allocates in the thread's selected arena (ArenaScope, set by
//   Window::draw to the App's element arena), else in the thread's default element arena.
//   Both are cleared after every window draw (ArenaClearNeeded::clear), so nothing built for a
//   frame outlives it.
// [Borrow] Allocation and clear borrow the arena exclusively: allocating from a destructor that
//   runs inside clear(), or clearing while allocating, stops the program.
//
// Main thread (or the owning thread) only; the flag's count is not atomic.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "xstd/fatal.h"

namespace davi::element {

// The shared flag of one clear cycle: created true, turned false once by the clear that ends
// the cycle, freed with its last reference.
class ValidityFlag {
 public:
  static ValidityFlag* make() { return new ValidityFlag(); }
  void retain() noexcept { ++count_; }
  void release() noexcept {
    if (--count_ == 0) delete this;
  }
  bool valid() const noexcept { return valid_; }
  void invalidate() noexcept { valid_ = false; }
  // Only the arena holds it: nobody can observe a reset.
  bool unshared() const noexcept { return count_ == 1; }
  // Valid again for the arena's next cycle; only while unshared.
  void revalidate() noexcept { valid_ = true; }

 private:
  ValidityFlag() = default;
  std::uint32_t count_ = 1;
  bool valid_ = true;
};

namespace detail {
// Prints the stack message and stops with the cleared-arena message.
[[noreturn]] void arena_handle_invalid();
}  // namespace detail

// A handle on one value in an arena. Move-only; the value is destroyed by the arena's clear.
template <typename T>
class ArenaBox {
 public:
  ArenaBox() = default;
  ArenaBox(T* value, ValidityFlag* flag) noexcept : value_(value), flag_(flag) { flag_->retain(); }
  ArenaBox(ArenaBox&& other) noexcept
      : value_(std::exchange(other.value_, nullptr)), flag_(std::exchange(other.flag_, nullptr)) {}
  // A handle on a value of a derived type, seen as its base.
  template <typename U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>)
  explicit ArenaBox(ArenaBox<U>&& other) noexcept
      : value_(std::exchange(other.value_, nullptr)), flag_(std::exchange(other.flag_, nullptr)) {}
  ArenaBox& operator=(ArenaBox&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = std::exchange(other.value_, nullptr);
      flag_ = std::exchange(other.flag_, nullptr);
    }
    return *this;
  }
  ArenaBox(const ArenaBox&) = delete;
  ArenaBox& operator=(const ArenaBox&) = delete;
  ~ArenaBox() { reset(); }

  // Checked access: stops the program once the arena was cleared.
  T& get() const {
    if (flag_ == nullptr || !flag_->valid()) [[unlikely]]
      detail::arena_handle_invalid();
    return *value_;
  }
  T* operator->() const { return &get(); }
  bool has_value() const noexcept { return value_ != nullptr; }
  bool is_valid() const noexcept { return flag_ != nullptr && flag_->valid(); }

 private:
  template <typename U>
  friend class ArenaBox;
  void reset() noexcept {
    if (flag_ != nullptr) flag_->release();
    flag_ = nullptr;
    value_ = nullptr;
  }
  T* value_ = nullptr;
  ValidityFlag* flag_ = nullptr;
};

class Arena {
 public:
  static constexpr std::size_t kChunkSize = std::size_t{1} << 20;

  explicit Arena(std::size_t chunk_size = kChunkSize);
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Moves `value` in; values of one type are destroyed by clear(), never individually.
  template <typename T>
  ArenaBox<T> alloc(T value) {
    return emplace<T>(std::move(value));
  }
  // Builds a T in place from `args`.
  template <typename T, typename... Args>
  ArenaBox<T> emplace(Args&&... args) {
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned arena value");
    Borrow borrow(*this);
    void* address = reserve(sizeof(T), alignof(T));
    T* placed = ::new (address) T(std::forward<Args>(args)...);
    values_.push_back({[](void* p) { static_cast<T*>(p)->~T(); }, placed});
    return ArenaBox<T>(placed, flag_);
  }

  // Raw storage, reclaimed by the next clear() and never individually (ArenaAllocator).
  void* allocate_bytes(std::size_t size, std::size_t align) {
    Borrow borrow(*this);
    return reserve(size, align);
  }

  // Invalidates every handle, destroys every value in allocation order and rewinds the chunks
  // used since the last clear. Frees no memory.
  void clear();

  std::size_t chunk_count() const noexcept { return chunks_.size(); }
  std::size_t value_count() const noexcept { return values_.size(); }
  std::size_t chunk_size() const noexcept { return chunk_size_; }
  std::size_t current_chunk() const noexcept { return current_chunk_; }

 private:
  struct Chunk {
    std::unique_ptr<std::byte[]> memory;
    std::byte* start = nullptr;
    std::byte* end = nullptr;
    std::byte* offset = nullptr;
  };
  struct Value {
    void (*destroy)(void*);
    void* address;
  };
  struct Borrow {
    explicit Borrow(Arena& arena);
    ~Borrow() { arena.borrowed_ = false; }
    Arena& arena;
  };
  static Chunk make_chunk(std::size_t size);
  void* reserve(std::size_t size, std::size_t align);

  std::vector<Chunk> chunks_;
  std::vector<Value> values_;
  ValidityFlag* flag_;
  std::size_t chunk_size_;
  std::size_t current_chunk_ = 0;
  bool borrowed_ = false;
};

// The thread's arena selection: the selected arena while an ArenaScope is alive, else the
// thread's default element arena (made on first use, destroyed with the thread).
Arena& current_arena();
// The thread's default element arena; null before its first use.
Arena* default_arena_if_made();

// Selects `arena` for this thread until destroyed, then restores the earlier selection.
class ArenaScope {
 public:
  explicit ArenaScope(Arena& arena);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  Arena* previous_;
};

// An allocator for the lists of one frame's elements (children, layout ids): storage comes from
// the arena current when the allocator is made and goes with its next clear, so a warm frame
// builds its lists without touching the heap. A list must not outlive that clear. Requests over
// kMaxBytes go to the heap instead, so that no list is limited by the chunk size.
template <typename T>
class ArenaAllocator {
 public:
  using value_type = T;
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 10;

  ArenaAllocator() : arena_(&current_arena()) {}  // the thread's current arena
  explicit ArenaAllocator(Arena& arena) noexcept : arena_(&arena) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena()) {}

  T* allocate(std::size_t n) {
    if (n > kMaxBytes / sizeof(T)) return std::allocator<T>().allocate(n);
    return static_cast<T*>(arena_->allocate_bytes(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n > kMaxBytes / sizeof(T)) std::allocator<T>().deallocate(p, n);
  }
  Arena* arena() const noexcept { return arena_; }
  friend bool operator==(const ArenaAllocator& a, const ArenaAllocator& b) noexcept {
    return a.arena_ == b.arena_;
  }

 private:
  Arena* arena_;
};

template <typename T>
using ArenaVector = std::vector<T, ArenaAllocator<T>>;

// What Window::draw returns: its caller must clear the App's element arena right after the
// draw (and the thread's default arena with it; see [Selection]).
class [[nodiscard]] ArenaClearNeeded {
 public:
  explicit ArenaClearNeeded(Arena& arena) : arena_(&arena) {}
  void clear();

 private:
  Arena* arena_;
};

}  // namespace davi::element

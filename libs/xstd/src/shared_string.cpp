#include "xstd/shared_string.h"

#include <atomic>
#include <cstring>
#include <new>
#include <ostream>

namespace xstd {

// The block is one allocation: this header immediately followed by `size` bytes of text.
struct ArcStr::Block {
  std::atomic<std::size_t> count;
  std::size_t size;

  char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
};

ArcStr::ArcStr(std::string_view text) {
  void* memory = ::operator new(sizeof(Block) + text.size());
  block_ = new (memory) Block{{1}, text.size()};
  if (!text.empty()) std::memcpy(block_->bytes(), text.data(), text.size());
}

ArcStr::ArcStr(const ArcStr& other) noexcept : block_(other.block_) {
  // relaxed: the new handle is derived from a live one, which already keeps the block alive and
  // its bytes visible to this thread.
  if (block_ != nullptr) block_->count.fetch_add(1, std::memory_order_relaxed);
}

ArcStr& ArcStr::operator=(const ArcStr& other) noexcept {
  if (block_ != other.block_) {
    ArcStr copy(other);
    std::swap(block_, copy.block_);
  }
  return *this;
}

ArcStr& ArcStr::operator=(ArcStr&& other) noexcept {
  if (this != &other) {
    ArcStr taken(std::move(other));
    std::swap(block_, taken.block_);
  }
  return *this;
}

void ArcStr::release() noexcept {
  // acq_rel: every other owner's last use happens-before the free by whoever drops the count to 0.
  if (block_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    ::operator delete(block_);
  }
  block_ = nullptr;
}

std::string_view ArcStr::view() const noexcept {
  if (block_ == nullptr) return {};
  return {block_->bytes(), block_->size};
}

std::size_t ArcStr::use_count() const noexcept {
  return block_ == nullptr ? 0 : block_->count.load(std::memory_order_relaxed);
}

SharedString shared_string_from_string(std::string&& text) {
  std::string owned = std::move(text);  // released on return, as the caller gave it away
  return SharedString(ArcStr(owned));
}

std::string shared_string_into_string(SharedString text) { return std::string(text.view()); }

ArcStr shared_string_into_arc_str(SharedString text) {
  if (text.block_.has_block()) return std::move(text.block_);
  return ArcStr(text.view());
}

bool shared_string_eq_str(const SharedString& text, std::string_view other) noexcept {
  return text.view() == other;  // string_view equality: same length, same bytes
}

std::ostream& operator<<(std::ostream& out, const SharedString& text) {
  return out << text.view();
}

}  // namespace xstd

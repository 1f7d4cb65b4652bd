#pragma once
// FlatSet: a hash set of small trivially copyable keys in one array (open addressing, linear
// probing, deletion by backward shift). clear() keeps the array, so a set filled and emptied
// every frame stops allocating once it has reached its working size — the reason it exists
// beside std::unordered_set, which allocates a node per insert.
//
// Iteration order is unspecified. Insert and erase invalidate iterators.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace xstd {

template <typename K, typename Hash = std::hash<K>>
class FlatSet {
  static_assert(std::is_trivially_copyable_v<K>, "FlatSet holds trivially copyable keys");

 public:
  // Answers true when `key` was not there.
  bool insert(K key) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    std::size_t at = home(key);
    while (slots_[at].used) {
      if (slots_[at].key == key) return false;
      at = next(at);
    }
    slots_[at] = {key, true};
    ++size_;
    return true;
  }

  bool contains(const K& key) const { return find_slot(key) != kNone; }

  // Answers true when `key` was there.
  bool erase(const K& key) {
    std::size_t hole = find_slot(key);
    if (hole == kNone) return false;
    // Backward shift: move up every later key of the run whose home does not lie strictly
    // between the hole and it, so that every key stays reachable from its home.
    for (std::size_t at = next(hole); slots_[at].used; at = next(at)) {
      const std::size_t want = home(slots_[at].key);
      const bool stays = hole <= at ? (hole < want && want <= at) : (hole < want || want <= at);
      if (stays) continue;
      slots_[hole] = slots_[at];
      hole = at;
    }
    slots_[hole].used = false;
    --size_;
    return true;
  }

  void clear() {
    if (size_ == 0) return;
    for (Slot& slot : slots_) slot.used = false;
    size_ = 0;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  class const_iterator {
   public:
    using value_type = K;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const K& operator*() const { return (*slots_)[at_].key; }
    const K* operator->() const { return &(*slots_)[at_].key; }
    const_iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator copy = *this;
      ++*this;
      return copy;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.at_ == b.at_;
    }

   private:
    friend class FlatSet;
    const_iterator(const std::vector<typename FlatSet::Slot>* slots, std::size_t at)
        : slots_(slots), at_(at) {
      skip();
    }
    void skip() {
      while (at_ < slots_->size() && !(*slots_)[at_].used) ++at_;
    }
    const std::vector<typename FlatSet::Slot>* slots_ = nullptr;
    std::size_t at_ = 0;
  };
  const_iterator begin() const { return const_iterator(&slots_, 0); }
  const_iterator end() const { return const_iterator(&slots_, slots_.size()); }

 private:
  struct Slot {
    K key{};
    bool used = false;
  };
  static constexpr std::size_t kNone = ~std::size_t{0};

  // Fibonacci hashing spreads hashes that are identities of small integers.
  std::size_t home(const K& key) const {
    const std::uint64_t h = static_cast<std::uint64_t>(Hash{}(key)) * 0x9e3779b97f4a7c15ull;
    return static_cast<std::size_t>(h >> (64 - bits_));
  }
  std::size_t next(std::size_t at) const { return (at + 1) & (slots_.size() - 1); }

  std::size_t find_slot(const K& key) const {
    if (size_ == 0) return kNone;
    for (std::size_t at = home(key); slots_[at].used; at = next(at))
      if (slots_[at].key == key) return at;
    return kNone;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t capacity = old.empty() ? 16 : old.size() * 2;
    slots_.assign(capacity, Slot{});
    bits_ = std::countr_zero(capacity);
    size_ = 0;
    for (const Slot& slot : old)
      if (slot.used) insert(slot.key);
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  int bits_ = 0;
};

}  // namespace xstd

#pragma once
// Immutable, cheaply copied text shared between components and threads.
//
//   ArcStr        text in one reference-counted heap block (count, length and bytes in a single
//                 allocation). Copies share the block; the count is atomic.
//   SharedString  either static text (a view of storage that outlives the program's use of it,
//                 no allocation) or an ArcStr. Compares, orders and hashes by text, so a static
//                 and a counted string with the same bytes are equal and interchangeable as keys.
//
// Both are values: copy freely, move cheaply, hand to other threads. The text itself never
// changes after construction, so reading it needs no synchronisation.

#include <compare>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace xstd {

class ArcStr {
 public:
  // No block; reads as "". Only default construction and moving-from produce this state.
  constexpr ArcStr() noexcept = default;
  // Copies `text` into a new block with a count of 1.
  explicit ArcStr(std::string_view text);

  ArcStr(const ArcStr& other) noexcept;
  ArcStr(ArcStr&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ArcStr& operator=(const ArcStr& other) noexcept;
  ArcStr& operator=(ArcStr&& other) noexcept;
  constexpr ~ArcStr() {
    if (block_ != nullptr) release();
  }

  std::string_view view() const noexcept;
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool has_block() const noexcept { return block_ != nullptr; }

  // Handles currently sharing the block (0 without one). A snapshot: other threads may change it
  // at any moment, so it is only meaningful for tests and diagnostics.
  std::size_t use_count() const noexcept;
  // True when both handles hold the same block (not merely equal text).
  bool shares_block_with(const ArcStr& other) const noexcept {
    return block_ != nullptr && block_ == other.block_;
  }

 private:
  struct Block;
  void release() noexcept;

  Block* block_ = nullptr;
};

class SharedString {
 public:
  // The empty static string.
  constexpr SharedString() noexcept = default;

  // Static text: nothing is copied or counted, so `text` must stay valid for as long as any copy
  // of the result lives (string literals and other static storage).
  static constexpr SharedString from_static(std::string_view text) noexcept {
    return SharedString(text, StaticTag{});
  }
  // Copies `text` into a new counted block.
  static SharedString copy_of(std::string_view text) { return SharedString(ArcStr(text)); }
  // Takes over a counted block; reads "" when `block` holds none.
  explicit SharedString(ArcStr block) noexcept : text_(block.view()), block_(std::move(block)) {}

  SharedString(const SharedString&) noexcept = default;
  SharedString& operator=(const SharedString&) noexcept = default;
  // A moved-from string reads "" (its view must not outlive the block it gave away).
  SharedString(SharedString&& other) noexcept
      : text_(std::exchange(other.text_, std::string_view())), block_(std::move(other.block_)) {}
  SharedString& operator=(SharedString&& other) noexcept {
    block_ = std::move(other.block_);
    text_ = std::exchange(other.text_, std::string_view());
    return *this;
  }
  constexpr ~SharedString() = default;

  constexpr std::string_view view() const noexcept { return text_; }
  constexpr operator std::string_view() const noexcept { return text_; }  // NOLINT: as std::string
  constexpr const char* data() const noexcept { return text_.data(); }
  constexpr std::size_t size() const noexcept { return text_.size(); }
  constexpr bool empty() const noexcept { return text_.empty(); }

  bool is_static() const noexcept { return !block_.has_block(); }
  // The counted block, or an ArcStr without one for static text.
  const ArcStr& block() const noexcept { return block_; }

  friend bool operator==(const SharedString& a, const SharedString& b) noexcept {
    return a.text_ == b.text_;
  }
  friend std::strong_ordering operator<=>(const SharedString& a, const SharedString& b) noexcept {
    return a.text_ <=> b.text_;
  }
  friend bool operator==(const SharedString& a, std::string_view b) noexcept {
    return a.text_ == b;
  }
  friend std::strong_ordering operator<=>(const SharedString& a, std::string_view b) noexcept {
    return a.text_ <=> b;
  }

 private:
  struct StaticTag {};
  constexpr SharedString(std::string_view text, StaticTag) noexcept : text_(text) {}

  friend ArcStr shared_string_into_arc_str(SharedString text);

  std::string_view text_;  // into block_ when counted, else the static text
  ArcStr block_;
};

// Copies the text into a new counted block and releases `text`'s buffer.
SharedString shared_string_from_string(std::string&& text);
// An owned copy of the text; the block, if any, is released when the argument goes.
std::string shared_string_into_string(SharedString text);
// The counted block itself when `text` holds one (no copy); static text is copied into a new block.
ArcStr shared_string_into_arc_str(SharedString text);
// Equal when lengths and bytes are equal.
bool shared_string_eq_str(const SharedString& text, std::string_view other) noexcept;

// Writes the text unchanged.
std::ostream& operator<<(std::ostream& out, const SharedString& text);

namespace literals {
// "text"_ss: a static SharedString over a string literal.
constexpr SharedString operator""_ss(const char* text, std::size_t size) noexcept {
  return SharedString::from_static(std::string_view(text, size));
}
}  // namespace literals

}  // namespace xstd

template <>
struct std::hash<xstd::SharedString> {
  std::size_t operator()(const xstd::SharedString& text) const noexcept {
    return std::hash<std::string_view>{}(text.view());
  }
};

// Display: the text unchanged; string format options (width, fill, precision) apply as to a string.
template <>
struct fmt::formatter<xstd::SharedString> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const xstd::SharedString& text, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(text.view(), ctx);
  }
};

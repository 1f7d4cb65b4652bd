#pragma once
// Bytes handed across the seam either borrowed (static data: embedded fonts, assets) or owned.

#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace davi::platform {

class Bytes {
 public:
  Bytes() = default;
  // `borrowed` must outlive every use of this value (in practice: static data).
  static Bytes borrowed(std::span<const std::uint8_t> borrowed) { return Bytes(borrowed); }
  Bytes(std::vector<std::uint8_t> owned) : data_(std::move(owned)) {}  // NOLINT: implicit

  std::span<const std::uint8_t> view() const noexcept {
    if (const auto* owned = std::get_if<std::vector<std::uint8_t>>(&data_)) return *owned;
    return std::get<std::span<const std::uint8_t>>(data_);
  }
  bool is_owned() const noexcept { return data_.index() == 1; }
  std::size_t size() const noexcept { return view().size(); }
  // The bytes as an owned vector (a copy when borrowed).
  std::vector<std::uint8_t> into_owned() && {
    if (auto* owned = std::get_if<std::vector<std::uint8_t>>(&data_)) return std::move(*owned);
    const auto span = view();
    return {span.begin(), span.end()};
  }

 private:
  explicit Bytes(std::span<const std::uint8_t> borrowed) : data_(borrowed) {}
  std::variant<std::span<const std::uint8_t>, std::vector<std::uint8_t>> data_;
};

}  // namespace davi::platform

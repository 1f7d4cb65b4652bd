/*
 * Walks the property's bytes once, front to back, and gathers its integer entries into a map.
 * Reader holds the bytes still unread and the byte order; a successful read drops what it took,
 * while a read asking for more than is left fails and consumes nothing. The parser reads a 12-byte
 * header, then the entries, and answers what it has gathered as soon as a read fails.
 */
#include "x11/xsettings.h"

#include <optional>

namespace davi_linux::x11 {

namespace {

class Reader {
 public:
  Reader(std::string_view data, bool big_endian) : data_(data), big_endian_(big_endian) {}
  std::optional<std::uint32_t> u32() { return number(4); }
  std::optional<std::uint32_t> u16() { return number(2); }
  std::optional<std::uint32_t> u8() { return number(1); }
  bool skip(std::size_t bytes) {
    if (bytes > data_.size()) return false;
    data_.remove_prefix(bytes);
    return true;
  }
  std::optional<std::string_view> text(std::size_t length) {
    if (length > data_.size()) return std::nullopt;
    const std::string_view value = data_.substr(0, length);
    data_.remove_prefix(length);
    return value;
  }

 private:
  // Folds the bytes in from the most significant down. Little-endian data is indexed from its last
  // byte, so 34 12 gives 0x1234.
  std::optional<std::uint32_t> number(std::size_t bytes) {
    if (bytes > data_.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      const auto byte = static_cast<std::uint8_t>(data_[big_endian_ ? i : bytes - 1 - i]);
      value = (value << 8) | byte;
    }
    data_.remove_prefix(bytes);
    return value;
  }
  std::string_view data_;
  bool big_endian_;
};

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
constexpr std::size_t padded(std::size_t length) {
  return (length + 3) & ~std::size_t{3};
}

}  // namespace

std::map<std::string, std::int32_t> parse_xsettings_integers(std::string_view data) {
  std::map<std::string, std::int32_t> settings;
  if (data.empty()) return settings;
  Reader reader(data, data[0] != 0);
  if (!reader.skip(4) || !reader.u32()) return settings;  // byte order and padding, serial
  const std::optional<std::uint32_t> count = reader.u32();
  if (!count) return settings;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto type = reader.u8();
    if (!type || !reader.skip(1)) break;
    const auto name_length = reader.u16();
    if (!name_length) break;
    const auto name = reader.text(*name_length);
    if (!name || !reader.skip(padded(*name_length) - *name_length) || !reader.u32()) break;
    if (*type == 0) {
      const auto value = reader.u32();
      if (!value) break;
      // A repeated name keeps its last value; 0xFFFFFFFF is stored as -1.
      settings[std::string(*name)] = static_cast<std::int32_t>(*value);
    } else if (*type == 1) {
      const auto length = reader.u32();
      if (!length || !reader.skip(padded(*length))) break;
    } else if (*type == 2) {
      if (!reader.skip(8)) break;
    } else {
      // The length of an unknown type's value is not known, so the next entry cannot be found.
      break;
    }
  }
  return settings;
}

}  // namespace davi_linux::x11

#pragma once
// Debug names of the style enums: a name from a table, "?" for a value past its end.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace davi::style::detail {

template <std::size_t N>
void append_name(std::string& out, const std::array<std::string_view, N>& names, std::size_t i) {
  out += i < N ? names[i] : std::string_view("?");
}

}  // namespace davi::style::detail

#pragma once
// The character classes key texts are split by.

#include <cstddef>
#include <string_view>

namespace davi::keymap::detail {

// Length of the white-space character at text[at], or 0.
std::size_t whitespace_length(std::string_view text, std::size_t at) noexcept;
std::string_view skip_whitespace(std::string_view text) noexcept;
bool is_alphanumeric(char32_t c) noexcept;
bool is_printable(char32_t c) noexcept;

}  // namespace davi::keymap::detail

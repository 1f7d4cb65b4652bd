#pragma once
// Unicode White_Space trimming (both ends), for keys and display names.

#include <string_view>

namespace ai::provider::detail {

std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace ai::provider::detail

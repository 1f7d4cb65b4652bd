#pragma once
// A Hacker News user as the content pane's user section shows it.

#include <cstdint>
#include <optional>

#include "xstd/shared_string.h"

namespace vantry_hn::models::hn::user {

struct User {
  xstd::SharedString username;
  std::int64_t karma = 0;
  std::optional<xstd::SharedString> about;
};

}  // namespace vantry_hn::models::hn::user

#pragma once
// Every kind of golden (scene dumps, PNG pictures, layout dumps, end-to-end screenshots) is
// rewritten instead of compared when VANTRY_UPDATE_GOLDENS is 1; look at every changed file
// before committing it.

#include <cstdlib>
#include <string_view>

namespace davi::testing {

inline constexpr const char* kUpdateGoldensVariable = "VANTRY_UPDATE_GOLDENS";

inline bool updating_goldens() {
  const char* value = std::getenv(kUpdateGoldensVariable);
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace davi::testing

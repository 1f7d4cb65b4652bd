#pragma once
// Log targets that more than one source writes to: a provider's streaming and its model listing
// log as the same provider.

#include "xlog/log.h"

namespace ai::provider::detail {

inline constexpr xlog::Target kLmStudioLog{"ai::provider::lm_studio::provider"};
inline constexpr xlog::Target kOpenRouterLog{"ai::provider::open_router::provider"};

}  // namespace ai::provider::detail

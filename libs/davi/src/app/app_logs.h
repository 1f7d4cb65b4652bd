#pragma once

#include "xlog/log.h"

namespace davi::app::detail {

// The target every window-management and quit record carries (window opening, failed opens,
// the quit time-out): a fixed name that log filters match, not the path of a module of ours.
inline constexpr xlog::Target kAppManagerLog{"davi::app::app_manager::app_manager"};

}  // namespace davi::app::detail

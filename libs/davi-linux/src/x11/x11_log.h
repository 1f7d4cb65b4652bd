#pragma once

#include "xlog/log.h"

namespace davi_linux::x11::detail {

// Every record of the X11 platform carries one target, whichever part of it writes.
inline constexpr xlog::Target kLog{"davi_linux::x11"};

}  // namespace davi_linux::x11::detail

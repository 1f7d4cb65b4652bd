#pragma once
// The Windows platform: the operation set of the framework on Win32. One per process, made and run
// on the main thread.

#include <memory>

#include "davi/platform/platform.h"
#include "xstd/result.h"

namespace davi_windows {

class WindowsPlatform;

}  // namespace davi_windows

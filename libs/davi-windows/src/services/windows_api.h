#pragma once
// windows.h for the services. Its 16-bit leftovers `near` and `far` (empty macros) would eat
// ordinary names of the framework's headers, so they go.

#include <windows.h>

#undef near
#undef far

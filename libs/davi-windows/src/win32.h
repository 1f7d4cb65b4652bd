#pragma once
// The system headers of this library, in one place: every source includes them through here,
// before any other header of ours. They define the 16-bit pointer qualifiers `near` and `far` as
// macros, which our geometry uses as names, so the macros go once the headers are in.
#include <windows.h>
#include <dwmapi.h>
#include <imm.h>
#include <mmsystem.h>
#include <ole2.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#undef near
#undef far

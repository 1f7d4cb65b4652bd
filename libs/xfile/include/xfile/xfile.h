#pragma once
// File helpers over the operating system's own calls (POSIX here, Win32 on Windows).

#include <filesystem>
#include <string>
#include <string_view>

#include "xstd/result.h"

namespace xfile {

// Replaces `target` with `bytes` so that a reader, a crash or a power loss sees either the old
// file whole or the new one whole, never a part: the bytes go to a new file of a random name
// beside `target`, are flushed to the disk, and that file is renamed over `target`. On failure
// `target` is untouched and the temporary file is removed. Errors name the step and the path
// ("cannot create P: reason", "cannot write P: reason", "cannot replace P: reason"); callers add
// their own origin. The parent folder must exist.
//
// `Access::OwnerOnly` is for files that hold secrets: mode 0600 on POSIX; on Windows a protected
// DACL with one entry, full access for the process's user, so the folder's inherited entries never
// apply. `Access::Default` leaves it to the umask or the folder's inherited ACL.
enum class Access { Default, OwnerOnly };
xstd::Result<void> write_atomically(const std::filesystem::path& target, std::string_view bytes,
                                    Access access = Access::Default);

// The path as UTF-8 text, for messages and logs. On Windows `path::string()` goes through the
// ANSI code page and fails on names it cannot represent; this never does.
std::string utf8(const std::filesystem::path& path);

}  // namespace xfile

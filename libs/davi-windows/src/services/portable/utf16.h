#pragma once
// UTF-8 <-> UTF-16 for text handed to and read from Win32, which speaks UTF-16 (wchar_t there).

#include <string>
#include <string_view>

#include "xstd/result.h"

namespace davi_windows::services {

// Invalid UTF-8 becomes U+FFFD.
std::u16string to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string from_utf16_lossy(std::u16string_view text);
// Unpaired surrogates are an error ("FromUtf16Error").
xstd::Result<std::string> from_utf16(std::u16string_view text);

}  // namespace davi_windows::services

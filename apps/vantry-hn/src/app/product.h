#pragma once

namespace vantry_hn::app {

// The name and version the program shows (title bar, about text, update checks).
extern const char* const kProductName;
extern const char* const kVersion;

}  // namespace vantry_hn::app

#pragma once
// The frame-time profile switch: with VANTRY_PROFILE set to exactly "1" the frame callback writes
// "frame duration: " and the draw's duration to standard error for every frame it draws. The
// variable is read once per process, the first time a frame callback draws.

namespace davi::app {

// Whether a VANTRY_PROFILE value switches the profile on: "1" and nothing else.
bool profile_switch_on(const char* value);

}  // namespace davi::app

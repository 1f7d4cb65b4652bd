#pragma once
// Video sources: what a player may open, turned into the URL form the decoder takes.
//
//   "https://host/a.mp4"      unchanged (an authority is required)
//   "file:///C:/v/a.mp4"      unchanged ("file:" only as the user's own file)
//   "C:\v\my clip.mp4"        "file:///C:/v/my%20clip.mp4"            (Windows paths)
//   "/home/u/a.mp4"           "file:///home/u/a.mp4"                  (POSIX paths)
//   "rtsp://cam/1"            error "unsupported media scheme: rtsp (rtsp://cam/1)"
//   "clip.mp4"                error "invalid file path: clip.mp4"
//
// Surrounding white space is trimmed first. A scheme is two or more ASCII letters or digits
// before the first ":" (so "C:" is a drive, not a scheme).

#include <string>
#include <string_view>

#include "xstd/result.h"

namespace video::source {

enum class PathStyle { Windows, Posix };

// The path style of the platform this was built for.
PathStyle native_path_style();

xstd::Result<std::string> normalize_source(std::string_view source, PathStyle style);

}  // namespace video::source

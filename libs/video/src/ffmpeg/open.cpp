// VideoBackend::open on Linux: the FFmpeg backend.
#include "ffmpeg/ffmpeg_backend.h"
#include "video/source.h"
#include "xlog/log.h"

namespace video {

// Only a source that cannot be normalised fails here. The media itself is opened on the backend's
// worker, so a missing file or a silent server shows up later through `load_error`, not in this
// result.
xstd::Result<std::shared_ptr<VideoBackend>> VideoBackend::open(std::string_view source, GpuDevice) {
  static constexpr xlog::Target kLog{"video::ffmpeg::video"};
  kLog.debug("source_url_or_path={}", source);
  auto url = source::normalize_source(source, source::PathStyle::Posix);
  if (!url) return std::move(url).error().context("failed to normalize media source URL");
  kLog.debug("normalized_source_url={}", *url);
  std::shared_ptr<VideoBackend> backend = ffmpeg::open_ffmpeg_backend(std::move(*url));
  kLog.debug("video_backend=ffmpeg");
  return backend;
}

}  // namespace video

// The media engine backend on Media Foundation, as far as the system (or wine) runs it: every
// creation step up to the source on a real Direct3D 11 device, the refusals of sources, and a
// clip opened, asked for pictures and dropped without waiting.
#include <gtest/gtest.h>

#include <d3d11.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "video/video_backend.h"

namespace video {
namespace {

std::shared_ptr<void> make_device() {
  ID3D11Device* device = nullptr;
  const D3D_DRIVER_TYPE kinds[] = {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP};
  for (D3D_DRIVER_TYPE kind : kinds) {
    if (SUCCEEDED(D3D11CreateDevice(nullptr, kind, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT,
                                    nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, nullptr)) &&
        device != nullptr)
      break;
    if (SUCCEEDED(D3D11CreateDevice(nullptr, kind, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                    D3D11_SDK_VERSION, &device, nullptr, nullptr)) &&
        device != nullptr)
      break;
  }
  if (device == nullptr) return nullptr;
  return std::shared_ptr<void>(device, [](void* d) { static_cast<ID3D11Device*>(d)->Release(); });
}

std::string fixture_path(const char* name) {
  std::string path = std::string(VIDEO_FIXTURES_DIR) + "/" + name;
  // The fixtures live on the build machine's file system, seen by wine as drive Z:.
  if (path.starts_with('/')) {
    std::string windows = "Z:";
    for (char c : path) windows += c == '/' ? '\\' : c;
    return windows;
  }
  return path;
}

TEST(MediaFoundationBackend, WithoutADeviceTheMultithreadStepFails) {
  auto b = VideoBackend::open("https://example.com/a.mp4", nullptr);
  ASSERT_TRUE(b.is_err());
  EXPECT_EQ(b.error().message(), "failed to get ID3D11Multithread");
}

TEST(MediaFoundationBackend, SourcesAreRefusedAfterTheEngineIsMade) {
  std::shared_ptr<void> device = make_device();
  if (!device) GTEST_SKIP() << "no Direct3D 11 device";
  struct Case {
    const char* source;
    const char* error;
  };
  const Case cases[] = {
      {"rtsp://camera/1", "failed to normalize media source URL: unsupported media scheme: rtsp (rtsp://camera/1)"},
      {"clip.mp4", "failed to normalize media source URL: invalid file path: clip.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto b = VideoBackend::open(c.source, device);
    ASSERT_TRUE(b.is_err());
    // Every step before the source ran on the real engine: only the source is refused.
    EXPECT_EQ(b.error().to_string(), c.error);
  }
}

TEST(MediaFoundationBackend, AClipOpensAndIsDroppedWithoutWaiting) {
  std::shared_ptr<void> device = make_device();
  if (!device) GTEST_SKIP() << "no Direct3D 11 device";
  auto b = VideoBackend::open(fixture_path("rgb_h264.mp4"), device);
  // wine's media engine answers Load with E_NOTIMPL: past that point only Windows can run it.
  if (b.is_err() && b.error().to_string().find("HRESULT 0x80004001") != std::string::npos)
    GTEST_SKIP() << b.error().to_string();
  ASSERT_TRUE(b.is_ok()) << b.error().to_string();
  VideoBackend& backend = **b;
  EXPECT_EQ(backend.playback_state(), PlaybackState::Stopped);
  backend.set_muted(true);
  EXPECT_TRUE(backend.is_muted());
  backend.play();
  // Decoding needs codecs a bare wine prefix may lack: the picture is looked for, not required.
  std::optional<VideoFrame> frame;
  for (int i = 0; i < 100 && !frame && !backend.load_error(); ++i) {
    frame = backend.on_video_stream_tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (frame) {
    EXPECT_EQ(frame->width, 160u);
    EXPECT_EQ(frame->height, 90u);
    EXPECT_FALSE(frame->is_hd);
    EXPECT_TRUE(frame->luma && frame->chroma);
  }
  b = xstd::make_error("dropped");  // releases the backend; its engine shuts down on its own thread
}

}  // namespace
}  // namespace video

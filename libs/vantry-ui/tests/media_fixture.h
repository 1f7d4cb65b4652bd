#pragma once
// Test support for the media blocks: every http(s) picture is the committed sunset.png (96 x 64),
// icons come from where the application embeds them, and players open the committed clip of the
// video library (160 x 90, red for its first second) or, with `decodes` false, nothing at all.

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "davi/app/app.h"
#include "davi/asset/image_source.h"
#include "davi/svg/svg_renderer.h"
#include "headless/components/video_player/video_player.h"
#include "http-client/http_client.h"
#include "tests/icon_files.h"
#include "video/video_backend.h"

namespace vantry_ui::testing {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PictureClient final : public http_client::HttpClient {
 public:
  std::optional<http_client::HeaderValue> user_agent() const override { return std::nullopt; }
  std::optional<http_client::Uri> proxy() const override { return std::nullopt; }
  http_client::ResponseFuture send(http_client::Request request) const override {
    if (!request.uri.to_string().ends_with(".png"))
      return http_client::failed_response(xstd::make_error("connection refused"));
    http_client::Response response;
    response.body = http_client::AsyncBody(read_file(std::string(VANTRY_UI_TESTS_DIR) + "/fixtures/sunset.png"));
    return scheduler::Ready<xstd::Result<http_client::Response>>(std::move(response));
  }
};

inline void install_media_services(davi::app::App& app, bool decodes) {
  app.set_global(davi::asset::ImageServices(davi::image::ImageLoadServices{
      std::make_shared<PictureClient>(), std::make_shared<davi::svg::SvgRenderer>(std::make_shared<IconFiles>())}));
  app.set_global(headless::components::video_player::VideoBackendOpener{
      [decodes](std::string_view, headless::components::video_player::GpuDevice device)
          -> xstd::Result<headless::components::video_player::VideoBackendHandle> {
        if (!decodes) return xstd::make_error("no decoder in this test");
        return video::VideoBackend::open(std::string(VANTRY_VIDEO_FIXTURES_DIR) + "/rgb_h264.mp4", std::move(device));
      }});
}

}  // namespace vantry_ui::testing

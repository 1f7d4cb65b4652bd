#pragma once
// The icon sets read from where the application embeds them: radix in the repository, lucide and
// tabler from their npm packages. For the rasterised galleries, which draw the real icons.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "davi/app/app.h"
#include "davi/asset/image_source.h"
#include "davi/svg/svg_renderer.h"
#include "http-client/http_client.h"

namespace vantry_ui::testing {

class IconFiles final : public davi::asset::AssetSource {
 public:
  xstd::Result<std::optional<davi::platform::Bytes>> load(std::string_view path) const override {
    const std::filesystem::path modules(VANTRY_NODE_MODULES_DIR);
    std::filesystem::path file;
    if (path.starts_with("radix-icons/"))
      file = std::filesystem::path(VANTRY_ASSETS_DIR) / "icons" / path;
    else if (path.starts_with("lucide-icons/"))
      file = modules / "lucide-static/icons" / path.substr(13);
    else if (path.starts_with("tabler-icons/"))
      file = modules / "@tabler/icons/icons/outline" / path.substr(13);
    else
      return std::optional<davi::platform::Bytes>();
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.empty()) return std::optional<davi::platform::Bytes>();
    return std::optional<davi::platform::Bytes>(davi::platform::Bytes(std::move(bytes)));
  }
  xstd::Result<std::vector<xstd::SharedString>> list(std::string_view) const override {
    return std::vector<xstd::SharedString>();
  }
};

// Image services that load icons from IconFiles and nothing from the network.
inline void install_icon_files(davi::app::App& app) {
  app.set_global(davi::asset::ImageServices(davi::image::ImageLoadServices{
      std::make_shared<http_client::NoopHttpClient>(),
      std::make_shared<davi::svg::SvgRenderer>(std::make_shared<IconFiles>())}));
}

}  // namespace vantry_ui::testing

#pragma once
// Image sources and the application-wide cache of their loads.
//
// use_image_source answers at once for a decoded image or a custom loader; a resource goes to
// the element's image cache when it has one. Everything else is loaded once per source on the
// background executor and kept for the App's life (key: the kind of source and its hash, or
// the in-memory image's id):
//   - the first request starts the load, answers "still loading" (nothing) and, unless the load
//     finished at once, waits for it on the window and then notifies the view that asked at the
//     next frame;
//   - later requests answer the finished result (an image or the cached error), or nothing
//     while it runs, without a waiter of their own.
// Main thread only; loads touch only what they captured.

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "davi/image/image_loader.h"
#include "davi/platform/clipboard.h"

namespace davi::app {
class App;
}
namespace davi::window {
class Window;
}

namespace davi::asset {

using app::App;
using window::Window;

using CustomImageLoader =
    std::shared_ptr<const std::function<std::optional<image::ImageLoadResult>(Window&, App&)>>;

// An image cache an element (or an enclosing one) hands its image elements.
class ImageCache {
 public:
  virtual ~ImageCache() = default;
  virtual std::optional<image::ImageLoadResult> load(const image::Resource& resource,
                                                     Window& window, App& app) = 0;
};

struct ImageSource {
  std::variant<image::Resource, image::SharedRenderImage, std::shared_ptr<const platform::Image>,
               CustomImageLoader>
      value;
};

// The App global the loaders take their services from. Until the application installs its own
// (start-up does), there is no network and no asset: remote loads fail, embedded ones are
// missing.
struct ImageServices {
  ImageServices();
  explicit ImageServices(image::ImageLoadServices services) : services(std::move(services)) {}
  image::ImageLoadServices services;
};

std::optional<image::ImageLoadResult> use_image_source(Window& window, App& app,
                                                       const ImageSource& source,
                                                       const std::shared_ptr<ImageCache>& cache);

// The placeholder shown when an image source cannot be read: a PNG signature and an IHDR of
// 0 × 0 pixels without its checksum (29 bytes), which never decodes. Its id is the FxHash of
// the bytes.
ImageSource placeholder_png_image();

}  // namespace davi::asset

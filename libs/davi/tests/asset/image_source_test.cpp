// The application-wide cache of image loads: one background load per source, the requesting
// view redrawn when it lands, errors cached, and the placeholder image.

#include "davi/asset/image_source.h"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "davi/test/blocks.h"
#include "davi/components/img.h"

namespace davi::asset {
namespace {

using element::testing::ViewWindow;

// Serves one small SVG and counts every image load (the renderer's bundled fonts aside).
class CountingAssets final : public AssetSource {
 public:
  // The counter is shared, not owned: the asset source disappears into the renderer, and the
  // fixture keeps its own pointer to read the count afterwards.
  explicit CountingAssets(std::shared_ptr<std::atomic<int>> loads) : loads_(std::move(loads)) {}
  // An unknown path is still counted and then answers a successful result holding no bytes, so a
  // missing icon shows up as an absent asset and not as a failed read.
  xstd::Result<std::optional<platform::Bytes>> load(std::string_view path) const override {
    if (!path.starts_with("fonts/")) ++*loads_;
    if (path != "icons/dot.svg") return std::optional<platform::Bytes>();
    static constexpr std::string_view kSvg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8'/></svg>";
    // The bytes are borrowed, not copied, which holds because kSvg has static storage and outlives
    // whatever keeps them.
    return std::optional<platform::Bytes>(
        platform::Bytes::borrowed({reinterpret_cast<const std::uint8_t*>(kSvg.data()), kSvg.size()}));
  }
  xstd::Result<std::vector<xstd::SharedString>> list(std::string_view) const override {
    return std::vector<xstd::SharedString>();
  }

 private:
  std::shared_ptr<std::atomic<int>> loads_;
};

// `loads` must stay declared above `window`: members are initialised in that order, and the setup
// callback given to the window reads `loads` through `this`.
struct Loaded {
  std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
  ViewWindow window;

  // The path is kept as a raw pointer and wrapped with from_static at each render, so pass a
  // string literal.
  explicit Loaded(const char* path)
      : window(
            [path](window::Window&, app::App&) {
              // Two elements of one source in one frame.
              element::testing::Block row;
              row.style = element::testing::row();
              for (int i = 0; i < 2; ++i) {
                row.children.push_back(element::AnyElement::make(components::img::img(
                    ImageSource{image::Resource::embedded(xstd::SharedString::from_static(path))})));
              }
              return element::AnyElement::make(std::move(row));
            },
            [this](app::App& app) {
              app.set_global(ImageServices(image::ImageLoadServices{
                  std::make_shared<http_client::NoopHttpClient>(),
                  std::make_shared<svg::SvgRenderer>(std::make_shared<CountingAssets>(loads))}));
            }) {}

  std::size_t sprites() {
    return window.with_window([](window::Window& w, app::App&) {
      return w.rendered_frame().scene.polychrome_sprites().size();
    });
  }
  // The first run lets the queued load finish, the simulated frame request gives the window its
  // chance to draw the result, and the second run drains whatever that frame started.
  void settle() {
    window.platform->run_until_parked();
    window.native().simulate_request_frame();
    window.platform->run_until_parked();
  }
};

TEST(ImageSourceCache, OneLoadPerSourceAndTheViewIsDrawnAgainWhenItLands) {
  Loaded t("icons/dot.svg");
  EXPECT_EQ(t.sprites(), 0u);  // still loading in the first frame
  // Taken before settling, so a higher count afterwards means the view was drawn again without the
  // test calling redraw().
  const int renders = t.window.renders();
  t.settle();
  EXPECT_EQ(*t.loads, 1);
  EXPECT_GT(t.window.renders(), renders);
  EXPECT_EQ(t.sprites(), 2u);
  t.window.redraw();
  // The extra redraw asks for the source twice more, and both requests are answered without
  // reaching the assets.
  EXPECT_EQ(*t.loads, 1);
}

TEST(ImageSourceCache, AFailedLoadIsCachedAndNotRetried) {
  Loaded t("icons/missing.svg");
  t.settle();
  t.window.redraw();
  // Settling again gives a retry, if the redraw had queued one, time to reach the counter; without
  // it the count of 1 would prove little.
  t.settle();
  EXPECT_EQ(*t.loads, 1);
  EXPECT_EQ(t.sprites(), 0u);
}

TEST(ImageSourceCache, PlaceholderIsAnUndecodableZeroSizedPng) {
  const ImageSource a = placeholder_png_image();
  const ImageSource b = placeholder_png_image();
  const auto& image = *std::get<std::shared_ptr<const platform::Image>>(a.value);
  EXPECT_EQ(image.format, platform::ImageFormat::Png);
  EXPECT_EQ(image.bytes, (std::vector<std::uint8_t>{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                                                    0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
                                                    0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x02, 0, 0, 0}));
  // Separate calls give images with equal ids, so anything keyed by id treats all placeholders as
  // one image.
  EXPECT_EQ(image.id, std::get<std::shared_ptr<const platform::Image>>(b.value)->id);
  const svg::SvgRenderer renderer(std::make_shared<NoAssets>());
  EXPECT_TRUE(std::holds_alternative<image::ImageCacheError>(image::decode_image(image, renderer)));
}

}  // namespace
}  // namespace davi::asset

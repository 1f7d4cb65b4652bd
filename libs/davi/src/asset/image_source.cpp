/*
 * Turns an image source into a finished result, or nothing while it is still loading; callers ask
 * again whenever they draw. Finished images and custom loaders are answered directly, and a
 * resource goes to the given cache when there is one. What remains goes through one app-wide table
 * of shared background loads. The first request for a key starts the load and leaves a waiter that
 * redraws, while later requests only poll that same load.
 */
#include "davi/asset/image_source.h"

#include <unordered_map>

#include "davi/app/app.h"
#include "redraw_when_ready.h"
#include "scheduler/combinators.h"

namespace davi::asset {

namespace {

using image::ImageLoadResult;
using SharedLoad = scheduler::Shared<scheduler::Task<ImageLoadResult>>;

// The kinds of load a key names: a resource and an in-memory image never share a key.
enum class LoadKind : std::uint8_t { Resource, Image };

struct LoadKey {
  LoadKind kind;
  std::uint64_t hash;
  friend bool operator==(const LoadKey&, const LoadKey&) = default;
};

struct LoadKeyHash {
  std::size_t operator()(const LoadKey& k) const noexcept {
    // The kind is mixed in after the multiplication, so a resource and an image with equal hashes
    // still differ in the lowest bit.
    return static_cast<std::size_t>(k.hash * 0x9e3779b97f4a7c15ull) ^ static_cast<std::size_t>(k.kind);
  }
};

// The App global holding every load ever started; entries are never removed.
struct LoadingImages {
  // A failed result stays as well, so a failure is answered again on each request and not retried
  // under the same key.
  std::unordered_map<LoadKey, SharedLoad, LoadKeyHash> loads;
};

// Arguments are taken by value because the coroutine outlives the caller's frame. Logging happens
// inside the shared load, so a failure is logged once and not on each poll.
scheduler::Async<ImageLoadResult> load_logged(image::Resource resource, image::ImageLoadServices services) {
  ImageLoadResult result = co_await image::load_resource(std::move(resource), std::move(services));
  co_return image::log_asset_failure(std::move(result));
}

// Owning both pointers keeps the image and the renderer alive until the background decode has run.
scheduler::Async<ImageLoadResult> decode_logged(std::shared_ptr<const platform::Image> image,
                                                std::shared_ptr<const svg::SvgRenderer> svg) {
  co_return image::log_asset_failure(image::decode_image(*image, *svg));
}

template <typename MakeLoad>
std::optional<ImageLoadResult> use_load(Window& window, App& app, LoadKey key, MakeLoad&& make) {
  auto& loads = app.default_global<LoadingImages>().loads;
  auto it = loads.find(key);
  const bool started = it == loads.end();
  if (started) {
    // make() is called only for a missing key, so repeated requests create no further coroutine.
    it = loads.emplace(key, scheduler::shared(app.background_executor().spawn(make()))).first;
  }
  SharedLoad load = it->second;
  scheduler::Waker noop;
  // This poll wakes nobody; the redraw comes from the waiter spawned below.
  scheduler::Context cx(noop);
  auto polled = load.poll(cx);
  if (polled.is_ready()) return polled.take();
  // Only the call that started the load leaves a waiter, so asking on each frame does not pile
  // them up.
  if (started) detail::redraw_when_ready(load, window, app);
  return std::nullopt;
}

// FxHash (64-bit, as rustc-hash 1.x) of a byte slice hashed with its length first.
std::uint64_t fx_hash_bytes(std::span<const std::uint8_t> bytes) noexcept {
  constexpr std::uint64_t kSeed = 0x517cc1b727220a95ull;
  std::uint64_t hash = 0;
  const auto add = [&](std::uint64_t word) { hash = (((hash << 5) | (hash >> 59)) ^ word) * kSeed; };
  add(bytes.size());
  std::size_t i = 0;
  const auto read = [&](std::size_t n) {
    std::uint64_t v = 0;
    // Bytes are put together lowest first, whatever the byte order of the machine.
    for (std::size_t k = 0; k < n; ++k) v |= std::uint64_t{bytes[i + k]} << (8 * k);
    i += n;
    return v;
  };
  while (bytes.size() - i >= 8) add(read(8));
  // The tail is taken in falling sizes: 29 bytes are read as three words of 8, then 4, then 1.
  if (bytes.size() - i >= 4) add(read(4));
  if (bytes.size() - i >= 2) add(read(2));
  if (bytes.size() - i >= 1) add(read(1));
  return hash;
}

}  // namespace

ImageServices::ImageServices()
    : services{std::make_shared<http_client::NoopHttpClient>(),
               std::make_shared<svg::SvgRenderer>(std::make_shared<NoAssets>())} {}

std::optional<ImageLoadResult> use_image_source(Window& window, App& app, const ImageSource& source,
                                                const std::shared_ptr<ImageCache>& cache) {
  if (const auto* image = std::get_if<image::SharedRenderImage>(&source.value)) return *image;
  if (const auto* custom = std::get_if<CustomImageLoader>(&source.value)) return (**custom)(window, app);
  if (const auto* resource = std::get_if<image::Resource>(&source.value)) {
    if (cache) return cache->load(*resource, window, app);
    const image::ImageLoadServices services = app.default_global<ImageServices>().services;
    return use_load(window, app, {LoadKind::Resource, resource->hash()},
                    [&] { return load_logged(*resource, services); });
  }
  const auto& bytes = std::get<std::shared_ptr<const platform::Image>>(source.value);
  const auto svg = app.default_global<ImageServices>().services.svg;
  // The id alone is the key, so images with equal ids share one decode even if they are separate
  // objects.
  return use_load(window, app, {LoadKind::Image, bytes->id}, [&] { return decode_logged(bytes, svg); });
}

ImageSource placeholder_png_image() {
  auto image = std::make_shared<platform::Image>();
  image->format = platform::ImageFormat::Png;
  image->bytes = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                  0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x08, 0x02, 0x00, 0x00, 0x00};
  // The id comes from the bytes, so they must be filled in first. Each call yields the same id and
  // thus shares one load.
  image->id = fx_hash_bytes(image->bytes);
  return ImageSource{std::shared_ptr<const platform::Image>(std::move(image))};
}

}  // namespace davi::asset

// Image work the reader does on its background threads: rasterising icons and decoding large
// pictures. One benchmark per Radix icon (24 × 24 device pixels, as the title bar draws them),
// one over all of them, and a 3840 × 2160 PNG and JPEG decode.
//
//   build/release/bench/bench_image --benchmark_filter='radix_all|4k'

#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "davi/image/decode.h"
#include "davi/svg/svg_renderer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// A photograph stand-in: smooth gradients with fine noise, so neither encoder finds it trivial.
Bytes picture_rgb() {
  // The cast makes the whole product a std::size_t: 3840 × 2160 × 3 = 24,883,200 bytes. Rows are
  // packed without padding, which is what the stride of 0 in both encoders relies on.
  Bytes rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  // A fixed seed gives the same pixels on each run, so file sizes and decode times stay
  // comparable.
  std::uint32_t seed = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top four bits of the wrapping 32-bit state are 0 to 15, so noise is -8 to 7, one value
      // shared by the pixel's three channels.
      const int noise = static_cast<int>(seed >> 28) - 8;
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      // The clamp matters at the edges: x = 0 with noise -8 gives -8, and x = 3839 with noise 7
      // gives 254 + 7 = 261. A bare cast to a byte would wrap both.
      p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / kWidth + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / kHeight + noise, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp((x + y) * 255 / (kWidth + kHeight) + noise, 0, 255));
    }
  }
  return rgb;
}

Bytes encode_png(const Bytes& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size it needs; the second call writes into a buffer
  // of that length.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) std::abort();
  out.resize(size);
  return out;
}

Bytes encode_jpeg(const Bytes& rgb) {
  tjhandle handle = tjInitCompress();
  // Starting from a null pointer lets TurboJPEG allocate the output, so it must go back through
  // tjFree, and only after the bytes are copied out.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(handle, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) != 0) {
    std::abort();
  }
  Bytes out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

const Bytes& rgb() {
  static const Bytes bytes = picture_rgb();
  return bytes;
}

void decode(benchmark::State& state, const Bytes& file, davi::image::DetectedFormat format) {
  for (auto _ : state) {
    auto frames = davi::image::decode_frames(file, format);
    if (!frames.is_ok()) state.SkipWithError(frames.error().to_string().c_str());
    benchmark::DoNotOptimize(frames);
  }
  // Throughput counts decoded pixels at four bytes each, 33,177,600 per iteration, not the
  // compressed input; that size is in file_bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 4);
  state.counters["file_bytes"] = static_cast<double>(file.size());
}

struct Icon {
  std::string name;
  Bytes bytes;
};

std::vector<Icon> radix_icons() {
  std::vector<Icon> icons;
  for (const auto& entry : std::filesystem::directory_iterator(RADIX_ICONS_DIR)) {
    if (entry.path().extension() != ".svg") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    icons.push_back({entry.path().stem().string(),
                     Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
  }
  // Directory iteration has no specified order, so sorting by name keeps the benchmarks in the
  // same order everywhere.
  std::sort(icons.begin(), icons.end(), [](const Icon& a, const Icon& b) { return a.name < b.name; });
  return icons;
}

const davi::svg::SvgRenderer& renderer() {
  static const davi::svg::SvgRenderer r(std::make_shared<davi::asset::NoAssets>());
  return r;
}

constexpr davi::geometry::Size<davi::geometry::DevicePixels> k24{{24}, {24}};

}  // namespace

int main(int argc, char** argv) {
  // Static storage lets the captureless lambdas below use these three, and building them here
  // keeps file reading and encoding out of the timings.
  static const std::vector<Icon> icons = radix_icons();
  static const Bytes png = encode_png(rgb());
  static const Bytes jpeg = encode_jpeg(rgb());
  benchmark::RegisterBenchmark("decode_4k_png", [](benchmark::State& s) {
    decode(s, png, davi::image::DetectedFormat::Png);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("decode_4k_jpeg", [](benchmark::State& s) {
    decode(s, jpeg, davi::image::DetectedFormat::Jpeg);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("radix_all_24px", [](benchmark::State& state) {
    for (auto _ : state) {
      for (const Icon& icon : icons) {
        auto mask = renderer().render_alpha_mask(k24, icon.bytes);
        benchmark::DoNotOptimize(mask);
      }
    }
    // One iteration renders the whole set, so items per second means icons per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * icons.size()));
    state.counters["icons"] = static_cast<double>(icons.size());
  })->Unit(benchmark::kMillisecond);
  for (const Icon& icon : icons) {
    // The reference stays valid until the benchmarks run because the static vector is not changed
    // after it is built.
    benchmark::RegisterBenchmark(("radix_24px/" + icon.name).c_str(), [&icon](benchmark::State& state) {
      for (auto _ : state) {
        auto mask = renderer().render_alpha_mask(k24, icon.bytes);
        if (!mask.is_ok()) state.SkipWithError(mask.error().to_string().c_str());
        benchmark::DoNotOptimize(mask);
      }
    })->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

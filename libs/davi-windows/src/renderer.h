#pragma once
// The window's renderer seam. Until windows draw through Direct3D, a window keeps a null renderer:
// it holds the presentation size and a sprite atlas, and draws nothing.

#include <cstdint>
#include <memory>

#include "davi/scene/scene.h"
#include "davi/test/test_atlas.h"
#include "xstd/result.h"

namespace davi_windows {

class NullRenderer {
 public:
  NullRenderer() : atlas_(std::make_shared<davi::test::TestAtlas>()) {}

  // Device pixels, each at least 1.
  xstd::Result<void> resize(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
    ++resizes_;
    return {};
  }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  std::uint64_t resizes() const { return resizes_; }

  xstd::Result<void> draw(const davi::scene::Scene&) { return {}; }
  std::shared_ptr<davi::platform::PlatformAtlas> atlas() const { return atlas_; }
  // Set after a device recovery: nothing is drawn until a forced frame.
  bool skip_drawing = false;

 private:
  std::shared_ptr<davi::test::TestAtlas> atlas_;
  std::int32_t width_ = 1;
  std::int32_t height_ = 1;
  std::uint64_t resizes_ = 0;
};

}  // namespace davi_windows

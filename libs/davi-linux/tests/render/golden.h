#pragma once
// Golden images of the CPU rasteriser: a finished scene drawn on opaque white and compared with
// the committed PNG under tests/fixtures/render/ (tolerance and its reason in png_golden.h).
//
// VANTRY_UPDATE_GOLDENS=1 (scripts/update-render-goldens) writes the images instead;
// look at every one before committing it.

#include <cstdint>
#include <memory>
#include <string>

#include "davi-linux/testing/png_golden.h"

namespace render_golden {

inline void expect_matches_golden(const davi::scene::Scene& scene,
                                  std::shared_ptr<davi_linux::render::CpuAtlas> atlas,
                                  std::int32_t width, std::int32_t height, const std::string& name) {
  davi_linux::testing::expect_scene_png_golden(scene, std::move(atlas), width, height,
                                               std::string(RENDER_FIXTURES_DIR) + "/" + name + ".png",
                                               name);
}

}  // namespace render_golden

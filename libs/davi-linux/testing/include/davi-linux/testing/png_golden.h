#pragma once
// Golden images of whatever the CPU rasteriser draws (primitives, text, whole windows): the image
// compared channel by channel with a committed PNG, and the embedded fonts such pictures use.
//
// Tolerance: 2 per channel. The rasteriser calls sin, pow, exp and cbrt, whose last bit may differ
// between C libraries; a one-ulp change moves a channel by at most one step after rounding, and
// gradient dithering can double that.
//
// VANTRY_UPDATE_GOLDENS=1 writes the images instead (davi/testing/goldens.h); look at every one
// before committing it.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "davi-linux/render/cpu_atlas.h"
#include "davi-linux/render/render_target.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/scene/scene.h"
#include "xstd/result.h"

namespace davi_linux::testing {

inline constexpr int kGoldenTolerance = 2;

// Compares `image` with the PNG at `path`. With VANTRY_UPDATE_GOLDENS=1 it writes `image` there
// instead and marks the test skipped (the test goes on, so a loop writes all of its images). On a
// mismatch the drawn image is kept as <actual_name>.actual.png in the test's temporary folder.
void expect_png_golden(const render::RenderTarget& image, const std::string& path, const std::string& actual_name);

// `scene` drawn on opaque white with the sprites of `atlas`, then compared as above.
void expect_scene_png_golden(const davi::scene::Scene& scene, std::shared_ptr<render::CpuAtlas> atlas,
                             std::int32_t width, std::int32_t height, const std::string& path,
                             const std::string& actual_name);

// A FreeType text system that also holds `files`, paths under the repository's assets/fonts.
xstd::Result<std::shared_ptr<text::FreeTypeTextSystem>> text_system_with_fonts(
    std::initializer_list<std::string_view> files);

}  // namespace davi_linux::testing

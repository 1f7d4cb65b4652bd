#pragma once
// Golden scene dumps for the components' looks, kept beside each component's test.

#include <filesystem>
#include <string>

#include "davi/testing/scene_golden.h"

namespace headless::testing {

// The golden lives at tests/components/<component>/golden/<name>.scene.
inline void expect_scene_golden(const std::string& dump, const std::string& component, const std::string& name) {
  davi::testing::expect_scene_golden(
      dump, std::filesystem::path(HEADLESS_TESTS_DIR) / "components" / component / "golden" / (name + ".scene"),
      "the test beside this folder");
}

}  // namespace headless::testing

// The rich text element's layout: a document with every block kind laid out at two widths and
// compared with its committed scene dumps, and the index between source and shown positions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/components/rich_text/kit.h"

namespace headless::testing {
namespace {

const std::string kFixtures = std::string(HEADLESS_TEST_SOURCE_DIR) + "/components/rich_text/fixtures/";

void expect_matches_dump(const std::string& actual, const std::string& name) {
  const std::string path = kFixtures + name;
  if (std::getenv("VANTRY_UPDATE_RICH_TEXT_GOLDENS") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    GTEST_SKIP() << "wrote " << path;
  }
  const std::string expected = read_file(path);
  ASSERT_FALSE(expected.empty()) << "missing " << path;
  EXPECT_EQ(actual, expected) << "scene differs from " << path;
}

TEST(RichTextLayout, EveryBlockKindAtTwoWidthsDrawsTheCommittedScenes) {
  const std::string markdown = read_file(kFixtures + "every_block.md");
  ASSERT_FALSE(markdown.empty());
  for (const float width : {480.0f, 260.0f}) {
    SCOPED_TRACE(width);
    RichTextWindow w(markdown, width, 1000);
    expect_matches_dump(w.dump(), "every_block_" + std::to_string(static_cast<int>(width)) + ".scene");
  }
}

}  // namespace
}  // namespace headless::testing

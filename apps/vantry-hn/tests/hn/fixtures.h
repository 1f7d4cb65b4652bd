/*
 * Gives tests the bytes of a named file in the fixtures directory.
 */
#pragma once
// The recorded and authored answers under tests/fixtures/hn/.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace hn_test {

// A file that cannot be opened fails the expectation but still returns, with an empty string.
inline std::string fixture(std::string_view name) {
  const std::string path = std::string(HN_FIXTURES_DIR) + "/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace hn_test

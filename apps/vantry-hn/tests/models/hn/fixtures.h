#pragma once
// The recorded and authored answers under tests/fixtures/hn/.

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace hn_test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
inline std::string fixture(std::string_view name) { return read_file(std::string(HN_FIXTURES_DIR) + "/" + std::string(name)); }

// What the loopback Hacker News answers by path: a fixture's name for each.
struct Route {
  const char* path;
  const char* fixture;
};
inline constexpr Route kRoutes[] = {
    {"/news", "news.page1.json"},
    {"/api/v1/search", "search.query-javascript.title-only.hits5.json"},
    {"/api/v1/search_by_date", "search.query-javascript.title-only.hits5.json"},
    {"/api/v1/items/8863", "item.story-tree.json"},
};

}  // namespace hn_test

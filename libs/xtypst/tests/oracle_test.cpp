// The typesetter against typst itself: every formula of the corpus (oracle/corpus.tex) is set
// here and compared with what the typst CLI made of the same generated source
// (oracle/expected.txt, made by scripts/gen/math_oracle.py): page width and height, and the
// width and height of the ink, each within 1 px at 16 px, for at least 95 % of the corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ink_box.h"
#include "math_font_fixture.h"
#include "xtypst/math_layout.h"
#include "xtypst/math_list.h"

namespace xtypst {
namespace {

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Oracle, CorpusSetsLikeTypstWithinOnePixel) {
  const auto corpus = lines_of(std::string(XTYPST_TESTS_DIR) + "/oracle/corpus.tex");
  const auto expected = lines_of(std::string(XTYPST_TESTS_DIR) + "/oracle/expected.txt");
  ASSERT_GE(corpus.size(), 150u);
  std::size_t compared = 0, close = 0;
  std::string misses;
  for (const std::string& line : expected) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::size_t index = 0;
    std::string first;
    row >> index >> first;
    ASSERT_LT(index, corpus.size());
    ++compared;
    if (first == "error") {
      misses += "  " + corpus[index] + ": typst failed\n";
      continue;
    }
    double w = std::stod(first), h = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    row >> h >> x0 >> y0 >> x1 >> y1;
    auto list = parse_latex(corpus[index]);
    if (!list) {
      misses += "  " + corpus[index] + ": " + list.error().to_string() + "\n";
      continue;
    }
    LayoutOptions options;
    options.math_font = testing::math_font();
    options.size = 16;
    const Frame page = layout_math(*list, options);
    const testing::InkBox ink = testing::ink_box(page);
    const double dw = page.width / kRawPerPoint - w, dh = page.height / kRawPerPoint - h;
    const double diw = (ink.x1 - ink.x0) - (x1 - x0), dih = (ink.y1 - ink.y0) - (y1 - y0);
    if (std::max({std::abs(dw), std::abs(dh), std::abs(diw), std::abs(dih)}) <= 1.0) {
      ++close;
    } else {
      char buf[160];
      std::snprintf(buf, sizeof buf, ": page %+.2f %+.2f, ink %+.2f %+.2f px\n", dw, dh, diw, dih);
      misses += "  " + corpus[index] + buf;
    }
  }
  EXPECT_EQ(compared, corpus.size()) << "oracle/expected.txt is stale: run scripts/gen/math_oracle.py";
  EXPECT_GE(close * 100, compared * 95) << close << " of " << compared << " within 1 px; the rest:\n" << misses;
  if (!misses.empty()) std::printf("Formulas beyond 1 px of typst:\n%s", misses.c_str());
}

}  // namespace
}  // namespace xtypst

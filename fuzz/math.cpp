// Math: any text either fails to parse with an error, or parses, prints as typst markup and lays
// out into a page of finite size whose items all lie at finite positions — without crashing,
// recursing without bound or taking more than a bounded time.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "xtypst/math_layout.h"
#include "xtypst/math_list.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::shared_ptr<const xtypst::MathFont> font() {
  static const auto f = [] {
    std::ifstream in(VANTRY_FONTS_DIR "/latin-modern-math/latinmodern-math.otf", std::ios::binary);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
    return xtypst::MathFont::load(bytes).value();
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto list = xtypst::parse_latex(text);
  if (!list) {
    check(!list.error().to_string().empty());
    return 0;
  }
  volatile std::size_t sink = xtypst::to_typst(*list).size();
  (void)sink;
  xtypst::LayoutOptions options;
  options.math_font = font();
  options.size = 16;
  const xtypst::Frame page = xtypst::layout_math(*list, options);
  check(std::isfinite(page.width) && std::isfinite(page.height) && page.height >= 0);
  for (const auto& [p, item] : page.items) check(std::isfinite(p.x) && std::isfinite(p.y));
  return 0;
}

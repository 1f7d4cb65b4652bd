// xtypst_sources: prints the typst source the math element builds for each line of the oracle
// corpus at 16 px in opaque black, NUL-terminated, for scripts/gen/math_oracle.py.
#include <cstdio>
#include <fstream>
#include <string>

#include "xtypst/math_list.h"
#include "xtypst/xtypst.h"

int main(int argc, char** argv) {
  std::ifstream in(argc > 1 ? argv[1] : XTYPST_TESTS_DIR "/oracle/corpus.tex");
  for (std::string line; std::getline(in, line);) {
    auto list = xtypst::parse_latex(line);
    const std::string converted = list ? xtypst::to_typst(*list) : std::string("#panic()");
    const std::string source = xtypst::xtypst::build_source(
        converted, 16.0f, xtypst::xtypst::color_text(color::Rgba{0, 0, 0, 1}));
    std::fwrite(source.data(), 1, source.size(), stdout);
    std::fputc('\0', stdout);
  }
}

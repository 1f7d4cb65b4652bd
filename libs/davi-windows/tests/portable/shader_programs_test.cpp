// The embedded HLSL text, parsed and type-checked by glslang for every entry point with its
// stage. No DXBC compiler runs on Linux; glslang's HLSL front end catches syntax, type and
// semantic errors, which would otherwise first show as a failed D3DCompile on Windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "directx/shader_source.h"
#include "tests/portable/shader_tool.h"

namespace {

using shader_test::EntryPoint;
using shader_test::kEntryPoints;
using shader_test::ShaderFile;

class ShaderPrograms : public ::testing::TestWithParam<EntryPoint> {};

TEST_P(ShaderPrograms, CompileForTheirStage) {
  const ShaderFile file;
  const shader_test::ToolRun run = shader_test::glslang(file, GetParam(), "-V -o /dev/null");
  EXPECT_EQ(run.status, 0) << run.output;
}

INSTANTIATE_TEST_SUITE_P(EveryEntryPoint, ShaderPrograms, ::testing::ValuesIn(kEntryPoints),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShaderSource, IsTheProgramsWithTheirMathsSplicedIn) {
  const std::string_view text = davi_windows::shader_source();
  // The compiler at start-up has no include handler: nothing may be left to include.
  EXPECT_EQ(text.find("#include"), std::string_view::npos);
  // It reads bytes in the system's code page: ASCII means the same everywhere.
  const auto wide = std::find_if(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  EXPECT_EQ(wide, text.end()) << "non-ASCII byte at " << (wide - text.begin());
  // Both files whole: the splice lost nothing at either end.
  for (const char* file : {"shaders.hlsl", "shader_maths.hlsli"}) {
    std::ifstream in(std::string(DAVI_SHADER_DIR) + "/" + file);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(body.empty()) << file;
    const std::size_t include = body.find("#include \"shader_maths.hlsli\"\n");
    if (include != std::string::npos) {
      EXPECT_NE(text.find(body.substr(0, include)), std::string_view::npos) << file;
      EXPECT_NE(text.find(body.substr(body.find('\n', include) + 1)), std::string_view::npos)
          << file;
    } else {
      EXPECT_NE(text.find(body), std::string_view::npos) << file;
    }
  }
}

// An error in the embedded text is reported at its line in the file it came from.
TEST(ShaderSource, ErrorsNameTheFileAndLineTheyComeFrom) {
  std::string text(davi_windows::shader_source());
  const std::string marker = "float4 quad_fragment(";
  const std::size_t at = text.find(marker);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 6, "float5");
  const ShaderFile file(text);
  const shader_test::ToolRun run =
      shader_test::glslang(file, {"quad_fragment", "frag"}, "-V -o /dev/null");
  EXPECT_NE(run.status, 0);

  std::ifstream in(std::string(DAVI_SHADER_DIR) + "/shaders.hlsl");
  int line = 0;
  std::string current;
  while (std::getline(in, current)) {
    ++line;
    if (current.find(marker) != std::string::npos) break;
  }
  EXPECT_NE(run.output.find("shaders.hlsl:" + std::to_string(line)), std::string::npos)
      << run.output;
}

}  // namespace

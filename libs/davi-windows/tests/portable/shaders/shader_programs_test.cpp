// The embedded HLSL text, parsed and type-checked by glslang for every entry point with its
// stage. No DXBC compiler runs on Linux; glslang's HLSL front end catches syntax, type and
// semantic errors, which would otherwise first show as a failed D3DCompile on Windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>
#include <string>
#include <unistd.h>

#include "directx/shader_source.h"
#include "tests/portable/shaders/shader_tool.h"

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

// The values a program hands on or takes in, as "name type count" lines in order.
std::vector<std::string> interface_of(const shader_test::ShaderFile& file, EntryPoint entry,
                                      const std::string& section, const std::string& prefix) {
  const shader_test::ToolRun run =
      shader_test::glslang(file, entry, "-V -q --reflect-intermediate-io -o /dev/null");
  EXPECT_EQ(run.status, 0) << run.output;
  std::vector<std::string> out;
  std::istringstream in(run.output);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.ends_with("reflection:")) inside = line == section;
    if (!inside || !line.starts_with(prefix)) continue;
    // "input.local: offset 0, type 8b50, size 1, ..." -> "local 8b50 1"
    const std::size_t colon = line.find(':');
    const std::size_t type = line.find("type ");
    const std::size_t size = line.find("size ");
    out.push_back(line.substr(prefix.size(), colon - prefix.size()) + " " +
                  line.substr(type + 5, line.find(',', type) - type - 5) + " " +
                  line.substr(size + 5, line.find(',', size) - size - 5));
  }
  return out;
}

// Every pipeline's pixel program takes exactly what its vertex program hands on: a mismatch
// fails only at draw time on Windows, drawing nothing.
TEST(ShaderPrograms, PixelProgramsTakeWhatTheirVertexProgramsHandOn) {
  const shader_test::ShaderFile file;
  const std::pair<const char*, const char*> pipelines[] = {
      {"shadow_vertex", "shadow_fragment"},
      {"quad_vertex", "quad_fragment"},
      {"glass_vertex", "glass_fragment"},
      {"path_rasterization_vertex", "path_rasterization_fragment"},
      {"path_sprite_vertex", "path_sprite_fragment"},
      {"underline_vertex", "underline_fragment"},
      {"monochrome_sprite_vertex", "monochrome_sprite_fragment"},
      {"monochrome_sprite_vertex", "subpixel_sprite_fragment"},
      {"polychrome_sprite_vertex", "polychrome_sprite_fragment"},
      {"surface_vertex", "surface_fragment"},
  };
  for (const auto& [vertex, fragment] : pipelines) {
    const auto handed_on = interface_of(file, {vertex, "vert"}, "Pipeline output reflection:",
                                        "@entryPointOutput.");
    const auto taken = interface_of(file, {fragment, "frag"}, "Pipeline input reflection:",
                                    "input.");
    EXPECT_FALSE(handed_on.empty()) << vertex;
    EXPECT_EQ(taken, handed_on) << vertex << " -> " << fragment;
  }
}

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

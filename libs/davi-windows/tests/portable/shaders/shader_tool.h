/*
 * Each check writes the shader text to a temporary file, builds a glslangValidator command line
 * for one entry point and its stage, and collects the exit code with everything printed. The
 * ShaderFile must outlive the call, since the command refers to the file by path. A result of 0
 * means the tool ran and accepted the text.
 */
#pragma once
// Runs glslang over the embedded HLSL text for the shader tests.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "directx/shader_source.h"

namespace shader_test {

struct EntryPoint {
  const char* name;
  const char* stage;  // glslang's: vert, frag, comp
};
// GoogleTest finds this by argument-dependent lookup and prints the entry's name for a parameter.
inline void PrintTo(const EntryPoint& entry, std::ostream* out) { *out << entry.name; }

inline constexpr std::array<EntryPoint, 20> kEntryPoints = {{
    {"shadow_vertex", "vert"},
    {"shadow_fragment", "frag"},
    {"quad_vertex", "vert"},
    {"quad_fragment", "frag"},
    {"glass_vertex", "vert"},
    {"glass_fragment", "frag"},
    {"blur_compute", "comp"},
    {"path_rasterization_vertex", "vert"},
    {"path_rasterization_fragment", "frag"},
    {"path_sprite_vertex", "vert"},
    {"path_sprite_fragment", "frag"},
    {"underline_vertex", "vert"},
    {"underline_fragment", "frag"},
    {"monochrome_sprite_vertex", "vert"},
    {"monochrome_sprite_fragment", "frag"},
    {"subpixel_sprite_fragment", "frag"},
    {"polychrome_sprite_vertex", "vert"},
    {"polychrome_sprite_fragment", "frag"},
    {"surface_vertex", "vert"},
    {"surface_fragment", "frag"},
}};

// The text in a file of its own, removed again with the object.
class ShaderFile {
 public:
  // Process id plus object address keeps files apart, both between test processes running at once
  // and between objects alive together.
  explicit ShaderFile(std::string_view text = davi_windows::shader_source())
      : path_(std::filesystem::temp_directory_path() /
              ("davi_shaders_" + std::to_string(::getpid()) + "_" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".hlsl")) {
    // The unnamed stream closes at the end of this statement, so the text is flushed before the
    // tool opens the path.
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~ShaderFile() {
    // The error_code overload reports failure here instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  // A copy would share the path, and the first one destroyed would delete the other's file.
  ShaderFile(const ShaderFile&) = delete;
  ShaderFile& operator=(const ShaderFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ToolRun {
  // Stays -1 if the tool is not found or cannot be started, so neither case passes for success.
  int status = -1;
  std::string output;  // standard output and error
};

// glslangValidator reading HLSL for `entry` with `options` (trusted test text, no user input).
inline ToolRun glslang(const ShaderFile& file, EntryPoint entry, std::string_view options) {
  ToolRun run;
  const std::string tool = DAVI_GLSLANG_VALIDATOR;
  if (tool.empty() || tool.ends_with("-NOTFOUND")) {
    run.output = "glslangValidator not found: scripts/setup installs glslang-tools";
    return run;
  }
  const std::string command = "'" + tool + "' -D -e " + entry.name + " -S " + entry.stage + " " +
                              std::string(options) + " '" + file.path().string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    run.output = "cannot start " + tool;
    return run;
  }
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  // Reads to end of file before pclose, because a child facing a full pipe would block while
  // pclose waited for it.
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    run.output.append(buffer.data(), got);
  }
  const int status = ::pclose(pipe);
  // Only a normal exit has an exit code; a shell ended by a signal gives -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace shader_test

// The programs' record declarations against the scene's C++ records, as glslang lays them
// out (its reflection). Records are declared with 4-byte fields only, so glslang's
// storage-buffer offsets are the tightly packed offsets Direct3D gives structured buffers: any
// field that moves, is missing, or would be padded shows here before it misreads a GPU buffer.

#include <gtest/gtest.h>

#include <cstddef>
#include <algorithm>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "davi/scene/primitives.h"
#include "tests/portable/shaders/shader_tool.h"

namespace {

using namespace davi::scene;

// Asks glslang for the reflection of one entry point at a time, parses the text into lookup maps
// and compares what it finds with offsets, strides and register numbers expected on the C++ side.
// reflect() does the running and parsing for both tests. record_cases() supplies the expected
// layouts, and offset_of() joins the two sides by answering for a sub-record from the members
// listed beneath it. The tests build their own Reflection, so no state passes from one to another.
struct Member {
  std::size_t offset = 0;
  std::size_t count = 0;  // array elements; 1 for a scalar
};

// A reflected line lands in at most one of these maps, and a repeated name overwrites the earlier
// entry.
struct Reflection {
  std::map<std::string, Member> members;                  // "quads.fill.color.h"
  std::map<std::string, std::pair<int, int>> blocks;       // name -> (size, binding)
  std::map<std::string, int> bindings;                     // textures and samplers
  std::map<std::string, std::size_t> constants;            // cbuffer member offsets
};

// A failed tool run is recorded by EXPECT_EQ but does not stop the parsing, so the maps can come
// back empty. Callers therefore check contains() first or let at() throw for a missing name.
Reflection reflect(const shader_test::EntryPoint& entry) {
  const shader_test::ShaderFile file;
  // -q prints the reflection and --reflect-all-block-variables keeps members the program does not
  // read, which the gap check further down depends on. The compiled module itself is thrown away.
  const shader_test::ToolRun run =
      shader_test::glslang(file, entry, "-V -q --reflect-all-block-variables -o /dev/null");
  EXPECT_EQ(run.status, 0) << run.output;
  Reflection out;
  // Static, so the pattern is compiled once for all cases. The groups are name, offset, type in
  // hex, size and binding; headings and other output do not match and are skipped.
  static const std::regex line(
      R"(^([A-Za-z_0-9.@\[\]]+): offset (-?\d+), type ([0-9a-f]+), size (\d+), index -?\d+, binding (-?\d+))");
  std::istringstream in(run.output);
  std::string text;
  std::smatch m;
  while (std::getline(in, text)) {
    if (!std::regex_search(text, m, line)) continue;
    const std::string name = m[1];
    const long offset = std::stol(m[2]);
    // The meaning depends on the kind of line: an element count for a member, a size in bytes for
    // a block.
    const std::size_t size = std::stoul(m[4]);
    const int binding = std::stoi(m[5]);
    const std::size_t data = name.find(".@data.");
    if (data != std::string::npos) {
      out.members[name.substr(0, data) + "." + name.substr(data + 7)] = {
          static_cast<std::size_t>(offset), size};
    } else if (name.find('@') != std::string::npos) {
      continue;  // the per-element copies ("@data[0]") and the entry point's outputs
    } else if (m[3] == "ffffffff") {
      // Tested ahead of the offset's sign, so that a block reported with a negative offset is not
      // filed as a texture or sampler.
      out.blocks[name] = {static_cast<int>(size), binding};
    } else if (offset < 0) {
      out.bindings[name] = binding;
    } else {
      out.constants[name] = static_cast<std::size_t>(offset);
    }
  }
  return out;
}

// The first byte of a field or sub-record: the smallest offset among its members.
std::size_t offset_of(const Reflection& r, const std::string& path) {
  // Stays SIZE_MAX when no member matches, which equals no expected offset, so a missing field
  // fails the comparison.
  std::size_t lowest = SIZE_MAX;
  for (const auto& [name, member] : r.members) {
    // The "." or "[" after the path keeps a longer sibling name out: "quads.fill" takes in
    // "quads.fill.color.h" but would not take in "quads.fill_x".
    if (name == path || name.starts_with(path + ".") || name.starts_with(path + "[")) {
      lowest = std::min(lowest, member.offset);
    }
  }
  return lowest;
}

struct Field {
  const char* path;
  std::size_t offset;
};

struct RecordCase {
  const char* buffer;
  const char* entry;  // a vertex program that reads the whole record
  std::size_t stride;
  std::vector<Field> fields;
};

// GoogleTest finds this through argument-dependent lookup when it prints the parameter; without it
// the failure text would show raw bytes.
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.buffer; }

// One spelling serves as both the reflection path and the offsetof designator, so a field must
// have the same name in the shader and in the C++ record.
#define FIELD(Record, member) Field{#member, offsetof(Record, member)}

// Scene records take their numbers from sizeof and offsetof; the last three are written out and
// have to add up by hand. For path_rasterization_sprites, bounds starts at 420 and takes 16 bytes,
// which gives the stride of 436.
std::vector<RecordCase> record_cases() {
  return {
      {"shadows", "shadow_vertex", sizeof(Shadow),
       {FIELD(Shadow, order), FIELD(Shadow, inset), FIELD(Shadow, blur_radius),
        FIELD(Shadow, element_bounds), FIELD(Shadow, element_corner_radii), FIELD(Shadow, bounds),
        FIELD(Shadow, corner_radii), FIELD(Shadow, content_mask),
        FIELD(Shadow, content_mask.sdf_bounds), FIELD(Shadow, content_mask.corner_radii),
        FIELD(Shadow, content_mask.corner_superellipse), FIELD(Shadow, color),
        FIELD(Shadow, corner_superellipse), FIELD(Shadow, transformation),
        FIELD(Shadow, transformation.translation)}},
      {"quads", "quad_vertex", sizeof(Quad),
       {FIELD(Quad, order), FIELD(Quad, border_style), FIELD(Quad, bounds),
        FIELD(Quad, bounds.size), FIELD(Quad, content_mask), FIELD(Quad, fill),
        FIELD(Quad, fill.color), FIELD(Quad, fill.linear_gradient.angle),
        FIELD(Quad, fill.linear_gradient.color_space), FIELD(Quad, fill.linear_gradient.stop_count),
        FIELD(Quad, fill.linear_gradient.color_stops),
        FIELD(Quad, fill.radial_gradient.color_space), FIELD(Quad, fill.radial_gradient.stop_count),
        FIELD(Quad, fill.radial_gradient.color_stops), FIELD(Quad, fill.radial_gradient.shape),
        FIELD(Quad, fill.slash_pattern.color), FIELD(Quad, fill.slash_pattern.height),
        FIELD(Quad, fill.checkerboard_pattern.color), FIELD(Quad, fill.checkerboard_pattern.size),
        FIELD(Quad, border_color), FIELD(Quad, corner_radii), FIELD(Quad, border_widths),
        FIELD(Quad, corner_superellipse), FIELD(Quad, pad), FIELD(Quad, transformation)}},
      {"glasses", "glass_vertex", sizeof(Glass),
       {FIELD(Glass, glass_type), FIELD(Glass, bounds), FIELD(Glass, content_mask),
        FIELD(Glass, corner_radii), FIELD(Glass, clip_bounds), FIELD(Glass, tint_color),
        FIELD(Glass, blur_radius), FIELD(Glass, saturation), FIELD(Glass, brightness),
        FIELD(Glass, noise_amount), FIELD(Glass, light_angle), FIELD(Glass, tint_opacity),
        FIELD(Glass, chromatic_aberration), FIELD(Glass, thickness_px),
        FIELD(Glass, refractive_index), FIELD(Glass, light_intensity),
        FIELD(Glass, outline_intensity), FIELD(Glass, ambient_strength),
        FIELD(Glass, white_overlay), FIELD(Glass, corner_superellipse),
        FIELD(Glass, background_zoom), FIELD(Glass, transformation)}},
      {"underlines", "underline_vertex", sizeof(Underline),
       {FIELD(Underline, bounds), FIELD(Underline, content_mask), FIELD(Underline, color),
        FIELD(Underline, thickness), FIELD(Underline, wavy)}},
      {"mono_sprites", "monochrome_sprite_vertex", sizeof(MonochromeSprite),
       {FIELD(MonochromeSprite, bounds), FIELD(MonochromeSprite, content_mask),
        FIELD(MonochromeSprite, color), FIELD(MonochromeSprite, tile),
        FIELD(MonochromeSprite, tile.tile_id), FIELD(MonochromeSprite, tile.bounds),
        FIELD(MonochromeSprite, tile.bounds.size), FIELD(MonochromeSprite, transformation)}},
      {"poly_sprites", "polychrome_sprite_vertex", sizeof(PolychromeSprite),
       {FIELD(PolychromeSprite, grayscale), FIELD(PolychromeSprite, opacity),
        FIELD(PolychromeSprite, bounds), FIELD(PolychromeSprite, content_mask),
        FIELD(PolychromeSprite, corner_radii), FIELD(PolychromeSprite, tile),
        FIELD(PolychromeSprite, tile.bounds), FIELD(PolychromeSprite, corner_superellipse),
        FIELD(PolychromeSprite, transformation)}},
      // Built by the renderer, not kept in the scene: the layouts are the pipelines' own.
      {"path_rasterization_sprites", "path_rasterization_vertex", 436,
       {{"xy_position", 0}, {"st_position", 8}, {"fill", 16}, {"bounds", 420}}},
      {"path_sprites", "path_sprite_vertex", 32, {{"bounds", 0}, {"glyph_color", 16}}},
      {"surfaces", "surface_vertex", 72,
       {{"bounds", 0}, {"content_mask", 16}, {"yuv_color_matrix_type", 68}}},
  };
}

#undef FIELD

class ShaderRecordLayout : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ShaderRecordLayout, MatchesTheUploadedRecord) {
  const RecordCase& c = GetParam();
  const Reflection r = reflect({c.entry, "vert"});
  const std::string buffer = c.buffer;
  // Fatal, because the at() calls below would throw if the buffer were absent.
  ASSERT_TRUE(r.blocks.contains(buffer)) << buffer;
  EXPECT_EQ(r.blocks.at(buffer).first, static_cast<int>(c.stride)) << "element stride";
  EXPECT_EQ(r.blocks.at(buffer).second, 1) << "register t1";
  for (const Field& field : c.fields) {
    EXPECT_EQ(offset_of(r, buffer + "." + field.path), field.offset) << field.path;
  }
  // Tightly packed 4-byte members from 0 to the stride: nothing is padded or overlaps.
  std::vector<Member> members;
  for (const auto& [name, member] : r.members) {
    if (name.starts_with(buffer + ".")) members.push_back(member);
  }
  // The map is ordered by name, while the walk below needs the members in order of offset.
  std::sort(members.begin(), members.end(),
            [](const Member& a, const Member& b) { return a.offset < b.offset; });
  std::size_t next = 0;
  for (const Member& member : members) {
    EXPECT_EQ(member.offset, next);
    // Continues from the member's real end, so one gap is reported once and does not repeat for
    // the members after it. A scalar at 16 gives 20; an array of 4 there gives 32.
    next = member.offset + 4 * member.count;
  }
  EXPECT_EQ(next, c.stride);
}

// GoogleTest needs unique suffixes of letters, digits and underscores, which the buffer names are.
INSTANTIATE_TEST_SUITE_P(EveryInstanceBuffer, ShaderRecordLayout,
                         ::testing::ValuesIn(record_cases()),
                         [](const auto& info) { return std::string(info.param.buffer); });

TEST(ShaderRegisters, ConstantBuffersAndTexturesSitWhereTheRendererBindsThem) {
  const Reflection sprite = reflect({"monochrome_sprite_fragment", "frag"});
  ASSERT_TRUE(sprite.blocks.contains("GlobalParams"));
  // The pair is size in bytes, then binding. The 32 bytes are filled by the members below: 16, 8,
  // 4 and 4.
  EXPECT_EQ(sprite.blocks.at("GlobalParams"), std::make_pair(32, 0));
  EXPECT_EQ(sprite.constants.at("gamma_ratios"), 0u);
  EXPECT_EQ(sprite.constants.at("global_viewport_size"), 16u);
  EXPECT_EQ(sprite.constants.at("grayscale_enhanced_contrast"), 24u);
  EXPECT_EQ(sprite.constants.at("subpixel_enhanced_contrast"), 28u);
  EXPECT_EQ(sprite.bindings.at("t_sprite"), 0);
  // Sharing 0 with t_sprite is no clash, since HLSL numbers textures, samplers and writable
  // textures in separate register classes. The blur bindings below rely on the same rule.
  EXPECT_EQ(sprite.bindings.at("s_sprite"), 0);

  const Reflection surface = reflect({"surface_fragment", "frag"});
  EXPECT_EQ(surface.bindings.at("y_texture"), 2);
  EXPECT_EQ(surface.bindings.at("uv_texture"), 3);

  const Reflection blur = reflect({"blur_compute", "comp"});
  ASSERT_TRUE(blur.blocks.contains("BlurComputeParams"));
  EXPECT_EQ(blur.blocks.at("BlurComputeParams"), std::make_pair(16, 0));
  EXPECT_EQ(blur.constants.at("blur_compute_sigma"), 0u);
  EXPECT_EQ(blur.bindings.at("blur_source_texture"), 0);
  EXPECT_EQ(blur.bindings.at("blur_output_texture"), 0);
  EXPECT_EQ(blur.bindings.at("blur_bilinear"), 0);
}

}  // namespace

// Decoding of the small images written by scripts/gen/image_fixtures.py: four flat quadrants
// (red, green, blue and a half-transparent orange, or white/clear where a format needs it).

#include "davi/image/decode.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace davi::image {
namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(DAVI_FIXTURES_DIR) + "/image/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// B, G, R, A of one pixel.
std::array<int, 4> pixel(const Frame& frame, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &frame.pixels[(std::size_t{y} * frame.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void expect_near(std::array<int, 4> actual, std::array<int, 4> expected, int tolerance) {
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
  }
}

constexpr std::array<int, 4> kRed = {0, 0, 255, 255};
constexpr std::array<int, 4> kGreen = {0, 255, 0, 255};
constexpr std::array<int, 4> kBlue = {255, 0, 0, 255};
constexpr std::array<int, 4> kClear = {0, 0, 0, 0};

struct StillCase {
  const char* file;
  DetectedFormat format;
  std::uint32_t width, height;
  std::array<int, 4> bottom_right;  // the fourth quadrant differs per format
  int tolerance;                    // lossy formats
};

// One frame without delay, the four quadrants where `c` says.
void check_still(const std::vector<std::uint8_t>& bytes, const StillCase& c) {
  auto frames = decode_frames(bytes, c.format);
  ASSERT_TRUE(frames.is_ok()) << frames.error().to_string();
  ASSERT_EQ(frames->size(), 1u);
  const Frame& f = frames->front();
  EXPECT_EQ(f.width, c.width);
  EXPECT_EQ(f.height, c.height);
  EXPECT_EQ(f.pixels.size(), std::size_t{c.width} * c.height * 4);
  EXPECT_EQ(f.delay, (FrameDelay{0, 1}));
  EXPECT_EQ(f.left, 0u);
  EXPECT_EQ(f.top, 0u);
  // Sample the middle of each quadrant, away from lossy edges.
  const std::uint32_t x0 = c.width / 4, x1 = c.width * 3 / 4, y0 = c.height / 4, y1 = c.height * 3 / 4;
  expect_near(pixel(f, x0, y0), kRed, c.tolerance);
  expect_near(pixel(f, x1, y0), kGreen, c.tolerance);
  expect_near(pixel(f, x0, y1), kBlue, c.tolerance);
  expect_near(pixel(f, x1, y1), c.bottom_right, c.tolerance);
}

TEST(ImageDecode, StillImagesDecodeToOneBgraFrameWithoutDelay) {
  const StillCase cases[] = {
      {"still.png", DetectedFormat::Png, 6, 4, {50, 100, 200, 128}, 0},
      {"still.webp", DetectedFormat::Webp, 6, 4, {50, 100, 200, 128}, 0},
      {"still.jpg", DetectedFormat::Jpeg, 16, 16, {255, 255, 255, 255}, 12},
      {"still.gif", DetectedFormat::Gif, 4, 4, kClear, 0},
      // Through libtiff's RGBA reading, which premultiplies: the colour of the half-transparent
      // quadrant comes back within one step.
      {"still.tiff", DetectedFormat::Tiff, 6, 4, {50, 100, 200, 128}, 1},
      {"still.exr", DetectedFormat::OpenExr, 6, 4, {50, 100, 200, 128}, 0},
  };
  for (const StillCase& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = fixture(c.file);
    ASSERT_EQ(detect_format(bytes), c.format);
    check_still(bytes, c);
  }
}

// TGA has no signature: only a caller that knows the format reaches its decoder.
TEST(ImageDecode, TgaDecodesWhenNamed) {
  const auto bytes = fixture("still.tga");
  EXPECT_EQ(detect_format(bytes), std::nullopt);
  check_still(bytes, {"still.tga", DetectedFormat::Tga, 6, 4, {50, 100, 200, 128}, 0});
}

TEST(ImageDecode, AnimationsYieldEveryComposedFrameWithItsDelay) {
  {
    SCOPED_TRACE("anim.gif");
    auto frames = decode_frames(fixture("anim.gif"), DetectedFormat::Gif);
    ASSERT_TRUE(frames.is_ok()) << frames.error().to_string();
    ASSERT_EQ(frames->size(), 3u);
    EXPECT_EQ((*frames)[0].delay, FrameDelay::from_millis(100));
    EXPECT_EQ((*frames)[1].delay, FrameDelay::from_millis(200));
    EXPECT_EQ((*frames)[2].delay, FrameDelay::from_millis(50));
    for (const Frame& f : *frames) {
      EXPECT_EQ(f.width, 4u);
      EXPECT_EQ(f.height, 4u);
    }
    expect_near(pixel((*frames)[0], 3, 3), kRed, 0);
    // The second frame only changed the left half: the right half still shows the first.
    expect_near(pixel((*frames)[1], 0, 2), kGreen, 0);
    expect_near(pixel((*frames)[1], 3, 2), kRed, 0);
    expect_near(pixel((*frames)[2], 1, 1), kBlue, 0);
  }
  {
    SCOPED_TRACE("anim.webp");
    auto frames = decode_frames(fixture("anim.webp"), DetectedFormat::Webp);
    ASSERT_TRUE(frames.is_ok()) << frames.error().to_string();
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_EQ((*frames)[0].delay, FrameDelay::from_millis(80));
    EXPECT_EQ((*frames)[1].delay, FrameDelay::from_millis(120));
    expect_near(pixel((*frames)[0], 2, 2), kRed, 0);
    expect_near(pixel((*frames)[1], 2, 2), kGreen, 0);
  }
}

TEST(ImageDecode, TruncatedAndCorruptFilesAreErrors) {
  const struct {
    const char* file;
    DetectedFormat format;
  } files[] = {
      {"still.png", DetectedFormat::Png},   {"still.jpg", DetectedFormat::Jpeg},
      {"still.gif", DetectedFormat::Gif},   {"anim.gif", DetectedFormat::Gif},
      {"still.webp", DetectedFormat::Webp}, {"anim.webp", DetectedFormat::Webp},
      {"still.tiff", DetectedFormat::Tiff}, {"still.exr", DetectedFormat::OpenExr},
  };
  for (const auto& f : files) {
    const auto good = fixture(f.file);
    for (std::size_t keep : {good.size() / 2, good.size() - 16, std::size_t{10}, std::size_t{0}}) {
      SCOPED_TRACE(std::string(f.file) + " cut to " + std::to_string(keep));
      const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
      EXPECT_FALSE(decode_frames(cut, f.format).is_ok());
    }
    // The image data overwritten from the middle on: no valid stream survives this.
    SCOPED_TRACE(std::string(f.file) + " corrupt");
    std::vector<std::uint8_t> corrupt = good;
    for (std::size_t i = good.size() / 2; i < good.size(); ++i) corrupt[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    EXPECT_FALSE(decode_frames(corrupt, f.format).is_ok());
  }
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// One PNG chunk: length, type, data, CRC.
void append_chunk(std::vector<std::uint8_t>& out, const char* type, std::vector<std::uint8_t> data) {
  append_be32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  std::uint32_t crc = 0xffffffffu;
  for (std::uint8_t b : body) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  out.insert(out.end(), body.begin(), body.end());
  append_be32(out, crc ^ 0xffffffffu);
}

// A PNG announcing `width` × `height` RGBA pixels, with an empty data chunk.
std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  append_be32(ihdr, width);
  append_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  append_chunk(out, "IHDR", ihdr);
  append_chunk(out, "IDAT", {});
  append_chunk(out, "IEND", {});
  return out;
}

TEST(ImageDecode, ImagesOverThePixelLimitAreRefusedBeforeDecoding) {
  // 40000 × 40000 is 1.6 Gpx: refused from the header alone, nothing allocated.
  auto huge = decode_frames(png_header(40000, 40000), DetectedFormat::Png);
  ASSERT_FALSE(huge.is_ok());
  EXPECT_NE(huge.error().to_string().find("exceeds the limit"), std::string::npos)
      << huge.error().to_string();
  // An animation whose canvas alone is 4 Gpx (found by fuzzing): the canvas is checked before
  // the animation decoder allocates it.
  auto canvas = decode_frames(fixture("anim_canvas_4_gigapixels.webp"), DetectedFormat::Webp);
  ASSERT_FALSE(canvas.is_ok());
  EXPECT_NE(canvas.error().to_string().find("exceeds the limit"), std::string::npos)
      << canvas.error().to_string();
  // Every decoder honours a caller's lower limit; animations count all their frames.
  const DecodeLimits tiny{.max_pixels = 20};
  const struct {
    const char* file;
    DetectedFormat format;
  } files[] = {{"still.png", DetectedFormat::Png},   {"still.jpg", DetectedFormat::Jpeg},
               {"anim.gif", DetectedFormat::Gif},    {"still.webp", DetectedFormat::Webp},
               {"anim.webp", DetectedFormat::Webp},  {"still.tiff", DetectedFormat::Tiff},
               {"still.exr", DetectedFormat::OpenExr}, {"still.tga", DetectedFormat::Tga},
               {"still.dds", DetectedFormat::Dds},   {"still.ico", DetectedFormat::Ico}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    auto result = decode_frames(fixture(f.file), f.format, tiny);
    ASSERT_FALSE(result.is_ok());
    EXPECT_NE(result.error().to_string().find("exceeds the limit"), std::string::npos)
        << result.error().to_string();
  }
}

TEST(ImageDecode, FormatsAreDetectedFromTheirSignatures) {
  const struct {
    std::string bytes;
    std::optional<DetectedFormat> format;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), DetectedFormat::Png},
      {"\xff\xd8\xff\xe0", DetectedFormat::Jpeg},
      {"GIF89a", DetectedFormat::Gif},
      {"GIF87a", DetectedFormat::Gif},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), DetectedFormat::Webp},
      {std::string("RIFF\x10\0\0\0WAVE", 12), std::nullopt},
      {"P6\n", DetectedFormat::Pnm},
      {"BM", DetectedFormat::Bmp},
      {std::string("II*\0", 4), DetectedFormat::Tiff},
      {std::string("\0\0\1\0", 4), DetectedFormat::Ico},
      {"qoif", DetectedFormat::Qoi},
      {"farbfeld", DetectedFormat::Farbfeld},
      {"#?RADIANCE\n", DetectedFormat::Hdr},
      {std::string("MM\0*", 4), DetectedFormat::Tiff},
      {"DDS |", DetectedFormat::Dds},
      {std::string("\x76\x2f\x31\x01", 4), DetectedFormat::OpenExr},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(detect_format({data, c.bytes.size()}), c.format);
  }
}

TEST(ImageDecode, ErrorsOfTheLibraryDecodersNameTheFormat) {
  const std::uint8_t tiff[] = {'I', 'I', '*', 0, 8, 0, 0, 0};
  auto result = decode_frames(tiff, DetectedFormat::Tiff);
  ASSERT_FALSE(result.is_ok());
  EXPECT_TRUE(result.error().message().starts_with("TIFF: ")) << result.error().message();
}

void append_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A DDS header for `width` × `height` with a four-character code or, when `four_cc` is empty,
// uncompressed pixels of `bits` bits with the given R, G, B, A masks.
std::vector<std::uint8_t> dds_header(std::uint32_t width, std::uint32_t height, std::string_view four_cc,
                                     std::uint32_t bits = 0, std::array<std::uint32_t, 4> masks = {}) {
  std::vector<std::uint8_t> out = {'D', 'D', 'S', ' '};
  append_le(out, 124, 4);
  append_le(out, 0x1007, 4);  // caps, height, width, pixel format
  append_le(out, height, 4);
  append_le(out, width, 4);
  out.resize(76, 0);
  append_le(out, 32, 4);
  append_le(out, four_cc.empty() ? (masks[3] ? 0x41 : 0x40) : 0x4, 4);
  for (std::size_t i = 0; i < 4; ++i) out.push_back(four_cc.empty() ? 0 : static_cast<std::uint8_t>(four_cc[i]));
  append_le(out, bits, 4);
  for (std::uint32_t m : masks) append_le(out, m, 4);
  out.resize(128, 0);
  return out;
}

// A BC1 colour block: two 5:6:5 endpoints and one 2-bit index per row (the same across it).
void append_bc1(std::vector<std::uint8_t>& out, std::uint16_t c0, std::uint16_t c1, std::array<int, 4> rows) {
  append_le(out, c0, 2);
  append_le(out, c1, 2);
  for (int index : rows) out.push_back(static_cast<std::uint8_t>(index * 0x55));
}

constexpr std::uint16_t k565Red = 0xf800, k565Blue = 0x001f;

TEST(ImageDecode, DdsBlockCompressedAndUncompressedSurfaces) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t width, height;
    // The first pixel of each row of the first block (all pixels of a row are equal), B, G, R, A.
    std::array<std::array<int, 4>, 4> rows;
  };
  std::vector<Case> cases;
  {
    // c0 above c1: four colours, the two between them at thirds.
    auto dds = dds_header(4, 4, "DXT1");
    append_bc1(dds, k565Red, k565Blue, {0, 1, 2, 3});
    cases.push_back({"BC1, four colours", dds, 4, 4,
                     {{{0, 0, 255, 255}, {255, 0, 0, 255}, {85, 0, 170, 255}, {170, 0, 85, 255}}}});
  }
  {
    // c0 not above c1: the third colour is the midpoint, the fourth transparent black.
    auto dds = dds_header(4, 4, "DXT1");
    append_bc1(dds, k565Blue, k565Red, {0, 1, 2, 3});
    cases.push_back({"BC1, three colours and transparency", dds, 4, 4,
                     {{{255, 0, 0, 255}, {0, 0, 255, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}}});
  }
  {
    // Explicit 4-bit alpha per pixel: rows 0x0, 0x5, 0xa, 0xf.
    auto dds = dds_header(4, 4, "DXT3");
    for (int nibble : {0x0, 0x5, 0xa, 0xf}) append_le(dds, static_cast<std::uint64_t>(nibble * 0x1111), 2);
    append_bc1(dds, k565Blue, k565Red, {0, 0, 0, 0});  // four-colour mode whatever the order
    cases.push_back({"BC2", dds, 4, 4,
                     {{{255, 0, 0, 0}, {255, 0, 0, 85}, {255, 0, 0, 170}, {255, 0, 0, 255}}}});
  }
  {
    // Interpolated alpha: 255 and 0 with six steps between; rows take indices 0, 1, 2 and 7.
    auto dds = dds_header(4, 4, "DXT5");
    dds.push_back(255);
    dds.push_back(0);
    std::uint64_t bits = 0;
    const int index[4] = {0, 1, 2, 7};
    for (int i = 0; i < 16; ++i) bits |= std::uint64_t(index[i / 4]) << (3 * i);
    append_le(dds, bits, 6);
    append_bc1(dds, k565Red, k565Red, {0, 0, 0, 0});
    cases.push_back({"BC3", dds, 4, 4,
                     {{{0, 0, 255, 255}, {0, 0, 255, 0}, {0, 0, 255, 218}, {0, 0, 255, 36}}}});
  }
  {
    // 5 × 5: four blocks, the image cut from them.
    auto dds = dds_header(5, 5, "DXT1");
    for (int i = 0; i < 4; ++i) append_bc1(dds, k565Red, k565Blue, {1, 1, 1, 1});
    cases.push_back({"BC1, not a multiple of four", dds, 5, 5,
                     {{{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}}}});
  }
  {
    // 32-bit A8R8G8B8 by its masks, one pixel per row.
    auto dds = dds_header(1, 4, "", 32, {0xff0000, 0xff00, 0xff, 0xff000000});
    for (std::uint32_t argb : {0xffff0000u, 0x8000ff00u, 0x400000ffu, 0x00102030u}) append_le(dds, argb, 4);
    cases.push_back({"uncompressed", dds, 1, 4,
                     {{{0, 0, 255, 255}, {0, 255, 0, 128}, {255, 0, 0, 64}, {48, 32, 16, 0}}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(detect_format(c.bytes), DetectedFormat::Dds);
    auto frames = decode_frames(c.bytes, DetectedFormat::Dds);
    ASSERT_TRUE(frames.is_ok()) << frames.error().to_string();
    const Frame& f = frames->front();
    ASSERT_EQ(f.width, c.width);
    ASSERT_EQ(f.height, c.height);
    for (std::uint32_t y = 0; y < 4; ++y) {
      SCOPED_TRACE(y);
      expect_near(pixel(f, 0, y), c.rows[y], 0);
      expect_near(pixel(f, std::min(3u, c.width - 1), y), c.rows[y], 0);
    }
    // Short by one byte, or over a lower pixel cap: errors.
    std::vector<std::uint8_t> cut = c.bytes;
    cut.pop_back();
    EXPECT_FALSE(decode_frames(cut, DetectedFormat::Dds).is_ok());
    EXPECT_FALSE(decode_frames(c.bytes, DetectedFormat::Dds, {.max_pixels = 3}).is_ok());
  }
  auto other = dds_header(4, 4, "ATI2");
  other.resize(other.size() + 16, 0);
  EXPECT_FALSE(decode_frames(other, DetectedFormat::Dds).is_ok());
}

// An icon directory over the given (width, height, bit depth, payload) entries.
std::vector<std::uint8_t> ico_file(const std::vector<std::tuple<int, int, int, std::vector<std::uint8_t>>>& entries) {
  std::vector<std::uint8_t> out = {0, 0, 1, 0};
  append_le(out, entries.size(), 2);
  std::size_t offset = 6 + 16 * entries.size();
  for (const auto& [w, h, bpp, payload] : entries) {
    out.push_back(static_cast<std::uint8_t>(w));
    out.push_back(static_cast<std::uint8_t>(h));
    out.insert(out.end(), {0, 0, 1, 0});
    append_le(out, static_cast<std::uint64_t>(bpp), 2);
    append_le(out, payload.size(), 4);
    append_le(out, offset, 4);
    offset += payload.size();
  }
  for (const auto& entry : entries) out.insert(out.end(), std::get<3>(entry).begin(), std::get<3>(entry).end());
  return out;
}

// A 2 × 2 24-bit bitmap without file header (rows bottom up: blue, green / red, white) and its
// mask, which makes the top-right pixel transparent.
std::vector<std::uint8_t> ico_bitmap() {
  std::vector<std::uint8_t> dib;
  append_le(dib, 40, 4);
  append_le(dib, 2, 4);
  append_le(dib, 4, 4);  // twice the height: colour rows and mask rows
  append_le(dib, 1, 2);
  append_le(dib, 24, 2);
  dib.resize(40, 0);
  dib.insert(dib.end(), {255, 0, 0, 0, 255, 0, 0, 0});        // bottom row: blue, green, padding
  dib.insert(dib.end(), {0, 0, 255, 255, 255, 255, 0, 0});    // top row: red, white, padding
  dib.insert(dib.end(), {0x00, 0, 0, 0, 0x40, 0, 0, 0});      // mask, bottom row first
  return dib;
}

TEST(ImageDecode, IconsReadTheirLargestImageFromPngOrBitmapPayloads) {
  const auto png = fixture("still.png");
  // The 1 × 1 entry is smaller: the 6 × 4 PNG is read, whatever its place in the directory.
  const auto with_png = ico_file({{1, 1, 32, ico_bitmap()}, {6, 4, 32, png}});
  ASSERT_EQ(detect_format(with_png), DetectedFormat::Ico);
  check_still(with_png, {"icon with a PNG", DetectedFormat::Ico, 6, 4, {50, 100, 200, 128}, 0});

  auto frames = decode_frames(ico_file({{2, 2, 24, ico_bitmap()}}), DetectedFormat::Ico);
  ASSERT_TRUE(frames.is_ok()) << frames.error().to_string();
  const Frame& f = frames->front();
  ASSERT_EQ(f.width, 2u);
  ASSERT_EQ(f.height, 2u);
  expect_near(pixel(f, 0, 0), kRed, 0);
  expect_near(pixel(f, 1, 0), kClear, 0);
  expect_near(pixel(f, 0, 1), kBlue, 0);
  expect_near(pixel(f, 1, 1), kGreen, 0);

  // An entry pointing past the end, a bitmap cut short, an empty directory.
  auto outside = ico_file({{2, 2, 24, ico_bitmap()}});
  outside.resize(outside.size() - 20);
  auto short_bitmap = ico_bitmap();
  short_bitmap.resize(50);
  for (const auto& bad : {outside, ico_file({{2, 2, 24, short_bitmap}}), ico_file({})}) {
    EXPECT_FALSE(decode_frames(bad, DetectedFormat::Ico).is_ok());
  }
  EXPECT_FALSE(decode_frames(ico_file({{2, 2, 24, ico_bitmap()}}), DetectedFormat::Ico, {.max_pixels = 3}).is_ok());
}

TEST(ImageDecode, QoiAndFarbfeldDecodeTheirOwnTinyImages) {
  // QOI 2 × 1: an RGBA chunk (10, 20, 30, 40), then a run of one, then the end marker.
  const std::vector<std::uint8_t> qoi = {'q', 'o', 'i', 'f', 0, 0, 0, 2, 0, 0, 0, 1, 4, 0,
                                         0xff, 10, 20, 30, 40, 0xc0, 0, 0, 0, 0, 0, 0, 0, 1};
  auto q = decode_frames(qoi, DetectedFormat::Qoi);
  ASSERT_TRUE(q.is_ok()) << q.error().to_string();
  EXPECT_EQ(q->front().pixels, (std::vector<std::uint8_t>{30, 20, 10, 40, 30, 20, 10, 40}));
  std::vector<std::uint8_t> truncated_qoi(qoi.begin(), qoi.begin() + 17);
  truncated_qoi.insert(truncated_qoi.end(), 8, 0);
  EXPECT_FALSE(decode_frames(truncated_qoi, DetectedFormat::Qoi).is_ok());
  // farbfeld 1 × 1: 16-bit big-endian channels.
  const std::vector<std::uint8_t> ff = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd', 0, 0, 0, 1, 0, 0, 0, 1,
                                        0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xff, 0xff};
  auto f = decode_frames(ff, DetectedFormat::Farbfeld);
  ASSERT_TRUE(f.is_ok()) << f.error().to_string();
  EXPECT_EQ(f->front().pixels, (std::vector<std::uint8_t>{0x9a, 0x56, 0x12, 0xff}));
  EXPECT_FALSE(decode_frames(std::span(ff).first(20), DetectedFormat::Farbfeld).is_ok());
}

TEST(ImageDecode, PremultipliedSwapMakesAlphaStraight) {
  // R, G, B, A premultiplied in; B, G, R, A straight out. Alpha 0 keeps its swapped bytes.
  std::vector<std::uint8_t> pixels = {64, 10, 5, 128, 9, 8, 7, 0, 255, 255, 255, 255};
  ASSERT_TRUE(swap_r_and_b_pa(pixels).is_ok());
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{9, 19, 127, 128, 7, 8, 9, 0, 255, 255, 255, 255}));
  std::vector<std::uint8_t> odd(6);
  EXPECT_EQ(swap_r_and_b_pa(odd).error().message(), "swap_r_and_b_pa color must be a multiple of 4");
  EXPECT_EQ(swap_r_and_b(odd).error().message(), "swap_r_and_b value must be a multiple of 4");
}

}  // namespace
}  // namespace davi::image

// Decoding of the small images written by scripts/gen/image_fixtures.py: four flat quadrants
// (red, green, blue and a half-transparent orange, or white/clear where a format needs it).

#include "davi/image/decode.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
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

TEST(ImageDecode, StillImagesDecodeToOneBgraFrameWithoutDelay) {
  const StillCase cases[] = {
      {"still.png", DetectedFormat::Png, 6, 4, {50, 100, 200, 128}, 0},
      {"still.webp", DetectedFormat::Webp, 6, 4, {50, 100, 200, 128}, 0},
      {"still.jpg", DetectedFormat::Jpeg, 16, 16, {255, 255, 255, 255}, 12},
      {"still.gif", DetectedFormat::Gif, 4, 4, kClear, 0},
  };
  for (const StillCase& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = fixture(c.file);
    ASSERT_EQ(detect_format(bytes), c.format);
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
               {"anim.webp", DetectedFormat::Webp}};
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
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(detect_format({data, c.bytes.size()}), c.format);
  }
}

TEST(ImageDecode, RecognisedFormatsWithoutADecoderSayWhich) {
  const std::uint8_t tiff[] = {'I', 'I', '*', 0, 8, 0, 0, 0};
  auto result = decode_frames(tiff, DetectedFormat::Tiff);
  ASSERT_FALSE(result.is_ok());
  EXPECT_EQ(result.error().message(), "image format unsupported: TIFF");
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

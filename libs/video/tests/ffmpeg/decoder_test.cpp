// The FFmpeg decoder: known colours out of both clips, seeking, file URLs, and bad input that
// must end in an error value (or a clean end), never a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "tests/ffmpeg/test_support.h"

namespace video::ffmpeg {
namespace {

using testing::centre_colour;
using testing::fixture;
using testing::near;
using testing::read_fixture;
using testing::Rgb;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

std::string text(Rgb c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The colour of the 2x2 block of `pic` whose top left is (x, y), with the chroma sample under it.
Rgb colour_at(const Picture& pic, int x, int y) {
  SurfacePlane luma{.width = 2, .height = 2, .channels = 1, .bytes = {}};
  SurfacePlane chroma{.width = 1, .height = 1, .channels = 2, .bytes = {}};
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx)
      luma.bytes.push_back(
          pic.luma->bytes[static_cast<std::size_t>((y + dy) * pic.width + x + dx)]);
  const std::size_t ci = static_cast<std::size_t>((y / 2) * pic.chroma->width + x / 2) * 2;
  chroma.bytes = {pic.chroma->bytes[ci], pic.chroma->bytes[ci + 1]};
  return centre_colour(luma, chroma, false);
}

// The committed clips, and the same pictures as a camera's AVI: H.264 with B-frames (stored in
// decoding order, without presentation times) beside PCM sound.
TEST(Decoder, PicturesCarryTheSourceColoursAndTimes) {
  const std::string avi = testing::generated_clip_file(
      "rgb_h264_pcm.avi",
      "-f lavfi -i color=c=0xff0000:s=160x90:r=10:d=1 -f lavfi -i color=c=0x00ff00:s=160x90:r=10:d=1 "
      "-f lavfi -i color=c=0x0000ff:s=160x90:r=10:d=1 -f lavfi -i sine=frequency=1000:duration=3 "
      "-filter_complex '[0][1][2]concat=n=3:v=1:a=0,format=yuv420p[v]' -map '[v]' -map 3 "
      "-c:v libx264 -g 10 -bf 2 -colorspace bt470bg -c:a pcm_s16le");
  ASSERT_FALSE(avi.empty()) << "ffmpeg could not make the clip";
  for (const std::string& path : {fixture("rgb_h264.mp4"), fixture("rgb_vp9.webm"), avi}) {
    SCOPED_TRACE(path);
    auto d = Decoder::open(path);
    ASSERT_TRUE(d) << d.error().to_string();
    Decoder& decoder = **d;
    EXPECT_EQ(decoder.width(), 160);
    EXPECT_EQ(decoder.height(), 90);
    ASSERT_TRUE(decoder.duration());
    EXPECT_NEAR(*decoder.duration(), 3.0, 0.05);
    int count = 0;
    for (;;) {
      auto p = decoder.next();
      ASSERT_TRUE(p) << p.error().to_string();
      if (!*p) break;
      const Picture& pic = **p;
      EXPECT_NEAR(pic.seconds, count * 0.1, 1e-3);
      EXPECT_FALSE(pic.bt709);
      ASSERT_EQ(pic.luma->bytes.size(), 160u * 90u);
      ASSERT_EQ(pic.chroma->bytes.size(), 80u * 45u * 2u);
      const Rgb want = pic.seconds < 0.95 ? kRed : pic.seconds < 1.95 ? kGreen : kBlue;
      const Rgb got = centre_colour(*pic.luma, *pic.chroma, false);
      EXPECT_TRUE(near(got, want))
          << "t=" << pic.seconds << " got " << text(got) << " want " << text(want);
      ++count;
    }
    EXPECT_EQ(count, 30);
  }
}

// Planes of dropped pictures are used again; those of pictures still held (by a frame being drawn)
// must never be written over.
TEST(Decoder, PicturesStillHeldKeepTheirColoursWhileLaterOnesDecode) {
  auto d = Decoder::open(fixture("rgb_h264.mp4"));
  ASSERT_TRUE(d) << d.error().to_string();
  std::vector<Picture> held;
  for (int i = 0;; ++i) {
    auto p = (*d)->next();
    ASSERT_TRUE(p) << p.error().to_string();
    if (!*p) break;
    if (i % 3 == 0) held.push_back(std::move(**p));  // the others are dropped at once
  }
  ASSERT_EQ(held.size(), 10u);
  for (const Picture& pic : held) {
    const Rgb want = pic.seconds < 0.95 ? kRed : pic.seconds < 1.95 ? kGreen : kBlue;
    const Rgb got = centre_colour(*pic.luma, *pic.chroma, false);
    EXPECT_TRUE(near(got, want)) << "t=" << pic.seconds << " got " << text(got) << " want "
                                 << text(want);
  }
}

TEST(Decoder, SeekLandsOnTheKeyFrameBeforeTheTarget) {
  auto d = Decoder::open(fixture("rgb_h264.mp4"));
  ASSERT_TRUE(d);
  ASSERT_TRUE((*d)->seek(1.55));
  auto p = (*d)->next();
  ASSERT_TRUE(p && *p);
  EXPECT_NEAR((**p).seconds, 1.0, 1e-3);  // key frames every second
  EXPECT_TRUE(near(centre_colour(*(**p).luma, *(**p).chroma, false), kGreen));
  // Seeking back after the end starts over.
  while (auto q = (*d)->next()) {
    if (!*q) break;
  }
  ASSERT_TRUE((*d)->seek(0));
  auto first = (*d)->next();
  ASSERT_TRUE(first && *first);
  EXPECT_NEAR((**first).seconds, 0.0, 1e-3);
}

// The number a 128x32 picture of xvid_numbered() carries: bit b is the left-to-right 16-pixel
// block b of its top half, white for 1.
int carried_number(const Picture& pic) {
  int number = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (pic.luma->bytes[static_cast<std::size_t>(8 * pic.width + bit * 16 + 8)] > 128)
      number |= 1 << bit;
  return number;
}

// 3 s at 30 pictures a second, each carrying its number, with MP3 (a camera's or a download's
// Xvid AVI), a key frame each second: `video` names the encoder. Xvid's own (libxvid) packs a
// reference and the B-frame before it into one chunk, a placeholder chunk after, and writes an
// empty chunk for each picture it holds back at the start; FFmpeg's (mpeg4) stores them plainly.
std::string xvid_numbered(const char* name, const char* video) {
  return testing::generated_clip_file(
      name, std::string("-f lavfi -i \"color=c=black:s=128x32:r=30:d=3,geq=lum='if(lt(Y\\,16)\\,"
                        "255*mod(floor(N/pow(2\\,floor(X/16)))\\,2)\\,128)':cb=128:cr=128,"
                        "format=yuv420p\" -f lavfi -i sine=frequency=1000:sample_rate=22050:"
                        "duration=3 -g 30 -q:v 2 -c:a libmp3lame -b:a 32k -ac 1 ") +
                video);
}

// Camera AVIs. AVI stores decoding times only, and FFmpeg gives a picture the time of the chunk
// that brought it out of the decoder: each picture must get its own time (its number over the
// rate), in order, from a seek too, where B-frames that refer to pictures before the key frame
// are dropped. MPEG-4 part 2 with two B-frames: the ramp (its centre box tells the picture:
// limited-range 16 + 10 per picture), and numbered pictures as Xvid packs them (its pictures
// otherwise three intervals late) and as FFmpeg stores them. Motion JPEG: full-range 4:2:2, red
// for a second then green.
TEST(Decoder, AviCameraClipsGiveEachPictureItsOwnTime) {
  struct Case {
    std::string clip;
    int rate;
    int pictures;
    std::function<bool(const Picture&, int number)> right;
    int key_after_seek;  // the first picture from a seek to 1.25 s
    int width = 64, height = 48;
  };
  const auto ramp = [](const Picture& pic, int number) {
    const int level =
        pic.luma->bytes[static_cast<std::size_t>(pic.height / 2 * pic.width + pic.width / 2)];
    const int want = 10 * number * 255 / 219;  // stretched to full range
    if (std::abs(level - want) <= 4) return true;
    ADD_FAILURE() << "picture " << number << " has level " << level << ", want " << want;
    return false;
  };
  const auto red_then_green = [](const Picture& pic, int number) {
    const Rgb got = centre_colour(*pic.luma, *pic.chroma, false);
    if (near(got, number < 10 ? kRed : kGreen)) return true;
    ADD_FAILURE() << "picture " << number << " is " << text(got);
    return false;
  };
  const auto numbered = [](const Picture& pic, int number) {
    if (carried_number(pic) == number) return true;
    ADD_FAILURE() << "picture " << carried_number(pic) << " has the time of picture " << number;
    return false;
  };
  const std::string packed = xvid_numbered("numbered_libxvid_mp3.avi", "-c:v libxvid -bf 2");
  const std::string plain =
      xvid_numbered("numbered_mpeg4_mp3.avi", "-c:v mpeg4 -vtag XVID -bf 2 -sc_threshold 1000000000");
  ASSERT_FALSE(packed.empty() || plain.empty()) << "ffmpeg could not make the clips";
  // The ramp's second key frame is picture 12, whose B-frames before it refer to the first second.
  const Case cases[] = {{fixture("ramp_mpeg4_mp3.avi"), 10, 20, ramp, 12},
                        {fixture("rg_mjpeg_pcm.avi"), 10, 20, red_then_green, 12},
                        // Xvid keeps its last two pictures back for good.
                        {packed, 30, 88, numbered, 30, 128, 32},
                        {plain, 30, 90, numbered, 30, 128, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    auto d = Decoder::open(c.clip);
    ASSERT_TRUE(d) << d.error().to_string();
    Decoder& decoder = **d;
    EXPECT_EQ(decoder.width(), c.width);
    EXPECT_EQ(decoder.height(), c.height);
    for (const double from : {-1.0, 1.25, 0.0}) {  // from the start, after a seek, back again
      SCOPED_TRACE(from);
      if (from >= 0) {
        ASSERT_TRUE(decoder.seek(from));
      }
      int count = 0, first = -1;
      double last = -1;
      for (;;) {
        auto p = decoder.next();
        ASSERT_TRUE(p) << p.error().to_string();
        if (!*p) break;
        const Picture& pic = **p;
        const int number = static_cast<int>(std::lround(pic.seconds * c.rate));
        EXPECT_NEAR(pic.seconds, static_cast<double>(number) / c.rate, 1e-3);
        EXPECT_GT(pic.seconds, last) << "out of order";
        last = pic.seconds;
        if (first < 0) first = number;
        if (!c.right(pic, number)) break;
        ++count;
      }
      // The key frame at or before the target: every picture of the Motion JPEG.
      EXPECT_EQ(first, from > 1 ? c.key_after_seek : 0);
      EXPECT_EQ(count, c.pictures - first);
    }
  }
}

// Phone clips carry their turn as a display matrix; the pictures and the size are turned as
// ffmpeg turns them (its transpose, or both flips for 180). The clip's quarters: red, green
// over blue, white.
TEST(Decoder, DisplayRotationTurnsThePicturesAsFfmpegDoes) {
  constexpr Rgb kWhite{255, 255, 255};
  struct Case {
    const char* clip;
    int width, height;
    Rgb top_left, top_right, bottom_left, bottom_right;
  };
  const Case cases[] = {
      {"rotate_90_h264.mp4", 32, 64, kGreen, kWhite, kRed, kBlue},
      {"rotate_180_h264.mp4", 64, 32, kWhite, kBlue, kGreen, kRed},
      {"rotate_270_h264.mp4", 32, 64, kBlue, kRed, kWhite, kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    auto d = Decoder::open(fixture(c.clip));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ((*d)->width(), c.width);
    EXPECT_EQ((*d)->height(), c.height);
    auto p = (*d)->next();
    ASSERT_TRUE(p && *p);
    const Picture& pic = **p;
    ASSERT_EQ(pic.width, c.width);
    ASSERT_EQ(pic.height, c.height);
    ASSERT_EQ(pic.chroma->width, c.width / 2);
    const auto at = [&](int x, int y) { return colour_at(pic, x, y); };
    const int r = c.width - 6, b = c.height - 6;
    EXPECT_TRUE(near(at(4, 4), c.top_left)) << text(at(4, 4));
    EXPECT_TRUE(near(at(r, 4), c.top_right)) << text(at(r, 4));
    EXPECT_TRUE(near(at(4, b), c.bottom_left)) << text(at(4, b));
    EXPECT_TRUE(near(at(r, b), c.bottom_right)) << text(at(r, b));
  }
}

// A block shows the picture at its own size: pictures are made at the display size (given as
// shown, after the turn; never above the video's own size), in the source's colours, and a
// new size applies to the next picture and to the one made again from its decoded frame.
TEST(Decoder, PicturesAreMadeAtTheDisplaySizeNeverLarger) {
  constexpr Rgb kWhite{255, 255, 255};
  // Flat red in other layouts and ranges, which swscale must scale without changing the range.
  const auto red = [](const char* name, const char* pix_fmt) {
    return testing::generated_clip_file(
        name, std::string("-f lavfi -i color=c=red:s=64x32:r=10:d=1 -pix_fmt ") + pix_fmt +
                  " -c:v libx264 -qp 0");
  };
  struct Case {
    std::string clip;
    std::pair<int, int> display;
    int width, height;
    Rgb top_left, top_right, bottom_left, bottom_right;
  };
  const Case cases[] = {
      {fixture("rgb_h264.mp4"), {80, 45}, 80, 45, kRed, kRed, kRed, kRed},
      {fixture("rgb_h264.mp4"), {640, 360}, 160, 90, kRed, kRed, kRed, kRed},
      {fixture("rotate_90_h264.mp4"), {16, 32}, 16, 32, kGreen, kWhite, kRed, kBlue},
      {fixture("rotate_90_h264.mp4"), {64, 128}, 32, 64, kGreen, kWhite, kRed, kBlue},
      {fixture("rotate_180_h264.mp4"), {32, 16}, 32, 16, kWhite, kBlue, kGreen, kRed},
      {fixture("rotate_270_h264.mp4"), {18, 36}, 18, 36, kBlue, kRed, kWhite, kGreen},
      {red("red_444.mp4", "yuv444p"), {32, 16}, 32, 16, kRed, kRed, kRed, kRed},
      {red("red_full_range.mp4", "yuvj420p"), {32, 16}, 32, 16, kRed, kRed, kRed, kRed},
      {red("red_full_range_444.mp4", "yuvj444p"), {32, 16}, 32, 16, kRed, kRed, kRed, kRed},
  };
  // The colour of the 2x2 block at the centre of each quarter.
  const auto quarter = [](const Picture& pic, int qx, int qy) {
    return colour_at(pic, (2 * qx + 1) * pic.width / 4 - 1, (2 * qy + 1) * pic.height / 4 - 1);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip + " shown at " + std::to_string(c.display.first) + "x" +
                 std::to_string(c.display.second));
    auto d = Decoder::open(c.clip);
    ASSERT_TRUE(d) << d.error().to_string();
    auto first = (*d)->next();
    ASSERT_TRUE(first && *first);
    const int own_width = (**first).width, own_height = (**first).height;
    (*d)->set_display_size(c.display);
    auto again = (*d)->convert(**first);
    ASSERT_TRUE(again) << again.error().to_string();
    auto next = (*d)->next();
    ASSERT_TRUE(next && *next);
    for (const Picture* pic : {&*again, &**next}) {
      ASSERT_EQ(pic->width, c.width);
      ASSERT_EQ(pic->height, c.height);
      ASSERT_EQ(pic->luma->bytes.size(), static_cast<std::size_t>(c.width * c.height));
      ASSERT_EQ(pic->chroma->width, (c.width + 1) / 2);
      ASSERT_EQ(pic->chroma->height, (c.height + 1) / 2);
      EXPECT_EQ(pic->shown_width, own_width) << "the video's own size is kept for its aspect";
      EXPECT_EQ(pic->shown_height, own_height);
      EXPECT_TRUE(near(quarter(*pic, 0, 0), c.top_left)) << text(quarter(*pic, 0, 0));
      EXPECT_TRUE(near(quarter(*pic, 1, 0), c.top_right)) << text(quarter(*pic, 1, 0));
      EXPECT_TRUE(near(quarter(*pic, 0, 1), c.bottom_left)) << text(quarter(*pic, 0, 1));
      EXPECT_TRUE(near(quarter(*pic, 1, 1), c.bottom_right)) << text(quarter(*pic, 1, 1));
    }
  }
}

// An HDR phone clip's BT.2020 colours come out as ffmpeg's default conversion gives them (the
// source's 0x20c040, within coding loss), not as BT.601 would read them (green off by ~20):
// at 8 bits and as phones record it (10-bit HEVC, read straight from its 16-bit samples), at
// its own size and scaled (through swscale first).
TEST(Decoder, Bt2020PicturesKeepTheirColours) {
  const std::string ten_bit =
      testing::generated_clip_file("bt2020_pq_hevc10.mp4",
                                   "-f lavfi -i color=c=0x20c040:s=64x64:r=10:d=0.3 -vf "
                                   "scale=out_color_matrix=bt2020:out_range=tv,"
                                   "format=yuv420p10le -c:v libx265 -x265-params "
                                   "log-level=error:colorprim=bt2020:transfer=smpte2084:"
                                   "colormatrix=bt2020nc");
  ASSERT_FALSE(ten_bit.empty()) << "ffmpeg could not make the 10-bit clip";
  for (const std::string& clip : {fixture("bt2020_pq_h264.mp4"), ten_bit}) {
    for (const bool scaled : {false, true}) {
      SCOPED_TRACE(clip + (scaled ? " scaled" : ""));
      auto d = Decoder::open(clip);
      ASSERT_TRUE(d) << d.error().to_string();
      if (scaled) (*d)->set_display_size(std::pair{32, 32});
      auto p = (*d)->next();
      ASSERT_TRUE(p && *p);
      const Picture& pic = **p;
      ASSERT_EQ(pic.width, scaled ? 32 : 64);
      ASSERT_TRUE(pic.bt709) << "drawn through the BT.709 matrix it was converted to";
      const Rgb got = centre_colour(*pic.luma, *pic.chroma, true);
      EXPECT_TRUE(near(got, {32, 192, 64})) << text(got);
    }
  }
}

TEST(Decoder, FileUrlsBecomePlainPaths) {
  struct Case {
    const char* url;
    const char* path;
  };
  const Case cases[] = {{"file:///home/u/my%20clip.mp4", "/home/u/my clip.mp4"},
                        {"file://localhost/a/b.mp4", "/a/b.mp4"},
                        {"file:/a.mp4", "/a.mp4"},
                        {"/plain/path.mp4", "/plain/path.mp4"},
                        {"file://otherhost/a.mp4", ""},
                        {"file:///a%00b", ""},
                        {"file:///bad%zz", "/bad%zz"},
                        {"relative.mp4", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(local_path(c.url), c.path);
  }
}

// Every step of a damaged source ends in an error or a clean end of stream; pictures that do
// come out are inside the limits.
TEST(Decoder, BadInputEndsInAnErrorNeverACrash) {
  const std::vector<std::uint8_t> mp4 = read_fixture("rgb_h264.mp4");
  const std::vector<std::uint8_t> webm = read_fixture("rgb_vp9.webm");
  ASSERT_FALSE(mp4.empty());
  // The avc1 sample entry's width and height (16 bits each) patched to `w` x `h`.
  const auto with_size = [&](std::uint16_t w, std::uint16_t h) {
    std::vector<std::uint8_t> b = mp4;
    const std::uint8_t tag[] = {'a', 'v', 'c', '1'};
    const auto at = std::search(b.begin(), b.end(), std::begin(tag), std::end(tag));
    const std::size_t size_at = static_cast<std::size_t>(at - b.begin()) + 4 + 24;
    b[size_at] = static_cast<std::uint8_t>(w >> 8), b[size_at + 1] = static_cast<std::uint8_t>(w);
    b[size_at + 2] = static_cast<std::uint8_t>(h >> 8),
                b[size_at + 3] = static_cast<std::uint8_t>(h);
    return b;
  };
  const auto corrupt = [](std::vector<std::uint8_t> b, std::size_t from, std::size_t step) {
    for (std::size_t i = from; i < b.size(); i += step) b[i] ^= 0x5A;
    return b;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* open_error;  // expected error of the open, or null when it may open
  };
  std::vector<std::uint8_t> random(4000);
  std::uint32_t seed = 12345;
  for (auto& b : random) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  const std::string text = "<html>not a video</html>";
  const Case cases[] = {
      {"empty", {}, ""},
      {"html", {text.begin(), text.end()}, ""},
      {"random bytes", random, ""},
      {"mp4 cut at 10%",
       {mp4.begin(), mp4.begin() + static_cast<std::ptrdiff_t>(mp4.size() / 10)},
       ""},
      {"mp4 cut at 60%",
       {mp4.begin(), mp4.begin() + static_cast<std::ptrdiff_t>(mp4.size() * 6 / 10)},
       nullptr},
      {"webm cut at 50%",
       {webm.begin(), webm.begin() + static_cast<std::ptrdiff_t>(webm.size() / 2)},
       nullptr},
      {"mp4 corrupt every 97th byte from 1 kB", corrupt(mp4, 1000, 97), nullptr},
      {"webm corrupt every 61st byte from 300", corrupt(webm, 300, 61), nullptr},
      {"header 0x0", with_size(0, 0), nullptr},
      {"header 65535x65535", with_size(65535, 65535), nullptr},
      {"too wide", read_fixture("too_wide_h264.mp4"), "video size out of range: 8208x16"},
      {"unsupported codec", read_fixture("unsupported_mpeg2.mkv"),
       "unsupported video codec: mpeg2video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Decoder::open_memory(c.bytes);
    if (c.open_error != nullptr) {
      ASSERT_TRUE(d.is_err());
      if (*c.open_error != 0) {
        EXPECT_EQ(d.error().to_string(), c.open_error);
      }
      continue;
    }
    if (!d) continue;
    for (int i = 0; i < 100; ++i) {
      auto p = (*d)->next();
      if (!p || !*p) break;
      EXPECT_LE((**p).width, kMaxDimension);
      EXPECT_LE((**p).height, kMaxDimension);
      EXPECT_EQ((**p).luma->bytes.size(),
                static_cast<std::size_t>((**p).width) * static_cast<std::size_t>((**p).height));
    }
  }
}

// What a user reads names the step that failed; FFmpeg's own text is its cause.
TEST(Decoder, FfmpegsReasonIsTheCauseOfTheStepThatFailed) {
  const std::string html = "<html>not a video</html>";
  auto d = Decoder::open_memory({reinterpret_cast<const std::uint8_t*>(html.data()), html.size()});
  ASSERT_TRUE(d.is_err());
  EXPECT_EQ(d.error().message(), "failed to open the media source");
  ASSERT_NE(d.error().cause(), nullptr);
  EXPECT_EQ(d.error().cause()->message(), "Invalid data found when processing input");
  EXPECT_EQ(d.error().to_string(),
            "failed to open the media source: Invalid data found when processing input");
}

TEST(Decoder, OnlyPlainFilesAreOpened) {
  for (const char* path : {"/dev/zero", "/nonexistent/clip.mp4", "/tmp"}) {
    SCOPED_TRACE(path);
    auto d = Decoder::open(path);
    ASSERT_TRUE(d.is_err());
    EXPECT_EQ(d.error().to_string(), std::string("not a regular file: ") + path);
  }
}

}  // namespace
}  // namespace video::ffmpeg

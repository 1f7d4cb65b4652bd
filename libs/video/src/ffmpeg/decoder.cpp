// Decoder: FFmpeg demuxing and decoding, limits, and the way to full-range NV12 (colour.cpp).
#include "ffmpeg/decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "ffmpeg/demuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "ffmpeg/colour.h"
#include "xlog/log.h"

namespace video::ffmpeg {

namespace {

constexpr xlog::Target kDecoderLog{"video::ffmpeg::decoder"};

// The containers and codecs a video block may carry; everything else of FFmpeg's (playlists,
// image sequences, device inputs, exotic codecs) stays out of reach of content.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi";
constexpr const char* kCodecs = "h264,hevc,vp8,vp9,av1,libdav1d,mpeg4,mjpeg";
constexpr const char* kNetworkProtocols = "http,https,tcp,tls";
constexpr const char* kFileProtocols = "file";
// Enough to find the streams of any sane file without reading a live stream for long.
constexpr const char* kProbeSize = "2000000";
constexpr const char* kAnalyzeMicros = "3000000";

}  // namespace

xstd::Error av_error(std::string_view step, int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(code, text.data(), text.size());
  return xstd::make_error(text.data()).context(std::string(step));
}

AVDictionary* demuxer_options(bool network, const char* codecs, const DecoderOptions& options) {
  AVDictionary* dict = nullptr;
  av_dict_set(&dict, "protocol_whitelist", network ? kNetworkProtocols : kFileProtocols, 0);
  av_dict_set(&dict, "format_whitelist", kFormats, 0);
  av_dict_set(&dict, "codec_whitelist", codecs, 0);
  av_dict_set(&dict, "probesize", kProbeSize, 0);
  av_dict_set(&dict, "analyzeduration", kAnalyzeMicros, 0);
  if (network) {
    av_dict_set_int(&dict, "rw_timeout", options.io_timeout.count(), 0);
    av_dict_set_int(&dict, "timeout", options.io_timeout.count(), 0);
    av_dict_set(&dict, "reconnect", "0", 0);
  }
  return dict;
}

void route_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_callback([](void*, int level, const char* format, va_list args) {
      if (level > AV_LOG_WARNING || !xlog::level_enabled(xlog::Level::debug)) return;
      std::array<char, 512> line{};
      std::vsnprintf(line.data(), line.size(), format, args);
      std::string_view text(line.data());
      while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
      kDecoderLog.debug("ffmpeg={}", text);
    });
  });
}

namespace {

// A codec as FFmpeg names it, else the container's tag for it (an AVI's four characters).
std::string codec_label(const AVCodecParameters* par) {
  if (par->codec_id != AV_CODEC_ID_NONE) return avcodec_get_name(par->codec_id);
  if (par->codec_tag != 0) {
    std::array<char, AV_FOURCC_MAX_STRING_SIZE> tag{};
    return av_fourcc_make_string(tag.data(), par->codec_tag);
  }
  return "unknown";
}

xstd::Error unsupported_codec(const AVCodecParameters* par) {
  return xstd::make_error("unsupported video codec: " + codec_label(par));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The turn ffmpeg's player applies for a display matrix, in degrees clockwise: 0, 90, 180 or 270
// (other angles and mirrored matrices are drawn as coded).
int display_turn(const AVStream* stream) {
  std::size_t size = 0;
  const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (data == nullptr || size < 9 * sizeof(std::int32_t)) return 0;
  std::array<std::int32_t, 9> matrix{};
  std::memcpy(matrix.data(), data, sizeof matrix);
  const double angle = av_display_rotation_get(matrix.data());
  if (!std::isfinite(angle)) return 0;
  double theta = -std::round(angle);
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  for (const int turn : {90, 180, 270})
    if (std::fabs(theta - turn) < 1.0) return turn;
  return 0;
}

// `out` := `in` turned clockwise by `turn` degrees (90, 180, 270), `channels` bytes a sample.
void turn_plane(const SurfacePlane& in, int turn, SurfacePlane& out) {
  const int w = in.width, h = in.height;
  const auto ch = static_cast<std::size_t>(in.channels);
  out.channels = in.channels;
  out.width = turn == 180 ? w : h;
  out.height = turn == 180 ? h : w;
  out.bytes.resize(in.bytes.size());
  const auto at = [&](int col, int row) {
    const auto index = static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col);
    return in.bytes.data() + index * ch;
  };
  std::uint8_t* o = out.bytes.data();
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x, o += ch) {
      const std::uint8_t* src = turn == 90    ? at(y, h - 1 - x)
                                : turn == 180 ? at(w - 1 - x, h - 1 - y)
                                              : at(w - 1 - y, x);
      std::memcpy(o, src, ch);
    }
  }
}

// Planes of pictures already shown come back here: a fresh 1080p picture would otherwise fault in
// and zero 3 MB before being written over. Planes are let go of on any thread (the renderer's
// frame may hold the last reference).
struct PlanePool {
  std::mutex mutex;
  std::vector<std::unique_ptr<SurfacePlane>> free;
};
constexpr std::size_t kPooledPlanes = 8;

std::shared_ptr<SurfacePlane> take_plane(const std::shared_ptr<PlanePool>& pool) {
  std::unique_ptr<SurfacePlane> plane;
  {
    std::lock_guard lock(pool->mutex);
    if (!pool->free.empty()) {
      plane = std::move(pool->free.back());
      pool->free.pop_back();
    }
  }
  if (!plane) plane = std::make_unique<SurfacePlane>();
  return {plane.release(), [pool](SurfacePlane* p) {
            std::unique_ptr<SurfacePlane> owned(p);
            std::lock_guard lock(pool->mutex);
            if (pool->free.size() < kPooledPlanes) pool->free.push_back(std::move(owned));
          }};
}

// One core decodes about a 1080p picture's worth of pixels in a 30th of a second (a 4K 10-bit
// HEVC picture takes it some 46 ms against 33 ms at 30 a second; 1080p HEVC at 60 a second, some
// 19 ms against 17): streams with more pixels a second get one of FFmpeg's threads for each such
// share, at most kMaxDecoderThreads and half the cores, so that the window keeps the rest.
// Smaller ones keep to one core.
int decoder_threads(int width, int height, double interval, int most) {
#if defined(__SANITIZE_THREAD__)
  // FFmpeg's frame threads hand each picture over through atomics of a libavcodec built without
  // the sanitizer, which it cannot see: its build decodes on the caller's thread alone.
  return 1;
#endif
  constexpr double kShare = 1920.0 * 1088 * 30;  // pixels a second
  const double pixels = static_cast<double>(width) * height / interval;
  const auto shares = static_cast<int>(std::ceil(pixels / kShare));
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(std::min(shares, std::max(cores / 2, 1)), 1, std::max(most, 1));
}

// A picture size the converter and the renderer take.
xstd::Result<void> size_in_range(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension)
    return xstd::make_error(fmt::format("video size out of range: {}x{}", width, height));
  return {};
}

}  // namespace

struct Decoder::State {
  DecoderOptions options;
  std::shared_ptr<Demuxer> demuxer;
  std::uint64_t epoch = 0;  // the demuxer's positioning last seen
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* converted = nullptr;
  // What `sws` was made for: source size and layout, target size, range.
  std::array<int, 6> sws_made_for{};
  // Pictures are scaled to this, as coded (before the turn); unset: their own size.
  std::optional<std::pair<std::int32_t, std::int32_t>> display;
  std::shared_ptr<PlanePool> luma_pool = std::make_shared<PlanePool>();
  std::shared_ptr<PlanePool> chroma_pool = std::make_shared<PlanePool>();
  int turn = 0;                         // display rotation, degrees clockwise
  SurfacePlane turn_luma, turn_chroma;  // the picture as coded, before its turn
  bool input_ended = false;             // the demuxer gave its last packet; the decoder is draining
  // AVI stores decoding times only. FFmpeg then gives each picture the time of the packet that
  // brought it out of the decoder (a B-frame's its own, guessed so), which lies the decoder's
  // reorder delay (`has_b_frames` pictures) after the picture's own. Dropped pictures (an open
  // GOP's B-frames after a seek, those skipped while late) do not move the others.
  bool decoding_times_only = false;
  // Xvid's packed B-frames (a reference and the B-frame before it in one chunk, a placeholder
  // chunk after): its encoder writes an empty chunk for each picture it held back at the start,
  // before its first chunk that is not a key frame, and every chunk after lies that many
  // intervals after its picture (three or four at two B-frames). Read off the index at the
  // opening, else counted from the stream's start up to that chunk, and kept only for a packed
  // stream: elsewhere an empty chunk is a dropped picture, whose time passes.
  int held_back = 0;
  bool held_back_known = false;
  std::int64_t last_chunk = AV_NOPTS_VALUE;

  // Reads the encoder's holding back off the index's first chunks: the gaps between them up to
  // the first that is not a key frame, when placeholder chunks (a few bytes) follow it.
  void read_held_back(AVStream* st) {
    const int entries = avformat_index_get_entries_count(st);
    if (entries < 2) return;  // no index: told by the chunks as they are read (note_chunk)
    int gaps = 0;
    for (int i = 0; i < std::min(entries, 64); ++i) {
      const AVIndexEntry* e = avformat_index_get_entry(st, i);
      if (i > 0) {
        const std::int64_t gap = e->timestamp - avformat_index_get_entry(st, i - 1)->timestamp - 1;
        gaps += static_cast<int>(std::clamp<std::int64_t>(gap, 0, 16));
      }
      if ((e->flags & AVINDEX_KEYFRAME) != 0) continue;
      constexpr int kPlaceholder = 20;  // bytes: an N-VOP, as FFmpeg's decoder tells them
      bool packed = false;
      for (int j = i; j < std::min(entries, i + 8); ++j)
        packed = packed || avformat_index_get_entry(st, j)->size < kPlaceholder;
      held_back = packed ? gaps : 0;
      held_back_known = true;
      return;
    }
  }

  // Reads the encoder's holding back off the AVI chunks at the stream's start.
  void note_chunk(const AVPacket* p) {
    if (held_back_known || !decoding_times_only || codec->codec_id != AV_CODEC_ID_MPEG4 ||
        p->dts == AV_NOPTS_VALUE)
      return;
    if (last_chunk != AV_NOPTS_VALUE && p->dts > last_chunk + 1)
      held_back += static_cast<int>(std::min<std::int64_t>(p->dts - last_chunk - 1, 16));
    last_chunk = p->dts;
    if ((p->flags & AV_PKT_FLAG_KEY) != 0) return;
    held_back_known = true;
    int pictures = 0;  // VOP start codes
    for (int i = 0; i + 3 < p->size && pictures < 2; ++i)
      if (p->data[i] == 0 && p->data[i + 1] == 0 && p->data[i + 2] == 1 && p->data[i + 3] == 0xB6)
        ++pictures;
    if (pictures < 2) held_back = 0;
  }

  // How far an AVI picture's carrier lies after it: the decoder's reorder delay and what the
  // encoder held back.
  double carrier_lag() const {
    return (codec->has_b_frames + held_back) * interval;
  }
  bool output_ended = false;            // the decoder gave its last picture
  double interval = 1.0 / 30;           // between pictures, seconds
  double given = 0;                     // the time of the picture last given
  double decoded = 0;                   // the time of the picture last decoded
  // Pictures decoded ahead while the caller had time to spare (decode_ahead), and a failure met
  // meanwhile, given after them.
  std::deque<Picture> ahead;
  std::optional<xstd::Error> ahead_failure;
  double cost = 0;                      // how long giving a picture takes lately, seconds
  // How early the picture last decoded came out against the clock, seconds (negative: late);
  // unset until the clock is told after a positioning. A picture comes out only once those it
  // is reordered with are decoded too, so a packet's own time says little about the pictures
  // after it: each packet decoded in full since (`spent`, a picture's cost each) makes them
  // come out that much later.
  std::optional<double> early;
  double spent = 0;
  // From a picture that came out more than half an interval late until one comes out a
  // picture's cost early: a decoder that keeps up, just in time or a costly picture (a key
  // frame) late now and then, is not hurried.
  bool behind = false;
  // The clock's media time at a moment, as last told (set_lateness); unset after a positioning.
  std::optional<std::pair<std::chrono::steady_clock::time_point, double>> clock;
  std::optional<double> key_after;  // behind: packets go until a key frame from then
  // The latest time of a packet sent to the decoder since the last positioning: a key frame
  // gone to must lie beyond it (one already read would not come again).
  std::optional<double> read;

  // Catching up ends at every positioning: the pictures start over where they are asked.
  void on_time() {
    // Positioned before the stream's start told what the encoder held back: none is assumed.
    if (!held_back_known && last_chunk != AV_NOPTS_VALUE) held_back_known = true, held_back = 0;
    codec->skip_frame = AVDISCARD_DEFAULT;
    codec->skip_loop_filter = AVDISCARD_DEFAULT;
    early.reset();
    spent = 0;
    behind = false;
    key_after.reset();
    clock.reset();
    read.reset();
  }

  // How long a packet sent now takes to come out as a picture: the recent cost of one, once per
  // frame thread (each holds a picture in flight).
  double lead() const { return cost * std::max(codec->thread_count, 1); }

  // The clock's media time now, while it is being followed: a clock not told for a while (paused,
  // or not playing) is not guessed at.
  std::optional<double> clock_now() const {
    if (!clock) return std::nullopt;
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - clock->first;
    if (since.count() > std::max(1.0, 4 * lead())) return std::nullopt;
    return clock->second + since.count();
  }

  std::chrono::steady_clock::duration source_wait{};  // spent in the demuxer's reads

  ~State() {
    sws_freeContext(sws);
    av_frame_free(&converted);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
  }

  // Chooses the video stream of the demuxer just opened (and, for a sound decoder to come, the
  // best audio stream beside it) and opens the picture decoder.
  xstd::Result<void> open_streams(bool with_sound) {
    AVFormatContext* format = demuxer->format();
    const AVCodec* decoder = nullptr;
    int rc = 0;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream == AVERROR_DECODER_NOT_FOUND) {
      const int undecodable = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
      if (undecodable >= 0) return unsupported_codec(format->streams[undecodable]->codecpar);
      return xstd::make_error("unsupported video codec: unknown");
    }
    if (stream < 0) return xstd::make_error("no video stream");
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    if (auto sized = size_in_range(par->width, par->height); !sized)
      return std::move(sized).error();
    turn = display_turn(format->streams[stream]);
    codec = avcodec_alloc_context3(decoder);
    if (codec == nullptr) return xstd::make_error("failed to allocate the decoder");
    if ((rc = avcodec_parameters_to_context(codec, par)) < 0) return av_error("failed to set up the decoder", rc);
    for (const AVRational rate :
         {format->streams[stream]->avg_frame_rate, format->streams[stream]->r_frame_rate}) {
      const double seconds = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0;
      if (seconds >= 1e-3 && seconds <= 1) {
        interval = seconds;
        break;
      }
    }
    codec->thread_count = decoder_threads(par->width, par->height, interval, options.max_threads);
    AVDictionary* codec_opts = nullptr;
    av_dict_set(&codec_opts, "codec_whitelist", kCodecs, 0);
    rc = avcodec_open2(codec, decoder, &codec_opts);
    av_dict_free(&codec_opts);
    if (rc < 0)
      return rc == AVERROR(EINVAL) ? unsupported_codec(par)
                                   : av_error("failed to open the decoder", rc);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (packet == nullptr || frame == nullptr) return xstd::make_error("failed to allocate frames");
    decoding_times_only = std::strcmp(format->iformat->name, "avi") == 0;
    if (decoding_times_only && codec->codec_id == AV_CODEC_ID_MPEG4)
      read_held_back(format->streams[stream]);
    const int sound =
        with_sound ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, stream, nullptr, 0) : -1;
    demuxer->choose(stream, std::max(sound, -1));
    return {};
  }

  double presentation_seconds(const AVFrame* f) const {
    const double seconds = seconds_of(f->best_effort_timestamp);
    if (!decoding_times_only) return seconds;
    // The first pictures come out later than the lag says (the encoder held back the ones after
    // them, not them), never before the start.
    return held_back > 0 ? std::max(0.0, seconds - carrier_lag()) : seconds - carrier_lag();
  }
  void flush() {
    avcodec_flush_buffers(codec);
    ahead.clear();
    ahead_failure.reset();
  }

  // Pictures decoded ahead are held with their decoded frames: about 8 of 1080p, 2 of 4K.
  std::size_t ahead_limit() const {
    constexpr std::int64_t kShare = 1920 * 1088;
    const std::int64_t pixels = static_cast<std::int64_t>(codec->width) * codec->height;
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(8 * kShare / std::max<std::int64_t>(pixels, 1), 1, 8));
  }

  double seconds_of(std::int64_t ts) const {
    if (ts == AV_NOPTS_VALUE) return 0;
    const Demuxer::Stream& s = demuxer->stream(Demuxer::Kind::Pictures);
    return static_cast<double>(ts - s.start) * s.time_base;
  }

  // `f` scaled to `width` x `height` in 8-bit 4:2:0, its range and matrix kept
  // (to_full_range_nv12 stretches and re-expresses afterwards, on the smaller picture).
  xstd::Result<const AVFrame*> scaled(const AVFrame* f, int width, int height, bool full_range) {
    const std::array<int, 6> made_for{f->width, f->height, f->format,
                                      width,    height,    full_range ? 1 : 0};
    if (sws == nullptr || sws_made_for != made_for) {
      sws_freeContext(sws);
      // Area averaging: every source pixel counts when shrinking (no shimmer on fine detail),
      // at about half the cost of bilinear's wider taps.
      const auto from = static_cast<AVPixelFormat>(f->format);
      sws = sws_getContext(f->width, f->height, from, width, height, AV_PIX_FMT_YUV420P,
                           SWS_AREA, nullptr, nullptr, nullptr);
      if (sws == nullptr) return xstd::make_error("unsupported pixel format");
      const int* matrix = sws_getCoefficients(SWS_CS_DEFAULT);
      const int range = full_range ? 1 : 0;
      sws_setColorspaceDetails(sws, matrix, range, matrix, range, 0, 1 << 16, 1 << 16);
      sws_made_for = made_for;
    }
    if (converted == nullptr || converted->width != width || converted->height != height) {
      av_frame_free(&converted);
      converted = av_frame_alloc();
      if (converted == nullptr) return xstd::make_error("failed to allocate frames");
      converted->format = AV_PIX_FMT_YUV420P;
      converted->width = width;
      converted->height = height;
      if (av_frame_get_buffer(converted, 0) < 0) {
        av_frame_free(&converted);
        return xstd::make_error("failed to allocate frames");
      }
    }
    sws_scale(sws, f->data, f->linesize, 0, f->height, converted->data, converted->linesize);
    return converted;
  }

  xstd::Result<Picture> picture_of(const AVFrame* f) {
    if (auto sized = size_in_range(f->width, f->height); !sized) return std::move(sized).error();
    const auto fmt_id = static_cast<AVPixelFormat>(f->format);
    bool limited = f->color_range != AVCOL_RANGE_JPEG && fmt_id != AV_PIX_FMT_YUVJ420P;
    int width = f->width, height = f->height;
    if (display) {
      width = std::clamp(display->first, 1, f->width);
      height = std::clamp(display->second, 1, f->height);
    }
    const AVFrame* src = f;
    const bool is_420 = fmt_id == AV_PIX_FMT_YUV420P || fmt_id == AV_PIX_FMT_YUVJ420P;
    const bool is_420_10 = fmt_id == AV_PIX_FMT_YUV420P10;  // native 16-bit words
    if (width != f->width || height != f->height || !(is_420 || is_420_10)) {
      // Other layouts (4:2:2, 4:4:4) and other sizes go through swscale first.
      auto out = scaled(f, width, height, !limited);
      if (!out) return std::move(out).error();
      src = *out;
    }
    Picture p;
    p.seconds = presentation_seconds(f);
    const bool bt2020 = f->colorspace == AVCOL_SPC_BT2020_NCL || f->colorspace == AVCOL_SPC_BT2020_CL;
    p.bt709 = bt2020 || f->colorspace == AVCOL_SPC_BT709 ||
              (f->colorspace == AVCOL_SPC_UNSPECIFIED && (f->width > 1279 || f->height > 719));
    p.luma = take_plane(luma_pool);
    p.chroma = take_plane(chroma_pool);
    SurfacePlane& luma = turn == 0 ? *p.luma : turn_luma;
    SurfacePlane& chroma = turn == 0 ? *p.chroma : turn_chroma;
    const Planes420 planes{src->data[0], src->linesize[0], src->data[1], src->linesize[1],
                           src->data[2], src->linesize[2], width, height,
                           src == f && is_420_10 ? 10 : 8};
    to_full_range_nv12(planes, {.limited_range = limited, .bt2020 = bt2020}, luma, chroma);
    if (turn != 0) {
      turn_plane(luma, turn, *p.luma);
      turn_plane(chroma, turn, *p.chroma);
    }
    p.width = p.luma->width;
    p.height = p.luma->height;
    p.shown_width = turn % 180 == 0 ? f->width : f->height;
    p.shown_height = turn % 180 == 0 ? f->height : f->width;
    return p;
  }
};

Decoder::Decoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Decoder::~Decoder() = default;

std::string local_path(const std::string& url) {
  std::string_view u = url;
  if (u.starts_with('/')) return url;
  if (!u.starts_with("file:")) return {};
  u.remove_prefix(5);
  if (u.starts_with("//")) {
    u.remove_prefix(2);
    if (u.starts_with("localhost/")) u.remove_prefix(9);
    if (!u.starts_with('/')) return {};  // another host
  }
  std::string path;
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (u[i] == '%' && i + 2 < u.size()) {
      const int hi = hex_value(u[i + 1]), lo = hex_value(u[i + 2]);
      if (hi >= 0 && lo >= 0) {
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    path += u[i];
  }
  if (path.find('\0') != std::string::npos || !path.starts_with('/')) return {};
  return path;
}

xstd::Result<std::unique_ptr<Decoder>> Decoder::open(const std::string& url,
                                                     DecoderOptions options) {
  // With a sound decoder to come, the demuxer may probe its codecs too.
  const std::string codecs =
      options.shared ? fmt::format("{},{}", kCodecs, sound_codecs()) : std::string(kCodecs);
  auto demuxer = Demuxer::open(url, codecs.c_str(), options);
  if (!demuxer) return std::move(demuxer).error();
  return open_on(std::move(*demuxer), std::move(options));
}

xstd::Result<std::unique_ptr<Decoder>> Decoder::open_memory(std::span<const std::uint8_t> bytes,
                                                            DecoderOptions options) {
  options.shared.reset();  // nothing reads beside it
  auto demuxer = Demuxer::open_memory(bytes, kCodecs, options);
  if (!demuxer) return std::move(demuxer).error();
  return open_on(std::move(*demuxer), std::move(options));
}

xstd::Result<std::unique_ptr<Decoder>> Decoder::open_on(std::shared_ptr<Demuxer> demuxer,
                                                        DecoderOptions options) {
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  state->demuxer = std::move(demuxer);
  const bool shared = state->options.shared != nullptr;
  if (auto r = state->open_streams(shared); !r) return std::move(r).error();
  if (shared) {
    std::lock_guard lock(state->options.shared->mutex);
    state->options.shared->demuxer = state->demuxer;
  }
  return std::unique_ptr<Decoder>(new Decoder(std::move(state)));
}

xstd::Result<std::optional<Picture>> Decoder::next(Conversion conversion) {
  State& s = *state_;
  std::optional<Picture> p;
  if (!s.ahead.empty()) {
    p = std::move(s.ahead.front());
    s.ahead.pop_front();
  } else if (s.ahead_failure) {
    xstd::Error failure = std::move(*s.ahead_failure);
    s.ahead_failure.reset();
    return failure;
  } else {
    auto decoded = decode();
    if (!decoded) return std::move(decoded).error();
    p = std::move(*decoded);
  }
  if (!p) return p;
  s.given = p->seconds;
  if (conversion == Conversion::Now)
    if (auto r = prepare(*p); !r) return std::move(r).error();
  return p;
}

bool Decoder::decode_ahead() {
  State& s = *state_;
  if (s.ahead.size() >= s.ahead_limit() || s.ahead_failure || s.output_ended) return false;
  auto p = decode();
  if (!p) {
    s.ahead_failure = std::move(p).error();
    return false;
  }
  if (!*p) return false;
  s.ahead.push_back(std::move(**p));
  return true;
}

bool Decoder::next_ready() const {
  return !state_->ahead.empty();
}

double Decoder::picture_cost() const {
  return state_->lead();
}

double Decoder::ahead_margin() const {
  const State& s = *state_;
  return s.behind ? s.cost - s.interval / 2 : 2 * s.cost;
}

xstd::Result<std::optional<Picture>> Decoder::decode() {
  State& s = *state_;
  const auto began = std::chrono::steady_clock::now();
  const auto waited_before = s.source_wait;
  while (!s.output_ended) {
    const int got = avcodec_receive_frame(s.codec, s.frame);
    if (got == 0) {
      // Converted when it is to be shown (`prepare`): a late picture is dropped without.
      const AVFrame* f = s.frame;
      const auto delay = s.options.decode_delay_at
                             ? s.options.decode_delay_at(s.presentation_seconds(f))
                             : s.options.decode_delay;
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      if (auto sized = size_in_range(f->width, f->height); !sized) {
        av_frame_unref(s.frame);  // the error already holds the size
        return std::move(sized).error();
      }
      std::optional<Picture> picture(std::in_place);
      picture->seconds = s.presentation_seconds(f);
      AVFrame* coded = av_frame_alloc();
      if (coded == nullptr) {
        av_frame_unref(s.frame);
        return xstd::make_error("failed to allocate frames");
      }
      // AVI, drained at the end: no packet brought the last pictures out; each follows the last.
      if (s.decoding_times_only && s.frame->best_effort_timestamp == AV_NOPTS_VALUE)
        picture->seconds = s.decoded + s.interval;
      const std::chrono::duration<double> took =
          std::chrono::steady_clock::now() - began - (s.source_wait - waited_before);
      s.cost += (took.count() - s.cost) / 4;
      if (const std::optional<double> clock = s.clock_now()) {
        s.early = picture->seconds - *clock;
        s.spent = 0;
        if (*s.early < -s.interval / 2) s.behind = true;
        if (*s.early >= s.cost) s.behind = false;
      }
      s.decoded = picture->seconds;
      av_frame_move_ref(coded, s.frame);
      picture->coded = std::shared_ptr<const AVFrame>(coded, [](const AVFrame* f) {
        auto* owned = const_cast<AVFrame*>(f);
        av_frame_free(&owned);
      });
      return picture;
    }
    if (got == AVERROR_EOF) {
      s.output_ended = true;
      break;
    }
    if (got != AVERROR(EAGAIN)) return av_error("failed to decode the pictures", got);
    if (s.input_ended) {
      s.output_ended = true;  // a decoder that neither drains nor ends
      break;
    }
    const auto asked = std::chrono::steady_clock::now();
    auto read = s.demuxer->read(Demuxer::Kind::Pictures, s.packet, s.epoch);
    if (s.demuxer->network()) s.source_wait += std::chrono::steady_clock::now() - asked;
    if (!read) return std::move(read).error();
    if (*read == Demuxer::Read::Repositioned) {
      s.flush();
      s.on_time();
      continue;
    }
    if (*read == Demuxer::Read::End) {
      s.input_ended = true;
      (void)avcodec_send_packet(s.codec, nullptr);
      continue;
    }
    s.note_chunk(s.packet);
    const std::int64_t ts = s.packet->pts != AV_NOPTS_VALUE ? s.packet->pts : s.packet->dts;
    if (s.key_after) {
      if ((s.packet->flags & AV_PKT_FLAG_KEY) == 0 || s.seconds_of(ts) < *s.key_after) {
        av_packet_unref(s.packet);
        continue;
      }
      s.key_after.reset();
    }
    // A picture that would come out too late to be shown is skipped if nothing refers to it.
    // (Without a presentation time, a B-frame's decoding time lies after it by the reordering.)
    const bool untimed = s.packet->pts == AV_NOPTS_VALUE && s.packet->dts != AV_NOPTS_VALUE;
    const double at = s.seconds_of(ts) - (untimed ? s.carrier_lag() : 0);
    if (ts != AV_NOPTS_VALUE) s.read = std::max(s.read.value_or(s.seconds_of(ts)), s.seconds_of(ts));
    const std::optional<double> clock = s.clock_now();
    // Decoded in full, a packet puts the pictures after it back by a picture's cost. Behind, it is
    // while they would still come out at most half an interval late (shown, a little off the
    // sound, rather than the decoder idling while a picture waits and the next falling behind);
    // otherwise what nothing refers to is skipped, and the rest decoded without the in-loop
    // filters.
    const bool hurrying =
        clock && s.early && s.behind && *s.early - s.spent - s.cost < -s.interval / 2;
    const bool late =
        clock && ts != AV_NOPTS_VALUE && (hurrying || *clock + s.lead() - at > s.interval);
    if (!late) s.spent += s.cost;
    s.codec->skip_frame = late ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    // The pictures decoded meanwhile, references too, go without the in-loop filters (a tenth
    // of a 4K picture's cost): blockier until the next key frame, rather than too late to show.
    s.codec->skip_loop_filter = late ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
    const int sent = avcodec_send_packet(s.codec, s.packet);
    // A damaged packet is skipped; the decoder resumes at the next good one.
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
      kDecoderLog.debug("send_packet_error={}", sent);
    av_packet_unref(s.packet);
  }
  return std::optional<Picture>();
}

xstd::Result<void> Decoder::seek(double seconds) {
  State& s = *state_;
  auto sought = s.demuxer->seek(Demuxer::Kind::Pictures, std::max(0.0, seconds));
  s.flush();
  s.on_time();
  s.input_ended = s.output_ended = false;
  return sought;
}

xstd::Result<void> Decoder::restart() {
  State& s = *state_;
  auto restarted = s.demuxer->restart();
  s.flush();
  s.on_time();
  s.input_ended = s.output_ended = false;
  return restarted;
}

void Decoder::set_lateness(double seconds) {
  State& s = *state_;
  const double now = s.given + seconds;  // the clock's media time
  s.clock = std::pair{std::chrono::steady_clock::now(), now};
  if (seconds <= s.interval || s.key_after || s.input_ended) return;
  // Behind. Decoding on gives its next picture within a picture's cost per frame thread (the
  // worker shows it, late, rather than let the one on show stand), so a key frame is gone to
  // only when it comes due by then: the clock has passed it, or all but reached it. The
  // pictures before it are skipped unread and the pictures catch up with the clock there; a key
  // frame further ahead would hold the picture on show until the clock got there.
  const double soon = now + s.lead();
  const Demuxer::Stream& st = s.demuxer->stream(Demuxer::Kind::Pictures);
  const auto ticks_of = [&](double at) {
    return static_cast<std::int64_t>(std::ceil(at / st.time_base)) + st.start;
  };
  const double from = std::max(s.given + s.interval / 2, s.read.value_or(0) + s.interval / 2);
  std::optional<std::int64_t> key = s.demuxer->key_frame_from(Demuxer::Kind::Pictures, ticks_of(from));
  if (!key || s.seconds_of(*key) > soon) return;
  // The last such key frame, when the pictures are more than a group of pictures behind (the
  // index is looked at a bounded number of times).
  constexpr int kMostKeyFrames = 64;
  for (int i = 0; i < kMostKeyFrames; ++i) {
    const std::optional<std::int64_t> after =
        s.demuxer->key_frame_from(Demuxer::Kind::Pictures, *key + 1);
    if (!after || s.seconds_of(*after) > soon) break;
    key = after;
  }
  s.flush();
  s.key_after = s.seconds_of(*key);
}

double Decoder::picture_interval() const {
  return state_->interval;
}

Decoder::Ahead Decoder::ahead() const {
  const Demuxer::Ahead a = state_->demuxer->ahead(Demuxer::Kind::Pictures);
  return {a.seconds, a.complete};
}

void Decoder::read_ahead() {
  state_->demuxer->read_ahead(Demuxer::Kind::Pictures);
}

std::chrono::steady_clock::duration Decoder::take_source_wait() {
  return std::exchange(state_->source_wait, {});
}

std::chrono::steady_clock::duration Decoder::take_sound_wait() {
  if (!state_->demuxer->network()) return {};
  return state_->demuxer->take_longest_wait(Demuxer::Kind::Sound);
}

void Decoder::set_display_size(std::optional<std::pair<std::int32_t, std::int32_t>> size) {
  if (size && state_->turn % 180 != 0) size = std::pair{size->second, size->first};
  state_->display = size;
}

xstd::Result<void> Decoder::prepare(Picture& picture) {
  if (picture.luma) return {};
  auto made = convert(picture);
  if (!made) return std::move(made).error();
  picture = std::move(*made);
  return {};
}

xstd::Result<Picture> Decoder::convert(const Picture& picture) {
  if (!picture.coded) return xstd::make_error("no decoded frame");
  auto again = state_->picture_of(picture.coded.get());
  if (again) {
    again->coded = picture.coded;
    again->seconds = picture.seconds;
  }
  return again;
}

// As shown: a quarter turn swaps the sides.
std::int32_t Decoder::width() const { return state_->turn % 180 == 0 ? state_->codec->width : state_->codec->height; }
std::int32_t Decoder::height() const { return state_->turn % 180 == 0 ? state_->codec->height : state_->codec->width; }

std::optional<double> Decoder::duration() const {
  return state_->demuxer->duration();
}

int Decoder::openings() const {
  return state_->demuxer->openings();
}

int Decoder::threads() const {
  return std::max(state_->codec->thread_count, 1);
}

const char* Decoder::codec_name() const {
  return state_->codec->codec->name;
}

}  // namespace video::ffmpeg

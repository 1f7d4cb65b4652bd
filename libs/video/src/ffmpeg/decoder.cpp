// Decoder: FFmpeg demuxing and decoding, limits, and the way to full-range NV12 (colour.cpp).
#include "ffmpeg/decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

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
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";
constexpr const char* kCodecs = "h264,hevc,vp8,vp9,av1,libdav1d,mpeg4";
constexpr const char* kNetworkProtocols = "http,https,tcp,tls";
constexpr const char* kFileProtocols = "file";
// Enough to find the streams of any sane file without reading a live stream for long.
constexpr const char* kProbeSize = "2000000";
constexpr const char* kAnalyzeMicros = "3000000";
constexpr int kMemoryChunk = 1 << 16;

}  // namespace

xstd::Error av_error(std::string_view step, int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(code, text.data(), text.size());
  return xstd::make_error(fmt::format("{}: {}", step, text.data()));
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

struct MemorySource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

int memory_read(void* opaque, std::uint8_t* buf, int size) {
  auto* m = static_cast<MemorySource*>(opaque);
  const std::size_t left = m->bytes.size() - m->at;
  if (left == 0) return AVERROR_EOF;
  const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
  std::memcpy(buf, m->bytes.data() + m->at, n);
  m->at += n;
  return static_cast<int>(n);
}

std::int64_t memory_seek(void* opaque, std::int64_t offset, int whence) {
  auto* m = static_cast<MemorySource*>(opaque);
  const auto size = static_cast<std::int64_t>(m->bytes.size());
  if ((whence & AVSEEK_SIZE) != 0) return size;
  std::int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<std::int64_t>(m->at);
      break;
    case SEEK_END:
      base = size;
      break;
    default:
      return -1;
  }
  if (offset > size || offset < -size) return -1;
  const std::int64_t to = base + offset;
  if (to < 0 || to > size) return -1;
  m->at = static_cast<std::size_t>(to);
  return to;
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
    const auto index =
        static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col);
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

}  // namespace

struct Decoder::State {
  DecoderOptions options;
  std::unique_ptr<MemorySource> memory;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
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
  int stream = -1;
  int turn = 0;                         // display rotation, degrees clockwise
  SurfacePlane turn_luma, turn_chroma;  // the picture as coded, before its turn
  int transport_error = 0;  // the first failed transfer (a stall past the time-out), else 0
  bool stalled = false;     // that failure came after the time-out without progress
  int judged_error = 0;     // the reader's error last looked at
  std::int64_t bytes_seen = -1;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  bool input_ended = false;   // the demuxer gave its last packet; the decoder is draining
  bool output_ended = false;  // the decoder gave its last picture

  ~State() {
    sws_freeContext(sws);
    av_frame_free(&converted);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  xstd::Result<void> open_streams(const char* url, bool network) {
    route_ffmpeg_log();
    if (format == nullptr) format = avformat_alloc_context();
    if (format == nullptr) return xstd::make_error("failed to allocate the demuxer");
    format->interrupt_callback.callback = [](void* opaque) {
      return static_cast<State*>(opaque)->interrupted() ? 1 : 0;
    };
    format->interrupt_callback.opaque = this;
    AVDictionary* dict = demuxer_options(network, kCodecs, options);
    int rc = avformat_open_input(&format, url, nullptr, &dict);
    av_dict_free(&dict);
    if (rc < 0) return av_error("failed to open the media source", rc);
    if ((rc = avformat_find_stream_info(format, nullptr)) < 0)
      return av_error("failed to read the stream headers", rc);
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream == AVERROR_DECODER_NOT_FOUND) return xstd::make_error("unsupported video codec");
    if (stream < 0) return xstd::make_error("no video stream");
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    if (par->width < 1 || par->height < 1 || par->width > kMaxDimension ||
        par->height > kMaxDimension)
      return xstd::make_error(
          fmt::format("video size out of range: {}x{}", par->width, par->height));
    turn = display_turn(format->streams[stream]);
    codec = avcodec_alloc_context3(decoder);
    if (codec == nullptr) return xstd::make_error("failed to allocate the decoder");
    if ((rc = avcodec_parameters_to_context(codec, par)) < 0)
      return av_error("failed to set up the decoder", rc);
    codec->thread_count = 1;  // one core per video; the UI keeps the others
    AVDictionary* codec_opts = nullptr;
    av_dict_set(&codec_opts, "codec_whitelist", kCodecs, 0);
    rc = avcodec_open2(codec, decoder, &codec_opts);
    av_dict_free(&codec_opts);
    if (rc < 0)
      return rc == AVERROR(EINVAL) ? xstd::make_error("unsupported video codec")
                                   : av_error("failed to open the decoder", rc);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (packet == nullptr || frame == nullptr) return xstd::make_error("failed to allocate frames");
    // Only the video stream's packets are read.
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    return {};
  }

  // Ends every blocking step: on drop, and after a failed transfer. A demuxer that meets a
  // stalled read tries to resync, and each try would wait out the whole time-out again.
  bool interrupted() {
    if (options.stop->load(std::memory_order_relaxed)) return true;
    note_transport_error();
    return transport_error != 0;
  }

  // A body without a length ends by the server closing the connection, which FFmpeg's http
  // reports as an I/O error at once; the same error after no progress for the time-out (https
  // reports a stall so) or any other error is a failed transfer.
  void note_transport_error() {
    const AVIOContext* pb = format != nullptr ? format->pb : nullptr;
    if (transport_error != 0 || pb == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (pb->bytes_read != bytes_seen) bytes_seen = pb->bytes_read, last_progress = now;
    const int error = pb->error;
    if (error == judged_error || error == AVERROR_EOF || error == AVERROR_EXIT) return;
    judged_error = error;
    if (error >= 0) return;
    stalled = error == AVERROR(ETIMEDOUT) || now - last_progress >= options.io_timeout * 9 / 10;
    if (stalled || error != AVERROR(EIO)) transport_error = error;
  }

  xstd::Error transport_failure() const {
    if (!stalled) return av_error("failed to read the stream", transport_error);
    const double seconds = std::chrono::duration<double>(options.io_timeout).count();
    return av_error(fmt::format("failed to read the stream: nothing received for {:g} s", seconds),
                    transport_error);
  }

  double seconds_of(std::int64_t ts) const {
    const AVStream* s = format->streams[stream];
    if (ts == AV_NOPTS_VALUE) return 0;
    std::int64_t start = s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
    return static_cast<double>(ts - start) * av_q2d(s->time_base);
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
      sws = sws_getContext(f->width, f->height, from, width, height, AV_PIX_FMT_YUV420P, SWS_AREA,
                           nullptr, nullptr, nullptr);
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
    if (f->width < 1 || f->height < 1 || f->width > kMaxDimension || f->height > kMaxDimension)
      return xstd::make_error(fmt::format("video size out of range: {}x{}", f->width, f->height));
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
    p.seconds = seconds_of(f->best_effort_timestamp);
    const bool bt2020 =
        f->colorspace == AVCOL_SPC_BT2020_NCL || f->colorspace == AVCOL_SPC_BT2020_CL;
    p.bt709 = bt2020 || f->colorspace == AVCOL_SPC_BT709 ||
              (f->colorspace == AVCOL_SPC_UNSPECIFIED && (f->width > 1279 || f->height > 719));
    p.luma = take_plane(luma_pool);
    p.chroma = take_plane(chroma_pool);
    SurfacePlane& luma = turn == 0 ? *p.luma : turn_luma;
    SurfacePlane& chroma = turn == 0 ? *p.chroma : turn_chroma;
    const Planes420 planes{src->data[0],
                           src->linesize[0],
                           src->data[1],
                           src->linesize[1],
                           src->data[2],
                           src->linesize[2],
                           width,
                           height,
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
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  const bool network = url.starts_with("http://") || url.starts_with("https://");
  std::string target = url;
  if (!network) {
    target = local_path(url);
    if (target.empty()) return xstd::make_error("invalid file URL: " + url);
    std::error_code ec;
    // Devices and pipes never end or block: only plain files are read.
    if (!std::filesystem::is_regular_file(target, ec))
      return xstd::make_error("not a regular file: " + target);
    target = "file:" + target;
  }
  if (auto r = state->open_streams(target.c_str(), network); !r) return std::move(r).error();
  return std::unique_ptr<Decoder>(new Decoder(std::move(state)));
}

xstd::Result<std::unique_ptr<Decoder>> Decoder::open_memory(std::span<const std::uint8_t> bytes,
                                                            DecoderOptions options) {
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  state->memory = std::make_unique<MemorySource>(MemorySource{bytes, 0});
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kMemoryChunk));
  if (buffer == nullptr) return xstd::make_error("failed to allocate the reader");
  state->io = avio_alloc_context(buffer, kMemoryChunk, 0, state->memory.get(), memory_read, nullptr,
                                 memory_seek);
  if (state->io == nullptr) {
    av_free(buffer);
    return xstd::make_error("failed to allocate the reader");
  }
  state->format = avformat_alloc_context();
  if (state->format == nullptr) return xstd::make_error("failed to allocate the demuxer");
  state->format->pb = state->io;
  state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (auto r = state->open_streams("", false); !r) return std::move(r).error();
  return std::unique_ptr<Decoder>(new Decoder(std::move(state)));
}

xstd::Result<std::optional<Picture>> Decoder::next() {
  State& s = *state_;
  while (!s.output_ended) {
    const int got = avcodec_receive_frame(s.codec, s.frame);
    if (got == 0) {
      auto picture = s.picture_of(s.frame);
      if (!picture) {
        av_frame_unref(s.frame);
        return std::move(picture).error();
      }
      AVFrame* coded = av_frame_alloc();
      if (coded == nullptr) {
        av_frame_unref(s.frame);
        return xstd::make_error("failed to allocate frames");
      }
      av_frame_move_ref(coded, s.frame);
      picture->coded = std::shared_ptr<const AVFrame>(coded, [](const AVFrame* f) {
        auto* owned = const_cast<AVFrame*>(f);
        av_frame_free(&owned);
      });
      return std::optional<Picture>(std::move(*picture));
    }
    if (got == AVERROR_EOF) {
      s.output_ended = true;
      break;
    }
    if (got != AVERROR(EAGAIN)) return av_error("failed to decode", got);
    if (s.input_ended) {
      s.output_ended = true;  // a decoder that neither drains nor ends
      break;
    }
    const int read = av_read_frame(s.format, s.packet);
    if (s.options.stop->load(std::memory_order_relaxed)) return xstd::make_error("stopped");
    // A failed transfer (a stalled or dropped connection) is not the end of the clip, though the
    // demuxer reports what it got so far as one.
    s.note_transport_error();
    if (read < 0 && s.transport_error != 0) return s.transport_failure();
    if (read == AVERROR_EXIT) return xstd::make_error("stopped");
    if (read == AVERROR_EOF || (read < 0 && s.format->pb != nullptr && avio_feof(s.format->pb))) {
      s.input_ended = true;
      (void)avcodec_send_packet(s.codec, nullptr);
      continue;
    }
    if (read < 0) return av_error("failed to read the stream", read);
    if (s.packet->stream_index == s.stream) {
      const int sent = avcodec_send_packet(s.codec, s.packet);
      // A damaged packet is skipped; the decoder resumes at the next good one.
      if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
        kDecoderLog.debug("send_packet_error={}", sent);
    }
    av_packet_unref(s.packet);
  }
  return std::optional<Picture>();
}

xstd::Result<void> Decoder::seek(double seconds) {
  State& s = *state_;
  const AVStream* st = s.format->streams[s.stream];
  const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  const auto ts = static_cast<std::int64_t>(std::max(0.0, seconds) / av_q2d(st->time_base)) + start;
  const int rc = av_seek_frame(s.format, s.stream, ts, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(s.codec);
  s.input_ended = s.output_ended = false;
  if (rc < 0) return av_error("failed to seek", rc);
  return {};
}

void Decoder::set_display_size(std::optional<std::pair<std::int32_t, std::int32_t>> size) {
  if (size && state_->turn % 180 != 0) size = std::pair{size->second, size->first};
  state_->display = size;
}

xstd::Result<Picture> Decoder::convert(const Picture& picture) {
  if (!picture.coded) return xstd::make_error("no decoded frame");
  auto again = state_->picture_of(picture.coded.get());
  if (again) again->coded = picture.coded;
  return again;
}

// As shown: a quarter turn swaps the sides.
std::int32_t Decoder::width() const {
  return state_->turn % 180 == 0 ? state_->codec->width : state_->codec->height;
}
std::int32_t Decoder::height() const {
  return state_->turn % 180 == 0 ? state_->codec->height : state_->codec->width;
}

std::optional<double> Decoder::duration() const {
  const AVFormatContext* f = state_->format;
  if (f->duration == AV_NOPTS_VALUE || f->duration <= 0) return std::nullopt;
  return static_cast<double>(f->duration) / AV_TIME_BASE;
}

const char* Decoder::codec_name() const {
  return state_->codec->codec->name;
}

}  // namespace video::ffmpeg

// SoundDecoder: the audio stream's demuxing, decoding and resampling.
#include "ffmpeg/sound_decoder.h"

#include <array>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "ffmpeg/sound_output.h"

namespace video::ffmpeg {

namespace {

// The audio codecs the picture decoder's containers carry in practice.
constexpr const char* kSoundCodecs =
    "aac,aac_fixed,mp3,mp3float,opus,libopus,vorbis,libvorbis,flac,ac3,ac3_fixed";

}  // namespace

struct SoundDecoder::State {
  DecoderOptions options;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwrContext* swr = nullptr;
  // What the resampler was made for.
  int swr_rate = 0;
  int swr_format = -1;
  AVChannelLayout swr_layout{};
  int stream = -1;
  double origin = 0;  // the video stream's start, in seconds
  bool input_ended = false;
  bool output_ended = false;

  ~State() {
    swr_free(&swr);
    av_channel_layout_uninit(&swr_layout);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  // False when the source has no audio stream.
  xstd::Result<bool> open_stream(const char* url, bool network) {
    route_ffmpeg_log();
    format = avformat_alloc_context();
    if (format == nullptr) return xstd::make_error("failed to allocate the demuxer");
    format->interrupt_callback.callback = [](void* opaque) {
      return static_cast<std::atomic<bool>*>(opaque)->load(std::memory_order_relaxed) ? 1 : 0;
    };
    format->interrupt_callback.opaque = options.stop.get();
    AVDictionary* dict = demuxer_options(network, kSoundCodecs, options);
    int rc = avformat_open_input(&format, url, nullptr, &dict);
    av_dict_free(&dict);
    if (rc < 0) return av_error("failed to open the media source", rc);
    if ((rc = avformat_find_stream_info(format, nullptr)) < 0)
      return av_error("failed to read the stream headers", rc);
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND) return false;
    if (stream < 0) return xstd::make_error("unsupported audio codec");
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream* timeline = format->streams[video >= 0 ? video : stream];
    if (timeline->start_time != AV_NOPTS_VALUE)
      origin = static_cast<double>(timeline->start_time) * av_q2d(timeline->time_base);
    codec = avcodec_alloc_context3(decoder);
    if (codec == nullptr) return xstd::make_error("failed to allocate the decoder");
    if ((rc = avcodec_parameters_to_context(codec, format->streams[stream]->codecpar)) < 0)
      return av_error("failed to set up the decoder", rc);
    codec->thread_count = 1;
    codec->pkt_timebase = format->streams[stream]->time_base;
    AVDictionary* codec_opts = nullptr;
    av_dict_set(&codec_opts, "codec_whitelist", kSoundCodecs, 0);
    rc = avcodec_open2(codec, decoder, &codec_opts);
    av_dict_free(&codec_opts);
    if (rc < 0) return av_error("failed to open the audio decoder", rc);
    if (codec->sample_rate < 1 || codec->sample_rate > 768000)
      return xstd::make_error(fmt::format("audio rate out of range: {}", codec->sample_rate));
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (packet == nullptr || frame == nullptr) return xstd::make_error("failed to allocate frames");
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    return true;
  }

  xstd::Result<SoundChunk> chunk_of(const AVFrame* f) {
    // The layout may change mid-stream (a new AAC configuration): the resampler follows it.
    AVChannelLayout in_layout{};
    if (f->ch_layout.nb_channels > 0) {
      if (av_channel_layout_copy(&in_layout, &f->ch_layout) < 0)
        return xstd::make_error("bad channel layout");
    } else {
      av_channel_layout_default(
          &in_layout, codec->ch_layout.nb_channels > 0 ? codec->ch_layout.nb_channels : 2);
    }
    if (in_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      const int channels = in_layout.nb_channels;
      av_channel_layout_uninit(&in_layout);
      av_channel_layout_default(&in_layout, channels);
    }
    AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_STEREO;
    if (swr != nullptr && (f->sample_rate != swr_rate || f->format != swr_format ||
                           av_channel_layout_compare(&in_layout, &swr_layout) != 0))
      swr_free(&swr);
    if (swr == nullptr) {
      av_channel_layout_uninit(&swr_layout);
      swr_rate = f->sample_rate;
      swr_format = f->format;
      (void)av_channel_layout_copy(&swr_layout, &in_layout);
      const int rc =
          swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_S16, kSoundRate, &in_layout,
                              static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
      if (rc < 0 || swr_init(swr) < 0) {
        av_channel_layout_uninit(&in_layout);
        swr_free(&swr);
        return xstd::make_error("unsupported audio format");
      }
    }
    av_channel_layout_uninit(&in_layout);
    SoundChunk chunk;
    const std::int64_t ts = f->best_effort_timestamp;
    const AVStream* s = format->streams[stream];
    chunk.seconds =
        ts == AV_NOPTS_VALUE ? 0 : static_cast<double>(ts) * av_q2d(s->time_base) - origin;
    const int room = swr_get_out_samples(swr, f->nb_samples);
    if (room < 0) return xstd::make_error("unsupported audio format");
    chunk.samples.resize(static_cast<std::size_t>(room) * kSoundChannels);
    auto* out = reinterpret_cast<std::uint8_t*>(chunk.samples.data());
    const int made = swr_convert(swr, &out, room,
                                 const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
    if (made < 0) return av_error("failed to resample", made);
    chunk.samples.resize(static_cast<std::size_t>(made) * kSoundChannels);
    return chunk;
  }
};

SoundDecoder::SoundDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
SoundDecoder::~SoundDecoder() = default;

xstd::Result<std::unique_ptr<SoundDecoder>> SoundDecoder::open(const std::string& url,
                                                               DecoderOptions options) {
  auto state = std::make_unique<State>();
  state->options = std::move(options);
  const bool network = url.starts_with("http://") || url.starts_with("https://");
  std::string target = url;
  if (!network) {
    target = local_path(url);
    if (target.empty()) return xstd::make_error("invalid file URL: " + url);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(target, ec))
      return xstd::make_error("not a regular file: " + target);
    target = "file:" + target;
  }
  auto has_sound = state->open_stream(target.c_str(), network);
  if (!has_sound) return std::move(has_sound).error();
  if (!*has_sound) return std::unique_ptr<SoundDecoder>();
  return std::unique_ptr<SoundDecoder>(new SoundDecoder(std::move(state)));
}

xstd::Result<std::optional<SoundChunk>> SoundDecoder::next() {
  State& s = *state_;
  while (!s.output_ended) {
    const int got = avcodec_receive_frame(s.codec, s.frame);
    if (got == 0) {
      auto chunk = s.chunk_of(s.frame);
      av_frame_unref(s.frame);
      if (!chunk) return std::move(chunk).error();
      if (chunk->samples.empty()) continue;  // the resampler's first call may only fill its filter
      return std::optional<SoundChunk>(std::move(*chunk));
    }
    if (got == AVERROR_EOF) {
      s.output_ended = true;
      break;
    }
    if (got != AVERROR(EAGAIN)) return av_error("failed to decode the sound", got);
    if (s.input_ended) {
      s.output_ended = true;
      break;
    }
    const int read = av_read_frame(s.format, s.packet);
    if (read == AVERROR_EOF || (read < 0 && s.format->pb != nullptr && avio_feof(s.format->pb))) {
      s.input_ended = true;
      (void)avcodec_send_packet(s.codec, nullptr);
      continue;
    }
    if (read == AVERROR_EXIT) return xstd::make_error("stopped");
    if (read < 0) return av_error("failed to read the stream", read);
    if (s.packet->stream_index == s.stream)
      (void)avcodec_send_packet(s.codec, s.packet);  // damaged: skipped
    av_packet_unref(s.packet);
  }
  return std::optional<SoundChunk>();
}

xstd::Result<void> SoundDecoder::seek(double seconds) {
  State& s = *state_;
  const AVStream* st = s.format->streams[s.stream];
  // Not held at 0: a target before the start reaches the encoder's priming packets, which the
  // first samples need.
  const double at = seconds + s.origin;
  const auto ts = static_cast<std::int64_t>(at / av_q2d(st->time_base));
  const int rc = av_seek_frame(s.format, s.stream, ts, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(s.codec);
  swr_free(&s.swr);  // no tail of the old position leaks into the new one
  s.input_ended = s.output_ended = false;
  if (rc < 0) return av_error("failed to seek", rc);
  return {};
}

}  // namespace video::ffmpeg

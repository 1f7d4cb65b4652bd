// SoundDecoder: the audio stream's demuxing, decoding and resampling.
#include "ffmpeg/sound_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "ffmpeg/demuxer.h"
#include "ffmpeg/sound_output.h"

namespace video::ffmpeg {

namespace {

// The audio codecs the picture decoder's containers carry in practice, and the uncompressed PCM
// that cameras and screen recorders write into MOV and MP4.
constexpr const char* kSoundCodecs =
    "aac,aac_fixed,mp3,mp3float,opus,libopus,vorbis,libvorbis,flac,ac3,ac3_fixed,"
    "pcm_u8,pcm_s8,pcm_s16le,pcm_s16be,pcm_u16le,pcm_u16be,pcm_s24le,pcm_s24be,pcm_u24le,"
    "pcm_u24be,pcm_s32le,pcm_s32be,pcm_u32le,pcm_u32be,pcm_s64le,pcm_s64be,pcm_f32le,"
    "pcm_f32be,pcm_f64le,pcm_f64be,pcm_alaw,pcm_mulaw";

}  // namespace

const char* sound_codecs() {
  return kSoundCodecs;
}

// `seek_preroll` counts samples, so 3840 at 48000 Hz states 0.08 s. The clamp holds the result
// between the two constants, and a stream that states no pre-roll or no rate gets the lower one.
double sound_pre_roll(const AVCodecParameters* parameters) {
  if (parameters == nullptr || parameters->sample_rate <= 0 || parameters->seek_preroll <= 0)
    return kPreRollSeconds;
  const double stated = static_cast<double>(parameters->seek_preroll) / parameters->sample_rate;
  return std::clamp(stated, kPreRollSeconds, kMaxPreRollSeconds);
}

struct SoundDecoder::State {
  DecoderOptions options;
  std::shared_ptr<Demuxer> demuxer;
  bool beside_pictures = false;  // the pictures' demuxer: never positioned from here
  std::uint64_t epoch = 0;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwrContext* swr = nullptr;
  // What the resampler was made for.
  int swr_rate = 0;
  int swr_format = -1;
  AVChannelLayout swr_layout{};
  // Added in ticks() and subtracted in chunk_of(): with pictures starting at 1.4 s, a sound
  // timestamp of 1.5 s becomes 0.1 s.
  double origin = 0;  // the video stream's start, in seconds
  // Beside the pictures: where the last seek asked the sound to start, until a chunk came.
  std::optional<double> target;
  bool input_ended = false;
  bool output_ended = false;

  // Also runs for a State whose open_codec() stopped half way; the FFmpeg free functions accept
  // what was never allocated. The demuxer may be shared with the pictures, so the sound only takes
  // its leave of it.
  ~State() {
    swr_free(&swr);
    av_channel_layout_uninit(&swr_layout);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (demuxer) demuxer->leave(Demuxer::Kind::Sound);
  }

  const Demuxer::Stream& stream() const { return demuxer->stream(Demuxer::Kind::Sound); }

  // `seconds` on the pictures' scale as a timestamp of the sound stream.
  std::int64_t ticks(double seconds) const {
    // With an origin of 1.4 s and a time base of 1/48000, 2 s gives 3.4 * 48000 = 163200. Times
    // before the pictures' start are allowed and may come out negative.
    return static_cast<std::int64_t>(std::llround((seconds + origin) / stream().time_base));
  }

  xstd::Result<void> open_codec() {
    const AVCodecParameters* par = stream().parameters;
    if (par == nullptr) return xstd::make_error("failed to allocate the decoder");
    const char* name = avcodec_get_name(par->codec_id);
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    // The match is on the decoder's own name, not the codec's, because FFmpeg may have several
    // decoders for one codec.
    if (decoder == nullptr || av_match_list(decoder->name, kSoundCodecs, ',') <= 0)
      return xstd::make_error(fmt::format("unsupported audio codec: {}", name));
    codec = avcodec_alloc_context3(decoder);
    if (codec == nullptr) return xstd::make_error("failed to allocate the decoder");
    int rc = avcodec_parameters_to_context(codec, par);
    if (rc < 0) return av_error("failed to set up the audio decoder", rc);
    codec->thread_count = 1;
    // Lets the decoder convert between samples and stream ticks, which it needs to move a frame's
    // timestamp when it trims priming samples.
    codec->pkt_timebase = stream().ticks;
    AVDictionary* codec_opts = nullptr;
    av_dict_set(&codec_opts, "codec_whitelist", kSoundCodecs, 0);
    rc = avcodec_open2(codec, decoder, &codec_opts);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not opening worked.
    av_dict_free(&codec_opts);
    if (rc < 0) return av_error(fmt::format("failed to open the audio decoder ({})", name), rc);
    // Checked after opening, since a decoder may set the rate from its own header data.
    if (codec->sample_rate < 1 || codec->sample_rate > 768000)
      return xstd::make_error(fmt::format("audio rate out of range: {}", codec->sample_rate));
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (packet == nullptr || frame == nullptr) return xstd::make_error("failed to allocate frames");
    return {};
  }

  void restart_decoding() {
    // Flushing also takes the decoder out of draining, so it accepts packets again after the end
    // was reached; clearing both flags below lets next() read again.
    avcodec_flush_buffers(codec);
    swr_free(&swr);  // no tail of the old position leaks into the new one
    input_ended = output_ended = false;
  }

  xstd::Result<SoundChunk> chunk_of(const AVFrame* f) {
    // The layout may change mid-stream (a new AAC configuration): the resampler follows it.
    AVChannelLayout in_layout{};
    // The frame's own layout comes first, then the decoder's channel count, then stereo.
    if (f->ch_layout.nb_channels > 0) {
      if (av_channel_layout_copy(&in_layout, &f->ch_layout) < 0)
        return xstd::make_error("bad channel layout");
    } else {
      av_channel_layout_default(
          &in_layout, codec->ch_layout.nb_channels > 0 ? codec->ch_layout.nb_channels : 2);
    }
    // Only the number of channels is known here, so the usual layout for that number is taken, two
    // becoming left and right. The count is saved first because uninit clears it.
    if (in_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      const int channels = in_layout.nb_channels;
      av_channel_layout_uninit(&in_layout);
      av_channel_layout_default(&in_layout, channels);
    }
    // The buffer sizes below multiply by kSoundChannels, which therefore has to agree with this
    // layout.
    AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_STEREO;
    if (swr != nullptr && (f->sample_rate != swr_rate || f->format != swr_format ||
                           av_channel_layout_compare(&in_layout, &swr_layout) != 0))
      swr_free(&swr);
    // Reached for the first frame, after a change of format and after restart_decoding(), which
    // drops the old resampler.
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
        // No half-made resampler stays behind: the next frame would take it for a usable one, as
        // the format noted above already matches.
        swr_free(&swr);
        return xstd::make_error("unsupported audio format");
      }
    }
    av_channel_layout_uninit(&in_layout);
    SoundChunk chunk;
    const std::int64_t ts = f->best_effort_timestamp;
    chunk.seconds =
        ts == AV_NOPTS_VALUE ? 0 : static_cast<double>(ts) * stream().time_base - origin;
    // An upper bound that includes samples the resampler still holds. Both this and `made` count
    // samples per channel, and the buffer is cut to what was really written.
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

// There are three outcomes: a decoder, an error, or success with a null pointer when the source
// has no sound, which the caller has to check for.
xstd::Result<std::unique_ptr<SoundDecoder>> SoundDecoder::open(const std::string& url,
                                                               DecoderOptions options) {
  auto state = std::make_unique<State>();
  if (options.shared) {
    // The lock covers reading the shared pointer; the copy in the state then keeps the demuxer
    // alive on its own.
    std::lock_guard lock(options.shared->mutex);
    state->demuxer = options.shared->demuxer;
    if (!state->demuxer)
      return xstd::make_error("failed to open the sound: the pictures' source is not open");
    state->beside_pictures = true;
    if (!state->demuxer->has(Demuxer::Kind::Sound)) return std::unique_ptr<SoundDecoder>();
    const Demuxer::Stream& video = state->demuxer->stream(Demuxer::Kind::Pictures);
    state->origin = static_cast<double>(video.start) * video.time_base;
  } else {
    auto demuxer = Demuxer::open(url, kSoundCodecs, options);
    if (!demuxer) return std::move(demuxer).error();
    AVFormatContext* format = (*demuxer)->format();
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio < 0) return std::unique_ptr<SoundDecoder>();
    // The video stream is looked up only for its start time, so that a separately opened source
    // still counts seconds as the pictures do. Without one, the sound's own start is zero.
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream* timeline = format->streams[video >= 0 ? video : audio];
    if (timeline->start_time != AV_NOPTS_VALUE)
      state->origin = static_cast<double>(timeline->start_time) * av_q2d(timeline->time_base);
    (*demuxer)->choose(-1, audio);
    state->demuxer = std::move(*demuxer);
  }
  state->options = std::move(options);
  if (auto r = state->open_codec(); !r) return std::move(r).error();
  return std::unique_ptr<SoundDecoder>(new SoundDecoder(std::move(state)));
}

// Takes frames from the decoder first and reads one packet only when it asks for more. An empty
// optional means the end, and further calls return the same until seek() clears the flags.
xstd::Result<std::optional<SoundChunk>> SoundDecoder::next() {
  State& s = *state_;
  while (!s.output_ended) {
    const int got = avcodec_receive_frame(s.codec, s.frame);
    if (got == 0) {
      auto chunk = s.chunk_of(s.frame);
      av_frame_unref(s.frame);
      if (!chunk) return std::move(chunk).error();
      if (chunk->samples.empty()) continue;  // the resampler's first call may only fill its filter
      // The first chunk ends the run up to the target, so a later repositioning restarts decoding
      // without rewinding to an old position.
      s.target.reset();
      return std::optional<SoundChunk>(std::move(*chunk));
    }
    if (got == AVERROR_EOF) {
      s.output_ended = true;
      break;
    }
    if (got != AVERROR(EAGAIN)) return av_error("failed to decode the sound", got);
    // The decoder wants input but none is left; without this check the loop would go on reading
    // past the end.
    if (s.input_ended) {
      s.output_ended = true;
      break;
    }
    auto read = s.demuxer->read(Demuxer::Kind::Sound, s.packet, s.epoch);
    if (!read) return std::move(read).error();
    if (*read == Demuxer::Read::Repositioned) {
      // The pictures went elsewhere: the sound starts over at its target among what comes.
      s.restart_decoding();
      // The target outlives seek() for this case: packets buffered before the move are gone, so
      // the position has to be found again among the new ones.
      if (s.target) s.demuxer->rewind(Demuxer::Kind::Sound, s.ticks(*s.target));
      continue;
    }
    if (*read == Demuxer::Read::End) {
      // The null packet sent next makes the decoder hand out the frames it still holds and then
      // report AVERROR_EOF, which ends the loop.
      s.input_ended = true;
      (void)avcodec_send_packet(s.codec, nullptr);
      continue;
    }
    // Reading up to the target: what ends more than a packet before it is not decoded.
    const AVPacket* p = s.packet;
    const std::int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    // With packets of 1024 ticks and a target of 48000, the one at 45056 is skipped (47104 is
    // below the target) and the one at 46080 is decoded (48128 is not), which gives the decoder a
    // run-up. Packets without a timestamp or duration are always decoded.
    const bool before = s.target && ts != AV_NOPTS_VALUE && p->duration > 0 &&
                        ts + 2 * p->duration < s.ticks(*s.target);
    if (!before) (void)avcodec_send_packet(s.codec, s.packet);  // damaged: skipped
    av_packet_unref(s.packet);
  }
  return std::optional<SoundChunk>();
}

double SoundDecoder::pre_roll() const {
  return sound_pre_roll(state_->stream().parameters);
}

// Beside the pictures this moves only the sound's place among packets already read; with its own
// demuxer it moves the source. Chunks are not trimmed to the target, so the first may begin before
// `seconds`.
xstd::Result<void> SoundDecoder::seek(double seconds) {
  State& s = *state_;
  s.restart_decoding();
  if (s.beside_pictures) {
    s.target = seconds;  // before 0: from the priming packets, as on its own
    s.demuxer->rewind(Demuxer::Kind::Sound, s.ticks(*s.target));
    return {};
  }
  // The demuxer is given a time counted from the sound stream's own start. With pictures starting
  // at 1.4 s and sound at 1.5 s, seeking to 10 asks for 10 + 1.4 - 1.5 = 9.9.
  const Demuxer::Stream& st = s.stream();
  // Not held at 0: a target before the start reaches the encoder's priming packets, which the
  // first samples need.
  return s.demuxer->seek(Demuxer::Kind::Sound,
                         seconds + s.origin - static_cast<double>(st.start) * st.time_base);
}

}  // namespace video::ffmpeg

// Demuxer: the shared reading of a source, its queues, positioning and transfer failures.
#include "ffmpeg/demuxer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "xlog/log.h"

namespace video::ffmpeg {

namespace {

constexpr xlog::Target kDemuxLog{"video::ffmpeg::demuxer"};
constexpr int kMemoryChunk = 1 << 16;

int memory_read(void* opaque, std::uint8_t* buf, int size);
std::int64_t memory_seek(void* opaque, std::int64_t offset, int whence);

void free_packets(std::deque<AVPacket*>& packets) {
  for (AVPacket*& p : packets) av_packet_free(&p);
  packets.clear();
}

std::size_t weight(const AVPacket* p) {
  return static_cast<std::size_t>(std::max(p->size, 0)) + sizeof(AVPacket);
}

}  // namespace

// What opening the source again needs, and the transfer's progress, which the interrupt callback
// judges. Touched only by the thread holding the source.
struct Demuxer::Source {
  std::string url;  // empty for memory
  bool network = false;
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  AVIOContext* io = nullptr;
  std::string codecs;  // what the demuxer may probe
  AVFormatContext* const* format = nullptr;
  std::shared_ptr<std::atomic<bool>> stop;
  std::atomic<bool> closing{false};  // the demuxer goes: the read-ahead thread's read ends
  std::chrono::microseconds io_timeout{};
  int transport_error = 0;  // a failed transfer: every read ends at once from then on
  bool stalled = false;     // that failure came after the time-out without progress
  int judged_error = 0;     // the reader's error last looked at
  std::int64_t bytes_seen = -1;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();

  ~Source() { free_io(); }

  void free_io() {
    if (io == nullptr) return;
    av_freep(&io->buffer);
    avio_context_free(&io);
  }

  void reset_transfer() {
    transport_error = 0;
    stalled = false;
    judged_error = 0;
    bytes_seen = -1;
    last_progress = std::chrono::steady_clock::now();
  }

  // Ends every blocking step: on drop, and after a failed transfer. A demuxer that meets a
  // stalled read tries to resync, and each try would wait out the whole time-out again.
  bool interrupted() {
    if (stop->load(std::memory_order_relaxed) || closing.load(std::memory_order_relaxed))
      return true;
    note_transport_error();
    return transport_error != 0;
  }

  // A body without a length ends by the server closing the connection, which FFmpeg's http
  // reports as an I/O error at once; the same error after no progress for the time-out (https
  // reports a stall so) or any other error is a failed transfer.
  void note_transport_error() {
    const AVIOContext* pb = *format != nullptr ? (*format)->pb : nullptr;
    if (transport_error != 0 || pb == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (pb->bytes_read != bytes_seen) bytes_seen = pb->bytes_read, last_progress = now;
    const int error = pb->error;
    if (error == judged_error || error == AVERROR_EOF || error == AVERROR_EXIT) return;
    judged_error = error;
    if (error >= 0) return;
    stalled = error == AVERROR(ETIMEDOUT) || now - last_progress >= io_timeout * 9 / 10;
    if (stalled || error != AVERROR(EIO)) transport_error = error;
  }
};

namespace {

int memory_read(void* opaque, std::uint8_t* buf, int size) {
  auto* m = static_cast<Demuxer::Source*>(opaque);
  const std::size_t left = m->bytes.size() - m->at;
  if (left == 0) return AVERROR_EOF;
  const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
  std::memcpy(buf, m->bytes.data() + m->at, n);
  m->at += n;
  return static_cast<int>(n);
}

std::int64_t memory_seek(void* opaque, std::int64_t offset, int whence) {
  auto* m = static_cast<Demuxer::Source*>(opaque);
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

}  // namespace

Demuxer::Demuxer(std::unique_ptr<Source> source, const DecoderOptions& options)
    : options_(options), source_(std::move(source)) {
  options_.shared.reset();  // it holds this demuxer: kept, it would keep itself alive
  network_ = source_->network;
  source_->format = &format_;
  source_->stop = options_.stop;
  source_->io_timeout = options_.io_timeout;
  sound_.keeps = true;
}

Demuxer::~Demuxer() {
  if (reader_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    source_->closing = true;
    taken_.notify_all();
    wake_.notify_all();
    reader_.join();
  }
  clear(pictures_);
  clear(sound_);
  avcodec_parameters_free(&pictures_.stream.parameters);
  avcodec_parameters_free(&sound_.stream.parameters);
  av_packet_free(&scratch_);
  close_source();
}

xstd::Result<std::shared_ptr<Demuxer>> Demuxer::open(const std::string& url, const char* codecs,
                                                     const DecoderOptions& options) {
  auto source = std::make_unique<Source>();
  source->network = url.starts_with("http://") || url.starts_with("https://");
  source->url = url;
  source->codecs = codecs;
  if (!source->network) {
    std::string path = local_path(url);
    if (path.empty()) return xstd::make_error("invalid file URL: " + url);
    std::error_code ec;
    // Devices and pipes never end or block: only plain files are read.
    if (!std::filesystem::is_regular_file(path, ec))
      return xstd::make_error("not a regular file: " + path);
    source->url = "file:" + path;
  }
  std::shared_ptr<Demuxer> d(new Demuxer(std::move(source), options));
  if (auto r = d->open_source(); !r) return std::move(r).error();
  return d;
}

xstd::Result<std::shared_ptr<Demuxer>> Demuxer::open_memory(std::span<const std::uint8_t> bytes,
                                                            const char* codecs,
                                                            const DecoderOptions& options) {
  auto source = std::make_unique<Source>();
  source->bytes = bytes;
  source->codecs = codecs;
  std::shared_ptr<Demuxer> d(new Demuxer(std::move(source), options));
  if (auto r = d->open_source(); !r) return std::move(r).error();
  return d;
}

// Called by the thread holding the source (or before the demuxer is shared).
xstd::Result<void> Demuxer::open_source() {
  route_ffmpeg_log();
  Source& s = *source_;
  s.reset_transfer();
  format_ = avformat_alloc_context();
  if (format_ == nullptr) return xstd::make_error("failed to allocate the demuxer");
  format_->interrupt_callback.callback = [](void* opaque) {
    return static_cast<Source*>(opaque)->interrupted() ? 1 : 0;
  };
  format_->interrupt_callback.opaque = &s;
  const bool memory = s.url.empty();
  if (memory) {
    s.at = 0;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kMemoryChunk));
    if (buffer == nullptr) return xstd::make_error("failed to allocate the reader");
    s.io = avio_alloc_context(buffer, kMemoryChunk, 0, &s, memory_read, nullptr, memory_seek);
    if (s.io == nullptr) {
      av_free(buffer);
      return xstd::make_error("failed to allocate the reader");
    }
    format_->pb = s.io;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  ++openings_;
  AVDictionary* dict = demuxer_options(s.network, s.codecs.c_str(), options_);
  int rc = avformat_open_input(&format_, memory ? "" : s.url.c_str(), nullptr, &dict);
  av_dict_free(&dict);
  if (rc < 0) return av_error("failed to open the media source", rc);
  if ((rc = avformat_find_stream_info(format_, nullptr)) < 0)
    return av_error("failed to read the stream headers", rc);
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
    duration_ = static_cast<double>(format_->duration) / AV_TIME_BASE;
  if (scratch_ == nullptr && (scratch_ = av_packet_alloc()) == nullptr)
    return xstd::make_error("failed to allocate frames");
  // Opened again: the same streams, else the source changed under the decoders.
  for (const Queue* q : {&pictures_, &sound_}) {
    if (q->stream.parameters == nullptr) continue;
    if (q->stream.index >= static_cast<int>(format_->nb_streams) ||
        format_->streams[q->stream.index]->codecpar->codec_id != q->stream.parameters->codec_id)
      return xstd::make_error("failed to open the media source again: its streams changed");
  }
  if (pictures_.stream.parameters != nullptr || sound_.stream.parameters != nullptr)
    discard_others();
  return {};
}

void Demuxer::close_source() {
  if (format_ != nullptr) {
    if ((format_->flags & AVFMT_FLAG_CUSTOM_IO) != 0) format_->pb = nullptr;
    avformat_close_input(&format_);
  }
  source_->free_io();
}

void Demuxer::choose(int pictures, int sound) {
  const auto set = [&](Queue& q, int index) {
    q.stream.index = index;
    q.open = index >= 0;
    if (index < 0 || q.stream.parameters != nullptr) return;
    const AVStream* st = format_->streams[index];
    q.stream.time_base = av_q2d(st->time_base);
    q.stream.ticks = st->time_base;
    q.stream.start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    q.stream.parameters = avcodec_parameters_alloc();
    if (q.stream.parameters != nullptr)
      (void)avcodec_parameters_copy(q.stream.parameters, st->codecpar);
  };
  set(pictures_, pictures);
  set(sound_, sound);
  discard_others();
}

void Demuxer::discard_others() {
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    const int index = static_cast<int>(i);
    const bool read = index == pictures_.stream.index || index == sound_.stream.index;
    format_->streams[i]->discard = read ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
}

const Demuxer::Stream& Demuxer::stream(Kind kind) const {
  return kind == Kind::Pictures ? pictures_.stream : sound_.stream;
}

int Demuxer::openings() const {
  return openings_.load();
}

std::pair<std::size_t, std::size_t> Demuxer::queued(Kind kind) const {
  std::lock_guard lock(mutex_);
  const Queue& q = kind == Kind::Pictures ? pictures_ : sound_;
  return {q.packets.size(), q.queued_bytes + q.kept_bytes};
}

bool Demuxer::hold(std::unique_lock<std::mutex>& lock) {
  wake_.wait(lock, [&] { return !held_ || options_.stop->load(std::memory_order_relaxed); });
  if (options_.stop->load(std::memory_order_relaxed)) return false;
  held_ = true;
  return true;
}

void Demuxer::let_go(std::unique_lock<std::mutex>& lock) {
  held_ = false;
  lock.unlock();
  wake_.notify_all();
  taken_.notify_one();
  lock.lock();
}

void Demuxer::clear(Queue& q) {
  free_packets(q.packets);
  q.taken = 0;
  q.kept_bytes = q.queued_bytes = 0;
  q.dropped = q.to_key = false;
  q.from_key.reset();
}

xstd::Error Demuxer::transport_failure() const {
  const Source& s = *source_;
  if (!s.stalled) return av_error("failed to read the stream", s.transport_error);
  const double seconds = std::chrono::duration<double>(s.io_timeout).count();
  return av_error(fmt::format("failed to read the stream: nothing received for {:g} s", seconds),
                  s.transport_error);
}

void Demuxer::note_reached(const AVPacket* packet) {
  for (const Queue* q : {&pictures_, &sound_}) {
    if (q->stream.index != packet->stream_index) continue;
    const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts == AV_NOPTS_VALUE) return;
    const std::int64_t end = ts + std::max<std::int64_t>(packet->duration, 0) - q->stream.start;
    reached_ = std::max(reached_, static_cast<double>(end) * q->stream.time_base);
  }
}

std::optional<xstd::Error> Demuxer::cut_off() const {
  if (format_ == nullptr) return std::nullopt;
  // The length the streams read state (an MP4's or an AVI's own), else the container's.
  std::optional<double> length;
  for (const Queue* q : {&pictures_, &sound_}) {
    if (q->stream.index < 0) continue;
    const AVStream* st = format_->streams[q->stream.index];
    if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) continue;
    length = std::max(length.value_or(0.0), static_cast<double>(st->duration) * q->stream.time_base);
  }
  if (!length) length = duration_;
  if (length && reached_ + kCutOffTolerance < *length)
    return xstd::make_error(fmt::format("the source ended at {:.1f} s of its {:.1f} s", reached_,
                                        *length))
        .context("failed to read the stream");
  // The server's length: only where the transfer itself ended (a demuxer may stop before an
  // index at the file's end).
  AVIOContext* pb = format_->pb;
  if (pb == nullptr || !pb->eof_reached) return std::nullopt;
  const std::int64_t size = avio_size(pb);
  if (size > 0 && pb->pos < size)
    return xstd::make_error(fmt::format("the source ended at byte {} of its {}", pb->pos, size))
        .context("failed to read the stream");
  return std::nullopt;
}

void Demuxer::drop_oldest(Queue& q) {
  AVPacket* oldest = q.packets.front();
  q.packets.pop_front();
  (q.taken > 0 ? q.kept_bytes : q.queued_bytes) -= weight(oldest);
  if (q.taken > 0) --q.taken;
  av_packet_free(&oldest);
}

void Demuxer::route(AVPacket* packet) {
  Queue* q = nullptr;
  for (Queue* candidate : {&pictures_, &sound_})
    if (candidate->open && candidate->stream.index == packet->stream_index) q = candidate;
  if (q == nullptr) return;
  const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  if (q->to_key && !key) return;
  q->to_key = false;
  if (q->from_key) {
    // A key frame's presentation time is never before its decoding time, which is what an MP4
    // index holds; Matroska's cues hold presentation times, and with B-frames the demuxer guesses
    // a key frame's decoding time before them.
    const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (!key || (packet->pos >= 0 && packet->pos < q->from_key->pos) ||
        (ts != AV_NOPTS_VALUE && ts < q->from_key->ts))
      return;
    q->from_key.reset();
  }
  const std::size_t limit = q == &sound_ ? kMaxQueuedSoundBytes : kMaxQueuedBytes;
  const auto over = [&] {
    return q->queued_bytes + q->kept_bytes + weight(packet) > limit ||
           q->packets.size() >= kMaxQueuedPackets;
  };
  if (over()) {
    // The sound is behind or not playing: its oldest packets go (every start of it goes back
    // anyway). The pictures are far behind the sound: theirs go up to a key frame, where their
    // decoder starts afresh.
    while (!q->packets.empty() && over()) drop_oldest(*q);
    if (q == &pictures_) {
      while (!q->packets.empty() && (q->packets.front()->flags & AV_PKT_FLAG_KEY) == 0)
        drop_oldest(*q);
      q->dropped = true;
      if (q->packets.empty() && !key) {
        q->to_key = true;
        return;
      }
    }
  }
  AVPacket* copy = av_packet_alloc();
  if (copy == nullptr) return;  // out of memory: that packet is lost, as a damaged one
  av_packet_move_ref(copy, packet);
  q->queued_bytes += weight(copy);
  q->packets.push_back(copy);
}

xstd::Result<Demuxer::Read> Demuxer::read(Kind kind, AVPacket* packet, std::uint64_t& epoch) {
  std::unique_lock lock(mutex_);
  Queue& q = queue(kind);
  // From the moment it finds nothing queued until it returns, the reader waits for the source.
  std::optional<std::chrono::steady_clock::time_point>& wait_from =
      waiting_since_[kind == Kind::Pictures ? 0 : 1];
  struct Waited {
    std::optional<std::chrono::steady_clock::time_point>& since;
    std::chrono::steady_clock::duration& longest;
    ~Waited() {
      if (!since) return;
      longest = std::max(longest, std::chrono::steady_clock::now() - *since);
      since.reset();
    }
  } waited{wait_from, longest_wait_[kind == Kind::Pictures ? 0 : 1]};
  if (packet != nullptr && kind == Kind::Pictures && network_ && !reader_.joinable() &&
      pictures_.stream.index >= 0) {
    try {
      reader_ = std::thread([this] { read_on(); });
    } catch (const std::system_error&) {
      // No thread to spare: the readers read as they decode, as before.
    }
  }
  for (;;) {
    if (epoch != epoch_) {
      epoch = epoch_;
      return Read::Repositioned;
    }
    if (packet != nullptr && std::exchange(q.dropped, false)) return Read::Repositioned;
    if (packet != nullptr && q.taken < q.packets.size()) {
      AVPacket* next = q.packets[q.taken];
      q.queued_bytes -= weight(next);
      if (q.keeps) {
        if (av_packet_ref(packet, next) < 0) return xstd::make_error("failed to allocate frames");
        ++q.taken;
        q.kept_bytes += weight(next);
        while (q.taken > 0 && (q.taken > kKeptPackets || q.kept_bytes > kKeptBytes)) {
          AVPacket* oldest = q.packets.front();
          q.packets.pop_front();
          --q.taken;
          q.kept_bytes -= weight(oldest);
          av_packet_free(&oldest);
        }
      } else {
        av_packet_move_ref(packet, next);
        av_packet_free(&next);
        q.packets.pop_front();
      }
      if (kind == Kind::Pictures) taken_.notify_one();
      return Read::Packet;
    }
    if (options_.stop->load(std::memory_order_relaxed)) return xstd::make_error("stopped");
    if (packet != nullptr && !wait_from) wait_from = std::chrono::steady_clock::now();
    // The pictures report a failure; for the sound of a shared source it is the end.
    if (failure_) {
      if (kind == Kind::Sound && pictures_.stream.index >= 0) return Read::End;
      return *failure_;
    }
    if (ended_) return Read::End;
    if (held_) {
      wake_.wait(lock);
      if (closing_) return xstd::make_error("stopped");
      if (packet == nullptr) return Read::Packet;  // read ahead: another thread read one
      continue;
    }
    held_ = true;
    lock.unlock();
    const int rc = format_ != nullptr ? av_read_frame(format_, scratch_) : AVERROR_EOF;
    if (kind == Kind::Pictures && packet != nullptr && options_.read_delay.count() > 0)
      std::this_thread::sleep_for(options_.read_delay);
    std::optional<xstd::Error> failed;
    bool ended = false;
    if (options_.stop->load(std::memory_order_relaxed)) {
      failed = xstd::make_error("stopped");
    } else if (rc < 0) {
      // A failed transfer (a stalled or dropped connection) is not the end of the clip, though
      // the demuxer reports what it got so far as one.
      source_->note_transport_error();
      if (source_->transport_error != 0) {
        failed = transport_failure();
      } else if (rc == AVERROR_EXIT) {
        failed = xstd::make_error("stopped");
      } else if (rc == AVERROR_EOF || (format_->pb != nullptr && avio_feof(format_->pb))) {
        ended = true;
      } else {
        failed = av_error("failed to read the stream", rc);
      }
    }
    lock.lock();
    if (ended) failed = cut_off();  // still held: the source's position is this thread's to read
    if (failed) {
      if (failed->message() != "stopped") failure_ = failed;
    } else if (ended) {
      ended_ = true;
    } else {
      note_reached(scratch_);
      route(scratch_);
    }
    av_packet_unref(scratch_);
    let_go(lock);
    if (failed && !failure_) return *failed;
    if (packet == nullptr) return Read::Packet;  // read ahead: one packet queued
  }
}

xstd::Result<void> Demuxer::seek(Kind kind, double seconds) {
  std::unique_lock lock(mutex_);
  if (!hold(lock)) return xstd::make_error("stopped");
  const bool failed = failure_.has_value();
  const Stream& st = stream(kind);
  const double lead = kind == Kind::Pictures && sound_.open && sound_.stream.index >= 0
                          ? sound_pre_roll(sound_.stream.parameters)
                          : 0.0;
  lock.unlock();
  xstd::Result<void> result;
  std::optional<KeyFrame> pictures_from;
  const bool seekable = format_ != nullptr && format_->pb != nullptr &&
                        (format_->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
  int rc = -1;
  if (seekable && !failed && st.time_base > 0) {
    // Not held at 0: the sound may ask for a little before its start, where the encoder's
    // priming packets are, which its first samples need.
    const auto ts = static_cast<std::int64_t>(seconds / st.time_base) + st.start;
    rc = lead > 0 ? seek_with_sound(st, ts, lead, pictures_from)
                  : av_seek_frame(format_, st.index, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) kDemuxLog.debug("seek_error={}", av_error("failed to seek", rc).to_string());
  }
  if (rc < 0) {
    // Served without byte ranges or a length (or the seek failed): from the start again.
    pictures_from.reset();
    close_source();
    result = open_source();
  }
  return repositioned(lock, std::move(result), pictures_from);
}

int Demuxer::seek_with_sound(const Stream& st, std::int64_t ts, double lead,
                             std::optional<KeyFrame>& pictures_from) {
  AVStream* pictures = format_->streams[st.index];
  const auto key_at = [&](std::int64_t t) -> std::optional<AVIndexEntry> {
    const AVIndexEntry* e =
        avformat_index_get_entry_from_timestamp(pictures, t, AVSEEK_FLAG_BACKWARD);
    return e != nullptr ? std::optional<AVIndexEntry>(*e) : std::nullopt;
  };
  // The index may not reach `ts` yet: Matroska knows only the key frames it has read until its
  // first seek reads the cues. Then the seek is made first, and the index asked after it.
  const int entries = avformat_index_get_entries_count(pictures);
  const AVIndexEntry* last =
      entries > 0 ? avformat_index_get_entry(pictures, entries - 1) : nullptr;
  bool sought = false;
  if (last == nullptr || last->timestamp < ts) {
    const int rc = av_seek_frame(format_, st.index, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) return rc;
    sought = true;
  }
  const std::optional<AVIndexEntry> key = key_at(ts);
  if (!key) return sought ? 0 : av_seek_frame(format_, st.index, ts, AVSEEK_FLAG_BACKWARD);
  const std::int64_t sound_from = ts - static_cast<std::int64_t>(std::ceil(lead / st.time_base));
  if (key->timestamp <= sound_from || key->pos < 0)
    return sought ? 0 : av_seek_frame(format_, st.index, ts, AVSEEK_FLAG_BACKWARD);
  int rc = -1;
  if (const std::optional<AVIndexEntry> earlier = key_at(sound_from)) {
    rc = av_seek_frame(format_, st.index, earlier->timestamp, AVSEEK_FLAG_BACKWARD);
  } else {
    // The pre-roll reaches before the first key frame: the sound's own stream positions at its
    // first packets (the encoder's priming), which come before that key frame's time.
    const Stream& sound = sound_.stream;
    rc = av_seek_frame(format_, sound.index, av_rescale_q(sound_from, st.ticks, sound.ticks),
                       AVSEEK_FLAG_BACKWARD);
  }
  if (rc >= 0) {
    pictures_from = KeyFrame{key->pos, key->timestamp};
    return rc;
  }
  return av_seek_frame(format_, st.index, ts, AVSEEK_FLAG_BACKWARD);
}

xstd::Result<void> Demuxer::restart() {
  std::unique_lock lock(mutex_);
  if (!hold(lock)) return xstd::make_error("stopped");
  lock.unlock();
  close_source();
  return repositioned(lock, open_source());
}

xstd::Result<void> Demuxer::repositioned(std::unique_lock<std::mutex>& lock,
                                         xstd::Result<void> result,
                                         std::optional<KeyFrame> pictures_from) {
  lock.lock();
  clear(pictures_);
  clear(sound_);
  pictures_.from_key = pictures_from;
  ++epoch_;
  reached_ = 0;
  ended_ = false;
  failure_.reset();
  if (!result) failure_ = result.error();
  let_go(lock);
  return result;
}

void Demuxer::rewind(Kind kind, std::int64_t ticks) {
  std::lock_guard lock(mutex_);
  Queue& q = queue(kind);
  if (q.packets.empty()) return;
  std::size_t at = 0;
  for (std::size_t i = 0; i < q.packets.size(); ++i) {
    const AVPacket* p = q.packets[i];
    const std::int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (ts != AV_NOPTS_VALUE && ts <= ticks) at = i;
  }
  q.taken = at;
  q.kept_bytes = q.queued_bytes = 0;
  for (std::size_t i = 0; i < q.packets.size(); ++i)
    (i < at ? q.kept_bytes : q.queued_bytes) += weight(q.packets[i]);
}

Demuxer::Ahead Demuxer::ahead(Kind kind) const {
  std::lock_guard lock(mutex_);
  const Queue& q = kind == Kind::Pictures ? pictures_ : sound_;
  Ahead a;
  const std::size_t queued = q.packets.size() - q.taken;
  a.complete = ended_ || failure_ || options_.stop->load(std::memory_order_relaxed) ||
               q.queued_bytes * 2 >= (q.keeps ? kMaxQueuedSoundBytes : kMaxQueuedBytes) ||
               queued * 2 >= kMaxQueuedPackets;
  a.seconds = span(q);
  return a;
}

double Demuxer::span(const Queue& q) const {
  std::int64_t first = 0, last = 0;
  bool any = false;
  for (std::size_t i = q.taken; i < q.packets.size(); ++i) {
    const AVPacket* p = q.packets[i];
    const std::int64_t ts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    if (ts == AV_NOPTS_VALUE) continue;
    first = any ? std::min(first, ts) : ts;
    last = any ? std::max(last, ts + p->duration) : ts + p->duration;
    any = true;
  }
  return any ? static_cast<double>(last - first) * q.stream.time_base : 0.0;
}

bool Demuxer::wants_read_ahead() const {
  return pictures_.open && !ended_ && !failure_ && !held_ &&
         pictures_.queued_bytes < kReadAheadBytes &&
         pictures_.packets.size() - pictures_.taken < kMaxQueuedPackets / 2 &&
         span(pictures_) < kReadAheadSeconds;
}

void Demuxer::read_on() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A reader holding the source lets go with a packet read: looked at again then.
    taken_.wait(lock, [&] {
      return closing_ || options_.stop->load(std::memory_order_relaxed) || wants_read_ahead();
    });
    if (closing_ || options_.stop->load(std::memory_order_relaxed)) return;
    std::uint64_t epoch = epoch_;
    lock.unlock();
    (void)read(Kind::Pictures, nullptr, epoch);  // failures stay for the readers
    lock.lock();
  }
}

std::chrono::steady_clock::duration Demuxer::take_longest_wait(Kind kind) {
  std::lock_guard lock(mutex_);
  const std::size_t i = kind == Kind::Pictures ? 0 : 1;
  const auto& since = waiting_since_[i];
  const auto now = std::chrono::steady_clock::now();
  return std::max(std::exchange(longest_wait_[i], {}),
                  since ? now - *since : std::chrono::steady_clock::duration{});
}

void Demuxer::read_ahead(Kind kind) {
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(mutex_);
    epoch = epoch_;
  }
  (void)read(kind, nullptr, epoch);  // failures stay with the demuxer for the next read
}

std::optional<std::int64_t> Demuxer::key_frame_from(Kind kind, std::int64_t ticks) {
  std::unique_lock lock(mutex_);
  Queue& q = queue(kind);
  for (std::size_t i = q.taken; i < q.packets.size(); ++i) {
    const AVPacket* p = q.packets[i];
    const std::int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if ((p->flags & AV_PKT_FLAG_KEY) != 0 && ts != AV_NOPTS_VALUE && ts >= ticks) return ts;
  }
  if (held_ || format_ == nullptr || q.stream.index < 0) return std::nullopt;
  held_ = true;  // the index is the source's: no read may add to it meanwhile
  lock.unlock();
  const AVIndexEntry* e =
      avformat_index_get_entry_from_timestamp(format_->streams[q.stream.index], ticks, 0);
  const std::optional<std::int64_t> key = e != nullptr ? std::optional(e->timestamp) : std::nullopt;
  lock.lock();
  let_go(lock);
  return key;
}

void Demuxer::leave(Kind kind) {
  std::lock_guard lock(mutex_);
  Queue& q = queue(kind);
  q.open = false;
  clear(q);
}

}  // namespace video::ffmpeg

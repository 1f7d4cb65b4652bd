#pragma once
// Shared by the decoder and backend tests: the committed clips, colour checks on NV12 planes,
// and a loopback server that answers one request with a script of its own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ffmpeg/decoder.h"
#include "ffmpeg/sound_player.h"
#include "xlog/capture_logger.h"

namespace video::ffmpeg::testing {

inline std::string fixture(const char* name) { return std::string(VIDEO_FIXTURES_DIR) + "/" + name; }

inline std::vector<std::uint8_t> read_fixture(const char* name) {
  std::ifstream in(fixture(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file of a clip the ffmpeg program (a test-only peer) makes from `args` (its input and
// encoding options), once per `name` and run; empty when it could not.
inline std::string generated_clip_file(const std::string& name, const std::string& args) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vantry_video_test_" + std::to_string(::getpid()) + "_" + name);
  if (!std::filesystem::exists(path)) {
    const std::string command = "ffmpeg -v error -nostdin -y " + args + " " + path.string();
    if (std::system(command.c_str()) != 0) return {};
  }
  return path.string();
}

// The bytes of that clip; empty when it could not be made.
inline std::vector<std::uint8_t> generated_clip(const std::string& name, const std::string& args) {
  const std::string path = generated_clip_file(name, args);
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rgb {
  int r, g, b;
};

// The colour at the centre of an NV12 picture, by the full-range BT.601 or BT.709 matrix the
// renderer uses.
inline Rgb centre_colour(const SurfacePlane& luma, const SurfacePlane& chroma, bool bt709) {
  const int x = luma.width / 2, y = luma.height / 2;
  const double Y = luma.bytes[static_cast<std::size_t>(y * luma.width + x)];
  const std::size_t c = static_cast<std::size_t>((y / 2) * chroma.width + x / 2) * 2;
  const double U = chroma.bytes[c] - 128.0, V = chroma.bytes[c + 1] - 128.0;
  const auto clamp = [](double v) { return static_cast<int>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); };
  if (bt709) return {clamp(Y + 1.5748 * V), clamp(Y - 0.1873 * U - 0.4681 * V), clamp(Y + 1.8556 * U)};
  return {clamp(Y + 1.402 * V), clamp(Y - 0.3441 * U - 0.7141 * V), clamp(Y + 1.772 * U)};
}

// Lossy coding of a flat colour, 4:2:0 chroma and two 8-bit range conversions: each channel
// lands within 8 of the source.
inline constexpr int kColourTolerance = 8;

inline bool near(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= kColourTolerance && std::abs(a.g - b.g) <= kColourTolerance &&
         std::abs(a.b - b.b) <= kColourTolerance;
}

// A loopback TCP server for one connection at a time: `serve(fd)` runs for each accepted client.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<void(int fd, const std::atomic<bool>& stop)> serve) : serve_(std::move(serve)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    (void)::listen(listener_, 4);
    socklen_t len = sizeof addr;
    (void)::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0 || stop_) {
          if (fd >= 0) ::close(fd);
          return;
        }
        serve_(fd, stop_);
        ::close(fd);
      }
    });
  }
  ~LoopbackServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  std::function<void(int, const std::atomic<bool>&)> serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The request's head; empty when the peer left before it ended.
inline std::string request_head(int fd) {
  char buf[4096];
  std::string request;
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return {};
    request.append(buf, static_cast<std::size_t>(n));
  }
  return request;
}

// Reads the request head, then sends `head` and `body`.
inline void answer(int fd, const std::string& head, const std::vector<std::uint8_t>& body) {
  if (request_head(fd).empty()) return;
  (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  if (!body.empty()) (void)::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
}

// Holds the connection open, sending nothing more, until the server stops or the peer leaves.
inline void hold(int fd, const std::atomic<bool>& stop) {
  char buf[256];
  while (!stop) {
    timeval tv{0, 50'000};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return;
  }
}

// Endless sound whose frame k carries k + 1 in its two samples, so a device can tell which
// media time it plays (and silence from sound).
class CountingSource final : public SoundSource {
 public:
  xstd::Result<std::optional<SoundChunk>> next() override {
    SoundChunk c;
    c.seconds = static_cast<double>(next_) / kSoundRate;
    for (std::int64_t k = next_; k < next_ + 1024; ++k) {
      c.samples.push_back(static_cast<std::int16_t>((k + 1) & 0x7fff));
      c.samples.push_back(static_cast<std::int16_t>(((k + 1) >> 15) & 0x7fff));
    }
    next_ += 1024;
    return std::optional<SoundChunk>(std::move(c));
  }
  xstd::Result<void> seek(double seconds) override {
    next_ = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(seconds * kSoundRate)));
    return {};
  }

 private:
  std::int64_t next_ = 0;
};

// Counting sound that holds up once at each of the given media times for the given time, as a
// sound thread that the machine starves of the CPU: the device runs dry meanwhile.
class HeldUpSource final : public SoundSource {
 public:
  explicit HeldUpSource(std::vector<std::pair<double, std::chrono::milliseconds>> holds)
      : holds_(std::move(holds)) {}
  xstd::Result<std::optional<SoundChunk>> next() override {
    auto chunk = counting_.next();
    if (chunk && *chunk && !holds_.empty() && (*chunk)->seconds >= holds_.front().first) {
      std::this_thread::sleep_for(holds_.front().second);
      holds_.erase(holds_.begin());
    }
    return chunk;
  }
  xstd::Result<void> seek(double seconds) override { return counting_.seek(seconds); }

 private:
  CountingSource counting_;
  std::vector<std::pair<double, std::chrono::milliseconds>> holds_;
};

// A sound player's source opener that gives endless counting sound whatever the URL.
inline auto open_counting_source() {
  return [](const std::string&, const DecoderOptions&) {
    return xstd::Result<std::unique_ptr<SoundSource>>(std::make_unique<CountingSource>());
  };
}

// The media frame, or -1 for silence.
inline std::int64_t frame_number(const std::int16_t* frame) {
  return (static_cast<std::int64_t>(frame[0]) | (static_cast<std::int64_t>(frame[1]) << 15)) - 1;
}

// The pictures a backend shows while playing (BackendOptions::on_picture): when, which, and the
// sound's time then (unset while the wall clock paces).
class ShownPictures {
 public:
  using Clock = std::chrono::steady_clock;
  struct Shown {
    Clock::time_point at;
    double picture = 0;
    std::optional<double> sound;
  };
  // How many were shown within (from, to], and the longest the pictures stood still meanwhile
  // (the span's ends count as changes).
  struct StillSpan {
    std::size_t shown = 0;
    double longest = 0;  // seconds
  };

  std::function<void(double, std::optional<double>)> recorder() {
    return [this](double picture, std::optional<double> sound) {
      std::lock_guard lock(mutex_);
      shown_.push_back({Clock::now(), picture, sound});
    };
  }
  // Whether the sound paced a picture shown after `since`.
  bool paced_since(Clock::time_point since) const {
    std::lock_guard lock(mutex_);
    return std::any_of(shown_.begin(), shown_.end(),
                       [&](const Shown& s) { return s.at > since && s.sound; });
  }
  StillSpan still_span(Clock::time_point from, Clock::time_point to) const {
    std::lock_guard lock(mutex_);
    StillSpan span;
    auto last = from;
    for (const Shown& s : shown_) {
      if (s.at <= from || s.at > to) continue;
      ++span.shown;
      span.longest = std::max(span.longest, std::chrono::duration<double>(s.at - last).count());
      last = s.at;
    }
    span.longest = std::max(span.longest, std::chrono::duration<double>(to - last).count());
    return span;
  }
  std::vector<Shown> all() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

// The records of WARN or worse: how many tell of a stalled sound output, and the others' texts.
struct Warnings {
  std::size_t stalls = 0;
  std::vector<std::string> others;
};
inline Warnings warnings_in(const std::vector<xlog::CapturedRecord>& records) {
  Warnings w;
  for (const xlog::CapturedRecord& r : records) {
    if (r.severity < xlog::Severity::warn) continue;
    if (r.message.starts_with("sound_output_stalled="))
      ++w.stalls;
    else
      w.others.push_back(r.message);
  }
  return w;
}

}  // namespace video::ffmpeg::testing

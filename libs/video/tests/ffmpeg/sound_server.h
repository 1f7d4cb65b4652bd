#pragma once
// A private PulseAudio server with one null sink, started by the test (or the benchmark) in a
// directory of its own, and a recorder of what reaches that sink (its monitor source).

#include <fcntl.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace video::ffmpeg::testing {

class PrivateSoundServer {
 public:
  // `suspend_when_idle`: the sink sleeps after 1 s without a stream playing, as desktops' do.
  explicit PrivateSoundServer(bool suspend_when_idle = false) {
    char pattern[] = "/tmp/vantry-sound-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    const std::string socket = dir_ + "/native";
    address_ = "unix:" + socket;
    // Everything the child needs is made before the fork: the test process has threads.
    std::string program;
    for (const char* d : {"/usr/bin", "/usr/local/bin", "/bin"})
      if (::access((std::string(d) + "/pulseaudio").c_str(), X_OK) == 0)
        program = std::string(d) + "/pulseaudio";
    if (program.empty()) return;
    const std::string native =
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    std::vector<std::string> args = {
        program,
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "--disable-shm=yes",
        native,
        "--load=module-null-sink sink_name=vsink rate=48000 channels=2"};
    if (suspend_when_idle) args.push_back("--load=module-suspend-on-idle timeout=1");
    std::vector<std::string> env = {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_,
                                    "XDG_CONFIG_HOME=" + dir_, "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const int log = ::open((dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (log >= 0) ::dup2(log, 2), ::dup2(log, 1);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (log >= 0) ::close(log);
    // Ready once it answers.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (pa_simple* probe = open_monitor()) {
        pa_simple_free(probe);
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~PrivateSoundServer() {
    if (pid_ > 0) {
      freeze(false);
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }
  pid_t pid() const { return pid_; }

  // Stops the server in its tracks (SIGSTOP), as a hung sound daemon, or lets it go on.
  void freeze(bool frozen) const {
    if (pid_ > 0) ::kill(pid_, frozen ? SIGSTOP : SIGCONT);
  }

  // A 10 ms-fragment recording stream of the null sink's monitor; null when none answers.
  pa_simple* open_monitor() const {
    pa_sample_spec sample{PA_SAMPLE_S16LE, 48000, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = 48000 / 100 * 4;
    int error = 0;
    return pa_simple_new(address_.c_str(), "test", PA_STREAM_RECORD, "vsink.monitor", "monitor",
                         &sample, nullptr, &attr, &error);
  }

 private:
  std::string dir_;
  std::string address_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Records the sink from construction on, in 10 ms blocks. A block's time is counted in samples
// from the first one's arrival (the sink plays by the system clock), so a recorder that a
// loaded machine lets read late still places each block where it was played.
class SinkRecorder {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SinkRecorder(const PrivateSoundServer& server) : stream_(server.open_monitor()) {
    if (stream_ == nullptr) return;
    thread_ = std::thread([this] {
      std::vector<std::int16_t> block(480 * 2);
      while (!stop_) {
        int error = 0;
        if (pa_simple_read(stream_, block.data(), block.size() * sizeof(std::int16_t), &error) < 0)
          return;
        std::lock_guard lock(mutex_);
        const Clock::time_point now = Clock::now();
        if (blocks_.empty()) first_ = now;
        blocks_.push_back({first_ + std::chrono::milliseconds(10 * blocks_.size()), block});
      }
    });
    // The null sink starts with a long latency (2 s) and shortens it once streams ask; the first
    // block marks the point from which arrival times are close to playing times.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      {
        std::lock_guard lock(mutex_);
        if (!blocks_.empty()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~SinkRecorder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_ != nullptr) pa_simple_free(stream_);
  }
  SinkRecorder(const SinkRecorder&) = delete;
  SinkRecorder& operator=(const SinkRecorder&) = delete;

  // Every sample played from `since` on, interleaved.
  std::vector<std::int16_t> samples_since(Clock::time_point since) const {
    std::lock_guard lock(mutex_);
    std::vector<std::int16_t> out;
    for (const Block& b : blocks_)
      if (b.at >= since) out.insert(out.end(), b.samples.begin(), b.samples.end());
    return out;
  }

  struct Block {
    Clock::time_point at;
    std::vector<std::int16_t> samples;
  };
  // The blocks played from `since` on, in order.
  std::vector<Block> blocks_since(Clock::time_point since) const {
    std::lock_guard lock(mutex_);
    std::vector<Block> out;
    for (const Block& b : blocks_)
      if (b.at >= since) out.push_back(b);
    return out;
  }

  // The RMS (of full scale 32768) of each block played from `since` on, in order.
  std::vector<double> levels_since(Clock::time_point since) const {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    for (const Block& b : blocks_) {
      if (b.at < since) continue;
      double sum = 0;
      for (const std::int16_t v : b.samples) sum += static_cast<double>(v) * v;
      out.push_back(std::sqrt(sum / static_cast<double>(b.samples.size())) / 32768.0);
    }
    return out;
  }

 private:
  pa_simple* stream_ = nullptr;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  Clock::time_point first_{};
  std::vector<Block> blocks_;
  std::thread thread_;
};

}  // namespace video::ffmpeg::testing

#pragma once
// BandPool: the threads that draw a frame's bands. They start when a frame first needs them, wait
// between frames and are joined when the pool is destroyed, so a frame costs two wake-ups per
// band instead of a thread start and join.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace davi_linux::render {

class BandPool {
 public:
  BandPool() = default;
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;
  ~BandPool();

  // Calls draw_band(0) … draw_band(bands - 1) at once and returns when all have returned. Band 0,
  // and any band whose thread cannot be started, is drawn on the calling thread. One caller at a
  // time. An exception escaping `draw_band` ends the program, as the other bands still use it.
  template <typename F>
  void run(std::size_t bands, F& draw_band) noexcept {
    static_assert(std::is_invocable_v<F&, std::size_t>);
    run_erased(bands, &draw_band, [](void* f, std::size_t band) { (*static_cast<F*>(f))(band); });
  }

 private:
  using Job = void (*)(void*, std::size_t);

  void run_erased(std::size_t bands, void* context, Job job) noexcept;
  void start_threads(std::size_t wanted);
  void worker(std::size_t band, std::uint64_t seen);

  std::mutex mutex_;
  std::condition_variable frame_started_;
  std::condition_variable frame_done_;
  std::vector<std::thread> threads_;  // threads_[i] draws band i + 1; only the caller touches it
  // The frame being drawn: written by the caller under `mutex_`, read by the threads under it.
  void* context_ = nullptr;
  Job job_ = nullptr;
  std::size_t bands_ = 0;
  std::uint64_t frame_ = 0;  // counts frames, so a thread draws each frame once
  std::size_t running_ = 0;  // pool threads still drawing the current frame
  bool stopping_ = false;
};

}  // namespace davi_linux::render

#include "render/band_pool.h"

#include <algorithm>
#include <system_error>

namespace davi_linux::render {

BandPool::~BandPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  frame_started_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void BandPool::start_threads(std::size_t wanted) {
  while (threads_.size() < wanted) {
    const std::size_t band = threads_.size() + 1;
    // The thread starts from the frame already drawn (only the caller writes `frame_`), so it
    // cannot mistake the frame about to start for one it has drawn.
    try {
      threads_.emplace_back([this, band, seen = frame_] { worker(band, seen); });
    } catch (const std::system_error&) {
      return;  // the bands without a thread are drawn by the caller
    }
  }
}

void BandPool::run_erased(std::size_t bands, void* context, Job job) noexcept {
  if (bands == 0) return;
  // Started outside the lock: a new thread's first act is to take it.
  start_threads(bands - 1);
  const std::size_t pooled = std::min(threads_.size(), bands - 1);
  {
    std::lock_guard lock(mutex_);
    context_ = context;
    job_ = job;
    bands_ = bands;
    running_ = pooled;
    ++frame_;
  }
  if (pooled > 0) frame_started_.notify_all();
  job(context, 0);
  for (std::size_t band = pooled + 1; band < bands; ++band) job(context, band);
  // Waiting under the mutex also makes every band's pixels and results visible here.
  std::unique_lock lock(mutex_);
  frame_done_.wait(lock, [this] { return running_ == 0; });
  context_ = nullptr;
  job_ = nullptr;
}

void BandPool::worker(std::size_t band, std::uint64_t seen) {
  std::unique_lock lock(mutex_);
  for (;;) {
    frame_started_.wait(lock, [&] { return stopping_ || frame_ != seen; });
    if (stopping_) return;
    seen = frame_;
    if (band >= bands_) continue;  // this frame has fewer bands
    void* const context = context_;
    const Job job = job_;
    lock.unlock();
    job(context, band);
    lock.lock();
    if (--running_ == 0) frame_done_.notify_one();
  }
}

}  // namespace davi_linux::render

#pragma once
// What the stream fuzzers share: a body handed out in reads whose sizes and pending answers the
// input picks, and a drain that fails when the stream stops making progress.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "ai/language_stream.h"
#include "http-client/async_body.h"

namespace stream_fuzz {

inline void check(bool ok) {
  if (!ok) std::abort();
}

// Hands out the body in reads of 1 to 64 bytes, answering pending before about half of them.
class PiecewiseReader final : public http_client::AsyncReader {
 public:
  PiecewiseReader(std::string body, std::uint32_t seed) : body_(std::move(body)), seed_(seed | 1) {}

  scheduler::Poll<xstd::Result<std::size_t>> poll_read(scheduler::Context& cx, std::span<char> buffer) override {
    seed_ ^= seed_ << 13, seed_ ^= seed_ >> 17, seed_ ^= seed_ << 5;
    if (seed_ & 1) {
      cx.waker().wake_by_ref();
      return scheduler::pending;
    }
    const std::size_t n = std::min({buffer.size(), body_.size() - at_, std::size_t{1} + (seed_ >> 1) % 64});
    std::memcpy(buffer.data(), body_.data() + at_, n);
    at_ += n;
    return xstd::Result<std::size_t>(n);
  }

 private:
  std::string body_;
  std::size_t at_ = 0;
  std::uint32_t seed_;
};

inline http_client::AsyncBody piecewise_body(std::string body, std::uint32_t seed) {
  return http_client::AsyncBody(std::make_unique<PiecewiseReader>(std::move(body), seed));
}

// Polls the stream to its end and answers how many events it yielded; every pending must be
// followed by progress.
inline std::size_t drain(ai::LanguageStream& stream, std::size_t body_size) {
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  std::size_t events = 0;
  for (std::size_t polls = 0;; ++polls) {
    check(polls < 4 * (body_size + 16));
    auto polled = stream.poll_next(cx);
    if (polled.is_pending()) continue;
    auto item = polled.take();
    if (!item) return events;
    ++events;
  }
}

}  // namespace stream_fuzz

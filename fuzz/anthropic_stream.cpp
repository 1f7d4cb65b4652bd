// Any bytes as the body of an Anthropic Messages reply, cut into reads at points the input picks:
// the decoder never crashes or loops, yields at most one event per line, and ends.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ai/provider/anthropic/language_model/response/response_stream.h"
#include "http-client/async_body.h"

namespace {

void check(bool ok) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t seed = data[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t lines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1;

  ai::LanguageStream stream = ai::provider::anthropic::language_model::response::anthropic_response_stream(
      http_client::AsyncBody(std::make_unique<PiecewiseReader>(body, seed)));
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  std::size_t events = 0;
  for (std::size_t polls = 0;; ++polls) {
    check(polls < 4 * (body.size() + 16));  // every pending is followed by progress
    auto polled = stream.poll_next(cx);
    if (polled.is_pending()) continue;
    auto item = polled.take();
    if (!item) break;
    ++events;
    check(events <= lines);
  }
  // Whole payloads decode the same way outside the stream.
  std::string_view rest = body;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    (void)ai::provider::anthropic::language_model::response::decode_response_stream(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return 0;
}

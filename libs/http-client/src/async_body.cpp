#include "http-client/async_body.h"

#include <algorithm>
#include <cstring>

#include <fmt/core.h>

namespace http_client {

scheduler::Poll<xstd::Result<std::size_t>> AsyncBody::poll_read(scheduler::Context& cx,
                                                                std::span<char> buffer) {
  using Answer = xstd::Result<std::size_t>;
  if (auto* bytes = std::get_if<Bytes>(&v_)) {
    const std::string& data = *bytes->data;
    if (bytes->position >= data.size()) return Answer(std::size_t{0});
    const std::size_t n =
        std::min<std::size_t>(buffer.size(), data.size() - static_cast<std::size_t>(bytes->position));
    std::memcpy(buffer.data(), data.data() + bytes->position, n);
    bytes->position += n;
    return Answer(n);
  }
  if (auto* reader = std::get_if<Reader>(&v_)) {
    if (buffer.empty()) return Answer(std::size_t{0});
    return reader->reader->poll_read(cx, buffer);
  }
  return Answer(std::size_t{0});
}

scheduler::Poll<xstd::Result<std::string>> ReadToString::poll(scheduler::Context& cx) {
  using Answer = xstd::Result<std::string>;
  char chunk[16384];
  for (;;) {
    auto read = body_.poll_read(cx, chunk);
    if (read.is_pending()) return scheduler::pending;
    xstd::Result<std::size_t> n = read.take();
    if (!n) return Answer(std::move(n).error());
    if (*n == 0) return Answer(std::move(text_));
    if (text_.size() + *n > limit_)
      return Answer(xstd::make_error(fmt::format("http body: longer than {} bytes", limit_)));
    text_.append(chunk, *n);
  }
}

}  // namespace http_client

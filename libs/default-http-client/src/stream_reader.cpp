/*
 * Turns a polled byte reader into a stream of string chunks. Each poll reads into the unused tail
 * of a shared buffer and copies out what arrived; a full buffer is replaced first. End of input or
 * an error drops the reader, so later polls report the end.
 */
#include "default-http-client/stream_reader.h"

#include <span>

namespace default_http_client::stream_reader {

scheduler::Poll<std::optional<xstd::Result<std::string>>> StreamReader::poll_next(
    scheduler::Context& cx) {
  using Answer = std::optional<xstd::Result<std::string>>;
  if (!reader_) return Answer(std::nullopt);
  // The room left after earlier chunks is used up before a fresh buffer is taken.
  if (buffer_.empty() || used_ == buffer_.size()) {
    buffer_.assign(kCapacity, '\0');
    used_ = 0;
  }
  auto read = reader_->poll_read(cx, std::span<char>(buffer_.data() + used_, buffer_.size() - used_));
  // used_ is unchanged here, so the next poll offers the same room again.
  if (read.is_pending()) return scheduler::pending;
  xstd::Result<std::size_t> n = read.take();
  if (!n) {
    reader_.reset();
    return Answer(xstd::Result<std::string>(std::move(n).error()));
  }
  // The refill above leaves room in the span, so zero bytes means the end of input.
  if (*n == 0) {
    reader_.reset();
    return Answer(std::nullopt);
  }
  std::string chunk(buffer_.data() + used_, *n);
  used_ += *n;
  return Answer(xstd::Result<std::string>(std::move(chunk)));
}

}  // namespace default_http_client::stream_reader

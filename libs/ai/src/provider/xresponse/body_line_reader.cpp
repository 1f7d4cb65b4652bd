/*
 * Splits an asynchronous HTTP body into UTF-8 lines, at most one per ready poll. poll_read_line
 * refills buffer_ only once its bytes are used up, and take_buffered moves them into line_, so a
 * line cut across reads or by a pending read loses nothing. An overlong line or a read failure
 * ends the reader for good, whereas a line that is not UTF-8 is an error after which reading goes
 * on.
 */
#include "ai/provider/xresponse/body_line_reader.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "xstd/string_utf.h"

namespace ai::provider::xresponse {

BodyLineReader::BodyLineReader(http_client::AsyncBody body, std::size_t max_line_bytes)
    : body_(std::move(body)), max_line_bytes_(max_line_bytes) {}

bool BodyLineReader::take_buffered() {
  const char* start = buffer_.data() + read_;
  const std::size_t available = filled_ - read_;
  const void* lf = std::memchr(start, '\n', available);
  const std::size_t take =
      lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : available;
  line_.append(start, take);
  read_ += take;
  if (lf == nullptr) return false;
  ++read_;  // the LF itself
  return true;
}

BodyLineReader::Line BodyLineReader::finish_line(bool had_lf) {
  std::string line = std::move(line_);
  line_.clear();
  // A CR is dropped only in front of an LF: "a\r\n" gives "a", but a body ending in "a\r" keeps
  // its CR.
  if (had_lf && !line.empty() && line.back() == '\r') line.pop_back();
  if (!xstd::is_valid_utf8(line)) return Line(xstd::make_error(std::string(kInvalidUtf8Message)));
  return Line(std::move(line));
}

BodyLineReader::Line BodyLineReader::end_with(xstd::Error error) {
  ended_ = true;
  line_ = std::string();
  buffer_ = std::string();
  body_ = http_client::AsyncBody();  // releases the transfer now, not when the stream drops
  return Line(std::move(error));
}

scheduler::Poll<BodyLineReader::Line> BodyLineReader::poll_read_line(scheduler::Context& cx) {
  if (ended_) return Line();
  for (;;) {
    const bool whole = read_ < filled_ && take_buffered();
    // Checked before asking for more input, so a line without an LF cannot grow past the limit by
    // more than one buffer. A CR counts towards it.
    if (line_.size() > max_line_bytes_)
      return end_with(xstd::make_error(
          fmt::format("body line reader: a line is longer than {} bytes", max_line_bytes_)));
    if (whole) return finish_line(/*had_lf=*/true);

    if (buffer_.empty()) buffer_.resize(kBufferBytes);
    scheduler::Poll<xstd::Result<std::size_t>> polled = body_.poll_read(cx, buffer_);
    if (polled.is_pending()) return scheduler::pending;
    xstd::Result<std::size_t> n = polled.take();
    if (!n) return end_with(std::move(n).error());
    read_ = 0;
    filled_ = 0;
    if (*n == 0) {
      ended_ = true;
      buffer_ = std::string();
      body_ = http_client::AsyncBody();
      if (line_.empty()) return Line();
      return finish_line(/*had_lf=*/false);
    }
    filled_ = std::min(*n, buffer_.size());
  }
}

}  // namespace ai::provider::xresponse

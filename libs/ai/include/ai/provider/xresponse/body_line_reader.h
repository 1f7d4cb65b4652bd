#pragma once
// BodyLineReader: the lines of a streamed response body, pulled one at a time.
//
// - Lines end at LF only; the LF and then one CR directly before it are removed. Remaining
//   bytes at the end of the body, without a final LF, form the last line unchanged.
// - A line whose bytes are not valid UTF-8 is dropped and answered as the error
//   kInvalidUtf8Message (no cause); reading goes on with the next line.
// - A read error of the body is answered once, with its cause chain; the partial line is
//   dropped and every later poll answers the end (a body that keeps failing would otherwise
//   loop forever).
// - A line longer than kMaxLineBytes (the bytes before its LF) is answered as an error and then
//   the end: nothing but the server bounds a line, and memory must.
// - Pull-based: the body is read only when a poll needs a further line, into one buffer of
//   kBufferBytes; nothing is read ahead of the line asked for beyond that buffer's fill.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http-client/async_body.h"
#include "scheduler/future.h"
#include "xstd/result.h"

namespace ai::provider::xresponse {

inline constexpr std::string_view kInvalidUtf8Message = "stream did not contain valid UTF-8";

class BodyLineReader {
 public:
  static constexpr std::size_t kBufferBytes = 8192;
  static constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

  // nullopt: the end of the lines. Otherwise one line (without its terminator) or an error.
  using Line = std::optional<xstd::Result<std::string>>;

  explicit BodyLineReader(http_client::AsyncBody body,
                          std::size_t max_line_bytes = kMaxLineBytes);

  scheduler::Poll<Line> poll_read_line(scheduler::Context& cx);

 private:
  // The buffered bytes up to the next LF go into line_; true once a whole line is there.
  bool take_buffered();
  Line finish_line(bool had_lf);
  Line end_with(xstd::Error error);

  http_client::AsyncBody body_;
  std::size_t max_line_bytes_;
  std::string buffer_;      // kBufferBytes once the first read needs it
  std::size_t read_ = 0;    // bytes of buffer_ already consumed
  std::size_t filled_ = 0;  // bytes of buffer_ holding data
  std::string line_;        // the line being assembled
  bool ended_ = false;      // the body ended, failed or a line outgrew the limit
};

// The name other readers call it by.
inline scheduler::Poll<BodyLineReader::Line> poll_read_body_line(BodyLineReader& reader,
                                                                 scheduler::Context& cx) {
  return reader.poll_read_line(cx);
}

}  // namespace ai::provider::xresponse

#pragma once
// StreamReader: turns a reader body into byte chunks for upload. Reads go into a buffer of
// kCapacity bytes; each read fills at most the buffer's free room, so no chunk exceeds
// kCapacity and nothing reads the whole body into memory first.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "http-client/async_body.h"
#include "scheduler/future.h"
#include "xstd/result.h"

namespace default_http_client::stream_reader {

class StreamReader {
 public:
  static constexpr std::size_t kCapacity = 4096;

  explicit StreamReader(std::unique_ptr<http_client::AsyncReader> reader)
      : reader_(std::move(reader)) {}

  // The next chunk: pending, the end (nullopt), a chunk, or a read error. After an error or the
  // end the reader is dropped and later calls answer the end.
  scheduler::Poll<std::optional<xstd::Result<std::string>>> poll_next(scheduler::Context& cx);

 private:
  std::unique_ptr<http_client::AsyncReader> reader_;
  std::string buffer_;     // kCapacity bytes once the first read needs room
  std::size_t used_ = 0;   // bytes of the buffer already handed out
};

}  // namespace default_http_client::stream_reader

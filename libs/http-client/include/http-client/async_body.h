#pragma once
// AsyncBody: the body of a request or a response, read as an asynchronous byte source.
//
//   Empty   ends at once (the default).
//   Bytes   a shared immutable buffer and a read position; a text converts into it.
//   Reader  a boxed asynchronous reader (every response body of the default client).
//
// A reader answers the number of bytes it put into the caller's buffer; 0 means the end (it is
// never answered for an empty buffer). Bodies and readers move freely between threads; dropping
// a body releases what it holds (for a response, the transfer behind it).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "scheduler/future.h"
#include "xstd/result.h"

namespace http_client {

class AsyncReader {
 public:
  virtual ~AsyncReader() = default;
  virtual scheduler::Poll<xstd::Result<std::size_t>> poll_read(scheduler::Context& cx,
                                                               std::span<char> buffer) = 0;
};

class AsyncBody {
 public:
  enum class Kind : std::uint8_t { Empty = 0, Bytes = 1, Reader = 2 };

  struct Empty {};
  struct Bytes {
    std::shared_ptr<const std::string> data;
    std::uint64_t position = 0;
  };
  struct Reader {
    std::unique_ptr<AsyncReader> reader;
  };

  AsyncBody() = default;
  AsyncBody(std::string text)  // NOLINT: implicit, a text is a body
      : v_(Bytes{std::make_shared<const std::string>(std::move(text)), 0}) {}
  AsyncBody(const char* text) : AsyncBody(std::string(text)) {}  // NOLINT: implicit
  AsyncBody(std::unique_ptr<AsyncReader> reader)  // NOLINT: implicit
      : v_(Reader{std::move(reader)}) {}
  static AsyncBody from_shared(std::shared_ptr<const std::string> data) {
    AsyncBody body;
    body.v_ = Bytes{std::move(data), 0};
    return body;
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  Bytes* bytes() { return std::get_if<Bytes>(&v_); }
  Reader* reader() { return std::get_if<Reader>(&v_); }

  scheduler::Poll<xstd::Result<std::size_t>> poll_read(scheduler::Context& cx,
                                                       std::span<char> buffer);

 private:
  std::variant<Empty, Bytes, Reader> v_;
};

// Reads once into `buffer`: the byte count, 0 at the end. Borrows the body.
class [[nodiscard]] ReadSome {
 public:
  using Output = xstd::Result<std::size_t>;
  ReadSome(AsyncBody& body, std::span<char> buffer) : body_(&body), buffer_(buffer) {}
  scheduler::Poll<Output> poll(scheduler::Context& cx) { return body_->poll_read(cx, buffer_); }

 private:
  AsyncBody* body_;
  std::span<char> buffer_;
};

// Reads a whole body into a text; an error once it grows past `limit` bytes.
class [[nodiscard]] ReadToString {
 public:
  using Output = xstd::Result<std::string>;
  ReadToString(AsyncBody body, std::size_t limit) : body_(std::move(body)), limit_(limit) {}
  scheduler::Poll<Output> poll(scheduler::Context& cx);

 private:
  AsyncBody body_;
  std::size_t limit_;
  std::string text_;
};

}  // namespace http_client

/*
 * Checks two rules about polling past the end. A FailingReader feeds StreamReader a known number
 * of bytes and then an error, so the test can compare the exact chunk sizes and see that the
 * stream ends after the error. The death test drives a client future to completion and expects one
 * more poll to stop the program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "default-http-client/default_http_client.h"
#include "default-http-client/stream_reader.h"
#include "default-http-client/testing/support.h"

namespace default_http_client {
namespace {

using stream_reader::StreamReader;

// Gives at most 3000 bytes a read, `total` in all, then fails.
class FailingReader final : public http_client::AsyncReader {
 public:
  explicit FailingReader(std::size_t total) : left_(total) {}
  scheduler::Poll<xstd::Result<std::size_t>> poll_read(scheduler::Context&, std::span<char> buffer) override {
    // Tested before the size is computed: with nothing left, n would be 0 and the read would
    // report success instead of the error.
    if (left_ == 0) return xstd::Result<std::size_t>(xstd::make_error("disk went away"));
    const std::size_t n = std::min({buffer.size(), left_, std::size_t{3000}});
    std::fill_n(buffer.data(), n, 'x');
    left_ -= n;
    return xstd::Result<std::size_t>(n);
  }

 private:
  std::size_t left_;
};

TEST(StreamReader, FillsTheRoomLeftInItsBufferBeforeTakingAnotherAndEndsAfterAnError) {
  StreamReader reader(std::make_unique<FailingReader>(7000));
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  std::vector<std::size_t> sizes;
  for (;;) {
    auto next = reader.poll_next(cx);
    ASSERT_TRUE(next.is_ready());
    auto chunk = next.take();
    ASSERT_TRUE(chunk.has_value()) << "ended before the error";
    if (chunk->is_err()) {
      EXPECT_EQ(chunk->error().message(), "disk went away");
      break;
    }
    sizes.push_back((*chunk)->size());
  }
  // 3000 + 1096 = 4096: the second read gets only the room left after the first. The third starts
  // a new buffer and takes the remaining 7000 - 4096 = 2904, under the 3000 cap.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3000, 1096, 2904}));
  for (int i = 0; i < 2; ++i) {
    auto after = reader.poll_next(cx);
    ASSERT_TRUE(after.is_ready());
    EXPECT_FALSE(after.take().has_value());
  }
}

TEST(DefaultHttpClientDeathTest, PollingAFinishedFutureAgainStops) {
  // The threadsafe style runs the test binary again for the child process, so the setup before
  // EXPECT_DEATH is repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto client = DefaultHttpClient::create().value();
  http_client::Request request;
  request.uri = http_client::Uri::parse("http://127.0.0.1:1/").value();
  request.headers.insert("X-Bad", "a\nb");
  auto future = client->send(std::move(request));
  ASSERT_TRUE(testing::block_on(future));
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  EXPECT_DEATH((void)future.poll(cx), "`async fn` resumed after completion");
}

}  // namespace
}  // namespace default_http_client

#pragma once
// Feeding bodies to the line reader: an in-memory reader that hands out given chunks, answering
// pending (after waking) before each, and a driver that collects a LanguageStream's events as
// text ("text:…", "id:…", "finished:N", "error:…").

#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ai/language_stream.h"
#include "ai/provider/xresponse/response_error.h"
#include "http-client/async_body.h"
#include "scheduler/future.h"
#include "xjson/codec.h"
#include "xstd/result.h"

namespace ai::testing {

// A fixture file under tests/fixtures/ai (for example "openrouter/models.json"); empty fails the
// test.
inline std::string fixture_text(std::string_view name) {
  std::ifstream in(std::string(AI_FIXTURES_DIR) + "/" + std::string(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// A recorded provider error body (tests/fixtures/ai/error-bodies/NAME); empty fails the test.
inline std::string error_body_fixture(std::string_view name) {
  std::ifstream in(std::string(AI_FIXTURES_DIR) + "/error-bodies/" + std::string(name),
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// A stream record of the smallest kind: {"text": "..."}.
struct Note {
  xstd::SharedString text;
};
constexpr auto describe_json(xjson::Tag<Note>) {
  return xjson::record<Note>("Note", xjson::field("text", &Note::text));
}

// Notes become text deltas, except "skip", which the mapping drops. kStringErrors picks the
// fallback error payload: the string form or the object form.
template <bool kStringErrors>
struct NoteDialect {
  using Record = Note;
  xstd::Result<Note> decode_record(std::string_view payload) { return xjson::decode<Note>(payload); }
  xstd::Result<xstd::SharedString> decode_fallback(std::string_view payload) {
    namespace re = provider::xresponse::response_error;
    if constexpr (kStringErrors) return re::response_string_error_message(payload);
    return re::response_error_message(payload);
  }
  std::optional<LanguageStreamEvent> map(Note note) {
    if (note.text.view() == "skip") return std::nullopt;
    return LanguageStreamEvent::text_delta(std::move(note.text));
  }
};
using ObjectErrors = NoteDialect<false>;
using StringErrors = NoteDialect<true>;

class ChunkedReader final : public http_client::AsyncReader {
 public:
  // `error`: answered after the chunks instead of the end; every later read answers more bytes
  // (a reader that would go on after failing).
  explicit ChunkedReader(std::vector<std::string> chunks,
                        std::optional<xstd::Error> error = std::nullopt)
      : chunks_(std::move(chunks)), error_(std::move(error)) {}

  scheduler::Poll<xstd::Result<std::size_t>> poll_read(scheduler::Context& cx,
                                                       std::span<char> buffer) override {
    if (!paused_) {  // every chunk is preceded by one pending answer
      paused_ = true;
      cx.waker().wake_by_ref();
      return scheduler::pending;
    }
    if (next_ == chunks_.size()) {
      if (error_ && !failed_) {
        failed_ = true;
        return xstd::Result<std::size_t>(*error_);
      }
      if (failed_) {
        buffer[0] = 'x';
        return xstd::Result<std::size_t>(std::size_t{1});
      }
      return xstd::Result<std::size_t>(std::size_t{0});
    }
    std::string& chunk = chunks_[next_];
    const std::size_t n = std::min(buffer.size(), chunk.size() - offset_);
    std::memcpy(buffer.data(), chunk.data() + offset_, n);
    offset_ += n;
    if (offset_ == chunk.size()) {
      ++next_;
      offset_ = 0;
      paused_ = false;
    }
    return xstd::Result<std::size_t>(n);
  }

 private:
  std::vector<std::string> chunks_;
  std::optional<xstd::Error> error_;
  std::size_t next_ = 0;
  std::size_t offset_ = 0;
  bool paused_ = false;
  bool failed_ = false;
};

// `bytes` cut every `size` bytes (0: one chunk).
inline std::vector<std::string> cut_every(std::string_view bytes, std::size_t size) {
  std::vector<std::string> out;
  if (size == 0) size = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += size) out.emplace_back(bytes.substr(at, size));
  return out;
}

// `bytes` cut at random points (fixed seed), chunks of 1 to 40 bytes.
inline std::vector<std::string> cut_randomly(std::string_view bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> length(1, 40);
  std::vector<std::string> out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min(length(rng), bytes.size() - at);
    out.emplace_back(bytes.substr(at, n));
    at += n;
  }
  return out;
}

inline http_client::AsyncBody chunked_body(std::vector<std::string> chunks,
                                          std::optional<xstd::Error> error = std::nullopt) {
  return http_client::AsyncBody(std::make_unique<ChunkedReader>(std::move(chunks), std::move(error)));
}

inline std::string describe(const LanguageStreamEvent& event) {
  if (const auto* e = event.error()) return "error:" + e->error.message();
  const StreamChunk& chunk = *event.chunk();
  if (event.finished()) return "finished:" + std::to_string(chunk.token_count);
  if (chunk.id) return "id:" + std::string(chunk.id->view());
  if (chunk.content && chunk.content->text()) return "text:" + std::string(chunk.content->text()->view());
  return "other";
}

// Every event until the end. Polls with a waker that does nothing: the in-memory readers wake
// before answering pending, so polling again at once is what a woken task would do. The bound
// turns a stream that never ends into a failure.
inline std::vector<std::string> drain(LanguageStream& stream, std::size_t max_polls = 1'000'000) {
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  std::vector<std::string> events;
  for (std::size_t polls = 0; polls < max_polls; ++polls) {
    scheduler::Poll<LanguageStream::Item> polled = stream.poll_next(cx);
    if (polled.is_pending()) continue;
    LanguageStream::Item item = polled.take();
    if (!item) return events;
    events.push_back(describe(*item));
  }
  ADD_FAILURE() << "the stream did not end";
  return events;
}

}  // namespace ai::testing

#pragma once
// The streaming line reader: a successful streamed body of "data: " lines becomes a
// LanguageStream. Generic over a dialect, which the provider path supplies:
//
//   struct MyDialect {
//     using Record = my_provider::ResponseStream;                         // one "data: " payload
//     xstd::Result<Record> decode_record(std::string_view payload);       // usually xjson::decode
//     xstd::Result<xstd::SharedString> decode_fallback(std::string_view payload);
//         // response_error::response_error_message or response_string_error_message
//     std::optional<LanguageStreamEvent> map(Record record);              // nullopt: no event
//   };
//   LanguageStream stream = make_response_stream(std::move(response.body), MyDialect{});
//
// The line stage (interpret_line), shared by every dialect, all logs under kResponseStreamLog:
//   1. a transport failure (a body read error, or a line that is not UTF-8): ERROR
//      "Error from server, error=" + the error with its causes; the item is "Unexpected error: "
//      + the deepest cause reached (at most 10 steps past the first cause), or "Unexpected error"
//      alone when it has no cause (a line that is not UTF-8): only the record names that one;
//   2. a line not starting with the 6 bytes "data: " yields nothing, without a log;
//   3. the payload (rest of the line, untrimmed) is logged at DEBUG cut to 512 characters;
//   4. "[DONE]" yields nothing (and does not end the stream);
//   5. the payload decoded as the record is the item;
//   6. else, decoded as the fallback error payload: "API error: " + its message;
//   7. else ERROR "error=", "response_error=", "response_text=" (payload cut to 512
//      characters) and "API error: Invalid response format".
// The reader polls lines until one yields an event (one event per poll), the body is pending,
// or the lines end (the end of the stream). Failures never end the stream; the body line reader
// ends it after a body read error or an oversized line.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/language_stream.h"
#include "ai/provider/xresponse/body_line_reader.h"
#include "http-client/async_body.h"
#include "scheduler/future.h"
#include "xlog/log.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace ai::provider::xresponse {

inline constexpr xlog::Target kResponseStreamLog{"ai::provider::xresponse::response_stream"};
inline constexpr std::string_view kDataPrefix = "data: ";
inline constexpr std::string_view kDoneMarker = "[DONE]";
inline constexpr std::size_t kLoggedPayloadChars = 512;
inline constexpr int kMaxCauseSteps = 10;

// The item of one line: nullopt yields nothing; an error yields an Error event with its message.
template <typename Record>
using LineItem = std::optional<xstd::Result<Record>>;

// Step 1: logs the failure and answers the item's error ("Unexpected error: " + the deepest
// cause, or "Unexpected error" without a cause).
xstd::Error transport_failure(const xstd::Error& error);

// The payload of a "data: " line, or nullopt for any other line.
std::optional<std::string_view> data_payload(std::string_view line);

namespace detail {
// Steps 3 and 4: logs the payload; true when it is the "[DONE]" marker.
bool log_payload_is_done(std::string_view payload);
// Step 6's error.
xstd::Error api_error(std::string_view message);
// Step 7: the three ERROR records and the error.
xstd::Error invalid_payload(const xstd::Error& record_error, const xstd::Error& fallback_error,
                            std::string_view payload);
}  // namespace detail

// Steps 2 to 7 for one line.
template <typename Record, typename DecodeRecord, typename DecodeFallback>
LineItem<Record> interpret_line(std::string_view line, DecodeRecord&& decode_record,
                                DecodeFallback&& decode_fallback) {
  const std::optional<std::string_view> payload = data_payload(line);
  if (!payload) return std::nullopt;
  if (detail::log_payload_is_done(*payload)) return std::nullopt;
  xstd::Result<Record> record = decode_record(*payload);
  if (record.is_ok()) return record;
  xstd::Result<xstd::SharedString> message = decode_fallback(*payload);
  if (message.is_ok()) return xstd::Result<Record>(detail::api_error(message->view()));
  return xstd::Result<Record>(detail::invalid_payload(record.error(), message.error(), *payload));
}

template <typename D>
concept StreamDialect = requires(D& d, std::string_view payload, typename D::Record record) {
  { d.decode_record(payload) } -> std::same_as<xstd::Result<typename D::Record>>;
  { d.decode_fallback(payload) } -> std::same_as<xstd::Result<xstd::SharedString>>;
  { d.map(std::move(record)) } -> std::same_as<std::optional<LanguageStreamEvent>>;
};

template <StreamDialect D>
class ResponseStream final : public LanguageStream::Source {
 public:
  using Record = typename D::Record;

  explicit ResponseStream(http_client::AsyncBody body, D dialect = D())
      : lines_(std::move(body)), dialect_(std::move(dialect)) {}

  scheduler::Poll<LanguageStream::Item> poll_next(scheduler::Context& cx) override {
    for (;;) {
      scheduler::Poll<BodyLineReader::Line> polled = lines_.poll_read_line(cx);
      if (polled.is_pending()) return scheduler::pending;
      BodyLineReader::Line line = polled.take();
      if (!line) return LanguageStream::Item();
      LineItem<Record> item =
          line->is_ok()
              ? interpret_line<Record>(
                    line->value(), [&](std::string_view p) { return dialect_.decode_record(p); },
                    [&](std::string_view p) { return dialect_.decode_fallback(p); })
              : LineItem<Record>(xstd::Result<Record>(transport_failure(line->error())));
      if (!item) continue;
      if (item->is_err())
        return LanguageStream::Item(LanguageStreamEvent::Error{std::move(*item).error()});
      if (std::optional<LanguageStreamEvent> event = dialect_.map(std::move(*item).value()))
        return LanguageStream::Item(std::move(*event));
    }
  }

  D& dialect() { return dialect_; }

 private:
  BodyLineReader lines_;
  D dialect_;
};

template <StreamDialect D>
LanguageStream make_response_stream(http_client::AsyncBody body, D dialect = D()) {
  return LanguageStream::make<ResponseStream<D>>(std::move(body), std::move(dialect));
}

}  // namespace ai::provider::xresponse

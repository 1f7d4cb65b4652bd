/*
 * Supplies the steps that turn the lines of an event stream into payloads and errors. data_payload
 * picks the payload out of a line, and log_payload_is_done logs it and spots the end marker.
 * Details go to the log, while the returned errors carry a short text.
 */
#include "ai/provider/xresponse/response_stream.h"

#include "xstd/string_utf.h"

namespace ai::provider::xresponse {

xstd::Error transport_failure(const xstd::Error& error) {
  if (xlog::level_enabled(xlog::Level::error))
    kResponseStreamLog.error("Error from server, error={}", error.to_string());
  const xstd::Error* reached = error.cause();
  // A failure of its own (a line that is not UTF-8) names itself only in the record above.
  if (reached == nullptr) return xstd::make_error("Unexpected error");
  // Starts at the first cause, so with 13 nested causes and a limit of 10 steps it reports cause
  // 11.
  for (int step = 0; step < kMaxCauseSteps && reached->cause() != nullptr; ++step)
    reached = reached->cause();
  return xstd::make_error("Unexpected error: " + reached->message());
}

// The prefix includes one space: "data:x" yields nothing, and "data:  x" keeps its second space.
std::optional<std::string_view> data_payload(std::string_view line) {
  if (!line.starts_with(kDataPrefix)) return std::nullopt;
  return line.substr(kDataPrefix.size());
}

namespace detail {

bool log_payload_is_done(std::string_view payload) {
  if (xlog::level_enabled(xlog::Level::debug))
    kResponseStreamLog.debug("{}", xstd::truncate_chars_with_ellipsis(payload, kLoggedPayloadChars));
  // The match is exact, so a marker with a trailing space or CR is treated as a payload.
  return payload == kDoneMarker;
}

xstd::Error api_error(std::string_view message) {
  return xstd::make_error("API error: " + std::string(message));
}

xstd::Error invalid_payload(const xstd::Error& record_error, const xstd::Error& fallback_error,
                            std::string_view payload) {
  if (xlog::level_enabled(xlog::Level::error)) {
    kResponseStreamLog.error("error={}", record_error.to_string());
    kResponseStreamLog.error("response_error={}", fallback_error.to_string());
    kResponseStreamLog.error("response_text={}",
                             xstd::truncate_chars_with_ellipsis(payload, kLoggedPayloadChars));
  }
  return xstd::make_error("API error: Invalid response format");
}

}  // namespace detail

}  // namespace ai::provider::xresponse

/*
 * Builds an error record from the body of an HTTP response and finds the text for its status code.
 * ErrorFromResponse::poll gathers the body across polls up to a size cap, replaces the secret in
 * it, decodes it as R, and falls back to status_text when that fails. The record and the body are
 * logged in shortened form. Object errors and string errors take the same path; specialisations
 * and overloads pick the decoder, the fallback and the log rendering for R.
 */
#include "ai/provider/xresponse/response_error.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "xjson/codec.h"
#include "xlog/log.h"
#include "xstd/string_utf.h"

namespace ai::provider::xresponse::response_error {

namespace {

constexpr xlog::Target kResponseErrorLog{
    "ai::provider::xresponse::response_error::response_error_from_http_response"};

// The error body is remote text of any size; the log keeps what the payload logs keep.
constexpr std::size_t kLoggedBodyChars = 512;

// Entries of this type must stay in ascending order of status in the table, since reason_phrase
// searches it by bisection.
struct Phrase {
  std::uint16_t status;
  std::string_view text;
};

// The reason phrases of RFC 9110 and of the RFCs that registered further codes.
constexpr std::array kPhrases = {
    Phrase{100, "Continue"},
    Phrase{101, "Switching Protocols"},
    Phrase{102, "Processing"},
    Phrase{103, "Early Hints"},
    Phrase{200, "OK"},
    Phrase{201, "Created"},
    Phrase{202, "Accepted"},
    Phrase{203, "Non-Authoritative Information"},
    Phrase{204, "No Content"},
    Phrase{205, "Reset Content"},
    Phrase{206, "Partial Content"},
    Phrase{207, "Multi-Status"},
    Phrase{208, "Already Reported"},
    Phrase{226, "IM Used"},
    Phrase{300, "Multiple Choices"},
    Phrase{301, "Moved Permanently"},
    Phrase{302, "Found"},
    Phrase{303, "See Other"},
    Phrase{304, "Not Modified"},
    Phrase{305, "Use Proxy"},
    Phrase{307, "Temporary Redirect"},
    Phrase{308, "Permanent Redirect"},
    Phrase{400, "Bad Request"},
    Phrase{401, "Unauthorized"},
    Phrase{402, "Payment Required"},
    Phrase{403, "Forbidden"},
    Phrase{404, "Not Found"},
    Phrase{405, "Method Not Allowed"},
    Phrase{406, "Not Acceptable"},
    Phrase{407, "Proxy Authentication Required"},
    Phrase{408, "Request Timeout"},
    Phrase{409, "Conflict"},
    Phrase{410, "Gone"},
    Phrase{411, "Length Required"},
    Phrase{412, "Precondition Failed"},
    Phrase{413, "Content Too Large"},
    Phrase{414, "URI Too Long"},
    Phrase{415, "Unsupported Media Type"},
    Phrase{416, "Range Not Satisfiable"},
    Phrase{417, "Expectation Failed"},
    Phrase{421, "Misdirected Request"},
    Phrase{422, "Unprocessable Content"},
    Phrase{423, "Locked"},
    Phrase{424, "Failed Dependency"},
    Phrase{425, "Too Early"},
    Phrase{426, "Upgrade Required"},
    Phrase{428, "Precondition Required"},
    Phrase{429, "Too Many Requests"},
    Phrase{431, "Request Header Fields Too Large"},
    Phrase{451, "Unavailable For Legal Reasons"},
    Phrase{500, "Internal Server Error"},
    Phrase{501, "Not Implemented"},
    Phrase{502, "Bad Gateway"},
    Phrase{503, "Service Unavailable"},
    Phrase{504, "Gateway Timeout"},
    Phrase{505, "HTTP Version Not Supported"},
    Phrase{506, "Variant Also Negotiates"},
    Phrase{507, "Insufficient Storage"},
    Phrase{508, "Loop Detected"},
    Phrase{510, "Not Extended"},
    Phrase{511, "Network Authentication Required"},
};

// Declared without a body, so only the specialisations below can be used. Through them poll,
// itself a template, reaches the decoder for its record type.
template <typename R>
xstd::Result<R> parse(std::string_view text);
template <>
xstd::Result<ResponseError> parse<ResponseError>(std::string_view text) {
  return parse_response_error_json(text);
}
template <>
xstd::Result<ResponseStringError> parse<ResponseStringError>(std::string_view text) {
  return parse_response_string_error_json(text);
}

// The unnamed pointer is never read. It lets overload resolution choose by record type, as C++
// cannot overload on the return type alone; poll passes a null one.
ResponseError from_status(std::uint16_t status, ResponseError*) {
  return ResponseError{Error{xstd::shared_string_from_string(status_text(status))}};
}
ResponseStringError from_status(std::uint16_t status, ResponseStringError*) {
  return ResponseStringError{xstd::shared_string_from_string(status_text(status))};
}

// The message is remote text too: cut like the body, or a long one floods the log all the same.
std::string logged(const xstd::SharedString& message) {
  return xstd::truncate_chars_with_ellipsis(message.view(), kLoggedBodyChars);
}
// The {:?} format quotes and escapes the message, so a line break in the remote text does not
// split the record.
std::string debug_text(const ResponseError& r) {
  return fmt::format("ResponseError {{ error: Error {{ message: {:?} }} }}",
                     logged(r.error.message));
}
std::string debug_text(const ResponseStringError& r) {
  return fmt::format("ResponseStringError {{ error: {:?} }}", logged(r.error));
}

}  // namespace

xstd::Result<ResponseError> parse_response_error_json(std::string_view text) {
  return xjson::decode<ResponseError>(text);
}

xstd::Result<ResponseStringError> parse_response_string_error_json(std::string_view text) {
  return xjson::decode<ResponseStringError>(text);
}

// The lambda runs only for a decoded record; a decode error stays the result.
xstd::Result<xstd::SharedString> response_error_message(std::string_view text) {
  return parse_response_error_json(text).map([](ResponseError r) { return r.error.message; });
}

xstd::Result<xstd::SharedString> response_string_error_message(std::string_view text) {
  return parse_response_string_error_json(text).map([](ResponseStringError r) { return r.error; });
}

std::optional<std::string_view> reason_phrase(std::uint16_t status) {
  const auto* it = std::lower_bound(kPhrases.begin(), kPhrases.end(), status,
                                    [](const Phrase& p, std::uint16_t s) { return p.status < s; });
  // lower_bound stops at the first status not below the one sought, so a gap has to be ruled out:
  // 306 lands on 307 and gives nothing, and 599 lands on the end.
  if (it == kPhrases.end() || it->status != status) return std::nullopt;
  return it->text;
}

// 404 gives "404 Not Found", and 599 gives "599 <unknown status code>".
std::string status_text(std::uint16_t status) {
  return fmt::format("{} {}", status, reason_phrase(status).value_or("<unknown status code>"));
}

// Resumable: the bytes read so far stay in bytes_, so after a pending read the next poll carries
// on where this one stopped. It must not be called again once it has returned a record.
template <typename R>
scheduler::Poll<R> ErrorFromResponse<R>::poll(scheduler::Context& cx) {
  XSTD_VERIFY(!done_, "`async fn` resumed after completion");
  // A read failure ends the body: what arrived before it is decoded all the same.
  while (bytes_.size() < kMaxBodyBytes) {
    char chunk[8192];
    // Narrows the last read so that bytes_ never exceeds kMaxBodyBytes; whatever follows the cap
    // is not read.
    const std::size_t room = std::min(sizeof chunk, kMaxBodyBytes - bytes_.size());
    scheduler::Poll<xstd::Result<std::size_t>> polled =
        body_.poll_read(cx, std::span<char>(chunk, room));
    if (polled.is_pending()) return scheduler::pending;
    xstd::Result<std::size_t> n = polled.take();
    if (!n || *n == 0) break;
    bytes_.append(chunk, std::min(*n, room));
  }
  done_ = true;
  body_ = http_client::AsyncBody();
  // An empty secret has to be skipped: find would match it at each position, and the loop would
  // insert markers without end.
  if (!secret_.empty()) {
    constexpr std::string_view kRedacted = "[redacted]";
    // Runs before decoding and logging, so the record and the log both get the replaced text. The
    // search resumes behind the inserted marker, so a secret that occurs in the marker itself,
    // such as "red", is not replaced again.
    for (std::size_t at = bytes_.find(secret_); at != std::string::npos; at = bytes_.find(secret_, at + kRedacted.size()))
      bytes_.replace(at, secret_.size(), kRedacted);
  }

  // A body that is not UTF-8 counts as empty, which is no JSON document, so the record then comes
  // from the status. The view points into bytes_, which is why bytes_ is cleared only after the
  // log call.
  const std::string_view text =
      xstd::is_valid_utf8(bytes_) ? std::string_view(bytes_) : std::string_view();
  xstd::Result<R> parsed = parse<R>(text);
  R record = parsed.is_ok() ? std::move(parsed).value() : from_status(status_, static_cast<R*>(nullptr));
  if (xlog::level_enabled(xlog::Level::error))
    kResponseErrorLog.error("response_error={}, body={}", debug_text(record),
               xstd::truncate_chars_with_ellipsis(text, kLoggedBodyChars));
  bytes_ = std::string();
  return record;
}

// The definition of poll is in this source file, so other files can link only against the record
// types instantiated here.
template class ErrorFromResponse<ResponseError>;
template class ErrorFromResponse<ResponseStringError>;

}  // namespace ai::provider::xresponse::response_error

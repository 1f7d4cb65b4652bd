/*
 * Turns a Bedrock reply body into a LanguageStream, in one of two framings picked by content type.
 * Text lines go through the shared line reader, with a dialect that decodes each payload as a
 * whole record. Binary frames come from a stream source that buffers body bytes, cuts off one
 * checksummed frame at a time and rebuilds the same kind of record from the frame's headers and
 * payload. Both paths meet in the mapping from record to event, so a text delta gives the same
 * event in either framing. The frame encoder writes the layout that the frame decoder reads.
 */
#include "ai/provider/amazon_bedrock/language_model/response/response_stream.h"

#include <array>
#include <cstring>
#include <utility>

#include "ai/provider/xresponse/response_error.h"
#include "ai/provider/xresponse/response_stream.h"
#include "xlog/log.h"
#include "xstd/string_utf.h"

namespace ai::provider::amazon_bedrock::language_model::response {

xstd::Result<ResponseStream> decode_response_stream(std::string_view payload) {
  return xjson::decode<ResponseStream>(payload);
}

namespace {

// The caller must have checked that error holds a value, since it is dereferenced here; only the
// message inside it may be absent, and then fallback takes its place.
LanguageStreamEvent failure(std::string_view prefix, const std::optional<StreamError>& error, std::string_view fallback) {
  std::string text(prefix);
  text += error->message ? std::string_view(*error->message) : fallback;
  return LanguageStreamEvent::error_message(std::move(text));
}

}  // namespace

// The first field present decides the event, and the four exceptions are tested before the text,
// so a record holding both reports the failure. Records with neither, such as a message stop or
// metadata, yield no event.
std::optional<LanguageStreamEvent> language_event_from(ResponseStream event) {
  if (event.internal_server_exception)
    return failure("Bedrock internal server error: ", event.internal_server_exception, "Unknown error");
  if (event.model_stream_error_exception)
    return failure("Bedrock model stream error: ", event.model_stream_error_exception, "Unknown error");
  if (event.throttling_exception) return failure("Bedrock throttling: ", event.throttling_exception, "Request throttled");
  if (event.validation_exception)
    return failure("Bedrock validation error: ", event.validation_exception, "Validation error");
  if (event.content_block_delta && event.content_block_delta->delta && event.content_block_delta->delta->text)
    return LanguageStreamEvent::text_delta(xstd::shared_string_from_string(std::move(*event.content_block_delta->delta->text)));
  return std::nullopt;
}

// [Line framing]

namespace {

struct BedrockDialect {
  using Record = ResponseStream;
  xstd::Result<ResponseStream> decode_record(std::string_view payload) const { return decode_response_stream(payload); }
  xstd::Result<xstd::SharedString> decode_fallback(std::string_view payload) const {
    return xresponse::response_error::response_error_message(payload);
  }
  std::optional<LanguageStreamEvent> map(ResponseStream event) const { return language_event_from(std::move(event)); }
};

}  // namespace

LanguageStream bedrock_line_stream(http_client::AsyncBody body) {
  return xresponse::make_response_stream(std::move(body), BedrockDialect{});
}

// [Binary framing]

namespace {

// Entry n is n after eight steps of the reflected CRC-32 division, built at compile time. For n =
// 128, seven plain shifts leave 1, and the eighth step finds the low bit set and gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// Three big-endian words: the total frame length, the headers length and a CRC of those first 8
// bytes. With the trailing message CRC, the smallest possible frame is 16 bytes.
constexpr std::size_t kPreludeBytes = 12;
constexpr std::size_t kCrcBytes = 4;

// Needs 4 readable bytes at p. Each byte is widened before its shift, because a plain byte
// promotes to signed int and a high bit would be shifted into the sign. The bytes 00 00 00 10
// (hex) give 16.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The value size of each header type (0 to 9); -1: a 2-byte length precedes the value.
constexpr int kValueSizes[] = {0, 0, 1, 2, 4, 8, -1, -1, 8, 16};

// Reads headers until the block is used up exactly; an empty block is valid. Each length is
// compared with the bytes left before it is used, so at never passes the end and the subtractions
// cannot wrap. On false, out may already hold earlier headers, which decode_frame discards with
// the rest of the frame.
bool parse_headers(std::span<const std::uint8_t> bytes, std::vector<EventHeader>& out) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t name_length = bytes[at++];
    // The extra 1 is the type byte that follows the name, so the read of it below needs no check
    // of its own.
    if (name_length == 0 || bytes.size() - at < name_length + 1) return false;
    EventHeader header;
    header.name.assign(reinterpret_cast<const char*>(bytes.data() + at), name_length);
    at += name_length;
    const std::uint8_t type = bytes[at++];
    if (type >= std::size(kValueSizes)) return false;
    std::size_t size = 0;
    // Values of fixed size are stepped over without being stored: such a header keeps its name and
    // an empty value. Only the types with a length prefix have their bytes copied.
    if (kValueSizes[type] >= 0) {
      size = static_cast<std::size_t>(kValueSizes[type]);
    } else {
      if (bytes.size() - at < 2) return false;
      size = (std::size_t{bytes[at]} << 8) | bytes[at + 1];
      at += 2;
      if (bytes.size() - at < size) return false;
      header.value.assign(reinterpret_cast<const char*>(bytes.data() + at), size);
    }
    if (bytes.size() - at < size) return false;
    at += size;
    out.push_back(std::move(header));
  }
  return true;
}

}  // namespace

// The complements on entry and exit cancel between calls, so passing the result for one piece as
// crc continues the checksum over the next piece.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  crc = ~crc;
  for (std::uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// With duplicate names the first header wins. The pointer refers into this frame, and null means
// the header is absent, which differs from a present but empty value.
const std::string* EventFrame::header(std::string_view name) const {
  for (const EventHeader& h : headers)
    if (h.name == name) return &h.value;
  return nullptr;
}

// Has three outcomes: a frame with its size, an error, or neither when more bytes are needed. A
// fatal error means the length cannot be relied on, so the next frame cannot be found; other
// errors carry the frame's size so that the caller can skip it.
FrameResult decode_frame(std::span<const std::uint8_t> bytes) {
  FrameResult out;
  if (bytes.size() < kPreludeBytes) return out;
  const std::uint32_t total = be32(bytes.data());
  const std::uint32_t headers_length = be32(bytes.data() + 4);
  // Checked before the lengths are used, so a damaged prelude cannot make the caller wait for a
  // length that was never sent.
  if (crc32(bytes.first(8)) != be32(bytes.data() + 8)) {
    out.error = FrameError{"Bedrock event stream: prelude checksum mismatch", true, 0};
    return out;
  }
  // The first test guards the last one: once total is at least 16, the subtraction cannot wrap. A
  // total of 100 allows at most 84 bytes of headers.
  if (total < kPreludeBytes + kCrcBytes || total > kMaxFrameBytes ||
      headers_length > total - kPreludeBytes - kCrcBytes) {
    out.error = FrameError{"Bedrock event stream: invalid frame length", true, 0};
    return out;
  }
  // Set before the size check, so a caller holding only part of the frame learns how many bytes
  // the whole one takes.
  out.needed = total;
  if (bytes.size() < total) return out;
  const std::span<const std::uint8_t> frame = bytes.first(total);
  if (crc32(frame.first(total - kCrcBytes)) != be32(frame.data() + total - kCrcBytes)) {
    out.error = FrameError{"Bedrock event stream: message checksum mismatch", false, total};
    return out;
  }
  EventFrame decoded;
  if (!parse_headers(frame.subspan(kPreludeBytes, headers_length), decoded.headers)) {
    out.error = FrameError{"Bedrock event stream: invalid headers", false, total};
    return out;
  }
  // The payload is what remains between the headers and the final CRC. With a total of 100 and 40
  // bytes of headers it starts at 52 and is 100 - 4 - 52 = 44 bytes long.
  const std::size_t payload_at = kPreludeBytes + headers_length;
  decoded.payload.assign(reinterpret_cast<const char*>(frame.data() + payload_at), total - kCrcBytes - payload_at);
  out.frame = std::move(decoded);
  out.size = total;
  return out;
}

// Names must be 1 to 255 bytes and values at most 65535, as their lengths are written in one and
// two bytes. The order of writes matters: the first CRC covers just the two lengths, and the
// second covers everything before it, the first CRC included.
std::string encode_frame(const std::vector<EventHeader>& headers, std::string_view payload) {
  std::string encoded_headers;
  for (const EventHeader& h : headers) {
    encoded_headers.push_back(static_cast<char>(h.name.size()));
    encoded_headers += h.name;
    encoded_headers.push_back(7);  // string
    encoded_headers.push_back(static_cast<char>(h.value.size() >> 8));
    encoded_headers.push_back(static_cast<char>(h.value.size() & 0xFF));
    encoded_headers += h.value;
  }
  std::string frame;
  const auto total = static_cast<std::uint32_t>(kPreludeBytes + encoded_headers.size() + payload.size() + kCrcBytes);
  put_be32(frame, total);
  put_be32(frame, static_cast<std::uint32_t>(encoded_headers.size()));
  auto crc_of = [](const std::string& s) {
    return crc32(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  put_be32(frame, crc_of(frame));
  frame += encoded_headers;
  frame += payload;
  put_be32(frame, crc_of(frame));
  return frame;
}

namespace {

// Shares the line reader's log target, so payloads of both framings appear under one name.
constexpr xlog::Target kBedrockStreamLog = xresponse::kResponseStreamLog;

// The slot's type selects what the payload is decoded as. On failure the slot stays untouched and
// error receives the reason.
template <typename T>
bool read_into(std::string_view payload, std::optional<T>& slot, std::string& error) {
  xstd::Result<T> value = xjson::decode<T>(payload);
  if (value.is_err()) {
    error = value.error().to_string();
    return false;
  }
  slot = std::move(*value);
  return true;
}

// The payload as the value of `key` in a ResponseStream; false (with the reason) when it does
// not decode; a key the record does not know leaves it empty.
bool read_keyed(std::string_view key, std::string_view payload, ResponseStream& out, std::string& error) {
  if (key == "contentBlockStart") return read_into(payload, out.content_block_start, error);
  if (key == "contentBlockDelta") return read_into(payload, out.content_block_delta, error);
  if (key == "contentBlockStop") return read_into(payload, out.content_block_stop, error);
  if (key == "messageStart") return read_into(payload, out.message_start, error);
  if (key == "messageStop") return read_into(payload, out.message_stop, error);
  if (key == "metadata") return read_into(payload, out.metadata, error);
  if (key == "internalServerException") return read_into(payload, out.internal_server_exception, error);
  if (key == "modelStreamErrorException") return read_into(payload, out.model_stream_error_exception, error);
  if (key == "throttlingException") return read_into(payload, out.throttling_exception, error);
  if (key == "validationException") return read_into(payload, out.validation_exception, error);
  return true;
}

}  // namespace

// A frame names its record in a header and carries only that record's value as payload, while a
// line carries the whole record. An error frame is reported from its headers alone: code X with
// message Y gives "Bedrock error: X: Y". Other frames are looked up by exception type or event
// type, and one without that header yields nothing.
std::optional<LanguageStreamEvent> language_event_from(const EventFrame& frame) {
  const std::string* type = frame.header(":message-type");
  if (type != nullptr && *type == "error") {
    const std::string* code = frame.header(":error-code");
    const std::string* message = frame.header(":error-message");
    return LanguageStreamEvent::error_message("Bedrock error: " + (code ? *code : std::string("Unknown error")) +
                                              (message ? ": " + *message : std::string()));
  }
  const bool exception = type != nullptr && *type == "exception";
  const std::string* key = frame.header(exception ? ":exception-type" : ":event-type");
  if (key == nullptr) return std::nullopt;
  if (xlog::level_enabled(xlog::Level::debug))
    kBedrockStreamLog.debug("{}", xstd::truncate_chars_with_ellipsis(frame.payload, xresponse::kLoggedPayloadChars));
  ResponseStream record;
  std::string error;
  if (!read_keyed(*key, frame.payload, record, error)) {
    if (xlog::level_enabled(xlog::Level::error)) {
      kBedrockStreamLog.error("error={}", error);
      kBedrockStreamLog.error("response_text={}", xstd::truncate_chars_with_ellipsis(frame.payload, xresponse::kLoggedPayloadChars));
    }
    return LanguageStreamEvent::error_message("API error: Invalid response format");
  }
  std::optional<LanguageStreamEvent> event = language_event_from(std::move(record));
  if (!event && exception) {
    // An exception this model does not name is still a failure the user must see.
    xstd::Result<StreamError> detail = xjson::decode<StreamError>(frame.payload);
    // An exception type "fooException" whose payload has no readable message becomes "Bedrock
    // fooException: Unknown error".
    const std::string message = detail.is_ok() && detail->message ? *detail->message : "Unknown error";
    return LanguageStreamEvent::error_message("Bedrock " + *key + ": " + message);
  }
  return event;
}

namespace {

// Keeps unread bytes in buffer_ from start_ on and decodes from there before it reads, so several
// frames arriving in one read are delivered by successive polls without touching the body.
class EventStream final : public LanguageStream::Source {
 public:
  explicit EventStream(http_client::AsyncBody body) : body_(std::move(body)) {}

  scheduler::Poll<LanguageStream::Item> poll_next(scheduler::Context& cx) override {
    for (;;) {
      if (ended_) return LanguageStream::Item();
      const std::span<const std::uint8_t> held(reinterpret_cast<const std::uint8_t*>(buffer_.data()) + start_,
                                               buffer_.size() - start_);
      FrameResult result = decode_frame(held);
      if (result.error) {
        // A fatal error is delivered once, and the next poll ends the stream. Otherwise only the
        // damaged frame is skipped; its size is at least 16, so the loop moves forward.
        if (result.error->fatal) {
          ended_ = true;
        } else {
          start_ += result.error->size;
        }
        return LanguageStream::Item(LanguageStreamEvent::error_message(std::move(result.error->message)));
      }
      if (result.frame) {
        start_ += result.size;
        if (std::optional<LanguageStreamEvent> event = language_event_from(*result.frame))
          return LanguageStream::Item(std::move(*event));
        continue;
      }
      // Reached only when the held bytes contain no complete frame, so whatever is left here is a
      // truncated one.
      if (body_ended_) {
        ended_ = true;
        if (held.empty()) return LanguageStream::Item();
        return LanguageStream::Item(LanguageStreamEvent::error_message("Bedrock event stream: the body ended inside a frame"));
      }
      // Room for the rest of the frame (or a prelude), without keeping consumed bytes.
      buffer_.erase(0, start_);
      start_ = 0;
      const std::size_t have = buffer_.size();
      // Asks for at least kReadBytes, so a read may run into later frames. With 8192 bytes held of
      // a 20000-byte frame it asks for the missing 11808.
      const std::size_t want = std::max(result.needed > have ? result.needed - have : 0, kReadBytes);
      buffer_.resize(have + want);
      scheduler::Poll<xstd::Result<std::size_t>> polled = body_.poll_read(cx, std::span<char>(buffer_.data() + have, want));
      if (polled.is_pending()) {
        // Drops the space added for the read; otherwise the next poll would decode those filler
        // bytes as body data.
        buffer_.resize(have);
        return scheduler::pending;
      }
      xstd::Result<std::size_t> n = polled.take();
      if (n.is_err()) {
        buffer_.resize(have);
        ended_ = true;
        return LanguageStream::Item(LanguageStreamEvent::Error{xresponse::transport_failure(n.error())});
      }
      buffer_.resize(have + *n);
      // The end is only noted here; the next pass decides whether the body stopped between frames
      // or inside one.
      if (*n == 0) body_ended_ = true;
    }
  }

 private:
  static constexpr std::size_t kReadBytes = 8192;
  http_client::AsyncBody body_;
  std::string buffer_;
  std::size_t start_ = 0;  // bytes of buffer_ already consumed
  bool body_ended_ = false;
  bool ended_ = false;
};

}  // namespace

LanguageStream bedrock_event_stream(http_client::AsyncBody body) {
  return LanguageStream::make<EventStream>(std::move(body));
}

// Matching the prefix accepts a content type with parameters after it. Any other value, the empty
// one included, selects the line framing.
LanguageStream bedrock_response_stream(http_client::AsyncBody body, std::string_view content_type) {
  if (content_type.starts_with("application/vnd.amazon.eventstream")) return bedrock_event_stream(std::move(body));
  return bedrock_line_stream(std::move(body));
}

}  // namespace ai::provider::amazon_bedrock::language_model::response

#pragma once
// The Amazon Bedrock Converse stream. A payload is an object of optional event keys; the first
// of these rules that applies gives its one event:
//
//   internalServerException     "Bedrock internal server error: " + message, or "Unknown error"
//   modelStreamErrorException   "Bedrock model stream error: " + message, or "Unknown error"
//   throttlingException         "Bedrock throttling: " + message, or "Request throttled"
//   validationException         "Bedrock validation error: " + message, or "Validation error"
//   contentBlockDelta.delta.text  a text delta
//
// Everything else decodes in full and gives nothing. The body comes in one of two framings:
// - "data: " lines, read by the shared line reader;
// - the service's binary event stream (Content-Type application/vnd.amazon.eventstream): frames
//   of a prelude (total and header lengths, CRC32), headers, a JSON payload and a CRC32 of the
//   whole frame. A frame's ":event-type" (or ":exception-type") names the key its payload is
//   the value of. A frame whose CRC does not match is an error event, never text: a bad frame
//   CRC skips that frame; a bad prelude CRC or an impossible length leaves no way to find the
//   next frame, so the stream ends after the error, as it does after a truncated frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/language_stream.h"
#include "http-client/async_body.h"
#include "xjson/codec.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace ai::provider::amazon_bedrock::language_model::response {

enum class BedrockRole : std::uint8_t { User, Assistant };
constexpr auto describe_json(xjson::Tag<BedrockRole>) {
  return xjson::enumeration<BedrockRole>("BedrockRole", {{BedrockRole::User, "user"}, {BedrockRole::Assistant, "assistant"}});
}
enum class BedrockStopReason : std::uint8_t {
  EndTurn, StopSequence, MaxTokens, ToolUse, ContentFiltered, GuardrailIntervened
};
constexpr auto describe_json(xjson::Tag<BedrockStopReason>) {
  using S = BedrockStopReason;
  return xjson::enumeration<S>("BedrockStopReason",
                               {{S::EndTurn, "end_turn"}, {S::StopSequence, "stop_sequence"}, {S::MaxTokens, "max_tokens"},
                                {S::ToolUse, "tool_use"}, {S::ContentFiltered, "content_filtered"},
                                {S::GuardrailIntervened, "guardrail_intervened"}});
}

struct ToolUseStart {
  std::string tool_use_id;
  std::string name;
};
constexpr auto describe_json(xjson::Tag<ToolUseStart>) {
  return xjson::record<ToolUseStart>("ToolUseStart", xjson::field("toolUseId", &ToolUseStart::tool_use_id),
                                     xjson::field("name", &ToolUseStart::name));
}
struct ContentBlockStartPayload {
  std::optional<ToolUseStart> tool_use;
};
constexpr auto describe_json(xjson::Tag<ContentBlockStartPayload>) {
  return xjson::record<ContentBlockStartPayload>("ContentBlockStartPayload",
                                                 xjson::field("toolUse", &ContentBlockStartPayload::tool_use));
}
struct ContentBlockStart {
  std::uint32_t content_block_index = 0;
  std::optional<ContentBlockStartPayload> start;
};
constexpr auto describe_json(xjson::Tag<ContentBlockStart>) {
  return xjson::record<ContentBlockStart>("ContentBlockStart",
                                          xjson::field("contentBlockIndex", &ContentBlockStart::content_block_index),
                                          xjson::field("start", &ContentBlockStart::start));
}
struct ToolUseDelta {
  std::optional<std::string> input;
};
constexpr auto describe_json(xjson::Tag<ToolUseDelta>) {
  return xjson::record<ToolUseDelta>("ToolUseDelta", xjson::field("input", &ToolUseDelta::input));
}
struct ReasoningDelta {
  std::optional<std::string> text;
  std::optional<std::string> signature;
  std::optional<std::string> data;
};
constexpr auto describe_json(xjson::Tag<ReasoningDelta>) {
  return xjson::record<ReasoningDelta>("ReasoningDelta", xjson::field("text", &ReasoningDelta::text),
                                       xjson::field("signature", &ReasoningDelta::signature),
                                       xjson::field("data", &ReasoningDelta::data));
}
struct ContentDelta {
  std::optional<std::string> text;
  std::optional<ToolUseDelta> tool_use;
  std::optional<ReasoningDelta> reasoning_content;
};
constexpr auto describe_json(xjson::Tag<ContentDelta>) {
  return xjson::record<ContentDelta>("ContentDelta", xjson::field("text", &ContentDelta::text),
                                     xjson::field("toolUse", &ContentDelta::tool_use),
                                     xjson::field("reasoningContent", &ContentDelta::reasoning_content));
}
struct ContentBlockDelta {
  std::uint32_t content_block_index = 0;
  std::optional<ContentDelta> delta;
};
constexpr auto describe_json(xjson::Tag<ContentBlockDelta>) {
  return xjson::record<ContentBlockDelta>("ContentBlockDelta",
                                          xjson::field("contentBlockIndex", &ContentBlockDelta::content_block_index),
                                          xjson::field("delta", &ContentBlockDelta::delta));
}
struct ContentBlockStop {
  std::uint32_t content_block_index = 0;
};
constexpr auto describe_json(xjson::Tag<ContentBlockStop>) {
  return xjson::record<ContentBlockStop>("ContentBlockStop",
                                         xjson::field("contentBlockIndex", &ContentBlockStop::content_block_index));
}
struct MessageStart {
  std::optional<BedrockRole> role;
};
constexpr auto describe_json(xjson::Tag<MessageStart>) {
  return xjson::record<MessageStart>("MessageStart", xjson::field("role", &MessageStart::role));
}
struct MessageStop {
  std::optional<BedrockStopReason> stop_reason;
};
constexpr auto describe_json(xjson::Tag<MessageStop>) {
  return xjson::record<MessageStop>("MessageStop", xjson::field("stopReason", &MessageStop::stop_reason));
}
struct StreamUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
};
constexpr auto describe_json(xjson::Tag<StreamUsage>) {
  return xjson::record<StreamUsage>("StreamUsage", xjson::field("inputTokens", &StreamUsage::input_tokens).or_default(),
                                    xjson::field("outputTokens", &StreamUsage::output_tokens).or_default());
}
struct StreamMetadata {
  std::optional<StreamUsage> usage;
};
constexpr auto describe_json(xjson::Tag<StreamMetadata>) {
  return xjson::record<StreamMetadata>("StreamMetadata", xjson::field("usage", &StreamMetadata::usage));
}
struct StreamError {
  std::optional<std::string> message;
};
constexpr auto describe_json(xjson::Tag<StreamError>) {
  return xjson::record<StreamError>("StreamError", xjson::field("message", &StreamError::message));
}

struct ResponseStream {
  std::optional<ContentBlockStart> content_block_start;
  std::optional<ContentBlockDelta> content_block_delta;
  std::optional<ContentBlockStop> content_block_stop;
  std::optional<MessageStart> message_start;
  std::optional<MessageStop> message_stop;
  std::optional<StreamMetadata> metadata;
  std::optional<StreamError> internal_server_exception;
  std::optional<StreamError> model_stream_error_exception;
  std::optional<StreamError> throttling_exception;
  std::optional<StreamError> validation_exception;
};
constexpr auto describe_json(xjson::Tag<ResponseStream>) {
  using R = ResponseStream;
  return xjson::record<R>("ResponseStream", xjson::field("contentBlockStart", &R::content_block_start),
                          xjson::field("contentBlockDelta", &R::content_block_delta),
                          xjson::field("contentBlockStop", &R::content_block_stop),
                          xjson::field("messageStart", &R::message_start), xjson::field("messageStop", &R::message_stop),
                          xjson::field("metadata", &R::metadata),
                          xjson::field("internalServerException", &R::internal_server_exception),
                          xjson::field("modelStreamErrorException", &R::model_stream_error_exception),
                          xjson::field("throttlingException", &R::throttling_exception),
                          xjson::field("validationException", &R::validation_exception));
}

xstd::Result<ResponseStream> decode_response_stream(std::string_view payload);
std::optional<LanguageStreamEvent> language_event_from(ResponseStream event);

// [Binary event stream]

// CRC32 (IEEE 802.3, as zlib computes it), continuing from `crc`.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

struct EventHeader {
  std::string name;
  std::string value;  // string and bytes values; other types are kept as empty text
};
struct EventFrame {
  std::vector<EventHeader> headers;
  std::string payload;
  const std::string* header(std::string_view name) const;
};
// The largest frame accepted (the service's own limit is 16 MiB of payload plus headers).
inline constexpr std::size_t kMaxFrameBytes = std::size_t{24} << 20;

// Decodes the frame at the start of `bytes`. nullopt: more bytes are needed (the frame's length
// is in `needed` once the prelude is there). A checksum or format failure is an error whose
// `fatal` flag says whether the next frame can still be found (`size` is then this frame's).
struct FrameError {
  std::string message;
  bool fatal = false;
  std::size_t size = 0;
};
struct FrameResult {
  std::optional<EventFrame> frame;
  std::optional<FrameError> error;
  std::size_t size = 0;    // bytes of the frame, when decoded
  std::size_t needed = 0;  // bytes the frame needs in all, when known
};
FrameResult decode_frame(std::span<const std::uint8_t> bytes);

// Builds a frame (used by tests and seeds): string headers, then the payload.
std::string encode_frame(const std::vector<EventHeader>& headers, std::string_view payload);

// The event of one frame: its payload read as the value of the key its headers name.
std::optional<LanguageStreamEvent> language_event_from(const EventFrame& frame);

// The stream of `body`, framed as `content_type` says.
LanguageStream bedrock_response_stream(http_client::AsyncBody body, std::string_view content_type = "text/event-stream");
// The two framings on their own.
LanguageStream bedrock_line_stream(http_client::AsyncBody body);
LanguageStream bedrock_event_stream(http_client::AsyncBody body);

}  // namespace ai::provider::amazon_bedrock::language_model::response

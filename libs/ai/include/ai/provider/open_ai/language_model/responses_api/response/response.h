/*
 * Gives the reply object of the Responses API its C++ shape: a struct for each JSON object, plus a
 * constexpr describe_json that pairs JSON keys with members. The small records come first because
 * Response holds them by value or in an optional, and the codec needs their descriptions to handle
 * the nested objects. The xjson::Tag<T> parameter lets argument-dependent lookup find a
 * description in the namespace of T, so each one stays beside its type. The whole-response events
 * of stream_event.h hold a Response by value, so a change here also changes how those events
 * decode.
 */
#pragma once
// The response object that the response-level stream events carry.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ai/provider/debug_text.h"
#include "ai/provider/open_ai/language_model/responses_api/request/options.h"
#include "ai/provider/open_ai/language_model/responses_api/request/tool.h"
#include "ai/provider/open_ai/language_model/responses_api/request/tool_choice.h"
#include "ai/provider/open_ai/language_model/responses_api/response/output_item.h"
#include "ai/provider/open_ai/language_model/responses_api/shared.h"
#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::open_ai::language_model::responses_api::response {

// The `error` member of a response (not the provider's error body).
struct ResponseError {
  SharedString code;
  SharedString message;
};
constexpr auto describe_json(xjson::Tag<ResponseError>) {
  return xjson::record<ResponseError>("ResponseError", xjson::field("code", &ResponseError::code),
                                      xjson::field("message", &ResponseError::message));
}

// Response keeps this record and ResponseError in optionals, so a reply without the object differs
// from one whose texts are empty.
struct IncompleteDetails {
  SharedString reason;
};
constexpr auto describe_json(xjson::Tag<IncompleteDetails>) {
  return xjson::record<IncompleteDetails>("IncompleteDetails",
                                          xjson::field("reason", &IncompleteDetails::reason));
}

struct InputTokensDetails {
  std::uint64_t cached_tokens = 0;
};
constexpr auto describe_json(xjson::Tag<InputTokensDetails>) {
  return xjson::record<InputTokensDetails>(
      "InputTokensDetails", xjson::field("cached_tokens", &InputTokensDetails::cached_tokens));
}

struct OutputTokensDetails {
  std::uint64_t reasoning_tokens = 0;
};
constexpr auto describe_json(xjson::Tag<OutputTokensDetails>) {
  return xjson::record<OutputTokensDetails>(
      "OutputTokensDetails", xjson::field("reasoning_tokens", &OutputTokensDetails::reasoning_tokens));
}

// The counts start at 0 and both details records are held by value, so a default Usage is zero
// throughout. Whether a reply carried usage at all is told by the optional in Response, not by a
// zero count.
struct Usage {
  std::uint64_t input_tokens = 0;
  InputTokensDetails input_tokens_details;
  std::uint64_t output_tokens = 0;
  OutputTokensDetails output_tokens_details;
  // A member of its own, filled from its own key; nothing here derives it from input_tokens and
  // output_tokens.
  std::uint64_t total_tokens = 0;
};
constexpr auto describe_json(xjson::Tag<Usage>) {
  return xjson::record<Usage>("Usage", xjson::field("input_tokens", &Usage::input_tokens),
                              xjson::field("input_tokens_details", &Usage::input_tokens_details),
                              xjson::field("output_tokens", &Usage::output_tokens),
                              xjson::field("output_tokens_details", &Usage::output_tokens_details),
                              xjson::field("total_tokens", &Usage::total_tokens));
}

enum class ResponseStatus { Completed, Failed, InProgress, Cancelled, Queued, Incomplete };
constexpr auto describe_json(xjson::Tag<ResponseStatus>) {
  using S = ResponseStatus;
  // Each enumerator is paired with its spelling, so reordering the enum does not alter the
  // mapping, but a new enumerator needs a row here. For example "in_progress" stands for
  // S::InProgress.
  return xjson::enumeration<S>("ResponseStatus", {{S::Completed, "completed"},
                                                  {S::Failed, "failed"},
                                                  {S::InProgress, "in_progress"},
                                                  {S::Cancelled, "cancelled"},
                                                  {S::Queued, "queued"},
                                                  {S::Incomplete, "incomplete"}});
}

// Members in an optional can tell "not given" from a zero, false or empty value; the plain ones
// cannot, and keep the default written here until something sets them.
struct Response {
  std::int64_t created_at = 0;
  SharedString id;
  std::optional<IncompleteDetails> incomplete_details;
  std::optional<SharedString> instructions;
  std::optional<std::uint64_t> max_output_tokens;
  std::optional<std::unordered_map<SharedString, SharedString>> metadata;
  SharedString model;
  std::optional<SharedString> object;
  // A plain vector, as is tools: an empty list and no list look the same to a reader of this
  // struct.
  std::vector<OutputItem> output;
  bool parallel_tool_calls = false;
  std::optional<SharedString> previous_response_id;
  std::optional<request::Reasoning> reasoning;
  std::optional<ServiceTier> service_tier;
  // A default-constructed Response therefore counts as in progress, not as completed, which is the
  // enum's first value.
  ResponseStatus status = ResponseStatus::InProgress;
  std::optional<float> temperature;
  std::optional<request::TextConfig> text;
  std::optional<request::ToolChoice> tool_choice;
  std::vector<request::Tool> tools;
  std::optional<float> top_p;
  std::optional<Truncation> truncation;
  std::optional<Usage> usage;
  std::optional<bool> store;
  std::optional<SharedString> user;
  std::optional<bool> background;
  std::optional<std::int64_t> completed_at;
  std::optional<std::uint64_t> max_tool_calls;
  std::optional<SharedString> output_text;
  std::optional<ResponseError> error;
};
constexpr auto describe_json(xjson::Tag<Response>) {
  using R = Response;
  // Lists all the members of the struct. A member added above also needs a field here, as the
  // codec learns of members only through this table. The key is given as text, so renaming a C++
  // member leaves the JSON key as it is.
  return xjson::record<R>(
      "Response", xjson::field("created_at", &R::created_at), xjson::field("id", &R::id),
      xjson::field("incomplete_details", &R::incomplete_details),
      xjson::field("instructions", &R::instructions),
      xjson::field("max_output_tokens", &R::max_output_tokens),
      xjson::field("metadata", &R::metadata), xjson::field("model", &R::model),
      xjson::field("object", &R::object), xjson::field("output", &R::output),
      xjson::field("parallel_tool_calls", &R::parallel_tool_calls),
      xjson::field("previous_response_id", &R::previous_response_id),
      xjson::field("reasoning", &R::reasoning), xjson::field("service_tier", &R::service_tier),
      xjson::field("status", &R::status), xjson::field("temperature", &R::temperature),
      xjson::field("text", &R::text), xjson::field("tool_choice", &R::tool_choice),
      xjson::field("tools", &R::tools), xjson::field("top_p", &R::top_p),
      xjson::field("truncation", &R::truncation), xjson::field("usage", &R::usage),
      xjson::field("store", &R::store), xjson::field("user", &R::user),
      xjson::field("background", &R::background), xjson::field("completed_at", &R::completed_at),
      xjson::field("max_tool_calls", &R::max_tool_calls),
      xjson::field("output_text", &R::output_text), xjson::field("error", &R::error));
}

}  // namespace ai::provider::open_ai::language_model::responses_api::response

// Compiled once, in response_codec.cpp.
XJSON_EXTERN_DECODE(ai::provider::open_ai::language_model::responses_api::response::Response);
// Both macros stand outside the namespace, which is why they take the fully qualified name.
AI_DEBUG_EXTERN(ai::provider::open_ai::language_model::responses_api::response::Response);

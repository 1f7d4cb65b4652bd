/*
 * Gives the text and reasoning settings of a Responses API request their types and wire names.
 * TextConfig wraps a TextFormat and an optional verbosity, Reasoning pairs an effort with a
 * summary mode, and the Request record holds both as optionals. Absent members follow two rules
 * here: verbosity is left out, while strict, effort and summary are written as null.
 */
#pragma once
// Request options the response object echoes: the output text format and the reasoning settings.

#include <array>
#include <optional>
#include <string_view>
#include <variant>

#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::open_ai::language_model::responses_api::request {

using xstd::SharedString;

struct JsonSchema {
  xjson::Value schema;
  SharedString description;
  SharedString name;
  std::optional<bool> strict;
};
constexpr auto describe_json(xjson::Tag<JsonSchema>) {
  // Name and schema sit directly beside the tag, not under a nested key as in the chat-completions
  // format.
  return xjson::struct_variant<JsonSchema>(
      "TextFormat::JsonSchema", xjson::field("schema", &JsonSchema::schema),
      xjson::field("description", &JsonSchema::description),
      xjson::field("name", &JsonSchema::name), xjson::field("strict", &JsonSchema::strict));
}

// Text, JsonSchema, JsonObject.
struct TextFormat : std::variant<std::monostate, JsonSchema, std::monostate> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<TextFormat>) {
  // Two alternatives are std::monostate, so only the index separates them: 0 is "text" and the
  // default, 2 is "json_object", which needs std::in_place_index<2>. The chat-completions
  // ResponseFormat has its schema last, so indexes do not carry over.
  return xjson::tagged_union<TextFormat>("TextFormat", "type",
                                         {"text", "json_schema", "json_object"});
}

enum class Verbosity { Low, Medium, High };
constexpr auto describe_json(xjson::Tag<Verbosity>) {
  return xjson::enumeration<Verbosity>(
      "Verbosity", {{Verbosity::Low, "low"}, {Verbosity::Medium, "medium"}, {Verbosity::High, "high"}});
}

struct TextConfig {
  TextFormat format;
  std::optional<Verbosity> verbosity;
};
constexpr auto describe_json(xjson::Tag<TextConfig>) {
  // The format is always written: a default TextConfig gives {"format":{"type":"text"}}.
  return xjson::record<TextConfig>(
      "TextConfig", xjson::field("format", &TextConfig::format),
      xjson::field("verbosity", &TextConfig::verbosity).omit_if_absent());
}

enum class ReasoningEffort { None, Minimal, Low, Medium, High, XHigh };
constexpr auto describe_json(xjson::Tag<ReasoningEffort>) {
  using E = ReasoningEffort;
  return xjson::enumeration<E>("ReasoningEffort", {{E::None, "none"},
                                                   {E::Minimal, "minimal"},
                                                   {E::Low, "low"},
                                                   {E::Medium, "medium"},
                                                   {E::High, "high"},
                                                   {E::XHigh, "xhigh"}});
}
// Listed in enumerator order, None at 0 to XHigh at 5; a new enumerator needs its name at the
// matching place and a larger array size.
constexpr std::array<std::string_view, 6> debug_variants(xjson::Tag<ReasoningEffort>) {
  return {"None", "Minimal", "Low", "Medium", "High", "XHigh"};
}

enum class ReasoningSummaryMode { Auto, Concise, Detailed };
constexpr auto describe_json(xjson::Tag<ReasoningSummaryMode>) {
  using M = ReasoningSummaryMode;
  return xjson::enumeration<M>(
      "ReasoningSummaryMode", {{M::Auto, "auto"}, {M::Concise, "concise"}, {M::Detailed, "detailed"}});
}

// The request option (not the reasoning output item).
struct Reasoning {
  std::optional<ReasoningEffort> effort;
  std::optional<ReasoningSummaryMode> summary;
};
constexpr auto describe_json(xjson::Tag<Reasoning>) {
  // With effort Low and no summary this writes {"effort":"low","summary":null}.
  return xjson::record<Reasoning>("Reasoning", xjson::field("effort", &Reasoning::effort),
                                  xjson::field("summary", &Reasoning::summary));
}

}  // namespace ai::provider::open_ai::language_model::responses_api::request

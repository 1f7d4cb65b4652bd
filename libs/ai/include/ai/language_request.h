#pragma once
// What the application asks of a language model, provider-neutral. Each provider's builder
// maps the normalised settings to its own ranges with the value rules below.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "ai/language_stream.h"
#include "xstd/shared_string.h"

namespace ai {

// Text or a part list, as a reply delta carries it.
using RequestContent = DeltaContent;

struct UserMessage {
  RequestContent content;
};
struct AssistantMessage {
  RequestContent content;
  std::optional<xstd::SharedString> response_id;  // the provider's id of the reply it came from
};
struct LanguageRequestMessage : std::variant<UserMessage, AssistantMessage> {
  using variant::variant;
  const RequestContent& content() const {
    return std::visit([](const auto& m) -> const RequestContent& { return m.content; }, *this);
  }
  bool is_user() const { return index() == 0; }
};

enum class ReasoningEffort : std::uint8_t { Low, Medium, High };

struct LanguageRequest {
  xstd::SharedString model;
  std::optional<double> temperature;        // normalised 0 to 1
  std::optional<std::int64_t> max_tokens;
  std::optional<double> presence_penalty;   // normalised -1 to 1
  std::optional<double> frequency_penalty;  // normalised -1 to 1
  std::optional<double> top_p;
  std::optional<std::int64_t> top_k;
  std::optional<xstd::SharedString> instructions;
  std::vector<LanguageRequestMessage> messages;  // oldest first
  std::optional<bool> web_search;
  std::optional<ReasoningEffort> reasoning_effort;
};

// [Value rules] Comparisons on doubles; NaN passes the clamps unchanged.
std::optional<double> scale_temperature(std::optional<double> t);  // [0, 1] -> [0, 2]
std::optional<double> scale_penalty(std::optional<double> p);      // [-1, 1] -> [-2, 2]
std::optional<double> clamp_unit(std::optional<double> t);         // [0, 1]
std::optional<std::int64_t> non_negative(std::optional<std::int64_t> n);

}  // namespace ai
